// PrintExpectationValues: a table of expectation values (energy, operators, extra columns, the
// energy's standard deviation) with one row per state, and the layout of that table.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

// PrintExpectationValues, joined into the global function list.
extern const luaL_Reg ExpectationTable_functions[];

// The lines of the table, without line ends: before row p (from 0) when p is 0 or a positive
// multiple of headerEvery, an empty line and the header (width + 1 blanks, then each name cut to
// width - 1 characters and padded to width); each row is its number p + 1 in width characters
// and its values in width - 1 characters, each padded to width (at least one blank). No rows,
// no lines.
std::vector<std::string> ExpectationValueTableLines(const std::vector<std::string>& names,
                                                    const std::vector<std::vector<double>>& rows, int width,
                                                    int headerEvery);
