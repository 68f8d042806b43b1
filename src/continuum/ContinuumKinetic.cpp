// The operator matrices of a continuum joint basis: free Dirac with a Dirac-oscillator or given
// continuum block, and the non-relativistic radial operator.
#include "continuum/ContinuumKinetic.h"

#include <cstdlib>

#include "continuum/DiracOperator.h"
#include "continuum/DiracOscillator.h"
#include "continuum/RadialOneParticle.h"
#include "core/Failure.h"
#include "slater/RadialQuadrature.h"

namespace {

// The bound block from the upper triangle of B (rows of m) and the continuum-bound block from E
// (rows of m) with their mirrors, into the N x N row-major T.
template <class Rows>
void PlaceBoundBlocks(double* T, std::size_t N, const Rows& B, const Rows& E, unsigned m, int nc) {
  // Only entries with q >= p are read from B, and each is written to both places, so T is exactly
  // symmetric here whatever the lower triangle of B holds.
  for (unsigned p = 0; p < m; ++p)
    for (unsigned q = p; q < m; ++q) T[p * N + q] = T[q * N + p] = B[p][q];
  // E has one row per continuum function and one column per bound one. With m = 2, nc = 1 and N =
  // 3, E[0][1] goes to T[7] and to its mirror T[5]. The continuum block is not touched and must be
  // filled by one of the two functions that place it.
  for (int i = 0; i < nc; ++i)
    for (unsigned j = 0; j < m; ++j) T[(m + i) * N + j] = T[j * N + m + i] = E[i][j];
}

// The continuum block from the first nc entries of the first nc rows of K.
void PlaceGivenBlock(double* T, std::size_t N, unsigned m, int nc,
                     const std::vector<std::vector<double>>& K) {
  // Copied as it stands, without a mirror, so the symmetry of T depends on K being symmetric.
  for (int i = 0; i < nc; ++i)
    for (int j = 0; j < nc; ++j) T[(m + i) * N + m + j] = K[i][j];
}

// N x N zeros with the free Dirac bound block and the continuum-bound block in place.
std::vector<double> FreeDiracBoundBlocks(const std::vector<std::vector<double>>& f,
                                         const std::vector<std::vector<double>>& df,
                                         const std::vector<std::vector<double>>& bdual,
                                         const std::vector<std::vector<double>>& cdual, int nc,
                                         const uint32_t* pos, unsigned m, const std::vector<double>& r,
                                         unsigned n, int kappa) {
  const std::size_t N = m + static_cast<std::size_t>(nc);
  // The final 0, here and in the next call, is the charge Z: the nucleus does not enter these
  // blocks.
  const std::vector<std::vector<double>> B =
      CalculateDiracMatrixElements(f, df, bdual, pos, m, r, n, kappa, 0);
  const std::vector<std::vector<double>> E =
      CalculateContinuumBoundDiracElements(f, df, cdual, nc, pos, m, r, n, kappa, 0);
  // The continuum block stays zero until the caller places its own.
  std::vector<double> T(N * N, 0.0);
  PlaceBoundBlocks(T.data(), N, B, E, m, nc);
  return T;
}

// Fills the continuum block from matrix elements between oscillator functions, without using any
// tables. Radial numbers start at 1: with m = 2 and N = 5, T[13] (i = 0, j = 1) is EKinDO(1, 2,
// ...). The continuum tables behind the other blocks and the metric must follow the same numbering
// and the same kappa and omega.
void PlaceOscillatorBlock(double* T, std::size_t N, unsigned m, int nc, int kappa, double omega) {
  const int l = ContinuumL(kappa);
  for (int i = 0; i < nc; ++i)
    for (int j = 0; j < nc; ++j) T[(m + i) * N + m + j] = EKinDO(i + 1, j + 1, kappa, l, omega);
}

}  // namespace

// The orbital quantum number of kappa: -1 gives 0, -2 gives 1, 1 gives 1 and 2 gives 2. A kappa of
// 0 belongs to no state and would give -1, which callers must not pass on.
int ContinuumL(int kappa) {
  return kappa <= 0 ? -kappa - 1 : kappa;
}

double** CalculateContinuumBoundDiracElements(double* const* f, double* const* df, double* const* cdual,
                                              int nc, const uint32_t* pos, unsigned m, const double* r,
                                              unsigned n, int kappa, int Z) {
  const int rows = nc < 0 ? 0 : nc;
  // At least one slot is requested, so that nc = 0 does not yield a null that would read as a
  // failure. The rows do the same for m = 0.
  auto** E = static_cast<double**>(std::calloc(rows > 0 ? rows : 1, sizeof(double*)));
  if (E == nullptr) {
    Failure(1, "malloc fail at result in CalculateContinuumBoundDiracElemnts. size = %d\n", nc);
    return nullptr;
  }
  for (int i = 0; i < rows; ++i) {
    E[i] = static_cast<double*>(std::malloc(sizeof(double) * (m > 0 ? m : 1)));
    if (E[i] == nullptr) {
      Failure(1, "malloc fail at result[%d] in CalculateContinuumBoundDiracElemnts. size = %d\n", i, nc);
      // Rows 0 to i - 1 are the ones that exist when row i fails.
      FreeRawArrays(E, static_cast<unsigned>(i));
      return nullptr;
    }
    // The operator acts on the bound function, which is why its derivative is passed and none is
    // needed for the continuum function, present only through its dual.
    for (unsigned j = 0; j < m; ++j)
      E[i][j] = DiracH(f[pos[j]], cdual[i], df[pos[j]], r, static_cast<int>(n), kappa, Z);
  }
  return E;
}

std::vector<std::vector<double>> CalculateContinuumBoundDiracElements(std::vector<std::vector<double>> f,
                                                                      std::vector<std::vector<double>> df,
                                                                      std::vector<std::vector<double>> cdual,
                                                                      int nc, const uint32_t* pos, unsigned m,
                                                                      std::vector<double> r, unsigned n,
                                                                      int kappa, int Z) {
  // A negative nc gives no rows, and the loop below then does not run.
  std::vector<std::vector<double>> E(nc < 0 ? 0 : nc, std::vector<double>(m));
  for (int i = 0; i < nc; ++i)
    for (unsigned j = 0; j < m; ++j)
      E[i][j] = DiracH(f[pos[j]].data(), cdual[i].data(), df[pos[j]].data(), r.data(), static_cast<int>(n),
                       kappa, Z);
  return E;
}

double* KineticEnergyCB(double* const* f, double* const* df, double* const* bdual, double* const* cdual,
                        int nc, const uint32_t* pos, unsigned m, const double* r, unsigned n, int kappa,
                        double omega) {
  const int count = nc < 0 ? 0 : nc;
  const std::size_t N = m + static_cast<std::size_t>(count);
  // B and E are temporary: T receives copies of their entries, so both are released on each path
  // out of this function.
  double** B = CalculateDiracMatrixElements(f, df, bdual, pos, m, r, n, kappa, 0);
  if (B == nullptr) return nullptr;
  double** E = CalculateContinuumBoundDiracElements(f, df, cdual, count, pos, m, r, n, kappa, 0);
  if (E == nullptr) {
    FreeRawArrays(B, m);
    return nullptr;
  }
  // This memory is uninitialised, unlike the zeroed matrix of the vector form. The two placing
  // calls below together write each of the N * N entries.
  auto* T = static_cast<double*>(std::malloc(sizeof(double) * (N * N > 0 ? N * N : 1)));
  if (T == nullptr) {
    // Does not return at once: control falls through to the release of B and E, and the null T is
    // then the result.
    Failure(1, "malloc fail at T in KineticEnergyCB. size = %d\n", static_cast<int>(N * N));
  } else {
    PlaceBoundBlocks(T, N, B, E, m, count);
    PlaceOscillatorBlock(T, N, m, count, kappa, omega);
  }
  FreeRawArrays(B, m);
  FreeRawArrays(E, static_cast<unsigned>(count));
  return T;
}

std::vector<double> KineticEnergyCB(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                                    std::vector<std::vector<double>> bdual,
                                    std::vector<std::vector<double>> cdual, int nc, const uint32_t* pos,
                                    unsigned m, std::vector<double> r, unsigned n, int kappa, double omega) {
  const int count = nc < 0 ? 0 : nc;
  std::vector<double> T = FreeDiracBoundBlocks(f, df, bdual, cdual, count, pos, m, r, n, kappa);
  // The first argument after the data is the row length N = m + nc, which has to match the one
  // FreeDiracBoundBlocks used.
  PlaceOscillatorBlock(T.data(), m + static_cast<std::size_t>(count), m, count, kappa, omega);
  return T;
}

std::vector<double> CreateEKinCB(std::vector<std::vector<double>> f, std::vector<std::vector<double>> df,
                                 std::vector<std::vector<double>> bdual,
                                 std::vector<std::vector<double>> cdual, const uint32_t* pos, unsigned m,
                                 std::vector<double> r, int kappa, std::vector<std::vector<double>> K) {
  // The continuum count comes from the duals, so K needs at least that many rows and columns;
  // further ones are ignored.
  const int nc = static_cast<int>(cdual.size());
  std::vector<double> T =
      FreeDiracBoundBlocks(f, df, bdual, cdual, nc, pos, m, r, static_cast<unsigned>(r.size()), kappa);
  PlaceGivenBlock(T.data(), m + static_cast<std::size_t>(nc), m, nc, K);
  return T;
}

std::vector<double> CreateEKinCBNonRelativistic(
    const std::vector<std::vector<double>>& cdual, const std::vector<std::vector<double>>& cddual,
    const std::vector<std::vector<double>>& f, const std::vector<std::vector<double>>& df,
    const std::vector<std::vector<double>>& bdual, const std::vector<std::vector<double>>& bddual,
    const std::vector<double>& r, unsigned l, const std::vector<std::vector<double>>& K,
    std::vector<double>& T, int Z) {
  // All tables of f enter as bound functions, in order, since this form takes no position list.
  const unsigned m = static_cast<unsigned>(f.size());
  const int nc = static_cast<int>(cdual.size());
  const std::size_t N = m + static_cast<std::size_t>(nc);
  std::vector<std::vector<double>> H, G;
  CalculateH0MatrixElements(bdual, bddual, f, df, r, l, Z, H);
  // The duals stand on the left, so G has a row per continuum function and a column per bound one,
  // the layout PlaceBoundBlocks expects.
  CalculateH0MatrixElements(cdual, cddual, f, df, r, l, Z, G);
  T.assign(N * N, 0.0);
  PlaceBoundBlocks(T.data(), N, H, G, m, nc);
  // Z has entered the bound and coupling blocks only. K is taken unchanged, so it must already be
  // the matrix of the same operator, nuclear term included.
  PlaceGivenBlock(T.data(), N, m, nc, K);
  // The matrix is delivered twice, in the reference parameter and as a returned copy, so a caller
  // may use either.
  return T;
}
