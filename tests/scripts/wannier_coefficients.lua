-- Dasok.AtomicToWannierMatrix: Wannier coefficient files as a matrix of functions by orbitals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]
local path = "fixtures/wannier_coefficients.txt"

local M, names = Dasok.AtomicToWannierMatrix(path)
check.truth(getmetatable(M) == MatrixMeta, "a matrix table")
check.eq(table.concat(names, " "), "1_Ni_3d-2 1_Ni_3d2 2_O_2p0", "sorted orbital names")
check.eq(#M, 2, "one row per function")
local want = { { 0.6, 0.8, 0 }, { 0, 0, 1 } }
for i = 1, 2 do
  check.eq(#M[i], 3, "one column per orbital, row " .. i)
  for j = 1, 3 do check.eq(M[i][j], want[i][j], string.format("element %d %d", i, j)) end
end

-- Other lattice vectors are dropped with one warning, however many there are.
local out = check.run(mervix, string.format("Dasok.AtomicToWannierMatrix(%q)", path))
local warning = "Warning in getWF_coefficients_Filecontent: It seems like you are reading a coefficient file for "
  .. "a crystal. Any overlap with atoms other than the first will NOT be read in.\n"
check.eq(select(2, out:gsub(warning:gsub("%p", "%%%0"), "")), 1, "crystal warning once")

-- An empty file holds no function: it is refused rather than read as a matrix without columns.
local empty = os.tmpname()
local f = assert(io.open(empty, "w"))
f:close()
check.errors(function() Dasok.AtomicToWannierMatrix(empty) end, "the file " .. empty .. " is empty", "empty file")
os.remove(empty)

check.errors(function() Dasok.AtomicToWannierMatrix() end,
  "Error: AtomicToWannierMatrix called with 0 elements, only 1, a filepath, expected.", "no argument")
check.errors(function() Dasok.AtomicToWannierMatrix(path, path) end,
  "Error: AtomicToWannierMatrix called with 2 elements, only 1, a filepath, expected.", "two arguments")
check.errors(function() Dasok.AtomicToWannierMatrix("fixtures/none.txt") end,
  "Error: Could not read file with path fixtures/none.txt.", "unreadable file")
check.errors(function() Dasok.AtomicToWannierMatrix({}) end, "bad argument #1", "path must be a string")
check.done()
