// The Lanczos chain that also records where each Lanczos vector lives in mode space: row i of a
// dense matrix receives the occupation of every fermion and boson mode in q(i).
//
// The chain, the starting state's take-over and the results are those of LanczosTriDiagonalize
// (0 success; 1 memory that could not be had; 2 refused arguments; 3 a level not finite). D is
// set up by the caller with at least M->N rows and NFermion + NBoson columns (the starting
// state's modes); the real part of row i, columns 0 .. NFermion + NBoson - 1, receives
// <q(i)|n_k|q(i)> of the normalised q(i) before its truncation (fermion modes first, then the
// boson occupation numbers), for every kind, real or complex. The other entries of D are left
// alone. A D that is missing or too small is refused (2) with D and M untouched; on 1 and 3
// after the recursion started, the chain and the rows of D that it fills are zeroed.
#pragma once

#include "core/Matrix.h"
#include "greens/TriDiagonalMatrix.h"
#include "operator/Operator.h"
#include "wavefunction/WaveFunction.h"

// By the kinds of H and psi, as LanczosTriDiagonalize, but H's own restrictions are not consulted.
int LanczosTriDiagonalizePlusDensity(OperatorType H, WaveFunctionType psi, double Epsilon,
                                     TriDiagonalMatrixType* M, MatrixType* D, double Gamma);

// Kind functions: operator letter first (R real, C complex, M mixed), state letter second. CR
// and MR run CC and MC on a complex view of the real starting state.
int LanczosTriDiagonalizePlusDensityRR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
int LanczosTriDiagonalizePlusDensityRC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
int LanczosTriDiagonalizePlusDensityCC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
int LanczosTriDiagonalizePlusDensityMC(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
int LanczosTriDiagonalizePlusDensityCR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
int LanczosTriDiagonalizePlusDensityMR(OperatorType H, WaveFunctionType psi, double Epsilon,
                                       TriDiagonalMatrixType* M, MatrixType* D, double Gamma);
