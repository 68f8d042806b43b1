-- GetSlaterIntegrals: the keys of the integrals of named orbitals, hydrogen values from cubic
-- splines, relativistic tables and B-splines, the warning and the errors.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local IF = InterpolatingFunction

local function hydrogen(name, r)
  if name == "1s" then return 2 * r * math.exp(-r) end
  if name == "2s" then return r * (2 - r) * math.exp(-r / 2) / (2 * math.sqrt(2)) end
  if name == "2p" then return r * r * math.exp(-r / 2) / (2 * math.sqrt(6)) end
  return 0
end
local function grid(n, R)
  local x = {}
  for i = 0, n - 1 do x[#x + 1] = R * (i / (n - 1)) ^ 2 end
  return x
end
local x = grid(240, 60)
local function spline(name, points, bspline)
  local y = {}
  for i, r in ipairs(points) do y[i] = hydrogen(name, r) end
  if bspline then return IF.BSpline(points, y, 7) end
  return IF.Spline(points, y)
end
local function keys(t)
  local list = {}
  for k in pairs(t) do list[#list + 1] = k end
  table.sort(list)
  return list
end

-- 1s and 2s: six integrals cover all sixteen orders of the names, each with k = 0 only.
local s = GetSlaterIntegrals({ "1s", "2s" }, { spline("1s", x), spline("2s", x) })
check.eq(#keys(s), 16, "sixteen keys")
check.eq(keys(s)[1], "1s 1s 1s 1s", "first key")
check.eq(keys(s)[16], "2s 2s 2s 2s", "last key")
for _, k in ipairs(keys(s)) do check.eq(#keys(s[k]), 1, k .. " holds one k") end
check.eq(s["1s 2s 1s 2s"][0], s["2s 1s 2s 1s"][0], "F0 under both orders")
check.eq(s["1s 1s 2s 2s"][0], s["1s 2s 2s 1s"][0], "G0 under both orders")
check.near(s["1s 1s 1s 1s"][0], 5 / 8, 2e-3, "F0(1s,1s)")
check.near(s["1s 2s 1s 2s"][0], 17 / 81, 2e-3, "F0(1s,2s)")
check.near(s["1s 1s 2s 2s"][0], 16 / 729, 2e-3, "G0(1s,2s)")
local withOption = GetSlaterIntegrals({ "1s", "2s" }, { spline("1s", x), spline("2s", x) }, { { "Nweights", 8 } })
check.eq(withOption["1s 2s 1s 2s"][0], s["1s 2s 1s 2s"][0], "Nweights changes nothing for splines")

-- p1/2 and p3/2 with one radial function: the keys and their k lists.
local p, zero = spline("2p", x), spline("none", x)
local r = GetSlaterIntegrals({ "2p1/2", "2p3/2" }, { p, p }, { zero, zero })
check.eq(table.concat(keys(r["2p3/2 2p3/2 2p3/2 2p3/2"]), ","), "0,2", "p3/2 p3/2 holds k 0 and 2")
check.eq(table.concat(keys(r["2p1/2 2p1/2 2p1/2 2p1/2"]), ","), "0", "p1/2 p1/2 holds k 0")
check.eq(table.concat(keys(r["2p1/2 2p1/2 2p3/2 2p3/2"]), ","), "2", "p1/2 p3/2 exchange holds k 2")
check.near(r["2p3/2 2p3/2 2p3/2 2p3/2"][0], 93 / 512, 2e-3, "F0(2p,2p) from relativistic tables")
check.near(r["2p3/2 2p3/2 2p3/2 2p3/2"][2], 45 / 512, 2e-3, "F2(2p,2p) from relativistic tables")

-- B-splines, non-relativistic and relativistic.
local xb = grid(100, 60)
local b1, b2 = spline("1s", xb, true), spline("2p", xb, true)
local nb = GetSlaterIntegrals({ "1s", "2p" }, { b1, b2 })
check.near(nb["1s 2p 1s 2p"][0], 59 / 243, 1e-6, "F0(1s,2p) from B-splines")
check.near(nb["1s 1s 2p 2p"][1], 112 / 2187, 1e-6, "G1(1s,2p) from B-splines")
local bz = spline("none", xb, true)
local rb = GetSlaterIntegrals({ "1s", "2p3/2" }, { b1, b2 }, { bz, bz }, { { "Nweights", 8 } })
check.near(rb["2p3/2 2p3/2 2p3/2 2p3/2"][2], 45 / 512, 1e-6, "F2(2p,2p) from relativistic B-splines")

-- Counts and errors.
local out = check.run(args[1], [[
local IF = InterpolatingFunction
local f = IF.Spline({0, 1, 2, 3}, {0, 1, 0.5, 0})
local t = GetSlaterIntegrals({"1s", "2s"}, {f, f, f})
io.write("<<", t["2s 2s 2s 2s"] and "ok" or "missing", ">>")
]])
check.truth(out:find("Warning: LuaGetSlaterIntegrals number of basis funs (3) != number of indices (2)\n", 1, true),
  "more functions than names warns")
check.truth(out:find("<<ok>>", 1, true), "and goes on")
local f = spline("1s", x)
check.errors(function() GetSlaterIntegrals({ "1s", "2s", "3s" }, { f, f }) end,
  "Errorr: LuaGetSlaterIntegrals number of basis funs (2) < number of indices (3)\n", "more names than functions")
check.errors(function() GetSlaterIntegrals({ "1s" }, { f }, { f, f }) end,
  "Error in LuaGetSlaterIntegrals: number of functions small part (2) != large part (1)\n", "small and large differ")
check.errors(function() GetSlaterIntegrals({ "1s" }) end,
  "Error in LuaGetSlaterIntegrals: 2 or 3 arguments expected; got 1", "one argument")
check.errors(function() GetSlaterIntegrals({ "1s" }, { f }, { { "Nweight", 8 } }) end, "Nweights",
  "an unknown option lists the accepted one")
check.errors(function() GetSlaterIntegrals({}, {}, {}) end, "Error in LuaGetSlaterIntegrals: no functions given",
  "no functions")
check.errors(function() GetSlaterIntegrals({ "1s" }, { 3 }) end, "bad argument", "a function that is none")

check.done()
