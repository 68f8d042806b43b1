// OperatorSetOnsiteEnergy/OperatorSetTrace, Rotate, MeanFieldOperator, MeanFieldGroundState and
// OperatorToMatrix: argument checks and dispatch around the onsite shift, the basis rotations, the
// mean-field decoupling and loop, and the matrix kernels.
#include "bindings/LuaOperatorFunctions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bindings/LuaAtom.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaMatrixFunctions.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaOperatorUtilities.h"
#include "bindings/LuaTightBinding.h"
#include "bindings/LuaWavefunction.h"
#include "core/CompactMatrix.h"
#include "core/Matrix.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "greens/HermitianSubmatrixSolve.h"
#include "kernels/MatrixElements.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/WaveFunctionRotation.h"
#include "lattice/TightBindingRotation.h"
#include "operator/MeanField.h"
#include "operator/MeanFieldGroundstate.h"
#include "operator/NormalOrder.h"
#include "operator/OnsiteEnergy.h"
#include "operator/OperatorRotation.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaLayer.h"
#include "script/LuaOptions.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Coefficients at or below this modulus are removed from rotated states and operators.
constexpr double kRotatedZero = 2.220446049250313e-14;

// Lets a unique_ptr release the matrix through LuaFreeMatrixType, so that the many checks that
// throw after reading it need no clean-up of their own.
struct MatrixDeleter {
  void operator()(MatrixType* m) const { LuaFreeMatrixType(m); }
};
using MatrixArgument = std::unique_ptr<MatrixType, MatrixDeleter>;

// A density matrix read by luaL_checkCompactMatrix: a view of a matrix userdata (changed in
// place by the engine) or a new record read from a table, released here.
struct CompactMatrixDeleter {
  void operator()(CompactMatrixType* m) const { FreeCompactMatrixIncludingPointer(m); }
};
using DensityMatrixArgument = std::unique_ptr<CompactMatrixType, CompactMatrixDeleter>;

// Empties the name by zeroing the whole array. Name must stay an array member for sizeof to cover
// all of it.
void ClearName(OperatorType* O) {
  std::memset(O->Name, 0, sizeof(O->Name));
}

int LuaOperatorSetOnsiteEnergy(lua_State* L) {
  return LuaCall(L, "OperatorSetTrace", [L] {
    const int nargs = lua_gettop(L);
    if (nargs < 1 || nargs > 3)
      ThrowScriptError(
          "OperatorSetTrace called with %d arguments. One, two or three expected, Operator, trace, and "
          "indices to be included.\n",
          nargs);
    OperatorType* O = LuaCheckOperatorForWriting(L, 1);
    // An operator with no terms longer than one ladder operator is left as it is. The return comes
    // before arguments 2 and 3 are read, so their values are not checked in that case.
    if (O->MaxLength <= 1) return 0;
    // A nil trace counts as 0, which lets a script give a mode list without a trace:
    // OperatorSetTrace(O, nil, {0, 1}).
    const double E = nargs >= 2 && !lua_isnil(L, 2) ? LuaCheckNumber(L, 2) : 0.0;
    if (!std::isfinite(E))
      ThrowScriptError("Error in OperatorSetTrace: the trace (argument 2) must be a finite number, not %s\n",
                       LuaNumberText(E).c_str());
    std::vector<uint16_t> modes;
    if (nargs == 3) {
      // A mode outside the operator would add terms that no state of it can carry.
      const long long modeCount = static_cast<long long>(O->NFermion) + O->NBoson;
      // The last argument is the highest index allowed. Modes count from 0, so an operator with 10
      // modes accepts 0 to 9; the list may name boson modes as well.
      modes = LuaCheckModeList(L, 3, modeCount - 1);
    } else {
      // Without a list all fermion modes take part and boson modes do not: with NFermion 3 the
      // list is 0, 1, 2.
      for (uint32_t k = 0; k < O->NFermion; ++k) modes.push_back(static_cast<uint16_t>(k));
    }
    OperatorSetOnsiteEnergy(O, E, modes.data(), static_cast<uint32_t>(modes.size()));
    return 0;
  });
}

int RotateWaveFunctionArgument(lua_State* L, int nargs) {
  if (nargs != 2)
    ThrowScriptError(
        "Rotate for a wavefunction called with %d arguments, 2 expected, wavefunction and rotation matrix\n",
        nargs);
  const WaveFunctionType* psi = LuaCheckWaveFunction(L, 1);
  // Held by a unique_ptr from here on, so each refusal below releases it.
  const MatrixArgument R(luaL_checkMatrix(L, 2));
  // Tested before the size, so that comparing Ni alone with the number of modes settles both
  // dimensions.
  if (R->Ni != R->Nj)
    ThrowScriptError("Error while rotating wavefunction. Rotation matrix should be square (Ni=%d Nj=%d)",
                     static_cast<int>(R->Ni), static_cast<int>(R->Nj));
  if (R->Ni != psi->NFermion + psi->NBoson)
    ThrowScriptError(
        "Error while rotating wavefunction. Rotation matrix should have dimension (%d) of number of "
        "fermions (%d) + bosons (%d) of wavefunction",
        static_cast<int>(R->Ni), static_cast<int>(psi->NFermion), static_cast<int>(psi->NBoson));
  if (!MatrixIsFinite(*R))
    ThrowScriptError("Error in Rotate: the rotation matrix (argument 2) holds a NaN or infinite element\n");
  // The rotation maps fermion modes only; it would empty every boson mode.
  if (psi->NBoson != 0)
    ThrowScriptError("Error in Rotate: wavefunctions with boson modes (%d) cannot be rotated\n",
                     static_cast<int>(psi->NBoson));
  // The result is created only after every check has passed. The input stays at argument 1, so psi
  // remains valid while it is rotated.
  WaveFunctionType* result = LuaPushWaveFunction(L);
  if (RotateWaveFunction(result, *psi, *R) != 0)
    ThrowScriptError("Error in Rotate: the wavefunction could not be rotated\n");
  // Sums of products that should cancel can leave coefficients of rounding size, such as 1e-16.
  // They are removed here, so the result does not keep determinants that carry no weight.
  WaveFunctionTruncateBasis(result, kRotatedZero);
  return 1;
}

int RotateOperatorArgument(lua_State* L, int nargs) {
  if (nargs != 2)
    ThrowScriptError(
        "Rotate for an operator called with %d arguments, 2 expected, operator and rotation matrix\n", nargs);
  const OperatorType* O = LuaCheckOperator(L, 1);
  const MatrixArgument R(luaL_checkMatrix(L, 2));
  // Only the number of columns must match the modes of the operator. The matrix need not be square
  // here, unlike for a wave function: 4 rows by 10 columns are accepted for an operator with 10
  // modes.
  if (R->Nj != O->NFermion + O->NBoson)
    ThrowScriptError(
        "Error while rotating operator. Rotation matrix should have dimension (%d) of number of "
        "fermions (%d) + bosons (%d) of operator",
        static_cast<int>(R->Nj), static_cast<int>(O->NFermion), static_cast<int>(O->NBoson));
  if (!MatrixIsFinite(*R))
    ThrowScriptError("Error in Rotate: the rotation matrix (argument 2) holds a NaN or infinite element\n");
  // The test looks at terms and not at the mode count, so an operator that has boson modes but no
  // term on them can still be rotated.
  if (OperatorHasBosonTerms(*O))
    ThrowScriptError("Error in Rotate: operators with terms on boson modes cannot be rotated\n");
  OperatorType* result = LuaPushOperator(L);
  if (RotateOperatorNormalOrder(result, *O, *R, QDetNotOrderedFcFaBaBc) != 0)
    ThrowScriptError("Error in Rotate: the operator could not be rotated\n");
  // Applied to the finished rotation, with the same limit as for wave functions, to drop
  // coefficients that are only rounding residue.
  OperatorRemoveSmallValues(result, kRotatedZero);
  return 1;
}

// A new model with the input's name, cells and units, the atoms of argument 3 (missing shells
// and orbitals taken from the input's atoms) and the input's hoppings rotated by argument 2.
int RotateTightBindingArgument(lua_State* L) {
  TightBindingDef* input = LuaCheckTightBinding(L, 1);
  LuaMatrixArgument R(L, 2);
  // The new model is on the stack before it owns anything, so an error while the atoms are read
  // leaves it to Lua's collector.
  TightBindingDef* rotated = LuaPushNewTightBinding(L);
  // The position is kept because the calls below may leave values above the model, and it is
  // pushed again at the end: Lua takes the topmost value as the single result.
  const int result = lua_gettop(L);
  // The name and both cell matrices are arrays inside the record, so copying their bytes makes the
  // new model independent of the input.
  std::memcpy(rotated->Name, input->Name, sizeof rotated->Name);
  std::memcpy(rotated->Crystal.Cell, input->Crystal.Cell, sizeof rotated->Crystal.Cell);
  std::memcpy(rotated->Crystal.ReciprocalCell, input->Crystal.ReciprocalCell,
              sizeof rotated->Crystal.ReciprocalCell);
  rotated->Crystal.Units = input->Crystal.Units;
  const int n = static_cast<int>(lua_rawlen(L, 3));
  // An empty list leaves the model without atoms and skips the allocation, since calloc may return
  // null for zero elements and that would look like a lack of memory.
  if (n > 0) {
    // Zeroed memory leaves the atoms that have not been read yet in a defined state.
    rotated->Crystal.Atom = static_cast<AtomType*>(std::calloc(n, sizeof(AtomType)));
    if (rotated->Crystal.Atom == nullptr) ThrowScriptError("Error in Rotate: out of memory\n");
  }
  for (int i = 0; i < n; i++) {
    // Lua lists start at 1 and the atom array at 0. Each entry is popped again after reading, so
    // the stack does not grow with the length of the list.
    lua_rawgeti(L, 3, i + 1);
    int found = 0;
    LuaReadAtomWithDefault(L, &rotated->Crystal.Atom[i], &input->Crystal, &found);
    // Raised only after the atom has been read. If entry 3 is refused, the count says 2 and covers
    // just the atoms that were completed.
    rotated->Crystal.NAtoms = i + 1;
    lua_pop(L, 1);
  }
  // The numbering runs over the complete atom list, so it has to wait for the loop. It comes
  // before the hoppings are rotated into the new model.
  SetNFermionIndexTightBindingDef(rotated);
  // A shape mismatch is reported on standard output and leaves the new model without hoppings.
  RotateTightBinding(input, &R.matrix, rotated);
  lua_pushvalue(L, result);
  return 1;
}

// Chooses the rotation by the type of argument 1. The typed objects are tested first and a matrix,
// which may also be a plain Lua table, last; a value that fits none of them raises an error.
int Luarotate(lua_State* L) {
  bool matrix = false;
  // For a matrix the scope returns 0 results and only sets the flag. That 0 is then ignored in
  // favour of what LuaMatrixRotate returns.
  const int results = LuaCall(L, "Rotate", [&] {
    const int nargs = lua_gettop(L);
    // Only the minimum is checked here. The branches for wave functions, operators and
    // tight-binding models then demand their exact number of arguments.
    if (nargs < 2) ThrowScriptError("Rotate called with %d arguments, at least 2 expected\n", nargs);
    if (LuaIsWaveFunction(L, 1)) return RotateWaveFunctionArgument(L, nargs);
    if (LuaIsOperator(L, 1)) return RotateOperatorArgument(L, nargs);
    if (luaL_isudata(L, 1, kTightBindingTypeName)) {
      if (nargs != 3)
        ThrowScriptError(
            "Rotate for a tight binding object called with %d arguments, 3 expected, tight binding "
            "object, rotation matrix, and list of new atom names, shell names and orbital names.\n",
            nargs);
      if (!lua_istable(L, 3))
        ThrowScriptError(
            "Error: Rotate for Tightbinding objects expects on position 3 a list of new atom names, "
            "shell names and orbital names.\n");
      return RotateTightBindingArgument(L);
    }
    if (LuaIsMatrix(L, 1) || lua_istable(L, 1)) {
      // Handed on below, outside this scope: Matrix.Rotate raises its own script errors.
      matrix = true;
      return 0;
    }
    ThrowScriptError(
        "Rotate called unrecognized type. Can only rotate wavefunctions operators and tight binding "
        "objects\n");
  });
  // The arguments are still in their places on the stack, so LuaMatrixRotate reads them as if the
  // script had called it directly.
  return matrix ? LuaMatrixRotate(L) : results;
}

// Returns three values: the density matrix as a table, the energy, and the mean-field operator
// that belongs to this density.
int LuaMeanFieldGroundstate(lua_State* L) {
  return LuaCall(L, "MeanFieldGroundState", [L] {
    const OperatorType* O = LuaCheckOperator(L, 1);
    // The loop works on this matrix directly. A matrix userdata given by the script is therefore
    // changed, while a Lua table is read into a separate record and keeps its values.
    const DensityMatrixArgument rho(luaL_checkCompactMatrix(L, 2));
    const double kT = LuaCheckNumber(L, 3);
    if (O->NFermion + O->NBoson != rho->Ni)
      ThrowScriptError(
          "Error in MeanFieldGroundstate, length of operator (NF %d NB %d) is not equal to length of "
          "density matrix (%d)\n",
          static_cast<int>(O->NFermion), static_cast<int>(O->NBoson), static_cast<int>(rho->Ni));
    // A NaN or negative temperature leaves every occupation NaN, pass after pass.
    if (!(kT >= 0.0 && std::isfinite(kT)))
      ThrowScriptError(
          "Error in MeanFieldGroundState: the temperature (argument 3) must be a finite number of at least "
          "0, "
          "not %s\n",
          LuaNumberText(kT).c_str());
    // Checked before the loop starts, because each pass computes from the density of the one
    // before and would carry a NaN along.
    if (!CompactMatrixIsFinite(*rho))
      ThrowScriptError(
          "Error in MeanFieldGroundState: the density matrix (argument 2) holds a NaN or infinite element\n");
    double energy = 0.0;
    // rho goes in as the starting density and comes out as the last one reached. Status 2 means
    // nothing usable was produced, while status 1 means the pass limit was hit and the state is
    // still returned, with a warning.
    const int status = MeanFieldGroundstate(*O, rho.get(), kT, &energy);
    if (status == 2)
      ThrowScriptError(
          "Error in MeanFieldGroundState: the mean-field loop failed (the operator or the density "
          "matrix was refused)\n");
    if (status == 1)
      luaL_warning(
          L,
          "MeanFieldGroundState: the mean-field loop did not converge within its pass limit; the state "
          "is returned as it stands\n");
    LuaPushTable_CompactMatrixType(L, rho.get());
    lua_pushnumber(L, energy);
    OperatorType* meanField = LuaPushOperator(L);
    // Formed only after the loop, from the final density, so that the returned operator and matrix
    // describe the same state. It uses the plain decoupling, without the self-interaction option.
    if (MeanFieldOperator(*O, meanField, *rho, false) != 0)
      ThrowScriptError("Error in MeanFieldGroundState: the mean-field operator could not be formed\n");
    return 3;
  });
}

int LuaMeanFieldOperator(lua_State* L) {
  return LuaCall(L, "MeanFieldOperator", [L] {
    const int nargs = lua_gettop(L);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError(
          "MeanFieldOperator called with %d arguments. Two or three expected, Operator, Density Matrix "
          "and optional Options.\n",
          nargs);
    // Both options are off unless the table at argument 3 sets them.
    bool selfInteraction = false, offsetAsTrace = false;
    if (nargs == 3) {
      LuaOptionsType options[] = {{"AddDFTSelfInteraction", "bool", &selfInteraction},
                                  {"OffsetAsTrace", "bool", &offsetAsTrace},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 3, options);
    }
    const OperatorType* O = LuaCheckOperator(L, 1);
    const DensityMatrixArgument rho(luaL_checkCompactMatrix(L, 2));
    if (O->NFermion + O->NBoson != rho->Ni)
      ThrowScriptError(
          "Error in MeanFieldOperator, length of operator (NF=%d, NB=%d) is not equal to length of "
          "density matrix (%d)\n",
          static_cast<int>(O->NFermion), static_cast<int>(O->NBoson), static_cast<int>(rho->Ni));
    OperatorType* result = LuaPushOperator(L);
    int status;
    // OffsetAsTrace selects between two families of routines, and AddDFTSelfInteraction the
    // variant within each. The first routine takes the self-interaction as an argument; the other
    // family has a separate function for it.
    if (!offsetAsTrace)
      status = MeanFieldOperator(*O, result, *rho, selfInteraction);
    else if (selfInteraction)
      status = MeanFieldOperatorWithDFTInteractionOld(*O, result, *rho);
    else
      status = MeanFieldOperatorOld(*O, result, *rho);
    if (status != 0)
      ThrowScriptError("Error in MeanFieldOperator: the mean-field operator could not be formed\n");
    // Comes last, so it also removes a name that was set while the operator was created or filled.
    ClearName(result);
    return 1;
  });
}

// The one-particle matrix of O against rho (the mean-field decoupling), pushed as a table.
int PushMeanFieldMatrix(lua_State* L, const OperatorType& O, const CompactMatrixType& rho,
                        bool selfInteraction) {
  // Released on every way out, including the throw, once the table has been pushed or the routine
  // has failed.
  Owned<CompactMatrixType, FreeCompactMatrix> M;
  const int status = selfInteraction ? MeanFieldOperatorOneElectronMatrixWithDFTInteraction(O, M.get(), rho)
                                     : MeanFieldOperatorOneElectronMatrix(O, M.get(), rho);
  if (status != 0) ThrowScriptError("Mean-field operator failed\n");
  LuaPushTable_CompactMatrixType(L, M.get());
  return 1;
}

// The matrix of an operator for which the script gave no density. It reuses the mean-field path
// with a freshly initialised density, to which no occupation is added.
int OneParticleMatrix(lua_State* L, const OperatorType& O) {
  // These tests only decide whether to warn; the matrix is formed either way. For a quadratic
  // operator plus the constant 5, l[0].N is not zero, so the warning appears and the 5 is left out
  // of the matrix.
  const bool constant = O.l != nullptr && O.l[0].N != 0;
  // MaxLength is tested before l[1] is read, because an operator that is only a constant has no
  // entry there.
  const bool single = O.l != nullptr && O.MaxLength >= 1 && O.l[1].N != 0;
  if (constant || single || O.MaxLength > 2)
    VerbosityPrintf(
        1,
        "\nWarning: Without a specified density the matrix representation can only be found for the "
        "quadratic part of an operator, all other parts will be ignored.\n");
  Owned<CompactMatrixType, FreeCompactMatrix> rho;
  // The sizes must be set before InitCompactMatrix, which receives nothing but the record. The
  // density covers the fermion modes only.
  rho->Ni = rho->Nj = O.NFermion;
  if (InitCompactMatrix(rho.get()) != 0) ThrowScriptError("Error in OperatorToMatrix: out of memory\n");
  return PushMeanFieldMatrix(L, O, *rho, false);
}

// The n x n matrix <psi_i|O|psi_j> over a list of wave functions, always complex.
int BraketMatrix(lua_State* L, const OperatorType& O) {
  // The whole list is read and each function checked against the modes of O before memory is taken
  // for the matrix.
  const std::vector<WaveFunctionType> psis = LuaCheckWaveFunctionList(L, 2);
  for (const WaveFunctionType& psi : psis) LuaCheckSameModes(O, psi, "OperatorToMatrix");
  Owned<MatrixType, FreeMatrix> M;
  // Size and type are set before InitMatrix, which has only the record to go by. A list of 3
  // functions gives a 3 x 3 matrix.
  M->Ni = M->Nj = static_cast<uint32_t>(psis.size());
  M->IsComplex = 1;
  if (InitMatrix(M.get()) != 0) ThrowScriptError("Error in OperatorToMatrix: out of memory\n");
  // The same list serves as bra and as ket, which makes the matrix square.
  if (PsiPrimeOperatorPsiMatrix(O, psis, psis, M.get()) != 0)
    ThrowScriptError("Error in OperatorToMatrix: the matrix elements could not be computed\n");
  LuaPushTable_MatrixType(L, M.get());
  return 1;
}

// The matrix of O in the basis of the determinants of one wave function, where the list form gives
// one row per function. Its size is left to the routine, so M is passed in empty.
int DeterminantMatrix(lua_State* L, const OperatorType& O) {
  const WaveFunctionType* psi = LuaCheckWaveFunction(L, 2);
  LuaCheckSameModes(O, *psi, "OperatorToMatrix");
  Owned<CompactMatrixType, FreeCompactMatrix> M;
  if (OperatorToDeterminantMatrix(O, *psi, M.get()) != 0)
    ThrowScriptError("Error in OperatorToMatrix: the matrix over the determinants could not be formed\n");
  LuaPushTable_CompactMatrixType(L, M.get());
  return 1;
}

int LuaOperatorToMatrix(lua_State* L) {
  return LuaCall(L, "OperatorToMatrix", [L] {
    const OperatorType* O = LuaCheckOperator(L, 1);
    const int nargs = lua_gettop(L);
    // The operator alone takes the path without a density, before options are considered.
    if (nargs == 1) return OneParticleMatrix(L, *O);
    if (nargs != 2 && nargs != 3)
      ThrowScriptError(
          "Error in OperatorToMatrix, expected one (Operator) or two (Operator, Wavefunction / List of "
          "functions / DensityMatrix) input parameters, not (%d)\n",
          nargs);
    // Reaches only the branch that takes a density matrix. With a wave function or a list of them
    // the option is accepted but has no effect on the result.
    bool selfInteraction = false;
    if (nargs == 3) {
      LuaOptionsType options[] = {{"AddDFTSelfInteraction", "bool", &selfInteraction},
                                  {nullptr, nullptr, nullptr}};
      LuaCheckOptions(L, 3, options);
    }
    if (lua_istable(L, 2)) {
      // Refused first, because the kind of table is decided by its first element. A table that has
      // only named keys also has length 0.
      if (lua_rawlen(L, 2) == 0)
        ThrowScriptError("Table of length 0 found at position 2 in OperatorToMatrix\n");
      // A wave function as first element means a list of functions, and anything else is read as a
      // density matrix. The element is popped again before either reader runs.
      lua_rawgeti(L, 2, 1);
      const bool functions = LuaIsWaveFunction(L, -1);
      lua_pop(L, 1);
      if (functions) return BraketMatrix(L, *O);
      const DensityMatrixArgument rho(luaL_checkCompactMatrix(L, 2));
      return PushMeanFieldMatrix(L, *O, *rho, selfInteraction);
    }
    if (LuaIsWaveFunction(L, 2)) return DeterminantMatrix(L, *O);
    // Userdata of another kind gets a message of its own. Numbers, strings and other plain values
    // fall through to the last error.
    if (lua_type(L, 2) == LUA_TUSERDATA || lua_type(L, 2) == LUA_TLIGHTUSERDATA)
      ThrowScriptError(
          "OperatorToMatrix expects either a wave-function, table of functions or a density matrix on "
          "position two\n");
    ThrowScriptError(
        "Error in OperatorToMatrix, expected an Wavefunction, List of functions, or DensityMatrix on "
        "position two\n");
  });
}

}  // namespace

// Two script names share one function: OperatorSetOnsiteEnergy and OperatorSetTrace behave the
// same, and both report errors under the name OperatorSetTrace.
const luaL_Reg OperatorFunctions_functions[] = {{"OperatorSetOnsiteEnergy", LuaOperatorSetOnsiteEnergy},
                                                {"OperatorSetTrace", LuaOperatorSetOnsiteEnergy},
                                                {"Rotate", Luarotate},
                                                {"MeanFieldOperator", LuaMeanFieldOperator},
                                                {"MeanFieldGroundState", LuaMeanFieldGroundstate},
                                                {"OperatorToMatrix", LuaOperatorToMatrix},
                                                {nullptr, nullptr}};
