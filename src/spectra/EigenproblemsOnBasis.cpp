// Dense eigenproblems on lists of many-body states and their small utilities.
#include "spectra/EigenproblemsOnBasis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <new>

#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Hash.h"
#include "core/Owned.h"
#include "kernels/OperatorPsi.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/Ladder.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;

// Address of element (i, j) in row order; a complex element takes two doubles, the imaginary part
// at [1]. In a complex matrix of 3 columns, (1, 2) starts at 2 * (1 * 3 + 2) = 10. Writing [1] in
// a real matrix would hit the next element, so callers test the flag first.
double* Element(const CompactMatrixType& m, size_t i, size_t j) {
  return static_cast<double*>(m.Data) + (m.IsComplex ? 2 : 1) * (i * m.Nj + j);
}

// *m is overwritten, not released, so it must own nothing on entry. After a failure it has been
// released again and the caller has nothing to free.
int InitSquare(CompactMatrixType* m, size_t n, bool complex) {
  *m = CompactMatrixType{};
  m->Ni = m->Nj = static_cast<uint32_t>(n);
  m->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(m) == 0) return 0;
  FreeCompactMatrix(m);
  return 1;
}

// V^T diag(d) conj(V) for the eigenvector rows V: the function of S with the values d.
int Spectral(const CompactMatrixType& V, const std::vector<double>& d, CompactMatrixType* out) {
  // Row k of V is multiplied by d[k]. Since d is real, conjugating this product in the next step
  // equals conjugating V alone.
  Compact DV;
  if (CompactMatrixMultiplyDiagonal(d, V, *DV) != 0) return 1;
  return CompactMatrixMultiply('T', '*', &V, DV.get(), out);
}

// S(i, j) = <psi_j|psi_i> by the general dot product: complex when a state is, else real.
int OverlapOfSeparateStates(const std::vector<WaveFunctionType>& psi, CompactMatrixType* S) {
  bool complex = false;
  for (const WaveFunctionType& s : psi) complex = complex || s.QComplex != 0;
  const size_t n = psi.size();
  if (InitSquare(S, n, complex) != 0) return 1;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i; j < n; ++j) {
      double re = 0, im = 0;
      // The bra is psi_j, so that S has the same transposed convention as the matrix of
      // CalculateHermitianMatrixElements; SolveOnBasis needs both alike when states are complex.
      // The element below the diagonal follows by conjugation.
      WaveFunctionDotProduct(psi[j], psi[i], &re, &im);
      double* a = Element(*S, i, j);
      double* b = Element(*S, j, i);
      a[0] = b[0] = re;
      if (complex) {
        a[1] = im;
        b[1] = -im;
      }
    }
  }
  return 0;
}

}  // namespace

// Sums the moduli of the coefficients, not their squares: 3 + 4i adds 5. Elements are numbered
// from 1.
double CalcOneNorm(const WaveFunctionType& psi) {
  double s = 0;
  for (uint32_t i = 1; i <= psi.N; ++i)
    s += psi.QComplex ? std::hypot(WaveFunctionRe(psi, i), WaveFunctionIm(psi, i))
                      : std::fabs(WaveFunctionRe(psi, i));
  return s;
}

// Indices start at 1, which leaves 0 to mean that the determinant is not in the basis. A state
// without a key list or a null determinant gives 0 as well.
unsigned GetDeterminantIndex(const WaveFunctionType& psi, const unsigned char* det) {
  if (psi.KeyList == nullptr || det == nullptr) return 0;
  return WaveFunctionIndexDet(psi, det);
}

double Inv(double x) {
  return 1 / x;
}

// B becomes diag(d) A: the copy of A is scaled in place, row i by d[i], so A stays as it was. More
// values than rows are accepted, fewer are refused.
int CompactMatrixMultiplyDiagonal(const std::vector<double>& d, const CompactMatrixType& A,
                                  CompactMatrixType& B) {
  if (d.size() < A.Ni)
    return FailureIn(1, "CompactMatrixMultiplyDiagonal", "%zu values for %u rows", d.size(), A.Ni);
  if (CompactMatrixCopy(A, &B) != 0) {
    FreeCompactMatrix(&B);
    return Failure(1, "CompactMatrixCopy failed in CompactMatrixMultiplyDiagonal\n");
  }
  return MultiplyDiagonalMatrixCompactMatrix(d.data(), &B);
}

int WaveFunctionAddAnyMultipliedUnionBasis(WaveFunctionType* a, WaveFunctionType b, double x) {
  return WaveFunctionAddMultipliedUnionBasis(a, b, x);
}

int WaveFunctionAddAnyMultipliedUnionBasis(WaveFunctionType* a, WaveFunctionType b, Complex16 x) {
  return WaveFunctionAddComplexMultipliedUnionBasis(a, b, x.re, x.im);
}

// M comes allocated by the caller, and its shape decides how many operators count: the first
// max(Ni, Nj) of the list. The real parts of the overlaps between the images are stored, the
// imaginary parts dropped. M is not written when an application fails.
int PsiOppListOppListPsi(WaveFunctionType* psi, std::vector<OperatorType*> A, CompactMatrixType* M) {
  static const char kName[] = "PsiOppListOppListPsi";
  if (psi == nullptr || M == nullptr || M->IsComplex || M->Data == nullptr || M->Ni > A.size() ||
      M->Nj > A.size())
    return FailureIn(1, kName, "a real matrix with at most as many rows and columns as operators is needed");
  const size_t n = std::max(M->Ni, M->Nj);
  std::vector<WaveFunctionType> images(n, WaveFunctionType{});
  int failed = 0;
  for (size_t i = 0; i < n && failed == 0; ++i)
    if (A[i] == nullptr || OperatorPsi(*A[i], *psi, &images[i]) != 0) failed = 1;
  if (failed == 0) {
    // <psi|A_j^dagger A_i|psi> = <A_j psi|A_i psi>.
    for (size_t i = 0; i < M->Ni; ++i) {
      for (size_t j = i; j < M->Nj; ++j) {
        double re = 0, im = 0;
        WaveFunctionDotProduct(images[j], images[i], &re, &im);
        *Element(*M, i, j) = re;
        if (j < M->Ni && i < M->Nj) *Element(*M, j, i) = re;
      }
    }
  }
  for (WaveFunctionType& s : images) WaveFunctionFree(&s);
  return failed != 0 ? Failure(1, "OperatorPsi failed in %s\n", kName) : 0;
}

// The states must share one basis, which the same-basis product takes for granted. S is real and
// the imaginary part goes unused, so this serves real states; OverlapOfSeparateStates is the
// general counterpart.
int CalculateOverlapMatrix(const std::vector<WaveFunctionType>& psi, CompactMatrixType& S) {
  const size_t n = psi.size();
  if (InitSquare(&S, n, false) != 0)
    return Failure(1, "InitCompactMatrix failed in CalculateOverlapMatrix\n");
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i; j < n; ++j) {
      double re = 0, im = 0;
      WaveFunctionDotProductSameBasis(psi[i], psi[j], &re, &im);
      *Element(S, i, j) = *Element(S, j, i) = re;
    }
  }
  return 0;
}

// M(i, j) = <psi_j|O|psi_i>. O is applied once per state, and the part below the diagonal is
// filled by conjugation, which is right just for a Hermitian O. Four states take 4 applications
// and 10 dot products instead of 16, with one image in memory at a time.
int CalculateHermitianMatrixElements(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                     CompactMatrixType& M) {
  bool complex = O.QComplex != 0;
  for (const WaveFunctionType& s : psi) complex = complex || s.QComplex != 0;
  const size_t n = psi.size();
  if (InitSquare(&M, n, complex) != 0)
    return Failure(1, "InitCompactMatrix failed in CalculateHermitianMatrixElements\n");
  for (size_t i = 0; i < n; ++i) {
    WaveFunctionType Opsi{};
    if (OperatorPsi(O, psi[i], &Opsi) != 0) {
      FreeCompactMatrix(&M);
      return Failure(1, "OperatorPsi failed in CalculateHermitianMatrixElements\n");
    }
    for (size_t j = i; j < n; ++j) {
      double re = 0, im = 0;
      WaveFunctionDotProduct(psi[j], Opsi, &re, &im);
      double* a = Element(M, i, j);
      double* b = Element(M, j, i);
      a[0] = b[0] = re;
      if (complex) {
        a[1] = im;
        b[1] = -im;
      }
    }
    WaveFunctionFree(&Opsi);
  }
  return 0;
}

int TransformMatrixToONB(const CompactMatrixType& S, const CompactMatrixType& H, CompactMatrixType& Shalf,
                         CompactMatrixType& Hortho) {
  static const char kName[] = "TransformMatrixToONB";
  const size_t n = S.Ni;
  std::vector<double> lambda(n), d(n);
  Compact V, T;
  if (CompactMatrixEigensystem(&S, V.get(), lambda.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", kName);
  double trace = 0;
  for (double l : lambda) trace += std::fabs(l);
  // The threshold is relative to the sum of the moduli of the eigenvalues, so scaling all states
  // by a common factor does not change which directions are kept.
  const double zero = kOverlapZeroFraction * trace;
  // A direction in which the states are dependent (or rounding made S slightly negative) is
  // dropped from both powers instead of being inverted.
  for (size_t k = 0; k < n; ++k) d[k] = lambda[k] > zero ? std::sqrt(lambda[k]) : 0.0;
  if (Spectral(*V, d, &Shalf) != 0) return Failure(1, "The square root of S failed in %s\n", kName);
  // A root of 0 marks a dropped direction, so both powers act on the same subspace and Inv is not
  // called with 0.
  for (size_t k = 0; k < n; ++k) d[k] = d[k] > 0 ? Inv(d[k]) : 0.0;
  if (Spectral(*V, d, T.get()) != 0 ||
      CompactMatrixMultiply3('N', 'N', 'N', T.get(), &H, T.get(), &Hortho) != 0) {
    FreeCompactMatrix(&Shalf);
    return Failure(1, "The inverse square root of S failed in %s\n", kName);
  }
  return 0;
}

// E and P of H x = E S x through the symmetric orthonormalisation: P = Y (S^(1/2))^T with the
// eigenvector rows Y of S^(-1/2) H S^(-1/2). S and H hold the transposes (complex conjugates) of
// the usual <psi_i|psi_j> and <psi_i|O|psi_j>, so conj(y_k) is the usual eigenvector and
// P(k, a) = conj(<psi_a|phi_k>) = <phi_k|psi_a>: the transpose matters for complex states only.
int SolveOnBasis(const CompactMatrixType& H, const CompactMatrixType& S, CompactMatrixType& P,
                 std::vector<double>& E, const char* caller) {
  Compact Shalf, Hortho, Y;
  if (TransformMatrixToONB(S, H, *Shalf, *Hortho) != 0) return 1;
  // E has one entry per state, also when directions were dropped. Those appear as eigenvalues 0 of
  // Hortho, with a zero row in P unless they mix with a genuine eigenvalue 0, so a 0 in E need not
  // be an energy of the operator.
  E.assign(S.Ni, 0.0);
  if (CompactMatrixEigensystem(Hortho.get(), Y.get(), E.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", caller);
  if (CompactMatrixMultiply('N', 'T', Y.get(), Shalf.get(), &P) != 0)
    return Failure(1, "CompactMatrixMultiply failed in %s\n", caller);
  return 0;
}

int CalculateEigensystemOnBasis(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                CompactMatrixType& P, std::vector<double>& E) {
  static const char kName[] = "CalculateEigensystemOnBasis";
  // P is reset without being released, so it must own nothing on entry.
  P = CompactMatrixType{};
  Compact H, S;
  if (CalculateHermitianMatrixElements(psi, O, *H) != 0) return Failure(1, "%s failed\n", kName);
  if (OverlapOfSeparateStates(psi, S.get()) != 0)
    return Failure(1, "InitCompactMatrix failed in %s\n", kName);
  return SolveOnBasis(*H, *S, P, E, kName);
}

int CalculateEnergyIndependentSelfEnergy(const OperatorType& H, const WaveFunctionType& psi,
                                         const std::vector<OperatorType>& V, CompactMatrixType& P,
                                         std::vector<double>& E) {
  std::vector<WaveFunctionType> states(V.size(), WaveFunctionType{});
  // Frees the images on each way out, also when an application fails half way through V. Being
  // declared after states, the guard is destroyed before the vector it points to.
  struct Release {
    std::vector<WaveFunctionType>* states;
    ~Release() {
      for (WaveFunctionType& s : *states) WaveFunctionFree(&s);
    }
  } release{&states};
  for (size_t a = 0; a < V.size(); ++a)
    if (OperatorPsi(V[a], psi, &states[a]) != 0)
      return Failure(1, "OperatorPsi failed in CalculateEnergyIndependentSelfEnergy\n");
  // The images V_a|psi> may be linearly dependent: TransformMatrixToONB drops the surplus
  // directions.
  return CalculateEigensystemOnBasis(states, H, P, E);
}

// One pass over determinants and operator terms fills the whole matrix, without making an image of
// O for each state. The states must share one basis, and their real parts alone are read.
int CalculateBlockMatrixElements(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                 CompactMatrixType& M) {
  const size_t n = psi.size();
  if (InitSquare(&M, n, false) != 0)
    return Failure(1, "InitCompactMatrix failed in CalculateBlockMatrixElements\n");
  if (n == 0) return 0;
  // The block is read through its longest member (the last one, when each member's elements are
  // a prefix of the next one's).
  const WaveFunctionType& L =
      *std::max_element(psi.begin(), psi.end(),
                        [](const WaveFunctionType& a, const WaveFunctionType& b) { return a.N <= b.N; });
  if (L.NFermion != O.NFermion || L.NBoson != O.NBoson) {
    FreeCompactMatrix(&M);
    return FailureIn(1, "CalculateBlockMatrixElements", "the block and the operator have other modes");
  }
  // A member shorter than the basis it shares holds zeros beyond its own elements.
  auto value = [](const WaveFunctionType& s, uint32_t e) { return e <= s.N ? WaveFunctionRe(s, e) : 0.0; };
  std::vector<unsigned char> det(L.NWord > 0 ? L.NWord : 1);
  double* m = static_cast<double*>(M.Data);
  for (uint32_t g = 1; g <= L.N; ++g) {
    for (uint32_t len = 0; len <= O.MaxLength; ++len) {
      const OperatorFixedLengthType& table = O.l[len];
      const uint16_t* codes = table.o;
      // codes moves on by len per term, also when the body continues early. For len 0 the codes
      // are empty and the pointer stays.
      for (uint32_t k = 0; k < table.N; ++k, codes += len) {
        // The ladder string works on det in place, so each term starts from a fresh copy.
        std::copy(WaveFunctionDet(L, g), WaveFunctionDet(L, g) + L.NWord, det.begin());
        const double f = OperatorLader(det.data(), codes, len, L.NFermion);
        // Written as a negated comparison so that NaN is skipped together with vanishing factors.
        if (!(std::fabs(f) > 2.2250738585072014e-307)) continue;
        const unsigned found = GetDeterminantIndex(L, det.data());
        // The resulting determinant lies outside the shared basis, where the members have no
        // weight, so the term adds nothing.
        if (found == 0) continue;
        const double ff = f * (table.QComplex ? table.V[k].re : table.VRe[k]);
        for (size_t i = 0; i < n; ++i) {
          // g is the determinant in the ket psi_i, found the one in the bra psi_j. With psi_i(g) =
          // 0.6, ff = -2 and psi_j(found) = 0.5, a is -1.2 and element (i, j) gets -0.6. No
          // symmetry is used: (j, i) is summed from its own terms.
          const double a = value(psi[i], g) * ff;
          if (a == 0) continue;
          for (size_t j = 0; j < n; ++j) m[i * n + j] += a * value(psi[j], found);
        }
      }
    }
  }
  return 0;
}

int CalculateBlockEigensystemOnBasis(const std::vector<WaveFunctionType>& psi, const OperatorType& O,
                                     CompactMatrixType& P, std::vector<double>& E) {
  static const char kName[] = "CalculateBlockEigensystemOnBasis";
  P = CompactMatrixType{};
  Compact H, S;
  if (CalculateBlockMatrixElements(psi, O, *H) != 0) return Failure(1, "%s failed\n", kName);
  std::printf("BlockElements calculated\n");
  if (CalculateOverlapMatrix(psi, *S) != 0) return 1;
  std::printf("Olap calculated\n");
  return SolveOnBasis(*H, *S, P, E, kName);
}

int BlockCalculateEnergyIndependentSelfEnergy(const OperatorType& H, const WaveFunctionType& psi,
                                              const std::vector<OperatorType>& V, CompactMatrixType& P,
                                              std::vector<double>& E) {
  static const char kName[] = "BlockCalculateEnergyIndependentSelfEnergy";
  P = CompactMatrixType{};
  // Has to precede report, which reads u[0].
  if (V.empty()) return FailureIn(1, kName, "no operators");
  std::vector<WaveFunctionType> u(V.size(), WaveFunctionType{});
  auto report = [&u] {
    std::printf("Upsi[0].N = %u\nUpsi[0].NBitsKey = %u\nUpsi[0].NBlok = %u\n", u[0].N, u[0].NBitsKey,
                u[0].NBlok);
    std::fflush(stdout);
  };
  for (size_t a = 0; a < V.size(); ++a) {
    if (OperatorPsi(V[a], psi, &u[a]) != 0) {
      for (WaveFunctionType& s : u) WaveFunctionFree(&s);
      return Failure(1, "OperatorPsi failed in %s\n", kName);
    }
    if (a == 0) report();
  }
  // One basis for all images, owned by the first: a real block.
  bool real = true;
  for (const WaveFunctionType& s : u) real = real && s.QComplex == 0;
  // Complex images are refused before any join, since the block routines read real parts alone.
  if (!real || WaveFunctionArrayToSameBasis(u.data(), static_cast<unsigned>(u.size())) != 0) {
    for (WaveFunctionType& s : u) WaveFunctionFree(&s);
    return Failure(1, "The images could not be joined on one real basis in %s\n", kName);
  }
  // Printed a second time, now for the joined basis, to show how far the union has grown it.
  report();
  const int status = CalculateBlockEigensystemOnBasis(u, H, P, E);
  // After the join the images are released as one block, not one by one as in the error paths
  // above, whether or not the solution succeeded.
  BlockWaveFunctionFree(u.data(), static_cast<unsigned>(u.size()));
  return status;
}
