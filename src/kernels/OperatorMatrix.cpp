// Dense and compressed-sparse-row matrices of an operator in a determinant basis, built over
// the shared term walk.
#include "kernels/OperatorMatrix.h"

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "core/Verbosity.h"
#include "kernels/FermionWord.h"
#include "kernels/KernelArguments.h"
#include "kernels/TermWalk.h"

namespace {

// Takes the operator's kind from O and each state's kind from the state itself. The states are
// compared by address, so when rows and columns are the same object it is checked, and a refusal
// printed, only once.
bool StatesFit(const OperatorType& O, const WaveFunctionType& a, const WaveFunctionType& b,
               const char* caller) {
  const char op = OperatorKindLetter(O);
  return KernelArgumentsAgree(O, a, op, WaveFunctionKindLetter(a), caller) &&
         (&a == &b || KernelArgumentsAgree(O, b, op, WaveFunctionKindLetter(b), caller));
}

// The dense fill shared by the three forms; kPrefactor weighs with the state's coefficients.
template <bool kPrefactor>
int DenseMatrix(const OperatorType& O, const WaveFunctionType& rows, const WaveFunctionType& cols,
                CompactMatrixType* M, bool complex, const char* caller) {
  // Column by column, DenseMatrix applies each term of O to the column's determinant, looks the
  // image up in the row basis and adds the value at that row. Both refusals come before the first
  // write to M.
  if (M == nullptr) return FailureIn(1, caller, "no matrix for the result");
  if (!StatesFit(O, rows, cols, caller)) return 1;
  // Sizes and kind go in before InitCompactMatrix, which is handed nothing but the record. If it
  // fails, the record is released here so the caller has nothing to free.
  M->Ni = rows.N;
  M->Nj = cols.N;
  M->IsComplex = complex ? 1 : 0;
  if (InitCompactMatrix(M) != 0) {
    FreeCompactMatrix(M);
    return 1;
  }
  // The name is cut to 255 characters plus the terminator, and the "%s" keeps a percent sign in
  // O.Name from being read as a format.
  std::snprintf(M->Name, 256, "%s", O.Name);
  const uint32_t nword = cols.NWord;
  // At least one byte is requested, because malloc(0) may return null and would then pass for a
  // failed allocation.
  unsigned char* scratch = static_cast<unsigned char*>(std::malloc(nword > 0 ? nword : 1));
  if (scratch == nullptr) AllocFailed();
  double* data = static_cast<double*>(M->Data);
  const char op = OperatorKindLetter(O);
  // Read from rows but also used for the coefficients of cols; this holds because the only
  // weighted caller passes the same state for both.
  const bool stateComplex = rows.QComplex != 0;
  for (uint32_t c = 0; c < cols.N; ++c) {
    const unsigned char* det = WaveFunctionDet(cols, c + 1);
    const double cr = kPrefactor ? WaveFunctionRe(cols, c + 1) : 1.0;
    const double ci = kPrefactor && stateComplex ? WaveFunctionIm(cols, c + 1) : 0.0;
    // The bound is inclusive, so tables l[0] to l[MaxLength] are visited, the constant term's
    // length 0 among them.
    for (uint32_t L = 0; L <= O.MaxLength; ++L) {
      const OperatorFixedLengthType& table = O.l[L];
      if (table.N == 0) continue;
      const bool tableComplex = TableIsComplex(op, table);
      WalkTable<false>(
          table, L, O.NFermion, nword, det, 0, [&] { return scratch; },
          [&](uint32_t k, double f) {
            // Element numbers start at 1, so 0 is free to mean that the image is not in the row
            // basis. Such an image is dropped and the walk goes on.
            const uint32_t r = WaveFunctionIndexDet(rows, scratch);
            if (r == 0) return true;
            // A mixed operator can hold both table kinds, so the choice between V and VRe is made
            // per table and not once for O.
            double re = tableComplex ? f * table.V[k].re : f * table.VRe[k];
            double im = tableComplex ? f * table.V[k].im : 0.0;
            if (kPrefactor) {
              // conj(p_r) a p_c
              const double xr = re * cr - im * ci, xi = re * ci + im * cr;
              // With a = 2, p_c = 1 + i and p_r = i, (xr, xi) is (2, 2) and the entry gets 2 - 2i,
              // which equals conj(i) * 2 * (1 + i).
              const double pr = WaveFunctionRe(rows, r);
              const double pi = stateComplex ? WaveFunctionIm(rows, r) : 0.0;
              re = pr * xr + pi * xi;
              im = pr * xi - pi * xr;
            }
            // Row-major position, widened before the product so that large bases do not wrap at 32
            // bits. With r = 3, five columns and c = 1 it is 11, or doubles 22 and 23 of a complex
            // matrix.
            const size_t at = size_t(r - 1) * cols.N + c;
            if (complex) {
              // Added and not assigned, because several terms can lead from one determinant to the
              // same row. The sums rely on the storage starting at zero.
              data[2 * at] += re;
              data[2 * at + 1] += im;
            } else {
              data[at] += re;
            }
            return true;
          });
    }
  }
  std::free(scratch);
  return 0;
}

// The rows first+1 .. first+count of the CSR build, each into its own map.
template <bool kWord>
void SparseRows(const OperatorType& O, const WaveFunctionType& psi, int64_t first, int64_t count,
                unsigned char* scratch, std::vector<std::map<uint32_t, double>>* rows) {
  const uint32_t nword = psi.NWord;
  // Each element writes only the map at element - 1, so threads given disjoint ranges need no lock
  // on rows.
  for (int64_t e = first + 1; e <= first + count; ++e) {
    const uint32_t element = static_cast<uint32_t>(e);
    const unsigned char* det = WaveFunctionDet(psi, element);
    const uint64_t word = kWord ? FermionWordLoad(det, nword) : 0;
    std::map<uint32_t, double>& row = (*rows)[element - 1];
    for (uint32_t L = 0; L <= O.MaxLength; ++L) {
      const OperatorFixedLengthType& table = O.l[L];
      if (table.N == 0) continue;
      WalkTable<kWord>(
          table, L, O.NFermion, nword, det, word, [&] { return scratch; },
          [&](uint32_t k, double f) {
            const double v = table.VRe[k];
            // Skipping zero terms saves the lookup and keeps them from creating entries.
            // Contributions that cancel to zero still leave an entry behind.
            if (v == 0.0) return true;
            const uint32_t j = WaveFunctionIndexDet(psi, scratch);
            // The source determinant picks the row and the image the column: a term from element 2
            // to element 5 lands in row 1, column 4, where DenseMatrix uses row 4, column 1.
            if (j != 0) row[j - 1] += f * v;
            return true;
          });
    }
  }
}

}  // namespace

int OperatorToDeterminantMatrix(const OperatorType& O, const WaveFunctionType& psi, CompactMatrixType* M) {
  return DenseMatrix<false>(O, psi, psi, M, O.QComplex != 0, "OperatorToDeterminantMatrix");
}

int OperatorToDeterminantMatrix2(const OperatorType& O, const WaveFunctionType& psiRow,
                                 const WaveFunctionType& psiCol, CompactMatrixType* M) {
  return DenseMatrix<false>(O, psiRow, psiCol, M, O.QComplex != 0, "OperatorToDeterminantMatrix2");
}

int OperatorToDeterminantMatrixWithPrefactorsInPsi(const OperatorType& O, const WaveFunctionType& psi,
                                                   CompactMatrixType* M) {
  // A complex state makes the weighted products complex even for a real operator, so either one
  // selects complex storage.
  return DenseMatrix<true>(O, psi, psi, M, O.QComplex != 0 || psi.QComplex != 0,
                           "OperatorToDeterminantMatrixWithPrefactorsInPsi");
}

int OperatorToSparseMatrix(const OperatorType* O, const WaveFunctionType& psi, LinAlg::CSRMatrix<double>& A) {
  const char* caller = "OperatorToSparseMatrix";
  if (O == nullptr) return FailureIn(1, caller, "no operator");
  // SparseRows reads VRe alone, so mixed operators are refused along with complex ones.
  if (O->QComplex != 0)
    return Failure(1, "error in OperatorToDeterminatMatrix: Sparse Matrix is real but Operator is complex\n");
  if (!KernelArgumentsAgree(*O, psi, 'R', WaveFunctionKindLetter(psi), caller)) return 1;
  // Without row offsets A counts as new, and its other two arrays must then be empty too.
  if (A.AI.empty() ? (!A.A.empty() || !A.AJ.empty()) : !A.Check())
    return FailureIn(1, caller, "the matrix to append to is not a consistent CSR matrix");
  const int64_t N = psi.N;
  const uint32_t nword = psi.NWord;
  const bool wordForm = O->NBoson == 0 && nword <= kFermionWordBytes;
  std::vector<std::map<uint32_t, double>> rows;
  int failed = 0;
  try {
    // All maps exist before the threads start, so the vector is never resized while they fill its
    // elements.
    rows.resize(N);
  } catch (const std::bad_alloc&) {
    failed = 1;
  }
  if (!failed) {
#pragma omp parallel shared(O, psi, rows, failed) if (ParallelWorth(OperatorWork(N, OperatorTermCount(*O))))
    {
      unsigned char* scratch = static_cast<unsigned char*>(std::malloc(nword > 0 ? nword : 1));
      if (scratch == nullptr) AllocFailed();
      int64_t first = 0, count = 0;
      WaveFunctionStaticSplit(N, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
      // A map that cannot grow must not throw out of the region.
      try {
        if (wordForm) {
          SparseRows<true>(*O, psi, first, count, scratch, &rows);
        } else {
          SparseRows<false>(*O, psi, first, count, scratch, &rows);
        }
      } catch (const std::bad_alloc&) {
#pragma omp atomic write
        // The exception is caught inside the region, so this thread still reaches the free below
        // and the others finish their ranges. The flag is looked at after the region.
        failed = 1;
      }
      std::free(scratch);
    }
  }
  // Entries already in A count as well, since the row offsets index the whole arrays.
  size_t entries = A.A.size();
  for (const auto& row : rows) entries += row.size();
  if (failed || entries > UINT32_MAX) {
    return FailureIn(
        1, caller, "%s",
        failed ? "out of memory while building the rows" : "more entries than 32-bit row offsets can hold");
  }
  try {
    // All room is reserved before the first append, so the loop below cannot run out of memory
    // halfway and leave A inconsistent. The extra offset is for the leading 0 of a new matrix.
    A.A.reserve(entries);
    A.AJ.reserve(entries);
    A.AI.reserve(A.AI.size() + N + 1);
  } catch (const std::bad_alloc&) {
    return FailureIn(1, caller, "out of memory for the CSR arrays");
  }
  if (A.AI.empty()) A.AI.push_back(0);
  for (int64_t r = 0; r < N; ++r) {
    // A row opens with the previous end and moves it up per entry: offsets {0, 3} and a row of two
    // columns give {0, 3, 5}. An empty row repeats the offset.
    A.AI.push_back(A.AI.back());
    for (const auto& [column, value] : rows[r]) {
      A.AJ.push_back(column);
      A.A.push_back(value);
      if (column + 1 > A.NCols) A.NCols = column + 1;
      ++A.AI.back();
    }
    // Releases the row as soon as it is copied, so the maps shrink while A fills.
    std::map<uint32_t, double>().swap(rows[r]);
  }
  return 0;
}
