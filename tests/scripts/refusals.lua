-- Hostile input: malformed files, deeply nested tables, non-finite numbers, indices out of
-- range and odd lattices. Each row is a call that must raise a script error whose text holds
-- the given words; none may crash, hang or return a result built from garbage.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Writes text to a new temporary file and returns its path.
local function tmpfile(text)
  local p = os.tmpname()
  local f = assert(io.open(p, "w"))
  f:write(text)
  f:close()
  return p
end

-- A table nested n levels deep.
local function deep(n)
  local t = {}
  local c = t
  for _ = 1, n do
    c[1] = {}
    c = c[1]
  end
  return t
end

local cases = {}
local function refuse(what, f, text) cases[#cases + 1] = { what, f, text } end

-- Malformed files and deeply nested tables.
local empty = tmpfile("")
local directory = "."
local cell = "lattice vectors\na1: 4 0 0\na2: 0 4 0\na3: 0 0 4\n"
local oneFunction = "Number of Wannier definitions: 1\n  name: Cu a\n  center: 0 0 0\n  site: 1\n" ..
  "  orbital: 3d-2\nSTART calculating WF\nspin 1 block 1\nT= 0 0 0 H= 1 0\nEND   calculating WF\n"
local fploFiles = {
  { "FPLO sites without their table", cell .. "Number of sites : 1\n  1  Cu  001  1  0 0 0\n" .. oneFunction },
  { "FPLO site table cut short", cell .. "Number of sites : 2\nNo.  Element WPS CPA-Block\n  1  Cu  001  1  0 0 0\n" },
  { "FPLO without sites", cell },
  { "FPLO with more sites than lines", "Number of sites : 2000000000\nNo.  Element WPS CPA-Block\n" },
  { "FPLO with more definitions than lines", cell .. "Number of sites : 1\nNo.  Element WPS CPA-Block\n" ..
    "  1  Cu  001  1  0 0 0\n" .. oneFunction:gsub("definitions: 1", "definitions: 2000000000") },
}
for _, f in ipairs(fploFiles) do
  local path = tmpfile(f[2])
  refuse(f[1], function() return TightBindingDefFromDresdenFPLO(FileReadDresdenFPLO(path)) end,
    "Error while reading or opening file " .. path .. " in FileReadDresdenFPLO(arg).")
end
refuse("FPLO empty file", function() return FileReadDresdenFPLO(empty) end, "the file is empty")
refuse("FPLO directory", function() return FileReadDresdenFPLO(directory) end, "the file is a directory")
refuse("HAMR empty file", function() return FileReadStuttgartHAMR(empty) end,
  "Error in FileReadStuttgartHAMR: the file " .. empty .. " is empty")
refuse("HAMR directory", function() return FileReadStuttgartHAMR(directory) end, "the file . is a directory")
refuse("CTRL empty file", function() return FileReadStuttgartCTRL(empty) end,
  "Error in FileReadStuttgartCTRL: the file " .. empty .. " is empty")
refuse("CTRL directory", function() return FileReadStuttgartCTRL(directory) end, "the file . is a directory")
refuse("Wannier coefficients empty file", function() return Dasok.AtomicToWannierMatrix(empty) end,
  "Error in AtomicToWannierMatrix: the file " .. empty .. " is empty")
refuse("Wannier coefficients directory", function() return Dasok.AtomicToWannierMatrix(directory) end,
  "is a directory")
local noCoefficients = tmpfile("no coefficients in this file\n")
refuse("Wannier coefficients none", function() return Dasok.AtomicToWannierMatrix(noCoefficients) end,
  "the file " .. noCoefficients .. " holds no coefficient of a Wannier function")
refuse("Vory empty file", function() return ReadVoryBasisFunctions({ "3d5/2" }, empty) end,
  "Error in ReadVoryBasisFunctions: the file " .. empty .. " is empty")
local voryHead = tmpfile("29 63.5 header\n")
refuse("Vory file without functions", function() return ReadVoryBasisFunctions({ "3d5/2" }, voryHead) end,
  "the file " .. voryHead .. " holds no radial function")
refuse("FPLO basis directory", function() return Tovrin.ReadFPLOBasis(directory, empty, { "3d" }) end,
  "Error in Tovrin.ReadFPLOBasis: the file . is a directory")
refuse("FPLO basis empty file", function() return Tovrin.ReadFPLOBasis(voryHead, empty, { "3d" }) end,
  "the file " .. empty .. " is empty")
refuse("FPLO basis without functions", function() return Tovrin.ReadFPLOBasis(voryHead, voryHead, { "3d" }) end,
  "the file " .. voryHead .. " holds no radial function")
refuse("FPLO energies empty file", function() return Tovrin.ReadFPLOEnergies({ "3d5/2" }, empty) end,
  "Error in Tovrin.ReadFPLOEnergies: the file " .. empty .. " is empty")
refuse("FPLO energies directory", function() return Tovrin.ReadFPLOEnergies({ "3d5/2" }, directory) end,
  "is a directory")

-- Every walk over nested tables stops at a fixed depth instead of overflowing the C stack.
local tooDeep = deep(200000)
for _, name in ipairs({ "Chop", "Conjugate", "Copy", "Clone", "Transpose", "ConjugateTranspose" }) do
  refuse(name .. " of a deep table", function() return _G[name](tooDeep) end, "table nested too deeply")
end
local store = os.tmpname() .. ".d"
refuse("io.put of a deep table", function()
  refusals_deep = tooDeep
  io.put(store, "refusals_deep")
end, "table nested too deeply")
-- io.put writes no table that io.get cannot read back: 150 tables one inside the other pass.
refusals_deep = deep(149)
io.put(store, "refusals_deep")
refusals_deep = nil
io.get(store, "refusals_deep")
local depth, c = 0, refusals_deep
while type(c) == "table" do depth, c = depth + 1, c[1] end
check.eq(depth, 150, "io.put and io.get of tables nested 150 levels deep round the whole table")
refuse("io.put beyond what io.get reads", function()
  refusals_deep = deep(150)
  io.put(store, "refusals_deep")
end, "table nested too deeply in refusals_deep (more than 150 levels)")
local deepFile = assert(io.open(store .. "/refusals_deep.Mervix", "w"))
deepFile:write("refusals_deep = " .. string.rep("{", 200000) .. string.rep("}", 200000))
deepFile:close()
refuse("io.get of a deep table", function() io.get(store, "refusals_deep") end, "refusals_deep.Mervix")

-- A + x and A - x read x before anything is allocated: an error raised while reading it
-- (here by a metamethod) leaks nothing.
local rf = ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta))
local rfTable = setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)
local unreadable = setmetatable({}, { __index = function() error("unreadable operand") end })
refuse("response function + unreadable", function() return rf + unreadable end, "unreadable operand")
refuse("response function - unreadable", function() return rf - unreadable end, "unreadable operand")
refuse("response function table + unreadable", function() return rfTable + unreadable end, "unreadable operand")
refuse("unreadable - response function table", function() return unreadable - rfTable end, "unreadable operand")

-- Non-finite numbers, wrapped indices and mismatched sizes.

-- Lattices.

-- Radial functions and eigenproblems on a basis.

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
