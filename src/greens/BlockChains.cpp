// Dense-block chains, stars and chain pairs: life cycle, block-wise operations and products.
#include "greens/BlockChains.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixProducts.h"

namespace {

void SetName(char* name, const char* text) {
  // Text longer than 255 characters is cut and still terminated, so any name can be passed on.
  std::snprintf(name, 256, "%s", text);
}

// A block with a zero dimension counts as empty. This lets a frame that is only partly filled be
// released without touching the blocks that were never made.
bool Allocated(const MatrixType& m) {
  return m.Ni != 0 && m.Nj != 0;
}

// Without the test, N - 1 would wrap to 4294967295 for N = 0 and the coupling loops would run far
// outside the array.
unsigned Couplings(unsigned N) {
  return N > 0 ? N - 1 : 0;
}

// Chain and star share their layout: N diagonal blocks and N-1 couplings.
template <class R>
int InitFrame(R* M) {
  SetName(M->name, "Matrix");
  // An empty record gets its name but keeps its pointers as they were; callers that pass the code
  // on report 2, the others turn it into 1.
  if (M->N == 0) return 2;
  M->a = static_cast<MatrixType*>(std::calloc(M->N, sizeof(MatrixType)));
  if (M->a == nullptr) return 1;
  M->b = static_cast<MatrixType*>(std::calloc(M->N, sizeof(MatrixType)));  // N-1 used, never 0 bytes
  if (M->b == nullptr) {
    std::free(M->a);
    M->a = nullptr;
    return 1;
  }
  // calloc only clears bytes and does not run member initialisers, so each header is assigned a
  // default value. This includes the last entry of b, which no coupling uses.
  for (unsigned i = 0; i < M->N; ++i) M->a[i] = MatrixType{}, M->b[i] = MatrixType{};
  return 0;
}

// Releases the header arrays alone. Storage held by the blocks must be freed before this by
// FreeBlocks, or belong to someone else, because the headers that point to it are gone afterwards.
template <class R>
void FreeFrame(R* M) {
  std::free(M->a);
  std::free(M->b);
  M->a = M->b = nullptr;
}

// Must run before FreeFrame, since it reads the dimensions from the headers. FreeFrame leaves a
// null, so a second round of both calls returns here at once and does no harm.
template <class R>
void FreeBlocks(R* M) {
  if (M->a == nullptr) return;
  for (unsigned i = 0; i < M->N; ++i)
    if (Allocated(M->a[i])) FreeMatrix(&M->a[i]);
  for (unsigned i = 0; i < Couplings(M->N); ++i)
    if (Allocated(M->b[i])) FreeMatrix(&M->b[i]);
}

// Makes square blocks of one size and kind. With identity set, the diagonal blocks become unit
// matrices while the couplings still go through InitMatrix, which gives the identity of the whole
// block matrix. Returns 2 for N = 0 and 1 after a failure, with the pointers null again.
template <class R>
int Init(R* M, unsigned size, int complexFlag, bool identity) {
  const int code = InitFrame(M);
  if (code != 0) return code;
  auto make = [&](MatrixType* m, bool id) {
    m->Ni = m->Nj = size;
    m->IsComplex = complexFlag;
    return id ? InitIdentityMatrix(m) : InitMatrix(m);
  };
  // The flag stops both loops at the first failure, so the later blocks keep their default headers
  // and FreeBlocks passes over them.
  bool failed = false;
  for (unsigned i = 0; i < M->N && !failed; ++i) failed = make(&M->a[i], identity) != 0;
  for (unsigned i = 0; i < Couplings(M->N) && !failed; ++i) failed = make(&M->b[i], false) != 0;
  if (failed) {
    FreeBlocks(M);
    FreeFrame(M);
    return 1;
  }
  // The name is set last because InitFrame has already written "Matrix" into it.
  if (identity) SetName(M->name, "I_Matrix");
  return 0;
}

// Calls f on the N diagonal blocks with true, then on the N - 1 couplings with false; the unused
// last header of b is not visited.
template <class R, class F>
void ForEachBlock(R* M, F f) {
  for (unsigned i = 0; i < M->N; ++i) f(&M->a[i], true);
  for (unsigned i = 0; i < Couplings(M->N); ++i) f(&M->b[i], false);
}

// M += x B for a real factor x, block by block. The level count and the shape of every block are
// compared before anything is added, so a refusal leaves M as it was.
template <class R>
int Add(R* M, const R& B, double x, const char* caller) {
  bool same = B.N == M->N;
  // The flag same is tested first in each loop, so B's blocks are not read when the level counts
  // differ.
  for (unsigned i = 0; same && i < M->N; ++i) same = B.a[i].Ni == M->a[i].Ni && B.a[i].Nj == M->a[i].Nj;
  for (unsigned i = 0; same && i < Couplings(M->N); ++i)
    same = B.b[i].Ni == M->b[i].Ni && B.b[i].Nj == M->b[i].Nj;
  if (!same) return FailureIn(1, caller, "the levels or block sizes of the two matrices differ");
  for (unsigned i = 0; i < M->N; ++i) MatrixAdd(&M->a[i], B.a[i], x, 0);
  for (unsigned i = 0; i < Couplings(M->N); ++i) MatrixAdd(&M->b[i], B.b[i], x, 0);
  return 0;
}

// Deep copy: each block gets its own storage through MatrixCopy. The result is named "Matrix"
// rather than after its source, an empty source gives 1, and arrays that M held before are not
// freed.
template <class R>
int Copy(R* M, const R& B) {
  M->N = B.N;
  if (B.N == 0 || InitFrame(M) != 0) return 1;
  bool failed = false;
  for (unsigned i = 0; i < B.N && !failed; ++i) failed = MatrixCopy(&M->a[i], B.a[i]) != 0;
  for (unsigned i = 0; i < Couplings(B.N) && !failed; ++i) failed = MatrixCopy(&M->b[i], B.b[i]) != 0;
  // A copy that stops halfway is taken down completely, so the caller has nothing to free after a
  // 1.
  if (failed) {
    FreeBlocks(M);
    FreeFrame(M);
    return 1;
  }
  return 0;
}

// A block matrix as diagonal levels and couplings (upper level, lower level, block).
struct Coupling {
  // The block stands at row level upper and column level lower. Its mirror image is not stored:
  // the products apply the transpose, or the conjugate transpose, for the other triangle.
  unsigned upper, lower;
  const MatrixType* block;
  unsigned label;  // index of the block in its record's b array
};

// A common description of chain, star and chain pair, so that one product routine serves the
// three. It holds pointers into the record's blocks and no copies, so the blocks must outlive it.
// The levels and couplings are pushed first, then Finish is called once.
struct Layout {
  std::vector<const MatrixType*> diagonal;
  std::vector<unsigned> rowStart, columnStart;
  std::vector<Coupling> couplings;
  unsigned size = 0;
  // Turns block shapes into offsets within the vectors. Square blocks of size 2, 3 and 1 start at
  // 0, 2 and 5 and give size 6. The size counts rows; the quadratic forms use it for x as well, so
  // they need as many columns as rows.
  void Finish() {
    unsigned r = 0, c = 0;
    for (const MatrixType* m : diagonal) {
      rowStart.push_back(r);
      columnStart.push_back(c);
      r += m->Ni;
      c += m->Nj;
    }
    size = r;
  }
};

// Reports on standard output which block a product failed at and returns 1, so callers can return
// its result directly. For a coupling the level passed is the index in b plus one, which the text
// undoes: b[0] is printed as "b[1-1]".
int Nag(const char* product, const char* caller, const char* name, bool diagonal, unsigned level) {
  std::printf("Function %s nags in %s\n", product, caller);
  std::printf("Called with matrix name %s\n", name);
  if (diagonal)
    std::printf("for blok M.a[%i]\n", static_cast<int>(level));
  else
    std::printf("for blok M.b[%i-1]\n", static_cast<int>(level));
  std::fflush(stdout);
  return 1;
}

// y = M x for a symmetric M. The diagonal blocks write each level's part of y first and the
// couplings then add to it, so the order of the two loops matters. x and y must not overlap,
// because x is read again after parts of y are written. After a failure y is only partly computed.
int RealProduct(const Layout& L, const double* x, double* y, const char* caller, const char* name) {
  for (unsigned i = 0; i < L.diagonal.size(); ++i)
    if (RealMatrixVector(*L.diagonal[i], x + L.columnStart[i], y + L.rowStart[i]) != 0)
      return Nag("RealMatrixVector", caller, name, true, i);
  std::vector<double> t;
  for (const Coupling& c : L.couplings) {
    // One buffer serves both directions of a coupling, hence the larger dimension: a 2 x 3 block
    // yields 2 values for the upper level and 3 for the lower. It is not cleared between the two
    // products, so the second has to overwrite what the first left.
    t.assign(std::max(c.block->Ni, c.block->Nj), 0.0);
    if (RealMatrixVector(*c.block, x + L.columnStart[c.lower], t.data()) != 0)
      return Nag("RealMatrixVector", caller, name, false, c.label + 1);
    for (unsigned k = 0; k < c.block->Ni; ++k) y[L.rowStart[c.upper] + k] += t[k];
    if (RealTransposeMatrixVector(*c.block, x + L.columnStart[c.upper], t.data()) != 0)
      return Nag("RealTransposeMatrixVector", caller, name, false, c.label + 1);
    for (unsigned k = 0; k < c.block->Nj; ++k) y[L.rowStart[c.lower] + k] += t[k];
  }
  return 0;
}

// The complex counterpart of RealProduct. The lower triangle uses the conjugate transpose of each
// coupling, so the matrix is Hermitian as long as its diagonal blocks are.
int ComplexProduct(const Layout& L, const double* xRe, const double* xIm, double* yRe, double* yIm,
                   const char* caller, const char* name) {
  for (unsigned i = 0; i < L.diagonal.size(); ++i) {
    const unsigned c = L.columnStart[i], r = L.rowStart[i];
    if (ComplexMatrixVector(*L.diagonal[i], xRe + c, xIm + c, yRe + r, yIm + r) != 0)
      return Nag("ComplexMatrixVector", caller, name, true, i);
  }
  std::vector<double> tr, ti;
  for (const Coupling& c : L.couplings) {
    const unsigned n = std::max(c.block->Ni, c.block->Nj);
    tr.assign(n, 0.0);
    ti.assign(n, 0.0);
    // The block acts on x at the lower level and adds to the upper one; the conjugate transpose
    // below goes the other way, so these two offsets swap roles.
    const unsigned lo = L.columnStart[c.lower], up = L.columnStart[c.upper];
    if (ComplexMatrixVector(*c.block, xRe + lo, xIm + lo, tr.data(), ti.data()) != 0)
      return Nag("ComplexMatrixVector", caller, name, false, c.label + 1);
    for (unsigned k = 0; k < c.block->Ni; ++k) {
      yRe[L.rowStart[c.upper] + k] += tr[k];
      yIm[L.rowStart[c.upper] + k] += ti[k];
    }
    if (ComplexConjugateTransposeMatrixVector(*c.block, xRe + up, xIm + up, tr.data(), ti.data()) != 0)
      return Nag("ComplexConjugateTransposeMatrixVector", caller, name, false, c.label + 1);
    for (unsigned k = 0; k < c.block->Nj; ++k) {
      yRe[L.rowStart[c.lower] + k] += tr[k];
      yIm[L.rowStart[c.lower] + k] += ti[k];
    }
  }
  return 0;
}

// Computes x^T M x by forming M x in a temporary vector and taking the scalar product. The result
// is written only when the product succeeds.
int RealQuadratic(const Layout& L, const double* x, double* s, const char* caller, const char* name) {
  std::vector<double> y(L.size);
  if (RealProduct(L, x, y.data(), caller, name) != 0) return 1;
  double sum = 0;
  for (unsigned i = 0; i < L.size; ++i) sum += x[i] * y[i];
  *s = sum;
  return 0;
}

// Computes x^dagger M x with a temporary y = M x. The imaginary part is summed and not set to
// zero, because the diagonal blocks are not checked for being Hermitian.
int ComplexQuadratic(const Layout& L, const double* xRe, const double* xIm, double* sRe, double* sIm,
                     const char* caller, const char* name) {
  std::vector<double> yr(L.size), yi(L.size);
  if (ComplexProduct(L, xRe, xIm, yr.data(), yi.data(), caller, name) != 0) return 1;
  double re = 0, im = 0;
  for (unsigned i = 0; i < L.size; ++i) {
    // This is conj(x) y by parts. For x = 1 + 2i and y = 3 + 4i it adds 3 + 8 = 11 to re and 4 - 6
    // = -2 to im.
    re += xRe[i] * yr[i] + xIm[i] * yi[i];
    im += xRe[i] * yi[i] - xIm[i] * yr[i];
  }
  *sRe = re;
  *sIm = im;
  return 0;
}

// Level i couples to level i + 1 through b[i]. The label equals the index in b, so that Nag can
// name the block.
Layout ChainLayout(const BlokTriDiagonalMatrixType& M) {
  Layout L;
  for (unsigned i = 0; i < M.N; ++i) L.diagonal.push_back(&M.a[i]);
  for (unsigned i = 0; i < Couplings(M.N); ++i) L.couplings.push_back({i, i + 1, &M.b[i], i});
  L.Finish();
  return L;
}

// Each coupling has the impurity, level 0, as its upper side: b[i] joins it to bath level i + 1.
// For N = 3 the pairs are (0, 1) and (0, 2).
Layout StarLayout(const BlokAndersonMatrixType& M) {
  Layout L;
  for (unsigned i = 0; i < M.N; ++i) L.diagonal.push_back(&M.a[i]);
  for (unsigned i = 0; i < Couplings(M.N); ++i) L.couplings.push_back({0, i + 1, &M.b[i], i});
  L.Finish();
  return L;
}

// Joins two chains at one impurity. The impurity block is taken from val.a[0] and con.a[0] is left
// out, so it is not counted twice. val must have at least one level, since its first block is used
// without a test.
Layout PairLayout(const BlokDoubleTriDiagonalMatrixType& D) {
  Layout L;
  L.diagonal.push_back(&D.val.a[0]);
  for (unsigned i = 1; i < D.val.N; ++i) L.diagonal.push_back(&D.val.a[i]);
  for (unsigned i = 0; i < Couplings(D.val.N); ++i) L.couplings.push_back({i, i + 1, &D.val.b[i], i});
  const unsigned first = D.val.N;  // layout level of con's level 1
  for (unsigned i = 1; i < D.con.N; ++i) L.diagonal.push_back(&D.con.a[i]);
  // The first coupling of con starts at the shared impurity, the later ones at the con level
  // before. With val.N = 3 and con.N = 3 the con levels 1 and 2 become 3 and 4, con.b[0] joins 0
  // and 3, and con.b[1] joins 3 and 4.
  for (unsigned i = 0; i < Couplings(D.con.N); ++i)
    L.couplings.push_back({i == 0 ? 0 : first + i - 1, first + i, &D.con.b[i], i});
  L.Finish();
  return L;
}

// The stored coupling B is the upper block and B^dagger the implied lower one. Transposing moves
// B^dagger up as (B^dagger)^T = conj(B), so a coupling is conjugated and keeps its shape, while a
// diagonal block is really transposed.
template <class R>
int Transpose(R* M) {
  for (unsigned i = 0; i < M->N; ++i)
    if (MatrixTranspose(&M->a[i]) != 0) return 1;
  for (unsigned i = 0; i < Couplings(M->N); ++i) MatrixComplexConjugate(&M->b[i]);
  return 0;
}

// The couplings stay as they are: the implied lower block B^dagger moves up as (B^dagger)^dagger =
// B. Only the diagonal blocks can change, and only if they are not Hermitian.
template <class R>
int ConjugateTranspose(R* M) {
  for (unsigned i = 0; i < M->N; ++i)
    if (MatrixConjugateTranspose(&M->a[i]) != 0) return 1;
  return 0;
}

}  // namespace

int InitBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M, unsigned size, int complexFlag) {
  return Init(M, size, complexFlag, false);
}
// Makes only empty headers; the caller fills the blocks, whose shapes may differ from level to
// level.
int InitFrameBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M) {
  return InitFrame(M);
}
int InitIdentityBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M, unsigned size, int complexFlag) {
  return Init(M, size, complexFlag, true);
}
void FreeBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M) {
  // InitFrame leaves the pointers alone when N = 0, so they are not looked at here.
  if (M->N == 0) return;
  FreeBlocks(M);
  FreeFrame(M);
}
// For frames whose blocks are owned elsewhere: only the headers go, the block storage remains.
void FreeFrameBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType* M) {
  FreeFrame(M);
}
void BlokTriDiagonalMatrixChop(BlokTriDiagonalMatrixType* M, double eps) {
  ForEachBlock(M, [&](MatrixType* m, bool) { MatrixChop(m, eps); });
}
int BlokTriDiagonalMatrixAdd(BlokTriDiagonalMatrixType* M, BlokTriDiagonalMatrixType B, double x) {
  return Add(M, B, x, "BlokTriDiagonalMatrixAdd");
}
int BlokTriDiagonalMatrixScalarMultiply(BlokTriDiagonalMatrixType* M, double x) {
  ForEachBlock(M, [&](MatrixType* m, bool) { MatrixScalarMultiply(m, x, 0); });
  return 0;
}
int BlokTriDiagonalMatrixPart(BlokTriDiagonalMatrixType* P, BlokTriDiagonalMatrixType M, unsigned start,
                              unsigned end) {
  // start and end count levels from 0 and both are included, so end must be below N. This test
  // also refuses an empty M.
  if (end < start || end >= M.N) return 1;
  P->N = end - start + 1;
  if (InitFrame(P) != 0) return 1;
  bool failed = false;
  for (unsigned k = 0; k < P->N && !failed; ++k) failed = MatrixCopy(&P->a[k], M.a[start + k]) != 0;
  // Only couplings between two kept levels are copied. With start = 1 and end = 3, P has N = 3,
  // the blocks a[1..3] and the couplings b[1], b[2]; b[0] and b[3] lead out of the cut.
  for (unsigned k = 0; k + 1 < P->N && !failed; ++k) failed = MatrixCopy(&P->b[k], M.b[start + k]) != 0;
  if (failed) {
    FreeBlocks(P);
    FreeFrame(P);
    return 1;
  }
  return 0;
}
int BlokTriDiagonalMatrixCopy(BlokTriDiagonalMatrixType* M, BlokTriDiagonalMatrixType B) {
  return Copy(M, B);
}
int BlokTriDiagonalMatrixTranspose(BlokTriDiagonalMatrixType* M) {
  return Transpose(M);
}
// Conjugating the stored couplings conjugates the implied lower triangle as well, so no block has
// to move.
int BlokTriDiagonalMatrixComplexConjugate(BlokTriDiagonalMatrixType* M) {
  ForEachBlock(M, [](MatrixType* m, bool) { MatrixComplexConjugate(m); });
  return 0;
}
int BlokTriDiagonalMatrixConjugateTranspose(BlokTriDiagonalMatrixType* M) {
  return ConjugateTranspose(M);
}
// The layout is built anew for each call, so changes to the blocks between calls need no further
// step. The name strings serve only the failure message.
int RealBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* x, double* y) {
  return RealProduct(ChainLayout(M), x, y, "RealBlokTriDiagonalMatrixVector", M.name);
}
int ComplexBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* xRe, const double* xIm,
                                       double* yRe, double* yIm) {
  return ComplexProduct(ChainLayout(M), xRe, xIm, yRe, yIm, "ComplexBlokTriDiagonalMatrixVector", M.name);
}
int RealVectorBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* x, double* s) {
  return RealQuadratic(ChainLayout(M), x, s, "RealVectorBlokTriDiagonalMatrixVector", M.name);
}
int ComplexVectorBlokTriDiagonalMatrixVector(BlokTriDiagonalMatrixType M, const double* xRe,
                                             const double* xIm, double* sRe, double* sIm) {
  return ComplexQuadratic(ChainLayout(M), xRe, xIm, sRe, sIm, "ComplexVectorBlokTriDiagonalMatrixVector",
                          M.name);
}

int InitBlokAndersonMatrix(BlokAndersonMatrixType* M, unsigned size, int complexFlag) {
  return Init(M, size, complexFlag, false);
}
int InitFrameBlokAndersonMatrix(BlokAndersonMatrixType* M) {
  return InitFrame(M);
}
int InitIdentityBlokAndersonMatrix(BlokAndersonMatrixType* M, unsigned size, int complexFlag) {
  return Init(M, size, complexFlag, true);
}
void FreeBlokAndersonMatrix(BlokAndersonMatrixType* M) {
  FreeBlocks(M);
  FreeFrame(M);
}
void FreeFrameBlokAndersonMatrix(BlokAndersonMatrixType* M) {
  FreeFrame(M);
}
void BlokAndersonMatrixChop(BlokAndersonMatrixType* M, double eps) {
  ForEachBlock(M, [&](MatrixType* m, bool) { MatrixChop(m, eps); });
}
int BlokAndersonMatrixAdd(BlokAndersonMatrixType* M, BlokAndersonMatrixType B, double x) {
  return Add(M, B, x, "BlokAndersonMatrixAdd");
}
int BlokAndersonMatrixScalarMultiply(BlokAndersonMatrixType* M, double x) {
  ForEachBlock(M, [&](MatrixType* m, bool) { MatrixScalarMultiply(m, x, 0); });
  return 0;
}
// The impurity is kept in every cut and the range picks bath levels, numbered as in
// AndersonMatrixPart; start = 0 is refused. Unlike the cut of a chain, the result keeps the name
// of S.
int BlokAndersonMatrixPart(BlokAndersonMatrixType* P, BlokAndersonMatrixType S, unsigned start,
                           unsigned end) {
  if (end < start || start == 0 || end + 2 > S.N) return 1;
  P->N = end - start + 2;
  if (InitFrame(P) != 0) return 1;
  SetName(P->name, S.name);
  bool failed = MatrixCopy(&P->a[0], S.a[0]) != 0;
  // With start = 2 and end = 3, P has N = 3 and takes a[3], a[4] with b[2], b[3]. Bath block a[k]
  // belongs to coupling b[k - 1], so both indices shift by the same start.
  for (unsigned k = 1; k < P->N && !failed; ++k) {
    failed = MatrixCopy(&P->a[k], S.a[start + k]) != 0;
    if (!failed) failed = MatrixCopy(&P->b[k - 1], S.b[start + k - 1]) != 0;
  }
  if (failed) {
    FreeBlocks(P);
    FreeFrame(P);
    return 1;
  }
  return 0;
}
int BlokAndersonMatrixCopy(BlokAndersonMatrixType* M, BlokAndersonMatrixType B) {
  return Copy(M, B);
}
int BlokAndersonMatrixTranspose(BlokAndersonMatrixType* M) {
  return Transpose(M);
}
// The shape of the star is unchanged: each bath level keeps its coupling, with conjugated values.
int BlokAndersonMatrixComplexConjugate(BlokAndersonMatrixType* M) {
  ForEachBlock(M, [](MatrixType* m, bool) { MatrixComplexConjugate(m); });
  return 0;
}
int BlokAndersonMatrixConjugateTranspose(BlokAndersonMatrixType* M) {
  return ConjugateTranspose(M);
}
int RealBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* x, double* y) {
  return RealProduct(StarLayout(M), x, y, "RealBlokAndersonMatrixVector", M.name);
}
int ComplexBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* xRe, const double* xIm,
                                    double* yRe, double* yIm) {
  return ComplexProduct(StarLayout(M), xRe, xIm, yRe, yIm, "ComplexBlokAndersonMatrixVector", M.name);
}
int RealVectorBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* x, double* s) {
  return RealQuadratic(StarLayout(M), x, s, "RealVectorBlokAndersonMatrixVector", M.name);
}
int ComplexVectorBlokAndersonMatrixVector(BlokAndersonMatrixType M, const double* xRe, const double* xIm,
                                          double* sRe, double* sIm) {
  return ComplexQuadratic(StarLayout(M), xRe, xIm, sRe, sIm, "ComplexVectorBlokAndersonMatrixVector", M.name);
}

int InitBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D, unsigned size, int complexFlag) {
  SetName(D->name, "Matrix");
  // Both lengths are checked before anything is allocated, so a 2 means that neither chain was
  // made.
  if (D->val.N == 0 || D->con.N == 0) return 2;
  if (InitBlokTriDiagonalMatrix(&D->val, size, complexFlag) != 0) return 1;
  if (InitBlokTriDiagonalMatrix(&D->con, size, complexFlag) != 0) {
    // val is already complete at this point and has to be released, so that a failed Init leaves
    // nothing behind.
    FreeBlokTriDiagonalMatrix(&D->val);
    return 1;
  }
  return 0;
}
// Sets up the headers of both chains but not the pair's own name, Ef or Epsilon. An empty chain
// gives 1 here, where InitBlokDoubleTriDiagonalMatrix gives 2.
int InitFrameBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D) {
  if (InitFrameBlokTriDiagonalMatrix(&D->val) != 0) return 1;
  if (InitFrameBlokTriDiagonalMatrix(&D->con) != 0) {
    FreeFrame(&D->val);
    return 1;
  }
  return 0;
}
// Both impurity blocks become unit matrices; the products read only the one in val. The chains get
// the name "I_Matrix" on their own, the pair gets it here once both exist.
int InitIdentityBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D, unsigned size,
                                            int complexFlag) {
  if (InitIdentityBlokTriDiagonalMatrix(&D->val, size, complexFlag) != 0) return 1;
  if (InitIdentityBlokTriDiagonalMatrix(&D->con, size, complexFlag) != 0) {
    FreeBlokTriDiagonalMatrix(&D->val);
    return 1;
  }
  SetName(D->name, "I_Matrix");
  return 0;
}
// The lengths val.N and con.N survive the call. Since the pointers are cleared, a second call
// finds no blocks and only resets the energies and the name again.
void FreeBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D) {
  if (D->val.N != 0) FreeBlokTriDiagonalMatrix(&D->val);
  if (D->con.N != 0) FreeBlokTriDiagonalMatrix(&D->con);
  D->Ef = D->Epsilon = 0;
  SetName(D->name, "free");
}
// Drops the headers of both chains without releasing block storage, so it suits pairs whose blocks
// belong to other records.
void FreeFrameBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType* D) {
  FreeFrame(&D->val);
  FreeFrame(&D->con);
  D->Ef = D->Epsilon = 0;
  SetName(D->name, "free");
}
// Both chains are cut in full, including con.a[0], which the products do not read, so two equal
// impurity blocks stay equal.
int BlokDoubleTriDiagonalMatrixChop(BlokDoubleTriDiagonalMatrixType* D, double eps) {
  BlokTriDiagonalMatrixChop(&D->val, eps);
  BlokTriDiagonalMatrixChop(&D->con, eps);
  return 0;
}
int BlokDoubleTriDiagonalMatrixAdd(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType B,
                                   double x) {
  if (Add(&D->val, B.val, x, "BlokDoubleTriDiagonalMatrixAdd") != 0) return 1;
  return Add(&D->con, B.con, x, "BlokDoubleTriDiagonalMatrixAdd");
}
// The factor reaches the impurity blocks of both chains, but the products use only val.a[0], so
// the shared level is scaled once.
int BlokDoubleTriDiagonalMatrixScalarMultiply(BlokDoubleTriDiagonalMatrixType* D, double x) {
  BlokTriDiagonalMatrixScalarMultiply(&D->val, x);
  BlokTriDiagonalMatrixScalarMultiply(&D->con, x);
  return 0;
}
// nv and nc count the bath levels kept beside the impurity: nv = 2 gives val.N = 3. Each must be
// below its chain's N. The name, Ef and Epsilon are taken over before this test, so they change
// even when the cut is refused.
int BlokDoubleTriDiagonalMatrixPart(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType S,
                                    unsigned nv, unsigned nc) {
  SetName(D->name, S.name);
  D->Ef = S.Ef;
  D->Epsilon = S.Epsilon;
  if (nv >= S.val.N || nc >= S.con.N) return 1;
  if (BlokTriDiagonalMatrixPart(&D->val, S.val, 0, nv) != 0) return 1;
  if (BlokTriDiagonalMatrixPart(&D->con, S.con, 0, nc) != 0) {
    FreeBlokTriDiagonalMatrix(&D->val);
    return 1;
  }
  return 0;
}
// Besides both chains this carries over the name, Ef and Epsilon of the pair; the two inner chains
// are named "Matrix" by Copy. If con fails, the finished copy of val is released.
int BlokDoubleTriDiagonalMatrixCopy(BlokDoubleTriDiagonalMatrixType* D, BlokDoubleTriDiagonalMatrixType S) {
  SetName(D->name, S.name);
  D->Ef = S.Ef;
  D->Epsilon = S.Epsilon;
  if (Copy(&D->val, S.val) != 0) return 1;
  if (Copy(&D->con, S.con) != 0) {
    FreeBlokTriDiagonalMatrix(&D->val);
    return 1;
  }
  return 0;
}
int BlokDoubleTriDiagonalMatrixTranspose(BlokDoubleTriDiagonalMatrixType* D) {
  Transpose(&D->val);
  Transpose(&D->con);
  return 0;
}
// Each chain is conjugated by itself, the unread impurity block of con included, so the two
// impurity blocks remain consistent.
int BlokDoubleTriDiagonalMatrixComplexConjugate(BlokDoubleTriDiagonalMatrixType* D) {
  BlokTriDiagonalMatrixComplexConjugate(&D->val);
  BlokTriDiagonalMatrixComplexConjugate(&D->con);
  return 0;
}
int BlokDoubleTriDiagonalMatrixConjugateTranspose(BlokDoubleTriDiagonalMatrixType* D) {
  ConjugateTranspose(&D->val);
  ConjugateTranspose(&D->con);
  return 0;
}
// x and y are ordered as in PairLayout: the impurity, then val's bath levels, then con's bath
// levels. The impurity part appears once, so the length is that of both chains less one impurity
// block.
int RealBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* x, double* y) {
  return RealProduct(PairLayout(D), x, y, "RealBlokDoubleTriDiagonalMatrixVector", D.name);
}
// Uses the same ordering as the real product, for the real and the imaginary arrays alike.
int ComplexBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* xRe,
                                             const double* xIm, double* yRe, double* yIm) {
  return ComplexProduct(PairLayout(D), xRe, xIm, yRe, yIm, "ComplexBlokDoubleTriDiagonalMatrixVector",
                        D.name);
}
int RealVectorBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* x,
                                                double* s) {
  return RealQuadratic(PairLayout(D), x, s, "RealVectorBlokDoubleTriDiagonalMatrixVector", D.name);
}
// x has the order of the pair products. On failure sRe and sIm keep their old values, because
// ComplexQuadratic stores them only at the end.
int ComplexVectorBlokDoubleTriDiagonalMatrixVector(BlokDoubleTriDiagonalMatrixType D, const double* xRe,
                                                   const double* xIm, double* sRe, double* sIm) {
  return ComplexQuadratic(PairLayout(D), xRe, xIm, sRe, sIm, "ComplexVectorBlokDoubleTriDiagonalMatrixVector",
                          D.name);
}
