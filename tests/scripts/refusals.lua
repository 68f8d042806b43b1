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

-- Radial functions and eigenproblems on a basis.

for _, c in ipairs(cases) do check.errors(c[2], c[3], c[1]) end
check.done()
