// Conversions of a block Green's function between its chain, star, pole-list and natural-impurity-
// orbital forms (the pole list in the middle: every form diagonalises into poles, and poles go
// back into a chain by the block Lanczos of a diagonal matrix), the binning of a chain's poles
// onto a fixed grid, and the conversions that are not provided.
#pragma once

#include "greens/BlockAnderson.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockTriDiagonal.h"

struct SpectraType;
struct TightBindingDef;

// Every target is filled fresh (its old contents are not freed) and owns nothing after a failure.
// All return 0, or 1 after a message naming the failed step and the operation. A form made here
// carries mu of its source and, for the natural-impurity-orbital form, epsilon
// kBlockNaturalImpurityOrbitalEpsilon.

// N BlockSize poles at the eigenvalues of the chain's matrix, weights u u^H with
// u = conj(B0) x (x the eigenvector's first level), constant block A0. A chain of no levels
// gives a list of no poles.
int BlockTriDiagonalMatrixToBlockListOfPoles(const BlockTriDiagonalMatrixType* M, BlockListOfPoles* P);
// The same weights binned onto m+3 poles at Emin + (k-1) dE, k = 0..m+2, dE = (Emax - Emin)/m:
// each eigenvalue inside the grid shares its weight linearly between its two grid energies, one
// below (above) the grid goes to the first (last) pole, whose energy becomes the weighted mean.
// No constant block; the chain's name and mu. m = 0 is refused with a message and 1.
int BlockTriDiagonalMatrixToBlockListOfPolesFixedGrid(const BlockTriDiagonalMatrixType* M,
                                                      BlockListOfPoles* P, double Emin, double Emax,
                                                      unsigned m);
int BlockAndersonMatrixToBlockListOfPoles(const BlockAndersonMatrixType* S, BlockListOfPoles* P);
// The poles of con, then those of val, constant blocks added, and A0 added to the constant block.
int BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                        BlockListOfPoles* P);
// The star of the same G(z): the impurity block A1 of the chain coupled to the eigenstates of
// the chain below its first level (diagonal bath blocks). A chain of one level gives the star of
// the impurity block alone (no bath).
int BlockTriDiagonalMatrixToBlockAndersonMatrix(BlockTriDiagonalMatrixType M, BlockAndersonMatrixType* S);
// val and con: the chains (nval and ncon levels) of the poles weighted by the Fermi function at
// the poles' mu and temperature kT and by its complement; A0 the constant block; then TMT.
int BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(const BlockListOfPoles* P,
                                                        BlockNaturalImpurityOrbitalMatrixType* F, double kT,
                                                        unsigned nval, unsigned ncon);
// Through the pole list: star N + 1 levels in each chain, or chain N.
int BlockAndersonMatrixToBlockNaturalImpurityOrbitalMatrix(const BlockAndersonMatrixType* S,
                                                           BlockNaturalImpurityOrbitalMatrixType* F,
                                                           double kT);
int BlockTriDiagonalMatrixToBlockNaturalImpurityMatrix(BlockTriDiagonalMatrixType M,
                                                       BlockNaturalImpurityOrbitalMatrixType* F, double kT);
// Through a chain of at most levels levels.
int BlockListOfPolesToBlockAndersonMatrix(BlockListOfPoles P, BlockAndersonMatrixType* S, unsigned levels);
// Through the pole list and a chain of as many levels as poles plus one.
int BlockNaturalImpurityOrbitalMatrixToBlockAndersonMatrix(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                           BlockAndersonMatrixType* S);
// Through the pole list: a chain of star N + 1 levels, or of as many levels as poles plus one.
int BlockAndersonMatrixToBlockTridiagonalMatrix(const BlockAndersonMatrixType* S,
                                                BlockTriDiagonalMatrixType* M, double threshold);
int BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix(const BlockNaturalImpurityOrbitalMatrixType* F,
                                                              BlockTriDiagonalMatrixType* M,
                                                              double threshold);

// Not provided. The tight-binding forms return 0 and touch nothing; the others print
// "Not implemented ..." (or "not yet implemented ...") and return 1.
int BlockMatrixToTightBinding(const BlockListOfPoles* P, TightBindingDef* model);
int BlockMatrixToTightBinding(const BlockNaturalImpurityOrbitalMatrixType* F, TightBindingDef* model);
int BlockAndersonMatrixToSpectra(double shift, const BlockAndersonMatrixType* S, SpectraType* spectra,
                                 double Emin, double Emax, unsigned NE, double Gamma);
int BlockAndersonMatrixToBlockListOfPolesVariableGrid(const BlockAndersonMatrixType* S, BlockListOfPoles* P,
                                                      const double* grid, unsigned count);
int BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid(const BlockTriDiagonalMatrixType* M,
                                                         BlockListOfPoles* P, const double* grid,
                                                         unsigned count);
int BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid(
    const BlockNaturalImpurityOrbitalMatrixType* F, BlockListOfPoles* P, const double* grid, unsigned count);
