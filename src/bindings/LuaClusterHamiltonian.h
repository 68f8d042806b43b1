// The global script function CreateClusterHamiltonian: periodic and open clusters of a
// tight-binding model as many-body Hamiltonian operators.
#pragma once

#include <lua.hpp>

extern const luaL_Reg ClusterHamiltonian_functions[];  // CreateClusterHamiltonian
