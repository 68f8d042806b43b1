-- A NiO-like impurity model for timing the ground-state search: a Ni 3d shell with the full
-- Coulomb interaction, an octahedral field, spin-orbit coupling and an exchange field, and one
-- ligand shell of 10 spin-orbitals with its own field and eg/t2g hybridisation with the d shell.
-- 20 spin-orbitals and 10 electrons: the sector holds 184,756 determinants. With the argument
-- "2" a second ligand shell is added (30 spin-orbitals, 15 electrons).
-- With "growth" as the second argument it times instead the growing application: H applied
-- again and again to one determinant until the sector is reached.
-- Run: OMP_NUM_THREADS=1 build/mervix bench/scripts/nio_eigensystem.lua [1|2] [growth|solve]
local shells = tonumber(args and args[1] or "1") or 1
local NF = 10 * (1 + shells)
local function shell(k)
  local up, dn = {}, {}
  for m = 0, 4 do up[#up + 1] = 10 * k + 2 * m ; dn[#dn + 1] = 10 * k + 2 * m + 1 end
  return up, dn
end
local d_up, d_dn = shell(0)

local tenDq, tenDqL, Veg, Vt2g = 0.7, 1.4, 2.0, 1.2
local U = NewOperator("U", NF, d_up, d_dn, { 7.3, 11.14 * 0.8, 6.87 * 0.8 })
local H = U + NewOperator("CF", NF, d_up, d_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
  + 0.081 * NewOperator("ldots", NF, d_up, d_dn) + 0.05 * NewOperator("Sz", NF, d_up, d_dn)
  + 0.02 * NewOperator("Sx", NF, d_up, d_dn)
for k = 1, shells do
  local l_up, l_dn = shell(k)
  H = H + NewOperator("CF", NF, l_up, l_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDqL + 3, -0.4 * tenDqL + 3 }))
  local hop = PotentialExpandedOnClm("Oh", 2, { Veg, Vt2g })
  H = H + NewOperator("CF", NF, d_up, d_dn, l_up, l_dn, hop) + NewOperator("CF", NF, l_up, l_dn, d_up, d_dn, hop)
end
-- The whole sector of half the spin-orbitals filled: the restriction form of Eigensystem
-- starts from every determinant of it.
local electrons = math.floor(NF / 2)
local sector = { NF, 0, { string.rep("1", NF), electrons, electrons } }

if args and args[2] == "growth" then
  local d = ""
  for k = 1, NF do d = d .. ((k <= 8 or k == 11 or k == 12) and "1" or "0") end
  local psi = NewWavefunction(NF, 0, { { d, 1 } })
  TimeStart("Growth")
  for step = 1, tonumber(args[3] or "9") do
    psi = H * psi
    print(string.format("step %d: %d determinants", step, psi.N))
  end
  TimeEnd("Growth")
  TimePrint()
  return
end

TimeStart("Eigensystem")
local psi = Eigensystem(H, sector, 1)
TimeEnd("Eigensystem")
-- "solve" as the second argument leaves out the energy check, so that the whole run times the
-- solve alone (start-up and building H take a few hundredths of a second).
if not (args and args[2] == "solve") then print(string.format("E0 = %.12f", psi * (H * psi))) end
TimePrint()
