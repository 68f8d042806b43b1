// Scaling, sums, transposes, conjugates, the Hermiticity and equality tests, renumbering of
// modes and the onsite-energy average of operators.
#include "operator/OperatorAlgebra.h"

#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "operator/CodeScratch.h"

namespace {

// Coefficients below this magnitude count as rounding noise in the Hermiticity test, and so do
// those within kHermitianUlps ulps of the operator's largest coefficient of a product of ladder
// operators.
constexpr double kHermitianExact = 2.2250738585072014e-306;
constexpr double kHermitianUlps = 256.0;
constexpr double kEpsilon = 2.220446049250313e-16;

bool HasTables(const OperatorType* O) {
  return O != nullptr && O->l != nullptr;
}

int ReportNoTables(const char* caller) {
  return FailureIn(1, caller, "the operator has no term tables (not initialised or freed)");
}

// The moduli of an operator's coefficients: the largest of a term of length 1 or more (the scale
// of the operator's rounding, free of its constant: an energy shift does not enter the other
// terms), that of the constant (0 when there is none), and whether every coefficient is finite.
struct Moduli {
  double terms = 0.0, constant = 0.0;
  bool finite = true;
};

Moduli CoefficientModuli(const OperatorType& O) {
  Moduli m;
  for (uint32_t L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t k = 0; k < T.N; ++k) {
      const double x = T.QComplex ? std::hypot(T.V[k].re, T.V[k].im) : std::fabs(T.VRe[k]);
      m.finite = m.finite && std::isfinite(x);
      double& largest = L == 0 ? m.constant : m.terms;
      largest = std::fmax(largest, x);
    }
  }
  return m;
}

// After pruning at x: whether any term is left. Pruning keeps a constant of magnitude exactly
// x (0 at x = 0), which must not make an operator unequal to itself.
bool HoldsTermsAbove(const OperatorType& O, double x) {
  for (uint32_t L = 1; L <= O.MaxLength; ++L) {
    if (O.l[L].N != 0) return true;
  }
  const OperatorFixedLengthType& C = O.l[0];
  if (C.N == 0) return false;
  const Complex16 c = C.QComplex ? C.V[0] : Complex16{C.VRe[0], 0.0};
  return c.re * c.re + c.im * c.im > x * x;
}

// Adders of one kind, plain or normal ordering, behind one call.
struct TermAdder {
  NormalOrderPredicate order;  // nullptr: add as stored

  int Real(OperatorType* O, const uint16_t* s, unsigned L, double x) const {
    return order ? RealOperatorAddLaderNormalOrder(O, s, L, x, order) : RealOperatorAddLader(O, s, L, x);
  }
  int Complex(OperatorType* O, const uint16_t* s, unsigned L, Complex16 z) const {
    return order ? ComplexOperatorAddLaderNormalOrder(O, s, L, z.re, z.im, order)
                 : ComplexOperatorAddLader(O, s, L, z.re, z.im);
  }
};

int AddScaled(OperatorType* A, OperatorType B, double re, double im, TermAdder adder) {
  const char* caller = adder.order ? "OperatorAddNormalOrder" : "OperatorAdd";
  if (!HasTables(A) || B.l == nullptr) return ReportNoTables(caller);
  if (A->l == B.l) {
    // A += B of one operator would read B's tables while the adds grow or promote them.
    OperatorType copy;
    if (OperatorCopy(&copy, B) != 0) return Failure(1, "OperatorCopy failed in %s\n", caller);
    const int status = AddScaled(A, copy, re, im, adder);
    FreeOperator(&copy);
    return status;
  }
  // The top table is made even when its key list has no bits, or B's longest terms would
  // have nowhere to go.
  for (uint32_t L = A->MaxLength + 1; L <= B.MaxLength; ++L) {
    if (B.l[L].NBitsKey == 0 && L != B.MaxLength) continue;
    if (InitOperatorFixedLength(A, L, B.l[L].NBitsKey) != 0)
      return Failure(1, "InitOperatorFixedLength failed in OperatorAdd");
  }
  const Complex16 factor{re, im};
  for (uint32_t L = 0; L <= B.MaxLength; ++L) {
    const OperatorFixedLengthType& T = B.l[L];
    if (T.N == 0) continue;
    if (A->l[L].QComplex == 0 && T.QComplex == 0 && std::fabs(im) <= kOperatorImaginaryZero) {
      for (uint32_t k = 0; k < T.N; ++k) {
        if (adder.Real(A, T.o + static_cast<size_t>(k) * L, L, re * T.VRe[k]) != 0)
          return Failure(1, "RealOperatorAddLader failed in OperatorAdd\n");
      }
      continue;
    }
    if (A->l[L].QComplex == 0 && MakeRealOperatorFixedLengthComplex(A, L) != 0) return 1;
    for (uint32_t k = 0; k < T.N; ++k) {
      const Complex16 z = T.QComplex ? T.V[k] * factor : Complex16{T.VRe[k] * re, T.VRe[k] * im};
      if (adder.Complex(A, T.o + static_cast<size_t>(k) * L, L, z) != 0)
        return Failure(1, "ComplexOperatorAddLader failed in OperatorAdd\n");
    }
  }
  SetQComplexOperator(A);
  return 0;
}

// result = (conjugate) transpose of A. The result is a valid record after every return, so
// the caller can always release it.
int TransposeInto(OperatorType A, OperatorType* result, bool conjugate, TermAdder adder, const char* caller) {
  if (result == nullptr) return ReportNoTables(caller);
  if (A.l == nullptr) {
    InitOperator(result);
    return ReportNoTables(caller);
  }
  if (InitOperatorCopySettings(result, A) != 0) {
    InitOperator(result);
    return 1;
  }
  CodeScratch scratch(A.MaxLength);
  uint16_t* s = scratch.get();
  if (s == nullptr)
    return Failure(1, "could not allocate a string of length %u in %s\n", A.MaxLength, caller);
  int status = 0;
  for (uint32_t L = 0; L <= A.MaxLength && status == 0; ++L) {
    const OperatorFixedLengthType& T = A.l[L];
    for (uint32_t k = 0; k < T.N && status == 0; ++k) {
      const uint16_t* term = T.o + static_cast<size_t>(k) * L;
      // (x_{L-1} ... x_0)^T = x_0^T ... x_{L-1}^T: the first to act becomes the last.
      for (uint32_t t = 0; t < L; ++t) s[L - 1 - t] = static_cast<uint16_t>(term[t] ^ kLadderCreation);
      if (T.QComplex) {
        status = adder.Complex(result, s, L, conjugate ? Conjugate(T.V[k]) : T.V[k]);
      } else {
        status = adder.Real(result, s, L, T.VRe[k]);
      }
      if (status != 0) {
        std::printf("adding a term of length %u failed in %s\n", L, caller);
        std::fflush(stdout);
      }
    }
  }
  SetQComplexOperator(result);
  return status;
}

bool ValidTolerance(double tolerance, const char* caller) {
  if (tolerance >= 0.0) return true;
  return Failure(false, "Error in %s: the tolerance must be a number >= 0, got %g\n", caller, tolerance);
}

// Sets to 0 the coefficient of every term of table L that holds a mode in [first, end).
void ZeroTermsOnModes(OperatorFixedLengthType* T, unsigned L, uint32_t first, uint32_t end) {
  const int64_t n = T->N;
#pragma omp parallel for schedule(static) if (ParallelWorth(StreamWork(n * L)))
  for (int64_t k = 0; k < n; ++k) {
    const uint16_t* term = T->o + static_cast<size_t>(k) * L;
    bool hit = false;
    for (unsigned t = 0; t < L && !hit; ++t) {
      const uint32_t mode = term[t] & kLadderModeMask;
      hit = mode >= first && mode < end;
    }
    if (!hit) continue;
    if (T->QComplex) {
      T->V[k] = Complex16{0.0, 0.0};
    } else {
      T->VRe[k] = 0.0;
    }
  }
}

// Sum over table 2 of the number-operator coefficients of the listed modes, before averaging.
Complex16 TraceSum(const OperatorType& A, const uint16_t* modes, uint32_t n) {
  Complex16 sum{0.0, 0.0};
  if (A.l == nullptr || A.MaxLength < 2 || modes == nullptr || n == 0) return sum;
  const OperatorFixedLengthType& T = A.l[2];
  for (uint32_t k = 0; k < T.N; ++k) {
    const uint16_t first = T.o[2 * static_cast<size_t>(k)];  // acts first, written right
    const uint16_t second = T.o[2 * static_cast<size_t>(k) + 1];
    const uint16_t mode = first & kLadderModeMask;
    if ((second & kLadderModeMask) != mode) continue;
    double weight;
    if ((second & kLadderCreation) && !(first & kLadderCreation)) {
      weight = 1.0;  // n_m
    } else if ((first & kLadderCreation) && !(second & kLadderCreation)) {
      // c c+ = 1 - c+ c, but b b+ = b+ b + 1.
      weight = mode < A.NFermion ? -1.0 : 1.0;
    } else {
      continue;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) count += modes[i] == mode;
    if (count == 0) continue;
    const Complex16 v = T.QComplex ? T.V[k] : Complex16{T.VRe[k], 0.0};
    sum += v * (weight * count);
  }
  return sum / static_cast<double>(n);
}

template <typename Add>
int AddDiagonalOffset(OperatorType* O, const uint16_t* modes, uint32_t n, const char* caller, Add add) {
  if (!HasTables(O)) return ReportNoTables(caller), 0;
  if (modes == nullptr) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (modes[i] > kLadderModeMask) {
      std::printf("Error in %s: mode %u cannot be addressed by a ladder code\n", caller,
                  static_cast<unsigned>(modes[i]));
      std::fflush(stdout);
      continue;
    }
    const uint16_t codes[2] = {modes[i], static_cast<uint16_t>(modes[i] | kLadderCreation)};
    add(codes);
  }
  return 0;
}

// The end of the Hermiticity and equality tests: the scratch operator goes in every case.
uint32_t ReleaseAndAnswer(OperatorType* D, const char* failed, uint32_t answer) {
  FreeOperator(D);
  if (failed == nullptr) return answer;
  return Failure(3, "%s\n", failed);
}

}  // namespace

int OperatorScale(OperatorType* O, double re, double im) {
  if (!HasTables(O)) return ReportNoTables("OperatorScale");
  const Complex16 factor{re, im};
  const bool realFactor = std::fabs(im) < kOperatorImaginaryZero;
  for (uint32_t L = 0; L <= O->MaxLength; ++L) {
    OperatorFixedLengthType* T = &O->l[L];
    if (T->QComplex == 0 && realFactor) {
      for (uint32_t k = 0; k < T->N; ++k) T->VRe[k] *= re;
      continue;
    }
    if (T->QComplex == 0 && MakeRealOperatorFixedLengthComplex(O, L) != 0)
      return Failure(1, "MakeRealOperatorFixedLengthComplex failed in OperatorScale\n");
    for (uint32_t k = 0; k < T->N; ++k) T->V[k] = T->V[k] * factor;
  }
  SetQComplexOperator(O);
  return 0;
}

int OperatorAdd(OperatorType* A, OperatorType B, double re, double im) {
  return AddScaled(A, B, re, im, TermAdder{nullptr});
}

int OperatorAdd(OperatorType* A, OperatorType B) {
  return AddScaled(A, B, 1.0, 0.0, TermAdder{nullptr});
}

int OperatorAddNormalOrder(OperatorType* A, OperatorType B, double re, double im,
                           NormalOrderPredicate order) {
  if (order == nullptr) return Failure(1, "Error in OperatorAddNormalOrder: no ordering predicate given\n");
  return AddScaled(A, B, re, im, TermAdder{order});
}

int OperatorTranspose(OperatorType A, OperatorType* result) {
  return TransposeInto(A, result, false, TermAdder{nullptr}, "OperatorTranspose");
}

int OperatorTransposeNormalOrder(OperatorType A, OperatorType* result, NormalOrderPredicate order) {
  if (order == nullptr)
    return Failure(1, "Error in OperatorTransposeNormalOrder: no ordering predicate given\n");
  return TransposeInto(A, result, false, TermAdder{order}, "OperatorTransposeNormalOrder");
}

int OperatorConjugateTranspose(OperatorType A, OperatorType* result) {
  return TransposeInto(A, result, true, TermAdder{nullptr}, "OperatorConjugateTranspose");
}

int OperatorConjugateTransposeNormalOrder(OperatorType A, OperatorType* result, NormalOrderPredicate order) {
  if (order == nullptr) {
    std::printf("Error in OperatorConjugateTransposeNormalOrder: no ordering predicate given\n");
    std::fflush(stdout);
    if (result != nullptr) InitOperator(result);
    return 1;
  }
  const int status =
      TransposeInto(A, result, true, TermAdder{order}, "OperatorConjugateTransposeNormalOrder");
  if (status != 0 && result != nullptr) FreeOperator(result);
  return status;
}

int OperatorComplexConjugate(OperatorType* O) {
  if (!HasTables(O)) return 0;
  for (uint32_t L = 0; L <= O->MaxLength; ++L) {
    OperatorFixedLengthType* T = &O->l[L];
    if (!T->QComplex) continue;
    for (uint32_t k = 0; k < T->N; ++k) T->V[k].im = -T->V[k].im;
  }
  return 0;
}

namespace {

// The Hermiticity test with the tolerance in units of scale (1 for an absolute tolerance).
uint32_t HermitianAnswer(OperatorType A, double tolerance, bool relative) {
  if (A.l == nullptr) return ReportNoTables("QOperatorHermitian"), 3;
  if (!ValidTolerance(tolerance, "QOperatorHermitian")) return 3;
  const Moduli moduli = CoefficientModuli(A);
  // A coefficient that is not a number, or infinite, equals no conjugate (and the pruning below
  // would take its difference for none).
  if (!moduli.finite) return 0;
  const double scale = moduli.terms;
  // Hermitian to machine precision: no difference beyond the rounding of the largest term.
  const double exact = kHermitianExact + kHermitianUlps * kEpsilon * scale;
  // An operator of a constant alone is measured against the constant.
  if (relative) {
    const double unit = scale > 0.0 ? scale : moduli.constant;
    tolerance = unit > 0.0 ? tolerance * unit : 0.0;
  }
  OperatorType D;
  if (OperatorConjugateTransposeNormalOrder(A, &D, QDetNotOrderedFcFaBaBc) != 0)
    return Failure(3, "OperatorConjugateTransposeNormalOrder failed in QOperatorHermitian\n");
  const char* failed = nullptr;
  uint32_t answer = 3;
  if (OperatorAddNormalOrder(&D, A, -1.0, 0.0, QDetNotOrderedFcFaBaBc) != 0) {
    failed = "OperatorAddNormalOrder failed in QOperatorHermitian";
  } else if (OperatorChop(&D, exact) != 0) {
    failed = "OperatorChop failed in QOperatorHermitian";
  } else if (!HoldsTermsAbove(D, exact)) {
    answer = 1;
  } else if (OperatorChop(&D, tolerance) != 0) {
    failed = "OperatorChop failed in QOperatorHermitian";
  } else {
    answer = HoldsTermsAbove(D, tolerance) ? 0 : 2;
  }
  return ReleaseAndAnswer(&D, failed, answer);
}

}  // namespace

uint32_t QOperatorHermitian(OperatorType A, double tolerance) {
  return HermitianAnswer(A, tolerance, false);
}

uint32_t QOperatorHermitianRelative(OperatorType A, double tolerance) {
  return HermitianAnswer(A, tolerance, true);
}

bool isOperatorAlmostHermitian(OperatorType A, double tolerance) {
  const uint32_t answer = QOperatorHermitian(A, tolerance);
  return answer == 1 || answer == 2;
}

uint32_t QOperatorEqual(const OperatorType* A, const OperatorType* B, double tolerance) {
  if (!HasTables(A) || !HasTables(B)) return ReportNoTables("QOperatorEqual"), 3;
  if (!ValidTolerance(tolerance, "QOperatorEqual")) return 3;
  OperatorType D;
  const char* failed = nullptr;
  uint32_t answer = 3;
  if (InitOperatorCopySettings(&D, *A) != 0) {
    InitOperator(&D);
    failed = "OperatorCopy failed in QOperatorEqual";
  } else if (OperatorAddNormalOrder(&D, *A, 1.0, 0.0, QDetNotOrderedFcFaBaBc) != 0) {
    failed = "OperatorCopy failed in QOperatorEqual";
  } else if (OperatorAddNormalOrder(&D, *B, -1.0, 0.0, QDetNotOrderedFcFaBaBc) != 0) {
    failed = "OperatorAddNormalOrder failed in QOperatorEqual";
  } else if (OperatorChop(&D, tolerance) != 0) {
    failed = "OperatorChop failed in QOperatorEqual";
  } else {
    answer = HoldsTermsAbove(D, tolerance) ? 0 : 1;
  }
  return ReleaseAndAnswer(&D, failed, answer);
}

int OperatorChangeNFandNB(OperatorType* O, uint32_t NFnew, uint32_t NBnew) {
  if (!HasTables(O)) return ReportNoTables("OperatorChangeNFandNB");
  const uint64_t total = static_cast<uint64_t>(NFnew) + NBnew;
  if (total > kLadderModeMask + 1u) {
    return Failure(
        1,
        "Error in OperatorChangeNFandNB: %u fermion and %u boson modes make %llu modes, ladder codes "
        "address at most 32768\n",
        NFnew, NBnew, static_cast<unsigned long long>(total));
  }
  const uint32_t NF = O->NFermion;
  const uint32_t NB = O->NBoson;
  // Only the removed modes go: bosons sit above the fermions and survive a smaller fermion
  // count, moving down with it below.
  for (uint32_t L = 1; L <= O->MaxLength; ++L) {
    if (NFnew < NF) ZeroTermsOnModes(&O->l[L], L, NFnew, NF);
    if (NBnew < NB) ZeroTermsOnModes(&O->l[L], L, NF + NBnew, NF + NB);
  }
  if (OperatorRemoveSmallValues(O, kOperatorImaginaryZero) != 0) return 1;
  if (NFnew != NF) {
    const int64_t maxLength = O->MaxLength;
    const int32_t shift = static_cast<int32_t>(NFnew) - static_cast<int32_t>(NF);
    int64_t codes = 0;
    for (int64_t L = 1; L <= maxLength; ++L) codes += int64_t(O->l[L].N) * L;
#pragma omp parallel for schedule(static) if (ParallelWorth(StreamWork(codes)))
    for (int64_t L = 1; L <= maxLength; ++L) {
      OperatorFixedLengthType* T = &O->l[L];
      const size_t codes = static_cast<size_t>(T->N) * static_cast<size_t>(L);
      bool moved = false;
      for (size_t i = 0; i < codes; ++i) {
        const uint16_t code = T->o[i];
        const int32_t mode = code & kLadderModeMask;
        if (static_cast<uint32_t>(mode) < NF) continue;
        T->o[i] = static_cast<uint16_t>((code & kLadderCreation) | static_cast<uint16_t>(mode + shift));
        moved = true;
      }
      // Terms are found by the hash of their codes.
      if (moved) OperatorFixedLengthRelink(T, static_cast<unsigned>(L));
    }
  }
  O->NFermion = NFnew;
  O->NBoson = NBnew;
  O->NWord = (NFnew + 7) / 8 + NBnew;
  return 0;
}

Complex16 OperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n) {
  if (A.l != nullptr && A.MaxLength >= 2 && A.l[2].QComplex) return ComplexOperatorTraceAverage(A, modes, n);
  return Complex16{RealOperatorTraceAverage(A, modes, n), 0.0};
}

double RealOperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n) {
  return TraceSum(A, modes, n).re;
}

Complex16 ComplexOperatorTraceAverage(OperatorType A, const uint16_t* modes, uint32_t n) {
  return TraceSum(A, modes, n);
}

int RealOperatorAddDiagonalOffset(OperatorType* O, const uint16_t* modes, uint32_t n, double x) {
  return AddDiagonalOffset(O, modes, n, "RealOperatorAddDiagonalOffset",
                           [&](const uint16_t* codes) { RealOperatorAddLader(O, codes, 2, x); });
}

int ComplexOperatorAddDiagonalOffset(OperatorType* O, const uint16_t* modes, uint32_t n, Complex16 z) {
  return AddDiagonalOffset(O, modes, n, "ComplexOperatorAddDiagonalOffset",
                           [&](const uint16_t* codes) { ComplexOperatorAddLader(O, codes, 2, z.re, z.im); });
}
