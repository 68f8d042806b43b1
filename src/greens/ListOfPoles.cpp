// Pole lists: life cycle, construction from a Hermitian matrix, arithmetic, ordering, cuts,
// placement of the chemical potential and Gaussian broadening.
#include "greens/ListOfPoles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "core/Lapack.h"
#include "core/Owned.h"

namespace {

// Builds, combines, sorts and reshapes spectra held as parallel arrays of energies a and weights
// b, with a constant a0 and a reference energy mu beside them. Lists are allocated by
// InitListOfPoles, directly, through a copy or from the eigenpairs of a Hermitian matrix. Growing
// uses realloc, so the arrays must come from malloc, and a struct copy taken earlier may point at
// released storage. Cuts and shifts by occupation add up weights in index order and therefore need
// ascending energies; ListOfPolesCalculateChemicalPotential leaves that ordering to its caller,
// the others sort first. Errors are returned after a message, except that OrderListOfPoles ends
// the process.
constexpr double kEps = 2.220446049250313e-16;     // 2^-52
constexpr double kDmin = 2.2250738585072014e-308;  // smallest positive normal double

// Copies the terminator as well and checks no length, so the text must fit the record's name
// array.
void SetName(char* name, const char* text) {
  std::memcpy(name, text, std::strlen(text) + 1);
}

// Reallocates both arrays to n entries; prints "realloc of A->a failed in <who>" (or A->b) and
// returns 1 on failure, with the old arrays still valid for the old N.
int Grow(ListOfPoles* P, size_t n, const char* who) {
  double* a = static_cast<double*>(std::realloc(P->a, sizeof(double) * n));
  if (a == nullptr) return Failure(1, "realloc of A->a failed in %s\n", who);
  // Stored at once, because a successful realloc has given up the old block. If the second realloc
  // then fails, a merely has spare room and the list still holds N poles; raising N is left to the
  // caller.
  P->a = a;
  double* b = static_cast<double*>(std::realloc(P->b, sizeof(double) * n));
  if (b == nullptr) return Failure(1, "realloc of A->b failed in %s\n", who);
  P->b = b;
  return 0;
}

// Appends n poles with weights times x. The source may be A's own arrays: they are copied
// before A's storage moves.
int Append(ListOfPoles* A, const double* a, const double* b, uint32_t n, double x) {
  if (n == 0) return 0;
  // The sum is formed in 64 bits, since a 32-bit sum would wrap and pass the test.
  if (static_cast<uint64_t>(A->N) + n > UINT32_MAX)
    return Failure(1, "AddListOfPoles: %u + %u poles do not fit in one list\n", A->N, n);
  std::vector<double> copy;
  if (a == A->a || b == A->b) {
    copy.assign(a, a + n);
    copy.insert(copy.end(), b, b + n);
    a = copy.data();
    b = copy.data() + n;
  }
  if (Grow(A, static_cast<size_t>(A->N) + n, "AddListOfPoles") != 0) return 1;
  for (uint32_t j = 0; j < n; ++j) {
    A->a[A->N + j] = a[j];
    A->b[A->N + j] = x * b[j];
  }
  A->N += n;
  return 0;
}

double TotalWeight(const ListOfPoles& P) {
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) s += P.b[j];
  return s;
}

// Adapter for qsort, whose elements are (energy, weight) pairs; the comparison looks at the energy
// alone.
int ComparePairs(const void* x, const void* y) {
  return OrderListOfPolesCompare(static_cast<const double*>(x), static_cast<const double*>(y));
}

// First pole at which the running weight exceeds occ, or the last pole; S the running weight
// there. The list must not be empty.
uint32_t PartlyFilledPole(const ListOfPoles& P, double occ, double* S) {
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) {
    s += P.b[j];
    // The test is strict, so an occupation that exactly fills a pole selects the next one: weights
    // 0.5, 0.5 with occ = 0.5 give pole 1 and S = 1. An occupation equal to the whole weight never
    // passes the test and falls through to the last pole.
    if (s > occ) {
      *S = s;
      return j;
    }
  }
  *S = s;
  return P.N - 1;
}

// Refusals shared by the two chemical-potential shifts; sorts the list when it is accepted.
int CheckOccupation(ListOfPoles* P, double occ, const char* who) {
  if (occ < 0) return Failure(1, "occupation negative in ShiftListOfPolesToMakeEfZero (%22.15E)\n", occ);
  if (P->N == 0) return Failure(1, "%s called with an empty list of poles\n", who);
  OrderListOfPoles(P);
  // The list has already been reordered when an occupation above the total is refused here.
  const double sum = TotalWeight(*P);
  if (occ > sum) {
    return Failure(1, "occupation larger than available in %s (occupation %22.15E, sum %22.15E)\n", who, occ,
                   sum);
  }
  return 0;
}

// Eigenvalues (ascending) and eigenvectors (rows of V, V(k, c) component c of vector k) of the
// real symmetric or complex Hermitian H, reading its upper triangle.
int HermitianEigensystem(const CompactMatrixType* H, double* E, CompactMatrixType* V, const char* who) {
  const int n = static_cast<int>(H->Ni);
  V->Ni = V->Nj = H->Ni;
  V->IsComplex = H->IsComplex ? 1 : 0;
  if (InitCompactMatrix(V) != 0) {
    FreeCompactMatrix(V);
    return Failure(1, "InitCompactMatrix failed in %s\n", who);
  }
  std::snprintf(V->Name, 256, "Eigenvectors of %s", H->Name != nullptr ? H->Name : "");
  const size_t count = static_cast<size_t>(n) * n;
  // Row-major data read column-major is the transpose: its lower triangle is H's upper one.
  // For a complex H that transpose is conj(H), whose eigenvectors are conjugated back below.
  const char jobz = 'V';
  const char uplo = 'L';
  int info = 0;
  // A size of -1 makes the first call a pure query that returns the best work size and leaves the
  // matrix alone. Should the query fail, 3n and 2n still cover the minimum sizes of 3n-1 for dsyev
  // and 2n-1 for zheev.
  int lwork = -1;
  try {
    if (!H->IsComplex) {
      double* A = static_cast<double*>(V->Data);
      std::memcpy(A, H->Data, sizeof(double) * count);
      double query = 0;
      dsyev_(&jobz, &uplo, &n, A, &n, E, &query, &lwork, &info, 1, 1);
      lwork = info == 0 ? static_cast<int>(query) : 3 * n;
      std::vector<double> work(static_cast<size_t>(lwork > 1 ? lwork : 1));
      dsyev_(&jobz, &uplo, &n, A, &n, E, work.data(), &lwork, &info, 1, 1);
    } else {
      Complex16* A = static_cast<Complex16*>(V->Data);
      std::memcpy(A, H->Data, sizeof(Complex16) * count);
      Complex16 query{0, 0};
      std::vector<double> rwork(static_cast<size_t>(3 * n > 2 ? 3 * n - 2 : 1));
      zheev_(&jobz, &uplo, &n, A, &n, E, &query, &lwork, rwork.data(), &info, 1, 1);
      lwork = info == 0 ? static_cast<int>(query.re) : 2 * n;
      std::vector<Complex16> work(static_cast<size_t>(lwork > 1 ? lwork : 1) + ComplexSolverSlack(n));
      zheev_(&jobz, &uplo, &n, A, &n, E, work.data(), &lwork, rwork.data(), &info, 1, 1);
      for (size_t k = 0; k < count; ++k) A[k].im = -A[k].im;
    }
  } catch (const std::bad_alloc&) {
    FreeCompactMatrix(V);
    return Failure(1, "workspace allocation failed in %s\n", who);
  }
  if (info != 0) {
    FreeCompactMatrix(V);
    return Failure(1, "%s failed in %s with info value %i\n", H->IsComplex ? "zheev" : "dsyev", who, info);
  }
  return 0;
}

// Gives a real matrix a zero imaginary part, so that one projection loop serves every mix of real
// and complex T and eigenvectors.
Complex16 Element(const CompactMatrixType& M, size_t k) {
  if (M.IsComplex) return static_cast<const Complex16*>(M.Data)[k];
  return Complex16{static_cast<const double*>(M.Data)[k], 0};
}

// Diagonalises H once and projects each row of T on all n eigenvectors, so lists needs room for
// T->Ni records, which share the same energies. The eigenvectors form a complete orthonormal set,
// so the weights of list r add up to H->Weight times the squared norm of row r. For H = ((0, 1),
// (1, 0)), weight 1 and the row (1, 0), the poles lie at -1 and 1 with weight 0.5 each.
int HermitianToPoles(const CompactMatrixType* H, ListOfPoles* lists, CompactMatrixType* T,
                     CompactMatrixType* Vout, const char* who) {
  if (H == nullptr || T == nullptr || lists == nullptr || H->Data == nullptr || T->Data == nullptr ||
      H->Ni == 0 || H->Ni != H->Nj || T->Ni == 0 || T->Nj != H->Ni) {
    return Failure(1,
                   "%s needs a square matrix H and a matrix T with one column per row of H "
                   "(H is %ux%u, T is %ux%u)\n",
                   who, H ? H->Ni : 0, H ? H->Nj : 0, T ? T->Ni : 0, T ? T->Nj : 0);
  }
  // The eigen-solver indexes the n x n array with a 32-bit signed integer.
  if (H->Ni > 46340)
    return Failure(1, "%s: a matrix of dimension %u is too large for the dense eigen-solver\n", who, H->Ni);
  const uint32_t n = H->Ni;
  std::vector<double> E;
  Owned<CompactMatrixType, FreeCompactMatrix> V;
  try {
    E.resize(n);
  } catch (...) {
    return Failure(1, "malloc failed in %s\n", who);
  }
  if (HermitianEigensystem(H, E.data(), V.get(), who) != 0) return 1;
  for (uint32_t r = 0; r < T->Ni; ++r) {
    lists[r].N = n;
    if (InitListOfPoles(&lists[r]) != 0) {
      // Lists finished in earlier rounds are released, so a failed call leaves the caller no
      // arrays to free.
      for (uint32_t q = 0; q < r; ++q) FreeListOfPoles(&lists[q]);
      return Failure(1, "InitListOfPoles failed in %s\n", who);
    }
    ListOfPoles& P = lists[r];
    P.a0 = H->ConstantPart;
    P.mu = H->mu;
    // Weight j is |<v_j|t_r>|^2 with t_r row r of T: element (r, j) of T V^dagger.
    const size_t rowT = static_cast<size_t>(r) * n;
    for (uint32_t j = 0; j < n; ++j) {
      const size_t rowV = static_cast<size_t>(j) * n;
      double re = 0;
      double im = 0;
      for (uint32_t c = 0; c < n; ++c) {
        const Complex16 t = Element(*T, rowT + c);
        const Complex16 v = Element(*V, rowV + c);
        // Adds t times the conjugate of v, split into real and imaginary parts. The phase of an
        // eigenvector is arbitrary, but it drops out of the squared modulus taken below.
        re += t.re * v.re + t.im * v.im;
        im += t.im * v.re - t.re * v.im;
      }
      P.a[j] = E[j];
      P.b[j] = (re * re + im * im) * H->Weight;
    }
  }
  // Ownership of the eigenvectors passes to the caller here. Without a Vout they are freed when V
  // goes out of scope, and on failure Vout is not written.
  if (Vout != nullptr) *Vout = V.release();
  return 0;
}

}  // namespace

// The caller sets N beforehand; the new arrays hold no defined values until they are filled. N = 0
// yields null arrays and the separate code 2, with a0 and mu left as they were. Any arrays the
// record held before are overwritten, not freed.
int InitListOfPoles(ListOfPoles* P) {
  SetName(P->name, "List of Poles");
  if (P->N == 0) {
    P->a = P->b = nullptr;
    return Failure(2, "Initialized a ListOfPoles with size zero.\n");
  }
  P->a = static_cast<double*>(std::malloc(sizeof(double) * P->N));
  if (P->a == nullptr) return Failure(1, "malloc for M->a failed in ListOfPoles\n");
  P->b = static_cast<double*>(std::malloc(sizeof(double) * P->N));
  if (P->b == nullptr) {
    std::free(P->a);
    P->a = nullptr;
    return Failure(1, "malloc for M->b failed in ListOfPoles\n");
  }
  P->a0 = 0;
  P->mu = 0;
  return 0;
}

// N is kept, and it decides whether the arrays are released: a record whose N was set to 0 while
// it still held arrays would leak them. A second call is harmless because the pointers are null by
// then.
void FreeListOfPoles(ListOfPoles* P) {
  if (P->N != 0) {
    std::free(P->a);
    std::free(P->b);
    P->a = P->b = nullptr;
  }
  P->a0 = 0;
}

// The target must not own arrays on entry, since its pointers are replaced. An empty source counts
// as a failure because InitListOfPoles reports size zero; ListOfPoleCopyChoped is the copy that
// accepts an empty result.
int ListOfPolesCopy(ListOfPoles* target, ListOfPoles source) {
  target->N = source.N;
  if (InitListOfPoles(target) != 0) return Failure(1, "InitListOfPoles failed in ListOfPolesCopy\n");
  target->a0 = source.a0;
  target->mu = source.mu;
  std::memcpy(target->name, source.name, sizeof target->name);
  target->name[sizeof target->name - 1] = '\0';
  std::memcpy(target->a, source.a, sizeof(double) * source.N);
  std::memcpy(target->b, source.b, sizeof(double) * source.N);
  return 0;
}

int ListOfPolesCopy(ListOfPoles source, ListOfPoles* target) {
  return ListOfPolesCopy(target, source);
}

int HermitianCompactMatrixToListOfPoles(const CompactMatrixType* H, ListOfPoles* lists,
                                        CompactMatrixType* T) {
  return HermitianToPoles(H, lists, T, nullptr, "HermitianCompactMatrixToListOfPoles");
}

int HermitianCompactMatrixToListOfPolesWithEigenstates(const CompactMatrixType* H, ListOfPoles* lists,
                                                       CompactMatrixType* T, CompactMatrixType* V) {
  return HermitianToPoles(H, lists, T, V, "HermitianCompactMatrixToListOfPolesWithEigenstates");
}

// Negative weights are judged relative to the largest magnitude in the list, so rounding noise
// passes whatever the scale of the spectrum. fmax skips a NaN, which the isfinite test then
// catches. The index of the first offending pole is written only when the result is true.
bool ListOfPolesHasNegativeWeight(const ListOfPoles& P, uint32_t* pole) {
  if (P.N == 0 || P.b == nullptr) return false;
  double largest = 0;
  for (uint32_t j = 0; j < P.N; ++j) largest = std::fmax(largest, std::fabs(P.b[j]));
  for (uint32_t j = 0; j < P.N; ++j)
    if (!(std::isfinite(P.b[j]) && P.b[j] >= -kNegativeWeightShare * largest)) {
      *pole = j;
      return true;
    }
  return false;
}

void ScaleListOfPoles(ListOfPoles* P, double x) {
  for (uint32_t j = 0; j < P->N; ++j) P->b[j] *= x;
}

// Poles are appended without merging equal energies or sorting, and A keeps its own mu. B may be A
// itself: the weights then appear twice and a0 doubles, because B.a0 is a value taken before the
// sum.
int AddListOfPoles(ListOfPoles* A, ListOfPoles B) {
  if (Append(A, B.a, B.b, B.N, 1.0) != 0) return 1;
  A->a0 += B.a0;
  return 0;
}

int MixListOfPoles(ListOfPoles* A, ListOfPoles B, double x) {
  // B may be A itself: its weights are read before A's are scaled.
  const bool same = B.a == A->a && B.N > 0;
  std::vector<double> bb;
  if (same) bb.assign(B.b, B.b + B.N);
  const double* bw = same ? bb.data() : B.b;
  const double Ba0 = B.a0;
  const double Bmu = B.mu;
  if (Append(A, B.a, bw, B.N, 1.0 - x) != 0) return 1;
  // Only the old poles of A are scaled here, as Append has already multiplied the new ones by 1 -
  // x. With 3 old and 2 new poles the loop covers j = 0 to 2; for x = 0.25 the old weights are
  // multiplied by 0.25 and the new ones by 0.75.
  for (uint32_t j = 0; j + B.N < A->N; ++j) A->b[j] *= x;
  A->a0 = x * A->a0 + (1.0 - x) * Ba0;
  A->mu = x * A->mu + (1.0 - x) * Bmu;
  return 0;
}

// Adds the mirror image of each pole about mu and halves all weights, so the total weight is kept.
// With mu = 1 a pole at 3 of weight 0.4 becomes poles at 3 and -1 of weight 0.2 each. The images
// follow the originals, so the result is generally not in energy order.
int SymmetrizeListOfPoles(ListOfPoles* P) {
  const uint32_t n = P->N;
  if (n == 0) return 0;
  if (n > UINT32_MAX / 2) return Failure(1, "SymmetrizeListOfPoles: %u poles cannot be doubled\n", n);
  if (Grow(P, 2 * static_cast<size_t>(n), "AddListOfPoles") != 0) return 1;
  for (uint32_t j = 0; j < n; ++j) {
    P->a[n + j] = 2 * P->mu - P->a[j];
    P->b[n + j] = P->b[j];
  }
  P->N = 2 * n;
  for (uint32_t j = 0; j < P->N; ++j) P->b[j] *= 0.5;
  return 0;
}

int ShiftListOfPoles(ListOfPoles* P, double x) {
  for (uint32_t j = 0; j < P->N; ++j) P->a[j] += x;
  P->mu -= x;
  return 0;
}

// The sum is not divided by the total weight, so the weights must add up to one for the shifted
// moment to vanish. Poles at 1 and 3 of weight 0.5 give s = 2 and move to -1 and 1.
int ShiftListOfPolesToMakeFirstMomentZero(ListOfPoles* P) {
  double s = 0;
  for (uint32_t j = 0; j < P->N; ++j) s += P->b[j] * P->a[j];
  for (uint32_t j = 0; j < P->N; ++j) P->a[j] -= s;
  std::printf("List of poles %s shifted by the first moment %22.15E\n", P->name, s);
  return 0;
}

int OrderListOfPolesCompare(const double* x, const double* y) {
  if (x[0] < y[0]) return -1;
  if (x[0] > y[0]) return 1;
  return 0;
}

void OrderListOfPoles(ListOfPoles* P) {
  if (P->N < 2) return;
  // Energies and weights are interleaved so that qsort moves each weight along with its energy.
  // The order among poles of equal energy is unspecified, since qsort is not stable.
  double* pairs = static_cast<double*>(std::malloc(sizeof(double) * 2 * static_cast<size_t>(P->N)));
  if (pairs == nullptr) {
    std::printf("malloc for Mab failed in ListOfPoles\n");
    std::fflush(stdout);
    std::exit(1);
  }
  for (uint32_t j = 0; j < P->N; ++j) {
    pairs[2 * static_cast<size_t>(j)] = P->a[j];
    pairs[2 * static_cast<size_t>(j) + 1] = P->b[j];
  }
  std::qsort(pairs, P->N, 2 * sizeof(double), ComparePairs);
  for (uint32_t j = 0; j < P->N; ++j) {
    P->a[j] = pairs[2 * static_cast<size_t>(j)];
    P->b[j] = pairs[2 * static_cast<size_t>(j) + 1];
  }
  std::free(pairs);
}

// Insertion sort in place: it needs no buffer and cannot fail, but its time grows with the square
// of N unless the list is nearly ordered. The strict comparison keeps poles of equal energy in
// their original order.
void OrderListOfPolesOld(ListOfPoles* P) {
  for (uint32_t k = 1; k < P->N; ++k) {
    const double e = P->a[k];
    const double w = P->b[k];
    uint32_t j = k;
    while (j > 0 && P->a[j - 1] > e) {
      P->a[j] = P->a[j - 1];
      P->b[j] = P->b[j - 1];
      --j;
    }
    P->a[j] = e;
    P->b[j] = w;
  }
}

int ListOfPolesDetermineOccupation(ListOfPoles P, double Ef, double* occ) {
  double s = 0;
  // A pole exactly at Ef does not count as occupied. Since every pole is tested, the list need not
  // be sorted.
  for (uint32_t j = 0; j < P.N; ++j)
    if (P.a[j] < Ef) s += P.b[j];
  *occ = s;
  return 0;
}

int ListOfPoleCopyChoped(ListOfPoles source, ListOfPoles* target, double wmin) {
  uint32_t kept = 0;
  // Written as a negation to match the skip test of the copying loop below, so that the count
  // equals the number of poles copied even when a weight is NaN. The weight of dropped poles is
  // lost, not spread over the rest.
  for (uint32_t j = 0; j < source.N; ++j)
    if (!(source.b[j] < wmin)) ++kept;
  target->N = kept;
  // Handled apart because InitListOfPoles treats size zero as an error, while a cut that removes
  // everything is a success here.
  if (kept == 0) {
    SetName(target->name, "List of Poles");
    target->a = target->b = nullptr;
  } else if (InitListOfPoles(target) != 0) {
    return 1;
  }
  std::memcpy(target->name, source.name, sizeof target->name);
  target->name[sizeof target->name - 1] = '\0';
  target->a0 = source.a0;
  target->mu = source.mu;
  uint32_t k = 0;
  for (uint32_t j = 0; j < source.N; ++j) {
    if (source.b[j] < wmin) continue;
    target->a[k] = source.a[j];
    target->b[k] = source.b[j];
    ++k;
  }
  return 0;
}

int ListOfPolesCopyValOccupation(ListOfPoles* target, ListOfPoles source, double* Ef, double occ) {
  if (ListOfPolesCopy(target, source) != 0)
    return Failure(1, "ListOfPolesCopy failed in ListOfPolesCopyValOccupation\n");
  OrderListOfPoles(target);
  double s = 0;
  for (uint32_t i = 0; i < target->N; ++i) {
    const double before = s;
    s += target->b[i];
    if (s >= occ) {
      target->b[i] = occ - before;
      // Only the count shrinks. It stays at least 1, so FreeListOfPoles still releases the full
      // allocation.
      target->N = i + 1;
      *Ef = target->a[i];
      return 0;
    }
  }
  std::printf(
      "In ListOfPolesCopyValOccupation occupation (%22.15E) is larger than the total integral of the "
      "list of poles (%22.15E)\nThe entire list is returned\n",
      occ, s);
  return 0;
}

// The counterpart of ListOfPolesCopyValOccupation: it keeps what lies above the filling. Weights
// 0.5, 0.5 with occ = 0.7 leave the second pole with 0.3, which with the 0.2 of the other cut
// restores its weight. If occ is reached exactly at a pole, that pole stays at the front with
// weight zero. Ef is written only when the occupation is reached.
int ListOfPolesCopyConOccupation(ListOfPoles* target, ListOfPoles source, double* Ef, double occ) {
  if (ListOfPolesCopy(target, source) != 0)
    return Failure(1, "ListOfPolesCopy failed in ListOfPolesCopyConOccupation\n");
  OrderListOfPoles(target);
  double s = 0;
  for (uint32_t i = 0; i < target->N; ++i) {
    s += target->b[i];
    if (s >= occ) {
      const uint32_t n = target->N - i;
      // The ranges may overlap, hence memmove and not memcpy.
      std::memmove(target->a, target->a + i, sizeof(double) * n);
      std::memmove(target->b, target->b + i, sizeof(double) * n);
      target->b[0] = s - occ;
      target->N = n;
      *Ef = target->a[0];
      return 0;
    }
  }
  std::printf(
      "In ListOfPolesCopyConOccupation occupation (%22.15E) is larger than the total integral of the "
      "list of poles (%22.15E)\nA zero list is returned\n",
      occ, s);
  // An empty record owns nothing, so that freeing it cannot leak.
  FreeListOfPoles(target);
  target->N = 0;
  // FreeListOfPoles has cleared a0, so the constant part is restored from the source; mu and the
  // name survive from the copy.
  target->a0 = source.a0;
  return 0;
}

namespace {

// Shared by the two moves: below selects the poles under mu, moved just above it.
int MoveSideToMu(ListOfPoles* P, double mu, bool below) {
  // For mu = 0 the relative offset vanishes and the term with kDmin alone keeps the target off mu.
  const double target = below ? mu * (1 + 10 * kEps) + 10 * kDmin : mu * (1 - 10 * kEps) - 10 * kDmin;
  uint32_t moved = 0;
  double weight = 0;
  double moment = 0;
  const double total = TotalWeight(*P);
  for (uint32_t j = 0; j < P->N; ++j) {
    if (below ? P->a[j] < mu : P->a[j] > mu) {
      ++moved;
      weight += P->b[j];
      // Each term is the distance moved times the weight, so the message reports by how much the
      // move changes the first moment. The weights themselves stay as they are, and poles exactly
      // at mu are not moved.
      moment += (below ? mu - P->a[j] : P->a[j] - mu) * P->b[j];
      P->a[j] = target;
    }
  }
  const char* wrong = below ? "negative" : "positive";
  if (moved == 0) {
    std::printf("List of poles %s, has all poles at %s energy with weight %22.15E.\n", P->name,
                below ? "positive" : "negative", total);
    return 0;
  }
  std::printf("******************** WARNING - NOT CONVERGED ********************\n");
  std::printf("List of poles %s, has %i poles of which %i are incorrectly at %s energies.\n", P->name, P->N,
              moved, wrong);
  std::printf(
      "These have a total weight of %22.15E, (outof %22.15E)\n%swith moment %22.15E which has been "
      "shifted to mu=%22.15E\n",
      weight, total, below ? "" : " ", moment, mu);
  return 0;
}

}  // namespace

int ListOfPolesMoveNegativeEnergyToMu(ListOfPoles* P, double mu) {
  return MoveSideToMu(P, mu, true);
}

int ListOfPolesMovePositiveEnergyToMu(ListOfPoles* P, double mu) {
  return MoveSideToMu(P, mu, false);
}

namespace {

// Shared by the two removals: below selects which side of x is removed.
int RemoveSide(ListOfPoles* P, double x, bool below) {
  double S = 0;
  double Sgone = 0;
  uint32_t removed = 0;
  for (uint32_t j = 0; j < P->N; ++j) {
    S += P->b[j];
    if (below ? P->a[j] < x : P->a[j] > x) {
      Sgone += P->b[j];
      // The pole keeps its place with weight zero, so N and the order of the list do not change.
      P->b[j] = 0;
      ++removed;
    }
  }
  const double Skept = S - Sgone;
  const char* side = below ? "negative" : "positive";
  if (S < 10 * kEps) return 0;
  // With practically nothing left, S / Skept would blow up, so the removed weight is collected in
  // pole 0 and the total stays S.
  if (Skept < 10 * kEps) {
    P->a[0] = below ? 2 * x : -2 * x;
    P->b[0] += Sgone;
    std::printf("List of poles %s, has %i poles of which %i are at %s energies.\n", P->name, P->N, removed,
                side);
    std::printf("Total weight %22.15E, Weight at negative energy %22.15E Weigth at positive energy %22.15E\n",
                S, below ? Sgone : Skept, below ? Skept : Sgone);
    std::printf(
        "Based on this there is most probably no meaning other than numerical noice in this spectrum\n");
    return 0;
  }
  // The surviving poles are scaled up to carry the original total: with S = 1 and 0.2 removed, f =
  // 1 / 0.8 = 1.25.
  const double f = S / Skept;
  for (uint32_t j = 0; j < P->N; ++j) P->b[j] *= f;
  std::printf("List of poles %s, has %i poles of which %i are incorrectly at %s energies.\n", P->name, P->N,
              removed, side);
  if (below)
    std::printf("Total weight %22.15E, Weight at negative energy %22.15E\n", S, Sgone);
  else
    std::printf("Total weight %22.15E, Weigth at positive energy %22.15E\n", S, Sgone);
  return 0;
}

}  // namespace

int ListOfPolesRemoveNegativeEnergy(ListOfPoles* P, double x) {
  return RemoveSide(P, x, true);
}

int ListOfPolesRemovePositiveEnergy(ListOfPoles* P, double x) {
  return RemoveSide(P, x, false);
}

// The list arrives by value and is not sorted, so the caller must supply ascending energies. An
// occupation met exactly at a pole returns that pole: weights 0.5, 0.5 with occ = 0.5 give the
// first energy. On failure mu is written too, as 0 for an empty list and otherwise as the last
// energy.
int ListOfPolesCalculateChemicalPotential(ListOfPoles P, double occ, double* mu) {
  if (P.N == 0) {
    *mu = 0;
    return Failure(1, "ListOfPolesCalculateChemicalPotential: list of poles %s has no poles\n", P.name);
  }
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) {
    s += P.b[j];
    if (occ <= s) {
      *mu = P.a[j];
      return 0;
    }
  }
  *mu = P.a[P.N - 1];
  return Failure(1,
                 "Total occupation of %s is %22.15E\n"
                 "Searched for chemical potential of filling of %22.15E\n"
                 "that aint working. Returned %22.15E as chemical potential\n",
                 P.name, s, occ, *mu);
}

int ShiftListOfPolesToMakeChemPotZeroMetal(ListOfPoles* P, double occ) {
  if (CheckOccupation(P, occ, "ShiftListOfPolesToMakeChemPotZeroMetal") != 0) return 1;
  double S = 0;
  const uint32_t i = PartlyFilledPole(*P, occ, &S);
  // Room for one more pole is made before anything is changed, as the split below appends its
  // empty part at index N.
  if (P->N == UINT32_MAX ||
      Grow(P, static_cast<size_t>(P->N) + 1, "ShiftListOfPolesToMakeChemPotZeroMetal") != 0)
    return 1;
  const double w = P->b[i];
  const double E = P->a[i];
  // x is the empty part of pole i. With w = 0.5, S = 1 and occ = 0.7 it is 0.3, leaving 0.2
  // filled; the empty part goes to E + 0.4d and the filled one to E - 0.6d, and 0.3 * 0.4d cancels
  // 0.2 * 0.6d. kDmin keeps the divisions defined for w = 0.
  const double x = S - occ;
  const double d = 1000 * kEps;
  // Split pole i into its filled and its empty part around E; the first moment is kept.
  P->a[P->N] = E + d * (w - x) / (w + kDmin);
  P->b[P->N] = x;
  P->a[i] = E - d * x / (kDmin + w);
  P->b[i] = w - x;
  P->N += 1;
  // The new pole was appended at the end and has to move next to its partner. Subtracting E
  // afterwards puts zero between the two halves.
  OrderListOfPoles(P);
  for (uint32_t j = 0; j < P->N; ++j) P->a[j] -= E;
  return 0;
}

int ShiftListOfPolesToMakeChemPotZeroInsulator(ListOfPoles* P, double occ) {
  if (CheckOccupation(P, occ, "ShiftListOfPolesToMakeChemPotZeroInsulator") != 0) return 1;
  double S = 0;
  const uint32_t i = PartlyFilledPole(*P, occ, &S);
  // The filled part of pole i is merged into its lower neighbour, which does not exist for the
  // first pole.
  if (i == 0) {
    return Failure(1,
                   "ShiftListOfPolesToMakeChemPotZeroInsulator: the lowest pole holds the occupation "
                   "(%22.15E); there is no pole below it to form a gap\n",
                   occ);
  }
  // f is the filled part of pole i. For poles at -1 and 1 of weight 0.5 and occ = 0.7, f = 0.2:
  // the lower pole moves to the weighted mean -0.3 / 0.7 = -0.4286 with weight 0.7 and the upper
  // keeps 0.3. The mean must be formed before b[i - 1] grows. The shift of -0.2857 then centres
  // the gap, with the poles at -0.7143 and 0.7143.
  const double f = P->b[i] - (S - occ);
  P->a[i - 1] = (P->a[i] * f + P->a[i - 1] * P->b[i - 1]) / (P->b[i - 1] + f + 1000 * kDmin);
  P->b[i - 1] += f;
  P->b[i] = S - occ;
  const double shift = -0.5 * (P->a[i] + P->a[i - 1]);
  for (uint32_t j = 0; j < P->N; ++j) P->a[j] += shift;
  return 0;
}

int GaussianBroadenListOfPoles(ListOfPoles* P, double fwhm, unsigned n) {
  if (!std::isfinite(fwhm))
    return Failure(1, "GaussianBroadenListOfPoles called with a width that is not a number (%g)\n", fwhm);
  if (n == 0 || fwhm == 0 || P->N == 0) return 0;
  // Each pole becomes itself plus n sub-poles on either side; the product is taken in 64 bits so
  // that the limit test sees the true count.
  const uint64_t total = (2 * static_cast<uint64_t>(n) + 1) * P->N;
  if (total > UINT32_MAX) {
    return Failure(
        1, "GaussianBroadenListOfPoles: %u poles with %u sub-poles each side do not fit in one list\n", P->N,
        n);
  }
  std::vector<double> q;
  try {
    q.resize(static_cast<size_t>(n) + 1);
  } catch (...) {
    return Failure(1, "realloc failed in GaussianBroadenListOfPoles\n");
  }
  if (Grow(P, static_cast<size_t>(total), "GaussianBroadenListOfPoles") != 0)
    return Failure(1, "realloc failed in GaussianBroadenListOfPoles\n");
  // The step makes the outermost sub-pole lie 1.5 widths from the centre: n = 3 and fwhm = 1 give
  // c = 0.5. The early return for n = 0 keeps this division defined.
  const double c = 3 * fwhm / (2.0 * n);
  double norm = 0;
  for (unsigned l = 0; l <= n; ++l) {
    const double t = l * c / fwhm;
    // At t = 0.5 the exponent is -0.693 and the value is half of q[0], which makes fwhm the full
    // width at half maximum.
    q[l] = std::exp(-2.772588722239781 * t * t) * 0.9394372786996513 / fwhm;
    norm += l == 0 ? q[l] : 2 * q[l];
  }
  // Dividing by q[0] plus twice the other samples makes the shares of one pole add up to one, so
  // the truncated tails cost no weight.
  for (double& v : q) v /= norm;
  size_t k = P->N;
  for (uint32_t j = 0; j < P->N; ++j) {
    for (unsigned l = 1; l <= n; ++l) {
      P->a[k] = P->a[j] - l * c;
      P->b[k++] = P->b[j] * q[l];
      P->a[k] = P->a[j] + l * c;
      P->b[k++] = P->b[j] * q[l];
    }
    // Scaled last, because the sub-poles above are computed from the original weight. N also stays
    // at the old count until the loop ends, as it bounds the loop; the sub-poles lie behind the
    // originals, so the list is left unsorted.
    P->b[j] *= q[0];
  }
  P->N = static_cast<uint32_t>(total);
  return 0;
}
