-- Operator and state utilities end to end: partial, mean-field, reduced and prepared operators,
-- determinant strings, normalised linear combinations and bra-ket lists, with their refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function im(z) if type(z) == "number" then return 0 end return Complex.Im(z) end
local function NW(nf, dets) return NewWavefunction(nf, 0, dets) end

-- Operators are compared through their matrix elements on every determinant pair of 4 modes.
local dets = {}
for m = 0, 15 do
  local s = ""
  for k = 0, 3 do s = s .. (math.floor(m / 2 ^ k) % 2 == 1 and "1" or "0") end
  dets[#dets + 1] = NW(4, { { s, 1 } })
end
local function same(A, B, what)
  local worst = 0
  for _, a in ipairs(dets) do
    for _, b in ipairs(dets) do
      local d = Braket(a, A, b) - Braket(a, B, b)
      worst = math.max(worst, math.abs(re(d)), math.abs(im(d)))
    end
  end
  check.near(worst, 0, 1e-14, what)
end

local I4 = NewOperator("Identity", 4)
local hop = NewOperator("Number", 4, { 0, 1 }, { 1, 0 }, { 1, 1 })
local c0c2 = NewOperator("Number", 4, 0, 2)
local n3 = NewOperator("Number", 4, 3, 3)
local O = 2 * I4 + hop + 3 * c0c2 + 5 * n3

-- PartialOperator: the modes, forms of the set list and the constant.
local cases = {
  { { { 0, 1 } }, "conserve", hop + 2 * I4 + 5 * n3, "conserve {{0,1}} keeps the hopping" },
  { { 0, 1 }, "conserve", 2 * I4 + 5 * n3, "conserve {0,1} drops the hopping" },
  { { { 0, 1 } }, "include", hop + 3 * c0c2, "include drops the constant" },
  { {}, "exclude", O, "exclude without sets keeps everything" },
  { 0, "exclude", 2 * I4 + 5 * n3, "exclude one mode given as a number" },
}
for _, c in ipairs(cases) do same(PartialOperator(O, c[1], c[2]), c[3], c[4]) end
check.eq(PartialOperator(O, { 0 }, "exclude").Name, "", "the name is emptied")
check.errors(function() return PartialOperator(O, { 0 }) end,
  "PartialOperator called with 2 arguments. Operator, List of (list of) Indices and mode expected.", "count")
check.errors(function() return PartialOperator(O, { 0 }, "all") end,
  'PartialOperator called with unrecognised mode "all".\n Mode should be "include", "exclude", or "conserve"',
  "unknown mode")
check.errors(function() return PartialOperator(3, { 0 }, "include") end, "bad argument #1 to 'PartialOperator'",
  "not an operator")

-- PartialMeanFieldOperator: U n0 n1 against rho = diag(1, 1/2) gives U (n0/2 + n1 - 1/2).
local U = 1.5
local pair = U * NewOperator("Number", 4, 0, 0) * NewOperator("Number", 4, 1, 1)
local rho = { { 1, 0, 0, 0 }, { 0, 0.5, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }
local mf = PartialMeanFieldOperator(pair, rho, { 0, 1 })
same(mf, U * (0.5 * NewOperator("Number", 4, 0, 0) + NewOperator("Number", 4, 1, 1) - 0.5 * I4), "mean field")
same(PartialMeanFieldOperator(pair, rho, { 2, 3 }), pair, "untouched modes keep the pair term")
same(PartialMeanFieldOperator(pair, rho, { 0, 1 }, { { "AddDFTSelfInteraction", false } }), mf, "option false")
check.errors(function() return PartialMeanFieldOperator(pair, { { 1 } }, { 0 }) end,
  "the density matrix has 1 x 1 elements, the operator 4 fermion modes", "rho of other size")
check.errors(function() return PartialMeanFieldOperator(pair, rho, { 0 }, {}, 5) end,
  "MeanFieldOperator called with 5 arguments.", "count")

-- PrepareOperatorForEmptyOrbitals: length 1 removes every term annihilating on mode 2, length
-- 4 only the two-particle ones.
local two = NewOperator("Number", 4, 3, 3) * NewOperator("Number", 4, 1, 2)
local P = c0c2 + NewOperator("Number", 4, 2, 0) + two + NewOperator("Number", 4, 1, 1)
same(Dasok.PrepareOperatorForEmptyOrbitals(P, { 2 }),
  NewOperator("Number", 4, 2, 0) + NewOperator("Number", 4, 1, 1), "minimal length 1")
same(Dasok.PrepareOperatorForEmptyOrbitals(P, 2, 4), c0c2 + NewOperator("Number", 4, 2, 0) +
  NewOperator("Number", 4, 1, 1), "minimal length 4")
check.errors(function() return Dasok.PrepareOperatorForEmptyOrbitals(P) end,
  "Error: PrepareOperatorForEmptyOrbitals called with 1 arguments, 2 or 3 expected", "count")
check.errors(function() return Dasok.PrepareOperatorForEmptyOrbitals(1, { 2 }) end,
  "Error in PrepareOperatorForEmptyOrbitals: First argument should be an operator!", "not an operator")
check.errors(function() return Dasok.PrepareOperatorForEmptyOrbitals(P, "x") end,
  "Error in PrepareOperatorForEmptyOrbitals: Second argument should be an list of indices!", "no indices")

-- ReduceOperator keeps the terms that conserve the occupation of the listed modes.
same(Tovrin.ReduceOperator(O, { 0, 1 }), 2 * I4 + 5 * n3, "reduced on 0 and 1")
check.eq(Tovrin.ReduceOperator(O, { 3 }).Name, "Operator", "reduced operator name")

-- DeterminantString.
check.eq(DeterminantString(6, { 0, 2 }, 5), "101001", "two lists")
check.eq(DeterminantString(4, { 7 }), "0000", "index outside skipped")
check.eq(DeterminantString(0, {}), "", "no modes")
check.eq(DeterminantString(3, 1, { 1, 1 }), "010", "an index twice counts once")
check.errors(function() return DeterminantString(4) end,
  "DeterminantString called with 1 arguments. Number of Fermions and one or several Lists of Indices expected.",
  "count")
-- Indices past the 16-bit mode range are skipped as written, never wrapped into a mode (2^32 + 2
-- would otherwise land on mode 2, 2^31 on mode 0), and the warning names them as given.
local out = check.run(args[1], 'io.write(DeterminantString(4, { 2^31, 2^32 + 2, 65537, 1 }))')
check.truth(out:find("0100", 1, true) ~= nil, "large indices are skipped: " .. out)
check.truth(out:find("Index 4294967298 is not within [0,NF-1]=[0,3].", 1, true) ~= nil, "warning keeps the index")
same(Tovrin.ReduceOperator(O, { 0, 1, 2^32 }), 2 * I4 + 5 * n3, "a large index selects no mode")
check.errors(function() return DeterminantString(70000, { 0 }) end, "integer expected, got 70000 (outside 0..65535)", "NF")
check.errors(function() return DeterminantString(-1, { 0 }) end, "integer expected, got -1 (outside 0..65535)", "NF < 0")

-- LinCombine of orthonormal states: (a psi1 + b psi2) / sqrt(a^2 + b^2).
local a, b = 0.6, -1.7
local s = math.sqrt(a * a + b * b)
local pairs_ = {
  { NW(4, { { "1100", 1 } }), NW(4, { { "0011", 1 } }), "real" },
  { NW(4, { { "1100", I } }), NW(4, { { "0110", (1 + I) / math.sqrt(2) } }), "complex" },
}
for _, p in ipairs(pairs_) do
  local psi = Tovrin.LinCombine({ p[1], p[2] }, { a, b })
  local want = (a / s) * p[1] + (b / s) * p[2]
  local d = psi - want
  check.near(re(d * d), 0, 1e-28, "LinCombine " .. p[3])
  check.near(re(psi * psi), 1, 1e-14, "LinCombine normalised " .. p[3])
end
local mixed = Tovrin.LinCombine({ pairs_[1][1], pairs_[2][2] }, { 1, 1 })
check.near(im(Braket(NW(4, { { "0110", 1 } }), I4, mixed)), 0.5, 1e-14, "a complex state promotes the result")
local single = Tovrin.LinCombine({ NW(4, { { "1000", 3 } }), pairs_[1][2] }, { 2 })
check.near(re(single * NW(4, { { "1000", 1 } })), 1, 1e-14, "fewer coefficients combine the first states")
check.errors(function() return Tovrin.LinCombine({ pairs_[1][1] }, { 1, 2 }) end,
  "Error in LinCombine: 2 coefficients given for 1 wavefunctions", "surplus coefficients")
check.errors(function() return Tovrin.LinCombine({}, {}) end, "must not be empty", "empty list")
check.errors(function() return Tovrin.LinCombine({ pairs_[1][1], NW(3, { { "100", 1 } }) }, { 1, 1 }) end,
  "wavefunction 2 has 3 fermion and 0 boson modes", "other modes")

-- BraketList against Braket of the products A_i^+ O A_j.
local psi = NW(4, { { "1100", 0.6 }, { "1010", 0.8 * I } })
local ops = { I4, NewOperator("An", 4, 0) }
local dag = { I4, NewOperator("Cr", 4, 0) }
local H = hop + 0.5 * n3 + 2 * NewOperator("Number", 4, 0, 0)
local M, Z = Tovrin.BraketList(psi, ops, H)
for i = 1, 2 do
  for j = 1, 2 do
    local want = Braket(psi, dag[i] * H * ops[j], psi)
    check.near(math.abs(re(M[i][j]) - re(want)) + math.abs(im(M[i][j]) - im(want)), 0, 1e-14,
      "BraketList element " .. i .. j)
    check.eq(Z[i][j], 0, "second matrix is zero")
  end
end
local E0, E1 = Tovrin.BraketList(psi, {}, H)
check.eq(#E0 + #E1, 0, "empty list gives 0 x 0 matrices")
check.errors(function() return Tovrin.BraketList(psi, { NewOperator("An", 3, 0) }, H) end, "BraketList",
  "operator on other modes")

check.done()
