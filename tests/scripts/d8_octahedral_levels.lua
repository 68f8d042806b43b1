-- The d8 ion in an octahedral field against the closed forms of the ligand-field energy matrices:
-- relative to the 3A2 ground state, 3T2 lies at 10Dq, the two 3T1 and the two 1E levels are the
-- eigenvalues of 2 x 2 matrices in the Racah parameters B and C. No spin-orbit coupling.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local B, C = 0.1, 0.42
-- Racah parameters from the Slater integrals: B = F2/49 - 5 F4/441, C = 35 F4/441.
local F2, F4 = 49 * B + 7 * C, 63 * C / 5
local U = NewOperator("U", 10, up, dn, { 0, F2, F4 })

-- The eigenvalues of the symmetric matrix {{a, c}, {c, d}}, lower first.
local function pair(a, c, d)
  local mean, half = (a + d) / 2, math.sqrt(((a - d) / 2) ^ 2 + c * c)
  return mean - half, mean + half
end

for _, ratio in ipairs({ 0.8, 1.7, 3.1 }) do
  local tenDq = ratio * B
  local Dq = tenDq / 10
  local H = U + NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
  local states = Eigensystem(H, { 10, 0, { "1111111111", 8, 8 } }, 45)
  local E = {}
  for k = 1, #states do E[k] = states[k] * (H * states[k]) end
  table.sort(E)
  local E0 = E[1]
  -- How many levels lie at E0 + want.
  local function count(want)
    local n = 0
    for _, e in ipairs(E) do
      if math.abs(e - E0 - want) < 1e-11 then n = n + 1 end
    end
    return n
  end
  local T1F, T1P = pair(3 * B + 20 * Dq, 6 * B, 12 * B + 10 * Dq)
  local E1, E2 = pair(8 * B + 2 * C, -2 * math.sqrt(3) * B, 9 * B + 2 * C + 20 * Dq)
  local label = string.format("10Dq/B = %g: ", ratio)
  check.eq(#E, 45, label .. "45 states of d8")
  check.eq(count(0), 3, label .. "3A2 ground state, threefold")
  check.truth(count(tenDq) >= 9, label .. "3T2 at exactly 10Dq")
  check.truth(count(T1F) >= 9, label .. string.format("3T1(F) at %.6f", T1F))
  check.truth(count(T1P) >= 9, label .. string.format("3T1(P) at %.6f", T1P))
  check.truth(count(E1) >= 2, label .. string.format("lower 1E at %.6f", E1))
  check.truth(count(E2) >= 2, label .. string.format("upper 1E at %.6f", E2))
end
check.done()
