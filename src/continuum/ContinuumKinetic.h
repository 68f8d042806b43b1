// The one-particle operator matrix of a continuum joint basis (the bound functions of one kappa
// group, then the continuum functions; N = m + nc, row-major, symmetric): the free Dirac operator
// with a Dirac-oscillator or a given continuum block, or the non-relativistic radial operator with
// a given continuum block, and the block between continuum and bound functions.
//
// Every relativistic element is DiracH with Z = 0 (the rest energy subtracted); bra functions
// enter by their dual tables, ket functions by their tables and derivative tables.
#pragma once

#include <cstdint>
#include <vector>

// l of a kappa as the continuum code counts it: -kappa - 1 for kappa <= 0 (so -1 for kappa 0),
// kappa otherwise.
int ContinuumL(int kappa);

// E[i][j] = DiracH(f[pos[j]], cdual[i], df[pos[j]], r, n, kappa, Z): nc rows of m. Array form: nc
// malloc rows the caller frees with the row array, or null after
// "malloc fail at result in CalculateContinuumBoundDiracElemnts. size = %d\n" or the one of a row.
double** CalculateContinuumBoundDiracElements(double* const* f, double* const* df, double* const* cdual,
                                              int nc, const uint32_t* pos, unsigned m, const double* r,
                                              unsigned n, int kappa, int Z);
std::vector<std::vector<double>> CalculateContinuumBoundDiracElements(std::vector<std::vector<double>> f,
                                                                      std::vector<std::vector<double>> df,
                                                                      std::vector<std::vector<double>> cdual,
                                                                      int nc, const uint32_t* pos, unsigned m,
                                                                      std::vector<double> r, unsigned n,
                                                                      int kappa, int Z);

// T with the free Dirac matrix of the group, the continuum-bound block, and the continuum block
// EKinDO(i + 1, j + 1, kappa, l, omega) (continuum function i is the oscillator function of radial
// number i + 1). Array form: a malloc block of N^2 doubles the caller frees, or null after
// "malloc fail at T in KineticEnergyCB. size = %d\n" or the message of a failed block.
double* KineticEnergyCB(double* const* f, double* const* df, double* const* bdual, double* const* cdual,
                        int nc, const uint32_t* pos, unsigned m, const double* r, unsigned n, int kappa,
                        double omega);
std::vector<double> KineticEnergyCB(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                                    std::vector<std::vector<double>> bdual,
                                    std::vector<std::vector<double>> cdual, int nc, const uint32_t* pos,
                                    unsigned m, std::vector<double> r, unsigned n, int kappa, double omega);

// As KineticEnergyCB with the continuum block taken from the first nc entries of the first nc rows
// of K (nc = cdual.size(), n = r.size()).
std::vector<double> CreateEKinCB(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                                 std::vector<std::vector<double>> bdual,
                                 std::vector<std::vector<double>> cdual, const uint32_t* pos, unsigned m,
                                 std::vector<double> r, int kappa, std::vector<std::vector<double>> K);

// T over all m = f.size() bound tables in set order, then the nc = cdual.size() continuum tables:
// the bound block and the continuum-bound block are CalculateH0MatrixElements of l and Z, the
// continuum block is K. T is resized to N^2 and a copy of it is returned.
std::vector<double> CreateEKinCBNonRelativistic(
    const std::vector<std::vector<double>>& cdual, const std::vector<std::vector<double>>& cddual,
    const std::vector<std::vector<double>>& f, const std::vector<std::vector<double>>& df,
    const std::vector<std::vector<double>>& bdual, const std::vector<std::vector<double>>& bddual,
    const std::vector<double>& r, unsigned l, const std::vector<std::vector<double>>& K,
    std::vector<double>& T, int Z);
