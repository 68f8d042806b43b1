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

-- A twisted ring: at k the levels are 2t cos((2 pi m + k.A) / N), A = (N, 0, 0) the super-cell
-- vector; with spin every level twice.
local function sorted(list)
  local out = {}
  for i = 1, #list do out[i] = list[i] end
  table.sort(out)
  return out
end
local function ringLevels(n, kx, times)
  local want = {}
  for m = 0, n - 1 do
    for _ = 1, times do want[#want + 1] = 2 * t * math.cos((2 * math.pi * m + kx * n) / n) end
  end
  return sorted(want)
end
for _, kx in ipairs({ 0, 0.7, -2.3 }) do
  for _, spin in ipairs({ false, true }) do
    local Hk = CreateClusterHamiltonian(chain, ring(N), { { "k", { kx, 0, 0 } }, { "AddSpin", spin } })
    local got = sorted(Eigensystem(OperatorToMatrix(Hk)))
    local want = ringLevels(N, kx, spin and 2 or 1)
    check.eq(#got, #want, "ring levels at k = " .. kx)
    for i = 1, #want do
      check.near(got[i], want[i], 1e-13, "twisted ring level " .. i .. " at k = " .. kx .. (spin and " with spin" or ""))
    end
  end
end
check.errors(function() return CreateClusterHamiltonian(chain, ring(2), { { "k", { 1 + I, 0, 0 } } }) end,
  "Error CreateClusterHamiltonian optional k-vector should be real", "a complex k")

-- The Cu-O chain: the open cluster Cu (0, 0, 0), O (1.9, 0, 0) takes the blocks whose connecting
-- vectors match its geometry, and none of the bonds to the neighbouring cells.
local cuo = NewTightBinding()
cuo.Name = "CuO"
cuo.Cell = { { 3.8, 0, 0 }, { 0, 10, 0 }, { 0, 0, 10 } }
cuo.Atoms = { { "Cu", { 0, 0, 0 }, { { "d", { "x", "y" } } } }, { "O", { 1.9, 0, 0 }, { { "p", { "z" } } } } }
local eCu, eO, tin, tout = { { -3, 0.2 }, { 0.2, -2.5 } }, -1, { { 0.7 }, { -0.3 } }, { { 0.4 }, { 0.1 } }
cuo.Hopping = { { "Cu.d", "Cu.d", { 0, 0, 0 }, eCu }, { "O.p", "O.p", { 0, 0, 0 }, { { eO } } },
  { "Cu.d", "O.p", { 1.9, 0, 0 }, tin }, { "O.p", "Cu.d", { -1.9, 0, 0 }, { { 0.7, -0.3 } } },
  { "Cu.d", "O.p", { -1.9, 0, 0 }, tout }, { "O.p", "Cu.d", { 1.9, 0, 0 }, { { 0.4, 0.1 } } } }
local function openMatrix(atoms)
  local op, model = CreateClusterHamiltonian(cuo, { "open", atoms })
  check.eq(model.Name, "CuO", "the open cluster keeps the model's name")
  return OperatorToMatrix(op), model
end
local Mcuo, cluster = openMatrix({ { "Cu", { 0, 0, 0 } }, { "O", { 1.9, 0, 0 } } })
check.eq(cluster.NAtoms, 2, "Cu and O")
check.eq(cluster.NF, 3, "two Cu orbitals and one O orbital")
local want = { { -3, 0.2, 0.7 }, { 0.2, -2.5, -0.3 }, { 0.7, -0.3, -1 } }
for i = 1, 3 do
  for j = 1, 3 do check.near(Mcuo[i][j], want[i][j], 1e-14, "Cu-O cluster element " .. i .. "," .. j) end
end
-- The O of the cell to the left: its bond to Cu is the other one.
local Mleft = openMatrix({ { "O", { -1.9, 0, 0 } }, { "Cu", { 0, 0, 0 } } })
local wantLeft = { { -1, 0.4, 0.1 }, { 0.4, -3, 0.2 }, { 0.1, 0.2, -2.5 } }
for i = 1, 3 do
  for j = 1, 3 do check.near(Mleft[i][j], wantLeft[i][j], 1e-14, "O-Cu cluster element " .. i .. "," .. j) end
end
-- Only one of Cu's orbitals: the selection keeps the named one.
local Mx = openMatrix({ { "Cu", { 0, 0, 0 }, { { "d", { "y" } } } }, { "O", { 1.9, 0, 0 } } })
check.near(Mx[1][1], -2.5, 1e-14, "the y orbital's level")
check.near(Mx[1][2], -0.3, 1e-14, "its bond to O")
check.errors(function() return openMatrix({ { "Cu", { 0, 0, 0 }, { { "d", { "w" } } } } }) end,
  "Orbital w of shell d of atom Cu not found in tight binding definition!", "an orbital the shell lacks")
check.errors(function() return openMatrix({ { "Cu", { 0.5, 0, 0 } } }) end,
  "not found", "no atom at that place")
check.errors(function() return CreateClusterHamiltonian(cuo, { "open", 3 }) end,
  "for open clusters expects a list of atoms", "open without a list")
check.errors(function() return CreateClusterHamiltonian(cuo, { "open", { { "Cu", { 0, 0, 0 } } } }, NewOperator("Number", 3, 0, 0)) end,
  "Number of Fermions in tight binding Hamiltonian (2) not equal to number of Fermions in additional operator (3)",
  "open cluster with an operator of the wrong size")

-- A layer (c infinite: no periodicity along it) as a one-cell periodic cluster with a wave
-- vector: 2t (cos kx + cos ky), as for the layer with a finite c and nothing hopping along it.
local function layer(c)
  local tb = NewTightBinding()
  tb.Units = { "2Pi", "Relative" }
  tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, c }
  tb.Atoms = { { "s", { 0, 0, 0 }, { { "s", { "s" } } } } }
  tb.Hopping = { { "s.s", "s.s", { 1, 0, 0 }, { { t } } }, { "s.s", "s.s", { -1, 0, 0 }, { { t } } },
    { "s.s", "s.s", { 0, 1, 0 }, { { t } } }, { "s.s", "s.s", { 0, -1, 0 }, { { t } } } }
  return tb
end
local I3 = { "periodic", { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }
for _, c in ipairs({ { 0, 0, inf }, { 0, 0, 1 } }) do
  local Hk = OperatorToMatrix(CreateClusterHamiltonian(layer(c), I3, { { "k", { 0.5, 0.2, 0 } } }))
  check.near(Hk[1][1], 2 * t * (math.cos(0.5) + math.cos(0.2)), 1e-14, "layer at k, c[3] = " .. c[3])
  local M4 = OperatorToMatrix(CreateClusterHamiltonian(layer(c), { "periodic", { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 1 } } }))
  check.near(M4[1][2], 2 * t, 1e-14, "2 x 2 layer: both b neighbours are one cell, c[3] = " .. c[3])
end
check.eq(layer({ 0, 0, inf }).ReciprocalCell[3][3], 0, "no reciprocal vector along the infinite c")

-- A finite model (all cell vectors infinite) as a periodic cluster of one cell: its own bonds.
local dimer = NewTightBinding()
dimer.Cell = { { inf, 0, 0 }, { 0, inf, 0 }, { 0, 0, inf } }
dimer.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } }, { "B", { 1, 0, 0 }, { { "s", { "s" } } } } }
dimer.Hopping = { { "A.s", "B.s", { 1, 0, 0 }, { { t } } }, { "B.s", "A.s", { -1, 0, 0 }, { { t } } } }
local Md = OperatorToMatrix(CreateClusterHamiltonian(dimer, I3))
check.near(Md[1][2], t, 1e-14, "dimer bond")
check.near(Md[2][1], t, 1e-14, "dimer bond back")

-- Rotate of a model: the identity keeps the hoppings.
local r = Rotate(chain, { { 1 } }, { { "s", { 0, 0, 0 } } })
check.eq(r.NAtoms, 1, "rotated model")
local Hr = OperatorToMatrix(CreateClusterHamiltonian(r, ring(N)))
check.near(Hr[1][2], t, 1e-14, "rotated ring")

-- A two-orbital cell whose bonds are listed twice: Rotate by a unitary keeps the ring's levels,
-- the twice-listed bonds counted twice as in the model itself.
local pair = NewTightBinding()
pair.Name = "pair"
pair.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
pair.Atoms = { { "s", { 0, 0, 0 }, { { "s", { "a", "b" } } } } }
local hop = { { t, 0.1 }, { 0.1, -0.5 * t } } -- symmetric: its own transpose
local pos = { { 0.3, 0 }, { 0, -0.3 } }
pair.Hopping = { { "s.s", "s.s", { 0, 0, 0 }, pos }, { "s.s", "s.s", { 1, 0, 0 }, hop },
  { "s.s", "s.s", { -1, 0, 0 }, hop }, { "s.s", "s.s", { 1, 0, 0 }, hop },
  { "s.s", "s.s", { -1, 0, 0 }, hop } }
local c, s = math.cos(0.4), math.sin(0.4)
local turned = Rotate(pair, { { c, s }, { -s, c } }, { { "s", { 0, 0, 0 } } })
local before = sorted(Eigensystem(OperatorToMatrix(CreateClusterHamiltonian(pair, ring(4)))))
local after = sorted(Eigensystem(OperatorToMatrix(CreateClusterHamiltonian(turned, ring(4)))))
check.eq(#after, 8, "eight ring levels")
for i = 1, 8 do check.near(after[i], before[i], 1e-13, "rotated ring level " .. i) end
-- Both are the levels of pos + 4 hop cos q (hop symmetric, listed twice), q = 2 pi m / 4.
local exact = {}
for m = 0, 3 do
  local q = 2 * math.pi * m / 4
  local a, d, b = 0.3 + 4 * t * math.cos(q), -0.3 - 2 * t * math.cos(q), 0.4 * math.cos(q)
  local r = math.sqrt(((a - d) / 2) ^ 2 + b * b)
  exact[#exact + 1] = (a + d) / 2 - r
  exact[#exact + 1] = (a + d) / 2 + r
end
exact = sorted(exact)
for i = 1, 8 do check.near(before[i], exact[i], 1e-13, "two-orbital ring level " .. i) end

check.done()
