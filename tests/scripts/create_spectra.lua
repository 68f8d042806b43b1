-- CreateSpectra: analytic two-level spectra on both routes, agreement of the dense and the
-- Lanczos route, the 2p -> 3d sum rule, the sign of the spectra, the energy window rules,
-- eigenstates of the dense route, chain files, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function imag(z) return type(z) == "number" and 0 or z.Im end

-- Every value of every spectrum of the set, as {E, re, im} per point.
local function points(s)
  local out = {}
  for j, spec in ipairs(Spectra.ToTable(s)) do
    out[j] = {}
    for k, p in ipairs(spec) do out[j][k] = { p[1], type(p[2]) == "number" and p[2] or p[2].Re, imag(p[2]) } end
  end
  return out
end

local function imNonPositive(s, what)
  local worst = 0
  for _, spec in ipairs(points(s)) do
    for _, p in ipairs(spec) do worst = math.max(worst, p[3]) end
  end
  check.truth(worst <= 1e-12, what .. ": -Im is non-negative (largest Im " .. worst .. ")")
end

local routes = { { "dense", {} }, { "Lanczos", { { "DenseBorder", 0 } } } }
local function withRoute(route, options)
  local all = {}
  for _, o in ipairs(options) do all[#all + 1] = o end
  for _, o in ipairs(route[2]) do all[#all + 1] = o end
  return all
end

-- Two levels at 1 and 3.5; T moves the electron up with amplitude 0.7. One pole of weight
-- 0.49 at 2.5; at the pole the Lorentzian of full width 0.2 has -Im = 0.49 / 0.1.
local H2 = 1.0 * NewOperator("Number", 2, 0, 0) + 3.5 * NewOperator("Number", 2, 1, 1)
local T2 = NewOperator(2, 0, { { 1, -0, 0.7 }, { 0, -1, 0.7 } })
local low = NewWavefunction(2, 0, { { "10", 1 } })
for _, route in ipairs(routes) do
  local s, g = CreateSpectra(H2, T2, low, withRoute(route, { { "Emin", 0 }, { "Emax", 5 }, { "NE", 100 }, { "Gamma", 0.2 } }))
  local name = route[1]
  check.eq(s.N, 1, name .. ": one spectrum")
  check.eq(Spectra.ToTable(s)[1].Name, "Spectrum 0", name .. ": spectrum name")
  check.near(s.Integral[1], 0.49, 1e-12, name .. ": weight |<f|T|i>|^2")
  check.near(s.EminPole[1], 2.5, 1e-12, name .. ": pole at the energy difference")
  check.near(s.EmaxPole[1], 2.5, 1e-12, name .. ": one pole")
  local p = points(s)[1][51]
  check.near(p[1], 2.5, 1e-12, name .. ": grid point 51 is at 2.5")
  check.near(-p[3], 4.9, 1e-10, name .. ": Lorentzian height at the pole")
  check.eq(#g, 1, name .. ": one Green's function")
  if name == "dense" then
    check.eq(g[1].type, "ListOfPoles", "dense route gives pole lists")
    check.near(g[1][1][2], 2.5, 1e-12, "pole energy relative to the shift")
    check.near(g[1][2][1], 0.49, 1e-12, "pole weight")
  else
    check.eq(g[1].type, "Tri", "Lanczos route gives chains")
    check.near(g[1][1][2], 2.5, 1e-12, "chain level relative to the shift")
    check.near(g[1][2][1], 0.7, 1e-12, "b0 is the norm of T psi")
  end
  imNonPositive(s, name .. " two-level")
end

-- All poles at 0 (E0 set to the final energy) and no window: Emin -1, Emax 1, Gamma 20/NE.
local s0 = CreateSpectra(H2, T2, low, { { "E0", 3.5 }, { "NE", 50 } })
check.truth(s0.Emin[1] == -1 and s0.Emax[1] == 1 and math.abs(s0.Gamma[1] - 20 / 50) < 1e-15, "window around a pole at 0")
check.near(s0.EminPole[1], 0, 1e-12, "E0 is the shift")

-- Three levels at 100, 103.5 and 104.2 and no window: the Krylov space closes after three
-- levels, long before NTri; the window, its width and the pole range come from those three
-- levels on both routes, not from ghosts of the rounding after them.
local H3 = 100 * NewOperator("Number", 3, 0, 0) + 103.5 * NewOperator("Number", 3, 1, 1)
  + 104.2 * NewOperator("Number", 3, 2, 2)
local T3 = NewOperator(3, 0, { { 0, 1 }, { 1, 0.8 }, { 2, 0.6 } })
local vacuum = NewWavefunction(3, 0, { { "000", 1 } })
for _, route in ipairs(routes) do
  local s = CreateSpectra(H3, T3, vacuum, route[2])
  local name = route[1] .. " three levels"
  check.near(s.EminPole[1], 100, 1e-9, name .. ": lowest pole")
  check.near(s.EmaxPole[1], 104.2, 1e-9, name .. ": highest pole")
  check.near(s.Emin[1], 100 - 4.2 / 8, 1e-9, name .. ": Emin an eighth of the pole range below")
  check.near(s.Emax[1], 104.2 + 4.2 / 8, 1e-9, name .. ": Emax an eighth above")
  check.near(s.Gamma[1], 10 * 5.25 / 1000, 1e-9, name .. ": automatic width")
  check.near(s.Integral[1], 2, 1e-9, name .. ": weight")
end

-- H's own restrictions hold on both routes: mode 2 may not be occupied, so of
-- T|0> = 0.6|100> + 0.3|010> + 0.4|001> only 0.6^2 + 0.3^2 = 0.45 is seen, and no pole lies
-- at the forbidden state's energy.
local Hr = NewOperator(3, 0, { { 0, -0, 1 }, { 1, -1, 2 }, { 2, -2, 5 }, { 0, -1, 0.5 }, { 1, -0, 0.5 },
  { 1, -2, 0.7 }, { 2, -1, 0.7 } })
Hr.Restrictions = { 3, 0, { "001", 0, 0 } }
local Tr = NewOperator(3, 0, { { 0, 0.6 }, { 1, 0.3 }, { 2, 0.4 } })
local restrictedRoutes = {}
for _, route in ipairs(routes) do
  local s = CreateSpectra(Hr, Tr, vacuum, withRoute(route, { { "Emin", -2 }, { "Emax", 8 }, { "NE", 500 }, { "Gamma", 0.1 } }))
  local name = route[1] .. " with H's restrictions"
  check.near(s.Integral[1], 0.45, 1e-10, name .. ": weight of the allowed part")
  check.truth(s.EmaxPole[1] < 3, name .. ": no pole at the forbidden state (" .. s.EmaxPole[1] .. ")")
  restrictedRoutes[#restrictedRoutes + 1] = points(s)[1]
end
local rworst = 0
for k, p in ipairs(restrictedRoutes[1]) do
  rworst = math.max(rworst, math.abs(p[2] - restrictedRoutes[2][k][2]), math.abs(p[3] - restrictedRoutes[2][k][3]))
end
check.truth(rworst < 1e-9, "H's restrictions: both routes give one spectrum (" .. rworst .. ")")

-- T annihilates the state: a zero starting vector goes by the Lanczos route, weight 0.
local sz, gz = CreateSpectra(H2, NewOperator(2, 0, { { -1, 1 } }), low, { { "NTri", 4 } })
check.eq(gz[1].type, "Tri", "zero starting vector: Lanczos route")
check.eq(sz.Integral[1], 0, "zero starting vector: no weight")

-- A d shell with Coulomb, spin-orbit and an octahedral field; adding an electron to a d^2
-- state reaches 120 d^3 determinants. With NTri above that the chain is exact, so both
-- routes give the same spectra. Two operators and three states: six pairs, operators outer.
local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local Hd = NewOperator("U", 10, up, dn, { 0, 8, 5 }) + 0.1 * NewOperator("ldots", 10, up, dn)
  + NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6, -0.4 }))
local adds = { NewOperator(10, 0, { { 4, 0.8 }, { 3, 0.3 } }), NewOperator(10, 0, { { 7, 1 } }) }
local states = { NewWavefunction(10, 0, { { "1100000000", 1 } }),
  NewWavefunction(10, 0, { { "1000100000", 0.6 }, { "0010000010", 0.8 } }),
  NewWavefunction(10, 0, { { "0000000011", 1 } }) }
local sd, gd = CreateSpectra(Hd, adds, states, { { "Emin", -10 }, { "Emax", 30 }, { "NE", 400 } })
local sk, gk = CreateSpectra(Hd, adds, states, { { "Emin", -10 }, { "Emax", 30 }, { "NE", 400 }, { "DenseBorder", 0 }, { "NTri", 130 } })
check.eq(gd[1].type .. gk[1].type, "ListOfPolesTri", "the two routes were taken")
check.eq(sd.N, 6, "six pairs")
check.eq(Spectra.ToTable(sd)[6].Name, "Spectrum 5", "names count from 0")
local pd, pk = points(sd), points(sk)
local worst, scale = 0, 0
for j = 1, 6 do
  for k, p in ipairs(pd[j]) do
    worst = math.max(worst, math.abs(p[2] - pk[j][k][2]), math.abs(p[3] - pk[j][k][3]))
    scale = math.max(scale, math.abs(p[3]))
  end
end
check.truth(worst <= 1e-8 * scale, "dense and Lanczos spectra agree (" .. worst .. " of " .. scale .. ")")
for k = 1, 6 do
  local t, p = math.floor((k - 1) / 3) + 1, (k - 1) % 3 + 1
  local v = adds[t] * states[p]
  check.near(sd.Integral[k], v * v, 1e-10, "pair " .. k .. " is (T" .. t .. ", psi" .. p .. "): weight <T psi|T psi>")
  check.near(sk.Integral[k], v * v, 1e-10, "Lanczos pair " .. k .. " weight")
end
imNonPositive(sd, "d shell dense")
imNonPositive(sk, "d shell Lanczos")

-- Eigenstates of the dense route: orthonormal and eigenvectors of H.
local se, ge, basis = CreateSpectra(Hd, adds[2], states[1], { { "KrylovBasis", true } })
check.truth(#basis > 1 and #basis == #ge[1][2], "one eigenstate per pole")
local residual, overlap = 0, 0
for r, v in ipairs(basis) do
  local Hv = Hd * v
  local e = v * Hv
  local d = Hv - e * v
  residual = math.max(residual, math.abs(d * d))
  overlap = math.max(overlap, math.abs(v * v - 1), r > 1 and math.abs(v * basis[1]) or 0)
  if r == 1 then check.near(e - ge[1].mu, ge[1][1][2], 1e-9, "lowest eigenstate has the first pole's energy") end
end
check.truth(residual < 1e-18 and overlap < 1e-12, "eigenstates: |H v - e v|^2 " .. residual .. ", overlaps " .. overlap)

-- 2p -> 3d: summed over the three dipole components, the weight <psi|T+ T|psi> is
-- proportional to the number of 3d holes: d^8 has twice the weight of d^9.
local p1, p2, d1, d2 = { 0, 2, 4 }, { 1, 3, 5 }, { 6, 8, 10, 12, 14 }, { 7, 9, 11, 13, 15 }
local Hpd = 11.5 * NewOperator("ldots", 16, p1, p2) + 0.083 * NewOperator("ldots", 16, d1, d2)
  + NewOperator("U", 16, p1, p2, d1, d2, { 0, 7.7 * 0.8 }, { 5.8 * 0.8, 3.3 * 0.8 })
local dipole = {}
for q = -1, 1 do dipole[#dipole + 1] = NewOperator("CF", 16, d1, d2, p1, p2, { { 1, q, 1 } }) end
local d8 = NewWavefunction(16, 0, { { "1111110110111111", 1 } })
local d9 = NewWavefunction(16, 0, { { "1111111111111011", 1 } })
local function total(psi)
  local s = CreateSpectra(Hpd, dipole, psi)
  local sum = 0
  for k = 1, 3 do sum = sum + s.Integral[k] end
  imNonPositive(s, "2p -> 3d")
  return sum
end
local w8, w9 = total(d8), total(d9)
check.near(w8 / w9, 2, 1e-12, "weight ratio d^8 : d^9 = holes 2 : 1")

-- The nickel L2,3 edge of examples/nickel_L23_xas.lua (Ni2+ in Oh with Coulomb and spin-orbit
-- interaction) without a window: both routes choose the same window and put the L3 peak at
-- the same energy.
local tenDq = 1.1
local Hni = NewOperator("U", 16, d1, d2, { 0, 12.2 * 0.8, 7.6 * 0.8 }) + 0.083 * NewOperator("ldots", 16, d1, d2)
  + NewOperator("CF", 16, d1, d2, PotentialExpandedOnClm("Oh", 2, { 0.6 * tenDq, -0.4 * tenDq }))
local niGround = Eigensystem(Hni, { 16, 0, { "1111110000000000", 6, 6 }, { "0000001111111111", 8, 8 } }, 1)
local HniFinal = Hni + 11.5 * NewOperator("ldots", 16, p1, p2)
  + NewOperator("U", 16, p1, p2, d1, d2, { 0, 7.7 * 0.8 }, { 5.8 * 0.8, 3.3 * 0.8 })
local niRoutes = {}
for _, route in ipairs(routes) do
  local s = CreateSpectra(HniFinal, dipole, niGround, route[2])
  local peakE, peak = 0, 0
  for _, spec in ipairs(points(s)) do
    for _, p in ipairs(spec) do
      if -p[3] > peak then peak, peakE = -p[3], p[1] end
    end
  end
  niRoutes[#niRoutes + 1] = { s = s, peakE = peakE }
end
local nd, nk = niRoutes[1].s, niRoutes[2].s
for _, key in ipairs({ "Emin", "Emax", "EminPole", "EmaxPole", "Gamma", "dE" }) do
  check.near(nk[key][1], nd[key][1], 1e-8, "nickel L2,3 edge: " .. key .. " alike on both routes")
end
check.truth(nd.Emax[1] - nd.Emin[1] < 40, "nickel L2,3 edge: window spans the edge only (" .. nd.Emin[1] .. " .. " .. nd.Emax[1] .. ")")
check.near(niRoutes[2].peakE, niRoutes[1].peakE, 1e-9, "nickel L2,3 edge: L3 peak alike on both routes")

-- Chains written to files: the stem with one pair, stem_00.. with several; each file holds all
-- NTri levels, zeros after the end of a Krylov space that closed long before.
local stem = os.tmpname()
CreateSpectra(H2, { T2, T2 }, low, { { "DenseBorder", 0 }, { "NTri", 40 }, { "file", stem } })
for _, f in ipairs({ stem .. "_00", stem .. "_01" }) do
  local h = io.open(f, "r")
  check.truth(h ~= nil, "chain file " .. f)
  if h then
    h:read("*l")
    check.truth(h:read("*l"):match(" 40$") ~= nil, "chain file " .. f .. " holds NTri levels")
    h:close()
  end
  os.remove(f)
end
os.remove(stem)

-- A valid self-energy is accepted and leaves the result alone.
local one = CreateSpectra(H2, T2, low, { { "NE", 10 } })
local two = CreateSpectra(H2, { T2, T2 }, low, { { "NE", 10 } })
check.eq(CreateSpectra(H2, T2, low, { T2, one }, { { "NE", 10 } }).Integral[1], one.Integral[1], "self-energy {T, S}")
check.eq(CreateSpectra(H2, T2, low, one).N, 1, "a lone spectrum of one as self-energy")
-- Green's functions as self-energies: a lone one, and one whose block size is the number of
-- operators (a scalar form counts as one).
local scalarG = { { 0, 1 }, { 1 }, type = "Tri", mu = 0 }
local blockG = { { { { 0, 0 }, { 0, 0 } }, { { 1, 0 }, { 0, 1 } } }, { { { 1, 0 }, { 0, 1 } } }, type = "Tri", mu = 0 }
local block3 = { { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }, 0.5 }, { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } },
  type = "ListOfPoles", mu = 0 }
check.eq(CreateSpectra(H2, T2, low, scalarG, { { "NE", 10 } }).N, 1, "a lone Green's function as self-energy")
check.eq(CreateSpectra(H2, T2, low, ToUserdata(blockG), { { "NE", 10 } }).N, 1, "a lone userdata as self-energy")
check.eq(CreateSpectra(H2, T2, low, { T2, scalarG }, { { "NE", 10 } }).N, 1, "self-energy {T, G} of a scalar form")
check.eq(CreateSpectra(H2, T2, low, { { T2, T2 }, blockG }, { { "NE", 10 } }).N, 1, "self-energy {{T1, T2}, G} of block size 2")
check.errors(function() return CreateSpectra(H2, T2, low, { { T2, T2, T2 }, blockG }, { { "NE", 10 } }) end,
  "Error dimension of self energy representation in tridiagonal form is not the same as number of operators",
  "a block chain of the wrong size")
check.errors(function() return CreateSpectra(H2, T2, low, { { T2, T2 }, block3 }, { { "NE", 10 } }) end,
  "Error dimension of self energy representation as list of poles form is not the same as number of operators",
  "a block pole list of the wrong size")
check.eq(CreateSpectra(H2, T2, low, { { T2, T2 }, ToUserdata(ChangeType(blockG, "And")) }, { { "NE", 10 } }).N, 1,
  "a block star userdata of block size 2 with two operators")

local NF3 = NewWavefunction(3, 0, { { "100", 1 } })
local refusals = {
  { function() return CreateSpectra(H2, {}, low) end, "Errof CreateSpectra called with a table of transition operators of length 0" },
  { function() return CreateSpectra(H2, T2, {}) end, "Errof CreateSpectra called with a table of wave functions of length 0" },
  { function() return CreateSpectra(H2, T2, { low, NF3 }) end, "Wave-function 2 has a different number of Fermions (3) than Wave-function 1 (2)" },
  { function() return CreateSpectra(H2, { T2, NewOperator(3, 0, {}) }, low) end, "Transition Operator 2 has a different number of Fermions (3) than Transition Operator 1 (2)" },
  { function() return CreateSpectra(H2, NewOperator(3, 0, {}), low) end, "Wave-functions have different number of Fermions (2) than transition operators (3)" },
  { function() return CreateSpectra(NewOperator(3, 0, {}), T2, low) end, "than the Hamilton operator used for the propagator (3)" },
  { function() return CreateSpectra(NewOperator(2, 0, { { 1, -0, 1 } }), T2, low) end, "CreateSpectra called with an operator that is not Hermitian" },
  { function() return CreateSpectra(H2, T2, low, { { "NE", 0 } }) end, "NE" },
  { function() return CreateSpectra(H2, T2, low, { { "Gamma", -0.2 } }) end, "the option Gamma must be a width of 0 or more" },
  { function() return CreateSpectra(H2, T2, low, { { "Emin", 5 }, { "Emax", 1 } }) end, "the option Emin (5) must lie below the option Emax (1)" },
  { function() return CreateSpectra(H2, T2, low, { { "Emin", 1 }, { "Emax", 1 } }) end, "the option Emin (1) must lie below the option Emax (1)" },
  { function() return CreateSpectra(H2, T2, low, { { "Emin", 50 } }) end, "the window from Emin 50 to Emax" },
  { function() return CreateSpectra(H2, T2, low, { { "Emax", -50 }, { "DenseBorder", 0 } }) end, "the window from Emin" },
  { function() return CreateSpectra(H2, T2, low, { { "Colour", 1 } }) end, "Colour" },
  { function() return CreateSpectra(H2, T2, low, { { "Epsilon", -1 } }) end, "Epsilon must be a finite number not below 0" },
  { function() return CreateSpectra(H2, T2, low, two) end, "Error in self energy. A spectrum object with more than one spectrum is given" },
  { function() return CreateSpectra(H2, T2, low, { T2, two }) end, "A spectrum object for 1 operators should have 1*1 elements instead of 2" },
  { function() return CreateSpectra(H2, T2, low, { T2, 5 }) end, "Error in format of self energy with operators" },
  { function() return CreateSpectra(H2, T2, low, 5) end, "Error reading self energy, wrong format" },
  { function() return CreateSpectra(H2, T2, low, { "Emin", -5, "Emax", 5 }) end,
    "may also be an option list {{name, value}, ...}" },
  { function() return CreateSpectra(H2, low, T2) end, "Operator_Type expected, got Wavefunction" },
  { function() return CreateSpectra(H2, T2, low, { type = "Tri", mu = 0, { 0, 1 }, {} }) end, "Length of a (2) should be one more than length of b (0)" },
  { function() return CreateSpectra(H2, T2, low, { T2, { type = "And", { 0, 1 }, {} } }) end, "Error in self energy" },
  { function() return CreateSpectra(H2, T2, low, { { "Sigma", true } }) end, "CreateSpectra" },
  { function() return CreateSpectra(5, T2, low) end, "Operator_Type" },
  { function() return CreateSpectra(H2, T2) end, "Wavefunction_Type" },
}
for i, r in ipairs(refusals) do
  check.errors(r[1], r[2], "refusal " .. i)
  local _, err = pcall(r[1])
  check.truth(tostring(err):find("CreateSpectra", 1, true) ~= nil, "refusal " .. i .. " names CreateSpectra: " .. tostring(err))
end

check.done()
