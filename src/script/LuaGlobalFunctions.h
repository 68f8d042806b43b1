// Global script functions on the process-wide settings and timers.
#pragma once

#include <lua.hpp>

// "Verbosity", "TimeSet", "TimeStart", "TimeEnd", "TimePrint".
extern const luaL_Reg GlobalSettings_functions[];
