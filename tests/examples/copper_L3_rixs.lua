-- Runs examples/copper_L3_rixs.lua and checks its map against the full matrices of the same
-- Hamiltonian on 3d^9 and on 2p^5 3d^10: the elastic line at zero loss, the dd excitations at
-- the excitation energies of 3d^9, the L3 resonance, and the crystal field's hole energies.
-- Arguments: the example, the folder for its files, the folder of the check library, mervix.
package.path = args[3] .. "/?.lua;" .. package.path
local check = require("check")
local dense = require("dense")
local example = args[1]
args = { args[2] }
local ex = dofile(example)

local NF = 16
local p, d = { 0, 1, 2, 3, 4, 5 }, { 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }
local initial = dense.eigenvalues(ex.H, NF, { { p, 6 }, { d, 9 } })
local core = dense.eigenvalues(ex.H, NF, { { p, 5 }, { d, 10 } })
check.near(ex.E0, initial[1], 1e-9, "ground energy against the 10 x 10 matrix")
check.near(ex.L3, core[1] - initial[1], 1e-9, "L3 resonance against the 6 x 6 matrix")

-- Kramers pairs: the five levels of the hole, the lowest one the ground state.
local levels = {}
for k = 1, #initial, 2 do levels[#levels + 1] = initial[k] - initial[1] end
check.eq(#ex.peaks, #levels, "one peak per 3d^9 level: the elastic line and four dd excitations")
-- Peaks are read off a grid of 0.01 eV.
for k, e in ipairs(levels) do
  check.near(ex.peaks[k] or 0 / 0, e, 0.006, string.format("loss peak %d at the 3d^9 level %.4f eV", k, e))
end

-- Without spin-orbit coupling the hole's levels are the crystal-field energies of D4h.
local cf = dense.eigenvalues(ex.Hcf, NF, { { p, 6 }, { d, 9 } })
local want = { 0, ex.tenDq, 4 * ex.Ds + 5 * ex.Dt, ex.tenDq + 3 * ex.Ds - 5 * ex.Dt, ex.tenDq + 3 * ex.Ds - 5 * ex.Dt }
table.sort(want)
for k = 1, 5 do
  check.near(cf[2 * k] - cf[1], want[k], 1e-9, "crystal-field level " .. k .. " from 10Dq, Ds, Dt")
end
-- The written map: one block per incident energy, each integrating over the energy loss to the
-- weight of the spectra of that incident energy (averaged over the doublet), less the tails of
-- the final-state Lorentzians beyond the loss window (under 2 per cent here).
local blocks, block = {}, nil
for line in io.lines(ex.dat) do
  if line:sub(1, 1) ~= "#" then
    if line == "" then
      block = nil
    else
      if not block then
        block = {}
        blocks[#blocks + 1] = block
      end
      local w, e, v = line:match("(%S+)%s+(%S+)%s+(%S+)")
      block[#block + 1] = { tonumber(w), tonumber(e), tonumber(v) }
    end
  end
end
check.eq(#blocks, ex.NE1 + 1, "one block per incident energy")
local integrals = ex.rixs.Integral
for i, b in ipairs(blocks) do
  local area, weight = 0, 0
  for k = 2, #b do area = area + 0.5 * (b[k][3] + b[k - 1][3]) * (b[k][2] - b[k - 1][2]) end
  for k = i, #integrals, ex.NE1 + 1 do weight = weight + integrals[k] / ex.nGround end
  check.truth(math.abs(area - weight) <= 0.03 * weight and b[1][1] == b[#b][1],
    string.format("block %d at one incident energy integrates to its weight %.6g (got %.6g)", i, weight, area))
end

-- The map's library refuses what would draw or write a wrong picture: an incident count that
-- divides the number of spectra but does not match the calculation (it would add incident
-- energies into one row), and a colour scale on a figure that kept no room for it.
local lib = dofile((example:match("^(.*[/\\])") or "./") .. "lib/plot.lua")
for _, n in ipairs({ 1, 2, 1.5, 0 }) do
  check.errors(function() lib.rixsMap(ex.rixs, n) end, "rixsMap", "rixsMap refuses " .. n .. " incident energies")
end
local fig = lib.figure({ xmin = 0, xmax = 1, ymin = 0, ymax = 1 })
check.errors(function() fig:colourbar({ colour = lib.heat }) end, "no room for a colour scale",
  "a colour scale on a figure without room for it")
check.done()
