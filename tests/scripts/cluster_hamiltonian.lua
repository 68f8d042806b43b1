-- CreateClusterHamiltonian: periodic rings of the one-band chain against their analytic
-- levels, spin, the extra results, an additional operator per cell, open clusters, the
-- refusals; and Rotate of a tight-binding model.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local t = -0.25
local chain = NewTightBinding()
chain.Name = "chain"
chain.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
chain.Atoms = { { "s", { 0, 0, 0 }, { { "s", { "s" } } } } }
chain.Hopping = { { "s.s", "s.s", { 1, 0, 0 }, { { t } } }, { "s.s", "s.s", { -1, 0, 0 }, { { t } } } }

local function ring(n) return { "periodic", { { n, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } } end

-- The one-particle matrix of a ring of N cells: t between neighbours, across the seam too.
local N = 5
local H = CreateClusterHamiltonian(chain, ring(N))
check.eq(H.NF, N, "one mode per cell")
local M = OperatorToMatrix(H)
for i = 1, N do
  for j = 1, N do
    local d = (j - i) % N
    local want = (d == 1 or d == N - 1) and t or 0
    check.near(M[i][j], want, 1e-14, "ring element " .. i .. "," .. j)
  end
end

-- Two cells: both neighbours of a cell are the other cell.
local H2 = CreateClusterHamiltonian(chain, ring(2))
local M2 = OperatorToMatrix(H2)
check.near(M2[1][2], 2 * t, 1e-14, "two-cell ring couples twice")
check.near(M2[1][1], 0, 1e-14, "no on-site term")

-- Spin and every extra result, in order.
local Hs, super, cells, ks, dict = CreateClusterHamiltonian(chain, ring(2),
  { { "AddSpin", true }, { "ReturnTBSuperCell", true }, { "ReturnTBCellPositions", true },
    { "ReturnTBKVectors", true }, { "ReturnTBIndicesDict", true } })
check.eq(Hs.NF, 4, "two spin modes per orbital")
check.eq(super.NAtoms, 2, "super-cell model")
check.eq(super.Name, "chain", "the model's name")
check.eq(#cells, 2, "cell positions")
check.eq(cells[2][1], 1, "second cell at (1, 0, 0)")
check.near(ks[2][1], math.pi, 1e-14, "second k vector")
check.eq(type(dict), "table", "index dictionary")

-- An additional operator on the modes of one cell appears once per cell.
local n0 = NewOperator("Number", 1, 0, 0)
local Hn = CreateClusterHamiltonian(chain, ring(3), n0)
local Mn = OperatorToMatrix(Hn)
for i = 1, 3 do check.near(Mn[i][i], 1, 1e-14, "number operator in cell " .. i) end

-- Open cluster of three chain sites: hoppings between neighbours only.
local open, model = CreateClusterHamiltonian(chain, { "open", { { "s", { 0, 0, 0 } }, { "s", { 1, 0, 0 } },
  { "s", { 2, 0, 0 } } } })
check.eq(model.NAtoms, 3, "three cluster atoms")
local Mo = OperatorToMatrix(open)
check.near(Mo[1][2], t, 1e-14, "open bond 1-2")
check.near(Mo[2][3], t, 1e-14, "open bond 2-3")
check.near(Mo[1][3], 0, 1e-14, "no seam in an open cluster")

-- Refusals.
check.errors(function() return CreateClusterHamiltonian(chain) end,
  "Error CreateClusterHamiltonian called with 1 arguments, 2, 3 or 4 expected", "argument count")
check.errors(function() return CreateClusterHamiltonian(chain, { "ring", {} }) end,
  "first element either the string \"open\" or \"periodic\"", "unknown cluster kind")
check.errors(function() return CreateClusterHamiltonian(chain, ring(2), { { "k", { 0, 0 } } }) end,
  "Error CreateClusterHamiltonian optional k-vector should have a length of 3", "k of two entries")
check.errors(function() return CreateClusterHamiltonian(chain, ring(5001)) end,
  "at most 5000", "a super cell of more than 5000 cells")
check.errors(function() return CreateClusterHamiltonian(chain, { "periodic", { { 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }) end,
  "element 1 (a,b,c) should be a list of 3 integers", "a short row")
check.truth(pcall(CreateClusterHamiltonian, chain, ring(2), n0, {}), "an operator and an empty option list")
check.errors(function() return CreateClusterHamiltonian(chain, ring(2), {}, {}) end,
  "third argument should be an operator", "four arguments without an operator")
check.errors(function() return CreateClusterHamiltonian(chain, ring(2), NewOperator("Number", 2, 0, 0)) end,
  "aditional operator should have the same number of spin-orbitals (2.000000) as the cluster has (1.000000)",
  "additional operator of the wrong size")
check.errors(function() return CreateClusterHamiltonian(chain, { "open", { { "s", { 0, 0, 0 }, { { "p", { "x" } } } } } }) end,
  "Shell p of atom s not found in tight binding definition!", "a shell the model lacks")

-- Rotate of a model: the identity keeps the hoppings.
local r = Rotate(chain, { { 1 } }, { { "s", { 0, 0, 0 } } })
check.eq(r.NAtoms, 1, "rotated model")
local Hr = OperatorToMatrix(CreateClusterHamiltonian(r, ring(N)))
check.near(Hr[1][2], t, 1e-14, "rotated ring")

check.done()
