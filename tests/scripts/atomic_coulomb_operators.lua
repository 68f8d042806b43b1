-- NewOperator("AtomicU"/"AU") and ("ContinuumU"/"CU") on interpolating functions, Tovrin.AUcons,
-- Tovrin.AUconsOs, Tovrin.ListU and Tovrin.CreateContinuumSlaterIntegrals: agreement between the
-- forms, the unit operators of ListU summed with their integrals, and every error and message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local IF = InterpolatingFunction
local mervix = args[1]

-- Hydrogen 1s, 2s and 2p on a quadratic grid, with small components of 3 %.
local x = {}
for i = 0, 120 do x[#x + 1] = 40 * (i / 120) ^ 2 end
local function fn(f, factor)
  local y = {}
  for i, r in ipairs(x) do y[i] = factor * f(r) end
  return IF.Spline(x, y)
end
local P1s = function(r) return 2 * r * math.exp(-r) end
local P2s = function(r) return r * (2 - r) * math.exp(-r / 2) / (2 * math.sqrt(2)) end
local P2p = function(r) return r * r * math.exp(-r / 2) / (2 * math.sqrt(6)) end
local L1s, S1s = fn(P1s, 1), fn(P1s, 0.03)
local L2s, S2s = fn(P2s, 1), fn(P2s, 0.03)
local L2p, S2p = fn(P2p, 1), fn(P2p, 0.03)

-- s1/2 on modes 0, 1 and p3/2 on modes 2 ... 5.
local sp = { { 0, 1 }, { 2, 3, 4, 5 }, kappas = { -1, -2 } }
local pairs_sp = { { -1, { 0, 1 } }, { -2, { 2, 3, 4, 5 } } }
local full = NewOperator("AtomicU", 6, sp, { L1s, L2p }, { S1s, S2p }, { { "conserve", false } })
check.eq(full.Name, "Coulomb Operator", "name of the operator from Slater integrals")
check.truth(ops.hermitian(full), "the operator is Hermitian")
check.truth(ops.same(NewOperator("AU", 6, pairs_sp, { L1s, L2p }, { S1s, S2p }, { { "conserve", false } }), full),
  "kappa pairs and the field kappas give the same operator; AU is AtomicU")
local direct = NewOperator("AtomicU", 6, sp, { L1s, L2p }, { S1s, S2p })
check.truth(ops.same(direct, Tovrin.NewCoulomb(6, sp, { L1s, L2p }, { S1s, S2p })),
  "four arguments: the operator on the functions themselves")
local cons = NewOperator("AtomicU", 6, sp, { L1s, L2p }, { S1s, S2p }, { { "conserve", true } })
check.truth(ops.same(cons, Tovrin.AUcons(6, { { 0, 1 }, { 2, 3, 4, 5 } }, { L1s, L2p }, { S1s, S2p }, { -1, -2 })),
  "conserve true is Tovrin.AUcons")
check.truth(not ops.same(cons, full), "the occupation-conserving operator drops terms")
-- Shell numbers commute with the occupation-conserving operator.
local ns, np = ops.numbers(6, { 0, 1 }), ops.numbers(6, { 2, 3, 4, 5 })
check.truth(ops.same(cons * ns - ns * cons, 0 * ns), "AUcons keeps the s occupation")
check.truth(ops.same(cons * np - np * cons, 0 * np), "AUcons keeps the p occupation")

-- Filled s1/2, empty p1/2 and p3/2.
local shells = { { 0, 1 }, { 2, 3 }, { 4, 5, 6, 7 } }
local os = Tovrin.AUconsOs(8, shells, { L1s, L2p, L2p }, { S1s, S2p, S2p }, { -1 }, { 1, -2 })
local nA, nB = ops.numbers(8, { 0, 1 }), ops.numbers(8, { 2, 3, 4, 5, 6, 7 })
check.truth(ops.same(os * nA - nA * os, 0 * nA), "AUconsOs keeps the filled shell's occupation")
check.truth(ops.same(os * nB - nB * os, 0 * nB), "AUconsOs keeps the number in B")
local two = NewOperator("AtomicU", 8, shells, { L1s, L2p, L2p }, { S1s, S2p, S2p }, { -1 }, { 1, -2 },
  { { "1P-Operator", false } })
check.truth(ops.same(two, os), "seven arguments without 1P-Operator: the filled/empty operator")
local V = NewOperator("AtomicU", 8, shells, { L1s, L2p, L2p }, { S1s, S2p, S2p }, { -1 }, { 1, -2 }, {})
-- <b|V|b> = <1s b|U|1s b>: the expectation in the determinant of the filled pair and mode b.
local function re(z) return type(z) == "number" and z or z.Re end
local function det(modes)
  local t = {}
  for m = 0, 7 do t[m + 1] = "0" end
  for _, m in ipairs(modes) do t[m + 1] = "1" end
  return NewWavefunction(8, 0, { { table.concat(t), 1 } })
end
for _, b in ipairs({ 2, 4, 7 }) do
  local e1, psi = det({ b }), det({ 0, 1, b })
  check.near(re(e1 * (V * e1)), re(psi * (two * psi)), 1e-12, "one-particle element on mode " .. b)
end
check.near(re(det({ 0 }) * (V * det({ 0 }))), 0, 1e-15, "no mean field on the filled shell")

-- Non-relativistic: lists of lengths 1, 1, 3, 3 are an s and a p shell.
local nr = { { 0 }, { 1 }, { 2, 3, 4 }, { 5, 6, 7 } }
local U3 = NewOperator("AtomicU", 8, nr, { L1s, L2p })
check.truth(ops.hermitian(U3), "non-relativistic operator")
check.truth(ops.same(NewOperator("AtomicU", 8, nr, { L1s, L2p }, { { "conserve", true } }), U3),
  "the options of the non-relativistic form change nothing")

-- ListU: the unit operators weighted with the integrals give the ContinuumU operator; the last
-- function is the continuum shell.
local c3 = { { 0, 1 }, { 2, 3 }, { 4, 5 }, kappas = { -1, -1, -1 } }
local values, units = Tovrin.ListU(6, c3, { L1s, L2s, L1s }, { S1s, S2s, S1s })
local CU = NewOperator("ContinuumU", 6, c3, { L1s, L2s, L1s }, { S1s, S2s, S1s })
local sum, n = 0 * CU, 0
for _, v in ipairs(values) do
  for _, r in ipairs(v) do
    n = n + 1
    sum = sum + r * units[n]
  end
end
check.eq(#units, n, "one unit operator per integral and k")
check.eq(#values, 2, "two continuum tuples for two bound s shells")
check.truth(ops.same(sum, CU, 1e-12 * math.abs(values[1][1])), "weighted unit operators are the ContinuumU operator")
check.truth(ops.same(NewOperator("CU", 6, c3, { L1s, L2s, L1s }, { S1s, S2s, S1s }), CU), "CU is ContinuumU")
check.eq(select("#", Tovrin.ListU(6, c3, { L1s, L2s, L1s }, { S1s, S2s, S1s }, 0)), 1, "five arguments: one table")
local CUnr = NewOperator("ContinuumU", 6, { { 0 }, { 1 }, { 2 }, { 3 }, { 4 }, { 5 } }, { L1s, L2s, L1s })
check.truth(ops.hermitian(CUnr), "non-relativistic ContinuumU")

-- Continuum integrals: a continuum function equal to the first bound one gives R(1s 1s; 1s 2s)
-- and G0(1s, 2s) = 16/729 of hydrogen.
local kap = { -1, -1 }
local ci = Tovrin.CreateContinuumSlaterIntegrals({ L1s, L2s }, { S1s, S2s }, kap, { L1s, L2s }, { S1s, S2s }, -1)
check.eq(#ci, 2, "one entry per continuum function")
check.eq(#ci[1], 2, "two tuples")
check.near(ci[1][2][1], 16 / 729, 2e-4, "G0(1s, 2s) of hydrogen")
check.near(ci[1][1][1], values[1][1], 1e-12, "the same integral as ListU's first")
check.eq(kap[1] .. "," .. kap[2] .. "," .. #kap, "-1,-1,2", "the caller's kappas stay")
local nrci = Tovrin.CreateContinuumSlaterIntegrals({ L1s, L2p }, { 0, 1 }, { L2p }, 2)
check.eq(#nrci, 1, "non-relativistic: one continuum function")
check.eq(#nrci[1], 1, "ls {0, 1} and lC 2 leave the tuple (2, 0, 1, 1)")
check.eq(#nrci[1][1], 1, "with k = 1 alone")
check.eq(#Tovrin.CreateContinuumSlaterIntegrals({ L1s }, { 0 }, { L2s, L2p }, 0)[1], 0, "one bound shell: no tuple")

-- Messages printed on standard output.
local prelude = [[
local x = {0, 1, 2, 3, 4, 5}
local L = InterpolatingFunction.Spline(x, {0, 0.5, 0.4, 0.3, 0.2, 0.1})
local S = InterpolatingFunction.Spline(x, {0, 0.01, 0.01, 0.01, 0.01, 0.01})
]]
local function output(source)
  local out = check.run(mervix, prelude .. source)
  return out
end
-- The text appears in what the script printed (after the banner).
local function printed(out, text, what) check.truth(out:find(text, 1, true) ~= nil, what .. ": " .. out) end
local out = output([[print(select("#", Tovrin.AUcons(2, {{0, 1}}, {L}, {S})))]])
printed(out, "Error: LuaOperatorNewAtomicUOccupationConserving not implemented for non-relativistic case.0\n",
  "AUcons with 4 arguments")
out = output([[print(select("#", Tovrin.AUconsOs(2, {{0, 1}}, {L}, {S}, {-1})))]])
printed(out, "Error: LuaOperatorNewAtomicUOccupationConserving not implemented for non-relativistic case.0\n",
  "AUconsOs with 5 arguments")
out = output([[print(select("#", Tovrin.ListU(2, {{0, 1}}, {L})))]])
printed(out, "error: nonrelativistic version of ListU not yet implmented\n0\n", "ListU with 3 arguments")
out = output([[NewOperator("AtomicU", 2, {{0, 1}, kappas = {-1}}, {L, L}, {S, S}, {{"conserve", false}})]])
printed(out, 'Warning: NewOperator("AtomicU",...) number of basis funs (2) != number of indices (1)\n',
  "more functions than index lists")
out = output([[NewOperator("AtomicU", 4, {{0, 1}, {2, 3}, kappas = {-1}}, {L, L}, {S, S}, {{"conserve", false}})]])
printed(out, 'Warning: NewOperator("AtomicU",...) number of kappas (1) != number of indices (2)\n',
  "fewer kappas than index lists")
out = output([[NewOperator("CU", 2, {{0, 1}, kappas = {-1}}, {L, L}, {S, S})]])
printed(out, 'Warning: NewOperator("ContinuumU",...) number of basis funs (2) != number of indices (1)\n',
  "ContinuumU: more functions")
out = output([[Tovrin.AUcons(2, {{0, 1}}, {L, L}, {S, S}, {-1})]])
printed(out, "Warning: Tovrin.Coulomb() number of basis funs (2) != number of indices (1)\n", "AUcons: more functions")
out = output([[Tovrin.ListU(4, {{0, 1}, {2, 3}, kappas = {-1}}, {L, L}, {S, S}, 0)]])
printed(out, "Warning: Tovrin.Coulomb() number of kappas (1) != number of indices (2)\n", "ListU: fewer kappas")
out = output([[Tovrin.ListU(6, {{0, 1}, {2, 3}, {4, 5}, kappas = {-1, -1, -1}}, {L, L, L}, {S, S, S}, {1, 2, 2, 3, 3})]])
printed(out, "{1, 1\n 2, 1\n }\n", "ListU prints the selected integrals")

-- Errors.
local e = "Error in LuaOperatorNewAtomicUGeneralFunction: "
local bs = IF.BSpline({ 0, 1, 2, 3 }, { 0, 1, 4, 9 }, 3)
local function f(g, ...)
  local a = table.pack(...)
  return function() return g(table.unpack(a, 1, a.n)) end
end
local NO = NewOperator
local T = Tovrin
for _, c in ipairs({
  { f(NO, "AtomicU", 2, { { 0, 1 } }, { L1s }, { S1s }), e .. "Argument 2: indices.kappas does not exist." },
  { f(NO, "AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1 } }, { L1s, L1s }, { S1s, S1s }),
    e .. "Argument 2 : indices.kappas and indices do not have same size." },
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1 } }, { L1s }, { S1s, S1s }),
    e .. "Argument 3 & 4 (1-Particle wave-functions) do not have same size." },
  { f(NO, "AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { L1s }, { S1s }),
    e .. "Argument 2 & 3 do not have same size." },
  { f(NO, "AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { L1s }, { S1s }, { { "conserve", false } }),
    'Errorr: NewOperator("AtomicU",...) number of basis funs (1) < number of indices (2)' },
  { f(NO, "AtomicU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L1s }),
    'Errorr: NewOperator("AtomicU",...) number of basis funs (1) < number of indices (2)' },
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1 } }, { L1s }, { S1s, S1s }, { { "conserve", false } }),
    "Error in LuaOperatorNewCoulombFull: number of functions small part (2) != large part (1)" },
  { f(NO, "AtomicU", 2, { { 0, 1 } }, { L1s }, { S1s }, 1, 2),
    "Errorr: NewOperator AtomicU: wrong input parameters" },
  { f(NO, "AtomicU", 2, { { 0, 1 } }, { L1s }), "Error in NewOperator(\"AtomicU\",...): 1 index lists" },
  { f(NO, "AU", 2, { { 0, 1 }, kappas = { -1 } }, { bs }, { L1s }),
    'Error in NewOperator("AtomicU",...): small-component function 1 is not a B-spline function' },
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1 } }, {}, {}), "argument 3 should be a non-empty table" },
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1 } }, { L1s }, { S1s }, { { "nonsense", 1 } }), "nonsense" },
  -- Refusals of shells that the builders would read past.
  { f(NO, "AtomicU", 2, { { 0, 1 }, kappas = { -1, -1 } }, { L1s, L1s }, { S1s, S1s }, { { "conserve", false } }),
    'Error in NewOperator("AtomicU",...): 2 kappas for 1 index lists' },
  { f(NO, "AtomicU", 4, { { 0, 1 }, kappas = { -2 } }, { L1s }, { S1s }, { { "conserve", true } }),
    'Error in NewOperator("AtomicU",...): index list 1 holds 2 modes, kappa -2 needs 4' },
  { f(NO, "AtomicU", 2, { { 0, 2 }, kappas = { -1 } }, { L1s }, { S1s }, { { "conserve", false } }),
    'Error in NewOperator("AtomicU",...): index list 1 names mode 2, the operator has 2' },
  { f(NO, "AtomicU", 4, { { 0 }, { 1, 2, 3 } }, { L1s }),
    'Error in NewOperator("AtomicU",...): index lists 1 and 2 hold 1 and 3 modes' },
  { f(NO, "AtomicU", 4, { { 0, 1 }, { 2, 3 } }, { L1s, L1s }, { S1s, S1s }, { -1 }, { -2 }, {}),
    'Error in NewOperator("AtomicU",...): index list 2 holds 2 modes, kappa -2 needs 4' },
  { f(NO, "AtomicU", 2, { { 0, 1 }, { 2, 3 }, { 4, 5 } }, { L1s, L1s, L1s }, { S1s, S1s, S1s }, { -1 }, { -1, -1 }, {}),
    "index list 2 names mode 2, the operator has 2" },
  { f(NO, "ContinuumU", 2, {}), 'Error in NewOperator("ContinuumU",...): 3 or 4 arguments expected; got 2' },
  { f(NO, "CU", 2, {}, {}, {}, {}), 'Error in NewOperator("ContinuumU",...): 3 or 4 arguments expected; got 5' },
  { f(NO, "CU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { L1s }, { S1s }),
    'Errorr: NewOperator("ContinuumU",...) number of basis funs (1) < number of indices (2)' },
  { f(NO, "CU", 2, { { 0, 1 }, kappas = { -1 } }, { L1s }, { S1s, S1s }),
    "Error in LuaOperatorNewCoulombFull: number of functions small part (2) != large part (1)" },
  { f(NO, "CU", 2, { kappas = { -1 } }, {}, {}), 'Error in NewOperator("ContinuumU",...): 1 kappas for 0 index lists' },
  { f(NO, "CU", 2, { kappas = {} }, {}, {}), 'Error in NewOperator("ContinuumU",...): no radial functions given' },
  { f(NO, "CU", 2, { { 0 }, { 1 } }, {}), 'Errorr: NewOperator("ContinuumU",...) number of basis funs (0) < number of indices (1)' },
  { f(T.AUcons, 2, {}), "Error in Tovrin.NewCoulomb: 3 or 5 arguments expected; got 2" },
  { f(T.AUcons, 2, {}, {}, {}, {}, {}), "Error in Tovrin.NewCoulomb: 3 or 5 arguments expected; got 6" },
  { f(T.AUcons, 4, { { 0, 1 }, { 2, 3 } }, { L1s }, { S1s }, { -1, -1 }),
    "Errorr: Tovrin.Coulomb() number of basis funs (1) < number of indices (2)" },
  { f(T.AUcons, 2, { { 0, 1 } }, { L1s }, { S1s }, { -1, -1 }), "Error in Tovrin.AUcons: 2 kappas for 1 index lists" },
  { f(T.AUcons, 2, {}, {}, {}, {}), "Error in Tovrin.AUcons: no radial functions given" },
  { f(T.AUcons, 2, { { 0, 1 } }, { L1s }, { S1s, S1s }, -1),
    "Error in LuaOperatorNewCoulombFull: number of functions small part (2) != large part (1)" },
  { f(T.AUconsOs, 2, {}, {}), "Error in LuaOperatorNewAtomicUOccupationConservingOneShell: 4 to 6 arguments expected; got 3" },
  { f(T.AUconsOs, 2, {}, {}, {}, {}, {}, {}),
    "Error in LuaOperatorNewAtomicUOccupationConservingOneShell: 4 to 6 arguments expected; got 7" },
  { f(T.AUconsOs, 4, { { 0, 1 } }, { L1s }, { S1s }, { -1 }, { -1 }), "Error in Tovrin.AUconsOs: 2 kappas for 1 index lists" },
  { f(T.ListU, 2, {}), "Error in Tovrin.ListU: 3 to 5 arguments expected; got 2" },
  { f(T.ListU, 2, {}, {}, {}, {}, {}), "Error in Tovrin.ListU: 3 to 5 arguments expected; got 6" },
  { f(T.ListU, 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }, { L1s }, { S1s }),
    "Errorr: Tovrin.Coulomb() number of basis funs (1) < number of indices (2)" },
  { f(T.ListU, 2, { { 0, 1 }, kappas = { -1 } }, { L1s }, { S1s }, { 1, 1, 1 }),
    "Error in Tovrin.ListU: the selection (argument 5) needs 5 entries; got 3" },
  { f(T.ListU, 2, { kappas = {} }, {}, {}), "Error in Tovrin.ListU: no radial functions given" },
  { f(T.CreateContinuumSlaterIntegrals, 1, 2, 3), "Error in LuaCreateContinuumSlaterIntegrals: 4 or 6 arguments expected; got 3" },
  { f(T.CreateContinuumSlaterIntegrals, { L1s }, { 0, 1 }, { L2s }, 0),
    "Error in LuaCreateContinuumSlaterIntegrals: 2 bound shells for 1 bound functions" },
  { f(T.CreateContinuumSlaterIntegrals, {}, {}, { L2s }, 0), "Error in LuaCreateContinuumSlaterIntegrals: no bound functions given" },
  { f(T.CreateContinuumSlaterIntegrals, { L1s }, { S1s }, { -1, -1 }, { L2s }, { S2s }, -1),
    "Error in LuaCreateContinuumSlaterIntegrals: 2 bound shells for 1 bound functions" },
  { f(T.CreateContinuumSlaterIntegrals, { L1s }, { 0 }, { 3 }, 0), "bad argument" },
}) do
  check.errors(c[1], c[2], c[2])
end

check.done()
