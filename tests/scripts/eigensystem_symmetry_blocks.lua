-- Eigensystem on a sector of 26 modes split into symmetry blocks that H never mixes: the lowest
-- levels, for one and for three states and several seeds, against a dense diagonalisation of H
-- over every determinant of each block, built here from the combinations. Then a cluster of 40
-- modes whose restriction groups cut each other.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Modes 0..9 hold isolated levels 0.01 j; modes 10..25 form a ring of 16 sites with on-site
-- energy 1.6, hopping -1 and nearest-neighbour repulsion V. Three electrons. H conserves the
-- number of electrons on the isolated modes, which splits the 2600 determinants into four
-- blocks. The lowest level lies in the block without electrons on the isolated modes, whose
-- energy comes from all three moving round the ring; a start from a few hundred drawn
-- determinants settles in a block that holds an isolated electron.
local NX, NY, NE = 10, 16, 3
local NF = NX + NY
local function model(V)
  local terms = {}
  for j = 0, NX - 1 do terms[#terms + 1] = { j, -j, 0.01 * j } end
  for s = 0, NY - 1 do
    local a, b = NX + s, NX + (s + 1) % NY
    terms[#terms + 1] = { a, -a, 1.6 }
    terms[#terms + 1] = { b, -a, -1 }
    terms[#terms + 1] = { a, -b, -1 }
    if V ~= 0 then terms[#terms + 1] = { a, -a, b, -b, V } end
  end
  return NewOperator(NF, 0, terms)
end

-- Every k-subset of the modes first..last, as lists.
local function subsets(first, last, k)
  local out = {}
  local function walk(from, chosen)
    if #chosen == k then
      out[#out + 1] = { table.unpack(chosen) }
      return
    end
    for m = from, last do
      chosen[#chosen + 1] = m
      walk(m + 1, chosen)
      chosen[#chosen] = nil
    end
  end
  walk(first, {})
  return out
end

-- The ascending levels of H over the whole sector: the eigenvalues of each block's dense matrix.
local function denseLevels(H)
  local levels = {}
  for onIsolated = 0, NE do
    local dets = {}
    for _, x in ipairs(subsets(0, NX - 1, onIsolated)) do
      for _, y in ipairs(subsets(NX, NF - 1, NE - onIsolated)) do
        local d = {}
        for m = 1, NF do d[m] = "0" end
        for _, m in ipairs(x) do d[m + 1] = "1" end
        for _, m in ipairs(y) do d[m + 1] = "1" end
        dets[#dets + 1] = { table.concat(d), 1 }
      end
    end
    local basis = NewWavefunction(NF, 0, dets)
    for _, e in ipairs(Eigensystem(OperatorToMatrix(H, basis))) do levels[#levels + 1] = e end
  end
  table.sort(levels)
  return levels
end

local sector = { NF, 0, { string.rep("1", NF), NE, NE } }
local options = { { "Zero", 1e-12 } }
for _, V in ipairs({ 0, 0.4 }) do
  local H = model(V)
  local levels = denseLevels(H)
  check.eq(#levels, 2600, "V " .. V .. ": the blocks hold the whole sector")
  if V == 0 then
    -- Free fermions: the ground state puts all three on the ring levels 1.6 - 2 cos(2 pi k/16),
    -- k = 0, +1, -1; the next two levels move one to the lowest isolated mode.
    local c = math.cos(2 * math.pi / NY)
    check.near(levels[1], 3 * 1.6 - 2 - 4 * c, 1e-12, "free fermions: the dense ground level")
    check.near(levels[2], 2 * 1.6 - 2 - 2 * c, 1e-12, "free fermions: the dense first excited level")
  end
  for seed = 1, 3 do
    math.randomseed(seed)
    local what = string.format("V %g, seed %d", V, seed)
    local psi = Eigensystem(H, sector, 1, options)
    check.near(psi * H * psi, levels[1], 1e-9, what .. ": one state is the ground state")
    local psis = Eigensystem(H, sector, 3, options)
    for i = 1, 3 do
      check.near(psis[i] * H * psis[i], levels[i], 1e-9, what .. ": level " .. i .. " of three")
    end
  end
  -- Solved in the start's basis alone, the states still reach the exact levels: that basis is
  -- the whole sector.
  local fixed = Eigensystem(H, sector, 3, { { "ExpandBasis", false }, { "Zero", 1e-12 } })
  check.eq(fixed[1].N, 2600, "V " .. V .. ": the start holds every determinant of the sector")
  for i = 1, 3 do
    check.near(fixed[i] * H * fixed[i], levels[i], 1e-9, "V " .. V .. ": fixed basis, level " .. i)
  end
end

-- A NiO-like cluster: a d shell (modes 0..9) and three ligand shells, 37 electrons with 8..10 on
-- the d shell and 28..30 on the ligands. A start that fills the d shell first leaves the
-- ligands too few; the lowest eigenvalue of the dense matrix over the 5700 determinants is
-- 232.2781207067.
do
  local NF, nbath = 40, 3
  local dDn, dUp = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
  local function shell(k)
    local dn, up = {}, {}
    for m = 0, 4 do
      dn[#dn + 1] = 10 * k + 2 * m
      up[#up + 1] = 10 * k + 2 * m + 1
    end
    return up, dn
  end
  local Udd, Delta, nd = 7.3, 4.7, 8
  local F2, F4 = 0.8 * 12.234, 0.8 * 7.598
  local F0 = Udd + 2 / 63 * (F2 + F4)
  local Ed = (10 * Delta - nd * (19 + nd) * Udd / 2) / (10 + nd)
  local EL = nd * ((1 + nd) * Udd / 2 - Delta) / (10 + nd)
  local function number(up, dn, e)
    local idx, w = {}, {}
    for i = 1, 5 do
      idx[#idx + 1] = up[i]; idx[#idx + 1] = dn[i]; w[#w + 1] = e; w[#w + 1] = e
    end
    return NewOperator("Number", NF, idx, idx, w)
  end
  local H = NewOperator("U", NF, dUp, dDn, { F0, F2, F4 }) + number(dUp, dDn, Ed)
    + NewOperator("CF", NF, dUp, dDn, PotentialExpandedOnClm("Oh", 2, { 0.6 * 0.56, -0.4 * 0.56 }))
    + 0.083 * NewOperator("ldots", NF, dUp, dDn) + 0.12 * 2 * NewOperator("Sz", NF, dUp, dDn)
  for k = 1, nbath do
    local up, dn = shell(k)
    local V = PotentialExpandedOnClm("Oh", 2, { 2.06 / math.sqrt(nbath), 1.21 / math.sqrt(nbath) })
    H = H + number(up, dn, EL + (k - 1 - (nbath - 1) / 2))
      + NewOperator("CF", NF, up, dn, PotentialExpandedOnClm("Oh", 2, { 0.6 * 1.44, -0.4 * 1.44 }))
      + NewOperator("CF", NF, dUp, dDn, up, dn, V) + NewOperator("CF", NF, up, dn, dUp, dDn, V)
  end
  local R = { NF, 0, { string.rep("1", NF), 37, 37 }, { string.rep("1", 10) .. string.rep("0", 30), 8, 10 },
    { string.rep("0", 10) .. string.rep("1", 30), 28, 30 } }
  for seed = 1, 2 do
    math.randomseed(seed)
    local psi = Eigensystem(H, R, 1, { { "Restrictions", R }, { "Zero", 1e-12 } })
    check.near(psi * H * psi, 232.2781207067, 1e-11, "the 40-mode cluster, seed " .. seed)
  end
end

check.done()
