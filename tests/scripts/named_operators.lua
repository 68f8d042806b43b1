-- NewOperator by name for the angular operators of a shell: algebra that holds for any
-- correct angular momentum, the basis option and its default rule, and every refusal.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local same = ops.same

local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local function Y(name) return NewOperator(name, 10, up, dn) end
local Lx, Ly, Lz, Lp, Lm = Y("Lx"), Y("Ly"), Y("Lz"), Y("Lplus"), Y("Lmin")
local Sx, Sy, Sz, Sp, Sm = Y("Sx"), Y("Sy"), Y("Sz"), Y("Splus"), Y("Smin")
local Jx, Jy, Jz = Y("Jx"), Y("Jy"), Y("Jz")

-- Commutators and squares of the spherical-harmonics forms.
for _, v in ipairs({ { "L", Lx, Ly, Lz, Lp, Lm, Y("Lsqr") }, { "S", Sx, Sy, Sz, Sp, Sm, Y("Ssqr") },
  { "J", Jx, Jy, Jz, Y("Jplus"), Y("Jmin"), Y("Jsqr") } }) do
  local n, X, Yc, Z, P, M, Sq = table.unpack(v)
  check.truth(same(P * M - M * P, 2 * Z), "[" .. n .. "+, " .. n .. "-] = 2 " .. n .. "z")
  check.truth(same(Z * P - P * Z, P), "[" .. n .. "z, " .. n .. "+] = " .. n .. "+")
  check.truth(same(X, 0.5 * (P + M)), n .. "x = (" .. n .. "+ + " .. n .. "-)/2")
  check.truth(same(Yc * Yc, -0.25 * (P - M) * (P - M)), n .. "y^2 = -(" .. n .. "+ - " .. n .. "-)^2/4")
  check.truth(same(Sq, X * X + Yc * Yc + Z * Z), n .. "^2 = " .. n .. "x^2 + " .. n .. "y^2 + " .. n .. "z^2")
  check.truth(ops.hermitian(X) and ops.hermitian(Yc) and ops.hermitian(Sq), n .. " components are Hermitian")
end
check.truth(same(Jx, Lx + Sx) and same(Jz, Lz + Sz), "J = L + S")
check.truth(same(Lz, ops.numbers(10, up, function(k) return k - 3 end) + ops.numbers(10, dn, function(k) return k - 3 end)),
  "Lz is m on both spins")
check.truth(same(Y("S^2"), Y("S2")) and same(Y("L^2"), Y("Lsqr")) and same(Y("J2"), Y("Jsqr")), "aliases of the squares")
-- l.s commutes with J but not with L; Q is traceless; T and Q are Hermitian.
local ls = Y("ldots")
check.truth(same(ls * Jz - Jz * ls, 0 * Jz) and same(ls * Jx - Jx * ls, 0 * Jx), "[l.s, J] = 0")
check.truth(not same(ls * Lz - Lz * ls, 0 * Lz), "[l.s, Lz] is not 0")
check.truth(same(Y("Qxx") + Y("Qyy") + Y("Qzz"), 0 * Lz), "Qxx + Qyy + Qzz = 0")
check.truth(same(Y("Qx"), Y("Qxx")) and same(Y("Qzy"), Y("Qyz")) and same(Y("Qyx"), Y("Qxy")), "Q aliases")
for _, name in ipairs({ "Tx", "Ty", "Tz", "Tsqr", "Qxy", "Qxz" }) do
  check.truth(ops.hermitian(Y(name)), name .. " is Hermitian")
end
check.truth(same(Y("Tx"), 0.5 * (Y("Tplus") + Y("Tmin"))), "Tx = (T+ + T-)/2")

-- Spin is the same in every orbital basis; the S members take lists of any length.
for _, basis in ipairs({ "K", "Z", "P", "BasisY", "CubicHarmonics", "TesseralHarmonicsZ" }) do
  check.truth(NewOperator("Sz", 10, up, dn, { { "basis", basis } }) == Sz, "Sz in basis " .. basis)
end
check.truth(NewOperator("Sz", 10, up, dn, { { "BASIS", "Y" } }) == Sz, "option names ignore case")
check.truth(NewOperator("Sz", 10, up, dn, {}) == Sz, "an empty option list keeps the default")
check.truth(same(NewOperator("Sx", 4, { 0, 1 }, { 2, 3 }),
  0.5 * NewOperator(4, 0, { { 0, -2, 1 }, { 2, -0, 1 }, { 1, -3, 1 }, { 3, -1, 1 } })), "Sx of two orbitals")

-- j-jz basis, chosen by the default rule (6 = 4 + 2): Jz is mj on every mode, l.s is l/2 on
-- j = l + 1/2 and -(l+1)/2 on j = l - 1/2.
local jmin, jplus = { 0, 1, 2, 3 }, { 4, 5, 6, 7, 8, 9 }
local function J(name) return NewOperator(name, 10, jmin, jplus) end
local mj = ops.numbers(10, jmin, function(k) return k - 2.5 end) + ops.numbers(10, jplus, function(k) return k - 3.5 end)
check.truth(same(J("Jz"), mj), "Jz in j-jz is mj")
check.truth(same(NewOperator("Jz", 10, jmin, jplus, { { "basis", "jjz" } }), mj), "explicit jjz")
check.truth(same(J("Lz") + J("Sz"), mj), "Lz + Sz = Jz in j-jz")
check.truth(same(J("ldots"), ops.numbers(10, jplus, function() return 1 end) - 1.5 * ops.numbers(10, jmin)), "l.s in j-jz")
check.truth(same(J("Lplus") * J("Lmin") - J("Lmin") * J("Lplus"), 2 * J("Lz")), "[L+, L-] = 2 Lz in j-jz")
check.truth(same(J("Ssqr"), J("Sx") * J("Sx") + J("Sy") * J("Sy") + J("Sz") * J("Sz")), "S^2 in j-jz")

-- Refusals, in the order of the checks.
local cases = {
  { function() return NewOperator("Lz", 0, {}, {}) end, "Angular momentum operator acting on zero fermions is not defined" },
  { function() return NewOperator("Lz", 10, up, dn, { { "basis", "JJZ" } }) end,
    "Unrecognized value for basis JJZ, use SphericalHarmonicsY, TesseralHarmonicsZ, KubicHarmonicsK, PyramidalHarmonicsP, or jjz\n" },
  { function() return NewOperator("Lz", 10, { 0, 2, 10 }, { 1, 3, 5 }) end, "First index contains a refference outside the range [0,9]" },
  { function() return NewOperator("Lz", 10, { 0, 2, 4 }, { 1, 3, 10 }) end, "Second index contains a refference outside the range [0,9]" },
  { function() return NewOperator("Lz", 10, { 0, -1, 4 }, { 1, 3, 5 }) end, "(element 2: integer expected, got -1 (outside 0..65535))" },
  { function() return NewOperator("Lx", 6, { 0, 1 }, { 2, 3 }) end, "Error in LuaOperatorNewLx, Lenght of IndexUp (2) is not equal to 2l+1\n" },
  { function() return NewOperator("Jy", 6, { 0, 1, 2 }, { 3 }) end,
    "Error in LuaOperatorNewJy, Lenght of IndexUp (3) is not equal to lenght of IndexDn (1)\n" },
  { function() return NewOperator("Lz", 9, { 0, 1, 2 }, { 3, 4, 5, 6, 7 }) end,
    "Error in LuaOperatorNewLz, Lenght of IndexJmin (3) is not equal to 2l\n" },
  { function() return NewOperator("Tz", 9, { 0, 1, 2, 3 }, { 4, 5, 6, 7, 8 }, { { "basis", "jjz" } }) end,
    "Error in LuaOperatorNewTz, 2 plus the lenght of IndexJmin (4) is not equal to lenght of IndexJplus (5)\n" },
  { function() return NewOperator("Tz", 10, jmin, jplus) end, "Error in LuaOperatorNewTz, the operator is not yet implemented in the basis jjz" },
  { function() return NewOperator("Qxy", 10, up, dn, { { "basis", "K" } }) end, "Error in LuaOperatorNewQxy, the operator is not yet implemented in the basis KubicHarmonicsK" },
  { function() return NewOperator("Lz", 10, up, dn, { { "basis", "Z" } }) end, "LuaOperatorNewLz, the operator is not yet implemented" },
  { function() return NewOperator("Sz", 10, up, dn, { { "bases", "Y" } }) end, "Unrecognized option" },
  { function() return NewOperator("Sz", 10, up) end, "Error in LuaOperatorNewSz, expected the arguments NF, IndexUp, IndexDn" },
  { function() return NewOperator("Sz", 10, up, dn, 5) end, "got 4 arguments" },
  { function() return NewOperator("Sz", 10, 3, dn) end, "table expected" },
}
for k, case in ipairs(cases) do check.errors(case[1], case[2], "refusal " .. k) end

check.done()
