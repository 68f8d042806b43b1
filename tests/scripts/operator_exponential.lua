-- exp and Exp of an operator: exp(c O) with no, a real, a numeric-string or a complex factor,
-- checked against closed forms and the group law; the argument and refusal errors.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function number(NF, i, j) return NewOperator("Number", NF, i, j or i) end

-- True when every coefficient of a - b is below 1e-12.
local function same(a, b)
  local d = a - b
  d.Chop(1e-12)
  for _, n in ipairs(d.N) do if n ~= 0 then return false end end
  return d.N[0] == 0 or d.Offset == 0
end

local n0 = number(1, 0)
local half = 0.5 * n0
check.truth(same(exp(half), 1 + (math.exp(0.5) - 1) * n0), "exp(n0 / 2) = 1 + (e^0.5 - 1) n0")
check.truth(rawequal(Exp, exp) and rawequal(math.exp, exp), "Exp and math.exp are exp")
check.truth(same(math.exp(n0, 0.5), exp(half)), "a real factor")
check.truth(same(exp(n0, "0.5"), exp(half)), "a numeric string as factor")
local rotation = exp(n0, Complex.New(0, math.pi))
check.truth(same(rotation, 1 - 2 * n0), "exp(i pi n0) = 1 - 2 n0")
check.eq(exp(n0).Name, "Operator", "the result is a new operator")
check.eq(exp(NewOperator("I", 2) * 2, I).Offset.im, math.sin(2), "exp(2i) of a constant")

-- A hopping dimer: exp(O) exp(-O) is the identity.
local hop = NewOperator(2, 0, { { 0, -1, 0.7 }, { 1, -0, 0.7 }, { 0, -0, -0.2 } }) + 0.25
check.truth(same(exp(hop) * exp(hop, -1), NewOperator("I", 2)), "exp(O) exp(-O) = 1")
check.truth(same(exp(hop, 2), exp(hop) * exp(hop)), "exp(2 O) = exp(O)^2")

local refusals = {
  { function() return exp(n0, 1, 2) end, "Error, call to OperatorExp with 3 arguments, expected 1 or 2\n" },
  { function() return exp(n0, {}) end,
    "Error, call to OperatorExp with 2 arguments, first should be an operator, second is an optional real or " ..
    "complex number. Type found at position two is table\n" },
  { function() return exp(n0, nil) end, "Type found at position two is nil\n" },
  { function() return exp(NewOperator(2, 0, { { 0, -1, 1 } })) end, "Error, call to OperatorExp failed\n" },
  { function() return exp(NewOperator(2, 0, { { 0, 1, 1 } })) end, "Error, call to OperatorExp failed\n" },
}
for k, r in ipairs(refusals) do check.errors(r[1], r[2], "refusal " .. k) end

check.done()
