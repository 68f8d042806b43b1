-- Index lists of named orbitals: CreateAtomicIndicesList, CreateAtomicIndicesDict and
-- Dasok.AtomicNumberOperators, their results and their refusals.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function range(a, b, step)
  local t = {}
  for i = a, b, step or 1 do t[#t + 1] = i end
  return t
end
local function same(got, want)
  if type(got) ~= "table" or #got ~= #want then return false end
  for i = 1, #want do if got[i] ~= want[i] then return false end end
  return true
end
local function keys(t)
  local k = {}
  for key in pairs(t) do k[#k + 1] = key end
  table.sort(k)
  return table.concat(k, " ")
end
local function dictEquals(got, want, what)
  check.eq(keys(got), keys(want), what .. ": keys")
  for key, list in pairs(want) do
    check.truth(same(got[key], list), what .. ": entry " .. key)
  end
end

-- The dictionary: spin halves at even (down) and odd (up) offsets, relativistic and odd artificial
-- names without them, groups taken in byte order of their names.
local d3, p2 = range(0, 9), range(10, 15)
local cases = {
  { { "3d", "2p" }, nil, 16, {
      ["3d"] = d3, ["3d_Dn"] = range(0, 8, 2), ["3d_Up"] = range(1, 9, 2), ["2p"] = p2,
      ["2p_Dn"] = { 10, 12, 14 }, ["2p_Up"] = { 11, 13, 15 }, All = range(0, 15), all = range(0, 15) },
    "3d and 2p" },
  { { "4a" }, nil, 4, { ["4a"] = { 0, 1, 2, 3 }, ["4a_Dn"] = { 0, 2 }, ["4a_Up"] = { 1, 3 },
      All = { 0, 1, 2, 3 }, all = { 0, 1, 2, 3 } }, "even artificial orbital" },
  { { "3a" }, nil, 3, { ["3a"] = { 0, 1, 2 }, All = { 0, 1, 2 }, all = { 0, 1, 2 } }, "odd artificial orbital" },
  { { "2p1/2", "2p3/2" }, nil, 6, { ["2p1/2"] = { 0, 1 }, ["2p3/2"] = { 2, 3, 4, 5 }, All = range(0, 5),
      all = range(0, 5) }, "relativistic shells" },
  { { "2p", "3d" }, { { "pd", { "2p_Up", "3d_Up" } } }, 16, {
      ["2p"] = range(0, 5), ["2p_Dn"] = { 0, 2, 4 }, ["2p_Up"] = { 1, 3, 5 }, ["3d"] = range(6, 15),
      ["3d_Dn"] = range(6, 14, 2), ["3d_Up"] = range(7, 15, 2), pd = range(1, 15, 2), All = range(0, 15),
      all = range(0, 15) }, "a group of spin halves" },
  { { "3d" }, { "x", { "3d_Up", "3d", "3d_Up" } }, 10, {
      ["3d"] = d3, ["3d_Dn"] = range(0, 8, 2), ["3d_Up"] = range(1, 9, 2),
      x = { 1, 3, 5, 7, 9, 0, 2, 4, 6, 8 }, All = d3, all = d3 }, "one group alone, each index once" },
  { { "3d" }, { { "eg", { "3d_Up" } }, { "t2g", { "eg", "3d_Dn" } }, { "a", { "b" } }, { "b", { "3d" } } }, 10, {
      ["3d"] = d3, ["3d_Dn"] = range(0, 8, 2), ["3d_Up"] = range(1, 9, 2), eg = range(1, 9, 2),
      t2g = { 1, 3, 5, 7, 9, 0, 2, 4, 6, 8 }, a = {}, b = d3, All = d3, all = d3 },
    "a group sees only groups that sort before it" },
  { { "3d" }, { { "all", { "3d_Up" } } }, 10, {
      ["3d"] = d3, ["3d_Dn"] = range(0, 8, 2), ["3d_Up"] = range(1, 9, 2), all = range(1, 9, 2), All = d3 },
    "the script's own all wins" },
}
for _, c in ipairs(cases) do
  local dict, NF
  if c[2] then dict, NF = CreateAtomicIndicesDict(c[1], c[2]) else dict, NF = CreateAtomicIndicesDict(c[1]) end
  dictEquals(dict, c[4], c[5])
  check.eq(NF, c[3], c[5] .. ": NF")
end

-- The list form: the names' entries in list order, optionally with their kappas.
local lists, NF = CreateAtomicIndicesList({ "3d", "2p" })
check.truth(#lists == 2 and same(lists[1], d3) and same(lists[2], p2), "list of 3d and 2p")
check.eq(NF, 16, "list NF")
lists, NF = CreateAtomicIndicesList({ "2p1/2", "2p3/2" }, { { "kappas", true } })
check.truth(same(lists[1], { 0, 1 }) and same(lists[2], { 2, 3, 4, 5 }), "relativistic lists")
check.truth(same(lists.kappas, { 1, -2 }), "kappas")
check.eq(NF, 6, "relativistic NF")
check.eq(CreateAtomicIndicesList({ "3d" }, { { "kappas", false } }).kappas, nil, "no kappas unless asked")
check.eq(CreateAtomicIndicesList("2p")[1][6], 5, "one name given as a string")
-- A name that cannot be read gets no entry and consumes no index; NF is then -1.
lists, NF = CreateAtomicIndicesList({ "3d", "Fe", "2p" })
check.truth(#lists == 2 and same(lists[1], d3) and same(lists[2], p2), "unreadable name left out")
check.eq(NF, -1, "NF of a list with an unreadable name")
-- The largest list that 16-bit indices can number.
lists, NF = CreateAtomicIndicesList({ "65535a" })
check.truth(NF == 65535 and #lists[1] == 65535 and lists[1][65535] == 65534, "65535 states")

local refusals = {
  { function() return CreateAtomicIndicesList({ "3d", "3d" }) end,
    "Error: CreateAtomicIndices called with redundant orbitals.", "redundant names" },
  { function() return CreateAtomicIndicesDict({ "3d", "2p", "3d" }) end,
    "Error: CreateAtomicIndices called with redundant orbitals.", "redundant names in the dictionary form" },
  { function() return CreateAtomicIndicesList({ "3d" }, { "kappas", true }) end,
    "Second argument of CreateAtomicIndicesList is optional but iff given should be a list of options.\n",
    "second argument no option list" },
  { function() return CreateAtomicIndicesDict({ "3d" }, {}, {}) end,
    "CreateAtomicIndices called with 3 arguments. List of Orbitals and (in case of a dictionary) optional "
    .. "parameter List of Groups of Orbitals expected, or (in case of a list) possible List of Options.\n",
    "three arguments" },
  { function() return CreateAtomicIndicesList() end, "CreateAtomicIndices called with 0 arguments.", "none" },
  { function() return CreateAtomicIndicesList({ "3d" }, { { "kappa", true } }) end, "kappas", "unknown option" },
  { function() return CreateAtomicIndicesDict({ "3d" }, { { "eg", { "3d" }, 1 } }) end,
    "Error: Map entries need to be 2-element tables in the format {key,value}. Entry 1 has 3 elements.\n",
    "group entry of three elements" },
  { function() return CreateAtomicIndicesDict({ "3d" }, { "eg" }) end,
    "Error: Map entries need to be 2-element tables in the format {key,value}. Entry has 1 elements.\n",
    "single group entry of one element" },
  { function() return CreateAtomicIndicesList({ "65536a" }) end,
    "Error in CreateAtomicIndicesList: the orbitals hold 65536 states, index lists hold fewer than 65536.",
    "too many states for 16-bit indices" },
  { function() return CreateAtomicIndicesDict({ "40000a", "L_30000a" }) end,
    "Error in CreateAtomicIndicesDict: the orbitals hold 70000 states", "too many states in the dictionary form" },
}
for _, r in ipairs(refusals) do check.errors(r[1], r[2], r[3]) end

-- What the reading of names prints: the messages of the unreadable name and the group warning.
local out = check.run(args[1], 'CreateAtomicIndicesList({"3d", "Fe"}) '
  .. 'CreateAtomicIndicesDict({"3d"}, {{"a", {"b"}}})')
check.truth(out:find('Warning: Key "Fe" could not be interpreted as an orbital.', 1, true) ~= nil,
  "dictionary warning")
check.truth(out:find('Warning: No entry "Fe" was found in dictionary!', 1, true) ~= nil, "list warning")
check.truth(out:find("Error during calculation of NF: Orbital Fe could not be interpreted", 1, true) ~= nil,
  "count message")
check.truth(out:find('Warning: Orbital "b" could not be found.', 1, true) ~= nil, "group warning")

-- Number operators: one per key, named N_ and the key, on the list's fermions.
local ops = Dasok.AtomicNumberOperators({ "2p" })
check.eq(keys(ops), "2p 2p_Dn 2p_Up All all", "keys of the operators of 2p")
for key, op in pairs(ops) do
  check.eq(op.Name, "N_" .. key, "name of " .. key)
  check.eq(op.NF, 6, "modes of " .. key)
end
local function count(op, det)
  return Braket(NewWavefunction(#det, 0, { { det, 1 } }), op, NewWavefunction(#det, 0, { { det, 1 } }))
end
check.eq(count(ops["2p_Dn"], "101010"), 3, "N_2p_Dn counts modes 0, 2 and 4")
check.eq(count(ops["2p_Dn"], "010101"), 0, "N_2p_Dn ignores the up modes")

-- 3d before 2p: "all" counts every electron, "3d_Up" the up electrons of 3d.
ops = Dasok.AtomicNumberOperators({ "3d", "2p" }, { { "eg", { "3d_Up" } } })
local det = "1101000110" .. "111011"
check.eq(count(ops.all, det), 10, "N_all gives the electron count")
check.eq(count(ops.All, det), 10, "N_All gives the electron count")
check.eq(count(ops["3d_Up"], det), 3, "N_3d_Up gives the up electrons of 3d")
check.eq(count(ops["2p"], det), 5, "N_2p gives the electrons of 2p")
check.eq(count(ops.eg, det), 3, "a group's operator")
check.eq(ops.eg.Name, "N_eg", "a group's operator name")
check.eq(count(Dasok.AtomicNumberOperators({ "2p", "2p" })["2p"], "111111000000"), 6,
  "a repeated name keeps its first entry and still consumes indices")

refusals = {
  { function() return Dasok.AtomicNumberOperators({ "3d", "Fe" }) end,
    'Error in AtomicNumberOperators: orbital "Fe" could not be interpreted as an orbital.', "unreadable name" },
  { function() return Dasok.AtomicNumberOperators({ "32769a" }) end,
    "Error in AtomicNumberOperators: the orbitals hold 32769 states, an operator at most 32768.", "too many modes" },
  { function() return Dasok.AtomicNumberOperators() end,
    "NumberOperator called with 0 arguments. 1 or 2 expected, list of orbitals, and optional list of groupings.\n",
    "no arguments" },
  { function() return Dasok.AtomicNumberOperators({ "3d" }, {}, {}) end, "NumberOperator called with 3 arguments.",
    "three arguments" },
}
for _, r in ipairs(refusals) do check.errors(r[1], r[2], r[3]) end

check.done()
