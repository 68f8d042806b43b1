// Operators and spectra of a super cell built from one unit cell: a one-cell operator copied
// into every cell, and the site Fourier transforms of spectra and operators (phases
// k_m . R_n of the stored k vectors and cell translations, no normalisation).
#pragma once

#include "lattice/CrystalStructureSuperCell.h"
#include "operator/NormalOrder.h"
#include "operator/Operator.h"
#include "spectra/Spectra.h"

// out (owning nothing) := u copied into every cell of s: fermion mode m of cell i becomes
// i F + m, boson mode F + b becomes N F + i B + b (N cells, F fermion and B boson modes of u),
// the constant of u left out; terms normal ordered with QDetNotOrderedFcFaBcBa. 0, or 1 after
// a message (out then owns nothing).
int CreateUSuperCell(OperatorType u, OperatorType* out, const CrystalStructureSuperCellType& s);

// spectra (NCell spectra on one grid, one per cell) := one per k vector: spectrum m is the sum
// over cells n of e^{i k_m . R_n} T_n with T_0 the spectrum of cell 0 and T_n that of cell n
// minus it. Names and grids stay. 0, or 1 after a message (nothing changed) when the spectra do
// not share a grid or memory runs out.
int SpectraSiteFourierTransform(const CrystalStructureSuperCellType& s, SpectraType* spectra);

// out (owning nothing on entry) := u with the site orbitals of every cell replaced by Bloch
// orbitals: site orbital r of cell n (old mode n f + r, f = F / NCell) becomes
// sum_m e^{i R_n . k_m} times Bloch orbital r of k vector m (new mode m f + r), the basis
// matrix M[m f + r][n f + r] = e^{i R_n . k_m}, added by MappedOperatorAddNormalOrder with
// order. No normalisation: a one-particle operator diagonal in k comes out as NCell eps(k_m) on
// mode m. Boson modes are not mapped: an operator with a term on a boson mode is refused by the
// mapping (its boson count must still be a multiple of the number of cells). 0, or 1 after a
// message when the fermion or boson count is not a multiple of the number of cells or the
// mapping fails (a boson term included); out has then been initialised with u's settings and
// must still be freed (FreeOperator).
int OperatorSiteFourierTransform(const CrystalStructureSuperCellType& s, OperatorType u, OperatorType* out,
                                 NormalOrderPredicate order);
