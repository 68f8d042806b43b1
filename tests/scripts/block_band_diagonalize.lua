-- BlockBandDiagonalize: the matrix form (block sizes, start vectors, "ReturnT"), the operator
-- form from starting states on different bases, and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function im(z) if type(z) == "number" then return 0 end return Complex.Im(z) end

math.randomseed(7)
local function randomSymmetric(n)
  local h = {}
  for i = 1, n do h[i] = {} end
  for i = 1, n do
    for j = i, n do
      local x = 2 * math.random() - 1
      h[i][j], h[j][i] = x, x
    end
  end
  return h
end

-- The rows of T are orthonormal.
local function orthonormal(T)
  local worst = 0
  for a = 1, #T do
    for b = 1, #T do
      local sr, si = 0, 0
      for k = 1, #T[a] do
        local xr, xi, yr, yi = re(T[a][k]), im(T[a][k]), re(T[b][k]), im(T[b][k])
        sr, si = sr + xr * yr + xi * yi, si + xr * yi - xi * yr
      end
      worst = math.max(worst, math.abs(sr - (a == b and 1 or 0)), math.abs(si))
    end
  end
  return worst
end

local H = randomSymmetric(10)
local chain, T = BlockBandDiagonalize(H, 1)
check.eq(chain.type, "Tri", "a block chain table")
check.truth(#chain[1] <= 11 and #chain[1] >= 2, "a scalar chain of at most 10 steps")
check.eq(#T, 10, "T holds one row per Krylov vector")
check.truth(orthonormal(T) < 1e-12, "T has orthonormal rows")
check.near(re(chain[1][2][1][1]), H[1][1], 1e-14, "A1 is <e1|H|e1>")
check.eq(select("#", BlockBandDiagonalize(H, 1, { { "ReturnT", false } })), 1, "ReturnT false gives the chain only")
local full, Tfull = BlockBandDiagonalize(H, 10)
check.eq(#Tfull, 10, "a block as large as the matrix is accepted")
check.eq(#full[1][2], 10, "its blocks are 10 x 10")

-- A start block of one row, and of two random rows of a complex matrix.
local H4 = { { 1, 2, 0, 0 }, { 2, 0, 1, 0 }, { 0, 1, 3, 1 }, { 0, 0, 1, -1 } }
local c1, T1 = BlockBandDiagonalize(H4, { { 1, 0, 0, 0 } })
check.eq(#T1, 4, "one starting vector spans the tridiagonal matrix")
check.near(re(c1[2][2][1][1]) ^ 2, 4, 1e-12, "the first coupling is H[1][2]")
local Hc = { { 1, 2 + I, 0 }, { 2 - I, 0, I }, { 0, -I, 2 } }
local cc, Tc = BlockBandDiagonalize(Hc, { { 1, 0, 0 }, { 0, 1, 0 } }, { { "NOrtho", 2 }, { "ReOrthogonalize", false } })
check.eq(#Tc, 3, "two start vectors and one more level")
check.truth(orthonormal(Tc) < 1e-12, "complex T has orthonormal rows")
check.near(im(cc[1][2][1][2]), 1, 1e-12, "A1 holds the complex element <e1|H|e2>")

-- The operator form: one-electron states on different bases, one of them complex.
local NF = 4
local h = randomSymmetric(NF)
local O = 0 * NewOperator("Number", NF, 0, 0)
for i = 1, NF do
  for j = 1, NF do O = O + h[i][j] * NewOperator("Number", NF, i - 1, j - 1) end
end
local psi1 = NewWavefunction(NF, 0, { { "1000", 1 } })
local psi3 = NewWavefunction(NF, 0, { { "0010", I } })
local oc = BlockBandDiagonalize(O, { psi1, psi3 }, { { "ReturnT", true } })
check.eq(select("#", BlockBandDiagonalize(O, psi1)), 1, "the operator form returns the chain only")
local A1 = oc[1][2]
check.near(re(A1[1][1]), h[1][1], 1e-12, "A1(1,1) = <psi1|H|psi1>")
check.near(re(A1[2][2]), h[3][3], 1e-12, "A1(2,2) = <psi3|H|psi3>")
check.near(math.abs(im(A1[1][2])), math.abs(h[1][3]), 1e-12, "the complex state gives an imaginary coupling")
local mc = BlockBandDiagonalize(h, { { 1, 0, 0, 0 }, { 0, 0, 1, 0 } })
check.near(re(oc[1][3][1][1]) + re(oc[1][3][2][2]), re(mc[1][3][1][1]) + re(mc[1][3][2][2]), 1e-10,
  "the operator and its matrix give the same second level")

-- Asked for 2^31 levels on a space of six determinants (two electrons on four modes), the chain
-- ends where the space does, as asked for one more level than that, and takes memory for
-- what it made only.
local psi2 = NewWavefunction(NF, 0, { { "1100", 1 }, { "0011", 0.5 } })
local long, short = BlockBandDiagonalize(O, psi2, { { "NTri", 2 ^ 31 } }), BlockBandDiagonalize(O, psi2, { { "NTri", 7 } })
check.eq(#long[1], #short[1], "2^31 levels: the diagonal blocks of the closed space")
check.eq(#long[2], #short[2], "2^31 levels: the couplings of the closed space")
local worst = 0
for part = 1, 2 do
  for k = 1, #short[part] do worst = math.max(worst, math.abs(re(long[part][k][1][1]) - re(short[part][k][1][1]))) end
end
check.eq(worst, 0, "2^31 levels: the chain of the closed space")

local function errs(f, text, what) check.errors(f, text, what) end
errs(function() return BlockBandDiagonalize(H) end, "BlockBandDiagonalize called with 1 arguments. Two or Three expected", "one argument")
errs(function() return BlockBandDiagonalize(H, 1, 2) end,
  "Third argument of BlockBandDiagonalize is optional but iff given should be a list of options.", "options")
errs(function() return BlockBandDiagonalize(H, 1, { { "NOrtho", 1 } }) end, "Northo (1) should be an intereger of at least 2",
  "NOrtho 1")
errs(function() return BlockBandDiagonalize(H, 1, { { "NTri", 0 } }) end, "BlockBandDiagonalize: NTri (0) should be at least 1",
  "NTri 0")
errs(function() return BlockBandDiagonalize("x", 1) end,
  "BlockBandDiagonalize expects as a first argument either an operator or a square hermitian matrix (table of tables)",
  "argument 1 of no kind")
errs(function() return BlockBandDiagonalize({ { 1, 2 } }, 1) end, "current matrix is not square: dimensions are 1 by 2",
  "not square")
errs(function() return BlockBandDiagonalize(H, 11) end, "Block size (11) should be smaller than dimension of matrix (10)",
  "block size above the dimension")
errs(function() return BlockBandDiagonalize(H, 0) end, "BlockBandDiagonalize: the block size (0) should be at least 1",
  "block size 0")
errs(function() return BlockBandDiagonalize(H4, {}) end, "BlockBandDiagonalize: the table of starting vectors is empty",
  "empty start block")
errs(function() return BlockBandDiagonalize(H4, { { 1, 0, 0 } }) end,
  "Length of starting vector (3) should be equivalent to dimension of matrix (4).", "short start vector")
errs(function() return BlockBandDiagonalize({ { 1, 0 }, { 0, 1 } }, { { 1, 0 }, { 0, 1 }, { 1, 1 } }) end,
  "Block size (3) should be smaller than dimension of matrix (2)", "more start vectors than columns")
errs(function() return BlockBandDiagonalize(H4, "a") end,
  "BlockBandDiatonalize for matrices expects either a number or a vector of numbers on second position", "argument 2")
errs(function() return BlockBandDiagonalize(H4, Matrix.ToUserdata({ { 1, 0, 0, 0 } })) end,
  "BlockBandDiatonalize for matrices expects either a number or a vector of numbers on second position",
  "a matrix userdata as start block")
errs(function() return BlockBandDiagonalize(O, {}) end, "BlockBandDiagonalize: the table of starting functions is empty",
  "no starting functions")
errs(function() return BlockBandDiagonalize(O, NewWavefunction(5, 0, { { "10000", 1 } })) end, "Error in BlockBandDiagonalize, the operator",
  "a state on other modes")
errs(function() return BlockBandDiagonalize(O, { psi1, 3 }) end, "Wavefunction", "a table entry that is no state")

check.done()
