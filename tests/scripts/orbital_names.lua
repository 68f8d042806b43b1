-- Shell-name lists and Matrix.Expand as a script sees them.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function joined(list) return table.concat(list, " ") end

check.eq(joined(NonRelToRelOrbitals({"1s", "2p", "5h"})), "1s1/2 2p3/2 2p1/2 5h11/2 5h9/2", "j shells")
check.eq(joined(RelToNonRelOrbitals({"5h9/2", "2p3/2", "5h11/2", "2p1/2"})), "5h 2p", "l shells")
check.eq(joined(Dasok.SortByKappa({"4f", "2p3/2", "1s1/2", "2p1/2"})),
  "1s1/2 2p1/2 2p3/2 4f5/2 4f7/2", "kappa order")

local R = Matrix.Expand({{1, 2}, {2, 1}}, 3)
check.eq(#R, 3, "three rows")
check.eq(R[3][3], 0, "new diagonal 0 by default")
check.eq(Matrix.Expand({{1, 2}, {2, 1}}, 3, 1)[3][3], 1, "given diagonal")

check.errors(function() return NonRelToRelOrbitals({"3d", "Fe"}) end,
  'NonRelToRelOrbitals: Orbital "Fe" could not be converted to relativistic orbitals.', "name of no kind")
check.errors(function() return Dasok.SortByKappa({"3d", ""}) end,
  "SortByKappa: an empty text is no orbital name", "empty name")
check.errors(function() return Matrix.Expand({{1, 2}, {2, 1}}, 1) end,
  "Error in Matrix.Expand: The 2x2 matrix cannot be expanded to size 1x1.", "too small")

local out, err, status = check.run(args[1], 'print(#Matrix.Expand({{1, 2, 3}, {4, 5, 6}}, 4))')
check.eq(status, 1, "a failed expansion stops the script")
check.truth(out:find("Error in MatrixExpand: Input of nono-quadratic Matrix (size 2x3.\n", 1, true),
  "engine message on standard output")
check.truth(err:find("Error in Matrix.Expand", 1, true), "script error on standard error")

check.done()
