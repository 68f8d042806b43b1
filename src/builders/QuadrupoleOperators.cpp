// Quadrupole and magnetic-dipole operators in the spherical-harmonics form.
#include "builders/QuadrupoleOperators.h"

#include <cmath>

#include "core/AngularCoefficients.h"

namespace {

// A Gaunt coefficient at or below this is zero; others enter with their exact value.
constexpr double kGauntZero = 2.220446049250313e-16;
// The three factors are sqrt(3/8), sqrt(3/2) and sqrt(6), each twice the one before. That is why
// the T+ and T- terms carry twice the factors found in Tx and Ty.
constexpr double kSqrt3over8 = 0.6123724356957945;
constexpr double kSqrt3over2 = 1.224744871391589;
constexpr double kSqrt6 = 2.449489742783178;

enum Spin { U, D };

// One orbital element factor * c(m', m) between spins s' <- s; nothing when c vanishes
// (which includes m' outside the shell).
struct Shell {
  // The pointers are borrowed: Shell neither initialises nor frees the operator or the mode lists,
  // and serves for a single Fill.
  OperatorType* op;
  uint32_t l;
  const uint16_t* up;
  const uint16_t* dn;

  // sp and mp describe the created electron, s and m the annihilated one. The shift mp - m picks
  // the component of the rank-2 harmonic, so callers give only the prefactor.
  void Term(Spin sp, int mp, Spin s, int m, double re, double im = 0.0) const {
    const double c = SlaterCoefficientC(2, static_cast<int>(l), mp, static_cast<int>(l), m);
    // This return must stay ahead of the list lookups. For l = 1, m = 1 and mp = 3 the index would
    // be 4 in a list of 3 modes, but the coefficient is zero and the lookup is never reached. The
    // negated comparison also drops a NaN.
    if (!(std::fabs(c) > kGauntZero)) return;
    const uint16_t p = (sp == U ? up : dn)[mp + static_cast<int>(l)];
    const uint16_t q = (s == U ? up : dn)[m + static_cast<int>(l)];
    BuilderAddHop(op, p, q, re * c, im * c);
  }
  // The same orbital element for spin up, then spin down.
  void Both(int mp, int m, double re, double im = 0.0) const {
    Term(U, mp, U, m, re, im);
    Term(D, mp, D, m, re, im);
  }
};

// The builder macro forms Op::Name from the operator's name, so these enumerators must be spelled
// exactly like the CreateOperator suffixes.
enum class Op { Tx, Ty, Tz, Tplus, Tmin, Qxx, Qyy, Qzz, Qxy, Qxz, Qyz };

// The terms for the annihilated orbital m, in the order of the operator's table.
void AddTerms(const Shell& s, Op which, int m) {
  const double a = kSqrt3over8, b = kSqrt3over2;
  switch (which) {
    case Op::Qxx:
      // The diagonal factors of Qxx, Qyy and Qzz are -1, -1 and 2, and the m +- 2 factors of Qxx
      // and Qyy are opposite, so the three operators sum to zero as a traceless tensor must.
      s.Both(m, m, -1.0);
      s.Both(m - 2, m, b);
      s.Both(m + 2, m, b);
      break;
    case Op::Qyy:
      s.Both(m, m, -1.0);
      s.Both(m - 2, m, -b);
      s.Both(m + 2, m, -b);
      break;
    case Op::Qzz:
      s.Both(m, m, 2.0);
      break;
    case Op::Qxy:
      s.Both(m - 2, m, 0.0, b);
      s.Both(m + 2, m, 0.0, -b);
      break;
    case Op::Qxz:
      // Exchanging m and m' flips the sign of the coefficient when they differ by one. The
      // opposite real factors here therefore give a Hermitian operator, and so do the equal
      // imaginary ones of Qyz.
      s.Both(m - 1, m, b);
      s.Both(m + 1, m, -b);
      break;
    case Op::Qyz:
      s.Both(m - 1, m, 0.0, b);
      s.Both(m + 1, m, 0.0, b);
      break;
    case Op::Tx:
      // The factors follow from Tx = -(Qxx Sx + Qxy Sy + Qxz Sz). For D, m + 2 from U, m this is
      // -(b/2 + (-ib)(i/2)) = -b, while for U, m + 2 from D, m the two parts cancel, so no such
      // term is listed.
      s.Term(U, m + 1, U, m, a);
      s.Term(D, m + 1, D, m, -a);
      s.Term(U, m, D, m, 0.5);
      s.Term(D, m, U, m, 0.5);
      s.Term(D, m + 2, U, m, -b);
      s.Term(U, m - 1, U, m, -a);
      s.Term(D, m - 1, D, m, a);
      s.Term(U, m - 2, D, m, -b);
      break;
    case Op::Ty:
      s.Term(U, m + 1, U, m, 0.0, -a);
      s.Term(D, m + 1, D, m, 0.0, a);
      s.Term(U, m, D, m, 0.0, -0.5);
      s.Term(D, m, U, m, 0.0, 0.5);
      s.Term(D, m + 2, U, m, 0.0, b);
      s.Term(U, m - 1, U, m, 0.0, -a);
      s.Term(D, m - 1, D, m, 0.0, a);
      s.Term(U, m - 2, D, m, 0.0, -b);
      break;
    case Op::Tz:
      // The spin-conserving factors are -Qzz Sz, that is -2 times +1/2 for spin up and -2 times
      // -1/2 for spin down.
      s.Term(U, m, U, m, -1.0);
      s.Term(D, m, D, m, 1.0);
      s.Term(U, m - 1, D, m, -b);
      s.Term(D, m + 1, U, m, b);
      break;
    case Op::Tplus:
      // These are the factors of Tx + i Ty. The first is a + i(-ia) = 2a = b, while the m - 1
      // terms give -a + i(-ia) = 0 and drop out.
      s.Term(U, m + 1, U, m, b);
      s.Term(D, m + 1, D, m, -b);
      s.Term(U, m, D, m, 1.0);
      s.Term(D, m + 2, U, m, -kSqrt6);
      break;
    case Op::Tmin:
      // These are the factors of Tx - i Ty, for example -a - i(-ia) = -2a = -b for the step down
      // with spin up.
      s.Term(U, m - 1, U, m, -b);
      s.Term(D, m - 1, D, m, b);
      s.Term(U, m - 2, D, m, -kSqrt6);
      s.Term(D, m, U, m, 1.0);
      break;
  }
}

// This has to agree with AddTerms: the operators named here are the ones whose terms pass an
// imaginary part. T+ and T- stay real because the factor i multiplies the imaginary Ty elements.
bool IsComplex(Op which) {
  return which == Op::Ty || which == Op::Qxy || which == Op::Qyz;
}

void Fill(OperatorType* op, Op which, uint32_t l, const uint16_t* up, const uint16_t* dn) {
  const Shell s{op, l, up, dn};
  // m is signed because the neighbours m - 2 to m + 2 may be negative. l is cast before the
  // negation, since -l on the unsigned value would wrap.
  for (int m = -static_cast<int>(l); m <= static_cast<int>(l); ++m) AddTerms(s, which, m);
}

int Build(const char* builder, const char* name, Op which, uint32_t NF, uint32_t l, const uint16_t* up,
          const uint16_t* dn, OperatorType* op) {
  // No threshold follows the fill, unlike in the orbital builders, because Term already skips
  // elements whose coefficient vanishes. For l = 0 a rank-2 coefficient is zero, so the operator
  // has no terms.
  if (BuilderCheckLists(builder, NF, 2ull * l + 1, up, 2ull * l + 1, dn) != 0) return kBuilderBadArguments;
  if (BuilderInitOperator(op, name, NF, 2, IsComplex(which)) != 0) return kBuilderOutOfMemory;
  Fill(op, which, l, up, dn);
  return 0;
}

}  // namespace

// Name serves three times: as the function suffix, in the text for argument errors and as the Op
// enumerator. Label is the name stored in the operator.
#define MERVIX_QUADRUPOLE_BUILDER(Name, Label)                                                        \
  int CreateOperator##Name(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                           OperatorType* op) {                                                        \
    return Build("CreateOperator" #Name, Label, Op::Name, NF, l, IndexUp, IndexDn, op);               \
  }
MERVIX_QUADRUPOLE_BUILDER(Tx, "Tx")
MERVIX_QUADRUPOLE_BUILDER(Ty, "Ty")
MERVIX_QUADRUPOLE_BUILDER(Tz, "Tz")
MERVIX_QUADRUPOLE_BUILDER(Tplus, "Tplus")
MERVIX_QUADRUPOLE_BUILDER(Tmin, "Tmin")
MERVIX_QUADRUPOLE_BUILDER(Qxx, "Qxx")
MERVIX_QUADRUPOLE_BUILDER(Qyy, "Qyy")
MERVIX_QUADRUPOLE_BUILDER(Qzz, "Qzz")
MERVIX_QUADRUPOLE_BUILDER(Qxy, "Qxy")
MERVIX_QUADRUPOLE_BUILDER(Qxz, "Qxz")
MERVIX_QUADRUPOLE_BUILDER(Qyz, "Qyz")
#undef MERVIX_QUADRUPOLE_BUILDER

// T^2 = Tx Tx + Ty Ty + Tz Tz; the complex Ty leaves complex tables with zero imaginary parts.
int CreateOperatorTsqr(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorTsqr", NF, 2ull * l + 1, IndexUp, 2ull * l + 1, IndexDn) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "T^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  const Op components[3] = {Op::Tx, Op::Ty, Op::Tz};
  for (Op c : components) {
    OperatorType X;
    // Each component gets its own table type, complex for Ty only, and is squared into op and
    // released before the next one starts.
    if (BuilderInitOperator(&X, "T", NF, 2, IsComplex(c)) != 0) {
      // The partial sum in op is dropped, so the caller has nothing to free after an out-of-memory
      // result.
      FreeOperator(op);
      return kBuilderOutOfMemory;
    }
    Fill(&X, c, l, IndexUp, IndexDn);
    BuilderAddSquare(op, X);
    FreeOperator(&X);
  }
  return 0;
}

// None of these operators is built in the j-jz basis either.
#define MERVIX_QUADRUPOLE_WRAPPERS(Op) \
  MERVIX_SPHERICAL_ONLY_WRAPPERS(Op)   \
  MERVIX_NOT_IMPLEMENTED_BUILDER(CreateOperator##Op##jjz)
MERVIX_QUADRUPOLE_WRAPPERS(Tx)
MERVIX_QUADRUPOLE_WRAPPERS(Ty)
MERVIX_QUADRUPOLE_WRAPPERS(Tz)
MERVIX_QUADRUPOLE_WRAPPERS(Tplus)
MERVIX_QUADRUPOLE_WRAPPERS(Tmin)
MERVIX_QUADRUPOLE_WRAPPERS(Tsqr)
MERVIX_QUADRUPOLE_WRAPPERS(Qxx)
MERVIX_QUADRUPOLE_WRAPPERS(Qyy)
MERVIX_QUADRUPOLE_WRAPPERS(Qzz)
MERVIX_QUADRUPOLE_WRAPPERS(Qxy)
MERVIX_QUADRUPOLE_WRAPPERS(Qxz)
MERVIX_QUADRUPOLE_WRAPPERS(Qyz)
#undef MERVIX_QUADRUPOLE_WRAPPERS
