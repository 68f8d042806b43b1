-- Dasok.FileReadOrca and Dasok.CorthogonalShells on hand-written ORCA outputs: the script form of the
-- record, the degenerate-orbital option, the window basis, and every refusal with its message.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local dir = "../data/orca/"
local matrixMeta = debug.getregistry()["Matrix_Type"]
local T = Matrix.ToTable

local molecule = Dasok.FileReadOrca(dir .. "molecule.out")
check.eq(molecule.NBasis, 6, "basis dimension")
check.eq(table.concat(molecule.BasisOrbitalNames, " "), "0_O_1s0 0_O_2s0 0_O_1p-1 0_O_1p0 0_O_1p1 1_H_1s0",
  "sorted names")
check.eq(getmetatable(molecule.OverlapMatrix), matrixMeta, "overlap is a matrix object")
check.eq(getmetatable(molecule.MolecularOrbitalMatrix), matrixMeta, "orbitals are a matrix object")
check.eq(#molecule.EigenEnergies, 6, "energies")
check.near(molecule.EigenEnergies[4] + molecule.EigenEnergies[5], 0, 1e-12, "middle of the gap at 0")
check.near(molecule.EigenEnergies[2] - molecule.EigenEnergies[1], 19.2 * 27.211391239, 1e-9, "energies in eV")
check.eq(table.concat(molecule.EigenOccupations, " "), "2 2 2 2 0 0", "occupations")
check.eq(#molecule.Atoms, 2, "two atoms")
check.eq(molecule.Atoms[2][1], "H", "second atom")
check.eq(molecule.Atoms[2][2][2], 1.43, "its y position in bohr")
check.eq(molecule.Atoms[1][3][3][1], "1p", "third shell of the first atom")
check.eq(getmetatable(molecule.RadialFunctions.O_1p), debug.getregistry()["GaussianRadialFunction_Type"],
  "radial functions keyed by name")
check.eq(molecule.RadialFunctions.O_1s.N, 2, "a repeated exponent is summed")
local K = T(molecule.MolecularOrbitalMatrix)
check.eq(K[2][2], -0.8, "orbital 2 as read")

-- The degenerate-orbital step: orbital 2 turns over, the others of the plain file stay.
local fixed = Dasok.FileReadOrca(dir .. "molecule.out", {{"diagonalizeDegenerateStates", true}})
local F = T(fixed.MolecularOrbitalMatrix)
check.eq(F[2][2], 0.8, "negative largest coefficient negated")
check.eq(F[1][1], K[1][1], "positive largest coefficient kept")
local degenerate = Dasok.FileReadOrca(dir .. "molecule_degenerate.out", {{"diagonalizeDegenerateStates", true}})
local D = T(degenerate.MolecularOrbitalMatrix)
check.eq(D[3][5], 0, "degenerate orbital vanishes at the other's p_x")
check.eq(D[4][3], 0, "and the other at its p_y")

-- The window basis: -40 .. 15 eV holds molecular orbitals 2 .. 5.
local atom = Dasok.FileReadOrca(dir .. "atom.out")
local H, Tr = Dasok.CorthogonalShells(molecule, atom, -40, 15, 1, 3)
check.eq(getmetatable(H), MatrixMeta, "H is a table of rows")
check.eq(getmetatable(Tr), matrixMeta, "T is a matrix object")
check.eq(#H, 4, "four window orbitals")
local trace, window = 0, 0
for k = 1, 4 do
  trace = trace + H[k][k]
  window = window + molecule.EigenEnergies[k + 1]
end
check.near(trace, window, 1e-12, "trace of H is the sum of the window energies")
local TT = T(Tr)
local worst = 0
for i = 1, 4 do
  for j = 1, 4 do
    local s = 0
    for k = 1, 4 do s = s + TT[i][k] * TT[j][k] end
    worst = math.max(worst, math.abs(s - (i == j and 1 or 0)))
    check.eq(H[i][j], H[j][i], "H symmetric")
  end
end
check.truth(worst < 1e-12, "rows of T orthonormal")
local H2, T2 = Dasok.CorthogonalShells(molecule, atom, -40, 15, {1, 2, 3})
T2 = T(T2)
local same = true
for i = 1, 4 do
  for j = 1, 4 do same = same and T2[i][j] == TT[i][j] and H2[i][j] == H[i][j] end
end
check.truth(same, "the index range 1 to 3 is the list {1, 2, 3}")
-- The symmetric orthonormalisation follows the order of the list: {3, 1} swaps the leading rows of {1, 3}.
local _, T3 = Dasok.CorthogonalShells(molecule, atom, -40, 15, {3, 1})
local _, T4 = Dasok.CorthogonalShells(molecule, atom, -40, 15, {1, 3})
T3, T4 = T(T3), T(T4)
local swapped = 0
for k = 1, 4 do
  swapped = math.max(swapped, math.abs(T3[1][k] - T4[2][k]), math.abs(T3[2][k] - T4[1][k]))
end
check.truth(swapped < 1e-12, "the list {3, 1} leads with orbital 3, then orbital 1")
-- The script form reads back with its matrices as tables too.
local copy = {NBasis = molecule.NBasis, OverlapMatrix = T(molecule.OverlapMatrix),
  MolecularOrbitalMatrix = K, EigenEnergies = molecule.EigenEnergies, Atoms = molecule.Atoms}
local H5 = Dasok.CorthogonalShells(copy, atom, -40, 15, 1, 3)
check.eq(H5[2][3], H[2][3], "tables of rows read back")

-- Refusals of FileReadOrca.
check.errors(function() Dasok.FileReadOrca(dir .. "missing.out") end,
  "Could not open Orca output file with path " .. dir .. "missing.out.", "missing file")
check.errors(function() Dasok.FileReadOrca(dir .. "atom.out", {}, 3) end,
  "ReadOrca called with 3 arguments, 1 or 2 expected, the path of the Orca output file and optional Options.",
  "three arguments")
check.errors(function() Dasok.FileReadOrca() end, "ReadOrca called with 0 arguments", "no arguments")
for _, name in ipairs({"broken_row_index.out", "broken_overlap_first.out", "broken_extra_coordinate.out"}) do
  check.errors(function() Dasok.FileReadOrca(dir .. name) end,
    "Something in FileReadOrca went wrong while reading through the file " .. dir .. name .. ".", name)
end
-- A number that is not finite is refused with its section and line, wherever it stands.
do
  local f = io.open(dir .. "molecule.out")
  local text = f:read("*a")
  f:close()
  for _, c in ipairs({
    { "0.000000    1.430000", "0.000000    inf", "coordinates", "inf" },
    { "3.4252509100", "nan", "basis set of element H", "nan" },
    { "0.3803889600", "1e999", "basis set of element O", "inf" },
    { "     0       1.000000", "     0       nan", "overlap matrix", "nan" },
    { "-20.50000", "-inf", "molecular orbitals", "-inf" },
    { "2.00000   2.00000", "nan   2.00000", "molecular orbitals", "nan" },
    { "0.990000", "NAN", "molecular orbitals", "nan" },
  }) do
    local at = text:find(c[1], 1, true)
    local line = select(2, text:sub(1, at):gsub("\n", "")) + 1
    local path = check.tmpfile(text:sub(1, at - 1) .. c[2] .. text:sub(at + #c[1]))
    check.errors(function() Dasok.FileReadOrca(path) end, "Error in FileReadOrca: the " .. c[3] .. " of the file "
      .. path .. " holds a number that is not finite (" .. c[4] .. ") on line " .. line .. ".", c[3] .. " " .. c[2])
    os.remove(path)
  end
end
-- A block header that is no number is a failure of the standard library: printed, then reported.
local out = check.run(args[1], [[
  local path = os.tmpname()
  local f = io.open(path, "w")
  f:write(" Basis Dimension        Dim             ....    1\nMOLECULAR ORBITALS\n   abc\n")
  f:close()
  local ok, err = pcall(Dasok.FileReadOrca, path)
  os.remove(path)
  print(err)
]])
check.truth(out:find("\nException of type stol\n", 1, true) ~= nil, "the exception is printed")
check.truth(out:find("Something in FileReadOrca went unexpectedly wrong: Exception of type stol\n", 1, true) ~= nil,
  "unexpected failure reported, the error carrying the exception")
check.errors(function() Dasok.FileReadOrca(dir .. "atom.out", {{"nosuchoption", true}}) end,
  "Unrecognized option", "unknown option")

-- Refusals of CorthogonalShells, in the order of the checks.
local C = Dasok.CorthogonalShells
check.errors(function() C(molecule, atom, -40, 15) end,
  "CorthogonalShells called with 4 elements, 5 or 6 expected: OrcaOutput of a molecule, OrcaOutput of the first "
  .. "atom, lower energy bound [eV], upper energy bound [eV], and either a list of atomic indices or lower and "
  .. "upper atomic index.", "argument count")
check.errors(function() C({}, atom, -40, 15, 1) end,
  "The molecular OrcaOutput contains no atoms, something has gone sincerely wrong.", "molecule without atoms")
check.errors(function() C(molecule, {}, -40, 15, 1) end,
  "The atomic OrcaOutput contains no atoms, something has gone sincerely wrong.", "atom without atoms")
check.errors(function() C(molecule, molecule, -40, 15, 1) end,
  "The atomic OrcaOutput is actually that of a molecule with 2 atoms. Did you the molecular and the atomic input?",
  "two atoms")
local hydrogen = {NBasis = 5, Atoms = {{"H", {0, 0, 0}, {}}}}
check.errors(function() C(molecule, hydrogen, -40, 15, 1) end,
  "The atom in the atomic OrcaOutput must be the same as the first atom in the molecular OrcaOutput.",
  "another element")
check.errors(function() C(molecule, atom, 15, -40, 1) end,
  "Lower energy bound (15.000000) is above upper energy bound (-40.000000).", "reversed bounds")
check.errors(function() C(molecule, atom, -40, 15, 0, 3) end, "Lower atomic index 0 lies outside range [1,5].",
  "first index 0")
check.errors(function() C(molecule, atom, -40, 15, 6, 6) end, "Lower atomic index 6 lies outside range [1,5].",
  "first index too large")
check.errors(function() C(molecule, atom, -40, 15, 1, 9) end, "Upper atomic index 9 lies outside range [1,5].",
  "last index too large")
check.errors(function() C(molecule, atom, -40, 15, 3, 1) end,
  "Lower atomic index (3) is above upper atomic index (1).", "reversed indices")
check.errors(function() C(molecule, atom, -40, 15, {1, 6}) end, "Atomic index 6 lies outside range [1,5].",
  "list entry too large")
check.errors(function() C(molecule, atom, -1000, -600, 1) end,
  "Error in CorthogonalShells: Upper energy bound -600 eV is below groundstate energy", "upper bound too low")
check.errors(function() C(molecule, atom, -9, 9, 1) end,
  "Error in CorthogonalShells: Lower index 4 is above upper index 3.", "window between two orbitals")
check.errors(function() C(molecule, 7, -40, 15, 1) end, "table expected", "atom not a table")
-- Matrices that do not hold what the window takes are named.
local function without(t, key, value)
  local c = {}
  for k, v in pairs(t) do c[k] = v end
  c[key] = value
  return c
end
for _, c in ipairs({
  { without(molecule, "OverlapMatrix", nil), atom, "the molecular OrcaOutput has no OverlapMatrix" },
  { without(molecule, "MolecularOrbitalMatrix", nil), atom, "the molecular OrcaOutput has no MolecularOrbitalMatrix" },
  { without(molecule, "MolecularOrbitalMatrix", { { 1 } }), atom,
    "the molecular MolecularOrbitalMatrix is 1 x 1, but the energy window reaches orbital 5 of its EigenEnergies" },
  { without(molecule, "OverlapMatrix", { { 1 } }), atom,
    "the molecular OverlapMatrix is 1 x 1, but its MolecularOrbitalMatrix has 6 basis functions" },
  { molecule, without(atom, "MolecularOrbitalMatrix", { { 1 } }),
    "the atomic MolecularOrbitalMatrix (1 x 1) has no orbital 2" },
}) do
  check.errors(function() C(c[1], c[2], -40, 15, 1, 3) end, "Error in CorthogonalShells: " .. c[3], c[3])
end

check.done()
