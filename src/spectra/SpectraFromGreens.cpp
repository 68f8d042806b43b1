// Scalar Green's functions on the grid of a spectrum, Dyson relations between spectra and the
// lattice Fourier transform of site spectra.
#include "spectra/SpectraFromGreens.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"
#include "core/ParallelWork.h"
#include "core/Timing.h"
#include "greens/GreensConversions.h"
#include "spectra/SpectraBroadening.h"

namespace {

// A spectrum without both value arrays is refused here with a message, before the caller writes to
// it. The grid numbers themselves (NE, dE, Gamma) are taken as given.
bool HasGrid(const char* who, const SpectraType* out) {
  if (out != nullptr && out->Re != nullptr && out->Im != nullptr) return true;
  return FailureIn(false, who, "the output spectrum holds no values");
}

bool HasArrays(const char* who, const void* a, const void* b) {
  if (a != nullptr && b != nullptr) return true;
  return FailureIn(false, who, "the Green's function holds no values");
}

// A Lorentzian needs a few points across its width to be represented at all.
void WarnCoarseGrid(const SpectraType& out) {
  if (std::fabs(out.dE) > 2 * out.Gamma)
    std::printf("\n\nNeed more then two points per lorenzian FWHM in order to represent a spectrum\n");
}

// Fills every grid point of out with point(E) -> (re, im), E = (Emin + i dE) + s, in one parallel
// region (the grid point first, as the chain's evaluation takes it, so that a shift small beside
// Emin is not lost to rounding before the point is reached): contiguous static runs, the first (NE+1) mod T
// threads one point more, so every point is written by one thread. A point costs about `perPoint` units of
// work (its poles); a grid whose work does not pay for the team is filled on the calling thread.
template <class Point>
void FillGridInParallel(double s, SpectraType* out, int64_t perPoint, const Point& point) {
  // NE counts intervals, so the grid has NE + 1 points and the last index written is NE.
  const uint32_t n = out->NE + 1;
  const double Emin = out->Emin, dE = out->dE;
  double* Re = out->Re;
  double* Im = out->Im;
  // The product is formed in 64 bits, since points times poles can exceed 32 bits on a large
  // problem.
  const bool parallel = ParallelWorth(int64_t(n) * perPoint);
#pragma omp parallel if (parallel) default(none) firstprivate(n, Emin, dE, s, Re, Im) shared(point)
  {
    const uint32_t T = uint32_t(omp_get_num_threads());
    const uint32_t t = uint32_t(omp_get_thread_num());
    const uint32_t share = n / T, extra = n % T;
    // The threads before t took t * share points plus one extra for each of them that is below
    // extra. With n = 10 and T = 4, share = 2 and extra = 2, so the runs are [0,3), [3,6), [6,8)
    // and [8,10).
    const uint32_t begin = t * share + (t < extra ? t : extra);
    const uint32_t end = begin + share + (t < extra ? 1 : 0);
    for (uint32_t i = begin; i < end; i++) point(Emin + i * dE + s, Re[i], Im[i]);
  }
}

}  // namespace

// Evaluates the continued fraction from the bottom level upwards, once per grid point. M.a must
// hold N + 1 values and M.b at least max(N, 1), because b[0] is read even for a chain without
// levels. M is taken by value but its arrays are neither changed nor freed.
int TriDiagonalMatrixToSpectrum(double s, TriDiagonalMatrixType M, SpectraType* out) {
  if (!HasGrid("TriDiagonalMatrixToSpectrum", out) || !HasArrays("TriDiagonalMatrixToSpectrum", M.a, M.b))
    return 1;
  WarnCoarseGrid(*out);
  const uint32_t N = M.N;
  // The levels after an exactly vanishing coupling add nothing to the function.
  const uint32_t L = TriDiagonalMatrixClosedLength(M);
  // c is the imaginary part of z, half the full width Gamma.
  const double c = 0.5 * out->Gamma;
  const double w = M.b[0] * M.b[0];
  // N stands in the conditions of both loops, so exactly one of the two fills the grid.
  for (uint32_t i = 0; i <= out->NE && N == 0; i++) {
    // No levels, no poles: only the constant part is left.
    out->Re[i] = M.a[0];
    out->Im[i] = 0;
  }
  for (uint32_t i = 0; i <= out->NE && N > 0; i++) {
    const double E = out->Emin + i * out->dE + s;
    // g = 1/(z - a[L]), then upwards g = 1/(z - a[k] - b[k]^2 g), all on (re, im) pairs.
    double d = E - M.a[L];
    double den = d * d + c * c;
    // 1/(d + ic) is (d - ic)/den, so gIm has the sign opposite to c. In the recursion below, im =
    // c - b2 * gIm therefore stays at or above c for a positive Gamma, which keeps den above zero
    // at every level.
    double gRe = d / den, gIm = -c / den;
    // k is unsigned. For L = 1 it starts at 0 and the loop ends at once; for L = 0 it wraps to the
    // largest value, and the test k < L is what stops it.
    for (uint32_t k = L - 1; k >= 1 && k < L; k--) {
      const double b2 = M.b[k] * M.b[k];
      const double re = E - M.a[k] - b2 * gRe;
      const double im = c - b2 * gIm;
      den = re * re + im * im;
      gRe = re / den;
      gIm = -im / den;
    }
    // The top coupling b[0] multiplies the finished fraction and is not part of the recursion.
    // With L = 1, a = {0, 1}, b[0] = 2 and c = 0.5, the point E = 1 has g = (0, -2) and so gives
    // Re = 0, Im = -8.
    out->Re[i] = M.a[0] + w * gRe;
    out->Im[i] = w * gIm;
  }
  // Without levels the returned function holds no weight, whatever b[0] says.
  out->ZerothMoment = N > 0 ? -w : 0.0;
  out->FirstMoment = M.a[0] - s;
  // At most five levels fit in the tails. For N = 2 the entries are TailA = a[0], a[1], a[2],
  // a[2], a[2], each less s, and TailB = b[0], b[1], 0, 0, 0.
  const uint32_t stored = N < 5 ? N : 5;
  for (uint32_t j = 0; j < stored; j++) {
    out->TailA[j] = M.a[j] - s;
    out->TailB[j] = M.b[j];
  }
  for (uint32_t j = stored; j < 5; j++) {
    out->TailA[j] = M.a[N] - s;
    out->TailB[j] = 0;
  }
  return 0;
}

// Sums the poles directly at each grid point, so the cost is the number of points times the number
// of poles, and the poles may come in any order.
int ListOfPolesToSpectrum(double s, ListOfPoles P, SpectraType* out) {
  if (!HasGrid("ListOfPolesToSpectrum", out)) return 1;
  // An empty list may come without arrays; the result is then the constant a0 at every point.
  if (P.N > 0 && !HasArrays("ListOfPolesToSpectrum", P.a, P.b)) return 1;
  // The flag is read once, so the Begin and End calls stay paired even if GlobalTimeOn changes in
  // between.
  const bool timed = (GlobalTimeOn & 0x40) != 0;
  if (timed) BeginTiming("ListOfPolesToSpectrum", &GlobalTime);
  double weight = 0;
  for (uint32_t j = 0; j < P.N; j++) weight += P.b[j];
  // A total weight that is zero, negative or NaN gives 0 here rather than a NaN from the square
  // root.
  out->TailB[0] = weight > 0 ? std::sqrt(weight) : 0.0;
  const double c = 0.5 * out->Gamma, c2 = c * c;
  FillGridInParallel(s, out, int64_t(P.N) + 1, [&P, c, c2](double E, double& Re, double& Im) {
    double re = 0, im = 0;
    for (uint32_t j = 0; j < P.N; j++) {
      const double x = E - P.a[j];
      const double f = P.b[j] / (x * x + c2);
      re += f * x;
      im -= f * c;
    }
    Re = P.a0 + re;
    Im = im;
  });
  if (timed) EndTiming("ListOfPolesToSpectrum", &GlobalTime);
  return 0;
}

// Converts the poles to a chain and evaluates that, so unlike the direct sum it also sets the
// moments and all tail entries of out. The chain is a temporary owned here and is freed on the
// failure path too.
int ListOfPolesToSpectrumOld(double s, ListOfPoles P, SpectraType* out) {
  if (!HasGrid("ListOfPolesToSpectrumOld", out)) return 1;
  const bool timed = (GlobalTimeOn & 0x40) != 0;
  if (timed) BeginTiming("ListOfPolesToSpectrum", &GlobalTime);
  TriDiagonalMatrixType T;
  int failed = ListOfPolesToTridiagonalMatrix(P, &T, P.N);
  if (failed != 0)
    std::printf("ListOfPolesToTridiagonalMatrix failed in ListOfPolesToSpectrumOld\n");
  else
    failed = TriDiagonalMatrixToSpectrum(s, T, out);
  FreeTriDiagonalMatrix(&T);
  if (timed) EndTiming("ListOfPolesToSpectrum", &GlobalTime);
  return failed;
}

// Fills Im first and derives Re from it afterwards, so the transform has to wait until the whole
// grid is written. The width comes from FWHM alone; out->Gamma does not enter the sum.
int ListOfPolesToSpectrumGaussian(double s, ListOfPoles P, SpectraType* out, double FWHM) {
  if (!HasGrid("ListOfPolesToSpectrumGaussian", out)) return 1;
  if (P.N > 0 && !HasArrays("ListOfPolesToSpectrumGaussian", P.a, P.b)) return 1;
  // Written as a negation so that a NaN width is refused along with zero and negative ones.
  if (!(FWHM > 0))
    return FailureIn(1, "ListOfPolesToSpectrumGaussian", "the width must be positive, not %g", FWHM);
  const double sigma = FWHM / 2.3548200450309493;
  const double norm = 2.951329253271212 / FWHM;  // pi / (sigma sqrt(2 pi))
  // For FWHM = 1, sigma is about 0.4247 and inv2s2 about 2.7726. At x = 0.5 the exponent is
  // -0.693, so the curve is at half its height there, as a full width of 1 requires.
  const double inv2s2 = 1.0 / (2 * sigma * sigma);
  FillGridInParallel(s, out, int64_t(P.N) + 1, [&P, norm, inv2s2](double E, double& Re, double& Im) {
    double im = 0;
    for (uint32_t j = 0; j < P.N; j++) {
      const double x = E - P.a[j];
      im -= P.b[j] * norm * std::exp(-x * x * inv2s2);
    }
    Re = 0;
    Im = im;
  });
  KramersKronigImToRe(out);
  return 0;
}

// Goes through the poles of the chain, since the Gaussian shape is applied pole by pole. The list
// is owned here and released on return; the callee receives a shallow copy that it does not free.
int TriDiagonalMatrixToSpectrumGaussian(double s, TriDiagonalMatrixType M, SpectraType* out, double FWHM) {
  if (!HasGrid("TriDiagonalMatrixToSpectrumGaussian", out) ||
      !HasArrays("TriDiagonalMatrixToSpectrumGaussian", M.a, M.b))
    return 1;
  Owned<ListOfPoles, FreeListOfPoles> P;
  if (TriDiagonalMatrixToListOfPoles(M, P.get()) != 0)
    return Failure(1, "TriDiagonalMatrixToListOfPoles failed in TriDiagonalMatrixToSpectrumGaussian\n");
  return ListOfPolesToSpectrumGaussian(s, *P, out, FWHM);
}

// Evaluates a star: a[1] is the level at the centre, a[2] to a[N] are the bath levels, and b[k]
// couples the centre to a[k + 1]. With N = 1 the bath sum is empty and a single Lorentzian at a[1]
// remains.
int AndersonImpurityMatrixToSpectrum(double s, AndersonMatrixType A, SpectraType* out) {
  if (!HasGrid("AndersonImpurityMatrixToSpectrum", out)) return 1;
  if (A.N == 0 || !HasArrays("AndersonImpurityMatrixToSpectrum", A.a, A.b)) {
    // HasArrays prints its own message, so only the case of no levels needs one here.
    if (A.N == 0) std::printf("Error in AndersonImpurityMatrixToSpectrum: the star has no levels\n");
    return 1;
  }
  WarnCoarseGrid(*out);
  const double c = 0.5 * out->Gamma, c2 = c * c;
  const double w = A.b[0] * A.b[0];
  for (uint32_t i = 0; i <= out->NE; i++) {
    const double E = out->Emin + i * out->dE + s;
    double dRe = 0, dIm = 0;  // hybridisation sum over the bath levels
    for (uint32_t k = 1; k < A.N; k++) {
      const double x = E - A.a[k + 1];
      const double f = A.b[k] * A.b[k] / (x * x + c2);
      dRe += f * x;
      dIm -= f * c;
    }
    // dIm is never positive for a positive Gamma, so im is at least c and the division below
    // cannot meet a zero den.
    const double re = E - A.a[1] - dRe, im = c - dIm;
    const double den = re * re + im * im;
    out->Re[i] = A.a[0] + w * re / den;
    out->Im[i] = -w * im / den;
  }
  out->ZerothMoment = -w;
  out->FirstMoment = A.a[1];
  return 0;
}

namespace {

// A scratch spectrum on out's grid; 1 after a message naming who when it cannot be had.
int Scratch(const SpectraType& out, SpectraType* scratch, const char* who) {
  if (SpectrumAllocate(out, scratch) == 0) return 0;
  return Failure(1, "SpectrumAllocate failed in %s;\n", who);
}

}  // namespace

// Evaluates both chains as separate scratch spectra and then joins them at the central site. out
// is written only in the last loop, so a failed check or allocation leaves its values as they
// were.
int DoubleTriDiagonalMatrixToSpectrum(double s, DoubleTriDiagonalMatrixType D, SpectraType* out) {
  const char* who = "DoubleTriDiagonalMatrixToSpectrum";
  if (!HasGrid(who, out) || !HasArrays(who, D.val.a, D.val.b) || !HasArrays(who, D.con.a, D.con.b)) return 1;
  Owned<SpectraType, SpectrumFree> gv, gc;
  if (Scratch(*out, gv.get(), who) != 0 || Scratch(*out, gc.get(), who) != 0) return 1;
  // The results of these two calls can be ignored: the arrays and the scratch values they test for
  // have been checked above.
  TriDiagonalMatrixToSpectrum(s, D.val, gv.get());
  TriDiagonalMatrixToSpectrum(s, D.con, gc.get());
  // The chain spectra carry a[0] as a constant part; at the central site it is an energy.
  const double centre = 0.5 * (D.val.a[0] + D.con.a[0]);
  const double va0 = D.val.a[0], ca0 = D.con.a[0];
  const double c = 0.5 * out->Gamma, w = D.b0 * D.b0;
  for (uint32_t i = 0; i <= out->NE; i++) {
    const double E = out->Emin + i * out->dE + s;
    // Subtracting va0 and ca0 leaves b[0]^2 times the fraction of each chain, and the site energy
    // enters once, as the mean. For a[0] = 1 and 3 the centre is 2. A chain without levels has Re
    // = a[0] and Im = 0, so it drops out.
    const double re = E - centre - (gv->Re[i] - va0) - (gc->Re[i] - ca0);
    const double im = c - gv->Im[i] - gc->Im[i];
    const double den = re * re + im * im;
    out->Re[i] = D.a0 + w * re / den;
    out->Im[i] = -w * im / den;
  }
  return 0;
}

// Puts one more site above the double chain. The constant D.Dt.a0 is already contained in gd, so
// it is subtracted from E along with the rest and acts as the energy of that site.
int SecondDoubleTriDiagonalMatrixToSpectrum(double s, SecondDoubleTriDiagonalMatrixType D, SpectraType* out) {
  const char* who = "SecondDoubleTriDiagonalMatrixToSpectrum";
  if (!HasGrid(who, out)) return 1;
  Owned<SpectraType, SpectrumFree> gd;
  if (Scratch(*out, gd.get(), who) != 0) return 1;
  if (DoubleTriDiagonalMatrixToSpectrum(s, D.Dt, gd.get()) != 0)
    return Failure(1, "DoubleTriDiagonalMatrixToSpectrum failed in %s\n", who);
  const double c = 0.5 * out->Gamma, w = D.b0 * D.b0;
  for (uint32_t i = 0; i <= out->NE; i++) {
    const double re = out->Emin + i * out->dE + s - gd->Re[i];
    const double im = c - gd->Im[i];
    const double den = re * re + im * im;
    out->Re[i] = D.a0 + w * re / den;
    out->Im[i] = -w * im / den;
  }
  return 0;
}

// Uses out itself for the conduction chain, so a single scratch spectrum is enough.
int BADoubleTriDiagonalMatrixToSpectrum(double s, BADoubleTriDiagonalMatrixType D, SpectraType* out) {
  const char* who = "BADoubleTriDiagonalMatrixToSpectrum";
  if (!HasGrid(who, out) || !HasArrays(who, D.val.a, D.val.b) || !HasArrays(who, D.con.a, D.con.b)) return 1;
  Owned<SpectraType, SpectrumFree> gv;
  if (Scratch(*out, gv.get(), who) != 0) return 1;
  TriDiagonalMatrixToSpectrum(s, D.con, out);
  TriDiagonalMatrixToSpectrum(s, D.val, gv.get());
  AddMultipliedSpectra(out, *gv, 1, 0);
  // Scaling must come before a0 is added, or a0 would be multiplied as well. With b0 = 2, a0 = 1
  // and a sum of 3, the real part is 4 * 3 + 1 = 13.
  SpectraScalarMultiply(out, D.b0 * D.b0, 0);
  for (uint32_t i = 0; i <= out->NE; i++) out->Re[i] += D.a0;
  return 0;
}

// Builds and inverts one dense matrix per grid point, so the cost grows as the number of points
// times the cube of the size. The broadening is the Gamma argument, not out->Gamma.
int MatrixToSpectrum(MatrixType H, double s, double Gamma, const MatrixType* V, const SpectraType* Sigma,
                     unsigned n, SpectraType* out) {
  const char* who = "MatrixToSpectrum";
  if (!HasGrid(who, out)) return 1;
  const uint32_t d = H.Ni;
  if (d == 0 || H.Nj != d || H.Re == nullptr || n == 0 || V == nullptr || Sigma == nullptr)
    return FailureIn(1, who, "needs a square matrix and at least one self-energy with its matrix");
  for (unsigned m = 0; m < n; m++) {
    // Sigma is read by point index and not by energy. The test covers the number of points; the
    // caller must see to it that the first energy and the step agree too.
    if (V[m].Ni != d || V[m].Nj != d || V[m].Re == nullptr || (V[m].IsComplex && V[m].Im == nullptr) ||
        Sigma[m].Re == nullptr || Sigma[m].Im == nullptr || Sigma[m].NE < out->NE) {
      return FailureIn(1, who, "term %u does not match the matrix or the grid", m);
    }
  }
  std::printf("Start of MatrixToSpectrum\n");
  const int dim = int(d);
  std::vector<Complex16> A(size_t(d) * d + ComplexSolverSlack(d));
  std::vector<int> pivots(d);
  int lwork = 4 * dim;
  // lwork announces 4 * dim elements to LAPACK; the slack behind them is not part of the announced
  // size.
  std::vector<Complex16> work(static_cast<size_t>(lwork) + ComplexSolverSlack(d));
  for (uint32_t i = 0; i <= out->NE; i++) {
    const double E = out->Emin + i * out->dE;
    // Column-major for LAPACK: element (r, c) at c*d + r.
    for (uint32_t r = 0; r < d; r++)
      for (uint32_t col = 0; col < d; col++) {
        Complex16 x{-H.Re[r][col], H.IsComplex && H.Im ? -H.Im[r][col] : 0.0};
        if (r == col) {
          // s moves the energy on the diagonal only; the self-energy values stay those of point i.
          x.re += E + s;
          x.im += 0.5 * Gamma;
        }
        for (unsigned m = 0; m < n; m++) {
          const double sr = Sigma[m].Re[i], si = Sigma[m].Im[i];
          const double vr = V[m].Re[r][col], vi = V[m].IsComplex ? V[m].Im[r][col] : 0.0;
          // Complex product of Sigma and V, subtracted by parts: (sr + i si)(vr + i vi).
          x.re -= sr * vr - si * vi;
          x.im -= sr * vi + si * vr;
        }
        // For d = 3 the element in row 1 and column 2 lands at 2 * 3 + 1 = 7. The factorisation
        // and the inversion both overwrite A, so it has to be filled afresh for each point.
        A[size_t(col) * d + r] = x;
      }
    std::printf("%lf %lf %lf %lf %lf | ", E, A[0].re, A[0].im, Sigma[0].Re[i], Sigma[0].Im[i]);
    int info = 0;
    zgetrf_(&dim, &dim, A.data(), &dim, pivots.data(), &info);
    // zgetri works on the factors and pivots left by zgetrf, so it may run only after that
    // succeeded. A failure ends the whole call, with the points before it already stored in out.
    if (info == 0) zgetri_(&dim, A.data(), &dim, pivots.data(), work.data(), &lwork, &info);
    if (info != 0)
      return Failure(1, "\nError in %s: the matrix at E = %g cannot be inverted (info %i)\n", who, E, info);
    std::printf("%lf %lf \n", A[0].re, A[0].im);
    out->Re[i] = A[0].re;
    out->Im[i] = A[0].im;
  }
  return 0;
}

namespace {

// a / b for complex numbers given as pairs.
void Divide(double ar, double ai, double br, double bi, double& qr, double& qi) {
  const double den = br * br + bi * bi;
  qr = (ar * br + ai * bi) / den;
  qi = (ai * br - ar * bi) / den;
}

// Copies the grid numbers only. The arrays of the target keep their size, so callers compare NE
// before calling this.
void TakeGrid(const SpectraType& from, SpectraType* to) {
  to->NE = from.NE;
  to->Emin = from.Emin;
  to->Emax = from.Emax;
  to->dE = from.dE;
  to->Gamma = from.Gamma;
}

}  // namespace

// Subtracts the inverses point by point, then reworks Im in place and rebuilds Re from it. Points
// are matched by index, so G0 and G must share the first energy and the step.
int CalculateSelfEnergySpectralRepresentation(SpectraType G0, SpectraType G, SpectraType* Sigma,
                                              const double* widths) {
  const char* who = "CalculateSelfEnergySpectralRepresentation";
  if (!HasGrid(who, Sigma) || !HasGrid(who, &G0) || !HasGrid(who, &G)) return 1;
  if (G.NE < G0.NE || Sigma->NE < G0.NE || widths == nullptr)
    return FailureIn(1, who, "G and Sigma need the points of G0, and a width per point");
  TakeGrid(G0, Sigma);
  // The pole range becomes the union of both: -2 to 3 and -4 to 1 give -4 to 3.
  Sigma->EminPole = G0.EminPole < G.EminPole ? G0.EminPole : G.EminPole;
  Sigma->EmaxPole = G0.EmaxPole > G.EmaxPole ? G0.EmaxPole : G.EmaxPole;
  for (uint32_t i = 0; i <= G0.NE; i++) {
    double r0, i0, r1, i1;
    Divide(1, 0, G0.Re[i], G0.Im[i], r0, i0);
    Divide(1, 0, G.Re[i], G.Im[i], r1, i1);
    Sigma->Re[i] = r0 - r1;
    Sigma->Im[i] = i0 - i1;
  }
  CalculateMoment(Sigma);
  BroadenGvar(Sigma, widths);
  RemovePositiveImPart(Sigma);
  ReplaceImWings(Sigma);
  ReplaceImWings(Sigma);
  // The transform has to see the final Im, so it follows the broadening, the removal of positive
  // parts and the wings. The constant is added after it, because the transform produces Re anew.
  KramersKronigImToRe(Sigma);
  const double shift = G.FirstMoment - G0.FirstMoment;
  for (uint32_t i = 0; i <= Sigma->NE; i++) Sigma->Re[i] += M_PI * shift;
  std::printf("Constant Re ofset of Sigma (units of Pi) %22.15lf\n", shift);
  return 0;
}

// Dividing G by 1 + G Sigma avoids forming 1/G, so a point where G is zero simply gives zero. With
// G = 2 and Sigma = 0.5 the result is 2 / 2 = 1, and 1/1 - 1/2 returns Sigma.
int CalculateG0fromSandGSpectralRepresentation(SpectraType* G0, SpectraType G, SpectraType Sigma) {
  const char* who = "CalculateG0fromSandGSpectralRepresentation";
  if (!HasGrid(who, G0) || !HasGrid(who, &G) || !HasGrid(who, &Sigma)) return 1;
  if (Sigma.NE < G.NE || G0->NE < G.NE) return FailureIn(1, who, "G0 and Sigma need the points of G");
  TakeGrid(G, G0);
  G0->EminPole = G.EminPole < Sigma.EminPole ? G.EminPole : Sigma.EminPole;
  G0->EmaxPole = G.EmaxPole > Sigma.EmaxPole ? G.EmaxPole : Sigma.EmaxPole;
  for (uint32_t i = 0; i <= G.NE; i++) {
    const double gr = G.Re[i], gi = G.Im[i];
    Divide(gr, gi, 1 + gr * Sigma.Re[i] - gi * Sigma.Im[i], gr * Sigma.Im[i] + gi * Sigma.Re[i], G0->Re[i],
           G0->Im[i]);
  }
  G0->ZerothMoment = VectorCalculateIntegral(G0->Im, G0->dE, G0->NE);
  G0->FirstMoment = CalculateFirstMoment(G0);
  return 0;
}

// Works on differences to the first site, held in private copies, and then overwrites the site
// spectra with those of the wave vectors. There are as many wave vectors as sites, and k times R
// must be in radians.
int SiteFourierTransform(unsigned n, int (*R)[3], int (*)[3], double (*k)[3], SpectraType* S) {
  if (n == 0) return 0;
  if (R == nullptr || k == nullptr || S == nullptr)
    return FailureIn(1, "SiteFourierTransform", "missing sites, wave vectors or spectra");
  for (unsigned j = 0; j < n; j++)
    if (!HasGrid("SiteFourierTransform", &S[j]) || S[j].NE != S[0].NE)
      return FailureIn(1, "SiteFourierTransform", "site spectrum %u does not share the grid of the first", j);
  // Every output sums over all sites, so the inputs must be copied before the first S[m] is
  // cleared. If an allocation fails, S is still unchanged and the copies made so far are released
  // with the vector.
  std::vector<Owned<SpectraType, SpectrumFree>> T(n);
  for (unsigned j = 0; j < n; j++) {
    if (SpectrumAllocate(S[j], T[j].get()) != 0) {
      return Failure(
          1, "Could not allocate memory for internal use in SiteFourierTransform\n function returned 1\n");
    }
    CopySpectra(S[j], T[j].get());
    if (j >= 1) SubtractSpectra(T[j].get(), S[0]);
  }
  for (unsigned m = 0; m < n; m++) {
    SetSpectraToZero(&S[m]);
    S[m].ZerothMoment = 0;
    S[m].FirstMoment = 0;
    for (int t = 0; t < 5; t++) S[m].TailA[t] = S[m].TailB[t] = 0;
    for (unsigned j = 0; j < n; j++) {
      // For j = 0 the phase is zero, so S[0] enters with factor 1. With R[0] = (0,0,0), R[1] =
      // (1,0,0) and k = (pi,0,0), phi is -pi and the difference S[1] - S[0] enters with factor -1.
      const double phi =
          (R[0][0] - R[j][0]) * k[m][0] + (R[0][1] - R[j][1]) * k[m][1] + (R[0][2] - R[j][2]) * k[m][2];
      AddMultipliedSpectra(&S[m], *T[j], std::cos(phi), std::sin(phi));
    }
  }
  return 0;
}
