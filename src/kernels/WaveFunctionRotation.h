// Orbital rotation of wave functions: every determinant expanded in a new one-particle basis
// given by a matrix U over the fermion modes (row k the new mode, column j the old one), each
// occupied mode j replaced by the rotated creator sum_k conj(U[k][j]) c+_k.
#pragma once

#include "core/Matrix.h"
#include "wavefunction/WaveFunction.h"

// Coefficients of the rotated creators at or below this modulus are left out, and the results
// are truncated there.
constexpr double kRotationZero = 2.220446049250313e-15;

// fn (owning nothing on entry) = src rotated by U, of src's kind. Refused with 1 after a message
// (fn owning nothing): a state with boson modes ("Boson rotation not yet implemted"), U smaller
// than NFermion x NFermion, a failed step. 0 on success.
int RotateWaveFunction(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);

// fn += src rotated by U: all real gives RRR; otherwise fn is made complex first, then a complex
// src takes CCC (complex U) or CCR (real U) and a real src CRC (which reads a real U as having
// zero imaginary parts). The partial sum stays in fn on failure. 0 or 1.
int MappedWaveFunctionAdd(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);
// Letters: kind of fn, of src, of U (C complex, R real); other kinds are refused with 1 after a
// message, except that CCC and CRC also take a real U (read with zero imaginary parts).
int MappedWaveFunctionAddCCC(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);
int MappedWaveFunctionAddCRC(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);
int MappedWaveFunctionAddCCR(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);
int MappedWaveFunctionAddRRR(WaveFunctionType* fn, WaveFunctionType src, MatrixType U);

// Replace the contents of the empty, initialised fn (complex, respectively real) by the image of
// one determinant: the rotated creators of its occupied modes applied to the vacuum from the
// highest mode down, so that U = 1 gives the determinant back with sign +1. A real U is read
// with zero imaginary parts by the complex image. 0, or 1 after a message (boson modes, a
// failed application; fn then owns nothing).
int ComplexMappedDetToWaveFunction(WaveFunctionType* fn, const unsigned char* det, MatrixType U);
int RealMappedDetToWaveFunction(WaveFunctionType* fn, const unsigned char* det, MatrixType U);
