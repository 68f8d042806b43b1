// Block Green's functions on an energy grid: broadened pole sums, chains evaluated point by point,
// natural-impurity-orbital forms as the sum of their chains, and stick spectra of pole lists and
// dense Hermitian matrices.
#include "spectra/SpectraFromBlocks.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CompactMatrixEigen.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "core/ParallelWork.h"
#include "core/ToeplitzProduct.h"
#include "greens/BlockEvaluation.h"

namespace {

// Turns a stick of weight w into the spectral value -pi w / dE in Sticks::Finish.
constexpr double kPi = 3.14159265358979323846;

// Releases what the records hold, not the array of records, which belongs to the caller.
void FreeSpectra(SpectraType* spectra, size_t count) {
  for (size_t k = 0; k < count; ++k) SpectrumFree(&spectra[k]);
}

// The grid of the first record, then count records allocated from it. name null keeps the
// template's name and ResonantEnergy.
int SetUpGrid(SpectraType* spectra, size_t count, double Emin, double Emax, uint32_t NE, double Gamma,
              const char* name, size_t nameSize, const char* who) {
  // Tested before anything is written, because the spacing below divides by NE.
  if (NE == 0) return Failure(1, "Error in %s: a grid of NE = 0 steps has no spacing\n", who);
  SpectraType& first = spectra[0];
  first.Emin = Emin;
  first.Emax = Emax;
  first.NE = NE;
  first.dE = (Emax - Emin) / NE;
  first.EminPole = Emin;
  first.EmaxPole = Emax;
  first.Gamma = Gamma;
  if (name != nullptr) {
    // The length is bounded by nameSize, so a name that fills its array without a terminating zero
    // is not read past its end; snprintf cuts it to fit the record.
    std::snprintf(first.Name, sizeof first.Name, "%.*s", static_cast<int>(strnlen(name, nameSize)), name);
    first.ResonantEnergy = std::nan("");
  }
  // Clears the pointers before the record serves as template. Arrays the caller's first record
  // still held are not released here.
  first.Re = first.Im = nullptr;
  // The template has to be a separate copy, since the first allocation writes to spectra[0]
  // itself.
  const SpectraType templ = first;
  for (size_t k = 0; k < count; ++k) {
    if (SpectrumAllocate(templ, &spectra[k]) != 0) {
      // Undoes the k allocations that succeeded, so a failure leaves no arrays behind for the
      // caller to free.
      FreeSpectra(spectra, k);
      return Failure(1, "SpectrumAllocate failed in %s\n", who);
    }
  }
  return 0;
}

// The grid point of a pole: its weight shared between points p and p + 1.
void Place(double e, const SpectraType& s, uint32_t* p, double* f) {
  // Poles outside the grid are put with full weight on the nearest end point, so the total weight
  // is kept. The fraction 0 also tells AddPole not to touch a neighbour.
  if (e <= s.Emin) {
    *p = 0;
    *f = 0;
  } else if (e >= s.Emax) {
    *p = s.NE;
    *f = 0;
  } else {
    // With Emin = 0, dE = 0.5 and e = 1.2, x is 2.4: p becomes 2 and f 0.4, so point 2 gets 0.6 of
    // the weight and point 3 gets 0.4.
    const double x = (e - s.Emin) / s.dE;
    *p = static_cast<uint32_t>(x);
    *f = x - *p;
    if (*p >= s.NE) {  // rounding just below Emax
      *p = s.NE;
      *f = 0;
    }
  }
}

// Sticks of weight W(j) (complex: re, im) at energy e placed into the temporaries: a real weight
// lowers Im, a complex one a + i c lowers Im by a and raises Re by c.
struct Sticks {
  // One row of points values per matrix component j, starting at j * points; points is NE + 1.
  size_t count;
  uint32_t points;
  std::vector<double> re, im;  // count x points
  Sticks(size_t c, uint32_t n) : count(c), points(n), re(c * n), im(c * n) {}
  // The signs follow from (a + i c) times -i pi delta, which is pi c - i pi a; the factor pi / dE
  // is left to Finish.
  void Add(size_t j, uint32_t p, double share, double a, double c) {
    im[j * points + p] -= share * a;
    re[j * points + p] += share * c;
  }
  void AddPole(size_t j, uint32_t p, double f, double a, double c) {
    Add(j, p, 1 - f, a, c);
    // At the last grid point f is 0, and skipping the second share then keeps p + 1 from running
    // into the next component's row.
    if (f != 0) Add(j, p + 1, f, a, c);
  }
  // Re and Im of the output from the delta functions and their principal-value partners.
  void Finish(SpectraType* spectra, double dE) {
    std::vector<double> hi(points), hr(points);
    // A unit stick on one point stands for a delta function of height 1 / dE. With dE = 0.1 a real
    // unit weight on a grid point gives Im = -31.4 there.
    const double scale = kPi / dE;
    for (size_t j = 0; j < count; ++j) {
      SpectraType& s = spectra[j];
      const double* tr = &re[j * points];
      const double* ti = &im[j * points];
      DiscreteHilbertTransform(points, ti, tr, hi.data(), hr.data());
      // Finish assigns rather than adds, so a constant term has to be added by the caller
      // afterwards.
      for (uint32_t i = 0; i < points; ++i) s.Re[i] = (-hi[i] + tr[i]) * scale;
      for (uint32_t i = 0; i < points; ++i) s.Im[i] = (hr[i] + ti[i]) * scale;
    }
  }
};

// The levels that couple to level 1: those before the first B block (past B0) that is exactly
// zero. Deeper levels reach the evaluation only through B X B^H, which is then zero for every
// finite X, so evaluating without them gives the same values; a chain whose Krylov space
// closed early is left with many such levels.
uint32_t CoupledLevels(const BlockTriDiagonalMatrixType& M) {
  // The test is for exact zeros, so a merely small block still counts as coupling. With N = 5 and
  // block 3 the first zero one, the result is 3 and levels 0 to 2 remain.
  const size_t doubles = BlockTriDiagonalBlockDoubles(M);
  for (uint32_t k = 1; k < M.N; ++k) {
    const double* B = BlockTriDiagonalBBlock(M, k);
    bool zero = true;
    for (size_t i = 0; i < doubles && zero; ++i) zero = B[i] == 0;
    if (zero) return k;
  }
  return M.N;
}

}  // namespace

// Each grid point is computed independently as a0 plus the sum of W / (x + i h) over the poles,
// with x the distance from the pole, so threads can split the grid without sharing any output
// element.
int BlockListOfPolesToSpectraWithBroadening(BlockListOfPoles P, SpectraType* spectra, double Emin,
                                            double Emax, uint32_t NE, double Gamma) {
  const size_t m = static_cast<size_t>(P.BlockSize) * P.BlockSize;
  if (SetUpGrid(spectra, m, Emin, Emax, NE, Gamma, P.name, sizeof P.name,
                "BlockListOfPolesToSpectraWithBroadening") != 0)
    return 1;
  const uint32_t n = NE + 1;
  // Gamma is a full width, so the imaginary part of the energy is half of it.
  const double h = Gamma / 2;
  const int complex = P.QComplex;
  // Estimated operations: points times poles times components, with one extra pole counted for the
  // a0 pass.
  const int64_t work = static_cast<int64_t>(n) * (P.N + 1) * static_cast<int64_t>(m);
#pragma omp parallel if (ParallelWorth(work)) default(none) shared(P, spectra) \
    firstprivate(n, h, complex, m, Emin, Emax, NE)
  {
    const uint32_t T = static_cast<uint32_t>(omp_get_num_threads());
    const uint32_t t = static_cast<uint32_t>(omp_get_thread_num());
    // Splits the points into contiguous ranges, the first extra threads taking one more. For n =
    // 10 and T = 4 the ranges start at 0, 3, 6 and 8 and the last ends at 10.
    const uint32_t share = n / T, extra = n % T;
    const uint32_t begin = t * share + (t < extra ? t : extra);
    const uint32_t end = begin + share + (t < extra ? 1 : 0);
    for (uint32_t i = begin; i < end; ++i) {
      // Computed from i alone, not by repeated addition, so the energies do not depend on how the
      // points are divided among threads.
      const double E = (static_cast<double>(i) / NE) * (Emax - Emin) + Emin;
      for (size_t j = 0; j < m; ++j) {
        // Assigning a0 starts the sum, so the loop over poles below can simply add to it.
        spectra[j].Re[i] = complex ? P.a0[2 * j] : P.a0[j];
        spectra[j].Im[i] = complex ? P.a0[2 * j + 1] : 0;
      }
      for (size_t l = 0; l < P.N; ++l) {
        const double x = E - BlockListOfPolesEnergy(P, l);
        // From 1 / (x + i h) = (x - i h) / D. A real weight 1 with h = 0.1 gives Re = 0 and Im =
        // -10 at x = 0.
        const double D = x * x + h * h;
        const double* w = BlockListOfPolesWeight(P, l);
        for (size_t j = 0; j < m; ++j) {
          if (complex) {
            // (p + i q)(x - i h) has real part p x + q h and imaginary part q x - p h.
            const double p = w[2 * j], q = w[2 * j + 1];
            spectra[j].Re[i] += (p * x + q * h) / D;
            spectra[j].Im[i] += (q * x - p * h) / D;
          } else {
            spectra[j].Re[i] += w[j] * x / D;
            spectra[j].Im[i] -= w[j] * h / D;
          }
        }
      }
    }
  }
  return 0;
}

// Evaluates the chain once per grid point into one reused matrix and spreads its b x b elements
// over the spectra. On failure the spectra are released before returning 1.
int BlockTriDiagonalMatrixToSpectra(double shift, const BlockTriDiagonalMatrixType* M, SpectraType* spectra,
                                    double Emin, double Emax, uint32_t NE, double Gamma) {
  const char* who = "BlockTriDiagonalMatrixToSpectra";
  const uint32_t b = M->BlockSize;
  const size_t m = static_cast<size_t>(b) * b;
  if (SetUpGrid(spectra, m, Emin, Emax, NE, Gamma, M->name, sizeof M->name, who) != 0) return 1;
  Owned<CompactMatrixType, FreeCompactMatrix> X;
  // The result is complex even for a real chain, because the energy has an imaginary part.
  X->Ni = X->Nj = b;
  X->IsComplex = 1;
  if (InitCompactMatrix(X.get()) != 0) {
    FreeSpectra(spectra, m);
    return Failure(1, "InitCompactMatrix failed in %s\n", who);
  }
  const double dE = spectra[0].dE;
  // The shorter N is set on a copy, so the caller's chain keeps its own level count.
  BlockTriDiagonalMatrixType coupled = *M;
  coupled.N = CoupledLevels(*M);
  for (uint32_t i = 0; i <= NE; ++i) {
    // The shift moves only the energy at which the chain is evaluated; the stored grid still runs
    // from Emin to Emax.
    if (BlockTriDiagonalMatrixValueInto(&coupled, X.get(), Emin + i * dE + shift, Gamma / 2) != 0) {
      FreeSpectra(spectra, m);
      return Failure(1, "EvaluateBlockTriDiagonalMatrix failed in %s at grid point %u\n", who, i);
    }
    const double* x = static_cast<const double*>(X->Data);
    // Real and imaginary parts are interleaved, so element j of X sits at 2j and 2j + 1 and goes
    // to spectrum j in storage order.
    for (size_t j = 0; j < m; ++j) {
      spectra[j].Re[i] = x[2 * j];
      spectra[j].Im[i] = x[2 * j + 1];
    }
  }
  return 0;
}

// Evaluates the val and con chains separately on the same grid and adds them point by point; the
// two sets of temporaries are released here.
int BlockNaturalImpurityOrbitalToSpectra(const BlockNaturalImpurityOrbitalMatrixType* F, SpectraType* spectra,
                                         double Emin, double Emax, uint32_t NE, double Gamma) {
  const char* who = "BlockNaturalImpurityOrbitalToSpectra";
  const size_t m = static_cast<size_t>(F->BlockSize) * F->BlockSize;
  // At least one record is kept even for m = 0, since SetUpGrid writes to the first record
  // whatever the count.
  std::vector<SpectraType> val(m ? m : 1, spectra[0]), con(m ? m : 1, spectra[0]);
  if (BlockTriDiagonalMatrixToSpectra(0, &F->val, val.data(), Emin, Emax, NE, Gamma) != 0)
    return Failure(1, "BlockTriDiagonalMatrixToSpectra failed in %s\n", who);
  // When the first chain fails it has already released its own spectra; when this one fails, only
  // those of val remain to be freed.
  if (BlockTriDiagonalMatrixToSpectra(0, &F->con, con.data(), Emin, Emax, NE, Gamma) != 0) {
    FreeSpectra(val.data(), m);
    return Failure(1, "BlockTriDiagonalMatrixToSpectra failed in %s\n", who);
  }
  // The null name leaves the caller's Name and ResonantEnergy in the first record, and these pass
  // to the others through the template.
  int status = SetUpGrid(spectra, m, Emin, Emax, NE, Gamma, nullptr, 0, who);
  if (status == 0)
    for (size_t j = 0; j < m; ++j)
      for (uint32_t i = 0; i <= NE; ++i) {
        spectra[j].Re[i] = val[j].Re[i] + con[j].Re[i];
        spectra[j].Im[i] = val[j].Im[i] + con[j].Im[i];
      }
  // Reached whether or not the output could be set up, so both temporaries are freed either way.
  FreeSpectra(val.data(), m);
  FreeSpectra(con.data(), m);
  return status;
}

// Zero-width counterpart of the broadened sum: poles become sticks on the grid, and Finish derives
// Re and Im from them in one pass per component.
int BlockListOfPolesToSpectra(BlockListOfPoles P, SpectraType* spectra, double Emin, double Emax,
                              uint32_t NE) {
  const size_t m = static_cast<size_t>(P.BlockSize) * P.BlockSize;
  if (SetUpGrid(spectra, m, Emin, Emax, NE, 0, P.name, sizeof P.name, "BlockListOfPolesToSpectra") != 0)
    return 1;
  const int complex = P.QComplex;
  Sticks sticks(m, NE + 1);
  for (size_t l = 0; l < P.N; ++l) {
    uint32_t p = 0;
    double f = 0;
    // The position depends on the pole's energy alone, so it is found once and used for the m
    // components.
    Place(BlockListOfPolesEnergy(P, l), spectra[0], &p, &f);
    const double* w = BlockListOfPolesWeight(P, l);
    for (size_t j = 0; j < m; ++j)
      sticks.AddPole(j, p, f, complex ? w[2 * j] : w[j], complex ? w[2 * j + 1] : 0);
  }
  sticks.Finish(spectra, spectra[0].dE);
  for (size_t j = 0; j < m; ++j)
    for (uint32_t i = 0; i <= NE; ++i) {
      // The constant a0 comes after Finish, which would overwrite it.
      spectra[j].Re[i] += complex ? P.a0[2 * j] : P.a0[j];
      if (complex) spectra[j].Im[i] += P.a0[2 * j + 1];
    }
  return 0;
}

// Gives the m x m corner of the resolvent of H as stick spectra: eigenvalue r is a pole whose
// weight is the product of two components of eigenvector r.
int CompactMatrixToSpectra(const CompactMatrixType* H, SpectraType* spectra, uint32_t m, double Emin,
                           double Emax, uint32_t NE) {
  const char* who = "CompactMatrixToSpectra";
  if (H->Ni != H->Nj)
    return Failure(1, "CompactMatrixToSpectra expects square matrix as imput Ni=%i Nj=%i\n",
                   static_cast<int>(H->Ni), static_cast<int>(H->Nj));
  if (m > H->Ni)
    return Failure(1, "CompactMatrixToSpectra want more spectra (%i) then elements in matrix Ni=Nj=%i\n",
                   static_cast<int>(m), static_cast<int>(H->Ni));
  std::vector<double> e;
  try {
    e.resize(H->Ni);
  } catch (...) {
    return Failure(1, "malloc failed in CompactMatrixToSpectra");
  }
  Owned<CompactMatrixType, FreeCompactMatrix> V;
  if (CompactMatrixEigensystem(H, V.get(), e.data()) != 0)
    return Failure(1, "CompactMatrixEigensystem failed in CompactMatrixToSpectra");
  const size_t count = static_cast<size_t>(m) * m;
  // Must precede SetUpGrid, which would write to spectra[0] even when no spectra are asked for.
  if (count == 0) return 0;
  if (SetUpGrid(spectra, count, Emin, Emax, NE, 0, nullptr, 0, who) != 0) return 1;
  // Taken from V rather than H, because it is V's data that is read below.
  const bool complex = V->IsComplex != 0;
  const double* v = static_cast<const double*>(V->Data);
  const size_t n = H->Ni;
  Sticks sticks(count, NE + 1);
  for (size_t r = 0; r < n; ++r) {
    uint32_t p = 0;
    double f = 0;
    Place(e[r], spectra[0], &p, &f);
    for (size_t j = 0; j < m; ++j)
      for (size_t k = 0; k < m; ++k) {
        // W(j, k) = v_r(j) conj(v_r(k)).
        double a, c = 0;
        if (complex) {
          // Eigenvector r occupies row r of V, so its component j is at r * n + j, doubled for
          // interleaved complex values.
          const double xr = v[2 * (r * n + j)], xi = v[2 * (r * n + j) + 1];
          const double yr = v[2 * (r * n + k)], yi = v[2 * (r * n + k) + 1];
          a = xr * yr + xi * yi;
          // For j = k this is 0 and a is the squared modulus, so diagonal spectra receive purely
          // real weights.
          c = xi * yr - xr * yi;
        } else {
          a = v[r * n + j] * v[r * n + k];
        }
        sticks.AddPole(j * m + k, p, f, a, c);
      }
  }
  sticks.Finish(spectra, spectra[0].dE);
  return 0;
}
