-- CreateSpectra with Tensor: the full matrix of Green's functions between the starting vectors on
-- the dense and the block Lanczos route. Its diagonal is the spectrum of each vector alone, the
-- spectrum of a sum of vectors is the sum of all four elements, G12 = G21 for a real
-- Hamiltonian, and the block forms and Krylov blocks come back to the script.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local function re(z) return type(z) == "number" and z or z.Re end
local function im(z) return type(z) == "number" and 0 or z.Im end
local function abs(z) return type(z) == "number" and math.abs(z) or math.sqrt(z.Re ^ 2 + z.Im ^ 2) end

-- The values of spectrum j of a set as {re, im} per grid point.
local function values(s, j)
  local out = {}
  for k, p in ipairs(Spectra.ToTable(s)[j]) do out[k] = { re(p[2]), im(p[2]) } end
  return out
end

-- Largest deviation of f(k) from the values of spectrum j, relative to the largest value.
local function deviation(s, j, f)
  local worst, scale = 0, 1e-300
  for k, v in ipairs(values(s, j)) do
    local w = f(k)
    worst = math.max(worst, math.abs(v[1] - w[1]), math.abs(v[2] - w[2]))
    scale = math.max(scale, math.abs(w[1]), math.abs(w[2]))
  end
  return worst / scale
end

-- A d shell with Coulomb repulsion and an octahedral field (real); two ways of adding an
-- electron to a d^2 state, which reach at most 120 d^3 determinants.
local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local H = NewOperator("U", 10, up, dn, { 0, 8, 5 })
  + NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6, -0.4 }))
local T1 = NewOperator(10, 0, { { 4, 0.8 }, { 3, 0.3 } })
local T2 = NewOperator(10, 0, { { 7, 1 }, { 4, -0.5 } })
local psi = NewWavefunction(10, 0, { { "1100000000", 0.6 }, { "0010000010", 0.8 } })
local window = { { "Emin", -5 }, { "Emax", 30 }, { "NE", 350 }, { "Gamma", 0.3 } }
local function with(extra)
  local all = {}
  for _, o in ipairs(window) do all[#all + 1] = o end
  for _, o in ipairs(extra) do all[#all + 1] = o end
  return all
end

local routes = { { "dense", {} }, { "block Lanczos", { { "DenseBorder", 0 }, { "NTri", 70 } } } }
local tensors = {}
for _, route in ipairs(routes) do
  local name = route[1]
  local st, gt = CreateSpectra(H, { T1, T2 }, psi, with({ { "Tensor", true }, table.unpack(route[2]) }))
  local sp = CreateSpectra(H, { T1, T2 }, psi, with(route[2]))
  tensors[name] = st
  check.eq(st.N, 4, name .. ": four spectra for two starting vectors")
  check.eq(sp.N, 2, name .. ": two spectra without Tensor")
  -- The diagonal: each starting vector alone.
  local p1, p2 = values(sp, 1), values(sp, 2)
  check.truth(deviation(st, 1, function(k) return p1[k] end) < 1e-9, name .. ": G11 is the spectrum of T1 psi")
  check.truth(deviation(st, 4, function(k) return p2[k] end) < 1e-9, name .. ": G22 is the spectrum of T2 psi")
  -- A real Hamiltonian and real vectors: the matrix is symmetric.
  local g12 = values(st, 2)
  check.truth(deviation(st, 3, function(k) return g12[k] end) < 1e-9, name .. ": G12 = G21")
  check.truth(deviation(st, 2, function(k) return { 0, 0 } end) > 1e-3, name .. ": the vectors are coupled")
  -- (T1 + T2)/sqrt(2): the sum of the four elements over two.
  local sum = CreateSpectra(H, (1 / math.sqrt(2)) * (T1 + T2), psi, with(route[2]))
  local g = { values(st, 1), values(st, 2), values(st, 3), values(st, 4) }
  check.truth(deviation(sum, 1, function(k)
    local r, i = 0, 0
    for e = 1, 4 do r, i = r + g[e][k][1], i + g[e][k][2] end
    return { r / 2, i / 2 }
  end) < 1e-9, name .. ": the spectrum of (T1 + T2)/sqrt(2) is (G11 + G12 + G21 + G22)/2")
  -- The block Green's function comes back as one table of 2 x 2 blocks.
  if name == "dense" then
    check.eq(gt.type, "ListOfPoles", "dense route: a block pole list")
    check.truth(#gt[1] == #gt[2] + 1 and #gt[2] > 10, "dense route: constant block and one weight per pole")
    check.truth(#gt[2][1] == 2 and #gt[2][1][1] == 2, "dense route: 2 x 2 weights")
  else
    check.eq(gt.type, "Tri", "block Lanczos route: a block chain")
    check.truth(#gt[1] == #gt[2] + 1 and #gt[2] > 10 and #gt[2] <= 70, "block Lanczos route: levels of the chain")
    check.truth(#gt[1][2] == 2 and #gt[1][2][1] == 2, "block Lanczos route: 2 x 2 blocks")
    check.eq(gt.mu, 0, "the chain is shifted to the energy of the state")
  end
end
-- Both routes give the same matrix.
for j = 1, 4 do
  local d = values(tensors["dense"], j)
  check.truth(deviation(tensors["block Lanczos"], j, function(k) return d[k] end) < 1e-8,
    "element " .. j .. " agrees between the routes")
end
check.eq(Spectra.ToTable(tensors["dense"])[1].Name, Spectra.ToTable(tensors["dense"])[4].Name,
  "every spectrum carries the name of the block form")

-- KrylovBasis on the block Lanczos route: a table per level of orthonormal vectors, each level
-- orthogonal to the one before.
local _, chain, levels = CreateSpectra(H, { T1, T2 }, psi,
  with({ { "Tensor", true }, { "DenseBorder", 0 }, { "NTri", 70 }, { "KrylovBasis", true } }))
check.truth(#levels > 10 and #levels <= 70, "one table per block level (" .. #levels .. ")")
check.eq(#levels[1], 2, "two vectors in the first level")
local worst = 0
for f = 1, #levels do
  for i = 1, #levels[f] do
    for j = 1, #levels[f] do
      worst = math.max(worst, abs(levels[f][i] * levels[f][j] - (i == j and 1 or 0)))
    end
    if f > 1 then
      for j = 1, #levels[f - 1] do worst = math.max(worst, abs(levels[f - 1][j] * levels[f][i])) end
    end
  end
end
check.truth(worst < 1e-8, "the Krylov blocks are orthonormal (" .. worst .. ")")
-- <V1|H|V1> is the first onsite block of the chain (shifted by the energy of psi).
local e0 = re(psi * (H * psi))
local aworst = 0
for i = 1, 2 do
  for j = 1, 2 do
    aworst = math.max(aworst, math.abs(re(levels[1][i] * (H * levels[1][j])) - (i == j and e0 or 0) - re(chain[1][2][i][j])))
  end
end
check.truth(aworst < 1e-8, "the first onsite block is <V1|H|V1> (" .. aworst .. ")")

-- The dense route with KrylovBasis gives the eigenstates of H on the closed space.
local _, _, eigen = CreateSpectra(H, { T1, T2 }, psi, with({ { "Tensor", true }, { "KrylovBasis", true } }))
check.truth(#eigen > 10 and #eigen <= 120, "dense route: one eigenstate per pole")

-- The block Lanczos route does not depend on units: one electron on three levels (0 and 1
-- coupled, 2 apart), added by t c0+ and t c2+ to the empty state. The exact G_jk(z) =
-- t^2 sum_n V_nj V_nk / (z - E_n) comes from a dense diagonalisation of the one-electron matrix.
-- G/t^2 must not depend on the amplitude t of the transition operators, nor s G on the unit s
-- in which every energy is written.
local h = { { 1, 0.4, 0 }, { 0.4, 2, 0 }, { 0, 0, 3.5 } }
local E, V = Eigensystem(h)
local function exactG(j, k, w, Gamma)
  local r, i = 0, 0
  for n = 1, 3 do
    -- V[n][j] V[n][k] / (w + i Gamma/2 - E_n)
    local x, y, c = w - E[n], Gamma / 2, V[n][j] * V[n][k]
    r, i = r + c * x / (x * x + y * y), i - c * y / (x * x + y * y)
  end
  return { r, i }
end
-- A weak second channel alone must keep its spectrum too, however weak against the first.
local threeLevels = { { "unit", 1, 1, 1 }, { "t = 1e-4", 1e-4, 1e-4, 1 }, { "t = 1e-5", 1e-5, 1e-5, 1 },
  { "t = 1e-8", 1e-8, 1e-8, 1 }, { "energies times 1e-5", 1, 1, 1e-5 }, { "energies times 1e5", 1, 1, 1e5 },
  { "second channel 1e-4", 1, 1e-4, 1 }, { "second channel 1e-6", 1, 1e-6, 1 },
  { "second channel 1e-8", 1, 1e-8, 1 }, { "second channel 1e-10", 1, 1e-10, 1 },
  { "second channel 1e-10, energies times 1e5", 1, 1e-10, 1e5 } }
for _, case in ipairs(threeLevels) do
  local name, t1, t2, s = case[1], case[2], case[3], case[4]
  local H3 = NewOperator(3, 0, { { 0, -0, 1 * s }, { 1, -1, 2 * s }, { 2, -2, 3.5 * s }, { 0, -1, 0.4 * s },
    { 1, -0, 0.4 * s } })
  local vacuum = NewWavefunction(3, 0, { { "000", 1 } })
  local T3 = { NewOperator(3, 0, { { 0, t1 } }), NewOperator(3, 0, { { 2, t2 } }) }
  local G3 = CreateSpectra(H3, T3, vacuum, { { "Emin", 0 }, { "Emax", 4.5 * s }, { "NE", 9 }, { "Gamma", 0.2 * s },
    { "Tensor", true }, { "DenseBorder", 0 }, { "NTri", 20 } })
  -- Element (j, k) is spectrum 2 (j - 1) + k; the modes are 1 and 3 of h.
  local modes, t = { 1, 3 }, { t1, t2 }
  local worst = 0
  for j = 1, 2 do
    for k = 1, 2 do
      for p, v in ipairs(values(G3, 2 * (j - 1) + k)) do
        local want = exactG(modes[j], modes[k], 0.5 * (p - 1), 0.2)
        local scale = s / (t[j] * t[k])
        worst = math.max(worst, math.abs(v[1] * scale - want[1]), math.abs(v[2] * scale - want[2]))
      end
    end
  end
  check.truth(worst < 1e-10, name .. ": the block chain gives the exact G (" .. worst .. ")")
end
-- The automatic window comes from the poles the chain reaches, in any unit and at any energy
-- zero: an eighth of their range beyond the lowest and the highest, E[1] + shift and E[3] + shift.
-- Mode 2 is decoupled, so the second level keeps one state of two; its empty row has no pole at 0.
local windows = { { "unit", 1, 0 }, { "energies times 1e-10", 1e-10, 0 }, { "energies times 1e10", 1e10, 0 },
  { "raised by 10", 1, 10 }, { "raised by 10, with KrylovBasis", 1, 10, true },
  { "lowered by 10", 1, -10 }, { "lowered by 10, a complex channel", 1, -10, false, true },
  { "raised by 10, energies times 1e5", 1e5, 10 } }
for _, case in ipairs(windows) do
  local name, s, shift, krylov, complex = case[1], case[2], case[3], case[4] or false, case[5] or false
  local H3 = NewOperator(3, 0, { { 0, -0, (1 + shift) * s }, { 1, -1, (2 + shift) * s }, { 2, -2, (3.5 + shift) * s },
    { 0, -1, 0.4 * s }, { 1, -0, 0.4 * s } })
  local T3 = { NewOperator(3, 0, { { 0, 1 } }), NewOperator(3, 0, { { 2, complex and I or 1 } }) }
  local G3 = CreateSpectra(H3, T3, NewWavefunction(3, 0, { { "000", 1 } }), { { "Gamma", 0.2 * s },
    { "Tensor", true }, { "DenseBorder", 0 }, { "NTri", 20 }, { "KrylovBasis", krylov } })
  local points = Spectra.ToTable(G3)[1]
  local lo, hi = E[1] + shift, E[3] + shift
  local first, last = points[1][1] / s, points[#points][1] / s
  check.near(first, lo - (hi - lo) / 8, 1e-9 * math.abs(hi), name .. ": the window starts an eighth below the lowest pole")
  check.near(last, hi + (hi - lo) / 8, 1e-9 * math.abs(hi), name .. ": the window ends an eighth above the highest pole")
end

-- Several states without E0: one shift for the whole block, with a warning.
local out = check.run(mervix, [[
local T = NewOperator(2, 0, { { 1, -0, 0.7 }, { 0, -1, 0.7 } })
local H = 1.0 * NewOperator("Number", 2, 0, 0) + 3.5 * NewOperator("Number", 2, 1, 1)
local a, b = NewWavefunction(2, 0, { { "10", 1 } }), NewWavefunction(2, 0, { { "01", 1 } })
local s = CreateSpectra(H, T, { a, b }, { { "Tensor", true }, { "DenseBorder", 0 }, { "NTri", 2 } })
print("spectra", s.N)
local s = CreateSpectra(H, T, { a, b }, { { "Tensor", true }, { "DenseBorder", 0 }, { "E0", 0 } })
]])
check.truth(out:find("CreateSpectra called with option Tensor->true and 2 wave-functions but no energy-shift set.", 1, true) ~= nil,
  "the warning for several states without E0")
check.truth(out:find("Used the energy of the first wave-function (1", 1, true) ~= nil,
  "the shift of the first state is used")
check.truth(out:find("spectra\t4", 1, true) ~= nil, "four spectra for the two pairs")
local _, count = out:gsub("no energy%-shift set", "")
check.eq(count, 1, "no warning with E0")

check.done()
