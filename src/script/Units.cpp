// Physical constants (CODATA 2014) and energy units as script tables, with their texts.
#include "script/Units.h"

#include <cstdio>
#include <cstring>

#include "script/LuaConvert.h"

// Keeps the constants and energy units in static arrays and builds from them two global Lua tables
// whose elements are small tables with value, units and description. Each registration function
// fills a fresh table through PushEntry, attaches a metatable and stores it as a global. Reading
// an absent key raises a script error, while assigning to EnergyUnits.Set runs RegisterEnergyUnits
// again and replaces the whole global. The full listings print from the C++ arrays, not from the
// Lua tables. The declared array sizes must match the number of entries, since a missing one would
// be zero-filled and pass on a null name.
const PhysicalConstant kPhysicalConstants[50] = {
    {"malpha", 6.64465723e-27, "kg", "alpha particle mass in kilogram"},
    {"gd", 0.8574382311, "", "Deuteron g factor"},
    {"mud", 4.33073504e-27, "J T^-1", "Deuteron magnetic moment in Joule per Tesla"},
    {"md", 3.343583719e-27, "kg", "Deuteron mass in kilogram"},
    {"lambdaCe", 2.4263102367e-12, "m", "Electron Compton wavelength in units of meter"},
    {"ge", -2.00231930436182, "", "Electron g factor"},
    {"mue", -9.28476462e-24, "J T^-1", "Electron magnetic moment in Joule per Tesla"},
    {"me", 9.10938356e-31, "kg", "Electron mass in kilogram"},
    {"lambdaCmu", 1.173444111e-14, "m", "Muon Compton wavelength in units of meter"},
    {"gmu", -2.0023318418, "", "Muon g factor"},
    {"mumu", -4.49044826e-26, "J T^-1", "Muon magnetic moment in Joule per Tesla"},
    {"mmu", 1.883531594e-28, "kg", "Muon mass in kilogram"},
    {"lambdaCn", 1.319590904e-15, "m", "Neutron Compton wavelength in units of meter"},
    {"gn", -3.82608545, "", "Neutron g factor"},
    {"mun", -9.662365e-27, "J T^-1", "Neutron magnetic moment in Joule per Tesla"},
    {"mn", 1.674927471e-27, "kg", "Neutron mass in kilogram"},
    {"lambdaCp", 1.32140985396e-15, "m", "Proton Compton wavelength in units of meter"},
    {"gp", 5.585694702, "", "Proton g factor"},
    {"mup", 1.4106067873e-26, "J T^-1", "Proton magnetic moment in Joule per Tesla"},
    {"mp", 1.672621898e-27, "kg", "Proton mass in kilogram"},
    {"lambdaCtau", 6.97787e-16, "m", "Tau Compton wavelength in units of meter"},
    {"mtau", 3.167e-27, "kg", "Tau mass in kilogram"},
    {"Z0", 376.730313461, "Ohm", "Characteristic impedance of vacuum in Ohm"},
    {"G", 6.67408e-11, "m^3 kg^-1 s^-2",
     "Newtonian constant of graviation in units of meter cubed per kilogram per second squared"},
    {"lPlanck", 1.616229e-35, "m", "Planck length in meter"},
    {"mPlanck", 2.17647e-08, "kg", "Planck mass in kilogram"},
    {"TPlanck", 1.416808e+32, "K", "Planck temperature in Kelvin"},
    {"tPlanck", 5.39116e-44, "s", "Planck time in seconds"},
    {"G0", 7.748091731e-05, "S", "Conductance quantum in units of Siemens"},
    {"R0", 12906.4037278, "Ohm", "Resistance quantum in units of Ohm"},
    {"KJ", 483597852500000.0, "Hz V^_1", "Josephson constant in Herz per Volt"},
    {"Phi0", 2.067833831e-15, "Wb", "Magnetic flux quantum in units of Weber"},
    {"RK", 25812.807455, "Ohm", "Klaus von Klitzing constant in units of Ohm"},
    {"re", 2.8179403227e-15, "m", "classical electron radius in meter"},
    {"mu", 1.66053904e-27, "kg", "Atomic mass constant in kilogram"},
    {"muN", 5.050783699e-27, "J T^-1", "Nuclear magneton in Joule per Tesla"},
    {"F", 96485.33289, "C mol^-1", "Faraday constant in units of Coulomb per mole"},
    {"R", 8.3144598, "J mol^-1 K^-1", "Molar gas constant in Joule per mole per Kelvin"},
    {"sigma", 5.670367e-08, "W m^-2 K^-4",
     "Stefan-Boltzmann constant in Wat per meter square per Kelvin to the forth power"},
    {"e", 1.6021766208e-19, "C", "Elementary charge in units of Coulomb"},
    {"a0", 5.2917721067e-11, "m", "Bohr radius in meter"},
    {"c", 299792458.0, "m s^-1", "speed of light in vacuum in meter per second"},
    {"epsilon0", 8.854187817620389e-12, "F m^-1",
     "Electric constant (vacuum permittivity) in Farads per meter"},
    {"mu0", 1.2566370614359173e-06, "N A^-2",
     "Magnetic constant (vacuum permeability) in Newton per Ampare squared"},
    // A Planck constant is an action: joule times second.
    {"h", 6.62607004e-34, "J s", "Planck's constant in Joule second"},
    {"hbar", 1.0545718e-34, "J s", "Planck's constant divided by 2 pi in Joule second"},
    {"muB", 9.274009994e-24, "J T^-1", "Bohr magneton in Joule per Tesla"},
    {"kB", 1.38064852e-23, "J K^-1", "Boltzmann constant in units of Joule per Kelvin"},
    {"NA", 6.022140857e+23, "mol^-1", "Avogadro constant in units of number of particles per mole"},
    {"alpha", 0.0072973525664, "", "fine-structure constant (1/(4 pi epsilon0) e^2/(hbar c)"},
};

// The joule values are literals, not computed from kPhysicalConstants, so a changed constant has
// to be carried into both arrays. Units that are not energies are tied to one by the constant in
// their description: one Tesla counts as muB times 1 T, one cm^-1 as 100 h c. The order here is
// also the order of rows and columns in the printed conversion table.
const EnergyUnit kEnergyUnits[10] = {
    {"Joule", "J", 1.0,
     "Energy transferred (or work done) to an object when a force of one newton acts on that "
     "object in the direction of its motion through a distance of one meter"},
    {"Rydberg", "Ryd", 2.179872324952945e-18,
     "Rydberg, binding energy of a clasical electron to a point potential of 1 unit of electrical "
     "charge"},
    {"Hartree", "Ha", 4.35974464990589e-18, "Hartree energy (2 Rydberg)"},
    {"electron Volt", "eV", 1.6021766207999999e-19,
     "The amount of energy gained (or lost) by the charge of a single electron moved across an "
     "electric potential difference of one volt"},
    {"Kelvin", "K", 1.3806485200000002e-23, "kB Boltzmann constant"},
    {"Tesla", "T", 9.274009993999999e-24, "muB Bohr magneton"},
    {"pernm", "nm^-1", 1.9864458241717586e-16, "10^9 h c"},
    {"percm", "cm^-1", 1.9864458241717587e-23, "100 h c"},
    {"TeraHz", "THz", 6.626070040000001e-22, "10^12 h"},
    {"perfs", "fs^-1", 6.626070040000001e-19, "10^15 h"},
};

namespace {

// Formats one entry as a description comment, the number and a units comment. The three fields
// stay on the stack until the result is pushed, which keeps both string pointers valid.
int PhysicalConstantsToString(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  LuaRawField(L, 1, "value");
  LuaRawField(L, 1, "units");
  LuaRawField(L, 1, "description");
  // Scripts can overwrite these fields: a value that is not numeric reads as 0, and a text field
  // that is neither string nor number reads as null, which the last step turns into empty text.
  double value = lua_tonumber(L, -3);
  const char* units = lua_tostring(L, -2);
  const char* description = lua_tostring(L, -1);
  char number[64];
  // lua_pushfstring accepts no width or precision, so the number is formatted beforehand:
  // 299792458 becomes 2.997924580000000E+08, 21 characters padded to 22.
  std::snprintf(number, sizeof number, "%22.15E", value);
  lua_pushfstring(L, "-- %s\n%s --[[ %s ]]--", description ? description : "", number, units ? units : "");
  return 1;
}

int AllPhysicalConstantsToString(lua_State* L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  luaL_addstring(&b, "PhysicalConstants:\n\n");
  char line[512];
  for (const PhysicalConstant& c : kPhysicalConstants) {
    luaL_addstring(&b, "-- ");
    luaL_addstring(&b, c.description);
    // The description was added to the buffer directly, so line has to hold just name, value and
    // units. Names are padded to 8 characters but not cut; a longer one such as lambdaCtau pushes
    // its equals sign to the right.
    std::snprintf(line, sizeof line, "\n%-8s= %22.15E  --[[ %s ]]--\n\n", c.name, c.value, c.units);
    luaL_addstring(&b, line);
  }
  luaL_pushresult(&b);
  return 1;
}

// Lua calls an __index function just for keys the table lacks, with the table as argument 1 and
// the key as argument 2. A script therefore cannot test for a constant by comparing it with nil;
// it needs rawget.
int PhysicalConstantsFailed(lua_State* L) {
  const char* key = luaL_checkstring(L, 2);
  return luaL_error(L, "PhysicalConstants does not have the element: %s", key);
}

int AllEnergyUnitsToString(lua_State* L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // The six blanks match the %-6s row label below, so that the column headings start above the
  // first number.
  luaL_addstring(&b, "Conversion table between energy units\n      ");
  char cell[64];
  for (const EnergyUnit& u : kEnergyUnits) {
    std::snprintf(cell, sizeof cell, "%-18s", u.name);
    luaL_addstring(&b, cell);
  }
  luaL_addstring(&b, "\n      ");
  for (const EnergyUnit& u : kEnergyUnits) {
    std::snprintf(cell, sizeof cell, "%-18s", u.symbol);
    luaL_addstring(&b, cell);
  }
  luaL_addstring(&b, "\n");
  for (const EnergyUnit& row : kEnergyUnits) {
    std::snprintf(cell, sizeof cell, "%-6s", row.symbol);
    luaL_addstring(&b, cell);
    for (const EnergyUnit& column : kEnergyUnits) {
      // One row unit expressed in the column unit: Hartree over Rydberg gives 2.00000000000E+00.
      // The 17 characters and the blank make up the 18 of each heading. The current base unit
      // plays no part.
      std::snprintf(cell, sizeof cell, "%17.11E ", row.joule / column.joule);
      luaL_addstring(&b, cell);
    }
    luaL_addstring(&b, "\n");
  }
  luaL_pushresult(&b);
  return 1;
}

// Reading EnergyUnits.Set also ends here, because Set is never stored as a key.
int EnergyUnitsIndex(lua_State* L) {
  const char* key = luaL_checkstring(L, 2);
  return luaL_error(L, "EnergyUnits does not have the element: %s", key);
}

// Lua calls __newindex for absent keys. As Set stays absent, it can be assigned again and again,
// each time with a new base unit.
int EnergyUnitsNewIndex(lua_State* L) {
  // The type test comes first because lua_tostring would convert a number key in place and return
  // null for other types, which strcmp cannot take.
  if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "Set") == 0) {
    const char* unit = luaL_checkstring(L, 3);
    // This builds a new table and rebinds the global. A script that kept a reference to the
    // previous table goes on seeing values in the old unit. The string at index 3 stays on the
    // stack, so unit remains valid throughout.
    RegisterEnergyUnits(L, unit);
    return 0;
  }
  const char* key = luaL_checkstring(L, 2);
  return luaL_error(L,
                    "You can change the standard Units in EnergyUnits by EnergyUnits.Set, no other "
                    "options are available: %s",
                    key);
}

// Pushes an entry table {value, units, description} with its "__tostring".
void PushEntry(lua_State* L, double value, const char* units, const char* description) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, value);
  lua_setfield(L, -2, "value");
  lua_pushstring(L, units);
  lua_setfield(L, -2, "units");
  lua_pushstring(L, description);
  lua_setfield(L, -2, "description");
  // Each entry gets its own metatable, holding just __tostring. Setting it pops it and leaves the
  // entry on top, where the callers' lua_setfield expects it.
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, PhysicalConstantsToString);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
}

}  // namespace

int RegisterPhysicalConstants(lua_State* L) {
  lua_createtable(L, 0, 50);
  for (const PhysicalConstant& c : kPhysicalConstants) {
    PushEntry(L, c.value, c.units, c.description);
    // Pops the entry and leaves the outer table on top for the next round.
    lua_setfield(L, -2, c.name);
  }
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, PhysicalConstantsFailed);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, AllPhysicalConstantsToString);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "PhysicalConstants");
  return 1;
}

// Finds the base unit by a case-sensitive comparison, then stores each unit's size in that base.
// With eV as base, Ha gets 4.35974464990589e-18 / 1.6021766208e-19, about 27.2114.
int RegisterEnergyUnits(lua_State* L, const char* unit) {
  const EnergyUnit* base = nullptr;
  for (const EnergyUnit& u : kEnergyUnits) {
    if (std::strcmp(unit, u.name) == 0 || std::strcmp(unit, u.symbol) == 0) {
      base = &u;
      break;
    }
  }
  // Raised before anything is built, so a misspelt unit leaves the existing global EnergyUnits as
  // it was.
  if (base == nullptr)
    return luaL_error(L, "EnergyUnits tried to set standard unit: %s, but this unit does not excist", unit);
  // The reciprocal is formed first: dividing directly changes the last digit of some values.
  const double r = 1.0 / base->joule;
  // Twenty slots: ten units, each stored under its name and its symbol.
  lua_createtable(L, 0, 20);
  for (const EnergyUnit& u : kEnergyUnits) {
    // The composed text stays on the stack while both entries are made, since description points
    // into it. That puts the outer table at -3 when an entry is on top.
    lua_pushfstring(L, "%s in units of %s", u.description, base->name);
    const char* description = lua_tostring(L, -1);
    PushEntry(L, u.joule * r, base->symbol, description);
    lua_setfield(L, -3, u.name);
    // A second, separate table: a script that changes the entry under the name does not change the
    // one under the symbol.
    PushEntry(L, u.joule * r, base->symbol, description);
    lua_setfield(L, -3, u.symbol);
    lua_pop(L, 1);
  }
  // The metatable is attached after the filling. Were it set earlier, lua_setfield would trigger
  // __newindex for every new key and raise its error.
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, EnergyUnitsNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, EnergyUnitsIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, AllEnergyUnitsToString);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "EnergyUnits");
  return 1;
}

int luaopen_units(lua_State* L) {
  RegisterPhysicalConstants(L);
  RegisterEnergyUnits(L, "eV");
  return 2;
}
