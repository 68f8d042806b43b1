-- The global Copy, Conjugate, Transpose, ConjugateTranspose and Chop on every kind of value,
-- OrbToMultiplicity, Dasok.Flatten and Dasok.lsCouplingConstants (tabulated constants), with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local C = Complex.New
local complexMeta = debug.getregistry()["Complex_Type"]
local function isComplex(z) return getmetatable(z) == complexMeta end
local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

-- Chop, from the threshold rules.
for _, case in ipairs({
  { Chop(1e-16), 0, "1e-16 is chopped" },
  { Chop(1e-16, 1e-20), 1e-16, "1e-16 stays under threshold 1e-20" },
  { Chop(C(1, 1e-20)), 1, "1 + 1e-20 i becomes the number 1" },
  { Chop(C(1e-20, 1e-20)), 0, "a tiny Complex becomes 0" },
  { Chop("s"), "s", "a string is kept" },
  { Chop(true), true, "a boolean is kept" },
}) do
  check.eq(case[1], case[2], case[3])
end
local z = Chop(C(1e-20, 1))
check.truth(isComplex(z) and z.re == 0 and z.im == 1, "1e-20 + i becomes the Complex 0 + i")
check.truth(same(Chop({ 1e-16, { 0.5, 1e-17 }, x = 1e-18 }), { 0, { 0.5, 0 }, x = 0 }), "tables are chopped")

-- Transpose and ConjugateTranspose of tables of rows.
check.truth(same(Transpose({ { 1, 2, 3 }, { 4, 5, 6 } }), { { 1, 4 }, { 2, 5 }, { 3, 6 } }), "2 x 3 transposed")
check.truth(same(Transpose({ 1, 2, 3 }), { 1, 2, 3 }), "a list is kept")
check.truth(same(Transpose({ { 1, 2 }, { 3 } }), { { 1, 2 }, { 3 } }), "ragged rows are kept element-wise")
local out = check.run(args[1], "Transpose({ { 1, 2 }, { 3 } }) Transpose({ 1, 2 })")
local _, warnings = out:gsub("Transpose of a table containing tables, but not of equal length", "")
check.eq(warnings, 1, "ragged rows warn, a plain list does not")
local ct = ConjugateTranspose({ { C(1, 2), 3 }, { C(0, -1), C(4, 5) } })
check.truth(ct[1][2].im == 1 and ct[2][1] == 3 and ct[1][1].im == -2 and ct[2][2].im == -5,
  "ConjugateTranspose of a table conjugates every entry")
local meta = {}
check.eq(getmetatable(Transpose(setmetatable({ { 1 } }, meta))), meta, "the metatable is kept")
local cz = Conjugate({ C(1, 2), k = C(0, -3) })
check.truth(cz[1].im == -2 and cz.k.im == 3, "Conjugate of a table")
check.truth(isComplex(Transpose(C(1, 2))) and Transpose(C(1, 2)).im == 2, "Transpose of a Complex")

-- A table that contains itself: the result contains itself too.
local cyclic = { { 1 } }
cyclic[2] = cyclic
cyclic.self = cyclic
for name, f in pairs({ Copy = Copy, Conjugate = Conjugate, Transpose = Transpose,
  ConjugateTranspose = ConjugateTranspose, Chop = Chop }) do
  local r = f(cyclic)
  check.truth(r ~= cyclic and r.self == r and r[2] == r and r[1][1] == 1, name .. " of a cyclic table")
end

-- Operators.
local function op(...) return NewOperator(...) end
local hop = op("Create", 2, 0) * op("Annihilate", 2, 1)
check.truth(ConjugateTranspose(hop) == op("Create", 2, 1) * op("Annihilate", 2, 0), "(c+_0 c_1)^dagger = c+_1 c_0")
local n0 = op("Number", 2, 0, 0)
check.truth(ConjugateTranspose(I * n0) == -I * n0, "(i n_0)^dagger = -i n_0")
check.truth(Conjugate(I * n0) == -I * n0, "Conjugate of i n_0")
check.truth(Transpose(I * hop) == I * op("Create", 2, 1) * op("Annihilate", 2, 0), "Transpose keeps i")
local H = hop + ConjugateTranspose(hop) + 0.5 * n0 + (1 + I) * op("Create", 2, 0) * op("Annihilate", 2, 1)
H = H + ConjugateTranspose(H)
check.truth(ConjugateTranspose(H) == H, "a Hermitian operator is its own conjugate transpose")
check.eq(Chop(1e-20 * hop + n0).N[2], 1, "Chop of an operator drops the small term")
check.truth(Chop(hop, 1e-20) == hop and Copy(hop) == hop, "Chop and Copy keep an operator")

-- Wave functions.
local psi = NewWavefunction(2, 0, { { "10", 1 }, { "01", 1e-20 } })
local copy = Copy(psi)
copy.Name = "copy"
check.truth(psi.Name ~= "copy" and copy.N == 2, "a copied wave function is independent of its source")
check.eq(Chop(psi).N, 1, "Chop of a wave function truncates it")
check.eq(psi.N, 2, "the argument is left unchanged")
local cpsi = NewWavefunction(1, 0, { { "1", C(0.5, 2) } })
local function zero(w) return Chop(w * w) == 0 end
local expected = NewWavefunction(1, 0, { { "1", C(0.5, -2) } })
check.truth(zero(Conjugate(cpsi) - expected) and not zero(cpsi - expected), "Conjugate of a complex wave function")
check.truth(zero(ConjugateTranspose(cpsi) - expected) and zero(Transpose(cpsi) - cpsi), "the transposes")

-- Spectra are copied but not conjugated or transposed.
local S = Spectra.FromTable({ { { 0, 1 }, { 1, 2 } } })
check.truth(Copy(S) ~= S, "Copy of spectra")
for name, f in pairs({ Conjugate = Conjugate, Transpose = Transpose, ConjugateTranspose = ConjugateTranspose }) do
  check.errors(function() f(S) end, "Error: copying or cloning an object of unrecognised type", name .. " of spectra")
end
check.errors(function() Chop(S) end, "Error: Chop an object of unrecognised type", "Chop of spectra")
check.errors(function() Conjugate(print) end, "unrecognised type", "Conjugate of a function")
check.errors(function() Transpose() end, "unrecognised type", "Transpose of nothing")
check.errors(function() Chop(1, "x") end, "number expected", "a threshold that is not a number")
check.eq(Copy(1, 2), 2, "Copy(a, b) copies b")

-- OrbToMultiplicity and the Dasok functions.
check.eq(OrbToMultiplicity("3d"), 10, "3d shell")
check.eq(OrbToMultiplicity("4f"), 14, "4f shell")
check.errors(function() OrbToMultiplicity("3d", 1) end,
  "OrbToMultiplicity called with 2 arguments. Only name of the orbital expected.", "two arguments")
check.truth(same(Dasok.Flatten({ 1, { 2, { 3 } } }), { 1, 2, { 3 } }), "Flatten one level")
check.truth(same(Dasok.Flatten({ 1, { 2, { 3 } } }, 2), { 1, 2, 3 }), "Flatten two levels")
check.eq(Dasok.Flatten(5), 5, "Flatten of a number")
-- A depth beyond the nesting (-1 reads as the largest unsigned) stops once the table is flat.
check.truth(same(Dasok.Flatten({ 1, { 2, { 3 } } }, -1), { 1, 2, 3 }), "Flatten with depth -1")
check.truth(same(Dasok.Flatten({ { 1 }, 2 }, 1e9), { 1, 2 }), "Flatten with depth 1e9")
local t = { 1 }
check.eq(Dasok.Flatten(t, 0), t, "depth 0 returns the table itself")
check.errors(function() Dasok.Flatten() end, "Error in Flatten: One or two elements expected", "Flatten()")
check.errors(function() Dasok.lsCouplingConstants("Ni") end,
  "lsCouplingConstants called with 1 arguments, exactly 2 expected", "lsCouplingConstants arguments")
local p, d = Dasok.lsCouplingConstants("Ni", 8)
check.eq(p, 11.507, "the 2p constant of Ni with nine 3d electrons comes first")
check.eq(d, 0.083, "then the 3d constant of Ni with eight")
local p0, d0 = Dasok.lsCouplingConstants("Cu", 10)
check.eq(p0, 0, "Cu with eleven 3d electrons has no 2p entry")
check.eq(d0, 0, "nor a 3d entry with ten")
check.eq(select(2, Dasok.lsCouplingConstants("ni", 8)), 0, "symbols are case-sensitive")

check.done()
