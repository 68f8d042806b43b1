-- FindAllAtomsInsideSphere: neighbours of a cubic lattice in index order, a chain, relative
-- positions (any text but "Absolute"), the atoms' shells kept, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local cube = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
local atom = { "Ni", { 0, 0, 0 }, { { "3d", { "a", "b" } } } }
local found = FindAllAtomsInsideSphere({ atom }, cube, { 0, 0, 0 }, 1.01)
check.eq(#found, 7, "the atom and its six neighbours")
local order = { { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 }, { 0, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } }
for i, p in ipairs(order) do
  for d = 1, 3 do check.eq(found[i][2][d], p[d], "atom " .. i .. " coordinate " .. d) end
end
check.eq(found[1][1], "Ni", "names kept")
check.eq(found[1][3][1][1], "3d", "shells kept")
check.eq(found[1][3][1][2][2], "b", "orbitals kept")
check.eq(#FindAllAtomsInsideSphere({ atom }, cube, { 0, 0, 0 }, 1.0), 1, "a neighbour at the radius is left out")

local chain = FindAllAtomsInsideSphere({ { "C", { 0, 0, 0 }, { { "s", { "s" } } } } }, { { 3, 0, 0 }, { 0, inf, 0 }, { 0, 0, inf } },
  { 30, 0, 0 }, 4)
check.eq(#chain, 3, "three chain atoms")
check.eq(chain[1][2][1], 27, "at 27")
check.eq(chain[3][2][1], 33, "to 33")

local cell2 = { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 2 } }
for _, units in ipairs({ "Relative", "relativ" }) do
  local r = FindAllAtomsInsideSphere({ { "O", { 0.5, 0.5, 0.5 }, { { "p", { "x" } } } } }, cell2, { 1, 1, 1 }, 0.1, { { "Units", units } })
  check.eq(#r, 1, units .. ": one atom")
  check.eq(r[1][2][1], 1, units .. ": at (1, 1, 1)")
end
check.eq(#FindAllAtomsInsideSphere({ { "O", { 0.5, 0.5, 0.5 }, { { "p", { "x" } } } } }, cell2, { 1, 1, 1 }, 0.1, { { "Units", "Absolute" } }),
  0, "absolute positions: the atom is elsewhere")

check.eq(#FindAllAtomsInsideSphere({}, cube, { 0, 0, 0 }, 2), 0, "no atoms: an empty list")

check.errors(function() return FindAllAtomsInsideSphere({}, cube, { 0, 0, 0 }) end,
  "Error FindAllAtomsInsideSphere expect 4 or 5 arguments and not 3", "argument count")
check.errors(function() return FindAllAtomsInsideSphere(1, cube, { 0, 0, 0 }, 1) end,
  "expect a list of atoms on position 1", "atoms")
check.errors(function() return FindAllAtomsInsideSphere({}, 1, { 0, 0, 0 }, 1) end,
  "expects a table (3 by 3) defining the unit cell on position 2", "cell")
check.errors(function() return FindAllAtomsInsideSphere({}, cube, 0, 1) end,
  "expects a table length 3 defining the center of the sphere on position 3", "centre")
check.errors(function() return FindAllAtomsInsideSphere({}, cube, { 0, 0, 0 }, "r") end,
  "expects a number on position 4 defining the sphere radius", "radius")
check.errors(function() return FindAllAtomsInsideSphere({}, { { 1, 0, 0 }, { 0, 1, 0 } }, { 0, 0, 0 }, 1) end,
  "expects unitcell definition on position 2", "two cell rows")
check.errors(function() return FindAllAtomsInsideSphere({ { 5 } }, cube, { 0, 0, 0 }, 1) end, "", "a malformed atom")
check.errors(function() return FindAllAtomsInsideSphere({ atom }, cube, { 0, 0, 0 }, 1, { { "Unit", "x" } }) end,
  "Units", "an unknown option names the accepted one")
check.errors(function() return FindAllAtomsInsideSphere({ atom }, cube, { 0, 0, 0 / 0 }, 1) end,
  "finite", "a centre that is not a number")
-- An entry that is no number names the argument and the element.
check.errors(function() return FindAllAtomsInsideSphere({ atom }, { { 1, 0, 0 }, { 0, 1 }, { 0, 0, 1 } }, { 0, 0, 0 }, 1) end,
  "bad argument #2 to 'FindAllAtomsInsideSphere' (element 2, 3: number expected, got nil)", "a short cell row")
check.errors(function() return FindAllAtomsInsideSphere({ atom }, cube, { 0, "x", 0 }, 1) end,
  "bad argument #3 to 'FindAllAtomsInsideSphere' (element 2: number expected, got string)", "a centre entry")

check.done()
