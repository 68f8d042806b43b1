// The global script function FindAllAtomsInsideSphere: the atoms of a crystal's periodic images
// inside a sphere, as a list of atoms.
#pragma once

#include <lua.hpp>

extern const luaL_Reg AtomsInsideSphere_functions[];  // FindAllAtomsInsideSphere
