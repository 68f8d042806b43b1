// Tovrin.EvaluateSelfEnergy, Tovrin.CalcSpectrumWithSelfEnergy and Tovrin.PlotSpectrumWithSelfEnergy:
// self-energies from block response functions and spectra dressed with them on energy grids.
#pragma once

#include <lua.hpp>

extern const luaL_Reg SelfEnergyGridTovrin_functions[];
