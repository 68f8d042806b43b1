-- NewOperator("CF", ...): the octahedral d shell against its eg/t2g form, the monopole term,
-- the one-list and two-shell forms, complex expansions and every refusal.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local same = ops.same

local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }

-- Oh: eg = {z^2, x^2-y^2} and t2g = {xy, xz, yz}; in the m basis x^2-y^2 and xy mix m = +-2.
local eg, t2g = 0.6, -0.4
local function ohTerms(L, terms)
  local h, d = (eg + t2g) / 2, (eg - t2g) / 2
  for _, t in ipairs({ { 3, 3, eg }, { 2, 2, t2g }, { 4, 4, t2g }, { 1, 1, h }, { 5, 5, h }, { 5, 1, d }, { 1, 5, d } }) do
    terms[#terms + 1] = { L[t[1]], -L[t[2]], t[3] }
  end
  return terms
end
local oh = PotentialExpandedOnClm("Oh", 2, { eg, t2g })
local cf = NewOperator("CF", 10, up, dn, oh)
check.truth(same(cf, NewOperator(10, 0, ohTerms(dn, ohTerms(up, {})))), "Oh: eg and t2g levels")
check.eq(cf.Name, "CF", "name")
check.eq(cf.Complex, false, "a real expansion gives a real operator")
check.truth(ops.hermitian(cf), "Hermitian")
local Sz = NewOperator("Sz", 10, up, dn)
check.truth(same(cf * Sz - Sz * cf, 0 * Sz), "spin is untouched")

-- The monopole term is the number operator, for any shell and in the one-list form.
check.truth(same(NewOperator("CF", 10, up, dn, { { 0, 0, 1 } }), ops.numbers(10, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 })),
  "C(0,0) is N on a d shell")
check.truth(same(NewOperator("CF", 2, { 0 }, { 1 }, { { 0, 0, 1 } }), ops.numbers(2, { 0, 1 })), "C(0,0) on an s shell")
check.truth(same(NewOperator("CF", 5, { 0, 1, 2, 3, 4 }, { { 0, 0, 1 } }), ops.numbers(5, { 0, 1, 2, 3, 4 })),
  "one list: each coefficient once")
check.truth(same(NewOperator("CF", 5, { 0, 1, 2, 3, 4 }, oh), NewOperator(5, 0, ohTerms({ 0, 1, 2, 3, 4 }, {}))),
  "one list: Oh on a spinless d shell")
check.eq(NewOperator("CF", 10, up, dn, { { 3, 0, 1 }, { 6, 2, 1 } }).N[2], 0, "odd k and k > 2l add nothing")
check.truth(NewOperator("CF", 10, up, dn, oh, { { "basis", "Y" } }) == cf, "an option list after the expansion")

-- Two shells (d <- p): only terms that create in the d shell and annihilate in the p shell.
local pu, pd = { 10, 12, 14 }, { 11, 13, 15 }
local dp = NewOperator("CF", 16, up, dn, pu, pd, { { 1, 0, 1 } })
check.eq(dp.N[2], 6, "m = -1, 0, 1 for both spins")
local back = dp * 1
back.CT()
local Nd = ops.numbers(16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 })
check.truth(same(Nd * dp - dp * Nd, dp) and not same(back, dp), "[N_d, V] = V: one direction only")

local d3d = PotentialExpandedOnClm("D3dA", 2, { 1, 2, 3, 0.5 })
local cfc = NewOperator("CF", 10, up, dn, d3d)
check.eq(cfc.Complex, true, "a complex expansion gives a complex operator")
check.truth(ops.hermitian(cfc), "complex crystal field is Hermitian")

local cases = {
  { function() return NewOperator("CF", 0, up, dn, oh) end, "Crystal-field operator acting on zero fermions is not defined" },
  { function() return NewOperator("CF", 9, up, dn, oh) end, "Index dn contains a refference outside the range [0,8]" },
  { function() return NewOperator("CF", 10, { 0, 2, 10, 6, 8 }, dn, oh) end, "Index up contains a refference outside the range [0,9]" },
  { function() return NewOperator("CF", 10, { 0, 1, 2, 3, 4 }, { 5, 6, 7, 8, 9, 0 }, oh) end,
    "Error in LuaOperatorNewCF, The two indices should be of the same lenght (angular momentum (l) basis with spin) or the second array should be 2 longer (total angular momentum j) lengths are 5 and 6\n" },
  { function() return NewOperator("CF", 10, { 0, 1, 2, 3 }, { 4, 5, 6, 7, 8, 9 }, oh) end,
    "Error in LuaOperatorNewCF, the crystal-field operator is not yet implemented in the basis jjz" },
  { function() return NewOperator("CF", 10, up, dn, oh, { { "basis", "K" } }) end, "not yet implemented in the basis KubicHarmonicsK" },
  { function() return NewOperator("CF", 10, up, { 1, 3, 5 }, oh, { { "basis", "jjz" } }) end,
    "Error in LuaOperatorNewCF, Index of jmin and jmax should relate to the same angular momentum (5+2 != 3)\n" },
  { function() return NewOperator("CF", 10, { 0, 1, 2 }, { 3, 4, 5, 6, 7 }, oh, { { "basis", "jjz" } }) end,
    "Error in LuaOperatorNewCF, Lenght of Index (3 + 5) is not equal to 4l+2 (1)\n" },
  { function() return NewOperator("CF", 10, up, { 1, 3, 5 }, oh, { { "basis", "Y" } }) end,
    "Error in LuaOperatorNewCF, Index of spin up and spin down should relate to the same angular momentum (5 != 3)\n" },
  { function() return NewOperator("CF", 10, { 0, 1 }, { 2, 3 }, oh) end,
    "Error in LuaOperatorNewCF, Lenght of Index (2) is not equal to 2l+1 (0)\n" },
  { function() return NewOperator("CF", 10, { 0, 1, 2, 3 }, oh, { { "basis", "Y" } }) end,
    "Error in LuaOperatorNewCF, Lenght of Index (4) is not equal to 2l+1 (1)\n" },
  { function() return NewOperator("CF", 16, up, dn, pu, { 11, 13 }, oh) end,
    "Error in LuaOperatorNewCF, Index of spin up and spin down should relate to the same angular momentum (3 != 2)\n" },
  { function() return NewOperator("CF", 10, up, {}) end, "Error in LuaOperatorNewCF, called with 2 arguments, 3,4 or 6 expected\n" },
  { function() return NewOperator("CF", 10, up, dn, up, oh) end, "called with 5 arguments, 3,4 or 6 expected" },
  { function() return NewOperator("CF", 10, up, dn, oh, { { "basis", "k" } }) end, "Unrecognized value for basis k" },
  { function() return NewOperator("CF", 10, up, dn, { { 2, 3, 1 } }) end, "Error Harmonics Expansion, |m| (3) > l (2)" },
  { function() return NewOperator("CF", 10, up, dn, 5) end, "table" },
}
for k, case in ipairs(cases) do check.errors(case[1], case[2], "refusal " .. k) end

check.done()
