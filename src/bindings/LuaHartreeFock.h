// The atomic Hartree-Fock functions of the table Tovrin: AtomicHartreeFock, HF, HFSC, TestHF,
// Slater and HFMatrix.
#pragma once

#include <lua.hpp>

// "AtomicHartreeFock", "HF", "HFSC", "TestHF", "Slater" and "HFMatrix", for the table Tovrin.
extern const luaL_Reg HartreeFockTovrin_functions[];
