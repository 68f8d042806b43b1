// SparseMatrixType: accumulation through shared hash chains, growth (and its rollback when memory
// runs out), conversions to and from the dense matrices, and the printouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "core/SparseMatrix.h"

namespace {

SparseMatrixType NewSparse(uint32_t Ni, uint32_t Nj, int complex, int bits) {
  SparseMatrixType S;
  S.Ni = Ni;
  S.Nj = Nj;
  S.IsComplex = complex;
  S.NBitsKey = bits;
  EXPECT_EQ(InitSparseMatrix(&S), 0);
  return S;
}

std::pair<double, double> At(const SparseMatrixType& S, unsigned i, unsigned j) {
  double re = -1, im = -1;
  SparseMatrixExtractElement(S, i, j, &re, &im);
  return {re, im};
}

}  // namespace

TEST(SparseMatrix, AccumulatesThroughSharedChains) {
  // With 0 or 1 key bits nearly every position shares a chain; compare with a map as reference.
  // 33 bits act as 1: the head list and the hash both take the exponent modulo 32.
  for (int bits : {0, 1, 12, 33}) {
    SparseMatrixType S = NewSparse(10, 10, 0, bits);
    std::map<std::pair<unsigned, unsigned>, double> reference;
    for (int pass = 0; pass < 2; ++pass)
      for (unsigned i = 0; i < 10; i += 3)
        for (unsigned j = 0; j < 10; j += 2) {
          const double x = 1.0 + i + 0.25 * j + pass;
          ASSERT_EQ(RealSparseMatrixAddElement(&S, i, j, x), 0);
          reference[{i, j}] += x;
        }
    EXPECT_EQ(S.N, reference.size()) << "bits " << bits;
    for (const auto& [pos, value] : reference) EXPECT_EQ(At(S, pos.first, pos.second).first, value);
    EXPECT_EQ(At(S, 1, 1), std::make_pair(0.0, 0.0));  // not stored
    FreeSparseMatrix(&S);
  }

  SparseMatrixType T = NewSparse(10, 10, 0, 4);
  RealSparseMatrixAddElement(&T, 3, 5, 1.5);
  RealSparseMatrixAddElement(&T, 3, 5, 2.0);
  EXPECT_EQ(T.N, 1u);
  EXPECT_EQ(At(T, 3, 5).first, 3.5);
  FreeSparseMatrix(&T);
}

TEST(SparseMatrix, GrowsByRowsPlusColumns) {
  SparseMatrixType S = NewSparse(10, 10, 0, 5);
  EXPECT_EQ(S.NAloc, 1u);
  RealSparseMatrixAddElement(&S, 0, 0, 1);
  EXPECT_EQ(S.NAloc, 1u);
  RealSparseMatrixAddElement(&S, 0, 1, 1);
  EXPECT_EQ(S.NAloc, 21u);
  MinimalAlocSpareseMatrix(&S);
  EXPECT_EQ(S.NAloc, 2u);
  EXPECT_EQ(At(S, 0, 1).first, 1.0);
  FreeSparseMatrix(&S);
  FreeSparseMatrix(&S);  // twice: harmless
  // Freed: a clear failure, no crash.
  const std::string printed = CapturedStdout([&] { EXPECT_EQ(RealSparseMatrixAddElement(&S, 0, 0, 1), 1); });
  EXPECT_NE(printed.find("without a hash table"), std::string::npos);

  // A 0 x 0 matrix (indices are not bounded by the add) still grows, one entry at a time.
  SparseMatrixType E = NewSparse(0, 0, 0, 2);
  for (unsigned k = 0; k < 5; ++k) ASSERT_EQ(RealSparseMatrixAddElement(&E, k, k, k), 0);
  EXPECT_EQ(E.N, 5u);
  EXPECT_EQ(At(E, 4, 4).first, 4.0);
  FreeSparseMatrix(&E);
}

// Runs in a child process: limits the address space so that growing by Ni + Nj = 2^24 entries
// gets the two index arrays (64 MiB each) but not the values (128 MiB). Exits 0 when the failed
// add left the matrix as it was and a later add, with the limit lifted, succeeds.
[[noreturn]] void GrowthFailureChild() {
  SparseMatrixType S = NewSparse(1u << 23, 1u << 23, 0, 3);
  RealSparseMatrixAddElement(&S, 1, 2, 5.0);
  AddressSpaceLimit limit(160u << 20);
  if (!limit.ok()) _exit(10);
  std::fflush(stdout);
  StdoutCapture capture;
  const int failed = RealSparseMatrixAddElement(&S, 3, 4, 7.0);
  const std::string message = capture.Text();
  if (failed != 1 || S.NAloc != 1 || S.N != 1) _exit(12);
  if (message != "alloc failed OperatorAdd 02\n" && message != "alloc failed OperatorAdd 12\n") _exit(13);
  double re, im;
  SparseMatrixExtractElement(S, 1, 2, &re, &im);
  if (re != 5.0) _exit(14);
  limit.Lift();
  if (RealSparseMatrixAddElement(&S, 3, 4, 7.0) != 0 || S.N != 2) _exit(15);
  SparseMatrixExtractElement(S, 3, 4, &re, &im);
  FreeSparseMatrix(&S);
  _exit(re == 7.0 ? 0 : 16);
}

TEST(SparseMatrix, GrowthFailureLeavesTheMatrixAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitizer's shadow memory";
#else
  EXPECT_EXIT(GrowthFailureChild(), testing::ExitedWithCode(0), "");
#endif
}

TEST(SparseMatrix, RealBecomesComplexOnlyWhenNeeded) {
  SparseMatrixType S = NewSparse(4, 4, 0, 3);
  SparseMatrixAddElement(&S, 0, 0, 2.0, 0.0);
  EXPECT_EQ(S.IsComplex, 0);
  SparseMatrixAddElement(&S, 1, 2, 1.0, 1e-300);
  EXPECT_EQ(S.IsComplex, 1);
  EXPECT_EQ(At(S, 0, 0), std::make_pair(2.0, 0.0));
  EXPECT_EQ(At(S, 1, 2), std::make_pair(1.0, 1e-300));
  SparseMatrixAddElement(&S, 1, 2, 0.5, -2.0);
  EXPECT_EQ(At(S, 1, 2), std::make_pair(1.5, -2.0 + 1e-300));
  SparseMatrixAddElement(&S, 3, 3, 1.0, 4.0);
  const Complex16 trace = ComplexSparseMatrixTrace(&S);
  EXPECT_EQ(trace.re, 3.0);
  EXPECT_EQ(trace.im, 4.0);
  EXPECT_EQ(RealSparseMatrixTrace(&S), 3.0);
  FreeSparseMatrix(&S);
}

TEST(SparseMatrix, IdentityAndCopy) {
  SparseMatrixType I;
  I.Ni = 3;
  I.Nj = 5;
  I.IsComplex = 1;
  I.NBitsKey = 1;
  ASSERT_EQ(InitSparseIdentityMatrix(&I), 0);
  EXPECT_STREQ(I.Name, "I_Matrix");
  EXPECT_EQ(I.N, 3u);
  EXPECT_EQ(ComplexSparseMatrixTrace(&I).re, 3.0);
  for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(At(I, k, k), std::make_pair(1.0, 0.0));
  EXPECT_EQ(At(I, 0, 1), std::make_pair(0.0, 0.0));

  SparseMatrixType C;
  std::snprintf(C.Name, sizeof C.Name, "mine");
  C.mu = 4;
  ASSERT_EQ(SparseMatrixCopy(&C, I), 0);
  EXPECT_STREQ(C.Name, "mine");  // name and scalars are the destination's
  EXPECT_EQ(C.mu, 4);
  EXPECT_EQ(C.NAloc, 3u);
  ComplexSparseMatrixAddElement(&C, 2, 2, 0, 1);  // the copy grows on its own
  ComplexSparseMatrixAddElement(&C, 2, 4, 1, 0);
  EXPECT_EQ(At(C, 2, 2), std::make_pair(1.0, 1.0));
  EXPECT_EQ(At(C, 2, 4), std::make_pair(1.0, 0.0));
  EXPECT_EQ(At(I, 2, 2), std::make_pair(1.0, 0.0));
  EXPECT_EQ(I.N, 3u);
  FreeSparseMatrix(&I);
  FreeSparseMatrix(&C);

  SparseMatrixType emptyIdentity;
  emptyIdentity.NBitsKey = 2;
  ASSERT_EQ(InitSparseIdentityMatrix(&emptyIdentity), 0);
  ASSERT_EQ(RealSparseMatrixAddElement(&emptyIdentity, 7, 7, 1), 0);
  FreeSparseMatrix(&emptyIdentity);
}

TEST(SparseMatrix, CompactConversions) {
  struct Shape {
    unsigned Ni, Nj;
    int bits;
  } shapes[] = {{10, 10, 5}, {1, 1, 1}, {2, 2, 1}, {1, 1000, 8}, {100, 100, 12}, {0, 3, 1}};
  for (const Shape& s : shapes) {
    CompactMatrixType M = CompactzeroMatrix(s.Ni, s.Nj);
    SparseMatrixType S = CompactMatrixToSparseMatrix(M);
    EXPECT_EQ(S.NBitsKey, s.bits) << s.Ni << " x " << s.Nj;
    EXPECT_EQ(S.N, 0u);
    FreeSparseMatrix(&S);
    FreeCompactMatrix(&M);
  }

  // The storage threshold lies between 1e-15 and 3e-15; scalars travel both ways.
  CompactMatrixType M = CompactzeroMatrix(2, 3);
  M.IsComplex = 0;
  double* d = static_cast<double*>(M.Data);
  d[0] = 1e-15;
  d[1] = 3e-15;
  d[5] = -2.5;
  M.ConstantPart = 1.5;
  M.Weight = 0.25;
  M.mu = -1;
  SparseMatrixType S = CompactMatrixToSparseMatrix(M);
  EXPECT_EQ(S.N, 2u);
  EXPECT_EQ(At(S, 0, 0).first, 0.0);
  EXPECT_EQ(At(S, 0, 1).first, 3e-15);
  EXPECT_EQ(S.ConstantPart, 1.5);
  CompactMatrixType back = SparseMatrixToCompactMatrix(S);
  EXPECT_EQ(back.Weight, 0.25);
  EXPECT_EQ(back.mu, -1);
  const double expect[] = {0, 3e-15, 0, 0, 0, -2.5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(static_cast<double*>(back.Data)[k], expect[k]);
  FreeCompactMatrix(&back);
  FreeSparseMatrix(&S);
  FreeCompactMatrix(&M);

  // Complex: an element counts when either part is above the threshold.
  CompactMatrixType Z = ExpandNumberToCompactMatrix(2, 0.0, 1.0);
  static_cast<double*>(Z.Data)[2] = 4;  // (0, 1) real part
  SparseMatrixType SZ = CompactMatrixToSparseMatrix(Z);
  EXPECT_EQ(SZ.N, 3u);
  CompactMatrixType Zback = SparseMatrixToCompactMatrix(SZ);
  ASSERT_EQ(Zback.IsComplex, 1);
  EXPECT_EQ(std::memcmp(Zback.Data, Z.Data, 8 * sizeof(double)), 0);

  // An entry outside the shape cannot be placed: it is reported and left out.
  SparseMatrixAddElement(&SZ, 5, 0, 1, 1);
  StdoutCapture capture;
  CompactMatrixType clipped = SparseMatrixToCompactMatrix(SZ);
  EXPECT_NE(capture.Text().find("entry (5, 0) lies outside the 2 by 2 matrix"), std::string::npos);
  EXPECT_EQ(std::memcmp(clipped.Data, Z.Data, 8 * sizeof(double)), 0);
  for (CompactMatrixType* m : {&Z, &Zback, &clipped}) FreeCompactMatrix(m);
  FreeSparseMatrix(&SZ);
}

TEST(SparseMatrix, FromDenseMatrixWithTolerance) {
  MatrixType M = zeroMatrix(2, 2, true);
  const double tol = 1e-3;
  M.Re[0][0] = 0.6 * tol;  // |z| = 1.08 tol: kept although each part is below tol
  M.Im[0][0] = 0.9 * tol;
  M.Re[0][1] = 0.6 * tol;  // |z| = 0.6 tol: dropped
  M.Re[1][0] = -2;
  M.Im[1][1] = -tol * 1.01;
  SparseMatrixType S;
  S.NBitsKey = 2;
  ASSERT_EQ(MatrixToSparseMatrix(M, &S, tol), 0);
  EXPECT_EQ(S.IsComplex, 1);
  EXPECT_EQ(S.N, 3u);
  EXPECT_EQ(At(S, 0, 0), std::make_pair(0.6 * tol, 0.9 * tol));
  EXPECT_EQ(At(S, 0, 1), std::make_pair(0.0, 0.0));
  EXPECT_EQ(At(S, 1, 0), std::make_pair(-2.0, 0.0));
  EXPECT_EQ(At(S, 1, 1), std::make_pair(0.0, -tol * 1.01));
  FreeSparseMatrix(&S);
  FreeMatrix(&M);
}

TEST(SparseMatrix, Printouts) {
  SparseMatrixType Z = NewSparse(2, 2, 1, 2);
  std::snprintf(Z.Name, sizeof Z.Name, "Sigma");
  ComplexSparseMatrixAddElement(&Z, 0, 1, 1, -2);
  const TempFile plain("sparse_plain");
  ASSERT_EQ(FilePrintSparseMatrix(Z, plain.CPath(), "w"), 0);
  const std::string once =
      "Sigma =\n"
      "   [i]    [j]          Re(M[i][j])          Im(M[i][j])\n"
      "     0      1  1.000000000000000E+00 -2.000000000000000E+00\n"
      "\n";
  EXPECT_EQ(plain.Text(), once);
  ASSERT_EQ(FilePrintSparseMatrix(Z, plain.CPath(), "a"), 0);
  EXPECT_EQ(plain.Text(), once + once);
  FreeSparseMatrix(&Z);

  SparseMatrixType R = NewSparse(2, 3, 0, 2);
  RealSparseMatrixAddElement(&R, 1, 2, 7);
  const TempFile math("sparse_math");
  ASSERT_EQ(FilePrintSparseMatrixMathematica(R, math.CPath(), "w"), 0);
  EXPECT_EQ(math.Text(), "SparseArray[{{2, 3} ->        7.000000000000000,{_,_}->0},{2,3}]\n");

  for (const char* mode : {"r", "wb"}) {
    const TempFile never("sparse_never");
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FilePrintSparseMatrix(R, never.CPath(), mode), 1); }),
              std::string("ERROR in FilePrintSparseMatrix.\nmode must be either \"w\" for "
                          "overwrite or \"a\" for append\n ") +
                  mode + " as input is not excepted\n");
    EXPECT_NE(access(never.CPath(), F_OK), 0);  // nothing written
  }
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(FilePrintSparseMatrixMathematica(R, "/nonexistent-dir/x", "w"), 1); }),
      "ERROR\nCan't open /nonexistent-dir/x for writing with mode w.\n");
  FreeSparseMatrix(&R);
}
