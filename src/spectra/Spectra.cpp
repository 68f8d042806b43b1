// Spectra records: allocation, copies, release and point-by-point arithmetic.
#include "spectra/Spectra.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/Failure.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether a record is empty is told by its pointers and not by NE, since NE = 0 still describes a
// grid of one point.
bool HasValues(const SpectraType& s) {
  return s.Re != nullptr && s.Im != nullptr;
}

// A combination needs both records to hold values on grids of the same size.
bool CheckPair(const char* what, const SpectraType& A, const SpectraType& B) {
  if (A.NE != B.NE) return Failure(false, "%s failed A.N=%u B.N=%u\n", what, A.NE, B.NE);
  if (!HasValues(A) || !HasValues(B)) return Failure(false, "%s failed: a spectrum holds no values\n", what);
  return true;
}

// Differences in range or width only warn, because the arithmetic pairs values by index and not by
// energy. The comparisons are exact, so a rounding difference too small for %f prints two equal
// numbers.
void WarnGridDifferences(const char* what, const SpectraType& A, const SpectraType& B) {
  if (A.Emin != B.Emin) std::printf("Warning in %s A.Emin=%f B.Emin=%f\n", what, A.Emin, B.Emin);
  if (A.Emax != B.Emax) std::printf("Warning in %s A.Emax=%f B.Emax=%f\n", what, A.Emax, B.Emax);
  if (A.Gamma != B.Gamma) std::printf("Warning in %s A.Gamma=%f B.Gamma=%f\n", what, A.Gamma, B.Gamma);
}

// A gets the smallest range that covers both: [-1, 2] and [0, 5] give [-1, 5].
void WidenPoleRange(SpectraType* A, const SpectraType& B) {
  if (B.EminPole < A->EminPole) A->EminPole = B.EminPole;
  if (B.EmaxPole > A->EmaxPole) A->EmaxPole = B.EmaxPole;
}

// Weighted mean of two first moments; with no total weight to divide by, the weights
// carry no information and the mean of the moments with the mixing factors stands in.
double WeightedFirstMoment(double wa, double za, double fa, double wb, double zb, double fb) {
  const double z = wa * za + wb * zb;
  if (z == 0.0) return wa * fa + wb * fb;
  // Each moment counts by its mixing factor times its zeroth moment. Factors 0.5 and 0.5, zeroth
  // moments 1 and 3 and first moments 2 and 4 give (1 + 6) / 2 = 3.5.
  return (wa * za * fa + wb * zb * fb) / z;
}

// Name, grid, pole range, width and incident energy: what describes a spectrum's values.
void CopyGrid(const SpectraType& src, SpectraType* dst) {
  std::memcpy(dst->Name, src.Name, sizeof(dst->Name));
  // The whole Name buffer is copied, so the last byte is forced to zero in case the source fills
  // it without a terminator.
  dst->Name[sizeof(dst->Name) - 1] = '\0';
  dst->NE = src.NE;
  dst->Emin = src.Emin;
  dst->Emax = src.Emax;
  dst->dE = src.dE;
  dst->EminPole = src.EminPole;
  dst->EmaxPole = src.EmaxPole;
  dst->Gamma = src.Gamma;
  dst->ResonantEnergy = src.ResonantEnergy;
}

}  // namespace

// templ is a copy of the record, which is why out may be the template itself. Old Re and Im
// pointers in out are overwritten without being freed, so the caller must have released them or
// hold them elsewhere.
int SpectrumAllocate(SpectraType templ, SpectraType* out) {
  CopyGrid(templ, out);
  out->ZerothMoment = 0;
  out->FirstMoment = 0;
  for (int k = 0; k < 5; k++) out->TailA[k] = out->TailB[k] = 0;
  // NE is widened before 1 is added, since the sum in 32 bits would wrap to 0 for the largest NE.
  const size_t points = size_t(templ.NE) + 1;
  out->Re = static_cast<double*>(std::calloc(points, sizeof(double)));
  if (out->Re == nullptr) {
    out->Im = nullptr;
    return Failure(1, "\nERROR\nSpectrumAllocate failed 01\n");
  }
  out->Im = static_cast<double*>(std::calloc(points, sizeof(double)));
  if (out->Im == nullptr) {
    // A record has both arrays or neither. After a failure both pointers are null although NE is
    // already set, so HasValues reports it as empty.
    std::free(out->Re);
    out->Re = nullptr;
    return Failure(1, "\nERROR\nSpectrumAllocate falied 02\n");
  }
  return 0;
}

void SpectrumFree(SpectraType* s) {
  std::free(s->Re);
  std::free(s->Im);
  s->Re = nullptr;
  s->Im = nullptr;
  s->NE = 0;
  s->ZerothMoment = 0;
  s->FirstMoment = 0;
  for (int k = 0; k < 5; k++) s->TailA[k] = s->TailB[k] = 0;
  s->ResonantEnergy = kNaN;
}

// src is passed by value but still shares its arrays with the caller's record. The NE of dst is
// replaced before the values are copied, so the size of its arrays cannot be checked here.
void CopySpectra(SpectraType src, SpectraType* dst) {
  CopyGrid(src, dst);
  dst->ZerothMoment = src.ZerothMoment;
  dst->FirstMoment = src.FirstMoment;
  for (int k = 0; k < 5; k++) {
    dst->TailA[k] = src.TailA[k];
    dst->TailB[k] = src.TailB[k];
  }
  // If either side lacks arrays, only the description, moments and tails are copied.
  if (!HasValues(src) || !HasValues(*dst)) return;
  const size_t points = size_t(src.NE) + 1;
  // Records that share an array skip the copy, as memcpy must not be given overlapping memory.
  if (dst->Re != src.Re) std::memcpy(dst->Re, src.Re, points * sizeof(double));
  if (dst->Im != src.Im) std::memcpy(dst->Im, src.Im, points * sizeof(double));
}

int CopySpectraArray(SpectraTypeArray* src, SpectraTypeArray* dst) {
  // Whatever dst held before is not released. N is set before the records are built, so that a
  // later release visits all of them, including those still zeroed.
  dst->N = src->N;
  dst->Name = nullptr;
  // Zeroed records: a partly built copy can always be released safely.
  dst->Spectra = static_cast<SpectraType*>(std::calloc(src->N ? src->N : 1, sizeof(SpectraType)));
  // One record is requested even for N = 0, because calloc of nothing may return null, which would
  // be taken for a failure here.
  if (dst->Spectra == nullptr) {
    dst->N = 0;
    return Failure(1, "malloc failed in CopySpectraArray\n");
  }
  for (uint32_t i = 0; i < src->N; i++) {
    if (SpectrumAllocate(src->Spectra[i], &dst->Spectra[i]))
      return Failure(1, "SpectrumAllocate failed in CopySpectraArray at spectrum %u", i);
    // The arrays must exist before this call fills them. A source spectrum without values leaves
    // its copy with the zeroed arrays.
    CopySpectra(src->Spectra[i], &dst->Spectra[i]);
  }
  // A null name is copied as an empty string, so a successful copy has a Name that is not null.
  const char* name = src->Name ? src->Name : "";
  const size_t length = std::strlen(name);
  dst->Name = static_cast<char*>(std::malloc(length + 1));
  if (dst->Name == nullptr) return Failure(1, "malloc failed in CopySpectraArray for Name\n");
  std::memcpy(dst->Name, name, length + 1);
  return 0;
}

void FreeSpectraTypeArray(SpectraTypeArray* a) {
  // The values go first, since their pointers are stored in the records freed next.
  if (a->Spectra != nullptr)
    for (uint32_t i = 0; i < a->N; i++) SpectrumFree(&a->Spectra[i]);
  std::free(a->Spectra);
  std::free(a->Name);
  a->Spectra = nullptr;
  a->Name = nullptr;
  a->N = 0;
}

int SpectraScalarMultiply(SpectraType* s, double re, double im) {
  if (HasValues(*s)) {
    for (uint32_t i = 0; i <= s->NE; i++) {
      // Both parts are read before either is written, because each new part needs both old ones.
      // The factor i turns 3 + 2i into -2 + 3i.
      const double r = s->Re[i], m = s->Im[i];
      s->Re[i] = re * r - im * m;
      s->Im[i] = re * m + im * r;
    }
  }
  // The total weight scales with the modulus, so the tail's b0 with its square root.
  const double modulus = std::hypot(re, im);
  // For the factor 3 + 4i the modulus is 5: ZerothMoment grows by 5 and TailB[0] by sqrt(5), so
  // that TailB[0]^2 also grows by 5.
  s->ZerothMoment *= modulus;
  s->TailB[0] *= std::sqrt(modulus);
  return 0;
}

int SpectraScalarAdd(SpectraType* s, double re, double im) {
  if (!HasValues(*s)) return 0;
  for (uint32_t i = 0; i <= s->NE; i++) {
    s->Re[i] += re;
    s->Im[i] += im;
  }
  return 0;
}

int AvverageSpectra(SpectraType* A, SpectraType* B) {
  if (!CheckPair("Average Spectra", *A, *B)) return 1;
  WarnGridDifferences("Average Spectra", *A, *B);
  for (uint32_t i = 0; i <= A->NE; i++) {
    const double re = 0.5 * (A->Re[i] + B->Re[i]);
    const double im = 0.5 * (A->Im[i] + B->Im[i]);
    A->Re[i] = B->Re[i] = re;
    A->Im[i] = B->Im[i] = im;
  }
  const double zeroth = 0.5 * (A->ZerothMoment + B->ZerothMoment);
  // The old zeroth moments serve as weights here, so this must come before they are overwritten.
  const double first =
      WeightedFirstMoment(0.5, A->ZerothMoment, A->FirstMoment, 0.5, B->ZerothMoment, B->FirstMoment);
  A->ZerothMoment = B->ZerothMoment = zeroth;
  A->FirstMoment = B->FirstMoment = first;
  WidenPoleRange(A, *B);
  // A already holds the joint range at this point, so copying it gives both records the same one.
  B->EminPole = A->EminPole;
  B->EmaxPole = A->EmaxPole;
  return 0;
}

SpectraType* SwapSpectra(SpectraType* A, SpectraType* B) {
  // Whole records change places, including the array pointers: no values are copied, and ownership
  // of the arrays moves with them. The returned A holds what was in B.
  const SpectraType t = *A;
  *A = *B;
  *B = t;
  return A;
}

int MixSpectra(SpectraType* A, SpectraType B, double x) {
  if (!CheckPair("Mix Spectra", *A, B)) return 1;
  WarnGridDifferences("Mix Spectra", *A, B);
  // x is the share of A: x = 0.25 gives a quarter of A and three quarters of B, and x = 1 keeps
  // A's values.
  const double y = 1.0 - x;
  for (uint32_t i = 0; i <= A->NE; i++) {
    A->Re[i] = x * A->Re[i] + y * B.Re[i];
    A->Im[i] = x * A->Im[i] + y * B.Im[i];
  }
  // This is computed before ZerothMoment changes, as the mean needs A's old weight.
  const double first =
      WeightedFirstMoment(x, A->ZerothMoment, A->FirstMoment, y, B.ZerothMoment, B.FirstMoment);
  A->ZerothMoment = x * A->ZerothMoment + y * B.ZerothMoment;
  A->FirstMoment = first;
  WidenPoleRange(A, B);
  return 0;
}

int AddMultipliedSpectra(SpectraType* A, SpectraType B, double re, double im) {
  if (!CheckPair("Mix Spectra", *A, B)) return 1;
  WarnGridDifferences("Mix Spectra", *A, B);
  for (uint32_t i = 0; i <= A->NE; i++) {
    // The local copies keep the product right even when A and B share their arrays, where writing
    // A->Re[i] would change B.Re[i] as well.
    const double r = B.Re[i], m = B.Im[i];
    A->Re[i] += re * r - im * m;
    A->Im[i] += re * m + im * r;
  }
  WidenPoleRange(A, B);
  // A negative total weight has no real b0; the tail then carries no weight.
  const double weight = A->TailB[0] * A->TailB[0] + re * B.TailB[0] * B.TailB[0];
  // Weights are squares of b0 and add linearly. With b0 of 2 and 1, re = -3 leaves 4 - 3 = 1 and
  // so a b0 of 1, while re = -5 gives -1 and a b0 of 0.
  A->TailB[0] = weight > 0 ? std::sqrt(weight) : 0.0;
  return 0;
}

bool SpectraGridsAgree(const SpectraType& A, const SpectraType& B) {
  // For a grid from -10 to 10 the tolerance is about 4.4e-15. The small added constant keeps it
  // above zero when Emax equals Emin, where the strict comparisons would otherwise refuse
  // identical grids.
  const double tol = 2.220446049250313e-16 * std::fabs(A.Emax - A.Emin) + 2.2250738585072014e-305;
  return A.NE == B.NE && std::fabs(A.Emin - B.Emin) < tol && std::fabs(A.Emax - B.Emax) < tol;
}

int SafeAddMultipliedSpectra(SpectraType* A, SpectraType B, double re, double im) {
  if (SpectraGridsAgree(*A, B)) return AddMultipliedSpectra(A, B, re, im);
  // A is left unchanged when the grids differ.
  return Failure(1,
                 "Still to do: SafeAddMultipliedSpectra\n"
                 "A.N=%u B.N=%u\n"
                 "A.Emin=%22.15E B.Emin=%22.15E\n"
                 "A.Emax=%22.15E B.Emax=%22.15E\n",
                 A->NE, B.NE, A->Emin, B.Emin, A->Emax, B.Emax);
}

int SubtractSpectra(SpectraType* A, SpectraType B) {
  if (!CheckPair("Mix Spectra", *A, B)) return 1;
  WarnGridDifferences("Mix Spectra", *A, B);
  for (uint32_t i = 0; i <= A->NE; i++) {
    A->Re[i] -= B.Re[i];
    A->Im[i] -= B.Im[i];
  }
  A->ZerothMoment -= B.ZerothMoment;
  // The first moment is reset instead of being combined, so a caller who needs it has to determine
  // it again.
  A->FirstMoment = 0;
  WidenPoleRange(A, B);
  // Compared as weights (squares), so a b0 of either sign never reaches a negative root.
  const double wa = A->TailB[0] * A->TailB[0], wb = B.TailB[0] * B.TailB[0];
  // With b0 of 5 and 3 the weights 25 - 9 leave 16, hence a b0 of 4.
  if (wb < wa) A->TailB[0] = std::sqrt(wa - wb);
  return 0;
}

int SetSpectraToZero(SpectraType* s) {
  // The arrays, the name and the grid stay, so the record can be filled again without a new
  // allocation.
  if (HasValues(*s)) {
    const size_t points = size_t(s->NE) + 1;
    std::memset(s->Re, 0, points * sizeof(double));
    std::memset(s->Im, 0, points * sizeof(double));
  }
  s->ZerothMoment = 0;
  s->FirstMoment = 0;
  for (int k = 0; k < 5; k++) s->TailA[k] = s->TailB[k] = 0;
  return 0;
}

double CalcualteError(SpectraType A, SpectraType B) {
  // B may have more points than A, and those past A's end are ignored. The result -1 cannot be
  // mistaken for a distance, which is a square root and so not negative.
  if (B.NE < A.NE || A.Im == nullptr || B.Im == nullptr) {
    std::printf("CalcualteError failed A.N=%u B.N=%u\n", A.NE, B.NE);
    return -1.0;
  }
  double sum = 0;
  for (uint32_t i = 0; i <= A.NE; i++) {
    const double d = A.Im[i] - B.Im[i];
    sum += d * d;
  }
  // The factor dE turns the sum into an integral over energy: two points that each differ by 1 at
  // dE = 0.5 give sqrt(0.5 * 2) = 1.
  return std::sqrt(A.dE * sum);
}
