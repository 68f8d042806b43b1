// 24-bit BMP writers for real matrices and their colour maps.
#include "core/Bitmap.h"

#include <cmath>
#include <vector>

#include "core/Failure.h"

namespace {

constexpr uint32_t kHeaderBytes = 54;  // file header 14 + information header 40
constexpr int32_t kPixelsPerMetre = 2835;

int WriteFailed() {
  return Failure(1, "ERROR\nWriting the bitmap failed.\n");
}

// The headers of an image of width x height pixels; false when a byte could not be written.
bool WriteHeaders(std::FILE* stream, uint32_t width, uint32_t height) {
  // Adding width mod 4 bytes makes the line a multiple of four, as BMP requires, because 3w + w =
  // 4w. A width of 5 gives 15 + 1 = 16 bytes.
  const uint32_t line = 3 * width + width % 4;
  const uint32_t image = line * height;
  // The results are gathered with OR and tested once at the end, so later fields are still
  // attempted after a failed one.
  int failed = write_word(stream, 0x4D42);  // "BM"
  failed |= write_dword(stream, kHeaderBytes + image);
  failed |= write_word(stream, 0);
  failed |= write_word(stream, 0);
  failed |= write_dword(stream, kHeaderBytes);
  failed |= write_dword(stream, 40);
  failed |= write_long(stream, static_cast<int32_t>(width));
  // A positive height tells a BMP reader that the bottom line comes first, which is the order
  // WriteImage uses.
  failed |= write_long(stream, static_cast<int32_t>(height));
  failed |= write_word(stream, 1);
  failed |= write_word(stream, 24);
  failed |= write_dword(stream, 0);
  failed |= write_dword(stream, image);
  failed |= write_long(stream, kPixelsPerMetre);
  failed |= write_long(stream, kPixelsPerMetre);
  failed |= write_dword(stream, 0);
  failed |= write_dword(stream, 0);
  return failed == 0;
}

// Headers and pixel lines, bottom line first; pixel(i, j, bytes) fills the three bytes of
// column i, line j.
template <class Pixel>
int WriteImage(std::FILE* stream, uint32_t width, uint32_t height, Pixel&& pixel) {
  if (!WriteHeaders(stream, width, height)) return WriteFailed();
  // One buffer serves all lines. The pixel callback fills only the first 3 * width bytes, so the
  // padding at the end stays zero.
  std::vector<unsigned char> line(3 * size_t(width) + width % 4, 0);
  for (uint32_t j = 0; j < height; ++j) {
    for (uint32_t i = 0; i < width; ++i) pixel(i, j, &line[3 * size_t(i)]);
    if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) return WriteFailed();
  }
  // Buffered bytes may fail only when they are pushed out, so the flush comes before success is
  // reported. The stream stays open for its owner.
  if (std::fflush(stream) != 0 || std::ferror(stream)) return WriteFailed();
  return 0;
}

// M must point to three matrices in a row.
bool SameShape(const MatrixType* M) {
  return M[1].Ni == M[0].Ni && M[1].Nj == M[0].Nj && M[2].Ni == M[0].Ni && M[2].Nj == M[0].Nj;
}

int ShapesDiffer(const char* caller) {
  return FailureIn(1, caller, "the three matrices must have the same numbers of rows and columns");
}

// Opens path with "wb", lets write fill it and closes it; a failed close is a failed write.
template <class Write>
int WriteFile(const char* path, Write&& write) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path, "wb");
  int status = write(file);
  // The file is closed even after a failed write. A failing close is reported only when status is
  // still 0, so the message is not printed twice.
  if (std::fclose(file) != 0 && status == 0) status = WriteFailed();
  return status;
}

int RescaleRefused(const char* caller) {
  return FailureIn(1, caller, "rescaled bitmaps are not available");
}

// The byte of a value already within [0, 255]; NaN gives 0.
unsigned char ByteOf(double v) {
  // NaN is caught first because converting it to int is undefined. The cast cuts off the fraction,
  // so 127.5 becomes 127.
  return std::isnan(v) ? 0 : static_cast<unsigned char>(static_cast<int>(v) & 0xFF);
}

unsigned char InverseGrey(double x) {
  // NaN fails both comparisons and reaches ByteOf, which makes it black here, the same as a value
  // above 1. For x = 0.25, 255 * 0.75 = 191.25 gives 191.
  if (x < 0) return 255;
  if (x > 1) return 0;
  return ByteOf(255 * (1 - x));
}

}  // namespace

int write_word(std::FILE* stream, uint16_t value) {
  // Shifting the value fixes the byte order whatever the host's own order is: 0x4D42 goes out as
  // 0x42, 0x4D, the letters B and M.
  const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  return std::fwrite(bytes, 1, 2, stream) == 2 ? 0 : 1;
}

int write_dword(std::FILE* stream, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  return std::fwrite(bytes, 1, 4, stream) == 4 ? 0 : 1;
}

int write_long(std::FILE* stream, int32_t value) {
  // The conversion to unsigned is modulo 2^32 and keeps the two's complement pattern, so -1 is
  // written as four 0xFF bytes.
  return write_dword(stream, static_cast<uint32_t>(value));
}

int StreamPrintRealMatrixToBitmap(const MatrixType& M, std::FILE* stream, BitmapColorMap map) {
  // The first matrix index runs along an image line, so a matrix row appears as a pixel column.
  return WriteImage(stream, M.Ni, M.Nj,
                    [&](uint32_t i, uint32_t j, unsigned char* bytes) { map(M.Re[i][j], bytes); });
}

int FilePrintRealMatrixToBitmap(const MatrixType& M, const char* path, BitmapColorMap map) {
  // The stream form has flushed and checked the data before WriteFile closes the file.
  return WriteFile(path, [&](std::FILE* file) { return StreamPrintRealMatrixToBitmap(M, file, map); });
}

int PrintRealMatrixToBitmap(const MatrixType& M, BitmapColorMap map) {
  return StreamPrintRealMatrixToBitmap(M, stdout, map);
}

int StreamPrintReal3MatrixToBitmap(const MatrixType* M, std::FILE* stream, BitmapColorMap3 map) {
  if (!SameShape(M)) return ShapesDiffer("StreamPrintReal3MatrixToBitmap");
  return WriteImage(stream, M[0].Ni, M[0].Nj, [&](uint32_t i, uint32_t j, unsigned char* bytes) {
    const double values[3] = {M[0].Re[i][j], M[1].Re[i][j], M[2].Re[i][j]};
    map(values, bytes);
  });
}

int FilePrintReal3MatrixToBitmap(const MatrixType* M, const char* path, BitmapColorMap3 map) {
  // Opening with "wb" empties an existing file, so the shapes are compared before that. The stream
  // form checks again for its direct callers.
  if (!SameShape(M)) return ShapesDiffer("FilePrintReal3MatrixToBitmap");
  return WriteFile(path, [&](std::FILE* file) { return StreamPrintReal3MatrixToBitmap(M, file, map); });
}

int PrintReal3MatrixToBitmap(const MatrixType* M, BitmapColorMap3 map) {
  // Checking here as well puts this function's name in the message instead of the stream form's.
  if (!SameShape(M)) return ShapesDiffer("PrintReal3MatrixToBitmap");
  return StreamPrintReal3MatrixToBitmap(M, stdout, map);
}

int StreamPrintRealMatrixToBitmapRescale(const MatrixType&, std::FILE*, BitmapColorMap, unsigned, unsigned) {
  return RescaleRefused("StreamPrintRealMatrixToBitmapRescale");
}
// The path is never opened, so a file already there keeps its contents.
int FilePrintRealMatrixToBitmapRescale(const MatrixType&, const char*, BitmapColorMap, unsigned, unsigned) {
  return RescaleRefused("FilePrintRealMatrixToBitmapRescale");
}
int PrintRealMatrixToBitmapRescale(const MatrixType&, BitmapColorMap, unsigned, unsigned) {
  return RescaleRefused("PrintRealMatrixToBitmapRescale");
}
int StreamPrintReal3MatrixToBitmapRescale(const MatrixType*, std::FILE*, BitmapColorMap3, unsigned,
                                          unsigned) {
  return RescaleRefused("StreamPrintReal3MatrixToBitmapRescale");
}
int FilePrintReal3MatrixToBitmapRescale(const MatrixType*, const char*, BitmapColorMap3, unsigned, unsigned) {
  return RescaleRefused("FilePrintReal3MatrixToBitmapRescale");
}
int PrintReal3MatrixToBitmapRescale(const MatrixType*, BitmapColorMap3, unsigned, unsigned) {
  return RescaleRefused("PrintReal3MatrixToBitmapRescale");
}

void RealToRGBColorBW(double x, unsigned char pixel[3]) {
  unsigned char grey;
  if (x > 1) {
    grey = 255;
  } else if (x < 0) {
    grey = 0;
  } else {
    // Both ends of the range arrive here along with NaN: x = 1 gives 255, x = 0.5 gives 127 and
    // NaN gives 0.
    grey = ByteOf(255 * x);
  }
  pixel[0] = pixel[1] = pixel[2] = grey;
}

void RealToRGBColorBWInverse(double x, unsigned char pixel[3]) {
  pixel[0] = pixel[1] = pixel[2] = InverseGrey(x);
}

void Real3ToRGBColorSimpleInverse(const double v[3], unsigned char pixel[3]) {
  // Each channel is clamped on its own. The values {1, 0, 0} give the bytes 0, 255, 255, which is
  // no blue with full green and red, so yellow.
  for (int k = 0; k < 3; ++k) pixel[k] = InverseGrey(v[k]);
}
