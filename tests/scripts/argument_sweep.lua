-- Every script function, global or in our tables, and every metatable entry of our script
-- types, called with wrong arguments: none, nil, numbers out of any sensible range, text,
-- tables of the wrong shape, a value of another script type, empty values of the right type
-- and too many arguments. Each call must return or raise a script error with a text; a crash
-- or a hang ends the whole test.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

-- Functions this sweep must not call, with the reason.
local skip = {
  ["Tovrin.Export"] = "writes a file named after its second argument into the working folder",
  ["io.put"] = "writes files named after its arguments into the working folder",
}

-- One value of each script type, and empty forms of the right type.
local values = {}
local function add(name, make)
  local ok, v = pcall(make)
  check.truth(ok and v ~= nil, "fixture " .. name .. " " .. tostring(v))
  if ok and v ~= nil then values[#values + 1] = { name, v } end
  return v
end
local op = add("operator", function() return NewOperator("Number", 4, 0, 0) + NewOperator("Number", 4, 1, 1) end)
local an = add("annihilator", function() return NewOperator("An", 4, 0) end)
add("operator on 0 modes", function() return NewOperator(0, 0, {}) end)
add("operator without terms", function() return NewOperator(4, 0, {}) end)
local psi = add("wave function", function() return NewWavefunction(4, 0, { { "1100", 1 } }) end)
add("wave function on 0 modes", function() return NewWavefunction(0, 0, {}) end)
add("wave function without determinants", function() return NewWavefunction(4, 0, {}) end)
add("spectra", function() return CreateSpectra(op, an, psi, { { "NE", 10 } }) end)
add("matrix", function() return Matrix.ToUserdata({ { 1, 0 }, { 0, 2 } }) end)
add("matrix table", function() return setmetatable({ { 1, 0 }, { 0, 2 } }, MatrixMeta) end)
add("empty matrix", function() return Matrix.ToUserdata({}) end)
local chain = { { 0, 0, 0 }, { 1, 1 }, type = "Tri", mu = 0 }
add("response function", function() return ToUserdata(setmetatable(chain, ResponseFunctionMeta)) end)
add("response function table", function() return setmetatable(chain, ResponseFunctionMeta) end)
add("interpolating function", function() return InterpolatingFunction.Spline({ 0, 1, 2, 3 }, { 0, 1, 4, 9 }) end)
add("Gaussian radial function", function() return GaussianRadialFunction.NewGaussianRadialFunction(1, { 1, 2 }, { 0.5, 1 }) end)
add("tight-binding model", function() return NewTightBinding() end)
add("complex number", function() return I end)

local many = {}
for i = 1, 20 do many[i] = i end
local lists = {
  { "nothing", {}, 0 }, { "nil", {}, 1 }, { "0", { 0 } }, { "-1", { -1 } }, { "-1e9", { -1e9 } },
  { "1e300", { 1e300 } }, { "NaN", { 0 / 0 } }, { "inf", { 1 / 0 } }, { "text", { "x" } },
  { "empty table", { {} } }, { "nested table", { { { 1, { 2 } }, { "a" }, x = {} } } },
  { "table of texts", { { "a", "b", "c" } } }, { "boolean", { true } }, { "20 numbers", many },
}
local singles = {}
for _, l in ipairs(lists) do
  if #l[2] <= 1 then singles[#singles + 1] = { l[1], l[2][1] } end
end
for _, v in ipairs(values) do
  lists[#lists + 1] = { v[1], { v[2] } }
  singles[#singles + 1] = v
end

-- The functions: C functions among the globals and in the global tables (io: our additions
-- only), and the metatable entries of the script types.
local ours = { io = { put = true, get = true } }
local library = { string = 1, table = 1, math = 1, os = 1, debug = 1, coroutine = 1, package = 1, bit32 = 1, _G = 1 }
local functions = {}
local function collect(name, f, self)
  if type(f) == "function" and debug.getinfo(f, "S").what == "C" and not skip[name] then
    functions[#functions + 1] = { name, self and function(...) return f(self, ...) end or f }
  end
end
local notOurs = {}
for _, name in ipairs({ "assert", "collectgarbage", "dofile", "error", "getmetatable", "ipairs", "load",
  "loadfile", "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawlen", "rawset", "require", "select",
  "setmetatable", "tonumber", "tostring", "type", "xpcall", "unpack", "module" }) do notOurs[name] = true end
for name, value in pairs(_G) do
  if type(value) == "function" and not notOurs[name] then
    collect(name, value)
  elseif type(value) == "table" and not library[name] then
    for key, f in pairs(value) do
      if type(key) == "string" and (ours[name] == nil or ours[name][key]) then collect(name .. "." .. key, f) end
    end
  end
end
local seen = {}
for _, v in ipairs(values) do
  local meta = getmetatable(v[2])
  if type(v[2]) == "userdata" and meta and not seen[meta] then
    seen[meta] = true
    for key, f in pairs(meta) do
      if key ~= "__gc" then collect(v[1] .. " " .. key, f, v[2]) end
    end
  end
end
table.sort(functions, function(a, b) return a[1] < b[1] end)
check.truth(#functions > 300, "the sweep finds the script functions (" .. #functions .. ")")

-- A failed call must raise a text; a function that returns is fine.
local calls = 0
local function call(name, f, what, ...)
  calls = calls + 1
  local ok, err = pcall(f, ...)
  if not ok and (type(err) ~= "string" or err == "") then
    check.truth(false, name .. " with " .. what .. " raised " .. tostring(err))
  end
end
for _, entry in ipairs(functions) do
  local name, f = entry[1], entry[2]
  for _, l in ipairs(lists) do call(name, f, l[1], table.unpack(l[2], 1, l[3] or #l[2])) end
  -- A value of each type followed by a wrong one.
  for _, first in ipairs(values) do
    for _, second in ipairs(singles) do call(name, f, first[1] .. ", " .. second[1], first[2], second[2]) end
  end
end
print(string.format("%d functions, %d calls", #functions, calls))
check.done()
