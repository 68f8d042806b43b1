-- The operator script type: arithmetic checked by the canonical anticommutators and by a
-- Hubbard dimer, fields, methods, printing and every refusal with its message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local NF = 3
local function c(i) return NewOperator("An", NF, i) end
local function cd(i) return NewOperator("Cr", NF, i) end
local one = NewOperator("I", NF)
local zero = NewOperator(NF, 0, {})

-- {c_i, c+_j} = delta_ij, {c_i, c_j} = {c+_i, c+_j} = 0, with the ladder operators written as
-- term lists too (-i is the annihilator of mode i, also for i = 0).
for i = 0, NF - 1 do
  check.truth(c(i) == NewOperator(NF, 0, { { -i, 1 } }), "term-list annihilator " .. i)
  check.truth(cd(i) == NewOperator(NF, 0, { { i, 1 } }), "term-list creator " .. i)
  for j = 0, NF - 1 do
    local want = (i == j) and one or zero
    check.truth(c(i) * cd(j) + cd(j) * c(i) == want, string.format("{c_%d, c+_%d}", i, j))
    check.truth(c(i) * c(j) + c(j) * c(i) == zero, string.format("{c_%d, c_%d}", i, j))
    check.truth(cd(i) * cd(j) + cd(j) * cd(i) == zero, string.format("{c+_%d, c+_%d}", i, j))
  end
end
check.truth(not (c(0) == cd(0)), "different operators are unequal")
check.truth(not (one == NewOperator("I", NF + 1)), "operators on different modes are unequal")

-- Hubbard dimer on modes 0 (site 1 up), 1 (site 1 down), 2 (site 2 up), 3 (site 2 down).
local t, U = 1.25, 4.0
local H = NewOperator(4, 0, {
  { 0, -2, -t }, { 2, -0, -t }, { 1, -3, -t }, { 3, -1, -t },
  { 0, -0, 1, -1, U }, { 2, -2, 3, -3, U } }, { { "Name", "Hubbard dimer" } })
check.eq(H.Name, "Hubbard dimer", "name option")
check.eq(H.N[0], 0, "no constant")
check.eq(H.N[2], 4, "four hopping terms")
check.eq(H.N[4], 2, "two interaction terms")
check.eq(H.Complex, false, "real Hamiltonian")
local n = {}
for m = 0, 3 do n[m] = NewOperator("Number", 4, m, m) end
local hop = function(a, b) return NewOperator("Number", 4, a, b) end
local Hsum = -t * (hop(0, 2) + hop(2, 0) + hop(1, 3) + hop(3, 1)) + U * (n[0] * n[1] + n[2] * n[3])
check.truth(H == Hsum, "term list equals the operator built by arithmetic")
local Hdag = H * 1
Hdag.ConjugateTranspose()
check.truth(H == Hdag, "Hubbard dimer is Hermitian")
local notHermitian = H + hop(0, 1)
local notHermitianDag = notHermitian * 1
notHermitianDag.CT()
check.truth(not (notHermitian == notHermitianDag), "an added c+_0 c_1 breaks Hermiticity")
-- H conserves the particle number and the spin projection: [H, N] = [H, Sz] = 0.
local Ntot = n[0] + n[1] + n[2] + n[3]
local Sz = 0.5 * (n[0] - n[1] + n[2] - n[3])
local zero4 = NewOperator(4, 0, {})
check.truth(H * Ntot - Ntot * H == zero4, "[H, N] = 0")
check.truth(H * Sz - Sz * H == zero4, "[H, Sz] = 0")
check.truth(not (notHermitian * Sz - Sz * notHermitian == zero4), "c+_0 c_1 flips the spin")

-- Scalars, constants and complex numbers.
local O = hop(0, 1)
check.truth(3 - O == -O + 3, "3 - O = -O + 3")
check.truth(O - 2 == O + (-2), "O - 2")
check.truth("2" * O == O * 2, "a numeric string counts as a number")
check.truth(O / 4 == O * 0.25, "division by a number")
check.truth((O * I) * I == -O, "i i = -1")
check.truth(O / I == -(O * I), "division by i")
check.truth((O - I) + I == O, "subtracting and adding i")
check.eq(O.Offset, 0, "no constant term")
check.eq((O + 3).Offset, 3, "real constant")
check.eq(type((O + I).Offset), "userdata", "complex constant")
check.eq((O + I - I).Offset, 0, "complex constant with imaginary part 0 is a number")
check.eq(type((O + I - I).Offset), "number", "complex constant with imaginary part 0 is a number")
check.eq((O * I).Complex, true, "complex operator")

-- Products with tables keep the keys, also nested.
local scaled = O * { a = 1, b = 2 }
check.truth(scaled.a == O and scaled.b == 2 * O, "O * table keeps the keys")
local left = { 2, 3 } * O
check.truth(left[1] == 2 * O and left[2] == 3 * O, "table * O")
local nested = { { O } } * O
check.truth(nested[1][1] == O * O, "table of tables")
local loop = {}
loop[1] = loop
check.errors(function() return O * loop end, "Error, tables nested deeper than 64 levels", "table holding itself")

-- Wrong operands and mismatched operators.
local refusals = {
  { function() return 2 / O end, "Error, number devided by an operator\n" },
  { function() return { 1 } / O end, "Error, table devided by an operator\n" },
  { function() return O / "abc" end, "Error, operator devided by an object of unrecognized type\n" },
  { function() return O / O end, "Error, operator devided by an object of unrecognized type\n" },
  { function() return O + "abc" end, "bad argument #2 to '__add' (Operator_Type expected, got string)" },
  { function() return {} - O end, "bad argument #1 to '__sub' (Operator_Type expected, got table)" },
  { function() return NewOperator("I", 2) + NewOperator("I", 3) end,
    "Adding two operators with different number of Fermions (2 and 3)\n" },
  { function() return NewOperator(2, 1, {}) - NewOperator(3, 0, {}) end,
    "Adding two operators with different number of Fermions (2 and 3)\n" },
  { function() return NewOperator(2, 1, {}) + NewOperator(2, 0, {}) end,
    "Adding two operators with different number of Bosons (1 and 0)\n" },
  { function() return NewOperator("I", 2) * NewOperator("I", 3) end,
    "Multiplying two operators with different number of Fermions (2 and 3)\n" },
  { function() return O.Foo end, "Error operator variable not found" },
  { function() return O[true] end, "Error operator variable not found" },
  { function() O.Foo = 1 end, "Error index Foo not found in Operator Object\n" },
  { function() O.Complex = true end,
    "Errorr, you can not change the value Complex of an operator CrAn.\n" },
  { function() O.N = 3 end, "Errorr, you can not change the value representing the number of operators in" },
  { function() O.Name = {} end, "Error, the name of an operator should be a string\n" },
  { function() O:Conjugate() end, "Error in .Conjugate(arg) unrecognized arguments in Conjugate()\n" },
  { function() O.ConjugateTranspose(1) end,
    "Error in .ConjugateTranspose(arg) unrecognized arguments in ConjugateTranspose()\n" },
  { function() O.Transpose(1) end, "unrecognized arguments in Transpose()" },
  { function() O.Chop(1, 2) end, "Errorr, call to chop with 2 arguments, expected 0 or 1\n" },
  { function() O.Chop("x") end, "number expected, got string" },
  { function() O.Print(1, 2) end, "Error in .Print(arg) unrecognized arguments in Print()\n" },
  { function() O.Print({ { "bogus", 1 } }) end, "Unrecognized option \"bogus\"" },
}
for k, case in ipairs(refusals) do check.errors(case[1], case[2], "refusal " .. k) end
check.eq(O.Name, "CrAn", "refused writes leave the operator alone")

-- A userdata of another type given the wave-function metatable is refused, never read (its type
-- name follows its metatable).
local fakePsi = (O + I).Offset
debug.setmetatable(fakePsi, debug.getregistry()["Wavefunction_Type"])
check.errors(function() return O * fakePsi end, "a userdata of another type carries the metatable", "O * psi")
check.errors(function() return fakePsi * O end, "(Wavefunction_Type expected, got Wavefunction)", "psi * O")
fakePsi = nil
collectgarbage()

-- Writable fields.
local P = NewOperator(4, 0, { { 3, -3, 1 }, { 0, -1, 2 } })
P.Name = string.rep("x", 300)
check.eq(#P.Name, 255, "names are cut to 255 characters")
P.Name = 42
check.eq(P.Name, "42", "a number name becomes its text")
P.NF = 3
check.eq(P.NF, 3, "fewer fermions")
check.eq(P.N[2], 1, "terms on removed modes are dropped")
P.NF = 32768
check.eq(P.NF, 32768, "32768 modes are allowed")
check.errors(function() P.NF = 32769 end,
  "Maximum number of fermions + bosons allowed is 2^15 = 32768\nTrying to change the number of fermions from 32768 to 32769 with 0 bosons\n",
  "NF above the limit")
check.errors(function() P.NF = -1 end, "can not be negative", "negative NF")
P.NF = 4
check.errors(function() P.NB = 0 end, "Current version does not suport Bosons\n", "NB refused")
check.errors(function() P.NB = 32767 end,
  "Trying to change the number of bosons from 0 to 32767 with 4 fermions\n", "NB above the limit")
-- A count is converted as NewOperator converts its own: to nearest, ties to even.
for _, c in ipairs({ { 2.6, 3 }, { 3.4, 3 }, { 2.5, 2 }, { 3.5, 4 }, { -0.4, 0 } }) do
  local Q = NewOperator(4, 0, { { 0, -1, 2 } })
  Q.NF = c[1]
  check.truth(Q.NF == c[2] and NewOperator(c[1], 0, {}).NF == c[2],
    "NF = " .. c[1] .. " gives " .. c[2] .. " modes, as NewOperator")
end
-- A refused assignment leaves the operator as it was; each message as the script sees it.
local kept = P * 1
local refusedFields = {
  { "NB", 2, "Current version does not suport Bosons\n" },
  { "NB", 32764.6, "Trying to change the number of bosons from 0 to 32765 with 4 fermions\n" },
  { "NF", 32769, "Trying to change the number of fermions from 4 to 32769 with 0 bosons\n" },
  { "NF", 32768.6, "Trying to change the number of fermions from 4 to 32769 with 0 bosons\n" },
  { "NF", -1, "Error, the number of fermions of an operator can not be negative (-1)\n" },
  { "NF", -0.6, "Error, the number of fermions of an operator can not be negative (-1)\n" },
  { "NF", 0 / 0, "bad argument #3 to '__newindex' (integer expected, got nan (not a number))" },
  { "NF", 1 / 0, "bad argument #3 to '__newindex' (integer expected, got inf (infinite))" },
  { "NF", "x", "bad argument #3 to '__newindex' (number expected, got string)" },
  { "Name", {}, "Error, the name of an operator should be a string\n" },
  { "N", 1, "you can not change the value representing the number of operators in 42" },
  { "Complex", true, "you can not change the value Complex of an operator 42." },
}
for _, c in ipairs(refusedFields) do
  check.errors(function() P[c[1]] = c[2] end, c[3], "refused " .. c[1] .. " = " .. tostring(c[2]))
  check.truth(P == kept and P.NF == 4 and P.NB == 0 and P.Name == "42",
    "a refused " .. c[1] .. " = " .. tostring(c[2]) .. " changes nothing")
end

-- Restrictions: read back, refused values leave the old ones, nil removes them.
local R = NewOperator(4, 0, { { 0, -1, 1 } })
check.eq(R.Restrictions, nil, "unrestricted")
R.Restrictions = { 4, 0, { "1100", 1, 2 } }
local r = R.Restrictions
check.truth(r[1] == 4 and r[2] == 0 and r[3][1] == "1100" and r[3][2] == 1 and r[3][3] == 2, "restrictions read back")
check.errors(function() R.Restrictions = { 5, 0, { "11000", 1, 1 } } end,
  "Number of Fermions in definition of restrictions (5) not the same as number of Fermions in operator (4)\n",
  "restriction on other fermion count")
check.errors(function() R.Restrictions = { 4, 1, { "1100 00", 1, 1 } } end,
  "Number of Bosons in definition of restrictions (1) not the same as number of Bosons in operator (0)\n",
  "restriction on other boson count")
check.errors(function() R.Restrictions = { 4, 0, { "11", 1, 1 } } end, "Error in Restrictions", "malformed mask")
check.errors(function() R.Restrictions = { {}, 0, { "1100", 1, 1 } } end,
  "bad argument #3 to '__newindex' (element 1: number expected, got table)", "a count that is no number")
check.eq(R.Restrictions[3][1], "1100", "refused restrictions leave the old ones")
-- The counts are read as NewOperator's option reads them: 4.4 fermions are 4.
R.Restrictions = { 4.4, 0.2, { "1100", 1, 1 } }
check.truth(R.Restrictions[1] == 4 and R.Restrictions[3][3] == 1 and
  NewOperator(4, 0, {}, { { "Restrictions", { 4.4, 0.2, { "1100", 1, 1 } } } }).Restrictions[1] == 4,
  "restriction counts are converted as in NewOperator")
R.Restrictions = nil
check.eq(R.Restrictions, nil, "nil removes the restrictions")

-- Methods: closures on the operator, called with a dot.
local small = NewOperator(4, 0, { { 0, -1, 1e-16 }, { 1, -1, 1 }, { 0, 1, -2, -3, 1e-20 } })
check.eq(small.N[4], 1, "length-4 term before Chop")
small.Chop()
check.eq(small.N[2], 1, "Chop removes tiny terms")
check.eq(small.N[4], nil, "Chop lowers the longest length")
small.Chop(2)
check.eq(small.N[2], nil, "Chop with a threshold empties and drops length 2")
check.eq(small.N[0], 0, "no constant after Chop")
local A = NewOperator(2, 0, { { 0, -1, I } }) -- i c+_0 c_1
local conj = A * 1
conj.Dag()
check.truth(conj == -A, "Dag conjugates the coefficients")
local adj = A * 1
adj.CT()
check.truth(adj == -NewOperator(2, 0, { { 1, -0, I } }), "CT is the adjoint")
local tr = A * 1
tr.T()
check.truth(tr == NewOperator(2, 0, { { 1, -0, I } }), "T is the transpose")
local chop = NewOperator("I", 2).Chop
collectgarbage()
collectgarbage()
chop()
check.truth(true, "a method keeps its operator alive")

-- Printing.
check.truth(tostring(H):find("Hubbard dimer", 1, true) ~= nil, "tostring names the operator")
local path = os.tmpname()
H.Print({ { "file", path }, { "Full", true } })
local f = io.open(path)
local text = f:read("*a")
f:close()
os.remove(path)
check.truth(text:find("Operator: Hubbard dimer", 1, true) ~= nil, "Print to a file")

-- A Complex as first operand: z * O, z + O and z - O agree with the operator's own forms.
do
  local n0 = NewOperator("Number", 2, 0, 0)
  local z = Complex.New(0.5, -2)
  check.truth((z * n0) == (n0 * z), "z * O equals O * z")
  check.truth((z + n0) == (n0 + z), "z + O equals O + z")
  check.truth((z - n0) == (-1 * n0 + z), "z - O equals -O + z")
  check.truth(((I * n0) * I) == (-1 * n0), "I * O * I equals -O")
  check.errors(function() return I / n0 end, "complex number divided by operator", "z / O refused")
end

check.done()
