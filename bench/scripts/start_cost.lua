-- What the start of Eigensystem costs where the ground state sits on few determinants: NF modes,
-- NE electrons; the NE lowest levels at -5, the others at +5, weak hops of 0.1 between NF
-- random pairs of modes and density terms of 0.5 between NF more (a mode may be left without a
-- hop, so the sector falls into blocks). The ground state is the deep levels filled, dressed by
-- a few hops: a start of a few hundred determinants reaches it, the whole sector costs hundreds
-- of times more. C(32, 7) = 3,365,856 determinants by default, C(30, 6) = 593,775 with "30 6".
-- The run fails unless E0 lies within 2e-9 of the lowest level of the sector, found by a solve in
-- the whole sector ("whole" as the third argument makes that solve here instead, which takes
-- some 1.3 GB for the larger sector).
-- The wall time of a run is for the harness to take (it prints the processor time of the call).
-- Run: OMP_NUM_THREADS=4 build/mervix bench/scripts/start_cost.lua [NF NE [whole]]
local NF = tonumber(args and args[1] or "32") or 32
local NE = tonumber(args and args[2] or "7") or 7
local whole = args and args[3] == "whole"
local reference = { ["32 7"] = -34.5119137303, ["30 6"] = -29.5091049086 }

-- The model lives with the tests' helpers, which the script finds from its own path.
local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
package.path = here .. "/../../tests/scripts/lib/?.lua;" .. package.path
local H, sector = require("deep_levels").model(NF, NE)

local options = { { "Zero", 1e-12 } }
if whole then options[#options + 1] = { "ExpandBasis", false } end
local clock = os.clock()
local psi = Eigensystem(H, sector, 1, options)
clock = os.clock() - clock
local E0 = Braket(psi, H, psi)
print(string.format("E0 = %.10f on %d determinants; Eigensystem took %.3f s of processor time", E0, psi.N, clock))
local exact = reference[NF .. " " .. NE]
if exact and not whole and math.abs(E0 - exact) > 2e-9 then
  error(string.format("E0 = %.10f is not the lowest level %.10f", E0, exact))
end
