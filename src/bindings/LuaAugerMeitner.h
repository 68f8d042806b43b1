// Tovrin.AMSel and Tovrin.CreateAugerMeitnerU: the Auger-electron spectrum of a core-hole state,
// and the list of unit Auger-Meitner operators of bound shells and one continuum shell.
#pragma once

#include <lua.hpp>

// "AMSel" and "CreateAugerMeitnerU", for the table Tovrin.
extern const luaL_Reg AugerMeitnerTovrin_functions[];
