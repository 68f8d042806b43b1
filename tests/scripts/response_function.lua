-- Green's functions in scripts: tables and ResponseFunction_Type userdata of every kind, scalar
-- and block, called at complex energies against analytic forms, converted between kinds and forms
-- without changing G(z), combined by +, - and unary -, and refused with the readers' messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function re(z) return type(z) == "number" and z or z.Re end
local function im(z) return type(z) == "number" and 0 or z.Im end
local function cabs(z) return math.sqrt(re(z) ^ 2 + im(z) ^ 2) end
local function value(g) return type(g) == "table" and g[1][1] or g end

-- z / (z^2 - 1) at z = omega + i gamma/2.
local function analytic(omega, gamma)
  local z = omega + (gamma / 2) * I
  return z / (z * z - 1)
end

local energies = { { -1.7, 0.3 }, { 0.2, 0.05 }, { 0.9, 1.1 }, { 2.5, 0.4 } }
local function sameG(f, g, tol, what)
  local worst = 0
  for _, e in ipairs(energies) do
    local a, b = f(e[1], e[2]), g(e[1], e[2])
    if type(a) == "table" then
      for i = 1, #a do for j = 1, #a do worst = math.max(worst, cabs(a[i][j] - b[i][j])) end end
    else
      worst = math.max(worst, cabs(a - b))
    end
  end
  check.truth(worst < tol, what .. " (" .. worst .. ")")
end

-- The chain {{0, 0, 0}, {1, 1}} is G(z) = z / (z^2 - 1).
local chain = setmetatable({ { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }, ResponseFunctionMeta)
sameG(function(w, g) return chain(w, g) end, analytic, 1e-14, "the chain is z/(z^2 - 1)")
check.truth(type(chain(0.3, 0)) == "userdata", "a scalar value is a Complex value also when it is real")
local poles = ChangeType(chain, "ListOfPoles")
check.eq(poles.type, "ListOfPoles", "ChangeType to poles")
check.near(poles[1][2], -1, 1e-14, "pole at -1")
check.near(poles[1][3], 1, 1e-14, "pole at +1")
check.near(poles[2][1], 0.5, 1e-14, "weight 1/2")
check.near(poles[2][2], 0.5, 1e-14, "weight 1/2")
check.eq(ChangeType(chain, "LP")[1][3], poles[1][3], "LP is ListOfPoles")

-- A class-like table: type, mu and name come through __index, as the script reads them.
local Chain = { type = "Tri", mu = 0.25, name = "inherited", __call = ResponseFunctionMeta.__call }
Chain.__index = Chain
local classy = setmetatable({ { 0, 0, 0 }, { 1, 1 } }, Chain)
check.near(ChangeType(classy, "ListOfPoles")[2][1], 0.5, 1e-14, "ChangeType of a class-like table")
sameG(function(w, g) return classy(w, g) end, analytic, 1e-14, "a class-like table called through __call")
local classyUserdata = ToUserdata(classy)
sameG(function(w, g) return classyUserdata(w, g) end, analytic, 1e-14, "ToUserdata of a class-like table")
local classyTable = ToTable(classyUserdata)
check.truth(classyTable.mu == 0.25 and classyTable.name == "inherited", "inherited mu and name")
local classyValues = Eigensystem(classy)
check.truth(#classyValues == 2 and math.abs(classyValues[1] + 1) < 1e-14 and math.abs(classyValues[2] - 1) < 1e-14,
  "Eigensystem of a class-like table diagonalises the chain")

-- Poles of weight 1/2 at -1 and 1 are z / (z^2 - 1) also as a chain and a star; a weight of
-- rounding size below zero (what A - B of equal poles leaves) does not stop the conversion.
local rounded = setmetatable({ { 0, -1, 1, 2 }, { 0.5, 0.5, -1e-17 }, type = "ListOfPoles", mu = 0 }, ResponseFunctionMeta)
for _, kind in ipairs({ "Tri", "And" }) do
  local C = ChangeType(rounded, kind)
  sameG(function(w, g) return C(w, g) end, analytic, 1e-13, "poles with a rounding weight to " .. kind)
end
-- A truly negative weight is refused, and the pole list stays as it was.
local signed = ToUserdata(setmetatable({ { 0, -1, 1 }, { 0.5, -0.5 }, type = "ListOfPoles", mu = 0 }, ResponseFunctionMeta))
local before = signed(0.3, 0.5)
check.errors(function() return ChangeType(signed, "Tri") end, "has the negative weight -0.5", "negative weight refused")
check.eq(ToTable(signed).type, "ListOfPoles", "a refused conversion keeps the form")
check.truth(cabs(signed(0.3, 0.5) - before) == 0, "a refused conversion keeps G")

-- Every kind, scalar and block (real and complex), through userdata and back.
local star = ChangeType(chain, "And")
local nat = { { 0.25, 1 }, val = { { 0, -1 }, { 1 }, type = "Tri", mu = 0 }, con = { { 0, 1 }, { 1 }, type = "Tri", mu = 0 },
  type = "Nat", mu = 0 }
local c = 0.3 * I
local blockChain = { { { { 0.1, 0 }, { 0, -0.2 } }, { { 0.5, c }, { -c, -0.5 } }, { { 1, 0.2 }, { 0.2, -1 } } },
  { { { 1, 0.3 }, { 0, 0.8 } }, { { 0.6, 0 }, { 0.1, 0.4 } } }, type = "Tri", mu = 0, name = "block" }
local blockPoles = { { { { 0.5, 0 }, { 0, 0.5 } }, -1, 2 }, { { { 1, 0.5 }, { 0.5, 1 } }, { { 0.5, 0 }, { 0, 0.25 } } }, type = "ListOfPoles",
  mu = 0 }
local kinds = { { "chain", chain }, { "star", star }, { "poles", poles }, { "natural impurity orbitals", nat },
  { "block chain", blockChain }, { "block pole list", blockPoles },
  { "block star", ChangeType(setmetatable(blockChain, ResponseFunctionMeta), "And") },
  { "block natural impurity orbitals", ChangeType(blockChain, "Nat") } }
for _, k in ipairs(kinds) do
  local G = setmetatable(k[2], ResponseFunctionMeta)
  local U = ToUserdata(G)
  check.eq(type(U), "userdata", k[1] .. ": ToUserdata")
  local T = ToTable(U)
  check.eq(type(T), "table", k[1] .. ": ToTable")
  sameG(function(w, g) return G(w, g) end, function(w, g) return U(w, g) end, 1e-12, k[1] .. ": userdata keeps G")
  sameG(function(w, g) return G(w, g) end, function(w, g) return T(w, g) end, 1e-12, k[1] .. ": table keeps G")
  for _, kind in ipairs({ "Tri", "And", "ListOfPoles", "Nat" }) do
    if k[1] ~= "natural impurity orbitals" or kind == "Nat" then
      local C = ChangeType(U, kind)
      check.eq(type(C), "userdata", k[1] .. " to " .. kind .. ": a userdata stays a userdata")
      sameG(function(w, g) return G(w, g) end, function(w, g) return C(w, g) end, 1e-9, k[1] .. " to " .. kind)
      check.eq(type(ChangeType(C, "Table")), "table", k[1] .. " to " .. kind .. ": Table")
    end
  end
  -- Sums, differences and negation through block pole lists, for every pair of kinds of one
  -- block size (a scalar form counts as a 1 x 1 block; the scalar natural-impurity-orbital form
  -- has no pole list).
  local scalarForm = k[1] == "natural impurity orbitals"
  for _, other in ipairs(kinds) do
    local H = setmetatable(other[2], ResponseFunctionMeta)
    if not scalarForm and other[1] ~= "natural impurity orbitals" and (type(G(0, 1)) == type(H(0, 1))) then
      local a, b = G(0.4, 0.3), H(0.4, 0.3)
      sameG(function(w, g) return (G + ToUserdata(H))(w, g) end,
        function(w, g) return type(a) == "table" and G(w, g) + H(w, g) or { { G(w, g) + H(w, g) } } end,
        1e-9, k[1] .. " + " .. other[1])
    end
  end
  if not scalarForm then
    check.truth(cabs(value((-U)(0.4, 0.3)) + value(G(0.4, 0.3))) < 1e-9, k[1] .. ": -G")
  else
    check.errors(function() return -U end, "cannot be converted into a list of poles", k[1] .. ": no negation")
  end
end
check.eq(ChangeType(blockPoles, "Tri").type, "Tri", "a block table converts into a block chain table")
check.eq(ToTable(setmetatable(nat, ResponseFunctionMeta)).type, "NaturalImpurityOrbital", "Nat is written in full")
check.truth(ToTable({ { 0, 1 }, { 1 }, type = "Tri", mu = 0, SuggestedGrid = { 1, 2 } }).SuggestedGrid == nil,
  "ToTable drops the grid")

-- A diagonal 2 x 2 block pole list is its two scalar pole lists.
local diagonal = setmetatable({ { { { 0, 0 }, { 0, 0 } }, -1, 1.5 }, { { { 0.3, 0 }, { 0, 0.7 } }, { { 0.2, 0 }, { 0, 0 } } },
  type = "ListOfPoles", mu = 0 }, ResponseFunctionMeta)
local p1 = setmetatable({ { 0, -1, 1.5 }, { 0.3, 0.2 }, type = "ListOfPoles", mu = 0 }, ResponseFunctionMeta)
local p2 = setmetatable({ { 0, -1 }, { 0.7 }, type = "ListOfPoles", mu = 0 }, ResponseFunctionMeta)
sameG(function(w, g) return diagonal(w, g)[1][1] end, function(w, g) return p1(w, g) end, 1e-14, "element (1, 1)")
sameG(function(w, g) return diagonal(w, g)[2][2] end, function(w, g) return p2(w, g) end, 1e-14, "element (2, 2)")
check.eq(diagonal(0.1, 0.1)[1][2], 0, "no element off the diagonal")

-- A weakly occupied orbital of a block pole list (weights t^2 against 1) keeps its part of G in
-- every form ChangeType makes, in any unit, at any energy zero and with weights of any size (the
-- last unit holds a hybridisation, weights in energy squared): G_jk / (a_j a_k) against the pole
-- sum, relative to its largest value.
do
  local e = { 0.3, 1.1, 2.0, 3.2 }
  local v = { { 0.8, -0.5 }, { 0.3, 0.9 }, { -0.6, 0.4 }, { 0.5, 0.7 } }
  local at = { { 0.5, 0.2 }, { 1.3, 0.1 }, { 2.2, 0.4 }, { 3.6, 0.04 } }
  for _, t in ipairs({ 1e-3, 1e-5, 1e-10 }) do
    for _, u in ipairs({ { 1, 0, 1 }, { 1, 100, 1 }, { 1e-5, 0, 1 }, { 1e5, 0, 1 }, { 1e-5, 100, 1e-5 } }) do
      local scale, zero, a = u[1], u[2], { u[3], u[3] * t }
      local P = { { { { 0, 0 }, { 0, 0 } } }, {}, type = "ListOfPoles", mu = scale * (zero + 1.5) }
      for k = 1, #e do
        P[1][k + 1] = scale * (zero + e[k])
        P[2][k] = { { a[1] * a[1] * v[k][1] * v[k][1], a[1] * a[2] * v[k][1] * v[k][2] },
          { a[2] * a[1] * v[k][2] * v[k][1], a[2] * a[2] * v[k][2] * v[k][2] } }
      end
      for _, kind in ipairs({ "Tri", "And", "Nat" }) do
        local C = ChangeType(P, kind)
        local worst, largest = 0, 0
        for _, x in ipairs(at) do
          local omega, gamma = scale * (zero + x[1]), 2 * scale * x[2]
          local z = omega + (gamma / 2) * I
          local g = C(omega, gamma)
          for i = 1, 2 do
            for j = 1, 2 do
              local want = 0
              for k = 1, #e do want = want + P[2][k][i][j] / (z - P[1][k + 1]) end
              worst = math.max(worst, cabs(g[i][j] - want) / (a[i] * a[j]))
              largest = math.max(largest, cabs(want) / (a[i] * a[j]))
            end
          end
        end
        check.truth(worst <= 1e-9 * largest, string.format("weak orbital t = %g, unit %g, zero %g, weights %g, %s (%g)",
          t, scale, zero, a[1] ^ 2, kind, worst / largest))
      end
    end
  end
end

-- The chain that CreateSpectra returns, called at (E_i, Gamma), is the spectrum at point i.
local H2 = 1.0 * NewOperator("Number", 2, 0, 0) + 3.5 * NewOperator("Number", 2, 1, 1)
local T2 = NewOperator(2, 0, { { 1, -0, 0.7 }, { 0, -1, 0.7 } })
local low = NewWavefunction(2, 0, { { "10", 1 } })
local s, g = CreateSpectra(H2, T2, low, { { "Emin", 0 }, { "Emax", 5 }, { "NE", 50 }, { "Gamma", 0.2 }, { "DenseBorder", 0 } })
local worst = 0
for i, p in ipairs(Spectra.ToTable(s)[1]) do
  local x = g[1](p[1], 0.2)
  worst = math.max(worst, math.abs(re(x) - re(p[2])), math.abs(im(x) - im(p[2])))
end
check.truth(worst < 1e-12, "the chain of CreateSpectra is its spectrum (" .. worst .. ")")

-- Operators without a meaning, the text form, and the call's argument count.
local U = ToUserdata(chain)
check.eq(tostring(U), "ResponseFunction in userdata format use ToTable() in order to get a table form", "text form")
check.errors(function() return U(0.5) end, "Call to a response-function should contain two elements", "call needs two numbers")
check.errors(function() return ToTable(U, U) end, "Error in ToTable expected a single argument, not 2", "ToTable count")
check.errors(function() return ToUserdata() end, "Error in ToUserdata expected a single argument, not 0", "ToUserdata count")
check.errors(function() return ChangeType(U, "tri") end, "and not tri", "ChangeType kinds are case-sensitive")
check.errors(function() return ChangeType(U, "Tri", {}) end, "Error in ChangeType expected 2 arguments", "ChangeType count")
check.errors(function() return ChangeType(nat, "Tri") end, "a scalar NaturalImpurityOrbital form cannot be converted",
  "no conversion out of a scalar natural-impurity-orbital form")
local dense, a0, b0 = ChangeType(chain, "Dense")
check.truth(#dense == 0 and #a0 == 0 and #b0 == 0, "Dense of a scalar form: three empty matrices")
local D, A0, B0 = ChangeType(blockChain, "Dense")
check.truth(#D == 4 and #A0 == 2 and #B0 == 2, "Dense of a block chain")

-- ReducePoles and PlaceOnMesh change pole lists: a table gives a new table, a userdata is
-- changed in place and returned itself.
local many = setmetatable({ { 0.1, -2, -1, 0.5, 1, 2.5 }, { 0.1, 0.2, 0.3, 0.25, 0.15 }, type = "ListOfPoles", mu = 0 },
  ResponseFunctionMeta)
local three = ReducePoles(many, 3)
check.eq(#three[2], 3, "ReducePoles of a table: three poles")
local total = 0
for _, w in ipairs(three[2]) do total = total + w end
check.near(total, 1, 1e-12, "the total weight stays")
check.eq(#many[2], 5, "the argument table is left alone")
local mu = ToUserdata(many)
check.truth(ReducePoles(mu, 2) == mu, "ReducePoles of a userdata returns the userdata itself")
check.eq(#ToTable(mu)[2], 2, "its poles were reduced in place")
local meshed = PlaceOnMesh(ToUserdata(blockPoles), { -3, -1, 0, 1, 3 })
check.eq(type(meshed), "userdata", "PlaceOnMesh of a block userdata")
local onMesh = ToTable(meshed)
for k = 2, #onMesh[1] do
  local e = onMesh[1][k]
  check.truth(e == -3 or e == -1 or e == 0 or e == 1 or e == 3, "pole " .. k .. " on the mesh")
end
check.errors(function() return PlaceOnMesh(many, 5) end, "Error in PlaceOnMesh: the 2nd argument should be a list of energy grid points.", "PlaceOnMesh grid")
check.errors(function() return PlaceOnMesh(5, 5) end, "the 2nd argument should be a list", "the grid is tested before G")
check.errors(function() return PlaceOnMesh(many, { 1 }) end, "Error in PlaceOnMesh: the list of poles could not be changed", "a mesh of one point is refused")
check.errors(function() return PlaceOnMesh(many, { 1, 0, 2 }) end, "Error in PlaceOnMesh: the list of poles could not be changed", "a mesh that does not rise is refused")
check.eq(#ToTable(many)[2], 5, "a refused mesh leaves the poles alone")
check.errors(function() return ReducePoles(chain, 3) end, "The input Green's function is of T type, it should be a ListOfPoles", "ReducePoles of a chain table")
check.errors(function() return ReducePoles(ToUserdata(chain), 3) end, "is of t type", "ReducePoles of a chain userdata")
check.errors(function() return ReducePoles(many) end, "Error in ReducePoles: 1 argument(s), 2 expected", "ReducePoles count")
check.errors(function() return ReducePoles(many, "x") end, "2nd argument should be the desired number of poles", "ReducePoles n")
check.eq(ToTightBinding(blockChain).NF, 4, "ToTightBinding of a block chain of two levels of size 2")

-- The readers' messages.
local bad = {
  { { { 0, 1 }, { 1 }, type = "tri", mu = 0 }, "Errorr reading Greens function of unknown type (tri)" },
  { { { 0, 1 }, { 1 }, type = "LP", mu = 0 }, "Errorr reading Greens function of unknown type (LP)" },
  { { { 0, 1 }, { 1 }, { 2 }, type = "Tri", mu = 0 }, "should be a list of two lists" },
  { { { 0, 1 }, { 1 }, { 2 }, type = "And", mu = 0 }, "should be a list of two lists" },
  { { { 0, 1 }, { 1 }, { 2 }, type = "ListOfPoles", mu = 0 }, "Error a list of pole should be a list of two lists" },
  { { { 0, 1 }, { 1 }, type = "Tri", mu = 0, name = {} }, "without name defined" },
  { { { 0, 1 }, { 1 }, type = "Tri" }, "Reading Green's function represented as a tri-diagonal matrix without mu defined" },
  { { { 0 }, {}, type = "ListOfPoles", mu = 0 }, "Errorr reading Greens function with lenght of a equal to one" },
  { { {}, {}, type = "Tri", mu = 0 }, "Error reading Green's function the length of the table is 0" },
  { { { 0, 1 }, { 1, 2 }, type = "Tri", mu = 0 }, "Length of a (2) should be one more than length of b (2)" },
  { { { 0, 1 }, { 1 }, mu = 0 }, "Error Reading Green's function without valid type declaration." },
  { 5, "Error Green's function should be represented by a table or udata" },
  { { { { { 1 } }, { { 1 } } }, { { { 1 }, { 2 } } }, type = "Tri", mu = 0 },
    "but all blocks must be equal in size. BlockSize (2), size at i=1 j=1 is 1" },
  { { { { { 1, 0 } }, { { 1 } } }, { { { 1 } } }, type = "Tri", mu = 0 }, "size at i=1 j=1 is 2" },
  { { { { { 1 } }, { { 1 } } }, { { { "x" } } }, type = "Tri", mu = 0 }, "Error in reading complex table" },
  { { { { { 1, 2, 3 }, { 4, 5, 6 } }, { { 1, 0 }, { 0, 1 } } }, val = blockChain, con = blockChain, type = "Nat", mu = 0 },
    "Reading NaturalImpurityOrbital matrix A0 is not quadratic\n Number of rows   2\n Number of columns 3" },
  { { { { { 1 } }, { { 1 } } }, val = blockChain, con = blockChain, type = "Nat", mu = 0 },
    "Reading NaturalImpurityOrbital matrix A0 (1) has different dimension from matrix val (2)" },
  { { { { { 1, 0 }, { 0, 1 } }, { { 1 } } }, val = blockChain, con = blockChain, type = "Nat", mu = 0 },
    "Reading NaturalImpurityOrbital matrix B0 is 1 x 1, but A0 is 2 x 2" },
  { { { 0, 1 }, { 1 }, type = "Tri", mu = 0, SuggestedGrid = 5 }, "\"SuggestedGrid\" should be an table of doubles." },
  { { { 0, 1 }, val = { { 0 }, {}, type = "Tri", mu = 0 }, con = nat.con, type = "Nat", mu = 0 },
    "the chain val needs at least one level" },
  { { { 0, 1 }, con = nat.con, type = "Nat", mu = 0 }, "Error Green's function of format NaturalImpurityOrbital should have a field val" },
}
for i, b in ipairs(bad) do
  check.errors(function() return ToTable(b[1]) end, b[2], "reader refusal " .. i)
end
local long = string.rep("x", 300)
check.eq(#ToTable({ { 0, 1 }, { 1 }, type = "Tri", mu = 0, name = long }).name, 255, "a long name is cut to 255")
check.eq(ToTable({ { 0, 1 }, { 1 }, type = "Tri", mu = 0, name = 5 }).name, "5", "a number as name")
-- A block pole list with a number as constant block is read by the block reader only.
local scalarA0 = { { 2.0, -1.0 }, { { { 1.0 } } }, type = "ListOfPoles", mu = 0 }
check.errors(function() return ToTable(scalarA0) end, "", "the generic reader reads it as a scalar form and fails")
local bp = ChangeType({ { { { 0 } }, -1 }, { { { 1 } } }, type = "ListOfPoles", mu = 0 }, "Tri")
check.eq(bp.type, "Tri", "a 1 x 1 block pole list converts")
-- Complex elements give a complex record, plain numbers a real one.
check.eq(type(ToTable({ { { { 1 } }, { { 0 } } }, { { { 1 * I } } }, type = "Tri", mu = 0 })[2][1][1][1]), "userdata",
  "a Complex element keeps the record complex")

-- ImpurityGreensFunction checks its arguments; the computation behind it is not available.
local mervix = args[1]
local out = check.run(mervix, [[
local H = NewOperator("Number", 2, 0, 0)
local G = { { 0, 1 }, { 1 }, type = "Tri", mu = 0 }
print(pcall(ImpurityGreensFunction, H, G, 1, H))
]])
check.truth(out:find("Hello world\n", 1, true) ~= nil, "ImpurityGreensFunction: Hello world first")
check.truth(out:find("Error in ImpurityGroundState in ImpurityGreensFunction fatal sorry, should not happen", 1, true) ~= nil,
  "ImpurityGreensFunction with the default options")
local Hn = NewOperator("Number", 2, 0, 0)
local psi2 = { NewWavefunction(2, 0, { { "10", 1 } }) }
check.errors(function() return ImpurityGreensFunction(Hn, chain, 2, Hn, { { "RecalculatePsi", false } }) end,
  "Error ImpurityGreensFunction called option RecalculatePsi = false but without a wave-function", "RecalculatePsi")
check.errors(function() return ImpurityGreensFunction(Hn, chain, psi2, Hn, { { "RecalculateNIO", false } }) end,
  "Error ImpurityGreensFunction called option RecalculateNIO = false but without a hybridization function", "RecalculateNIO")
local r1, r2, r3 = ImpurityGreensFunction(Hn, nat, psi2, { Hn }, { { "RecalculateNIO", false } })
check.truth(r1 == psi2 and r3 ~= nil and type(r2) == "table", "three results: the last three arguments")
check.errors(function() return ImpurityGreensFunction(Hn, chain, psi2) end,
  "Error ImpurityGreensFunction called with 3 arguments, 4 or 5 expected", "argument count")
check.errors(function() return ImpurityGreensFunction(Hn, chain, {}, Hn) end,
  "Error ImpurityGreensFunction called with a table of wave-functions of length 0", "no states")
check.errors(function() return ImpurityGreensFunction(Hn, chain, 1, {}) end,
  "Error ImpurityGreensFunction called with a table of transition operators of length 0", "no operators")
check.errors(function() return ImpurityGreensFunction(Hn, chain, 1, Hn, { { "Colour", 1 } }) end, "Colour", "unknown option")

-- Userdata in every order of collection.
local list = {}
for i = 1, #kinds do list[i] = ToUserdata(kinds[i][2]) end
local copies = {}
for i = 1, #kinds do copies[i] = ToUserdata(list[i]) end
list = nil
collectgarbage()
for i = 1, #kinds do
  sameG(function(w, g) return copies[i](w, g) end, function(w, g) return kinds[i][2](w, g) end, 1e-9,
    kinds[i][1] .. ": the copy outlives its source")
end
copies = nil
collectgarbage()

-- A userdata kept alive past its finaliser holds no form: it is refused, and its record, which
-- lives inside the userdata, is never released as a table's record would be.
do
  local holder = setmetatable({ ToUserdata(chain) }, { __gc = function(t) resurrectedG = t[1] end })
  holder = nil
  collectgarbage()
  collectgarbage()
  check.eq(type(resurrectedG), "userdata", "kept past its finaliser")
  for name, f in pairs({ call = function() return resurrectedG(1, 0.1) end,
    ToTable = function() return ToTable(resurrectedG) end, sum = function() return resurrectedG + chain end }) do
    check.errors(f, "the ResponseFunction userdata holds no form (it was finalised)", "finalised userdata: " .. name)
  end
  resurrectedG = nil
end

check.done()
