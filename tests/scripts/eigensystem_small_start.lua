-- A sector too large to start whole, whose ground state sits on few determinants: NE deep levels
-- filled, dressed by weak hops. The drawn start holds the determinants of lowest one-body energy;
-- solved in its own basis before any growth, it grows only where the ground state has weight, so
-- the search ends on a small part of the sector with the level of the whole-sector solve.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
Verbosity(0)

local H, sector = require("deep_levels").model(24, 6) -- C(24, 6) = 134,596 determinants

-- The reference: the lowest level of H written out over the whole sector.
local whole = Eigensystem(H, sector, 1, { { "ExpandBasis", false }, { "Zero", 1e-12 } })
local exact = Braket(whole, H, whole)
check.eq(whole.N, 134596, "the reference holds the whole sector")

-- At the default Zero the search may stop once the variance is below 1.49e-6 times the squared
-- spread of the levels in its basis; over the gap of about 10 above the ground level (an electron
-- lifted from -5 to +5) that leaves an energy error of a few 1e-6 (2.5e-6 at worst over 400 seeds),
-- which the start's random draw moves from run to run.
for _, case in ipairs({ { {}, 1e-5 }, { { { "Zero", 1e-12 } }, 1e-9 } }) do
  local psi = Eigensystem(H, sector, 1, case[1])
  local E = Braket(psi, H, psi)
  local name = #case[1] == 0 and "default settings" or "Zero 1e-12"
  check.truth(math.abs(E - exact) <= case[2], string.format("%s: E0 %.10f, the sector's %.10f", name, E, exact))
  check.truth(psi.N < 20000, string.format("%s: the search ends on %d of the sector's determinants", name, psi.N))
end

check.done()
