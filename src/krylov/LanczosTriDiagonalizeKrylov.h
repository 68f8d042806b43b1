// Lanczos tridiagonalisation that keeps its Krylov basis: every new vector is projected out of
// all earlier ones twice and dropped when it still overlaps them, so the vectors handed out
// stay orthonormal however deep the chain goes.
//
// The caller sets M->N (at least 1), initialises M and provides PsiBasis with room for M->N
// records (contents ignored). On success PsiBasis[0] is the starting state itself (normalised
// and truncated in place), PsiBasis[1..N-1] are new, and every record belongs to the caller; a
// record may be empty (the chain closed early, or a vector was dropped).
//
// The chain ends where the Krylov space closes: at the first coupling that vanishes or is
// negligible (ChainScale), or whose vector still overlaps the earlier ones after the two passes or
// is emptied by truncation. That coupling becomes 0 and its vector empty; the later levels are 0
// and their records hold nothing (zero-filled, no storage), filled without work.
//
// Results as for LanczosTriDiagonalize: 0 success; 1 memory that could not be had (a complex
// view of a real state, or an allocation failure when no vector can shrink); 2 refused arguments
// (operator and state of different modes or kinds, an unset chain, no basis array, a negative or
// not-a-number Epsilon); 3 a level came out not finite. The starting state is released on every
// failure. On 1 and 2 before the recursion starts, M and PsiBasis are untouched; after it
// started, a and b are zeroed and every PsiBasis record is released and left empty.
#pragma once

#include <cstdint>
#include <vector>

#include "greens/TriDiagonalMatrix.h"
#include "krylov/LanczosTriDiagonalize.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Dispatchers by the kinds of H and psi; a real psi with a complex or mixed H runs on a complex
// view of psi. H's own restrictions are not consulted; the restricted form applies R to every
// application of H but leaves the starting state as it is.
int LanczosTriDiagonalizeKrylov(OperatorType H, WaveFunctionType psi, double Epsilon,
                                TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRestricted(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                          double Epsilon, TriDiagonalMatrixType* M,
                                          WaveFunctionType* PsiBasis);

// The dispatchers with a chain and a basis that grow: R null selects as LanczosTriDiagonalizeKrylov,
// else as LanczosTriDiagonalizeKrylovRestricted with R. M is initialised by the caller with at
// most limit levels and lengthened as the levels come, up to limit; basis (its contents released)
// gets one record per level. On success M->N and basis->size() are the number of levels computed.
int LanczosTriDiagonalizeKrylovGrowing(const OperatorType& H, WaveFunctionType psi,
                                       const DeterminantRestrictionType* R, double Epsilon,
                                       TriDiagonalMatrixType* M, uint32_t limit,
                                       std::vector<WaveFunctionType>* basis);

// Kind functions: operator letter first (R real, C complex, M mixed), state letter second.
int LanczosTriDiagonalizeKrylovRR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                  TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                  TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovCC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                  TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovMC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                  TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRestrictedRR(OperatorType H, WaveFunctionType psi,
                                            DeterminantRestrictionType R, double Epsilon,
                                            TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRestrictedRC(OperatorType H, WaveFunctionType psi,
                                            DeterminantRestrictionType R, double Epsilon,
                                            TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRestrictedCC(OperatorType H, WaveFunctionType psi,
                                            DeterminantRestrictionType R, double Epsilon,
                                            TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);
int LanczosTriDiagonalizeKrylovRestrictedMC(OperatorType H, WaveFunctionType psi,
                                            DeterminantRestrictionType R, double Epsilon,
                                            TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis);

// The three-term recursion with every vector kept and none re-orthogonalised (real operator and
// state only); Gamma weighs the thresholds as in LanczosTriDiagonalize. 1 also when its working
// array cannot be had.
int LanczosTriDiagonalizeKrylovRRNonOrtho(OperatorType H, WaveFunctionType psi, double Epsilon,
                                          TriDiagonalMatrixType* M, WaveFunctionType* PsiBasis, double Gamma);

// The operations of the Krylov kind of the given letters (the plain kind's table under the
// Krylov kind's name), and the recursion itself; psi must be of the kind's state letter (else 2).
LanczosKind LanczosKrylovKindOf(bool restricted, char operatorLetter, char stateLetter);
// The memory rule of the solvers that keep a Krylov basis: prints "Allocation of new memory failed
// in <family> for the function <failed>" and the accuracy line, doubles *eps, then truncates w
// (when given and of more than one block) at norm(w) * *eps / err and every basis[0..level-1] of
// more than one block at *eps / err. False, after a message naming `name`, when nothing could
// shrink (all are single blocks).
bool KrylovBasisShrink(const char* family, const char* name, const char* failed, WaveFunctionType* w,
                       WaveFunctionType* basis, unsigned level, double* eps, double err);
// With grow given, PsiBasis is not used and the chain and basis grow up to limit as in
// LanczosTriDiagonalizeKrylovGrowing.
int LanczosKrylovRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi,
                           const DeterminantRestrictionType* R, double Epsilon, TriDiagonalMatrixType* M,
                           WaveFunctionType* PsiBasis, std::vector<WaveFunctionType>* grow = nullptr,
                           uint32_t limit = 0);
