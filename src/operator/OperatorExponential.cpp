// The exponential of a Hermitian one-particle operator as a product of occupation factors.
#include "operator/OperatorExponential.h"

#include <cmath>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/MatrixFiles.h"
#include "core/Owned.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorProduct.h"

namespace {

// Below this the imaginary part of z counts as zero.
constexpr double kZeroImaginary = 2.2250738585072014e-306;
// Terms below this are dropped from every factor and every partial product.
constexpr double kPrune = 2.220446049250313e-14;
// The test is made on the summed matrix h, after both operator orders have been folded into it,
// and not on the single terms of O.
constexpr double kHermitianTolerance = 2.220446049250313e-16;

using OwnedOperator = Owned<OperatorType, FreeOperator>;

// The modulus is exp(re) and the phase is im. For a large re the modulus becomes infinite and the
// parts come out infinite or NaN, which AllFinite catches at the end of Exponent.
Complex16 Exp(Complex16 w) {
  const double r = std::exp(w.re);
  return Complex16{r * std::cos(w.im), r * std::sin(w.im)};
}

// Table 0 holds at most one value, so N tells whether V or VRe may be read; without a stored
// constant the answer is 0.
Complex16 Constant(const OperatorType& O) {
  const OperatorFixedLengthType& C = O.l[0];
  if (C.N == 0) return Complex16{0.0, 0.0};
  return C.QComplex ? C.V[0] : Complex16{C.VRe[0], 0.0};
}

// The refusals, in this order; 0 when O can be exponentiated.
int CheckExponentiable(const OperatorType& O) {
  // This has to come first, because the later tests read l[1] and l[2].
  if (O.l == nullptr)
    return FailureIn(1, "OperatorExponent", "the operator has no term tables (not initialised or freed)");
  if (O.NBoson != 0) {
    return Failure(
        1, "OperatorExponent failed, tried to take the exponent of an operator with bosons Nboson=%i\n",
        static_cast<int>(O.NBoson));
  }
  // MaxLength itself is judged, so a longer table is refused even when it holds no terms.
  if (O.MaxLength > 2) {
    return Failure(1,
                   "OperatorExponent failed, tried to take the exponent of an operator with max Length %i\n",
                   static_cast<int>(O.MaxLength));
  }
  // An empty table of length 1 is accepted: InitOperatorFixedLength creates one as a filler
  // whenever table 2 is made first.
  if (O.MaxLength >= 1 && O.l[1].N != 0) {
    return Failure(
        1,
        "OperatorExponent failed, tried to take the exponent of an operator with single creation or "
        "annihilation operators MaxLength=%i and there are %i elements of length 1\n",
        static_cast<int>(O.MaxLength), static_cast<int>(O.l[1].N));
  }
  if (O.MaxLength == 2) {
    const OperatorFixedLengthType& T = O.l[2];
    for (uint32_t k = 0; k < T.N; ++k) {
      const uint16_t* s = T.o + 2 * static_cast<size_t>(k);
      // The xor leaves the creation bit set only when one code is a creator and the other an
      // annihilator. OneParticleMatrix relies on this and looks at the bit of the first code
      // alone.
      if (((s[0] ^ s[1]) & kLadderCreation) == 0) {
        return Failure(
            1,
            "OperatorExponent failed, operator of length 2 at index %i consists of two creation or two "
            "annihilation operators\n",
            static_cast<int>(k));
      }
    }
  }
  return 0;
}

// The one-particle matrix h of the length-2 terms and the constant s of their contractions:
// c(p) c+(q) = -c+(q) c(p) + delta_pq.
int OneParticleMatrix(const OperatorType& O, CompactMatrixType* h, Complex16* s) {
  // Table 2 must exist here; Exponent calls this only after CheckExponentiable passed and
  // MaxLength is 2.
  const OperatorFixedLengthType& T = O.l[2];
  h->Ni = O.NFermion;
  h->Nj = O.NFermion;
  h->IsComplex = T.QComplex ? 1 : 0;
  if (InitCompactMatrix(h) != 0) return Failure(1, "InitCompactMatrix failed in OperatorExponent\n");
  double* d = static_cast<double*>(h->Data);
  const size_t n = O.NFermion;
  *s = Complex16{0.0, 0.0};
  for (uint32_t k = 0; k < T.N; ++k) {
    const uint16_t* c = T.o + 2 * static_cast<size_t>(k);
    // Strings are stored rightmost operator first, so c[1] is the left operator with mode p and
    // c[0] the right one with mode q.
    const size_t p = c[1] & kLadderModeMask;
    const size_t q = c[0] & kLadderModeMask;
    Complex16 v = T.QComplex ? T.V[k] : Complex16{T.VRe[k], 0.0};
    // The matrix is stored row by row: with n = 3, c+(2) c(0) goes to entry 2 * 3 + 0 = 6.
    size_t e = p * n + q;  // c+(p) c(q)
    if (c[0] & kLadderCreation) {
      // c(p) c+(q) = -c+(q) c(p) (+1 when p = q)
      if (p == q) *s += v;
      // The constant must take v before the sign turns. A term 2 c(1) c+(1) adds 2 to s and -2 to
      // h[1][1], which is 2 - 2 n_1.
      v = -1.0 * v;
      e = q * n + p;
    }
    // Entries are summed because c+(p) c(q) and c(q) c+(p) are two strings of the table that meet
    // in one matrix entry; Data therefore has to start at zero.
    if (h->IsComplex) {
      d[2 * e] += v.re;
      d[2 * e + 1] += v.im;
    } else {
      d[e] += v.re;
    }
  }
  return 0;
}

// F = 1 + w n_k with n_k = sum_ij u[i] conj(u[j]) c+(i) c(j), u row k of the eigenvectors.
int OccupationFactor(const CompactMatrixType& V, unsigned k, Complex16 w, bool complexZ,
                     NormalOrderPredicate order, OperatorType* F) {
  // As n_k is a projector, exp(a n_k) = 1 + (exp(a) - 1) n_k holds exactly, so one constant and
  // one set of length-2 strings carry the whole exponential of an eigen-orbital.
  const unsigned n = V.Nj;
  if (InitOperator(F) != 0) return 1;
  F->NFermion = n;
  F->NBoson = 0;
  // One bit per fermion mode, rounded up to whole bytes: 9 modes need 2.
  F->NWord = (n + 7) / 8;
  // Table 2 must exist before the loop, since the adders refuse a length above MaxLength.
  if (InitOperatorFixedLength(F, 2, 1) != 0 || RealOperatorAddLader(F, nullptr, 0, 1.0) != 0) return 1;
  const double* d = static_cast<const double*>(V.Data);
  const size_t row = static_cast<size_t>(k) * n;
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      // The annihilator comes first because the rightmost operator of c+(i) c(j) is stored first.
      const uint16_t codes[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | i)};
      int status;
      if (V.IsComplex) {
        const Complex16 ui{d[2 * (row + i)], d[2 * (row + i) + 1]};
        const Complex16 uj{d[2 * (row + j)], d[2 * (row + j) + 1]};
        const Complex16 v = w * ui * Conjugate(uj);
        status = order ? ComplexOperatorAddLaderNormalOrder(F, codes, 2, v.re, v.im, order)
                       : ComplexOperatorAddLader(F, codes, 2, v.re, v.im);
      } else if (complexZ) {
        // Real eigenvectors need no conjugation, so only w is complex here.
        const double u = d[row + i] * d[row + j];
        status = order ? ComplexOperatorAddLaderNormalOrder(F, codes, 2, w.re * u, w.im * u, order)
                       : ComplexOperatorAddLader(F, codes, 2, w.re * u, w.im * u);
      } else {
        // With z counted as real, w.im is dropped and the factor stays in real tables.
        const double v = w.re * d[row + i] * d[row + j];
        status = order ? RealOperatorAddLaderNormalOrder(F, codes, 2, v, order)
                       : RealOperatorAddLader(F, codes, 2, v);
      }
      if (status != 0) return 1;
    }
  }
  // Orbitals that are zero on many modes give many zero strings; dropping them keeps the next
  // product short.
  return OperatorRemoveSmallValues(F, kPrune);
}

// True when every coefficient of R is a finite number.
bool AllFinite(const OperatorType& R) {
  for (unsigned L = 0; L <= R.MaxLength; ++L) {
    const OperatorFixedLengthType& T = R.l[L];
    for (uint32_t t = 0; t < T.N; ++t) {
      const Complex16 v = T.QComplex ? T.V[t] : Complex16{T.VRe[t], 0.0};
      if (!std::isfinite(v.re) || !std::isfinite(v.im)) return false;
    }
  }
  return true;
}

// exp(z O) past the range of doubles: refused rather than returned with infinite coefficients.
int RefuseOverflow() {
  return Failure(1,
                 "OperatorExponent failed, exp(z O) overflows: a coefficient of the result is not finite\n");
}

// With a null order the plain adders and products are used. The work is done on owned operators,
// and *R is written only by the release at the end, so every failure before it leaves R as it was.
int Exponent(const OperatorType& O, Complex16 z, OperatorType* R, NormalOrderPredicate order) {
  if (R == nullptr) return FailureIn(1, "OperatorExponent", "no result operator given");
  if (CheckExponentiable(O) != 0) return 1;
  const bool complexZ = std::fabs(z.im) > kZeroImaginary;
  const Complex16 c0 = Constant(O);
  // After the checks only a constant can be left here; without one the exponent is 0 and the
  // result is 1.
  if (O.MaxLength < 2) {
    OwnedOperator result;
    if (InitOperatorCopySettings(result.get(), O) != 0)
      return Failure(1, "InitOperatorCopySettings failed in OperatorExponent\n");
    const Complex16 e = Exp(z * c0);
    // A complex constant needs the complex adder even for real z, because its phase would
    // otherwise be lost.
    const bool realConstant = O.l[0].QComplex == 0 && !complexZ;
    if ((realConstant ? RealOperatorAddLader(result.get(), nullptr, 0, e.re)
                      : ComplexOperatorAddLader(result.get(), nullptr, 0, e.re, e.im)) != 0)
      return Failure(1, "adding the constant failed in OperatorExponent\n");
    if (!AllFinite(*result)) return RefuseOverflow();
    *R = result.release();
    return 0;
  }

  Owned<CompactMatrixType, FreeCompactMatrix> h;
  Complex16 s{0.0, 0.0};
  if (OneParticleMatrix(O, h.get(), &s) != 0) return 1;
  // Real eigenvalues and orthonormal rows, on which the product of commuting factors rests, need a
  // Hermitian h. The terms 1 c+(0) c(1) and -1 c(0) c+(1) pass, since both off-diagonal entries
  // become 1.
  if (!QCompactMatrixHermitian(*h, kHermitianTolerance)) {
    Failure(1, "OperatorExponent failed, operator of length 2 should be Hermitian\n");
    PrintCompactMatrixMinimal(*h);
    return 1;
  }
  Owned<CompactMatrixType, FreeCompactMatrix> V;
  // One entry is kept even without modes, so that data() points at storage.
  std::vector<double> e(O.NFermion > 0 ? O.NFermion : 1);
  if (CompactMatrixEigensystem(h.get(), V.get(), e.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in OperatorExponent\n");

  OwnedOperator result;
  if (InitOperator(result.get()) != 0) return 1;
  result->NFermion = O.NFermion;
  result->NBoson = 0;
  result->NWord = (O.NFermion + 7) / 8;
  // The product starts from 1, which is also what remains when there are no fermion modes.
  if (RealOperatorAddLader(result.get(), nullptr, 0, 1.0) != 0)
    return Failure(1, "adding the constant failed in OperatorExponent\n");
  for (unsigned k = 0; k < O.NFermion; ++k) {
    // For z = -1 and e_k = ln 2, w is 0.5 - 1 = -0.5: the factor is 1 on an empty orbital and 0.5
    // on a filled one. For e_k = 0 the factor is just 1.
    const Complex16 w = Exp(z * e[k]) - 1.0;
    OwnedOperator F;
    if (OccupationFactor(*V, k, w, complexZ, order, F.get()) != 0)
      return Failure(1, "building the factor of eigen-orbital %u failed in OperatorExponent\n", k);
    const int status = order ? OperatorMultiplyNormalOrderInline(result.get(), *F, order)
                             : OperatorMultiplyInline(result.get(), *F);
    if (status != 0)
      return Failure(1, "multiplying the factor of eigen-orbital %u failed in OperatorExponent\n", k);
    // Each factor can lengthen the strings by 2, so pruning after every step holds back the growth
    // of the product.
    if (OperatorRemoveSmallValues(result.get(), kPrune) != 0) return 1;
  }
  // s comes from reordering c(p) c+(p) and is separate from the constant stored in table 0; both
  // must be scaled in.
  const Complex16 fs = Exp(z * s);
  if (OperatorScale(result.get(), fs.re, fs.im) != 0)
    return Failure(1, "OperatorScale failed in OperatorExponent\n");
  if (O.l[0].N != 0) {
    const Complex16 fc = Exp(z * c0);
    if (OperatorScale(result.get(), fc.re, fc.im) != 0)
      return Failure(1, "OperatorScale failed in OperatorExponent\n");
  }
  // The test stands after the scalings because they too can push a coefficient past the range.
  if (!AllFinite(*result)) return RefuseOverflow();
  *R = result.release();
  return 0;
}

}  // namespace

int HermitianOperatorNormalOrderExponent(OperatorType O, Complex16 z, OperatorType* R,
                                         NormalOrderPredicate order) {
  // A null predicate would silently select the plain product in Exponent, so it is refused here.
  if (order == nullptr)
    return FailureIn(1, "HermitianOperatorNormalOrderExponent", "no ordering predicate given");
  return Exponent(O, z, R, order);
}

int HermitianOperatorExponent(OperatorType O, Complex16 z, OperatorType* R) {
  return Exponent(O, z, R, nullptr);
}
