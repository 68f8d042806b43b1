// Green's functions read from script tables and userdata: every kind in its scalar and block
// form, conversions into the kind a caller wants, and the tests for a Green's-function value.
#include "bindings/LuaGreensReaders.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockResponseFunction.h"
#include "greens/BlockStorage.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaComplex.h"
#include "script/LuaConvert.h"
#include "script/ScriptTypeNames.h"

namespace {

// Taken as the epsilon of a natural-impurity-orbital form, scalar or block, when its table holds
// no number under "epsilon".
constexpr double kDefaultEpsilon = 2.220446049250313e-13;
// Passed on unchanged, together with kChainThreshold, to ConvertResponsefunction whenever
// ReadTyped has to change the kind of a form.
constexpr double kSharpSplit = 2.2250738585072014e-305;
constexpr double kChainThreshold = 2.220446049250313e-14;

// The readers name a kind by a lower-case letter and ResponsefunctionType by an upper-case one, so
// letters pass through here on their way into a record. The inner cast is needed because toupper
// is undefined for a negative char.
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The kind letter (lower case) of a "type" string, or 0.
char KindLetter(const std::string& type) {
  // The match is exact and case-sensitive, so "tri" gives 0. Callers must test for 0 before using
  // the letter, because ReadOwn and KindName treat an unknown letter as 'n'.
  if (type == "Tri") return 't';
  if (type == "And") return 'a';
  if (type == "ListOfPoles") return 'l';
  if (type == "NaturalImpurityOrbital" || type == "Nat") return 'n';
  return 0;
}

// The way back from KindLetter, for messages. Both spellings of the natural-impurity-orbital kind
// come back as the long one, which also serves as the default.
const char* KindName(char letter) {
  switch (letter) {
    case 't':
      return "Tri";
    case 'a':
      return "And";
    case 'l':
      return "ListOfPoles";
    default:
      return "NaturalImpurityOrbital";
  }
}

// A form made by a reader, released unless handed on.
struct Form {
  // With block, the letter is the only record of what p really points to. Both must describe the
  // form exactly, or the destructor releases it as the wrong type.
  char letter;
  bool block;
  void* p = nullptr;
  Form(char l, bool b, void* form) : letter(l), block(b), p(form) {}
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  // The form is wrapped in a temporary record on the stack so that FreeResponsefunction can do the
  // release. A null p means that nothing was made yet or that the form was handed on, and then
  // nothing happens.
  ~Form() {
    if (p == nullptr) return;
    ResponsefunctionType R;
    R.Type = Upper(letter);
    R.IsBlock = block;
    R.Representation = p;
    FreeResponsefunction(&R);
  }
  // Clearing p is what hands over ownership: the destructor then leaves the form alone and the
  // caller has to free it.
  void* release() {
    void* out = p;
    p = nullptr;
    return out;
  }
};

// Anything but a table counts as length 0, so the size checks of the readers also refuse wrong
// types. Without the table test a string would pass with its byte count: "ab" would look like a
// list of two.
size_t RawLen(lua_State* L, int index) {
  return lua_istable(L, index) ? lua_rawlen(L, index) : 0;
}

// "type" as a string (a number in its string form); missing is thrown with that text.
std::string TypeString(lua_State* L, int index, const char* missing) {
  // lua_tostring turns a number into a string in the stack slot, not in the script's table. The
  // text is copied into a std::string before the pop, because Lua guarantees the pointer only
  // while the value is reachable.
  LuaField(L, index, "type");
  const int t = lua_type(L, -1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) {
    lua_pop(L, 1);
    ThrowScriptError("%s", missing);
  }
  std::string type = lua_tostring(L, -1);
  lua_pop(L, 1);
  return type;
}

// The test is on the Lua type itself, so a numeric string such as "0.5" is refused rather than
// converted.
double CheckMu(lua_State* L, int index, const char* missing) {
  LuaField(L, index, "mu");
  if (lua_type(L, -1) != LUA_TNUMBER) {
    lua_pop(L, 1);
    ThrowScriptError("%s", missing);
  }
  const double mu = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return mu;
}

// "name": nil the empty name, a string or number cut to 255 characters, else bad is thrown.
void ReadName(lua_State* L, int index, char* name, const char* bad) {
  // The buffer behind name must hold at least 256 characters, since the bound below is fixed and
  // not taken from the caller. The name is copied before the final pop, while the Lua string is
  // still on the stack.
  LuaField(L, index, "name");
  const int t = lua_type(L, -1);
  if (t == LUA_TNIL) {
    name[0] = 0;
  } else if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    std::snprintf(name, 256, "%s", lua_tostring(L, -1));
  } else {
    lua_pop(L, 1);
    ThrowScriptError("%s", bad);
  }
  lua_pop(L, 1);
}

// A value of another type is not an error here: epsilon = "1e-8" gives the fallback, just as a
// missing field does.
double OptionalNumber(lua_State* L, int index, const char* key, double fallback) {
  LuaField(L, index, key);
  const double x = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
  lua_pop(L, 1);
  return x;
}

// Entry k of the table at index, read as an array of numbers.
std::vector<double> NumberList(lua_State* L, int index, int k) {
  // The entry is fetched raw, so an __index metamethod on the outer table is not asked. The
  // absolute position from lua_gettop stays valid if the array reader pushes values of its own.
  lua_rawgeti(L, index, k);
  std::vector<double> values = luaL_checkarray_double(L, lua_gettop(L));
  lua_pop(L, 1);
  return values;
}

double NumberAt(lua_State* L, int index, int k, const char* what) {
  lua_rawgeti(L, index, k);
  if (lua_type(L, -1) != LUA_TNUMBER) ThrowScriptError("%s", what);
  const double x = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return x;
}

// One element of a block: a number or a Complex value; anything else is refused.
std::complex<double> Element(lua_State* L, int index, bool* complex) {
  // The flag is set but never cleared, so a caller can pass one flag through many blocks and learn
  // at the end whether a Complex value occurred anywhere. The type decides, not the value: a
  // Complex with imaginary part 0 sets it too.
  Complex16 z{0, 0};
  if (lua_type(L, index) == LUA_TNUMBER) return {lua_tonumber(L, index), 0};
  if (LuaIsComplex(L, index, &z)) {
    *complex = true;
    return {z.re, z.im};
  }
  ThrowScriptError("Error in reading complex table\n");
}

// Block i (1-based) of n x n at the stack top into complex storage dst.
void ReadBlock(lua_State* L, uint32_t n, size_t i, double* dst, bool* complex, const char* what) {
  // The size is checked row by row before a row's elements are read, so a ragged block cannot be
  // stored. A row that is not a table has length 0 and fails the same check.
  const int block = lua_gettop(L);
  const size_t rows = RawLen(L, block);
  if (rows != n)
    ThrowScriptError(
        "Errorr reading Greens function as %s, but all blocks must be equal in size. BlockSize (%d), size at "
        "i=%d is %d",
        what, static_cast<int>(n), static_cast<int>(i), static_cast<int>(rows));
  for (uint32_t r = 1; r <= n; ++r) {
    lua_rawgeti(L, block, r);
    const size_t cols = RawLen(L, -1);
    if (cols != n)
      ThrowScriptError(
          "Errorr reading Greens function as %s, but all blocks must be equal in size. BlockSize (%d), size "
          "at "
          "i=%d j=%d is %d",
          what, static_cast<int>(n), static_cast<int>(i), static_cast<int>(r), static_cast<int>(cols));
    for (uint32_t c = 1; c <= n; ++c) {
      lua_rawgeti(L, -1, c);
      // Elements are stored row by row. For n = 2, row 2 and column 1 go to position (2 - 1) * 2 +
      // 0 = 2. The storage is always filled as complex here; the callers reduce it to real
      // afterwards if the flag stayed false.
      SetBlockValue(dst, 1, (r - 1) * n + (c - 1), Element(L, -1, complex));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

// The blocks 1..count of the list at the stack top, block k into dst + k * step.
void ReadBlocks(lua_State* L, size_t count, uint32_t n, double* dst, bool* complex, const char* what) {
  // The list must be the top of the stack, and it is left there for the caller to pop.
  const int list = lua_gettop(L);
  // The distance in doubles from one complex block to the next. One factor is widened to size_t
  // first so that n * n is not computed in 32 bits.
  const size_t step = BlockDoubles(static_cast<size_t>(n) * n, 1);
  for (size_t k = 0; k < count; ++k) {
    lua_rawgeti(L, list, static_cast<lua_Integer>(k + 1));
    ReadBlock(L, n, k + 1, dst + k * step, complex, what);
    lua_pop(L, 1);
  }
}

// ---- Scalar forms -----------------------------------------------------------------------

template <class Levels, int (*Init)(Levels*)>
Levels* ReadScalarLevels(lua_State* L, int index, bool star) {
  // Serves chain and star alike: the template arguments pick the record and its initialiser, and
  // star picks only the message texts, so the two must agree.
  if (RawLen(L, index) != 2)
    ThrowScriptError(
        "Error a Green's function represented as %s should be a list of two lists "
        "{{a0,a1,a2,...,an},{b0,b1,b2,...,bn-1}}",
        star ? "a Anderson matrix" : "a tri-diagonal matrix");
  const double mu =
      CheckMu(L, index,
              star ? "Reading Green's function represented as an Anderson matrix without mu defined"
                   : "Reading Green's function represented as a tri-diagonal matrix without mu defined");
  char name[256];
  ReadName(L, index, name,
           star ? "Reading Green's function represented as an Anderson matrix without name defined"
                : "Reading Green's function represented as a tri-diagonal matrix without name defined");
  const std::vector<double> a = NumberList(L, index, 1);
  // This test has to come before the subtraction below, because size() - 1 of an empty vector
  // would wrap round to a huge number.
  if (a.empty()) ThrowScriptError("Errorr reading Greens function with lenght of a equal to zero");
  // Entry a[0] is the constant part, so N counts the levels after it. {{0, 1, 2}, {0.5, 0.3}}
  // gives N = 2 with one entry of b for each level.
  const size_t N = a.size() - 1;
  const std::vector<double> b = NumberList(L, index, 2);
  if (b.size() != N)
    ThrowScriptError("Error Reading %s. Length of a (%d) should be one more than length of b (%d)",
                     star ? "Andeson matrix" : "List of poles", static_cast<int>(N + 1),
                     static_cast<int>(b.size()));
  // A table of the constant part alone is a form of no weight: one level that nothing reaches.
  std::unique_ptr<Levels> M(new Levels{});
  // N in the record must be set before Init is called, since the record is all that Init receives
  // to size the arrays from.
  M->N = static_cast<uint32_t>(N > 0 ? N : 1);
  if (Init(M.get()) != 0) ThrowScriptError("Error reading Green's function: out of memory\n");
  std::snprintf(M->name, sizeof M->name, "%s", name);
  for (size_t k = 0; k <= N; ++k) M->a[k] = a[k];
  for (size_t k = 0; k < N; ++k) M->b[k] = b[k];
  // The loops above wrote only a[0] in this case, so the single added level is filled here. The
  // table {{3}, {}} becomes N = 1, a = {3, 0} and b = {0}.
  if (N == 0) {
    M->a[1] = 0;
    M->b[0] = 0;
  }
  M->mu = mu;
  return M.release();
}

// Reads the flat layout {{a0, energies}, {weights}}. The weights are taken as squares already and
// stored without squaring them again.
ListOfPoles* ReadScalarPoles(lua_State* L, int index) {
  if (RawLen(L, index) != 2)
    ThrowScriptError(
        "Error a list of pole should be a list of two lists {{a0,a1,a2,...,an},{b1^2,b2^2,...,bn^2}}");
  const double mu = CheckMu(L, index, "Reading List of poles without mu defined");
  char name[256];
  ReadName(L, index, name, "Reading List of poles without name defined");
  // A missing list, an empty one and one with only the constant part are refused before the
  // numbers are read. So, unlike a chain or star table, a pole list cannot consist of the constant
  // part alone, and N below is at least 1.
  lua_rawgeti(L, index, 1);
  const size_t length = RawLen(L, -1);
  lua_pop(L, 1);
  if (length == 0) ThrowScriptError("Errorr reading Greens function with lenght of a equal to zero");
  if (length == 1) ThrowScriptError("Errorr reading Greens function with lenght of a equal to one");
  const std::vector<double> a = NumberList(L, index, 1);
  const size_t N = a.size() - 1;
  const std::vector<double> w = NumberList(L, index, 2);
  if (w.size() != N)
    ThrowScriptError("Error Reading List of poles. Length of a (%d) should be one more than length of b (%d)",
                     static_cast<int>(N + 1), static_cast<int>(w.size()));
  std::unique_ptr<ListOfPoles> P(new ListOfPoles{});
  P->N = static_cast<uint32_t>(N);
  if (InitListOfPoles(P.get()) != 0) ThrowScriptError("Error reading Green's function: out of memory\n");
  std::snprintf(P->name, sizeof P->name, "%s", name);
  // The constant part is stored apart in a0, so the energies move down by one. {{0, -1, 1}, {0.5,
  // 0.25}} gives a0 = 0, a = {-1, 1} and b = {0.5, 0.25}.
  for (size_t k = 0; k < N; ++k) {
    P->a[k] = a[k + 1];
    P->b[k] = w[k];
  }
  P->a0 = a[0];
  P->mu = mu;
  return P.release();
}

// The table at index as a form of kind want (lower case); with levelKey, a chain or star table of
// the constant part alone is refused as the chain levelKey of a natural-impurity-orbital form.
void* ReadTyped(lua_State* L, int index, char want, bool block, const char* levelKey = nullptr);

// The val or con chain of a natural-impurity-orbital table. The field is read once, so that the
// value checked is the value read, whatever a metamethod answers; with level, the chain must have
// a level for the form to start from.
template <class Chain>
Chain* ReadPart(lua_State* L, int index, const char* key, bool block, bool level) {
  // The field stays on the stack until the chain is read, which keeps the table alive even when a
  // metamethod created it just for this access. Since 't' is asked for, the part may also be given
  // as another kind that ReadTyped can convert into a chain.
  LuaField(L, index, key);
  if (!lua_istable(L, -1))
    ThrowScriptError("Error Green's function of format NaturalImpurityOrbital should have a field %s", key);
  Chain* chain = static_cast<Chain*>(ReadTyped(L, lua_gettop(L), 't', block, level ? key : nullptr));
  lua_pop(L, 1);
  return chain;
}

// Builds the form from its two chains and the pair {a0, b0}, then works out the couplings that mix
// the first levels of both chains. Each chain sits in a Form guard, so an error in any later field
// releases what was already read.
BADoubleTriDiagonalMatrixType* ReadScalarForm(lua_State* L, int index) {
  Form val('t', false, ReadPart<TriDiagonalMatrixType>(L, index, "val", false, true));
  Form con('t', false, ReadPart<TriDiagonalMatrixType>(L, index, "con", false, true));
  lua_rawgeti(L, index, 1);
  if (!lua_istable(L, -1))
    ThrowScriptError(
        "Error Green's function of format NaturalImpurityOrbital should have the table {a0, b0} at position "
        "1");
  const int first = lua_gettop(L);
  const char* bad =
      "Error Green's function of format NaturalImpurityOrbital should have the table {a0, b0} at position 1";
  const double a0 = NumberAt(L, first, 1, bad), b0 = NumberAt(L, first, 2, bad);
  lua_pop(L, 1);
  const double mu = CheckMu(L, index, "Reading NaturalImpurityOrbital matrix without mu defined");
  std::unique_ptr<BADoubleTriDiagonalMatrixType> B(new BADoubleTriDiagonalMatrixType{});
  ReadName(L, index, B->name, "Reading NaturalImpurityOrbital matrix without name correctly defined");
  B->Epsilon = OptionalNumber(L, index, "epsilon", kDefaultEpsilon);
  B->mu = mu;
  B->a0 = a0;
  B->b0 = b0;
  const TriDiagonalMatrixType& v = *static_cast<TriDiagonalMatrixType*>(val.p);
  const TriDiagonalMatrixType& c = *static_cast<TriDiagonalMatrixType*>(con.p);
  // A chain of one level has no second coupling: it is taken as 0.
  const double vb1 = v.N >= 2 ? v.b[1] : 0, cb1 = c.N >= 2 ? c.b[1] : 0;
  // The pair (v.b[0], c.b[0]) and its perpendicular (c.b[0], -v.b[0]) are used as two new
  // directions; neither is normalised here. With v.b[0] = 0.6, c.b[0] = 0.8, v.a[1] = -1 and
  // c.a[1] = 1 this gives acvB = 0.28, acvA = -0.28 and acvBA = -0.96.
  B->acvB = v.b[0] * v.b[0] * v.a[1] + c.b[0] * c.b[0] * c.a[1];
  B->acvA = v.b[0] * v.b[0] * c.a[1] + c.b[0] * c.b[0] * v.a[1];
  B->acvBA = v.b[0] * c.b[0] * (v.a[1] - c.a[1]);
  // The second coupling of each chain is split over the same two directions, which is where the
  // minus sign of bcA0 comes from.
  B->bvB0 = v.b[0] * vb1;
  B->bcB0 = c.b[0] * cb1;
  B->bvA0 = c.b[0] * vb1;
  B->bcA0 = -v.b[0] * cb1;
  // These assignments take over the arrays of the chains along with their records. That is why the
  // guards are released and only the outer records are deleted: a full release would free arrays
  // that B now uses. Nothing after this point can throw.
  B->val = v;
  B->con = c;
  delete static_cast<TriDiagonalMatrixType*>(val.release());
  delete static_cast<TriDiagonalMatrixType*>(con.release());
  return B.release();
}

// ---- Block forms ------------------------------------------------------------------------

// The parts in which a block chain and a block star differ when read.
int InitLevels(BlockTriDiagonalMatrixType* M) {
  // The overloads from here to MakeReal let ReadBlockLevels be written once, with the record type
  // choosing the call. A result other than 0 means failure.
  return InitBlockTridiagonalMatrix(M);
}
int InitLevels(BlockAndersonMatrixType* S) {
  return InitBlockAndersonMatrix(S);
}
// A chain takes complex blocks in AComplex and BComplex, whereas a star takes them in A and B. The
// reader writes through these overloads and need not know the difference.
double* ComplexA(BlockTriDiagonalMatrixType* M) {
  return M->AComplex;
}
double* ComplexA(BlockAndersonMatrixType* S) {
  return S->A;
}
double* ComplexB(BlockTriDiagonalMatrixType* M) {
  return M->BComplex;
}
double* ComplexB(BlockAndersonMatrixType* S) {
  return S->B;
}
int MakeReal(BlockTriDiagonalMatrixType* M) {
  return ComplexBlockTridiagonalMatrixToReal(M);
}
int MakeReal(BlockAndersonMatrixType* S) {
  return ComplexBlockAndersonMatrixToReal(S);
}

// What ReadBlockLevels cannot derive from its record type. The letter ends up in the guard that
// frees the record, so it must belong to the same kind as the template argument.
struct LevelTexts {
  char letter;
  const char* what;      // in the block size messages
  const char* twoLists;  // the table is not {A, B}
  const char* form;      // in the A length message
  const char* mu;        // mu missing
  const char* name;      // name of a wrong kind
};

// Goes with BlockTriDiagonalMatrixType; ReadOwn makes the pairing.
const LevelTexts kChainTexts{'t',
                             "block tridiagonal matrix",
                             "Error a tridiagonal matrix should be a list of two lists "
                             "{{A0,A1,...,An+1},{B0,B1,...,Bn}}, with A and B "
                             "matrices and A Hermitian",
                             "Block list of poles",
                             "Reading Block tridiagonal matrix without mu defined",
                             "Reading Block tridiagonal matrix without name correctly defined"};
// Goes with BlockAndersonMatrixType.
const LevelTexts kStarTexts{
    'a',
    "block Anderson matrix",
    "Error an Anderson matrix should be a list of two lists {{A0,A1,...,An+1},{B0,B1,...,Bn}}, with A and B "
    "matrices and A Hermitian",
    "Block Anderson Matrix",
    "Reading Block Anderson matrix without mu defined",
    "Reading Block Anderson matrix without name correctly defined"};

// A block chain or star: {A0..AN}, {B0..B(N-1)}, read complex and made real when no element is
// a Complex value.
template <class Record>
Record* ReadBlockLevels(lua_State* L, int index, const LevelTexts& t) {
  if (RawLen(L, index) != 2) ThrowScriptError("%s", t.twoLists);
  // The B list is read first because it fixes both sizes: its length is N and the row count of its
  // first block is the block size. All other blocks, those of A included, are then measured
  // against these.
  lua_rawgeti(L, index, 2);
  const size_t N = RawLen(L, -1);
  if (N == 0) ThrowScriptError("Errorr reading Greens function with lenght of b equal to zero");
  lua_rawgeti(L, -1, 1);
  const uint32_t n = static_cast<uint32_t>(RawLen(L, -1));
  lua_pop(L, 1);
  std::unique_ptr<Record> M(new Record{});
  // The guard starts empty because an unfinished record must not go through the full release.
  // Until the initialisation succeeds the unique_ptr owns the bare record, and after that the
  // guard owns record and storage.
  Form guard(t.letter, true, nullptr);
  M->N = static_cast<uint32_t>(N);
  M->BlockSize = n;
  // Storage is requested as complex because whether a Complex value occurs is known only after the
  // last block. N, BlockSize and this flag must all be set before InitLevels.
  M->QComplex = 1;
  if (InitLevels(M.get()) != 0) ThrowScriptError("Error reading Green's function: out of memory\n");
  Record* C = M.release();
  guard.p = C;
  bool complex = false;
  ReadBlocks(L, N, n, ComplexB(C), &complex, t.what);
  lua_pop(L, 1);
  lua_rawgeti(L, index, 1);
  const size_t NA = RawLen(L, -1);
  // Two blocks in B need three in A: the constant block and one for each level.
  if (NA != N + 1)
    ThrowScriptError(
        "Errorr reading Greens function in form of %s length of A(%d) should be one larger then length of "
        "B(%d)",
        t.form, static_cast<int>(NA), static_cast<int>(N));
  ReadBlocks(L, N + 1, n, ComplexA(C), &complex, t.what);
  lua_pop(L, 1);
  // Decided only after both lists are read: a single Complex element in A or B keeps the whole
  // form complex.
  if (!complex) MakeReal(C);
  C->mu = CheckMu(L, index, t.mu);
  ReadName(L, index, C->name, t.name);
  // The pointer returned by release is dropped on purpose, since C holds the same one. Before this
  // line a bad mu or name still frees the form through the guard.
  guard.release();
  return C;
}

// Weights are read before the first list because they fix N and the block size, as for a block
// chain. The energies are plain numbers, and only the weights and the constant part are matrices.
BlockListOfPoles* ReadBlockPoles(lua_State* L, int index) {
  const char* what = "block list of poles";
  if (RawLen(L, index) != 2)
    ThrowScriptError(
        "Error a list of poles should be a list of two lists {{a1,a2,...,an+1},{b1^2,b2^2,...,bn^2}}, with b "
        "matrices and a1 optionally a matrix");
  lua_rawgeti(L, index, 2);
  const size_t N = RawLen(L, -1);
  if (N == 0) ThrowScriptError("Errorr reading Greens function with lenght of b equal to zero");
  lua_rawgeti(L, -1, 1);
  const uint32_t n = static_cast<uint32_t>(RawLen(L, -1));
  lua_pop(L, 1);
  std::unique_ptr<BlockListOfPoles> P(new BlockListOfPoles{});
  Form guard('l', true, nullptr);
  P->N = static_cast<uint32_t>(N);
  P->BlockSize = n;
  P->QComplex = 1;
  if (InitBlockListOfPoles(P.get()) != 0) ThrowScriptError("Error reading Green's function: out of memory\n");
  guard.p = P.release();
  // A typed alias of the guarded pointer; the guard remains the owner until the return.
  auto* C = static_cast<BlockListOfPoles*>(guard.p);
  bool complex = false;
  const int weights = lua_gettop(L);
  for (size_t k = 0; k < N; ++k) {
    lua_rawgeti(L, weights, static_cast<lua_Integer>(k + 1));
    ReadBlock(L, n, k + 1, BlockListOfPolesWeight(*C, k), &complex, what);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_rawgeti(L, index, 1);
  const int first = lua_gettop(L);
  const size_t NA = RawLen(L, first);
  if (NA != N + 1)
    ThrowScriptError("Error Reading List of poles. Length of a (%d) should be one more than length of b (%d)",
                     static_cast<int>(NA), static_cast<int>(N));
  lua_rawgeti(L, first, 1);
  Complex16 z{0, 0};
  // A single value for the constant part stands for that value times the unit matrix. z is only
  // needed for the test, since Element reads the value again and updates the flag.
  if (lua_type(L, -1) == LUA_TNUMBER || LuaIsComplex(L, -1, &z)) {
    const std::complex<double> x = Element(L, -1, &complex);
    // Only the diagonal is written: for n = 2 these are positions 0 and 3.
    for (uint32_t i = 0; i < n; ++i) SetBlockValue(C->a0, 1, static_cast<size_t>(i) * n + i, x);
  } else {
    const size_t rows = RawLen(L, -1);
    if (rows != n)
      ThrowScriptError(
          "Errorr reading Greens function as block list of poles, but all blocks must be equal in size. "
          "BlockSize "
          "(%d), size of a0 is %d",
          static_cast<int>(n), static_cast<int>(rows));
    // A full matrix is read as in ReadBlock, but with messages that name a0 in place of a block
    // number.
    for (uint32_t r = 1; r <= n; ++r) {
      lua_rawgeti(L, -1, r);
      const size_t cols = RawLen(L, -1);
      if (cols != n)
        ThrowScriptError(
            "Errorr reading Greens function as block list of poles, but all blocks must be equal in size. "
            "BlockSize (%d), size of a0(%d) is %d",
            static_cast<int>(n), static_cast<int>(r), static_cast<int>(cols));
      for (uint32_t c = 1; c <= n; ++c) {
        lua_rawgeti(L, -1, c);
        SetBlockValue(C->a0, 1, (r - 1) * n + (c - 1), Element(L, -1, &complex));
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  // Entry 1 was the constant part, so pole k is at entry k + 2. In {{A0, -1, 1}, {W1, W2}} pole 0
  // has energy -1 from entry 2 and pole 1 has energy 1 from entry 3. A Complex energy is refused.
  for (size_t k = 0; k < N; ++k)
    BlockListOfPolesEnergy(*C, k) = NumberAt(
        L, first, static_cast<int>(k + 2), "Error Reading List of poles: the pole energies must be numbers");
  lua_pop(L, 1);
  // Has to wait until the constant part is read as well, because a Complex value there also makes
  // the form complex.
  if (!complex && MakeComplexBlockListOfPolesReal(C) != 0)
    ThrowScriptError("Error reading Green's function: out of memory\n");
  C->mu = CheckMu(L, index, "Reading List of poles without mu defined");
  ReadName(L, index, C->name, "Reading List of poles without name correctly defined");
  return static_cast<BlockListOfPoles*>(guard.release());
}

using MatrixGuard = std::unique_ptr<CompactMatrixType, void (*)(CompactMatrixType*)>;

// Entry k of [1] of a block natural-impurity-orbital table: a matrix of the script's own.
void ReadCopiedMatrix(lua_State* L, int list, int k, CompactMatrixType* out) {
  // The caller changes A0 in place, so it needs a matrix independent of the script's. A view still
  // belongs to its owner and is left alone, while a matrix made for this call is freed once
  // copied. The copy's result is kept until after that, so a failed copy does not leak it.
  lua_rawgeti(L, list, k);
  CompactMatrixType* M = luaL_checkCompactMatrix(L, lua_gettop(L));
  const bool view = M->NotOwned;
  const int failed = CompactMatrixCopy(*M, out);
  if (!view) FreeCompactMatrixIncludingPointer(M);
  lua_pop(L, 1);
  if (failed != 0) ThrowScriptError("Error reading Green's function: out of memory\n");
}

// Reads the chains, A0 and B0, then folds the constant blocks of the chains and B0 itself into A0
// and the first couplings. The finished form therefore has its chains attached directly to the
// onsite matrix, and B0 is dropped at the end.
BlockNaturalImpurityOrbitalMatrixType* ReadBlockForm(lua_State* L, int index) {
  Form val('t', true, ReadPart<BlockTriDiagonalMatrixType>(L, index, "val", true, false));
  Form con('t', true, ReadPart<BlockTriDiagonalMatrixType>(L, index, "con", true, false));
  lua_rawgeti(L, index, 1);
  if (!lua_istable(L, -1))
    ThrowScriptError(
        "Error Green's function of format NaturalImpurityOrbital should have the table {A0, B0} at position "
        "1");
  const int list = lua_gettop(L);
  MatrixGuard A0(new CompactMatrixType{}, FreeCompactMatrixIncludingPointer);
  MatrixGuard B0(new CompactMatrixType{}, FreeCompactMatrixIncludingPointer);
  ReadCopiedMatrix(L, list, 1, A0.get());
  ReadCopiedMatrix(L, list, 2, B0.get());
  lua_pop(L, 1);
  auto* v = static_cast<BlockTriDiagonalMatrixType*>(val.p);
  auto* c = static_cast<BlockTriDiagonalMatrixType*>(con.p);
  // A0 sets the size that B0 and both chains must match. All checks come before the products
  // below, which rely on equal sizes.
  const uint32_t n = A0->Ni;
  if (A0->Ni != A0->Nj)
    ThrowScriptError(
        "Reading NaturalImpurityOrbital matrix A0 is not quadratic\n Number of rows   %d\n Number of columns "
        "%d",
        static_cast<int>(A0->Ni), static_cast<int>(A0->Nj));
  if (n != v->BlockSize)
    ThrowScriptError(
        "Reading NaturalImpurityOrbital matrix A0 (%d) has different dimension from matrix val (%d)",
        static_cast<int>(n), static_cast<int>(v->BlockSize));
  if (n != c->BlockSize)
    ThrowScriptError(
        "Reading NaturalImpurityOrbital matrix A0 (%d) has different dimension from matrix con (%d)",
        static_cast<int>(n), static_cast<int>(c->BlockSize));
  if (B0->Ni != n || B0->Nj != n)
    ThrowScriptError("Reading NaturalImpurityOrbital matrix B0 is %d x %d, but A0 is %d x %d",
                     static_cast<int>(B0->Ni), static_cast<int>(B0->Nj), static_cast<int>(n),
                     static_cast<int>(n));
  // The constant blocks of the chains move into the onsite matrix through B0.
  for (BlockTriDiagonalMatrixType* chain : {v, c}) {
    // A view on the chain's own memory, so the block may be cleared only after the product is
    // made. For real 1 x 1 blocks with A0 = 1, B0 = 2 and chain constants 0.5 and -0.25, A0
    // becomes 1 + 2 - 1 = 2.
    const CompactMatrixType chainA0 = BlockMatrixView(BlockTriDiagonalABlock(*chain, 0), n, chain->QComplex);
    CompactMatrixType moved;
    if (CompactMatrixMultiply3('*', 'N', 'T', B0.get(), &chainA0, B0.get(), &moved) != 0)
      ThrowScriptError("Error reading Green's function: a matrix product failed\n");
    // A real A0 has no room for imaginary parts, so it is made complex before a complex product is
    // added.
    if (moved.IsComplex && !A0->IsComplex) MakeCompactRealMatrixComplex(A0.get());
    const int added = CompactMatrixAdd(A0.get(), &moved);
    // Freed before the result of the sum is tested, so that the throw does not leak the product.
    FreeCompactMatrix(&moved);
    if (added != 0) ThrowScriptError("Error reading Green's function: a matrix sum failed\n");
    // The constant part now lives in A0; left in the chain as well, it would be counted twice.
    std::memset(BlockTriDiagonalABlock(*chain, 0), 0, BlockTriDiagonalBlockDoubles(*chain) * sizeof(double));
  }
  // The first coupling of each chain is replaced by its product with B0: for 1 x 1 blocks, 0.6
  // with B0 = 2 becomes 1.2.
  for (BlockTriDiagonalMatrixType* chain : {c, v}) {
    // A complex B0 makes the product complex, and the product is copied back into the chain's
    // block, so the chain must be complex first. The view below is taken after this step because
    // the conversion changes which storage is in use.
    if (B0->IsComplex && !chain->QComplex && RealBlockTridiagonalMatrixToComplex(chain) != 0)
      ThrowScriptError("Error reading Green's function: out of memory\n");
    const CompactMatrixType chainB0 = BlockMatrixView(BlockTriDiagonalBBlock(*chain, 0), n, chain->QComplex);
    CompactMatrixType product;
    if (CompactMatrixMultiply('N', 'N', &chainB0, B0.get(), &product) != 0)
      ThrowScriptError("Error reading Green's function: a matrix product failed\n");
    // A real chain times a real B0 stays real; the sizes agree.
    std::memcpy(BlockTriDiagonalBBlock(*chain, 0), product.Data,
                BlockTriDiagonalBlockDoubles(*chain) * sizeof(double));
    FreeCompactMatrix(&product);
  }
  std::unique_ptr<BlockNaturalImpurityOrbitalMatrixType> F(new BlockNaturalImpurityOrbitalMatrixType{});
  F->mu = CheckMu(L, index, "Reading NaturalImpurityOrbital matrix without mu defined");
  ReadName(L, index, F->name, "Reading NaturalImpurityOrbital matrix without name correctly defined");
  F->epsilon = OptionalNumber(L, index, "epsilon", kDefaultEpsilon);
  F->BlockSize = n;
  // Chains and onsite matrix of one kind.
  const bool complex = v->QComplex || c->QComplex || A0->IsComplex;
  // One complex part is enough to convert the others, because F carries a single QComplex flag for
  // the whole form. For example, a complex con with a real val and a real A0 turns both of those
  // complex.
  for (BlockTriDiagonalMatrixType* chain : {v, c})
    if (complex && !chain->QComplex && RealBlockTridiagonalMatrixToComplex(chain) != 0)
      ThrowScriptError("Error reading Green's function: out of memory\n");
  if (complex && !A0->IsComplex && MakeCompactRealMatrixComplex(A0.get()) != 0)
    ThrowScriptError("Error reading Green's function: out of memory\n");
  F->QComplex = complex ? 1 : 0;
  // As in the scalar form, the chains' storage passes to F, so only their outer records are
  // deleted.
  F->val = *v;
  F->con = *c;
  delete static_cast<BlockTriDiagonalMatrixType*>(val.release());
  delete static_cast<BlockTriDiagonalMatrixType*>(con.release());
  // F takes over the matrix data. The record behind A0 is reset straight after, so its guard frees
  // an empty matrix and not the data F now holds.
  F->A0 = *A0;
  *A0 = CompactMatrixType{};
  // From here on the parts belong together, and a failure below releases the whole form at once.
  Form guard('n', true, F.release());
  // Needs val and con in place, because the remaining parts of the form are made from them.
  if (SetTMTFromValandConInBlockNaturalImpurityOrbitalMatrixType(
          static_cast<BlockNaturalImpurityOrbitalMatrixType*>(guard.p)) != 0)
    ThrowScriptError("Error reading Green's function: the natural orbitals could not be made\n");
  return static_cast<BlockNaturalImpurityOrbitalMatrixType*>(guard.release());
}

// The table at index read as its own kind, a new form.
void* ReadOwn(lua_State* L, int index, char letter, bool block) {
  // The cast to void* gives both arms of each conditional a common type, since the scalar and
  // block records are unrelated. An unknown letter would land in the default, so callers rule out
  // 0 first.
  switch (letter) {
    case 't':
      return block ? static_cast<void*>(ReadBlockLevels<BlockTriDiagonalMatrixType>(L, index, kChainTexts))
                   : ReadScalarLevels<TriDiagonalMatrixType, InitTriDiagonalMatrix>(L, index, false);
    case 'a':
      return block ? static_cast<void*>(ReadBlockLevels<BlockAndersonMatrixType>(L, index, kStarTexts))
                   : ReadScalarLevels<AndersonMatrixType, InitAndersonMatrix>(L, index, true);
    case 'l':
      return block ? static_cast<void*>(ReadBlockPoles(L, index)) : ReadScalarPoles(L, index);
    default:
      return block ? static_cast<void*>(ReadBlockForm(L, index)) : ReadScalarForm(L, index);
  }
}

// Converted from its own kind.
void* ReadTyped(lua_State* L, int index, char want, bool block, const char* levelKey) {
  // A negative index would point elsewhere as soon as a field is pushed, so it is made absolute
  // first.
  index = lua_absindex(L, index);
  if (!lua_istable(L, index)) ThrowScriptError("Error Green's function should be represented by a table");
  const std::string type = TypeString(L, index, "Error Reading Green's function without type declaration.");
  const char have = KindLetter(type);
  if (have == 0) ThrowScriptError("Errorr reading Greens function of unknown type (%s)", type.c_str());
  // Only the raw length of the first list is looked at: {{3}, {}} has length 1 and is refused.
  // Otherwise ReadScalarLevels would accept it and add an empty level. Pole lists need no test
  // here, as their own reader refuses a lone constant.
  if (levelKey != nullptr && (have == 't' || have == 'a')) {
    lua_rawgeti(L, index, 1);
    const bool constantOnly = RawLen(L, -1) == 1;
    lua_pop(L, 1);
    if (constantOnly)
      ThrowScriptError(
          "Error Green's function of format NaturalImpurityOrbital: the chain %s needs at least one level",
          levelKey);
  }
  if (have == want) return ReadOwn(L, index, want, block);
  // Only the scalar form stops here; a block natural-impurity-orbital table goes on to the
  // conversion below.
  if (!block && have == 'n')
    ThrowScriptError("Error reading Green's function: a NaturalImpurityOrbital table cannot be read as %s",
                     KindName(want));
  // The source form is needed only for the conversion, and its guard releases it on success and on
  // failure alike. R merely borrows the pointer and is never freed itself.
  Form source(have, block, ReadOwn(L, index, have, block));
  ResponsefunctionType R;
  R.Type = Upper(have);
  R.IsBlock = block;
  R.Representation = source.p;
  ResponsefunctionType* C = ConvertResponsefunction(&R, Upper(want), kSharpSplit, kChainThreshold);
  if (C == nullptr || C->Representation == nullptr) {
    FreeResponsefunctionIncludingOriginalPointer(C);
    ThrowScriptError("Error reading Green's function: the %s table could not be converted into %s\n",
                     type.c_str(), KindName(want));
  }
  // The form is taken out of the converted record before that record is freed; without the null
  // assignment the caller would receive a released form.
  void* out = C->Representation;
  C->Representation = nullptr;
  FreeResponsefunctionIncludingOriginalPointer(C);
  return out;
}

}  // namespace

// Ownership depends on the argument. For a userdata the result is the record inside it, which the
// caller must not delete; for a table it is a new record that the caller has to release.
ResponsefunctionType* luaL_checkResponsefunction(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (void* u = luaL_testudata(L, index, kResponseFunctionTypeName)) {
    // Only a userdata that a finaliser has emptied (and a script has kept alive after it) holds
    // no form; its record lives inside the userdata and must never reach the release of a
    // table's record, which deletes a formless record.
    auto* R = static_cast<ResponsefunctionType*>(u);
    if (R->Representation == nullptr)
      ThrowScriptError(
          "Error Green's function: the ResponseFunction userdata holds no form (it was finalised)");
    LuaBorrow(L, index);  // held until the call ends, whatever script code run meanwhile drops
    return R;
  }
  if (!lua_istable(L, index))
    ThrowScriptError(
        "Error Green's function should be represented by a table or udata of \"ResponseFunction_type\"");
  std::vector<double> grid;
  // An absent grid is fine, but any other value that is not a table is an error. It is read into a
  // vector first, so an error further down leaves nothing to free.
  LuaField(L, index, "SuggestedGrid");
  if (lua_istable(L, -1)) {
    grid = luaL_checkarray_double(L, lua_gettop(L));
  } else if (!lua_isnil(L, -1)) {
    ThrowScriptError("Error reading Green's function: \"SuggestedGrid\" should be an table of doubles.");
  }
  lua_pop(L, 1);
  lua_rawgeti(L, index, 1);
  // Catches a missing first list as well as an empty one, since both have length 0.
  if (RawLen(L, -1) == 0) ThrowScriptError("Error reading Green's function the length of the table is 0");
  // The first entry of the first list decides between scalar and block: in {{0, 1}, {0.5}} it is a
  // number and the form is scalar, while in {{A0, A1}, {B0}} it is a table and the form is a block
  // one.
  lua_rawgeti(L, -1, 1);
  const bool block = lua_istable(L, -1);
  lua_pop(L, 2);
  const std::string type =
      TypeString(L, index, "Error Reading Green's function without valid type declaration.");
  const char letter = KindLetter(type);
  if (letter == 0)
    ThrowScriptError(
        "Errorr reading Greens function of unknown type (%s)\nAllowed "
        "are:\nTri\nAnd\nNaturalImpurityOrbital\nListOfPoles",
        type.c_str());
  // A scalar pole list with a grid is read as usual: the grid only travels with the record.
  Form form(letter, block, ReadOwn(L, index, letter, block));
  // Without a grid the pointer stays null and the count 0.
  std::unique_ptr<double[]> copy;
  if (!grid.empty()) {
    copy.reset(new double[grid.size()]);
    std::memcpy(copy.get(), grid.data(), grid.size() * sizeof(double));
  }
  // The last step that can throw. Until it succeeds the form and the grid are held by their
  // guards; the releases below then pass both to the record.
  auto* R = new ResponsefunctionType;
  R->Type = Upper(letter);
  R->IsBlock = block;
  R->Representation = form.release();
  R->SuggestedGrid = copy.release();
  R->NSuggestedGrid = static_cast<uint32_t>(grid.size());
  return R;
}

// This and the next seven functions accept tables only and return a new form that the caller owns.
// Each cast must match the letter and block flag passed to ReadTyped, because the void pointer
// carries no type.
TriDiagonalMatrixType* luaL_checkTriDiagonalMatrixType(lua_State* L, int index) {
  return static_cast<TriDiagonalMatrixType*>(ReadTyped(L, index, 't', false));
}
AndersonMatrixType* luaL_checkAndersonMatrixType(lua_State* L, int index) {
  return static_cast<AndersonMatrixType*>(ReadTyped(L, index, 'a', false));
}
ListOfPoles* luaL_checkListOfPoles(lua_State* L, int index) {
  return static_cast<ListOfPoles*>(ReadTyped(L, index, 'l', false));
}
// A chain, star or pole table is accepted too and converted; only the opposite direction is
// refused for scalar forms.
BADoubleTriDiagonalMatrixType* luaL_checkNatrualImpurityOrbitalMatrixType(lua_State* L, int index) {
  return static_cast<BADoubleTriDiagonalMatrixType*>(ReadTyped(L, index, 'n', false));
}
// Here the caller decides that the table is in block form; unlike in luaL_checkResponsefunction,
// the table is not inspected to find out.
BlockTriDiagonalMatrixType* luaL_checkBlockTriDiagonalMatrixType(lua_State* L, int index) {
  return static_cast<BlockTriDiagonalMatrixType*>(ReadTyped(L, index, 't', true));
}
BlockAndersonMatrixType* luaL_checkBlockAndersonMatrixType(lua_State* L, int index) {
  return static_cast<BlockAndersonMatrixType*>(ReadTyped(L, index, 'a', true));
}
BlockListOfPoles* luaL_checkBlockListOfPoles(lua_State* L, int index) {
  return static_cast<BlockListOfPoles*>(ReadTyped(L, index, 'l', true));
}
BlockNaturalImpurityOrbitalMatrixType* luaL_checkBlockNatrualImpurityOrbitalMatrixType(lua_State* L,
                                                                                       int index) {
  return static_cast<BlockNaturalImpurityOrbitalMatrixType*>(ReadTyped(L, index, 'n', true));
}
BlockListOfPoles* luaL_checkBlockListOfPolesVariableGrid(lua_State* L, int index, const double*, unsigned) {
  return luaL_checkBlockListOfPoles(L, index);
}

// Despite the name this says nothing about blocks: a scalar table with type "Tri" also gives 1.
// Only the type field is examined, so a table that passes may still be refused by the readers.
int lua_isBlockGreensfunction(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (luaL_testudata(L, index, kResponseFunctionTypeName) != nullptr) return 1;
  if (!lua_istable(L, index)) return 0;
  LuaField(L, index, "type");
  const int t = lua_type(L, -1);
  int known = 0;
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t length = 0;
    // The string is built with its full length, so a type with an embedded zero byte does not
    // match the shorter name before it.
    const char* s = lua_tolstring(L, -1, &length);
    known = KindLetter(std::string(s, length)) != 0 ? 1 : 0;
  }
  lua_pop(L, 1);
  return known;
}

// The same test under another name, so the two cannot drift apart.
int lua_isResponsefunction(lua_State* L, int index) {
  return lua_isBlockGreensfunction(L, index);
}
