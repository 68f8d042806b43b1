-- The operator script functions: OperatorSetOnsiteEnergy/OperatorSetTrace, Rotate,
-- MeanFieldOperator, MeanFieldGroundState and OperatorToMatrix, with their refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function im(z) if type(z) == "number" then return 0 end return Complex.Im(z) end
local function cabs(z) return math.sqrt(re(z) ^ 2 + im(z) ^ 2) end
local function conj(z) return re(z) - I * im(z) end
local function n(NF, i) return NewOperator("Number", NF, i, i) end

-- Operators compared through their matrix elements between all determinants of 4 modes.
local dets = {}
for m = 0, 15 do
  local s = ""
  for k = 0, 3 do s = s .. (math.floor(m / 2 ^ k) % 2 == 1 and "1" or "0") end
  dets[#dets + 1] = NewWavefunction(4, 0, { { s, 1 } })
end
local function same(A, B, tol, what)
  local worst = 0
  for _, a in ipairs(dets) do
    for _, b in ipairs(dets) do worst = math.max(worst, cabs(Braket(a, A, b) - Braket(a, B, b))) end
  end
  check.near(worst, 0, tol, what)
end

-- Hubbard dimer: modes 0, 1 on site 1 and 2, 3 on site 2; hopping t = 1 and U = 1.
local hop = NewOperator("Number", 4, { 0, 2, 1, 3 }, { 2, 0, 3, 1 }, { -1, -1, -1, -1 })
local H = hop + n(4, 0) * n(4, 1) + n(4, 2) * n(4, 3)

---------------------------------------------------------------------------------------------------
-- OperatorSetOnsiteEnergy: the mean coefficient of n(m) over the listed modes becomes E.
local function diagonal(O)
  local M = OperatorToMatrix(O)
  local d = {}
  for i = 1, #M do d[i] = M[i][i] end
  return d
end
local O = 1.0 * n(4, 0) + 3.0 * n(4, 1) + 7.0 * n(4, 2) + hop + n(4, 0) * n(4, 3)
check.eq(OperatorSetOnsiteEnergy(O, 2.5, { 0, 1 }), nil, "nothing is returned")
local d = diagonal(O)
check.near((re(d[1]) + re(d[2])) / 2, 2.5, 1e-14, "mean onsite energy of modes 0 and 1")
check.near(re(d[2]) - re(d[1]), 2, 1e-14, "the splitting stays")
check.near(re(d[3]), 7, 1e-14, "mode 2 untouched")
OperatorSetTrace(O)
d = diagonal(O)
check.near((re(d[1]) + re(d[2]) + re(d[3]) + re(d[4])) / 4, 0, 1e-14, "OperatorSetTrace: mean 0 over all modes")
-- A complex operator gets a complex shift that cancels the imaginary part of the mean.
local Oc = (1 + 2 * I) * n(4, 0) + (3 - 1 * I) * n(4, 1) + hop
OperatorSetOnsiteEnergy(Oc, 2.5, { 0, 1 })
d = diagonal(Oc)
check.near((re(d[1]) + re(d[2])) / 2, 2.5, 1e-14, "complex: real part of the mean")
check.near((im(d[1]) + im(d[2])) / 2, 0, 1e-14, "complex: imaginary part of the mean")
-- Operators without two-operator terms and empty mode lists are left alone.
local constant = 2 * NewOperator("Identity", 4)
OperatorSetTrace(constant, 5)
same(constant, 2 * NewOperator("Identity", 4), 0, "a constant is unchanged")
local before = 1.0 * O
OperatorSetOnsiteEnergy(O, 9, {})
same(O, before, 0, "an empty mode list changes nothing")
local refusals = {
  { function() OperatorSetOnsiteEnergy(O, 1, { 0, 4 }) end, "bad argument #3 to 'OperatorSetOnsiteEnergy' "
    .. "(element 2: integer expected, got 4 (outside 0..3))", "a mode outside the operator" },
  { function() OperatorSetTrace(O, 1, { 0 }, 4) end, "OperatorSetTrace called with 4 arguments. One, two or "
    .. "three expected, Operator, trace, and indices to be included.\n", "four arguments" },
  { function() OperatorSetOnsiteEnergy() end, "OperatorSetTrace called with 0 arguments.", "no arguments" },
  { function() OperatorSetTrace(3) end, "bad argument #1 to 'OperatorSetTrace'", "not an operator" },
  { function() OperatorSetTrace(O, "x") end, "bad argument #2 to 'OperatorSetTrace'", "not a number" },
  { function() OperatorSetTrace(O, 1, 2) end, "bad argument #3 to 'OperatorSetTrace'", "modes not a table" },
}
for _, r in ipairs(refusals) do check.errors(r[1], r[2], r[3]) end

---------------------------------------------------------------------------------------------------
-- Rotate: one unitary applied to a Hamiltonian and to its ground state keeps the energy.
local c, s = math.cos(0.3), math.sin(0.3)
local U = { { c, 0, s, 0 }, { 0, c, 0, s }, { -s, 0, c, 0 }, { 0, -s, 0, c } }
local phase = { Complex.New(math.cos(0.7), math.sin(0.7)), 1, Complex.New(math.cos(-1.1), math.sin(-1.1)), I }
local Uc = {}
for i = 1, 4 do
  Uc[i] = {}
  for j = 1, 4 do Uc[i][j] = phase[i] * U[i][j] end
end
local function adjoint(M)
  local A = {}
  for i = 1, #M[1] do
    A[i] = {}
    for j = 1, #M do A[i][j] = conj(M[j][i]) end
  end
  return A
end
local psi = Eigensystem(H, { 4, 0, { "1111", 2, 2 } }, 1)
local E = psi * (H * psi)
for _, case in ipairs({ { U, "real" }, { Uc, "complex" } }) do
  local Hr, psir = Rotate(H, case[1]), Rotate(psi, case[1])
  check.near(re(psir * (Hr * psir)), E, 1e-12, case[2] .. " rotation keeps the energy")
  check.near(re(psir * psir), 1, 1e-12, case[2] .. " rotation keeps the norm")
  same(Rotate(Hr, adjoint(case[1])), H, 1e-12, case[2] .. " rotation and its inverse give H back")
end
-- The identity gives the state back; a real rotation of a real state stays real.
local psi1 = NewWavefunction(4, 0, { { "1100", 0.6 }, { "0011", 0.8 } })
check.near(re(Rotate(psi1, { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } }) * psi1), 1, 1e-14,
  "identity rotation")
check.eq(Rotate(psi1, U).Complex, false, "real rotation of a real state is real")
-- A 6 x 10 matrix makes a 10-mode operator a 6-mode one; it is no rotation of a state.
local R = {}
for j = 1, 6 do
  R[j] = {}
  for m = 1, 10 do R[j][m] = (j == m) and 1 or 0 end
end
local O10 = n(10, 0) + n(10, 9)
local O6 = Rotate(O10, R)
check.eq(O6.NF, 6, "rows of R become the fermion modes")
local psi10 = NewWavefunction(10, 0, { { "1000000000", 1 } })
local refusalsRotate = {
  { function() return Rotate(psi10, R) end,
    "Error while rotating wavefunction. Rotation matrix should be square (Ni=6 Nj=10)", "not square" },
  { function() return Rotate(psi1, R) end, "Error while rotating wavefunction. Rotation matrix should be square",
    "not square on 4 modes" },
  { function() return Rotate(psi10, U) end, "Error while rotating wavefunction. Rotation matrix should have "
    .. "dimension (4) of number of fermions (10) + bosons (0) of wavefunction", "wrong size for a state" },
  { function() return Rotate(O10, U) end, "Error while rotating operator. Rotation matrix should have dimension "
    .. "(4) of number of fermions (10) + bosons (0) of operator", "wrong size for an operator" },
  { function() return Rotate(H) end, "Rotate called with 1 arguments, at least 2 expected\n", "one argument" },
  { function() return Rotate(psi1, U, 1) end, "Rotate for a wavefunction called with 3 arguments, 2 expected, "
    .. "wavefunction and rotation matrix\n", "three arguments for a state" },
  { function() return Rotate(H, U, 1) end, "Rotate for an operator called with 3 arguments, 2 expected, operator "
    .. "and rotation matrix\n", "three arguments for an operator" },
  { function() return Rotate(H, Matrix.ToUserdata(U)) end, "bad argument #2 to 'Rotate'",
    "a matrix userdata is no rotation of an operator" },
  { function() return Rotate(psi1, Matrix.ToUserdata(U)) end, "bad argument #2 to 'Rotate'",
    "a matrix userdata is no rotation of a state" },
  { function() return Rotate(U, U, U) end, "Matrix.Rotate called with 3 arguments, two arguments expected",
    "three arguments for a matrix" },
  { function() return Rotate(3, U) end, "Rotate called unrecognized type. Can only rotate wavefunctions operators "
    .. "and tight binding objects\n", "a number" },
  { function() return Rotate(H, { { 1, 2 }, { 3 } }) end, "Dimensions of rows not constant", "ragged rows" },
}
for _, r in ipairs(refusalsRotate) do check.errors(r[1], r[2], r[3]) end

---------------------------------------------------------------------------------------------------
-- MeanFieldGroundState of the Hubbard dimer from rho = 1/2: both electrons in the bonding
-- orbital, E = -2t + U/2.
local half = {}
for i = 1, 4 do
  half[i] = {}
  for j = 1, 4 do half[i][j] = i == j and 0.5 or 0 end
end
local rho, Emf, Hmf = MeanFieldGroundState(H, half, 0)
check.near(Emf, -1.5, 1e-12, "mean-field energy of the dimer")
check.near(re(rho[1][1]) + re(rho[2][2]) + re(rho[3][3]) + re(rho[4][4]), 2, 1e-12, "trace of the density")
check.near(re(rho[1][3]), 0.5, 1e-10, "bonding coherence")
check.eq(half[1][1], 0.5, "a table density matrix stays unchanged")
same(Hmf, MeanFieldOperator(H, rho), 1e-12, "third result: the mean-field operator of the result")
local rhoU = Matrix.ToUserdata(half)
MeanFieldGroundState(H, rhoU, 0)
check.near(re(rhoU[1][3]), 0.5, 1e-10, "a matrix userdata holds the converged density afterwards")
-- A complex Hamiltonian turns a real matrix userdata complex in place; the energy is the same, as
-- the phase of the hopping can be gauged away.
local hopc = I * NewOperator("Number", 4, { 0, 1 }, { 2, 3 }, { -1, -1 })
  - I * NewOperator("Number", 4, { 2, 3 }, { 0, 1 }, { -1, -1 })
local Hc = hopc + n(4, 0) * n(4, 1) + n(4, 2) * n(4, 3)
local rhoC = Matrix.ToUserdata(half)
local _, Ec = MeanFieldGroundState(Hc, rhoC, 0)
check.near(Ec, -1.5, 1e-12, "complex hopping: same mean-field energy")
check.near(cabs(rhoC[1][3]), 0.5, 1e-10, "complex hopping: the userdata holds the complex coherence")
check.errors(function() return MeanFieldGroundState(H, { { 1, 0 }, { 0, 1 } }, 0) end,
  "Error in MeanFieldGroundstate, length of operator (NF 4 NB 0) is not equal to length of density matrix (2)\n",
  "size of the density matrix")
check.errors(function() return MeanFieldGroundState(NewOperator("Cr", 4, 0), half, 0) end,
  "Error in MeanFieldGroundState: the mean-field loop failed", "an operator the loop refuses")
check.errors(function() return MeanFieldGroundState(H, half) end, "bad argument #3 to 'MeanFieldGroundState'",
  "no temperature")

---------------------------------------------------------------------------------------------------
-- MeanFieldOperator: U n0 n1 against rho = diag(1, 1/2, 0, 0) is U (n0/2 + n1 - 1/2).
local Up = 1.5
local pair = Up * n(4, 0) * n(4, 1)
local rhoD = { { 1, 0, 0, 0 }, { 0, 0.5, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }
local I4 = NewOperator("Identity", 4)
local mf = MeanFieldOperator(pair, rhoD)
same(mf, Up * (0.5 * n(4, 0) + n(4, 1) - 0.5 * I4), 1e-14, "decoupled pair")
check.eq(mf.Name, "", "the name is empty")
same(MeanFieldOperator(pair, Matrix.ToUserdata(rhoD), { { "AddDFTSelfInteraction", false } }), mf, 1e-14,
  "userdata density and option false")
-- OffsetAsTrace spreads the constant -U/2 over the diagonal as c / trace(rho) = -U/3 per mode.
same(MeanFieldOperator(pair, rhoD, { { "OffsetAsTrace", true } }),
  Up * ((0.5 - 1 / 3) * n(4, 0) + (1 - 1 / 3) * n(4, 1) - 1 / 3 * n(4, 2) - 1 / 3 * n(4, 3)), 1e-14,
  "constant spread over the diagonal")
check.eq(MeanFieldOperator(pair, rhoD, { { "OffsetAsTrace", true } }).Name, "", "OffsetAsTrace: empty name")
local refusalsMF = {
  { function() return MeanFieldOperator(pair) end, "MeanFieldOperator called with 1 arguments. Two or three "
    .. "expected, Operator, Density Matrix and optional Options.\n", "one argument" },
  { function() return MeanFieldOperator(pair, { { 1 } }) end, "Error in MeanFieldOperator, length of operator "
    .. "(NF=4, NB=0) is not equal to length of density matrix (1)\n", "size" },
  { function() return MeanFieldOperator(pair, rhoD, { { "Offset", true } }) end, "OffsetAsTrace",
    "unknown option" },
  { function() return MeanFieldOperator(NewOperator("Cr", 4, 0), rhoD) end,
    "Error in MeanFieldOperator: the mean-field operator could not be formed", "refused by the engine" },
  { function() return MeanFieldOperator(pair, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } }) end,
    "Error in MeanFieldOperator: the mean-field operator could not be formed", "non-square density" },
}
for _, r in ipairs(refusalsMF) do check.errors(r[1], r[2], r[3]) end

---------------------------------------------------------------------------------------------------
-- OperatorToMatrix: element (i, j) is the coefficient of c+(i) c(j).
local A = 2 * n(4, 0) + (1 + I) * NewOperator("Number", 4, 0, 1) + (1 - I) * NewOperator("Number", 4, 1, 0)
  + 5 * n(4, 3)
local M = OperatorToMatrix(A)
check.eq(#M, 4, "one-particle matrix size")
check.truth(re(M[1][1]) == 2 and re(M[4][4]) == 5 and re(M[3][3]) == 0, "diagonal coefficients")
check.truth(re(M[1][2]) == 1 and im(M[1][2]) == 1, "row = created mode")
check.truth(re(M[2][1]) == 1 and im(M[2][1]) == -1, "column = annihilated mode")
-- The density-matrix form is the mean-field matrix, its constant -U/2 spread over the diagonal
-- as c / trace(rho).
M = OperatorToMatrix(pair, rhoD)
check.near(re(M[1][1]), Up * (0.5 - 1 / 3), 1e-14, "mean-field matrix (1,1)")
check.near(re(M[2][2]), Up * (1 - 1 / 3), 1e-14, "mean-field matrix (2,2)")
check.near(re(M[3][3]), -Up / 3, 1e-14, "mean-field matrix (3,3)")
-- The list form: <psi_i|O|psi_j>, complex numbers even for real input.
local pa = NewWavefunction(4, 0, { { "1100", 0.6 }, { "0011", 0.8 } })
local pb = NewWavefunction(4, 0, { { "1010", 1 } })
M = OperatorToMatrix(H, { pa, pb })
check.eq(#M, 2, "list form size")
check.eq(type(M[1][1]), "userdata", "list form entries are complex numbers")
for i, x in ipairs({ pa, pb }) do
  for j, y in ipairs({ pa, pb }) do
    check.near(cabs(M[i][j] - Braket(x, H, y)), 0, 1e-14, "bra-ket " .. i .. " " .. j)
  end
end
-- The determinant form: N x N over psi's determinants, Hermitian for Hermitian O.
local all2 = NewWavefunction(4, 0, { { "1100", 1 }, { "1010", 1 }, { "1001", 1 }, { "0110", 1 }, { "0101", 1 },
  { "0011", 1 } })
M = OperatorToMatrix(H + 0.3 * I * NewOperator("Number", 4, 0, 2) - 0.3 * I * NewOperator("Number", 4, 2, 0),
  all2)
check.eq(#M, 6, "determinant form size")
local worst = 0
for i = 1, 6 do
  for j = 1, 6 do worst = math.max(worst, cabs(M[i][j] - conj(M[j][i]))) end
end
check.near(worst, 0, 1e-14, "determinant form is Hermitian")
local trace = 0
for i = 1, 6 do trace = trace + re(M[i][i]) end
check.near(trace, 2, 1e-12, "trace over the two-electron determinants is U times the doubly occupied count")
-- The warning for parts that the one-argument form ignores, printed once; none for a one-particle operator.
local out = check.run(mervix, 'OperatorToMatrix(NewOperator("Number", 2, 0, 0) * NewOperator("Number", 2, 1, 1) '
  .. '+ NewOperator("Number", 2, 0, 0)) print("--") OperatorToMatrix(NewOperator("Number", 2, 0, 0))')
local warning = "Warning: Without a specified density the matrix representation can only be found for the "
  .. "quadratic part of an operator, all other parts will be ignored."
local first = out:find(warning, 1, true)
check.truth(first ~= nil, "the warning for a Coulomb term")
check.truth(out:find(warning, (first or 0) + 1, true) == nil, "no warning for a one-particle operator")
local refusalsM = {
  { function() return OperatorToMatrix(H, pa, {}, 1) end, "Error in OperatorToMatrix, expected one (Operator) or "
    .. "two (Operator, Wavefunction / List of functions / DensityMatrix) input parameters, not (4)\n", "count" },
  { function() return OperatorToMatrix(H, nil) end, "Error in OperatorToMatrix, expected an Wavefunction, List of "
    .. "functions, or DensityMatrix on position two\n", "nil" },
  { function() return OperatorToMatrix(H, 3) end, "Error in OperatorToMatrix, expected an Wavefunction", "number" },
  { function() return OperatorToMatrix(H, {}) end, "Table of length 0 found at position 2 in OperatorToMatrix\n",
    "empty table" },
  { function() return OperatorToMatrix(H, H) end, "OperatorToMatrix expects either a wave-function, table of "
    .. "functions or a density matrix on position two\n", "an operator" },
  { function() return OperatorToMatrix(H, Matrix.ToUserdata(half)) end, "OperatorToMatrix expects either a "
    .. "wave-function", "a matrix userdata is no density matrix here" },
  { function() return OperatorToMatrix(NewOperator("Cr", 4, 0), half) end, "Mean-field operator failed\n",
    "terms of length 1" },
  { function() return OperatorToMatrix(H, { { 1, 0 }, { 0, 1 } }) end, "Mean-field operator failed\n",
    "density matrix of the wrong size" },
  { function() return OperatorToMatrix(H, NewWavefunction(2, 0, { { "10", 1 } })) end,
    "Error in OperatorToMatrix, the operator", "a state on other modes" },
  { function() return OperatorToMatrix(H, { pa, NewWavefunction(2, 0, { { "10", 1 } }) }) end,
    "Error in OperatorToMatrix, the operator", "a list with a state on other modes" },
  { function() return OperatorToMatrix(3) end, "bad argument #1 to 'OperatorToMatrix'", "not an operator" },
}
for _, r in ipairs(refusalsM) do check.errors(r[1], r[2], r[3]) end

check.done()
