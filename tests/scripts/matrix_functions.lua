-- The functions of the table Matrix, the matrix entries of the math library and of Dasok, the
-- global Inverse and the one-argument Eigensystem: identities (eigen-equations, exp(A) exp(-A) = 1,
-- sqrt(M)^2 = M, inverse, unitary invariance, traces), the forms of the results, the shared
-- random generator's order, and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local U, T = Matrix.ToUserdata, Matrix.ToTable
local userdataMeta = debug.getregistry()["Matrix_Type"]

local function form(x)
  if getmetatable(x) == userdataMeta then return "userdata" end
  if type(x) == "table" and getmetatable(x) == MatrixMeta then return "table" end
  return type(x)
end

-- Plain complex arithmetic on {re, im} pairs, independent of the system's own.
local function z(x)
  if type(x) == "number" then return { x, 0 } end
  return { x.re, x.im }
end
local function add(a, b) return { a[1] + b[1], a[2] + b[2] } end
local function mul(a, b) return { a[1] * b[1] - a[2] * b[2], a[1] * b[2] + a[2] * b[1] } end
local function conj(a) return { a[1], -a[2] } end
local function abs(a) return math.sqrt(a[1] * a[1] + a[2] * a[2]) end

-- A matrix in either form as rows of pairs.
local function pairs2(M)
  local t = T(M)
  local out = {}
  for i = 1, #t do
    out[i] = {}
    for j = 1, #t[i] do out[i][j] = z(t[i][j]) end
  end
  return out
end
-- Rows of pairs are taken as they are.
local function asPairs(M)
  local x = M[1] and M[1][1]
  if type(x) == "table" and getmetatable(x) == nil and #x == 2 then return M end
  return pairs2(M)
end
local function product(A, B)
  local a, b = asPairs(A), asPairs(B)
  local out = {}
  for i = 1, #a do
    out[i] = {}
    for j = 1, #b[1] do
      local s = { 0, 0 }
      for k = 1, #b do s = add(s, mul(a[i][k], b[k][j])) end
      out[i][j] = s
    end
  end
  return out
end
-- Largest elementwise distance of two matrices given as pairs or in either form.
local function distance(A, B)
  local a, b = asPairs(A), asPairs(B)
  if #a ~= #b or #a[1] ~= #b[1] then return math.huge end
  local d = 0
  for i = 1, #a do
    for j = 1, #a[1] do d = math.max(d, abs(add(a[i][j], { -b[i][j][1], -b[i][j][2] }))) end
  end
  return d
end
local function identity(n)
  local out = {}
  for i = 1, n do
    out[i] = {}
    for j = 1, n do out[i][j] = { i == j and 1 or 0, 0 } end
  end
  return out
end

-- ---- Eigensystem of one matrix ----------------------------------------------------------

do
  local M = { { 2, 1 }, { 1, 2 } }
  local e, v = Eigensystem(M)
  check.near(e[1], 1, 1e-14, "Hermitian eigenvalue 1")
  check.near(e[2], 3, 1e-14, "Hermitian eigenvalue 3")
  check.eq(form(v), "table", "eigenvectors of a table are a table")
  for k = 1, 2 do
    local r = { { v[k][1] }, { v[k][2] } }
    check.truth(distance(product(M, r), { { { e[k] * v[k][1], 0 } }, { { e[k] * v[k][2], 0 } } }) < 1e-14,
      "M v = lambda v for vector " .. k)
  end
  local _, vu = Eigensystem(U(M))
  check.eq(form(vu), "userdata", "eigenvectors of a userdata are a userdata")
end

-- A real non-symmetric matrix with the eigenvalues 2 +- i, in both forms.
for _, input in ipairs({ { { 1, -2 }, { 1, 3 } }, U({ { 1, -2 }, { 1, 3 } }) }) do
  local what = form(input)
  local e, left, right = Eigensystem(input)
  check.eq(form(left), what, what .. ": left vectors keep the form")
  check.eq(form(right), what, what .. ": right vectors keep the form")
  check.eq(#e, 2, what .. ": two eigenvalues")
  local values = { z(e[1]), z(e[2]) }
  check.near(values[1][1] + values[2][1], 4, 1e-13, what .. ": real parts sum to the trace")
  check.near(math.abs(values[1][2]), 1, 1e-13, what .. ": imaginary part 1")
  check.near(values[1][2] + values[2][2], 0, 1e-13, what .. ": a conjugate pair")
  local M, L, R = pairs2(input), pairs2(left), pairs2(right)
  for k = 1, 2 do
    for i = 1, 2 do
      -- (M r_k)_i = lambda_k r_k,i
      local s = { 0, 0 }
      for j = 1, 2 do s = add(s, mul(M[i][j], R[k][j])) end
      check.truth(abs(add(s, mul({ -1, 0 }, mul(values[k], R[k][i])))) < 1e-12, what .. ": right vector " .. k)
      -- (u_k^dagger M)_i = lambda_k conj(u_k,i)
      local t = { 0, 0 }
      for j = 1, 2 do t = add(t, mul(conj(L[k][j]), M[j][i])) end
      check.truth(abs(add(t, mul({ -1, 0 }, mul(values[k], conj(L[k][i]))))) < 1e-12, what .. ": left vector " .. k)
    end
  end
end

-- A Green's function, as a table with a field "type" or as a userdata, goes to its own
-- eigen-decomposition: the chain below the coupling to the impurity is the 2 x 2 block
-- {{0, 1}, {1, 0}} with the eigenvalues -1 and 1.
do
  local chain = setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)
  for _, g in ipairs({ chain, ToUserdata(chain) }) do
    local e, v = Eigensystem(g)
    check.eq(#e, 2, "chain: two eigenvalues")
    check.near(e[1], -1, 1e-12, "chain: lowest eigenvalue")
    check.near(e[2], 1, 1e-12, "chain: highest eigenvalue")
    check.eq(#v, 2, "chain: two eigenvectors")
  end
end

-- ---- Exp, Sqrt, Inverse ------------------------------------------------------------------

do
  local X = Matrix.Exp({ { 1, 0 }, { 0, 2 } })
  check.near(X[1][1], math.exp(1), 1e-14, "exp of a diagonal matrix (1)")
  check.near(X[2][2], math.exp(2), 1e-13, "exp of a diagonal matrix (2)")
  check.near(X[1][2], 0, 1e-14, "exp of a diagonal matrix (off-diagonal)")
  local cases = {
    { "Hermitian", { { 1, 2 }, { 2, -1 } } },
    { "complex Hermitian", { { 1, Complex.New(0.5, 1) }, { Complex.New(0.5, -1), 0 } } },
    { "non-Hermitian", { { 1, 2 }, { 0.5, 3 } } },
  }
  for _, case in ipairs(cases) do
    local A = case[2]
    check.truth(distance(product(Matrix.Exp(A), Matrix.Exp(-1 * T(A))), identity(2)) < 1e-12,
      "exp(A) exp(-A) = 1, " .. case[1])
  end
  check.eq(form(Matrix.Exp(U({ { 1, 2 }, { 0.5, 3 } }))), "userdata", "Exp keeps the userdata form")
end

for _, M in ipairs({ { { 2, 1 }, { 1, 2 } }, { { 2, I }, { -1 * I, 2 } }, { { 1, 1 }, { 1, 1 } } }) do
  local S = Matrix.Sqrt(M)
  check.truth(distance(product(S, S), M) < 1e-13, "sqrt(M)^2 = M")
end

-- exp and sqrt of a complex Hermitian matrix are Hermitian to the last bit: numbers on the
-- diagonal and exactly conjugate mirrored elements, whatever the eigenvectors' rounding.
do
  local M = { { 3, Complex.New(0.2, 0.5), 0.3 }, { Complex.New(0.2, -0.5), 2, Complex.New(0, 0.1) },
    { 0.3, Complex.New(0, -0.1), 2.5 } }
  for name, f in pairs({ Exp = Matrix.Exp, Sqrt = Matrix.Sqrt }) do
    local X = f(M)
    local p, exact = pairs2(X), true
    for i = 1, 3 do
      exact = exact and type(X[i][i]) == "number"
      for j = 1, 3 do exact = exact and p[i][j][1] == p[j][i][1] and p[i][j][2] == -p[j][i][2] end
    end
    check.truth(exact, name .. " of a Hermitian matrix is Hermitian")
  end
end

for _, M in ipairs({ { { 2, 1 }, { 1, 3 } }, { { 0, 1, 2 }, { 1, I, 0 }, { 3, 0, 1 } } }) do
  local Minv = Matrix.Inverse(M)
  check.truth(distance(product(Minv, M), identity(#M)) < 1e-13, "Inverse times M = 1")
  local Ud = U(M)
  check.eq(form(Matrix.Inverse(Ud)), "userdata", "Matrix.Inverse keeps the userdata form")
  check.truth(distance(Ud, M) == 0, "Matrix.Inverse leaves a userdata unchanged")
end

-- The global Inverse works in place on a userdata and returns a table.
do
  local M = { { 2, 1 }, { 1, 3 } }
  local Ud = U(M)
  local r = Inverse(Ud)
  check.eq(form(r), "table", "Inverse returns a table")
  check.truth(distance(Ud, r) == 0, "Inverse(U) leaves the inverse in U")
  check.truth(distance(product(Ud, M), identity(2)) < 1e-14, "the inverse in U is the inverse")
  local singular = U({ { 1, 2 }, { 2, 4 } })
  check.errors(function() return Inverse(singular) end, "Inverse failed", "Inverse of a singular matrix")
  check.truth(distance(singular, { { 1, 2 }, { 2, 4 } }) == 0, "a singular U is left unchanged")
  check.errors(function() return Inverse(M, M) end, "Inverse expects a single matrix as input", "Inverse count")
end

-- Badly scaled but well-posed matrices are inverted on every route that inverts or solves, to
-- a residual within a few ulps of |L| |R| in every element of L R (the smallest included); a
-- matrix singular to rounding is refused on each route with its message.
do
  local eps = 2.220446049250313e-16
  local function residual(L, R, want)
    local l, r, w = T(L), T(R), T(want)
    local worst = 0
    for i = 1, #l do
      for j = 1, #r[1] do
        local sum, size = -w[i][j], 0
        for k = 1, #r do
          sum = sum + l[i][k] * r[k][j]
          size = size + math.abs(l[i][k]) * math.abs(r[k][j])
        end
        worst = math.max(worst, size > 0 and math.abs(sum) / size or math.abs(sum))
      end
    end
    return worst
  end
  local one, B = { { 1, 0 }, { 0, 1 } }, { { 1, -2 }, { 0.5, 3 } }
  -- Each route gives X with L R = want for its (L, R, want).
  local routes = {
    { "Matrix.Inverse", function(M) local X = Matrix.Inverse(M) return { M, X, one }, { X, M, one } end,
      "Inverse failed" },
    { "Inverse", function(M) local X = Inverse(U(M)) return { M, X, one }, { X, M, one } end, "Inverse failed" },
    { "1 / M", function(M) local X = 1 / U(M) return { M, X, one }, { X, M, one } end,
      "Matrix inversion failed, probably the matrix is singular" },
    { "M ^ -1", function(M) local X = U(M) ^ -1 return { M, X, one }, { X, M, one } end, "Matrix power failed" },
    { "B / M", function(M) local X = U(B) / U(M) return { X, M, B } end,
      "Matrix inversion failed, probably the matrix is singular" },
  }
  for _, M in ipairs({ { { 1e15, 0 }, { 0, 1 } }, { { 1, 0 }, { 0, 1e-15 } }, { { 2e12, 1 }, { 1, 3e-3 } },
                       { { 1e-300, 0 }, { 0, 1e300 } } }) do
    for _, route in ipairs(routes) do
      local what = string.format("%s of {{%g, %g}, {%g, %g}}", route[1], M[1][1], M[1][2], M[2][1], M[2][2])
      local ok, first, second = pcall(route[2], M)
      check.truth(ok, what .. " is inverted")
      for _, p in ipairs(ok and { first, second } or {}) do
        check.truth(residual(p[1], p[2], p[3]) < 8 * eps, what .. ": residual within rounding")
      end
    end
  end
  for _, route in ipairs(routes) do
    check.errors(function() return route[2]({ { 1, 1 }, { 1, 1 + 2 * eps } }) end, route[3],
      route[1] .. " of a matrix singular to rounding")
  end
end

-- ---- Rotate, spin, trace, conversions ----------------------------------------------------

do
  local c, s = math.cos(0.3), math.sin(0.3)
  -- A complex unitary: a rotation times a diagonal phase.
  local R = { { c, Complex.New(0, s) }, { Complex.New(0, s), c } }
  local M = { { 1, Complex.New(0.2, 0.5) }, { Complex.New(0.2, -0.5), -2 } }
  local rotated = Matrix.Rotate(M, R)
  -- The rotation of a Hermitian matrix is Hermitian to the last bit on every BLAS kernel: a
  -- real diagonal (numbers) and mirrored elements that are exact conjugates.
  local p = pairs2(rotated)
  check.truth(type(T(rotated)[1][1]) == "number" and type(T(rotated)[2][2]) == "number",
    "Rotate of a Hermitian matrix has a real diagonal")
  check.truth(p[1][2][1] == p[2][1][1] and p[1][2][2] == -p[2][1][2], "Rotate of a Hermitian matrix is Hermitian")
  -- So its Eigensystem is the Hermitian one, with the same real eigenvalues: the exact
  -- (a + d)/2 -+ sqrt(((a - d)/2)^2 + |b|^2) of M = {{a, b}, {conj(b), d}}.
  local results = { Eigensystem(rotated) }
  check.eq(#results, 2, "Eigensystem of a rotated Hermitian matrix: eigenvalues and vectors")
  local root = math.sqrt(1.5 ^ 2 + 0.2 ^ 2 + 0.5 ^ 2)
  for k, want in ipairs({ -0.5 - root, -0.5 + root }) do
    local got = results[1][k]
    check.eq(type(got), "number", "Rotate keeps eigenvalue " .. k .. " real (" .. tostring(got) .. ")")
    if type(got) == "number" then check.near(got, want, 1e-13, "Rotate keeps eigenvalue " .. k) end
  end
  -- R* M R^T element by element.
  local r, m = pairs2(R), pairs2(M)
  local want = {}
  for i = 1, 2 do
    want[i] = {}
    for j = 1, 2 do
      local acc = { 0, 0 }
      for k = 1, 2 do
        for l = 1, 2 do acc = add(acc, mul(mul(conj(r[i][k]), m[k][l]), r[j][l])) end
      end
      want[i][j] = acc
    end
  end
  check.truth(distance(rotated, want) < 1e-14, "Rotate is conj(R) M R^T")
  check.eq(form(Matrix.Rotate(M, U(R))), "userdata", "Rotate with a userdata gives a userdata")
  check.truth(distance(Rotate(U(M), R), want) < 1e-14, "the global Rotate of a matrix")
end

do
  local M = { { 1, 2, 0 }, { 3, 4, Complex.New(0, 1) } }
  local S = Matrix.AddSpin(M)
  check.eq(#T(S), 4, "AddSpin doubles the rows")
  check.eq(#T(S)[1], 6, "AddSpin doubles the columns")
  check.truth(distance(Matrix.RemoveSpin(S), M) == 0, "AddSpin then RemoveSpin gives M back")
  check.eq(form(Matrix.RemoveSpin(U(S))), "table", "RemoveSpin gives a table")
  check.truth(distance(Dasok.RemoveSpin(S), M) == 0, "Dasok.RemoveSpin")
  local E = Matrix.Enlarge({ { 1, 2 } }, 3)
  check.eq(#E, 3, "Enlarge rows")
  check.eq(E[2][5], 2, "Enlarge puts M[i][j] at (i n + k, j n + k)")
  check.eq(E[2][4], 0, "Enlarge leaves zeros elsewhere")
end

do
  local M = { { 4, 1, 0 }, { 1, 3, 1 }, { 0, 1, -2 } }
  local e = Eigensystem(M)
  check.near(Dasok.MatrixTrace(M), e[1] + e[2] + e[3], 1e-13, "MatrixTrace is the sum of the eigenvalues")
  check.near(Dasok.MatrixTrace(U(M)), 5, 1e-15, "MatrixTrace of a userdata")
  local t = Dasok.MatrixTrace({ { 1, 2 }, { 0, Complex.New(1, 2) } })
  check.truth(math.abs(t.re - 2) < 1e-15 and math.abs(t.im - 2) < 1e-15, "complex trace")
  check.eq(Dasok.MatrixTrace(Dasok.MatrixToSparseMatrix(M)), 5, "trace of a sparse matrix")
  local ts = Dasok.MatrixTrace(Dasok.MatrixToSparseMatrix({ { I, 1 }, { 1, 2 } }))
  check.truth(math.abs(ts.re - 2) < 1e-15 and math.abs(ts.im - 1) < 1e-15, "trace of a complex sparse matrix")
  check.truth(distance(Dasok.SparseMatrixToMatrix(Dasok.MatrixToSparseMatrix(M)), M) == 0, "to sparse and back")
  -- The one-electron levels of the operator are the eigenvalues of M.
  for _, O in ipairs({ Matrix.ToOperator(M), Dasok.MatrixToOperator(U(M)) }) do
    local states = Eigensystem(O, { 3, 0, { "111", 1, 1 } }, 3)
    for k = 1, 3 do check.near(states[k] * (O * states[k]), e[k], 1e-10, "one-electron level " .. k) end
  end
end

do
  local S = { { 2, 0.5, 0 }, { 0.5, 1, 0.25 }, { 0, 0.25, 3 } }
  local V = { { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 1 } }
  local W = Dasok.OrthogonalizeWithNonOrthoBasis(V, S)
  check.eq(form(W), "table", "orthogonalised rows are a table")
  local overlap = product(product(W, S), Matrix.Transpose(W))
  check.truth(distance(overlap, identity(3)) < 1e-13, "rows orthonormal in the metric S")
  check.errors(function() return Dasok.OrthogonalizeWithNonOrthoBasis({ { I, 0 } }, { { 1, 0 }, { 0, 1 } }) end,
    "Error in OrthogonalizeWithNonOrthoBasis", "complex rows refused")
  check.errors(function() return Dasok.OrthogonalizeWithNonOrthoBasis(V, { { 1 } }) end,
    "Error in OrthogonalizeWithNonOrthoBasis", "S of the wrong size refused")
end

-- ---- Transposes and Dot ------------------------------------------------------------------

do
  local M = { { 1, Complex.New(2, 3) } }
  local tr = Matrix.Transpose(M)
  check.eq(tr[2][1].im, 3, "Transpose does not conjugate")
  check.eq(Matrix.ConjugateTranspose(M)[2][1].im, -3, "ConjugateTranspose conjugates")
  check.eq(Matrix.Conjugate(M)[1][2].im, -3, "Conjugate conjugates")
  check.eq(MatrixConjugate(M)[1][2].im, -3, "global MatrixConjugate")
  check.eq(math.MatrixConjugateTranspose(M)[2][1].im, -3, "math.MatrixConjugateTranspose")
  check.eq(form(Matrix.Transpose(U(M))), "userdata", "Transpose keeps the userdata form")
  check.truth(distance(Matrix.Conjugate({ { 1, 2 } }), { { 1, 2 } }) == 0, "Conjugate of a real matrix")
  check.errors(function() return Matrix.Transpose(M, M) end, "Matrix.Transpose called with 2 arguments, only one expected",
    "Transpose count")
  check.errors(function() return MatrixConjugate(M, M) end, "Matrix.Conjugate called with 2 arguments, only one expected",
    "MatrixConjugate count")
  check.truth(distance(Dot({ { 1, 2 }, { 3, 4 } }, { { 0, 1 }, { 1, 0 } }), { { 2, 1 }, { 4, 3 } }) == 0, "Dot")
  check.errors(function() return Dot({ { 1, 2 } }, { { 1, 2 } }) end, "Error in Dot", "Dot of unfit shapes")
  check.errors(function() return Dot(U({ { 1 } }), { { 1 } }) end, "table expected", "Dot of a userdata")
end

-- ---- Makers ------------------------------------------------------------------------------

do
  local Z = Matrix.Zero(3)
  check.eq(form(Z), "table", "Zero is a table")
  check.eq(#Z, 3, "Zero size")
  check.eq(Z[3][3], 0, "Zero is zero")
  check.eq(form(Matrix.Zero(3, { { "Userdata", true } })), "userdata", "Zero with Userdata")
  check.eq(form(Matrix.Identity(2, { { "userdata", true } })), "userdata", "option names ignore case")
  check.eq(#Matrix.Identity(0), 0, "Identity(0) is empty")
  check.truth(distance(Matrix.Identity(3), identity(3)) == 0, "Identity")
  local D = Matrix.Diagonal({ 1, Complex.New(2, 1) })
  check.eq(D[2][2].im, 1, "Diagonal complex entry")
  check.eq(D[1][2], 0, "Diagonal off-diagonal")
  check.eq(form(Matrix.Diagonal({ 1, 2 }, { { "Userdata", true } })), "userdata", "Diagonal with Userdata")
end

do
  math.randomseed(1234)
  local A = Matrix.Random({ -1, 2 }, { 2, 3 })
  math.randomseed(1234)
  local B = Matrix.Random({ -1, 2 }, { 2, 3 }, { { "Userdata", true } })
  check.eq(form(B), "userdata", "Random with Userdata")
  check.truth(distance(A, B) == 0, "a fixed seed reproduces the draws")
  math.randomseed(1234)
  local inRange, inOrder = true, true
  for i = 1, 2 do
    for j = 1, 3 do
      local x = A[i][j]
      inRange = inRange and x >= -1 and x <= 2
      -- math.random draws from the same generator, r / 32767 with r = 0..32766.
      inOrder = inOrder and math.abs(x - (-1 + 3 * math.random())) < 1e-12
    end
  end
  check.truth(inRange, "Random within [min, max]")
  check.truth(inOrder, "Random draws row by row")
  math.randomseed(99)
  local C = Matrix.Random({ 0, I }, { 1, 1 })
  math.randomseed(99)
  math.random()
  local second = math.random()
  check.eq(C[1][1].re, 0, "the real part of {0, I} is 0")
  check.near(C[1][1].im, second, 1e-12, "the imaginary part is the second draw")
end

-- ---- Sub and Flatten ---------------------------------------------------------------------

do
  local M = { { 11, 12, 13, 14 }, { 21, 22, 23, 24 }, { 31, 32, 33, 34 }, { 41, 42, 43, 44 } }
  for _, case in ipairs({
    { { 2 }, { { 11, 12 }, { 21, 22 } }, "leading block" },
    { { { 0, 2 } }, { { 11, 13 }, { 31, 33 } }, "0-based list" },
    { { { 3, 0 } }, { { 44, 41 }, { 14, 11 } }, "list in its order" },
    { { { 1, 2 }, { 2, 3 } }, { { 12, 13 }, { 22, 23 } }, "1-based ranges" },
    { { 2, 3 }, { { 11, 12, 13 }, { 21, 22, 23 } }, "rows and columns" },
    { { 2, 2, 1, 3 }, { { 21, 22, 23 }, { 31, 32, 33 } }, "start and count" },
  }) do
    local r = Matrix.Sub(M, table.unpack(case[1]))
    check.truth(distance(r, case[2]) == 0, "Sub: " .. case[3])
  end
  check.eq(form(Matrix.Sub(U(M), 2)), "userdata", "Sub keeps the userdata form")
  for _, case in ipairs({
    { { 0 }, "Submatrix failed." },
    { { { 0, 4 } }, "Submatrix failed." },
    { { { -1 } }, "Submatrix failed." },
    { { 4, 2, 1, 3 }, "Submatrix failed." },
    { { "x" }, "Error: Submatrix called with unknown type for second argument!" },
    { { {} }, "Error: Submatrix called with unknown type for second argument!" },
    { { { 1 }, { 1, 2 } }, "Error, Submatrix expected input (M, {r0, rn}, {c0, cn})." },
    { { 1, 2, 3 }, "Submatrix called with 4 arguments" },
  }) do
    check.errors(function() return Matrix.Sub(M, table.unpack(case[1])) end, case[2], "Sub refusal: " .. case[2])
  end
end

do
  local A = { { 1, 2 }, { 3, 4 } }
  local B = { { 5 } }
  for _, case in ipairs({
    { { { A, 0 }, { 0, B } }, { { 1, 2, 0 }, { 3, 4, 0 }, { 0, 0, 5 } }, "table", "block diagonal" },
    { { { A, 0 }, { 0, 0 } }, A, "table", "empty row and column dropped" },
    { { { A, { { 7 }, { 8 } } } }, { { 1, 2, 7 }, { 3, 4, 8 } }, "table", "side by side" },
    { { { U(A) }, { { { 9, Complex.New(0, 1) } } } }, { { 1, 2 }, { 3, 4 }, { 9, Complex.New(0, 1) } }, "userdata",
      "a userdata block gives a userdata" },
  }) do
    local F = Matrix.Flatten(case[1])
    check.eq(form(F), case[3], "Flatten form: " .. case[4])
    check.truth(distance(F, case[2]) == 0, "Flatten: " .. case[4])
  end
  check.errors(function() return Matrix.Flatten({ { A, B } }) end, "Error in Matrix.Flatten",
    "Flatten of blocks that do not fit")
  check.errors(function() return Matrix.Flatten({ { A, 0 }, { B } }) end,
    "MatrixFlatten called without a block at position 2,2. Matrix or 0 expected.",
    "every block row is as wide as the first")
  check.truth(distance(Matrix.Flatten({ { A }, { { { 5, 6 } }, B } }), { { 1, 2 }, { 3, 4 }, { 5, 6 } }) == 0,
    "blocks beyond the first row's width are not read")
  check.errors(function() return Matrix.Flatten({ { A, 3 } }) end, "MatrixFlatten called with entry 3. Matrix or 0 expected.",
    "Flatten of a number")
end

-- ---- Refusals ----------------------------------------------------------------------------

for _, case in ipairs({
  { function() return Eigensystem({ { 1, 2, 3 } }) end, "Matrix Eigensystem only works on square matrices" },
  { function() return Eigensystem("x") end, "Error Eigensystem called with a single argument" },
  { function() return Matrix.Exp({ { 1, 2 } }) end, "Matrix Exp only works on square matrices" },
  { function() return Matrix.Exp(1, 2) end, "Matrix.Exp called with 2 arguments, only one expected" },
  { function() return Matrix.Sqrt({ { 1, 2 }, { 0, 1 } }) end, "Matrix sqrt only works on Hermitian matrices" },
  { function() return Matrix.Sqrt({ { -1, 0 }, { 0, 1 } }) end, "Matrix Sqrt failed" },
  { function() return Matrix.Sqrt({ { 1, 2 } }) end, "Matrix sqrt only works on square matrices" },
  { function() return Matrix.Inverse({ { 1, 2 } }) end, "Matrix Inverse only works on square matrices" },
  { function() return Matrix.Inverse({ { 0, 0 }, { 0, 0 } }) end, "Inverse failed" },
  { function() return Matrix.Rotate({ { 1 } }) end, "Matrix.Rotate called with 1 arguments, two arguments expected" },
  { function() return Matrix.Rotate({ { 1, 2 } }, { { 1 } }) end, "needs the first matrix to be square, at the moment Ni=1 and Nj=2" },
  { function() return Matrix.Rotate({ { 1 } }, { { 1, 0 } }) end, "of the same dimension (1) as the number of Columns in the second matrix (2)" },
  { function() return Matrix.AddSpin() end, "MatrixAddSpin called with 0 arguments. 1 expected, a matrix." },
  { function() return Matrix.Enlarge({ { 1 } }) end, "MatrixEnlarge called with 1 arguments. 2 expected" },
  { function() return Matrix.RemoveSpin({ { 1, 2, 3 }, { 4, 5, 6 } }) end,
    "Error: LuaRemoveSpin called with a matrix of dimension 2 times 3. Number of rows and columns must each be even." },
  { function() return Matrix.RemoveSpin() end, "Error: LuaRemoveSpin called with 0 argmuents, only 1 expected, a Matrix." },
  { function() return Matrix.Zero() end, "Matrix Zero called with 0 arguments, 1 or 2 arguments expected" },
  { function() return Matrix.Identity(1, {}, 3) end, "Matrix Identity called with 3 arguments, 1 or 2 arguments expected" },
  { function() return Matrix.Diagonal() end, "Matrix Diagonal called with 0 arguments, 1 or 2 arguments expected" },
  { function() return Matrix.Random({ 0, 1 }) end, "Matrix Random called with 1 arguments, 2 or 3 arguments expected" },
  { function() return Matrix.Random({ 0 }, { 1, 1 }) end,
    "Matrix Random called with table of length 1 at posittion 1, expected {min,max}" },
  { function() return Matrix.Random({ 0, 1 }, { 1, 1, 1 }) end,
    "Matrix Random called with table of length 3 at posittion 2, expected {Ni,Nj}" },
  { function() return Matrix.Zero(3, { { "Nope", true } }) end, "Userdata" },
  { function() return Dasok.MatrixTrace({ { 1, 2 } }) end, "Error: Matrix.Trace called with a non-quadratic matrix." },
  { function() return Dasok.MatrixTrace("x") end, "MatrixTrace called with an unrecognised type!" },
  { function() return Dasok.MatrixTrace() end, "Matrix.Trace called with 0 arguments, only one expected." },
  { function() return Dasok.MatrixToSparseMatrix(3) end, "MatrixToSparseMatrix called with an argument that is not a matrix." },
  { function() return Dasok.MatrixToSparseMatrix() end, "MatrixToSparseMatrix called with 0 arguments, only 1 expected." },
  { function() return Matrix.ToOperator({}) end, "MatrixToOperator called with an argument that is not a matrix." },
  { function() return Matrix.ToOperator({ { 1, 2 } }) end, "a square matrix expected" },
  { function() return Dasok.MatrixToOperator(1, 2) end, "MatrixToOperator called with 2 arguments, only 1 expected." },
  -- Sizes that cannot be allocated are script errors that name the function.
  { function() return Matrix.Zero(-1) end, "Error in Matrix.Zero: a matrix of -1 by -1 cannot be allocated" },
  { function() return Matrix.Zero(2 ^ 31) end, "Error in Matrix.Zero" },
  { function() return Matrix.Identity(2 ^ 40) end, "Error in Matrix.Identity" },
  { function() return Matrix.Enlarge({ { 1 } }, 0) end, "Error in Matrix.Enlarge: the factor 0 is not positive" },
  { function() return Matrix.Enlarge({ { 1 } }, -3) end, "Error in Matrix.Enlarge: the factor -3 is not positive" },
  { function() return Matrix.Enlarge({ { 1, 2 }, { 3, 4 } }, 2 ^ 30) end, "Error in Matrix.Enlarge" },
  { function() return Matrix.Random({ 0, 1 }, { 2 ^ 31, 2 ^ 31 }) end, "Error in Matrix.Random" },
}) do
  check.errors(case[1], case[2], "refusal: " .. case[2])
end

check.done()
