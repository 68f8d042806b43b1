// Tovrin entries on CSR operator matrices, binary matrix files and number exports.
#include "bindings/LuaCSRMatrix.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/LuaGreensTables.h"
#include "bindings/LuaMatrix.h"
#include "bindings/LuaOperator.h"
#include "bindings/LuaWavefunction.h"
#include "core/BlockLanczos.h"
#include "core/CSRMatrix.h"
#include "core/MatrixFiles.h"
#include "kernels/OperatorMatrix.h"
#include "krylov/CSRBlockChain.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaObjects.h"
#include "script/ScriptTypeNames.h"
#include "wavefunction/WaveFunctionConstruction.h"

namespace {

using CSR = LinAlg::CSRMatrix<double>;

// Lua arguments are turned into CSR matrices, wave functions and start blocks here, and the
// results go back as userdata, tables, files or printed text. Each worker reads its arguments from
// the stack, reports failure by throwing, and returns the number of results; the entries at the
// end run the workers inside LuaCall. The matrices come from FillOperatorMatrix or from a file,
// and the Lanczos runs first test them against the determinant basis. Matrices meant for the
// script are pushed before they are filled, so the Lua state owns them if a later step throws.
CSR* PushCSR(lua_State* L) {
  return LuaNewObject<CSR>(L, kCsrMatrixTypeName);
}

CSR* CheckCSR(lua_State* L, int index) {
  return LuaCheckRecord<CSR>(L, index, kCsrMatrixTypeName);
}

// An unsigned count at index; throws the standard argument error (no longjmp over live objects).
unsigned CheckCount(lua_State* L, int index) {
  int isnum = 0;
  const lua_Number v = lua_tonumberx(L, index, &isnum);
  if (!isnum) LuaTypeError(L, index, "number");
  // Written as !(v >= 0) so that NaN is refused along with negative numbers. The upper bound is
  // the largest 32-bit unsigned value, which keeps the cast below in range; a fraction is cut
  // there, so 2.7 becomes 2.
  if (!(v >= 0) || v > 4294967295.0) LuaArgError(L, index, "non-negative count expected");
  return static_cast<unsigned>(v);
}

const char* CheckText(lua_State* L, int index) {
  // lua_tostring also accepts a number and turns the stack slot itself into a string. The text
  // belongs to Lua, which is why the callers copy it into a std::string.
  const char* text = lua_tostring(L, index);
  if (text == nullptr) LuaTypeError(L, index, "string");
  return text;
}

int DestroyCSR(lua_State* L) {
  return LuaDestroyObject<CSR>(L, kCsrMatrixTypeName);
}

// The operator matrix of O over psi's determinants into the empty M.
void FillOperatorMatrix(const OperatorType& O, const WaveFunctionType& psi, CSR* M, const char* who) {
  LuaCheckSameModes(O, psi, who);
  if (OperatorToSparseMatrix(&O, psi, *M) != 0)
    ThrowScriptError(
        "Error %s: the matrix of operator %.255s could not be made (only real operators are accepted)\n", who,
        O.Name);
}

int OperatorToCSRMatrix(lua_State* L) {
  const OperatorType& O = *LuaCheckOperator(L, 1);
  const WaveFunctionType& psi = *LuaCheckWaveFunction(L, 2);
  CSR* M = PushCSR(L);
  FillOperatorMatrix(O, psi, M, "Tovrin.OperatorToCSRMatrix");
  return 1;
}

int WriteData(lua_State* L) {
  const std::string type = CheckText(L, 1);
  const std::string file = CheckText(L, 2);
  if (type == "CompactMatrixType_Table") {
    // A matrix userdata lends its own record (NotOwned set), which lives inside the userdata:
    // only the records read from tables of rows are the reader's to release.
    struct List {
      std::vector<CompactMatrixType*> m;
      ~List() {
        for (CompactMatrixType* c : m) FreeCompactMatrixIncludingPointer(c);
      }
    } list;
    // The vector sits in an object with a destructor, so if this throws, the records already in
    // the list are still released.
    lua_check(L, 3, list.m);
    if (WriteDataToFile(list.m, file.c_str()) != 0)
      ThrowScriptError("Error Tovrin.WriteData: the matrices could not be written to file %s\n",
                       file.c_str());
    std::printf("Table of compact matrices written to file %s\n", file.c_str());
    return 0;
  }
  if (type == "CSRMatrix_Type") {
    CSR* M = CheckCSR(L, 3);
    if (WriteDataToFile(M, file.c_str()) != 0)
      ThrowScriptError("Error Tovrin.WriteData: the CSR matrix could not be written to file %s\n",
                       file.c_str());
    std::printf("CSRMatrix written to file %s\n", file.c_str());
    return 0;
  }
  ThrowScriptError(
      "Error Tovrin.WriteData: data type not recognized (%s); known are CompactMatrixType_Table and "
      "CSRMatrix_Type\n",
      type.c_str());
}

int ReadData(lua_State* L) {
  const std::string type = CheckText(L, 1);
  const std::string file = CheckText(L, 2);
  if (type == "CompactMatrixType_Table") {
    // The records come flagged for a userdata to take their storage over; those not yet handed
    // on when an error ends the call are released here as their owner.
    struct List {
      std::vector<CompactMatrixType*> m;
      ~List() {
        for (CompactMatrixType* c : m) {
          // Entries already handed to a userdata were set to null by the loop below.
          if (c == nullptr) continue;
          c->NotOwned = false;
          FreeCompactMatrixIncludingPointer(c);
        }
      }
    } list;
    if (ReadDataFromFile(list.m, file.c_str()) != 0)
      ThrowEngineFailure("Error Tovrin.ReadData: no matrices could be read from file %s\n", file.c_str());
    lua_createtable(L, static_cast<int>(list.m.size()), 0);
    for (size_t k = 0; k < list.m.size(); ++k) {
      // Order matters: the push comes first, so a throw leaves the record in the list for the
      // destructor. After it only the bare record is deleted, and the null keeps the destructor
      // from freeing storage the userdata now holds.
      lua_push(L, list.m[k]);
      delete list.m[k];  // the userdata took over its storage
      list.m[k] = nullptr;
      lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
    }
    return 1;
  }
  if (type == "CSRMatrix_Type") {
    CSR* M = PushCSR(L);
    if (ReadDataFromFile(M, file.c_str()) != 0)
      ThrowEngineFailure("Error Tovrin.ReadData: no CSR matrix could be read from file %s\n", file.c_str());
    return 1;
  }
  ThrowScriptError(
      "Error Tovrin.ReadData: data type not recognized (%s); known are CompactMatrixType_Table and "
      "CSRMatrix_Type\n",
      type.c_str());
}

int Export(lua_State* L) {
  const std::string file = CheckText(L, 2);
  // Every value is read before the file is touched, so a wrong argument leaves it as it was.
  std::vector<std::vector<double>> lines;
  // Accepts a number, a flat table or a table of rows: {1, 2} gives two lines of one number, {{1,
  // 2}, {3}} a line of two and a line of one, and the two kinds of element may be mixed.
  if (lua_istable(L, 1)) {
    // An empty outer table is accepted and yields an empty file, while an empty row is an error.
    const size_t n = lua_rawlen(L, 1);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, static_cast<lua_Integer>(i));
      std::vector<double> line;
      if (lua_istable(L, -1)) {
        const size_t m = lua_rawlen(L, -1);
        if (m == 0)
          ThrowScriptError("Error Tovrin.Export: element %d of the table is an empty table\n", (int)i);
        for (size_t j = 1; j <= m; ++j) {
          lua_rawgeti(L, -1, static_cast<lua_Integer>(j));
          if (!lua_isnumber(L, -1))
            ThrowScriptError("Error Tovrin.Export: element %d of entry %d is not a number\n", (int)j, (int)i);
          line.push_back(lua_tonumber(L, -1));
          lua_pop(L, 1);
        }
      } else if (lua_isnumber(L, -1)) {
        line.push_back(lua_tonumber(L, -1));
      } else {
        ThrowScriptError("Error Tovrin.Export: element %d of the table is neither a number nor a table\n",
                         (int)i);
      }
      lua_pop(L, 1);
      lines.push_back(std::move(line));
    }
  } else if (lua_isnumber(L, 1)) {
    lines.push_back({lua_tonumber(L, 1)});
  } else {
    ThrowScriptError("Error Tovrin.Export: the first argument must be a number or a table of numbers\n");
  }
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr)
    ThrowScriptError("Error Tovrin.Export: could not open file %s for writing\n", file.c_str());
  bool ok = true;
  for (const std::vector<double>& line : lines) {
    // Once a write fails, ok stays false and the short circuit skips the remaining writes. A tab
    // follows each number, the last one included, so 1.5 appears as 1.500000E+00 and a tab.
    for (double v : line) ok = ok && std::fprintf(out, "%E\t", v) > 0;
    ok = ok && std::fputs("\n", out) >= 0;
  }
  // fclose stands first in the expression so that it runs even after a failed write; buffered text
  // may reach the disk only here, so its result counts as well.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) ThrowScriptError("Error Tovrin.Export: writing file %s failed\n", file.c_str());
  return 0;
}

// Reads the start states as one wave function or a table of them and returns at least one pointer,
// in table order. The states remain owned by Lua and must stay reachable from the stack while the
// pointers are used.
std::vector<const WaveFunctionType*> ReadStarts(lua_State* L, int index) {
  std::vector<const WaveFunctionType*> starts;
  if (!lua_istable(L, index)) {
    starts.push_back(LuaCheckWaveFunction(L, index));
    return starts;
  }
  const size_t n = lua_rawlen(L, index);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    if (!LuaIsWaveFunction(L, -1))
      ThrowScriptError("Error: element %d of the start states is not a %s\n", (int)i, kWaveFunctionTypeName);
    starts.push_back(LuaCheckWaveFunction(L, -1));
    lua_pop(L, 1);
  }
  if (starts.empty()) ThrowScriptError("Error: the table of start states is empty\n");
  return starts;
}

// The block chain of M from T applied to the starts, pushed as a table.
int BlockChain(lua_State* L, CSR& M, const char* who) {
  // CSRTridiagonalize and SparseBlockTri share this argument layout: the starts at 2, T at 3, the
  // count passed on to the chain at 4 and the basis at 5. Argument 1, a ready matrix or an
  // operator, is what the callers have already turned into M.
  const std::vector<const WaveFunctionType*> starts = ReadStarts(L, 2);
  const WaveFunctionType& basis = *LuaCheckWaveFunction(L, 5);
  const auto n = CheckCount(L, 4);
  const OperatorType& T = *LuaCheckOperator(L, 3);
  std::string error;
  // A matrix passed in by the script may have been made over another basis, so it is matched with
  // this one before the start block is built in the same basis.
  if (CSRMatrixFitsBasis(M, basis, &error) != 0) ThrowScriptError("Error %s: %s\n", who, error.c_str());
  std::printf("Matrix created with %lu nve\n", static_cast<unsigned long>(M.A.size()));
  LinAlg::Matrix<double> X;
  if (CSRStartBlock(T, starts, basis, &X, &error) != 0)
    ThrowScriptError("Error %s: %s\n", who, error.c_str());
  // Gives the chain a destructor, so its blocks are freed both after the table is pushed and when
  // CSRBlockChain or the push throws.
  struct Chain {
    BlockTriDiagonalMatrixType c;
    ~Chain() { FreeBlockTridiagonalMatrix(&c); }
  } chain;
  if (CSRBlockChain(M, X, n, &chain.c, &error) != 0) ThrowScriptError("Error %s: %s\n", who, error.c_str());
  LuaPushTable_BlockTriDiagonalMatrixType(L, &chain.c);
  return 1;
}

int CSRTridiagonalize(lua_State* L) {
  CSR* M = CheckCSR(L, 1);
  return BlockChain(L, *M, "Tovrin.CSRTridiagonalize");
}

int SparseBlockTri(lua_State* L) {
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const WaveFunctionType& basis = *LuaCheckWaveFunction(L, 5);
  // A local matrix, gone when the chain has been pushed: the run does the work of
  // OperatorToCSRMatrix followed by CSRTridiagonalize without leaving a matrix to the script.
  CSR M;
  FillOperatorMatrix(H, basis, &M, "Tovrin.SparseBlockTri");
  return BlockChain(L, M, "Tovrin.SparseBlockTri");
}

int SparseTri(lua_State* L) {
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const WaveFunctionType& start = *LuaCheckWaveFunction(L, 2);
  const WaveFunctionType& basis = *LuaCheckWaveFunction(L, 3);
  const auto n = CheckCount(L, 4);
  const char* who = "Tovrin.SparseTri";
  // FillOperatorMatrix compares the modes of H only with the basis, so the start state needs its
  // own check.
  LuaCheckSameModes(H, start, who);
  CSR M;
  FillOperatorMatrix(H, basis, &M, who);
  std::string error;
  if (CSRMatrixFitsBasis(M, basis, &error) != 0) ThrowScriptError("Error %s: %s\n", who, error.c_str());
  std::printf("Matrix created with %lu nve\n", static_cast<unsigned long>(M.A.size()));
  std::vector<double> x, a, b;
  WaveFunctionToVector(start, &x, basis);
  if (CSRLanczosChain(M, x, n, &a, &b, &error) != 0) ThrowScriptError("Error %s: %s\n", who, error.c_str());
  return 0;
}

int SparseOperator(lua_State* L) {
  const OperatorType& H = *LuaCheckOperator(L, 1);
  const WaveFunctionType& psi = *LuaCheckWaveFunction(L, 2);
  const char* who = "Tovrin.SparseOperator";
  // The start block filled below has the shape 6 by 2, with the 6 matching the determinants, so
  // other sizes are refused before any work is done.
  if (psi.N != 6)
    ThrowScriptError("Error %s: the wave function holds %u determinants; the fixed start block needs 6\n",
                     who, psi.N);
  CSR* M = PushCSR(L);
  FillOperatorMatrix(H, psi, M, who);
  std::string error;
  if (CSRMatrixFitsBasis(*M, psi, &error) != 0) ThrowScriptError("Error %s: %s\n", who, error.c_str());
  M->Print();
  LinAlg::Matrix<double> X;
  // Sizes the block before the 12 = 6 * 2 start values are written straight into its data.
  if (X.reserve(6, 2) != 0) ThrowScriptError("Error %s: out of memory\n", who);
  const double start[12] = {-1, 0, 3, 1, 1, 3, 2, 1, 1, 0, 0, 3};
  for (int k = 0; k < 12; ++k) X.data[k] = start[k];
  std::vector<LinAlg::Matrix<double>> alpha, beta, Q;
  unsigned steps = 4;
  if (BlockLanczos(*M, X, steps, kCSRBlockChainTolerance, alpha, beta, Q) != 0)
    ThrowScriptError("Error %s: the block Lanczos run failed\n", who);
  // Made after the Lanczos run, it captures steps by value and prints at most that many blocks,
  // fewer if the run delivered fewer.
  auto show = [steps](const char* title, const std::vector<LinAlg::Matrix<double>>& blocks) {
    std::printf("%s\n", title);
    for (unsigned k = 0; k < steps && k < blocks.size(); ++k) {
      blocks[k].print();
      std::printf("\n");
    }
  };
  show("A:", alpha);
  show("B:", beta);
  show("T:", Q);
  std::fflush(stdout);
  return 1;
}

}  // namespace

int LuaOperatorToCSRMatrix(lua_State* L) {
  return LuaCall(L, "Tovrin.OperatorToCSRMatrix", [L] { return OperatorToCSRMatrix(L); });
}
int LuaWriteDataToFile(lua_State* L) {
  return LuaCall(L, "Tovrin.WriteData", [L] { return WriteData(L); });
}
int LuaReadDataFromFile(lua_State* L) {
  return LuaCall(L, "Tovrin.ReadData", [L] { return ReadData(L); });
}
int LuaExport(lua_State* L) {
  return LuaCall(L, "Tovrin.Export", [L] { return Export(L); });
}
int LuaCSRTridiagonalize(lua_State* L) {
  return LuaCall(L, "Tovrin.CSRTridiagonalize", [L] { return CSRTridiagonalize(L); });
}
int LuaSparseBlockTridiagonalize(lua_State* L) {
  return LuaCall(L, "Tovrin.SparseBlockTri", [L] { return SparseBlockTri(L); });
}
int LuaSparseTridiagonalize(lua_State* L) {
  return LuaCall(L, "Tovrin.SparseTri", [L] { return SparseTri(L); });
}
int LuaSparseOperator(lua_State* L) {
  return LuaCall(L, "Tovrin.SparseOperator", [L] { return SparseOperator(L); });
}

// A null pair ends the list, as the Lua registration functions expect; an entry placed after it
// would be ignored.
const luaL_Reg CSRMatrix_meta[] = {{"__gc", DestroyCSR}, {nullptr, nullptr}};
const luaL_Reg CSRMatrixTovrin_functions[] = {{"OperatorToCSRMatrix", LuaOperatorToCSRMatrix},
                                              {"WriteData", LuaWriteDataToFile},
                                              {"ReadData", LuaReadDataFromFile},
                                              {"Export", LuaExport},
                                              {"CSRTridiagonalize", LuaCSRTridiagonalize},
                                              {"SparseBlockTri", LuaSparseBlockTridiagonalize},
                                              {"SparseTri", LuaSparseTridiagonalize},
                                              {"SparseOperator", LuaSparseOperator},
                                              {nullptr, nullptr}};
