// CSR matrix products checked against a dense reference, the transpose identity
// <u, A v> = <A^T u, v>, the block products on every team size, the binary file and the
// refusals of malformed input and bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CSRMatrix.h"

namespace {

// 3 x 4 matrix with an empty row and a repeated column index inside a row (both allowed).
const double kDense[3][4] = {{1.5, 0, -2, 0}, {0, 0, 0, 0}, {0.25, 3, 0, 4}};

LinAlg::CSRMatrix<double> Fixture() {
  LinAlg::CSRMatrix<double> M;
  M.NCols = 4;
  M.A = {1.5, -3, 1, 0.25, 3, 4};  // -3 + 1 at column 2 sum to the dense -2
  M.AJ = {0, 2, 2, 0, 1, 3};
  M.AI = {0, 3, 3, 6};
  return M;
}

TEST(CSRMatrix, ProductsMatchDenseReference) {
  LinAlg::CSRMatrix<double> M = Fixture();
  ASSERT_TRUE(M.Check());
  std::vector<double> x = {1, -2, 0.5, 3}, u = {2, 7, -1};
  std::vector<double> y;
  M.Evaluate(x, y);
  ASSERT_EQ(y.size(), 3u);
  for (int r = 0; r < 3; r++) {
    double s = 0;
    for (int c = 0; c < 4; c++) s += kDense[r][c] * x[c];
    EXPECT_DOUBLE_EQ(y[r], s);
  }
  std::vector<double> z;
  M.AdjointEvaluate(u, z);
  ASSERT_EQ(z.size(), 4u);
  double lhs = 0, rhs = 0;
  for (int r = 0; r < 3; r++) lhs += u[r] * y[r];
  for (int c = 0; c < 4; c++) rhs += z[c] * x[c];
  EXPECT_NEAR(lhs, rhs, 1e-13);

  // Two stacked vectors give the two single products.
  std::vector<double> X = x, Y;
  X.insert(X.end(), {0, 1, 0, 0});
  M.BlockEvaluate(X, Y, 2);
  ASSERT_EQ(Y.size(), 6u);
  for (int r = 0; r < 3; r++) {
    EXPECT_DOUBLE_EQ(Y[r], y[r]);
    EXPECT_DOUBLE_EQ(Y[3 + r], kDense[r][1]);
  }
}

TEST(CSRMatrix, MalformedInputIsRefused) {
  LinAlg::CSRMatrix<double> M = Fixture();
  std::vector<double> y;
  EXPECT_THROW(M.Evaluate({1, 2}, y), std::invalid_argument);  // too short
  y = {1};
  EXPECT_THROW(M.Evaluate({1, 2, 3, 4}, y), std::invalid_argument);  // result not empty
  EXPECT_THROW(M.BlockEvaluate({1, 2, 3, 4}, y, 0), std::invalid_argument);
  EXPECT_THROW(M.AdjointEvaluate({1}, y), std::invalid_argument);

  LinAlg::CSRMatrix<double> bad = Fixture();
  bad.AJ[1] = 4;  // column out of range
  EXPECT_FALSE(bad.Check());
  bad = Fixture();
  bad.AI = {0, 4, 3, 6};  // decreasing offsets
  EXPECT_FALSE(bad.Check());
  bad = Fixture();
  bad.AI.back() = 5;  // offsets disagree with the value count
  y.clear();
  EXPECT_THROW(bad.Evaluate({1, 2, 3, 4}, y), std::invalid_argument);
  LinAlg::CSRMatrix<double> empty;
  EXPECT_FALSE(empty.Check());
}

}  // namespace

namespace {

// The bytes of a CSR file written out field by field (the machine's byte order), with each count
// given separately so that a file can claim more than it holds.
template <class V>
void Put(std::string* bytes, V value) {
  bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string FileBytes(uint32_t ncols, const std::vector<double>& A, uint64_t nA,
                      const std::vector<uint32_t>& AI, uint64_t nI, const std::vector<uint32_t>& AJ,
                      uint64_t nJ) {
  std::string bytes;
  Put(&bytes, ncols);
  Put(&bytes, nA);
  for (double a : A) Put(&bytes, a);
  Put(&bytes, nI);
  for (uint32_t i : AI) Put(&bytes, i);
  Put(&bytes, nJ);
  for (uint32_t j : AJ) Put(&bytes, j);
  return bytes;
}
std::string FileBytes(uint32_t ncols, const std::vector<double>& A, const std::vector<uint32_t>& AI,
                      const std::vector<uint32_t>& AJ) {
  return FileBytes(ncols, A, A.size(), AI, AI.size(), AJ, AJ.size());
}

void WriteBytes(const TempFile& file, const std::string& bytes) {
  std::FILE* f = std::fopen(file.CPath(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool IsEmpty(const LinAlg::CSRMatrix<double>& M) {
  return M.A.empty() && M.AI.empty() && M.AJ.empty() && M.NCols == 0;
}

// A 2 x 3 matrix with 3 values: its file has 4 + 8 + 24 + 8 + 12 + 8 + 12 = 76 bytes.
LinAlg::CSRMatrix<double> TwoRows() {
  LinAlg::CSRMatrix<double> M;
  M.NCols = 3;
  M.A = {1.5, -2, 4};
  M.AI = {0, 2, 3};
  M.AJ = {0, 2, 1};
  return M;
}

TEST(CSRMatrixFile, WritesTheLayoutAndReadsItBack) {
  TempFile file("csr.bin");
  LinAlg::CSRMatrix<double> M = TwoRows();
  ASSERT_EQ(WriteDataToFile(&M, file.CPath()), 0);
  const std::string bytes = file.Text();
  EXPECT_EQ(bytes.size(), 76u);
  EXPECT_EQ(bytes, FileBytes(3, M.A, M.AI, M.AJ));

  LinAlg::CSRMatrix<double> R = Fixture();  // held content is replaced
  ASSERT_EQ(ReadDataFromFile(&R, file.CPath()), 0);
  EXPECT_EQ(R.NCols, M.NCols);
  EXPECT_EQ(R.A, M.A);
  EXPECT_EQ(R.AI, M.AI);
  EXPECT_EQ(R.AJ, M.AJ);
}

TEST(CSRMatrixFile, BadFilesAreRefusedWithTheMatrixLeftEmpty) {
  TempFile file("bad_csr.bin");
  const LinAlg::CSRMatrix<double> M = TwoRows();
  const std::string good = FileBytes(3, M.A, M.AI, M.AJ);
  auto refused = [&](const std::string& bytes, const std::string& reason) {
    WriteBytes(file, bytes);
    LinAlg::CSRMatrix<double> R = Fixture();
    const std::string printed = CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(&R, file.CPath()), 1); });
    EXPECT_TRUE(IsEmpty(R));
    EXPECT_NE(printed.find(reason), std::string::npos) << printed;
  };
  // Every cut of the file, down to nothing.
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    refused(good.substr(0, length), "Error in ReadDataFromFile: file ");
  }
  // Counts beyond what the file holds; 2^61 doubles are 2^64 bytes, 0 when wrapped in 64 bits.
  const uint64_t wraps = uint64_t{1} << 61;
  refused(FileBytes(3, M.A, wraps, M.AI, 3, M.AJ, 3), "claims 2305843009213693952 values");
  refused(FileBytes(3, M.A, 3, M.AI, UINT64_MAX, M.AJ, 3), "row offsets but holds fewer");
  refused(FileBytes(3, M.A, 3, M.AI, 3, M.AJ, 4), "column indices but holds fewer");
  // Complete files that describe no matrix.
  refused(FileBytes(3, {1, 2, 3}, {0, 2, 1, 3}, {0, 1, 2}),
          "does not hold a valid CSR matrix");                                                 // decreasing
  refused(FileBytes(3, {1, 2, 3}, {0, 2, 3}, {0, 3, 1}), "does not hold a valid CSR matrix");  // column 3
  refused(FileBytes(3, {1, 2, 3}, {0, 2, 3}, {0, 1}), "does not hold a valid CSR matrix");     // short AJ
  refused(FileBytes(3, {}, {}, {}), "does not hold a valid CSR matrix");                       // no offsets

  // A missing file, and no matrix at all.
  TempFile missing("missing_csr.bin");
  LinAlg::CSRMatrix<double> R = Fixture();
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(&R, missing.CPath()), 1); }),
            "error in ReadDataFromFile: could not open file " + missing.Path());
  EXPECT_TRUE(IsEmpty(R));
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile<double>(nullptr, file.CPath()), 1); }),
            "Error in ReadDataFromFile: CSRMatrix has to be allocated at input\n");
}

TEST(CSRMatrixFile, WriterReportsFailure) {
  LinAlg::CSRMatrix<double> M = TwoRows();
  const std::string path = TestTempPath("no_such_folder/csr.bin");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(WriteDataToFile(&M, path.c_str()), 1); }),
            "Error in WriteDataToFile: cannot open file" + path + "\n");
  // The device takes the open but no byte.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(WriteDataToFile(&M, "/dev/full"), 1); }),
              "Error in WriteDataToFile: writing /dev/full failed\n");
  }
}

// A 30 x 25 matrix with uneven rows (some empty) and its dense twin.
LinAlg::CSRMatrix<double> RandomCSR(std::vector<std::vector<double>>* dense) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> value(-1, 1);
  std::uniform_int_distribution<uint32_t> column(0, 24), length(0, 6);
  LinAlg::CSRMatrix<double> M;
  M.NCols = 25;
  M.AI.push_back(0);
  dense->assign(30, std::vector<double>(25, 0.0));
  for (int r = 0; r < 30; ++r) {
    for (uint32_t k = length(rng); k > 0; --k) {
      M.A.push_back(value(rng));
      M.AJ.push_back(column(rng));
      (*dense)[r][M.AJ.back()] += M.A.back();
    }
    M.AI.push_back(static_cast<uint32_t>(M.A.size()));
  }
  return M;
}

LinAlg::Matrix<double> Block(uint32_t rows, uint32_t cols, unsigned seed) {
  LinAlg::Matrix<double> X;
  EXPECT_EQ(X.reserve(rows, cols), 0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  for (size_t k = 0; k < size_t{rows} * cols; ++k) X.data[k] = value(rng);
  return X;
}

TEST(CSRMatrixBlock, MatrixFormEqualsTheSingleProducts) {
  std::vector<std::vector<double>> dense;
  LinAlg::CSRMatrix<double> M = RandomCSR(&dense);
  ASSERT_TRUE(M.Check());
  const LinAlg::Matrix<double> X = Block(25, 7, 3);
  LinAlg::Matrix<double> Y = Block(30, 7, 4);  // stale values must be overwritten
  M.BlockEvaluate(X, Y);
  for (uint32_t v = 0; v < 7; ++v) {
    std::vector<double> x(X.data + v * 25, X.data + (v + 1) * 25), y;
    M.Evaluate(x, y);
    for (uint32_t r = 0; r < 30; ++r) {
      EXPECT_DOUBLE_EQ(Y.data[r + v * 30], y[r]);
      double s = 0;
      for (uint32_t c = 0; c < 25; ++c) s += dense[r][c] * x[c];
      EXPECT_NEAR(y[r], s, 1e-14);
    }
  }
}

TEST(CSRMatrixBlock, BothFormsAgreeOnEveryTeamSize) {
  std::vector<std::vector<double>> dense;
  LinAlg::CSRMatrix<double> M = RandomCSR(&dense);
  const LinAlg::Matrix<double> X = Block(25, 7, 5);  // 7 vectors: uneven shares on 2 and 4 threads
  const std::vector<double> flat(X.data, X.data + 25 * 7);
  LinAlg::Matrix<double> serial;
  ASSERT_EQ(serial.reserve(30, 7), 0);
  M.BlockEvaluate(X, serial);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    LinAlg::Matrix<double> Y;
    ASSERT_EQ(Y.reserve(30, 7), 0);
    std::vector<double> Yv = {1, 2, 3};  // resized by the product
#pragma omp parallel num_threads(threads)
    {
      M.BlockEvaluate(X, Y);
      M.BlockEvaluate(flat, Yv, 7);
    }
    ASSERT_EQ(Yv.size(), 30u * 7);
    for (size_t k = 0; k < Yv.size(); ++k) {
      EXPECT_NEAR(Y.data[k], serial.data[k], 1e-12 * std::fabs(serial.data[k]));
      EXPECT_NEAR(Yv[k], serial.data[k], 1e-12 * std::fabs(serial.data[k]));
    }
  }
}

TEST(CSRMatrixBlock, MatrixFormRefusesBlocksOfTheWrongShape) {
  LinAlg::CSRMatrix<double> M = Fixture();  // 3 x 4
  LinAlg::Matrix<double> X = Block(4, 2, 1), Y = Block(3, 2, 2);
  LinAlg::Matrix<double> shortX = Block(3, 2, 1), wideY = Block(3, 3, 2), tallY = Block(4, 2, 2);
  EXPECT_THROW(M.BlockEvaluate(shortX, Y), std::invalid_argument);
  EXPECT_THROW(M.BlockEvaluate(X, wideY), std::invalid_argument);
  EXPECT_THROW(M.BlockEvaluate(X, tallY), std::invalid_argument);
  X.RowMajor = true;
  EXPECT_THROW(M.BlockEvaluate(X, Y), std::invalid_argument);
  X.RowMajor = false;
  EXPECT_NO_THROW(M.BlockEvaluate(X, Y));

  // Inside a region every thread is refused alike, before any of them waits at a barrier.
  int refused = 0, team = 0;
#pragma omp parallel num_threads(4) reduction(+ : refused, team)
  {
    team += 1;
    try {
      M.BlockEvaluate(X, wideY);
    } catch (const std::invalid_argument&) {
      refused += 1;
    }
    std::vector<double> Yv;
    try {
      M.BlockEvaluate(std::vector<double>(8, 1.0), Yv, 0);
    } catch (const std::invalid_argument&) {
      refused += 1;
    }
  }
  EXPECT_EQ(refused, 2 * team);
}

}  // namespace
