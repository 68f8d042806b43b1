-- The user reference (docs/reference/*.md) held to the running program:
--  1. entries: every function and table the program registers (global functions and tables, the
--     entries of the global tables, the additions to math and io) and every script type has a
--     heading that names it; names of one function (aliases) stand on one heading line, and no
--     heading line names two different functions; a value that is not a function (a constant, a
--     unit) is named by a heading or by the first cell of a table row; every entry has a text;
--  2. the metamethods of every script type appear in the section of its type;
--  3. every ```lua block runs as it stands, in an empty folder, and leaves no file behind, and
--     every `-->` annotation matches what its line printed;
--  4. every option named in an option table is one the function of that entry accepts, and every
--     option it accepts is in its table, as the function itself lists them when it is given an
--     option it does not know;
--  5. the index of README.md links files that document its entries.
-- The rules are those stated in docs/reference/README.md ("How to read an entry"). The last part
-- of the test damages copies of the reference (a section deleted, an annotation changed, an
-- option added, an option left out) and checks that each damage is found.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]
local here
do
  local p = assert(io.popen("pwd"))
  here = p:read("*l")
  p:close()
end
-- The examples run in a folder of their own: a relative path to the program must not break.
if mervix:sub(1, 1) ~= "/" then mervix = here .. "/" .. mervix end
local folder = "../../docs/reference/"
-- The examples' plotting library (pictures.md), found through the search path as a script outside
-- the repository finds it.
local examplesLib = here .. "/../../examples/lib/?.lua;;"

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
-- Walked before anything else runs, so that only what the program registered is seen. Each
-- name has a kind: "function", "table" (a global table), "type" (a script type, or a table that
-- serves as a metatable) or "value" (anything else: constants, units, entries of data tables).
local registered = {}  -- { name = ..., value = ..., kind = ... }
local metatables = {}  -- type name -> list of metamethods that must appear in its section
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

local function add(name, value, kind)
  registered[#registered + 1] = { name = name, value = value,
    kind = kind or (type(value) == "function" and "function" or "value") }
end

local function metamethods(meta)
  local list = {}
  for _, k in ipairs(sortedKeys(meta)) do
    if not skippedMeta[k] then list[#list + 1] = k end
  end
  return list
end

for _, name in ipairs(sortedKeys(_G)) do
  local value = rawget(_G, name)
  if not plainSet._G[name] then
    if type(value) == "table" and isMetatableLike(value) then
      add(name, value, "type")
      metatables[name] = metamethods(value)
    elseif type(value) == "table" then
      add(name, value, "table")
      for _, k in ipairs(sortedKeys(value)) do add(name .. "." .. k, rawget(value, k)) end
    else
      add(name, value)
    end
  elseif plainSet[name] and name ~= "_G" then
    -- A standard library: only what the program added to it.
    for _, k in ipairs(sortedKeys(value)) do
      if not plainSet[name][k] then add(name .. "." .. k, rawget(value, k)) end
    end
  end
end

-- The script types: every metatable of the registry whose name ends in _Type.
local registry = debug.getregistry()
for _, name in ipairs(sortedKeys(registry)) do
  if name:match("_Type$") and type(registry[name]) == "table" then
    add(name, registry[name], "type")
    local list = metamethods(registry[name])
    if #list > 0 then metatables[name] = list end
  end
end

-- ---- Reading the reference ------------------------------------------------------------------
-- A reference is a list of files { name = ..., lines = {...} }; parse() gives what the checks
-- need: headings, code spans, table rows, option tables and ```lua blocks.
local function readLines(path)
  local lines = {}
  local text = check.slurp(path)
  -- A last line without its newline is a line too.
  if text ~= "" and text:sub(-1) ~= "\n" then text = text .. "\n" end
  for line in text:gmatch("([^\n]*)\n") do lines[#lines + 1] = line end
  return lines
end

local function readReference()
  local files = {}
  local p = assert(io.popen('ls -1 "' .. folder .. '" 2>/dev/null'))
  for entry in p:lines() do
    if entry:match("%.md$") then files[#files + 1] = { name = entry, lines = readLines(folder .. entry) } end
  end
  p:close()
  return files
end

-- The cells of a table row, split at the bars that are not escaped ("\|" stands inside cells).
local function cells(line)
  local out, cell, i = {}, "", 2
  while i <= #line do
    local c = line:sub(i, i)
    if c == "\\" and line:sub(i + 1, i + 1) == "|" then
      cell, i = cell .. "|", i + 2
    elseif c == "|" then
      out[#out + 1], cell, i = cell, "", i + 1
    else
      cell, i = cell .. c, i + 1
    end
  end
  return out
end

local function spansOf(text)
  local list = {}
  for s in text:gmatch("`([^`]+)`") do list[#list + 1] = s end
  return list
end

local function parse(files)
  local doc = { headings = {}, rowSpans = {}, sections = {}, blocks = {}, optionTables = {} }
  for _, file in ipairs(files) do
    local fence, block, tableState = false, nil, nil
    local open = {} -- the headings that are open, outermost first
    for number, line in ipairs(file.lines) do
      if fence then
        if line:match("^```%s*$") then
          if block then doc.blocks[#doc.blocks + 1] = block end
          fence, block = false, nil
        elseif block then
          block.lines[#block.lines + 1] = line
        end
      elseif line:match("^```") then
        fence = true
        if line:match("^```lua%s*$") then block = { file = file.name, line = number + 1, lines = {} } end
        if open[#open] then open[#open].body = true end
      else
        local hashes, title = line:match("^(#+)%s+(.*)$")
        if hashes then
          local h = { file = file.name, line = number, level = #hashes, spans = spansOf(title) }
          doc.headings[#doc.headings + 1] = h
          while #open > 0 and open[#open].level >= h.level do table.remove(open) end
          open[#open + 1] = h
        elseif line:match("%S") and open[#open] then
          open[#open].body = true
        end
        for _, s in ipairs(hashes and {} or spansOf(line)) do
          for _, h in ipairs(open) do
            for _, name in ipairs(h.spans) do
              doc.sections[name] = doc.sections[name] or {}
              doc.sections[name][s] = true
            end
          end
        end
        -- Table rows: the spans of the first cell, and the option tables.
        if line:match("^|") then
          local row = cells(line)
          local first = row[1] or ""
          if tableState == nil then
            tableState = { header = first:match("^%s*(.-)%s*$") }
            if tableState.header == "option" then
              -- The entry of the table: the innermost open heading that names something.
              local entry
              for k = #open, 1, -1 do
                if #open[k].spans > 0 then entry = open[k] break end
              end
              tableState.options = { file = file.name, line = number, entry = entry, rows = {} }
              doc.optionTables[#doc.optionTables + 1] = tableState.options
            end
          elseif not first:match("^%s*%-+%s*$") then
            for _, s in ipairs(spansOf(first)) do doc.rowSpans[#doc.rowSpans + 1] = { file = file.name, text = s } end
            if tableState.options then
              local names = spansOf(first)
              for q in first:gmatch('"([^"]+)"') do names[#names + 1] = q end
              table.insert(tableState.options.rows, { line = number, names = names })
            end
          end
        else
          tableState = nil
        end
      end
    end
  end
  return doc
end

-- ---- 1. Entries -----------------------------------------------------------------------------
-- A code span names `name` when it starts with it and the name ends there; a qualified name
-- Table.entry may also be written Table["entry"]. In a heading the name must end the path too:
-- `Matrix.Sub(M)` names Matrix.Sub, not the table Matrix.
local function spanNames(text, name, strict)
  if text:sub(1, #name) == name then
    local next = text:sub(#name + 1, #name + 1)
    if next == "" or not next:match(strict and "[%w_%.%[]" or "[%w_]") then return true end
  end
  local table_, entry = name:match("^([%w_]+)%.(.+)$")
  if table_ then
    local bracket = table_ .. '["' .. entry .. '"]'
    if text:sub(1, #bracket) == bracket then return true end
  end
  return false
end

local function headingNames(h, name)
  for _, s in ipairs(h.spans) do
    if spanNames(s, name, true) then return true end
  end
  return false
end

local function checkEntries(doc)
  local faults = {}
  -- Headings indexed by the first word of their spans, so that the search stays linear.
  local byHead = {}
  for _, h in ipairs(doc.headings) do
    for _, s in ipairs(h.spans) do
      local head = s:match("^([%w_]+)")
      if head then
        byHead[head] = byHead[head] or {}
        if byHead[head][#byHead[head]] ~= h then table.insert(byHead[head], h) end
      end
    end
  end
  local function headingsOf(name)
    local list = {}
    for _, h in ipairs(byHead[name:match("^([%w_]+)")] or {}) do
      if headingNames(h, name) then list[#list + 1] = h end
    end
    return list
  end
  local rowNames = {}
  for _, r in ipairs(doc.rowSpans) do
    local head = r.text:match("^([%w_]+)")
    if head then
      rowNames[head] = rowNames[head] or {}
      table.insert(rowNames[head], r.text)
    end
  end
  local function inFirstCell(name)
    for _, text in ipairs(rowNames[name:match("^([%w_]+)")] or {}) do
      if spanNames(text, name, true) then return true end
    end
    return false
  end

  local aliases = {} -- function -> its registered names
  local functionNames = {}
  for _, r in ipairs(registered) do
    local found = headingsOf(r.name)
    if r.kind == "function" then
      if not aliases[r.value] then aliases[r.value] = {} end
      table.insert(aliases[r.value], r.name)
      functionNames[r.name] = r.value
    end
    if #found == 0 and not (r.kind == "value" and inFirstCell(r.name)) then
      faults[#faults + 1] = r.kind == "value" and (r.name .. ": no heading or first cell of a table row names it")
        or (r.name .. ": no heading names it")
    end
    for _, h in ipairs(found) do
      if not h.body then faults[#faults + 1] = string.format("%s:%d: the entry of %s is empty", h.file, h.line, r.name) end
    end
  end
  -- Aliases: one heading line names every name of a function, and no heading two functions.
  local reported = {}
  for _, r in ipairs(registered) do
    local names = r.kind == "function" and aliases[r.value]
    if names and #names > 1 and not reported[r.value] then
      reported[r.value] = true
      local together = false
      for _, h in ipairs(headingsOf(names[1])) do
        local all = true
        for _, n in ipairs(names) do all = all and headingNames(h, n) end
        together = together or all
      end
      if not together then faults[#faults + 1] = "aliases not on one heading line: " .. table.concat(names, ", ") end
    end
  end
  for _, h in ipairs(doc.headings) do
    local first, firstValue
    for _, s in ipairs(h.spans) do
      local name = s:match("^([%w_%.]+)") or ""
      name = name:gsub("%.$", "")
      local value = functionNames[name]
      if value ~= nil then
        if firstValue == nil then
          first, firstValue = name, value
        elseif value ~= firstValue then
          faults[#faults + 1] = string.format("%s:%d: one heading names two functions, %s and %s", h.file, h.line,
            first, name)
        end
      end
    end
  end
  return faults
end

-- ---- 2. Metamethods -------------------------------------------------------------------------
local function checkMetamethods(doc)
  local faults = {}
  for _, name in ipairs(sortedKeys(metatables)) do
    for _, method in ipairs(metatables[name]) do
      if not (doc.sections[name] and doc.sections[name][method]) then
        faults[#faults + 1] = name .. " " .. method .. ": not in the section of its type"
      end
    end
  end
  return faults
end

-- ---- 3. The examples and their annotations --------------------------------------------------
-- A line that prints may end with a comment `--> ...` giving what it prints: the printed values
-- in order, separated by blanks; a text holding blanks between double quotes; a number stands for
-- every value that rounds to it at the digits written. A note may follow the last value after a
-- colon or in parentheses.
local numberPattern = { "^[-+]?%d+%.?%d*[eE][-+]?%d+", "^[-+]?%d+%.?%d*", "^[-+]?%.%d+[eE][-+]?%d+", "^[-+]?%.%d+" }
local function numberAt(text, i)
  for _, p in ipairs(numberPattern) do
    local s = text:match(p, i)
    if s then return s end
  end
end

-- Whether the printed number p is the written number w to the digits written.
local function sameToDigits(p, w)
  local mantissa, exponent = w:match("^([^eE]+)[eE]([-+]?%d+)$")
  mantissa = mantissa or w
  local decimals = #(mantissa:match("%.(%d*)$") or "")
  local half = 0.5 * 10 ^ ((tonumber(exponent) or 0) - decimals)
  return math.abs(tonumber(p) - tonumber(w)) <= half * (1 + 1e-9)
end

-- Matches the printed field against the annotation from position j; the position after it or nil.
local function matchField(field, note, j)
  if note:sub(j, j) == '"' then
    local close = note:find('"', j + 1, true)
    if close and note:sub(j + 1, close - 1) == field then return close + 1 end
    return nil
  end
  local i = 1
  while i <= #field do
    local p, w = numberAt(field, i), numberAt(note, j)
    if p and w then
      if not sameToDigits(p, w) then return nil end
      i, j = i + #p, j + #w
    elseif field:sub(i, i) == note:sub(j, j) then
      i, j = i + 1, j + 1
    else
      return nil
    end
  end
  local after = note:sub(j, j)
  if after == "" or after:match("[%s:]") then return j end
  return nil
end

-- nil when the annotation matches the printed line, else why not.
local function compareAnnotation(printed, note)
  local fields = {}
  for f in (printed .. "\t"):gmatch("([^\t]*)\t") do fields[#fields + 1] = f end
  local j = 1
  for k, f in ipairs(fields) do
    j = note:find("%S", j) or #note + 1
    local after = matchField(f, note, j)
    if not after then return string.format("value %d printed is %q", k, f) end
    j = after
  end
  local rest = note:sub(j):match("^%s*(.-)%s*$")
  if rest ~= "" and not rest:match("^[:(]") then return "more written than printed: " .. rest end
  return nil
end

local driverText = [[
local print0, getinfo, out = print, debug.getinfo, io.stdout
print = function(...)
  local info = getinfo(2, "Sl")
  if not (info and info.source == "@block.lua") then return print0(...) end
  out:write("\1", info.currentline, "\2")
  print0(...)
  out:write("\3")
end
local chunk, message = loadfile("block.lua")
if not chunk then error(message, 0) end
chunk()
]]

-- Runs each block in the folder work and checks it; the faults found.
local function checkBlocks(blocks, work)
  local faults = {}
  local driver = work .. ".driver.lua"
  local f = assert(io.open(driver, "w"))
  f:write(driverText)
  f:close()
  for _, b in ipairs(blocks) do
    local script = work .. "/block.lua"
    f = assert(io.open(script, "w"))
    f:write(table.concat(b.lines, "\n"), "\n")
    f:close()
    local out, err = work .. "/.out", work .. "/.err"
    local command = string.format('cd "%s" && LUA_PATH_5_2=%q %q %q > .out 2> .err', work, examplesLib, mervix, driver)
    local _, _, status = os.execute(command)
    local stdout, stderr = check.slurp(out), check.slurp(err)
    os.remove(script); os.remove(out); os.remove(err)
    local left = {}
    local p = assert(io.popen('ls -A "' .. work .. '"'))
    for entry in p:lines() do left[#left + 1] = entry end
    p:close()
    local printed = {}
    for line, text in stdout:gmatch("\1(%d+)\2(.-)\n\3") do
      line = tonumber(line)
      -- A value printed over several lines is written on one.
      text = text:gsub("[ \t]*\n[ \t]*", " ")
      printed[line] = printed[line] or {}
      table.insert(printed[line], text)
    end
    if status ~= 0 or #left > 0 then
      local why = status ~= 0 and ("exit status " .. tostring(status))
        or ("files left in the working folder: " .. table.concat(left, ", "))
      local shown = stdout:gsub("^.-Smallest deviation from 1:[^\n]*\n\n", "", 1):gsub("\1%d+\2", ""):gsub("\3", "")
      faults[#faults + 1] = string.format("%s:%d: %s\n%s%s", b.file, b.line, why, shown, stderr)
      for _, entry in ipairs(left) do os.execute('rm -rf "' .. work .. "/" .. entry .. '"') end
    else
      for k, line in ipairs(b.lines) do
        local note = line:match("%s%-%->%s*(.-)%s*$")
        if note then
          local where = string.format("%s:%d", b.file, b.line + k - 1)
          local lines = printed[k] or {}
          if #lines ~= 1 then
            faults[#faults + 1] = string.format("%s: an annotated line printed %d times, not once", where, #lines)
          else
            local why = compareAnnotation(lines[1], note)
            if why then
              faults[#faults + 1] = string.format("%s: printed %q, annotated %q: %s", where,
                (lines[1]:gsub("\t", "  ")), note, why)
            end
          end
        end
      end
    end
  end
  os.remove(driver)
  return faults
end

local function countAnnotations(blocks)
  local n = 0
  for _, b in ipairs(blocks) do
    for _, line in ipairs(b.lines) do
      if line:match("%s%-%->") then n = n + 1 end
    end
  end
  return n
end

-- ---- 4. Option tables -----------------------------------------------------------------------
-- For each entry that has an option table, a call that reaches the reading of its options: the
-- function gets the arguments before the options from here and an option list from the test.
-- The key is the first code span of the entry's heading.
local function operator1() return NewOperator(1, 0, { { 0, -0, 1 } }) end
local function state1() return NewWavefunction(1, 0, { { "1", 1 } }) end
local function tightBinding()
  local tb = NewTightBinding()
  tb.Cell = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }
  tb.Atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
  tb.Hopping = { { "A.s", "A.s", { 1, 0, 0 }, { { -1 } } }, { "A.s", "A.s", { -1, 0, 0 }, { { -1 } } } }
  return tb
end
local function bspline()
  return InterpolatingFunction.BSpline({ 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 0, 1, 0, 1, 0 }, 3)
end
local probes = {
  ["NewOperator"] = function(o) return NewOperator(1, 0, { { 0, -0, 1 } }, o) end,
  ['NewOperator("AtomicU", ...)'] = function(o)
    return NewOperator("AtomicU", 2, { { 0 }, { 1 } }, { bspline() }, o)
  end,
  ["BlockBandDiagonalize"] = function(o) return BlockBandDiagonalize({ { 1, 0 }, { 0, 1 } }, 1, o) end,
  ["NewWavefunction"] = function(o) return NewWavefunction(1, 0, { { "1", 1 } }, o) end,
  ["Eigensystem"] = function(o) return Eigensystem(operator1(), { 1, 0, { "1", 1, 1 } }, 1, o) end,
  ["CreateSpectra"] = function(o) return CreateSpectra(operator1(), operator1(), state1(), o) end,
  ["CreateResonantSpectra"] = function(o)
    return CreateResonantSpectra(operator1(), operator1(), operator1(), operator1(), state1(), o)
  end,
  ["FindAllAtomsInsideSphere(atoms, cell, centre, radius [, options])"] = function(o)
    local atoms = { { "A", { 0, 0, 0 }, { { "s", { "s" } } } } }
    return FindAllAtomsInsideSphere(atoms, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }, { 0, 0, 0 }, 1, o)
  end,
  ["CreateClusterHamiltonian(tb, cluster [, op] [, options])"] = function(o)
    return CreateClusterHamiltonian(tightBinding(), { "open", { { "A", { 0, 0, 0 } } } }, o)
  end,
  ["CalculateDOS(tb [, options])"] = function(o) return CalculateDOS(tightBinding(), o) end,
  ["CalculateRho(tb [, options])"] = function(o) return CalculateRho(tightBinding(), o) end,
  ["CalculateG(tb [, options])"] = function(o) return CalculateG(tightBinding(), o) end,
  ["Dasok.RealspaceDensity(rho, functions, orbitals [, positions] [, options])"] = function(o)
    return Dasok.RealspaceDensity({ { 1 } }, { function() return 0 end }, { { 0, 0 } }, { { 0, 0, 0 } }, o)
  end,
  ["Dasok.IsosurfaceFixedVal(...)"] = function(o)
    return Dasok.IsosurfaceFixedVal({ { 1 } }, { function() return 0 end }, { { 0, 0 } }, 0.1, o)
  end,
  ["Tovrin.AtomicHartreeFock(symbol [, options])"] = function(o) return Tovrin.AtomicHartreeFock("H", o) end,
  ["Dasok.FileReadOrca(path [, options])"] = function(o) return Dasok.FileReadOrca("no such file", o) end,
  ["ReadFPLOBasisFunctions(names, path [, path2] [, options])"] = function(o)
    return ReadFPLOBasisFunctions({ "1s" }, "no such file", o)
  end,
  ["GetSlaterIntegrals(names, functions [, options])"] = function(o)
    return GetSlaterIntegrals({ "s" }, { function() return 0 end }, o)
  end,
  ["Tovrin.EigenDifferential(r, q, k0, k1 [, options])"] = function(o)
    return Tovrin.EigenDifferential(1, 0, 1, 1.5, o)
  end,
}

local unknownOption = "NoSuchOptionOfTheReferenceTest"
-- The options a probe's function accepts, from the error that lists them; nil and the error when
-- the call failed before its options were read.
local function acceptedOptions(probe)
  local ok, message = pcall(probe, { { unknownOption, 0 } })
  message = tostring(message)
  local list = not ok and message:match('Unrecognized option "' .. unknownOption .. '"\n Possible values for options are:\n(.*)$')
  if not list then return nil, ok and "the call succeeded" or message end
  local accepted = {}
  for name in list:gmatch("([^\n]-) %[[^\n]*%]\n") do accepted[name:lower()] = name end
  return accepted
end

local function checkOptions(doc)
  local faults = {}
  local cache, documented = {}, {}
  for _, t in ipairs(doc.optionTables) do
    local key = t.entry and t.entry.spans[1]
    local probe = key and probes[key]
    local where = string.format("%s:%d", t.file, t.line)
    if not probe then
      faults[#faults + 1] = string.format("%s: no call in this test reaches the options of %s", where,
        tostring(key))
    else
      if not cache[key] then cache[key] = { acceptedOptions(probe) } end
      local accepted, why = cache[key][1], cache[key][2]
      if not accepted then
        faults[#faults + 1] = string.format("%s: the call for %s did not reach its options: %s", where, key, why)
      else
        documented[key] = documented[key] or {}
        for _, row in ipairs(t.rows) do
          for _, name in ipairs(row.names) do
            documented[key][name:lower()] = true
            if not accepted[name:lower()] then
              local list = {}
              for _, n in pairs(accepted) do list[#list + 1] = n end
              table.sort(list)
              faults[#faults + 1] = string.format("%s:%d: %s does not accept the option \"%s\" (it accepts %s)", t.file,
                row.line, key, name, table.concat(list, ", "))
            end
          end
        end
      end
    end
  end
  -- And every option a function accepts is in its tables.
  for _, key in ipairs(sortedKeys(documented)) do
    local accepted = cache[key][1]
    for _, lower in ipairs(sortedKeys(accepted)) do
      if not documented[key][lower] then
        faults[#faults + 1] = string.format("%s accepts the option \"%s\", which its option table leaves out", key,
          accepted[lower])
      end
    end
  end
  return faults
end

-- ---- 5. The index of README.md --------------------------------------------------------------
-- A table row that starts with a code span `Tovrin.X`, `Dasok.X` or `Osk.X` and links a file
-- names a file of the reference whose headings name that entry; every linked file exists.
local function checkIndex(files, doc)
  local faults = {}
  local present = {}
  for _, f in ipairs(files) do present[f.name] = f end
  local readme = present["README.md"]
  if not readme then return { "docs/reference/README.md is missing" } end
  for number, line in ipairs(readme.lines) do
    for target in line:gmatch("%]%(([%w_%-]+%.md)[#%w_%-]*%)") do
      if not present[target] then
        faults[#faults + 1] = string.format("README.md:%d links %s, which does not exist", number, target)
      end
    end
    local entry = line:match("^|%s*`(%a+%.[%w_]+)`")
    local target = line:match("%]%(([%w_%-]+%.md)")
    if entry and target and present[target] then
      local found = false
      for _, h in ipairs(doc.headings) do
        if h.file == target and headingNames(h, entry) then found = true end
      end
      if not found then
        faults[#faults + 1] = string.format("README.md:%d: no heading of %s names %s", number, target, entry)
      end
    end
  end
  return faults
end

-- ---- The reference as it stands -------------------------------------------------------------
local function report(faults, what)
  check.truth(#faults == 0, what .. ":\n  " .. table.concat(faults, "\n  "))
end

local files = readReference()
check.truth(#files > 0, "docs/reference holds the reference files")
local doc = parse(files)

local work = os.tmpname()
os.remove(work)
assert(os.execute('mkdir "' .. work .. '"'), "could not make the work folder")

report(checkEntries(doc), "entries of docs/reference")
report(checkMetamethods(doc), "metamethods of docs/reference")
report(checkIndex(files, doc), "index of docs/reference/README.md")
report(checkOptions(doc), "option tables of docs/reference")
local blockFaults = checkBlocks(doc.blocks, work)
report(blockFaults, "lua blocks of docs/reference")
print(string.format("%d names registered, %d headings, %d lua blocks with %d annotations, %d option tables",
  #registered, #doc.headings, #doc.blocks, countAnnotations(doc.blocks), #doc.optionTables))

-- ---- The checks find damage -----------------------------------------------------------------
-- Copies of the reference, each damaged in one way that the checks above must report.
local function copyFiles()
  local copy = {}
  for k, f in ipairs(files) do
    local lines = {}
    for i, l in ipairs(f.lines) do lines[i] = l end
    copy[k] = { name = f.name, lines = lines }
  end
  return copy
end

local function findFile(copy, name)
  for _, f in ipairs(copy) do if f.name == name then return f end end
end

local function mentions(faults, text)
  for _, f in ipairs(faults) do
    if f:find(text, 1, true) then return true end
  end
  return false
end

-- A section deleted, from its heading to the next heading of the same or a higher level: the
-- name still stands in other sections, but its entry is gone.
do
  local copy = copyFiles()
  local spectra = findFile(copy, "spectra.md")
  local from, to
  for i, line in ipairs(spectra and spectra.lines or {}) do
    if not from and line == "## `CreateSpectra`" then
      from = i
    elseif from and not to and line:match("^##? ") then
      to = i - 1
    end
  end
  check.truth(from and to, "spectra.md has the section of CreateSpectra")
  if from and to then
    for _ = from, to do table.remove(spectra.lines, from) end
    local damaged = parse(copy)
    check.truth(mentions(checkEntries(damaged), "CreateSpectra: no heading names it"),
      "deleting the section of CreateSpectra is found")
  end
end

-- An annotation changed: the block that holds it fails.
do
  local target
  for _, b in ipairs(doc.blocks) do
    for k, line in ipairs(b.lines) do
      if not target and line:match("%s%-%->") then target = { block = b, k = k } end
    end
  end
  check.truth(target ~= nil, "the reference has annotations")
  if target then
    local lines = {}
    for i, l in ipairs(target.block.lines) do lines[i] = l end
    lines[target.k] = lines[target.k]:gsub("%s%-%->.*$", " --> 7  0  -5  42")
    local damaged = { file = target.block.file, line = target.block.line, lines = lines }
    local faults = checkBlocks({ damaged }, work)
    check.truth(mentions(faults, "annotated \"7  0  -5  42\""), "a changed annotation is found:\n  "
      .. table.concat(faults, "\n  "))
  end
  -- The comparison itself, on printed lines and notes of every kind.
  local cases = {
    { "2\t1\t1\t3", "2  1  1  3", true },
    { "2\t1\t1\t3", "7 0 -5 42", false },
    { "2\t1\t1\t3", "2  1  1", false },
    { "2\t1\t1", "2  1  1  3", false },
    { "27.211386245988", "27.211: one hartree", true },
    { "27.211386245988", "27.212", false },
    { "1.0000000000001\t0.5", "1  0.5 (a note)", true },
    { "(0 - 2.5 I)", "(0 - 2.5 I): the value at 0", true },
    { "(0 - 2.5 I)", "(0 + 2.5 I)", false },
    { "Wave Function.Det(2)\t0.8", '"Wave Function.Det(2)"  0.8', true },
    { "{ 1 , 2 , 3 }", "{ 1 , 2 , 4 }", false },
    { "10", "1", false },
    { "true", "truex", false },
    { "1.5e-10", "1.5e-10", true },
    { "1.6e-10", "1.5e-10", false },
  }
  for _, c in ipairs(cases) do
    local why = compareAnnotation(c[1], c[2])
    check.eq(why == nil, c[3], string.format("printed %q against the annotation %q (%s)", c[1], c[2], tostring(why)))
  end
end

-- An option the function does not accept, added to an option table.
do
  local copy = copyFiles()
  local spectra = findFile(copy, "spectra.md")
  local at
  for i, line in ipairs(spectra and spectra.lines or {}) do
    if not at and line:match('^| "NE" |') then at = i end
  end
  check.truth(at ~= nil, "spectra.md has the option NE in a table")
  if at then
    table.insert(spectra.lines, at, '| "NEE" | integer | 1000 | a misspelt option |')
    check.truth(mentions(checkOptions(parse(copy)), 'does not accept the option "NEE"'),
      "an option that CreateSpectra does not accept is found")
    -- And an option left out of its table.
    table.remove(spectra.lines, at)
    table.remove(spectra.lines, at)
    check.truth(mentions(checkOptions(parse(copy)), 'accepts the option "NE", which its option table leaves out'),
      "an option of CreateSpectra left out of its table is found")
  end
end

os.execute('rmdir "' .. work .. '"')
check.done()
