-- Small assertion library for the script tests. Each test script requires it, records its
-- checks and ends with check.done(), which raises an error when any check failed.
local check = { failed = 0, passed = 0 }

local function report(ok, what, detail)
  if ok then
    check.passed = check.passed + 1
  else
    check.failed = check.failed + 1
    io.stderr:write("FAILED: ", tostring(what), detail and (": " .. detail) or "", "\n")
  end
  return ok
end

function check.truth(cond, what) return report(cond and true or false, what) end

function check.eq(got, want, what)
  return report(got == want, what,
    string.format("got [%s], want [%s]", tostring(got), tostring(want)))
end

function check.near(got, want, tol, what)
  local ok = type(got) == "number" and math.abs(got - want) <= tol * math.max(1, math.abs(want))
  local shown = type(got) == "number" and string.format("%.17g", got)
    or string.format("%s (a %s, not a number)", tostring(got), type(got))
  return report(ok, what, string.format("got %s, want %.17g (tol %g)", shown, want, tol))
end

-- Expects f to raise an error whose text contains `text` (plain search).
function check.errors(f, text, what)
  local ok, err = pcall(f)
  if ok then return report(false, what, "no error raised") end
  err = tostring(err)
  return report(err:find(text, 1, true) ~= nil, what, "error was: " .. err)
end

-- The whole content of a file; empty when it cannot be read.
function check.slurp(path)
  local f = io.open(path, "rb")
  if not f then return "" end
  local s = f:read("*a")
  f:close()
  return s
end

-- Writes text to a new temporary file and returns its path.
function check.tmpfile(text)
  local path = os.tmpname()
  local f = assert(io.open(path, "w"))
  f:write(text)
  f:close()
  return path
end

-- Runs mervix on a script given as text, with further command-line words; returns
-- standard output, standard error and the exit status.
function check.run(mervix, source, ...)
  local base = os.tmpname()
  local script = base .. ".lua"
  if source then
    local f = assert(io.open(script, "w"))
    f:write(source)
    f:close()
  end
  local words = { string.format("%q", mervix) }
  if source ~= false then words[#words + 1] = string.format("%q", script) end
  for _, a in ipairs({ ... }) do words[#words + 1] = string.format("%q", a) end
  local cmd = table.concat(words, " ") .. " > " .. base .. ".out 2> " .. base .. ".err"
  local _, _, status = os.execute(cmd)
  local out, err = check.slurp(base .. ".out"), check.slurp(base .. ".err")
  os.remove(script); os.remove(base .. ".out"); os.remove(base .. ".err"); os.remove(base)
  return out, err, status, script
end

function check.done()
  print(string.format("%d checks passed", check.passed))
  if check.failed > 0 then error(string.format("%d checks failed", check.failed), 0) end
end

return check
