// Block Green's functions at one complex energy: pole lists summed directly, chains and stars
// through inverses of their blocks, natural-impurity-orbital forms as the sum of their chains.
#include "greens/BlockEvaluation.h"

#include <cctype>
#include <cstddef>
#include <cstdio>

#include "core/CompactMatrixElementwise.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockStorage.h"

namespace {

using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

// A zero complex n x n matrix (fresh).
int InitResult(CompactMatrixType* X, uint32_t n, const char* who) {
  // The result is complex even for a real form, because the energy z has an imaginary part.
  X->Ni = X->Nj = n;
  X->IsComplex = 1;
  if (InitCompactMatrix(X) != 0) {
    FreeCompactMatrix(X);
    return Failure(1, "InitCompactMatrix failed in %s\n", who);
  }
  return 0;
}

double* Values(CompactMatrixType* X) {
  return static_cast<double*>(X->Data);
}

// X += the n x n block of the kind (X complex).
void AddBlock(CompactMatrixType* X, const double* block, int complex) {
  // A real block changes the real parts of X alone; the size is taken from X, so the block must
  // have the same order.
  AddBlockValues(Values(X), 1, block, complex, static_cast<size_t>(X->Ni) * X->Ni, 1.0);
}

// X := z - X with z = re + i im times the identity (X complex).
void ZMinus(CompactMatrixType* X, double re, double im) {
  double* x = Values(X);
  const size_t n = X->Ni;
  // The sign flip runs over 2 n n doubles, real and imaginary parts interleaved. Then z goes on
  // the diagonal: for n = 2 the second diagonal element sits at doubles 6 and 7.
  for (size_t i = 0; i < 2 * n * n; ++i) x[i] = -x[i];
  for (size_t i = 0; i < n; ++i) {
    x[2 * (i * n + i)] += re;
    x[2 * (i * n + i) + 1] += im;
  }
}

int Invert(CompactMatrixType* X, const char* who) {
  // The inverse reports its status as a double, and a value other than zero counts as failure.
  if (CompactMatrixInverse(X) != 0.0) return Failure(1, "CompactMatrixInverse failed in %s\n", who);
  return 0;
}

// X := B X B^H.
int Couple(CompactMatrixType* X, const double* B, int complex, const char* who) {
  // The view wraps the form's own block without copying it, so it is passed on as a read-only
  // operand and not freed here.
  const CompactMatrixType view = BlockMatrixView(B, X->Ni, complex);
  if (TransformCompactMatrixInlineNC(X, &view) != 0)
    return Failure(1, "TransformCompactMatrixInlineNC failed in %s\n", who);
  return 0;
}

// X := conj(B0) X B0^T, written as conj(B0 conj(X) B0^H) so that the form is never touched.
int Weigh(CompactMatrixType* X, const double* B0, int complex, const char* who) {
  // Conjugating before and after turns the available product B X B^H into the transposed-side
  // weighting. For a real B0 the two conjugations cancel and the result is simply B0 X B0^T.
  CompactMatrixConjugate(X);
  if (Couple(X, B0, complex, who) != 0) return 1;
  CompactMatrixConjugate(X);
  return 0;
}

}  // namespace

int BlockTriDiagonalMatrixValueInto(const BlockTriDiagonalMatrixType* M, CompactMatrixType* X, double re,
                                    double im) {
  const char* who = "EvaluateBlockTriDiagonalMatrix";
  // X must come in as a complex matrix of the block size. It is cleared here, so a caller can
  // reuse one matrix for many energies.
  SetCompactMatrixToZero(X);
  const int c = M->QComplex;
  // The continued fraction is built from the far end. At level n, X holds the self-energy from the
  // levels beyond and becomes (z - An - X)^-1, which B(n-1) then carries to level n - 1. With 1 x
  // 1 blocks, N = 2, A1 = A2 = 0, B1 = 1 and z = 2i, X goes from -0.5i to 1 / 2.5i = -0.4i. For N
  // = 0 the loop does not run and the result is A0.
  for (uint32_t n = M->N; n >= 1; --n) {
    AddBlock(X, BlockTriDiagonalABlock(*M, n), c);
    ZMinus(X, re, im);
    if (Invert(X, who) != 0) return 1;
    if (n > 1 && Couple(X, BlockTriDiagonalBBlock(*M, n - 1), c, who) != 0) return 1;
  }
  if (M->N > 0 && Weigh(X, BlockTriDiagonalBBlock(*M, 0), c, who) != 0) return 1;
  // A0 is added after the weighting, since it is a constant outside the fraction and must not be
  // multiplied by B0.
  AddBlock(X, BlockTriDiagonalABlock(*M, 0), c);
  return 0;
}

int EvaluateBlockTriDiagonalMatrix(const BlockTriDiagonalMatrixType* M, CompactMatrixType* result,
                                   double omega, double Gamma) {
  const char* who = "EvaluateBlockTriDiagonalMatrix";
  if (InitResult(result, M->BlockSize, who) != 0) return 1;
  // Gamma is a full width, so the energy lies Gamma / 2 above the real axis.
  if (BlockTriDiagonalMatrixValueInto(M, result, omega, Gamma / 2) != 0) {
    FreeCompactMatrix(result);
    return 1;
  }
  return 0;
}

int EvaluateBlockListOfPoles(const BlockListOfPoles* P, CompactMatrixType* result, double omega,
                             double Gamma) {
  if (InitResult(result, P->BlockSize, "EvaluateBlockListOfPoles") != 0) return 1;
  const size_t m = static_cast<size_t>(P->BlockSize) * P->BlockSize;
  double* x = Values(result);
  AddBlock(result, P->a0, P->QComplex);
  const double h = Gamma / 2;
  for (size_t l = 0; l < P->N; ++l) {
    const double e = omega - BlockListOfPolesEnergy(*P, l);
    // Each weight is divided by e + ih, done as a product with (e - ih) / g. A weight of 1 at e =
    // 0 with Gamma = 0.2 gives h = 0.1, g = 0.01 and the value -10i.
    const double g = e * e + h * h;
    const double* w = BlockListOfPolesWeight(*P, l);
    for (size_t j = 0; j < m; ++j) {
      if (P->QComplex) {
        // A complex weight p + iq mixes both parts: (p + iq)(e - ih) = (pe + qh) + i(qe - ph). The
        // real branch below is the same with q = 0.
        const double p = w[2 * j], q = w[2 * j + 1];
        x[2 * j] += (p * e + q * h) / g;
        x[2 * j + 1] += (q * e - p * h) / g;
      } else {
        x[2 * j] += w[j] * e / g;
        x[2 * j + 1] -= w[j] * h / g;
      }
    }
  }
  return 0;
}

int EvaluateBlockAndersonMatrix(const BlockAndersonMatrixType* S, CompactMatrixType* result, double omega,
                                double Gamma) {
  const char* who = "EvaluateBlockAndersonMatrix";
  const uint32_t n = S->BlockSize;
  const size_t block = BlockDoubles(static_cast<size_t>(n) * n, S->QComplex);
  const int c = S->QComplex;
  const double h = Gamma / 2;
  if (InitResult(result, n, who) != 0) return 1;
  // Y is a scratch matrix released on return by its owner, whereas result belongs to the caller
  // and must be freed by hand on the failing paths, which is what fail does.
  OwnedMatrix Y;
  if (InitResult(Y.get(), n, who) != 0) {
    FreeCompactMatrix(result);
    return 1;
  }
  auto fail = [&] {
    FreeCompactMatrix(result);
    return 1;
  };
  // Bath levels couple to the impurity and not to one another, so their terms B(k-1) (z - Ak)^-1
  // B(k-1)^H add up instead of nesting as in the chain. Y must be cleared on each pass. With N = 1
  // the sum stays zero.
  for (uint32_t k = S->N; k >= 2; --k) {
    SetCompactMatrixToZero(Y.get());
    AddBlock(Y.get(), S->A + k * block, c);
    ZMinus(Y.get(), omega, h);
    if (Invert(Y.get(), who) != 0 || Couple(Y.get(), S->B + (k - 1) * block, c, who) != 0) return fail();
    AddBlock(result, Values(Y.get()), 1);
  }
  // result holds the bath sum at this point; adding A1 before ZMinus gives z - A1 - sum, whose
  // inverse is the impurity's Green's function before weighting.
  AddBlock(result, S->A + block, c);
  ZMinus(result, omega, h);
  if (Invert(result, who) != 0 || Weigh(result, S->B, c, who) != 0) return fail();
  AddBlock(result, S->A, c);
  return 0;
}

int EvaluateBlockNaturalImpurityOrbital(const BlockNaturalImpurityOrbitalMatrixType* F,
                                        CompactMatrixType* result, double omega, double Gamma) {
  const char* who = "EvaluateBlockNaturalImpurityOrbital";
  // The copy of A0 becomes the running sum, so it has to be complex before the chain values, which
  // are complex, are added.
  if (CompactMatrixCopy(F->A0, result) != 0 ||
      (!result->IsComplex && MakeCompactRealMatrixComplex(result) != 0)) {
    FreeCompactMatrix(result);
    return Failure(1, "CompactMatrixCopy failed in %s\n", who);
  }
  // These fields are set afresh so that the result is a plain value whatever A0 carried in them.
  result->ConstantPart = 0;
  result->Weight = 1.0;
  result->mu = 0;
  // The value is A0 + G(con) + G(val), where each chain's own constant block and weight are
  // already inside its G. The owner frees G at the end of every pass.
  for (const BlockTriDiagonalMatrixType* chain : {&F->con, &F->val}) {
    OwnedMatrix G;
    if (EvaluateBlockTriDiagonalMatrix(chain, G.get(), omega, Gamma) != 0 ||
        CompactMatrixAdd(result, G.get()) != 0) {
      FreeCompactMatrix(result);
      return Failure(1, "EvaluateBlockTriDiagonalMatrix failed in %s\n", who);
    }
  }
  return 0;
}

// The untyped overloads give the four forms one common signature. The cast selects the typed
// overload, without which the call would recurse into itself; the pointer must really be of that
// form, as nothing here checks it.
int EvaluateBlockListOfPoles(const void* P, CompactMatrixType* result, double omega, double Gamma) {
  return EvaluateBlockListOfPoles(static_cast<const BlockListOfPoles*>(P), result, omega, Gamma);
}
int EvaluateBlockAndersonMatrix(const void* S, CompactMatrixType* result, double omega, double Gamma) {
  return EvaluateBlockAndersonMatrix(static_cast<const BlockAndersonMatrixType*>(S), result, omega, Gamma);
}
int EvaluateBlockTriDiagonalMatrix(const void* M, CompactMatrixType* result, double omega, double Gamma) {
  return EvaluateBlockTriDiagonalMatrix(static_cast<const BlockTriDiagonalMatrixType*>(M), result, omega,
                                        Gamma);
}
int EvaluateBlockNaturalImpurityOrbital(const void* F, CompactMatrixType* result, double omega,
                                        double Gamma) {
  return EvaluateBlockNaturalImpurityOrbital(static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(F),
                                             result, omega, Gamma);
}

int EvaluateBlockResponsefunctionType(const ResponsefunctionType* R, CompactMatrixType* result, double omega,
                                      double Gamma) {
  if (R == nullptr || !R->IsBlock || R->Representation == nullptr)
    return Failure(1, "Error in EvaluateBlockResponsefunctionType: the record holds no block form\n");
  // form is untyped, so the calls below pick the void overloads, and the letter in Type alone
  // decides how the record is read. It has to agree with what Representation points to.
  const void* form = R->Representation;
  switch (std::tolower(static_cast<unsigned char>(R->Type))) {
    case 'a':
      return EvaluateBlockAndersonMatrix(form, result, omega, Gamma);
    case 'l':
      return EvaluateBlockListOfPoles(form, result, omega, Gamma);
    case 'n':
      return EvaluateBlockNaturalImpurityOrbital(form, result, omega, Gamma);
    case 't':
      return EvaluateBlockTriDiagonalMatrix(form, result, omega, Gamma);
    default:
      // An unknown letter is printed as stored, before lowering, and result is left untouched.
      return Failure(
          1,
          "Error in LuaPush_ResponseFunction: Type of Response function should be either T/t,A/a,L/l, or "
          "N/n and not %c\n",
          R->Type);
  }
}
