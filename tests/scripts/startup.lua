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

-- Idle threads spin only briefly and the BLAS keeps to one thread unless the user chose: the
-- program starts itself again, before any library is initialised, with GOMP_SPINCOUNT and
-- OPENBLAS_NUM_THREADS set, keeping its arguments; a choice of the user's stays as it is.
local function environment(prefix)
  local base = os.tmpname()
  local script = base .. ".lua"
  local f = assert(io.open(script, "w"))
  f:write('print("env", os.getenv("GOMP_SPINCOUNT"), os.getenv("OMP_WAIT_POLICY"), '
    .. 'os.getenv("OPENBLAS_NUM_THREADS"), args[1], #args)')
  f:close()
  local pipe = io.popen(prefix .. " " .. string.format("%q %q %q", mervix, script, "word one"))
  local text = pipe:read("*a")
  pipe:close()
  os.remove(script)
  os.remove(base)
  return text:match("env\t[^\n]*") or text
end
local unset = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u OPENBLAS_NUM_THREADS"
check.eq(environment(unset), "env\t1000\tnil\t1\tword one\t1", "a short spin and one BLAS thread by default")
check.eq(environment(unset .. " OMP_WAIT_POLICY=active"), "env\tnil\tactive\t1\tword one\t1",
         "the user's wait policy stays")
check.eq(environment(unset .. " GOMP_SPINCOUNT=5"), "env\t5\tnil\t1\tword one\t1", "the user's spin count stays")
check.eq(environment(unset .. " OPENBLAS_NUM_THREADS=3"), "env\t1000\tnil\t3\tword one\t1",
         "the user's BLAS thread count stays")
check.eq(environment(unset .. " OMP_WAIT_POLICY=passive OPENBLAS_NUM_THREADS=2"),
         "env\tnil\tpassive\t2\tword one\t1", "no restart when the user chose both")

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
