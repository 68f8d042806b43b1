// Compact products against a plain-loop reference: every pair of operation letters and kinds,
// operands shared between factors and result, the real/complex rules of the product-and-add,
// zero sizes, the transforms, the matrix-vector product and the diagonal transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/CompactMatrixProducts.h"

using namespace fixtures;

namespace {

// Computes each expected result a second time with Mul and Op on Dense copies and compares it with
// the compact routine's result through MaxDiff. Where a call overwrites an operand, the Dense copy
// has to be taken first, or the reference would be built from the result. Snapshot comparisons
// show which matrices a call must leave alone, and failing calls run inside CapturedStdout so that
// their messages can be checked. kTol leaves room for rounding, as a kernel may sum in another
// order than the plain loops; exact claims use EXPECT_EQ instead.
constexpr double kTol = 1e-13;
// N takes the matrix as it is, T transposes, C transposes and conjugates, and * conjugates without
// transposing.
const char kLetters[] = {'N', 'T', 'C', '*'};

// Tells which letters swap rows and columns, so that an operand can be built with its sides
// swapped beforehand. The letter * keeps the shape and therefore counts as false.
bool Transposes(char op) {
  return op == 'T' || op == 'C';
}

}  // namespace

TEST(CompactMatrixProducts, EveryLetterPairAndKindMatchesTheReference) {
  // op(A) is 2 x 3 and op(B) is 3 x 4 whatever the letters.
  for (int kinds = 0; kinds < 4; ++kinds)
    for (char opA : kLetters)
      for (char opB : kLetters) {
        // Bit 0 of kinds makes A complex and bit 1 makes B complex, so kinds = 2 is a real A with
        // a complex B.
        const bool ca = kinds & 1, cb = kinds & 2;
        CompactMatrixType A = Transposes(opA) ? Filled(3, 2, ca, 1) : Filled(2, 3, ca, 1);
        CompactMatrixType B = Transposes(opB) ? Filled(4, 3, cb, 2) : Filled(3, 4, cb, 2);
        const std::vector<double> a0 = Snapshot(A), b0 = Snapshot(B);
        CompactMatrixType P;
        ASSERT_EQ(CompactMatrixMultiply(opA, opB, &A, &B, &P), 0);
        SCOPED_TRACE(std::string("letters ") + opA + opB + " kinds " + std::to_string(kinds));
        // One complex factor is enough to make the product complex; two real ones must give a real
        // result.
        EXPECT_EQ(P.IsComplex, ca || cb ? 1 : 0);
        EXPECT_LT(MaxDiff(P, Mul(Op(opA, ToDense(A)), Op(opB, ToDense(B)))), kTol);
        EXPECT_EQ(Snapshot(A), a0);  // a conjugated operand is given back as it was
        EXPECT_EQ(Snapshot(B), b0);
        FreeCompactMatrix(&P);
        FreeCompactMatrix(&A);
        FreeCompactMatrix(&B);
      }
}

TEST(CompactMatrixProducts, OneMatrixAsBothFactorsUnderConjugation) {
  // Conjugating the first factor in place would also conjugate the second when they are the
  // same matrix.
  CompactMatrixType A = Filled(3, 3, true, 3);
  const Dense a = ToDense(A);
  const std::vector<double> a0 = Snapshot(A);
  // In the first two pairs one factor is conjugated and the other is read plain from the same
  // storage, in ('*', '*') both are conjugated, and the last two mix conjugation with a transpose.
  const char pairs[][2] = {{'*', 'N'}, {'N', '*'}, {'*', '*'}, {'*', 'C'}, {'T', '*'}};
  for (const auto& p : pairs) {
    CompactMatrixType P;
    ASSERT_EQ(CompactMatrixMultiply(p[0], p[1], &A, &A, &P), 0);
    EXPECT_LT(MaxDiff(P, Mul(Op(p[0], a), Op(p[1], a))), kTol) << p[0] << p[1];
    EXPECT_EQ(Snapshot(A), a0);
    FreeCompactMatrix(&P);
  }
  FreeCompactMatrix(&A);
}

TEST(CompactMatrixProducts, ResultSharingAnOperand) {
  // A := A B with a real A and a complex B: A must become complex without losing what the
  // product still has to read.
  CompactMatrixType A = Filled(2, 2, false, 4), B = Filled(2, 2, true, 5);
  // The reference is fixed before the call because A is overwritten. Both operands are square, so
  // the product fits the shape A already has.
  const Dense expect = Mul(ToDense(A), ToDense(B));
  ASSERT_EQ(CompactMatrixMultiplyPreAllocated('N', 'N', &A, &B, &A), 0);
  EXPECT_EQ(A.IsComplex, 1);
  EXPECT_LT(MaxDiff(A, expect), kTol);

  // An in-place transform by the matrix itself: C := C^dagger C C.
  CompactMatrixType C = Filled(2, 2, true, 6);
  const Dense c = ToDense(C);
  // C is the transformed matrix, both outer factors and the destination at once, so writing any
  // part of the result too early would spoil a later read.
  ASSERT_EQ(TransformCompactMatrixInlineCN(&C, &C), 0);
  EXPECT_LT(MaxDiff(C, Mul(Mul(Op('C', c), c), c)), kTol);
  FreeCompactMatrix(&A);
  FreeCompactMatrix(&B);
  FreeCompactMatrix(&C);
}

TEST(CompactMatrixProducts, ProductAndAddKeepsRealDataReal) {
  CompactMatrixType A = Filled(2, 3, false, 7), B = Filled(3, 2, false, 8);
  const Dense ab = Mul(ToDense(A), ToDense(B));

  CompactMatrixType P = Filled(2, 2, true, 9);
  // The last four arguments are alpha and beta as real and imaginary parts, for P := alpha A B +
  // beta P. With beta = 0 nothing of the old complex P survives, so real factors and a real alpha
  // turn P real.
  ASSERT_EQ(CompactMatrixAddMultiply('N', 'N', &A, &B, &P, 1, 0, 0, 0), 0);
  EXPECT_EQ(P.IsComplex, 0);
  EXPECT_LT(MaxDiff(P, ab), kTol);

  // alpha = i: the product lands in the imaginary parts.
  ASSERT_EQ(CompactMatrixAddMultiply('N', 'N', &A, &B, &P, 0, 1, 0, 0), 0);
  EXPECT_EQ(P.IsComplex, 1);
  Dense iab = ab;
  for (auto& z : iab.v) z = Complex16{0, 1} * z;
  EXPECT_LT(MaxDiff(P, iab), kTol);

  // beta = 1 accumulates; beta = 0 ignores even a NaN already in P.
  CompactMatrixType Q = Filled(2, 2, false, 10);
  const Dense q = ToDense(Q);
  // Alpha = 2 and beta = 1 give Q := 2 A B + Q, which is why the reference starts from the copy q
  // taken before the call.
  ASSERT_EQ(CompactMatrixAddMultiply('N', 'N', &A, &B, &Q, 2, 0, 1, 0), 0);
  Dense sum = q;
  for (size_t k = 0; k < sum.v.size(); ++k) sum.v[k] += 2.0 * ab.v[k];
  EXPECT_LT(MaxDiff(Q, sum), kTol);
  // Zero times NaN is still NaN, so the old entry has to be skipped or cleared, not merely scaled
  // by beta = 0.
  static_cast<double*>(Q.Data)[0] = NAN;
  ASSERT_EQ(CompactMatrixMultiplyPreAllocated('N', 'N', &A, &B, &Q), 0);
  EXPECT_LT(MaxDiff(Q, ab), kTol);
  for (auto* m : {&A, &B, &P, &Q}) FreeCompactMatrix(m);
}

TEST(CompactMatrixProducts, ShapeAndLetterErrorsChangeNothing) {
  // Both are 2 x 3, so A B would pair 3 columns with 2 rows.
  CompactMatrixType A = Filled(2, 3, false, 1), B = Filled(2, 3, false, 2), P;
  std::string out = CapturedStdout([&] { EXPECT_EQ(CompactMatrixMultiply('N', 'N', &A, &B, &P), 1); });
  EXPECT_NE(out.find("Trying to multiply matrix (Matrix)^N with dimension 2 3 with matrix (Matrix)^N with "
                     "dimension 2 3"),
            std::string::npos);
  EXPECT_NE(out.find("Error in dimensions\n"), std::string::npos);
  EXPECT_EQ(P.Name, nullptr);  // a failed fresh result owns nothing
  EXPECT_EQ(P.Data, nullptr);

  // Q is complex although the factors and alpha are real. A successful call would turn it real, so
  // the check on IsComplex below shows that errors are found before the kind is changed.
  CompactMatrixType Q = Filled(2, 2, true, 3);
  const std::vector<double> q0 = Snapshot(Q);
  out = CapturedStdout([&] {
    EXPECT_EQ(CompactMatrixAddMultiply('N', 'N', &A, &B, &Q, 1, 0, 0, 0), 1);
    // B^T is 3 x 2 and would fit a plain A and the 2 x 2 Q, which leaves the letter X as the only
    // error.
    EXPECT_EQ(CompactMatrixAddMultiply('X', 'T', &A, &B, &Q, 1, 0, 0, 0), 1);
  });
  EXPECT_NE(out.find("Unknown operation letter"), std::string::npos);
  EXPECT_EQ(Q.IsComplex, 1);
  EXPECT_EQ(Snapshot(Q), q0);

  CompactMatrixType T = Filled(2, 3, false, 4), S = Filled(2, 2, false, 5);
  // The form is T S T^dagger with T as the second argument; the 3 columns of T do not match the 2
  // rows of S.
  out = CapturedStdout([&] { EXPECT_EQ(TransformCompactMatrixInlineNC(&S, &T), 1); });
  EXPECT_NE(out.find("Error in dimensions"), std::string::npos);
  EXPECT_NE(out.find("Error in TransformCompactMatrixInlineNNC\n"), std::string::npos);
  for (auto* m : {&A, &B, &Q, &T, &S}) FreeCompactMatrix(m);
}

TEST(CompactMatrixProducts, ZeroSizedFactors) {
  // An empty inner dimension gives a zero product; empty outer dimensions an empty one. BLAS
  // must see valid leading dimensions in both cases.
  for (bool complex : {false, true}) {
    CompactMatrixType A = Filled(2, 0, complex, 1), B = Filled(0, 3, false, 2), P;
    ASSERT_EQ(CompactMatrixMultiply('N', 'N', &A, &B, &P), 0);
    EXPECT_EQ(MaxDiff(P, Zero(2, 3)), 0.0);
    // Q holds old content here, so an empty sum must still overwrite it with zeros and not just
    // return early.
    CompactMatrixType Q = Filled(2, 3, complex, 3);
    ASSERT_EQ(CompactMatrixMultiplyPreAllocated('N', 'N', &A, &B, &Q), 0);
    EXPECT_EQ(MaxDiff(Q, Zero(2, 3)), 0.0);
    // A 0 x 2 times a 2 x 0 matrix has a non-empty inner dimension but no entries at all.
    CompactMatrixType C = Filled(0, 2, complex, 4), D = Filled(2, 0, complex, 5), R;
    ASSERT_EQ(CompactMatrixMultiply('N', 'N', &C, &D, &R), 0);
    EXPECT_EQ(R.Ni, 0u);
    EXPECT_EQ(R.Nj, 0u);
    for (auto* m : {&A, &B, &P, &Q, &C, &D, &R}) FreeCompactMatrix(m);
  }
}

TEST(CompactMatrixProducts, ChainsAndTransforms) {
  CompactMatrixType A = Filled(3, 3, true, 1), T = Filled(3, 3, true, 2), B = Filled(3, 2, false, 3),
                    E = Filled(2, 3, true, 4);
  const Dense a = ToDense(A), t = ToDense(T), b = ToDense(B), e = ToDense(E);

  CompactMatrixType R, R4;
  // Shapes chain as 3 x 3, 3 x 2, 2 x 3 to a 3 x 3 result. The brackets in the reference need not
  // match the routine's own grouping, since the two differ only by rounding.
  ASSERT_EQ(CompactMatrixMultiply3('C', 'N', '*', &A, &B, &E, &R), 0);
  EXPECT_LT(MaxDiff(R, Mul(Op('C', a), Mul(b, Op('*', e)))), kTol);
  ASSERT_EQ(CompactMatrixMultiply4('N', 'N', '*', 'N', &A, &B, &E, &T, &R4), 0);
  EXPECT_LT(MaxDiff(R4, Mul(Mul(a, b), Mul(Op('*', e), t))), kTol);
  FreeCompactMatrix(&R);
  FreeCompactMatrix(&R4);

  // One row per transform: fresh sets up a new result, pre writes into an existing matrix, and inl
  // replaces its first argument. The letters left and right describe the same transform to the
  // reference.
  struct Case {
    const char* name;
    int (*fresh)(const CompactMatrixType*, const CompactMatrixType*, CompactMatrixType*);
    int (*pre)(const CompactMatrixType*, const CompactMatrixType*, CompactMatrixType*);
    int (*inl)(CompactMatrixType*, const CompactMatrixType*);
    char left, right;
  };
  const Case cases[] = {
      {"CN", TransformCompactMatrixCN, TransformCompactMatrixPreAllocatedCN, TransformCompactMatrixInlineCN,
       'C', 'N'},
      {"NC", TransformCompactMatrixNC, TransformCompactMatrixPreAllocatedNC, TransformCompactMatrixInlineNC,
       'N', 'C'},
      {"Tc", TransformCompactMatrixTc, TransformCompactMatrixPreAllocatedTc, TransformCompactMatrixInlineTc,
       'T', '*'},
      {"cT", TransformCompactMatrixcT, TransformCompactMatrixPreAllocatedcT, TransformCompactMatrixInlinecT,
       '*', 'T'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three variants must agree with left(T) A right(T). T is complex, so the reference tells
    // a transpose from a conjugate transpose.
    const Dense expect = Mul(Mul(Op(c.left, t), a), Op(c.right, t));
    CompactMatrixType F, Pre = Filled(3, 3, true, 9), In;
    ASSERT_EQ(c.fresh(&A, &T, &F), 0);
    ASSERT_EQ(c.pre(&A, &T, &Pre), 0);
    // The inline variant overwrites its operand, so it works on a copy and A stays intact for the
    // following cases.
    ASSERT_EQ(CompactMatrixCopy(A, &In), 0);
    ASSERT_EQ(c.inl(&In, &T), 0);
    EXPECT_LT(MaxDiff(F, expect), kTol);
    EXPECT_LT(MaxDiff(Pre, expect), kTol);
    EXPECT_LT(MaxDiff(In, expect), kTol);
    for (auto* m : {&F, &Pre, &In}) FreeCompactMatrix(m);
  }
  for (auto* m : {&A, &T, &B, &E}) FreeCompactMatrix(m);
}

TEST(CompactMatrixProducts, MatrixVectorProduct) {
  CompactMatrixType M = Make(2, 2, false, {1, 2, 3, 4});
  double ones[] = {1, 1};
  CompactVectorType x{2, 0, ones}, y;
  // The rows sum to 1 + 2 = 3 and 3 + 4 = 7. The call allocates y.Data, which the caller releases
  // with std::free.
  ASSERT_EQ(CompactMatrixVector(&M, &x, &y), 0);
  EXPECT_EQ(y.N, 2u);
  EXPECT_EQ(y.Data[0], 3);
  EXPECT_EQ(y.Data[1], 7);
  std::free(y.Data);

  // Every mix of kinds against the reference, on a rectangular matrix.
  for (int kinds = 0; kinds < 4; ++kinds) {
    const bool cm = kinds & 1, cx = kinds & 2;
    CompactMatrixType N = Filled(3, 4, cm, 1), X = Filled(4, 1, cx, 2);
    // v borrows the storage of the 4 x 1 matrix X, so X must outlive it and v.Data is not freed on
    // its own.
    CompactVectorType v{4, cx ? 1u : 0u, static_cast<double*>(X.Data)}, w;
    ASSERT_EQ(CompactMatrixVector(&N, &v, &w), 0);
    EXPECT_EQ(w.IsComplex, cm || cx ? 1u : 0u);
    const Dense expect = Mul(ToDense(N), ToDense(X));
    // The 3 results are rewrapped as a 3 x 1 matrix, from 3 doubles when real or 6 when complex,
    // so that MaxDiff can compare them.
    CompactMatrixType W =
        Make(3, 1, w.IsComplex, std::vector<double>(w.Data, w.Data + 3 * (w.IsComplex ? 2 : 1)));
    EXPECT_LT(MaxDiff(W, expect), kTol) << kinds;
    std::free(w.Data);
    for (auto* m : {&N, &X, &W}) FreeCompactMatrix(m);
  }

  double three[] = {1, 1, 1};
  CompactVectorType bad{3, 0, three}, z;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(CompactMatrixVector(&M, &bad, &z), 1); }),
            "CompactMatrixVector incompatible matrix (2 by 2) vector (3) dimensions");

  // With no columns the sum is empty, but the result still has 2 complex entries, all zero;
  // Data[3] is the imaginary part of the second.
  CompactMatrixType Empty = Filled(2, 0, true, 1);
  CompactVectorType none{0, 0, nullptr};
  ASSERT_EQ(CompactMatrixVector(&Empty, &none, &z), 0);
  EXPECT_EQ(z.Data[0], 0);
  EXPECT_EQ(z.Data[3], 0);
  std::free(z.Data);
  FreeCompactMatrix(&M);
  FreeCompactMatrix(&Empty);
}

TEST(CompactMatrixProducts, DiagonalTransformsAgainstProducts) {
  const double d[] = {0.5, -1.5, 2.0};
  const Complex16 z[] = {{0.5, 1}, {-1.5, 0.25}, {2, -1}};
  // Builds the n x n diagonal matrix for the reference from dc when complex is set, otherwise from
  // dr with zero imaginary parts.
  auto diag = [](size_t n, bool complex, const double* dr, const Complex16* dc) {
    Dense r = Zero(n, n);
    for (size_t k = 0; k < n; ++k) r(k, k) = complex ? dc[k] : Complex16{dr[k], 0};
    return r;
  };
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex T" : "real T");
    // T is 2 x 3: the sums run over its 3 columns or, for the forms with T on the right, over
    // the 2 rows of the 3 x 2 transpose-shaped T2.
    CompactMatrixType T = Filled(2, 3, complex, 1), T2 = Filled(3, 2, complex, 2), U = Filled(2, 3, true, 3);
    const Dense t = ToDense(T), t2 = ToDense(T2), u = ToDense(U);
    const Dense D = diag(3, false, d, z), Z = diag(3, true, d, z);
    struct Case {
      const char* name;
      std::function<int(CompactMatrixType*)> run;
      Dense expect;
      // Set for the forms that take a complex diagonal: their result is complex even for a real T,
      // while the others follow the kind of T.
      bool alwaysComplex;
    };
    const Case cases[] = {
        {"TATdag",
         [&](CompactMatrixType* R) { return TransformDiagonalMatrixByCompactMatrixTATdag(d, &T, R); },
         Mul(Mul(t, D), Op('C', t)), false},
        {"TconATtran",
         [&](CompactMatrixType* R) { return TransformDiagonalMatrixByCompactMatrixTconATtran(d, &T, R); },
         Mul(Mul(Op('*', t), D), Op('T', t)), false},
        {"TdagAT",
         [&](CompactMatrixType* R) { return TransformDiagonalMatrixByCompactMatrixTdagAT(d, &T2, R); },
         Mul(Mul(Op('C', t2), D), t2), false},
        {"TtranATcon",
         [&](CompactMatrixType* R) { return TransformDiagonalMatrixByCompactMatrixTtranATcon(d, &T2, R); },
         Mul(Mul(Op('T', t2), D), Op('*', t2)), false},
        {"complex TconATtran",
         [&](CompactMatrixType* R) {
           return TransformComplexDiagonalMatrixByCompactMatrixTconATtran(z, &T, R);
         },
         Mul(Mul(Op('*', t), Z), Op('T', t)), true},
        {"TLconATRtran",
         [&](CompactMatrixType* R) {
           return TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran(z, &T, &U, R);
         },
         Mul(Mul(Op('*', t), Z), Op('T', u)), true},
        {"TRtranATLcon",
         [&](CompactMatrixType* R) {
           return TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon(z, &T2, &T2, R);
         },
         Mul(Mul(Op('T', t2), Z), Op('*', t2)), true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      CompactMatrixType R;
      ASSERT_EQ(c.run(&R), 0);
      EXPECT_EQ(R.IsComplex, c.alwaysComplex || complex ? 1 : 0);
      EXPECT_LT(MaxDiff(R, c.expect), kTol);
      FreeCompactMatrix(&R);
    }
    for (auto* m : {&T, &T2, &U}) FreeCompactMatrix(m);
  }

  // The complex 1 x 2 T = (i, 1) with d = (1, 1): |i|^2 + |1|^2 = 2.
  CompactMatrixType T = Make(1, 2, true, {0, 1, 1, 0}), R;
  const double ones[] = {1, 1};
  ASSERT_EQ(TransformDiagonalMatrixByCompactMatrixTATdag(ones, &T, &R), 0);
  // Without the conjugate the sum would be i * i + 1 = 0, so this small case pins down the
  // conjugation.
  EXPECT_LT(MaxDiff(R, Dense{1, 1, {{2, 0}}}), kTol);
  FreeCompactMatrix(&R);

  CompactMatrixType W = Filled(2, 3, true, 4);
  const std::string out = CapturedStdout([&] {
    // T is 1 x 2 and W is 2 x 3. This form sums over columns, where 2 and 3 disagree; the next one
    // sums over rows, where 1 and 2 disagree.
    EXPECT_EQ(TransformComplexDiagonalMatrixByCompactMatrixTLconATRtran(z, &T, &W, &R), 1);
    EXPECT_EQ(TransformComplexDiagonalMatrixByCompactMatrixTRtranATLcon(z, &T, &W, &R), 1);
  });
  EXPECT_NE(out.find("TLconATRtran, dimension of left and right matrix not compatible"), std::string::npos);
  EXPECT_NE(out.find("TRtranATLcon, dimension of left and right matrix not compatible"), std::string::npos);
  FreeCompactMatrix(&T);
  FreeCompactMatrix(&W);
}

TEST(CompactMatrixProducts, DiagonalScalingOfRowsAndColumns) {
  CompactMatrixType M = Make(2, 2, false, {1, 1, 1, 1}), C = Make(1, 2, true, {1, 2, 3, 4});
  const double d[] = {2, 3};
  // A diagonal on the right scales column j by d[j], giving rows (2, 3) and (2, 3). On the left it
  // scales row i by d[i], which then gives (4, 6) and (6, 9). Both work in place.
  MultiplyCompactMatrixDiagonalMatrix(&M, d);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{2, 3, 2, 3}));
  MultiplyDiagonalMatrixCompactMatrix(d, &M);
  EXPECT_EQ(Snapshot(M), (std::vector<double>{4, 6, 6, 9}));
  // Both parts of a complex entry are scaled: (1 + 2i) * 2 = 2 + 4i and (3 + 4i) * 3 = 9 + 12i.
  MultiplyCompactMatrixDiagonalMatrix(&C, d);
  EXPECT_EQ(Snapshot(C), (std::vector<double>{2, 4, 9, 12}));
  FreeCompactMatrix(&M);
  FreeCompactMatrix(&C);
}

// conj(R) M R^T of a Hermitian M is exactly Hermitian, whatever the kernel's rounding, for a
// square or a rectangular R of either kind; a non-Hermitian M is rotated as it is.
TEST(CompactMatrixProducts, RotationOfAHermitianMatrixIsExactlyHermitian) {
  // R has the given number of rows and 6 columns, so 4 rows turn the 6 x 6 M into a 4 x 4 result.
  struct Case {
    const char* what;
    bool hermitian, complexM, complexR;
    unsigned rows;
  } cases[] = {
      {"complex M, complex square R", true, true, true, 6},
      {"real M, complex R of 4 rows", true, false, true, 4},
      {"real M, real R", true, false, false, 6},
      {"non-Hermitian M", false, true, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactMatrixType M = c.hermitian ? Hermitian(6, c.complexM, 1) : Filled(6, 6, c.complexM, 1);
    CompactMatrixType R = Filled(c.rows, 6, c.complexR, 2), P;
    const std::vector<double> before = Snapshot(M);
    ASSERT_EQ(CompactMatrixRotate(&M, &R, &P), 0);
    const Dense r = ToDense(R);
    EXPECT_LT(MaxDiff(P, Mul(Mul(Op('*', r), ToDense(M)), Op('T', r))), kTol);
    EXPECT_EQ(Snapshot(M), before);
    bool exact = true;
    for (unsigned i = 0; i < P.Ni; ++i)
      for (unsigned j = 0; j <= i; ++j) {
        // Compared without tolerance. For i = j the two entries are the same one, so the test a.im
        // == -b.im demands a zero imaginary part on the diagonal.
        const Complex16 a = At(P, i, j), b = At(P, j, i);
        exact = exact && a.re == b.re && a.im == -b.im;
      }
    // The non-Hermitian case must come out as not exact, which shows that the symmetry is not
    // forced onto a matrix that lacks it.
    EXPECT_EQ(exact, c.hermitian);
    for (auto* m : {&M, &R, &P}) FreeCompactMatrix(m);
  }
}
