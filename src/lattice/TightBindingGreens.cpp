// Density matrices and pole-grid Green's functions of tight-binding models on a k grid.
#include "lattice/TightBindingGreens.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/MachineMemory.h"
#include "core/MatrixEigen.h"
#include "core/Owned.h"
#include "core/SpecialFunctions.h"
#include "greens/BlockPoleLanczos.h"
#include "lattice/TightBindingBands.h"
#include "lattice/TightBindingHamiltonian.h"

namespace {

// Ten times the smallest normal double: it keeps a sum of weights from being zero in a division
// and is lost in rounding beside any ordinary weight.
constexpr double kTiny = 2.2250738585072014e-307;
// The spacing of doubles at 1, passed to the final clean-up of the averaged Green's function.
constexpr double kChop = 2.220446049250313e-16;

using OwnedCompact = Owned<CompactMatrixType, FreeCompactMatrix>;
using OwnedMatrix = Owned<MatrixType, FreeMatrix>;

// A size of 0 would also make the later division by the number of k points undefined.
bool GridUsable(const int* Nk) {
  return Nk != nullptr && Nk[0] >= 1 && Nk[1] >= 1 && Nk[2] >= 1;
}

// P (complex n x n, interleaved) := conj(v_a) v_b of the first n components of row `row` of V.
void RowProjector(const CompactMatrixType& V, uint32_t row, uint32_t n, double* P) {
  // V.Nj is the stride between rows and may exceed n: with a self-energy the eigenvectors run over
  // the whole star matrix, and only their first n components, those on the lattice orbitals, enter
  // P.
  if (V.IsComplex) {
    const auto* v = static_cast<const Complex16*>(V.Data) + static_cast<size_t>(row) * V.Nj;
    for (uint32_t a = 0; a < n; ++a)
      for (uint32_t b = 0; b < n; ++b) {
        // Real and imaginary parts of (v_a.re - i v_a.im)(v_b.re + i v_b.im). For v = (1,
        // i)/sqrt(2), P_01 = i/2 and P_10 = -i/2.
        P[2 * (a * n + b)] = v[a].re * v[b].re + v[a].im * v[b].im;
        P[2 * (a * n + b) + 1] = v[a].re * v[b].im - v[a].im * v[b].re;
      }
  } else {
    const auto* v = static_cast<const double*>(V.Data) + static_cast<size_t>(row) * V.Nj;
    for (uint32_t a = 0; a < n; ++a)
      for (uint32_t b = 0; b < n; ++b) {
        P[2 * (a * n + b)] = v[a] * v[b];
        // The zero has to be written because the buffer is reused from state to state.
        P[2 * (a * n + b) + 1] = 0;
      }
  }
}

// The linear placement of eigenstates on the pole grid of G, with the two outer poles at the
// weighted mean energy of what they collect.
class PoleGrid {
 public:
  // B0 is the block size of one site and G's block size must be nsite times B0. The phases start
  // at 1, which is the value for sites in the home cell.
  PoleGrid(BlockListOfPoles* G, double Emin, double dE, unsigned NE, uint32_t B0, unsigned nsite)
      : G_(G), Emin_(Emin), dE_(dE), NE_(NE), B0_(B0), nsite_(nsite), phase_(2 * nsite, 0.0) {
    for (unsigned s = 0; s < nsite; ++s) phase_[2 * s] = 1;
  }

  // exp(i k.R_s) of every site at the current k point.
  void SetPhases(const double* k, const std::vector<double>& R) {
    for (unsigned s = 0; s < nsite_; ++s) {
      double phi = 0;
      // A product with a zero factor is left out because an infinite cell vector can make a
      // component of R infinite, and 0 times infinity would spoil the phase.
      for (int x = 0; x < 3; ++x)
        if (k[x] != 0 && R[3 * s + x] != 0) phi += k[x] * R[3 * s + x];
      phase_[2 * s] = std::cos(phi);
      phase_[2 * s + 1] = std::sin(phi);
    }
  }

  // One eigenstate of energy e with projector P (complex B0 x B0).
  void Add(double e, const double* P) {
    int index[2];
    double share[2];
    // The band placement puts everything below the grid on its first point and everything from
    // the last interval on onto its last point; here those go to the outer poles instead.
    const int used = TightBindingEnergyShares(e, Emin_, dE_, static_cast<int>(NE_), index, share);
    // Grid point i is pole i + 1, since pole 0 is the lower outer one. With Emin = -1 and dE =
    // 0.5, an energy of -0.3 lies between points 1 (-0.5) and 2 (0): poles 2 and 3 get the shares
    // 0.6 and 0.4, which keep the mean energy at -0.3.
    if (used == 2) {
      AddTo(static_cast<uint32_t>(index[0]) + 1, share[0], P);
      AddTo(static_cast<uint32_t>(index[1]) + 1, share[1], P);
    } else if (used == 1) {
      // A single share means the state lies at one end of the grid; index 0 marks the lower end,
      // anything else the upper one, which is pole NE + 2.
      const bool low = index[0] == 0;
      AddOuter(low ? 0 : NE_ + 2, low ? Wlow_ : Whigh_, e, P);
    }
  }

 private:
  // Keeps the pole at the running mean energy of its states. With W = 1 at E = -3, a state of
  // weight 1 at -5 moves the pole to -4 and W to 2. The first state of nonzero weight sets E to
  // its own energy, because W is still 0; a pole that collects nothing keeps its starting energy.
  void AddOuter(uint32_t pole, double& W, double e, const double* P) {
    double w = 0;
    // The trace of P is the part of the state on the kept orbitals. The site phases cancel on the
    // diagonal, so every site would give the same weight and one is enough.
    for (uint32_t a = 0; a < B0_; ++a) w += P[2 * (a * B0_ + a)];
    // A state with no weight on the kept orbitals that meets an empty pole would give 0/0; the two
    // tiny weights give the mean of e and E instead.
    if (w + W < kTiny) {
      w += kTiny;
      W += kTiny;
    }
    double& E = BlockListOfPolesEnergy(*G_, pole);
    // E must be updated while W is still the weight of the earlier states.
    E = (w * e + W * E) / (w + W);
    W += w;
    AddTo(pole, 1.0, P);
  }

  // Adds c P_ab times the phase between the sites to element (s1 B0 + a, s2 B0 + b) of the pole's
  // weight, for all pairs of sites.
  void AddTo(uint32_t pole, double c, const double* P) {
    double* W = BlockListOfPolesWeight(*G_, pole);
    const size_t B = G_->BlockSize;
    for (unsigned s1 = 0; s1 < nsite_; ++s1)
      for (unsigned s2 = 0; s2 < nsite_; ++s2) {
        // exp(i k.(R_s1 - R_s2)) = exp(i k.R_s1) conj(exp(i k.R_s2))
        const double c1 = phase_[2 * s1], n1 = phase_[2 * s1 + 1];
        const double c2 = phase_[2 * s2], n2 = phase_[2 * s2 + 1];
        // The phase product multiplied by the share c. For R_s1 = 0 and k.R_s2 = pi/2 the phase is
        // -i: cs = 0 and sn = -c.
        const double cs = c * (c1 * c2 + n1 * n2), sn = c * (n1 * c2 - c1 * n2);
        for (uint32_t a = 0; a < B0_; ++a) {
          // Rows are B complex numbers long, the width over all sites. With B0 = 3 and two sites,
          // s1 = 1, a = 2 and s2 = 1 give row 5 and column 3, so complex element 5 * 6 + 3 = 33.
          double* out = W + 2 * ((s1 * B0_ + a) * B + s2 * B0_);
          const double* in = P + 2 * a * B0_;
          for (uint32_t b = 0; b < B0_; ++b) {
            out[2 * b] += in[2 * b] * cs - in[2 * b + 1] * sn;
            out[2 * b + 1] += in[2 * b] * sn + in[2 * b + 1] * cs;
          }
        }
      }
  }

  // Borrowed: the pole list must outlive the grid.
  BlockListOfPoles* G_;
  double Emin_, dE_;
  uint32_t NE_, B0_;
  unsigned nsite_;
  std::vector<double> phase_;
  // Trace weights collected by the two outer poles over all k points so far, so one PoleGrid must
  // serve the whole k loop. They are not divided by the number of k points, which drops out of the
  // mean energy.
  double Wlow_ = 0, Whigh_ = 0;
};

// What distinguishes the six Green's-function forms.
struct Form {
  const char* initWho;      // the name in the message of a failed allocation
  const char* sizeMessage;  // printed with Sigma's block size and NFermion; null without Sigma
  bool spin = false;        // H(k) on both spin blocks of a Sigma of size 2 NFermion
  // Borrowed, and read at every k point, so it must stay valid for the whole calculation.
  const BlockListOfPoles* sigma = nullptr;
  unsigned nsite = 1;
  const int* sites = nullptr;  // null: the home cell alone
};

// The star matrix of Sigma with room for A0 + H(k) in its first block: a real and a complex
// version when Sigma is real (the real one serves real Bloch matrices), the complex one alone
// otherwise.
struct SelfEnergyStar {
  // Left empty when the star matrix is complex; Fill recognises this by its null Data.
  OwnedCompact real;
  OwnedCompact complex;
  uint32_t B = 0;

  int Make(const BlockListOfPoles& sigma) {
    B = sigma.BlockSize;
    OwnedCompact star;
    if (BlockListOfPolesInversedToCompactMatrix(&sigma, star.get()) != 0) return 1;
    // A complex star matrix cannot be stored in a real one, so it serves real and complex Bloch
    // matrices alike.
    if (star->IsComplex) {
      *complex = star.release();
      return 0;
    }
    // Both versions have the same order, so the caller can size its energy array from the complex
    // one whichever Fill picks.
    if (CompactMatrixCopy(*star, complex.get()) != 0 || MakeCompactRealMatrixComplex(complex.get()) != 0)
      return 1;
    *real = star.release();
    return 0;
  }

  // The matrix to diagonalise at this k: its first block becomes A0 + H(k) (on both spin blocks).
  CompactMatrixType* Fill(const BlockListOfPoles& sigma, const MatrixType& H, bool spin) {
    // H may be real at some k points and complex at others, so the choice is made anew each time.
    // The result still belongs to this object and is overwritten by the next call.
    CompactMatrixType* S = (real->Data != nullptr && !H.IsComplex) ? real.get() : complex.get();
    const uint32_t NF = H.Ni, n = S->Nj;
    for (uint32_t a = 0; a < B; ++a)
      for (uint32_t b = 0; b < B; ++b) {
        // Each element is assigned from A0 and H, not added to, so nothing of the previous k point
        // remains in the block. The rest of the star matrix does not depend on k and is left
        // alone.
        double re = 0, im = 0;
        if (sigma.QComplex) {
          re = sigma.a0[2 * (a * B + b)];
          im = sigma.a0[2 * (a * B + b) + 1];
        } else {
          re = sigma.a0[a * B + b];
        }
        // With spin, indices below NF are one spin and the rest the other; H does not mix them,
        // but A0 may. For NF = 2, element (1, 3) gets A0 only, and (3, 2) gets A0 plus H[1][0].
        const bool sameSpin = !spin || (a < NF) == (b < NF);
        if (sameSpin) {
          const uint32_t i = a % NF, j = b % NF;
          re += H.Re[i][j];
          if (H.IsComplex) im += H.Im[i][j];
        }
        // The real matrix is picked only for a real H, so no imaginary part of H is lost in the
        // real branch.
        if (S->IsComplex) {
          static_cast<double*>(S->Data)[2 * (static_cast<size_t>(a) * n + b)] = re;
          static_cast<double*>(S->Data)[2 * (static_cast<size_t>(a) * n + b) + 1] = im;
        } else {
          static_cast<double*>(S->Data)[static_cast<size_t>(a) * n + b] = re;
        }
      }
    return S;
  }
};

// Common body of the six public forms: it checks the input, lays out the poles, bins the
// eigenstates of each k point and divides by the number of k points. G is emptied first, without
// releasing what it held, and filled only on success, so it owns nothing after a failure.
int PoleGridGreensFunction(const TightBindingDef& tb, const int* Nk, const Form& form, BlockListOfPoles* G,
                           double Emin, double Emax, unsigned NE) {
  *G = BlockListOfPoles{};
  const uint32_t NF = static_cast<uint32_t>(tb.NFermion > 0 ? tb.NFermion : 0);
  const uint32_t B0 = form.spin ? 2 * NF : NF;
  // Fill reads A0 and H over this block size, so a mismatch has to stop here, before any matrix is
  // touched.
  if (form.sigma != nullptr && form.sigma->BlockSize != B0)
    return Failure(1, form.sizeMessage, static_cast<int>(form.sigma->BlockSize), tb.NFermion);
  if (!GridUsable(Nk)) return FailureIn(1, form.initWho, "every k grid size must be at least 1");
  if (NE == 0) return FailureIn(1, form.initWho, "the number of energy steps NE must be at least 1");
  // The largest int less 3, so that the NE + 3 poles can still be counted in an int.
  if (NE > 2147483644u) return FailureIn(1, form.initWho, "too many energy steps");
  // Written as a negation so that a NaN bound is refused too.
  if (!(Emax > Emin)) return FailureIn(1, form.initWho, "Emax must lie above Emin");
  if (form.nsite == 0 || (form.nsite > 1 && form.sites == nullptr))
    return FailureIn(1, form.initWho, "the multi-site forms need at least one site");

  // NE + 3 poles, each an energy and a complex weight block of the form's size.
  const double block = double(form.nsite) * B0;
  char what[96];
  std::snprintf(what, sizeof what, "%u poles of %.0f x %.0f complex weights", NE + 3, block, block);
  // Each pole needs one energy and 2 block^2 doubles of weight. NE = 1000 with blocks of 10 x 10
  // takes 1003 * 201 * 8 = 1612824 bytes.
  const std::string problem = MemoryProblem(what, (NE + 3.0) * (1 + 2 * block * block) * sizeof(double));
  if (!problem.empty()) return FailureIn(1, form.initWho, "NE = %u: %s", NE, problem.c_str());
  Owned<BlockListOfPoles, FreeBlockListOfPoles> out;
  out->BlockSize = form.nsite * B0;
  out->QComplex = 1;
  out->N = NE + 3;
  if (InitBlockListOfPoles(out.get()) != 0)
    return Failure(1, "InitBlockListOfPoles failed in %s\n", form.initWho);
  // The NE steps have NE + 1 end points, which become poles 1 to NE + 1.
  const double dE = (Emax - Emin) / NE;
  // The outer poles start one step beyond the range: Emin = -1, Emax = 1 and NE = 4 give -1.5, -1,
  // -0.5, 0, 0.5, 1, 1.5. The index becomes a double before 1 is subtracted, since an unsigned 0
  // would wrap around.
  for (uint32_t p = 0; p < out->N; ++p)
    BlockListOfPolesEnergy(*out, p) = Emin + (static_cast<double>(p) - 1) * dE;

  SelfEnergyStar star;
  if (form.sigma != nullptr && star.Make(*form.sigma) != 0)
    return Failure(1, "%s: the star matrix of the self-energy could not be made\n", form.initWho);

  // Cartesian translations, three numbers per site; they stay zero without a site list, so the
  // phase is then 1.
  std::vector<double> R(3 * form.nsite, 0.0);
  if (form.sites != nullptr)
    for (unsigned s = 0; s < form.nsite; ++s) CellTranslation(tb.Crystal.Cell, form.sites + 3 * s, &R[3 * s]);
  PoleGrid grid(out.get(), Emin, dE, NE, B0, form.nsite);
  // The two extra numbers keep the buffer non-empty for a model without orbitals.
  std::vector<double> P(2 * static_cast<size_t>(B0) * B0 + 2);
  // With a self-energy there are more eigenstates than lattice orbitals, one per row of the star
  // matrix.
  const size_t order = form.sigma != nullptr ? star.complex->Ni : NF;
  std::vector<double> E(order > 0 ? order : 1);

  // The callback returns 1 for a failed step, reported after the loop, and 2 for energies that are
  // not finite.
  const int status = TightBindingForEachGridPoint(tb, Nk, [&](const double* k) -> int {
    OwnedMatrix H;
    OwnedCompact V;
    if (CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(tb, k, H.get()) != 0) return 1;
    const int solved = form.sigma != nullptr ? CompactMatrixEigensystem(star.Fill(*form.sigma, *H, form.spin),
                                                                        V.get(), E.data())
                                             : EigensystemToCompact(*H, V.get(), E.data());
    if (solved != 0) return 1;
    // This has to precede the binning, because an energy that is not finite has no place on the
    // grid and would ruin the mean energy of an outer pole.
    if (!TightBindingEnergiesFinite(E.data(), static_cast<int>(order), k, form.initWho)) return 2;
    grid.SetPhases(k, R);
    // All eigenstates of the star matrix count, also those mostly on its added rows; their small
    // part on the lattice orbitals is taken care of by the projector.
    for (size_t n = 0; n < order; ++n) {
      RowProjector(*V, static_cast<uint32_t>(n), B0, P.data());
      grid.Add(E[n], P.data());
    }
    return 0;
  });
  // TightBindingEnergiesFinite was given the name for the message, so no second message follows
  // here.
  if (status == 2) return 1;
  if (status != 0) return Failure(1, "%s: the Bloch matrix could not be diagonalised\n", form.initWho);

  // The product is formed in double because three int grid sizes could overflow.
  const double Ntotal = static_cast<double>(Nk[0]) * Nk[1] * Nk[2];
  const size_t weights = 2 * static_cast<size_t>(out->BlockSize) * out->BlockSize;
  // Turns the sum over k points into their mean; the pole energies are left as they are.
  for (uint32_t p = 0; p < out->N; ++p) {
    double* W = BlockListOfPolesWeight(*out, p);
    for (size_t i = 0; i < weights; ++i) W[i] /= Ntotal;
  }
  for (size_t i = 0; i < weights; ++i) out->a0[i] /= Ntotal;
  // Done after the division, so that the threshold applies to the final weights and not to sums
  // that grow with the grid.
  ChopBlockListOfPoles(out.get(), kChop);
  *G = out.release();
  return 0;
}

const char kPlain[] = "TightBindingHamiltonianToBlockListOfPoles";
const char kSpin[] = "TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles";
const char kSpinMultiSite[] = "TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles";
// The refusals of a self-energy of the wrong block size, each with its own wording.
const char kSizeMessage[] =
    "in TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy (%i) is "
    "not equal "
    "to the dimension of the tight binding Hamiltonian (%i)\n";
const char kSizeMessageMultiSite[] =
    "in TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy (%i) is "
    "not equal "
    "to the dimension of the tight binding Hamiltonian (%i) \n";
// The number printed second is NFermion itself, not doubled: for NFermion = 5 the self-energy must
// have block size 10.
const char kSizeMessageSpin[] =
    "in TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles\nThe dimension of the self energy "
    "(%i) is "
    "not equal to the dimension of the tight binding Hamiltonian (%i) times 2 for the spin\n";
const char kSizeMessageSpinMultiSite[] =
    "in TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles\nThe dimension of the self "
    "energy "
    "(%i) is not equal to the dimension of the tight binding Hamiltonian (%i) times 2 for the spin\n";

}  // namespace

// Builds the mean over the k grid of the sum over states of f(E_n) conj(v_a) v_b. rho is emptied
// without releasing old contents and set only on success. No spin factor is applied, so the trace
// counts filled spatial orbitals per cell.
int TightBindingHamiltonianToDensityMatrix(const TightBindingDef* tb, int* Nk, CompactMatrixType* rho,
                                           double mu, double kT) {
  *rho = CompactMatrixType{};
  if (!GridUsable(Nk))
    return FailureIn(1, "TightBindingHamiltonianToDensityMatrix", "every k grid size must be at least 1");
  const uint32_t NF = static_cast<uint32_t>(tb->NFermion > 0 ? tb->NFermion : 0);
  OwnedCompact out;
  // The sizes and the complex flag must be set before InitCompactMatrix, which allocates from
  // them.
  out->Ni = out->Nj = NF;
  out->IsComplex = 1;
  if (InitCompactMatrix(out.get()) != 0)
    return Failure(1, "InitCompactMatrix failed in TightBindingHamiltonianToDensityMatrix\n");
  // The name goes through "%s" so that a percent sign in it is not read as a format.
  std::snprintf(out->Name, 256, "%s", tb->Name);
  out->mu = mu;
  out->ConstantPart = 0;
  out->Weight = 1;
  // Complex elements are addressed as pairs of doubles, the same layout that RowProjector writes,
  // so one flat loop can add them.
  auto* rhoData = static_cast<double*>(out->Data);
  std::vector<double> E(NF > 0 ? NF : 1);
  std::vector<double> P(2 * static_cast<size_t>(NF) * NF + 2);
  const int status = TightBindingForEachGridPoint(*tb, Nk, [&](const double* k) -> int {
    OwnedMatrix H;
    OwnedCompact V;
    if (CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(*tb, k, H.get()) != 0) return 1;
    if (EigensystemToCompact(*H, V.get(), E.data()) != 0) return 1;
    if (!TightBindingEnergiesFinite(E.data(), static_cast<int>(NF), k,
                                    "TightBindingHamiltonianToDensityMatrix"))
      return 2;
    for (uint32_t n = 0; n < NF; ++n) {
      // The occupation depends on the energy alone, so it is computed once per state and scales
      // the whole projector.
      const double f = FermiFunction(E[n], mu, kT);
      RowProjector(*V, n, NF, P.data());
      for (size_t i = 0; i < 2 * static_cast<size_t>(NF) * NF; ++i) rhoData[i] += f * P[i];
    }
    return 0;
  });
  if (status == 2) return 1;
  if (status != 0)
    return Failure(1, "TightBindingHamiltonianToDensityMatrix: the Bloch matrix could not be diagonalised\n");
  const double Ntotal = static_cast<double>(Nk[0]) * Nk[1] * Nk[2];
  for (size_t i = 0; i < 2 * static_cast<size_t>(NF) * NF; ++i) rhoData[i] /= Ntotal;
  *rho = out.release();
  return 0;
}

// Without a self-energy the size check and the star matrix are skipped, and the Bloch matrix is
// diagonalised directly.
int TightBindingHamiltonianToBlockListOfPoles(TightBindingDef tb, int* Nk, BlockListOfPoles* G, double Emin,
                                              double Emax, unsigned NE) {
  return PoleGridGreensFunction(tb, Nk, Form{kPlain, nullptr, false, nullptr, 1, nullptr}, G, Emin, Emax, NE);
}

// The blocks of G have size nsite times NFermion, with the orbitals of one site next to each
// other; sites holds three cell integers per site.
int TightBindingHamiltonianMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk, unsigned nsite,
                                                       const int* sites, BlockListOfPoles* G, double Emin,
                                                       double Emax, unsigned NE) {
  return PoleGridGreensFunction(tb, Nk, Form{kPlain, nullptr, false, nullptr, nsite, sites}, G, Emin, Emax,
                                NE);
}

// The poles of Sigma enter as added rows of the star matrix, but the states are projected back on
// the lattice orbitals, so G keeps blocks of size NFermion. Sigma is passed by value, and the
// pointer to it in Form is valid until the call returns.
int TightBindingHamiltonianPlusSelfEnergyToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                            BlockListOfPoles Sigma, BlockListOfPoles* G,
                                                            double Emin, double Emax, unsigned NE) {
  return PoleGridGreensFunction(tb, Nk, Form{kPlain, kSizeMessage, false, &Sigma, 1, nullptr}, G, Emin, Emax,
                                NE);
}

// Sigma has the size of one cell, NFermion, whatever nsite is: it acts in every cell alike, and
// only G grows with the number of sites.
int TightBindingHamiltonianPlusSelfEnergyMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                     unsigned nsite, const int* sites,
                                                                     BlockListOfPoles Sigma,
                                                                     BlockListOfPoles* G, double Emin,
                                                                     double Emax, unsigned NE) {
  return PoleGridGreensFunction(tb, Nk, Form{kPlain, kSizeMessageMultiSite, false, &Sigma, nsite, sites}, G,
                                Emin, Emax, NE);
}

// Sigma and G have blocks of 2 NFermion, all orbitals of one spin before those of the other. The
// model itself has no spin, so only Sigma can split or mix the two.
int TightBindingHamiltonianAddSpinPlusSelfEnergyToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                   BlockListOfPoles Sigma,
                                                                   BlockListOfPoles* G, double Emin,
                                                                   double Emax, unsigned NE) {
  return PoleGridGreensFunction(tb, Nk, Form{kSpin, kSizeMessageSpin, true, &Sigma, 1, nullptr}, G, Emin,
                                Emax, NE);
}

// Spin runs inside a site, so an element of G has index s 2 NFermion + spin NFermion + orbital.
// For NFermion = 3, orbital 2 of the second spin on site 1 is 6 + 3 + 2 = 11.
int TightBindingHamiltonianAddSpinPlusSelfEnergyMultiSiteToBlockListOfPoles(TightBindingDef tb, int* Nk,
                                                                            unsigned nsite, const int* sites,
                                                                            BlockListOfPoles Sigma,
                                                                            BlockListOfPoles* G, double Emin,
                                                                            double Emax, unsigned NE) {
  return PoleGridGreensFunction(
      tb, Nk, Form{kSpinMultiSite, kSizeMessageSpinMultiSite, true, &Sigma, nsite, sites}, G, Emin, Emax, NE);
}
