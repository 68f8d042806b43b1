// PrintExpectationValues: argument sniffing (optional Hamiltonian, extra columns, options), the
// columns of the table, the order of its rows and its text layout.
#include "bindings/LuaExpectationTable.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "angular/OrbitalNames.h"
#include "bindings/LuaMatrixPrint.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaOperatorUtilities.h"
#include "bindings/LuaWavefunction.h"
#include "kernels/MatrixElements.h"
#include "operator/Operator.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaOptions.h"
#include "wavefunction/WaveFunction.h"

namespace {

using ExtraColumns = std::map<std::string, std::vector<double>>;

// Appends blanks only and cuts nothing, so callers limit the text to the column before they pass
// it.
std::string Padded(const std::string& text, int width) {
  return text + blankFill(width, text.size());
}

int LuaPrintExpectationValues(lua_State* L) {
  return LuaCall(L, "PrintExpectationValues", [&] {
    const int nargs = lua_gettop(L);
    if (nargs < 2 || nargs > 5)
      ThrowScriptError(
          "PrintExpectationValues called with %d arguments. 2, 3, 4 or 5 expected, List of Wavefunctions, "
          "list "
          "of operators, optional Hamiltonian, optional map to other lists, and optional list of Options.\n",
          nargs);
    const std::vector<WaveFunctionType> psis = LuaCheckWaveFunctionList(L, 1);
    const std::vector<OperatorType> ops = LuaCheckOperatorList(L, 2);
    const OperatorType* H = nullptr;
    // Index of the first argument not yet taken. Called with states, operators, Hamiltonian and
    // options, it moves to 4, the map test fails there, and argument 4 is read as options.
    int next = 3;
    if (nargs > 2 && LuaIsOperator(L, 3)) {
      H = LuaCheckOperator(L, 3);
      next = 4;
    }
    ExtraColumns extra;
    // The state count goes into the test because the rows below index every extra column by state.
    // An argument that does not match is left for the options.
    if (next <= nargs && luaL_isType(L, next, extra, psis.size())) {
      lua_check(L, next, extra);
      ++next;
    }
    int width = 8;
    int headerEvery = 0;
    bool printSigma = false;
    bool sortByEnergy = false;
    double zero = 1e-10;
    if (next <= nargs) {
      LuaOptionsType options[] = {{"colWidth", "int", &width, 1, 4096},
                                  {"printHeaderEvery", "int", &headerEvery},
                                  {"printSigma", "bool", &printSigma},
                                  {"sortByEnergy", "bool", &sortByEnergy},
                                  {"zero", "double", &zero},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, next, options);
    }
    // An empty state list prints nothing, not even a header, but its other arguments have been
    // read by now.
    if (psis.empty()) return 0;
    // Checked before any column is computed, so that a mismatch prints no part of the table.
    for (const WaveFunctionType& psi : psis) {
      if (H != nullptr) LuaCheckSameModes(*H, psi, "PrintExpectationValues");
      for (const OperatorType& O : ops) LuaCheckSameModes(O, psi, "PrintExpectationValues");
    }
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    // The energies must be the first column: both the standard deviation and the sort by first
    // value rely on that place.
    if (H != nullptr) {
      names.push_back("E");
      columns.push_back(expectationValuesSingleOperator(psis, *H, zero));
    }
    for (const OperatorType& O : ops) {
      names.push_back(O.Name);
      columns.push_back(expectationValuesSingleOperator(psis, O, zero));
    }
    // The map iterates in ascending key order, so extra columns appear sorted by name and not as
    // the script wrote them.
    for (const auto& column : extra) {
      names.push_back(column.first);
      columns.push_back(column.second);
    }
    if (H != nullptr && printSigma) {
      names.push_back("std-dev");
      columns.push_back(sigmaValues(psis, *H, columns[0]));
    }
    // Turned from columns into rows so that sorting moves all values of a state together:
    // rows[p][c] is columns[c][p].
    std::vector<std::vector<double>> rows(psis.size());
    for (size_t p = 0; p < rows.size(); ++p)
      for (const std::vector<double>& column : columns) rows[p].push_back(column[p]);
    // Rows that compare equal may swap places, since std::sort is not stable. Row numbers are
    // given out later, so they count the sorted order and not the position in the script's list.
    if (H != nullptr && sortByEnergy) std::sort(rows.begin(), rows.end(), matrixSorterByFirstValue);
    for (const std::string& line : ExpectationValueTableLines(names, rows, width, headerEvery)) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    return 0;
  });
}

}  // namespace

std::vector<std::string> ExpectationValueTableLines(const std::vector<std::string>& names,
                                                    const std::vector<std::vector<double>>& rows, int width,
                                                    int headerEvery) {
  std::vector<std::string> lines;
  // Clamping before the cast keeps a negative width from turning into a huge unsigned count. With
  // width 8 the header starts with 9 blanks and each name is cut to 7 characters.
  std::string header(static_cast<size_t>(std::max(width, 0)) + 1, ' ');
  for (const std::string& name : names)
    header += Padded(name.substr(0, static_cast<size_t>(std::max(width - 1, 0))), width);
  for (size_t p = 0; p < rows.size(); ++p) {
    // With headerEvery 3 and seven rows, headers come before rows 0, 3 and 6. Testing for a
    // positive value first avoids a remainder by zero, so 0 or less gives the single header at the
    // top.
    if (p == 0 || (headerEvery > 0 && p % static_cast<size_t>(headerEvery) == 0)) {
      lines.emplace_back();
      lines.push_back(header);
    }
    std::string line = Padded(numberToStringMaxWidth(static_cast<double>(p + 1), width), width);
    for (double value : rows[p]) line += Padded(numberToStringMaxWidth(value, width - 1), width);
    lines.push_back(line);
  }
  return lines;
}

const luaL_Reg ExpectationTable_functions[] = {{"PrintExpectationValues", LuaPrintExpectationValues},
                                               {nullptr, nullptr}};
