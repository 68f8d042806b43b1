-- NewOperator: term lists with their normal ordering, options and index checks, the
-- elementary named operators, the name table and every refusal with its message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function number(NF, i, j) return NewOperator("Number", NF, i, j or i) end

-- Normal ordering: c_1 c+_0 = -c+_0 c_1, and c_0 c+_0 = 1 - n_0 (written with -0).
check.truth(NewOperator(2, 0, { { -1, 0, 1.5 } }) == -1.5 * number(2, 0, 1), "c_1 c+_0 reordered with its sign")
check.truth(NewOperator(1, 0, { { 0, -0, 1 } }) == number(1, 0), "-0 annihilates mode 0")
check.truth(NewOperator(1, 0, { { -0, 0, 1 } }) == 1 - number(1, 0), "c_0 c+_0 = 1 - n_0")
local sum = NewOperator(2, 0, { { 0, -1, 1 }, { 0, -1, 2 }, { 0.5 }, { 0.25 } })
check.eq(sum.N[2], 1, "equal products add into one term")
check.truth(sum == 3 * number(2, 0, 1) + 0.75, "coefficients and constants accumulate")
check.eq(NewOperator(2, 0, { { 0, 0, 1 } }).N[2], 0, "c+_0 c+_0 vanishes")
check.eq(NewOperator(2, 0, { { 0, -1, I } }).Complex, true, "a complex coefficient makes the operator complex")
check.eq(NewOperator(2, 0, { { 0, -1, 1 } }).Complex, false, "real coefficients stay real")

-- Index values: integers, a hair above an integer, nothing below.
check.truth(NewOperator(2, 0, { { 1.000000000000001, -0, 1 } }) == number(2, 1, 0), "1 + 1e-15 is taken as 1")
local long = { 1 }
for k = 0, 5 do table.insert(long, #long, k) end
for k = 6, 11 do table.insert(long, #long, -k) end
check.eq(NewOperator(12, 0, { long }).N[12], 1, "a term of 12 operators")

-- Options: name, key bits, restrictions.
check.eq(#NewOperator(1, 0, {}, { { "Name", string.rep("n", 300) } }).Name, 255, "Name is cut to 255 characters")
local keyed = NewOperator(3, 0, { { 0, 1 } }, { { "NBitsKey", { 0, 12 } } })
check.truth(keyed.N[1] == 1 and keyed.N[2] == 0, "NBitsKey creates length 2; length 1 holds the term")
local restricted = NewOperator(4, 0, { { 0, -1, 1 } }, { { "restrictions", { 4, 0, { "1100", 1, 1 } } } })
check.eq(restricted.Restrictions[3][1], "1100", "restrictions option")
check.eq(NewOperator(4, 0, {}, { { "Restrictions", { 4, 0, { "0011", 0, 2 } } } }).Restrictions[3][3], 2,
  "Restrictions option")
check.eq(NewOperator(4, 0, {}).Restrictions, nil, "no restrictions by default")
check.eq(NewOperator(1, 0, {}).NF, 1, "an empty term list on one mode")
check.eq(NewOperator(0, 0, {}).N[0], 0, "an empty operator on no modes")

-- Elementary operators by name.
check.eq(NewOperator("Create", 4, 2).Name, "Creation operator on site 2", "Create name")
check.eq(NewOperator("Annihilate", 4, 3).Name, "Annihilation operator on site 3", "Annihilate name")
check.truth(NewOperator("Create", 4, 2) == NewOperator(4, 0, { { 2, 1 } }), "Create is c+_2")
check.truth(NewOperator("An", 4, 0) == NewOperator(4, 0, { { -0, 1 } }), "An is c_0")
check.truth(NewOperator("Number", 4, 1, 1) == NewOperator(4, 0, { { 1, -1, 1 } }), "Number is n_1")
check.truth(NewOperator("n", 4, 1, 1) == NewOperator("CrAn", 4, 1, 1), "aliases of Number")
check.eq(NewOperator("I", 4).Offset, 1, "I is the constant 1")
check.eq(NewOperator("1", 4).NF, 4, "the string \"1\" is the identity")
check.eq(NewOperator("Identity", 4).Name, "Identity operator", "Identity name")
check.truth(NewOperator("Cr", 3, { 0, 2 }, { 1, 2 }) == NewOperator(3, 0, { { 0, 1 }, { 2, 2 } }), "Create list")
check.truth(NewOperator("An", 3, { 1, 1 }, { 1, I }) == NewOperator(3, 0, { { -1, 1 }, { -1, I } }),
  "Annihilate list with a complex weight")
check.eq(NewOperator("An", 3, { 1 }, { I }).Complex, true, "complex weight")
check.eq(NewOperator("Cr", 3, {}, {}).Name, "Cr", "empty list")
local pairs_ = NewOperator("Number", 4, { 1, 1, 2 }, { 3, 3, 2 }, { 1, 2, 0.5 })
check.eq(pairs_.N[2], 2, "repeated pairs add up")
check.truth(pairs_ == 3 * number(4, 1, 3) + 0.5 * number(4, 2), "Number lists")

-- Refusals: argument counts, lengths and names first, then the range checks on modes and mode counts.
local long300 = {}
local refusals = {
  { function() return NewOperator() end, "ERROR: LuaNewOperator called with 0 arguments, expect at least one\n" },
  { function() return NewOperator({}) end,
    "ERROR: first argument in LuaNewOperator should be a string (use \"Oppname\" as first argument)\n" },
  { function() return NewOperator(true) end, "should be a string" },
  { function() return NewOperator(2, 0) end, "ERROR: LuaNewOperator called with 2 arguments, expectd 3 or 4\n" },
  { function() return NewOperator(2, 0, {}, {}, {}) end, "called with 5 arguments, expectd 3 or 4\n" },
  { function() return NewOperator(2, 0, { {} }) end,
    "ERROR: LuaNewOperator called an empty table as operator at position 1\n" },
  { function() return NewOperator(2, 0, { { 0, -1, 1 }, { 2, 1 } }) end,
    "ERROR: Opperator 2 at position 1 adding particle with index 2 but there are only 2 (2 Fermions + 0 Bosons in the basis)\n)\n" },
  { function() return NewOperator(2, 1, { { 0, -3, 1 } }) end,
    "ERROR: Opperator 1 at position 2 adding particle with index -3 but there are only 3 (2 Fermions + 1 Bosons in the basis)\n)\n" },
  { function() return NewOperator(0, 0, { { 0, 1 } }) end, "adding particle with index 0 but there are only 0" },
  { function() return NewOperator(2, 0, { { 0, 0 / 0, 1 } }) end, "adding particle with index" },
  { function() return NewOperator(3, 0, { { 1.5, 1 } }) end,
    "ERROR: Opperator 1 at position 1 addign particle with index 1.500000 should be integer" },
  { function() return NewOperator(3, 0, { { 0.9999999999999999, 1 } }) end, "should be integer" },
  { function() return NewOperator(3, 0, { 5 }) end, "table expected as term 1, got number" },
  { function() return NewOperator(3, 0, { { "a", 1 } }) end, "number expected as operator 1 of term 1, got string" },
  { function() return NewOperator(3, 0, { { 0, "x" } }) end, "Complex_Type expected as coefficient of term 1" },
  { function() return NewOperator(3, 0, 7) end, "table expected, got number" },
  { function() return NewOperator(2, 0, {}, { { "Bogus", 1 } }) end,
    "Unrecognized option \"Bogus\"\n Possible values for options are:\nrestrictions [DeterminantRestrictionType]\nRestrictions [DeterminantRestrictionType]\nName [char*]\nNBitsKey [Vector]\n" },
  { function() return NewOperator("create", 4, 2) end,
    "ERROR: first argument in NewOperator (create) is not recognized as a known operatortype\n Known operator types: Coulomb U AtomicU" },
  { function() return NewOperator("create", 4, 2) end, "Did you mean \"Create\"?\n" },
  { function() return NewOperator("ldot", 4, { 0 }, { 1 }) end, " ldots CF Create " },
  { function() return NewOperator("ldot", 4, { 0 }, { 1 }) end, "Did you mean \"ldots\"?\n" },
  { function() return NewOperator("Hubbard", 4, 2) end, " Identity I 1\n" },
  { function() return NewOperator("H0", 10, 1, { { 0 } }, {}) end,
    "Error in NewOperator(\"H0\",...): 1 index arrays; a shell has two, one per spin direction\n" },
  { function() return NewOperator("Create", 4) end, "Error in LuaOperatorNewCreate, expected 2 or 3 arguments, not 1\n" },
  { function() return NewOperator("Create", 4, { 0, 1 }, { 1 }) end,
    "Error in LuaOperatorNewCreate, Lenght of Index (2) is not equal to lenght of prefactors (1)\n" },
  { function() return NewOperator("Annihilate", 4, 1, 2, 3) end,
    "Error in LuaOperatorNewAnnihilate, expected 2 or 3 arguments, not 4\n" },
  { function() return NewOperator("An", 4, { 0 }, { 1, 2 }) end,
    "Error in LuaOperatorNewAnnihilate, Lenght of Index (1) is not equal to lenght of prefactors (2)\n" },
  { function() return NewOperator("Number", 4, 1) end, "Error in LuaOperatorNewNumber, expected 3 or 4 arguments, not 2\n" },
  { function() return NewOperator("Number", 4, { 0, 1 }, { 1 }, { 1, 1 }) end,
    "Error in LuaOperatorNewNumber, Lenght of Index for Creation (2) is not equal to lenght of index for Annihilation (1)\n" },
  { function() return NewOperator("Number", 4, { 0 }, { 1 }, { 1, 1 }) end,
    "Error in LuaOperatorNewNumber, Lenght of Index (1) is not equal to lenght of prefactors (2)\n" },
  { function() return NewOperator("I") end, "Error in NewOperator(\"Identity\",...), expected 1 aditional argument, not 0\n" },
  { function() return NewOperator("An", 3, { 1 }, { "x" }) end,
    "bad argument #4 to 'NewOperator' (element 1: number or Complex expected, got string)" },
  -- Mode counts and modes are range-checked where they enter.
  { function() return NewOperator(32768, 1, {}) end, "at most 2^15 = 32768 modes are allowed" },
  { function() return NewOperator(40000, 0, {}) end, "integer expected, got 40000 (outside 0..32768)" },
  { function() return NewOperator(-1, 0, {}) end, "integer expected, got -1 (outside 0..32768)" },
  { function() return NewOperator("I", 70000) end, "integer expected, got 70000 (outside 0..32768)" },
  { function() return NewOperator("Create", 4, 4) end,
    "Error in LuaOperatorNewCreate, index 4 is not below the number of fermion modes (4)\n" },
  { function() return NewOperator("Annihilate", 4, -1) end,
    "bad argument #3 to 'NewOperator' (integer expected, got -1 (outside 0..65535))" },
  { function() return NewOperator("Create", 4, 32768 + 1) end, "index 32769 is not below" },
  { function() return NewOperator("Cr", 4, { 0, 4 }, { 1, 1 }) end,
    "Error in LuaOperatorNewCreate, index 4 at position 2 is not below the number of fermion modes (4)\n" },
  { function() return NewOperator("Number", 4, 0, 65536) end, "(integer expected, got 65536 (outside 0..65535))" },
  { function() return NewOperator("Number", 4, { 0 }, { -1 }, { 1 }) end,
    "bad argument #4 to 'NewOperator' (element 1: integer expected, got -1 (outside 0..65535))" },
  { function() return NewOperator(2, 0, {}, { { "NBitsKey", { 40 } } }) end,
    "NBitsKey entry 1 (40) should be a number of key bits from 1 to 24" },
  { function() return NewOperator(2, 0, {}, { { "NBitsKey", { 0, -3 } } }) end, "NBitsKey entry 2 (-3)" },
  { function() return NewOperator(5, 0, {}, { { "restrictions", { 4, 0, { "1100", 1, 1 } } } }) end,
    "Number of Fermions in definition of restrictions (4) not the same as number of Fermions in operator (5)\n" },
}
for k, case in ipairs(refusals) do check.errors(case[1], case[2], "refusal " .. k) end

-- The script position comes first in a refusal raised from a script line.
local ok, err = pcall(function() return NewOperator() end)
check.truth(not ok and err:find("new_operator%.lua:%d+: ERROR: LuaNewOperator called with 0") ~= nil,
  "refusals carry the script position")

check.done()
