// Bloch matrices H(k) and one-particle Hamiltonian operators (without and with spin) of a
// tight-binding model at a wave vector k.
#pragma once

#include "core/Matrix.h"
#include "lattice/TightBindingDef.h"
#include "operator/Operator.h"

// Each block adds exp(i phi) times its matrix at its orbital offsets, phi = k.(R + r1 - r2)
// with R the block's lattice vector and r1, r2 its atoms' positions as stored. A translation
// component of zero contributes nothing (so infinite cell vectors of a finite cluster stay
// harmless), and a phase within rounding of +1 or -1 is taken as real. No Hermitian conjugate
// is added. A block that does not fit at its offset is reported and left out. Hk is
// initialised here (NFermion square); always 0.
int CreateHamiltonianFromTightBindingDef(TightBindingDef tb, const double* k, MatrixType* Hk);
// The same with phi = k.R: positions inside the cell do not enter the phase.
int CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(TightBindingDef tb, const double* k,
                                                                MatrixType* Hk);

// The same Hamiltonian as a sum of c+_p c_q terms on NFermion modes (phase k.(R + r1 - r2)),
// normal ordered, negligible terms removed; op is initialised here. A block that does not fit
// the model's orbitals is reported as the matrix builders do and left out whole. 0, or 1 after
// a message when the operator cannot be built.
int CreateHamiltonianOperatorFromTightBindingDef(TightBindingDef tb, const double* k, OperatorType* op);
// The same on 2 NFermion modes: orbital p becomes the modes 2p and 2p + 1, each term appears
// once per spin.
int CreateHamiltonianOperatorFromTightBindingDefPlusSpin(TightBindingDef tb, const double* k,
                                                         OperatorType* op);
