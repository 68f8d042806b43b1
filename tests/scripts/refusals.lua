-- Hostile input: malformed files, deeply nested tables, non-finite numbers, indices out of
-- range and odd lattices. Each row is a call that must raise a script error whose text holds
-- the given words; none may crash, hang or return a result built from garbage.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local tmpfile = check.tmpfile

-- A table nested n levels deep.
local function deep(n)
  local t = {}
  local c = t
  for _ = 1, n do
    c[1] = {}
    c = c[1]
  end
  return t
end

local cases = {}
local function refuse(what, f, text) cases[#cases + 1] = { what, f, text } end

-- Malformed files and deeply nested tables.
local empty = tmpfile("")
local directory = "."
local cell = "lattice vectors\na1: 4 0 0\na2: 0 4 0\na3: 0 0 4\n"
local oneFunction = "Number of Wannier definitions: 1\n  name: Cu a\n  center: 0 0 0\n  site: 1\n" ..
  "  orbital: 3d-2\nSTART calculating WF\nspin 1 block 1\nT= 0 0 0 H= 1 0\nEND   calculating WF\n"
local fploFiles = {
  { "FPLO sites without their table", cell .. "Number of sites : 1\n  1  Cu  001  1  0 0 0\n" .. oneFunction },
  { "FPLO site table cut short", cell .. "Number of sites : 2\nNo.  Element WPS CPA-Block\n  1  Cu  001  1  0 0 0\n" },
  { "FPLO without sites", cell },
  { "FPLO with more sites than lines", "Number of sites : 2000000000\nNo.  Element WPS CPA-Block\n" },
  { "FPLO with more definitions than lines", cell .. "Number of sites : 1\nNo.  Element WPS CPA-Block\n" ..
    "  1  Cu  001  1  0 0 0\n" .. oneFunction:gsub("definitions: 1", "definitions: 2000000000") },
}
for _, f in ipairs(fploFiles) do
  local path = tmpfile(f[2])
  refuse(f[1], function() return TightBindingDefFromDresdenFPLO(FileReadDresdenFPLO(path)) end,
    "Error while reading or opening file " .. path .. " in FileReadDresdenFPLO(arg): ")
end
refuse("FPLO empty file", function() return FileReadDresdenFPLO(empty) end, "the file is empty")
refuse("FPLO directory", function() return FileReadDresdenFPLO(directory) end, "the file is a directory")
refuse("HAMR empty file", function() return FileReadStuttgartHAMR(empty) end,
  "Error in FileReadStuttgartHAMR: the file " .. empty .. " is empty")
refuse("HAMR directory", function() return FileReadStuttgartHAMR(directory) end, "the file . is a directory")
refuse("CTRL empty file", function() return FileReadStuttgartCTRL(empty) end,
  "Error in FileReadStuttgartCTRL: the file " .. empty .. " is empty")
refuse("CTRL directory", function() return FileReadStuttgartCTRL(directory) end, "the file . is a directory")
refuse("Wannier coefficients empty file", function() return Dasok.AtomicToWannierMatrix(empty) end,
  "Error in AtomicToWannierMatrix: the file " .. empty .. " is empty")
refuse("Wannier coefficients directory", function() return Dasok.AtomicToWannierMatrix(directory) end,
  "is a directory")
local noCoefficients = tmpfile("no coefficients in this file\n")
refuse("Wannier coefficients none", function() return Dasok.AtomicToWannierMatrix(noCoefficients) end,
  "the file " .. noCoefficients .. " holds no coefficient of a Wannier function")
refuse("Vory empty file", function() return ReadVoryBasisFunctions({ "3d5/2" }, empty) end,
  "Error in ReadVoryBasisFunctions: the file " .. empty .. " is empty")
local voryHead = tmpfile("29 63.5 header\n")
refuse("Vory file without functions", function() return ReadVoryBasisFunctions({ "3d5/2" }, voryHead) end,
  "the file " .. voryHead .. " holds no radial function")
refuse("FPLO basis directory", function() return Tovrin.ReadFPLOBasis(directory, empty, { "3d" }) end,
  "Error in Tovrin.ReadFPLOBasis: the file . is a directory")
refuse("FPLO basis empty file", function() return Tovrin.ReadFPLOBasis(voryHead, empty, { "3d" }) end,
  "the file " .. empty .. " is empty")
refuse("FPLO basis without functions", function() return Tovrin.ReadFPLOBasis(voryHead, voryHead, { "3d" }) end,
  "the file " .. voryHead .. " holds no radial function")
refuse("FPLO energies empty file", function() return Tovrin.ReadFPLOEnergies({ "3d5/2" }, empty) end,
  "Error in Tovrin.ReadFPLOEnergies: the file " .. empty .. " is empty")
refuse("FPLO energies directory", function() return Tovrin.ReadFPLOEnergies({ "3d5/2" }, directory) end,
  "is a directory")

-- Every walk over nested tables stops at a fixed depth instead of overflowing the C stack.
local tooDeep = deep(200000)
for _, name in ipairs({ "Chop", "Conjugate", "Copy", "Clone", "Transpose", "ConjugateTranspose" }) do
  refuse(name .. " of a deep table", function() return _G[name](tooDeep) end, "table nested too deeply")
end
local store = os.tmpname() .. ".d"
refuse("io.put of a deep table", function()
  refusals_deep = tooDeep
  io.put(store, "refusals_deep")
end, "table nested too deeply")
-- io.put writes no table that io.get cannot read back: 150 tables one inside the other pass.
refusals_deep = deep(149)
io.put(store, "refusals_deep")
refusals_deep = nil
io.get(store, "refusals_deep")
local depth, c = 0, refusals_deep
while type(c) == "table" do depth, c = depth + 1, c[1] end
check.eq(depth, 150, "io.put and io.get of tables nested 150 levels deep round the whole table")
refuse("io.put beyond what io.get reads", function()
  refusals_deep = deep(150)
  io.put(store, "refusals_deep")
end, "table nested too deeply in refusals_deep (more than 150 levels)")
local deepFile = assert(io.open(store .. "/refusals_deep.Mervix", "w"))
deepFile:write("refusals_deep = " .. string.rep("{", 200000) .. string.rep("}", 200000))
deepFile:close()
refuse("io.get of a deep table", function() io.get(store, "refusals_deep") end, "refusals_deep.Mervix")

-- A + x and A - x read the fields of x through its metamethods: an error one raises is the
-- refusal, naming the operand, and it leaks nothing.
local rf = ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta))
local rfTable = setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)
local unreadable = setmetatable({}, { __index = function() error("unreadable operand", 0) end })
refuse("response function + unreadable", function() return rf + unreadable end,
  "bad argument #2 to '__add' (field \"SuggestedGrid\": unreadable operand)")
refuse("response function - unreadable", function() return rf - unreadable end,
  "bad argument #2 to '__sub' (field \"SuggestedGrid\": unreadable operand)")
refuse("response function table + unreadable", function() return rfTable + unreadable end,
  "bad argument #2 to '__add' (field \"SuggestedGrid\": unreadable operand)")
refuse("unreadable - response function table", function() return unreadable - rfTable end,
  "bad argument #1 to '__sub' (field \"SuggestedGrid\": unreadable operand)")

-- Non-finite numbers, wrapped indices and mismatched sizes.
local nan, inf = 0 / 0, 1 / 0
local N2, N4 = NewOperator("Number", 2, 0, 0), NewOperator("Number", 4, 0, 0)
local psi2 = NewWavefunction(2, 0, { { "10", 1 } })
local sym = { { 1, 0.1 }, { 0.1, 1 } }
-- Mode indices are unsigned reads: a fraction rounds to the nearest mode (ties to even), NaN, the
-- infinities and negative values are refused.
refuse("a NaN mode index", function() return DeterminantString(4, { nan }) end,
  "bad argument #2 to 'DeterminantString' (element 1: integer expected, got nan (not a number))")
check.eq(DeterminantString(4, 1, { 0, 2.5 }), "1110", "a fractional mode index rounds to nearest")
check.eq(tostring(PartialOperator(N4, { { 0, 0.4 } }, "exclude")), tostring(PartialOperator(N4, { { 0 } }, "exclude")),
  "a mode index in a set rounds to nearest")
refuse("an infinite mode index", function() return Tovrin.ReduceOperator(N4, { inf }) end,
  "bad argument #2 to 'ReduceOperator' (element 1: integer expected, got inf (infinite))")
refuse("a negative mode index", function() return Dasok.PrepareOperatorForEmptyOrbitals(N4, { -1 }) end,
  "(element 1: integer expected, got -1 (outside 0..9007199254740992))")
local negative = { { 0, 0, 1 }, { -1, 1 }, type = "ListOfPoles", mu = 0 }
for _, kind in ipairs({ "Tri", "And", "Nat" }) do
  refuse("a negative pole weight to " .. kind,
    function() return ChangeType(setmetatable(negative, ResponseFunctionMeta), kind) end,
    "Error in ChangeType: pole 1 (energy 0) has the negative weight -1, a list of poles with negative weights "
    .. "cannot be converted into " .. kind)
end
local indefinite = { { { { 0, 0 }, { 0, 0 } }, 0.5 }, { { { 1, 0 }, { 0, -1 } } }, type = "ListOfPoles", mu = 0 }
for _, kind in ipairs({ "Tri", "And", "Nat" }) do
  refuse("an indefinite weight block to " .. kind,
    function() return ChangeType(ToUserdata(setmetatable(indefinite, ResponseFunctionMeta)), kind) end,
    "the weight of pole 1 (energy 0.5) has the eigenvalue -1, a list of poles with weights that are not positive "
    .. "semi-definite cannot be converted into " .. kind)
end
local spectra = CreateSpectra(N2, { N2, N2 }, psi2, { { "Emin", 0 }, { "Emax", 2 }, { "NE", 20 } })
local shifted = Spectra.Shift(spectra, { 0, 0.5 })
refuse("a sum over spectra on two grids", function() return Spectra.Sum(shifted, { 1, 1 }) end,
  "Error: Adding two spectra with different energy grids, spectra 0")
refuse("a sum method over spectra on two grids", function() return shifted.Sum({ 1, -1 }) end,
  "Error: Adding two spectra with different energy grids")
refuse("spectra printed to a path that cannot be written",
  function() return spectra.Print({ { "file", "/nonexistent-dir/spectra.dat" } }) end,
  "Error in .Print(arg), the spectra could not be printed to file /nonexistent-dir/spectra.dat")
local finiteWords = "holds a NaN or infinite element"
refuse("a Hermitian eigenproblem with inf", function() return Eigensystem({ { 1, 0 }, { 0, inf } }) end,
  "Error in Eigensystem: the matrix (argument 1) " .. finiteWords)
refuse("a Hermitian eigenproblem with NaN", function() return Eigensystem({ { 1, nan }, { nan, 1 } }) end,
  "Error in Eigensystem: the matrix (argument 1) " .. finiteWords)
refuse("a state rotated by NaN", function() return Rotate(psi2, { { nan, 0 }, { 0, 1 } }) end,
  "Error in Rotate: the rotation matrix (argument 2) " .. finiteWords)
refuse("an operator rotated by NaN", function() return Rotate(N2, { { 1, 0 }, { 0, nan } }) end,
  "Error in Rotate: the rotation matrix (argument 2) " .. finiteWords)
refuse("a band reduction of NaN", function() return BlockBandDiagonalize({ { 1, nan }, { nan, 1 } }, 1) end,
  "BlockBandDiagonalize: the matrix (argument 1) " .. finiteWords)
refuse("a band reduction from NaN vectors", function() return BlockBandDiagonalize(sym, { { nan, 1 } }) end,
  "BlockBandDiagonalize: the starting vectors (argument 2) hold a NaN or infinite element")
check.eq(#BlockBandDiagonalize(sym, 1.5)[1][1], #BlockBandDiagonalize(sym, 1)[1][1],
  "a fractional block size is cut toward zero")
refuse("a NaN block size", function() return BlockBandDiagonalize(sym, nan) end,
  "BlockBandDiagonalize: the block size (argument 2) should be an integer, not nan")
refuse("a negative SingularValue", function() return BlockBandDiagonalize(sym, 1, { { "SingularValue", -1 } }) end,
  "BlockBandDiagonalize: the option SingularValue (-1) should be a finite number of at least 0")
refuse("a NaN SingularValue", function() return BlockBandDiagonalize(N2, psi2, { { "SingularValue", nan } }) end,
  "should be a finite number of at least 0")
refuse("exp of an operator times NaN", function() return exp(N2, nan) end,
  "Error, call to OperatorExp with a factor at position two that is not finite")
refuse("exp of an operator times an infinite Complex", function() return exp(N2, inf * I) end,
  "that is not finite")
refuse("a NaN onsite energy", function() return OperatorSetOnsiteEnergy(N2 + 0, nan) end,
  "Error in OperatorSetTrace: the trace (argument 2) must be a finite number")
refuse("a mean field at NaN temperature", function() return MeanFieldGroundState(N2, { { 1, 0 }, { 0, 0 } }, nan) end,
  "Error in MeanFieldGroundState: the temperature (argument 3) must be a finite number of at least 0")
refuse("a mean field at a negative temperature",
  function() return MeanFieldGroundState(N2, { { 1, 0 }, { 0, 0 } }, -0.1) end,
  "the temperature (argument 3) must be a finite number of at least 0, not -0.1")
refuse("a mean field from a NaN density", function() return MeanFieldGroundState(N2, { { nan, 0 }, { 0, 0 } }, 0) end,
  "Error in MeanFieldGroundState: the density matrix (argument 2) " .. finiteWords)
refuse("YtoZMatrix of NaN", function() return YtoZMatrix(nan) end,
  "YtoZMatrix: Angular momentum nan (argument 1) is not an integer.")
refuse("YtojjzMatrix of NaN", function() return YtojjzMatrix(-nan) end,
  "YtojjzMatrix: Angular momentum nan (argument 1) is not an integer.")
check.eq(#YtoKMatrix({ 1, 1.5 }), 12, "YtoKMatrix reads angular momenta as integers (1.5 is 1)")
refuse("a spline through a repeated x", function() return InterpolatingFunction.Spline({ 0, 1, 1, 2 }, { 0, 1, 2, 3 }) end,
  "the x values must differ from each other, 1 appears twice")
refuse("a Hermite spline through a repeated x",
  function() return InterpolatingFunction.HermiteCSpline({ 2, 0, 2 }, { 0, 1, 2 }) end, "2 appears twice")
refuse("a spline through NaN", function() return InterpolatingFunction.Spline({ 0, nan, 2 }, { 0, 1, 2 }) end,
  "the x values must be finite numbers, got nan")
refuse("expectation values of a 5-mode state and a 4-mode operator",
  function() return PrintExpectationValues({ NewWavefunction(5, 0, { { "11000", 1 } }) }, { N4 }) end,
  "Error in PrintExpectationValues, the operator")
refuse("states with 4 and 6 modes orthonormalised",
  function()
    return Orthonormalize({ NewWavefunction(4, 0, { { "1100", 1 } }), NewWavefunction(6, 0, { { "110000", 1 } }) })
  end, "Error in Orthonormalize: wavefunction 2 has 6 fermion and 0 boson modes, the first 4 fermion and 0 boson modes")
refuse("a matrix holding inf orthonormalised", function() return Orthonormalize({ { 1, inf }, { 0, 1 } }) end,
  "Error in Orthonormalize: the matrix (argument 1) " .. finiteWords)
refuse("a matrix holding NaN orthonormalised",
  function() return Orthonormalize({ { 1, nan }, { 0, 1 } }, { { "Method", "GramSchmidt" } }) end,
  "Error in Orthonormalize: the matrix (argument 1) " .. finiteWords)

-- Lattices.
local sphereAtom = { "Ni", { 0, 0, 0 }, { { "3d", { "a" } } } }
local unitCube = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
refuse("sphere: NaN in the cell", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, { { 0 / 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }, { 0, 0, 0 }, 1)
end, "Error FindAllAtomsInsideSphere: the cell vectors must not hold NaN")
refuse("sphere: a cell of zero volume", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, { { 1, 0, 0 }, { 2, 0, 0 }, { 0, 0, 1 } }, { 0, 0, 0 }, 1)
end, "Error FindAllAtomsInsideSphere: the cell vectors span no volume")
refuse("sphere: a layer of zero area", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, { { 1, 0, 0 }, { 2, 0, 0 }, { 0, 0, inf } }, { 0, 0, 0 }, 1)
end, "span no area")
refuse("sphere: a chain of zero length", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, { { 0, 0, 0 }, { 0, inf, 0 }, { 0, 0, inf } }, { 0, 0, 0 }, 1)
end, "length zero")
refuse("sphere: a negative radius", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, unitCube, { 0, 0, 0 }, -1)
end, "Error FindAllAtomsInsideSphere: the radius must not be negative")
refuse("sphere: a radius of 1e300", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, unitCube, { 0, 0, 0 }, 1e300)
end, "Error FindAllAtomsInsideSphere: the sphere reaches beyond")
refuse("sphere: a radius covering too many cells", function()
  return FindAllAtomsInsideSphere({ sphereAtom }, unitCube, { 0, 0, 0 }, 1000)
end, "Error FindAllAtomsInsideSphere: the sphere covers")

-- A square layer (c without periodicity) with hopping -1/4 to the four neighbours.
local function layer(cell)
  local tb = NewTightBinding()
  tb.Units = { "2Pi", "Relative" }
  tb.Cell = cell or { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, inf } }
  tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
  local t = { { -0.25 } }
  tb.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, t }, { "A.s", "A.s", { -1, 0, 0 }, t },
    { "A.s", "A.s", { 0, 1, 0 }, t }, { "A.s", "A.s", { 0, -1, 0 }, t } }
  return tb
end
refuse("tight binding: NaN in the cell", function()
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 0, 0 / 0, 0 }, { 0, 0, 1 } }
end, "Error TightBindingObject.Cell component 2 of cell vector 2 is not a number (NaN)")
refuse("tight binding: a layer whose vectors span no area", function()
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 2, 0, 0 }, { 0, 0, inf } }
end, "span a non-zero volume")
refuse("tight binding: Units -1", function() NewTightBinding().Units = -1 end,
  "Error TightBindingObject.Units given as a number must be a non-negative integer")
refuse("tight binding: Units -0.7", function() NewTightBinding().Units = -0.7 end,
  "must be a non-negative integer (1: 2Pi, 2 and 4: the length unit, 8: Relative), got -0.7")
do
  local tb = NewTightBinding()
  tb.Units = 2.5 -- an unsigned read: 2 (Bohr)
  check.eq(tb.Units[2], "Bohr", "Units 2.5 rounds to 2, Bohr")
end
refuse("tight binding: a relative translation of 1e30 cells", function()
  local tb = layer(unitCube)
  tb.Hopping = { { "A.s", "A.s", { 1e30, 0, 0 }, { { 1 } } } }
end, "ReadHopping translation of 1e+30 cells along cell vector 1")
refuse("tight binding: an absolute translation of 1e30 cells", function()
  local tb = layer(unitCube)
  tb.Units = "Absolute"
  tb.Hopping = { { "A.s", "A.s", { 0, -1e30, 0 }, { { 1 } } } }
end, "ReadHopping translation of -1e+30 cells along cell vector 2")
refuse("tight binding: a hopping along the direction without periodicity", function()
  layer().Hopping = { { "A.s", "A.s", { 0, 0, 1 }, { { 1 } } } }
end, "crosses a direction without periodicity")
refuse("CalculateDOS: Emax inf", function() return CalculateDOS(layer(), { { "Emax", inf } }) end,
  "Error CalculateDOS: Emin and Emax must be finite numbers.")
refuse("CalculateDOS: FWHM NaN", function() return CalculateDOS(layer(), { { "FWHM", 0 / 0 } }) end,
  "Error CalculateDOS: FWHM must be a finite number.")
refuse("CalculateDOS: a NaN hopping", function()
  local tb = layer()
  tb.Hopping = { { "A.s", "A.s", { 0, 0, 0 }, { { 0 / 0 } } } }
  return CalculateDOS(tb, { { "Nk", { 2, 2, 1 } } })
end, "Error CalculateDOS: the density of states could not be computed")
refuse("CalculateG: Emax inf", function() return CalculateG(layer(), { { "Emax", inf } }) end,
  "Error CalculateG: Emin and Emax must be finite numbers.")
refuse("CalculateG: a NaN hopping", function()
  local tb = layer()
  tb.Hopping = { { "A.s", "A.s", { 0, 0, 0 }, { { 0 / 0 } } } }
  return CalculateG(tb, { { "Nk", { 2, 2, 1 } }, { "NE", 10 } })
end, "Error CalculateG: the Green's function could not be computed")
refuse("CalculateRho: a negative kBT", function() return CalculateRho(layer(), { { "kBT", -1 } }) end,
  "Error CalculateRho: kBT must be a finite number not below 0")
refuse("CalculateRho: mu NaN", function() return CalculateRho(layer(), { { "mu", 0 / 0 } }) end,
  "Error CalculateRho: mu must be a finite number")
refuse("CreateClusterHamiltonian: a singular super cell", function()
  return CreateClusterHamiltonian(layer(unitCube), { "periodic", { { 1, 1, 0 }, { 2, 2, 0 }, { 0, 0, 1 } } })
end, "Error CreateClusterHamiltonian the super cell {a,b,c} is singular (determinant 0)")
refuse("CreateClusterHamiltonian: a super cell repeating the direction without periodicity", function()
  return CreateClusterHamiltonian(layer(), { "periodic", { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 2 } } })
end, "cell vector 3 of the model is infinite (no periodicity)")

-- A spline of f through r = 0, 0.5, .., r1, and the radial function r e^-r.
local function on(r1, f)
  local x, y = {}, {}
  for i = 0, 2 * r1 do
    x[#x + 1] = i / 2
    y[#y + 1] = f(x[#x])
  end
  return InterpolatingFunction.Spline(x, y)
end
local function P(r) return r * math.exp(-r) end

-- Radial functions and eigenproblems on a basis.
do
  -- L, S on r = 0 .. 6 and Ls, Ss on 0 .. 3: off its knots a function is extrapolated or NaN.
  local Q = function(r) return 0.03 * r * math.exp(-r) end
  local L, S, Ls, Ss = on(6, P), on(6, Q), on(3, P), on(3, Q)
  local Lr = InterpolatingFunction.Spline({ 1, 2, 3, 4, 5, 6 }, { 1, 2, 3, 4, 5, 6 })
  local two = { { 0, 1 }, { 2, 3 }, kappas = { -1, -1 } }
  local short = "function 2 is given on r = 0 to 3, which does not cover the grid r = 0 to 6"
  local au = 'Error in NewOperator("AtomicU",...): '
  refuse("AtomicU from Slater integrals, a short large component",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }, { { "conserve", false } }) end,
    au .. "large-component " .. short)
  refuse("AtomicU from Slater integrals, a short small component",
    function() return NewOperator("AtomicU", 4, two, { L, L }, { S, Ss }, { { "conserve", false } }) end,
    au .. "small-component " .. short)
  refuse("occupation-conserving AtomicU, a short function",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }, { { "conserve", true } }) end,
    au .. "large-component " .. short)
  refuse("AtomicU of filled and empty shells, a short function",
    function() return NewOperator("AtomicU", 4, { { 0, 1 }, { 2, 3 } }, { L, Ls }, { S, Ss }, { -1 }, { -1 }, {}) end,
    au .. "large-component " .. short)
  refuse("non-relativistic AtomicU, a short function",
    function() return NewOperator("AtomicU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Ls }) end,
    au .. "radial " .. short)
  refuse("non-relativistic AtomicU, a function that starts above the grid",
    function() return NewOperator("AtomicU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Lr }) end,
    au .. "radial function 2 is given on r = 1 to 6, which does not cover the grid r = 0 to 6")
  refuse("AtomicU on the functions, a short function",
    function() return NewOperator("AtomicU", 4, two, { L, Ls }, { S, Ss }) end,
    au .. "the operator could not be built")
  refuse("AtomicU on the functions, a list that kappa 0 does not use",
    function() return NewOperator("AtomicU", 4, { { 0, 1 }, { 2, 3 }, kappas = { -1, 0 } }, { L, L }, { S, S }) end,
    au .. "index list 2 holds 2 modes, kappa 0 needs 0")
  refuse("Tovrin.NewCoulomb, a list that kappa 0 does not use",
    function() return Tovrin.NewCoulomb(4, { { 0, 1 }, { 2, 3 }, kappas = { -1, 0 } }, { L, L }, { S, S }) end,
    "index list 2 holds 2 modes, kappa 0 needs 0")
  refuse("ContinuumU, a short continuum function",
    function() return NewOperator("ContinuumU", 4, two, { L, Ls }, { S, Ss }) end,
    'Error in NewOperator("ContinuumU",...): large-component ' .. short)
  refuse("non-relativistic ContinuumU, a short function",
    function() return NewOperator("CU", 4, { { 0 }, { 1 }, { 2 }, { 3 } }, { L, Ls }) end,
    'Error in NewOperator("ContinuumU",...): radial ' .. short)
  refuse("Tovrin.AUcons, a short function",
    function() return Tovrin.AUcons(4, { { 0, 1 }, { 2, 3 } }, { L, Ls }, { S, Ss }, { -1, -1 }) end,
    "Error in Tovrin.AUcons: large-component " .. short)
  refuse("Tovrin.AUconsOs, a short function",
    function() return Tovrin.AUconsOs(4, { { 0, 1 }, { 2, 3 } }, { L, L }, { S, Ss }, { -1 }, { -1 }) end,
    "Error in Tovrin.AUconsOs: small-component " .. short)
  refuse("Tovrin.ListU, a short function",
    function() return Tovrin.ListU(4, two, { L, Ls }, { S, Ss }) end,
    "Error in Tovrin.ListU: large-component " .. short)
  refuse("relativistic GetSlaterIntegrals, a short function",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, Ls }, { S, Ss }) end,
    "Error in LuaGetSlaterIntegrals: large-component " .. short)
  refuse("non-relativistic GetSlaterIntegrals, a short function",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, Ls }) end,
    "Error in LuaGetSlaterIntegrals: radial " .. short)
  refuse("GetSlaterIntegrals, too many Gauss points per interval",
    function() return GetSlaterIntegrals({ "1s", "2s" }, { L, L }, { { "Nweights", 100000 } }) end,
    'bad argument #3 to \'GetSlaterIntegrals\' (option "Nweights": integer expected, got 100000 (outside 1..1000))')
  refuse("relativistic continuum Slater integrals, a short continuum function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, L }, { S, S }, { -1, -1 }, { L, Ls }, { S, Ss }, -1) end,
    "Error in LuaCreateContinuumSlaterIntegrals: continuum large-component function 2 is given on r = 0 to 3")
  refuse("non-relativistic continuum Slater integrals, a short bound function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, Ls }, { 0, 0 }, { L }, 0) end,
    "Error in LuaCreateContinuumSlaterIntegrals: bound " .. short)
end

-- Indices and counts converted as the interpreter converts them and held to their range: NaN,
-- infinities and huge values do not wrap into a valid index, and are named as given.
do
  local m = Matrix.ToUserdata({ { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } })
  local mc = Matrix.ToUserdata({ { 1, Complex.New(0, 1) }, { 3, 4 } })
  for _, c in ipairs({ { m, -2 ^ 63, -2 ^ 63, "Index i=-9.223372036854776e+18 lies outside of range +-[1,3]" },
    { m, nan, 1, "Index i=nan lies outside" }, { m, 1, inf, "Index j=inf lies outside of range +-[1,3]" },
    { m, 0.5, 1, "Index i=0.5 lies outside" }, { mc, 1, -3, "Index j=-3 lies outside of range +-[1,2]" } }) do
    refuse("Matrix.Elem(" .. tostring(c[2]) .. ", " .. tostring(c[3]) .. ")",
      function() return c[1].Elem(c[2], c[3]) end, "Error in Matrix.Elem: " .. c[4])
  end
  -- The interpreter's integer check cuts toward zero: 0.1 * 3 * 10 is 3.0000000000000004.
  check.eq(m.Elem(1.5, 1), 1, "Matrix.Elem(1.5, 1) is element (1, 1)")
  check.eq(m.Elem(0.1 * 3 * 10, -1.5), 9, "Matrix.Elem(0.1*3*10, -1.5) is element (3, -1)")
  local m23 = { { 1, 2, 3 }, { 4, 5, 6 } }
  check.eq(#Matrix.Sub(m23, 0.1 * 3 * 10 - 1), 2, "Matrix.Sub of 2.0000000000000004 rows")
  refuse("Matrix.Sub with a bound of 2^63", function() return Matrix.Sub(m23, { 2 ^ 63, 2 }, { 2, 3 }) end,
    "bad argument #2 to 'Sub' (element 1: integer expected, got 9.223372036854776e+18 (outside "
    .. "-9007199254740992..9007199254740992))")
  -- A block that does not fit says which bound and why.
  for _, c in ipairs({
    { { { 1, 2 ^ 53 }, { 1, 2 } }, "Submatrix failed. The last row 9007199254740992 lies beyond the 2 rows of the matrix." },
    { { { 3, 1 }, { 1, 2 } }, "Submatrix failed. The last row 1 comes before the first row 3." },
    { { { 1, 2 }, { 0, 2 } }, "Submatrix failed. The first column 0 lies before column 1." },
    { { 2, 1, 2, 3 }, "Submatrix failed. The last column 4 lies beyond the 3 columns of the matrix." },
    { { 3 }, "Submatrix failed. The last row 3 lies beyond the 2 rows of the matrix." },
    { { { 0, 2 } }, "Submatrix failed. Position 2 (element 2) names no row and column of the 2 by 3 matrix" },
  }) do
    refuse("Matrix.Sub " .. c[2], function() return Matrix.Sub(m23, table.unpack(c[1])) end, c[2])
  end
  refuse("Matrix.Sub with a NaN position", function() return Matrix.Sub(m23, { nan, 1 }) end,
    "bad argument #2 to 'Sub' (element 1: integer expected, got")
  refuse("Matrix.Flatten with a NaN entry", function() return Matrix.Flatten({ { nan, 1 }, { 1, nan } }) end,
    "MatrixFlatten called with entry")
  refuse("Matrix.Flatten with 0.5", function() return Matrix.Flatten({ { 0.5, 1 }, { 1, 0 } }) end,
    "MatrixFlatten called with entry 0.5. Matrix or 0 expected.")

  local R = on(6, P)
  local function coulomb(NF, kappas)
    return function() return Tovrin.NewCoulomb(NF, { { 0, 1 }, { 2, 3 }, kappas = kappas }, { R, R }, { R, R }) end
  end
  for _, c in ipairs({ { -1, "-1" }, { 2 ^ 31, "2147483648" }, { 1e308, "1e+308" }, { 2 ^ 32 + 4, "4294967300" } }) do
    refuse("Tovrin.NewCoulomb with NF " .. c[2], coulomb(c[1], { -1, -1 }),
      "bad argument #1 to 'NewCoulomb' (integer expected, got " .. c[2] .. " (outside 0..32768))")
  end
  for _, c in ipairs({ { 2 ^ 31, "2147483648" }, { 2 ^ 32 - 1, "4294967295" } }) do
    refuse("Tovrin.NewCoulomb with kappa " .. c[2], coulomb(4, { c[1], -1 }),
      "(field \"kappas\", element 1: integer expected, got " .. c[2] .. " (outside -65535..65535))")
  end
  -- NF is an unsigned read (4.5 is 4), kappas a list of integers (-1.5 is -1).
  check.eq(tostring(coulomb(4.5, { -1.5, -1 })()), tostring(coulomb(4, { -1, -1 })()),
    "Tovrin.NewCoulomb converts NF and kappas as the interpreter does")

  refuse("a NaN amplitude", function() return NewWavefunction(2, 0, { { "10", nan } }) end,
    "bad argument #3 to 'NewWavefunction' (prefactor of determinant number 1 should be finite")
  refuse("an infinite complex amplitude",
    function() return NewWavefunction(2, 0, { { "01", 1 }, { "10", Complex.New(1, inf) } }) end,
    "(prefactor of determinant number 2 should be finite, got 1+infi)")
  refuse("Tovrin.HFSC with lMax 2^32 - 1", function() return Tovrin.HFSC(1, 0, 2 ^ 32 - 1, 15, 0) end,
    "Error in Tovrin.HFSC: lMax = 4294967295 and 57 basis functions would give 1.42e+13 zeros, more than 1e+08")
  refuse("exp(N, 2^31) overflows", function() return exp(N4, 2 ^ 31) end, "Error, call to OperatorExp failed")
  local poisoned = { { 0, 0, 1 }, { nan, 1 }, type = "ListOfPoles", mu = 0 }
  for _, kind in ipairs({ "Tri", "And", "Nat" }) do
    refuse("a NaN pole weight to " .. kind,
      function() return ChangeType(setmetatable(poisoned, ResponseFunctionMeta), kind) end,
      "Error in ChangeType: pole 1 (energy 0) has the non-finite weight")
  end
end

-- Readers and lattice models that would build NaN or empty models: radial grids that are not
-- finite and increasing, cells of no volume, numbers that are not finite, site tables cut short,
-- unit flags without meaning, atoms without a place, spheres of too many atoms.
do
  local function basis(radii, values, head)
    local text = "<start\nfunction 1 1 0 " .. (head or "3d,") .. "\n"
    for i, r in ipairs(radii) do text = text .. r .. " " .. (values and values[i] or 0.1 * i) .. "\n" end
    return tmpfile(text .. "#\n")
  end
  local repeated = basis({ 0, 0.5, 0.5, 1, 1.5, 2 })
  -- Two files are read with names of two tokens.
  local good = basis({ 0, 0.5, 1, 1.5, 2, 2.5 }, nil, "3d 5/2;")
  local unsorted = basis({ 0, 0.5, 1, 1.5, 2, 2.5, 2.25 }, nil, "3d 5/2;")
  local grid = "must be finite and strictly increasing, but radius "
  refuse("FPLO basis: a repeated radius", function() return ReadFPLOBasisFunctions({ "3d" }, repeated) end,
    "Error in ReadFPLOBasisFunctions: the radii of the file " .. repeated .. " " .. grid ..
    "3 (in the table of 3d) is 0.5 after 0.5")
  refuse("Tovrin.RB: a repeated radius", function() return Tovrin.RB({ "3d" }, repeated) end,
    "Error in ReadFPLOBasisFunctions: the radii of the file " .. repeated)
  refuse("FPLO basis: an unsorted radius in the second file",
    function() return ReadFPLOBasisFunctions({ "3d5/2" }, good, unsorted) end,
    "the radii of the file " .. unsorted .. " " .. grid .. "7 (in the table of 3d5/2) is 2.25 after 2.5")
  refuse("Tovrin.ReadFPLOBasis: an unsorted radius in the second file",
    function() return Tovrin.ReadFPLOBasis(good, unsorted, { "3d5/2" }) end,
    "Error in Tovrin.ReadFPLOBasis: the radii of the file " .. unsorted)
  local notANumber = basis({ 0, 0.5, 1, 1.5 }, { 1, "nan", 2, 3 })
  refuse("FPLO basis: a value that is not a number",
    function() return ReadFPLOBasisFunctions({ "3d" }, notANumber) end,
    "Error in ReadFPLOBasisFunctions: the file " .. notANumber .. " gives 3d the value nan at radius 2")
  local vory = tmpfile("29 63.5 header\n3d -3 a b c d e f\n0.0E+00 1 2\n5.0E-01 1 2\n5.0E-01 1 2\n1.0E+00 1 2\n")
  refuse("Vory basis: a repeated radius", function() return ReadVoryBasisFunctions({ "3d5/2" }, vory) end,
    "Error in ReadVoryBasisFunctions: the radii of the file " .. vory .. " " .. grid ..
    "3 (in the table of 3d5/2) is 0.5 after 0.5")
  -- A kappa beyond long overflowed 2 |kappa| - 1; one without digits read as 0 (key 3d-1/2).
  for _, kappa in ipairs({ "9999999999999999999999", "-9223372036854775808", "x", "0" }) do
    local path = tmpfile("29 63.5 header\n3d -3 a b c d e f\n0.0E+00 1 2\n4s " .. kappa ..
      " a b c d e f\n0.0E+00 1 2\n")
    refuse("Vory basis: kappa " .. kappa, function() return ReadVoryBasisFunctions({ "3d5/2" }, path) end,
      "Error in ReadVoryBasisFunctions: the file " .. path .. " gives 4s the kappa \"" .. kappa ..
      "\" on line 4; kappa must be a non-zero integer from -32767 to 32767")
  end

  local lattice = "lattice vectors\na1: 4 0 0\na2: 0 4 0\na3: 0 0 4\nreciprocial lattice vectors\n" ..
    "g1: 0.25 0 0\ng2: 0 0.25 0\ng3: 0 0 0.25\n"
  local sites = "Number of sites : 1\nNo.  Element WPS CPA-Block\n  1  Cu  001  1  0 0 0\n"
  local broken = {
    { "FPLO: a3 repeats a2", lattice:gsub("a3: 0 0 4", "a3: 0 4 0") .. sites .. oneFunction },
    { "FPLO: g3 is not a number", lattice:gsub("g3: 0 0 0.25", "g3: 0.0 0.0 nan") .. sites .. oneFunction },
    { "FPLO: a site position that is not a number", lattice .. sites:gsub("0 0 0", "nan 0 0") .. oneFunction },
    { "FPLO: a site table shorter than its count, text after it",
      lattice .. sites:gsub("sites : 1", "sites : 2") .. oneFunction },
    { "FPLO: a hopping that is not a number", lattice .. sites .. oneFunction:gsub("H= 1 0", "H= nan 0") },
  }
  for _, f in ipairs(broken) do
    local path = tmpfile(f[2])
    refuse(f[1], function() return TightBindingDefFromDresdenFPLO(FileReadDresdenFPLO(path)) end,
      "Error while reading or opening file " .. path .. " in FileReadDresdenFPLO(arg): ")
  end

  local ctrlTail = "CLASS ATOM=A Z=1 LMX=0 CONF=1 2 3 4 IDXDN=1\nSITE ATOM=A POS=0 0 0\n"
  local flat = tmpfile("HEADER flat\nSTRUC ALAT=4 PLAT=0 1 0 0 1 0 0 0 1\n" .. ctrlTail)
  refuse("CTRL: a cell of no volume", function() return FileReadStuttgartCTRL(flat) end,
    "Error in FileReadStuttgartCTRL: in the file " .. flat .. ", the cell (PLAT times ALAT) spans no volume")
  local noCell = tmpfile("HEADER no cell\n" .. ctrlTail)
  local hamr = tmpfile("INT\nx A 1 x A 1\nD 1.0 T r a 0 0 0\nV : 0 0 0\nskip\ns\ns 1\n\n")
  refuse("CTRL without a cell made a model", function()
    return TightBindingDefFromStuttgartCTRLHAMR(FileReadStuttgartCTRL(noCell), FileReadStuttgartHAMR(hamr))
  end, "Error in TightBindingDefFromStuttgartCTRLHAMR: the CTRL object gives no lattice: the cell (PLAT times "
    .. "ALAT) spans no volume")

  refuse("tight binding: Units 7", function() NewTightBinding().Units = 7 end,
    "Error TightBindingObject.Units given as a number must be a sum of 1 (2Pi), at most one of 2 (Bohr) and 4 "
    .. "(nm), and 8 (Relative), got 7")
  refuse("tight binding: Units 16", function() NewTightBinding().Units = 16 end, "got 16")
  for _, p in ipairs({ { nan, 0, 0 }, { 0, -inf, 0 } }) do
    refuse("tight binding: an atom at " .. tostring(p[1]) .. ", " .. tostring(p[2]), function()
      NewTightBinding().Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } }, { "B", p, { { "s", { "s" } } } } }
    end, "Error TightBindingObject.Atoms position of atom 2 (B) should be three finite numbers")
  end
  refuse("sphere: an atom at NaN", function()
    return FindAllAtomsInsideSphere({ sphereAtom, { "O", { 0, nan, 0 }, { { "2p", { "x" } } } } }, unitCube,
      { 0, 0, 0 }, 2)
  end, "Error FindAllAtomsInsideSphere: atom 2 (O) has a position that is not finite")
  refuse("sphere: radius 200 on a unit cell", function()
    return FindAllAtomsInsideSphere({ sphereAtom }, unitCube, { 0, 0, 0 }, 200)
  end, "Error FindAllAtomsInsideSphere: the sphere holds more than 1e+06 atoms, the most one search returns")
end

-- Atomic Hartree-Fock: a wall at or inside the nucleus, and grids, degrees, symmetries and
-- histories whose matrices no machine could hold, refused before anything is allocated.
do
  local hf = "Error in Tovrin.AtomicHartreeFock: "
  local function atom(options) return function() return Tovrin.AtomicHartreeFock("He", options) end end
  refuse("AtomicHartreeFock, Grid_R 0", atom({ { "Grid_R", 0 } }), hf .. "Grid_R must be a positive number, got 0")
  refuse("AtomicHartreeFock, negative Grid_R", atom({ { "Grid_R", -5 } }), hf .. "Grid_R must be a positive number, got -5")
  refuse("AtomicHartreeFock, NaN Grid_R", atom({ { "Grid_R", 0 / 0 } }), hf .. "Grid_R must be a positive number")
  refuse("AtomicHartreeFock, Grid_R 1e6", atom({ { "Grid_R", 1e6 } }),
    hf .. "Grid_R = 1e+06, Grid_hMax = 0.375, Grid_m = 3 and BSpline_degree = 7 give 2666683 basis functions, more than 46340")
  refuse("AtomicHartreeFock, lMax beyond the 3j symbols", atom({ { "lMax", 21 } }), hf .. "lMax must be at most 20, got 21")
  refuse("AtomicHartreeFock, BSpline_degree 1000", atom({ { "BSpline_degree", 1000 } }),
    hf .. "1090 basis functions with BSpline_degree = 1000, lMax = 0 and N_DIIS = 5 would take")
  refuse("AtomicHartreeFock, N_DIIS 1e9", atom({ { "N_DIIS", 1e9 } }), "and N_DIIS = 1000000000 would take")
  refuse("AtomicHartreeFock, lMax 20 on a wide grid", atom({ { "lMax", 20 }, { "Grid_R", 15000 } }),
    "lMax = 20 and N_DIIS = 5 would take")
end

-- Sizes from input against what the solve can reach and what the machine's memory holds: each
-- is refused before anything is allocated from it (the counts below ask for a terabyte or more).
do
  local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
  local H = NewOperator("U", 10, up, dn, { 0, 8, 5 })
  local T = NewOperator(10, 0, { { 4, 0.8 }, { 3, 0.3 } })
  local Ts = { T, T, T, T }
  local psi = NewWavefunction(10, 0, { { "1100000000", 0.6 }, { "0010000010", 0.8 } })
  local memory = "of memory of this machine"
  local hop = NewOperator(4, 0, { { 0, -1, 1 }, { 1, -0, 1 }, { 1, -2, 0.5 }, { 2, -1, 0.5 }, { 3, -3, 0.4 } })
  refuse("Eigensystem, more states than the restrictions allow",
    function() return Eigensystem(hop, { 4, 0, { "1111", 2, 2 } }, 5000) end,
    "Error in Eigensystem, 5000 eigenstates asked for, but the restrictions allow only 6 determinants")
  local wide = NewOperator(200, 0, { { 0, -1, 1 }, { 1, -0, 1 } })
  refuse("Eigensystem, more states than memory holds",
    function() return Eigensystem(wide, { 200, 0, { string.rep("1", 200), 3, 3 } }, 1000000) end,
    "Error in Eigensystem, 1000000 states on a basis of at least 1000000 determinants would take")
  refuse("CreateSpectra, NE beyond memory",
    function() return CreateSpectra(H, Ts, psi, { { "NE", 4294967294 }, { "Tensor", true } }) end,
    "CreateSpectra: NE = 4294967294: 16 spectra of 4294967295 points would take")
  refuse("CreateFluorescenceYield, NE beyond memory",
    function() return CreateFluorescenceYield(H, Ts, Ts, psi, { { "NE", 4294967294 } }) end,
    "Error in CreateFluorescenceYield: NE = 4294967294: 16 spectra of 4294967295 points would take")
  refuse("CreateResonantSpectra, NE1 beyond memory",
    function() return CreateResonantSpectra(H, H, T, T, psi, { { "NE1", 2 ^ 31 } }) end,
    "Error in CreateResonantSpectra: NE1 = 2147483648 and NE2 = 1000: 2147483649 spectra of 1001 points")
  refuse("CreateResonantSpectra, NE1 and NE2 beyond memory together",
    function() return CreateResonantSpectra(H, H, T, T, psi, { { "NE1", 2 ^ 20 }, { "NE2", 2 ^ 20 } }) end,
    memory)
  refuse("CreateResonantSpectra, an automatic NE1 too large to count",
    function() return CreateResonantSpectra(H, H, T, T, psi, { { "NE1", 0 }, { "Gamma1", 1e-12 } }) end,
    "Error in CreateResonantSpectra: the resonant spectra could not be computed: The energy window of the "
    .. "intermediate states")
  refuse("Tovrin.ResonantSpectrum, NE1 beyond memory",
    function() return Tovrin.ResonantSpectrum(H, H, T, T, psi, {}, { { "NE1", 2 ^ 31 } }) end,
    "Error in Tovrin.ResonantSpectrum: NE1 = 2147483648 and NE2 = 1000")
  refuse("Tovrin.PlotSpectrum, a grid beyond memory",
    function() return Tovrin.PlotSpectrum(0, 4e9, 1, 0, 0.1, { 0 }, { 1 }, { { 1 } }, 0) end,
    "PlotSpectrum: 4000000001 points would take")
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "a" } } } } }
  tb.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, { { -0.25 } } }, { "A.s", "A.s", { -1, 0, 0 }, { { -0.25 } } } }
  refuse("CalculateDOS, NE beyond memory", function() return CalculateDOS(tb, { { "NE", 2147483646 } }) end,
    "Error CalculateDOS: NE = 2147483646: 1 spectrum of 2147483647 points with the work beside would take")
  local four = NewTightBinding()
  four.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  four.Atoms = { { "A", { 0, 0, 0 }, { { "d", { "a", "b", "c", "e" } } } } }
  refuse("CalculateG, NE beyond memory",
    function() return CalculateG(four, { { "NE", 2147483644 }, { "Nk", { 1, 1, 1 } } }) end,
    "Error CalculateG: the Green's function could not be computed: NE = 2147483644: 2147483647 poles of 4 x 4 "
    .. "complex weights would take")
end

-- Named fields of argument tables are read through their metamethods, in a protected call: an
-- error a metamethod raises is the call's refusal, naming the argument and the field (and the
-- sanitizer build shows a leak should a reader's C++ objects be skipped); argument errors name
-- the argument, the element path or the option, and the function as the script knows it;
-- integer options refuse NaN, fractions and values outside their range.
do
  local L = on(6, P)
  local raising = { __index = function() error("trap", 0) end }
  local trap = setmetatable({}, raising)
  local function lists() return setmetatable({ { 0, 1 }, { 2, 3 } }, raising) end
  local T = NewOperator(4, 0, { { 0, -2, 1 } })
  local psi = NewWavefunction(4, 0, { { "1000", 1 } })
  local function trapped(arg, name, field)
    return "bad argument #" .. arg .. " to '" .. name .. "' (field \"" .. field .. "\": trap)"
  end
  refuse("Breit of raising indices", function() return Tovrin.Breit({ L, L }, { L, L }, lists(), 4) end,
    trapped(3, "Breit", "kappas"))
  refuse("NewCoulomb of raising indices", function() return Tovrin.NewCoulomb(4, lists(), { L, L }, { L, L }) end,
    trapped(2, "NewCoulomb", "kappas"))
  refuse("AtomicU of raising indices",
    function() return NewOperator("AtomicU", 4, lists(), { L, L }, { L, L }) end,
    trapped(3, "NewOperator", "kappas"))
  refuse("ListU of raising indices", function() return Tovrin.ListU(4, lists(), { L, L }, { L, L }) end,
    trapped(2, "ListU", "kappas"))
  refuse("Dirac of raising indices", function() return NewOperator("Dirac", 4, 1, lists(), { L, L }, { L, L }) end,
    trapped(4, "NewOperator", "kappas"))
  refuse("RelativisticDipoleOperator of raising indices",
    function() return Tovrin.RelativisticDipoleOperator({ L, L }, { L, L }, { 1, 2 }, 0, lists(), 4) end,
    trapped(5, "RelativisticDipoleOperator", "kappas"))
  refuse("CreateSpectra of a raising self energy",
    function() return CreateSpectra(N4, { T, T }, psi, { trap, { "NE", 20 } }) end,
    "bad argument #4 to 'CreateSpectra' (element 1, field \"type\": trap)")
  -- Eigensystem asks a table for its "type" to tell a Green's function from a matrix.
  refuse("Eigensystem of a raising matrix",
    function() return Eigensystem(setmetatable({ { 1, 0 }, { 0, 2 } }, raising)) end,
    trapped(1, "Eigensystem", "type"))
  refuse("a Green's function table with a raising metatable",
    function() return ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, raising)) end,
    trapped(1, "ToUserdata", "SuggestedGrid"))
  -- Raising after the reader holds what it has read: blocks, chains and matrices are released.
  local unit = { { 1, 0 }, { 0, 1 } }
  local blockChain = { { { { 0, 0 }, { 0, 0 } }, { { 1, 0 }, { 0, 2 } } }, { unit }, type = "Tri", mu = 0 }
  refuse("a block chain whose name raises after its blocks", function()
    return ToUserdata(setmetatable({ blockChain[1], blockChain[2], type = "Tri", mu = 0, SuggestedGrid = { 1 } }, raising))
  end, trapped(1, "ToUserdata", "name"))
  refuse("a block natural-orbital form whose name raises after its chains", function()
    local nat = { { unit, unit }, val = blockChain, con = blockChain, type = "Nat", mu = 0, SuggestedGrid = { 1 } }
    return ToUserdata(setmetatable(nat, raising))
  end, trapped(1, "ToUserdata", "name"))
  refuse("Spectra.FromTable of a raising spectrum",
    function() return Spectra.FromTable({ setmetatable({ { 0, 1 }, { 1, 2 } }, raising) }) end,
    "bad argument #1 to 'FromTable' (element 1, field \"Name\": trap)")
  refuse("CorthogonalShells of a raising molecule", function()
    local molecule = setmetatable({ NBasis = 1, OverlapMatrix = { { 1 } } }, raising)
    return Dasok.CorthogonalShells(molecule, molecule, 0, 1, { 1 })
  end, trapped(1, "CorthogonalShells", "MolecularOrbitalMatrix"))
  refuse("a raising error that is no text", function()
    return Tovrin.NewCoulomb(4, setmetatable({ { 0, 1 } }, { __index = function() error({}) end }), { L }, { L })
  end, "(field \"kappas\": error object is a table value)")
  -- Globals looked up by name while records are held: a strict globals table does not run.
  local M = Matrix.ToUserdata({ { 1, 2 }, { 3, 4 } })
  local green = ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta))
  local matrixMeta, responseMeta = MatrixMeta, ResponseFunctionMeta
  MatrixMeta, ResponseFunctionMeta = nil, nil
  setmetatable(_G, { __index = function(_, k) error("undeclared " .. tostring(k)) end })
  local okMatrix, matrixTable = pcall(Matrix.ToTable, M)
  local okGreen, greenTable = pcall(ToTable, green)
  setmetatable(_G, nil)
  MatrixMeta, ResponseFunctionMeta = matrixMeta, responseMeta
  check.truth(okMatrix and getmetatable(matrixTable) == nil, "a matrix table made under a strict globals table")
  check.truth(okGreen and getmetatable(greenTable) == nil,
    "a Green's function table made under a strict globals table")

  local coulomb = "bad argument #2 to 'NewCoulomb' (element 1, 2: number expected, got string)"
  local badList = { { 0, "x" }, { 2, 3 }, kappas = { -1, -1 } }
  refuse("an element of a mode list",
    function() return Tovrin.NewCoulomb(4, badList, { L, L }, { L, L }) end, coulomb)
  refuse("an element of a mode list through pcall", function()
    local _, e = pcall(Tovrin.NewCoulomb, 4, badList, { L, L }, { L, L })
    error(e, 0)
  end, coulomb)
  refuse("an element of a kappa list",
    function() return Tovrin.NewCoulomb(4, { { 0, 1 }, { 2, 3 }, kappas = { -1, "x" } }, { L, L }, { L, L }) end,
    "bad argument #2 to 'NewCoulomb' (field \"kappas\", element 2: number expected, got string)")
  refuse("an element of a non-relativistic list",
    function() return NewOperator("AtomicU", 4, { { 0 }, { "x" }, { 2 }, { 3 } }, { L, L }) end,
    "bad argument #3 to 'NewOperator' (element 2, 1: number expected, got string)")
  refuse("an option value of the wrong type",
    function() return CreateSpectra(N4, { T }, { psi }, { { "NE", {} } }) end,
    "bad argument #4 to 'CreateSpectra' (option \"NE\": number expected, got table)")
  refuse("an element of an option array", function() return CalculateDOS(layer(), { { "Nk", { 2, -1, 1 } } }) end,
    "bad argument #2 to 'CalculateDOS' (option \"Nk\", element 2: integer expected, got -1 (outside 0..4294967295))")
  refuse("a matrix element that is no number", function() return Matrix.ToUserdata({ { 1, 2 }, { 3, "x" } }) end,
    "bad argument #1 to 'ToUserdata' (element 2, 2: number or Complex expected, got string)")
  refuse("an eigenproblem element that is no number", function() return Eigensystem({ { 1, 2 }, { 3, "x" } }) end,
    "bad argument #1 to 'Eigensystem' (element 2, 2: number or Complex expected, got string)")
  refuse("a list of states to orthonormalise holding a number", function() return Orthonormalize({ psi, 5 }) end,
    "bad argument #1 to 'Orthonormalize' (element 2: Wavefunction_Type expected, got number)")
  refuse("a list of states to relax holding a number", function() return EvolveToGroundstate(N4, { psi, 5 }) end,
    "bad argument #2 to 'EvolveToGroundstate' (element 2: Wavefunction_Type expected, got number)")
  for _, v in ipairs({ { 0 / 0, "nan (not a number)" }, { 2 ^ 32, "4294967296 (outside 0..4294967295)" },
    { -1, "-1 (outside 0..4294967295)" } }) do
    refuse("NSCmax " .. v[2], function() return Tovrin.AtomicHartreeFock("He", { { "NSCmax", v[1] } }) end,
      "bad argument #2 to 'AtomicHartreeFock' (option \"NSCmax\": integer expected, got " .. v[2] .. ")")
  end
  refuse("DenseBorder -1", function() return CreateSpectra(N4, { T }, { psi }, { { "DenseBorder", -1 } }) end,
    "bad argument #4 to 'CreateSpectra' (option \"DenseBorder\": integer expected, got -1 (outside 0..4294967295))")
  refuse("printHeaderEvery inf",
    function() return PrintExpectationValues({ psi }, { N4 }, { { "printHeaderEvery", 1 / 0 } }) end,
    "bad argument #3 to 'PrintExpectationValues' (option \"printHeaderEvery\": integer expected, got inf (infinite))")
end

-- Numbers computed in floating point are converted as the interpreter converts them: a signed
-- read cuts toward zero, an unsigned one rounds to nearest with ties to even; NaN, the infinities
-- and values outside the type stay refused, printed as given and named by the function the
-- script called.
do
  local H = NewOperator("Number", 2, 0, 0) + 2 * NewOperator("Number", 2, 1, 1)
  local T = NewOperator(2, 0, { { 1, -0, 1 } })
  local psi = NewWavefunction(2, 0, { { "10", 1 } })
  local Emin, Emax, dE = -2.3, -0.6, 0.01 -- (Emax - Emin) / dE is 169.99999999999997
  local G = CreateSpectra(H, T, psi, { { "Emin", Emin }, { "Emax", Emax }, { "NE", (Emax - Emin) / dE },
    { "NTri", 3 * 0.1 * 100 }, { "Gamma", 0.1 } })
  check.eq(G.NE[1], 169, "NE of 169.99999999999997 is 169")
  check.eq(CreateSpectra(H, T, psi, { { "NE", 600.5 } }).NE[1], 600, "NE of 600.5 is 600")
  refuse("NE of 0.5 in 1..4294967294", function() return CreateSpectra(H, T, psi, { { "NE", 0.5 } }) end,
    "bad argument #4 to 'CreateSpectra' (option \"NE\": integer expected, got 0.5 (outside 1..4294967294))")
  refuse("NE of NaN", function() return CreateSpectra(H, T, psi, { { "NE", 0 / 0 } }) end,
    "(option \"NE\": integer expected, got nan (not a number))")
  refuse("NE of 2^63", function() return CreateSpectra(H, T, psi, { { "NE", 2 ^ 63 } }) end,
    "(option \"NE\": integer expected, got 9.223372036854776e+18 (outside 1..4294967294))")

  -- A colour ramp: each channel an unsigned read, 127.5 rounds to 128 (written 128/255).
  local doc = PostScript.Open()
  local t = 0.5
  local ramp = PostScript.Line(doc, { 0, 1 }, { 0, 1 }, { 255 * t, 0, 255 * (1 - t) }):sub(#doc + 1)
  check.eq(ramp:match("^[^\n]*"), "0.000000 0.000000 0.501961 0.000000 0.501961 1.000000 L", "colour ramp at t = 0.5")
  refuse("a colour of NaN", function() return PostScript.Polygon(doc, { 0, 1 }, { 0, 1 }, { 0 / 0, 0, 0 }) end,
    "(element 1: integer expected, got nan (not a number))")

  -- Seeds are read as the standard randomseed reads them: 1.5 is the seed 2, -1 is 2^32 - 1.
  local function draws(seed)
    math.randomseed(seed)
    return { math.random(1000), math.random(1000), math.random(1000) }
  end
  check.eq(table.concat(draws(1.5), " "), table.concat(draws(2), " "), "the seed 1.5 is 2")
  check.eq(table.concat(draws(-1), " "), table.concat(draws(2 ^ 32 - 1), " "), "the seed -1 is 2^32 - 1")
  refuse("the seed NaN", function() return math.randomseed(0 / 0) end,
    "bad argument #1 to 'randomseed' (integer expected, got nan (not a number))")
  refuse("the seed NaN through pcall", function()
    local _, e = pcall(math.randomseed, 1 / 0)
    error(e, 0)
  end, "bad argument #1 to 'randomseed' (integer expected, got inf (infinite))")

  -- Crystal-field terms: |m| <= l compared as given, before any conversion.
  local up, dn = { 0, 2, 4, 6, 8 }, { 1, 3, 5, 7, 9 }
  refuse("CF with m = inf", function() return NewOperator("CF", 10, up, dn, { { 2, 1 / 0, 1 } }) end,
    "Error Harmonics Expansion, |m| (inf) > l (2) at level 1")
  refuse("CF with m = -1e300", function() return NewOperator("CF", 10, up, dn, { { 0, 0, 1 }, { 2, -1e300, 1 } }) end,
    "Error Harmonics Expansion, |m| (1e+300) > l (2) at level 2")
  refuse("CF with l = NaN", function() return NewOperator("CF", 10, up, dn, { { 0 / 0, 0, 1 } }) end,
    "bad argument #5 to 'NewOperator' (element 1, 1: integer expected, got nan (not a number))")
  refuse("CF without its expansion", function() return NewOperator("CF", 10, up, dn) end,
    "bad argument #4 to 'NewOperator' (\"CF\": Error Harmonics Expansion, entry 1 is not a list {l,m,val}; " ..
    "a shell given by its spin-up and spin-down lists takes the expansion {{l, m, value}, ...} as the next argument)")
  refuse("CF with a term that is no list", function() return NewOperator("CF", 10, up, dn, { 5 }) end,
    "bad argument #5 to 'NewOperator' (\"CF\": Error Harmonics Expansion, entry 1 is not a list {l,m,val})")

  -- Messages print NaN as "nan", never with the sign that 0/0 leaves.
  refuse("Matrix.Zero of NaN", function() return Matrix.Zero(0 / 0) end,
    "Error in Matrix.Zero: a matrix of nan by nan cannot be allocated")
  refuse("a spline through -NaN", function() return InterpolatingFunction.Spline({ 0, -(0 / 0), 2 }, { 0, 1, 2 }) end,
    "the x values must be finite numbers, got nan")
end

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
