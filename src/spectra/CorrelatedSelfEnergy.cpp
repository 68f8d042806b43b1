// Second-order self-energy of correlated states: the Uk matrices, the amplitudes and the full or
// diagonal self-energy on an energy grid.
#include "spectra/CorrelatedSelfEnergy.h"

#include <omp.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <new>

#include "core/ParallelWork.h"
#include "kernels/MatrixElements.h"
#include "spectra/EnergyWindow.h"

namespace {

using cplx = std::complex<double>;

// States and operators both carry NFermion and NBoson under these names, so one template serves
// both. CNSECheck compares them all with one reference pair.
template <class T>
bool ModesDiffer(const T& a, uint32_t NFermion, uint32_t NBoson) {
  return a.NFermion != NFermion || a.NBoson != NBoson;
}

// N(j, k, l) at (j K + k) nI + l: the amplitudes of every decay, operators summed in order.
std::vector<cplx> Amplitudes(const CNSEInput& in, const std::vector<MatrixType>& Uk) {
  // The amplitudes of one j form a contiguous block of K nI numbers, so threads that split j write
  // separate stretches. With K = 2 and nI = 3, the amplitude of j = 1, k = 0, l = 2 sits at (1 * 2
  // + 0) * 3 + 2 = 8. Both self-energy routines rely on this layout.
  const size_t nI = in.I.size(), nJ = in.J.size(), nO = in.O.size(), K = in.W.size();
  // Allocated before the parallel region, so that a std::bad_alloc can reach the handler in
  // CheckedAmplitudes; an exception may not cross the border of an OpenMP region.
  std::vector<cplx> N(nJ * K * nI);
  const bool parallel = ParallelWorth(int64_t(nJ * K * nI * nO));
#pragma omp parallel for schedule(static) if (parallel)
  for (size_t j = 0; j < nJ; ++j) {
    for (size_t k = 0; k < K; ++k) {
      for (size_t l = 0; l < nI; ++l) {
        cplx s = 0;
        for (size_t o = 0; o < nO; ++o) {
          const MatrixType& U = Uk[o];
          // Rows of U are final states and columns decaying states, hence [l][j]. Im is read only
          // under the complex flag; a real matrix counts as having imaginary part 0.
          s += in.W[k][o] * cplx(U.Re[l][j], U.IsComplex ? U.Im[l][j] : 0.0);
        }
        N[(j * K + k) * nI + l] = s;
      }
    }
  }
  return N;
}

// Computed from m directly and not by repeated addition, so rounding errors do not pile up along
// the grid.
double GridEnergy(const CNSEInput& in, unsigned m) {
  return in.Emin + m * in.dw;
}

}  // namespace

// The tests stop at the first problem. *NE is written only on success, *error in both cases,
// emptied when the input passes.
int CNSECheck(const CNSEInput& in, unsigned* NE, std::string* error) {
  auto refuse = [&](const std::string& text) {
    *error = text;
    return 1;
  };
  // Comes first because comparisons with NaN are false: a NaN Emin would pass the test Emin >
  // Emax.
  if (!std::isfinite(in.Emin) || !std::isfinite(in.Emax) || !std::isfinite(in.dw) || !std::isfinite(in.gamma))
    return refuse("Emin, Emax, dw and gamma must be finite numbers");
  if (in.Emin > in.Emax) return refuse("Emin must not exceed Emax");
  if (!(in.dw > 0)) return refuse("dw must be positive");
  const std::string window =
      EnergyStepProblem(in.Emin, in.Emax, in.dw, {"the energy range", "Emin", "Emax", "dw"});
  if (!window.empty()) return refuse(window);
  // Emin counts as a point, and so does Emax when dw divides the range: 0 to 1 in steps of 0.25
  // gives floor(4) + 1 = 5. The count stays a double until it is known to be below 1e9, since
  // converting a double too large for unsigned is undefined.
  const double count = std::floor((in.Emax - in.Emin) / in.dw) + 1;
  if (!(count < 1e9)) return refuse("the energy grid has too many points");
  const size_t nO = in.O.size();
  // Longer rows and lists pass, as the sums read just the first nO, K or nI entries; a shorter one
  // would be read past its end.
  for (size_t k = 0; k < in.W.size(); ++k)
    if (in.W[k].size() < nO)
      return refuse("coefficient row " + std::to_string(k + 1) + " holds " + std::to_string(in.W[k].size()) +
                    " numbers for " + std::to_string(nO) + " operators");
  if (in.c.size() < in.W.size())
    return refuse("there are " + std::to_string(in.c.size()) + " channel energies for " +
                  std::to_string(in.W.size()) + " coefficient rows");
  if (in.E.size() < in.I.size())
    return refuse("there are " + std::to_string(in.E.size()) + " final-state energies for " +
                  std::to_string(in.I.size()) + " final states");
  // The reference is the first final state, or the first decaying state when there are no final
  // states. Without either, the mode test is skipped.
  const WaveFunctionType* first = !in.I.empty() ? &in.I[0] : (!in.J.empty() ? &in.J[0] : nullptr);
  if (first != nullptr) {
    const uint32_t nf = first->NFermion, nb = first->NBoson;
    bool differ = false;
    for (const WaveFunctionType& s : in.I) differ = differ || ModesDiffer(s, nf, nb);
    for (const WaveFunctionType& s : in.J) differ = differ || ModesDiffer(s, nf, nb);
    for (const OperatorType& o : in.O) differ = differ || ModesDiffer(o, nf, nb);
    if (differ)
      return refuse("the states and operators must have the same numbers of fermion and boson modes");
  }
  *NE = static_cast<unsigned>(count);
  error->clear();
  return 0;
}

void CNSEFreeUkMatrices(std::vector<MatrixType>* Uk) {
  for (MatrixType& U : *Uk) FreeMatrix(&U);
  Uk->clear();
}

int CNSEUkMatrices(const CNSEInput& in, std::vector<MatrixType>* Uk) {
  const size_t nO = in.O.size();
  bool complex = false;
  for (const WaveFunctionType& s : in.I) complex = complex || s.QComplex != 0;
  for (const WaveFunctionType& s : in.J) complex = complex || s.QComplex != 0;
  for (const OperatorType& o : in.O) complex = complex || o.QComplex != 0;
  CNSEFreeUkMatrices(Uk);
  Uk->assign(nO, MatrixType{});
  int failed = 0;
  for (MatrixType& U : *Uk) {
    U.Ni = static_cast<uint32_t>(in.I.size());
    U.Nj = static_cast<uint32_t>(in.J.size());
    U.IsComplex = complex ? 1 : 0;
    if (U.Ni > 0 && U.Nj > 0 && InitMatrix(&U) != 0) failed = 1;
  }
  if (failed == 0 && !in.I.empty() && !in.J.empty()) {
    // The operator loop is the parallel level only when it can keep every thread busy; then
    // each application runs on its own thread. Otherwise each application uses the team. Each
    // operator is applied to every ket.
    int64_t kets = 0, work = 0;
    for (const WaveFunctionType& s : in.J) kets += s.N;
    for (const OperatorType& o : in.O) work += OperatorWork(kets, OperatorTermCount(o));
    const bool parallel = nO >= size_t(omp_get_max_threads()) && ParallelWorth(work);
#pragma omp parallel for schedule(static) if (parallel) reduction(| : failed)
    for (size_t o = 0; o < nO; ++o)
      if (PsiPrimeOperatorPsiMatrix(in.O[o], in.I, in.J, &(*Uk)[o]) != 0) failed = 1;
  }
  if (failed != 0) CNSEFreeUkMatrices(Uk);
  return failed;
}

namespace {

// The grid size and the amplitudes of checked input; progress tells of the Uk matrices.
int CheckedAmplitudes(const CNSEInput& in, unsigned* NE, std::vector<cplx>* N, bool progress) {
  std::string error;
  if (CNSECheck(in, NE, &error) != 0) return 1;
  std::vector<MatrixType> Uk;
  if (CNSEUkMatrices(in, &Uk) != 0) return 1;
  if (progress) std::printf("Uk calculated, begin with Nums\n");
  int failed = 0;
  try {
    *N = Amplitudes(in, Uk);
  } catch (const std::bad_alloc&) {
    failed = 1;
  }
  // Reached after success and after a failed allocation alike. The energy sums need the amplitudes
  // alone, so the Uk matrices do not have to live through them.
  CNSEFreeUkMatrices(&Uk);
  return failed;
}

}  // namespace

void CNSEFreeMatrices(std::vector<CompactMatrixType>* SE) {
  for (CompactMatrixType& m : *SE) FreeCompactMatrix(&m);
  SE->clear();
}

int CNSEMatrices(const CNSEInput& in, std::vector<CompactMatrixType>* SE) {
  CNSEFreeMatrices(SE);
  unsigned NE = 0;
  std::vector<cplx> N;
  if (CheckedAmplitudes(in, &NE, &N, true) != 0) return 1;
  std::printf("Nums calculated, begin with SE\n");
  std::fflush(stdout);
  return CNSEMatricesFromAmplitudes(in, in.J.size(), in.I.size(), NE, N, SE);
}

int CNSEMatricesFromAmplitudes(const CNSEInput& in, size_t nJ, size_t nI, unsigned NE,
                               const std::vector<cplx>& N, std::vector<CompactMatrixType>* SE) {
  CNSEFreeMatrices(SE);
  const size_t K = in.W.size();
  if (N.size() < nJ * K * nI || in.E.size() < nI || in.c.size() < K) return 1;
  try {
    SE->assign(NE, CompactMatrixType{});
  } catch (const std::bad_alloc&) {
    return 1;
  }
  for (CompactMatrixType& m : *SE) {
    // Complex elements lie in Data as pairs (re, im), so element (p, q) starts at 2 (p nJ + q).
    // The sums below add to what is there and so need zeroed storage.
    m.Ni = m.Nj = static_cast<uint32_t>(nJ);
    m.IsComplex = 1;
    if (InitCompactMatrix(&m) != 0) {
      CNSEFreeMatrices(SE);
      return 1;
    }
  }
  const double g = in.gamma / 2;
  const bool parallel = ParallelWorth(int64_t(nJ * nJ * K * nI * NE));
  // Row p's thread writes the elements (p, q) and (q, p) for q >= p: no element has two writers.
#pragma omp parallel for schedule(static) if (parallel)
  for (size_t p = 0; p < nJ; ++p) {
    for (size_t k = 0; k < K; ++k) {
      for (size_t l = 0; l < nI; ++l) {
        const cplx A = std::conj(N[(p * K + k) * nI + l]);
        const double B = in.E[l] + in.c[k];
        for (unsigned m = 0; m < NE; ++m) {
          // The denominator does not depend on q, so one complex division serves row p and column
          // p from the diagonal on.
          const cplx d = 1.0 / cplx(GridEnergy(in, m) - B, g);
          double* data = static_cast<double*>((*SE)[m].Data);
          for (size_t q = p; q < nJ; ++q) {
            const cplx v = A * N[(q * K + k) * nI + l] * d;
            data[2 * (p * nJ + q)] += v.real();
            data[2 * (p * nJ + q) + 1] += v.imag();
            // On the diagonal (q, p) is the same element, and a second addition would double it.
            if (q == p) continue;
            // (q, p) carries conj(N_p) N_q conjugated, over the same denominator.
            const cplx w = std::conj(A * N[(q * K + k) * nI + l]) * d;
            data[2 * (q * nJ + p)] += w.real();
            data[2 * (q * nJ + p) + 1] += w.imag();
          }
        }
      }
    }
  }
  return 0;
}

int CalcCNSE(const CNSEInput& in, std::vector<std::vector<Complex16>>* diag) {
  return CalcCNSE(in, 0, diag);
}

// A nonzero points replaces the count after the check has run. For 0 to 0.3 in steps of 0.1, the
// quotient 0.3 / 0.1 is just below 3 in doubles, so the grid rule gives 3 points; a caller who
// wants 0.3 included passes 4.
int CalcCNSE(const CNSEInput& in, unsigned points, std::vector<std::vector<Complex16>>* diag) {
  diag->clear();
  unsigned NE = 0;
  std::vector<cplx> N;
  if (CheckedAmplitudes(in, &NE, &N, false) != 0) return 1;
  if (points > 0) NE = points;
  const size_t nI = in.I.size(), nJ = in.J.size(), K = in.W.size();
  try {
    diag->assign(nJ, std::vector<Complex16>(NE, Complex16{0, 0}));
  } catch (const std::bad_alloc&) {
    diag->clear();
    return 1;
  }
  const double g = in.gamma / 2;
  const bool parallel = ParallelWorth(int64_t(nJ * K * nI * NE));
#pragma omp parallel for schedule(static) if (parallel)
  for (size_t j = 0; j < nJ; ++j) {
    std::vector<Complex16>& row = (*diag)[j];
    for (size_t k = 0; k < K; ++k) {
      for (size_t l = 0; l < nI; ++l) {
        // For p = q the product conj(N) N is the real number |N|^2, which is what std::norm
        // returns, and 1 / (x + i g) = (x - i g) / (x^2 + g^2), so real arithmetic is enough.
        // |N|^2 = 2, x = 1 and g = 1 give D = 2 and add 1 to re and -1 to im.
        const double S = std::norm(N[(j * K + k) * nI + l]);
        const double B = in.c[k] + in.E[l];
        for (unsigned m = 0; m < NE; ++m) {
          const double x = GridEnergy(in, m) - B, D = x * x + g * g;
          row[m].re += S * x / D;
          row[m].im -= S * g / D;
        }
      }
    }
  }
  return 0;
}
