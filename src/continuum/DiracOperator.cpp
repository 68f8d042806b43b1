// The radial Dirac operator: matrix elements on a grid, group matrices and the one-particle operator.
#include "continuum/DiracOperator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/ParallelWork.h"
#include "core/ThreadBlock.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorFixedLength.h"
#include "slater/RadialQuadrature.h"

namespace {

// Turns the radial Dirac equation on a grid into a second-quantised one-particle operator.
// CreateOperatorDirac starts the operator, weights the functions into duals, and for each
// non-empty kappa group has CalculateDiracMatrixElements fill an upper triangle of DiracH values,
// which AddPair writes as hops between modes at equal positions in the index arrays. One radial
// value serves all these hops, as it does not depend on the projection. DiracArgumentsProblem
// checks shapes and indices, which the builders do not do themselves, so it belongs before them.
constexpr double kLight = 137.0;
constexpr double kTwiceRestEnergy = -37538.0;  // -2 c^2

double Dot(int n, const double* x, const double* y) {
  const int one = 1;
  return n > 0 ? ddot_(&n, x, &one, y, &one) : 0.0;
}

// Adds M_ij for every s of the group's pair (i, j), and the mirrored term when i != j.
int AddPair(OperatorType* op, const uint32_t* from, const uint32_t* to, unsigned modes, double value,
            bool mirrored) {
  // The s-th mode of one function couples only to the s-th mode of the other, so both index arrays
  // must list their modes in the same order.
  for (unsigned s = 0; s < modes; ++s) {
    const uint16_t a = static_cast<uint16_t>(from[s]), b = static_cast<uint16_t>(to[s]);
    if (AddOneParticleHop(op, b, a, value) != 0) return 1;
    // Only pairs with j >= i are computed, so the reverse hop is added here with the same real
    // value; on the diagonal both hops coincide, and a second one would double the energy.
    if (mirrored && AddOneParticleHop(op, a, b, value) != 0) return 1;
  }
  return 0;
}

int StartOperator(unsigned NF, OperatorType* op) {
  if (InitOneParticleOperator(NF, op) != 0)
    return Failure(1, "CreateOperatorDirac: no memory for the terms\n");
  return 0;
}

// 2|kappa| equals 2j + 1, the number of projections of a shell: kappa = -1 gives 2, kappa = 2
// gives 4. The invalid kappa = 0 gives 0, which makes the builders skip the group.
unsigned ModesOf(int kappa) {
  return 2u * static_cast<unsigned>(kappa < 0 ? -kappa : kappa);
}

}  // namespace

int InitOneParticleOperator(unsigned NF, OperatorType* op) {
  InitOperator(op);
  if (InitOperatorFixedLength(op, 2, 8) != 0) return 1;
  op->NFermion = NF;
  op->NBoson = 0;
  // Rounds up to whole groups of eight modes: NF = 8 gives 1, NF = 9 gives 2.
  op->NWord = (NF + 7) / 8;
  return 0;
}

int AddOneParticleHop(OperatorType* op, uint16_t i, uint16_t j, double value) {
  // The term annihilates mode j and creates mode i. Masking keeps high bits of a mode number from
  // being read as the creation flag.
  const uint16_t codes[2] = {static_cast<uint16_t>(j & kLadderModeMask),
                             static_cast<uint16_t>((i & kLadderModeMask) | kLadderCreation)};
  return RealOperatorAddLaderNormalOrder(op, codes, 2, value, QDetNotOrderedFcFaBcBa);
}

double DiracH(const double* f, const double* b, const double* df, const double* r, int n, int kappa, int Z) {
  if (n <= 0) return 0.0;
  std::vector<double> A(n), B(n), W(n), D(n);
  const double* P = f;
  const double* Q = f + n;
  const double* dP = df;
  const double* dQ = df + n;
  const double z = static_cast<double>(Z), k = static_cast<double>(kappa);
  int start = 0;
  // At r = 0 the 1/r terms would divide by zero, so that point adds nothing to the four integrals.
  // Only the first grid point is tested, so a zero radius may not occur later.
  if (r[0] == 0.0) {
    A[0] = B[0] = W[0] = D[0] = 0.0;
    start = 1;
  }
  for (int i = start; i < n; ++i) {
    // A and B are the diagonal terms, potential and rest energy; W and D are the off-diagonal
    // ones, (kappa/r) Q - Q' and (kappa/r) P + P', which couple the large and small components.
    A[i] = ((-z) / r[i]) * P[i];
    B[i] = (kTwiceRestEnergy - z / r[i]) * Q[i];
    W[i] = Q[i] * (k / r[i]) - dQ[i];
    D[i] = P[i] * (k / r[i]) + dP[i];
  }
  const double* bP = b;
  const double* bQ = b + n;
  const double s1 = Dot(n, bP, A.data()), s2 = Dot(n, bP, W.data()), s3 = Dot(n, bQ, B.data()),
               s4 = Dot(n, bQ, D.data());
  // Only the coupling sums take the factor c; the rest energy already holds its c^2, as 2 * 137^2
  // = 37538.
  return (kLight * s2 + s1 + s3) + kLight * s4;
}

double DiracH(std::vector<double> f, std::vector<double> b, std::vector<double> df, std::vector<double> r,
              int n, int kappa, int Z) {
  return DiracH(f.data(), b.data(), df.data(), r.data(), n, kappa, Z);
}

double** CalculateDiracMatrixElements(double* const* f, double* const* df, double* const* b,
                                      const uint32_t* pos, unsigned m, const double* r, unsigned n, int kappa,
                                      int Z) {
  // At least one pointer is requested, so that m = 0 does not look like a failure to a caller
  // testing for null.
  double** M = static_cast<double**>(std::calloc(m == 0 ? 1 : m, sizeof(double*)));
  if (M == nullptr) {
    Failure(1, "CalculateDiracMatrixElements: no memory for %u rows\n", m);
    return nullptr;
  }
  for (unsigned i = 0; i < m; ++i) {
    M[i] = static_cast<double*>(std::calloc(m, sizeof(double)));
    if (M[i] == nullptr) {
      FreeRawArrays(M, i);
      Failure(1, "CalculateDiracMatrixElements: no memory for %u rows\n", m);
      return nullptr;
    }
    // Entries below the diagonal stay 0 from calloc, so a reader that needs them must take the
    // mirrored element.
    for (unsigned j = i; j < m; ++j)
      M[i][j] = DiracH(f[pos[j]], b[pos[i]], df[pos[j]], r, static_cast<int>(n), kappa, Z);
  }
  return M;
}

std::vector<std::vector<double>> CalculateDiracMatrixElements(std::vector<std::vector<double>> f,
                                                              std::vector<std::vector<double>> df,
                                                              std::vector<std::vector<double>> b,
                                                              const uint32_t* pos, unsigned m,
                                                              std::vector<double> r, unsigned n, int kappa,
                                                              int Z) {
  std::vector<std::vector<double>> M(m);
  // Widening before the multiplication keeps the work estimate from wrapping at 32 bits.
  const int64_t work = static_cast<int64_t>(m) * m * n;
#pragma omp parallel if (ParallelWorth(work))
  {
    // Each thread writes only the rows of its own block, so no locking is needed.
    const ThreadBlock block = StaticThreadBlock(m);
    for (unsigned i = block.begin; i < block.end; ++i) {
      M[i].assign(m, 0.0);
      for (unsigned j = i; j < m; ++j)
        M[i][j] = DiracH(f[pos[j]].data(), b[pos[i]].data(), df[pos[j]].data(), r.data(), static_cast<int>(n),
                         kappa, Z);
    }
  }
  return M;
}

int CreateOperatorDirac(unsigned NF, unsigned Nf, double* const* f, double* const* df, const double* r,
                        unsigned n, const SKappaGroup* groups, unsigned ngroups, uint32_t* const* idx, int Z,
                        OperatorType* op) {
  if (StartOperator(NF, op) != 0) return 1;
  // With no groups the caller still gets success and an initialised operator without terms.
  if (ngroups == 0) return 0;
  double** duals = CreateDualFunctions(Nf, n, f, r);
  if (duals == nullptr && Nf > 0)
    return Failure(1, "CreateOperatorDirac: no memory for the dual functions\n");
  // Errors go through status instead of an early return, so that the matrix and the duals are
  // still freed; terms already added stay in op.
  int status = 0;
  for (unsigned g = 0; g < ngroups && status == 0; ++g) {
    const SKappaGroup& group = groups[g];
    const unsigned m = group.count, modes = ModesOf(group.kappa);
    if (m == 0 || modes == 0) continue;
    double** M = CalculateDiracMatrixElements(f, df, duals, group.items, m, r, n, group.kappa, Z);
    if (M == nullptr) {
      status = 1;
      break;
    }
    for (unsigned i = 0; i < m && status == 0; ++i)
      for (unsigned j = i; j < m && status == 0; ++j)
        status = AddPair(op, idx[group.items[i]], idx[group.items[j]], modes, M[i][j], j != i);
    FreeRawArrays(M, m);
  }
  FreeRawArrays(duals, Nf);
  return status;
}

int CreateOperatorDirac(unsigned NF, std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                        std::vector<double> r, const SKappaGroup* groups, unsigned ngroups,
                        uint32_t* const* idx, int Z, OperatorType* op) {
  if (StartOperator(NF, op) != 0) return 1;
  if (ngroups == 0) return 0;
  std::vector<std::vector<double>> duals;
  if (CreateDualFunctions(f, r, duals, true) != 0) return 1;
  const unsigned n = static_cast<unsigned>(r.size());
  for (unsigned g = 0; g < ngroups; ++g) {
    const SKappaGroup& group = groups[g];
    const unsigned m = group.count, modes = ModesOf(group.kappa);
    if (m == 0 || modes == 0) continue;
    const std::vector<std::vector<double>> M =
        CalculateDiracMatrixElements(f, df, duals, group.items, m, r, n, group.kappa, Z);
    // This form can return from inside the loops, since its vectors release themselves.
    for (unsigned i = 0; i < m; ++i)
      for (unsigned j = i; j < m; ++j)
        if (AddPair(op, idx[group.items[i]], idx[group.items[j]], modes, M[i][j], j != i) != 0) return 1;
  }
  return 0;
}

void vAdd(const double* x, double a, double* y, int n) {
  for (int i = 0; i < n; ++i) y[i] = x[i] * a + y[i];
}

void vAdd(std::vector<double> x, double a, std::vector<double>& y) {
  // Entries of y past the shorter length stay unchanged.
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) y[i] = x[i] * a + y[i];
}

void svMul(double a, double* x, int n) {
  for (int i = 0; i < n; ++i) x[i] = x[i] * a;
}

void svMul(double a, std::vector<double>& x) {
  for (double& v : x) v *= a;
}

std::string DiracArgumentsProblem(unsigned NF, unsigned Nf, unsigned tableLength, unsigned dfRows,
                                  unsigned dfLength, unsigned n, const std::vector<SKappaGroup>& groups,
                                  const std::vector<std::vector<uint32_t>>& idx) {
  char text[256];
  if (n < 2) {
    std::snprintf(text, sizeof text, "the grid has %u points, at least 2 are needed", n);
    return text;
  }
  if (Nf > 0 && tableLength != 2 * n) {
    std::snprintf(text, sizeof text, "the function rows have %u entries, 2n = %u for a grid of %u points",
                  tableLength, 2 * n, n);
    return text;
  }
  // With Nf = 0 the row lengths are not compared, but dfRows must still be 0.
  if (dfRows != Nf || (Nf > 0 && dfLength != tableLength)) {
    std::snprintf(text, sizeof text, "the derivative matrix is %u x %u, the function matrix %u x %u", dfRows,
                  dfLength, Nf, tableLength);
    return text;
  }
  if (idx.size() < Nf) {
    std::snprintf(text, sizeof text, "%u index arrays for %u functions", static_cast<unsigned>(idx.size()),
                  Nf);
    return text;
  }
  for (const SKappaGroup& group : groups) {
    const unsigned modes = ModesOf(group.kappa);
    for (uint32_t p = 0; p < group.count; ++p) {
      const uint32_t position = group.items[p];
      if (position >= Nf) {
        std::snprintf(text, sizeof text, "group position %u is not a row of the %u functions", position, Nf);
        return text;
      }
      // AddPair reads this many entries from each array, so a shorter one would be read past its
      // end: kappa = -2 needs 4.
      if (idx[position].size() != modes) {
        std::snprintf(text, sizeof text, "function %u has %u indices, kappa = %d needs %u", position,
                      static_cast<unsigned>(idx[position].size()), group.kappa, modes);
        return text;
      }
      for (uint32_t mode : idx[position])
        if (mode >= NF) {
          std::snprintf(text, sizeof text, "mode %u of function %u is not below NF = %u", mode, position, NF);
          return text;
        }
    }
  }
  return "";
}
