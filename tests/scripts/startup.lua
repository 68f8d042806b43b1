-- Start-up and exit behaviour of the program: usage, arguments, load and run errors, exit
-- statuses, and the global constants.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

-- No script path: the run information, then the usage line, status 1.
local out, err, status = check.run(mervix, false)
check.eq(status, 1, "usage status")
check.truth(out:find("Usage: " .. mervix .. " luafile [list of arguments]\n", 1, true), "usage line")
-- The host line names this machine, as the kernel knows it.
local kernel = io.open("/proc/sys/kernel/hostname")
if kernel then
  local name = kernel:read("*l")
  kernel:close()
  check.eq(out:match("Running on host    : ([^\n]*)\n"), name, "host line")
else
  check.truth(out:find("Running on host    : ", 1, true), "host line")
end
check.truth(out:find("Smallest deviation from 1: 2.220446E-16 \n", 1, true), "epsilon line")
check.truth(out:find("Smallest positive float  : 2.225074E-308 \n", 1, true), "min line")

-- Only the script path: args is nil.
out, err, status = check.run(mervix, 'print("args=" .. tostring(args)); print("arg=" .. tostring(arg))')
check.eq(status, 0, "plain run status")
check.truth(out:find("args=nil\narg=nil\n", 1, true), "args is nil without arguments")

-- Further arguments are strings, even when they look like numbers.
out, err, status = check.run(mervix, 'print(#args, type(args[1]), args[1], args[2])', "42", "x y")
check.eq(status, 0, "arguments status")
check.truth(out:find("2\tstring\t42\tx y\n", 1, true), "arguments as strings")

-- A missing script: the load message on standard output, status 1.
out, err, status = check.run(mervix, false, "/nonexistent/script.lua")
check.eq(status, 1, "missing script status")
check.truth(out:find("Error while loading the script:\ncannot open /nonexistent/script.lua", 1, true),
  "load message on standard output")

-- A syntax error is a load error too, and no code of the script runs.
out, err, status = check.run(mervix, 'print("ran")\nlocal = 1')
check.eq(status, 1, "syntax error status")
check.truth(out:find("Error while loading the script:", 1, true), "syntax error message")
check.truth(not out:find("ran\n", 1, true), "no code ran")

-- A run-time error: the message on standard error with the script position, status 1;
-- finalisers of live objects still run when the interpreter closes.
out, err, status = check.run(mervix, [[
local t = setmetatable({}, { __gc = function() print("finalised") end })
print("before")
error("boom")
]])
check.eq(status, 1, "run error status")
check.truth(err:find("Error while executing the script:\n", 1, true), "run message on stderr")
check.truth(err:find(":3: boom\n\n", 1, true), "error text with position")
check.truth(out:find("before\n", 1, true) and out:find("finalised\n", 1, true), "finaliser ran")

-- An error value that is a table is rendered as tostring renders tables.
out, err, status = check.run(mervix, 'error({1, 2})')
check.truth(err:find("Error while executing the script:\n{ 1 , 2 }\n\n", 1, true), "table error value")

-- os.exit passes its status on.
for _, case in ipairs({ { "os.exit(3)", 3 }, { "os.exit(0)", 0 }, { "os.exit(true)", 0 },
                        { "os.exit(false)", 1 }, { "os.exit(7, true)", 7 } }) do
  out, err, status = check.run(mervix, 'print("x")\n' .. case[1] .. '\nprint("after")')
  check.eq(status, case[2], case[1])
  check.truth(out:find("x\n", 1, true) and not out:find("after", 1, true), case[1] .. " stops")
end

-- Runs `prefix mervix script words...` through the shell; the standard output and the status.
local function runWith(prefix, source, ...)
  local base = os.tmpname()
  local script = base .. ".lua"
  local f = assert(io.open(script, "w"))
  f:write(source)
  f:close()
  local words = { prefix, string.format("%q %q", mervix, script) }
  for _, a in ipairs({ ... }) do words[#words + 1] = string.format("%q", a) end
  local _, _, status = os.execute(table.concat(words, " ") .. " > " .. base .. ".out 2>&1")
  local out = check.slurp(base .. ".out")
  os.remove(script); os.remove(base .. ".out"); os.remove(base)
  return out, status
end

-- The environment stays the user's: the program sets none of the run times' variables and never
-- starts itself again, so a process the script starts sees what the program was started with.
local function lines(text)
  local set, n = {}, 0
  for line in text:gmatch("[^\n]+") do
    if not line:find("^_=") then set[line] = true; n = n + 1 end
  end
  return set, n
end
local user = "env -u GOMP_SPINCOUNT -u OPENBLAS_NUM_THREADS MERVIX_PROBE='a b'"
local envFile = os.tmpname()
local direct = io.popen(user .. " sh -c env")
local expected, count = lines(direct:read("*a"))
direct:close()
out, status = runWith(user, string.format([[
print("vars", os.getenv("GOMP_SPINCOUNT"), os.getenv("OPENBLAS_NUM_THREADS"), os.getenv("MERVIX_PROBE"))
os.execute("env > %s")
]], envFile))
check.eq(status, 0, "environment probe status")
check.truth(out:find("vars\tnil\tnil\ta b\n", 1, true), "no run-time variable set, the user's kept: " .. out)
local seen, seenCount = lines(check.slurp(envFile))
os.remove(envFile)
local same = seenCount == count
for line in pairs(expected) do same = same and seen[line] == true end
check.truth(same, "a child process gets the user's environment unchanged")

-- A start through the dynamic loader runs the script with its arguments (the program is not
-- started again from /proc/self/exe, which names the loader then).
local loader = "/lib64/ld-linux-x86-64.so.2"
local probe = io.open(loader, "rb")
if probe then
  probe:close()
  out, status = runWith(loader, 'print("through the loader", args[1], #args)', "word one")
  check.eq(status, 0, "start through the loader: " .. out)
  check.truth(out:find("through the loader\tword one\t1\n", 1, true), "the loader's start runs the script")
end

-- A thread count the OpenMP run time cannot start (past the range of an int, or far beyond any
-- machine) is brought down to one thread per processor, with one line saying so; the
-- solvers give their answers. The Hubbard dimer's ground state is 2 - 2 sqrt(2); the 1s level of
-- helium in Hartree-Fock is -0.917956 Hartree.
local solves = [[
Verbosity(0)
local function n(i) return NewOperator("Number", 4, i, i) end
local hop = NewOperator("Number", 4, { 0, 2, 1, 3 }, { 2, 0, 3, 1 }, { -1, -1, -1, -1 })
local H = hop + 4 * (n(0) * n(1) + n(2) * n(3))
for _, options in ipairs({ {}, { { "DenseBorder", 1 } } }) do
  local g = Eigensystem(H, { 4, 0, { "1111", 2, 2 } }, 1, options)
  print(string.format("dimer %.12f", g * (H * g)))
end
print(string.format("helium %.7f", select(2, Tovrin.AtomicHartreeFock("He"))[1][1]))
]]
for _, threads in ipairs({ "4294967296", "2147483648", "4294967295" }) do
  out, status = runWith("OMP_NUM_THREADS=" .. threads, solves)
  check.eq(status, 0, threads .. " threads: status " .. out)
  local procs = out:match("number of available processors              : (%d+)\n")
  local notice = string.format("OMP_NUM_THREADS=%s asks for more threads than a team may have (%d): running on %s threads\n",
                               threads, math.max(4096, tonumber(procs) or 0), tostring(procs))
  local _, notices = out:gsub("OMP_NUM_THREADS=", "")
  check.truth(out:find(notice, 1, true) and notices == 1, threads .. " threads: one line says so: " .. out)
  check.eq(out:match("maximum number of threads in parallel region: (%d+)\n"), procs,
           threads .. " threads: the team reported")
  local dimers = {}
  for e in out:gmatch("dimer (%S+)\n") do dimers[#dimers + 1] = tonumber(e) end
  check.eq(#dimers, 2, threads .. " threads: both solver paths ran")
  for i = 1, #dimers do check.near(dimers[i], 2 - 2 * math.sqrt(2), 1e-10, threads .. " threads: dimer " .. i) end
  check.near(tonumber(out:match("helium (%S+)\n")), -0.917956, 1e-5, threads .. " threads: helium 1s")
end
-- A count the run time can start stands, without a word.
out, status = runWith("OMP_NUM_THREADS=3", 'print("ran")')
check.truth(status == 0 and out:find("maximum number of threads in parallel region: 3\n", 1, true)
            and not out:find("asks for more threads", 1, true), "three threads stand")

-- The global constants.
check.eq(type(I), "userdata", "I is a userdata")
check.eq(getmetatable(I), debug.getregistry()["Complex_Type"], "I has the Complex_Type metatable")
check.eq(Pi, 3.141592653589793, "Pi")
check.eq(pi, Pi, "pi")
check.eq(E, 2.718281828459045, "E")
check.eq(e, E, "e")
check.truth(inf > 1.7976931348623157e308 and inf == math.huge, "inf")
check.eq(collectgarbage("setpause", 100), 100, "collector pause is 100")

check.done()
