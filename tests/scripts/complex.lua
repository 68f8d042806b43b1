-- The Complex script type: arithmetic with numbers, Complex values and tables, the text
-- form, the parts, the global table Complex and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local C = Complex.New
local meta = debug.getregistry()["Complex_Type"]

local function isComplex(z) return getmetatable(z) == meta end

local function cnear(z, re, im, tol, what)
  check.truth(isComplex(z), what .. " is a Complex")
  if isComplex(z) then
    check.near(z.re, re, tol, what .. " re")
    check.near(z.im, im, tol, what .. " im")
  end
end

-- Arithmetic against values worked out by hand: (a+ib)(c+id) = (ac-bd) + i(bc+ad) and so on.
local s3 = math.sqrt(3)
local l2 = math.log(2)
for _, case in ipairs({
  { "z + w", function() return C(1, 2) + C(3, -4) end, 4, -2 },
  { "z - w", function() return C(1, 2) - C(3, -4) end, -2, 6 },
  { "z * w", function() return C(1, 2) * C(3, -4) end, 11, 2 },
  { "z / w", function() return C(1, 2) / C(3, -4) end, -0.2, 0.4 },
  { "z + x", function() return C(1, 2) + 3 end, 4, 2 },
  { "z - x", function() return C(1, 2) - 3 end, -2, 2 },
  { "z * x", function() return C(1, 2) * 3 end, 3, 6 },
  { "z / x", function() return C(1, 2) / 4 end, 0.25, 0.5 },
  { "x + z", function() return 3 + C(1, 2) end, 4, 2 },
  { "2 - I", function() return 2 - I end, 2, -1 },
  { "I - 2", function() return I - 2 end, -2, 1 },
  { "x * z", function() return 3 * C(1, 2) end, 3, 6 },
  { "1 / I", function() return 1 / I end, 0, -1 },
  { "3 / (1 + I)", function() return 3 / (1 + I) end, 1.5, -1.5 },
  { "I * I", function() return I * I end, -1, 0 },
  { "I ^ 2", function() return I ^ 2 end, -1, 0 },
  { "(1 + I) ^ 0.5", function() return (1 + I) ^ 0.5 end, 2 ^ 0.25 * math.cos(math.pi / 8), 2 ^ 0.25 * math.sin(math.pi / 8) },
  { "I ^ I", function() return I ^ I end, math.exp(-math.pi / 2), 0 },
  { "2 ^ I", function() return 2 ^ I end, math.cos(l2), math.sin(l2) },
  { "e ^ (i pi)", function() return math.exp(1) ^ (I * math.pi) end, -1, 0 },
  -- A negative base takes the principal value of its logarithm, ln|x| + i pi.
  { "(-2) ^ I", function() return (-2) ^ I end, math.exp(-math.pi) * math.cos(l2), math.exp(-math.pi) * math.sin(l2) },
  { "(-8) ^ (1/3)", function() return (-8) ^ C(1 / 3, 0) end, 1, s3 },
  { "(-4) ^ (1/2)", function() return (-4) ^ C(0.5, 0) end, 0, 2 },
  { "-z", function() return -C(1, -2) end, -1, 2 },
}) do
  cnear(case[2](), case[3], case[4], 1e-14, case[1])
end

-- Identities on a few arbitrary values: z / w * w = z, (z ^ w) for w = 2 is z * z; the
-- rounding scales with the modulus.
for _, z in ipairs({ C(0.3, -1.7), C(-2.5, 0.25), C(1e3, 1e-3) }) do
  local w = C(-0.75, 2.5)
  local q = z / w * w
  cnear(q, z.re, z.im, 1e-15 * math.abs(z), "z / w * w")
  local p = z ^ 2
  local zz = z * z
  cnear(p, zz.re, zz.im, 1e-14 * math.abs(zz), "z ^ 2")
end

-- Results stay Complex with a zero imaginary part; equality needs two Complex values.
check.eq(tostring(I * I), "-1", "text of I * I")
check.truth(isComplex(I * I), "I * I stays Complex")
check.eq(C(1, 0) == 1, false, "Complex and number differ")
check.eq(C(1, 0) == C(1, 0), true, "equal Complex values")
check.eq(C(1, 0) == C(1, 1e-300), false, "unequal imaginary parts")
check.eq(1 / (-C(0, 0)).re, -math.huge, "negation flips the sign of zero")

-- Text form.
for _, case in ipairs({ { C(1, 2), "(1 + 2 I)" }, { C(0.5, -0.25), "(0.5 - 0.25 I)" }, { C(3, 0), "3" },
                        { C(-1.5, -2), "(-1.5 - 2 I)" }, { C(2, -0.0), "2" } }) do
  check.eq(tostring(case[1]), case[2], "text " .. case[2])
end
check.truth(tostring(C(1, 0 / 0)):find(" + ", 1, true), "a NaN imaginary part takes the + form")

-- Tables combine element by element into new plain tables that keep every key.
local t = { 1, 2, { 3 }, x = C(0, 1) }
local r = t + I
check.eq(getmetatable(r), nil, "element-wise result is a plain table")
cnear(r[1], 1, 1, 0, "{..} + I [1]")
cnear(r[3][1], 3, 1, 0, "{..} + I nested")
cnear(r.x, 0, 2, 0, "{..} + I keyed")
r = C(6, 0) / { 2, { 3 } }
cnear(r[1], 3, 0, 0, "z / {..} [1]")
cnear(r[2][1], 2, 0, 0, "z / {..} nested")
r = I - { 1 }
cnear(r[1], -1, 1, 0, "I - {1}: complex first")
r = { 1 } - I
cnear(r[1], 1, -1, 0, "{1} - I: table first")
check.eq(t[1], 1, "operand table unchanged")

-- Refused operands, with the messages of the operator and the operand kinds.
local stdout = io.stdout
for _, case in ipairs({
  { function() return nil + I end, "Error: nil plus complex number\n" },
  { function() return true - I end, "Error: boolean minus complex number\n" },
  { function() return "2" * I end, "Error: character string multiplied with complex number\n" },
  { function() return "a" / I end, "Error: character string divided by complex number\n" },
  { function() return I / "a" end, "Error: complex number divided by character string\n" },
  { function() return I ^ "a" end, "Error: complex number to the power string\n" },
  { function() return I + nil end, "Error: complex number plus nil\n" },
  { function() return I * false end, "Error: complex number multiplied with boolean\n" },
  { function() return I - print end, "Error: complex number minus unrecognized type\n" },
  { function() return I ^ coroutine.create(print) end, "Error: complex number to the power unrecognized type\n" },
  { function() return I + stdout end, "Error: complex number plus unrecognized userdata\n" },
  { function() return I + { 1, "a" } end, "Error: complex number plus character string\n" },
  { function() return { { nil, true } } * I end, "Error: boolean multiplied with complex number\n" },
  { function() return print + I end, "bad argument #1 to '__add' (Complex expected, got function)" },
}) do
  check.errors(case[1], case[2], case[2])
end

-- Userdata of the system's other types are told apart by their metatables; the operators
-- a type never takes are refused with its name. (Stand-ins: fresh userdata given the
-- registered metatables; only refused operators reach them.)
local registry = debug.getregistry()
local standIns = {}
local function standIn(typeName)
  local handle = io.tmpfile()
  standIns[#standIns + 1] = { handle, debug.getmetatable(handle) }
  return debug.setmetatable(handle, registry[typeName])
end
local wf, op, sp, mx = standIn("Wavefunction_Type"), standIn("Operator_Type"), standIn("Spectra_Type"),
    standIn("Matrix_Type")
for _, case in ipairs({
  { function() return I + wf end, "Error: complex number plus wavefunction\n" },
  { function() return I / wf end, "Error: complex number divided by wavefunction\n" },
  { function() return I ^ wf end, "Error: complex number to the power wavefunction\n" },
  { function() return I / op end, "Error: complex number divided by operator\n" },
  { function() return I ^ op end, "Error: complex number to the power operator\n" },
  { function() return I ^ sp end, "Error: complex number to the power spectra\n" },
  { function() return I + mx end, "Error: complex number plus unrecognized userdata\n" },
  { function() return I ^ mx end, "Error: complex number to the power unrecognized userdata\n" },
}) do
  check.errors(case[1], case[2], case[2])
end
-- Give the stand-ins back their own metatable, so no finaliser of another type runs on them.
for _, s in ipairs(standIns) do debug.setmetatable(s[1], s[2]) end

-- Dividing by a matrix table multiplies the inverse, as a matrix table; a plain table of
-- numbers is still divided element by element.
local inverse = I / setmetatable({ { 2, 0 }, { 0, 4 } }, MatrixMeta)
check.truth(getmetatable(inverse) == MatrixMeta, "I / matrix table is a matrix table")
cnear(inverse[1][1], 0, 0.5, 0, "I / matrix table, (1, 1)")
cnear(inverse[2][2], 0, 0.25, 0, "I / matrix table, (2, 2)")
check.eq(inverse[1][2], 0, "I / matrix table, (1, 2)")
cnear((I / { { 2 } })[1][1], 0, 0.5, 0, "I / plain table")

-- A table that contains itself is refused instead of recursing without end.
local loop = {}
loop[1] = loop
check.errors(function() return loop * I end, "containing themselves", "self-containing table")

-- Parts by the first letter of the key, and assignment to them.
local z = C(1.5, -2)
check.eq(z.re, 1.5, "z.re")
check.eq(z.Real, 1.5, "z.Real")
check.eq(z.im, -2, "z.im")
check.eq(z.Imag, -2, "z.Imag")
check.errors(function() return z.x end, "Error Complex variable not found", "unknown key")
check.errors(function() return z[1] end, "Error Complex variable not found", "number key")
check.errors(function() return z[{}] end, "Error Complex variable not found", "table key")
local alias = z
z.re = 4
z.Im = "5"
check.eq(alias.re, 4, "assignment seen through every reference")
check.eq(alias.im, 5, "numeric string assigned")
z.re = "abc"
check.eq(z.re, 0, "a value that does not convert counts as 0")
check.errors(function() z.x = 1 end, "Error index x not found in Complex Object\n", "unknown key assigned")
check.errors(function() z[{}] = 1 end, "Error index table not found in Complex Object\n", "table key assigned")

-- The global table Complex.
cnear(Complex.I(), 0, 1, 0, "Complex.I")
cnear(Complex.Exp(C(0, math.pi)), -1, 0, 1e-15, "Complex.Exp(i pi)")
cnear(Complex.Exp(C(1, 0)), math.exp(1), 0, 1e-15, "Complex.Exp(1)")
check.errors(function() return Complex.Exp(1) end, "Complex_Type expected, got number", "Exp of a number")
check.errors(function() return Complex.New(1) end, "bad argument #2 to 'New'", "New without im")
check.errors(function() return Complex.New("x", 1) end, "bad argument #1 to 'New'", "New of a string")
check.eq(Complex.Re(2.5), 2.5, "Re of a number")
check.eq(Complex.re("2.5"), 2.5, "re of a numeric string")
check.eq(Complex.Im(2.5), 0, "Im of a number")
check.eq(Complex.im(C(1, -3)), -3, "im of a Complex")
check.errors(function() return Complex.Re({}) end, "Can only take complex part of (complex) numbers", "Re of a table")
check.errors(function() return Complex.Im("x") end, "Can only take complex part of (complex) numbers", "Im of a string")

-- Exactly the documented fields.
local function keys(tbl)
  local list = {}
  for k in pairs(tbl) do list[#list + 1] = k end
  table.sort(list)
  return table.concat(list, " ")
end
check.eq(keys(meta), "__add __div __eq __index __mul __newindex __pow __sub __tostring __unm", "metatable fields")
check.eq(keys(Complex), "Exp I Im New Re im re", "Complex table fields")

-- Assigning to a part of I changes the global constant.
I.re = 2
check.eq(tostring(I), "(2 + 1 I)", "I changed in place")
I.re = 0

check.done()
