-- Dasok.ExtendedLigandField: the matrix and operator forms (sizes, names, the reduced matrix as
-- H in the new basis) and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function im(z) if type(z) == "number" then return 0 end return Complex.Im(z) end
local ELF = Dasok.ExtendedLigandField

math.randomseed(3)
-- A shell of c orbitals and ligand orbitals at the given levels, coupled to the shell.
local function shellAndLigands(c, levels)
  local D = c + #levels
  local h = {}
  for i = 1, D do
    h[i] = {}
    for j = 1, D do h[i][j] = 0 end
  end
  for i = 1, c do
    for j = i, c do
      local x = 2 * math.random() - 1
      h[i][j], h[j][i] = x, x
    end
    for k = 1, #levels do
      local x = 2 * math.random() - 1
      h[i][c + k], h[c + k][i] = x, x
    end
  end
  for k = 1, #levels do h[c + k][c + k] = levels[k] end
  return h
end

-- max |conj(T) H T^T - R| over the elements.
local function rotationError(T, H, R)
  local worst = 0
  for a = 1, #T do
    for b = 1, #T do
      local sr, si = 0, 0
      for i = 1, #H do
        for j = 1, #H do
          local tr, ti = re(T[a][i]), -im(T[a][i])
          local ur, ui = re(T[b][j]), im(T[b][j])
          local hr, hi = re(H[i][j]), im(H[i][j])
          local pr, pi = tr * hr - ti * hi, tr * hi + ti * hr
          sr, si = sr + pr * ur - pi * ui, si + pr * ui + pi * ur
        end
      end
      worst = math.max(worst, math.abs(sr - re(R[a][b])), math.abs(si - im(R[a][b])))
    end
  end
  return worst
end

local levels = {}
for k = 1, 30 do levels[k] = -0.1 - math.random() end
levels[30] = 0 -- a level at exactly zero counts as filled
local H = shellAndLigands(10, levels)
local R, T, names = ELF(H, 10)
check.eq(type(R), "userdata", "the reduced matrix is a matrix userdata")
check.eq(type(T), "userdata", "T is a matrix userdata")
local Rt, Tt = Matrix.ToTable(R), Matrix.ToTable(T)
check.eq(#Rt, 20, "one filled ligand shell: 20 x 20")
check.eq(#Tt, 20, "T has 20 rows")
check.eq(#Tt[1], 40, "and 40 columns")
check.eq(table.concat(names, ","), "unchanged_d,Lval1_d", "names")
check.truth(rotationError(Tt, H, Rt) < 1e-11, "the reduced matrix is H in the new basis")
local _, _, noCon = ELF(H, 10, { { "emptyLigands", 2 } })
check.eq(table.concat(noCon, ","), "unchanged_d,Lval1_d", "no empty part, no Lcon name")

-- c equal to the size: the matrix itself and the identity.
local small = shellAndLigands(5, { -1, 0.5 })
local Rs, Ts, ns = ELF(small, 7, { { "hasSpin", false } })
check.eq(Matrix.ToTable(Ts)[3][3], 1, "T is the identity")
check.eq(Matrix.ToTable(Rs)[2][6], small[2][6], "the result is the matrix")
check.eq(ns[1], "unchanged_f", "seven states without spin")
check.eq(select(3, ELF(small, 5, { { "hasSpin", false } }))[1], "unchanged_d", "five states without spin")
check.eq(select(3, ELF(small, 5))[1], "unchanged_5a", "five states with spin")

-- Filled and empty parts, each exhausted; a chain that runs out after one and a half shells.
local mixed = {}
for k = 1, 15 do mixed[k] = -0.5 - math.random() end
for k = 16, 20 do mixed[k] = 0.5 + math.random() end
local Hm = shellAndLigands(10, mixed)
local Rm, Tm, nm = ELF(Hm, 10, { { "filledLigands", 3 }, { "emptyLigands", 1 } })
check.eq(table.concat(nm, ","), "unchanged_d,Lval1_d,Lval2_5a,Lcon1_5a", "names of partial shells")
Rm, Tm = Matrix.ToTable(Rm), Matrix.ToTable(Tm)
check.eq(#Rm, 30, "10 + 15 + 5 states")
check.truth(rotationError(Tm, Hm, Rm) < 1e-11, "joined parts are H in the joined basis")
check.eq(re(Rm[12][27]), 0, "filled and empty ligands are not coupled")

-- The operator form.
local NF = 6
local h = shellAndLigands(2, { -1, -0.5, 0.7, 1.2 })
local O = 0 * NewOperator("Number", NF, 0, 0)
for i = 1, NF do
  for j = 1, NF do O = O + h[i][j] * NewOperator("Number", NF, i - 1, j - 1) end
end
local Or, To, no = ELF(O, 2, { { "emptyLigands", 1 } })
check.eq(Or.NF, 6, "the reduced operator")
check.eq(table.concat(no, ","), "unchanged_s,Lval1_s,Lcon1_s", "operator names")
check.truth(rotationError(Matrix.ToTable(To), h, OperatorToMatrix(Or)) < 1e-11, "the reduced operator is H in the new basis")

local function errs(f, text, what) check.errors(f, text, what) end
errs(function() return ELF(H) end, "Error: ExtendedLigandField called with 1 elements, 2 or 3 expected. \nVariant 1:",
  "argument count")
errs(function() return ELF("x", 2) end,
  "Error: ExtendedLigandField only implemented for Tight-Binding Objects, Operators and Matrices.", "argument kind")
errs(function() return ELF({ { 1, 2 } }, 1) end, "Error: ExtendedLigandField expects a quadratic matrix as input.", "not square")
errs(function() return ELF({ { 1, 2 }, { 3, 1 } }, 1) end, "Error: ExtendedLigandField expects a Hermitian matrix as input.",
  "not Hermitian")
errs(function() return ELF(small, 8) end, "Error: Number of unchanged states (8) cannot be larger than dimension of matrix (7).",
  "c above the size")
errs(function() return ELF(small, 0) end, "Error: ExtendedLigandField needs at least one unchanged state, not 0.", "c = 0")
errs(function() return ELF(O, 7) end,
  "Error: Number of unchanged states (7) cannot be larger than number of Fermionic states (6).", "c above NFermion")
errs(function() return ELF(O, 0) end, "Error: ExtendedLigandField needs at least one unchanged state, not 0.", "operator c = 0")
errs(function() return ELF(NewOperator("Cr", NF, 0), 2) end, "Error: ExtendedLigandField expects a Hermitian operator as input.",
  "not Hermitian operator")
errs(function() return ELF(NewOperator("Cr", NF, 0) + NewOperator("An", NF, 0), 2) end,
  "Error: ExtendedLigandField can only reduce operators made of constants, one-particle and two-particle terms.",
  "odd terms")
errs(function() return ELF(small, 2, 3) end, "Error: the third argument of ExtendedLigandField should be a list of options.",
  "options")
errs(function() return ELF(small, 2, { { "filledLigands", -1 } }) end, "filledLigands", "negative shell count")

check.done()
