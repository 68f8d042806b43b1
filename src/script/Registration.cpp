// Installs the system's script types, global tables, global functions and constants.
#include "script/Registration.h"

#include <cmath>

#include "bindings/LuaAtomicCoulomb.h"
#include "bindings/LuaAtomicIndices.h"
#include "bindings/LuaAtomsInsideSphere.h"
#include "bindings/LuaAugerMeitner.h"
#include "bindings/LuaBSpline.h"
#include "bindings/LuaBasisChangeMatrices.h"
#include "bindings/LuaBlockBandDiagonalize.h"
#include "bindings/LuaBreit.h"
#include "bindings/LuaCSRMatrix.h"
#include "bindings/LuaCalculateDOS.h"
#include "bindings/LuaClusterHamiltonian.h"
#include "bindings/LuaContinuumBase.h"
#include "bindings/LuaCopy.h"
#include "bindings/LuaCorrelatedSelfEnergy.h"
#include "bindings/LuaCreateSpectra.h"
#include "bindings/LuaDiracOperator.h"
#include "bindings/LuaDresdenFPLO.h"
#include "bindings/LuaEigenDifferentials.h"
#include "bindings/LuaEigensystem.h"
#include "bindings/LuaExpectationTable.h"
#include "bindings/LuaExpectationValues.h"
#include "bindings/LuaExtendedLigandField.h"
#include "bindings/LuaFPLOEnergies.h"
#include "bindings/LuaGenericFunctions.h"
#include "bindings/LuaHarmonicsExpansion.h"
#include "bindings/LuaHartreeFock.h"
#include "bindings/LuaImpurityGreensFunction.h"
#include "bindings/LuaInterpolatingFunction.h"
#include "bindings/LuaLatticeGreens.h"
#include "bindings/LuaMatrixExpand.h"
#include "bindings/LuaMatrixFunctions.h"
#include "bindings/LuaMatrixGlobals.h"
#include "bindings/LuaMultipoleIntegrals.h"
#include "bindings/LuaNewOperator.h"
#include "bindings/LuaNewWavefunction.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaOperatorFunctions.h"
#include "bindings/LuaOperatorUtilities.h"
#include "bindings/LuaOrbitalNames.h"
#include "bindings/LuaOrca.h"
#include "bindings/LuaPlaceholders.h"
#include "bindings/LuaRadialBasisFiles.h"
#include "bindings/LuaRealspaceDensity.h"
#include "bindings/LuaRelativisticDipoleOperator.h"
#include "bindings/LuaResonantSelfEnergy.h"
#include "bindings/LuaResonantSpectra.h"
#include "bindings/LuaSelfEnergyGrid.h"
#include "bindings/LuaSlaterCoulomb.h"
#include "bindings/LuaSlaterIntegrals.h"
#include "bindings/LuaSparseMatrix.h"
#include "bindings/LuaSpectraFromPoles.h"
#include "bindings/LuaStuttgartLMTO.h"
#include "bindings/LuaTightBinding.h"
#include "bindings/LuaVariableFiles.h"
#include "bindings/LuaWannierCoefficients.h"
#include "bindings/LuaWaveFunctionLists.h"
#include "bindings/LuaWaveFunctionProducts.h"
#include "core/Complex.h"
#include "script/LuaGlobalFunctions.h"
#include "script/ScriptTypeNames.h"

namespace {

// Part lists of the tables gathered from several subsystems. Each owner adds its list
// here when it is built; the order of the parts is the order of the entries.
const luaL_Reg kNoEntries[] = {{nullptr, nullptr}};
// Two levels of termination apply to these part arrays: the array ends with nullptr and each list
// in it ends with an entry whose name is null. Without the final nullptr the installing loop would
// run past the array. kNoEntries consists of the end entry alone, so it adds nothing to the table.
const luaL_Reg* const kTovrinParts[] = {kNoEntries,
                                        WaveFunctionProductsTovrin_functions,
                                        BSplineTovrin_functions,
                                        OperatorUtilitiesTovrin_functions,
                                        InterpolatingFunctionTovrin_functions,
                                        RadialBasisFilesTovrin_functions,
                                        FPLOEnergiesTovrin_functions,
                                        EigenDifferentialTovrin_functions,
                                        SlaterCoulombTovrin_functions,
                                        HartreeFockTovrin_functions,
                                        RelativisticDipoleTovrin_functions,
                                        DiracTovrin_functions,
                                        ContinuumBaseTovrin_functions,
                                        CorrelatedSelfEnergyTovrin_functions,
                                        SpectraFromPolesTovrin_functions,
                                        SelfEnergyGridTovrin_functions,
                                        AtomicCoulombTovrin_functions,
                                        CSRMatrixTovrin_functions,
                                        BreitTovrin_functions,
                                        AugerMeitnerTovrin_functions,
                                        ResonantSelfEnergyTovrin_functions,
                                        nullptr};
// If two parts define the same name, the later one replaces the earlier, because luaL_setfuncs
// simply assigns each field. Moving a part can therefore change which function a script gets.
const luaL_Reg* const kDasokParts[] = {OrbitalNamesDasok_functions,
                                       GenericDasok_functions,
                                       WaveFunctionProductsDasok_functions,
                                       SparseMatrixDasok_functions,
                                       OperatorUtilitiesDasok_functions,
                                       AtomicIndicesDasok_functions,
                                       RealspaceDensityDasok_functions,
                                       WannierCoefficientsDasok_functions,
                                       OrcaDasok_functions,
                                       MatrixDasok_functions,
                                       ExtendedLigandFieldDasok_functions,  // ligand field
                                       PlaceholderDasok_functions,
                                       nullptr};
const luaL_Reg* const kOskParts[] = {Osk_func, WaveFunctionListsOsk_functions, nullptr};
const luaL_Reg* const kMatrixParts[] = {Matrix_func, MatrixExpand_functions, MatrixFunctions_functions,
                                        nullptr};
// These lists do not form a table: luaopen_ssp makes each entry a global variable of its own.
// Names must therefore be distinct across all of these lists, and from the global tables and
// mathlib too, or the last one installed wins.
const luaL_Reg* const kGlobalFunctionParts[] = {GlobalSettings_functions,
                                                HarmonicsExpansion_functions,
                                                NewOperator_functions,
                                                Copy_functions,
                                                NewWavefunction_functions,
                                                ExpectationValues_functions,
                                                Eigensystem_functions,
                                                CreateSpectra_functions,
                                                ImpurityGreensFunction_functions,
                                                ResonantSpectra_functions,
                                                Placeholder_functions,
                                                OrbitalNames_functions,
                                                GenericFunctions_functions,
                                                WaveFunctionLists_functions,
                                                BasisChange_functions,
                                                OperatorUtilities_functions,
                                                ExpectationTable_functions,
                                                AtomicIndices_functions,
                                                OperatorFunctions_functions,
                                                RadialBasisFiles_functions,   // basis files
                                                SlaterIntegrals_functions,    // radial Slater integrals
                                                MultipoleIntegral_functions,  // radial integrals
                                                MatrixGlobals_functions,
                                                TightBinding_functions,
                                                BlockBandDiagonalize_functions,
                                                StuttgartLMTO_functions,  // LMTO files
                                                DresdenFPLO_functions,
                                                ClusterHamiltonian_functions,
                                                AtomsInsideSphere_functions,
                                                CalculateDOS_functions,
                                                LatticeGreens_functions,
                                                nullptr};

// Registers a metatable under name in the Lua registry, where luaL_setmetatable and
// luaL_checkudata look it up. If the name is already registered, luaL_newmetatable pushes the
// existing table, and the list is then added to that one.
void NewMetatable(lua_State* L, const char* name, const luaL_Reg* list) {
  luaL_newmetatable(L, name);
  // A null list is allowed and leaves the metatable without functions from here. No __index is set
  // by this helper, so a type whose methods are called as obj:method() has to bring that entry in
  // its own list.
  if (list != nullptr) luaL_setfuncs(L, list, 0);
  // The registry keeps the metatable alive, so the stack copy can go; the stack ends at the height
  // it started from.
  lua_pop(L, 1);
}

// Builds a fresh table from all parts and stores it as a global. A previous global of that name is
// replaced, not extended, so everything a table should hold has to be in its parts.
void NewGlobalTable(lua_State* L, const char* name, const luaL_Reg* const* parts) {
  lua_newtable(L);
  // Installs the functions with no upvalues and leaves the table on top of the stack, ready for
  // the next part and finally for lua_setglobal, which pops it.
  for (; *parts != nullptr; ++parts) luaL_setfuncs(L, *parts, 0);
  lua_setglobal(L, name);
}

// Form for a table with a single list. A null list gives an empty table, since the array then
// begins with its own end mark.
void NewGlobalTable(lua_State* L, const char* name, const luaL_Reg* list) {
  const luaL_Reg* parts[] = {list, nullptr};
  // The two-level array selects the other overload, so this is not a recursive call. The array may
  // live on this stack frame because it is read only while the call runs.
  NewGlobalTable(L, name, parts);
}

}  // namespace

// Makes each entry a global function. The list must not be null, because its first name is read at
// once; an empty list is one that holds just the end entry.
void luaKZR_RegisterGlobalFunctions(lua_State* L, const luaL_Reg* list) {
  for (; list->name != nullptr; ++list) {
    lua_pushcfunction(L, list->func);
    // Pops the function just pushed, so the stack stays level however long the list is. An
    // existing global of the same name is overwritten.
    lua_setglobal(L, list->name);
  }
}

int luaopen_Complex(lua_State* L) {
  // Has to be registered before luaconstants runs, as that function looks this metatable up by
  // name for the constant I.
  luaL_newmetatable(L, kComplexTypeName);
  luaL_setfuncs(L, Complex_meta, 0);
  lua_pop(L, 1);
  NewGlobalTable(L, "Complex", Complex_func);
  return 1;
}

// Registers the metatables first and foremost by type, each followed by the type's global table
// where it has one, then the global functions. Types such as the operator and the wave function
// get only a metatable here, with no table of their own.
int luaopen_ssp(lua_State* L) {
  NewMetatable(L, kOperatorTypeName, Operator_meta);
  NewMetatable(L, kWaveFunctionTypeName, Wavefunction_meta);
  NewMetatable(L, kSpectraTypeName, Spectra_meta);
  NewGlobalTable(L, "Spectra", Spectra_func);
  NewGlobalTable(L, "PostScript", PostScript_func);
  NewMetatable(L, kGaussianRadialFunctionTypeName, GaussianRadialFunction_meta);
  NewGlobalTable(L, "GaussianRadialFunction", GaussianRadialFunction_func);
  NewMetatable(L, kInterpolatingFunctionTypeName, InterpolatingFunction_meta);
  NewGlobalTable(L, "InterpolatingFunction", InterpolatingFunction_func);
  NewMetatable(L, kTightBindingTypeName, TightBinding_meta);
  NewMetatable(L, kResponseFunctionTypeName, ResponseFunction_meta);
  // These entries go into an ordinary global table, not the registry, so this call does not make
  // them available to luaL_setmetatable. Being a global, the table can be reached and changed by
  // scripts.
  NewGlobalTable(L, kResponseFunctionMetaGlobalName, ResponseFunctionTable_meta);
  // These functions become separate globals and are not fields of a table, unlike those of Spectra
  // or Matrix.
  luaKZR_RegisterGlobalFunctions(L, ResponseFunction_func);
  NewMetatable(L, kMatrixTypeName, Matrix_meta);
  // Passing an array of lists picks the overload that merges several parts; Matrix_func is
  // installed first, so the two later parts win on equal names.
  NewGlobalTable(L, "Matrix", kMatrixParts);
  NewGlobalTable(L, kMatrixMetaGlobalName, MatrixTable_meta);
  NewMetatable(L, kSparseMatrixTypeName, SparseMatrix_meta);
  NewMetatable(L, kStuttgartCtrlTypeName, StuttgartCTRL_meta);
  NewMetatable(L, kStuttgartHamrTypeName, StuttgartHAMR_meta);
  NewMetatable(L, kDresdenFploTypeName, DresdenFPLO_meta);
  NewMetatable(L, kOskTypeName, Osk_meta);
  NewGlobalTable(L, "Osk", kOskParts);
  NewMetatable(L, kTovrinTypeName, Tovrin_meta);
  NewGlobalTable(L, "Tovrin", kTovrinParts);
  NewMetatable(L, kCsrMatrixTypeName, CSRMatrix_meta);
  NewMetatable(L, kDasokTypeName, Dasok_meta);
  NewGlobalTable(L, "Dasok", kDasokParts);
  // Goes through the parts in array order and flattens them all into the global namespace.
  for (const luaL_Reg* const* part = kGlobalFunctionParts; *part != nullptr; ++part)
    luaKZR_RegisterGlobalFunctions(L, *part);
  // Comes after the parts above, so where a name occurs in both, the global is the math library's
  // function.
  luaKZR_RegisterGlobalFunctions(L, mathlib);
  LuaAddVariableFileFunctions(L);
  // Tells Lua there are no results: the work is left behind in the registry and the globals, and
  // the helpers used above leave the stack balanced.
  return 0;
}

// Sets its names as ordinary globals, so a script can reassign them, and a function registered
// later under one of these names would replace the constant.
void luaconstants(lua_State* L) {
  // Lua owns this block and frees it by garbage collection, so it is never deleted here. Its
  // memory comes uninitialised, which is why both parts are set before the value is published.
  auto* i = static_cast<Complex16*>(lua_newuserdata(L, sizeof(Complex16)));
  i->re = 0.0;
  i->im = 1.0;
  luaL_setmetatable(L, kComplexTypeName);
  lua_setglobal(L, "I");
  // Pi and pi are two independent globals holding the same double; assigning to one leaves the
  // other unchanged. E and e below work the same way.
  lua_pushnumber(L, 3.141592653589793);
  lua_setglobal(L, "Pi");
  lua_pushnumber(L, 3.141592653589793);
  lua_setglobal(L, "pi");
  lua_pushnumber(L, 2.718281828459045);
  lua_setglobal(L, "E");
  lua_pushnumber(L, 2.718281828459045);
  lua_setglobal(L, "e");
  // HUGE_VAL is positive infinity in IEEE arithmetic, so inf compares greater than every finite
  // number and -inf gives the negative one.
  lua_pushnumber(L, HUGE_VAL);
  lua_setglobal(L, "inf");
}
