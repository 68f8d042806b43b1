// Resonant two-step spectra by dense diagonalisation of both Hamiltonians.
#include "spectra/ResonantSpectraDense.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "greens/ListOfPoles.h"
#include "kernels/OperatorMatrix.h"
#include "kernels/OperatorPsi.h"
#include "spectra/ResonantGrid.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/SpectraFromGreens.h"

namespace {

const char kName[] = "ResonantSpectraDense";

using Compact = Owned<CompactMatrixType, FreeCompactMatrix>;

// Element (r, c) of a complex compact matrix as a pair.
double* Pair(const CompactMatrixType& m, size_t r, size_t c) {
  // Row-major with two doubles per element: for Nj = 5, element (1, 2) starts at double 2 * (1 * 5
  // + 2) = 14. On a matrix stored as real this would address the wrong place.
  return static_cast<double*>(m.Data) + 2 * (r * m.Nj + c);
}

// Size and kind are set first because InitCompactMatrix gets nothing but the record to allocate
// from.
int InitComplex(CompactMatrixType* m, unsigned Ni, unsigned Nj) {
  m->Ni = Ni;
  m->Nj = Nj;
  m->IsComplex = 1;
  return InitCompactMatrix(m);
}

// Row c of A = the coefficients of phi on basis1's determinants (index = element number - 1);
// determinants outside basis1 are dropped.
void FillRow(const WaveFunctionType& phi, const WaveFunctionType& basis1, CompactMatrixType* A, size_t c) {
  // Determinants are numbered from 1, and a lookup result of 0 means not found, hence the at - 1
  // for the column. Values are added to what the row holds, so A has to start zeroed.
  for (uint32_t k = 1; k <= phi.N; ++k) {
    const uint32_t at = WaveFunctionIndexDet(basis1, WaveFunctionDet(phi, k));
    if (at == 0) continue;
    double* x = Pair(*A, c, at - 1);
    x[0] += WaveFunctionRe(phi, k);
    // A real function has no imaginary parts to read; that half of the element then stays as it
    // was.
    if (phi.QComplex) x[1] += WaveFunctionIm(phi, k);
  }
}

// Determinants are looked up by their packed words, which can only be compared when mode counts
// and word length agree.
bool SameModes(const WaveFunctionType& a, const WaveFunctionType& b) {
  return a.NFermion == b.NFermion && a.NBoson == b.NBoson && a.NWord == b.NWord;
}

}  // namespace

// Diagonalises H1 and H2 once and turns T1 and T2 into matrices between eigenstates. Each incident
// energy then costs only a scaling by energy denominators and one matrix product per emission
// operator, and the squared amplitudes become the weights of poles at the eigenvalues of H2.
int ResonantSpectraDense(WaveFunctionType* basis1, WaveFunctionType* basis2, OperatorType H1, OperatorType H2,
                         const OperatorType* T1, unsigned nT1, const OperatorType* T2, unsigned nT2,
                         const WaveFunctionType* psi, unsigned npsi, SpectraType** spectra, double E0_1,
                         double E0_2, ConvergenceSettingsType* settings) {
  VerbosityPrintf(0x1, "Start of ResonantSpectra using Dense Methods\n");
  if (spectra == nullptr || settings == nullptr)
    return FailureIn(1, kName, "no place for the results or no settings");
  *spectra = nullptr;
  if (basis1 == nullptr || basis2 == nullptr || basis1->N == 0 || basis2->N == 0)
    return FailureIn(1, kName, "both bases must hold determinants");
  if (nT1 == 0 || T1 == nullptr || nT2 == 0 || T2 == nullptr || npsi == 0 || psi == nullptr)
    return FailureIn(1, kName, "no absorption operators, emission operators or initial states");
  for (unsigned p = 0; p < npsi; ++p) {
    if (!SameModes(psi[p], *basis1))
      return FailureIn(1, kName, "initial state %u has other modes than basis1", p);
  }
  ConvergenceSettingsType& s = *settings;
  // Column c stands for the pair p = c / nT1, u = c % nT1: with nT1 = 3, column 7 is state 2 with
  // absorption operator 1.
  const unsigned ncol = nT1 * npsi;
  const unsigned N1 = basis1->N, N2 = basis2->N;

  // Energy references per initial state.
  std::vector<double> E1(npsi), E2(npsi);
  for (unsigned p = 0; p < npsi; ++p) {
    E1[p] = E0_1 == kResonantUnset ? ResonantEnergyReference(H1, psi[p]) : E0_1;
    E2[p] = E0_2 == kResonantUnset ? ResonantEnergyReference(H2, psi[p]) : E0_2;
    // Has to be caught here, since fmin and fmax below skip a NaN and would hide it.
    if (!std::isfinite(E1[p]) || !std::isfinite(E2[p]))
      return FailureIn(1, kName, "the energy references of initial state %u cannot be computed", p);
  }
  // One window serves all states, so it is settled from the lowest and highest reference among
  // them.
  double E1min = E1[0], E1max = E1[0], E2min = E2[0], E2max = E2[0];
  for (unsigned p = 1; p < npsi; ++p) {
    E1min = std::fmin(E1min, E1[p]);
    E1max = std::fmax(E1max, E1[p]);
    E2min = std::fmin(E2min, E2[p]);
    E2max = std::fmax(E2max, E2[p]);
  }

  // Absorption matrix: row p nT1 + u holds T1[u]|psi_p> on basis1.
  Compact A;
  if (InitComplex(A.get(), ncol, N1) != 0) return Failure(1, "InitCompactMatrix failed in %s\n", kName);
  for (unsigned p = 0; p < npsi; ++p) {
    for (unsigned u = 0; u < nT1; ++u) {
      WaveFunctionType phi{};
      const int status = s.Restrictions1.count != 0
                             ? OperatorPsiRestricted(T1[u], psi[p], &phi, s.Restrictions1)
                             : OperatorPsi(T1[u], psi[p], &phi);
      if (status != 0) return Failure(1, "OperatorPsi(T1) failed in %s\n", kName);
      // Kept in a variable so that phi is freed on both outcomes before the refusal returns.
      const bool fits = SameModes(phi, *basis1);
      if (fits) FillRow(phi, *basis1, A.get(), size_t(p) * nT1 + u);
      WaveFunctionFree(&phi);
      if (!fits) return FailureIn(1, kName, "absorption operator %u leads to other modes than basis1", u);
    }
  }

  // Both Hamiltonians in their bases and their eigen-decompositions.
  Compact H1m, H2m, V1, V2;
  std::vector<double> e1, e2;
  try {
    e1.resize(N1);
    e2.resize(N2);
  } catch (const std::bad_alloc&) {
    return Failure(1, "Allocation of the eigenvalues failed in %s\n", kName);
  }
  if (OperatorToDeterminantMatrix(H1, *basis1, H1m.get()) != 0 ||
      OperatorToDeterminantMatrix(H2, *basis2, H2m.get()) != 0)
    return Failure(1, "OperatorToDeterminantMatrix failed in %s\n", kName);
  if (CompactMatrixEigensystem(H1m.get(), V1.get(), e1.data()) != 0 ||
      CompactMatrixEigensystem(H2m.get(), V2.get(), e2.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in %s\n", kName);
  // Only the eigenvectors and eigenvalues are needed from here on, so the memory goes back early.
  // The owners release the matrices again at scope end, which must therefore be harmless after
  // this.
  FreeCompactMatrix(H1m.get());
  FreeCompactMatrix(H2m.get());

  // C1[k][c] = <phi_k|T1_u|psi_p>; M_t[m][k] = <chi_m|T2_t|phi_k>.
  Compact C1;
  // The eigenvectors are the rows of V1, so conjugating without transposing gives the bras; A is
  // transposed because it holds one T1|psi> per row.
  if (CompactMatrixMultiply('*', 'T', V1.get(), A.get(), C1.get()) != 0)
    return Failure(1, "CompactMatrixMultiply failed in %s\n", kName);
  // The resonance loop reads C1 through Pair, which needs complex storage.
  if (MakeCompactRealMatrixComplex(C1.get()) != 0) return Failure(1, "CompactMatrix failed in %s\n", kName);
  // These matrices do not depend on the incident energy, so they are made once, outside the energy
  // loop.
  std::vector<Compact> M(nT2);
  for (unsigned t = 0; t < nT2; ++t) {
    Compact B;
    if (OperatorToDeterminantMatrix2(T2[t], *basis2, *basis1, B.get()) != 0)
      return Failure(1, "OperatorToDeterminantMatrix2 failed in %s\n", kName);
    if (CompactMatrixMultiply3('*', 'N', 'T', V2.get(), B.get(), V1.get(), M[t].get()) != 0)
      return Failure(1, "CompactMatrixMultiply3 failed in %s\n", kName);
  }

  const ResonantStep incident = ResonantIncidentStep(settings);
  const ResonantStep loss = ResonantLossStep(settings);
  // The first and last eigenvalue are taken as the lowest and highest, which relies on e1 and e2
  // being in ascending order.
  ResonantSettleWindow(incident, e1.front(), e1.back(), E1min, E1max);
  if (ResonantSettleGrid(incident, kName) != 0) return 1;
  ResonantSettleWindow(loss, e2.front(), e2.back(), E2min, E2max);
  if (ResonantSettleGrid(loss, kName) != 0) return 1;

  // Only valid after the grids are settled, as NE1 may have been unset until then. NE1 counts
  // intervals, so there is one more point than that.
  const size_t perStep = size_t(s.NE1) + 1;
  const size_t count = perStep * nT2 * ncol;
  if (ResonantSpectraFit(double(count), s, kName) != 0) return 1;
  // Zeroed memory is needed because Release below may pass records to SpectrumFree that were never
  // filled.
  SpectraType* out = static_cast<SpectraType*>(std::calloc(count, sizeof(SpectraType)));
  if (out == nullptr) return Failure(1, "malloc of the spectra failed in %s\n", kName);
  // Works through the address of out, so setting out to null at the end is enough to keep the
  // results.
  struct Release {
    SpectraType** out;
    size_t count;
    ~Release() { FreeResonantSpectra(*out, count); }
  } release{&out, count};

  Compact R, X;
  std::vector<double> W;
  try {
    // Holds the N2 weights of a column next to each other, so a pole list can point at one
    // column's run without copying.
    W.resize(size_t(ncol) * N2);
  } catch (const std::bad_alloc&) {
    return Failure(1, "Allocation of the weights failed in %s\n", kName);
  }
  // Allocated once and reused: R is overwritten for every incident energy, X for every emission
  // operator.
  if (InitComplex(R.get(), N1, ncol) != 0 || InitComplex(X.get(), N2, ncol) != 0)
    return Failure(1, "InitCompactMatrix failed in %s\n", kName);
  // Gamma1 is a full width at half maximum; the denominator takes half of it.
  const double g = s.Gamma1 / 2;
  for (size_t i = 0; i < perStep; ++i) {
    const double w = ResonantIncidentEnergy(s, i);
    // R[k][c] = C1[k][c] / (w - e1_k + E1_p + i Gamma1/2).
    for (unsigned k = 0; k < N1; ++k) {
      for (unsigned c = 0; c < ncol; ++c) {
        // Distance from resonance. With E1_p = -10, e1_k = -7 and w = 3 it is 0; for g = 0.5 and a
        // = (1, 0) the lines below then give den = 0.25 and r = (0, -2).
        const double x = w - e1[k] + E1[c / nT1];
        const double den = x * x + g * g;
        const double* a = Pair(*C1, k, c);
        double* r = Pair(*R, k, c);
        r[0] = (a[0] * x + a[1] * g) / den;
        r[1] = (a[1] * x - a[0] * g) / den;
      }
    }
    for (unsigned t = 0; t < nT2; ++t) {
      // The product sums over all intermediate states k before anything is squared, so their
      // amplitudes interfere; squaring per k would lose that.
      if (CompactMatrixMultiplyPreAllocated('N', 'N', M[t].get(), R.get(), X.get()) != 0)
        return Failure(1, "CompactMatrixMultiply failed in %s\n", kName);
      // W[c][m] = |<chi_m|T2_t G1(w) T1_u|psi_p>|^2, one pole list per column.
      for (unsigned m = 0; m < N2; ++m) {
        for (unsigned c = 0; c < ncol; ++c) {
          const double* x = Pair(*X, m, c);
          W[size_t(c) * N2 + m] = x[0] * x[0] + x[1] * x[1];
        }
      }
      for (unsigned c = 0; c < ncol; ++c) {
        const unsigned p = c / nT1, u = c % nT1;
        // State runs slowest, then T1, T2 and incident energy. With nT1 = 2, nT2 = 3 and perStep =
        // 101, p = 1, u = 0, t = 1, i = 5 give ((1 * 2 + 0) * 3 + 1) * 101 + 5 = 712.
        SpectraType& sp = out[((size_t(p) * nT1 + u) * nT2 + t) * perStep + i];
        std::snprintf(sp.Name, sizeof sp.Name, "Spectrum wres %i/%i T2 %i/%i T1 %i/%i psi %i/%i",
                      static_cast<int>(i), static_cast<int>(s.NE1), static_cast<int>(t),
                      static_cast<int>(nT2), static_cast<int>(u), static_cast<int>(nT1), static_cast<int>(p),
                      static_cast<int>(npsi));
        // Pole range as energy loss, measured from this state's own reference, so the same
        // eigenvalues give different ranges for different states.
        sp.EminPole = e2.front() - E2[p];
        sp.EmaxPole = e2.back() - E2[p];
        if (ResonantAllocateSpectrum(s, i, &sp, kName) != 0) return 1;
        // The final states as poles at e2_m seen from E2_p; the list only borrows the arrays.
        ListOfPoles poles;
        poles.N = N2;
        poles.a = e2.data();
        poles.b = W.data() + size_t(c) * N2;
        // With E2[p] as the origin, the pole of final state m appears at the loss e2_m - E2_p.
        if (ListOfPolesToSpectrum(E2[p], poles, &sp) != 0)
          return Failure(1, "ListOfPolesToSpectrum failed in %s\n", kName);
      }
    }
  }
  *spectra = out;
  // Without this the guard would free the array just handed to the caller.
  out = nullptr;
  return 0;
}
