-- Dense diagonalisation for the example checks: the matrix of an operator on every determinant
-- with given occupations of groups of modes, and its eigenvalues in ascending order.
local dense = {}

-- All ways to put n electrons into the modes of a list, as lists of occupied modes.
local function choose(modes, n, from, acc, out)
  if n == 0 then
    out[#out + 1] = { table.unpack(acc) }
    return out
  end
  for k = from, #modes - n + 1 do
    acc[#acc + 1] = modes[k]
    choose(modes, n - 1, k + 1, acc, out)
    acc[#acc] = nil
  end
  return out
end

-- groups: a list of { modes, electrons }; returns the determinants as occupation strings.
function dense.determinants(NF, groups)
  local dets = { {} }
  for _, g in ipairs(groups) do
    local ways = choose(g[1], g[2], 1, {}, {})
    local grown = {}
    for _, d in ipairs(dets) do
      for _, w in ipairs(ways) do
        local occ = { table.unpack(d) }
        for _, m in ipairs(w) do occ[#occ + 1] = m end
        grown[#grown + 1] = occ
      end
    end
    dets = grown
  end
  local strings = {}
  for k, occ in ipairs(dets) do
    local bits = {}
    for m = 1, NF do bits[m] = "0" end
    for _, m in ipairs(occ) do bits[m + 1] = "1" end
    strings[k] = table.concat(bits)
  end
  return strings
end

-- Eigenvalues of H on the space of those determinants, from its full matrix.
function dense.eigenvalues(H, NF, groups)
  local terms = {}
  for k, s in ipairs(dense.determinants(NF, groups)) do terms[k] = { s, 1 } end
  local M = OperatorToMatrix(H, NewWavefunction(NF, 0, terms))
  local values = Eigensystem(M)
  return values
end

return dense
