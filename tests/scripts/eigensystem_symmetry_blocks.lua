-- Eigensystem on a sector of 26 modes split into symmetry blocks that H never mixes: the lowest
-- levels, for one and for three states and several seeds, against a dense diagonalisation of H
-- over every determinant of each block, built here from the combinations.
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

check.done()
