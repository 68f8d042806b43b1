// Model densities of states of band width 1 (from -1/2 to 1/2) and their chains: analytic
// densities sampled on an energy grid, and the nearest-neighbour bands of hypercubic and
// triangular lattices sampled on a k grid, written as pole lists and tridiagonalised.
#pragma once

#include "greens/TriDiagonalMatrix.h"
#include "spectra/Spectra.h"

// The semicircle (4/pi) sqrt(1 - 4x^2), the flat band 1 and the one-dimensional band
// (2/pi) / sqrt(1 - 4x^2) inside (-1/2, 1/2); the last two are 1/2 at the band edges. 0 outside.
double DOSFunctionBethe(double x);
double DOSFunctionBlock(double x);
double DOSFunctionChain(double x);

// G (owning nothing) := the chain of at most n levels of the poles Emin + i dE with weights
// dos(Emin + i dE) dE, i = 0 .. trunc((Emax - Emin)/dE + 1) - 1, by the orthogonal or the
// non-orthogonal tridiagonalisation. 1 after a message when the pole list cannot be made (no
// poles included) or the conversion fails.
int DOSFunctionToGTriDiagonalRepresentation(TriDiagonalMatrixType* G, unsigned n, double (*dos)(double),
                                            double Emin, double Emax, double dE);
int DOSFunctionToGTriDiagonalRepresentationNonOrthogonal(TriDiagonalMatrixType* G, unsigned n,
                                                         double (*dos)(double), double Emin, double Emax,
                                                         double dE);

// The lattice conversions below sample L^D (L^2) k points, each a pole of weight 1/L^D. They may
// be called by every thread of a parallel region the caller opened, each thread with its own
// output: the team shares one pole list per call, each thread computes its static share of the
// poles (n poles over T threads: n div T consecutive ones each, the first n mod T threads one
// more), and after a barrier every thread converts the shared list into its own output. Outside
// a parallel region the calling thread does all of it. They open no parallel region themselves.
// Called from a parallel region, every thread of the team must call with the same arguments.

// The hypercubic band (1/(2D)) sum over directions j of cos(2 pi g_j / L), the orthogonal form
// with the small direction shifts that split the degeneracies of equivalent directions
// (cos(2 pi g_j / L) cos(pi j / (L D))). The orthogonal form merges poles closer than 0.001 / n
// when n 1000 < L^D and prints the pole counts before and after. 1 after a message.
int NearestNeighborHyperCubicTBToGTriDiagonalRepresentation(unsigned D, unsigned n, TriDiagonalMatrixType* G,
                                                            unsigned L);
int NearestNeighborHyperCubicTBToGTriDiagonalRepresentationNonOrthogonal(unsigned D, unsigned n,
                                                                         TriDiagonalMatrixType* G,
                                                                         unsigned L);

// The triangular band 1/6 - (2/9) (cos a + 2 cos(a/2) cos f), a = pi g / L, f the integer
// i div L, for the poles i = g + L f. The chain merges poles closer than 0.1 / n when
// n 10 < L^2; the spectrum form fills the caller's spectrum (grid and Gamma set) with the
// poles broadened by Gaussians of full width Gamma, the real part by Kramers-Kronig.
int NearestNeighborTriangularTBToGTriDiagonalRepresentation(unsigned n, TriDiagonalMatrixType* G, unsigned L);
int NearestNeighborTriangularTBToGSpectraRepresentation(SpectraType* spectrum, unsigned L);
