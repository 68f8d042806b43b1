-- io.put and io.get: values stored as script source read back exactly, the file stems, the
-- refusals with their messages, and a failed put that leaves the earlier file whole.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local dir = os.tmpname()
os.remove(dir)
local written = {}

local function path(stem) return dir .. "/" .. stem .. ".Mervix" end
local function slurp(p)
  local f = io.open(p, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  return s
end
local function put(name, value)
  _G[name] = value
  io.put(dir, name)
  written[#written + 1] = name
end
-- Stores the value, clears the global and reads it back.
local function roundTrip(name, value)
  put(name, value)
  _G[name] = nil
  io.get(dir, name)
  return _G[name]
end

-- Numbers compared exactly, with the sign of zero and NaN.
for _, x in ipairs({ 0.1, 1 / 3, 2.9999999999999996, 5e-324, 2 ^ 53 + 2, 3000000000, -0.5, 1 / 0, -1 / 0, 3,
  -2147483648, 1e300, -0.0 }) do
  local back = roundTrip("x", x)
  check.truth(back == x and 1 / back == 1 / x, string.format("number %.17g reads back", x))
end
local nan = roundTrip("x", 0 / 0)
check.truth(nan ~= nan, "NaN reads back")
roundTrip("x", 3)
check.eq(slurp(path("x")), "x = 3", "an integral number is written with %d")
roundTrip("x", 3000000000)
check.eq(slurp(path("x")), "x = 3000000000", "a number outside the int range")

-- Strings: every byte value, and a byte 0 or carriage return before a digit.
local bytes = {}
for b = 0, 255 do bytes[#bytes + 1] = string.char(b) end
local all = table.concat(bytes)
check.eq(roundTrip("s", all), all, "a string of all 256 byte values")
check.eq(roundTrip("s", "\0001\r2\"\n\\"), "\0001\r2\"\n\\", "byte 0 and CR before digits, quote, LF, backslash")

-- Tables with sequence and other keys, nested, and the layout of the text.
roundTrip("t", { 1, 2, x = "y" })
check.eq(slurp(path("t")), 't = { 1 , 2 ,\n  [ "x" ] = "y" }', "table text")
local t = roundTrip("t", { 1, { 2, { 3 } }, [0] = "zero", [2.5] = true, [-1] = { a = false }, name = "n" })
check.truth(t[1] == 1 and t[2][2][1] == 3 and t[0] == "zero" and t[2.5] == true and t[-1].a == false
  and t.name == "n", "nested tables with non-sequence keys")

-- Complex values, through the global I.
local z = roundTrip("z", Complex.New(1, -2))
check.truth(z.re == 1 and z.im == -2, "Complex 1 - 2i")
check.eq(slurp(path("z")), "z = ( 1 - I * 2 )", "Complex text")
check.eq(roundTrip("z", Complex.New(0.1, 0)), 0.1, "a Complex without imaginary part is a number")

-- Operators and wave functions: read back and written again, the text is the same, so every
-- value and code came back bit for bit.
local function sameAfterRoundTrip(name, value, what)
  put(name, value)
  local first = slurp(path(name))
  _G[name] = nil
  io.get(dir, name)
  io.put(dir, name)
  check.eq(slurp(path(name)), first, what .. " written again gives the same text")
  return _G[name]
end
local restrictions = { { "Restrictions", { 4, 0, { "1100", 1, 1 }, { "0011", 0, 2 } } } }
local real = NewOperator(4, 0, { { 0, -1, 0.1 }, { 3, 2, -1, -0, 1 / 3 }, { 0.7 } }, restrictions)
local O = sameAfterRoundTrip("O", real, "a real operator")
check.truth(O == real and O.Restrictions[4][1] == "0011" and O.Restrictions[3][3] == 1, "real operator, restrictions")
local complex = NewOperator(4, 0, { { 0, -1, 0.1 + I / 3 }, { 2, -3, 1 - 2 * I } })
check.truth(sameAfterRoundTrip("O", complex, "a complex operator") == complex, "complex operator")
local mixed = real + complex
check.truth(sameAfterRoundTrip("O", mixed, "a mixed operator") == mixed, "mixed operator")
check.truth(slurp(path("^o")):find("^O = NewOperator%( 4, 0,{\n {") ~= nil, "operator stem and text")

local psi = NewWavefunction(4, 0, { { "1100", 0.1 }, { "0011", 1 / 3 }, { "1010", -2 ^ -1074 } },
  { { "Name", "psi one" }, { "NBitsKey", 5 } })
local back = sameAfterRoundTrip("psi", psi, "a wave function")
check.truth(back.Name == "psi one" and back.NBitsKey == 5 and back.N == 3, "wave function name, key bits, size")
local cpsi = NewWavefunction(2, 0, { { "10", 0.1 + I / 3 }, { "01", -I } })
sameAfterRoundTrip("cpsi", cpsi, "a complex wave function")

-- Spectra are written as a Spectra.FromTable call.
local S = Spectra.FromTable({ { { 0, 1 + 0.5 * I }, { 1, 2 - I } } })
put("S", S)
local text = slurp(path("^s"))
check.truth(text:find("^S = Spectra%.FromTable%({\n{{") ~= nil and text:find('%["Gamma"%]=') ~= nil
  and text:find("- I %* 1.0000000000000000E%+00") ~= nil and text:sub(-2) == "})", "spectra text")

-- Stems: upper-case letters escaped, the cut at 200 characters keeps a "^" with its letter.
put("PsiGS", 1)
check.truth(slurp(path("^psi^g^s")) == "PsiGS = 1", "stem of PsiGS")
local long = string.rep("A", 150)
put(long, 2)
check.eq(slurp(path(string.rep("^a", 100))), long .. " = 2", "150 upper-case letters: 200 characters")
local odd = "b" .. string.rep("A", 150)
put(odd, 3)
check.eq(slurp(path("b" .. string.rep("^a", 100))), odd .. " = 3", "a cut inside ^a keeps the pair")
PsiGS = nil
io.get(dir, "PsiGS")
check.eq(PsiGS, 1, "get uses the same stem")

-- Refusals.
for _, name in ipairs({ "1x", "a-b", "" }) do
  check.errors(function() io.put(dir, name) end, "is not a valid token for a variable name", "put refuses " .. name)
  check.errors(function() io.get(dir, name) end, "is not a valid token for a variable name", "get refuses " .. name)
end
x1, _x = 1, 2
io.put(dir, "x1")
io.put(dir, "_x")
written[#written + 1] = "x1"
written[#written + 1] = "_x"
check.errors(function() io.put(dir) end, "io.put caled with 1 arguments", "put with one argument")
check.errors(function() io.put(dir .. "/new", "x", "hdf5") end, "hdf5 file format not finished", "hdf5")
check.errors(function() io.put(dir, "x", "ascii") end, "of indecated type ascii", "type is case-sensitive")
check.errors(function() io.put(dir .. "/new", "x", "XML") end, "to new file of unrecognized type XML", "type")
check.errors(function() io.put(path("x"), "x") end, "for writing with put, but filetype not recognized", "a file")
check.errors(function() io.get(dir .. "/none", "x") end, "but file does not excists", "get of a missing directory")
check.errors(function() io.get(path("x"), "x") end, "for reading with get, but filetype not recognized", "file")
check.errors(function() io.put(dir .. "/no/such", "x") end, "could not open", "an unopenable file")
for _, case in ipairs({ { print, "function" }, { coroutine.create(print), "thread" }, { io.stdout, "user data" } }) do
  check.errors(function() put("bad", case[1]) end, "Error in LuaASCIIStreamPrint unrecognized type of " .. case[2],
    case[2])
end
local cyclic = { 1 }
cyclic[2] = cyclic
check.errors(function() put("bad", cyclic) end, "contains itself", "a table that contains itself")

-- A failed put leaves the earlier file intact.
put("keep", { 1, 2 })
local before = slurp(path("keep"))
check.errors(function() put("keep", { 1, print }) end, "unrecognized type of function", "a function inside a table")
check.eq(slurp(path("keep")), before, "the earlier file is left intact")

-- A precompiled chunk at the variable path is refused; a chunk that returns values fails.
local f = io.open(path("bin"), "wb")
f:write(string.dump(function() bin = 1 end))
f:close()
check.errors(function() io.get(dir, "bin") end, "attempt to load a binary chunk", "binary chunk refused")
check.eq(bin, nil, "the binary chunk did not run")
f = io.open(path("ret"), "w")
f:write("ret = 1 return 2")
f:close()
check.errors(function() io.get(dir, "ret") end, "io.get failed", "a chunk that returns values")

-- A nil variable warns and writes nothing.
check.eq(io.put(dir, "undefinedVariable"), nil, "put of nil returns nothing")
check.eq(slurp(path("undefined^variable")), nil, "put of nil writes no file")

for _, name in ipairs(written) do
  local stem = name:gsub("%u", function(c) return "^" .. c:lower() end):sub(1, 201)
  if #name:gsub("%u", "^%0") > 200 and stem:sub(-1) == "^" then stem = stem:sub(1, 200) end
  os.remove(path(stem))
end
-- A global that _G's __index answers is read once: the value tested is the value written.
do
  local reads = 0
  setmetatable(_G, { __index = function(_, k)
    if k == "lazy" then
      reads = reads + 1
      if reads == 1 then return { 1, 2, 3 } end
    end
  end })
  io.put(dir, "lazy")
  setmetatable(_G, nil)
  check.eq(reads, 1, "io.put reads a global through __index once")
  check.eq(slurp(path("lazy")), "lazy = { 1 , 2 , 3 }", "io.put writes the value it read")
  os.remove(path("lazy"))
end
os.remove(path("x")); os.remove(path("bin")); os.remove(path("ret"))
os.remove(dir)
check.done()
