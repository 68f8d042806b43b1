-- Dense matrices in scripts: identities of the arithmetic on random real and complex matrices in
-- the table, userdata and mixed forms with the form of each result, indexing, equality, the
-- conversions between the forms, and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local C = Complex.New
local U, T = Matrix.ToUserdata, Matrix.ToTable
local userdataMeta = debug.getregistry()["Matrix_Type"]
local complexMeta = debug.getregistry()["Complex_Type"]

local function form(x)
  if getmetatable(x) == userdataMeta then return "userdata" end
  if type(x) == "table" and getmetatable(x) == MatrixMeta then return "table" end
  return type(x)
end

local function modulus(z)
  if type(z) == "number" then return math.abs(z) end
  return math.sqrt(z.re * z.re + z.im * z.im)
end

-- Largest element distance between two matrices of any form (math.huge for different shapes).
local function distance(x, y)
  local X, Y = T(x), T(y)
  if #X ~= #Y then return math.huge end
  local worst = 0
  for i = 1, #X do
    if #X[i] ~= #Y[i] then return math.huge end
    for j = 1, #X[i] do worst = math.max(worst, modulus(X[i][j] - Y[i][j])) end
  end
  return worst
end

local function identity(n)
  local m = {}
  for i = 1, n do
    m[i] = {}
    for j = 1, n do m[i][j] = i == j and 1 or 0 end
  end
  return m
end

math.randomseed(11)
local function random(n, complex)
  local m = {}
  for i = 1, n do
    m[i] = {}
    for j = 1, n do
      m[i][j] = complex and C(math.random() - 0.5, math.random() - 0.5) or math.random() - 0.5
    end
    m[i][i] = m[i][i] + 2 -- keeps the matrix well conditioned
  end
  return setmetatable(m, MatrixMeta)
end

local forms = { table = T, userdata = U }
local function expectedForm(...)
  for _, f in ipairs({ ... }) do
    if f == "userdata" then return "userdata" end
  end
  return "table"
end

local n = 3
local one = identity(n)
local c = C(0.7, -1.3)
for _, kind in ipairs({ "real", "complex" }) do
  local a, b, m = random(n, kind == "complex"), random(n, kind == "complex"), random(n, kind == "complex")
  for fa, toA in pairs(forms) do
    for fb, toB in pairs(forms) do
      local A, B, M = toA(a), toB(b), toA(m)
      local what = kind .. " " .. fa .. "/" .. fb
      local function expect(x, want, tol, form_, label)
        check.eq(form(x), form_, what .. " " .. label .. " form")
        check.truth(distance(x, want) <= tol, what .. " " .. label .. " value " .. distance(x, want))
      end
      local Cm = toB(m)
      expect((A * B) * Cm, A * (B * Cm), 1e-13, expectedForm(fa, fb), "(AB)C = A(BC)")
      expect(A / B, A * B ^ -1, 1e-13, expectedForm(fa, fb), "A/B = A B^-1")
      expect(A / A, one, 1e-13, fa, "A/A")
      expect(A - B + B, A, 1e-14, expectedForm(fa, fb), "A - B + B")
      expect(B + A, A + B, 0, expectedForm(fa, fb), "A + B = B + A")
      expect(M ^ 0, one, 0, fa, "M^0")
      expect(M ^ 3, M * M * M, 1e-13, fa, "M^3")
      expect(M ^ -2 * M ^ 2, one, 1e-13, fa, "M^-2 M^2")
      expect(M - M, T(identity(n)) * 0, 0, fa, "M - M")
      expect(M * c / c, M, 1e-14, fa, "(M c)/c")
      expect(-M + M, T(identity(n)) * 0, 0, fa, "-M + M")
      expect(2 * M, M * 2, 0, fa, "2 M = M 2")
      expect(M / I, M * (-I), 1e-15, fa, "M / i")
      expect(3 / M, 3 * M ^ -1, 1e-13, fa, "x / M")
    end
  end
  -- A Complex on the left goes through the Complex type first.
  local Mu = U(m)
  check.eq(form(c * Mu), "userdata", kind .. " c U form")
  check.truth(distance(c * Mu / c, m) <= 1e-14, kind .. " (c U)/c")
  check.eq(form(c / Mu), "userdata", kind .. " c / U form")
  check.truth(distance(c / Mu, Mu ^ -1 * c) <= 1e-13, kind .. " c / U")
  check.eq(form(c / T(m)), "table", kind .. " c / T form")
  check.truth(distance(c / T(m), Mu ^ -1 * c) <= 1e-13, kind .. " c / T")
  check.truth(distance(c * T(m) / c, m) <= 1e-14, kind .. " (c T)/c element by element")
end

-- Indexing, length, equality and the conversions.
local M = U({ { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 10 } })
local R = U({ { 1, C(2, 1) } })
check.eq(form(M[2]), "userdata", "M[2] is a row")
check.eq(#M[2], 1, "M[2] has one row")
check.eq(M[2].dim[2], 3, "M[2] has three columns")
check.eq(M[2][3], 6, "M[2][3]")
check.eq(M["3"][1], 7, "numeric string key")
check.eq(M.dim[1] .. "x" .. M.Dim[2], "3x3", "M.dim")
check.eq(M.Elem(-1, -1), 10, "M.Elem(-1, -1)")
check.eq(M.elem(2, -3), 4, "M.elem(2, -3)")
check.eq(getmetatable(R[1]), complexMeta, "an element of a complex row is a Complex")
check.eq(R[1].re, 1, "R[1]")
check.eq(R.Elem(1, 1), 1, "Elem gives a number for a zero imaginary part")
check.eq(#M, 3, "#M")
check.eq(#T(M), 3, "#T")
check.truth(M == U(T(M)), "equal values")
check.truth(not (M == M * 1.5), "different values")
check.truth(not (U({ { 1 } }) == U({ { C(1, 0) } }) * I * (-I)), "real and complex never equal")
check.truth(T(M) ~= M, "a table and a userdata are not equal")
local Tm = T(M)
check.truth(not rawequal(T(Tm), Tm) and T(Tm) == Tm, "ToTable of a table is a new equal table")
local Mc = U(M)
check.truth(not rawequal(Mc, M) and Mc == M, "ToUserdata of a userdata is a new equal userdata")
check.eq(form(Tm * I), "table", "T i form")
check.eq(getmetatable((Tm * I)[1][1]), complexMeta, "T i has Complex elements")
check.eq(form(Tm * M), "userdata", "T U form")
check.eq(M[1][1], 1, "M[1][1]")
check.eq(form(-Tm), "table", "-T form")

-- Refusals.
local singular = { { 1, 2 }, { 2, 4 } }
for _, case in ipairs({
  { function() return M[0] end, "Index of an Array should be positive (non-zero)\n" },
  { function() return M[-1] end, "Index of an Array should be an integer\n" },
  { function() return M[1.5] end, "Index of an Array should be an integer\n" },
  { function() return M[4] end, "Index 4 larger then size of Array 3\n" },
  { function() return R[3] end, "Index 3 larger then size of Array 2\n" },
  { function() return M.foo end, 'Error: Matrix indexed with unrecognised string "foo"' },
  { function() return M[true] end, "Error: Matrix indexed with unrecognised type!" },
  { function() return M.Elem(1) end, "Error: Matrix.Elem called with 1 arguments, 2 expected: i and j." },
  { function() return M:Elem(1, 1) end, "Error: Matrix.Elem called with 3 arguments, 2 expected: i and j." },
  { function() return M.Elem("a", 1) end, "Error: First element in Matrix.Elem should be an integer!" },
  { function() return M.Elem(1, {}) end, "Error: Second element in Matrix.Elem should be an integer!" },
  { function() return M.Elem(0, 1) end, "Error in Matrix.Elem: Index i=0 lies outside of range +-[1,3]." },
  { function() return M.Elem(1, -4) end, "Error in Matrix.Elem: Index j=-4 lies outside of range +-[1,3]." },
  { function() return M + U({ { 1 } }) end, "Error: dimensions of matrix A (3 3) and B (1 1) in A+B not equivalent\n" },
  { function() return M - T({ { 1 } }) end, "Error: dimensions of matrix A (3 3) and B (1 1) in A-B not equivalent\n" },
  { function() return M + 1 end, "table expected, got number" },
  { function() return M * U({ { 1, 2 } }) end,
    "Matrix multiplication requirs the number of columns of the left matrix (3) to be equal to the number of rows (1) of the right matrix\n" },
  { function() return M * "x" end, "Unrecognized type (string) at position two of multiplication \n" },
  { function() return M / nil end, "Unrecognized type (nil) at position two of multiplication \n" },
  { function() return "x" * M end, "Unrecognized type (4) at position one of multiplication \n" },
  { function() return true / Tm end, "Unrecognized type (1) at position one of multiplication \n" },
  { function() return M ^ 2.5 end, "Matrix power only works on integers\n" },
  { function() return U({ { 1, 2 } }) ^ 1 end, "Matrix power only works on square matrices\n" },
  { function() return 2 / U({ { 1, 2 } }) end, "Matrix inversion only works for square matrices dimensions are (1 2)\n" },
  { function() return M / U({ { 1, 2 } }) end, "Matrix inversion only works for square matrices dimensions are (1 2)\n" },
  { function() return T({ { 1, 2, 3 } }) / U(identity(2)) end,
    "Matrix multiplication requirs the number of columns of the left matrix (3) to be equal to the number of rows (2)" },
  { function() return U({ { 1, 2, 3 } }) / U(singular) end, "Matrix inversion failed, probably the matrix is singular\n" },
  { function() return I / U({ { 1, 2 } }) end, "Matrix inversion only works for square matrices dimensions are (1 2)\n" },
  { function() return getmetatable(M).__index({ { 1, 2 } }, 1) end, "Matrix_Type expected, got table" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- A singular matrix: the division stops with the inversion message; a negative power with the
-- power message, after the engine's report of the failed inversion.
local out, err, status = check.run(args[1], [[
  local S = Matrix.ToUserdata({ { 1, 2 }, { 2, 4 } })
  for _, f in ipairs({ function() return S / S end, function() return 1 / Matrix.ToTable(S) end,
                       function() return I / Matrix.ToTable(S) end, function() return S ^ -1 end }) do
    local ok, message = pcall(f)
    print(message)
  end
]])
check.eq(status, 0, "singular script runs")
local _, inversions = out:gsub("Matrix inversion failed, probably the matrix is singular\n", "")
check.eq(inversions, 3, "three inversion messages")
check.truth(out:find("failed in CompactMatrixInverse", 1, true) ~= nil, "the engine reports the inversion")
check.truth(out:find("Matrix power failed\n", 1, true) ~= nil, "power message")

check.done()
