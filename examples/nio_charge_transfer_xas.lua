-- NiO as a charge-transfer impurity model: a Ni 3d shell hybridised with one shell of ligand
-- (O 2p) orbitals of the same symmetry. The ground state mixes 3d^8, 3d^9 L and 3d^10 L^2
-- (L a ligand hole); its 3d occupation lies between 8 and 9. The Ni L2,3 absorption shows the
-- main lines and, some 6 eV above L3, the charge-transfer satellite.
-- Run: build/mervix examples/nio_charge_transfer_xas.lua [folder]
-- Writes into the folder (default: the current one) nio_charge_transfer_xas.dat (excitation
-- energy E - E0 above the ground state, isotropic absorption) and its picture
-- nio_charge_transfer_xas.eps.
--
-- The energy axis: no 2p binding energy enters the model, so E - E0 is the photon energy less
-- the 2p binding energy (add some 853 eV at the Ni L3 edge). CreateSpectra measures from
-- <psi|Hf|psi>, the energy of the final-state Hamiltonian in the ground state psi; the on-site
-- energies below are chosen so that Hf and Hi agree on every state with a full 2p shell, so
-- that energy is the ground-state energy E0 of Hi.

local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")
local dir = lib.outdir()

-- Modes: 2p in 0..5, 3d in 6..15, ligand in 16..25; spin up on even, spin down on odd modes.
local NF = 26
local p_up, p_dn = { 0, 2, 4 }, { 1, 3, 5 }
local d_up, d_dn = { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }
local L_up, L_dn = { 16, 18, 20, 22, 24 }, { 17, 19, 21, 23, 25 }
local d, L = {}, {}
for k = 1, 5 do
  d[#d + 1], d[#d + 2], L[#L + 1], L[#L + 2] = d_up[k], d_dn[k], L_up[k], L_dn[k]
end

-- Parameters of NiO in eV, as in the charge-transfer analyses of its photoemission and
-- absorption spectra: Hubbard U of the 3d shell, core-hole potential Upd, charge-transfer
-- energy Delta, hybridisations of eg and t2g, the ionic and the ligand crystal fields, atomic
-- Slater integrals of Ni2+ at 80 %, spin-orbit coupling, and an exchange field on the 3d spin
-- that stands for the antiferromagnetic order of NiO.
local Udd, Upd, Delta = 7.3, 8.5, 4.7
local Veg, Vt2g = 2.06, 1.21
local tenDq, tenDqL = 0.56, 1.44
local F2dd, F4dd = 0.8 * 12.234, 0.8 * 7.598
local F2pd, G1pd, G3pd = 0.8 * 7.721, 0.8 * 5.787, 0.8 * 3.291
local zeta3d, zeta2p = 0.081, 11.507
local Hex = 0.12

-- Monopole parts chosen so that U and Upd are the averages of the multiplet energies.
local F0dd = Udd + (F2dd + F4dd) * 2 / 63
local F0pd = Upd + G1pd / 15 + G3pd * 3 / 70

-- On-site energies that put 3d^9 L one Delta above 3d^8 (centres of gravity), without and
-- with the 2p core hole (nd = 8 nominal 3d electrons).
local nd = 8
local ed = (10 * Delta - nd * (19 + nd) * Udd / 2) / (10 + nd)
local eL = nd * ((1 + nd) * Udd / 2 - Delta) / (10 + nd)
local edc = (10 * Delta - nd * (31 + nd) * Udd / 2 - 90 * Upd) / (16 + nd)
local eLc = ((1 + nd) * (nd * Udd / 2 + 6 * Upd) - (6 + nd) * Delta) / (16 + nd)
local epc = (10 * Delta + (1 + nd) * (nd * Udd / 2 - (10 + nd) * Upd)) / (16 + nd)

local function number(modes, e)
  local w = {}
  for k = 1, #modes do w[k] = e end
  return NewOperator("Number", NF, modes, modes, w)
end
local p = { 0, 1, 2, 3, 4, 5 }

local Ud = NewOperator("U", NF, d_up, d_dn, { F0dd, F2dd, F4dd })
local Up = NewOperator("U", NF, p_up, p_dn, d_up, d_dn, { F0pd, F2pd }, { G1pd, G3pd })
local cfd = NewOperator("CF", NF, d_up, d_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
local cfL = NewOperator("CF", NF, L_up, L_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDqL, -0.4 * tenDqL }))
local hyb = NewOperator("CF", NF, L_up, L_dn, d_up, d_dn, PotentialExpandedOnClm("Oh", 2, { Veg, Vt2g }))
          + NewOperator("CF", NF, d_up, d_dn, L_up, L_dn, PotentialExpandedOnClm("Oh", 2, { Veg, Vt2g }))
local so3d = zeta3d * NewOperator("ldots", NF, d_up, d_dn)
local so2p = zeta2p * NewOperator("ldots", NF, p_up, p_dn)
local ex = Hex * NewOperator("Sz", NF, d_up, d_dn)

local Hi = Ud + cfd + cfL + hyb + so3d + ex + number(d, ed) + number(L, eL)
local Hf = Ud + Up + cfd + cfL + hyb + so3d + so2p + ex + number(d, edc) + number(L, eLc) + number(p, epc)

-- The ground state: full 2p shell, 18 electrons in 3d and ligand (190 determinants).
local restrictions = { NF, 0, { "11111100000000000000000000", 6, 6 }, { "00000011111111111111111111", 18, 18 } }
local psi = Eigensystem(Hi, restrictions, 1)
local E0 = psi * (Hi * psi)
local Nd = NewOperator("Number", NF, d, d, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 })
local ndGround = psi * (Nd * psi)
print(string.format("ground-state energy %.6f eV, 3d occupation %.4f", E0, ndGround))

-- L2,3 absorption: the three dipole components 2p -> 3d, Lorentzian FWHM 0.4 eV. The spectrum
-- is their sum, as in the Ni2+ example, so that it integrates to the dipole sum rule.
local T = {}
for q = -1, 1 do T[#T + 1] = NewOperator("CF", NF, d_up, d_dn, p_up, p_dn, { { 1, q, 1 } }) end
local spectra, G = CreateSpectra(Hf, T, psi, { { "Emin", -10 }, { "Emax", 30 }, { "NE", 2000 }, { "Gamma", 0.4 } })
local weight = 0
for j = 1, spectra.N do weight = weight + spectra.Integral[j] end
print(string.format("absorption weight %.5f; 2/5 per 3d hole gives %.5f", weight, 0.4 * (10 - ndGround)))

local tab = Spectra.ToTable(spectra)
local rows, xs, ys, peak, peakE = {}, {}, {}, 0, 0
for k = 1, #tab[1] do
  local E, s = tab[1][k][1], 0
  for j = 1, #tab do
    local z = tab[j][k][2]
    s = s - (type(z) == "number" and 0 or z.Im) / math.pi
  end
  rows[k], xs[k], ys[k] = { E, s }, E, s
  if s > peak then peak, peakE = s, E end
end
-- The satellite: the strongest local maximum between 3 and 10 eV above the L3 peak.
local sat, satE = 0, 0
for k = 2, #xs - 1 do
  if xs[k] > peakE + 3 and xs[k] < peakE + 10 and ys[k] > ys[k - 1] and ys[k] >= ys[k + 1] and ys[k] > sat then
    sat, satE = ys[k], xs[k]
  end
end
print(string.format("L3 peak at E - E0 = %.3f eV, charge-transfer satellite %.3f eV above it", peakE, satE - peakE))
lib.writeTable(dir .. "nio_charge_transfer_xas.dat", { "NiO Ni L2,3 XAS, charge-transfer impurity model, Lorentzian FWHM 0.4 eV",
  "E - E0 (eV; E0 the ground-state energy, no 2p binding energy)   -Im G / pi, summed over q = -1, 0, 1" }, rows)

local fig = lib.figure({ xmin = peakE - 4, xmax = peakE + 28, ymin = 0, ymax = 1.1 * peak,
  title = "NiO Ni L2,3 XAS, charge-transfer model", xlabel = "E - E0  eV  (photon energy less the 2p binding energy)",
  ylabel = "absorption, sum over q" })
fig:curve(xs, ys, { 200, 30, 30 }, 1.4)
fig:text("L3", peakE + 0.6, 0.95 * peak, 12)
fig:text("satellite", satE - 1.5, sat + 0.06 * peak, 11)
fig:text("L2", peakE + 16, 0.3 * peak, 12)
fig:text(string.format("nd = %.2f", ndGround), peakE + 22, 0.9 * peak, 11)
fig:save(dir .. "nio_charge_transfer_xas.eps")
print("written: nio_charge_transfer_xas.dat and nio_charge_transfer_xas.eps in " .. dir)

return { Hi = Hi, Hf = Hf, NF = NF, E0 = E0, nd = ndGround, weight = weight, psi = psi, T = T, G = G }
