// Dasok.FileReadOrca and Dasok.CorthogonalShells.
#include "bindings/LuaOrca.h"

#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "bindings/LuaOrcaObject.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "interfaces/OrcaFile.h"
#include "interfaces/OrcaShells.h"
#include "script/ContainerConvert.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// The atom's orbital indices, counted from 1 in the script and from 0 here.
std::vector<unsigned> ReadAtomicIndices(lua_State* L, int arguments, unsigned nB) {
  // The caller has already refused argument counts other than 5 and 6, so anything but 6 here
  // means the list form. Both forms check against nB before taking 1 away: the indices are
  // unsigned, and 0 - 1 would wrap to a huge index.
  std::vector<unsigned> indices;
  if (arguments == 6) {
    unsigned first = 0, last = 0;
    lua_check(L, 5, first);
    lua_check(L, 6, last);
    if (first == 0 || first > nB)
      ThrowScriptError("Lower atomic index %d lies outside range [1,%d].", static_cast<int>(first),
                       static_cast<int>(nB));
    if (last == 0 || last > nB)
      ThrowScriptError("Upper atomic index %d lies outside range [1,%d].", static_cast<int>(last),
                       static_cast<int>(nB));
    // Equal bounds pass and give one index, so the range form returns at least one.
    if (last < first)
      ThrowScriptError("Lower atomic index (%d) is above upper atomic index (%d).", static_cast<int>(first),
                       static_cast<int>(last));
    // A range of 3 to 5 gives 2, 3, 4.
    for (unsigned k = first; k <= last; ++k) indices.push_back(k - 1);
    return indices;
  }
  lua_check(L, 5, indices);
  // Taken by reference, so the shift to counting from 0 happens in place. Order and duplicates
  // stay as the script gave them: {4, 2, 4} becomes 3, 1, 3.
  for (unsigned& index : indices) {
    if (index == 0 || index > nB)
      ThrowScriptError("Atomic index %d lies outside range [1,%d].", static_cast<int>(index),
                       static_cast<int>(nB));
    --index;
  }
  return indices;
}

}  // namespace

// Reads the file into a record, optionally diagonalizes within degenerate states, and pushes the
// record as one table. The work runs inside LuaCall because the argument checks and the handlers
// below report by throwing.
int LuaFileReadOrca(lua_State* L) {
  return LuaCall(L, "FileReadOrca", [L] {
    const int n = lua_gettop(L);
    if (n != 1 && n != 2)
      ThrowScriptError(
          "ReadOrca called with %d arguments, 1 or 2 expected, the path of the Orca output file and optional "
          "Options.",
          n);
    std::string path;
    lua_check(L, 1, path);
    bool diagonalize = false;
    if (n == 2 && LuaTestOptionsList(L, n)) {
      // The row points at the local flag, which keeps its false when the script leaves the option
      // out. The row of null pointers ends the list.
      LuaOptionsType options[] = {{"diagonalizeDegenerateStates", "bool", &diagonalize},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, n, options);
    }
    // Declared outside the try block so that the handlers can still reach it.
    OrcaObject orca;
    // The read matrices stay the reader's until they are pushed: release them on every failure.
    try {
      // When the reader throws, the assignment does not take place and orca is still the empty
      // record. The handlers find read matrices in it when the diagonalization is what failed.
      orca = FileReadOrca(path);
      if (diagonalize) OrcaDiagonalizeDegenerateStates(orca);
    } catch (const FileOpenException& e) {
      // Handlers are tried in order, so the specific ones must stay ahead of std::exception, which
      // would also take std::ios_base::failure and leave the script with the general message.
      OrcaObjectFreeMatrices(&orca);
      ThrowScriptError("Could not open Orca output file with path %s.", e.Path().c_str());
    } catch (const OrcaNumberException& e) {
      OrcaObjectFreeMatrices(&orca);
      ThrowScriptError(
          "Error in FileReadOrca: the %s of the file %s holds a number that is not finite (%s) on line %zu.",
          e.Section().c_str(), path.c_str(), LuaNumberText(e.Value()).c_str(), e.Line());
    } catch (const OrcaCutException& e) {
      OrcaObjectFreeMatrices(&orca);
      ThrowScriptError(
          "Something in FileReadOrca went wrong while reading through the file %s: it ends on line %zu %s "
          "its %s.",
          path.c_str(), e.Line(), e.Inside() ? "inside" : "before", e.Section().c_str());
    } catch (const std::ios_base::failure&) {
      OrcaObjectFreeMatrices(&orca);
      ThrowScriptError("Something in FileReadOrca went wrong while reading through the file %s.",
                       path.c_str());
    } catch (const std::exception& e) {
      // What no handler above has taken ends here: the exception's own text goes to Failure, while
      // the script gets a general message.
      OrcaObjectFreeMatrices(&orca);
      Failure(0, "Exception of type %s\n", e.what());
      ThrowEngineFailure("Something in FileReadOrca went unexpectedly wrong.");
    }
    // Pushed after the try block on purpose: a matrix object may take over the storage, and a
    // handler that released the matrices then would free memory the script holds.
    lua_push(L, orca);
    return 1;
  });
}

// Checks both records and the window before any matrix work, then returns two values, H followed
// by T.
int LuaCorthogonalShells(lua_State* L) {
  return LuaCall(L, "CorthogonalShells", [L] {
    const int n = lua_gettop(L);
    if (n != 5 && n != 6)
      ThrowScriptError(
          "CorthogonalShells called with %d elements, 5 or 6 expected: OrcaOutput of a molecule, OrcaOutput "
          "of "
          "the first atom, lower energy bound [eV], upper energy bound [eV], and either a list of atomic "
          "indices or lower and upper atomic index.",
          n);
    OrcaObject molecule;
    lua_check(L, 1, molecule);
    // A table without the field Atoms leaves the list empty, so it is refused here. The comparison
    // of names below reads Atoms[0] of both records and relies on these checks.
    if (molecule.Atoms.empty())
      ThrowScriptError("The molecular OrcaOutput contains no atoms, something has gone sincerely wrong.");
    OrcaObject atom;
    lua_check(L, 2, atom);
    if (atom.Atoms.empty())
      ThrowScriptError("The atomic OrcaOutput contains no atoms, something has gone sincerely wrong.");
    if (atom.Atoms.size() > 1)
      ThrowScriptError(
          "The atomic OrcaOutput is actually that of a molecule with %d atoms. Did you the molecular and the "
          "atomic input?",
          static_cast<int>(atom.Atoms.size()));
    // The names are compared as text, character by character, so a difference in case counts as
    // another atom.
    if (std::strcmp(atom.Atoms[0].Name, molecule.Atoms[0].Name) != 0)
      ThrowScriptError(
          "The atom in the atomic OrcaOutput must be the same as the first atom in the molecular "
          "OrcaOutput.");
    double lower = 0, upper = 0;
    lua_check(L, 3, lower);
    lua_check(L, 4, upper);
    // Equal bounds are let through.
    if (lower > upper)
      ThrowScriptError("Lower energy bound (%f) is above upper energy bound (%f).", lower, upper);
    // Needs the atomic record first, as the indices are checked against its NBasis. With NBasis
    // absent, hence 0, no index is in range.
    const std::vector<unsigned> indices = ReadAtomicIndices(L, n, atom.NBasis);

    // Owned releases both matrices when the scope ends, also when one of the throws below leaves
    // it early.
    Owned<CompactMatrixType, FreeCompactMatrix> T;
    Owned<CompactMatrixType, FreeCompactMatrix> H;
    // The refusals of the window and of the matrices carry their whole text.
    try {
      *H = CorthogonalShells(molecule, atom, lower, upper, indices, T.get());
    } catch (const std::invalid_argument& e) {
      // The text goes in as an argument and not as the format, so that a percent sign in it is
      // printed as it stands.
      ThrowScriptError("%s", e.what());
    } catch (const std::runtime_error& e) {
      ThrowScriptError("%s", e.what());
    }
    lua_push(L, *H);
    // Has to be set before the push, which acts on the flag as it finds it.
    T->NotOwned = true;  // the matrix object takes the storage over
    lua_push(L, *T);
    return 2;
  });
}

// The pair of null pointers ends the list, as Lua's registration of functions expects.
const luaL_Reg OrcaDasok_functions[] = {
    {"FileReadOrca", LuaFileReadOrca}, {"CorthogonalShells", LuaCorthogonalShells}, {nullptr, nullptr}};
