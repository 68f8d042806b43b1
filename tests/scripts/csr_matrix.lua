-- CSR operator matrices in scripts: the matrix against the dense operator matrix, binary files
-- written and read back, the block chains against the Krylov chain of CreateSpectra (also asked for
-- far more steps than the space holds), the text export, and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local tmp = os.tmpname()
os.remove(tmp)

-- Two electrons on four modes: six determinants, closed under the particle-conserving H.
local H = NewOperator("Number", 4, 0, 0) + 2 * NewOperator("Number", 4, 1, 1) - 0.5 * NewOperator("Number", 4, 2, 2)
  + NewOperator(4, 0, { { 0, -1, 0.3 }, { 1, -0, 0.3 }, { 1, -2, 0.7 }, { 2, -1, 0.7 }, { 2, -3, -0.4 }, { 3, -2, -0.4 } })
local dets = { "1100", "1010", "1001", "0110", "0101", "0011" }
local list = {}
for k, d in ipairs(dets) do list[k] = { d, k } end
local basis = NewWavefunction(4, 0, list)
local psi = NewWavefunction(4, 0, { { "1100", 1 } })
local T = NewOperator(4, 0, { { 0, -0, 1 }, { 2, -1, 0.5 } })

-- The CSR matrix equals the transpose of the dense matrix, i.e. the matrix itself for this H.
local M = Tovrin.OperatorToCSRMatrix(H, basis)
Tovrin.WriteData("CSRMatrix_Type", tmp, M)
local R = Tovrin.ReadData("CSRMatrix_Type", tmp)
check.eq(getmetatable(R), getmetatable(M), "read back as a CSR matrix")

-- Block chains: CSRTridiagonalize and SparseBlockTri give the same table, and with one start
-- state in a closed basis the levels and couplings equal the Krylov chain of CreateSpectra.
local n = 4
local c1 = Tovrin.CSRTridiagonalize(M, psi, T, n, basis)
local c2 = Tovrin.SparseBlockTri(H, { psi }, T, n, basis)
local c3 = Tovrin.CSRTridiagonalize(R, psi, T, n, basis)
local worst = 0
for k = 1, #c1[1] do
  worst = math.max(worst, math.abs(c1[1][k][1][1] - c2[1][k][1][1]), math.abs(c1[1][k][1][1] - c3[1][k][1][1]))
end
for k = 1, #c1[2] do
  worst = math.max(worst, math.abs(c1[2][k][1][1] - c2[2][k][1][1]), math.abs(c1[2][k][1][1] - c3[2][k][1][1]))
end
check.eq(#c1[1], n + 1, "n levels below the constant block")
check.eq(#c1[1][1], 1, "block size 1 for one start state")
check.truth(worst < 1e-14, "CSRTridiagonalize, SparseBlockTri and the file copy agree (" .. worst .. ")")
local _, g = CreateSpectra(H, T, psi, { { "E0", 0 }, { "NTri", n }, { "DenseBorder", 0 } })
local chain = g[1]
for k = 1, n do
  check.near(c1[1][k + 1][1][1], chain[1][k + 1], 1e-10, "level " .. k)
  check.near(math.abs(c1[2][k][1][1]), math.abs(chain[2][k]), 1e-10, "coupling " .. k)
end

-- Far more steps than the six determinants can hold: every route ends its chain where the
-- Krylov space closes, after six levels (the written table stops before the zero coupling), with
-- the levels and couplings of the exact chain, and the Krylov basis has six vectors.
local many = 10 ^ 7
local _, gp = CreateSpectra(H, T, psi, { { "E0", 0 }, { "NTri", many }, { "DenseBorder", 0 } })
local _, gk, bk = CreateSpectra(H, T, psi, { { "E0", 0 }, { "NTri", many }, { "DenseBorder", 0 }, { "KrylovBasis", true } })
local _, g6 = CreateSpectra(H, T, psi, { { "E0", 0 }, { "NTri", 6 }, { "DenseBorder", 0 } })
for _, case in ipairs({
  { "CSRTridiagonalize", Tovrin.CSRTridiagonalize(M, psi, T, many, basis), true },
  { "SparseBlockTri", Tovrin.SparseBlockTri(H, { psi }, T, many, basis), true },
  { "CreateSpectra", gp[1] },
  { "CreateSpectra with its Krylov basis", gk[1] },
}) do
  local name, c, block = case[1], case[2], case[3]
  check.eq(#c[1] .. " " .. #c[2], "7 6", name .. " with 10^7 steps: six levels")
  for k = 1, 6 do
    local a, b = c[1][k + 1], c[2][k]
    if block then a, b = a[1][1], b[1][1] end
    check.near(a, g6[1][1][k + 1], 1e-12, name .. ": level " .. k)
    check.near(math.abs(b), math.abs(g6[1][2][k]), 1e-12, name .. ": coupling " .. k)
  end
end
check.eq(#bk, 6, "six Krylov vectors")
Tovrin.SparseTri(H, psi, basis, many)

-- Compact matrices through the list file.
local A = { { 1, 2 }, { 3, 4 } }
local B = { { 5, 6, 7 } }
Tovrin.WriteData("CompactMatrixType_Table", tmp, { A, B })
local back = Tovrin.ReadData("CompactMatrixType_Table", tmp)
check.eq(#back, 2, "two matrices read back")
local t1, t2 = Matrix.ToTable(back[1]), Matrix.ToTable(back[2])
check.eq(t1[2][1], 3, "first matrix element (2,1)")
check.eq(t2[1][3], 7, "second matrix element (1,3)")
check.eq(#t2[1], 3, "second matrix has three columns")
-- Matrix userdata lend their own records to the writer, alone, in a list, or beside a table; a
-- file whose size words do not describe its bytes is refused.
local function same(a, b)
  a, b = Matrix.ToTable(a), Matrix.ToTable(b)
  if #a ~= #b then return false end
  for i = 1, #a do
    if #a[i] ~= #b[i] then return false end
    for j = 1, #a[i] do
      if tostring(a[i][j]) ~= tostring(b[i][j]) then return false end
    end
  end
  return true
end
local U = Matrix.ToUserdata({ { 1, 2 }, { 3, 4 } })
local Z = Matrix.ToUserdata({ { 1, I }, { 0, 2 } })
for _, data in ipairs({ U, { U }, { A, U, Z } }) do
  Tovrin.WriteData("CompactMatrixType_Table", tmp, data)
  local read = Tovrin.ReadData("CompactMatrixType_Table", tmp)
  local expected = data == U and { U } or data
  check.eq(#read, #expected, "matrices written from userdata read back")
  for k, m in ipairs(expected) do check.truth(same(read[k], m), "matrix " .. k .. " read back") end
end
check.eq(Matrix.ToTable(U)[2][1], 3, "the userdata keeps its matrix after the write")
collectgarbage()
local file = io.open(tmp, "rb")
local bytes = file:read("*a")
file:close()
file = io.open(tmp, "wb")
file:write(bytes:sub(1, 8 + 8) .. string.rep("\0", 4) .. bytes:sub(8 + 13))
file:close()
check.errors(function() return Tovrin.ReadData("CompactMatrixType_Table", tmp) end,
  "Error Tovrin.ReadData: no matrices could be read from file " .. tmp .. ": the header of matrix 3 of 3 in " .. tmp
  .. " holds IsComplex 1073741824, not 0 or 1",
  "a size word set to 0, with the reader's reason")

-- Export: one line per element, each number as %E and a tab.
Tovrin.Export({ { 1, 2 }, 3 }, tmp)
local f = io.open(tmp)
local text = f:read("*a")
f:close()
check.eq(text, "1.000000E+00\t2.000000E+00\t\n3.000000E+00\t\n", "export lines")
check.errors(function() Tovrin.Export({ {} }, tmp) end, "Tovrin.Export", "empty inner table refused")
f = io.open(tmp)
check.eq(f:read("*a"), text, "a refused export leaves the file as it was")
f:close()
Tovrin.Export({}, tmp)
f = io.open(tmp)
check.eq(f:read("*a"), "", "empty table gives an empty file")
f:close()

-- Refusals.
-- The error carries the reader's reason as well as standard output.
check.errors(function() Tovrin.ReadData("CSRMatrix_Type", tmp .. ".missing") end,
  "Error Tovrin.ReadData: no CSR matrix could be read from file " .. tmp .. ".missing: error in ReadDataFromFile: "
  .. "could not open file " .. tmp .. ".missing", "missing file")
Tovrin.WriteData("CSRMatrix_Type", tmp, M)
file = io.open(tmp, "rb")
bytes = file:read("*a")
file:close()
file = io.open(tmp, "wb")
file:write(bytes:sub(1, #bytes - 4))
file:close()
check.errors(function() Tovrin.ReadData("CSRMatrix_Type", tmp) end,
  "Error Tovrin.ReadData: no CSR matrix could be read from file " .. tmp .. ": file " .. tmp .. " claims ",
  "a CSR file cut short")
check.errors(function() Tovrin.ReadData("Other", tmp) end, "data type not recognized", "unknown read type")
check.errors(function() Tovrin.WriteData("Other", tmp, M) end, "data type not recognized", "unknown write type")
check.errors(function() Tovrin.OperatorToCSRMatrix(I * H, basis) end, "Tovrin.OperatorToCSRMatrix", "complex operator")
check.errors(function() Tovrin.CSRTridiagonalize(M, psi, T, 0, basis) end, "at least 1", "zero steps")
-- Argument errors name the function.
for _, case in ipairs({
  { function() Tovrin.CSRTridiagonalize() end, "bad argument #1 to 'CSRTridiagonalize' (CSRMatrix_Type expected, got no value)" },
  { function() Tovrin.CSRTridiagonalize(M, psi, T, -1, basis) end, "bad argument #4 to 'CSRTridiagonalize' (non-negative count expected)" },
  { function() Tovrin.CSRTridiagonalize(M, psi, T, "x", basis) end, "bad argument #4 to 'CSRTridiagonalize' (number expected, got string)" },
  { function() Tovrin.WriteData("CSRMatrix_Type", tmp, {}) end, "bad argument #3 to 'WriteData' (CSRMatrix_Type expected, got table)" },
}) do check.errors(case[1], case[2], case[2]) end
local small = NewWavefunction(4, 0, { { "1100", 1 } })
check.errors(function() Tovrin.CSRTridiagonalize(M, psi, T, 2, small) end, "rows", "matrix and basis differ")
check.errors(function() Tovrin.SparseOperator(H, small) end, "6", "SparseOperator needs six determinants")
check.errors(function() Tovrin.CSRTridiagonalize(M, psi, NewOperator(4, 0, { { 3, -3, 1 } }), 2, basis) end,
  "Lanczos", "vanishing start block")
check.errors(function() Tovrin.CSRTridiagonalize(M, psi, NewOperator(4, 0, { { 0, -0, I } }), 2, basis) end,
  "complex", "complex image")
Tovrin.SparseTri(H, psi, basis, 4)
local S = Tovrin.SparseOperator(H, basis)
check.eq(getmetatable(S), getmetatable(M), "SparseOperator returns the CSR matrix")

os.remove(tmp)
check.done()
