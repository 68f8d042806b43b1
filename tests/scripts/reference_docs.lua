-- The user reference (docs/reference/*.md) against the running program. Two checks:
--  1. every name the program registers appears in the reference: the global functions and tables,
--     the entries of the global tables (also the additions to math and io), the script types kept
--     in the registry and the metamethods of their metatables;
--  2. every ```lua block of the reference runs as it stands, in an empty folder, and leaves no
--     file behind.
-- The rules of "appears" are those stated in docs/reference/README.md: a name appears when an
-- inline code span outside the fenced blocks starts with it (`Eigensystem(H, psi, n)` names
-- Eigensystem), a table entry as `Table.entry` or `Table["entry"]`; a metamethod appears in a code
-- span inside the section of its type, the part of a file from a heading that holds the type's
-- name in a code span (`Operator_Type`, or `MatrixMeta` for the tables that serve as metatables)
-- to the next heading of the same or a higher level.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]
-- The examples run in a folder of their own: a relative path to the program must not break.
if mervix:sub(1, 1) ~= "/" then
  local p = assert(io.popen("pwd"))
  mervix = p:read("*l") .. "/" .. mervix
  p:close()
end
local folder = "../../docs/reference/"

-- ---- The names of a plain interpreter -------------------------------------------------------
-- Lua 5.2 is final, so its standard names are a fixed list: the base functions (with the
-- compatibility names loadstring, unpack and module) and the standard libraries.
local plain = {
  _G = { "_G", "_VERSION", "assert", "collectgarbage", "dofile", "error", "getmetatable", "ipairs", "load",
    "loadfile", "loadstring", "module", "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawlen",
    "rawset", "require", "select", "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall",
    "string", "table", "math", "io", "os", "coroutine", "debug", "package", "bit32" },
  string = { "byte", "char", "dump", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep",
    "reverse", "sub", "upper" },
  table = { "concat", "insert", "maxn", "pack", "remove", "sort", "unpack" },
  math = { "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "cosh", "deg", "exp", "floor", "fmod",
    "frexp", "huge", "ldexp", "log", "log10", "max", "min", "modf", "pi", "pow", "rad", "random",
    "randomseed", "sin", "sinh", "sqrt", "tan", "tanh" },
  io = { "close", "flush", "input", "lines", "open", "output", "popen", "read", "stderr", "stdin",
    "stdout", "tmpfile", "type", "write" },
  os = { "clock", "date", "difftime", "execute", "exit", "getenv", "remove", "rename", "setlocale",
    "time", "tmpname" },
  coroutine = { "create", "resume", "running", "status", "wrap", "yield" },
  debug = { "debug", "gethook", "getinfo", "getlocal", "getmetatable", "getregistry", "getupvalue",
    "getuservalue", "sethook", "setlocal", "setmetatable", "setupvalue", "setuservalue", "traceback",
    "upvalueid", "upvaluejoin" },
  package = { "config", "cpath", "loaded", "loaders", "loadlib", "path", "preload", "searchers",
    "searchpath", "seeall" },
  bit32 = { "arshift", "band", "bnot", "bor", "btest", "bxor", "extract", "lrotate", "lshift", "replace",
    "rrotate", "rshift" },
}
local plainSet = {}
for library, names in pairs(plain) do
  plainSet[library] = {}
  for _, n in ipairs(names) do plainSet[library][n] = true end
end

-- ---- The names of the program ---------------------------------------------------------------
-- Walked before anything else runs, so that only what the program registered is seen.
local wanted = {}      -- names that must appear, as written in the reference
local metatables = {}  -- section name -> list of metamethods that must appear in its section
local skippedMeta = { __gc = true, __index = true, __newindex = true }

local function sortedKeys(t)
  local keys = {}
  for k in pairs(t) do if type(k) == "string" then keys[#keys + 1] = k end end
  table.sort(keys)
  return keys
end

local function isMetatableLike(t)
  local any = false
  for k in pairs(t) do
    if type(k) ~= "string" or k:sub(1, 2) ~= "__" then return false end
    any = true
  end
  return any
end

for _, name in ipairs(sortedKeys(_G)) do
  local value = rawget(_G, name)
  if not plainSet._G[name] then
    if type(value) == "table" and isMetatableLike(value) then
      metatables[name] = {}
      for _, k in ipairs(sortedKeys(value)) do
        if not skippedMeta[k] then table.insert(metatables[name], k) end
      end
      wanted[#wanted + 1] = name
    else
      wanted[#wanted + 1] = name
      if type(value) == "table" then
        for _, k in ipairs(sortedKeys(value)) do wanted[#wanted + 1] = name .. "." .. k end
      end
    end
  elseif plainSet[name] and name ~= "_G" then
    -- A standard library: only what the program added to it.
    for _, k in ipairs(sortedKeys(value)) do
      if not plainSet[name][k] then wanted[#wanted + 1] = name .. "." .. k end
    end
  end
end

-- The script types: every metatable of the registry whose name ends in _Type.
for _, name in ipairs(sortedKeys(debug.getregistry())) do
  local meta = debug.getregistry()[name]
  if name:match("_Type$") and type(meta) == "table" then
    wanted[#wanted + 1] = name
    local list = {}
    for _, k in ipairs(sortedKeys(meta)) do
      if not skippedMeta[k] then list[#list + 1] = k end
    end
    if #list > 0 then metatables[name] = list end
  end
end

-- ---- The reference --------------------------------------------------------------------------
local function readLines(path)
  local f = assert(io.open(path, "r"))
  local lines = {}
  for line in f:lines() do lines[#lines + 1] = line end
  f:close()
  return lines
end

local files = {}
do
  local p = assert(io.popen('ls -1 "' .. folder .. '" 2>/dev/null'))
  for entry in p:lines() do
    if entry:match("%.md$") then files[#files + 1] = entry end
  end
  p:close()
end
check.truth(#files > 0, "docs/reference holds the reference files")

local spans = {}       -- every inline code span outside fenced blocks: {file, line, text}
local sectionSpans = {} -- section name -> set of span texts in its section
local blocks = {}      -- every ```lua block: {file, line of its first line of code, text}

for _, file in ipairs(files) do
  local lines = readLines(folder .. file)
  local fence, block = nil, nil
  local open = {}  -- headings that are open: {level, names}
  for number, line in ipairs(lines) do
    if fence then
      if line:match("^```%s*$") then
        if block then blocks[#blocks + 1] = block end
        fence, block = nil, nil
      elseif block then
        block.text = block.text .. line .. "\n"
      end
    elseif line:match("^```") then
      fence = true
      if line:match("^```lua%s*$") then block = { file = file, line = number + 1, text = "" } end
    else
      local hashes, title = line:match("^(#+)%s+(.*)$")
      if hashes then
        local level = #hashes
        while #open > 0 and open[#open].level >= level do table.remove(open) end
        local names = {}
        for text in title:gmatch("`([^`]+)`") do
          if metatables[text] then names[#names + 1] = text end
        end
        open[#open + 1] = { level = level, names = names }
      end
      for text in line:gmatch("`([^`]+)`") do
        spans[#spans + 1] = { file = file, line = number, text = text }
        for _, heading in ipairs(open) do
          for _, name in ipairs(heading.names) do
            sectionSpans[name] = sectionSpans[name] or {}
            sectionSpans[name][text] = true
          end
        end
      end
    end
  end
end

-- A span names `name` when it starts with it and the name ends there; a qualified name
-- Table.entry may also be written Table["entry"].
local function startsWithName(text, name)
  if text:sub(1, #name) ~= name then return false end
  local next = text:sub(#name + 1, #name + 1)
  return next == "" or not next:match("[%w_]")
end

local function spanNames(text, name)
  if startsWithName(text, name) then return true end
  local table_, entry = name:match("^([%w_]+)%.(.+)$")
  if table_ then
    local bracket = table_ .. '["' .. entry .. '"]'
    if text:sub(1, #bracket) == bracket then return true end
  end
  return false
end

-- Spans indexed by their first word, so that the search stays linear.
local byHead = {}
for _, s in ipairs(spans) do
  local head = s.text:match("^([%w_]+)")
  if head then
    byHead[head] = byHead[head] or {}
    table.insert(byHead[head], s)
  end
end

local function appears(name, onlyFile)
  local head = name:match("^([%w_]+)")
  for _, s in ipairs(byHead[head] or {}) do
    if (onlyFile == nil or s.file == onlyFile) and spanNames(s.text, name) then return true end
  end
  return false
end

-- 1. Every name.
local missing = {}
for _, name in ipairs(wanted) do
  if not appears(name) then missing[#missing + 1] = name end
end
for _, name in ipairs(sortedKeys(metatables)) do
  for _, method in ipairs(metatables[name]) do
    if not (sectionSpans[name] and sectionSpans[name][method]) then
      missing[#missing + 1] = name .. " " .. method
    end
  end
end
print(string.format("%d names registered, %d missing from the reference", #wanted, #missing))
check.truth(#missing == 0, "names missing from docs/reference (a metamethod is shown after its type):\n  "
  .. table.concat(missing, "\n  "))

-- The index of README.md: a table row that starts with a code span `Tovrin.X`, `Dasok.X` or
-- `Osk.X` and links a file names a file of the reference that documents that entry; every linked
-- file exists.
local present = {}
for _, f in ipairs(files) do present[f] = true end
local indexFaults = {}
if present["README.md"] then
  for number, line in ipairs(readLines(folder .. "README.md")) do
    for target in line:gmatch("%]%(([%w_%-]+%.md)[#%w_%-]*%)") do
      if not present[target] then
        indexFaults[#indexFaults + 1] = string.format("README.md:%d links %s, which does not exist", number, target)
      end
    end
    local entry = line:match("^|%s*`(%a+%.[%w_]+)`")
    local target = line:match("%]%(([%w_%-]+%.md)")
    if entry and target and present[target] and not appears(entry, target) then
      indexFaults[#indexFaults + 1] = string.format("README.md:%d: %s does not appear in %s", number, entry, target)
    end
  end
end
check.truth(#indexFaults == 0, "index of README.md:\n  " .. table.concat(indexFaults, "\n  "))

-- ---- 2. The examples ----------------------------------------------------------------------
local work = os.tmpname()
os.remove(work)
assert(os.execute('mkdir "' .. work .. '"'), "could not make the work folder")
local failures = {}
for _, b in ipairs(blocks) do
  local script = work .. "/block.lua"
  local f = assert(io.open(script, "w"))
  f:write(b.text)
  f:close()
  local out, err = work .. "/.out", work .. "/.err"
  local command = string.format('cd "%s" && %q block.lua > .out 2> .err', work, mervix)
  local _, _, status = os.execute(command)
  local stdout, stderr = check.slurp(out), check.slurp(err)
  os.remove(script); os.remove(out); os.remove(err)
  local left = {}
  local p = assert(io.popen('ls -A "' .. work .. '"'))
  for entry in p:lines() do left[#left + 1] = entry end
  p:close()
  if status ~= 0 or #left > 0 then
    local why = status ~= 0 and ("exit status " .. tostring(status))
      or ("files left in the working folder: " .. table.concat(left, ", "))
    local shown = stdout:gsub("^.-Smallest deviation from 1:[^\n]*\n\n", "", 1)
    failures[#failures + 1] = string.format("%s:%d: %s\n%s%s", b.file, b.line, why, shown, stderr)
    for _, entry in ipairs(left) do os.execute('rm -rf "' .. work .. "/" .. entry .. '"') end
  end
end
os.execute('rmdir "' .. work .. '"')
print(string.format("%d lua blocks run, %d failed", #blocks, #failures))
check.truth(#failures == 0, "lua blocks of docs/reference that failed:\n" .. table.concat(failures, "\n"))

check.done()
