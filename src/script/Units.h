// The script tables PhysicalConstants and EnergyUnits.
#pragma once

#include <lua.hpp>

struct PhysicalConstant {
  const char* name;
  double value;
  const char* units;
  const char* description;
};

struct EnergyUnit {
  const char* name;
  const char* symbol;
  double joule;  // value of one such unit in joule
  const char* description;
};

extern const PhysicalConstant kPhysicalConstants[50];
extern const EnergyUnit kEnergyUnits[10];

// Builds the global table PhysicalConstants. Returns 1.
int RegisterPhysicalConstants(lua_State* L);
// Builds the global table EnergyUnits with `unit` (a name or symbol, exact) as the base
// unit; raises a script error for an unknown unit. Returns 1.
int RegisterEnergyUnits(lua_State* L, const char* unit);
// Both tables, with the electron volt as the base unit. Returns 2.
int luaopen_units(lua_State* L);
