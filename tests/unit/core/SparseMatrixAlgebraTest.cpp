// SparseMatrixType algebra against the dense MatrixType operations on the same random real and
// complex matrices, the in-place rebuilds, the placements of blocks, compensated
// quadratic forms, and the refusals with their messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MatrixFixtures.h"
#include "SparseFixtures.h"
#include "TestSupport.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixProducts.h"
#include "core/Owned.h"
#include "core/SparseMatrixAlgebra.h"

using fixtures::Dense;
using fixtures::MaxDiff;
using fixtures::NewSparse;
using fixtures::SparseOwned;
using fixtures::ToDense;

namespace {

using DenseOwned = Owned<MatrixType, FreeMatrix>;

// About half of the elements are zero, so the sparse side meets absent entries everywhere.
DenseOwned RandomMatrix(unsigned ni, unsigned nj, bool complex, std::mt19937& rng, double diagonal = 0) {
  std::uniform_real_distribution<double> value(-1, 1);
  std::bernoulli_distribution present(0.5);
  DenseOwned m;
  // The sizes and the complex flag go in before InitMatrix, which lays out the storage from them.
  m->Ni = ni;
  m->Nj = nj;
  m->IsComplex = complex;
  EXPECT_EQ(InitMatrix(m.get()), 0);
  for (unsigned i = 0; i < ni; ++i)
    for (unsigned j = 0; j < nj; ++j) {
      // The diagonal is filled whatever the draw says. With the shift of 4 used for Q its real
      // parts lie between 3 and 5, against off-diagonal parts between -1 and 1, which favours an
      // invertible matrix. Skipped elements keep the zero from InitMatrix.
      if (!present(rng) && i != j) continue;
      m->Re[i][j] = value(rng) + (i == j ? diagonal : 0);
      if (complex) m->Im[i][j] = value(rng);
    }
  return m;
}

// Returns the owner by value, so a call such as *ToSparse(*o.B) inside an argument list stays
// valid until the full expression ends, and the matrix is freed after that. Do not keep a
// reference to such a temporary.
SparseOwned ToSparse(const MatrixType& m) {
  SparseOwned s;
  s->NBitsKey = 3;  // fewer slots than entries: chains are shared
  EXPECT_EQ(MatrixToSparseMatrix(m, s.get(), 0), 0);
  return s;
}

// The in-place dense operations work on a copy, because one set of operands serves the whole list
// of cases.
DenseOwned Copy(const MatrixType& m) {
  DenseOwned c;
  EXPECT_EQ(MatrixCopy(c.get(), m), 0);
  return c;
}

// A result of either side: its elements and, for matrices, its complex flag.
struct Result {
  Dense value;
  // Vectors and scalars keep -1 on both sides, so the comparison of the flags passes for them
  // without a special case.
  int complex = -1;
};
Result Of(const MatrixType& m) {
  return {fixtures::ToDense(m), m.IsComplex};
}
Result Of(const SparseMatrixType& s) {
  return {ToDense(s), s.IsComplex};
}
// Makes a vector an n x 1 dense matrix, so that MaxDiff serves vectors and scalars as well as
// matrices. Without an imaginary part it fills in zeros.
Result Column(const std::vector<double>& re, const std::vector<double>& im = {}) {
  Dense d = fixtures::Zero(re.size(), 1);
  for (size_t i = 0; i < re.size(); ++i) d(i, 0) = Complex16{re[i], im.empty() ? 0.0 : im[i]};
  return {d, -1};
}

// One set of operands: A and B 5 x 4, C 4 x 3, Q 4 x 4 (invertible), T 3 x 4, vectors x4 and x5.
struct Operands {
  DenseOwned A, B, C, Q, T;
  std::vector<double> x4Re, x4Im, x5Re, x5Im;
};

// One generator feeds the operands in turn, so adding or reordering a draw changes those after it.
// A and Q follow the first flag; B, C and T follow the second. The vectors have both parts in
// either case, and the real forms read only the real one.
Operands MakeOperands(bool firstComplex, bool secondComplex, unsigned seed) {
  std::mt19937 rng(seed);
  Operands o;
  o.A = RandomMatrix(5, 4, firstComplex, rng);
  o.Q = RandomMatrix(4, 4, firstComplex, rng, 4.0);
  o.B = RandomMatrix(5, 4, secondComplex, rng);
  o.C = RandomMatrix(4, 3, secondComplex, rng);
  o.T = RandomMatrix(3, 4, secondComplex, rng);
  std::uniform_real_distribution<double> value(-1, 1);
  for (auto* v : {&o.x4Re, &o.x4Im})
    for (int k = 0; k < 4; ++k) v->push_back(value(rng));
  for (auto* v : {&o.x5Re, &o.x5Im})
    for (int k = 0; k < 5; ++k) v->push_back(value(rng));
  return o;
}

struct AlgebraCase {
  const char* name;
  bool realOnly;  // the real vector forms refuse complex matrices
  // The same operation on either side. Both take the operands as const and return a Result, so the
  // test compares them without knowing which operation ran.
  std::function<Result(const Operands&)> sparse, dense;
};

// The list is built once, at the first call. The lambdas capture nothing, so they can run again
// for other operands. In an entry the sparse form comes first and the dense reference second.
const std::vector<AlgebraCase>& AlgebraCases() {
  static const std::vector<AlgebraCase> cases = {
      {"sum with complex factor", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         // The factor is 0.5 - 1.5i, so the sum of two real matrices has an imaginary part and the
         // flag must change on both sides.
         EXPECT_EQ(SparseMatrixAdd(s.get(), *ToSparse(*o.B), 0.5, -1.5), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         EXPECT_EQ(MatrixAdd(m.get(), *o.B, 0.5, -1.5), 0);
         return Of(*m);
       }},
      {"sum with real factor", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         // With a zero imaginary part, two real operands give a real sum; the two sides must still
         // agree on the flag.
         EXPECT_EQ(SparseMatrixAdd(s.get(), *ToSparse(*o.B), -2.5, 0), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         EXPECT_EQ(MatrixAdd(m.get(), *o.B, -2.5, 0), 0);
         return Of(*m);
       }},
      {"scaling", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         EXPECT_EQ(SparseMatrixScalarMultiply(s.get(), 0.3, 0.7), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         EXPECT_EQ(MatrixScalarMultiply(m.get(), 0.3, 0.7), 0);
         return Of(*m);
       }},
      {"conjugate", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         SparseMatrixComplexConjugate(s.get());
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         MatrixComplexConjugate(m.get());
         return Of(*m);
       }},
      {"product", false,
       [](const Operands& o) {
         SparseOwned r;
         // A 5 x 4 matrix times a 4 x 3 one gives 5 x 3. The result starts as an empty record that
         // the product sets up.
         EXPECT_EQ(SparseMatrixMultiply(r.get(), *ToSparse(*o.A), *ToSparse(*o.C)), 0);
         return Of(*r);
       },
       [](const Operands& o) {
         DenseOwned r;
         EXPECT_EQ(MatrixMultiply(r.get(), *o.A, *o.C), 0);
         return Of(*r);
       }},
      {"transform", false,
       [](const Operands& o) {
         SparseOwned r;
         // Asks for 2^2 = 4 hash heads, while the 3 x 3 result can have nine entries, so that
         // entries have to share chains.
         r->NBitsKey = 2;
         EXPECT_EQ(SparseMatrixTransform(r.get(), *ToSparse(*o.Q), *ToSparse(*o.T), 0), 0);
         return Of(*r);
       },
       [](const Operands& o) {
         DenseOwned r;
         EXPECT_EQ(MatrixTransform(r.get(), *o.Q, *o.T), 0);
         return Of(*r);
       }},
      {"transpose", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         EXPECT_EQ(SparseMatrixTranspose(s.get()), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         EXPECT_EQ(MatrixTranspose(m.get()), 0);
         return Of(*m);
       }},
      {"conjugate transpose", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.A);
         EXPECT_EQ(SparseMatrixConjugateTranspose(s.get()), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.A);
         EXPECT_EQ(MatrixConjugateTranspose(m.get()), 0);
         return Of(*m);
       }},
      {"inverse", false,
       [](const Operands& o) {
         SparseOwned s = ToSparse(*o.Q);
         // A positive return means success; the refusals tested further down give -1 and -2.
         EXPECT_GT(SparseMatrixInverse(s.get(), 0), 0);
         return Of(*s);
       },
       [](const Operands& o) {
         DenseOwned m = Copy(*o.Q);
         EXPECT_GT(MatrixInverse(m.get()), 0);
         return Of(*m);
       }},
      {"part", false,
       [](const Operands& o) {
         SparseOwned r;
         r->NBitsKey = 1;
         // The bounds are first and last row, then first and last column, with the last ones
         // included: rows 1 to 3 and columns 2 to 3 of A make a 3 x 2 part.
         EXPECT_EQ(SparseMatrixPart(r.get(), *ToSparse(*o.A), 1, 3, 2, 3), 0);
         return Of(*r);
       },
       [](const Operands& o) {
         DenseOwned r;
         EXPECT_EQ(MatrixPart(r.get(), *o.A, 1, 3, 2, 3), 0);
         return Of(*r);
       }},
      {"S x real", true,
       [](const Operands& o) {
         // The output starts at -9 to show that the function overwrites it. If it added to the old
         // content, the result would be off by 9 against the dense one. The other sparse vector
         // cases do the same.
         std::vector<double> y(5, -9);
         EXPECT_EQ(RealSparseMatrixVector(*ToSparse(*o.A), o.x4Re.data(), y.data()), 0);
         return Column(y);
       },
       [](const Operands& o) {
         std::vector<double> y(5);
         EXPECT_EQ(RealMatrixVector(*o.A, o.x4Re.data(), y.data()), 0);
         return Column(y);
       }},
      {"S^T x real", true,
       [](const Operands& o) {
         // The transposed form swaps the lengths: five values go in and four come out.
         std::vector<double> y(4, -9);
         EXPECT_EQ(RealTransposeSparseMatrixVector(*ToSparse(*o.A), o.x5Re.data(), y.data()), 0);
         return Column(y);
       },
       [](const Operands& o) {
         std::vector<double> y(4);
         EXPECT_EQ(RealTransposeMatrixVector(*o.A, o.x5Re.data(), y.data()), 0);
         return Column(y);
       }},
      {"x^T S x real", true,
       [](const Operands& o) {
         // The quadratic form needs a square matrix, hence Q and not A.
         double out = -9;
         EXPECT_EQ(RealVectorSparseMatrixVector(*ToSparse(*o.Q), o.x4Re.data(), &out), 0);
         return Column({out});
       },
       [](const Operands& o) {
         double out = 0;
         EXPECT_EQ(RealVectorMatrixVector(*o.Q, o.x4Re.data(), &out), 0);
         return Column({out});
       }},
      {"S x complex", false,
       [](const Operands& o) {
         std::vector<double> re(5, -9), im(5, -9);
         ComplexSparseMatrixVector(*ToSparse(*o.A), o.x4Re.data(), o.x4Im.data(), re.data(), im.data());
         return Column(re, im);
       },
       [](const Operands& o) {
         std::vector<double> re(5), im(5);
         EXPECT_EQ(ComplexMatrixVector(*o.A, o.x4Re.data(), o.x4Im.data(), re.data(), im.data()), 0);
         return Column(re, im);
       }},
      {"S^dagger x", false,
       [](const Operands& o) {
         std::vector<double> re(4, -9), im(4, -9);
         // The conjugate transpose of the 5 x 4 matrix maps x5 to four values, so the output
         // vectors are shorter than the input.
         ComplexConjugateTransposeSparseMatrixVector(*ToSparse(*o.A), o.x5Re.data(), o.x5Im.data(), re.data(),
                                                     im.data());
         return Column(re, im);
       },
       [](const Operands& o) {
         std::vector<double> re(4), im(4);
         EXPECT_EQ(
             ComplexConjugateTransposeMatrixVector(*o.A, o.x5Re.data(), o.x5Im.data(), re.data(), im.data()),
             0);
         return Column(re, im);
       }},
      {"x^dagger S x", false,
       [](const Operands& o) {
         double re = -9, im = -9;
         ComplexVectorSparseMatrixVector(*ToSparse(*o.Q), o.x4Re.data(), o.x4Im.data(), &re, &im);
         return Column({re}, {im});
       },
       [](const Operands& o) {
         double re = 0, im = 0;
         EXPECT_EQ(ComplexVectorMatrixVector(*o.Q, o.x4Re.data(), o.x4Im.data(), &re, &im), 0);
         return Column({re}, {im});
       }},
  };
  return cases;
}

TEST(SparseMatrixAlgebra, AgreesWithTheDenseOperations) {
  for (bool firstComplex : {false, true})
    for (bool secondComplex : {false, true}) {
      // The seeds run from 17 to 20, a different set of operands for each combination of the
      // flags.
      const Operands o = MakeOperands(firstComplex, secondComplex, 17 + 2 * firstComplex + secondComplex);
      for (const AlgebraCase& c : AlgebraCases()) {
        // The real vector forms use only A and Q, which follow the first flag, so the second one
        // does not matter here.
        if (c.realOnly && firstComplex) continue;
        // The trace also names the case for a failed check inside one of its lambdas, whose own
        // line would not tell which flags were set.
        SCOPED_TRACE(std::string(c.name) + (firstComplex ? ", first complex" : ", first real") +
                     (secondComplex ? ", second complex" : ", second real"));
        const Result sparse = c.sparse(o), dense = c.dense(o);
        // The bound is absolute, which suits operands of about unit size. Sparse and dense sums
        // may add their terms in a different order, so equality to the last bit is not asked for.
        EXPECT_LT(MaxDiff(sparse.value, dense.value), 1e-12);
        EXPECT_EQ(sparse.complex, dense.complex);
      }
    }
}

// Starts from -1 - 1i so that an extraction that wrote nothing would not pass for a zero element.
Complex16 At(const SparseMatrixType& S, unsigned i, unsigned j) {
  Complex16 z{-1, -1};
  SparseMatrixExtractElement(S, i, j, &z.re, &z.im);
  return z;
}

// Tells an absent element from a stored zero, which the value from At cannot do.
bool Stored(const SparseMatrixType& S, unsigned i, unsigned j) {
  return SparseMatrixFindElement(S, i, j) != 0;
}

TEST(SparseMatrixAlgebra, ScalingKeepsARealMatrixRealOnlyForARealFactor) {
  SparseOwned S = NewSparse(2, 2, 0);
  RealSparseMatrixAddElement(S.get(), 0, 1, 3);
  RealSparseMatrixAddElement(S.get(), 1, 0, -1.5);
  ASSERT_EQ(SparseMatrixScalarMultiply(S.get(), 2, 0), 0);
  EXPECT_EQ(S->IsComplex, 0);
  EXPECT_EQ(At(*S, 0, 1).re, 6);
  // Multiplying by i turns the stored 6 into 0 + 6i and the -3 into 0 - 3i, so the matrix has to
  // become complex.
  ASSERT_EQ(SparseMatrixScalarMultiply(S.get(), 0, 1), 0);
  EXPECT_EQ(S->IsComplex, 1);
  EXPECT_EQ(At(*S, 0, 1).re, 0);
  EXPECT_EQ(At(*S, 0, 1).im, 6);
  EXPECT_EQ(At(*S, 1, 0).im, -3);
}

TEST(SparseMatrixAlgebra, RebuildsDropWhatTheyShouldAndShrink) {
  // Transpose of a 2 x 3 matrix; exact zeros do not survive it.
  SparseOwned R = NewSparse(2, 3, 0);
  RealSparseMatrixAddElement(R.get(), 0, 2, 5);
  RealSparseMatrixAddElement(R.get(), 1, 1, 0);
  RealSparseMatrixAddElement(R.get(), 1, 0, 7);
  // 5 moves from (0, 2) to (2, 0) and 7 from (1, 0) to (0, 1). The stored zero sits on the
  // diagonal and would stay at (1, 1), which is why that position is checked.
  ASSERT_EQ(SparseMatrixTranspose(R.get()), 0);
  EXPECT_EQ(R->Ni, 3u);
  EXPECT_EQ(R->Nj, 2u);
  EXPECT_EQ(R->N, 2u);
  EXPECT_EQ(At(*R, 2, 0).re, 5);
  EXPECT_EQ(At(*R, 0, 1).re, 7);
  EXPECT_FALSE(Stored(*R, 1, 1));

  // A complex 3 + 0i survives the transposes, 0 + 0i does not; the conjugate flips the sign.
  SparseOwned C = NewSparse(2, 2, 1);
  ComplexSparseMatrixAddElement(C.get(), 0, 1, 3, 0);
  ComplexSparseMatrixAddElement(C.get(), 1, 0, 0, 0);
  ComplexSparseMatrixAddElement(C.get(), 1, 1, 0, 2);
  // 3 moves from (0, 1) to (1, 0), and 2i on the diagonal becomes -2i. The zero from (1, 0) would
  // land at (0, 1), so the test looks for it there.
  ASSERT_EQ(SparseMatrixConjugateTranspose(C.get()), 0);
  EXPECT_EQ(C->N, 2u);
  EXPECT_EQ(At(*C, 1, 0).re, 3);
  EXPECT_FALSE(Stored(*C, 0, 1));
  EXPECT_EQ(At(*C, 1, 1).im, -2);

  // Chop at 0.5: 0.5 goes, 0.5000001 stays, the arrays hold exactly the survivors.
  SparseOwned S = NewSparse(3, 3, 0);
  RealSparseMatrixAddElement(S.get(), 0, 0, 0.5);
  RealSparseMatrixAddElement(S.get(), 1, 1, 0.5000001);
  RealSparseMatrixAddElement(S.get(), 2, 2, -0.5);
  RealSparseMatrixAddElement(S.get(), 2, 0, -2);
  ASSERT_EQ(SparseMatrixChop(S.get(), 0.5), 0);
  EXPECT_EQ(S->N, 2u);
  EXPECT_EQ(S->NAloc, 2u);
  EXPECT_EQ(At(*S, 1, 1).re, 0.5000001);
  EXPECT_EQ(At(*S, 2, 0).re, -2);
  EXPECT_FALSE(Stored(*S, 0, 0));
  // The rebuilt hash chains still accumulate at the surviving positions.
  RealSparseMatrixAddElement(S.get(), 2, 0, 1);
  // The count stays at 2 because the element at (2, 0) is found and becomes -2 + 1 = -1. Had the
  // rebuild lost its chain, a second entry for the same position would appear.
  EXPECT_EQ(S->N, 2u);
  EXPECT_EQ(At(*S, 2, 0).re, -1);

  // A complex chop compares the modulus: |0.3 + 0.4i| = 0.5 goes, |0.3 + 0.41i| stays.
  SparseOwned Z = NewSparse(2, 2, 1);
  ComplexSparseMatrixAddElement(Z.get(), 0, 0, 0.3, 0.4);
  ComplexSparseMatrixAddElement(Z.get(), 1, 1, 0.3, 0.41);
  // Drops by the same rule as the chop. The second modulus is sqrt(0.09 + 0.1681), about 0.508,
  // just above the bound.
  ASSERT_EQ(RemoveZeroSpareseMatrix(Z.get(), 0.5), 0);
  EXPECT_EQ(Z->N, 1u);
  EXPECT_TRUE(Stored(*Z, 1, 1));
}

TEST(SparseMatrixAlgebra, InverseOfADiagonalMatrix) {
  SparseOwned S = NewSparse(2, 2, 0);
  RealSparseMatrixAddElement(S.get(), 0, 0, 2);
  RealSparseMatrixAddElement(S.get(), 1, 1, 2);
  std::snprintf(S->Name, sizeof S->Name, "D");
  // The inverse replaces the content of S, and the name has to survive that. The off-diagonal
  // zeros must not become stored entries, so N stays at 2.
  EXPECT_EQ(SparseMatrixInverse(S.get(), 1e-12), 1.0);
  EXPECT_EQ(S->N, 2u);
  EXPECT_EQ(At(*S, 0, 0).re, 0.5);
  EXPECT_EQ(At(*S, 1, 1).re, 0.5);
  EXPECT_FALSE(Stored(*S, 0, 1));
  EXPECT_STREQ(S->Name, "D");

  // Not square: MatrixInverse's refusal, S untouched.
  SparseOwned R = NewSparse(2, 3, 0);
  RealSparseMatrixAddElement(R.get(), 0, 2, 4);
  // The inner EXPECT runs while the output is captured, so one call checks both the return value
  // and the message.
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(SparseMatrixInverse(R.get(), 0), -1.0); });
  EXPECT_EQ(printed, "Tried to invert a non square matrix Ni=2 Nj=3\n");
  EXPECT_EQ(R->N, 1u);
  EXPECT_EQ(At(*R, 0, 2).re, 4);
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs in a child process: S's hash table of 2^27 heads (512 MiB of address space) fits, but the
// limit leaves no room for the inverse's table of the same size. Exits 0 when the failed inverse
// gave -2 and left S as it was, and the inverse succeeds once the limit is lifted.
[[noreturn]] void InverseStorageFailureChild() {
  // A plain record and not an Owned one: _exit runs no destructors, so the success path frees it
  // by hand. The exit codes from 10 up tell which step failed.
  SparseMatrixType S;
  S.Ni = S.Nj = 2;
  S.NBitsKey = 27;
  if (InitSparseMatrix(&S) != 0) _exit(10);
  RealSparseMatrixAddElement(&S, 0, 0, 4);
  RealSparseMatrixAddElement(&S, 1, 1, 8);
  // 160 MiB is well short of the 512 MiB that a second table needs. The limit must come after
  // InitSparseMatrix, or S itself could not be set up.
  AddressSpaceLimit limit(160u << 20);
  if (!limit.ok()) _exit(11);
  // _exit does not flush stdio, so pending text goes out here, before stdout is silenced.
  std::fflush(stdout);
  double result = 0;
  {
    QuietStdout quiet;
    result = SparseMatrixInverse(&S, 0);
  }
  // -2 stands for a result that could not be stored, as opposed to -1 for a matrix that is not
  // square.
  if (result != -2.0) _exit(13);
  double re, im;
  SparseMatrixExtractElement(S, 1, 1, &re, &im);
  // The count, the size and the value 8 must be those from before the call: a failed inverse may
  // not leave S half replaced.
  if (S.N != 2 || S.Ni != 2 || re != 8) _exit(14);
  limit.Lift();
  // The same call now succeeds, which shows that S is still usable after the failure and that the
  // limit was the cause. The element 8 becomes 1 / 8 = 0.125.
  if (SparseMatrixInverse(&S, 0) != 1.0) _exit(15);
  SparseMatrixExtractElement(S, 1, 1, &re, &im);
  FreeSparseMatrix(&S);
  _exit(re == 0.125 ? 0 : 16);
}

#endif

TEST(SparseMatrixAlgebra, InverseThatCannotBeStoredLeavesTheMatrix) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  // EXPECT_EXIT runs the function in a child process, so neither the address-space limit nor the
  // large table touches the other tests.
  EXPECT_EXIT(InverseStorageFailureChild(), testing::ExitedWithCode(0), "");
#endif
}

TEST(SparseMatrixAlgebra, PlacesDenseBlocksPlainAndTransposed) {
  const DenseOwned block(fixtures::MakeMatrix(2, 3, {1, 1e-9, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 2}));
  const MatrixType& M = *block;
  SparseOwned S = NewSparse(5, 5, 0);
  // The plain block takes rows 3 to 4 and columns 1 to 3, the transposed one rows 0 to 2 and
  // columns 0 to 1. They do not overlap, so an error in one placement does not hide in the other.
  ASSERT_EQ(SparseMatrixAddMatrix(S.get(), 3, 1, M, 1e-6), 0);
  ASSERT_EQ(SparseMatrixAddMatrixTransposed(S.get(), 0, 0, M, 1e-6), 0);
  ASSERT_EQ(SparseMatrixAddMatrixTransposed(S.get(), 0, 0, M, 1e-6), 0);
  EXPECT_EQ(S->IsComplex, 1);  // made complex by the complex block
  Dense expect = fixtures::Zero(5, 5);
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 3; ++j) {
      const Complex16 m = fixtures::At(M, i, j);
      if (Cabs(m) < 1e-6) continue;  // below tol: not placed
      expect(3 + i, 1 + j) += m;
      expect(j, i) += 2.0 * m;  // placed twice, accumulated
    }
  // Exact equality is fair here: the values are small integers, and adding them twice does not
  // round.
  EXPECT_EQ(MaxDiff(ToDense(*S), expect), 0);
  // These are the two places where the element 1e-9 at (0, 1) of the block would land, plain at (3
  // + 0, 1 + 1) and transposed at (1, 0).
  EXPECT_FALSE(Stored(*S, 3, 2));
  EXPECT_FALSE(Stored(*S, 1, 0));
}

TEST(SparseMatrixAlgebra, CompensatedQuadraticForm) {
  // In storage order 1e16 + 1 + 1 - 1e16: a plain sum loses both ones (1e16 + 1 rounds back to
  // 1e16), the compensated one carries them.
  SparseOwned S = NewSparse(4, 4, 0);
  RealSparseMatrixAddElement(S.get(), 0, 0, 1e16);
  RealSparseMatrixAddElement(S.get(), 1, 1, 1);
  RealSparseMatrixAddElement(S.get(), 2, 2, 1);
  RealSparseMatrixAddElement(S.get(), 3, 3, -1e16);
  const double x[4] = {1, 1, 1, 1};
  double out = 0;
  // With x all ones the form is the plain sum of the elements, so the result shows the summation
  // alone.
  ASSERT_EQ(RealVectorSparseMatrixVector(*S, x, &out), 0);
  EXPECT_EQ(out, 2.0);
  SparseOwned E = NewSparse(4, 4, 0);
  out = -1;
  // An empty matrix must still write its 0 over the old -1.
  ASSERT_EQ(RealVectorSparseMatrixVector(*E, x, &out), 0);
  EXPECT_EQ(out, 0.0);
}

TEST(SparseMatrixAlgebra, RefusalsPrintTheirMessages) {
  SparseOwned A = NewSparse(2, 3, 0), B = NewSparse(4, 2, 0);
  SparseOwned R;
  std::string printed = CapturedStdout([&] { EXPECT_EQ(SparseMatrixMultiply(R.get(), *A, *B), 1); });
  EXPECT_EQ(printed,
            "Invallid dimensions for matrix multiplication A.Nj should be B.Ni\n"
            "A.Ni=2 A.Nj=3 B.Ni=4 B.Nj=2 \n");
  // The refusal comes before the result is set up, so R is still empty and can be passed to the
  // calls below.
  EXPECT_EQ(R->KeyList, nullptr);

  printed = CapturedStdout([&] { EXPECT_EQ(SparseMatrixAdd(A.get(), *B, 1, 0), 1); });
  EXPECT_EQ(printed,
            "Can only add matrices of the same dimension M+B failed\nM.Ni= 2 M.Nj= 3 B.Ni= 4 B.Nj= 2\n");

  // B stands for T here. A.Ni = 2 equals T.Nj = 2, so it is only the 2 x 3 shape of A that causes
  // the refusal.
  printed = CapturedStdout([&] { EXPECT_EQ(SparseMatrixTransform(R.get(), *A, *B, 0), 1); });
  EXPECT_EQ(printed,
            "Invallid dimensions for matrix transformation A.Ni should be T.Nj and A should be square\n"
            "A.Ni=2 A.Nj=3 T.Ni=4 T.Nj=2 \n");

  // For the 2 x 3 matrix A: first row after the last, first column after the last, row 2 past the
  // end, column 3 past the end. These refusals print nothing.
  for (auto bounds :
       std::vector<std::vector<unsigned>>{{1, 0, 0, 1}, {0, 1, 2, 1}, {0, 2, 0, 1}, {0, 1, 0, 3}})
    EXPECT_EQ(CapturedStdout([&] {
                EXPECT_EQ(SparseMatrixPart(R.get(), *A, bounds[0], bounds[1], bounds[2], bounds[3]), 1);
              }),
              "");

  // Blocks that leave the matrix, also where the end wraps past 2^32.
  SparseOwned S = NewSparse(4, 4, 0);
  const DenseOwned block(fixtures::MakeMatrix(2, 2, {1, 2, 3, 4}));
  const MatrixType& M = *block;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixAddMatrix(S.get(), 3, 0, M, 0), 1); }),
            "Trid to add elements outside boundary of SparseMatrix in SparseMatrixAddMatrix\n");
  // UINT_MAX + 2 wraps to 1, which would look like an end inside the four rows if only the sum
  // were compared.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixAddMatrix(S.get(), UINT_MAX, 0, M, 0), 1); }),
            "Trid to add elements outside boundary of SparseMatrix in SparseMatrixAddMatrix\n");
  // Here the column offset wraps: UINT_MAX - 1 + 2 gives 0.
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(SparseMatrixAddMatrixTransposed(S.get(), 0, UINT_MAX - 1, M, 0), 1); }),
      "Trid to add elements outside boundary of SparseMatrix in SparseMatrixAddMatrixTransposed\n");
  // A refused block leaves nothing behind, not even the elements that would have fitted.
  EXPECT_EQ(S->N, 0u);

  // The real vector forms refuse a complex matrix and leave the output alone.
  SparseOwned Z = NewSparse(2, 2, 1);
  std::snprintf(Z->Name, sizeof Z->Name, "Z");
  const double x[2] = {1, 2};
  double y[2] = {-7, -7};
  // The three real forms share this one text, including the name RealMatrixVector.
  const std::string refusal =
      "tried to use the function RealMatrixVector on a complex Matrix\nName of the matrix Z\n";
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RealSparseMatrixVector(*Z, x, y), 1); }), refusal);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RealTransposeSparseMatrixVector(*Z, x, y), 1); }), refusal);
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(RealVectorSparseMatrixVector(*Z, x, y), 1); }), refusal);
  // The -7 in both places shows that the refusal comes before the first write to the output.
  EXPECT_EQ(y[0], -7);
  EXPECT_EQ(y[1], -7);

  // The entry points that are not provided say so and fail.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixDenseMultiply(R.get(), *A, M), 1); }),
            "SparseMatrixDenseMultiply is not provided\n");
  DenseOwned D(fixtures::MakeMatrix(1, 1, {1}));
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SparseMatrixOrthonormalize(D.get(), 0), 1); }),
            "SparseMatrixOrthonormalize is not provided\n");
  // The failing call must leave its argument as it was.
  EXPECT_EQ(D->Re[0][0], 1);
}

}  // namespace
