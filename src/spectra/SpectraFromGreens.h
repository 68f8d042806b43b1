// Scalar Green's functions (chains, pole lists, stars, a matrix with energy-dependent terms)
// evaluated on the equidistant grid of a spectrum, the Dyson relations between spectra on one
// grid, and the lattice Fourier transform of site spectra.
#pragma once

#include "core/Matrix.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"
#include "spectra/Spectra.h"

// Every producer reads NE, Emin, dE and Gamma from the caller-allocated out and evaluates at
// z = Emin + i dE + s + i Gamma/2 for i = 0..NE, so a pole at e shows at E = e - s. Results
// are 0, or 1 after a message when out holds no values or a record holds no arrays.

// G = a[0] + b[0]^2 / (z - a[1] - b[1]^2 / (z - a[2] - ...)); a chain of no levels gives
// a[0] + b[0]^2 / (z - a[0]). Also sets ZerothMoment = -b[0]^2, FirstMoment = a[0] - s and the
// tails (levels 0..4, the last level repeated with zero coupling below a short chain). Warns
// when dE > 2 Gamma.
int TriDiagonalMatrixToSpectrum(double s, TriDiagonalMatrixType M, SpectraType* out);
// a0 + sum of b[j] / (z - a[j]), in parallel over the grid points; TailB[0] = square root of
// the total weight, the other moments and tails are left as they are.
int ListOfPolesToSpectrum(double s, ListOfPoles P, SpectraType* out);
// The same through the chain of the poles.
int ListOfPolesToSpectrumOld(double s, ListOfPoles P, SpectraType* out);
// Poles as Gaussians of full width FWHM (Im integrating to -pi times the weight), Re made by
// the Kramers-Kronig transform; the constant part is not added.
int ListOfPolesToSpectrumGaussian(double s, ListOfPoles P, SpectraType* out, double FWHM);
int TriDiagonalMatrixToSpectrumGaussian(double s, TriDiagonalMatrixType M, SpectraType* out, double FWHM);
// a[0] + b[0]^2 / (z - a[1] - sum over k of b[k]^2 / (z - a[k+1])); ZerothMoment = -b[0]^2,
// FirstMoment = a[1].
int AndersonImpurityMatrixToSpectrum(double s, AndersonMatrixType A, SpectraType* out);

// Double chains: a0 + b0^2 / (z - (val.a[0] + con.a[0])/2 - val.b[0]^2 gval - con.b[0]^2 gcon),
// gval and gcon the continued fractions of the chains below their central site (the chains'
// a[0] and b[0] being the central site's matrix elements); the moments are left as they are.
int DoubleTriDiagonalMatrixToSpectrum(double s, DoubleTriDiagonalMatrixType D, SpectraType* out);
// a0 + b0^2 / (z - GD), GD the double-chain spectrum of D.Dt.
int SecondDoubleTriDiagonalMatrixToSpectrum(double s, SecondDoubleTriDiagonalMatrixType D, SpectraType* out);
// a0 + b0^2 (Gcon + Gval), each chain with its own a[0] and b[0].
int BADoubleTriDiagonalMatrixToSpectrum(double s, BADoubleTriDiagonalMatrixType D, SpectraType* out);

// The (0, 0) element of (z - H - sum over m < n of Sigma[m](E) V[m])^-1 on out's grid, with
// a progress line per point; Sigma[m] must share out's grid. H and every V[m] square of one
// size, n at least 1.
int MatrixToSpectrum(MatrixType H, double s, double Gamma, const MatrixType* V, const SpectraType* Sigma,
                     unsigned n, SpectraType* out);

// Sigma = 1/G0 - 1/G on G0's grid, then moments, broadening with widths (NE+1 values),
// removal of positive imaginary parts, wings and Kramers-Kronig; the real part is shifted by
// pi times the difference of the first moments. Sigma must hold at least G0's points.
int CalculateSelfEnergySpectralRepresentation(SpectraType G0, SpectraType G, SpectraType* Sigma,
                                              const double* widths);
// G0 = G / (1 + G Sigma) on G's grid; G0 must hold at least G's points.
int CalculateG0fromSandGSpectralRepresentation(SpectraType* G0, SpectraType G, SpectraType Sigma);

// S[m] = sum over j of (S[j] - S[0] for j >= 1, S[0] for j = 0) exp(i (R[0] - R[j]) . k[m]),
// in place, for n site spectra on one grid. R2 is not read. 1 on allocation failure.
int SiteFourierTransform(unsigned n, int (*R)[3], int (*R2)[3], double (*k)[3], SpectraType* S);
