// Real matrices as uncompressed 24-bit BMP images (one pixel per element, through a colour
// map), the colour maps, and the channels of a 0xRRGGBB colour.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/Matrix.h"

// pixel[0], pixel[1], pixel[2] go to the file in this order, which a reader takes as blue,
// green and red.
using BitmapColorMap = void (*)(double value, unsigned char pixel[3]);
// values[k] is the element of matrix k.
using BitmapColorMap3 = void (*)(const double values[3], unsigned char pixel[3]);

// Little-endian integers, byte by byte: 0, or 1 when the stream refused a byte.
int write_word(std::FILE* stream, uint16_t value);
int write_dword(std::FILE* stream, uint32_t value);
int write_long(std::FILE* stream, int32_t value);

// The image is M.Ni pixels wide and M.Nj high: column i from the left, line j from the bottom
// shows M.Re[i][j]; each line is padded with Ni mod 4 zero bytes. The stream and standard-output
// forms return 0, or 1 after "ERROR\nWriting the bitmap failed.\n" when a write fails; the file
// forms open with mode "wb" and return 1 after "ERROR\nCan't open %s for writing with mode %s.\n"
// when the file cannot be opened, or after the write message when writing or closing fails.
int StreamPrintRealMatrixToBitmap(const MatrixType& M, std::FILE* stream, BitmapColorMap map);
int FilePrintRealMatrixToBitmap(const MatrixType& M, const char* path, BitmapColorMap map);
int PrintRealMatrixToBitmap(const MatrixType& M, BitmapColorMap map);
// The same from the elements [i][j] of three matrices of one shape; matrices of different
// shapes are refused (1, with a message) before anything is opened or written.
int StreamPrintReal3MatrixToBitmap(const MatrixType* M, std::FILE* stream, BitmapColorMap3 map);
int FilePrintReal3MatrixToBitmap(const MatrixType* M, const char* path, BitmapColorMap3 map);
int PrintReal3MatrixToBitmap(const MatrixType* M, BitmapColorMap3 map);

// Rescaled images are not available: each prints its refusal and returns 1, writing nothing
// and creating no file.
int StreamPrintRealMatrixToBitmapRescale(const MatrixType& M, std::FILE* stream, BitmapColorMap map,
                                         unsigned width, unsigned height);
int FilePrintRealMatrixToBitmapRescale(const MatrixType& M, const char* path, BitmapColorMap map,
                                       unsigned width, unsigned height);
int PrintRealMatrixToBitmapRescale(const MatrixType& M, BitmapColorMap map, unsigned width, unsigned height);
int StreamPrintReal3MatrixToBitmapRescale(const MatrixType* M, std::FILE* stream, BitmapColorMap3 map,
                                          unsigned width, unsigned height);
int FilePrintReal3MatrixToBitmapRescale(const MatrixType* M, const char* path, BitmapColorMap3 map,
                                        unsigned width, unsigned height);
int PrintReal3MatrixToBitmapRescale(const MatrixType* M, BitmapColorMap3 map, unsigned width,
                                    unsigned height);

// Grey levels: 0 black and 1 white (BW), or 0 white and 1 black (BWInverse); values beyond
// [0, 1] take the nearer end, NaN gives byte 0.
void RealToRGBColorBW(double x, unsigned char pixel[3]);
void RealToRGBColorBWInverse(double x, unsigned char pixel[3]);
// Byte k from v[k], inverted as in RealToRGBColorBWInverse: the first matrix drives the blue
// byte, the second the green, the third the red; all zero is white.
void Real3ToRGBColorSimpleInverse(const double v[3], unsigned char pixel[3]);

// The colour shifted right by 16, 8 and 0 bits: the low 8 bits are the channel.
inline unsigned Red(unsigned color) {
  return color >> 16;
}
inline unsigned Green(unsigned color) {
  return color >> 8;
}
inline unsigned Blue(unsigned color) {
  return color;
}
