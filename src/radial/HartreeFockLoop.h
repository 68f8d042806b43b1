// The self-consistent loop of restricted atomic Hartree-Fock on B-splines: set-up (SCScheme), the
// iterations (SCLoop) and their building blocks (super densities, two-electron matrices P, Q and R,
// Fock matrices, DIIS error matrices and extrapolation, total energy).
//
// Basis: the N = m - p - 3 interior B-splines of a knot vector (basis index x stands for B_{x+1}).
// Symmetries l = 0 ... lMax, d = lMax + 1. Every N x N matrix is a full vector of N N doubles;
// all are symmetric except the DIIS error matrices (row-major, (i, j) at i N + j). Coefficient
// matrices hold orbital n in column n, at n N ... n N + N - 1, S-orthonormal. A super density
// holds element (x, y) of symmetry l at (x + N y) d + l.
//
// A shell (l, n) is the eigenvector n (0 = lowest) of symmetry l. Closed shells count 2(2l + 1)
// electrons; the one kind of open shell has the fractional occupation f and the coupling
// coefficients a and b, entering as alpha = (1 - a)/(1 - f) and beta = (1 - b)/(1 - f).
//
// Parallel regions: the diagonalisation over l, the copy into the coefficient matrices, and the
// rows of P and Q. Each element is computed by one thread in a fixed order, so results do not
// depend on the thread count. LAPACK is called from inside the regions and must not start
// threads of its own per call (the program runs its BLAS on one thread).
#pragma once

#include <cstddef>
#include <list>
#include <vector>

namespace HartreeFock {

using ShellList = std::vector<std::vector<unsigned>>;  // each entry (l, n)
using MatrixList = std::vector<std::vector<double>>;   // one N x N matrix (or vector) per l
using MatrixHistory = std::list<MatrixList>;           // oldest at the front

// Bits of the result of SCLoop and SCScheme.
constexpr int kLoopNotConverged = 1;  // the (second) pass ended without meeting the precision
constexpr int kLoopLapackFailed = 2;  // dpotrf, dsygst or dsyev reported a non-zero info
constexpr int kLoopRefused = 4;       // inconsistent sizes or shells; nothing was run
constexpr int kLoopStalled = 8;       // with kLoopNotConverged: the DIIS pass was given up as stalled

// The largest basis: LAPACK indexes the N x N matrices with int.
constexpr std::size_t kMaxBasisFunctions = 46340;
// The largest lMax: the 3j symbols of the exchange terms, up to (lMax 0 lMax 0 2 lMax 0), leave
// the range of double a little above lMax = 20.
constexpr unsigned kMaxHartreeFockL = 20;

// An estimate of the bytes a run of SCScheme on knotCount knots takes at its peak, the result
// lists and the orbitals a script gets back included: the Slater tables of k = 0 ... 2 lMax, some
// 20 + 2 N_DIIS N x N matrices per symmetry and the DIIS systems. In double, so nothing wraps.
double SCSchemeBytes(std::size_t knotCount, unsigned p, unsigned lMax, unsigned N_DIIS);

// Sets up and runs the two passes: tables of k = 0 ... 2 lMax (p + 4 points per cell), S and its
// Cholesky factor, h_l = 0.5 L + V_l, F_l = h_l; then N_DIIS plain iterations (precision 0, no
// DIIS) and NSCmax DIIS iterations with the given precision. lMax = #coefficients - 1; energies
// and coefficients must come sized (lMax + 1 vectors of N and of N N entries). energies and
// coefficients hold the orbitals of the last iteration; energy, when given, its total energy.
//
// When the second pass does not converge (and no LAPACK step failed), a line says so and the
// rescue pass below runs with another NSCmax iterations; it replaces the results. The second
// pass is given up as soon as it stalls (DIISStallWindow), not only when NSCmax runs out.
//
// Returns 0 when the second pass (or the rescue) converged, else the bits above. Refused (with a message,
// kLoopRefused): N_DIIS = 0 (the DIIS step would have no history), N = 0 or above kMaxBasisFunctions,
// lMax above kMaxHartreeFockL, a run that would not fit in the machine's memory (SCSchemeBytes),
// result lists of the wrong size, a shell whose symmetry exceeds lMax or whose orbital exceeds N.
int SCScheme(const std::vector<double>& knots, unsigned p, int Z, int electrons, const ShellList& closed,
             const ShellList& open, unsigned NSCmax, unsigned N_DIIS, double Precision, MatrixList& energies,
             MatrixList& coefficients, double a, double b, double f, double* energy = nullptr);

// Runs up to `iterations` iterations from the Fock matrices F (see the header comment of the .cpp
// for the steps), printing "GS Energy = %f" each time and the converged line when the relative
// change of the energy falls below precision. With diis on, the oldest history entry is dropped
// and F replaced by the extrapolation after each push, and the pass converges only when also the
// largest element of the error matrix in an S-orthonormal basis is below kDIISCommutator. 0 when converged
// (or no iterations), else the bits above.
//
// A positive levelShift (hartree) is the stabiliser of SCScheme's rescue pass: from the second
// iteration on, every F_l is diagonalised with levelShift (S - S C C^T S) added, C the occupied
// orbitals of symmetry l from the previous iteration, which raises the virtual orbitals by
// levelShift and leaves the occupied ones and their couplings to the virtuals as they are; the
// pass then also requires the largest change of the densities to be below kRescueDensityChange.
//
// A positive stallWindow gives a DIIS pass up when its error (the largest element above) has
// not fallen below half its last such low within stallWindow iterations: the pass stops there
// with kLoopNotConverged | kLoopStalled.
int SCLoop(const ShellList& closed, const ShellList& open, unsigned iterations, double precision, bool diis,
           unsigned N, const MatrixList& h, std::vector<double>& G, const std::vector<double>& S,
           const MatrixList& L, const MatrixList& U, const MatrixList& W, unsigned p, double alpha,
           double beta, MatrixList& energies, MatrixList& coefficients, double f, MatrixList& F,
           MatrixHistory& fockHistory, MatrixHistory& errorHistory, double* energy = nullptr,
           double levelShift = 0.0, unsigned stallWindow = 0);

// The window after which SCScheme gives its DIIS pass up as stalled: 4 N_DIIS iterations, at
// least 20. Where the specified iteration converges, DIIS halves its error at least every 7 to 18
// iterations (the plateaus last about as long as the history, and longer with a longer one);
// where it swings between two states (B, F, Al, Cl), the error stays at 1e-3 to 1e-1 for ever.
unsigned DIISStallWindow(unsigned N_DIIS);

// The rescue pass of SCScheme, run only when the specified passes end unconverged: the virtual
// orbitals are raised by kRescueLevelShift hartree and the plain iteration (no DIIS) restarts
// from F_l = h_l. The coupled open-shell operator F = h + P - Q + R raises the closed and open
// orbitals by their Q expectation values and lowers the virtual ones by Q; for large alpha and
// beta (a p shell with a = b: B, F, Al, Cl) a virtual orbital of the closed shells' symmetry
// comes to lie below an occupied one, the occupation by eigenvector index then picks the wrong
// orbital, and the specified iteration swings between two states for ever.
// The energies of the virtual orbitals a rescued run returns include the shift.
constexpr double kRescueLevelShift = 1.0;
// The largest change of a density element between two iterations of the rescue pass at which it
// may stop: its linear convergence meets the energy test long before the orbitals settle.
constexpr double kRescueDensityChange = 1e-5;
// The largest element (hartree) of the DIIS error F D S - S D F in an S-orthonormal basis at
// which the DIIS pass may stop.
constexpr double kDIISCommutator = 1e-8;

// Dc and Do become the closed and the open super density (Do carries f). Coefficient matrices
// may hold fewer than N columns. 0, or 1 after a message for a shell outside the lists.
int CreateSuperDensity(const MatrixList& coefficients, const ShellList& closed, const ShellList& open,
                       unsigned lMax, unsigned N, std::vector<double>& Dc, std::vector<double>& Do, double f);

// P_l and Q_l from the cell tables of k = 0 ... 2 lMax:
//   P_l[i][j] = sum_l' (2l'+1) sum_xy (Dc + Do)_l'[x][y] (2 R^0(j x; i y) - sum_A 3j^2 R^A(j x; y i)),
//   Q_l[i][j] = sum_l' (2l'+1) sum_xy Do_l'[x][y] (2 alpha R^0(j x; i y) - beta sum_A 3j^2 R^A(j x; y i)),
// 3j = (l 0 l' 0 A 0), A = |l - l'| ... l + l' in steps of 2. Only B-splines that overlap give
// anything: the direct term needs |i - j| <= p (and |x - y| <= p), the exchange term |x - i| <= p
// and |y - j| <= p. Instead of assembling every R^k element, the density is contracted with the
// moments of each knot cell once (the direct term) or once per row (the exchange term), which
// gives the same matrices up to rounding at about N^2 (p + 1)^2 operations per multipole. Rows
// are split over the threads. Tables that do not belong to the knots of N basis functions leave
// P and Q zero.
void CreatePQSuperMatrix(unsigned l, const MatrixList& L, const MatrixList& U, const MatrixList& W,
                         unsigned p, double alpha, double beta, const std::vector<double>& Dc,
                         const std::vector<double>& Do, unsigned N, unsigned lMax, std::vector<double>& P,
                         std::vector<double>& Q);

// R_l = Q_l D_l S + S D_l Q_l with D_l = Dc_l + Do_l.
void CreateRSuperMatrix(unsigned l, const std::vector<double>& Q, const std::vector<double>& S,
                        const std::vector<double>& Dc, const std::vector<double>& Do, unsigned N,
                        unsigned lMax, std::vector<double>& R);

// F_l = h_l + P_l - Q_l + R_l for every l.
void CreateHartreeFockOperator(const MatrixList& h, const MatrixList& P, const MatrixList& Q,
                               const MatrixList& R, unsigned N, unsigned lMax, MatrixList& F);

// E_l = F_l D_l S - S D_l F_l (row-major, antisymmetric) for every l.
void CreateDIISErrorMatrix(const MatrixList& F, std::vector<double> Dc, std::vector<double> Do,
                           std::vector<double> S, unsigned N, unsigned lMax, MatrixList& E);

// F_l = sum_i c_i F^(i)_l over the history (newest first), c from the bordered system of the
// traces of the error products, solved by dsysv; a singular system drops the oldest entry and
// is solved again. When even that fails, a message, and F becomes the newest entry. An empty
// history leaves F as it is, after a message.
void CreateDIISFockMatrix(const MatrixHistory& fockHistory, const MatrixHistory& errorHistory, unsigned N,
                          unsigned lMax, MatrixList& F);

// E = sum_l (2l+1) sum_xy ((h_l + F_l)(Dc_l + Do_l) - (Dc_l + f Do_l) Q_l)[x][y].
double CalcGSEnergy(const std::vector<double>& Dc, const std::vector<double>& Do, const MatrixList& h,
                    const MatrixList& F, const MatrixList& Q, unsigned N, unsigned lMax, double f,
                    const MatrixList& R);

// The full symmetric N x N matrix of a banded one (lower band, KD = p, leading dimension N).
std::vector<double> FullFromBanded(const std::vector<double>& banded, unsigned N, unsigned p);

}  // namespace HartreeFock
