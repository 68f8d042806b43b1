// The bath of a DMFT loop: the bonding/antibonding double chain of the bath pole list, its cut
// to the cluster size, the Dyson perturbation that couples the cut tails back, the fit of a
// stored cluster wave function to the cut bath, and the comparison printouts of G0 and the bath.
#pragma once
#include "dmft/DMFTSettings.h"
#include "greens/AndersonMatrix.h"
#include "greens/DoubleChain.h"
#include "greens/ListOfPoles.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// Outputs must own nothing on entry; each function returns 0, or 1 after a message with its
// outputs owning nothing.

// The pole list split at 0 into val and con chains as long as its pole count, named "GBath";
// bit 2 of SymmetrizationOptions symmetrises it and cuts both chains to NGBath sites.
int createGBathBA(const DMFTSettings& s, ListOfPoles GBath, BADoubleTriDiagonalMatrixType* GBathBA);
// A copy named "GBath for ground-state" whose chains keep NBath + 1 sites (a shorter chain is
// kept whole with a warning).
int createGBathBATrunc(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                       BADoubleTriDiagonalMatrixType* cut);
// The same cut without warnings.
int DMFTCutBath(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                BADoubleTriDiagonalMatrixType* cut);
// From the uncut double chain: V holds 2 NSpinOrbitalSites operators (at least 4) on the modes
// of the cut cluster, of which V[0], V[1] create on the last kept val level of each spin and
// V[2], V[3] annihilate on the last kept con level (times the coupling to the cut tail), and
// chains[0..3] the cut tails (val tails with negated energies). Without a tail the operator
// stays empty and its chain is one site at energy 0. The caller frees every operator and chain.
int createVPerturbation(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA, OperatorType* V,
                        TriDiagonalMatrixType* chains);
int createGBathBAandVPerturbation(const DMFTSettings& s, ListOfPoles GBath,
                                  BADoubleTriDiagonalMatrixType* GBathBA, BADoubleTriDiagonalMatrixType* cut,
                                  OperatorType* V, TriDiagonalMatrixType* chains);
int createGBathBATruncandVPerturbation(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                                       BADoubleTriDiagonalMatrixType* cut, OperatorType* V,
                                       TriDiagonalMatrixType* chains);

// Removes or adds bath modes of psi (named "DMFT <con> <val>") so that it fits the cut chain:
// empty con modes at the end of each spin's con block, occupied val modes at the end of each
// spin's val block; then renames it. 0, or 1 after a message when the name holds no counts or
// they do not match the function's modes (psi unchanged), or when a mode change fails.
int TestIfPsiHasCorrectDimensions(const BADoubleTriDiagonalMatrixType& cut, WaveFunctionType* psi);

// The numbers of G0 beside those of the bath. The first takes G0 as a pole list, the second as
// a star. 0, or 1 after a message when G0 cannot be converted.
int PrintInfoOnGBathAndG0InDMFTLoop(ListOfPoles G0, const BADoubleTriDiagonalMatrixType& GBathBA);
int PrintInfoOnGBathAndG0InDMFTFindGroundstate(AndersonMatrixType G0,
                                               const BADoubleTriDiagonalMatrixType& GBathBA);
