-- GaussianRadialFunction: r^l times a sum of Gaussians; properties, assignment, arithmetic and the
-- cubic spline of r times the function.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local GRF = GaussianRadialFunction
local New = GRF.NewGaussianRadialFunction

local function list(t) return table.concat(t, ",") end

local G = New(1, {1, 2}, {0.5, 1})
check.eq(G.N, 2, "two Gaussians")
check.eq(G.l, 1, "l")
check.eq(list(G[2]), "2,1", "the second Gaussian")
check.eq(list(G["1"]), "1,0.5", "a numeric string is an index")
check.eq(list(G.amplitudes), "1,2", "amplitudes")
check.eq(list(G.widths), "0.5,1", "widths")
check.eq(G(0), 0, "r^1 vanishes at 0")
check.near(G(1), math.exp(-0.5) + 2 * math.exp(-1), 1e-15, "value at 1")
check.near(G(2), 2 * (math.exp(-2) + 2 * math.exp(-4)), 1e-15, "value at 2")
local values = G({1, 2})
check.eq(#values, 2, "a list gives a list")
check.eq(values[2], G(2), "list value")
check.eq(tostring(G), "Gaussian Radial Function", "printout")
check.eq(New(0, {1}, {1})(0), 1, "r^0 is 1 at 0")
local single = New(0, 1.5, 0.25)
check.eq(single.N, 1, "plain numbers give one Gaussian")
check.near(single(2), 1.5 * math.exp(-1), 1e-15, "single Gaussian")

-- Assignment: index N + 1 adds (merging equal widths), indices up to N replace.
G[3] = {4, 0.5}
check.eq(G.N, 2, "equal width merges")
check.eq(list(G[1]), "5,0.5", "merged amplitude")
G[3] = {4, 3}
check.eq(G.N, 3, "new width appends")
check.eq(list(G[3]), "4,3", "appended Gaussian")
G[2] = {7, 2}
check.eq(list(G[2]), "7,2", "replaced Gaussian")
G.l = 2
check.near(G(1), 5 * math.exp(-0.5) + 7 * math.exp(-2) + 4 * math.exp(-3), 1e-14, "r^2 at 1")
G.amplitudes = {1, 1, 1}
G.widths = {1, 2, 3}
check.eq(list(G.amplitudes) .. ";" .. list(G.widths), "1,1,1;1,2,3", "lists replaced")

local H = New(1, {1, 2}, {0.5, 1})
check.errors(function() H[5] = {1, 1} end,
  "Error: Index 5 lies out of range (2) of entries of GaussianRadialFunction.", "assignment beyond N + 1")
check.errors(function() return H[3] end, "Error: Index 3 lies out of range (2) of entries of GaussianRadialFunction.",
  "index beyond N")
check.errors(function() H[1] = {1} end, "Error: Setting individual Gaussians needs the input format {amplitude, width}.",
  "a pair of one")
check.errors(function() H.N = 3 end, "index N + 1", "N is not assigned")
check.errors(function() return H.foo end,
  'Error: GaussianRadialFunctions have no property or method with name "foo".', "unknown property")
check.errors(function() return H[0] end, 'have no property or method with name "".', "index 0")
check.errors(function() return H[true] end, 'have no property or method with name "".', "a boolean key")
check.errors(function() H.foo = 1 end, 'Error: GaussianRadialFunctions have no property of method with name "foo".',
  "unknown assignment")
check.errors(function() H[0] = {1, 1} end, 'have no property of method with name "".', "assignment to 0")
check.errors(function() H.amplitudes = {1} end,
  "GaussianRadialFunction assignment: Error in GaussianRadial: Size of amplitudes vector (1) needs to equal size of widths vector (2).",
  "short amplitudes")
check.errors(function() H.widths = {1, 2, 3} end,
  "Error in GaussianRadial: Size of amplitudes vector (2) needs to equal size of widths vector (3).", "long widths")
check.eq(list(H.amplitudes) .. ";" .. list(H.widths), "1,2;0.5,1", "refused lists change nothing")
check.errors(function() return New(0, {1, 2}, {1}) end,
  "NewGaussianRadialFunction: Error in GaussianRadial: Size of amplitudes vector (2) needs to equal size of widths vector (1).",
  "unequal lists")
check.errors(function() return H("x") end, "number expected, got string", "evaluation at a string")

-- Sums and differences merge equal widths, also with a Gaussian just added from the second operand.
local A, B = New(0, {1, 2}, {1, 2}), New(0, {3, 4, 5}, {2, 7, 7})
local S, D = A + B, A - B
check.eq(list(S.amplitudes) .. ";" .. list(S.widths), "1,5,9;1,2,7", "sum")
check.eq(list(D.amplitudes) .. ";" .. list(D.widths), "1,-1,-9;1,2,7", "difference")
check.eq(list(A.amplitudes), "1,2", "operands unchanged")
for _, r in ipairs({0, 0.3, 1.1, 2}) do check.near(S(r), A(r) + B(r), 1e-15, "sum at " .. r) end
check.errors(function() return A + New(1, {1}, {1}) end,
  "Error while adding two Gaussian Functions: l1 (0) and l2 (1) need to be the same.", "sum of different l")
check.errors(function() return A - New(2, {1}, {1}) end,
  "Error while subtracting two Gaussian Functions: l1 (0) and l2 (2) need to be the same.", "difference of different l")

-- Scaling.
check.eq(list((-A).amplitudes), "-1,-2", "negation")
check.eq(list((A * 3).amplitudes), "3,6", "G * x")
check.eq(list((3 * A).amplitudes), "3,6", "x * G")
check.eq(list((A / 2).amplitudes), "0.5,1", "G / x")
local zero = 0 * A
check.eq(zero.N, 0, "0 * G has no Gaussians")
check.eq(zero.l, 0, "l kept")
check.eq(zero(1.5), 0, "the zero function")
local infinite = New(0, {1, 0}, {1, 2}) / 0
check.eq(infinite[1][1], math.huge, "G / 0: infinite amplitude")
check.truth(infinite[2][1] ~= infinite[2][1], "G / 0: NaN for a zero amplitude")
check.errors(function() return A * A end, "number expected, got GaussianRadialFunction", "two functions")
check.errors(function() return 2 / A end, "GaussianRadialFunction_Type expected, got number", "a number divided by G")

-- The cubic spline of r G(r): on the default grid r_i = i^3 2.5 / 10^6 ...
local E = New(0, {1}, {1})
local f = GRF.ToInterpolationTimesR(E)
check.eq(#f.x, 200, "200 default points")
check.eq(f.x[200], 19.7014975, "last default point")
local exact = true
for i = 0, 199 do exact = exact and f.x[i + 1] == i * i * i * 2.5 / 1000000 end
check.truth(exact, "default points")
-- ... where the integral of its square is that of r^2 exp(-2 r^2), (1/4) sqrt(pi / 8).
check.near(InterpolatingFunction.Integrate(f * f), math.sqrt(math.pi / 8) / 4, 1e-6, "integral of r^2 exp(-2 r^2)")
-- ... or on a given grid.
local g = GRF.ToInterpolationTimesR(E, {0, 1, 2, 3})
check.eq(list(g.x), "0,1,2,3", "given grid")
check.eq(g.y[3], 2 * math.exp(-4), "r times the function")
-- A grid in any order is sorted: descending, the spline is the same (it gave 3.554 at 0.5 for
-- r e^(-r^2) = 0.389 there); repeated or non-finite radii are refused.
local h = GRF.ToInterpolationTimesR(E, {3, 2, 1, 0.5, 0})
check.eq(list(h.x), "0,0.5,1,2,3", "a descending grid is sorted")
check.eq(h(0.5), 0.5 * math.exp(-0.25), "r G(r) at a knot of the sorted grid")
for _, c in ipairs({ { { 0, 1, 1, 2 }, "the x values must differ from each other, 1 appears twice" },
  { { 0, 0 / 0, 1, 2 }, "the x values must be finite numbers, got nan" },
  { { 0, 1, 1 / 0 }, "the x values must be finite numbers, got inf" } }) do
  check.errors(function() return GRF.ToInterpolationTimesR(E, c[1]) end,
    "bad argument #2 to 'ToInterpolationTimesR' (" .. c[2] .. ")", c[2])
end
check.errors(function() return GRF.ToInterpolationTimesR() end,
  "Error: GaussianRadialToCubicSpline called with 0 arguments. 1 or 2 expected, GaussianRadialFunction and optional grid.",
  "no arguments")
check.errors(function() return GRF.ToInterpolationTimesR(E, {1, 2}, 3) end, "called with 3 arguments", "three arguments")
check.errors(function() return GRF.ToInterpolationTimesR(E, {1, 2}) end,
  "ToInterpolationTimesR: natural cubic spline: needs at least 3 points, got 2", "a grid of two points")
check.errors(function() return GRF.ToInterpolationTimesR({}) end, "GaussianRadialFunction_Type expected, got table",
  "not a function")

-- The stubs warn on standard output and give nothing; the class refusals print their text too.
local out, err, status = check.run(args[1], [[
local New = GaussianRadialFunction.NewGaussianRadialFunction
local G, H = New(0, {1}, {1}), New(0, {1}, {1})
print(G == H, G == G)
print(G < H)
print(G <= H)
print(G ^ 2)
print(G .. H)
print(pcall(function() G.amplitudes = {} end))
G = nil
H = nil
collectgarbage("collect")
]])
check.eq(status, 0, "no error: " .. err)
local want = "\nWarning: Equality comparison not yet implemented for Gaussian functions.\nfalse\ttrue\n"
  .. "\nWarning: Lesser comparison not yet implemented for Gaussian functions. Whatever that's supposed to be.\nfalse\n"
  .. "\nWarning: Lesser or equal comparison not yet implemented for Gaussian functions. Whatever that's supposed to be.\nfalse\n"
  .. "\nWarning: Power not yet implemented for Gaussian functions.\nnil\n"
  .. "\nWarning: Concatination not yet implemented for Gaussian functions.\nnil\n"
  .. "Error in GaussianRadial: Size of amplitudes vector (0) needs to equal size of widths vector (1).\n"
  .. "false\tPOSITION: GaussianRadialFunction assignment: Error in GaussianRadial: Size of amplitudes vector (0) needs to equal size of widths vector (1).\n"
out = out:gsub("%S+%.lua:%d+: ", "POSITION: ")
check.eq(out:sub(-#want), want, "warnings, the printed refusal and its script error")

check.done()
