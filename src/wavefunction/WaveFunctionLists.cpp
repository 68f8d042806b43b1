// Products and linear combinations of lists of wave functions: the tensor product of two
// fermion states and the rotation of a list by the rows of a coefficient matrix.
#include "wavefunction/WaveFunctionLists.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Failure.h"
#include "core/ParallelWork.h"
#include "wavefunction/Determinant.h"
#include "wavefunction/WaveFunctionArithmetic.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

// Coefficients below this modulus are dropped from a combined state.
constexpr double kRotateTruncation = 2.220446049250313e-16;

// The text form of element i of fn; empty when it cannot be had.
std::string DetText(const WaveFunctionType& fn, uint32_t i) {
  // The text comes in a buffer that must be released with free, so it is copied into a string
  // first and no caller has to own it.
  char* text = DetToString(fn.NFermion, fn.NBoson, WaveFunctionDet(fn, i));
  if (text == nullptr) return std::string();
  std::string s(text);
  std::free(text);
  return s;
}

// Sums the rows of one output; 0, or 1 when the output could not grow.
template <class T>
int AddRow(const std::vector<WaveFunctionType>& list, const std::vector<T>& row, WaveFunctionType* out);

// Row and list are walked to the shorter length: a row of 2 over a list of 3 adds list[0] and
// list[1] only. After a failure out holds a partial sum, which rotatePsiList throws away.
template <>
int AddRow<double>(const std::vector<WaveFunctionType>& list, const std::vector<double>& row,
                   WaveFunctionType* out) {
  const size_t n = std::min(list.size(), row.size());
  for (size_t j = 0; j < n; ++j)
    if (WaveFunctionAddMultipliedUnionBasis(out, list[j], row[j]) != 0) return 1;
  return 0;
}

template <>
int AddRow<Complex16>(const std::vector<WaveFunctionType>& list, const std::vector<Complex16>& row,
                      WaveFunctionType* out) {
  const size_t n = std::min(list.size(), row.size());
  for (size_t j = 0; j < n; ++j)
    if (WaveFunctionAddComplexMultipliedUnionBasis(out, list[j], row[j].re, row[j].im) != 0) return 1;
  return 0;
}

}  // namespace

// Runs over all pairs of elements and joins the text of a's determinant with that of b's, which
// shifts the modes of b without any bit arithmetic: with 2 modes in a and 3 in b, the first mode
// of b becomes the third of 5. *out is overwritten before the factors are read, so it must be
// neither a nor b, and anything it owned must have been released before.
int WaveFunctionTensorProduct(const WaveFunctionType& a, const WaveFunctionType& b, WaveFunctionType* out) {
  *out = WaveFunctionType{};
  if (a.NBoson != 0 || b.NBoson != 0)
    return Failure(1, "Error in WaveFunctionTensorProduct, a factor has boson modes\n");
  // The sum is formed in 64 bits, so that two large 32-bit counts cannot wrap round and slip under
  // the limit.
  const uint64_t modes = uint64_t(a.NFermion) + b.NFermion;
  if (modes > kMaxProductModes)
    return Failure(1, "Error in WaveFunctionTensorProduct, %llu modes exceed the limit of %u\n",
                   static_cast<unsigned long long>(modes), kMaxProductModes);
  const bool complex = a.QComplex != 0 || b.QComplex != 0;
  out->QComplex = complex ? 1 : 0;
  out->NFermion = static_cast<uint32_t>(modes);
  out->NBoson = 0;
  out->NBitsKey = std::max(a.NBitsKey, b.NBitsKey);
  // The kind, the mode counts and the key bits have to be set before this call.
  if (WaveFunctionInit(out) != 0) return 1;
  WavefunctionSetName(out, "Wave Function");
  // The texts of b are made once rather than for each element of a. Entry 0 stays empty, so that
  // textB[j] belongs to element j.
  std::vector<std::string> textB(b.N + 1);
  for (uint32_t j = 1; j <= b.N; ++j) textB[j] = DetText(b, j);
  for (uint32_t i = 1; i <= a.N; ++i) {
    const std::string textA = DetText(a, i);
    // A real factor gets the imaginary part 0 without a look at its imaginary array, so the
    // complex product below also serves one real and one complex factor.
    const double reA = WaveFunctionRe(a, i), imA = a.QComplex != 0 ? WaveFunctionIm(a, i) : 0.0;
    for (uint32_t j = 1; j <= b.N; ++j) {
      const std::string joined = textA + textB[j];
      unsigned char* det = StringToDet(out->NFermion, 0, joined.c_str());
      if (det == nullptr) {
        WaveFunctionFree(out);
        *out = WaveFunctionType{};
        return Failure(1, "Error in WaveFunctionTensorProduct, out of memory\n");
      }
      const double reB = WaveFunctionRe(b, j), imB = b.QComplex != 0 ? WaveFunctionIm(b, j) : 0.0;
      // The ordinary complex product: 1 + 2i times 3 + 4i gives 3 - 8 = -5 and 4 + 6 = 10.
      const int failed =
          complex ? ComplexWaveFunctionAddElement(out, det, reA * reB - imA * imB, reA * imB + imA * reB)
                  : RealWaveFunctionAddElement(out, det, reA * reB);
      // Freed before the result is tested, so that the failing path releases it as well.
      std::free(det);
      if (failed != 0) {
        WaveFunctionFree(out);
        *out = WaveFunctionType{};
        return Failure(1, "Error in WaveFunctionTensorProduct, out of memory\n");
      }
    }
  }
  return 0;
}

// Every output is built by one thread alone, from its own row and the list that all threads only
// read, so the additions need no lock. *out is cleared first and must therefore not be the list
// itself.
template <class T>
int rotatePsiList(const std::vector<WaveFunctionType>& list, const std::vector<std::vector<T>>& M,
                  std::vector<WaveFunctionType>* out) {
  out->clear();
  if (list.empty()) return Failure(1, "Error in rotatePsiList, the list of wave functions is empty\n");
  for (const WaveFunctionType& psi : list)
    if (psi.NFermion != list[0].NFermion || psi.NBoson != list[0].NBoson)
      return Failure(1,
                     "Error in rotatePsiList, the wave functions of the list do not have the same number of "
                     "fermions and bosons\n");
  bool mixed = false;
  for (const WaveFunctionType& psi : list) mixed = mixed || psi.QComplex != list[0].QComplex;
  // All members are copied, the real copies are made complex, and the function calls itself on
  // them. That list is of one kind, so the recursion goes no deeper than one level.
  if (mixed) {
    std::vector<WaveFunctionType> copies(list.size());
    int failed = 0;
    for (size_t j = 0; j < list.size() && failed == 0; ++j) {
      failed = WaveFunctionCopy(list[j], &copies[j]);
      if (failed == 0 && copies[j].QComplex == 0)
        failed = MakeComplexWaveFunctionFromReal(&copies[j], copies[j]);
    }
    if (failed == 0) failed = rotatePsiList(copies, M, out);
    // Copies that the loop did not reach are still empty records, so the whole vector can be freed
    // whatever happened.
    for (WaveFunctionType& c : copies) WaveFunctionFree(&c);
    return failed;
  }
  const int64_t m = static_cast<int64_t>(M.size());
  // Sized before the parallel region, so that the threads write to separate entries of a vector
  // that no longer moves.
  out->assign(M.size(), WaveFunctionType{});
  // Each new function adds the elements of the functions its row combines, a look-up each.
  int64_t work = 0;
  // Two full rows over functions of 100 and 50 elements count as 300.
  for (const std::vector<T>& row : M)
    for (size_t j = 0; j < row.size() && j < list.size(); ++j) work += list[j].N;
  // Each thread has its own copy of failed, so a failure ends only that thread's loop; the copies
  // are combined when the region ends.
  int failed = 0;
#pragma omp parallel reduction(| : failed) if (ParallelWorth(work))
  {
    int64_t first = 0, count = 0;
    WaveFunctionStaticSplit(m, omp_get_num_threads(), omp_get_thread_num(), &first, &count);
    for (int64_t i = first; i < first + count && failed == 0; ++i) {
      WaveFunctionType* psi = &(*out)[i];
      psi->QComplex = list[0].QComplex;
      psi->NFermion = list[0].NFermion;
      psi->NBoson = list[0].NBoson;
      psi->NBitsKey = list[0].NBitsKey;
      // The record is emptied after a failed start, so that the clean-up below finds nothing to
      // free in it.
      if (WaveFunctionInit(psi) != 0) {
        *psi = WaveFunctionType{};
        failed = 1;
        break;
      }
      // A row that is too long is reported but is no failure. The critical section keeps the
      // threads from printing at the same time.
      if (M[i].size() > list.size()) {
#pragma omp critical(rotatePsiListMessage)
        {
          std::printf("error in LuaBasisChange, not enough wave-functions in list\n");
          std::fflush(stdout);
        }
      }
      if (AddRow(list, M[i], psi) != 0) {
        failed = 1;
        break;
      }
      // Normalising comes first, so that the threshold is measured against a state of norm 1. The
      // truncated state is not normalised again, and truncation may turn a complex output into a
      // real one.
      WaveFunctionNormalize(psi);
      WaveFunctionTruncateBasis(psi, kRotateTruncation);
    }
  }
  // Outputs that were finished are released too: the caller gets the full set or an empty vector.
  if (failed != 0) {
    for (WaveFunctionType& psi : *out) WaveFunctionFree(&psi);
    out->clear();
    return Failure(1, "Error in rotatePsiList, out of memory\n");
  }
  return 0;
}

// The template body is visible only in this source file, so each coefficient type in use elsewhere
// needs an instantiation here.
template int rotatePsiList<double>(const std::vector<WaveFunctionType>&,
                                   const std::vector<std::vector<double>>&, std::vector<WaveFunctionType>*);
template int rotatePsiList<Complex16>(const std::vector<WaveFunctionType>&,
                                      const std::vector<std::vector<Complex16>>&,
                                      std::vector<WaveFunctionType>*);
