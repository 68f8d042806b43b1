// CreateClusterHamiltonian: argument handling around the periodic and open cluster builders.
#include "bindings/LuaClusterHamiltonian.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bindings/LuaAtom.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaTightBinding.h"
#include "lattice/ClusterHamiltonian.h"
#include "lattice/TightBindingHamiltonian.h"
#include "lattice/TightBindingSuperCell.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// The Hamiltonian of a super cell or of a finite cluster is built from the tight-binding model in
// argument 1. CreateClusterHamiltonian checks the argument count and the form of argument 2, then
// hands over to Periodic or Open by its first entry. Both read the optional extra operator and
// options through ReadOperatorAndOptions, push an operator that the Lua state owns, and fill it
// with the extra operator included. Results are pushed in a fixed order and their number is
// returned. Working storage not given to Lua sits in guard structs, so a thrown error releases it.
struct ClusterOptions {
  bool spin = false;
  bool returnSuperCell = false;
  bool returnCellPositions = false;
  bool returnKVectors = false;
  bool returnIndices = false;
  double k[3] = {0, 0, 0};
};

// Owns the block of a "Vector" option.
struct VectorGuard {
  LuaOptionsVector v{0, 0, nullptr};
  ~VectorGuard() { std::free(v.data); }
};

// The additional operator (or null) and the options from the arguments after the cluster.
const OperatorType* ReadOperatorAndOptions(lua_State* L, int nargs, ClusterOptions* o) {
  const OperatorType* extra = nullptr;
  int optionIndex = 0;
  // With three arguments the last may be the operator or the options, and its type decides. With
  // four the order is fixed, operator then options; with two the operator is null and the defaults
  // stand.
  if (nargs == 3) {
    if (LuaIsOperator(L, 3))
      extra = LuaCheckOperator(L, 3);
    else
      optionIndex = 3;
  } else if (nargs == 4) {
    if (!LuaIsOperator(L, 3))
      ThrowScriptError(
          "Error CreateClusterHamiltonian third argument should be an operator defining aditional "
          "interactions "
          "within the unit cell\n");
    extra = LuaCheckOperator(L, 3);
    optionIndex = 4;
  }
  if (optionIndex != 0) {
    VectorGuard k;
    LuaOptionsType list[] = {{"AddSpin", "bool", &o->spin},
                             {"ReturnTBSuperCell", "bool", &o->returnSuperCell},
                             {"ReturnTBCellPositions", "bool", &o->returnCellPositions},
                             {"ReturnTBKVectors", "bool", &o->returnKVectors},
                             {"ReturnTBIndicesDict", "bool", &o->returnIndices},
                             {"k", "Vector", &k.v},
                             {nullptr, nullptr, nullptr}};
    LuaCheckOptions(L, optionIndex, list);
    // Null data means that no k was given, so the default {0, 0, 0} stays. Length and type are
    // checked before the copy, which reads the block as three doubles.
    if (k.v.data != nullptr) {
      if (k.v.count != 3)
        ThrowScriptError("Error CreateClusterHamiltonian optional k-vector should have a length of 3\n");
      if (k.v.QComplex != 0)
        ThrowScriptError("Error CreateClusterHamiltonian optional k-vector should be real\n");
      for (int d = 0; d < 3; d++) o->k[d] = static_cast<const double*>(k.v.data)[d];
    }
  }
  return extra;
}

// Frees a model unless it was handed to the script.
struct ModelGuard {
  TightBindingDef model;
  // The destructor frees the model while this is true; it has to be cleared once a userdata holds
  // the same storage, or that storage would be freed twice.
  bool owned = true;
  ~ModelGuard() {
    if (owned) FreeTightBindingDef(&model);
  }
};

struct SuperCellGuard {
  CrystalStructureSuperCellType* cell = new CrystalStructureSuperCellType();
  ~SuperCellGuard() {
    // UnitCell lies inside the record, so its contents are freed before the record is deleted.
    FreeCrystalStructureType(&cell->UnitCell);
    delete cell;
  }
};

int Periodic(lua_State* L, int nargs, const TightBindingDef* unit) {
  const char* rowsMessage =
      "Error in CreateClusterHamiltonian second argument should be a table with the second element a table "
      "of the "
      "form {a,b,c}\n";
  lua_rawgeti(L, 2, 2);
  if (!lua_istable(L, -1) || lua_rawlen(L, -1) != 3) ThrowScriptError("%s", rowsMessage);
  int S[3][3];
  for (int i = 0; i < 3; i++) {
    // The row goes on top of the outer table, so index -1 means the outer table here and the row
    // in the inner loop. Both loops must pop what they push.
    lua_rawgeti(L, -1, i + 1);
    if (!lua_istable(L, -1) || lua_rawlen(L, -1) != 3)
      ThrowScriptError(
          "Error in CreateClusterHamiltonian second argument should be a table with the second element a "
          "table of "
          "the form {a,b,c} and element %d (a,b,c) should be a list of 3 integers\n",
          i + 1);
    for (int j = 0; j < 3; j++) {
      lua_rawgeti(L, -1, j + 1);
      // Integers (cut toward zero); a super cell beyond 1e9 cells along a vector is refused.
      int isNumber = 0;
      const lua_Number x = lua_tonumberx(L, -1, &isNumber);
      long long entry = 0;
      if (isNumber == 0 ||
          ScriptInteger(x, IntegerRule::kCut, -1000000000, 1000000000, &entry) != IntegerFault::kNone)
        ThrowScriptError(
            "Error in CreateClusterHamiltonian second argument should be a table with the second element a "
            "table "
            "of the form {a,b,c} and element %d (a,b,c) should be a list of 3 integers\n",
            i + 1);
      S[i][j] = static_cast<int>(entry);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // A third entry, a selection of atoms, is refused rather than ignored, so a caller cannot take a
  // full super cell for a partial one.
  if (lua_rawlen(L, 2) == 3)
    ThrowScriptError(
        "Error in CreateClusterHamiltonian including only some of the atoms / shells / orbitals not yet "
        "implemented "
        "\n");

  const int repeated = SuperCellRepeatedNonPeriodicDirection(unit->Crystal, S);
  if (repeated >= 0)
    ThrowScriptError(
        "Error CreateClusterHamiltonian cell vector %d of the model is infinite (no periodicity) and the "
        "super "
        "cell {a,b,c} must not repeat it: column %d of {a,b,c} must be plus or minus the unit vector\n",
        repeated + 1, repeated + 1);
  SuperCellGuard cell;
  std::memcpy(cell.cell->SuperCell, S, sizeof S);
  CrystalStructureCopy(unit->Crystal, cell.cell->UnitCell);
  // Its absolute value is the number of unit cells: rows {2,0,0}, {0,2,0}, {0,0,1} give 4. The
  // sign only reflects the handedness of the rows, hence labs below.
  const long det = SuperCellDeterminant(S);
  if (det == 0)
    ThrowScriptError(
        "Error CreateClusterHamiltonian the super cell {a,b,c} is singular (determinant 0): its vectors must "
        "be independent\n");
  if (std::labs(det) > kMaxSuperCellCells)
    ThrowScriptError(
        "Error CreateClusterHamiltonian the super cell holds %ld unit cells, at most %d are possible\n",
        std::labs(det), kMaxSuperCellCells);
  if (AddAditionalInformationToSuperCell(cell.cell) != 0)
    ThrowScriptError(
        "Error CreateClusterHamiltonian the cells and k vectors of the super cell could not be found\n");

  ClusterOptions o;
  const OperatorType* extra = ReadOperatorAndOptions(L, nargs, &o);
  if (extra != nullptr) {
    // The count is taken from the unit model, not from the super cell: a model with 5 orbitals
    // needs an extra operator with 5, or with 10 when AddSpin is set.
    const int required = (o.spin ? 2 : 1) * unit->NFermion;
    if (static_cast<int>(extra->NFermion) != required)
      ThrowScriptError(
          "Error CreateClusterHamiltonian aditional operator should have the same number of spin-orbitals "
          "(%f) as "
          "the cluster has (%f)\n",
          static_cast<double>(extra->NFermion), static_cast<double>(required));
  }

  // Pushed first so that the Lua state owns the operator if the builder throws; opIndex is
  // absolute and stays right when more values are pushed.
  OperatorType* op = LuaPushOperator(L);
  const int opIndex = lua_gettop(L);
  ModelGuard super;
  if (CreatePeriodicClusterHamiltonian(*unit, *cell.cell, o.k, o.spin, extra, op, &super.model) != 0)
    ThrowEngineFailure("Error CreateClusterHamiltonian the cluster Hamiltonian could not be built\n");

  // Lua takes the topmost values as results, so the operator is pushed again and the requested
  // extras follow it: super cell model, cell positions, k vectors, index table.
  lua_pushvalue(L, opIndex);
  int results = 1;
  if (o.returnSuperCell) {
    lua_push(L, super.model);
    // Cleared only after the push, so a throw inside it still frees the model. The index table
    // below reads super.model after this, which works because the userdata on the stack keeps the
    // shared storage alive.
    super.owned = false;
    results++;
  }
  if (o.returnCellPositions) {
    lua_createtable(L, cell.cell->NCell, 0);
    for (int c = 0; c < cell.cell->NCell; c++) {
      lua_createtable(L, 3, 0);
      for (int d = 0; d < 3; d++) {
        lua_pushinteger(L, cell.cell->CellPosition[c][d]);
        lua_rawseti(L, -2, d + 1);
      }
      lua_rawseti(L, -2, c + 1);
    }
    results++;
  }
  if (o.returnKVectors) {
    lua_createtable(L, cell.cell->NCell, 0);
    for (int c = 0; c < cell.cell->NCell; c++) {
      lua_createtable(L, 3, 0);
      for (int d = 0; d < 3; d++) {
        lua_pushnumber(L, cell.cell->kVector[c][d]);
        lua_rawseti(L, -2, d + 1);
      }
      lua_rawseti(L, -2, c + 1);
    }
    results++;
  }
  if (o.returnIndices) {
    if (o.spin)
      LuaPushIndicesDictFromTBWithSpin(L, &super.model);
    else
      LuaPushIndicesDictFromTBWithoutSpin(L, &super.model);
    results++;
  }
  return results;
}

int Open(lua_State* L, int nargs, TightBindingDef* unit) {
  lua_rawgeti(L, 2, 2);
  if (!lua_istable(L, -1))
    ThrowScriptError(
        "Error CreateClusterHamiltonian for open clusters expects a list of atoms to include after the token "
        "\"open\"\n");
  const int atomsIndex = lua_gettop(L);
  OperatorType* op = LuaPushOperator(L);
  const int opIndex = lua_gettop(L);
  TightBindingDef* cluster = LuaPushNewTightBinding(L);
  const int clusterIndex = lua_gettop(L);
  std::memcpy(cluster->Name, unit->Name, sizeof cluster->Name);
  // Infinite diagonal entries mark the cluster as not periodic along any vector.
  for (int i = 0; i < 3; i++)
    for (int d = 0; d < 3; d++) cluster->Crystal.Cell[i][d] = i == d ? INFINITY : 0.0;
  // Positions given as fractions of the cell vectors have no meaning once those are infinite, so
  // the flag is cleared while the other units are kept.
  cluster->Crystal.Units = unit->Crystal.Units & ~kUnitsRelativePositions;
  const int n = static_cast<int>(lua_rawlen(L, atomsIndex));
  if (n > 0) {
    cluster->Crystal.Atom = static_cast<AtomType*>(std::calloc(n, sizeof(AtomType)));
    if (cluster->Crystal.Atom == nullptr)
      ThrowScriptError("Error CreateClusterHamiltonian no memory for the atoms\n");
  }
  for (int i = 0; i < n; i++) {
    lua_rawgeti(L, atomsIndex, i + 1);
    int found = 0;
    LuaReadAtomWithDefault(L, &cluster->Crystal.Atom[i], &unit->Crystal, &found);
    // Raised after each read, so if a later atom is rejected the cluster, already owned by Lua,
    // counts just the atoms finished so far.
    cluster->Crystal.NAtoms = i + 1;
    lua_pop(L, 1);
  }
  SetNFermionIndexTightBindingDef(cluster);

  ClusterOptions o;
  const OperatorType* extra = ReadOperatorAndOptions(L, nargs, &o);
  std::string error;
  if (AddOpenClusterBlocks(*unit, cluster, &error) != 0) ThrowScriptError("%s", error.c_str());
  SetNFermionIndexTightBindingDef(cluster);
  const int status = o.spin ? CreateHamiltonianOperatorFromTightBindingDefPlusSpin(*cluster, o.k, op)
                            : CreateHamiltonianOperatorFromTightBindingDef(*cluster, o.k, op);
  if (status != 0)
    ThrowEngineFailure("Error CreateClusterHamiltonian the cluster Hamiltonian could not be built\n");
  if (extra != nullptr) {
    // op already has its final size, spin included, so the extra operator must cover the whole
    // cluster here, unlike the periodic form, which compares with the unit model.
    if (extra->NFermion != op->NFermion)
      ThrowScriptError(
          "Number of Fermions in tight binding Hamiltonian (%i) not equal to number of Fermions in "
          "additional "
          "operator (%i)\n",
          static_cast<int>(op->NFermion), static_cast<int>(extra->NFermion));
    if (OperatorAddNormalOrder(op, *extra, 1.0, 0.0, QDetNotOrderedFcFaBaBc) != 0)
      ThrowEngineFailure("Error CreateClusterHamiltonian the additional operator could not be added\n");
    SetQComplexOperator(op);
  }
  lua_pushvalue(L, opIndex);
  // The cluster model is returned without being asked for; of the Return options only
  // ReturnTBIndicesDict has an effect in this form.
  lua_pushvalue(L, clusterIndex);
  if (o.returnIndices) {
    if (o.spin)
      LuaPushIndicesDictFromTBWithSpin(L, cluster);
    else
      LuaPushIndicesDictFromTBWithoutSpin(L, cluster);
    return 3;
  }
  return 2;
}

int CreateClusterHamiltonian(lua_State* L) {
  const int nargs = lua_gettop(L);
  if (nargs < 2 || nargs > 4)
    ThrowScriptError("Error CreateClusterHamiltonian called with %d arguments, 2, 3 or 4 expected\n", nargs);
  TightBindingDef* unit = LuaCheckTightBinding(L, 1);
  // A value that is no table counts as 0 entries, so it ends in the same error as a wrong length.
  const size_t entries = lua_istable(L, 2) ? lua_rawlen(L, 2) : 0;
  if (entries != 2 && entries != 3)
    ThrowScriptError(
        "Error CreateClusterHamiltonian second argument should be a table of the form {\"periodic\", "
        "{a,b,c}, "
        "(optional)atoms_to_include } or {\"open\", atoms_to_include}\n");
  lua_rawgeti(L, 2, 1);
  const char* kind = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
  // Copied before the pop, since Lua vouches for the pointer only while the string is on the
  // stack.
  const std::string form = kind;
  lua_pop(L, 1);
  if (form == "periodic") return Periodic(L, nargs, unit);
  if (form == "open") return Open(L, nargs, unit);
  ThrowScriptError(
      "Error in CreateClusterHamiltonian second argument should be a table with the first element either the "
      "string \"open\" or \"periodic\"\n");
}

int LuaCreateClusterHamiltonian(lua_State* L) {
  return LuaCall(L, "CreateClusterHamiltonian", [L] { return CreateClusterHamiltonian(L); });
}

}  // namespace

const luaL_Reg ClusterHamiltonian_functions[] = {{"CreateClusterHamiltonian", LuaCreateClusterHamiltonian},
                                                 {nullptr, nullptr}};
