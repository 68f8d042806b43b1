-- Braket, BraketDiagonal, DensityMatrix and Statistics: energies of known eigenstates, overlap
-- matrices, density matrices against hand-worked fermion signs, the result forms (number or
-- Complex), and every refusal with its message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args and args[1] or arg and arg[1]

local s = 1 / math.sqrt(2)
local function isComplex(x) return type(x) == "userdata" end
local function re(x) return isComplex(x) and Complex.Re(x) or x end
local function im(x) return isComplex(x) and Complex.Im(x) or 0 end
local function near(x, r, i, what)
  check.truth(math.abs(re(x) - r) < 1e-13 and math.abs(im(x) - (i or 0)) < 1e-13,
    string.format("%s: got %s", what, tostring(x)))
end

-- Two-site hopping H = -t (c+_0 c_1 + c+_1 c_0): (|10> +- |01>)/sqrt2 have the energies -+t.
local t = 0.7
local H = NewOperator(2, 0, { { 0, -1, -t }, { 1, -0, -t } })
local plus = NewWavefunction(2, 0, { { "10", s }, { "01", s } })
local minus = NewWavefunction(2, 0, { { "10", s }, { "01", -s } })
local pm = { plus, minus }
near(Braket(plus, H, plus), -t, 0, "bonding energy")
near(Braket(minus, H, minus), t, 0, "antibonding energy")
near(Braket(plus, H, minus), 0, 0, "H does not mix the two eigenstates")
local iplus = I * plus
check.eq(type(Braket(iplus, H, iplus)), "number", "a Hermitian H on a complex state gives a number")
near(Braket(iplus, H, iplus), -t, 0, "energy of the complex state")
near(Braket(iplus, H, plus), 0, t, "<i psi|H|psi> = -i E")
local E = BraketDiagonal(pm, H, pm)
check.truth(#E == 2, "BraketDiagonal of one list with H gives one energy per state")
near(E[1], -t, 0, "first energy")
near(E[2], t, 0, "second energy")
local row = Braket(plus, H, pm)
near(row[1], -t, 0, "state with list, entry 1")
near(row[2], 0, 0, "state with list, entry 2")
local col = Braket(pm, H, minus)
near(col[2], t, 0, "list with state, entry 2")
local Hm = Braket(pm, H, pm)
check.truth(#Hm == 2 and #Hm[1] == 2, "list, H, list gives a 2 x 2 matrix")
local allComplex = true
for i = 1, 2 do for j = 1, 2 do allComplex = allComplex and isComplex(Hm[i][j]) end end
check.truth(allComplex, "operator matrices hold Complex entries")
for i = 1, 2 do
  for j = 1, 2 do near(Hm[i][j], i == j and (i == 1 and -t or t) or 0, 0, "H in its eigenbasis " .. i .. j) end
end
local Hrect = Braket({ plus }, H, pm)
check.truth(#Hrect == 1 and #Hrect[1] == 2, "one bra, two kets: a 1 x 2 matrix")

-- Overlaps: orthonormal states give the identity; non-orthogonal ones their hand values.
check.eq(type(Braket(plus, plus)), "number", "<psi|psi> is a number")
check.near(Braket(plus, plus), 1, 1e-15, "<psi|psi> of a normalised state is 1")
local G = Braket(pm, pm)
check.truth(type(G[1][1]) == "number" and type(G[2][2]) == "number", "Gram matrix of one list: diagonal as numbers")
near(G[1][1], 1, 0, "unit diagonal 1")
near(G[2][2], 1, 0, "unit diagonal 2")
near(G[1][2], 0, 0, "orthogonal states")
local a = NewWavefunction(4, 0, { { "1100", 1 } })
local b = NewWavefunction(4, 0, { { "1100", 0.6 }, { "0011", Complex.New(0, 0.8) } })
local c = NewWavefunction(4, 0, { { "0011", 2 }, { "1010", 1 } })
near(Braket(a, b), 0.6, 0, "real overlap")
check.eq(type(Braket(a, b)), "number", "a real overlap is a number")
check.truth(isComplex(Braket(b, c)), "an overlap with an imaginary part is Complex")
near(Braket(b, c), 0, -1.6, "<b|c> conjugates the bra")
local list = { a, b, c }
local gram = Braket(list, list)
for i = 1, 3 do
  check.eq(type(gram[i][i]), "number", "diagonal " .. i .. " is a number")
  for j = 1, 3 do
    near(gram[i][j], re(gram[j][i]), -im(gram[j][i]), "Gram matrix Hermitian " .. i .. j)
  end
end
near(gram[3][3], 5, 0, "squared norm on the diagonal")
local cross = Braket({ a, b, c }, { a, b, c })
for i = 1, 3 do for j = 1, 3 do near(cross[i][j], re(gram[i][j]), im(gram[i][j]), "two tables " .. i .. j) end end
local withSelf = Braket(b, { b, c })
check.eq(withSelf[1], 1.0, "a state against itself in a list: its squared norm as a number")
near(withSelf[2], 0, -1.6, "then the overlap")
local norms = BraketDiagonal(list, list)
check.truth(norms[1] == 1 and math.abs(norms[2] - 1) < 1e-15 and norms[3] == 5, "BraketDiagonal of one list: norms")
local pairs2 = BraketDiagonal({ a, b }, { b, c })
near(pairs2[1], 0.6, 0, "BraketDiagonal pairs entry 1")
near(pairs2[2], 0, -1.6, "BraketDiagonal pairs entry 2")

-- Empty lists give empty results.
check.eq(#Braket({}, {}), 0, "empty Gram matrix")
check.eq(#Braket({}, H, {}), 0, "empty operator matrix")
check.eq(#Braket(plus, H, {}), 0, "state against an empty list")
check.eq(#DensityMatrix({}), 0, "density matrices of an empty list")
check.eq(#DensityMatrix({}, { { "Tensor", true } }), 0, "transition matrices of an empty list")

-- Density matrices. One determinant: diagonal 0/1, trace N.
local function trace(m) local x = 0 for i = 1, #m do x = x + re(m[i][i]) end return x end
local det = NewWavefunction(6, 0, { { "101100", 1 } })
local rho = DensityMatrix(det)
check.truth(#rho == 6 and #rho[1] == 6, "6 x 6 density matrix")
local diagonalOK = true
for i = 1, 6 do
  for j = 1, 6 do
    local want = (i == j and (i == 1 or i == 3 or i == 4)) and 1 or 0
    diagonalOK = diagonalOK and rho[i][j] == want
  end
end
check.truth(diagonalOK, "one determinant: diagonal with its occupations")
check.eq(trace(rho), 3, "trace is the particle number")
-- Superposition (|1100> + i |1010>)/sqrt2: c+_1 c_2 |1010> = +|1100> (two sign factors -1).
local sup = NewWavefunction(4, 0, { { "1100", s }, { "1010", Complex.New(0, s) } })
local rs = DensityMatrix(sup)
local hermitian = true
for i = 1, 4 do
  for j = 1, 4 do
    hermitian = hermitian and math.abs(re(rs[i][j]) - re(rs[j][i])) < 1e-15 and
        math.abs(im(rs[i][j]) + im(rs[j][i])) < 1e-15
  end
end
check.truth(hermitian, "density matrix of a superposition is Hermitian")
check.near(trace(rs), 2, 1e-15, "trace of the superposition")
near(rs[2][3], 0, 0.5, "rho(1,2) = conj(c_1100) c_1010")
local part = DensityMatrix(sup, { 2, 1 })
check.truth(#part == 2 and #part[1] == 2, "mode list gives a 2 x 2 matrix")
near(part[1][2], 0, -0.5, "mode list order is kept: rho(2,1)")
near(part[1][1], 0.5, 0, "mode 2 half occupied")
-- Lists and transition matrices.
local d1 = NewWavefunction(4, 0, { { "1100", 1 } })
local d2 = NewWavefunction(4, 0, { { "1010", 1 } })
local each = DensityMatrix({ d1, d2 })
check.truth(#each == 2 and each[2][3][3] == 1 and each[2][2][2] == 0, "a list gives one matrix per state")
local T = DensityMatrix({ d1, sup }, { { "Tensor", true } })
local single = { DensityMatrix(d1), DensityMatrix(sup) }
local tensorOK = true
for x = 1, 2 do
  for i = 1, 4 do
    for j = 1, 4 do
      tensorOK = tensorOK and math.abs(re(T[x][x][i][j]) - re(single[x][i][j])) < 1e-15 and
          math.abs(im(T[x][x][i][j]) - im(single[x][i][j])) < 1e-15 and
          math.abs(re(T[1][2][i][j]) - re(T[2][1][j][i])) < 1e-15 and
          math.abs(im(T[1][2][i][j]) + im(T[2][1][j][i])) < 1e-15
    end
  end
end
check.truth(tensorOK, "Tensor: diagonal entries are the density matrices, off-diagonal ones adjoint pairs")
local T12 = DensityMatrix({ d1, d2 }, { 1, 2 }, { { "Tensor", true } })
near(T12[1][2][1][2], 1, 0, "<1100| c+_1 c_2 |1010> = 1 on the listed modes")
near(T12[1][2][2][1], 0, 0, "<1100| c+_2 c_1 |1010> = 0")

-- Statistics: bins by decades of |c|; the counts add up to the stored determinants.
local st = NewWavefunction(4, 0, { { "1100", 0.5 }, { "1010", 0.05 }, { "0110", Complex.New(0, 0.05) },
  { "0011", 0.005 } })
local hist = Statistics(st, 10, 4)
check.truth(#hist == 4 and hist[1] == 1 and hist[2] == 2 and hist[3] == 1 and hist[4] == 0,
  "histogram: one coefficient per decade, the complex one by its modulus")
check.eq(select("#", Statistics(H)), 0, "Statistics of an operator returns nothing")

-- Refusals.
local psi4 = NewWavefunction(4, 0, { { "1100", 1 } })
local refusals = {
  { function() Braket(plus) end, "Error in BraKet, called with 1 arguments, 2 or 3 expected" },
  { function() BraketDiagonal(plus, H, plus, plus) end, "Error in BraKet, called with 4 arguments" },
  { function() Braket(plus, 1) end, "bad argument #2" },
  { function() Braket(plus, plus, plus) end, "bad argument #2" },
  { function() Braket({ plus, 3 }, plus) end, "element 2: Wavefunction_Type expected, got number" },
  { function() Braket(psi4, H, psi4) end, "Error in Braket, the operator" },
  { function() BraketDiagonal({ psi4 }, H, { plus }) end, "Error in BraketDiagonal, the operator" },
  { function() Braket(plus, psi4) end, "Error in Braket, the wavefunction" },
  { function() Braket({ plus, psi4 }, { plus }) end, "has 2 fermion and 0 boson modes, the wavefunction" },
  { function() DensityMatrix() end, "Error: DensityMatrix called with 0 arguments, 1, 2 or 3 arguments expected" },
  { function() DensityMatrix(3) end, "Error: DensityMatrix expects a function or a list of functions" },
  { function() DensityMatrix(sup, {}) end, "Error: DensityMatrix position 2 should either be a list of integers" },
  { function() DensityMatrix(sup, { "x" }) end, "position 2 should either be" },
  { function() DensityMatrix(sup, 3) end, "bad argument #2" },
  { function() DensityMatrix(sup, { { "Tensor", true } }) end,
    "Error: DensityMatrix expects a list of functions on the first position when the option {\"Tensor\",true} is set" },
  { function() DensityMatrix(sup, { 4 }) end, "Error: DensityMatrix mode 4 is not a mode of the wavefunction" },
  { function() DensityMatrix({ sup, plus }, { 3 }) end, "mode 3 is not a mode of the wavefunction" },
  { function() DensityMatrix(sup, { -1 }) end, "element 1: integer expected, got -1 (outside 0..65535)" },
  { function() DensityMatrix({ sup, plus }, { { "Tensor", true } }) end, "Error in DensityMatrix, the wavefunction" },
  { function() DensityMatrix(sup, { 0 }, { { "Bogus", 1 } }) end, "Bogus" },
  { function() Statistics(3) end, "Error Statistics expects a wave-function or operator as first imput" },
  { function() Statistics(st, 1, 4) end, "Error Statistics expects a base larger than 1" },
  { function() Statistics(st, 10, 0) end, "bad argument #3" },
  { function() Statistics(st, 10) end, "bad argument #3" },
}
for k, case in ipairs(refusals) do check.errors(case[1], case[2], "refusal " .. k .. ": " .. case[2]) end

-- Printed lines: the operator statistics line and the unequal-length warning.
if mervix then
  local out = check.run(mervix, [[
local H = NewOperator(2, 0, { { 0, -1, 1 } }, { { "Name", "hop" } })
Statistics(H)
local a = NewWavefunction(2, 0, { { "10", 1 } })
local r = BraketDiagonal({ a, a, a }, { a, a })
print("count", #r)
]])
  check.truth(out:find("Statistical information on operator hop\n", 1, true) ~= nil, "operator statistics line")
  check.truth(out:find("Diagonal elements of dot product of two tables of unequal length (3 and 2). Is this correct?",
    1, true) ~= nil, "unequal-length warning")
  check.truth(out:find("count\t2", 1, true) ~= nil, "the shorter length is used")
end

-- A d^8 ion in an octahedral field (Dq > 0, no spin-orbit): the ground triplet 3A2g is
-- t2g^6 eg^2, so the eg number operator (the crystal-field operator with 1 on eg and 0 on
-- t2g) measures exactly two electrons in each of its states.
do
  local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
  local H = NewOperator("U", 10, up, dn, { 0, 12.2 * 0.8, 7.6 * 0.8 })
      + NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * 1.1, -0.4 * 1.1 }))
  local Neg = NewOperator("CF", 10, up, dn, PotentialExpandedOnClm("Oh", 2, { 1, 0 }))
  local states = Eigensystem(H, { 10, 0, { "1111111111", 8, 8 } }, 3)
  for k = 1, 3 do
    check.near(Braket(states[k], Neg, states[k]), 2, 1e-8, "two eg electrons in ground state " .. k)
  end
end

check.done()
