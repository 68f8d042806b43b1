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
    "Error while reading or opening file " .. path .. " in FileReadDresdenFPLO(arg).")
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

-- A + x and A - x read x raw: its metamethods never run, so the operand is refused for what it
-- holds, and the refusal leaks nothing.
local rf = ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta))
local rfTable = setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)
local unreadable = setmetatable({}, { __index = function() error("unreadable operand") end })
local emptyOperand = "Error reading Green's function the length of the table is 0"
refuse("response function + unreadable", function() return rf + unreadable end, emptyOperand)
refuse("response function - unreadable", function() return rf - unreadable end, emptyOperand)
refuse("response function table + unreadable", function() return rfTable + unreadable end, emptyOperand)
refuse("unreadable - response function table", function() return unreadable - rfTable end, emptyOperand)

-- Non-finite numbers, wrapped indices and mismatched sizes.
local nan, inf = 0 / 0, 1 / 0
local N2, N4 = NewOperator("Number", 2, 0, 0), NewOperator("Number", 4, 0, 0)
local psi2 = NewWavefunction(2, 0, { { "10", 1 } })
local sym = { { 1, 0.1 }, { 0.1, 1 } }
local indexWords = "non-negative integer mode index expected"
refuse("a NaN mode index", function() return DeterminantString(4, { nan }) end,
  "bad argument #2 to 'DeterminantString' (" .. indexWords)
refuse("a fractional mode index", function() return DeterminantString(4, 1, { 0, 2.5 }) end,
  "bad argument #3 to 'DeterminantString' (" .. indexWords .. ", got 2.5)")
refuse("a mode index in a set", function() return PartialOperator(N4, { { 0, 0.5 } }, "include") end,
  "bad argument #2 to 'PartialOperator' (" .. indexWords .. ", got 0.5)")
refuse("an infinite mode index", function() return Tovrin.ReduceOperator(N4, { inf }) end, indexWords .. ", got inf")
refuse("a negative mode index", function() return Dasok.PrepareOperatorForEmptyOrbitals(N4, { -1 }) end,
  indexWords .. ", got -1")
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
refuse("a fractional block size", function() return BlockBandDiagonalize(sym, 1.5) end,
  "BlockBandDiagonalize: the block size (argument 2) should be an integer, not 1.5")
refuse("a NaN block size", function() return BlockBandDiagonalize(sym, nan) end,
  "BlockBandDiagonalize: the block size (argument 2) should be an integer")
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
refuse("YtoZMatrix of NaN", function() return YtoZMatrix(nan) end, "YtoZMatrix: Angular momentum")
refuse("YtoKMatrix of a fraction", function() return YtoKMatrix({ 1, 1.5 }) end,
  "YtoKMatrix: Angular momentum 1.5 (argument 1) is not an integer.")
refuse("a spline through a repeated x", function() return InterpolatingFunction.Spline({ 0, 1, 1, 2 }, { 0, 1, 2, 3 }) end,
  "the x values must differ from each other, 1 appears twice")
refuse("a Hermite spline through a repeated x",
  function() return InterpolatingFunction.HermiteCSpline({ 2, 0, 2 }, { 0, 1, 2 }) end, "2 appears twice")
refuse("a spline through NaN", function() return InterpolatingFunction.Spline({ 0, nan, 2 }, { 0, 1, 2 }) end,
  "the x values must be finite numbers")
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
refuse("tight binding: Units 2.5", function() NewTightBinding().Units = 2.5 end, "must be a non-negative integer")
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

-- Radial functions and eigenproblems on a basis.
do
  -- L, S on r = 0 .. 6 and Ls, Ss on 0 .. 3: off its knots a function is extrapolated or NaN.
  local function on(r1, f)
    local x, y = {}, {}
    for i = 0, 2 * r1 do
      x[#x + 1] = i / 2
      y[#y + 1] = f(x[#x])
    end
    return InterpolatingFunction.Spline(x, y)
  end
  local P = function(r) return r * math.exp(-r) end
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
    '"Nweights" should be an integer from 1 to 1000')
  refuse("relativistic continuum Slater integrals, a short continuum function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, L }, { S, S }, { -1, -1 }, { L, Ls }, { S, Ss }, -1) end,
    "Error in LuaCreateContinuumSlaterIntegrals: continuum large-component function 2 is given on r = 0 to 3")
  refuse("non-relativistic continuum Slater integrals, a short bound function",
    function() return Tovrin.CreateContinuumSlaterIntegrals({ L, Ls }, { 0, 0 }, { L }, 0) end,
    "Error in LuaCreateContinuumSlaterIntegrals: bound " .. short)
end

-- Argument tables are read raw (a metamethod that raises runs nowhere inside a reader, so
-- the sanitizer build shows a leak should one come back); argument errors name the argument,
-- the element path or the option, and the function as the script knows it; integer options
-- refuse NaN, fractions and values outside their range.
do
  local x, y = {}, {}
  for i = 0, 12 do
    x[#x + 1] = i / 2
    y[#y + 1] = (i / 2) * math.exp(-i / 2)
  end
  local L = InterpolatingFunction.Spline(x, y)
  local raising = { __index = function() error("trap") end }
  local trap = setmetatable({}, raising)
  local function lists() return setmetatable({ { 0, 1 }, { 2, 3 } }, raising) end
  local T = NewOperator(4, 0, { { 0, -2, 1 } })
  local psi = NewWavefunction(4, 0, { { "1000", 1 } })
  refuse("Breit of raising indices", function() return Tovrin.Breit({ L, L }, { L, L }, lists(), 4) end,
    "Error in Tovrin.Breit: the index table has no field kappas")
  refuse("NewCoulomb of raising indices", function() return Tovrin.NewCoulomb(4, lists(), { L, L }, { L, L }) end,
    "Argument 2: indices.kappas does not exist.")
  refuse("AtomicU of raising indices",
    function() return NewOperator("AtomicU", 4, lists(), { L, L }, { L, L }) end,
    "Argument 2: indices.kappas does not exist.")
  refuse("ListU of raising indices", function() return Tovrin.ListU(4, lists(), { L, L }, { L, L }) end,
    "bad argument #2 to 'ListU' (element 1, 2: table expected, got number)")
  refuse("Dirac of raising indices", function() return NewOperator("Dirac", 4, 1, lists(), { L, L }, { L, L }) end,
    "Error: NewOperator Dirac: indices have noc field kappa")
  refuse("RelativisticDipoleOperator of raising indices",
    function() return Tovrin.RelativisticDipoleOperator({ L, L }, { L, L }, { 1, 2 }, 0, lists(), 4) end,
    'Error in LuaRelativisticDipoleOperator: indices do not contain field "kappas"')
  refuse("CreateSpectra of a raising self energy",
    function() return CreateSpectra(N4, { T, T }, psi, { trap, { "NE", 20 } }) end,
    "CreateSpectra: Error reading self energy, wrong format.")
  -- Read raw, such tables are simply what they hold.
  check.eq(Eigensystem(setmetatable({ { 1, 0 }, { 0, 2 } }, raising))[2], 2, "Eigensystem of a raising matrix")
  check.eq(ToTable(ToUserdata(setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, raising))).type, "Tri",
    "a Green's function table with a raising metatable")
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
    "bad argument #2 to 'CalculateDOS' (option \"Nk\", element 2: integer from 0 to 4294967295 expected, got -1)")
  refuse("a matrix element that is no number", function() return Matrix.ToUserdata({ { 1, 2 }, { 3, "x" } }) end,
    "bad argument #1 to 'ToUserdata' (element 2, 2: number or Complex expected, got string)")
  refuse("an eigenproblem element that is no number", function() return Eigensystem({ { 1, 2 }, { 3, "x" } }) end,
    "bad argument #1 to 'Eigensystem' (element 2, 2: number or Complex expected, got string)")
  for _, v in ipairs({ { "NaN", 0 / 0 }, { "2^32", 2 ^ 32 }, { "a fraction", 0.5 }, { "-1", -1 } }) do
    refuse("NSCmax " .. v[1], function() return Tovrin.AtomicHartreeFock("He", { { "NSCmax", v[2] } }) end,
      'AtomicHartreeFock: Error in option 1, "NSCmax" should be an integer from')
  end
  refuse("DenseBorder -1", function() return CreateSpectra(N4, { T }, { psi }, { { "DenseBorder", -1 } }) end,
    'CreateSpectra: Error in option 1, "DenseBorder" should be an integer from 0 to 4294967295, got -1')
  refuse("printHeaderEvery 0.5",
    function() return PrintExpectationValues({ psi }, { N4 }, { { "printHeaderEvery", 0.5 } }) end,
    'Error in option 1, "printHeaderEvery" should be an integer from -2147483648 to 2147483647, got 0.5')
  refuse("printHeaderEvery inf",
    function() return PrintExpectationValues({ psi }, { N4 }, { { "printHeaderEvery", 1 / 0 } }) end,
    '"printHeaderEvery" should be an integer from -2147483648 to 2147483647, got inf')
end

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
