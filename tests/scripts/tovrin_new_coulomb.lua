-- Tovrin.NewCoulomb: the Coulomb operator of relativistic shells on interpolating functions, checked
-- against the trapezoidal double sum written out here, its errors and refusals; Tovrin.Test.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local IF = InterpolatingFunction
local mervix = args[1]

-- One s1/2 shell (modes 0 and 1): F0 n0 n1 with F0 the double sum over the interior points.
local x = { 0, 0.5, 1.5, 2.5, 4.0, 6.0 }
local P, Q = {}, {}
for i, r in ipairs(x) do
  P[i] = 2 * r * math.exp(-r)
  Q[i] = 0.05 * r * math.exp(-r)
end
local function F0()
  local sum = 0
  for i = 2, #x - 1 do
    local wi = (x[i + 1] - x[i - 1]) / 2
    local ri = P[i] * P[i] + Q[i] * Q[i]
    sum = sum + wi * wi * ri * ri / x[i]
    for j = i + 1, #x - 1 do
      local wj = (x[j + 1] - x[j - 1]) / 2
      local rj = P[j] * P[j] + Q[j] * Q[j]
      sum = sum + 2 * rj * ri * wi * wj / x[j]
    end
  end
  return sum
end
local large, small = IF.Spline(x, P), IF.Spline(x, Q)
local U = Tovrin.NewCoulomb(2, { { 0, 1 }, kappas = { -1 } }, { large }, { small })
check.eq(U.Name, "Coulomb Operator", "name")
check.truth(ops.same(U, F0() * ops.numbers(2, { 0 }) * ops.numbers(2, { 1 })), "s1/2 shell is F0 n0 n1")
check.truth(ops.same(Tovrin.NewCoulomb(2, { { 0, 1 }, kappas = { -1 } }, large, small), U),
  "single functions count as lists of one")
check.truth(ops.same(Tovrin.NewCoulomb(2, setmetatable({ { 0, 1 } }, { __index = { kappas = { -1 } } }), { large }, { small }), U),
  "kappas inherited through __index")

-- p1/2 and p3/2 sharing one radial function: a Hermitian operator on two shells.
local Upp = Tovrin.NewCoulomb(6, { { 0, 1 }, { 2, 3, 4, 5 }, kappas = { 1, -2 } }, { large, large }, { small, small })
check.truth(ops.hermitian(Upp), "two shells give a Hermitian operator")

local e = "Error in LuaCreate_Relativistic_Coulomb_Operator: "
local function new(NF, indices, L, S) return function() return Tovrin.NewCoulomb(NF, indices, L, S) end end
local short = IF.Spline({ 0, 1, 2 }, { 0, 1, 0 })
for _, c in ipairs({
  { new(2, { { 0, 1 } }, { large }, { small }), e .. "Argument 2: indices.kappas does not exist." },
  { new(4, { { 0, 1 }, { 2, 3 }, kappas = { -1 } }, { large, large }, { small, small }),
    e .. "Argument 2 : indices.kappas and indices do not have same size." },
  { new(2, { { 0, 1 }, kappas = { -1 } }, { large }, { small, small }),
    e .. "Argument 3 & 4 (1-Particle wave-functions) do not have same size." },
  { new(4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { large }, { small }),
    e .. "Argument 2 & 3 do not have same size." },
  { new(2, { kappas = {} }, {}, {}), e .. "no shells given." },
  { new(4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { large, short }, { small, small }),
    e .. "the values of shell 2 are fewer than the 6 grid points of the first function." },
  { new(4, { { 0 }, kappas = { -1 } }, { large }, { small }), e .. "index list 1 holds 1 modes, kappa -1 needs 2." },
  { new(2, { { 0, 2 }, kappas = { -1 } }, { large }, { small }), e .. "index list 1 names mode 2, the operator has 2." },
  { new(2, { { 0, 1 }, kappas = { -1 } }, { 1 }, { small }), "bad argument" },
}) do
  check.errors(c[1], c[2], c[2])
end

-- Tovrin.Test prints the matrix stored by columns; a list of another length gets the message, and
-- no cell past its end is printed.
-- What Tovrin.Test prints, between markers that leave the start-up lines out.
local function printed(call)
  local out = check.run(mervix, 'io.write("<<") io.flush() ' .. call .. ' io.write(">>")')
  return out:match("<<(.*)>>")
end
local out = printed("Tovrin.Test({1, 2, 3, 4}, 1, 1, 2, 2)")
check.truth(out:find("1.000000, 3.000000", 1, true) and out:find("2.000000, 4.000000", 1, true), "rows of the matrix")
check.truth(not out:find("foobar", 1, true), "no message for a list of the right length")
check.eq(printed("Tovrin.Test({1, 2, 3}, 1, 1, 2, 2)"), "error: foobar\n", "a short list: the message and no cell")
check.eq(printed("Tovrin.Test({}, {}, {}, 0, 5)"), "", "an empty shape prints nothing")
check.errors(function() Tovrin.Test({ 1 }, "x", 1, 1, 1) end, "number expected", "b must hold numbers")

check.done()
