-- ReadFPLOBasisFunctions (and Tovrin.RB), Tovrin.ReadFPLOBasis and ReadVoryBasisFunctions on
-- hand-written basis-function files, and the script errors of broken ones.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local one = "fixtures/fplo_one_token.txt"
local large = "fixtures/fplo_two_token_large.txt"
local small = "fixtures/fplo_two_token_small.txt"
local vory = "fixtures/vory_basis.txt"

-- The functions sampled in the FPLO fixtures: a polynomial of degree 7 and a Slater-type function
-- (large component files), and the matching small components.
local function poly(r)
  return 0.5 + 1.25 * r - 0.75 * r ^ 2 + 0.3 * r ^ 3 - 0.05 * r ^ 4 + 0.02 * r ^ 5 - 0.004 * r ^ 6 + 0.001 * r ^ 7
end
local function slater(r) return r * r * math.exp(-1.5 * r) end
local function small1(r) return -0.01 * r * poly(r) end
local radii = {}
for i = 0, 19 do radii[#radii + 1] = 0.05 * i + 0.02 * i * i end

local function relative(got, want, tol, what)
  local ok = type(got) == "number" and math.abs(got - want) <= tol * math.max(math.abs(want), 1e-6)
  return check.truth(ok, string.format("%s: got %.17g, want %.17g", what, tonumber(got) or 0 / 0, want))
end

local function slurp(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end

local temporaries = {}
local function tempfile(text)
  local path = os.tmpname()
  local f = assert(io.open(path, "w"))
  f:write(text)
  f:close()
  temporaries[#temporaries + 1] = path
  return path
end

-- An FPLO table of the given function on the first n radii (or the given list), "#" closing it
-- unless open.
local function table_text(name, f, n, open, list)
  local lines = { "<start", "function 1 1 0 " .. name }
  for i = 1, n do
    local r = (list or radii)[i]
    lines[#lines + 1] = string.format("%.17g %.17g", r, f(r))
  end
  if not open then lines[#lines + 1] = "#" end
  return table.concat(lines, "\n") .. "\n"
end

-- One file, one name, no options: a table with one cubic spline, and the grid.
check.eq(select("#", ReadFPLOBasisFunctions({ "3d" }, one)), 2, "one file gives two values")
local fs, grid = ReadFPLOBasisFunctions({ "3d", "4s" }, one)
check.eq(#grid, 20, "twenty radii")
for i, r in ipairs(radii) do relative(grid[i], r, 1e-15, "radius " .. i) end
check.truth(tostring(fs[1]):match("^CubicSpline\n") ~= nil, "cubic splines by default")
for _, r in ipairs(grid) do
  relative(fs[1](r), poly(r), 1e-10, "cubic spline of 3d at " .. r)
  relative(fs[2](r), slater(r), 1e-10, "cubic spline of 4s at " .. r)
end
check.eq(tostring(Tovrin.RB({ "3d" }, one)[1]), tostring(fs[1]), "Tovrin.RB is the same function")

-- Degree-7 B-splines interpolate the samples, and reproduce a polynomial of degree 7 between them.
local bs = ReadFPLOBasisFunctions({ "3d", "4s" }, one, { { "Method", "BSpline" } })
check.eq(tostring(bs[1]), "Interpolating Function", "B-splines on request")
for i, r in ipairs(grid) do
  relative(bs[1](r), poly(r), 1e-10, "B-spline of 3d at " .. r)
  relative(bs[2](r), slater(r), 1e-10, "B-spline of 4s at " .. r)
  if i < #grid then
    local mid = r + (grid[i + 1] - r) / 3
    relative(bs[1](mid), poly(mid), 1e-10, "B-spline of 3d between the points at " .. mid)
  end
end
local cubicB = ReadFPLOBasisFunctions({ "4s" }, one, { { "method", "BSpline" }, { "degree", 3 } })
for _, r in ipairs(grid) do relative(cubicB[1](r), slater(r), 1e-10, "cubic B-spline of 4s at " .. r) end
local other = ReadFPLOBasisFunctions({ "3d" }, one, { { "Method", "bspline" } })
check.truth(tostring(other[1]):match("^CubicSpline\n") ~= nil, "the method name is matched exactly")

-- Two files: the two-token names, a table for each file, then the grid.
check.eq(select("#", ReadFPLOBasisFunctions({ "Ni3d5/2" }, large, small)), 3, "two files give three values")
local l, s, g2 = ReadFPLOBasisFunctions({ "Ni3d5/2", "Ni4s1/2" }, large, small, { { "Method", "BSpline" } })
check.eq(#g2, 20, "common grid of two files")
for _, r in ipairs(g2) do
  relative(l[1](r), poly(r), 1e-10, "first file at " .. r)
  relative(s[1](r), small1(r), 1e-10, "second file at " .. r)
end

-- A name that is absent leaves nil after its message; the others are filled.
local out = check.run(mervix, string.format([[
local f = ReadFPLOBasisFunctions({"5f", "3d"}, %q)
print("entries", f[1] == nil, f[2] ~= nil)]], one))
check.truth(out:find("LuaReadFPLOBasis: Couldn't find 5f\n", 1, true) ~= nil, "not-found line")
check.truth(out:find("entries\ttrue\ttrue", 1, true) ~= nil, "nil entry for the absent name")

-- Tovrin.ReadFPLOBasis: rows are the first file's values followed by the second's.
local M, g3 = Tovrin.ReadFPLOBasis(large, small, { "Ni4s1/2", "Ni3d5/2" })
check.truth(getmetatable(M) == MatrixMeta, "a matrix table")
check.eq(#M, 2, "one row per name")
check.eq(#M[1], 40, "both components in a row")
check.eq(#g3, 20, "grid of the pair")
for i, r in ipairs(radii) do
  relative(M[1][i], slater(r), 1e-15, "row 1, first component " .. i)
  relative(M[2][i], poly(r), 1e-15, "row 2, first component " .. i)
  relative(M[2][20 + i], small1(r), 1e-15, "row 2, second component " .. i)
end
out = check.run(mervix, string.format([[
local M = Tovrin.ReadFPLOBasis(%q, %q, {"Xx", "Ni3d5/2"})
local zeros = 0
for _, v in ipairs(M[1]) do if v == 0 then zeros = zeros + 1 end end
print("row", #M[1], zeros)]], large, small))
check.truth(out:find("LuaReadFPLOBasis: Couldn't find Xx\n", 1, true) ~= nil, "ReadFPLOBasis not-found line")
check.truth(out:find("row\t40\t40", 1, true) ~= nil, "a missing name gives a row of zeros")

-- Errors of the arguments and of the files.
check.errors(function() ReadFPLOBasisFunctions({ "3d" }) end,
  "Error in ReadFPLOBasisFunctions: 2 or 3 arguments expected, got 1", "argument count")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, one, one, one, {}) end,
  "2 or 3 arguments expected, got 4", "argument count before options")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, "fixtures/none.txt") end,
  "Error Could not open file: fixtures/none.txt", "missing file")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, large, "fixtures/none.txt") end,
  "Error Could not open file: fixtures/none.txt", "missing second file")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, tempfile("")) end,
  "Error in ReadFPLOBasisFunctions: empty or wrong file", "empty file")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, one, { { "Grid", 3 } }) end,
  "Unrecognized option", "unknown option")
check.errors(function() ReadFPLOBasisFunctions("3d", one) end, "bad argument #1", "names must be a table")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, one, { { "Method", "BSpline" }, { "Degree", 0 } }) end,
  "a grid of 20 radii carries no B-splines of degree 0", "degree 0")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, one, { { "Method", "BSpline" }, { "Degree", 20 } }) end,
  "a grid of 20 radii carries no B-splines of degree 20", "degree above the grid")
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, tempfile(table_text("3d,", poly, 2))) end,
  "ReadFPLOBasisFunctions: natural cubic spline: needs at least 3 points, got 2", "a spline needs three radii")
check.errors(function() Tovrin.ReadFPLOBasis(large, "fixtures/none.txt", { "Ni3d5/2" }) end,
  "Error Could not open file: fixtures/none.txt", "ReadFPLOBasis missing file")

-- A repeated radius would make the collocation matrix singular: the grid is refused before.
local repeated = {}
for i = 1, 10 do repeated[i] = radii[i] end
repeated[11] = radii[10]
local repeatedFile = tempfile(table_text("3d,", poly, 11, false, repeated))
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, repeatedFile, { { "Method", "BSpline" }, { "Degree", 3 } }) end,
  "Error in ReadFPLOBasisFunctions: the radii of the file " .. repeatedFile .. " must be finite and strictly "
  .. "increasing, but radius 11 (in the table of 3d) is", "a repeated radius is refused before the B-splines")

-- Broken files: a function shorter than the grid, and a file that ends inside a table.
local short = tempfile(table_text("3d,", poly, 20) .. table_text("4s,", slater, 15))
check.eq(#ReadFPLOBasisFunctions({ "3d" }, short)[1].x, 20, "the whole functions of a file are still read")
check.errors(function() ReadFPLOBasisFunctions({ "3d", "4s" }, short) end,
  "Error in ReadFPLOBasisFunctions: the function 4s has 15 values, fewer than the 20 radii of the grid",
  "short function")
local grows = tempfile(table_text("3d,", poly, 15) .. table_text("4s,", slater, 20))
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, grows, { { "Method", "BSpline" } }) end,
  "the function 3d has 15 values, fewer than the 20 radii of the grid", "a longer later function grows the grid")
local cut = tempfile(table_text("3d,", poly, 20) .. table_text("4s,", slater, 7, true))
check.errors(function() ReadFPLOBasisFunctions({ "3d" }, cut) end,
  "Error in ReadFPLOBasisFunctions: the file " .. cut .. " ends on line 32 inside the table of 4s after 7 values, "
  .. "on a grid of 20 radii", "file ending inside a table")
local cutPair = tempfile((slurp(small):gsub("#\n$", "")))
check.errors(function() Tovrin.ReadFPLOBasis(large, cutPair, { "Ni3d5/2" }) end,
  "Error in Tovrin.ReadFPLOBasis: the second file " .. cutPair .. " ends on line 46 inside the table of Ni4s1/2 "
  .. "after 20 values", "pair cut short")
local shortPair = tempfile(table_text("Ni3d 5/2;", small1, 20) .. table_text("Ni4s 1/2;", slater, 12))
check.errors(function() Tovrin.ReadFPLOBasis(large, shortPair, { "Ni4s1/2" }) end,
  "Error in Tovrin.ReadFPLOBasis: the function Ni4s1/2 has 12 values, fewer than the 20 radii", "short pair")
-- The second file of ReadFPLOBasisFunctions may grow the grid beyond the first file's functions.
local longer = tempfile(table_text("Ni3d 5/2;", small1, 20) ..
  table_text("Ni4s 1/2;", slater, 22, false, (function()
    local r = {}
    for i = 1, 22 do r[i] = 0.05 * (i - 1) + 0.02 * (i - 1) ^ 2 end
    return r
  end)()))
check.errors(function() ReadFPLOBasisFunctions({ "Ni3d5/2" }, large, longer) end,
  "the function Ni3d5/2 has 20 values, fewer than the 22 radii of the grid", "second file grows the grid")

-- Vory files: keys with j, both components, and the grid of the first component.
local first, second, vgrid = ReadVoryBasisFunctions({ "2p3/2", "2p1/2", "3d", "3d5/2" }, vory,
  { { "Method", "BSpline" }, { "Degree", 5 }, { "ReduceGrid", true } })
check.eq(#vgrid, 12, "twelve radii")
check.truth(first[1] ~= nil and first[2] ~= nil and first[4] ~= nil, "2p3/2, 2p1/2 and 3d5/2 found")
check.truth(first[3] == nil and second[3] == nil, "3d of a kappa -3 block is not a key")
check.truth(tostring(first[1]):match("^CubicSpline\n") ~= nil, "Vory functions are cubic splines whatever the options")
-- The file holds the radii to seven digits and the values, taken at the exact radii, to thirteen.
for i, x in ipairs(vgrid) do
  local r = 1e-3 * 1.5 ^ (i - 1)
  relative(x, r, 1e-6, "Vory radius " .. i)
  relative(first[1](x), r * r * math.exp(-r), 1e-11, "2p3/2 large at " .. r)
  relative(second[1](x), -0.01 * r * r, 1e-11, "2p3/2 small at " .. r)
  relative(first[2](x), r * r * math.exp(-1.1 * r), 1e-11, "2p1/2 large at " .. r)
  relative(second[4](x), -0.003 * r ^ 3, 1e-11, "3d5/2 small at " .. r)
end
out = check.run(mervix, string.format([[ReadVoryBasisFunctions({"3d", "d5/2"}, %q)]], vory))
check.truth(out:find("Reading Vory's functions\nZ = 28\nA = 58.69\n", 1, true) ~= nil, "Z and A lines")
check.truth(out:find('Warning: InitVoryBasisfunction: orbital name "d" is strange. This could lead to errors.\n',
  1, true) ~= nil, "letters-only name warns")
check.eq(select(2, out:gsub("is strange", "")), 1, "only the letters-only name warns")
check.truth(out:find("LuaReadVoryBasis: Couldn't find 3d\n", 1, true) ~= nil, "Vory not-found line")
check.errors(function() ReadVoryBasisFunctions({ "2p3/2" }, "fixtures/none.txt") end,
  "Error Could not open file: fixtures/none.txt", "Vory missing file")

-- A lower-case exponent letter is not numeric: it ends the block, and the token opens a block of
-- its own whose triples, read out of step, bring radii that do not increase; the upper-case
-- letter does not.
local text = slurp(vory)
local lower = tempfile((text:gsub("3%.375000E%-03", "3.375000e-03", 1)))
check.errors(function() ReadVoryBasisFunctions({ "2p3/2" }, lower) end,
  "Error in ReadVoryBasisFunctions: the radii of the file " .. lower .. " must be finite and strictly "
  .. "increasing, but radius 4 (in the table of 3.375000e-031/2)", "1.0e-03 ends the block")
check.eq(#ReadVoryBasisFunctions({ "2p3/2" }, vory)[1].x, 12, "1.0E-03 does not")
local cutVory = tempfile((text:gsub("%s+%S+%s*$", "\n")))
check.errors(function() ReadVoryBasisFunctions({ "2p3/2" }, cutVory) end,
  "Error in ReadVoryBasisFunctions: the file " .. cutVory .. " ends on line 53 inside a line of 3d5/2 after 11 "
  .. "values, on a grid of 12 radii", "Vory file ending inside a triple")

for _, path in ipairs(temporaries) do os.remove(path) end
check.done()
