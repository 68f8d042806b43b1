// Double and bonding/antibonding chains: life cycle, cuts, sums, matrix products and inverses.
#include "greens/DoubleChain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "greens/SiteArrays.h"

namespace {

// Modulus of b0 up to which BADoubleTriDiagonalMatrixInverse prints its warning.
constexpr double kDmin = 2.2250738585072014e-308;

void SetName(char* name, const char* text) {
  std::memcpy(name, text, std::strlen(text) + 1);
}

// Initialises val and then con (identity chains when identity is set); con failing frees val.
int InitChains(TriDiagonalMatrixType* val, TriDiagonalMatrixType* con, bool identity, const char* message) {
  auto init = identity ? InitIdentityTriDiagonalMatrix : InitTriDiagonalMatrix;
  if (init(val) != 0) return Failure(1, "%s\n", message);
  if (init(con) != 0) {
    FreeTriDiagonalMatrix(val);
    return Failure(1, "%s\n", message);
  }
  return 0;
}

int RefuseEmpty(const char* who, uint32_t nv, uint32_t nc) {
  return Failure(2, "Error in %s M->val.N=%i M->con.N=%i\n", who, nv, nc);
}

// Every entry a[0..N], b[0..N-1] of A += x times B's; 1 when B is shorter.
int AddWholeChain(TriDiagonalMatrixType* A, const TriDiagonalMatrixType& B, double x, const char* who) {
  // The length of A decides: a longer B gives its first A->N + 1 values of a and A->N of b, and
  // its further sites are ignored.
  if (B.N < A->N) return Failure(1, "%s called with B shorter than A (A.N=%u, B.N=%u)\n", who, A->N, B.N);
  for (uint32_t i = 0; i < A->N; ++i) {
    A->a[i] += x * B.a[i];
    A->b[i] += x * B.b[i];
  }
  A->a[A->N] += x * B.a[A->N];
  return 0;
}

void ScaleWholeChain(TriDiagonalMatrixType* M, double x) {
  for (uint32_t i = 0; i <= M->N; ++i) M->a[i] *= x;
  for (uint32_t i = 0; i < M->N; ++i) M->b[i] *= x;
}

// Lets loops run over the seven scalars of the bonding/antibonding part; the pointer leads into M,
// so writing through it changes M. A further scalar needs a longer table and a higher bound in
// every loop that counts to 7.
double* Transformed(BADoubleTriDiagonalMatrixType* M, int k) {
  double* v[7] = {&M->acvB, &M->acvA, &M->acvBA, &M->bvB0, &M->bcB0, &M->bvA0, &M->bcA0};
  return v[k];
}

// b0 starts at 1 because BADoubleTriDiagonalMatrixInverse divides by it. A caller that wants it 0,
// as the release does, must set it after this call.
void ZeroScalars(BADoubleTriDiagonalMatrixType* M) {
  M->a0 = 0;
  M->b0 = 1.0;
  for (int k = 0; k < 7; ++k) *Transformed(M, k) = 0;
}

// Matrix element (i, j) of the double chain, written into a dense real matrix.
void FillDouble(const DoubleTriDiagonalMatrixType& D, MatrixType* M) {
  // Index 0 is the site both chains share, 1 to n are the val sites and n + 1 to n + m the con
  // sites. Entries outside this pattern are not written, so they must already be zero.
  const uint32_t n = D.val.N;
  const uint32_t m = D.con.N;
  double** R = M->Re;
  // Each chain stores its own a[0] for the shared site, and their mean is used: 1 and 3 give 2.
  R[0][0] = 0.5 * (D.val.a[0] + D.con.a[0]);
  for (uint32_t i = 1; i <= n; ++i) {
    R[i][i] = D.val.a[i];
    R[i - 1][i] = R[i][i - 1] = D.val.b[i - 1];
  }
  for (uint32_t j = 1; j <= m; ++j) {
    const uint32_t s = n + j;
    // The first con site couples to the shared site, not to its neighbour in the matrix. For n =
    // 2, j = 1 sits at 3 and pairs with 0, while j = 2 sits at 4 and pairs with 3.
    const uint32_t prev = j == 1 ? 0 : s - 1;
    R[s][s] = D.con.a[j];
    R[prev][s] = R[s][prev] = D.con.b[j - 1];
  }
}

}  // namespace

int InitDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M) {
  SetName(M->name, "Matrix");
  // The caller sets both lengths beforehand, and each must be at least 1. A refused record has its
  // name set but no chain initialised.
  if (M->val.N == 0 || M->con.N == 0) return RefuseEmpty("InitDoubleTriDiagonalMatrix", M->val.N, M->con.N);
  if (InitChains(&M->val, &M->con, false, "InitTriDiagonalMatrix failed in InitDoubleTriDiagonalMatrix") != 0)
    return 1;
  M->a0 = 0;
  M->mu = 0;
  M->b0 = 1.0;
  return 0;
}

int InitIdentityDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M) {
  SetName(M->name, "I_Matrix");
  if (M->val.N == 0 || M->con.N == 0)
    return RefuseEmpty("InitIdentityDoubleTriDiagonalMatrix", M->val.N, M->con.N);
  if (InitChains(&M->val, &M->con, true,
                 "InitIdentityTriDiagonalMatrix failed in InitIdentityDoubleTriDiagonalMatrix") != 0)
    return 1;
  M->a0 = 0;
  M->mu = 0;
  M->b0 = 1.0;
  return 0;
}

void FreeDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType* M) {
  FreeTriDiagonalMatrix(&M->val);
  FreeTriDiagonalMatrix(&M->con);
  M->mu = M->Epsilon = M->a0 = M->b0 = 0;
  SetName(M->name, "free");
}

// A copy is a cut at full length, so target gets its name from the initialiser, not from source.
int DoubleTriDiagonalMatrixCopy(DoubleTriDiagonalMatrixType* target, DoubleTriDiagonalMatrixType source) {
  return DoubleTriDiagonalMatrixPart(target, source, source.val.N, source.con.N);
}

int DoubleTriDiagonalMatrixPart(DoubleTriDiagonalMatrixType* target, DoubleTriDiagonalMatrixType source,
                                unsigned nv, unsigned nc) {
  // Refuses before target is touched, and without a message. A length of 0 passes here but is
  // turned down by InitDoubleTriDiagonalMatrix, which also ends in 1.
  if (nv > source.val.N || nc > source.con.N) return 1;
  target->val.N = nv;
  target->con.N = nc;
  if (InitDoubleTriDiagonalMatrix(target) != 0) return 1;
  target->mu = source.mu;
  target->Epsilon = source.Epsilon;
  target->a0 = source.a0;
  target->b0 = source.b0;
  CopySites(target->val.a, target->val.b, source.val.a, source.val.b, nv);
  CopySites(target->con.a, target->con.b, source.con.a, source.con.b, nc);
  return 0;
}

void DoubleTriDiagonalMatrixChop(DoubleTriDiagonalMatrixType* M, double eps) {
  TriDiagonalMatrixChop(&M->val, eps);
  TriDiagonalMatrixChop(&M->con, eps);
  if (std::fabs(M->a0) < eps) M->a0 = 0;
  if (std::fabs(M->b0) < eps) M->b0 = 0;
}

int DoubleTriDiagonalMatrixAdd(DoubleTriDiagonalMatrixType* A, DoubleTriDiagonalMatrixType B, double x) {
  // Both lengths are tested before either chain changes, so a refusal leaves A as it was and the
  // calls below cannot refuse. a0, b0 and mu take no part in the sum.
  if (B.val.N < A->val.N || B.con.N < A->con.N)
    return Failure(1, "DoubleTriDiagonalMatrixAdd called with B shorter than A\n");
  AddWholeChain(&A->val, B.val, x, "DoubleTriDiagonalMatrixAdd");
  AddWholeChain(&A->con, B.con, x, "DoubleTriDiagonalMatrixAdd");
  return 0;
}

void DoubleTriDiagonalMatrixScalarMultiply(DoubleTriDiagonalMatrixType* M, double x) {
  ScaleWholeChain(&M->val, x);
  ScaleWholeChain(&M->con, x);
  M->a0 = 0;
  M->b0 = 1.0;
}

// Builds the dense matrix of order val.N + con.N + 1 in MI and returns the result of
// MatrixInverse, or -1.0 when MI cannot be initialised.
double DoubleTriDiagonalMatrixInverse(DoubleTriDiagonalMatrixType D, MatrixType* MI) {
  if (InitMatrixForInverse(MI, D.val.N + D.con.N + 1, "DoubleTriDiagonalMatrixInverse",
                           "InitMatrix failed in DoubleTriDiagonalMatrixInverse") != 0)
    return -1.0;
  FillDouble(D, MI);
  return MatrixInverse(MI);
}

// Multiplies by the matrix that FillDouble writes out, without building it, so the two must keep
// the same site order. x and y have val.N + con.N + 1 entries and must not overlap: y[0] is
// written before x[0] is read again for the first site of each chain.
void RealDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* y) {
  const uint32_t n = D.val.N;
  const uint32_t m = D.con.N;
  const double* va = D.val.a;
  const double* vb = D.val.b;
  const double* ca = D.con.a;
  const double* cb = D.con.b;
  double y0 = 0.5 * (va[0] + ca[0]) * x[0];
  if (n > 0) y0 += vb[0] * x[1];
  if (m > 0) y0 += cb[0] * x[n + 1];
  y[0] = y0;
  for (uint32_t i = 1; i <= n; ++i) {
    double s = va[i] * x[i] + vb[i - 1] * x[i - 1];
    if (i < n) s += vb[i] * x[i + 1];
    y[i] = s;
  }
  for (uint32_t j = 1; j <= m; ++j) {
    const uint32_t k = n + j;
    double s = ca[j] * x[k] + cb[j - 1] * x[j == 1 ? 0 : k - 1];
    if (j < m) s += cb[j] * x[k + 1];
    y[k] = s;
  }
}

// D is real, so the real and imaginary parts do not mix. yRe must overlap neither input, since xIm
// is read after yRe has been written.
void ComplexDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe, const double* xIm,
                                          double* yRe, double* yIm) {
  RealDoubleTriDiagonalMatrixVector(D, xRe, yRe);
  RealDoubleTriDiagonalMatrixVector(D, xIm, yIm);
}

// Each coupling is summed once and doubled at the end, as the matrix is symmetric. With one site
// per chain, a mean of 3 on the shared site, val.a[1] = 1, val.b[0] = 0.5 and x = (1, 2, 0), diag
// is 3 + 4, off is 1 and the result 9.
void RealVectorDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* s) {
  const uint32_t n = D.val.N;
  const uint32_t m = D.con.N;
  double diag = 0.5 * (D.val.a[0] + D.con.a[0]) * x[0] * x[0];
  double off = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    diag += D.val.a[i] * x[i] * x[i];
    off += D.val.b[i - 1] * x[i - 1] * x[i];
  }
  for (uint32_t j = 1; j <= m; ++j) {
    const uint32_t k = n + j;
    diag += D.con.a[j] * x[k] * x[k];
    off += D.con.b[j - 1] * x[j == 1 ? 0 : k - 1] * x[k];
  }
  *s = diag + 2 * off;
}

// For a real symmetric D the cross terms of xRe and xIm cancel, so the value is the sum of two
// real forms and its imaginary part is 0.
void ComplexVectorDoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                                const double* xIm, double* sRe, double* sIm) {
  double re = 0;
  double im = 0;
  RealVectorDoubleTriDiagonalMatrixVector(D, xRe, &re);
  RealVectorDoubleTriDiagonalMatrixVector(D, xIm, &im);
  *sRe = re + im;
  *sIm = 0;
}

int InitBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M) {
  SetName(M->name, "Matrix");
  if (M->val.N == 0 || M->con.N == 0) return RefuseEmpty("InitBADoubleTriDiagonalMatrix", M->val.N, M->con.N);
  if (InitChains(&M->val, &M->con, false, "InitTriDiagonalMatrix failed in InitBADoubleTriDiagonalMatrix") !=
      0)
    return 1;
  ZeroScalars(M);
  return 0;
}

int InitIdentityBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M) {
  SetName(M->name, "Matrix");
  if (M->val.N == 0 || M->con.N == 0) return RefuseEmpty("InitBADoubleTriDiagonalMatrix", M->val.N, M->con.N);
  if (InitChains(&M->val, &M->con, true, "InitTriDiagonalMatrix failed in InitBADoubleTriDiagonalMatrix") !=
      0)
    return 1;
  ZeroScalars(M);
  // The bonding and antibonding orbitals have diagonal elements of their own, outside the chains,
  // so an identity needs 1 in both.
  M->acvB = M->acvA = 1.0;
  return 0;
}

void FreeBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType* M) {
  FreeTriDiagonalMatrix(&M->val);
  FreeTriDiagonalMatrix(&M->con);
  ZeroScalars(M);
  M->b0 = 0;
  M->mu = M->Epsilon = 0;
  SetName(M->name, "free");
}

// Turns the first sites of the chains into a bonding orbital v * val + c * con and an antibonding
// one c * val - v * con. Both chains need a site 1. The couplings b[0] are normalised in place, so
// a second call would find a norm of 1 and lose the weight kept in b0.
int SetBADoubleTriDiagonalMatrixConVal(BADoubleTriDiagonalMatrixType* M) {
  const double norm = std::sqrt(M->con.b[0] * M->con.b[0] + M->val.b[0] * M->val.b[0]);
  // The negated test also refuses a norm that is not a number, before anything in M has changed.
  if (!(norm > 0)) {
    return Failure(
        1, "SetBADoubleTriDiagonalMatrixConVal: both chains have weight 0, no bonding orbital exists\n");
  }
  M->b0 = norm;
  M->con.b[0] /= norm;
  M->val.b[0] /= norm;
  const double v = M->val.b[0];
  const double c = M->con.b[0];
  const double ev = M->val.a[1];
  const double ec = M->con.a[1];
  // A chain of one site has no second site to couple to.
  const double bv = M->val.N >= 2 ? M->val.b[1] : 0.0;
  const double bc = M->con.N >= 2 ? M->con.b[1] : 0.0;
  // Couplings 3 in val and 4 in con give v = 0.6 and c = 0.8. With ev = -1 and ec = 1, acvB =
  // -0.36 + 0.64 = 0.28, acvA = 0.36 - 0.64 = -0.28 and acvBA = 0.48 * -2 = -0.96.
  M->acvB = v * v * ev + c * c * ec;
  M->acvA = v * v * ec + c * c * ev;
  M->acvBA = v * c * (ev - ec);
  M->bvB0 = v * bv;
  M->bcB0 = c * bc;
  M->bvA0 = c * bv;
  // The sign comes from the amplitude -v of the con site in the antibonding orbital.
  M->bcA0 = -v * bc;
  return 0;
}

// The site with energy Dt.a0 becomes the bonding orbital and the shared site of Dt the antibonding
// one, joined by Dt.b0. The bonding orbital couples to nothing else, hence the zeros in bvB0 and
// bcB0.
int MapSecondoubleTridiagonalMatrixToBA(SecondDoubleTriDiagonalMatrixType S,
                                        BADoubleTriDiagonalMatrixType* BA) {
  BA->b0 = S.b0;
  BA->a0 = S.a0;
  BA->mu = S.Ef;
  BA->acvB = S.Dt.a0;
  BA->acvA = 0.5 * (S.Dt.con.a[0] + S.Dt.val.a[0]);
  BA->acvBA = S.Dt.b0;
  BA->bvB0 = 0;
  BA->bcB0 = 0;
  BA->bvA0 = S.Dt.val.b[0];
  BA->bcA0 = S.Dt.con.b[0];
  // The target chains are one site longer because entry 0 of Dt moves to entry 1. For Dt.val.N =
  // 2, val.N is 3: a[1] to a[3] take a[0] to a[2], and b[1] and b[2] take b[0] and b[1]. Entries 0
  // keep what the initialiser gave them.
  BA->con.N = S.Dt.con.N + 1;
  BA->val.N = S.Dt.val.N + 1;
  if (InitChains(&BA->val, &BA->con, false,
                 "InitTriDiagonalMatrix failed in MapSecondoubleTridiagonalMatrixToBA") != 0)
    return 1;
  const TriDiagonalMatrixType* from[2] = {&S.Dt.val, &S.Dt.con};
  TriDiagonalMatrixType* to[2] = {&BA->val, &BA->con};
  for (int c = 0; c < 2; ++c) {
    const uint32_t N = to[c]->N;
    for (uint32_t i = 1; i < N; ++i) {
      to[c]->a[i] = from[c]->a[i - 1];
      to[c]->b[i] = from[c]->b[i - 1];
    }
    to[c]->a[N] = from[c]->a[N - 1];
  }
  return 0;
}

int BADoubleTriDiagonalMatrixPart(BADoubleTriDiagonalMatrixType* target, BADoubleTriDiagonalMatrixType source,
                                  unsigned nv, unsigned nc) {
  TriDiagonalMatrixPart(&target->val, source.val, 1, nv);
  TriDiagonalMatrixPart(&target->con, source.con, 1, nc);
  target->mu = source.mu;
  target->Epsilon = source.Epsilon;
  target->a0 = source.a0;
  target->b0 = source.b0;
  // The seven scalars describe the orbitals made from the first sites and their couplings onwards,
  // so a cut at the far end carries them over unchanged.
  for (int k = 0; k < 7; ++k) *Transformed(target, k) = *Transformed(&source, k);
  return 0;
}

int BADoubleTriDiagonalMatrixCopy(BADoubleTriDiagonalMatrixType* target,
                                  BADoubleTriDiagonalMatrixType source) {
  return BADoubleTriDiagonalMatrixPart(target, source, source.val.N, source.con.N);
}

void BADoubleTriDiagonalMatrixChop(BADoubleTriDiagonalMatrixType* M, double eps) {
  TriDiagonalMatrixChop(&M->val, eps);
  TriDiagonalMatrixChop(&M->con, eps);
  if (std::fabs(M->a0) < eps) M->a0 = 0;
  if (std::fabs(M->b0) < eps) M->b0 = 0;
  for (int k = 0; k < 7; ++k)
    if (std::fabs(*Transformed(M, k)) < eps) *Transformed(M, k) = 0;
}

int BADoubleTriDiagonalMatrixAdd(BADoubleTriDiagonalMatrixType* A, BADoubleTriDiagonalMatrixType B,
                                 double x) {
  // Tested for both chains first, so that a refusal cannot leave A with only one of them summed.
  if (B.val.N < A->val.N || B.con.N < A->con.N)
    return Failure(1, "BADoubleTriDiagonalMatrixAdd called with B shorter than A\n");
  TriDiagonalMatrixAdd(&A->val, B.val, x);
  TriDiagonalMatrixAdd(&A->con, B.con, x);
  for (int k = 0; k < 7; ++k) *Transformed(A, k) += x * *Transformed(&B, k);
  return 0;
}

void BADoubleTriDiagonalMatrixScalarMultiply(BADoubleTriDiagonalMatrixType* M, double x) {
  TriDiagonalMatrixScalarMultiply(&M->val, x);
  TriDiagonalMatrixScalarMultiply(&M->con, x);
  for (int k = 0; k < 7; ++k) *Transformed(M, k) *= x;
}

// Index 0 is the bonding and 1 the antibonding orbital, val sites 2 to n keep their numbers and
// con sites 2 to m follow from n + 1. The first sites of the chains get no row of their own, being
// mixed into the two orbitals, so the order is n + m.
double BADoubleTriDiagonalMatrixInverse(BADoubleTriDiagonalMatrixType M, MatrixType* MI) {
  const uint32_t n = M.val.N;
  const uint32_t m = M.con.N;
  if (n == 0 || m == 0) {
    std::printf("BADoubleTriDiagonalMatrixInverse called with M->val.N=%u M->con.N=%u\n", n, m);
    std::fflush(stdout);
    return -1.0;
  }
  if (std::fabs(M.b0) <= kDmin) std::printf("Warning inverting a matrix with b0=0\n");
  if (InitMatrixForInverse(MI, n + m, "BADoubleTriDiagonalMatrixInverse",
                           "InitMatrix failed in BADoubleTriDiagonalMatrixInverse") != 0)
    return -1.0;
  MI->ConstantPart = 0;
  MI->Weight = 1.0 / M.b0;
  double** R = MI->Re;
  R[0][0] = M.acvB;
  R[1][1] = M.acvA;
  R[0][1] = R[1][0] = M.acvBA;
  // A chain of one site has no sites beyond B and A.
  if (n >= 2) {
    R[0][2] = R[2][0] = M.bvB0;
    R[1][2] = R[2][1] = M.bvA0;
    for (uint32_t j = 2; j < n; ++j) {
      R[j][j] = M.val.a[j];
      R[j][j + 1] = R[j + 1][j] = M.val.b[j];
    }
    R[n][n] = M.val.a[n];
  }
  if (m >= 2) {
    R[0][n + 1] = R[n + 1][0] = M.bcB0;
    R[1][n + 1] = R[n + 1][1] = M.bcA0;
    for (uint32_t j = 2; j < m; ++j) {
      // For n = 3 and m = 3 the con sites 2 and 3 get the indices 4 and 5 of a matrix of order 6.
      const uint32_t i = n + j - 1;
      R[i][i] = M.con.a[j];
      R[i][i + 1] = R[i + 1][i] = M.con.b[j];
    }
    R[n + m - 1][n + m - 1] = M.con.a[m];
  }
  return MatrixInverse(MI);
}

// Takes a double chain and not the bonding/antibonding record, so x and y are ordered as shared
// site, val sites, con sites. The same holds for the three functions below.
void RealBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* y) {
  RealDoubleTriDiagonalMatrixVector(D, x, y);
}

void ComplexBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                            const double* xIm, double* yRe, double* yIm) {
  ComplexDoubleTriDiagonalMatrixVector(D, xRe, xIm, yRe, yIm);
}

void RealVectorBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* x, double* s) {
  RealVectorDoubleTriDiagonalMatrixVector(D, x, s);
}

void ComplexVectorBADoubleTriDiagonalMatrixVector(DoubleTriDiagonalMatrixType D, const double* xRe,
                                                  const double* xIm, double* sRe, double* sIm) {
  ComplexVectorDoubleTriDiagonalMatrixVector(D, xRe, xIm, sRe, sIm);
}
