// Block Lanczos tridiagonalisation of a Hermitian operator from a block of starting states: the
// block chain of G_ij(z) = <psi_i| 1/(z - H) |psi_j>, dropping directions that became linearly
// dependent, truncating every new block at a threshold that doubles whenever memory runs short.
// One form keeps three blocks alive; the Krylov form hands every Lanczos block to the caller.
//
// The start block psi holds M->BlockSize members on one basis (a block wave function). The
// caller sets M->N (at least 1), M->BlockSize and M->QComplex (non-zero exactly when H is complex
// or mixed or a member is complex) and initialises M. A run writes every block of M: B0(i, j) =
// <V_1,j|psi_i>, A_f = <V_f|H|V_f> for f = 1 .. N-1 and B_f = <V_f|H|V_(f+1)> for f = 1 .. N-2;
// A0, A_N and B_(N-1) are zero, and a dropped direction shows as a zero row and column.
// BlockSizes, name and mu stay as the caller set them.
//
// A direction is dropped when the others span it: each start state is judged against its own
// norm, each new direction against the part of H V_f,k outside level f that it came from, with
// Epsilon (never below some rounding units) as the overlap eigenvalue at or below which the
// direction is dependent, so that a weak channel keeps its spectrum however weak. A direction of
// rounding size against the chain goes as well, and a level made of the rounding of the coupling
// before it (a start that H maps onto itself at the energy zero) ends the chain before it.
//
// Results: 0 success; 1 a real member that could not be made complex (message, the members
// made complex turned back, M untouched, psi the caller's) or a step that failed inside the run
// (an orthonormalisation, an inner product or the first block's copy: message, M zeroed,
// everything the run made released); 2 refused arguments (message "Error in <name>: ...", M
// and psi untouched and the caller's): members of other modes than H or not on one basis, an
// uninitialised chain, M->N or M->BlockSize 0, a chain kind against the rule above, a negative
// or not-a-number Epsilon, no arrays for the Krylov basis. A memory failure in an application
// of H or a subtraction doubles the threshold, truncates the blocks concerned and retries;
// when those blocks hold a single storage chunk each, the process ends (AllocFailed).
#pragma once

#include <cstdint>
#include <vector>

#include "greens/BlockTriDiagonal.h"
#include "operator/Operator.h"
#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Three-block form. Past the checks (and the complex conversion of a mixed block) the run takes
// the start block over and releases it; the records of the array are then used as working
// storage, the array itself stays the caller's. The unnamed double is accepted and not read.
// freshBasis (real states and operator only): false joins the applied block's determinants to
// each result right away, so that the subtractions after it add none.
int LanczosBlockTriDiagonalize(OperatorType H, WaveFunctionType* psi, double Epsilon,
                               BlockTriDiagonalMatrixType* M, double, bool freshBasis);
int LanczosBlockTriDiagonalizeRestricted(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                         double Epsilon, BlockTriDiagonalMatrixType* M, double);

// The three-block form for a chain whose length is not known in advance: M is initialised by
// the caller with a first length of at least 1 and at most levels, and is lengthened (doubling,
// in place) as the recursion reaches its end, up to levels. A run that reaches levels ends as
// the fixed form does with M->N = levels; one whose Krylov space closes before leaves M with
// zero levels after the last one it wrote, at most twice as many as it needed. R null runs
// LanczosBlockTriDiagonalize (H's own restrictions hold), R given
// LanczosBlockTriDiagonalizeRestricted (which starts every application from an empty basis
// whatever freshBasis says). Results as there; 1 also when the chain cannot be
// lengthened, 2 for levels 0 or a chain that starts longer than levels. sizes, when given,
// receives the states of each level made: sizes[f] those of V_(f+1), which hold the leading rows
// and columns of its blocks (the rest are zero); a level that deflated to no state ends it with 0.
int LanczosBlockTriDiagonalizeGrowing(OperatorType H, WaveFunctionType* psi,
                                      const DeterminantRestrictionType* R, double Epsilon,
                                      BlockTriDiagonalMatrixType* M, uint32_t levels, bool freshBasis,
                                      std::vector<unsigned>* sizes = nullptr);

// Kind functions: operator letter first (R real, C complex, M mixed), state letter second. The
// CR and MR kinds make every member complex in place and run CC and MC.
int LanczosBlockTriDiagonalizeRR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double, bool freshBasis);
int LanczosBlockTriDiagonalizeRC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeCC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeMC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeCR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeMR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedRR(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedRC(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedCC(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedMC(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedCR(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);
int LanczosBlockTriDiagonalizeRestrictedMR(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double);

// Krylov form: the start block stays the caller's (read, used as the block before V_1, made
// complex in place by the mixed and CR/MR paths, truncated in place only when memory runs short
// during level 1). basis and sizes hold at least M->N entries: basis[f] is a new array (malloc)
// whose first sizes[f] records hold V_(f+1) as one block wave function on a basis of its own.
// A level that deflates to no state gets basis[f] null and sizes[f] 0, and the entries after it
// are not written. Release with FreeLanczosBlockKrylovBasis.
int LanczosBlockTriDiagonalizeKrylov(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                     BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                     unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestricted(OperatorType H, WaveFunctionType* psi,
                                               DeterminantRestrictionType R, double Epsilon,
                                               BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                               unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovCC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovMC(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovCR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovMR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedRR(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedRC(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedCC(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedMC(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedCR(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);
int LanczosBlockTriDiagonalizeKrylovRestrictedMR(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes);

// The Krylov form for a chain whose length is not known in advance: M grows as in
// LanczosBlockTriDiagonalizeGrowing, and basis and sizes (emptied first; what they held is not
// released) grow with the levels, holding what the fixed form writes into its arrays; entries
// after the first null one are null and 0. R null runs LanczosBlockTriDiagonalizeKrylov, R given
// LanczosBlockTriDiagonalizeKrylovRestricted. Release the blocks with FreeLanczosBlockKrylovBasis
// over basis->size() entries.
int LanczosBlockTriDiagonalizeKrylovGrowing(OperatorType H, WaveFunctionType* psi,
                                            const DeterminantRestrictionType* R, double Epsilon,
                                            BlockTriDiagonalMatrixType* M, uint32_t levels,
                                            std::vector<WaveFunctionType*>* basis,
                                            std::vector<unsigned>* sizes);

// Releases the blocks of a Krylov run, up to the first null entry of the N, and the arrays;
// the entries released become null and 0.
void FreeLanczosBlockKrylovBasis(WaveFunctionType** basis, unsigned* sizes, unsigned N);

// The operations one kind of the recursion runs with; the recursion is written once and the
// kinds differ only in this table. apply gets R null for the plain form; apply and subtract
// return 0, or 1 when memory ran out (having released or rolled back their result).
struct LanczosBlockKind {
  const char* name;        // the three-block kind function, for its messages
  const char* krylovName;  // the Krylov kind function
  char operatorLetter, stateLetter;
  bool progressRows;         // prints the progress table at mask 0x100 (three-block form only)
  const char* applyName;     // the application of H, for the memory message
  const char* subtractName;  // the union-basis subtraction, for the memory message
  int (*apply)(const OperatorType& H, const WaveFunctionType* block, WaveFunctionType* results, unsigned n,
               const DeterminantRestrictionType* R, bool freshBasis);
  int (*subtract)(WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, unsigned nB,
                  CompactMatrixType S);
  int (*dot)(const WaveFunctionType* A, unsigned nA, const WaveFunctionType* B, unsigned nB,
             CompactMatrixType* S);
  // Drops the directions whose overlap eigenvalue is at most x among the members each divided
  // by its size (its own norm when sizes is null).
  int (*orthonormalize)(WaveFunctionType* in, WaveFunctionType* out, unsigned* n, const double* sizes,
                        double x, bool reduce);
  int (*addUnion)(WaveFunctionType* A, const WaveFunctionType* B, unsigned n);
  void (*truncate)(WaveFunctionType* block, unsigned n, double eps);
};
// The kind of real states (operator R only) or complex states (R, C or M operator).
const LanczosBlockKind& LanczosBlockKindOf(bool restricted, char operatorLetter, char stateLetter);
// The recursion itself, after the checks with the kind's letters; basis null runs the
// three-block form (freshBasis read only by a real kind), otherwise the Krylov form.
int LanczosBlockRecursion(const LanczosBlockKind& kind, const OperatorType& H, WaveFunctionType* psi,
                          const DeterminantRestrictionType* R, double Epsilon, BlockTriDiagonalMatrixType* M,
                          bool freshBasis, WaveFunctionType** basis, unsigned* sizes);
