-- Graphene in the nearest-neighbour tight-binding model of its pz orbitals: the band structure
-- along Gamma - K - M - Gamma and the density of states from CalculateDOS. The two bands touch
-- at K (the Dirac point), span 6|t| and have van Hove singularities at +-|t| (the M point).
-- Run: build/mervix examples/graphene_bands_dos.lua [folder]
-- Writes into the folder (default: the current one): graphene_bands.dat (path length in 1/A and
-- the two band energies), graphene_dos.dat (energy, density of states per eV and cell) and
-- their pictures graphene_bands.eps and graphene_dos.eps.

local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")
local dir = lib.outdir()

-- Lattice constant 2.46 A and hopping t = -2.7 eV between neighbouring pz orbitals.
local a, t = 2.46, -2.7
local a1, a2, a3 = { a, 0, 0 }, { a / 2, a * math.sqrt(3) / 2, 0 }, { 0, 0, 20 }

-- Two atoms per cell, A at the origin and B at (a1 + a2)/3; positions and hopping vectors in
-- units of the cell vectors. Each atom hops to its three neighbours of the other kind.
local tb = NewTightBinding()
tb.Name = "graphene pz"
tb.Cell = { a1, a2, a3 }
tb.Units = { "2Pi", "Angstrom", "Relative" }
tb.Atoms = { { "A", { 0, 0, 0 }, { { "pz", { "0" } } } }, { "B", { 1 / 3, 1 / 3, 0 }, { { "pz", { "0" } } } } }
local hoppings = {}
for _, R in ipairs({ { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, 0 } }) do
  hoppings[#hoppings + 1] = { "A.pz", "B.pz", R, { { t } } }
  hoppings[#hoppings + 1] = { "B.pz", "A.pz", { -R[1], -R[2], -R[3] }, { { t } } }
end
tb.Hopping = hoppings

-- The Bloch Hamiltonian of the same hopping list, H_ij(k) = sum over R of t_ij(R) exp(i k.R),
-- diagonalised at each k of the path.
local index = { A = 1, B = 2 }
local function bands(k)
  local H = { { 0, 0 }, { 0, 0 } }
  for _, h in ipairs(hoppings) do
    local i, j = index[h[1]:sub(1, 1)], index[h[2]:sub(1, 1)]
    local R = h[3]
    local phase = 0
    for c = 1, 3 do phase = phase + k[c] * (R[1] * a1[c] + R[2] * a2[c] + R[3] * a3[c]) end
    H[i][j] = H[i][j] + h[4][1][1] * Complex.New(math.cos(phase), math.sin(phase))
  end
  local energies = Eigensystem(H)
  return energies[1], energies[2]
end

-- Special points in units of the reciprocal vectors b1, b2.
local b = tb.ReciprocalCell
local function point(f1, f2)
  return { f1 * b[1][1] + f2 * b[2][1], f1 * b[1][2] + f2 * b[2][2], f1 * b[1][3] + f2 * b[2][3] }
end
local path = { { "G", point(0, 0) }, { "K", point(1 / 3, 2 / 3) }, { "M", point(0, 1 / 2) }, { "G", point(0, 0) } }
local steps = 120
local rows, s, ticks = {}, 0, { 0 }
for p = 1, #path - 1 do
  local k0, k1 = path[p][2], path[p + 1][2]
  local len = math.sqrt((k1[1] - k0[1]) ^ 2 + (k1[2] - k0[2]) ^ 2 + (k1[3] - k0[3]) ^ 2)
  for j = (p == 1 and 0 or 1), steps do
    local f = j / steps
    local k = { k0[1] + f * (k1[1] - k0[1]), k0[2] + f * (k1[2] - k0[2]), k0[3] + f * (k1[3] - k0[3]) }
    local e1, e2 = bands(k)
    rows[#rows + 1] = { s + f * len, e1, e2 }
  end
  s = s + len
  ticks[#ticks + 1] = s
end
local eK1, eK2 = bands(path[2][2])
local low, high = math.huge, -math.huge
for _, r in ipairs(rows) do low, high = math.min(low, r[2]), math.max(high, r[3]) end
print(string.format("band energies at K: %.3e %.3e eV (the Dirac point)", eK1, eK2))
print(string.format("bands from %.4f to %.4f eV: width %.4f eV", low, high, high - low))
lib.writeTable(dir .. "graphene_bands.dat", { "graphene pz bands, t = -2.7 eV, a = 2.46 A, path G-K-M-G",
  "k (path length, 1/A)   E1 (eV)   E2 (eV)" }, rows)

-- Density of states on a 300 x 300 grid (the third direction has no hopping), smoothed with a
-- Gaussian of 0.1 eV. -Im of each point is the number of states in its energy step per cell.
local Emin, Emax, NE = -9, 9, 900
local dE = (Emax - Emin) / NE
local dos = CalculateDOS(tb, { { "Nk", { 300, 300, 1 } }, { "Emin", Emin }, { "Emax", Emax }, { "NE", NE },
  { "Broadening", "Gaussian" }, { "FWHM", 0.1 } })
local drows, states, peak, peakE = {}, 0, 0, 0
for k, p in ipairs(Spectra.ToTable(dos)[1]) do
  local n = -p[2].Im
  states = states + n
  drows[k] = { p[1], n / dE }
  if p[1] < 0 and n / dE > peak then peak, peakE = n / dE, p[1] end
end
print(string.format("states in the density of states: %.6f (two pz orbitals per cell)", states))
print(string.format("van Hove peak below the Dirac point at %.3f eV", peakE))
lib.writeTable(dir .. "graphene_dos.dat", { "graphene pz density of states, 300 x 300 k points, Gaussian FWHM 0.1 eV",
  "E (eV)   states per eV and cell" }, drows)

-- The pictures.
local fig = lib.figure({ xmin = 0, xmax = s, ymin = -9, ymax = 9, xticks = false, title = "graphene pz bands",
  ylabel = "E  eV", width = 360 })
fig:hline(0)
for p, x in ipairs(ticks) do
  fig:vline(x)
  fig:xlabelAt(path[p][1], x, path[p][1] == "G" and "Symbol" or nil)
end
local xs, y1, y2 = {}, {}, {}
for k, r in ipairs(rows) do xs[k], y1[k], y2[k] = r[1], r[2], r[3] end
fig:curve(xs, y1, { 30, 60, 200 }, 1.5)
fig:curve(xs, y2, { 200, 30, 30 }, 1.5)
fig:save(dir .. "graphene_bands.eps")

local fig2 = lib.figure({ xmin = Emin, xmax = Emax, ymin = 0, ymax = 1.1 * peak, title = "graphene pz density of states",
  xlabel = "E  eV", ylabel = "states per eV" })
local ex, ey = {}, {}
for k, r in ipairs(drows) do ex[k], ey[k] = r[1], r[2] end
fig2:vline(t)
fig2:vline(-t)
fig2:curve(ex, ey, { 0, 0, 0 }, 1.2)
fig2:save(dir .. "graphene_dos.eps")
print("written: graphene_bands.dat, graphene_dos.dat, graphene_bands.eps, graphene_dos.eps in " .. dir)

return { t = t, eK = { eK1, eK2 }, width = high - low, states = states, vanHove = peakE }
