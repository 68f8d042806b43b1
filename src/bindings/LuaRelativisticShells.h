// Script tables of relativistic shells for the Breit and Auger-Meitner functions: one list of mode
// numbers per radial function and the field "kappas". Readers throw ScriptError (use them inside
// LuaCall).
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <vector>

struct ShellLists {
  std::vector<std::vector<uint16_t>> lists;  // elements 1 .. n of the table
  std::vector<int> kappas;                   // the field "kappas"; empty when it is missing
  bool hasKappas = false;
};

// Elements 1 .. n as mode lists and the field "kappas" (a list of integers or one integer).
ShellLists ReadShellLists(lua_State* L, int index);
// Refuses, naming the function, a kappa of 0 and a list that does not hold 2|kappa| modes below NF.
void CheckShellList(const char* function, unsigned position, int kappa, const std::vector<uint16_t>& list,
                    unsigned NF);
