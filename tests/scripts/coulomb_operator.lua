-- NewOperator("U", ...): the one-, two- and four-shell forms, orbital and relativistic, checked
-- against the monopole term F0 N(N-1)/2, rotational invariance and Hermiticity; every refusal.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local same = ops.same

local function N(NF, modes) return ops.numbers(NF, modes) end
local function pairsEnergy(NF, modes, F0) -- F0 times the number of electron pairs
  local n = N(NF, modes)
  return 0.5 * F0 * (n * n - n)
end

-- s shell and s1/2 shell: F0 n0 n1, one term of length 4.
local s = NewOperator("U", 2, { 0 }, { 1 }, { 1.7 })
check.truth(s == 1.7 * N(2, { 0 }) * N(2, { 1 }), "s shell is F0 n_up n_dn")
check.eq(s.N[4], 1, "one length-4 term")
check.eq(s.Name, "Coulomb Operator", "name")
check.truth(same(NewOperator("U", 2, { 0, 1 }, -1, { 1.7 }), s), "s1/2 shell")
check.truth(same(NewOperator("U", 2, { 0, 1 }, 1, { 1.7 }), s), "p1/2 shell, kappa 1")
check.truth(same(NewOperator("U", 2, { 0, 1 }, 1.9, { 1.7 }), s), "kappa is cut towards zero")

-- Monopole parts: F0 alone is F0 times the number of pairs, within and between shells.
local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
local all = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }
check.truth(same(NewOperator("U", 10, up, dn, { 2, 0, 0 }), pairsEnergy(10, all, 2)), "d shell F0")
check.truth(same(NewOperator("U", 6, { 0, 1, 2, 3, 4, 5 }, -3, { 2, 0, 0 }), pairsEnergy(6, { 0, 1, 2, 3, 4, 5 }, 2)),
  "d5/2 shell F0")
local p1, p2, d1, d2 = { 10, 11, 12 }, { 13, 14, 15 }, up, dn
check.truth(same(NewOperator("U", 16, p1, p2, d1, d2, { 3, 0 }, { 0, 0 }),
  3 * N(16, { 10, 11, 12, 13, 14, 15 }) * N(16, all)), "p-d direct F0 is F0 Np Nd")
check.truth(same(NewOperator("U", 4, { 0, 1 }, -1, { 2, 3 }, 1, { 3 }, { 0 }), 3 * N(4, { 0, 1 }) * N(4, { 2, 3 })),
  "s1/2-p1/2 direct F0")

-- Higher Slater integrals: Hermitian, invariant under rotations and spin rotations.
local Ud = NewOperator("U", 10, up, dn, { 0, 0.8, 0.5 })
local Lx, Lz, S2 = NewOperator("Lx", 10, up, dn), NewOperator("Lz", 10, up, dn), NewOperator("Ssqr", 10, up, dn)
check.truth(ops.hermitian(Ud), "d shell U is Hermitian")
check.truth(same(Ud * Lx - Lx * Ud, 0 * Lx) and same(Ud * Lz - Lz * Ud, 0 * Lz), "[U, L] = 0")
check.truth(same(Ud * S2 - S2 * Ud, 0 * S2), "[U, S^2] = 0")
local Upd = NewOperator("U", 16, p1, p2, d1, d2, { 0, 0.7 }, { 0.4, 0.3 })
local Lpd = NewOperator("Lx", 16, p1, p2) + NewOperator("Lx", 16, d1, d2)
check.truth(ops.hermitian(Upd) and same(Upd * Lpd - Lpd * Upd, 0 * Lpd), "p-d U with exchange commutes with Lx")
local jz = ops.numbers(6, { 0, 1, 2, 3, 4, 5 }, function(k) return k - 3.5 end)
local Ur = NewOperator("U", 6, { 0, 1, 2, 3, 4, 5 }, -3, { 0, 0.6, 0.2 })
check.truth(ops.hermitian(Ur) and same(Ur * jz - jz * Ur, 0 * jz), "d5/2 U is Hermitian and conserves Jz")

-- The four-shell forms with one shell four times are the one-shell operator; options.
local pu, pd = { 0, 2, 4 }, { 1, 3, 5 }
local Up = NewOperator("U", 6, pu, pd, { 1, 0.4 })
check.truth(same(NewOperator("U", 6, pu, pd, pu, pd, pu, pd, pu, pd, { 1, 0.4 }), Up), "four equal p shells")
check.truth(NewOperator("U", 6, pu, pd, { 1, 0.4 }, { { "basis", "Z" } }) == Up, "basis Z gives the same operator")
check.truth(NewOperator("U", 6, pu, pd, { 1, 0.4 }, {}) == Up, "an empty option list")
local M = { 0, 1, 2, 3, 4, 5 }
check.truth(same(NewOperator("U", 6, M, -3, M, -3, M, -3, M, -3, { 0, 0.6, 0.2 }), Ur), "four equal d5/2 shells")
check.eq(NewOperator("U", 6, { 0, 1 }, 1, { 2, 3 }, 1, { 0, 1 }, 1, { 2, 3 }, 1, { 1 }).N[4] > 0, true, "four p1/2 shells")

local cases = {
  { function() return NewOperator("U", 0, {}, {}, {}) end, "Coulomb operator acting on zero fermions is not defined" },
  { function() return NewOperator("U", 6, pu, pd, { 1, 0.4 }, { { "basis", "jjz" } }) end,
    "Error in LuaOperatorNewCoulomb, Orbitals formatted according to Harmonics basis, but options state it is a jjz basis\n" },
  { function() return NewOperator("U", 2, { 0, 1 }, -1, { 1 }, { { "basis", "Y" } }) end,
    "Error in LuaOperatorNewCoulomb, Orbitals formatted according to j jz basis, but options state it is an Harmonics basis (ibasis = 0)\n" },
  { function() return NewOperator("U", 6, pu, pd, { 1, 0.4 }, { { "basis", "y" } }) end, "Unrecognized value for basis y" },
  { function() return NewOperator("U", 6, pu, pd, { 1 }, 2) end, "expected 4, 7 or 10 arguments" },
  { function() return NewOperator("U", 2, {}, 0, {}) end, "expected 4, 7 or 10 arguments" },
  { function() return NewOperator("U", 6, { 0, 2, 6 }, pd, { 1, 0.4 }) end, "Index up contains a refference outside the range [0,5]" },
  { function() return NewOperator("U", 6, pu, { 1, 3, 6 }, { 1, 0.4 }) end, "Index dn contains a refference outside the range [0,5]" },
  { function() return NewOperator("U", 6, { 0, 1 }, { 2, 3 }, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of IndexUp (2) is not equal to 2l+1\n" },
  { function() return NewOperator("U", 10, { 0, 1, 2 }, { 3, 4, 5, 6, 7 }, { 1, 0.4 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of IndexUp (3) is not equal to lenght of IndexDn (5)\n" },
  { function() return NewOperator("U", 6, pu, pd, { 1, 0.4, 0.2 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of F (3) is not equal to l+1\n" },
  { function() return NewOperator("U", 16, p1, p2, d1, d2, { 3 }, { 0, 0 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of F (1) is not equal to (Min(lA,lB)+1)\n" },
  { function() return NewOperator("U", 16, p1, p2, d1, d2, { 3, 0 }, { 0, 0, 0 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of G (3) is not equal to (Min(lA,lB)+1)\n" },
  { function() return NewOperator("U", 8, pu, pd, pu, pd, pu, pd, { 6 }, { 7 }, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, lA(1)+lB(1)+lC(1)+lD(0) should be even." },
  { function() return NewOperator("U", 8, pu, pd, pu, pd, pu, pd, pu, pd, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of R (1) is not equal to (Min(lA+lC,lB+lD)-Max(Abs(lA-lC),Abs(lB-lD)))/2+1\n" },
  { function() return NewOperator("U", 8, { 6 }, { 7 }, { 6 }, { 7 }, pu, pd, pu, pd, { 1, 2 }) end, "Lenght of R (2)" },
  { function() return NewOperator("U", 8, pu, pd, pu, pd, { 0, 2, 4 }, { 1, 3, 8 }, pu, pd, { 1 }) end,
    "Index dn of third shell contains a refference outside the range [0,7]" },
  { function() return NewOperator("U", 8, pu, pd, pu, pd, pu, pd, { 0, 1 }, { 2, 3 }, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, For forth shell lenght of IndexUp (2) is not equal to 2l+1\n" },
  { function() return NewOperator("U", 2, { 0, 1 }, -2, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, j (1/2) is not equal to |kappa|-1/2 (kappa = -2)\n" },
  { function() return NewOperator("U", 3, { 0, 1, 2 }, -1, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of Index for J shell (3) is not equal to 2j+1 for half integer j\n" },
  { function() return NewOperator("U", 2, { 0, 2 }, -1, { 1 }) end, "Index of Jshell contains a refference outside the range [0,1]" },
  { function() return NewOperator("U", 2, { 0, 1 }, -1, { 1, 2 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of Flarge (2) is not equal to (2j+1)/2 (1+1)/2\n" },
  { function() return NewOperator("U", 6, { 0, 1 }, -1, { 2, 3, 4, 5 }, -2, { 1, 2 }, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of F (2) is not equal to (Min(2 j1 (1),2 j2 (3))+1)/2\n" },
  { function() return NewOperator("U", 6, { 0, 1 }, -1, { 2, 3, 4, 5 }, -2, { 1 }, { 1, 2 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of G (2) is not equal to (Min(2 j1 (1),2 j2 (3))+1)/2\n" },
  { function() return NewOperator("U", 6, { 0, 1 }, -1, { 2, 3, 4, 5 }, 1, { 1 }, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, for second shell: j (3/2) is not equal to |kappa|-1/2 (kappa = 1)\n" },
  { function() return NewOperator("U", 6, { 0, 1 }, 1, { 0, 1 }, 1, { 0, 1 }, 1, { 2, 3, 4 }, 1, { 1 }) end,
    "Error in LuaOperatorNewCoulomb, Lenght of Index for forth J shell (3) is not equal to 2j+1 for half integer j\n" },
  { function() return NewOperator("U", 6, M, -3, M, -3, M, -3, M, -3, { 1, 2 }) end, "Lenght of R (2)" },
  { function() return NewOperator("U", 6, { 0, 1 }, -1, { 0, 1 }, -1, { 0, 1 }, -1, M, -3, { 1 }) end, "Lenght of R (1)" },
  { function() return NewOperator("U", 6, pu, pd, "x") end, "table expected" },
  { function() return NewOperator("U", 2, { 0, 1 }, "x", { 1 }) end, "table expected, got string" },
}
for k, case in ipairs(cases) do check.errors(case[1], case[2], "refusal " .. k) end

check.done()
