-- FileReadDresdenFPLO and TightBindingDefFromDresdenFPLO: a hand-written Wannier-downfolding
-- output becomes a model; wrong arguments and broken files give script errors and no object.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function structure(sites)
  local lines = {
    "Compound: CuO2Test",
    "lattice constants:  4.0 4.0 4.0",
    "axis angles:  90.0 90.0 90.0",
    "lattice vectors",
    "a1: 4.0 0.0 0.0", "a2: 0.0 4.0 0.0", "a3: 0.0 0.0 4.0",
    "reciprocial lattice vectors",
    "g1: 0.25 0.0 0.0", "g2: 0.0 0.25 0.0", "g3: 0.0 0.0 0.25",
    "Number of sites : " .. #sites,
    "No.  Element WPS CPA-Block    X Y Z",
  }
  for i, s in ipairs(sites) do
    lines[#lines + 1] = string.format("  %d  %s  00%d  %d  %g %g %g", i, s[1], i, i, s[2], 0, 0)
  end
  return table.concat(lines, "\n") .. "\n"
end

-- definitions: { name, site, orbital }; blocks: number of "spin" blocks, each with one hopping.
local function wannier(defs, blocks)
  local lines = { "Number of Wannier definitions: " .. #defs }
  for _, d in ipairs(defs) do
    lines[#lines + 1] = "  name: " .. d[1]
    lines[#lines + 1] = "  center: 0 0 0"
    lines[#lines + 1] = "  site: " .. d[2]
    lines[#lines + 1] = "  orbital: " .. d[3]
  end
  lines[#lines + 1] = "START calculating WF"
  for k = 1, blocks do
    lines[#lines + 1] = "spin 1 block " .. k
    lines[#lines + 1] = string.format("T= 0 0 0 H= %g 0", k)
  end
  lines[#lines + 1] = "END   calculating WF"
  return table.concat(lines, "\n") .. "\n"
end

local file = check.tmpfile

local twoSites = structure({ { "Cu", 0 }, { "O", 2 } })
local good = file(twoSites .. wannier({ { "Cu a", 1, "3d-2" }, { "Cu b", 1, "3d-1" }, { "O s", 2, "4s0" } }, 9))

local fplo = FileReadDresdenFPLO(good)
check.eq(type(fplo), "userdata", "the reader gives a userdata")
check.truth(getmetatable(fplo) == debug.getregistry()["DresdenFPLO_Type"], "of the type DresdenFPLO_Type")
check.eq(type(getmetatable(fplo).__gc), "function", "with a finaliser")

local tb = TightBindingDefFromDresdenFPLO(fplo)
check.eq(type(tb), "userdata", "the model is a userdata")
check.eq(tb.Name, "CuO2Test", "named after the compound")
check.eq(tb.NAtoms, 2, "two sites with functions")
check.eq(tb.NF, 3, "three orbitals")
local again = TightBindingDefFromDresdenFPLO(fplo)
check.eq(again.NF, 3, "the FPLO object stays usable")
fplo, tb, again = nil, nil, nil
collectgarbage()

-- Arguments.
check.errors(function() FileReadDresdenFPLO() end,
  "Error in FileReadDresdenFPLO(arg).\n The argument should be the file name of the wan output.", "no argument")
check.errors(function() FileReadDresdenFPLO(good, good) end,
  "Error in FileReadDresdenFPLO(arg).", "two arguments")
check.errors(function() FileReadDresdenFPLO({}) end, "string expected", "a table for the path")
check.errors(function() TightBindingDefFromDresdenFPLO() end,
  "Error in TightBindingDefFromDresdenFPLO(arg).\nIt takes a DresdenFPLO type as the single argument.",
  "no model argument")
check.errors(function() TightBindingDefFromDresdenFPLO(NewTightBinding()) end, "DresdenFPLO_Type expected",
  "a model of the wrong type")

-- Broken files: the script error names the file and carries the reader's message, which goes to
-- standard output as well.
local broken = {
  { "sites 1, 2, 1", twoSites .. wannier({ { "a", 1, "3d-2" }, { "b", 2, "4s0" }, { "c", 1, "3d-1" } }, 9),
    "to be clustered together" },
  { "sites 2, 1", twoSites .. wannier({ { "a", 2, "4s0" }, { "b", 1, "3d-2" } }, 4), "in ascending order" },
  { "three blocks", twoSites .. wannier({ { "a", 1, "3d-2" }, { "b", 2, "4s0" } }, 3),
    "The length of hoppings is not compatible" },
  { "five blocks", twoSites .. wannier({ { "a", 1, "3d-2" }, { "b", 2, "4s0" } }, 5),
    "The length of hoppings is not compatible" },
  { "site beyond the table", twoSites .. wannier({ { "a", 1, "3d-2" }, { "b", 5, "4s0" } }, 4),
    "is on site 5, but the structure has 2 sites" },
  { "recurring shell", twoSites .. wannier({ { "a", 1, "3d-2" }, { "b", 1, "4s0" }, { "c", 1, "3d-1" } }, 9),
    "returns to the shell 3d of site 1" },
}
for _, case in ipairs(broken) do
  local path = file(case[2])
  local source = string.format([[
local ok, err = pcall(FileReadDresdenFPLO, %q)
print(ok, err)
]], path)
  local out = check.run(args[1], source)
  local err = out:match("false\t(Error while reading or opening file [^\n]*)") or ""
  check.truth((out:find(case[3], 1, true) or math.huge) < (out:find("false\t", 1, true) or 0),
    case[1] .. ": message printed")
  check.truth(err:find("Error while reading or opening file " .. path .. " in FileReadDresdenFPLO(arg): ", 1, true)
    == 1 and err:find(case[3], 1, true) ~= nil, case[1] .. ": script error with the reason, no object")
  os.remove(path)
end
local missing = os.tmpname() .. ".absent"
local out = check.run(args[1], string.format("print(pcall(FileReadDresdenFPLO, %q))", missing))
check.truth(out:find("ERROR\nCan't open " .. missing .. " for reading.", 1, true) ~= nil, "missing file reported")
check.truth(out:find("Error while reading or opening file " .. missing .. " in FileReadDresdenFPLO(arg): ERROR "
  .. "Can't open " .. missing .. " for reading.", 1, true) ~= nil, "missing file refused with the reason")

os.remove(good)
check.done()
