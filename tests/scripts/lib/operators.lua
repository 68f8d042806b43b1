-- Helpers of the operator script tests: approximate equality and number operators.
local M = {}

-- True when every coefficient of A - B is below tol (1e-12 by default).
function M.same(A, B, tol)
  local D = A - B
  D.Chop(tol or 1e-12)
  if D.Offset ~= 0 then return false end
  for _, n in pairs(D.N) do if n ~= 0 then return false end end
  return true
end

-- Sum over the listed modes of weight(k) n(mode k); weight 1 by default.
function M.numbers(NF, modes, weight)
  local terms = {}
  for k, m in ipairs(modes) do terms[#terms + 1] = { m, -m, weight and weight(k) or 1 } end
  return NewOperator(NF, 0, terms)
end

function M.hermitian(O)
  local H = O * 1
  H.CT()
  return M.same(H, O)
end

return M
