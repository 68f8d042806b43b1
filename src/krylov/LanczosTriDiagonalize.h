// Lanczos tridiagonalisation of a Hermitian operator from one starting state: the chain
// (continued fraction) of G(z) = <psi| 1/(z - H) |psi>, built with three live vectors, every
// new vector truncated at a threshold that grows as the chain deepens.
//
// Every function takes the starting state over: it is normalised, truncated and released
// inside, on success and on failure alike; afterwards the caller's record is stale and must be
// neither used nor freed. The caller sets M->N (at least 1) and initialises M.
//
// The chain ends at the first negligible coupling (ChainScale), or where truncation empties a
// Lanczos vector: that coupling becomes 0 and the levels after it are 0, filled without work,
// since a closed Krylov space gives nothing but rounding beyond it.
//
// Results: 0 success; 1 memory that could not be had (a complex view of a real state, or an
// allocation failure on a vector of one block, where truncation cannot help); 2 refused
// arguments (operator and state of different modes or of kinds the function does not take,
// an unset chain, a negative or not-a-number Epsilon or Gamma); 3 a level came out not finite.
// On 2 the chain is untouched; on 1 and 3 after the recursion started, a and b are zeroed.
#pragma once

#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Dispatchers: restricted form when H carries restrictions (psi restricted first), else by kinds.
int LanczosTriDiagonalize(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                          double Gamma);
int LanczosTriDiagonalizeRestricted(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                    double Epsilon, TriDiagonalMatrixType* M, double Gamma);
// The dispatchers with a chain that grows: R null selects as LanczosTriDiagonalize, else as
// LanczosTriDiagonalizeRestricted with R. M is initialised by the caller with at most limit levels
// (say 32) and lengthened as the levels come, up to limit; on success M->N is the number of levels
// computed, so that memory and work follow the Krylov space and not the limit.
int LanczosTriDiagonalizeGrowing(const OperatorType& H, WaveFunctionType psi,
                                 const DeterminantRestrictionType* R, double Epsilon,
                                 TriDiagonalMatrixType* M, uint32_t limit, double Gamma);

// Kind functions: operator letter first (R real, C complex, M mixed), state letter second.
int LanczosTriDiagonalizeRR(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeRC(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeCC(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeMC(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeCR(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeMR(OperatorType H, WaveFunctionType psi, double Epsilon, TriDiagonalMatrixType* M,
                            double Gamma);
int LanczosTriDiagonalizeRestrictedRR(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);
int LanczosTriDiagonalizeRestrictedRC(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);
int LanczosTriDiagonalizeRestrictedCC(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);
int LanczosTriDiagonalizeRestrictedMC(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);
int LanczosTriDiagonalizeRestrictedCR(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);
int LanczosTriDiagonalizeRestrictedMR(OperatorType H, WaveFunctionType psi, DeterminantRestrictionType R,
                                      double Epsilon, TriDiagonalMatrixType* M, double Gamma);

// The operations one kind of the recursion runs with. The recursion is written once; the kinds
// differ only in this table. apply gets R null for the plain form; apply and add return 0, or
// 1 when memory ran out (having released or rolled back their result).
struct LanczosKind {
  const char* name;  // the kind function's name, for its messages
  char operatorLetter, stateLetter;
  const char* addName;  // the union-basis addition, for the memory message
  int (*apply)(const OperatorType& H, const WaveFunctionType& psi, WaveFunctionType* out,
               const DeterminantRestrictionType* R);
  int (*addMultiplied)(WaveFunctionType* target, const WaveFunctionType& source, double x);
  // Adds (re + i im) times source; a real kind drops im (its projections are real).
  int (*addComplexMultiplied)(WaveFunctionType* target, const WaveFunctionType& source, double re, double im);
  // <psi|H|psi> (real part) by the expectation kernel of the kind, never restricted.
  int (*expectation)(const OperatorType& H, const WaveFunctionType& psi, double* re);
};
// The kind of a complex state (R, C or M operator; an R operator with a real state gives RR).
const LanczosKind& LanczosKindOf(bool restricted, char operatorLetter);
// The kind of the given operator and state letters (R and C for the state).
const LanczosKind& LanczosKindOf(bool restricted, char operatorLetter, char stateLetter);
// Why a chain handed to a Lanczos driver cannot take the run (not initialised, no level), or
// nullptr when it can.
const char* LanczosChainProblem(const TriDiagonalMatrixType* M);
// Why the basis side of a Krylov driver cannot take the run (no array for the basis, a negative
// or NaN Epsilon), or nullptr when it can.
const char* KrylovBasisProblem(bool haveBasis, double Epsilon);
// A driver refusing its arguments releases the start state it took over and returns 2.
int LanczosRefuse(WaveFunctionType* psi);

// Turns a real starting state complex in place (a view on its own storage plus zeroed imaginary
// blocks); on failure prints the message as a line, releases the state and returns false.
bool LanczosMakeComplexView(WaveFunctionType* psi, const char* message);
// A step run on every Lanczos vector q(level), right after its normalisation and before its
// truncation (level 0 .. N-1); a zero vector is handed over as well.
struct LanczosLevelStep {
  void (*run)(void* context, unsigned level, const WaveFunctionType& q);
  void* context;
};
// The recursion itself; psi must be of the kind's state letter (else 2). With a limit the chain
// grows up to it (see LanczosTriDiagonalizeGrowing). *levels, when given, gets the number of levels
// computed (0 on failure); the step may also have run on level *levels, which is not part of the
// chain (its coupling b[*levels] is 0).
int LanczosRecursion(const LanczosKind& kind, const OperatorType& H, WaveFunctionType psi,
                     const DeterminantRestrictionType* R, double Epsilon, TriDiagonalMatrixType* M,
                     double Gamma, const LanczosLevelStep* step = nullptr, uint32_t limit = 0,
                     uint32_t* levels = nullptr);
// Gives a growing chain room for level (b[level] and a[level + 1]), doubling its length up to
// limit. 0, or 1 after a message naming the caller.
int LanczosLengthenChain(TriDiagonalMatrixType* M, uint32_t level, uint32_t limit, const char* name);
