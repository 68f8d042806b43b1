// Dasok.ExtendedLigandField: a matrix or the one-particle part of an operator reduced to an
// unchanged shell plus filled and empty ligand shells.
#pragma once

#include <lua.hpp>

// "ExtendedLigandField", for the table Dasok.
extern const luaL_Reg ExtendedLigandFieldDasok_functions[];
