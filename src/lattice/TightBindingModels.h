// Tight-binding models made without a file: the finite cluster of a block chain or block star,
// and the nearest-neighbour one-band models of the simple cubic, square and chain lattices.
#pragma once

#include "greens/BlockAnderson.h"
#include "greens/BlockTriDiagonal.h"
#include "lattice/TightBindingDef.h"

// The digits of a count for generated names: 1 below 10, 2 below 100, ..., 6 below 1000000,
// else 10.
int TightBindingNameWidth(long long n);

// One atom per level (atoms "%0*d" of their index, one shell "x" of BlockSize orbitals "%0*d",
// all at the origin, atomic number 0) in a cell of infinite vectors (zero reciprocal vectors,
// unit flags 0); the on-site blocks A1..AN, then each coupling B1..B(N-1) once, from the lower
// site to the higher one: site k-1 to site k for a chain, the impurity (site 0) to site k for a
// star. Every translation and Vec is zero. The model must own nothing; 0, or 1 after a
// message when memory runs out (the model then owns nothing).
int BlockMatrixToTightBinding(const BlockTriDiagonalMatrixType* M, TightBindingDef* model);
int BlockMatrixToTightBinding(const BlockAndersonMatrixType* S, TightBindingDef* model);

// One atom "s" (Z 0) at the origin with one shell "s" of one orbital "s", an on-site block 0
// and hoppings t to the nearest neighbours (t = -1/12, -1/8, -1/4, so that each band spans
// [-0.5, 0.5]); Vec = R. Units 2Pi, Angstrom, absolute positions. The model must own nothing;
// 0, or 1 after a message when memory runs out (the model then owns nothing).
int CreateOneBandCubicLaticeTightBindingDef(TightBindingDef* model);
int CreateOneBandSquareLaticeTightBindingDef(TightBindingDef* model);
int CreateOneBandChainLaticeTightBindingDef(TightBindingDef* model);
