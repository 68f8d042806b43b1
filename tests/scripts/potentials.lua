-- PotentialExpandedOnClm: the point-group potentials from scripts.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- An octahedral d shell with eg at +6 Dq and t2g at -4 Dq (Dq = 0.1): no k = 0 term left.
local e = PotentialExpandedOnClm("Oh", 2, {0.6, -0.4, 99})
check.eq(#e, 4, "four terms")
check.near(e[1][3], 0, 1e-15, "no shift of the centre")
check.eq(e[2][1], 4, "fourth rank")
check.eq(e[2][2], 0, "m = 0")
check.near(e[2][3], 2.1, 1e-14, "A40")
check.near(e[3][3], math.sqrt(5 / 14) * 2.1, 1e-14, "A4-4")
check.eq(type(PotentialExpandedOnClm("D3dA", 2, {1, 2, 3, 0})[1][3]), "userdata", "complex setting")

check.errors(function() return PotentialExpandedOnClm("C4v", 4, {1, 2, 3, 4, 5, 6}) end,
  'Potential of "C4v" symmetry for angular momentum 4 not found', "shell not covered")
check.errors(function() return PotentialExpandedOnClm("Oh", 2, {1}) end,
  'Potential of "Oh" symmetry for angular momentum 2 not found', "short energy list")
check.errors(function() return PotentialExpandedOnClm("Oh", 2, {1, {}}) end,
  "PotentialExpandedOnClm: energy 2 is a table", "energy not a number")

local out, err, status = check.run(args[1], 'PotentialExpandedOnClm("Oh", 2, {1})')
check.eq(status, 1, "failure stops the script")
check.truth(out:find("Potential for point group Oh and angular momentum 2 needs 2 energies, 1 given\n", 1, true),
  "builder message on standard output")

check.done()
