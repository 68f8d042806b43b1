-- CalculateRho and CalculateG: density matrices and local Green's functions of chain models
-- against the analytic half-filled chain and the moments of the pole grid, the options, the
-- hand-over to ChangeType, and the refused arguments and grids.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(x) return type(x) == "number" and x or x.re end
local function im(x) return type(x) == "number" and 0 or x.im end
local function abs(x) return math.sqrt(re(x) ^ 2 + im(x) ^ 2) end
local function el(M, i, j) return Matrix.ToTable(M)[i][j] end

-- The chain of one orbital per cell with hopping -1/4: band -cos(k)/2 from -1/2 to 1/2.
local function chain(cells, onsite)
  local tb = NewTightBinding()
  tb.Cell = { { cells, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  local atoms, hopping = {}, {}
  for c = 1, cells do
    atoms[c] = { "A" .. c, { c - 1, 0, 0 }, { { "s", { "s" } } } }
    hopping[#hopping + 1] = { "A" .. c .. ".s", "A" .. c .. ".s", { 0, 0, 0 }, { { onsite or 0 } } }
  end
  tb.Atoms = atoms
  for c = 1, cells do
    -- Hoppings are given by their connecting vectors.
    local nextCell = c % cells + 1
    hopping[#hopping + 1] = { "A" .. c .. ".s", "A" .. nextCell .. ".s", { 1, 0, 0 }, { { -0.25 } } }
    hopping[#hopping + 1] = { "A" .. nextCell .. ".s", "A" .. c .. ".s", { -1, 0, 0 }, { { -0.25 } } }
  end
  tb.Hopping = hopping
  return tb
end

local one, two = chain(1), chain(2)
local grid = { "Nk", { 66, 1, 1 } }

-- Density matrices: half filling, the nearest-neighbour term 1/pi, a state at mu, temperature.
local rho = CalculateRho(one, { grid })
check.eq(type(rho), "userdata", "CalculateRho returns a matrix userdata")
check.near(re(el(rho, 1, 1)), 0.5, 1e-13, "half-filled chain: rho00 = 1/2")
local rho2 = CalculateRho(two, { { "Nk", { 257, 1, 1 } } })
check.near(re(el(rho2, 1, 1)), 0.5, 1e-13, "two-site cell: rho00 = 1/2")
check.near(abs(el(rho2, 1, 2)), 1 / math.pi, 1e-4, "two-site cell: |<c0+ c1>| close to 1/pi")
local flat = chain(1, 0.3)
flat.Hopping = { { "A1.s", "A1.s", { 0, 0, 0 }, { { 0.3 } } } }
check.eq(re(el(CalculateRho(flat, { { "Nk", { 1, 1, 1 } }, { "mu", 0.3 } }), 1, 1)), 0.5, "a state at mu counts 1/2")
check.eq(re(el(CalculateRho(flat, { { "Nk", { 1, 1, 1 } }, { "mu", 0.31 } }), 1, 1)), 1, "a state below mu counts 1")
check.near(re(el(CalculateRho(flat, { { "Nk", { 1, 1, 1 } }, { "kBT", 0.1 } }), 1, 1)), 1 / (math.exp(3) + 1), 1e-14,
  "kBT sets the temperature")
check.near(re(el(CalculateRho(flat, { { "Nk", { 1, 1, 1 } }, { "kbT", 0.1 } }), 1, 1)), 1 / (math.exp(3) + 1), 1e-14,
  "kbT sets the temperature too")

-- Green's functions: weights sum to 1, the first moment is the k-averaged H (the onsite 0.05).
local shifted = chain(1, 0.05)
local options = { { "Nk", { 30, 1, 1 } }, { "Emin", -1 }, { "Emax", 1 }, { "NE", 40 } }
local G = CalculateG(shifted, options)
check.eq(type(G), "userdata", "CalculateG returns a ResponseFunction userdata")
local T = ToTable(G)
check.eq(T.type, "ListOfPoles", "a pole list")
check.eq(#T[1] - 1, 43, "NE + 3 poles")
local m0, m1 = 0, 0
for p = 2, #T[1] do
  m0 = m0 + re(T[2][p - 1][1][1])
  m1 = m1 + T[1][p] * re(T[2][p - 1][1][1])
end
check.near(m0, 1, 1e-13, "the weights sum to 1")
check.near(m1, 0.05, 1e-13, "the first moment is the onsite energy")

-- The same model with reciprocal vectors without 2 pi gives the same results.
local nopi = chain(1, 0.05)
nopi.Units = "NoPi"
local TN = ToTable(CalculateG(nopi, options))
local worst = 0
for p = 2, #T[1] do worst = math.max(worst, abs(T[2][p - 1][1][1] - TN[2][p - 1][1][1]), math.abs(T[1][p] - TN[1][p])) end
check.near(worst, 0, 1e-13, "NoPi and 2Pi give the same Green's function")
local r1 = CalculateRho(shifted, { { "Nk", { 30, 1, 1 } } })
local r2 = CalculateRho(nopi, { { "Nk", { 30, 1, 1 } } })
check.near(re(el(r1, 1, 1)) - re(el(r2, 1, 1)), 0, 1e-14, "NoPi and 2Pi give the same density matrix")

-- Type: other names go to ChangeType, "ListOfPoles" (exactly) keeps the poles.
local tri = ToTable(CalculateG(shifted, { options[1], options[2], options[3], options[4], { "Type", "Tri" } }))
local want = ToTable(ChangeType(G, "Tri"))
-- The largest difference between two nested tables of numbers and Complex values (inf when
-- their shapes differ).
local function distance(a, b)
  if type(a) == "table" and type(b) == "table" then
    local d = #a == #b and 0 or math.huge
    for k, v in pairs(a) do d = math.max(d, b[k] == nil and math.huge or distance(v, b[k])) end
    return d
  end
  if type(a) == "string" or type(b) == "string" then return a == b and 0 or math.huge end
  return abs(a - b)
end
check.eq(tri.type, "Tri", "Type Tri gives a chain")
check.near(distance(tri, want), 0, 1e-12, "the same chain as ChangeType")
local dense = { CalculateG(shifted, { options[1], { "NE", 4 }, { "Type", "Dense" } }) }
local wantDense = { ChangeType(CalculateG(shifted, { options[1], { "NE", 4 } }), "Dense") }
check.eq(#dense, 3, "Type Dense returns the three results of ChangeType")
check.near(distance(dense, wantDense), 0, 1e-12, "the dense form of ChangeType")
check.eq(ToTable(CalculateG(shifted, { options[1], { "NE", 4 }, { "Type", "ListOfPoles" } })).type, "ListOfPoles",
  "Type ListOfPoles")
check.errors(function() return CalculateG(shifted, { options[1], { "NE", 4 }, { "Type", "listofpoles" } }) end,
  "Error in ChangeType, second argument needs to be a string", "the lower-case word goes to ChangeType")

-- Refusals.
check.errors(function() return CalculateRho() end,
  "Error CalculateRho: called with 0 arguments, 1 or 2 expected (TightBindingDef, and options).", "no argument")
check.errors(function() return CalculateG(one, {}, 3) end,
  "Error CalculateG: called with 3 arguments, 1 or 2 expected (TightBindingDef, and options).", "three arguments")
check.errors(function() return CalculateRho(3) end, "TightBinding", "CalculateRho: not a model")
check.errors(function() return CalculateG({}) end, "TightBinding", "CalculateG: not a model")
check.errors(function() return CalculateRho(one, { { "Nk", { 0, 1, 1 } } }) end,
  "Error CalculateRho: every k grid size Nk must be at least 1.", "CalculateRho: a zero grid size")
check.errors(function() return CalculateG(one, { { "Nk", { 4, 0, 1 } } }) end,
  "Error CalculateG: every k grid size Nk must be at least 1.", "CalculateG: a zero grid size")
check.errors(function() return CalculateG(one, { { "Nk", { 4, 1, 1 } }, { "NE", 0 } }) end,
  "Error CalculateG: NE must be at least 1.", "NE = 0")
check.errors(function() return CalculateG(one, { { "Nk", { 4, 1, 1 } }, { "Emin", 1 }, { "Emax", 1 } }) end,
  "Error CalculateG: Emax must lie above Emin.", "Emax equal to Emin")
check.errors(function() return CalculateRho(one, { { "Nk", { 4, 1 } } }) end, "three grid sizes", "two grid sizes")
check.errors(function() return CalculateRho(one, { { "Emin", 1 } }) end, "Emin", "CalculateRho: an unknown option")
check.errors(function() return CalculateG(one, { { "mu", 1 } }) end, "mu", "CalculateG: an unknown option")

check.done()
