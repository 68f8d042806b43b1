-- Hostile input: malformed files, deeply nested tables, non-finite numbers, indices out of
-- range and odd lattices. Each row is a call that must raise a script error whose text holds
-- the given words; none may crash, hang or return a result built from garbage.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Writes text to a new temporary file and returns its path.
local function tmpfile(text)
  local p = os.tmpname()
  local f = assert(io.open(p, "w"))
  f:write(text)
  f:close()
  return p
end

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

-- Non-finite numbers, wrapped indices and mismatched sizes.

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

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
