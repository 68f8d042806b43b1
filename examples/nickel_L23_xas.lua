-- L2,3-edge (2p -> 3d) X-ray absorption of a Ni2+ ion (3d^8) in an octahedral crystal field,
-- with the full atomic Coulomb interaction and spin-orbit coupling in both shells.
-- Run: build/mervix examples/nickel_L23_xas.lua [folder]
-- Writes into the folder (default: the current one) nickel_L23_xas.dat, the excitation energy
-- E(final) - E0 above the ground state and the isotropic absorption -Im G / pi summed over the
-- three dipole components (and averaged over the ground triplet), and its picture
-- nickel_L23_xas.eps.
--
-- The energy axis: no 2p binding energy enters the model (the closed 2p shell carries no
-- one-particle energy), so E - E0 is the photon energy less the 2p binding energy; add some
-- 853 eV (Ni L3) for the photon energy. One Hamiltonian H acts on the initial and the final
-- states, the 2p-3d interaction included: on 2p^6 3d^8 it shifts every level by the same
-- exchange energy with the closed 2p shell (some -20 eV), and the ground state g is an
-- eigenstate of H, so the zero of CreateSpectra, <g|H|g>, is the ground-state energy E0.

local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")
local dir = lib.outdir()

-- Modes: 2p in 0..5 and 3d in 6..15; spin up on even, spin down on odd modes, m from -l to l.
local NF = 16
local p_up, p_dn = { 0, 2, 4 }, { 1, 3, 5 }
local d_up, d_dn = { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }

-- Parameters in eV: Slater integrals scaled to 80 % of their atomic values, as usual for
-- screening in a solid.
local tenDq = 1.1
local F2dd, F4dd = 12.2 * 0.8, 7.6 * 0.8
local F2pd, G1pd, G3pd = 7.7 * 0.8, 5.8 * 0.8, 3.3 * 0.8
local zeta3d, zeta2p = 0.083, 11.5

-- The octahedral field splits the d shell into eg (+6 Dq) and t2g (-4 Dq).
local Hcf = NewOperator("CF", NF, d_up, d_dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
local Udd = NewOperator("U", NF, d_up, d_dn, { 0, F2dd, F4dd })
local Upd = NewOperator("U", NF, p_up, p_dn, d_up, d_dn, { 0, F2pd }, { G1pd, G3pd })
local SOd = zeta3d * NewOperator("ldots", NF, d_up, d_dn)
local SOp = zeta2p * NewOperator("ldots", NF, p_up, p_dn)

-- One Hamiltonian for 2p^6 3d^8 and 2p^5 3d^9: the 2p terms act on the core hole only.
local H = Udd + SOd + Hcf + Upd + SOp

-- The six lowest eigenstates of H with a full 2p shell and eight 3d electrons.
local eigen = Eigensystem(H, { NF, 0, { "1111110000000000", 6, 6 }, { "0000001111111111", 8, 8 } }, 6)
local energies = {}
for k = 1, 6 do energies[k] = eigen[k] * (H * eigen[k]) end
print("lowest 3d^8 energies (eV, relative to the first):")
for k = 1, 6 do
  local dE = energies[k] - energies[1]
  print(string.format("  %d  %10.5f", k, math.abs(dE) < 5e-6 and 0 or dE))
end

-- The 3A2g ground state with spin-orbit coupling is a triplet: take all three states.
local ground = {}
for k = 1, 3 do
  if energies[k] - energies[1] > 1e-6 then error("the ground state is expected to be threefold degenerate") end
  ground[k] = eigen[k]
end

-- Dipole transitions 2p -> 3d: the components q = -1, 0, 1 of the rank-1 harmonic C(1,q),
-- built with "CF" between the two shells (it creates in the d shell, annihilates in p).
local T = {}
for q = -1, 1 do T[#T + 1] = NewOperator("CF", NF, d_up, d_dn, p_up, p_dn, { { 1, q, 1 } }) end

-- Nine spectra: three components (outer) times three ground states (inner), each measured
-- from the energy of its ground state, E0.
local Gamma = 0.3
local spectra, G = CreateSpectra(H, T, ground, { { "Emin", -15 }, { "Emax", 25 }, { "NE", 2000 }, { "Gamma", Gamma } })

-- The isotropic spectrum of the ground-state average: sum over components, mean over states.
local table_ = Spectra.ToTable(spectra)
local rows, xs, ys = {}, {}, {}
local peak, peakE, L3, L2 = 0, 0, 0, 0
for k = 1, #table_[1] do
  local E = table_[1][k][1]
  local sum = 0
  for j = 1, #table_ do
    local z = table_[j][k][2]
    sum = sum - (type(z) == "number" and 0 or z.Im) / math.pi / 3
  end
  rows[k], xs[k], ys[k] = { E, sum }, E, sum
  if sum > peak then peak, peakE = sum, E end
  if E < 3 then L3 = L3 + sum else L2 = L2 + sum end
end
lib.writeTable(dir .. "nickel_L23_xas.dat",
  { "Ni2+ L2,3 XAS, Oh, 10Dq = 1.1 eV, Lorentzian FWHM 0.3 eV",
    "E - E0 (eV; E0 the ground-state energy, no 2p binding energy)   -Im G / pi, summed over q = -1, 0, 1, averaged over the ground triplet" }, rows)

local weight = 0
for j = 1, spectra.N do weight = weight + spectra.Integral[j] / 3 end
print(string.format("L3 peak at E - E0 = %.3f eV (plus the 2p binding energy); total weight %.4f (2 holes x 0.4, the dipole sum rule per d hole)", peakE, weight))
print(string.format("branching ratio L3/(L3+L2) = %.3f", L3 / (L3 + L2)))

local fig = lib.figure({ xmin = peakE - 4, xmax = peakE + 24, ymin = 0, ymax = 1.1 * peak, title = "Ni2+ L2,3 edge XAS, 3d8 in Oh",
  xlabel = "E - E0  eV  (photon energy less the 2p binding energy)", ylabel = "absorption, sum over q" })
fig:curve(xs, ys, { 200, 30, 30 }, 1.4)
fig:text("L3", peakE + 1, 0.95 * peak, 12)
fig:text("L2", peakE + 19, 0.35 * peak, 12)
fig:save(dir .. "nickel_L23_xas.eps")
print("spectrum written to " .. dir .. "nickel_L23_xas.dat and " .. dir .. "nickel_L23_xas.eps")

-- What the test of this example checks: the weight against the dipole sum rule, and the
-- energy zero against the first moments of the Green's functions.
return { H = H, T = T, ground = ground, E0 = energies[1], G = G, weight = weight, dat = dir .. "nickel_L23_xas.dat" }
