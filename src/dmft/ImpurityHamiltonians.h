// Impurity Hamiltonians from bath forms: the single-site Anderson operators of two scalar forms
// (chains, stars, double, second-double and bonding/antibonding chains), the one-particle
// operators of a block chain, block star or natural-impurity-orbital form, the perturbation
// split of a block chain, and the impurity ground-state entry that is not written yet.
#pragma once

#include "greens/AndersonMatrix.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockTriDiagonal.h"
#include "greens/DoubleChain.h"
#include "greens/ResponseFunction.h"
#include "greens/TriDiagonalMatrix.h"
#include "groundstate/ConvergenceSettings.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Single-site family: a real operator "Single Site Anderson Impurity Hamiltonian" with the
// interaction U n_0 n_1 between the impurity modes 0 (form 1) and 1 (form 2), each coupled to
// the bath its form describes; the bath levels follow the impurity modes (and, for the
// second-double and bonding/antibonding forms, the two further orbitals 2 and 3), form 1
// before form 2, occupied chain before empty chain. e is added to both impurity levels (for
// the bonding/antibonding form: subtracted from the bonding orbitals). Every visited term is
// entered, zeros included, through the normal-ordering adders. H is filled only on success;
// the caller frees it with FreeOperator. 0, or 1 after a message naming the function: a chain
// or star of fewer than two levels, a double chain with an empty chain, more than 32768
// modes, or an allocation that fails.
int TriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, TriDiagonalMatrixType T1,
                                                TriDiagonalMatrixType T2, double U, double e);
int AndersonMatrixToAndersonImpurityOperator(OperatorType* H, AndersonMatrixType S1, AndersonMatrixType S2,
                                             double U, double e);
int DoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, DoubleTriDiagonalMatrixType D1,
                                                      DoubleTriDiagonalMatrixType D2, double U, double e);
int SecondDoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H,
                                                            SecondDoubleTriDiagonalMatrixType D1,
                                                            SecondDoubleTriDiagonalMatrixType D2, double U,
                                                            double e);
int BADoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, BADoubleTriDiagonalMatrixType D1,
                                                        BADoubleTriDiagonalMatrixType D2, double U, double e);

// Block family: a one-particle operator "Impurity Hamiltonian", complex when the form is.
// Orbital r of level l in copy s of the spin flag has mode m0 + (spin ? 2 : 1) B l + s B + r
// (B the block size); every term is entered once per copy. The mode count is Q = m0 +
// (spin ? 2 : 1) B times the levels asked for, or the requested count R when that is larger;
// a nonzero R below Q (or equal to it, for the chain and natural-impurity-orbital forms) prints
// a warning and keeps Q. Level l of the chain and star holds the onsite block A(l+1); at most
// the form's own levels get terms. H is filled only on success. 0, or 1 after a message naming
// the function: L = 0, an empty block, more than 32768 modes, a failed allocation.
int BlockTridiagonalMatrixToImpurityHamiltonian(OperatorType* H, const BlockTriDiagonalMatrixType* M,
                                                unsigned L, unsigned spin, unsigned m0, unsigned R);
int BlockAndersonMatrixToImpurityHamiltonian(OperatorType* H, const BlockAndersonMatrixType* S, unsigned L,
                                             unsigned spin, unsigned m0, unsigned R);
// Levels 0 and 1 from the first two block rows of TMT, then Lv levels of val (blocks 2..) and
// Lc levels of con; 2 + Lv + Lc levels are counted.
int BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonian(OperatorType* H,
                                                           const BlockNaturalImpurityOrbitalMatrixType* F,
                                                           unsigned Lv, unsigned Lc, unsigned spin,
                                                           unsigned m0, unsigned R);
// Levels 0..start-1 (blocks 1..start) become orbitals of H; V[j] (j = copy B + orbital) gets
// B_start(o,o) times the creator of orbital o on level start-1, and chain j the diagonal
// elements of blocks start+1..end (length end - start). V and chains are arrays of
// (spin ? 2 : 1) B records that the caller frees with FreeOperator and FreeTriDiagonalMatrix.
// 0; 1 after "Not enough bath sites for perturbation method" unless start < end, start < N,
// N > 1 and end > 1, or after a message naming the function for start 0, end beyond N and
// the failures above. On failure nothing is handed out.
int BlockTridiagonalMatrixToImpurityHamiltonianPerturbation(OperatorType* H, OperatorType* V,
                                                            TriDiagonalMatrixType* chains,
                                                            const BlockTriDiagonalMatrixType* M,
                                                            unsigned start, unsigned end, unsigned spin,
                                                            unsigned m0, unsigned R);
// Not written yet: prints "To DO" and returns 1, touching nothing.
int BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonianPerturpation(
    OperatorType* H, OperatorType* V, TriDiagonalMatrixType* chains,
    const BlockNaturalImpurityOrbitalMatrixType* F, unsigned start, unsigned end, unsigned spin, unsigned m0,
    unsigned R);
// Not written yet: prints "Hello world" and returns 1.
int ImpurityGroundState(const OperatorType* H, const ResponsefunctionType* bath, unsigned npsi,
                        ConvergenceSettingsType* settings, WaveFunctionType* psi,
                        BlockNaturalImpurityOrbitalMatrixType* F);
