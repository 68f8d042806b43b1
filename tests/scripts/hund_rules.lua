-- Hund's rules for d^n ions with the full Coulomb interaction: the ground term has the
-- largest spin, then the largest orbital momentum, and a degeneracy of (2S+1)(2L+1).
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local U = NewOperator("U", 10, up, dn, { 3.0, 8.0, 5.0 })
local S2 = NewOperator("Ssqr", 10, up, dn)
local L2 = NewOperator("Lsqr", 10, up, dn)

-- n, spin S, orbital momentum L of the ground term (d^2 3F, d^3 4F, d^4 5D, d^5 6S, ...).
local terms = {
  { 2, 1, 3 }, { 3, 1.5, 3 }, { 4, 2, 2 }, { 5, 2.5, 0 }, { 6, 2, 2 }, { 7, 1.5, 3 }, { 8, 1, 3 },
}
for _, t in ipairs(terms) do
  local n, S, L = t[1], t[2], t[3]
  local degeneracy = (2 * S + 1) * (2 * L + 1)
  local states = Eigensystem(U, { 10, 0, { "1111111111", n, n } }, degeneracy + 1)
  local energies = {}
  for k = 1, degeneracy + 1 do energies[k] = Braket(states[k], U, states[k]) end
  local what = string.format("d^%d", n)
  check.near(energies[degeneracy], energies[1], 1e-8, what .. ": ground term degeneracy " .. degeneracy)
  check.truth(energies[degeneracy + 1] > energies[1] + 1e-3, what .. ": next term above the ground term")
  check.near(Braket(states[1], S2, states[1]), S * (S + 1), 1e-8, what .. ": S(S+1)")
  check.near(Braket(states[1], L2, states[1]), L * (L + 1), 1e-8, what .. ": L(L+1)")
end

check.done()
