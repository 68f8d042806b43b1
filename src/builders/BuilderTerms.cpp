// Steps shared by the named-operator builders.
#include "builders/BuilderTerms.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Longest string a builder forms: the product of two two-particle terms.
constexpr unsigned kMaxString = 8;

// Normal order of fermion strings: the same exchanges, signs and contractions as the default
// ordering predicate of the operator store restricted to fermions, so terms built here merge
// with terms added anywhere else.
int AddSorted(OperatorType* op, const uint16_t* in, unsigned L, double re, double im) {
  if (L <= 1) return OperatorAddLader(op, in, L, re, im);
  uint16_t r[kMaxString];
  double sign = 1.0;
  r[0] = in[0];
  for (unsigned i = 1; i < L; ++i) {
    r[i] = in[i];
    for (unsigned j = i; j > 0; --j) {
      const uint16_t x = r[j], y = r[j - 1];
      if (x == y) return 0;  // c c or c+ c+ of one mode
      if (x > y) break;
      std::swap(r[j], r[j - 1]);
      if ((x & kLadderModeMask) == (y & kLadderModeMask)) {
        // a(m) a+(m) = -a+(m) a(m) + 1: the string without the pair, with the current sign.
        uint16_t c[kMaxString];
        unsigned n = 0;
        for (unsigned k = 0; k + 1 < j; ++k) c[n++] = r[k];
        for (unsigned k = j + 1; k <= i; ++k) c[n++] = r[k];
        for (unsigned k = i + 1; k < L; ++k) c[n++] = in[k];
        if (AddSorted(op, c, L - 2, sign * re, sign * im) != 0) return 1;
      }
      sign = -sign;
    }
  }
  return OperatorAddLader(op, r, L, sign * re, sign * im);
}

Complex16 Coefficient(const OperatorFixedLengthType& T, uint32_t i) {
  return T.QComplex ? T.V[i] : Complex16{T.VRe[i], 0.0};
}

}  // namespace

int BuilderInitOperator(OperatorType* op, const char* name, uint32_t NF, unsigned maxLength,
                        bool complexTwo) {
  if (InitNamedOperator(op, name) != 0) {
    op->l = nullptr;
    op->MaxLength = 0;
    return 1;
  }
  op->NFermion = NF;
  op->NWord = NF == 0 ? 0 : (NF - 1) / 8 + 1;
  bool failed = false;
  for (unsigned L = 2; L <= maxLength && !failed; L += 2) failed = InitOperatorFixedLength(op, L, 8) != 0;
  if (!failed && complexTwo) {
    failed = MakeRealOperatorFixedLengthComplex(op, 2) != 0;
    op->QComplex = 1;
  }
  if (failed) {
    FreeOperator(op);
    return 1;
  }
  return 0;
}

int BuilderAddNormalOrder(OperatorType* op, const uint16_t* codes, unsigned L, double re, double im) {
  if (L > kMaxString) {
    std::printf("BuilderAddNormalOrder: strings of %u operators are not supported\n", L);
    return 1;
  }
  return AddSorted(op, codes, L, re, im);
}

int BuilderAddHop(OperatorType* op, uint16_t p, uint16_t q, double re, double im) {
  // One creator left of one annihilator is already in normal order.
  const uint16_t codes[2] = {q, static_cast<uint16_t>(p | kLadderCreation)};
  return OperatorAddLader(op, codes, 2, re, im);
}

int BuilderAddPair(OperatorType* op, uint16_t p, uint16_t r, uint16_t s, uint16_t q, double value) {
  const uint16_t codes[4] = {q, s, static_cast<uint16_t>(r | kLadderCreation),
                             static_cast<uint16_t>(p | kLadderCreation)};
  return AddSorted(op, codes, 4, value, 0.0);
}

int BuilderAddSquare(OperatorType* R, const OperatorType& X) {
  if (X.l == nullptr || R->l == nullptr || R->MaxLength < 2 * X.MaxLength || X.MaxLength > kMaxString / 2) {
    std::printf("BuilderAddSquare: the result has no tables for the product\n");
    return 1;
  }
  uint16_t s[kMaxString];
  // Factors written X X: the right factor's string acts first and fills the low positions.
  for (unsigned lB = 0; lB <= X.MaxLength; ++lB) {
    for (unsigned lA = 0; lA <= X.MaxLength; ++lA) {
      const OperatorFixedLengthType& A = X.l[lA];
      const OperatorFixedLengthType& B = X.l[lB];
      const unsigned L = lA + lB;
      if ((A.QComplex || B.QComplex) && !R->l[L].QComplex && MakeRealOperatorFixedLengthComplex(R, L) != 0)
        return 1;
      for (uint32_t b = 0; b < B.N; ++b) {
        for (unsigned k = 0; k < lB; ++k) s[k] = B.o[static_cast<size_t>(b) * lB + k];
        const Complex16 vb = Coefficient(B, b);
        for (uint32_t a = 0; a < A.N; ++a) {
          for (unsigned k = 0; k < lA; ++k) s[lB + k] = A.o[static_cast<size_t>(a) * lA + k];
          const Complex16 va = Coefficient(A, a);
          if (AddSorted(R, s, L, va.re * vb.re - va.im * vb.im, va.re * vb.im + va.im * vb.re) != 0) return 1;
        }
      }
    }
  }
  SetQComplexOperator(R);
  return 0;
}

namespace {

int CheckModes(const char* builder, uint32_t NF, const uint16_t* modes, uint64_t n) {
  if (n > kLadderModeMask + 1u) {
    std::printf("%s: a list of %llu modes exceeds the %u modes an operator can address\n", builder,
                static_cast<unsigned long long>(n), kLadderModeMask + 1u);
    return kBuilderBadArguments;
  }
  if (n > 0 && modes == nullptr) {
    std::printf("%s: a list of %llu modes is missing\n", builder, static_cast<unsigned long long>(n));
    return kBuilderBadArguments;
  }
  for (uint64_t i = 0; i < n; ++i) {
    if (modes[i] >= NF || modes[i] > kLadderModeMask) {
      std::printf("%s: mode %u is outside the range [0,%u)\n", builder, static_cast<unsigned>(modes[i]),
                  static_cast<unsigned>(NF < kLadderModeMask + 1u ? NF : kLadderModeMask + 1u));
      return kBuilderBadArguments;
    }
  }
  return 0;
}

}  // namespace

int BuilderCheckLists(const char* builder, uint32_t NF, uint64_t n1, const uint16_t* list1, uint64_t n2,
                      const uint16_t* list2) {
  if (CheckModes(builder, NF, list1, n1) != 0) return kBuilderBadArguments;
  return CheckModes(builder, NF, list2, n2);
}

int BuilderNotImplemented() {
  std::printf("not yet implemented\n");
  std::fflush(stdout);
  return kBuilderNotImplemented;
}

void BuilderAddLadderElement(OperatorType* op, uint16_t p, uint16_t q, double v, VectorComponent component) {
  switch (component) {
    case VectorComponent::Plus:
      BuilderAddHop(op, p, q, v);
      break;
    case VectorComponent::Min:
      BuilderAddHop(op, q, p, v);
      break;
    case VectorComponent::X:
      BuilderAddHop(op, p, q, 0.5 * v);
      BuilderAddHop(op, q, p, 0.5 * v);
      break;
    case VectorComponent::Y:
      BuilderAddHop(op, p, q, 0.0, -0.5 * v);
      BuilderAddHop(op, q, p, 0.0, 0.5 * v);
      break;
    case VectorComponent::Z:
      break;
  }
}

namespace {

double Ladder(double j, double m) {
  return std::sqrt((j - m) * (j + m + 1.0));
}

}  // namespace

void BuilderAddRelativisticVector(OperatorType* op, uint32_t l, const uint16_t* Jmin, const uint16_t* Jplus,
                                  double a, double b, double c, VectorComponent component) {
  const double L = l;
  const double jp = L + 0.5, jm = L - 0.5;
  const uint32_t np = 2 * l + 2, nm = 2 * l;  // states of j+ and j-
  // Entry k of a multiplet j is mj = -j + k.
  if (component == VectorComponent::Z) {
    for (uint32_t k = 0; k < np; ++k) BuilderAddHop(op, Jplus[k], Jplus[k], a * (k - jp));
    for (uint32_t k = 0; k < nm; ++k) {
      const double m = k - jm;
      const uint16_t plus = Jplus[k + 1];  // the same mj in j+
      const double cross = c * std::sqrt(jp * jp - m * m);
      BuilderAddHop(op, Jmin[k], Jmin[k], b * m);
      BuilderAddHop(op, plus, Jmin[k], cross);
      BuilderAddHop(op, Jmin[k], plus, cross);
    }
    return;
  }
  for (uint32_t k = 0; k + 1 < np; ++k)
    BuilderAddLadderElement(op, Jplus[k + 1], Jplus[k], a * Ladder(jp, k - jp), component);
  // j- m to j+ m+1: entry k of j- has the mj of entry k + 1 of j+, so m+1 sits at k + 2.
  for (uint32_t k = 0; k < nm; ++k) {
    const double m = k - jm;
    BuilderAddLadderElement(op, Jplus[k + 2], Jmin[k], -c * std::sqrt((L + m + 0.5) * (L + m + 1.5)),
                            component);
  }
  // j+ m to j- m+1: m + 1 must lie in j-, so m runs over the first 2l entries of j+.
  for (uint32_t k = 0; k < nm; ++k) {
    const double m = k - jp;
    BuilderAddLadderElement(op, Jmin[k], Jplus[k], c * std::sqrt((L - m + 0.5) * (L - m - 0.5)), component);
  }
  for (uint32_t k = 0; k + 1 < nm; ++k)
    BuilderAddLadderElement(op, Jmin[k + 1], Jmin[k], b * Ladder(jm, k - jm), component);
}
