// Rotations of lists of states by dense matrices.
#include "spectra/RotateWaveFunctions.h"

#include <cstdio>
#include <new>

#include "core/Failure.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Forms linear combinations of many-body states, with row i of a matrix as the weights of output
// i. The public overloads check shapes and choose where results are stored; RotatePlain handles
// flat lists and RotateBlocks lists split into blocks, and both build each output through
// RotateOne. A failure releases the outputs already made. Overloads that return a new list replace
// the caller's list only after complete success, while the one given a plain output array writes
// into it directly.
constexpr double kTruncation = 2.220446049250313e-16;
const char kMismatch[] = "error in RotateWaveFunctions: Dimensions of U and psi do not match\n";

// U(i, j) as (re, im), whatever the matrix type.
struct Entry {
  double re, im;
};
Entry At(const MatrixType& U, size_t i, size_t j) {
  // Im is read only for a complex matrix; a real one yields an imaginary part of 0.
  return {U.Re[i][j], U.IsComplex ? U.Im[i][j] : 0.0};
}
Entry At(const CompactMatrixType& U, size_t i, size_t j) {
  const double* d = static_cast<const double*>(U.Data);
  // Storage is row by row, with real and imaginary parts side by side when complex. For Nj = 4,
  // U(1, 2) is element 6: d[6] if real, d[12] and d[13] if complex.
  return U.IsComplex ? Entry{d[2 * (i * U.Nj + j)], d[2 * (i * U.Nj + j) + 1]} : Entry{d[i * U.Nj + j], 0.0};
}

// One output: an empty state like ref of the given kind, sum of U(row, column(j)) state(j) over
// the count inputs, truncated and (when normalise) normalised. 0, or 1 with *out owning nothing.
template <class Matrix, class StateAt, class ColumnAt>
int RotateOne(const WaveFunctionType& ref, bool complex, const Matrix& U, size_t row, size_t count,
              const StateAt& state, const ColumnAt& column, bool normalise, WaveFunctionType* out) {
  *out = WaveFunctionType{};
  // The kind and mode counts have to be set before WaveFunctionInit, which prepares the state from
  // them.
  out->QComplex = complex ? 1 : 0;
  out->NFermion = ref.NFermion;
  out->NBoson = ref.NBoson;
  out->NBitsKey = ref.NBitsKey;
  if (WaveFunctionInit(out) != 0) return Failure(1, "WaveFunctionInit failed in ResonantSpectra 00\n");
  for (size_t j = 0; j < count; ++j) {
    const Entry u = At(U, row, column(j));
    // The real branch drops u.im, which loses nothing: the callers here choose a real output only
    // when U is real.
    const int failed = complex ? WaveFunctionAddComplexMultipliedUnionBasis(out, state(j), u.re, u.im)
                               : WaveFunctionAddMultipliedUnionBasis(out, state(j), u.re);
    if (failed != 0) {
      WaveFunctionFree(out);
      return Failure(1, "The union addition failed in RotateWaveFunctions\n");
    }
  }
  // Truncation comes before normalisation, so the norm is taken over the determinants that remain.
  WaveFunctionTruncateBasis(out, kTruncation);
  if (normalise) WaveFunctionNormalize(out);
  return 0;
}

void FreeStates(WaveFunctionType* states, size_t n) {
  for (size_t i = 0; i < n; ++i) WaveFunctionFree(&states[i]);
}

template <class Matrix>
bool Square(const Matrix& U, unsigned n) {
  return U.Ni == n && U.Nj == n;
}

// The plain lists: n outputs into out[0..n-1]; output i complex when complexOf(i).
template <class Matrix, class ComplexOf>
int RotatePlain(const WaveFunctionType* psi, unsigned n, const Matrix& U, const ComplexOf& complexOf,
                bool normaliseComplex, WaveFunctionType* out) {
  auto state = [psi](size_t j) -> const WaveFunctionType& { return psi[j]; };
  auto column = [](size_t j) { return j; };
  for (unsigned i = 0; i < n; ++i) {
    const bool complex = complexOf(i);
    // Real outputs are normalised in every case, complex ones only on request. psi[i] supplies the
    // mode counts and, with U, the kind of output i, even though all n inputs contribute to it.
    if (RotateOne(psi[i], complex, U, i, n, state, column, !complex || normaliseComplex, &out[i]) != 0) {
      // Only the outputs before i are freed here, since RotateOne leaves a failed one owning
      // nothing.
      FreeStates(out, i);
      return 1;
    }
  }
  return 0;
}

// The block lists: one output per row of U into out.
int RotateBlocks(WaveFunctionType** blocks, unsigned n, const std::vector<unsigned int>& sizes,
                 const CompactMatrixType& U, std::vector<WaveFunctionType>& out) {
  std::vector<const WaveFunctionType*> states;
  // Flattening fixes which column of U belongs to which state: with sizes 2 and 3, blocks[1][0] is
  // column 2.
  for (unsigned j = 0; j < n; ++j)
    for (unsigned k = 0; k < sizes[j]; ++k) states.push_back(&blocks[j][k]);
  // Extra columns of U are tolerated and ignored, but each state needs one. An empty list is
  // refused because the first state serves as the model for the outputs.
  if (states.empty() || U.Nj < states.size() || U.Ni == 0) return Failure(1, "%s", kMismatch);
  const WaveFunctionType& ref = *states[0];
  // One kind is chosen for the whole list, from U and the first state.
  const bool complex = U.IsComplex != 0 || ref.QComplex != 0;
  std::vector<WaveFunctionType> made(U.Ni, WaveFunctionType{});
  auto state = [&states](size_t j) -> const WaveFunctionType& { return *states[j]; };
  auto column = [](size_t j) { return j; };
  for (size_t i = 0; i < U.Ni; ++i) {
    if (RotateOne(ref, complex, U, i, states.size(), state, column, true, &made[i]) != 0) {
      FreeStates(made.data(), i);
      return 1;
    }
  }
  // States that out held before are not freed by this swap, so the caller should pass a list that
  // owns nothing.
  out.swap(made);
  return 0;
}

}  // namespace

int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const MatrixType& U,
                        WaveFunctionType*& out) {
  if (!Square(U, n) || (n > 0 && psi == nullptr)) return Failure(1, "%s", kMismatch);
  // At least one element is allocated, so n = 0 also yields a valid array. The caller releases the
  // states and then the array with delete[].
  WaveFunctionType* made = new (std::nothrow) WaveFunctionType[n > 0 ? n : 1]();
  if (made == nullptr) return Failure(1, "Allocation failed in RotateWaveFunctions\n");
  auto complexOf = [&](unsigned i) { return psi[i].QComplex != 0 || U.IsComplex != 0; };
  if (RotatePlain(psi, n, U, complexOf, true, made) != 0) {
    delete[] made;
    return 1;
  }
  out = made;
  return 0;
}

int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const MatrixType& U,
                        std::vector<WaveFunctionType>& out) {
  if (!Square(U, n) || (n > 0 && psi == nullptr)) return Failure(1, "%s", kMismatch);
  std::vector<WaveFunctionType> made(n, WaveFunctionType{});
  auto complexOf = [&](unsigned i) { return psi[i].QComplex != 0 || U.IsComplex != 0; };
  if (RotatePlain(psi, n, U, complexOf, true, made.data()) != 0) return 1;
  out.swap(made);
  return 0;
}

int RotateWaveFunctions(const WaveFunctionType* psi, unsigned n, const CompactMatrixType& U,
                        WaveFunctionType* out) {
  if (!Square(U, n) || (n > 0 && (psi == nullptr || out == nullptr))) return Failure(1, "%s", kMismatch);
  auto complexOf = [&](unsigned i) { return U.IsComplex != 0 || psi[i].QComplex != 0; };
  // Passing false leaves complex outputs with the norm the matrix gives them, unlike the two
  // MatrixType overloads.
  return RotatePlain(psi, n, U, complexOf, false, out);
}

int RotateWaveFunctions(WaveFunctionType** blocks, unsigned n, const std::vector<unsigned int>& sizes,
                        const CompactMatrixType& U, std::vector<WaveFunctionType>& out) {
  if (sizes.size() < n || (n > 0 && blocks == nullptr)) return Failure(1, "%s", kMismatch);
  unsigned dim = 0;
  for (unsigned j = 0; j < n; ++j) {
    std::printf("BlockSize = %u\n", sizes[j]);
    dim += sizes[j];
  }
  std::printf("dim = %u\nN=%u\n", dim, n);
  // A larger U is accepted: the number of outputs is its row count, not dim.
  if (U.Ni < dim || U.Nj < dim) return Failure(1, "%s", kMismatch);
  return RotateBlocks(blocks, n, sizes, U, out);
}

int RotateWaveFunctions(WaveFunctionType** blocks, unsigned n, unsigned m,
                        const std::vector<unsigned int>& sizes, const CompactMatrixType& U,
                        std::vector<WaveFunctionType>& out) {
  if (sizes.size() < n || (n > 0 && blocks == nullptr)) return Failure(1, "%s", kMismatch);
  std::printf("dim = %u\nN=%u\n", n * m, n);
  // A mismatch with the nominal size only warns, because blocks may have shrunk. With n = 3, m = 4
  // and sizes 4, 4, 2, a 10 by 10 matrix is below 12 but still fits the 10 actual states;
  // RotateBlocks makes the binding check.
  if (U.Ni < n * m || U.Nj < n * m)
    std::printf(
        "Warning in RotateWaveFunctions: Dimensions of U and BlockMatrox do not match, probably because of "
        "reduction\n");
  return RotateBlocks(blocks, n, sizes, U, out);
}
