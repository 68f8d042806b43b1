// Reduction of a one-particle Hamiltonian of an open shell in a ligand environment to the shell
// plus a few ligand shells: the environment is split into its filled (eigenvalues at or below 0)
// and empty part, and a block Lanczos chain started at the shell's orbitals gives, for each
// part, ligand shells that couple only to their neighbours. Results: the reduced matrix, the
// transformation T (one row per new orbital, one column per input orbital, so that the reduced
// matrix is conj(T) H T^T) and names for the new shells.
#pragma once

#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "operator/Operator.h"

// The block-diagonal matrix of the a x a identity, U and the b x b identity, of U's kind.
CompactMatrixType SubspaceRotationMatrix(unsigned a, const CompactMatrixType& U, unsigned b);

// One part: H (D x D) seen on the shell (orbitals 0 .. c-1) and the orbitals of the rows of U
// (written on the ligand orbitals c .. D-1), reduced by a chain of at most n ligand shells.
// reduced and T (owning nothing on entry) get the reduced matrix and its transformation, and
// sizes the number of states of the shell and of each ligand shell in chain order (a shell is
// smaller than c where the chain deflates). U without rows or columns gives the 1 x 0 null
// matrix for both and no sizes. 0, or 1 after a message (reduced and T own nothing).
int extendedLigandFieldMatrix(const CompactMatrixType& H, const CompactMatrixType& U, unsigned c, unsigned n,
                              CompactMatrixType* reduced, CompactMatrixType* T, std::vector<unsigned>* sizes);

// The reduced matrices of the filled part F and the empty part E joined on their common shell
// (the first c orbitals, taken from F), the filled and empty ligands left uncoupled. A part of
// no more than c rows adds nothing; with neither part larger the result is F when it has c rows,
// else E.
CompactMatrixType extendedLigandFieldFilledAndEmpty(const CompactMatrixType& F, const CompactMatrixType& E,
                                                    unsigned c);
// The transformations of both parts joined in the same order; with neither larger than c rows
// the c x D identity block.
CompactMatrixType extendedLigandFieldRotMatFilledAndEmpty(const CompactMatrixType& Tf,
                                                          const CompactMatrixType& Te, unsigned c,
                                                          unsigned D);

// Appends prefix k "_" and the shell name of sizes[k] states for every ligand shell k >= 1 of a
// part (sizes[0], the unchanged shell, names nothing).
void addLigandNames(const std::vector<unsigned>& sizes, const char* prefix, std::vector<std::string>* names,
                    bool hasSpin);

// The whole reduction of a square H with c unchanged states (1 <= c <= D), at most d filled and
// e empty ligand shells. names gets "unchanged_" and the shell name of c states, then one name
// per ligand shell (Lval1.., then Lcon1..). 0, or 1 after a message (reduced and T own
// nothing).
int extendedLigandFieldForMatrix(const CompactMatrixType& H, unsigned c, unsigned d, unsigned e, bool hasSpin,
                                 CompactMatrixType* reduced, CompactMatrixType* T,
                                 std::vector<std::string>* names);

// The same for the one-particle part of O (its terms c+(i) c(j); constants do not enter): the
// reduced one-particle operator. 0; 1 after a message when O has terms that are not of
// length 0, 2 or 4 or the reduction fails (result, T own nothing).
int extendedLigandFieldForOperator(const OperatorType& O, unsigned c, unsigned d, unsigned e, bool hasSpin,
                                   OperatorType* result, CompactMatrixType* T,
                                   std::vector<std::string>* names);
