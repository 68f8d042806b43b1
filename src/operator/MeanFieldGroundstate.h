// The self-consistent Hartree-Fock loop at a temperature, and the filling of one-particle
// levels with a Fermi distribution that it rests on: total energy, chemical potential for an
// electron number, and the density matrix of an eigensystem.
#pragma once

#include "core/CompactMatrix.h"
#include "operator/Operator.h"

// *Etot = sum_i f(E[i]) E[i] with f the Fermi function at mu and kT. 0.
int CalculateTotalEnergyFromListOfEigenvalues(const double* E, unsigned n, double kT, double mu,
                                              double* Etot);
// Bisection for the mu at which the n levels hold N electrons (to 2.220446049250313e-14); the
// bounds start at the lowest and highest level and move out when N lies beyond them. *Etot
// is the total energy at the final mu. 0 converged; 1 after a warning when 64 midpoints did
// not reach N (mu and *Etot are those of the last midpoint).
int CalculateChemicalPotentialFromListOfEigenvalues(const double* E, unsigned n, double kT, double N,
                                                    double* mu, double* Etot);
// rho (owning nothing on entry) = sum_i f_i conj(V[i][j]) V[i][k] over the levels whose
// occupation f_i is at least 2.220446049250313e-16, with mu chosen for N electrons; rho has V's
// size and kind (eigenvector i in row i of V). *Etot is the total energy. 0, or 1 when rho
// cannot be made.
int CalculateDensityMatrixFromOneElectronEigensystem(CompactMatrixType V, const double* E,
                                                     CompactMatrixType* rho, double kT, double N,
                                                     double* Etot);

// Hartree-Fock loop for O from the density matrix rho (in and out; its trace fixes the
// electron number): each pass builds the mean-field matrix, diagonalises it, fills the levels
// and mixes the new density matrix in, for at most 1000 passes. Returns 0 when the total
// energy stopped changing (four passes with a change below 100 (|E_k + E_k-1| eps + sqrt of
// the smallest normal double)), 1 when not converged (the energies are printed), 2 when a pass
// could not build or diagonalise its matrix. rho holds the last mixed density matrix (for 2:
// the last complete one), *Etot the energy of the last complete pass.
int MeanFieldGroundstate(OperatorType O, CompactMatrixType* rho, double kT, double* Etot);
