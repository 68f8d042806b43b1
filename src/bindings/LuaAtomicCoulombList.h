// The Slater integrals of relativistic tables handed to the script as a table of value lists and,
// unless only the values are asked for, one unit operator per integral and multipole order.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <vector>

// Pushes the values table: entry i (from 1, in list order) the R^k of integral i (k ascending). With
// valuesOnly that is all, except when the script's argument 5 is a table: its entries 1 ... 5 select
// the integrals whose 1-based positions contain entry 1, entry 2 or 3, and entry 4 or 5 (a missing
// entry matches no position); "{", then "%u, %u\n " with the number and the k count of each selected
// integral, then "}" and a line end are printed. Without valuesOnly a second table follows: for
// every integral and every k of its list, in order, an operator of the four-shell terms of that k
// alone with a unit radial integral. 0, or 1 with nothing pushed when the list or one of the
// operators cannot be made (after its message). Throws ScriptError (use inside LuaCall).
int CreateListOperatorAtomicURelativistic(unsigned NF, const std::vector<std::vector<double>>& tables,
                                          const std::vector<double>& grid, const std::vector<int>& kappas,
                                          uint16_t* const* indices, bool continuum, lua_State* L,
                                          bool valuesOnly);
