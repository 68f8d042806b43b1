// Dasok.ExtendedLigandField: argument and option checks around the extended ligand field.
#include "bindings/LuaExtendedLigandField.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "angular/ExtendedLigandField.h"
#include "bindings/LuaAtom.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaTightBinding.h"
#include "core/Owned.h"
#include "lattice/TightBindingLigandField.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

using Matrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// Hermiticity is tested to this tolerance: relative to the largest coefficient of an operator,
// to the size of each pair of elements of a matrix.
constexpr double kHermitian = 2.220446049250313e-14;

// Defaults for a call without an options table. LuaCheckOptions writes through pointers to these
// fields. The two counts are held to 0..INT_MAX there, so their later casts to unsigned keep the
// value.
struct Settings {
  int32_t filled = 1;
  int32_t empty = 0;
  // Used by the operator and matrix forms; the tight-binding form passes false instead.
  bool hasSpin = true;
};

// The number of unchanged states: at least 1 (the shell names are counted in units of it).
unsigned UnchangedStates(lua_State* L, int largest, const char* limitText) {
  // The count stays a lua_Integer until both limits are tested, so a huge value is refused before
  // the narrowing cast could change it. The upper limit is tested first: with largest = 0, a count
  // of 1 gets limitText and not the message about at least one state.
  const lua_Integer c = LuaCheckInteger(L, 2);
  if (c > largest) ThrowScriptError(limitText, static_cast<int>(c), largest);
  if (c < 1)
    ThrowScriptError("Error: ExtendedLigandField needs at least one unchanged state, not %lld.",
                     static_cast<long long>(c));
  return static_cast<unsigned>(c);
}

// Hands a result matrix to the script as a matrix userdata.
void PushMatrix(lua_State* L, Matrix* m) {
  // The record is released only after the push has returned. Until then m still holds it, so a
  // push that throws does not leave it without a holder.
  m->get()->NotOwned = true;
  lua_push(L, m->get());
  m->release();
}

// Leaves one list on the stack, counted from 1 as Lua lists are: names[0] goes to entry 1.
// lua_pushstring copies the characters, so the vector may die afterwards.
void PushNames(lua_State* L, const std::vector<std::string>& names) {
  lua_createtable(L, static_cast<int>(names.size()), 0);
  for (size_t k = 0; k < names.size(); ++k) {
    lua_pushstring(L, names[k].c_str());
    lua_rawseti(L, -2, static_cast<int>(k + 1));
  }
}

// Returns three values in the order of their pushes: the reduced operator, T and the names. The
// Hermitian and count tests run before anything is pushed.
int OperatorForm(lua_State* L, const Settings& o) {
  const OperatorType* O = LuaCheckOperator(L, 1);
  // Both 1 and 2 are accepted as Hermitian here, unlike the matrix form, which takes only 1.
  const uint32_t hermitian = QOperatorHermitianRelative(*O, kHermitian);
  if (hermitian != 1 && hermitian != 2)
    ThrowScriptError("Error: ExtendedLigandField expects a Hermitian operator as input.");
  const unsigned c = UnchangedStates(
      L, static_cast<int>(O->NFermion),
      "Error: Number of unchanged states (%d) cannot be larger than number of Fermionic states (%d).");
  // Only constants, one- and two-particle terms have a one-particle part to reduce.
  if (O->MaxLength > 4 || (O->MaxLength >= 1 && O->l[1].N > 0) || (O->MaxLength >= 3 && O->l[3].N > 0))
    ThrowScriptError(
        "Error: ExtendedLigandField can only reduce operators made of constants, one-particle and "
        "two-particle terms.");
  // The result userdata goes onto the stack before the reduction fills it, which makes it the
  // first return value and leaves it to the garbage collector if a later step throws.
  OperatorType* result = LuaPushOperator(L);
  Matrix T;
  std::vector<std::string> names;
  if (extendedLigandFieldForOperator(*O, c, static_cast<unsigned>(o.filled), static_cast<unsigned>(o.empty),
                                     o.hasSpin, result, T.get(), &names) != 0)
    ThrowEngineFailure("Error: ExtendedLigandField failed to reduce the operator");
  PushMatrix(L, &T);
  PushNames(L, names);
  return 3;
}

// Gives the same three results as the operator form, with a reduced matrix in first place. The
// count is limited by the dimension of the matrix.
int MatrixForm(lua_State* L, const Settings& o) {
  // h refers into H, so H has to live until the reduction has read the matrix.
  LuaMatrixArgument H(L, 1);
  const CompactMatrixType& h = H.matrix;
  // The shape is tested first because a Hermitian test pairs element (i,j) with (j,i), which needs
  // as many rows as columns.
  if (h.Ni != h.Nj) ThrowScriptError("Error: ExtendedLigandField expects a quadratic matrix as input.");
  if (QCompactMatrixHermitian(h, kHermitian) != 1)
    ThrowScriptError("Error: ExtendedLigandField expects a Hermitian matrix as input.");
  const unsigned c = UnchangedStates(
      L, static_cast<int>(h.Ni),
      "Error: Number of unchanged states (%d) cannot be larger than dimension of matrix (%d).");
  Matrix reduced, T;
  std::vector<std::string> names;
  if (extendedLigandFieldForMatrix(h, c, static_cast<unsigned>(o.filled), static_cast<unsigned>(o.empty),
                                   o.hasSpin, reduced.get(), T.get(), &names) != 0)
    ThrowEngineFailure("Error: ExtendedLigandField failed to reduce the matrix");
  PushMatrix(L, &reduced);
  PushMatrix(L, &T);
  PushNames(L, names);
  return 3;
}

// A finite cluster reduced around one single-shell atom: the reduced model and T as a table.
int TightBindingForm(lua_State* L, const Settings& o) {
  const TightBindingDef* model = LuaCheckTightBinding(L, 1);
  // The squared length must exceed the largest finite double, so it has to be infinite. A vector
  // (10,0,0) gives 100 and is refused, while (1e200,0,0) overflows to infinity and passes. The
  // negated comparison also refuses NaN.
  for (const auto& v : model->Crystal.Cell)
    if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1.7976931348623157e308))
      ThrowScriptError(
          "Error: ExtendedLigandField only implemented for non periodic structures |a|=|b|=|c|=INFINITY\n");
  Owned<AtomType, FreeAtomType> atom;
  LuaReadAtom(L, 2, atom.get());
  // The shell of this atom takes the place of the count of unchanged states that the other two
  // forms read from argument 2.
  if (atom->NShell != 1)
    ThrowScriptError("Error: ExtendedLigandField only implemented for unchanged atoms with only one shell.");
  Owned<TightBindingDef, FreeTightBindingDef> reduced;
  Matrix T;
  if (extendedLigandFieldForTightBinding(*model, *atom, static_cast<unsigned>(o.filled),
                                         static_cast<unsigned>(o.empty), false, reduced.get(), T.get()) != 0)
    ThrowEngineFailure("Error: ExtendedLigandField failed to reduce the tight-binding model around atom %s",
                       atom->Name);
  // The reduced model is handed over to the script, whereas T is written out as a table and its
  // record stays with the local variable until the return.
  lua_push(L, reduced.release());
  LuaPushTable_CompactMatrixType(L, T.get());
  return 2;
}

// Checks the number of arguments, then the options, then picks the form by the type of argument 1.
// A bad option is therefore reported before an unsupported first argument.
int LuaExtendedLigandField(lua_State* L) {
  return LuaCall(L, "ExtendedLigandField", [L] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError(
          "Error: ExtendedLigandField called with %d elements, 2 or 3 expected. \nVariant 1: Tight-Binding "
          "Object, Single-Shell Atom to be left unchanged, and optional Options. \nVariant 2: Operator, "
          "number "
          "of states to be left unchanged, and optional Options. \nVariant 3: Matrix Representation of "
          "Operator, number of states to be left unchanged, and optional Options.",
          nargs);
    Settings o;
    if (nargs == 3) {
      if (!LuaTestOptionsList(L, 3))
        ThrowScriptError("Error: the third argument of ExtendedLigandField should be a list of options.");
      // The rows point into o, so o must be declared before them and outlive the check. The row of
      // nulls ends the list.
      LuaOptionsType options[] = {{"filledLigands", "int", &o.filled, 0, INT_MAX},
                                  {"emptyLigands", "int", &o.empty, 0, INT_MAX},
                                  {"hasSpin", "bool", &o.hasSpin},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 3, options);
    }
    if (LuaIsTightBinding(L, 1)) return TightBindingForm(L, o);
    if (LuaIsOperator(L, 1)) return OperatorForm(L, o);
    // The probe selects the matrix overload of luaL_isType by its type.
    const CompactMatrixType probe;
    if (luaL_isType(L, 1, probe)) return MatrixForm(L, o);
    ThrowScriptError(
        "Error: ExtendedLigandField only implemented for Tight-Binding Objects, Operators and Matrices.");
  });
}

}  // namespace

const luaL_Reg ExtendedLigandFieldDasok_functions[] = {{"ExtendedLigandField", LuaExtendedLigandField},
                                                       {nullptr, nullptr}};
