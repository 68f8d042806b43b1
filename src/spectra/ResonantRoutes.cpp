// Route choice and gathering of the resonant spectra and the fluorescence yield over lists.
#include "spectra/ResonantRoutes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/OperatorPsi.h"
#include "kernels/PsiOperatorPsi.h"
#include "spectra/FluorescenceYield.h"
#include "spectra/ResonantSpectra.h"
#include "spectra/ResonantSpectraDense.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// A restriction with count 0 means none is set, so callers can pass either kind of record and get
// the matching kernel.
int Apply(const OperatorType& O, const WaveFunctionType& psi, const DeterminantRestrictionType& r,
          WaveFunctionType* out) {
  if (r.count > 0) return OperatorPsiRestricted(O, psi, out, r);
  return OperatorPsi(O, psi, out);
}

// Builds the dense bases; false as soon as a function grows too large or a step fails. The
// functions made are left in the outputs for the caller to free.
bool BuildDenseBases(const OperatorType& H1, const OperatorType& H2,
                     const std::vector<const OperatorType*>& T1, const std::vector<const OperatorType*>& T2,
                     const std::vector<const WaveFunctionType*>& psi, const ConvergenceSettingsType& s,
                     bool forceDense, WaveFunctionType* V1, WaveFunctionType* V2) {
  // The comparison is strict: with DenseBorder 1000, a function of 1000 determinants still passes
  // and one of 1001 does not. With forceDense set the size limit is off altogether.
  auto tooLarge = [&](const WaveFunctionType& f) { return !forceDense && f.N > s.DenseBorder; };
  WaveFunctionType U{};
  // Covers the early returns. On the normal path U is freed by hand below and again here, so
  // WaveFunctionFree has to leave a function that can be freed a second time.
  struct Holder {
    WaveFunctionType* f;
    ~Holder() { WaveFunctionFree(f); }
  } holdU{&U};
  if (WaveFunctionCopy(*psi[0], &U) != 0 || tooLarge(U)) return false;
  // One basis has to serve all the initial states, so their determinants are united, and the size
  // is tested after each addition to stop as early as possible.
  for (size_t m = 1; m < psi.size(); ++m)
    if (WaveFunctionAddUnionBasis(&U, *psi[m]) != 0 || tooLarge(U)) return false;
  // Closure of f under the operator O within r.
  auto applyInto = [&](const OperatorType& O, const WaveFunctionType& from,
                       const DeterminantRestrictionType& r, WaveFunctionType* into, bool first) {
    // The first operator writes straight into the still empty output; later ones go through a
    // temporary image whose determinants are added to what is there.
    if (first) return Apply(O, from, r, into) == 0 && !tooLarge(*into);
    WaveFunctionType image{};
    const bool ok = Apply(O, from, r, &image) == 0 && WaveFunctionAddUnionBasis(into, image) == 0;
    // Freed before the outcome is looked at, so a failed union does not leak the image.
    WaveFunctionFree(&image);
    return ok && !tooLarge(*into);
  };
  // Applies H again and again, with the image replacing f each time, until an application leaves
  // the number of determinants unchanged. Counts of 10, 40, 60, 60 mean three applications.
  auto close = [&](const OperatorType& H, const DeterminantRestrictionType& r, WaveFunctionType* f) {
    for (;;) {
      const uint32_t before = f->N;
      WaveFunctionType next{};
      if (Apply(H, *f, r, &next) != 0) return false;
      // The struct assignment below hands the arrays of next to f, so the old ones must go first
      // and next must not be freed.
      WaveFunctionFree(f);
      *f = next;
      if (tooLarge(*f)) return false;
      // Without this the coefficients would scale with powers of H over many rounds and could
      // overflow or vanish.
      WaveFunctionNormalize(f);
      if (f->N == before) return true;
    }
  };
  for (size_t u = 0; u < T1.size(); ++u)
    if (!applyInto(*T1[u], U, s.Restrictions1, V1, u == 0)) return false;
  // The closure below can need much memory, and U has served its purpose once V1 spans its images.
  WaveFunctionFree(&U);
  WaveFunctionNormalize(V1);
  if (V1->N > 0 && !close(H1, s.Restrictions1, V1)) return false;
  for (size_t t = 0; t < T2.size(); ++t)
    if (!applyInto(*T2[t], *V1, s.Restrictions2, V2, t == 0)) return false;
  WaveFunctionNormalize(V2);
  if (V2->N == 0) return true;
  return close(H2, s.Restrictions2, V2);
}

}  // namespace

bool ResonantDenseBases(const OperatorType& H1, const OperatorType& H2,
                        const std::vector<const OperatorType*>& T1,
                        const std::vector<const OperatorType*>& T2,
                        const std::vector<const WaveFunctionType*>& psi,
                        const ConvergenceSettingsType& settings, bool forceDense, WaveFunctionType* basis1,
                        WaveFunctionType* basis2) {
  *basis1 = WaveFunctionType{};
  *basis2 = WaveFunctionType{};
  // BuildDenseBases reads psi[0] unconditionally, so an empty list has to be turned away here.
  if (psi.empty() || T1.empty() || T2.empty()) return false;
  if (BuildDenseBases(H1, H2, T1, T2, psi, settings, forceDense, basis1, basis2)) return true;
  // A failed build leaves whatever it had made in the outputs; freeing it here keeps the promise
  // that false means both are empty.
  WaveFunctionFree(basis1);
  WaveFunctionFree(basis2);
  return false;
}

int ResonantSpectraAll(const OperatorType& H1, const OperatorType& H2,
                       const std::vector<const OperatorType*>& T1, const std::vector<const OperatorType*>& T2,
                       const std::vector<const WaveFunctionType*>& psi, ConvergenceSettingsType* settings,
                       double E0_1, double E0_2, bool forceDense, std::vector<SpectraType>* out,
                       bool* dense) {
  *dense = false;
  // Entries before this index belong to earlier calls, so a failure may only drop what comes after
  // it.
  const size_t start = out->size();
  auto dropNew = [&] {
    for (size_t k = start; k < out->size(); ++k) SpectrumFree(&(*out)[k]);
    out->resize(start);
  };
  // The drivers want contiguous arrays, not lists of pointers. These are plain copies of the
  // records, and nothing here frees them; the caller's originals stay the owners.
  std::vector<OperatorType> T1v, T2v;
  std::vector<WaveFunctionType> psiv;
  for (const OperatorType* t : T1) T1v.push_back(*t);
  for (const OperatorType* t : T2) T2v.push_back(*t);
  for (const WaveFunctionType* p : psi) psiv.push_back(*p);
  // A cheap first test on one state only, which needs a non-empty psi. The union of states and all
  // later functions are measured while the bases are built, and a false from there falls through
  // to the Lanczos loop.
  if (forceDense || psi[0]->N <= settings->DenseBorder) {
    WaveFunctionType V1{}, V2{};
    if (ResonantDenseBases(H1, H2, T1, T2, psi, *settings, forceDense, &V1, &V2)) {
      SpectraType* spectra = nullptr;
      const int status = ResonantSpectraDense(&V1, &V2, H1, H2, T1v.data(), (unsigned)T1v.size(), T2v.data(),
                                              (unsigned)T2v.size(), psiv.data(), (unsigned)psiv.size(),
                                              &spectra, E0_1, E0_2, settings);
      WaveFunctionFree(&V1);
      WaveFunctionFree(&V2);
      // Once the bases exist, a failing dense driver is final and the Lanczos route is not tried.
      // This includes empty bases, which the driver refuses.
      if (status != 0) return 1;
      // NE1 is read after the driver has settled it. Two T1, one T2, one state and NE1 = 100 give
      // 2 * 1 * 1 * 101 = 202 records.
      const size_t n = T1.size() * T2.size() * psi.size() * (settings->NE1 + size_t{1});
      out->insert(out->end(), spectra, spectra + n);
      std::free(spectra);  // the records now live in *out
      *dense = true;
      return 0;
    }
  }
  // State outermost, then T1, then T2 and incident energy inside each run: the same record order
  // as the dense route produces.
  for (size_t m = 0; m < psi.size(); ++m) {
    for (size_t u = 0; u < T1.size(); ++u) {
      // Each run settles unset windows in its own copy; sharing one record would force the first
      // run's window on all the others. NE1 must therefore be taken from the copy afterwards.
      ConvergenceSettingsType copy = *settings;
      TriDiagonalMatrixType* chains = nullptr;
      SpectraType* spectra = nullptr;
      if (ResonantSpectra(H1, H2, *T1[u], T2v.data(), (unsigned)T2v.size(), *psi[m], &chains, &spectra, E0_1,
                          E0_2, &copy) != 0) {
        dropNew();
        return 1;
      }
      const size_t n = (copy.NE1 + size_t{1}) * T2.size();
      FreeResonantChains(chains, n);
      for (size_t k = 0; k < n; ++k) {
        SpectraType& sp = spectra[k];
        const size_t len = std::strlen(sp.Name);
        // The room left is at least one byte for the terminator, so a long name is cut short and
        // never overruns. The indices count from 0, as in " T1 0/2 psi 0/1".
        std::snprintf(sp.Name + len, sizeof sp.Name - len, " T1 %i/%i psi %i/%i", (int)u, (int)T1.size(),
                      (int)m, (int)psi.size());
        out->push_back(sp);
      }
      std::free(spectra);
    }
  }
  return 0;
}

int FluorescenceYieldAll(const OperatorType& H, const std::vector<const OperatorType*>& T1,
                         const std::vector<const OperatorType*>& T2,
                         const std::vector<const WaveFunctionType*>& psi,
                         const ConvergenceSettingsType& settings, SpectraType* spectra) {
  const size_t nT1 = T1.size(), nT2 = T2.size(), nPsi = psi.size();
  std::vector<double> shift(nPsi);
  // This expectation value is not divided by the norm, unlike ResonantEnergyReference, so it
  // equals the state's energy only for a normalised psi.
  for (size_t l = 0; l < nPsi; ++l) shift[l] = PsiHermitianOperatorPsi(H, *psi[l]);
  std::vector<OperatorType> T2v;
  for (const OperatorType* t : T2) T2v.push_back(*t);
  for (size_t k = 0; k < nT1; ++k) {
    for (size_t l = 0; l < nPsi; ++l) {
      // Start of the block of nT2 records for this pair: with nPsi = 3 and nT2 = 2, k = 1 and l =
      // 2 give (1 * 3 + 2) * 2 = 10, so records 10 and 11.
      const size_t idx = (k * nPsi + l) * nT2;
      // For l = 0 this is the same record as sp, which is why the window then has to come from the
      // settings. Later states read what the driver left there and so share one energy window.
      const SpectraType& first = spectra[k * nPsi * nT2];
      SpectraType& sp = spectra[idx];
      sp.NE = settings.NE;
      sp.Emin = l == 0 ? settings.Emin : first.Emin;
      sp.Emax = l == 0 ? settings.Emax : first.Emax;
      sp.Gamma = settings.Gamma;
      if (FluorescenceYieldRestricted(H, settings.Restrictions, *T1[k], T2v.data(), (unsigned)nT2, *psi[l],
                                      shift[l], settings.Epsilon, settings.NTri, &sp) != 0) {
        // Only the completed blocks are released; the driver must leave the records of its own
        // failed block without values.
        for (size_t j = 0; j < idx; ++j) SpectrumFree(&spectra[j]);
        return 1;
      }
    }
  }
  return 0;
}
