// The BMP writers: header fields, line padding, pixel placement, the colour maps and the
// refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "core/Bitmap.h"
#include "core/TextHelpers.h"

namespace {

// Checks the bitmap writers at the byte level: small matrices are written to a file or stream, and
// header fields and pixels are read back at fixed offsets. Field assembles little-endian integers,
// going through unsigned char so that bytes from 0x80 up are not sign-extended. Numbered and
// ValueBytes work as a pair: the matrix value lands in the first byte of its pixel, which reveals
// where each element was placed. The colour maps are tested directly on single values, and the
// refusals by return code, printed text and absence of a file.
uint32_t Field(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t b = 0; b < size; ++b)
    value |= uint32_t(static_cast<unsigned char>(bytes[offset + b])) << (8 * b);
  return value;
}

// Ni x Nj with M[i][j] = 10 i + j + 1, a distinct value per pixel.
MatrixType Numbered(unsigned Ni, unsigned Nj) {
  // The caller releases the matrix with FreeMatrix. Values are distinct only up to Nj = 10 and
  // must stay below 256 to fit the byte ValueBytes writes; the 5 x 1 case peaks at 41.
  MatrixType M = zeroMatrix(Ni, Nj);
  for (unsigned i = 0; i < Ni; ++i)
    for (unsigned j = 0; j < Nj; ++j) M.Re[i][j] = 10.0 * i + j + 1;
  return M;
}

// The value itself in the first byte, then two marker bytes.
void ValueBytes(double x, unsigned char pixel[3]) {
  pixel[0] = static_cast<unsigned char>(x);
  // Two different markers make a swapped byte order within a pixel visible.
  pixel[1] = 0xAB;
  pixel[2] = 0xCD;
}

TEST(Bitmap, OnePixelFileHeader) {
  MatrixType M = Numbered(1, 1);
  TempFile file("one.bmp");
  ASSERT_EQ(FilePrintRealMatrixToBitmap(M, file.CPath(), ValueBytes), 0);
  const std::string bytes = file.Text();
  // 54 header bytes, 3 for the pixel and 1 of padding.
  ASSERT_EQ(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  struct {
    size_t offset, size;
    uint32_t value;
  } const fields[] = {{2, 4, 58}, {6, 2, 0},     {8, 2, 0},     {10, 4, 54}, {14, 4, 40},
                      {18, 4, 1}, {22, 4, 1},    {26, 2, 1},    {28, 2, 24}, {30, 4, 0},
                      {34, 4, 4}, {38, 4, 2835}, {42, 4, 2835}, {46, 4, 0},  {50, 4, 0}};
  for (const auto& f : fields) EXPECT_EQ(Field(bytes, f.offset, f.size), f.value) << "offset " << f.offset;
  // The explicit length 4 keeps the padding byte; without it the string would end at the NUL and
  // hold only 3 bytes.
  EXPECT_EQ(bytes.substr(54), std::string("\x01\xAB\xCD\x00", 4));
  FreeMatrix(&M);
}

TEST(Bitmap, LinePaddingAndPixelPlacement) {
  struct Case {
    unsigned Ni, Nj, line;
  };
  // A line is 3 Ni bytes rounded up to a multiple of 4: 9 to 12, 12 to 12, 15 to 16, 6 to 8. The
  // four widths thus cover padding of 3, 0, 1 and 2 bytes.
  for (const Case& c : {Case{3, 2, 12}, Case{4, 2, 12}, Case{5, 1, 16}, Case{2, 3, 8}}) {
    MatrixType M = Numbered(c.Ni, c.Nj);
    const std::string bytes =
        WrittenBytes([&](std::FILE* f) { return StreamPrintRealMatrixToBitmap(M, f, ValueBytes); });
    ASSERT_EQ(bytes.size(), 54u + c.line * c.Nj);
    EXPECT_EQ(Field(bytes, 34, 4), c.line * c.Nj);
    EXPECT_EQ(Field(bytes, 18, 4), c.Ni);
    EXPECT_EQ(Field(bytes, 22, 4), c.Nj);
    for (unsigned j = 0; j < c.Nj; ++j) {
      // Line j from the bottom, column i from the left shows M[i][j]; the padding is zero.
      for (unsigned i = 0; i < c.Ni; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[54 + j * c.line + 3 * i]), 10 * i + j + 1);
      for (unsigned b = 3 * c.Ni; b < c.line; ++b) EXPECT_EQ(bytes[54 + j * c.line + b], '\0');
    }
    FreeMatrix(&M);
  }
  // With no lines the output is still a complete header, with file size 54 and image size 0.
  MatrixType flat = zeroMatrix(3, 0);
  const std::string bytes =
      WrittenBytes([&](std::FILE* f) { return StreamPrintRealMatrixToBitmap(flat, f, ValueBytes); });
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(Field(bytes, 2, 4), 54u);
  EXPECT_EQ(Field(bytes, 34, 4), 0u);
  EXPECT_EQ(Field(bytes, 22, 4), 0u);
}

TEST(Bitmap, ColourMaps) {
  // Inputs outside 0 to 1 are clamped, and 0.5 gives 127 in both maps because 127.5 is truncated,
  // not rounded.
  const double xs[] = {-0.5, 0, 0.5, 1, 2};
  const unsigned char inverse[] = {255, 255, 127, 0, 0};
  const unsigned char plain[] = {0, 0, 127, 255, 255};
  for (int k = 0; k < 5; ++k) {
    unsigned char pixel[3];
    RealToRGBColorBWInverse(xs[k], pixel);
    EXPECT_EQ(pixel[0], inverse[k]);
    EXPECT_EQ(pixel[2], inverse[k]);
    RealToRGBColorBW(xs[k], pixel);
    EXPECT_EQ(pixel[1], plain[k]);
  }
  unsigned char pixel[3];
  const double v[3] = {0, 2, 0.5};
  Real3ToRGBColorSimpleInverse(v, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 127);
  // The mask compares the low byte alone and leaves the higher bits of the result open.
  EXPECT_EQ(Red(0x123456) & 0xFF, 0x12u);
  EXPECT_EQ(Green(0x123456) & 0xFF, 0x34u);
  EXPECT_EQ(Blue(0x123456) & 0xFF, 0x56u);
}

TEST(Bitmap, ThreeMatricesAndRefusals) {
  MatrixType M[3] = {Numbered(2, 2), Numbered(2, 2), Numbered(2, 2)};
  // The other entries are at least 1 and map to 0, so this 0.5 is the one source of a 127, and it
  // must appear in the byte fed by the second matrix.
  M[1].Re[1][0] = 0.5;
  const std::string bytes = WrittenBytes(
      [&](std::FILE* f) { return StreamPrintReal3MatrixToBitmap(M, f, Real3ToRGBColorSimpleInverse); });
  ASSERT_EQ(bytes.size(), 54u + 2 * 8);
  EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 3 + 1]), 127);  // column 1, line 0, second byte

  MatrixType odd = Numbered(2, 3);
  // The swap exchanges ownership too: the 2 x 3 matrix is now freed through M and the former M[2]
  // through odd, each once.
  std::swap(M[2], odd);
  TempFile file("three.bmp");
  std::string out = CapturedStdout(
      [&] { EXPECT_EQ(FilePrintReal3MatrixToBitmap(M, file.CPath(), Real3ToRGBColorSimpleInverse), 1); });
  EXPECT_EQ(
      out,
      "Error in FilePrintReal3MatrixToBitmap: the three matrices must have the same numbers of rows and "
      "columns\n");
  // The shapes must be refused without leaving a file behind.
  EXPECT_FALSE(file_exists(file.CPath()));

  // Both calls share one capture, so the expected text also fixes the order of their messages.
  out = CapturedStdout([&] {
    EXPECT_EQ(FilePrintRealMatrixToBitmapRescale(M[0], file.CPath(), RealToRGBColorBW, 10, 10), 1);
    EXPECT_EQ(FilePrintRealMatrixToBitmap(M[0], "/nonexistent-dir/x.bmp", RealToRGBColorBW), 1);
  });
  EXPECT_EQ(out,
            "Error in FilePrintRealMatrixToBitmapRescale: rescaled bitmaps are not available\n"
            "ERROR\nCan't open /nonexistent-dir/x.bmp for writing with mode wb.\n");
  EXPECT_FALSE(file_exists(file.CPath()));

  // A stream that refuses writes is reported.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  // The stream is open for reading only, so the writes fail although the FILE pointer is valid;
  // the writer has to notice this itself and return 1.
  out =
      CapturedStdout([&] { EXPECT_EQ(StreamPrintRealMatrixToBitmap(M[0], readOnly, RealToRGBColorBW), 1); });
  EXPECT_EQ(out, "ERROR\nWriting the bitmap failed.\n");
  std::fclose(readOnly);
  for (MatrixType& m : M) FreeMatrix(&m);
  FreeMatrix(&odd);
}

}  // namespace
