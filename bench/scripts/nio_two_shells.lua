-- The ground state of a NiO-like impurity model with two ligand shells: a Ni 3d shell with the
-- full Coulomb interaction, an octahedral field, spin-orbit coupling and an exchange field, and
-- two ligand shells of 10 spin-orbitals at different energies, each with its own field and eg/t2g
-- hybridisation with the d shell. 30 spin-orbitals and 24 electrons: one sector of 593,775
-- determinants, 9.1 million nonzero matrix elements. Its lowest level is 64.3068011833 (its next
-- ones 64.3306736848 and 64.3460637349); the run fails unless E0 lies within 2e-9 of it.
-- The fixed-basis solver prints (timing bit 0x40, switched on here) what one of its Krylov levels
-- costs against one product with H written out in the sector (a sparse-row product): the distance
-- of a level from one streaming pass.
-- Run: OMP_NUM_THREADS=1 build/mervix bench/scripts/nio_two_shells.lua [states [default]]
-- With "default" the call takes the default settings, as most scripts do, and the levels must lie
-- within 2e-6 of the exact ones; without it it asks for {"Zero", 1e-12}.
local npsi = tonumber(args and args[1] or "1") or 1
local defaults = args and args[2] == "default"
local NF, nbath = 30, 2
local dDn, dUp = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local function shell(k)
  local dn, up = {}, {}
  for m = 0, 4 do
    dn[#dn + 1] = 10 * k + 2 * m
    up[#up + 1] = 10 * k + 2 * m + 1
  end
  return up, dn
end
local Udd, Delta, nd = 7.3, 4.7, 8
local F2, F4 = 0.8 * 12.234, 0.8 * 7.598
local F0 = Udd + 2 / 63 * (F2 + F4)
local Ed = (10 * Delta - nd * (19 + nd) * Udd / 2) / (10 + nd)
local EL = nd * ((1 + nd) * Udd / 2 - Delta) / (10 + nd)
local function number(up, dn, e)
  local idx, w = {}, {}
  for i = 1, 5 do
    idx[#idx + 1] = up[i]
    idx[#idx + 1] = dn[i]
    w[#w + 1] = e
    w[#w + 1] = e
  end
  return NewOperator("Number", NF, idx, idx, w)
end
local H = NewOperator("U", NF, dUp, dDn, { F0, F2, F4 }) + number(dUp, dDn, Ed)
  + NewOperator("CF", NF, dUp, dDn, PotentialExpandedOnClm("Oh", 2, { 0.6 * 0.56, -0.4 * 0.56 }))
  + 0.083 * NewOperator("ldots", NF, dUp, dDn) + 0.12 * 2 * NewOperator("Sz", NF, dUp, dDn)
for k = 1, nbath do
  local up, dn = shell(k)
  local V = PotentialExpandedOnClm("Oh", 2, { 2.06 / math.sqrt(nbath), 1.21 / math.sqrt(nbath) })
  H = H + number(up, dn, EL + (k - 1 - (nbath - 1) / 2))
    + NewOperator("CF", NF, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * 1.44, -0.4 * 1.44 }))
    + NewOperator("CF", NF, dUp, dDn, up, dn, V) + NewOperator("CF", NF, up, dn, dUp, dDn, V)
end

TimeSet(0x4f)
TimeStart("Eigensystem")
local psi = Eigensystem(H, { NF, 0, { string.rep("1", NF), 24, 24 } }, npsi, defaults and {} or { { "Zero", 1e-12 } })
TimeEnd("Eigensystem")
if npsi == 1 then psi = { psi } end
TimePrint()
local exact = { 64.3068011833, 64.3306736848, 64.3460637349 }
for i = 1, math.min(npsi, #exact) do
  local E = Braket(psi[i], H, psi[i])
  print(string.format("E%d = %.10f", i - 1, E))
  if math.abs(E - exact[i]) > (defaults and 2e-6 or 2e-9) then
    error(string.format("E%d = %.10f is not the level %.10f", i - 1, E, exact[i]))
  end
end
