-- The wave-function script type and NewWavefunction: states from determinant texts and byte
-- tables, sums and scalar products against hand values, the number operator, keys, methods and
-- every refusal with its message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function NW(dets, options)
  if options == nil then return NewWavefunction(4, 0, dets) end
  return NewWavefunction(4, 0, dets, options)
end

-- Construction: repeated determinants add up; a Complex prefactor (even 1 + 0i) makes it complex.
local empty = NW({})
check.eq(empty.N, 0, "empty state")
check.eq(empty.Name, "Wave Function", "default name")
check.eq(empty.Complex, false, "empty state is real")
local a = NW({ { "1100", 0.5 }, { "1100", 0.25 }, { "0011", 1 } })
check.eq(a.N, 2, "repeated determinant stored once")
check.eq(a.PrefactorDet(1), 0.75, "coefficients of a repeated determinant add")
check.eq(type(NW({ { "1100", Complex.New(1, 0) } }).PrefactorDet(1)), "userdata",
  "complex state keeps a Complex coefficient with imaginary part 0")
check.eq(NW({ { "1100", Complex.New(1, 0) } }).Complex, true, "Complex prefactor gives a complex state")
local named = NW({ { "11 00", 1 } }, { { "Name", "psi" }, { "NBitsKey", 4 } })
check.eq(named.Name, "psi", "Name option")
check.eq(named.NBitsKey, 4, "NBitsKey option")
check.eq(NW({ { 1100, 1 } }, 7).N, 1, "number as determinant text, number as fourth argument")
-- Byte form: modes 0..7 in byte 1 from the high bit; bits beyond NF are cleared.
local bytes = NewWavefunction(10, 0, { { { 255, 3 }, 1 } })
check.truth(bytes == NewWavefunction(10, 0, { { "1111111100", 1 } }), "byte table, spare bits cleared")

-- Scalar products: <a|b> = conj <b|a>, norms, sums and differences.
local b = NW({ { "1100", Complex.New(1, 2) }, { "1010", 3 } })
local ab, ba = a * b, b * a
check.eq(Complex.Re(ab), 0.75, "Re <a|b>")
check.eq(Complex.Im(ab), 1.5, "Im <a|b>")
check.truth(Complex.Re(ba) == Complex.Re(ab) and Complex.Im(ba) == -Complex.Im(ab), "<b|a> = conj <a|b>")
check.eq(a * a, 0.75 ^ 2 + 1, "norm of a real state")
check.eq(b * b, 5 + 9, "self product of a complex state is a number")
local sum = a + b
check.near(Complex.Re(sum * sum), (a * a) + (b * b) + 2 * Complex.Re(ab), 1e-14, "|a + b|^2")
check.truth((a + b) - b == a, "(a + b) - b = a")
check.truth(a - a == empty, "a - a is zero")
check.truth(-a == (-1) * a and a * 2 == 2 * a and a / 2 == 0.5 * a, "scaling")
check.eq(a.PrefactorDet(1), 0.75, "-a leaves a unchanged")
check.truth(a / I == a * Complex.New(0, -1), "division by i is multiplication by -i")
check.truth(I * a == a * I and (I * a).Complex, "Complex * state")
local n = a * 1
n.Normalize()
check.near(n * n, 1, 1e-15, "normalised self product")

-- Tables on either side keep their keys.
local t = { 2, 3 } * a
check.truth(t[1] == 2 * a and t[2] == 3 * a, "table * state")
local p = a * { a, b }
check.truth(p[1] == a * a and Complex.Im(p[2]) == 1.5, "state * table of states")
local d = { a, b } - a
check.truth(d[1] == empty and d[2] == b - a, "table - state")
local s = { x = a } + b
check.truth(s.x == a + b, "table + state keeps the key")

-- The number operator on a one-determinant state, applied from either side.
local Ntot = NewOperator("Number", 4, 0, 0)
for m = 1, 3 do Ntot = Ntot + NewOperator("Number", 4, m, m) end
local one = NW({ { "1101", 0.5 } })
check.truth(Ntot * one == 3 * one, "N |3 electrons> = 3 |3 electrons>")
check.truth(one * Ntot == 3 * one, "psi * N applies the adjoint")
check.eq((Ntot * a) * a, 2 * (a * a), "<a|N|a> = 2 <a|a> for two electrons")
local ops = { Ntot, 2 * Ntot } * one
check.truth(ops[1] == 3 * one and ops[2] == 6 * one, "table of operators times a state")
local hop = NewOperator("Number", 4, 0, 2)  -- c+_0 c_2
check.truth(hop * NW({ { "0010", 1 } }) == NW({ { "1000", 1 } }), "c+_0 c_2 |0010> = |1000>")
check.truth(NW({ { "1000", 1 } }) * hop == NW({ { "0010", 1 } }), "psi * O is the adjoint of O applied")

-- Keys and methods.
check.eq(a.NF, 4, "NF")
check.eq(a.NB, 0, "NB")
check.eq(a.NBitsKey, 16, "default NBitsKey")
local c = NW({ { "1100", 1e-16 }, { "0011", 0.5 }, { "1010", 0.01 } })
c.Chop()
check.eq(c.N, 2, "Chop drops the tiny coefficient")
c.Chop(0.1)
check.eq(c.N, 1, "Chop(0.1)")
local det = a.Det(1)
check.eq(det.Name, "Wave Function.Det(1)", "Det name")
check.truth(det == NW({ { "1100", 0.75 } }), "Det holds one determinant with its coefficient")
local z = b * 1
z.Conjugate()
check.truth(z == NW({ { "1100", Complex.New(1, -2) }, { "1010", 3 } }), "Conjugate")
check.truth(z * b == Complex.New(1, 2) * Complex.New(1, 2) + 9, "<conj b|b> = sum of b_i^2")
local r = NW({ { "1100", 1 }, { "0011", 1 }, { "1010", 1 } })
r.Randomize()
check.near(r * r, 1, 1e-14, "Randomize normalises")
r.Name = "renamed"
check.eq(r.Name, "renamed", "Name assignment")
r.NBitsKey = 3
check.truth(r.NBitsKey == 3 and r.N == 3, "NBitsKey assignment keeps the state")
-- A count is converted as NewWavefunction converts its own: to nearest, ties to even.
for _, c in ipairs({ { 5.6, 6 }, { 6.4, 6 }, { 4.5, 4 }, { 5.5, 6 } }) do
  local q = NW({ { "1100", 1 } })
  q.NF = c[1]
  check.truth(q.NF == c[2] and NewWavefunction(c[1], 0, {}).NF == c[2],
    "NF = " .. c[1] .. " gives " .. c[2] .. " modes, as NewWavefunction")
end
-- A refused assignment leaves the state as it was; each message as the script sees it.
local kept = r * 1
local refusedFields = {
  { "NB", 1, "Current version does not suport Bosons\n" },
  { "NB", 65531.5, "Trying to change the number of bosons from 0 to 65532 with 4 fermions\n" },
  { "NF", -1, "Error, the number of fermions of a wavefunction can not be negative (-1)\n" },
  { "NF", -0.6, "Error, the number of fermions of a wavefunction can not be negative (-1)\n" },
  { "NF", 70000, "Trying to change the number of fermions from 4 to 70000 with 0 bosons\n" },
  { "NF", 65535.5, "Trying to change the number of fermions from 4 to 65536 with 0 bosons\n" },
  { "NF", 0 / 0, "bad argument #3 to '__newindex' (integer expected, got nan (not a number))" },
  { "NBitsKey", 40, "bad argument #3 to '__newindex' (integer expected, got 40 (outside 0..31))" },
  { "Name", {}, "Error, the name of a wavefunction should be a string\n" },
  { "N", 1, "you can not change the value representing the number of determinants in renamed" },
}
for _, c in ipairs(refusedFields) do
  check.errors(function() r[c[1]] = c[2] end, c[3], "refused " .. c[1] .. " = " .. tostring(c[2]))
  check.truth(r == kept and r.NF == 4 and r.NB == 0 and r.NBitsKey == 3 and r.Name == "renamed",
    "a refused " .. c[1] .. " = " .. tostring(c[2]) .. " changes nothing")
end

-- Text, printing and mode changes.
local txt = NW({ { "1100", 0.75 }, { "0011", 1 } }, { { "Name", "psi" } })
local text = tostring(txt)
check.truth(text:find("1100", 1, true) and text:find("0011", 1, true) and text:find("7.5", 1, true),
  "tostring lists the determinants with their coefficients")
txt.NF = 6
check.truth(txt.NF == 6 and txt == NewWavefunction(6, 0, { { "110000", 0.75 }, { "001100", 1 } }),
  "NF re-encodes the state with new empty modes")
local path = os.tmpname()
txt.Print({ { "file", path } })
local f = io.open(path)
local printed = f:read("*a")
f:close()
os.remove(path)
check.truth(printed:find("WaveFunction: psi", 1, true) ~= nil and printed:find("N                =          2", 1, true) ~= nil, "Print into a file")

-- Refusals.
local refusals = {
  { function() return NW({ { "11x0", 1 } }) end, "determinant number 1 (\"11x0\") is not a determinant" },
  { function() return NW({ { "11000", 1 } }) end, "more elements in determinant then Fermions" },
  { function() return NW({ { "110", 1 } }) end,
    "Error in LuaWavefunctionNew, length of string(3) different from NFermion(4)+2*NBoson(0)\n" },
  { function() return NW({ { { 1, 2 }, 1 } }) end, "determinant number 1 should be a table of 1 words" },
  { function() return NW({ { "1100" } }) end, "determinant number 1 is not of the form {Determinant,prefactor}" },
  { function() return NW({ { "1100", "x" } }) end, "prefactor of determinant number 1" },
  { function() return NewWavefunction(4, 1, {}) end, "Bosons not included in this version\n Sorry\n" },
  { function() return NewWavefunction(4, 0) end, "LuaNewWaveFunction called with 2 arguments, expectd 3 or 4" },
  { function() return NewWavefunction(-1, 0, {}) end, "bad argument #1 to 'NewWavefunction'" },
  { function() return NW({}, { { "NBitsKey", 40 } }) end, "NBitsKey" },
  { function() return Ntot * NewWavefunction(5, 0, { { "11000", 1 } }) end,
    "the operator CrAn acts on 4 fermion and 0 boson modes, the wavefunction Wave Function has 5" },
  { function() return NewWavefunction(5, 0, { { "11000", 1 } }) * Ntot end, "acts on 4 fermion" },
  { function() return { Ntot } * NewWavefunction(5, 0, {}) end, "acts on 4 fermion" },
  { function() return a + NewWavefunction(5, 0, {}) end,
    "Adding two wave-funcitons with different number of Fermions in the basis (4) and (5)" },
  { function() return a - NewWavefunction(5, 0, {}) end, "Subtracting two wave-funcitons with different number" },
  { function() return a * NewWavefunction(5, 0, {}) end, "Multiplying two wave-funcitons with different number" },
  { function() return a + 1 end, "bad argument #2 to '__add' (Wavefunction_Type expected, got number)" },
  { function() return 1 / a end, "Error, number devided by a wavefunction" },
  { function() return a / {} end, "Error, wavefunction devided by an object of unrecognized type" },
  { function() return I + a end, "Error: complex number plus wavefunction" },
  { function() return getmetatable(a).__add({ a }, a, a) end, "Error in __add found 3 arguments" },
  { function() return a.name end, "Error operation \".name()\" not defined on wavefunction" },
  { function() a:Normalize() end, "Error in .Norm(arg) unrecognized arguments in Norm()" },
  { function() a.Chop(1, 2) end, "Errorr, call to chop with 2 arguments, expected 0 or 1" },
  { function() return a.Det(0) end, "Error in .Det(arg = 0) arg should be an integer between 1 and .N (2)" },
  { function() return a.Det(3) end, "Error in .Det(arg = 3)" },
  { function() return a.Det() end, "Error in .Det(arg) arg should be an integer between 1 and .N (2)" },
  { function() return a.PrefactorDet(3) end, "Error in .PrefactorDet(arg = 3) arg should be an integer" },
  { function() a.N = 3 end, "you can not change the value representing the number of determinants" },
  { function() a.Complex = true end, "you can not change the value Complex of a wavefunction" },
  { function() a.Det = 1 end, "you can not change the value of a determiant via indexing" },
  { function() a.foo = 1 end, "Error index foo not found in Wavefunction Object" },
  { function() a.Print({ { "Binary", true } }) end, "Binary mode only allowed for printing to file" },
  { function() a.Print({ { "Binary", true }, { "Full", true } }) end, "Binary and full text format are exclusive" },
  { function() a.NF = 70000 end, "Maximum number of fermions + bosons allowed is 2^16 = 65535" },
}
for k, case in ipairs(refusals) do check.errors(case[1], case[2], "refusal " .. k) end

-- A released state is refused, never read.
local gone = NW({ { "1100", 1 } })
getmetatable(gone).__gc(gone)
check.errors(function() return gone.N end, "holds no storage", "released state")
check.errors(function() return gone * a end, "holds no storage", "released state in a product")

check.done()
