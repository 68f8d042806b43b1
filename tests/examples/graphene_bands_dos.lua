-- Runs examples/graphene_bands_dos.lua and checks its numbers against the analytic bands of the
-- nearest-neighbour honeycomb lattice, E(k) = +-|t| |1 + exp(ik.a1) + exp(ik.a2)|.
-- Arguments: the example, the folder for its files, the folder of the check library, mervix.
package.path = args[3] .. "/?.lua;" .. package.path
local check = require("check")
local example = args[1]
args = { args[2] }
local ex = dofile(example)

local t = math.abs(ex.t)
check.near(ex.eK[1], 0, 1e-12, "Dirac point: the lower band at K is at zero")
check.near(ex.eK[2], 0, 1e-12, "Dirac point: the upper band at K is at zero")
check.near(ex.width, 6 * t, 1e-9, "bandwidth 6|t|, from -3|t| to 3|t| at Gamma")
check.near(ex.states, 2, 1e-9, "the density of states holds the two pz orbitals")
-- The saddle points at M give the logarithmic peaks at +-|t|; the grid step is 0.02 eV.
check.near(ex.vanHove, -t, 0.021, "van Hove singularity at -|t|")
check.done()
