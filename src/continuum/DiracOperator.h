// The one-electron radial Dirac operator in the Coulomb field of a point nucleus: its matrix
// elements between radial tables on a grid (large component in the first n entries, small in the
// last n), the upper triangle of its matrix over one kappa group, and the second-quantised
// one-particle operator over the modes of relativistic shells. Atomic units with c = 137; the
// energy zero is the rest energy, so the small-component diagonal carries -2c^2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operator/Operator.h"
#include "slater/SlaterTuple.h"

// <b|H|f> with H = [[V, c(-d/dr + kappa/r)], [c(d/dr + kappa/r), V - 2c^2]], V = -Z/r: f the ket
// table, b the dual (table times weights) of the bra, df the derivative table of the ket. A grid
// point at exactly r = 0 is left out of all sums.
double DiracH(const double* f, const double* b, const double* df, const double* r, int n, int kappa, int Z);
double DiracH(std::vector<double> f, std::vector<double> b, std::vector<double> df, std::vector<double> r,
              int n, int kappa, int Z);

// The m x m matrix of one group, M[i][j] = DiracH(f[pos[j]], b[pos[i]], df[pos[j]]) for j >= i;
// the lower triangle is not computed. Array form: m rows from malloc, the caller frees each row
// and the row array (null after a message when memory runs out). Vector form: rows of m doubles,
// zero below the diagonal, rows split statically over the threads.
double** CalculateDiracMatrixElements(double* const* f, double* const* df, double* const* b,
                                      const uint32_t* pos, unsigned m, const double* r, unsigned n, int kappa,
                                      int Z);
std::vector<std::vector<double>> CalculateDiracMatrixElements(std::vector<std::vector<double>> f,
                                                              std::vector<std::vector<double>> df,
                                                              std::vector<std::vector<double>> b,
                                                              const uint32_t* pos, unsigned m,
                                                              std::vector<double> r, unsigned n, int kappa,
                                                              int Z);

// op becomes the operator sum over groups, i <= j and s < 2|kappa| of
// M_ij (a+_{idx[pos j][s]} a_{idx[pos i][s]} + [i != j] a+_{idx[pos i][s]} a_{idx[pos j][s]}) on NF
// fermion modes: Hermitian by construction, since only the upper triangle of M is read. The caller's
// record must own nothing. 0 on success, 1 after a message (the record then holds what was built).
int CreateOperatorDirac(unsigned NF, unsigned Nf, double* const* f, double* const* df, const double* r,
                        unsigned n, const SKappaGroup* groups, unsigned ngroups, uint32_t* const* idx, int Z,
                        OperatorType* op);
int CreateOperatorDirac(unsigned NF, std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                        std::vector<double> r, const SKappaGroup* groups, unsigned ngroups,
                        uint32_t* const* idx, int Z, OperatorType* op);

// op becomes an empty real one-particle record on NF fermion modes (no bosons, a table of
// two-ladder terms with 8 key bits); the caller's record must own nothing. Non-zero when memory
// for the table runs out, without a message.
int InitOneParticleOperator(unsigned NF, OperatorType* op);
// Adds value a+_i a_j (modes masked to the ladder range), normal ordered; non-zero on failure.
int AddOneParticleHop(OperatorType* op, uint16_t i, uint16_t j, double value);

// y_i = x_i a + y_i for i < n (the vector form over the length of y); nothing for n <= 0.
void vAdd(const double* x, double a, double* y, int n);
void vAdd(std::vector<double> x, double a, std::vector<double>& y);
// x_i = x_i a for i < n (the vector form over the length of x); nothing for n <= 0.
void svMul(double a, double* x, int n);
void svMul(double a, std::vector<double>& x);

// What makes the arguments of CreateOperatorDirac unusable, or "" when they fit: Nf tables of
// length tableLength (derivatives dfRows x dfLength), a grid of n points (at least two, and 2n
// entries per table), group positions below Nf, one index array per table, 2|kappa| modes per
// function of a group, every mode below NF.
std::string DiracArgumentsProblem(unsigned NF, unsigned Nf, unsigned tableLength, unsigned dfRows,
                                  unsigned dfLength, unsigned n, const std::vector<SKappaGroup>& groups,
                                  const std::vector<std::vector<uint32_t>>& idx);
