-- Tovrin.ReadFPLOEnergies: state energies by name after the token ENERGIES of an FPLO file.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]
local path = "fixtures/fplo_energies.txt"

local e = Tovrin.ReadFPLOEnergies({ "4s1/2", "3d5/2", "3d3/2", "3d5/2xy", "2p1/2", "1s1/2" }, path)
check.eq(#e, 6, "one number per name")
check.eq(e[1], -0.5, "a pair before ENERGIES is ignored")
check.eq(e[2], -12.25, "a repeated first part (3d 3d 5/2) is found")
check.eq(e[3], -12.75, "3d3/2")
check.eq(e[4], -12.25, "a seven-character name uses its first five")
check.eq(e[5], 0, "a non-numeric energy gives 0")
check.eq(e[6], -8331.25, "first state of the section")
local single = Tovrin.ReadFPLOEnergies("3d3/2", path)
check.eq(#single, 1, "one string is a list of one name")
check.eq(single[1], -12.75, "value of a single name")

-- Soft failures print and give NaN; the script goes on.
local out = check.run(mervix, [[
local e = Tovrin.ReadFPLOEnergies({"3d5/2", "4s1/2", "1s1/2"}, "fixtures/none.txt")
print("nan", #e, e[1] ~= e[1], e[2] ~= e[2], e[3] ~= e[3])
local two = Tovrin.ReadFPLOEnergies({"3d"}, "fixtures/fplo_energies.txt")
print("two", two[1] ~= two[1])
local none = Tovrin.ReadFPLOEnergies({}, "fixtures/nothing_here.txt")
print("empty", #none)]])
check.eq(select(2, out:gsub("Error: could not open fixtures/none.txt\n", "")), 3, "one open message per name")
check.truth(out:find("nan\t3\ttrue\ttrue\ttrue", 1, true) ~= nil, "NaN for each name of a missing file")
check.truth(out:find("Error while parsing FPLO: could not find 3d\n", 1, true) ~= nil, "two-character name")
check.truth(out:find("two\ttrue", 1, true) ~= nil, "two-character name gives NaN")
check.truth(out:find("empty\t0", 1, true) ~= nil, "an empty list gives an empty table")
check.truth(out:find("nothing_here", 1, true) == nil, "an empty list opens nothing")

check.errors(function() Tovrin.ReadFPLOEnergies({ "3d5/2", "x" }, path) end,
  'Tovrin.ReadFPLOEnergies: the state name "x" has fewer than two characters', "one-character name")
check.errors(function() Tovrin.ReadFPLOEnergies({ "3d5/2" }) end, "bad argument #2", "path missing")
check.errors(function() Tovrin.ReadFPLOEnergies({ {} }, path) end, "bad argument", "names must be strings")
check.done()
