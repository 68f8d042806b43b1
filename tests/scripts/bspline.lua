-- Tovrin.BSpline: the collocation matrix of the cubic interpolating B-splines, by columns.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Four points give the knots 0, 0, 0, 0, 3, 3, 3, 3: the cubic Bernstein polynomials of x / 3.
local m = Tovrin.BSpline({0, 1, 2, 3})
local bernstein = {1, 8/27, 1/27, 0, 0, 12/27, 6/27, 0, 0, 6/27, 12/27, 0, 0, 1/27, 8/27, 1}
check.eq(#m, 16, "N^2 entries")
for k = 1, 16 do check.near(m[k], bernstein[k], 1e-15, "entry " .. k) end

-- Every row of a collocation matrix sums to 1 (partition of unity), here with interior knots.
local points = {0, 0.5, 1.2, 2, 3.1, 4, 5}
local n = #points
local c = Tovrin.BSpline(points)
check.eq(#c, n * n, "seven points")
for i = 1, n do
  local row = 0
  for j = 1, n do row = row + c[i + (j - 1) * n] end
  check.near(row, 1, 1e-14, "row " .. i)
end
check.eq(c[1], 1, "B_0 at the left end")
check.eq(c[n * n], 1, "B_6 at the right end")
check.eq(#Tovrin.BSpline(2), 0, "one number: one point, too few")

-- Too few points: both messages, and an empty table.
local out, err, status = check.run(args[1], [[
local m = Tovrin.BSpline({0, 1, 2})
print(type(m), #m)
]])
check.eq(status, 0, "too few points are no error")
check.eq(out:match("Error BSpline::GenerateGrid: number of points = 3 < 4 = n%+1\nError GetKnotMatrix\ntable\t0\n$") ~= nil,
  true, "both messages, then an empty table: " .. out)

check.errors(function() return Tovrin.BSpline() end, "bad argument #1 to 'BSpline' (number expected, got no value)",
  "no points")
check.errors(function() return Tovrin.BSpline({0, "x", 2, 3}) end, "bad argument", "a point that is no number")

check.done()
