-- L3-edge resonant inelastic X-ray scattering (RIXS) of a Cu2+ ion (3d^9) in a tetragonal
-- (D4h) crystal field, as in the CuO4 plaquettes of the layered cuprates: 2p^6 3d^9 -> 2p^5 3d^10
-- -> 2p^6 3d^9. The map (energy loss against incident energy) shows the elastic line at zero loss
-- and the dd excitations of the single 3d hole out of x2-y2 into xy, 3z2-r2 and xz/yz.
-- Run: build/mervix examples/copper_L3_rixs.lua [folder]
-- Writes into the folder (default: the current one) copper_L3_rixs.dat (incident energy
-- relative to the L3 resonance, energy loss, intensity; blocks separated by empty lines for
-- gnuplot's splot) and the map copper_L3_rixs.eps.

local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")
local dir = lib.outdir()

-- Modes: 2p in 0..5 and 3d in 6..15; spin up on even, spin down on odd modes.
local NF = 16
local p_up, p_dn = { 0, 2, 4 }, { 1, 3, 5 }
local d_up, d_dn = { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }

-- Crystal field in eV, chosen so that the hole's excitation energies are those measured in
-- La2CuO4 (xy 1.80, 3z2-r2 1.97, xz/yz 2.12 eV): 10Dq = 1.80, 4Ds + 5Dt = 1.97 and
-- 10Dq + 3Ds - 5Dt = 2.12. Spin-orbit coupling of Cu: zeta(3d) = 0.10, zeta(2p) = 13.5.
-- With a single 3d hole (3d^9) or a full 3d shell (2p^5 3d^10) the Coulomb interaction only
-- shifts the energies of each configuration and is left out.
local tenDq, Ds = 1.80, 2.29 / 7
local Dt = (1.97 - 4 * Ds) / 5
local zeta3d, zeta2p = 0.10, 13.5
local eA1g = 6 * tenDq / 10 - 2 * Ds - 6 * Dt  -- 3z2-r2
local eB1g = 6 * tenDq / 10 + 2 * Ds - Dt      -- x2-y2
local eB2g = -4 * tenDq / 10 + 2 * Ds - Dt     -- xy
local eEg = -4 * tenDq / 10 - Ds + 4 * Dt      -- xz, yz
local Hcf = NewOperator("CF", NF, d_up, d_dn, PotentialExpandedOnClm("D4h", 2, { eA1g, eB1g, eB2g, eEg }))
local H = Hcf + zeta3d * NewOperator("ldots", NF, d_up, d_dn) + zeta2p * NewOperator("ldots", NF, p_up, p_dn)

-- The Kramers doublet of 3d^9 (hole in x2-y2) and the lowest 2p^5 3d^10 level (the L3 edge).
local ground = Eigensystem(H, { NF, 0, { "1111110000000000", 6, 6 }, { "0000001111111111", 9, 9 } }, 2)
local E0 = ground[1] * (H * ground[1])
local core = Eigensystem(H, { NF, 0, { "1111110000000000", 5, 5 }, { "0000001111111111", 10, 10 } }, 1)
local L3 = core * (H * core) - E0
-- Without the 2p binding energy the edge lies below the ground state; it only sets the zero of
-- the incident energy.
print(string.format("L3 edge: the lowest 2p5 3d10 level lies %.4f eV from the 3d9 ground state "
  .. "(2p binding energy not included)", L3))

-- Absorption 2p -> 3d and emission 3d -> 2p, all three dipole components each.
local Tin, Tout = {}, {}
for q = -1, 1 do
  Tin[#Tin + 1] = NewOperator("CF", NF, d_up, d_dn, p_up, p_dn, { { 1, q, 1 } })
  Tout[#Tout + 1] = NewOperator("CF", NF, p_up, p_dn, d_up, d_dn, { { 1, q, 1 } })
end

-- Incident energies over the L3 edge, energy losses up to 3 eV; core-hole width 0.6 eV, final
-- width 0.06 eV (full widths).
local NE1, NE2 = 60, 350
local Emin1, Emax1, Emin2, Emax2 = L3 - 3, L3 + 3, -0.5, 3.0
local rixs = CreateResonantSpectra(H, H, Tin, Tout, ground, { { "E0", E0 }, { "Emin1", Emin1 }, { "Emax1", Emax1 },
  { "NE1", NE1 }, { "Gamma1", 0.6 }, { "Emin2", Emin2 }, { "Emax2", Emax2 }, { "NE2", NE2 }, { "Gamma2", 0.06 } })

-- Intensity summed over the polarisations in and out, averaged over the doublet: map[i][j] at
-- incident point i and energy loss loss[j].
local incident, loss, map = lib.rixsMap(rixs, NE1 + 1, 1 / #ground)
for i = 1, NE1 + 1 do incident[i] = incident[i] - L3 end

-- The loss spectrum at the incident energy of the strongest inelastic signal; its peaks are
-- the elastic line and the dd excitations.
local best, ibest = -1, 1
for i = 1, NE1 + 1 do
  local inelastic = 0
  for j = 1, NE2 + 1 do if loss[j] > 1 then inelastic = inelastic + map[i][j] end end
  if inelastic > best then best, ibest = inelastic, i end
end
local peaks, cut = {}, map[ibest]
local top = 0
for j = 1, NE2 + 1 do top = math.max(top, cut[j]) end
for j = 2, NE2 do
  if cut[j] > cut[j - 1] and cut[j] >= cut[j + 1] and cut[j] > 1e-3 * top then peaks[#peaks + 1] = loss[j] end
end
-- Rounded to the printed digits first, so that the edge itself reads +0.000 rather than -0.000.
local offset = math.floor(incident[ibest] * 1000 + 0.5) / 1000
print(string.format("strongest dd signal at the incident energy L3 %+.3f eV", offset == 0 and 0 or offset))
print("peaks of the loss spectrum there (eV): " .. table.concat((function()
  local t = {}
  for k, e in ipairs(peaks) do t[k] = string.format("%.3f", e) end
  return t
end)(), "  "))
print(string.format("crystal-field energies of the hole: 10Dq = %.3f, 4Ds+5Dt = %.3f, 10Dq+3Ds-5Dt = %.3f eV",
  tenDq, 4 * Ds + 5 * Dt, tenDq + 3 * Ds - 5 * Dt))

-- The map as a table, one block per incident energy.
local dat = dir .. "copper_L3_rixs.dat"
lib.writeRixsMap(dat, { "Cu2+ 3d9 L3 RIXS in D4h, core-hole FWHM 0.6 eV, final FWHM 0.06 eV",
  "energies in eV, the incident energy relative to the L3 resonance" }, incident, loss, map)

-- The picture: incident energy across, loss upwards, intensity on a square-root scale so that
-- the dd excitations show beside the elastic line.
local vmax = 0
for i = 1, NE1 + 1 do for j = 1, NE2 + 1 do vmax = math.max(vmax, map[i][j]) end end
local pixels = {}
for j = NE2 + 1, 1, -1 do
  local row = {}
  for i = 1, NE1 + 1 do row[i] = math.sqrt(math.max(0, map[i][j]) / vmax) end
  pixels[#pixels + 1] = row
end
local fig = lib.figure({ xmin = Emin1 - L3, xmax = Emax1 - L3, ymin = Emin2, ymax = Emax2,
  title = "Cu2+ L3 RIXS, 3d9 in D4h", xlabel = "incident energy relative to L3  eV", ylabel = "energy loss  eV",
  outwardTicks = true, colourbar = true })
fig:map(pixels, lib.heat)
fig:colourbar({ colour = lib.heat, ticks = { 0, 0.05, 0.2, 0.5, 1 }, position = math.sqrt,
  label = "intensity / maximum" })
fig:save(dir .. "copper_L3_rixs.eps")
print("written: copper_L3_rixs.dat and copper_L3_rixs.eps in " .. dir)

return { H = H, E0 = E0, L3 = L3, peaks = peaks, tenDq = tenDq, Ds = Ds, Dt = Dt, zeta3d = zeta3d, Hcf = Hcf,
  rixs = rixs, NE1 = NE1, nGround = #ground, dat = dat }
