-- The global settings functions: Verbosity, TimeSet and the script's timers.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

local out, err, status = check.run(mervix, [[
TimeStart("outer")
TimeStart("outer")
TimeEnd("outer")
TimeEnd("outer")
TimeEnd("missing")
TimePrint()
Verbosity(-1)
Verbosity(0xFFFFFFFF)
Verbosity(0)
TimeSet(0x40)
]])
check.eq(status, 0, "settings script runs")
check.truth(out:find("Trying to start a timing for outer\nBut timing still runs\nBeginTiming ignored\n", 1, true), "double start")
check.truth(out:find("Trying to end a timing for outer\nBut timing already ended\nEndTiming ignored\n", 1, true), "double end")
check.truth(out:find("But timing never started", 1, true), "end without start")
check.truth(out:find("Timing results\n   Total_time | NumberOfRuns | Running | Name\n      0:00:0%d |            1 |       0 | outer\n") ~= nil, "table")

check.errors(function() Verbosity("x") end, "bad argument #1 to 'Verbosity'", "Verbosity needs a number")
check.errors(function() TimeSet({}) end, "bad argument #1 to 'TimeSet'", "TimeSet needs a number")
check.errors(function() TimeStart({}) end, "bad argument #1 to 'TimeStart'", "TimeStart needs a name")
check.errors(function() TimeEnd() end, "bad argument #1 to 'TimeEnd'", "TimeEnd needs a name")
Verbosity(15)
check.done()
