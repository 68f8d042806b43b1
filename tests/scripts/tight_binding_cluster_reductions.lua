-- The cluster forms of Dasok.ExtendedLigandField and BlockBandDiagonalize: a finite FeO2 cluster
-- reduced around its Fe atom (the reduced model, its atoms and T) and the refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local inf = math.huge
local d5 = { "a", "b", "c", "d", "e" }
local function diag(n, v)
  local m = {}
  for i = 1, n do
    m[i] = {}
    for j = 1, n do m[i][j] = (i == j) and v or 0 end
  end
  return m
end
-- Different couplings to the two O atoms.
local t = {}
for i = 1, 5 do t[i] = { 0.1 * i, 0.2, -0.3 + 0.05 * i } end
local t2 = {}
for i = 1, 5 do t2[i] = { 0.2, -0.1 * i, 0.03 * i * i } end
local function transpose(m)
  local r = {}
  for j = 1, #m[1] do
    r[j] = {}
    for i = 1, #m do r[j][i] = m[i][j] end
  end
  return r
end

local function model(cell)
  local tb = NewTightBinding()
  tb.Name = "FeO2"
  tb.Cell = cell
  tb.Atoms = { { "O", { -1, 0, 0 }, { { "2p", { "x", "y", "z" } } } },
    { "Fe", { 0, 0, 0 }, { { "3d", d5 } } },
    { "O", { 1, 0, 0 }, { { "2p", { "x", "y", "z" } } } } }
  local O1, Fe, O2 = { "O.2p", { -1, 0, 0 } }, { "Fe.3d", { 0, 0, 0 } }, { "O.2p", { 1, 0, 0 } }
  tb.Hopping = { { Fe, Fe, { 0, 0, 0 }, diag(5, 0.5) }, { O1, O1, { 0, 0, 0 }, diag(3, -2) },
    { O2, O2, { 0, 0, 0 }, diag(3, -3) },
    { Fe, O1, { -1, 0, 0 }, t }, { O1, Fe, { 1, 0, 0 }, transpose(t) },
    { Fe, O2, { 1, 0, 0 }, t2 }, { O2, Fe, { -1, 0, 0 }, transpose(t2) } }
  return tb
end
local cluster = model({ { inf, 0, 0 }, { 0, inf, 0 }, { 0, 0, inf } })
check.eq(cluster.NF, 11, "eleven orbitals")
local fe = { "Fe", { 0, 0, 0 }, { { "3d", d5 } } }

-- The extended ligand field around Fe: five unchanged orbitals and one filled ligand shell, which
-- holds the three ligand combinations that Fe couples to.
local reduced, T = Dasok.ExtendedLigandField(cluster, fe)
check.eq(type(reduced), "userdata", "a new tight-binding model")
check.eq(reduced.NF, 8, "the shell and one ligand shell")
check.eq(reduced.Atoms[1][1], "unchanged", "the unchanged atom")
check.eq(reduced.Atoms[2][1], "Lval1", "the ligand atom")
check.eq(#T, 8, "T has a row per new orbital")
check.eq(#T[1], 11, "and a column per orbital of the cluster")
-- Fe is the second atom: its first orbital is column 4 of the cluster.
check.near(T[1][4], 1, 1e-12, "the first rows are Fe's own orbitals")
local two, Te = Dasok.ExtendedLigandField(cluster, fe, { { "filledLigands", 2 }, { "emptyLigands", 1 }, { "hasSpin", true } })
check.eq(#Te, 10, "a second filled shell, no empty ligands")
check.eq(two.Atoms[3][1], "Lval2", "a second, partial ligand shell")
check.eq(#two.Atoms[3][3][1][2], 2, "keeps both its orbitals")

-- The block band reduction from Fe: the ligand chain as new atoms.
local chain, Tc = BlockBandDiagonalize(cluster, { fe })
check.eq(type(chain), "userdata", "a new tight-binding model")
check.eq(chain.Atoms[1][1], "Fe", "the listed atom first")
check.eq(chain.NF, #Tc, "as many orbitals as T has rows")
check.eq(chain.NF, 10, "the part of the cluster that Fe reaches")
check.eq(chain.Atoms[2][1], "Ligand_1", "a deflated block is one ligand atom")
check.eq(chain.Atoms[2][3][1][1], "X3", "with one shell X3")
check.eq(chain.Atoms[3][3][1][1], "X2", "and the next one X2")
check.eq(select("#", BlockBandDiagonalize(cluster, { fe }, { { "ReturnT", false } })), 1, "without T")

-- Refusals.
local periodic = model({ { 3, 0, 0 }, { 0, 3, 0 }, { 0, 0, 3 } })
check.errors(function() return Dasok.ExtendedLigandField(periodic, fe) end,
  "Error: ExtendedLigandField only implemented for non periodic structures |a|=|b|=|c|=INFINITY", "periodic model")
check.errors(function()
  return Dasok.ExtendedLigandField(cluster, { "Fe", { 0, 0, 0 }, { { "3d", d5 }, { "4s", { "s" } } } })
end, "Error: ExtendedLigandField only implemented for unchanged atoms with only one shell.", "two shells")
check.errors(function() return Dasok.ExtendedLigandField(cluster, { "Fe", { 5, 0, 0 }, { { "3d", d5 } } }) end,
  "Error: ExtendedLigandField failed to reduce the tight-binding model around atom Fe: the atom Fe is not part of "
  .. "the model", "an atom not in the cluster")
check.errors(function() return BlockBandDiagonalize(cluster, 3) end,
  "Error BlockBandDiagonalize expects a list of atoms to include for tight binding Hamiltonians", "no atom list")
check.errors(function() return BlockBandDiagonalize(periodic, { fe }) end,
  "Error BlockBandDiagonalize only implemented for non periodic structures |a|=|b|=|c|=INFINITY", "periodic cluster")
check.errors(function() return BlockBandDiagonalize(cluster, { fe, { "O", { 1.002, 0, 0 }, { { "2p", { "x" } } } } }) end,
  "Atom, Shell and orbital at position 5 not found in TB structure", "an orbital that is not there")

check.done()
