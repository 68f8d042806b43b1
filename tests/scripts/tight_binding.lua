-- The TightBinding script type: construction, every key read and set, the hopping reader in
-- absolute and relative units, its refusals, the text form, and models made from block chains.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

-- A new object.
local tb = NewTightBinding()
check.eq(type(tb), "userdata", "NewTightBinding gives a userdata")
check.eq(tb.Name, "", "a new model has no name")
check.eq(tb.NAtoms, 0, "no atoms")
check.eq(tb.NF, 0, "no orbitals")
check.truth(same(tb.Units, { "2Pi", "Angstrom", "Absolute" }), "default units")
check.truth(same(tb.Cell, { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }), "zero cell before Cell is set")
check.eq(tb.Hopping, "Hopping", "Hopping is not readable")
check.eq(tb.Hk, "Hk", "Hk is not readable")
check.errors(function() return NewTightBinding(1) end,
  "Error in NewTightBinding(arg) unrecognized arguments arg, should be empty", "NewTightBinding takes no argument")
check.errors(function() return tb.Foo end, "Error index Foo not found in TightBinding Object", "unknown key read")
check.errors(function() tb.Foo = 1 end, "Error index Foo not found in TightBinding Object", "unknown key set")
check.errors(function() return tb[{}] end, "Error index table not found in TightBinding Object", "table key read")
check.errors(function() tb[true] = 1 end, "Error index boolean not found in TightBinding Object", "boolean key set")
check.errors(function() tb.Hk = 1 end, "Error can not set Hk in a TightBinding Object", "Hk cannot be set")

-- Units.
tb.Units = { "Bohr", "Relative", "NoPi" }
check.truth(same(tb.Units, { "NoPi", "Bohr", "Relative" }), "units from a list of words")
tb.Units = "nm"
check.eq(tb.Units[2], "nm", "one word")
-- Both length bits (6) name no length unit: refused, the units stay as they were.
check.errors(function() tb.Units = 6 end, "must be a sum of 1 (2Pi), at most one of 2 (Bohr) and 4 (nm)",
  "Units = 6")
check.truth(same(tb.Units, { "NoPi", "nm", "Relative" }), "Units = 6 changes nothing")
tb.Units = 1
check.truth(same(tb.Units, { "2Pi", "Angstrom", "Absolute" }), "Units = 1")
check.errors(function() tb.Units = { "Bohr", "parsec" } end, "Error TightBindingObject.Unit parsec is not defined",
  "an unknown unit word")
check.truth(same(tb.Units, { "2Pi", "Angstrom", "Absolute" }), "a list with a refused word changes nothing")
check.errors(function() tb.Units = {} end, "Error TightBindingObject.Unit Units is not defined", "an empty list")
check.errors(function() tb.Units = true end,
  "Error not a valid type assignment for TightBinding Object (boolean) should be integer, string or table of strings",
  "a boolean unit")
tb.Units = { "A", "2Pi" }

-- Cell.
tb.Cell = { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 4 } }
check.truth(same(tb.Cell, { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 4 } }), "cell stored")
check.near(tb.ReciprocalCell[1][1], math.pi, 1e-14, "reciprocal vector with 2 pi")
check.near(tb.ReciprocalCell[3][3], math.pi / 2, 1e-14, "reciprocal vector c")
tb.Units = "NoPi"
check.near(tb.ReciprocalCell[1][1], 0.5, 1e-14, "reciprocal vector without 2 pi")
check.errors(function() tb.Cell = { { 1, 0, 0 }, { 2, 0, 0 }, { 0, 0, 1 } } end,
  "Error TightBindingObject.Cell should be of the form { {a1,a2,a3}, {b1,b2,b3}, {c1,c2,c3} } and span a non-zero volume.",
  "parallel cell vectors")
check.errors(function() tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 } } end,
  "Error TightBindingObject.Cell should be of the form { a, b, c }", "two cell vectors")
check.errors(function() tb.Cell = { 1, 2, 3 } end, "table expected, got number", "a cell of numbers")
check.errors(function() tb.Cell = { { 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } end,
  "Error TightBindingObject.Cell should be of the form { {a1,a2,a3}, {b1,b2,b3}, {c1,c2,c3} }\n", "a short vector")
check.errors(function() tb.Cell = 3 end, "table expected, got number", "a cell that is no table")
check.truth(same(tb.Cell, { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 4 } }) and tb.ReciprocalCell[1][1] == 0.5,
  "refused cells leave the cell and its reciprocal vectors as they were")

-- The Cu-O model: an absolute cubic cell of edge 3.8.
local cuo = NewTightBinding()
cuo.Name = "CuO"
cuo.Cell = { { 3.8, 0, 0 }, { 0, 3.8, 0 }, { 0, 0, 3.8 } }
cuo.Atoms = { { "Cu", { 0, 0, 0 }, { { "3d", { "xy", "yz", "zx", "x2", "z2" } } } },
  { "O", { 1.9, 0, 0 }, { { "2p", { "x", "y", "z" } } } },
  { "O", { 0, 1.9, 0 }, { { "2p", { "x", "y", "z" } } } } }
check.eq(cuo.NAtoms, 3, "three atoms")
check.eq(cuo.NF, 11, "eleven orbitals")
check.eq(cuo.Atoms[2][1], "O", "atoms read back")
check.eq(cuo.Atoms[1][3][1][2][5], "z2", "orbital names read back")
local t = {}
for i = 1, 5 do t[i] = { 0.1 * i, 0.2, 0.3 } end
local function hoppingText(model)
  local text = tostring(model)
  local lines = {}
  for line in text:gmatch("Hopping from [^\n]*") do lines[#lines + 1] = line end
  return lines
end
cuo.Hopping = { { "Cu.3d", "O.2p", { 1.9, 0, 0 }, t }, { "Cu.3d", "O.2p", { -1.9, 0, 0 }, t },
  { { "Cu.3d", { 0, 0, 0 } }, { "O.2p", { 0, 1.9, 0 } }, { 0, 1.9, 0 }, t } }
local lines = hoppingText(cuo)
check.eq(#lines, 3, "three hopping blocks")
check.truth(lines[1]:find("Hopping from 0 : Cu - 3d to 1 : O - 2p with translation vector in unit cells: { 0 , 0 , 0 }",
  1, true) ~= nil, "{1.9, 0, 0} is in the same cell: " .. tostring(lines[1]))
check.truth(lines[2]:find("to 1 : O - 2p with translation vector in unit cells: { -1 , 0 , 0 }", 1, true) ~= nil,
  "{-1.9, 0, 0} is one cell down along a: " .. tostring(lines[2]))
check.truth(lines[3]:find("to 2 : O - 2p with translation vector in unit cells: { 0 , 0 , 0 }", 1, true) ~= nil,
  "the second O atom is told apart by its position: " .. tostring(lines[3]))
check.errors(function() cuo.Hopping = { { "Cu.3d", "O.2p", { 1.0, 0, 0 }, t } } end,
  "ReadHopping connecting vector given in absolute coordinates, but not an integer number of unit cells",
  "a vector off the lattice")
check.errors(function() cuo.Hopping = { { "Cu.3d", { "O.2p", { 0, 1.901, 0 } }, { 0, 1.9, 0 }, t } } end,
  "Atom name O in ReadHopping not found in Cell definition", "a position off by 0.001")
check.errors(function() cuo.Hopping = { { "Cu.3d", { "O.2p", { 0, 1.9 } }, { 0, 1.9, 0 }, t } } end,
  "ReadHopping expects the second entry of the form", "a position of two numbers")
check.errors(function() cuo.Hopping = { { "Cu.3d", { "O.2p", "here" }, { 0, 1.9, 0 }, t } } end,
  "ReadHopping expects the second entry of the form", "a position that is no table")
check.errors(function() cuo.Hopping = { { "Cu3d", "O.2p", { 1.9, 0, 0 }, t } } end,
  "ReadHopping expects a string of the form \"AtomName.ShellName\" defining the first atom and shell in the hopping got Cu3d",
  "a first entry without a dot")
check.errors(function() cuo.Hopping = { { "Cu.3d", "O2p", { 1.9, 0, 0 }, t } } end,
  "defining the second atom and shell in the hopping got O2p", "a second entry without a dot")
check.errors(function() cuo.Hopping = { { "Cu.4s", "O.2p", { 1.9, 0, 0 }, t } } end,
  "Shell name 4s of Atom Cu in ReadHopping not found in Cell definition", "an unknown shell")
check.errors(function() cuo.Hopping = { { "Cu.3d", "O.2p", { 1.9, 0 }, t } } end,
  "ReadHopping expects a table of the form {x,y,z} or {i,j,k} for the vector defining the connection between atom Cu and atom O",
  "a vector of two numbers")
check.errors(function() cuo.Hopping = { { "Cu.3d", "O.2p", { 1.9, 0, 0 }, 3 } } end,
  "ReadHopping expects a matrix for the definition of H between atom Cu and O", "a matrix that is no table")
check.errors(function() cuo.Hopping = { { "Cu.3d", "O.2p", { 1.9, 0, 0 } } } end,
  "ReadHopping expects a table with 4 elements", "three entries")
check.errors(function() cuo.Hopping = { 5 } end, "ReadHopping expects a table of the form", "a definition that is no table")
check.errors(function() cuo.Hopping = 5 end,
  "Error TightBinding.Hopping should be a list of hopping definitions {{def1}, {def2}, ...}", "hoppings that are no list")

-- A failed assignment keeps the former hoppings; the model stays printable and collectable.
check.errors(function() cuo.Hopping = { { "Cu.3d", "O.2p", { 1.9, 0, 0 }, t }, { "Cu.3d", "O.2p", { 1.0, 0, 0 }, t } } end,
  "not an integer number of unit cells", "a failed second entry")
check.eq(#hoppingText(cuo), 3, "the former hoppings are kept after a failed assignment")
check.errors(function() cuo.Atoms = { { "Cu", { 0, 0, 0 }, { { "3d", { "a" } } } }, 5 } end, "ReadAtom",
  "a failed atom list")
check.eq(cuo.NAtoms, 3, "the former atoms are kept after a failed atom list")
check.eq(cuo.NF, 11, "and their numbering")
check.eq(#hoppingText(cuo), 3, "and the hoppings")
check.errors(function() cuo.Atoms = { { "A", { 0 / 0, 0, 0 }, { { "s", { "a" } } } } } end,
  "position of atom 1 (A) should be three finite numbers", "an atom at NaN")
check.truth(cuo.NAtoms == 3 and cuo.NF == 11 and #hoppingText(cuo) == 3, "an atom at NaN changes nothing")
check.errors(function() cuo.Atoms = 5 end, "Error TightBindingObject.Atoms expect a list of atoms", "atoms that are no list")
check.truth(tostring(cuo):find("Settings of a tight binding model: CuO", 1, true) ~= nil, "the text form")
cuo = nil
collectgarbage()
collectgarbage()

-- Relative units: translations are whole numbers of cells.
local rel = NewTightBinding()
rel.Units = { "Relative" }
rel.Cell = { { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 2 } }
rel.Atoms = { { "Fe", { 0, 0, 0 }, { { "3d", { "a", "b" } } } }, { "O", { 0.5, 0, 0 }, { { "2p", { "x" } } } } }
rel.Hopping = { { "Fe.3d", "O.2p", { 1, 0, 0 }, { { 1 }, { 2 } } } }
check.truth(hoppingText(rel)[1]:find("{ 1 , 0 , 0 } ({ 3.0", 1, true) ~= nil,
  "relative {1, 0, 0}: translation and Vec = R + r2 - r1: " .. hoppingText(rel)[1])
check.errors(function() rel.Hopping = { { "Fe.3d", "O.2p", { 0.5, 0, 0 }, { { 1 }, { 2 } } } } end,
  "Units for atom positions is set to Relative, i.e. all vectors must be given in units of a,b and c.", "relative {0.5, 0, 0}")
-- Setting the atoms of a model with hoppings warns once and drops them.
rel.Atoms = { { "Fe", { 0, 0, 0 }, { { "3d", { "a" } } } } }
check.eq(#hoppingText(rel), 0, "new atoms drop the hoppings")
check.eq(rel.NF, 1, "and renumber")

-- A new model's zero cell: the hopping reader reports the zero volume.
local zero = NewTightBinding()
zero.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
check.errors(function() zero.Hopping = { { "A.s", "A.s", { 0, 0, 0 }, { { 1 } } } } end,
  "ReadHopping called with a cell defined that has a zero volume", "a zero cell")
zero.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
zero.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, { { -0.25 } } } }
check.eq(#hoppingText(zero), 1, "a hopping in a unit cube")
zero.Name = string.rep("n", 300)
check.eq(#zero.Name, 255, "names are cut to 255 characters")

-- A block chain of 3 levels of size 2 becomes a finite cluster.
local c = 0.3 * I
local blockChain = { { { { 0, 0 }, { 0, 0 } }, { { 0.5, c }, { -c, -0.5 } }, { { 1, 0.2 }, { 0.2, -1 } }, { { 2, 0 }, { 0, 3 } } },
  { { { 1, 0 }, { 0, 1 } }, { { 0.6, 0 }, { 0.1, 0.4 } }, { { 0.7, 0 }, { 0, 0.7 } } }, type = "Tri", mu = 0, name = "block" }
local model = ToTightBinding(setmetatable(blockChain, ResponseFunctionMeta))
check.eq(model.Name, "block", "the chain's name")
check.eq(model.NAtoms, 3, "one atom per level")
check.eq(model.NF, 6, "six orbitals")
check.truth(same(model.Atoms[2], { "1", { 0, 0, 0 }, { { "x", { "0", "1" } } } }), "atom names and orbital names")
check.truth(same(model.Units, { "NoPi", "Angstrom", "Absolute" }), "units of a converted chain")
check.eq(model.Cell[1][1], math.huge, "infinite cell vectors")
local hl = hoppingText(model)
check.eq(#hl, 5, "three on-site blocks and two couplings")
check.truth(hl[4]:find("Hopping from 0 : 0 - x to 1 : 1 - x", 1, true) ~= nil, "coupling 0 to 1")
check.truth(hl[5]:find("Hopping from 1 : 1 - x to 2 : 2 - x", 1, true) ~= nil, "coupling 1 to 2")
local starModel = ToTightBinding(ToUserdata(ChangeType(setmetatable(blockChain, ResponseFunctionMeta), "And")))
check.eq(starModel.NAtoms, 3, "a block star of three levels")
check.truth(hoppingText(starModel)[5]:find("Hopping from 0 : 0 - x to 2 : 2 - x", 1, true) ~= nil, "the star couples to site 0")
check.errors(function() return ToTightBinding(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)) end,
  "Error in ToTightBinding: only block Green's functions", "a scalar chain is refused")

-- New atoms warn once when they drop hoppings, and not at all when there are none.
local out = check.run(args[1], [[
local m = NewTightBinding()
m.Name = "warned"
m.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
m.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
m.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
m.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, { { 1 } } } }
pcall(function() m.Atoms = { { "B", { 0 / 0, 0, 0 }, { { "s", { "s" } } } } } end)
m.Atoms = { { "B", { 0, 0, 0 }, { { "s", { "s" } } } } }
m.Atoms = { { "C", { 0, 0, 0 }, { { "s", { "s" } } } } }
print("hoppings " .. tostring(m):match("Hopping definitions %( (%d+) %)"))
]])
local _, warnings = out:gsub("Warning Changed the settings of atoms for a tight binding hamiltonian %(warned%)", "")
check.eq(warnings, 1, "one warning for the one assignment that dropped hoppings, none for a refused one")
check.truth(out:find("hoppings 0", 1, true) ~= nil, "no hoppings are left: " .. out)

check.done()
