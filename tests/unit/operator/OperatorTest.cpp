// Operator record and term tables: merging, kinds, growth, refusal of foreign modes, pruning
// and deep copies, checked against a plain map of code strings.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "operator/Operator.h"

namespace {

using Codes = std::vector<uint16_t>;

// An empty operator over nf fermion and nb boson modes with tables 1..maxLength.
OperatorType MakeOperator(unsigned nf, unsigned nb, unsigned maxLength, unsigned bits = 8) {
  OperatorType O;
  EXPECT_EQ(InitOperator(&O), 0);
  O.NFermion = nf;
  O.NBoson = nb;
  O.NWord = (nf + 7) / 8 + nb;
  for (unsigned L = 1; L <= maxLength; ++L) EXPECT_EQ(InitOperatorFixedLength(&O, L, bits), 0);
  return O;
}

double Re(const OperatorType& O, const Codes& c) {
  return RealOperatorPrefactorLader(O, c.data(), static_cast<unsigned>(c.size()));
}
Complex16 Value(const OperatorType& O, const Codes& c) {
  return ComplexOperatorPrefactorLader(O, c.data(), static_cast<unsigned>(c.size()));
}
int Add(OperatorType* O, const Codes& c, double re, double im = 0.0) {
  return OperatorAddLader(O, c.data(), static_cast<unsigned>(c.size()), re, im);
}

// Every stored term of an operator as (codes -> value), read by walking the tables.
std::map<Codes, Complex16> Terms(const OperatorType& O) {
  std::map<Codes, Complex16> terms;
  for (unsigned L = 0; L <= O.MaxLength; ++L) {
    const OperatorFixedLengthType& T = O.l[L];
    for (uint32_t i = 0; i < T.N; ++i) {
      Codes c(T.o + static_cast<size_t>(i) * L, T.o + static_cast<size_t>(i + 1) * L);
      EXPECT_EQ(terms.count(c), 0u) << "a code string is stored twice";
      terms[c] = T.QComplex ? T.V[i] : Complex16{T.VRe[i], 0.0};
    }
  }
  return terms;
}

// Random terms with repeated strings, added to an operator and summed in a plain map.
std::map<Codes, Complex16> FillRandom(OperatorType* O, unsigned count, bool complexValues, unsigned seed) {
  std::mt19937 rng(seed);
  std::map<Codes, Complex16> expected;
  const unsigned modes = O->NFermion + O->NBoson;
  for (unsigned n = 0; n < count; ++n) {
    const unsigned L = 1 + rng() % O->MaxLength;
    Codes c(L);
    // Few modes, so strings repeat and merge.
    for (auto& code : c) code = static_cast<uint16_t>((rng() % 2 ? 0x8000 : 0) | rng() % modes);
    const double re = (rng() % 2001) / 1000.0 - 1.0;
    const double im = complexValues ? (rng() % 2001) / 1000.0 - 1.0 : 0.0;
    EXPECT_EQ(Add(O, c, re, im), 0);
    expected[c] += Complex16{re, im};
  }
  return expected;
}

void ExpectTermsEqual(const std::map<Codes, Complex16>& got, const std::map<Codes, Complex16>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [codes, value] : expected) {
    auto it = got.find(codes);
    ASSERT_NE(it, got.end());
    EXPECT_NEAR(it->second.re, value.re, 1e-12);
    EXPECT_NEAR(it->second.im, value.im, 1e-12);
  }
}

}  // namespace

TEST(Operator, EqualStringsMergeAndCancelledTermsStayUntilPruned) {
  OperatorType O = MakeOperator(4, 0, 2);
  const Codes hop{1, 0x8000 | 2};  // c+(2) c(1)
  ASSERT_EQ(Add(&O, hop, 0.5), 0);
  ASSERT_EQ(Add(&O, hop, 0.25), 0);
  ASSERT_EQ(Add(&O, {0x8000 | 2, 1}, 1.0), 0);  // the other order is another term
  EXPECT_EQ(O.l[2].N, 2u);
  EXPECT_EQ(Re(O, hop), 0.75);
  ASSERT_EQ(Add(&O, hop, -0.75), 0);
  EXPECT_EQ(O.l[2].N, 2u);
  EXPECT_EQ(Re(O, hop), 0.0);
  EXPECT_EQ(OperatorRemoveSmallValues(&O, 0.0), 0);
  EXPECT_EQ(O.l[2].N, 1u);
  EXPECT_EQ(Re(O, {0x8000 | 2, 1}), 1.0);
  // The constant adds up the same way.
  ASSERT_EQ(Add(&O, {}, 2.0), 0);
  ASSERT_EQ(Add(&O, {}, 1.0), 0);
  EXPECT_EQ(Re(O, {}), 3.0);
  FreeOperator(&O);
}

TEST(Operator, ManyTermsGrowTablesAndAreAllFound) {
  struct Case {
    unsigned nf, nb, maxLength, bits;
    bool complexValues;
  };
  // Key bits 0 put every term into one chain; 3 modes make growth steps of 3 terms.
  const Case cases[] = {{3, 0, 4, 8, false}, {2, 1, 4, 0, true}, {10, 2, 4, 4, false}, {6, 0, 3, 8, true}};
  for (const Case& c : cases) {
    OperatorType O = MakeOperator(c.nf, c.nb, c.maxLength, c.bits);
    const auto expected = FillRandom(&O, 3000, c.complexValues, c.nf * 31 + c.bits);
    ExpectTermsEqual(Terms(O), expected);
    for (const auto& [codes, value] : expected) {
      const Complex16 v = Value(O, codes);
      EXPECT_NEAR(v.re, value.re, 1e-12);
      EXPECT_NEAR(v.im, value.im, 1e-12);
    }
    for (unsigned L = 1; L <= O.MaxLength; ++L) {
      EXPECT_EQ(O.l[L].NAloc % (c.nf + c.nb), 0u);
      EXPECT_LT(O.l[L].NAloc - O.l[L].N, c.nf + c.nb);
    }
    EXPECT_EQ(O.QComplex, c.complexValues ? 1u : 0u);
    FreeOperator(&O);
  }
}

TEST(Operator, IntermediateTablesHaveOneHead) {
  OperatorType O = MakeOperator(8, 0, 0);
  ASSERT_EQ(InitOperatorFixedLength(&O, 4, 8), 0);
  EXPECT_EQ(O.MaxLength, 4u);
  for (unsigned L = 1; L <= 3; ++L) EXPECT_EQ(O.l[L].NBitsKey, 0u);
  EXPECT_EQ(O.l[4].NBitsKey, 8u);
  const auto expected = FillRandom(&O, 500, false, 3);
  ExpectTermsEqual(Terms(O), expected);
  for (const auto& [codes, value] : expected) EXPECT_NEAR(Re(O, codes), value.re, 1e-12);
  FreeOperator(&O);
}

TEST(Operator, ImaginaryZeroTestAndKinds) {
  const double zero = 2.2250738585072014e-307;
  OperatorType O = MakeOperator(4, 0, 2);
  EXPECT_EQ(O.QComplex, 0u);
  ASSERT_EQ(Add(&O, {0x8001}, 1.0, std::nextafter(zero, 0.0)), 0);
  EXPECT_EQ(O.l[1].QComplex, 0u);
  EXPECT_EQ(Value(O, {0x8001}).im, 0.0);
  ASSERT_EQ(Add(&O, {0x8001}, 1.0, zero), 0);
  EXPECT_EQ(O.l[1].QComplex, 1u);
  EXPECT_EQ(Value(O, {0x8001}).re, 2.0);  // the real part survives promotion
  EXPECT_EQ(Value(O, {0x8001}).im, zero);
  EXPECT_EQ(O.QComplex, 1u);
  ASSERT_EQ(Add(&O, {0, 0x8001}, 1.0), 0);  // first real term of another length
  EXPECT_EQ(O.QComplex, 2u);
  FreeOperator(&O);

  OperatorType P = MakeOperator(4, 0, 1);
  ASSERT_EQ(Add(&P, {1}, 1.0), 0);
  ASSERT_EQ(Add(&P, {}, 0.0, 1.0), 0);  // complex constant beside real terms
  EXPECT_EQ(P.QComplex, 2u);
  // The real adder into a complex table adds to the real part; the complex adder into a
  // real table promotes it.
  ASSERT_EQ(RealOperatorAddLader(&P, nullptr, 0, 2.0), 0);
  EXPECT_EQ(Value(P, {}).re, 2.0);
  EXPECT_EQ(Value(P, {}).im, 1.0);
  const uint16_t one[1] = {1};
  ASSERT_EQ(ComplexOperatorAddLader(&P, one, 1, 0.5, -1.0), 0);
  EXPECT_EQ(P.l[1].QComplex, 1u);
  EXPECT_EQ(Value(P, {1}).re, 1.5);
  EXPECT_EQ(Value(P, {1}).im, -1.0);
  EXPECT_EQ(P.QComplex, 1u);
  EXPECT_EQ(MakeRealOperatorFixedLengthComplex(&P, 2), 2);
  FreeOperator(&P);
}

TEST(Operator, TermsOutsideTheModesOrTablesAreRefused) {
  OperatorType O = MakeOperator(4, 2, 2);  // modes 0..5
  ASSERT_EQ(Add(&O, {0x8005, 3}, 1.0), 0);
  struct Case {
    Codes codes;
    const char* says;
  };
  const Case cases[] = {
      {{0x8006}, "addresses mode 6"},      // first mode past the bosons
      {{2, 6}, "addresses mode 6"},        // annihilation past them
      {{0x7fff}, "addresses mode 32767"},  // the largest code
      {{1, 2, 3}, "no term table of length 3"},
  };
  const uint16_t* noCodes = nullptr;
  for (const Case& c : cases) {
    const unsigned L = static_cast<unsigned>(c.codes.size());
    for (int adder = 0; adder < 3; ++adder) {
      StdoutCapture capture;
      const int status = adder == 0   ? RealOperatorAddLader(&O, c.codes.data(), L, 1.0)
                         : adder == 1 ? ComplexOperatorAddLader(&O, c.codes.data(), L, 1.0, 1.0)
                                      : OperatorAddLader(&O, c.codes.data(), L, 1.0, 1.0);
      const std::string out = capture.Text();
      EXPECT_EQ(status, 1);
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      EXPECT_NE(out.find("AddLader"), std::string::npos) << out;
    }
  }
  Quietly([&] { EXPECT_EQ(RealOperatorAddLader(&O, noCodes, 2, 1.0), 1); });
  ExpectTermsEqual(Terms(O), {{{0x8005, 3}, {1.0, 0.0}}});
  EXPECT_EQ(O.QComplex, 0u);
  FreeOperator(&O);

  OperatorType none = MakeOperator(0, 0, 1);  // no modes: only the constant can exist
  Quietly([&] { EXPECT_EQ(Add(&none, {0}, 1.0), 1); });
  EXPECT_EQ(Add(&none, {}, 1.0), 0);
  FreeOperator(&none);
}

TEST(Operator, PruningThresholdsAndRealRecovery) {
  const double x = 0.5;
  OperatorType O = MakeOperator(6, 0, 2, 2);
  ASSERT_EQ(Add(&O, {}, x), 0);        // constant at |c| = x stays
  ASSERT_EQ(Add(&O, {0x8000}, x), 0);  // length >= 1 at |c| = x goes
  ASSERT_EQ(Add(&O, {0x8001}, -0.75), 0);
  ASSERT_EQ(Add(&O, {0x8002}, -x), 0);
  ASSERT_EQ(Add(&O, {2, 0x8001}, 1.0, 0.25), 0);  // kept, small imaginary part dropped
  ASSERT_EQ(Add(&O, {3, 0x8001}, 0.1, 0.5), 0);   // |c|^2 = 0.26 > x^2: kept, Im = x still real
  ASSERT_EQ(Add(&O, {4, 0x8001}, 0.2, 0.1), 0);   // |c| < x: removed
  ASSERT_EQ(Add(&O, {5, 0x8001}, -2.0, 0.0), 0);  // kept
  ASSERT_EQ(OperatorRemoveSmallValues(&O, x), 0);
  ExpectTermsEqual(Terms(O), {{{}, {x, 0.0}},
                              {{0x8001}, {-0.75, 0.0}},
                              {{2, 0x8001}, {1.0, 0.0}},
                              {{3, 0x8001}, {0.1, 0.0}},
                              {{5, 0x8001}, {-2.0, 0.0}}});
  EXPECT_EQ(O.l[2].QComplex, 0u);  // every Im was <= x
  EXPECT_EQ(O.QComplex, 0u);
  for (unsigned L = 1; L <= 2; ++L) EXPECT_EQ(O.l[L].NAloc, O.l[L].N);
  // Chains were rebuilt: look-ups and further adds still meet the survivors.
  EXPECT_EQ(Re(O, {5, 0x8001}), -2.0);
  ASSERT_EQ(Add(&O, {5, 0x8001}, 2.0), 0);
  EXPECT_EQ(O.l[2].N, 3u);
  ASSERT_EQ(OperatorRemoveSmallValues(&O, 1e-300), 0);
  EXPECT_EQ(O.l[2].N, 2u);

  // A complex table with one large imaginary part stays complex; an emptied table releases
  // its storage and can be filled again.
  ASSERT_EQ(Add(&O, {1, 0x8003}, 0.0, 3.0), 0);
  ASSERT_EQ(OperatorRemoveSmallValues(&O, 0.9), 0);
  EXPECT_EQ(O.l[2].QComplex, 1u);
  EXPECT_EQ(O.QComplex, 1u);  // the constant and length 1 fell below 0.9
  ASSERT_EQ(OperatorRemoveSmallValues(&O, 10.0), 0);
  EXPECT_EQ(O.l[2].N, 0u);
  EXPECT_EQ(O.l[2].NAloc, 0u);
  EXPECT_EQ(O.l[2].o, nullptr);
  EXPECT_EQ(O.l[0].N, 0u);
  EXPECT_EQ(O.QComplex, 0u);
  ASSERT_EQ(Add(&O, {1, 0x8003}, 4.0), 0);
  EXPECT_EQ(Re(O, {1, 0x8003}), 4.0);
  FreeOperator(&O);
}

TEST(Operator, PruningRandomTablesKeepsExactlyTheLargeTerms) {
  for (bool complexValues : {false, true}) {
    OperatorType O = MakeOperator(5, 1, 3, 3);
    auto expected = FillRandom(&O, 2000, complexValues, 11);
    const double x = 0.6;
    ASSERT_EQ(OperatorRemoveSmallValues(&O, x), 0);
    for (auto it = expected.begin(); it != expected.end();) {
      const double m2 = it->second.re * it->second.re + it->second.im * it->second.im;
      it = m2 > x * x ? std::next(it) : expected.erase(it);
    }
    ExpectTermsEqual(Terms(O), expected);
    for (const auto& [codes, value] : expected) EXPECT_NEAR(Value(O, codes).re, value.re, 1e-12);
    FreeOperator(&O);
  }
}

TEST(Operator, SetMaxLengthDropsEmptyTopTables) {
  OperatorType O = MakeOperator(4, 0, 4);
  ASSERT_EQ(Add(&O, {0x8001, 2}, 1.0), 0);
  ASSERT_EQ(Add(&O, {0, 1, 2, 3}, 1.0), 0);
  ASSERT_EQ(OperatorRemoveSmallValues(&O, 2.0), 0);
  EXPECT_EQ(O.MaxLength, 4u);  // pruning never lowers it
  ASSERT_EQ(Add(&O, {0x8001, 2}, 1.0), 0);
  ASSERT_EQ(OperatorSetMaxLength(&O), 0);
  EXPECT_EQ(O.MaxLength, 2u);
  ASSERT_EQ(OperatorRemoveSmallValues(&O, 2.0), 0);
  ASSERT_EQ(OperatorSetMaxLength(&O), 0);
  EXPECT_EQ(O.MaxLength, 0u);
  ASSERT_EQ(OperatorSetMaxLength(&O), 0);
  EXPECT_EQ(O.MaxLength, 0u);
  // Tables come back after the lowering.
  ASSERT_EQ(InitOperatorFixedLength(&O, 3, 8), 0);
  ASSERT_EQ(Add(&O, {0, 1, 2}, 5.0), 0);
  EXPECT_EQ(Re(O, {0, 1, 2}), 5.0);
  FreeOperator(&O);
}

TEST(Operator, CopiesAreIndependentOfTheirSource) {
  OperatorType A = MakeOperator(6, 1, 0);
  ASSERT_EQ(InitOperatorFixedLength(&A, 4, 5), 0);  // tables 1..3 are one-head tables
  ASSERT_EQ(InitOperatorFixedLength(&A, 2, 3), 0);
  OperatorSetName(&A, "Hopping");
  A.Restrictions.count = 2;
  A.Restrictions.NFermion = 6;
  A.Restrictions.NBoson = 1;
  A.Restrictions.NWord = 2;
  A.Restrictions.minocc = static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t)));
  A.Restrictions.maxocc = static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t)));
  A.Restrictions.masks = static_cast<unsigned char**>(std::malloc(2 * sizeof(unsigned char*)));
  for (int i = 0; i < 2; ++i) {
    A.Restrictions.minocc[i] = i;
    A.Restrictions.maxocc[i] = 3 + i;
    A.Restrictions.masks[i] = static_cast<unsigned char*>(std::malloc(2));
    A.Restrictions.masks[i][0] = static_cast<unsigned char>(0xF0 >> i);
    A.Restrictions.masks[i][1] = 0xFF;
  }
  auto expected = FillRandom(&A, 400, false, 5);
  ASSERT_EQ(Add(&A, {}, 1.5, 0.5), 0);
  expected[{}] = {1.5, 0.5};
  ASSERT_EQ(Add(&A, {0x8006, 0x8000}, 0.0, 2.0), 0);
  expected[{0x8006, 0x8000}] += Complex16{0.0, 2.0};

  OperatorType B;
  ASSERT_EQ(OperatorCopy(&B, A), 0);
  EXPECT_STREQ(B.Name, "Hopping");
  EXPECT_EQ(B.QComplex, A.QComplex);
  EXPECT_EQ(B.MaxLength, 4u);
  for (unsigned L = 1; L <= 4; ++L) EXPECT_EQ(B.l[L].NBitsKey, A.l[L].NBitsKey) << L;
  EXPECT_NE(B.l, A.l);

  // Changing the copy leaves the source alone, and the copy survives freeing the source.
  ASSERT_EQ(Add(&B, {0x8006, 0x8000}, 1.0), 0);
  ASSERT_EQ(Add(&B, {0x8003}, 7.0), 0);
  B.Restrictions.masks[0][0] = 0;
  EXPECT_EQ(Value(A, {0x8006, 0x8000}).re, (expected[{0x8006, 0x8000}].re));
  EXPECT_EQ(A.Restrictions.masks[0][0], 0xF0);
  ExpectTermsEqual(Terms(A), expected);
  FreeOperator(&A);
  EXPECT_STREQ(A.Name, "Free Operator");
  EXPECT_EQ(A.l, nullptr);
  EXPECT_EQ(FreeOperator(&A), 0);  // freeing twice is harmless

  expected[{0x8006, 0x8000}] += Complex16{1.0, 0.0};
  expected[{0x8003}] += Complex16{7.0, 0.0};
  ExpectTermsEqual(Terms(B), expected);
  ASSERT_EQ(B.Restrictions.count, 2u);
  EXPECT_EQ(B.Restrictions.maxocc[1], 4u);
  EXPECT_EQ(B.Restrictions.masks[1][0], 0x78);
  EXPECT_EQ(B.Restrictions.masks[1][1], 0xFF);
  FreeOperator(&B);
}

TEST(Operator, EmptyStructuresForProducts) {
  OperatorType A = MakeOperator(4, 0, 2);
  OperatorType B = MakeOperator(4, 0, 3);
  ASSERT_EQ(Add(&A, {0x8001}, 0.0, 1.0), 0);
  OperatorType P;
  InitOperatorForMult(&P, 2, &A, &B);
  EXPECT_EQ(P.MaxLength, 5u);
  EXPECT_EQ(P.NFermion, 4u);
  EXPECT_EQ(P.NWord, 1u);
  EXPECT_EQ(P.QComplex, 0u);
  for (unsigned L = 1; L <= 5; ++L) {
    EXPECT_EQ(P.l[L].NBitsKey, 8u);
    EXPECT_EQ(P.l[L].N, 0u);
  }
  FreeOperator(&P);

  OperatorType S;
  ASSERT_EQ(InitOperatorCopySettings(&S, B), 0);
  EXPECT_EQ(S.MaxLength, 3u);
  EXPECT_EQ(S.l[1].N + S.l[2].N + S.l[3].N, 0u);
  FreeOperator(&S);
  FreeOperator(&A);
  FreeOperator(&B);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Address space in use now, from /proc/self/stat (field 23, bytes).
static unsigned long long VirtualSize() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 23; ++i) fields >> field;
  return std::stoull(field);
}

TEST(Operator, FailedGrowthKeepsTheTableAsItWas) {
  // Long terms make the code array the large one: 1000 terms of 30000 codes are 60 MB, the
  // next growth would need 120 MB. With the address space capped it must fail cleanly.
  const unsigned L = 30000;
  OperatorType O = MakeOperator(1000, 0, 0);
  ASSERT_EQ(InitOperatorFixedLength(&O, L, 10), 0);
  Codes c(L);
  for (unsigned t = 0; t < 1000; ++t) {
    for (unsigned i = 0; i < L; ++i) c[i] = static_cast<uint16_t>((i * 7 + t) % 1000);
    ASSERT_EQ(Add(&O, c, t), 0);
  }
  ASSERT_EQ(O.l[L].N, 1000u);
  ASSERT_EQ(O.l[L].NAloc, 1000u);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = VirtualSize() + (30ull << 20);
  StdoutCapture capture;  // opened before the limit: it needs a file of its own
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  for (unsigned i = 0; i < L; ++i) c[i] = 999;
  const int status = Add(&O, c, 1.0);
  setrlimit(RLIMIT_AS, &old);
  const std::string out = capture.Text();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("alloc failed OperatorAddLader"), std::string::npos) << out;
  EXPECT_EQ(O.l[L].N, 1000u);
  EXPECT_EQ(O.l[L].NAloc, 1000u);
  // The old terms are intact and the same add succeeds once memory is back.
  for (unsigned i = 0; i < L; ++i) c[i] = static_cast<uint16_t>((i * 7 + 500) % 1000);
  EXPECT_EQ(Re(O, c), 500.0);
  for (unsigned i = 0; i < L; ++i) c[i] = 999;
  ASSERT_EQ(Add(&O, c, 1.0), 0);
  EXPECT_EQ(O.l[L].N, 1001u);
  EXPECT_EQ(Re(O, c), 1.0);
  FreeOperator(&O);
}
#endif
