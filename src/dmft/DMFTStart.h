// The start of a self-consistent DMFT loop for one impurity orbital with spin: start wave
// functions of the cluster, the photoemission operators of the impurity, and the readers of
// the settings, G0, the bath, the self-energy and a stored wave function.
//
// Cluster modes: 0 and 1 the bonding orbitals of spin up and down, 2 and 3 the antibonding
// orbitals, then the bath levels of spin up (val chain, then con chain) and of spin down.
// Cluster wave functions are named "DMFT <con levels> <val levels>".
#pragma once
#include "dmft/DMFTSettings.h"
#include "greens/AndersonMatrix.h"
#include "greens/ListOfPoles.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// One determinant with coefficient 1 (fn initialised here). The first form has 2nV + 2nC + 2
// modes, modes 1..nV+1 and nV+nC+2..2nV+nC+1 filled; the second 2nV + 2nC + 4 modes with
// both bonding orbitals and every val level of both spins filled. 0, or 1 after a message.
int CreateWaveFunctionDMFT(WaveFunctionType* fn, unsigned nV, unsigned nC, unsigned NBitsKey);
int CreateWaveFunctionDMFTSecond(WaveFunctionType* fn, unsigned nV, unsigned nC, unsigned NBitsKey);

// c_0, c_1, c+_0, c+_1 on NF modes (NF at least 2). 0, or 1 after a message.
int CreatePESupOperatorDMFT(OperatorType* op, unsigned NF);
int CreatePESdnOperatorDMFT(OperatorType* op, unsigned NF);
int CreateIPESupOperatorDMFT(OperatorType* op, unsigned NF);
int CreateIPESdnOperatorDMFT(OperatorType* op, unsigned NF);

// "%s%03i" of the stem and the loop number into name (256 bytes); 1 after a message naming
// caller when it does not fit.
int DMFTLoopFileName(char* name, const char* stem, const char* infix, int loop, const char* caller);

// Readers of the start of a loop. Each returns 0, or 1 after a message with its outputs owning
// nothing. Missing bath, self-energy and wave-function files are not failures: the bath is
// then G0, the self-energy one pole of weight 0, the wave function a new start function.
// G0 from G0FileName; with bit 1 of ChemicalPotentialOptions its mu goes into s->mu0.
int initializeDMFTReadG0(DMFTSettings* s, AndersonMatrixType* G0);
int initializeDMFTReadGBath(const DMFTSettings& s, AndersonMatrixType* GBath, ListOfPoles* GBathPoles);
int initializeDMFTReadSigma(const DMFTSettings& s, ListOfPoles* Sigma);
int initializeDMFTReadPsi(const DMFTSettings& s, WaveFunctionType* psi);
// Settings (s must own no Q, or a Q it may release), G0, the self-energy and psi.
int initializeDMFT(const char* path, DMFTSettings* s, AndersonMatrixType* G0, ListOfPoles* Sigma,
                   WaveFunctionType* psi);

// The counts of con and val bath levels from a cluster wave function's name; 1 after a
// message naming caller when the name does not hold them.
int DMFTWaveFunctionCounts(const WaveFunctionType& psi, int* con, int* val, const char* caller);
