-- The interpreter changes: rendering of tables by tostring, print and string.format, and
-- the warning function.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local cases = {
  { {}, "{  }", "empty table" },
  { { 1, 2, 3 }, "{ 1 , 2 , 3 }", "list" },
  { { 1.5, "abc" }, "{ 1.5 , abc }", "number and string without quotes" },
  { { x = 1 }, "{ x = 1 }", "one key" },
  { { 1, x = 2 }, "{ 1 ,\n  x = 2 }", "list and key" },
  { { { 1 }, { 2 } }, "{ { 1 } , \n  { 2 } }", "list of tables" },
  { { [true] = 1 }, "{ [true] = 1 }", "boolean key" },
  { { 1, 2, [10] = 3 }, "{ 1 , 2 ,\n  [10] = 3 }", "number key beyond the list" },
  { { 1, 2, 3, [2.5] = 9 }, "{ 1 , 2 , 3 }", "fractional key inside the list is skipped" },
  { { 1, 2, ["2"] = 9 }, "{ 1 , 2 }", "numeric string key inside the list is skipped" },
  { { ["7"] = 1 }, "{ [7] = 1 }", "numeric string key outside the list" },
  { { 1, { a = { 2 } } }, "{ 1 , \n  { a = { 2 } } }", "nested tables" },
  { { 1e20, -0.5 }, "{ 1e+20 , -0.5 }", "number format" },
}
for _, case in ipairs(cases) do
  check.eq(tostring(case[1]), case[2], "tostring: " .. case[3])
  check.eq(string.format("<%s>", case[1]), "<" .. case[2] .. ">", "format: " .. case[3])
end
check.eq(#tostring({}), 4, "empty table is four characters")

-- A table with __tostring is rendered by it, also inside another table.
local special = setmetatable({}, { __tostring = function() return "special" end })
check.eq(tostring({ special }), "{ special }", "nested __tostring")
check.eq(tostring(special), "special", "own __tostring")

-- Cycles end in the plain form instead of recursing forever.
local cyclic = { 1 }
cyclic[2] = cyclic
local text = tostring(cyclic)
check.truth(text:find("^{ 1 , \n  table: ") ~= nil, "cycle rendered plainly: " .. text)
local deep = {}
local cur = deep
for _ = 1, 10000 do cur[1] = {}; cur = cur[1] end
check.truth(#tostring(deep) > 0, "deep nesting renders")

-- string.format keeps its other conversions, counting arguments correctly.
check.eq(string.format("%5.2f|%s|%d|%%|%s", 3.14159, { 1 }, 7, "x"), " 3.14|{ 1 }|7|%|x", "mixed format")

-- print uses the rendering.
local out, err, status = check.run(mervix, 'print({1, x = "y"})')
check.truth(out:find("{ 1 ,\n  x = y }\n", 1, true), "print renders tables")

-- warning prints the script position and goes on.
out, err, status = check.run(mervix, '\n\n\n\n\n\nwarning("look out")\nprint("went on")')
check.eq(status, 0, "warning does not raise")
local line = out:match("(warning: [^\n]*)\n")
check.truth(line ~= nil and line:find("%.lua:7: look out$") ~= nil, "warning line: " .. tostring(line))
check.truth(out:find("went on\n", 1, true), "script went on after warning")
check.errors(function() warning({}) end, "bad argument #1 to 'warning'", "warning needs text")
out = check.run(mervix, 'warning(12)')
check.truth(out:find(":1: 12\n", 1, true), "warning with a number")

check.done()
