// Continuum states orthogonal to the bound radial functions of one kappa group that diagonalise a
// one-particle operator within the span of the given continuum functions: the generalised problem
// (T, S) of the joint basis (bound functions of the group, then the continuum functions) reduced
// by the Cholesky factor of S, whose continuum block is diagonalised.
//
// S = U^T U, X = U^-1 (upper triangular, row-major N x N), T' = X^T T X; the continuum block of T'
// has eigenvectors Z (eigenvector j at Z[j nc + d]) and ascending eigenvalues e_j. The new state j
// is phi_j = sum_d Z[j nc + d] g_d with g_d = sum_k X[k][m + d] (joint function k): orthonormal in
// S, orthogonal to the bound functions, and the operator is diagonal among them.
//
// Every variant returns the nc eigenvalues as a malloc array the caller frees and replaces the
// continuum set by the new states, in the order of the eigenvalues. On a failure it prints its
// message, leaves the continuum set as it was, returns null and, given a status, says which step
// failed: a metric that is not positive definite (a continuum function in the span of the bound
// and the other continuum functions) is reported, never turned into states.
#pragma once

#include <cstdint>
#include <vector>

#include "slater/SlaterTuple.h"

enum class ContinuumBaseStatus {
  kOk,
  kNoMemory,
  kBadGrid,              // fewer than two grid points: no weights
  kNotPositiveDefinite,  // dpotrf found a non-positive pivot
  kCholeskyFailed,       // dpotrf refused an argument
  kInverseFailed,        // dtrtri
  kTridiagonalFailed,    // dsytrd
  kOrthogonalFailed,     // dorgtr
  kEigenFailed,          // dsteqr
};

// The reason in words, for a script error ("" for kOk).
const char* ContinuumBaseStatusText(ContinuumBaseStatus status);

// Given continuum block: relativistic tables (2n entries, n = r.size()); T from CreateEKinCB with K
// (nc rows of at least nc entries).
double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, SKappaGroup group,
                               std::vector<std::vector<double>>& cont, std::vector<std::vector<double>> K,
                               ContinuumBaseStatus* status = nullptr);
// Non-relativistic: tables of n entries; T from CreateEKinCBNonRelativistic with l from the
// group's kappa and the nuclear charge Z. The group must list every bound table in order.
double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, SKappaGroup group,
                               std::vector<std::vector<double>>& cont,
                               std::vector<std::vector<double>>& dcont, std::vector<std::vector<double>> K,
                               int Z, ContinuumBaseStatus* status = nullptr);
// Dirac oscillator: continuum function i is the oscillator function of radial number i + 1 for the
// parameter omega; T from KineticEnergyCB.
double* CreateBaseForContinuum(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                               std::vector<double> r, unsigned n, SKappaGroup group, unsigned nc,
                               std::vector<std::vector<double>>& cont, double omega,
                               ContinuumBaseStatus* status = nullptr);
// The array form of the Dirac-oscillator variant over nb bound tables. Each of the nc continuum
// pointers is replaced by a new malloc table of 2n doubles that the caller owns, and the table it
// held, which must come from malloc, is freed. It prints "This code shouldn't run..." first, Z and
// the N x N working matrix (X above the diagonal, the metric below) once the eigenproblem is
// solved, and "you should not see this message..." last.
double* CreateBaseForContinuum(int nb, double* const* f, double* const* df, const double* r, unsigned n,
                               SKappaGroup group, int nc, double** cont, double omega,
                               ContinuumBaseStatus* status = nullptr);

// Builds the new states from X (N x N) and Z (nc x nc) in place: g_d from the last continuum
// function to the first, then the rotation by Z. The tables of cont keep their length. Returns 0,
// or 1 (continuum set unchanged) when the new tables cannot be had. The array form replaces each
// pointer by a new malloc table of 2n doubles and frees the old one; its failure prints
// "malloc fail at retfuns in CalcContinuumWFs. size = %d\n" or the one of a single table.
int CalcContinuumWFs(const std::vector<std::vector<double>>& f, const uint32_t* pos, unsigned m,
                     std::vector<std::vector<double>>& cont, int nc, int n, const std::vector<double>& X,
                     const std::vector<double>& Z);
int CalcContinuumWFs(double* const* f, const uint32_t* pos, unsigned m, double** cont, int nc, int n,
                     const double* X, const double* Z);
