-- InterpolatingFunction: splines and B-splines built from points, evaluated, printed, combined and
-- integrated; Tovrin.Thomas.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local IF = InterpolatingFunction

local function list(t) return table.concat(t, ",") end

-- Points are sorted by x before fitting, each y staying with its x.
local f = IF.Spline({3, 1, 2}, {9, 1, 4})
check.eq(list(f.x), "1,2,3", "sorted knots")
check.eq(list(f.y), "1,4,9", "values follow their knots")
check.eq(list(f.X), list(f.x), "X is x")
check.eq(list(f.Y), list(f.y), "Y is y")
check.truth(f.x ~= f.x, "every index gives a new table")

-- A clamped spline with the true end slopes reproduces a cubic exactly.
local function cube(x) return x * x * x end
local xs, ys = {0, 0.5, 1.5, 2, 3, 4}, {}
for i, x in ipairs(xs) do ys[i] = cube(x) end
local c = IF.Spline(xs, ys, 0, 48)
for _, x in ipairs({0.1, 1.3, 2.7, 3.9}) do
  check.near(c(x), cube(x), 1e-12, "value at " .. x)
  check.near(c(x, 1), 3 * x * x, 1e-12, "slope at " .. x)
  check.near(c(x, 2), 6 * x, 1e-11, "curvature at " .. x)
  check.eq(c(x, 1, 0), c(x), "four arguments select the value at " .. x)
end
local values = c({1, 2.5})
check.eq(#values, 2, "a table of points gives a table")
check.near(values[2], cube(2.5), 1e-12, "table value")
check.near(c({2.5}, 1)[1], 3 * 2.5 * 2.5, 1e-12, "table derivative")
check.near(IF.Integrate(c, 1, 3), 20, 1e-12, "integral of x^3 from 1 to 3")
check.eq(IF.Integrate(c, 3, 1), -IF.Integrate(c, 1, 3), "reversed limits")
check.near(IF.Integrate(c), 64, 1e-12, "integral over the whole grid")
check.eq(IF.Integrate(c, 2.5, 2.5), 0, "equal limits")
check.eq(IF.Integrate(c, 7, 7), 0, "equal limits outside the knots")

-- The sum of two splines on different knots is exact on the merged knots.
local function sampled(knots, fn)
  local v = {}
  for i, x in ipairs(knots) do v[i] = fn(x) end
  return IF.Spline(knots, v)
end
local g = sampled({0, 1, 2.5, 4}, math.sin)
local h = sampled({0, 0.7, 1.9, 3.1, 4}, math.exp)
local sum, difference = g + h, g - h
for _, x in ipairs({0.3, 1, 2.2, 3.6}) do
  check.near(sum(x), g(x) + h(x), 1e-12, "sum at " .. x)
  check.near(difference(x), g(x) - h(x), 1e-12, "difference at " .. x)
  check.near((-g)(x), -g(x), 1e-15, "negation at " .. x)
end
check.eq(#sum.x, 7, "merged knots")
check.eq(tostring(g * h):match("^CubicSpline\n") ~= nil, true, "product of splines is a spline")
check.near((g ^ 2)(1), g(1) ^ 2, 1e-12, "power at a knot")
check.near((h .. g)(1.9), h(g(1.9)), 1e-12, "composition at a knot of the outer function")

-- Printouts: the stored halves of the second derivatives, or the Hermite slopes.
check.eq(tostring(IF.Spline({0, 1, 2}, {0, 1, 0})), "CubicSpline\n\nx:\ty:\ty'':\n0\t0\t0\n1\t1\t-1.5\n2\t0\t0\n",
  "natural spline printout")
local hermite = IF.HermiteCSpline({0, 1}, {0, 1})
check.eq(tostring(hermite), "CubicHermiteSpline\n\nx:\ty:\ty':\n0\t0\t1\n1\t1\t1\n", "Hermite printout")
local given = IF.HermiteCSpline({1, 0}, {1, 0}, {2, 3})
check.eq(tostring(given), "CubicHermiteSpline\n\nx:\ty:\ty':\n0\t0\t3\n1\t1\t2\n", "given slopes sorted with x")
check.eq(tostring(IF.HermiteCSpline({1, 0}, {1, 0}, {2, 3}, "ignored")), tostring(given), "a fourth argument is ignored")
check.eq(tostring(hermite + hermite):match("^CubicHermiteSpline\n") ~= nil, true, "Hermite sums stay Hermite")

-- Equality compares kind, knots and values.
check.truth(IF.Spline({0, 1, 2}, {0, 1, 0}) == IF.Spline({2, 1, 0}, {0, 1, 0}), "equal splines")
check.truth(not (IF.Spline({0, 1, 2}, {0, 1, 0}) == IF.Spline({0, 1, 2}, {0, 1, 1})), "different values")
check.truth(not (IF.HermiteCSpline({0, 1, 2}, {0, 1, 0}) == IF.Spline({0, 1, 2}, {0, 1, 0})), "different kinds")

-- A cubic B-spline fit of sin through 60 equidistant points.
local px, py = {}, {}
for i = 1, 60 do
  px[i] = (i - 1) * math.pi / 59
  py[i] = math.sin(px[i])
end
local b = IF.BSpline(px, py, 3)
local worst = 0
for k = 0, 1000 do
  local x = k * math.pi / 1000
  worst = math.max(worst, math.abs(b(x) - math.sin(x)))
end
check.truth(worst < 1e-6, "B-spline within 1e-6 of sin, worst " .. worst)
check.eq(tostring(b), "Interpolating Function", "B-spline printout")
check.eq(tostring(g + b):match("^CubicSpline\n") ~= nil, true, "a B-spline second operand")

-- Unsupported operations on a B-spline first operand print and give nothing.
local out, err, status = check.run(args[1], [[
local IF = InterpolatingFunction
local b = IF.BSpline({0, 1, 2, 3}, {0, 1, 4, 9}, 3)
local s = IF.Spline({0, 1, 2}, {0, 1, 4})
print(b + s, -b, b ^ 2, b .. s, b == IF.BSpline({0, 1, 2, 3}, {0, 1, 4, 9}, 3))
print(s < IF.Spline({0, 1, 2}, {0, 1, 5}))
print(s <= IF.Spline({0, 1, 2}, {0, 1, 5}))
]])
check.eq(status, 0, "no error: " .. err)
local message = "Error: Arithmetics for BSplines not yet implemented\n"
local function tail(text, n) return text:sub(-n) end
local want = string.rep(message, 5) .. "nil\tnil\tnil\tnil\tfalse\n"
  .. "\nWarning: Lesser comparison not yet implemented for interpolating functions. Whatever that's supposed to be.\nfalse\n"
  .. "\nWarning: Lesser or equal comparison not yet implemented for interpolating functions. Whatever that's supposed to be.\nfalse\n"
check.eq(tail(out, #want), want, "messages and no values")

-- Refusals.
check.errors(function() return IF.Spline({1, 2, 3}) end,
  "Error in SplineInterpolate expected at least two arguments, not (1)", "Spline with one argument")
check.errors(function() return IF.HermiteCSpline({1, 2, 3}) end,
  "Error in SplineInterpolate expected at least 2 arguments, not (1)", "HermiteCSpline with one argument")
check.errors(function() return IF.Spline({1, 2, 3}, {1, 2, 3}, 0) end, "expected 2 or 4 arguments and not (3)",
  "three arguments")
check.errors(function() return IF.Spline({1, 2, 3}, {1, 2, 3}, 0, 0, 0) end, "expected 2 or 4 arguments and not (5)",
  "five arguments")
check.errors(function() return IF.Spline({1, 2, 3}, {1, 2}) end,
  "Error, the length of the first table with x values (3) needs to be the same as the length of the second table with y values (2)",
  "unequal tables")
check.errors(function() return IF.HermiteCSpline({1, 2, 3}, {1, 2, 3}, {1}) end,
  "Error, the length of the first table with x values (3) needs to be the same as the length of the third table with m values (1)",
  "short slopes")
check.errors(function() return IF.Spline({1, 2, 3}, 5) end, "bad argument #2 to 'Spline' (table expected, got number)",
  "values not a table")
check.errors(function() return IF.Spline({1, "a", 3}, {1, 2, 3}) end, "number expected, got string", "a point no number")
check.errors(function() return IF.Spline({1, 2}, {1, 2}) end,
  "InterpolatingFunction.Spline: natural cubic spline: needs at least 3 points, got 2", "two points, natural")
check.errors(function() return IF.Spline({1}, {1}, 0, 0) end,
  "InterpolatingFunction.Spline: clamped cubic spline: needs at least 2 points, got 1", "one point, clamped")
check.errors(function() return IF.HermiteCSpline({1}, {1}) end,
  "InterpolatingFunction.HermiteCSpline: cubic Hermite spline: needs at least 2 points, got 1", "one point, Hermite")
check.errors(function() return IF.BSpline(1, {1, 2, 3, 4}, 3) end, "bad argument #1 to 'BSpline' (table expected, got number)",
  "B-spline points not a table")
check.errors(function() return IF.BSpline({1, 2, 3, 4}, {1, 2, 3}, 3) end, "number expected, got nil",
  "B-spline values too few")
check.errors(function() return IF.BSpline({1, 2, 3, 4}, {1, 2, 3, 4}, 0) end,
  "InterpolatingFunction.BSpline: B-spline: interpolation with degree 0 is not implemented", "degree 0")
check.errors(function() return IF.BSpline({1, 2, 3}, {1, 2, 3}, 3) end,
  "InterpolatingFunction.BSpline: B-spline: needs at least 4 points, got 3", "too few points for the degree")
check.eq(#IF.BSpline({1, 2, 3, 4}, {1, 2, 3, 4, 5}, 3).y, 4, "extra values are ignored")
check.errors(function() return IF.Integrate(c, 1) end,
  "error in InterpolatingFunction.Integrate, expected 1 or 3 arguments, got 2", "Integrate with two arguments")
check.errors(function() return IF.Integrate(c, 1, 5) end,
  "error in InterpolatingFunction.Integrate, integration limits out of interpolation range", "beyond the last knot")
check.errors(function() return IF.Integrate(c, 1, -1) end, "integration limits out of interpolation range",
  "below the first knot, reversed")
check.errors(function() return IF.Integrate({}) end, "bad argument #1 to 'Integrate' (InterpolatingFunction_Type expected",
  "Integrate of a table")
check.errors(function() return c.z end, 'Error: Interpolation function indexed with unrecognised string "z"', "f.z")
check.errors(function() return c[1] end, 'Error: Interpolation function indexed with unrecognised string "1"', "f[1]")
check.errors(function() return c[true] end, "Error: Interpolation function indexed with unrecognised type!", "f[true]")
check.errors(function() return c("a") end, "number expected, got string", "evaluation at a string")
check.errors(function() return c + 1 end, "InterpolatingFunction_Type expected, got number", "a number operand")

-- A failed product (two merged knots cannot carry a natural spline) leaves no half-made object
-- for the collector.
local two = IF.Spline({0, 1}, {0, 1}, 1, 1)
check.errors(function() return two * two end,
  "InterpolatingFunction *: natural cubic spline: needs at least 3 points, got 2", "product on two knots")
collectgarbage("collect")
collectgarbage("collect")
check.truth(true, "full collection after the failed product")

-- The finaliser called by hand detaches the object from its type.
local victim = IF.Spline({0, 1, 2}, {0, 1, 4})
getmetatable(victim).__gc(victim)
check.errors(function() return IF.Integrate(victim) end, "InterpolatingFunction_Type expected", "destroyed function")
getmetatable(IF.Spline({0, 1, 2}, {0, 1, 4})).__gc(victim)
victim = nil
collectgarbage("collect")

-- Tovrin.Thomas against a direct solve of diagonally dominant systems.
local x = Tovrin.Thomas({1}, {2, 2}, {1}, {3, 3})
check.eq(list(x), "1,1", "two rows")
local function solve(a, d, u, r)
  local n = #d
  local m = {}
  for i = 1, n do
    m[i] = {}
    for j = 1, n + 1 do m[i][j] = 0 end
    m[i][i] = d[i]
    if i > 1 then m[i][i - 1] = a[i - 1] end
    if i < n then m[i][i + 1] = u[i] end
    m[i][n + 1] = r[i]
  end
  for k = 1, n do
    local p = k
    for i = k + 1, n do if math.abs(m[i][k]) > math.abs(m[p][k]) then p = i end end
    m[k], m[p] = m[p], m[k]
    for i = k + 1, n do
      local q = m[i][k] / m[k][k]
      for j = k, n + 1 do m[i][j] = m[i][j] - q * m[k][j] end
    end
  end
  local s = {}
  for i = n, 1, -1 do
    local t = m[i][n + 1]
    for j = i + 1, n do t = t - m[i][j] * s[j] end
    s[i] = t / m[i][i]
  end
  return s
end
math.randomseed(7)
for _, n in ipairs({2, 3, 8, 25}) do
  local a, d, u, r = {}, {}, {}, {}
  for i = 1, n do
    a[i], u[i], r[i] = math.random() - 0.5, math.random() - 0.5, math.random() * 4 - 2
    d[i] = (math.random() < 0.5 and -1 or 1) * (1.1 + math.random())
  end
  local got, want = Tovrin.Thomas(a, d, u, r), solve(a, d, u, r)
  check.eq(#got, n, "one entry per row, n = " .. n)
  for i = 1, n do check.near(got[i], want[i], 1e-12, "row " .. i .. " of " .. n) end
end
check.errors(function() return Tovrin.Thomas({}, {2}, {}, {1}) end,
  "Error in Tovrin.Thomas: the diagonal b needs at least 2 entries", "one row")
check.errors(function() return Tovrin.Thomas({1}, {2, 2, 2}, {1, 1}, {1, 1, 1}) end, "#a = 1, #b = 3, #c = 2, #r = 3",
  "short sub-diagonal")
check.errors(function() return Tovrin.Thomas({1, 1}, {2, 2, 2}, {1}, {1, 1, 1}) end, "#c = 1", "short super-diagonal")
check.errors(function() return Tovrin.Thomas({1, 1}, {2, 2, 2}, {1, 1}, {1, 1}) end, "#r = 2", "short right-hand side")
check.errors(function() return Tovrin.Thomas({1}, {2, "x"}, {1}, {3, 3}) end, "number expected, got string",
  "a diagonal entry no number")

check.done()
