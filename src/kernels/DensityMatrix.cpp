// Density and correlation matrices through one scratch operator per call: a real operator
// with a single table of the needed length whose codes are rewritten per element and walked
// by the expectation-value kernels, never hashed.
#include "kernels/DensityMatrix.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Failure.h"
#include "kernels/KernelArguments.h"
#include "kernels/MatrixElements.h"
#include "kernels/PsiOperatorPsi.h"
#include "kernels/WordIndex.h"
#include "operator/Operator.h"

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Messages of the scratch operator's three allocations.
struct ScratchMessages {
  // This text serves both steps that set up the operator's tables, while codes covers the code
  // array and the Next array together.
  const char* tables;
  const char* codes;
  const char* values;
};

// A real operator on psi's modes holding `terms` terms of length L with the given
// coefficients, codes to be written by the caller. 0, or 1 after a message with O released.
int MakeScratchOperator(OperatorType* O, const WaveFunctionType& psi, unsigned L, unsigned terms,
                        const double* values, const ScratchMessages& say) {
  if (InitOperator(O) != 0) {
    Say(say.tables);
    return 1;
  }
  // The operator copies the state's mode and word counts, so that both describe the same space
  // when the kernels combine them.
  O->NFermion = psi.NFermion;
  O->NBoson = psi.NBoson;
  O->NWord = psi.NWord;
  if (InitOperatorFixedLength(O, L, 0) != 0) {
    FreeOperator(O);
    Say(say.tables);
    return 1;
  }
  OperatorFixedLengthType& T = O->l[L];
  // Term t occupies o[t*L] to o[t*L + L - 1]; with L = 4, term 2 starts at o[8]. The codes stay
  // zero until the caller writes them, which must happen before any expectation value is taken.
  T.o = static_cast<uint16_t*>(std::calloc(size_t(terms) * L, sizeof(uint16_t)));
  T.Next = static_cast<uint32_t*>(std::calloc(terms, sizeof(uint32_t)));
  // Both pointers are already stored in O, so FreeOperator also covers the case where just one of
  // the two allocations succeeded.
  if (T.o == nullptr || T.Next == nullptr) {
    FreeOperator(O);
    Say(say.codes);
    return 1;
  }
  T.VRe = static_cast<double*>(std::malloc(terms * sizeof(double)));
  if (T.VRe == nullptr) {
    FreeOperator(O);
    Say(say.values);
    return 1;
  }
  for (unsigned k = 0; k < terms; ++k) T.VRe[k] = values[k];
  // N is set only after codes and coefficients have storage. The callers rewrite the codes later
  // but never N or VRe, so the number of terms and their coefficients stay fixed for the whole
  // matrix.
  T.N = terms;
  T.NAloc = terms;
  T.QComplex = 0;
  O->QComplex = 0;
  return 0;
}

// The state must be usable by the kernels: checked once here instead of once per element.
bool StateUsable(const OperatorType& O, const WaveFunctionType& psi, const char* caller) {
  // The 'R' matches the scratch operator, whose QComplex is 0; only the state's kind varies.
  return KernelArgumentsAgree(O, psi, 'R', WaveFunctionKindLetter(psi), caller);
}

bool ModesInRange(unsigned n, const unsigned short* modes, const WaveFunctionType& psi, const char* caller) {
  // An empty list passes even with a null pointer, since the loop below then reads nothing.
  if (n > 0 && modes == nullptr) return FailureIn(false, caller, "no mode list for %u modes", n);
  // The sum is widened to 64 bits so that adding the two counts cannot wrap. With 4 fermion and 2
  // boson modes, mode 5 is accepted and mode 6 is refused.
  const uint64_t all = uint64_t(psi.NFermion) + psi.NBoson;
  for (unsigned k = 0; k < n; ++k) {
    if (modes[k] >= all) {
      return FailureIn(false, caller,
                       "mode %u at position %u of the list, but the state has only %u fermion and %u "
                       "boson modes",
                       unsigned(modes[k]), k, psi.NFermion, psi.NBoson);
    }
  }
  return true;
}

// The expectation value of O into *re (and *im for a complex state); index is that of psi's
// words, built once for the whole matrix (PsiOperatorPsiIndex).
void Expect(const OperatorType& O, const WaveFunctionType& psi, const WordIndex* index, double* re,
            double* im) {
  // A real state leaves *im untouched, so im may be null there; a caller that passes real storage
  // must have set it beforehand.
  if (psi.QComplex) {
    PsiOperatorPsiRCIndexed(O, psi, re, im, index);
  } else {
    PsiOperatorPsiRRIndexed(O, psi, re, index);
  }
}

// The expectation value of O into element (i, j) of rho.
void StoreExpectation(const OperatorType& O, const WaveFunctionType& psi, const WordIndex* index,
                      MatrixType* rho, unsigned i, unsigned j) {
  // A real state's result matrix is made with IsComplex 0, so Im must not be indexed for it; the
  // null pointer avoids that.
  Expect(O, psi, index, &rho->Re[i][j], psi.QComplex ? &rho->Im[i][j] : nullptr);
}

int InitResult(MatrixType* rho, unsigned n, bool complex, const char* name, const char* failure) {
  rho->Ni = n;
  rho->Nj = n;
  rho->IsComplex = complex ? 1 : 0;
  // The sizes and the complex flag must be set before this call. On failure the caller still has
  // to release its scratch operator.
  if (InitMatrix(rho) != 0) {
    Say(failure);
    return 1;
  }
  std::snprintf(rho->Name, sizeof(rho->Name), "%s", name);
  return 0;
}

// The top bit marks a creator and the lower 15 bits carry the mode: Cr(3) is 0x8003 and An(3) is
// 0x0003. Modes must stay below 0x8000, or an annihilator's code could not be told from a
// creator's.
inline uint16_t Cr(unsigned mode) {
  return static_cast<uint16_t>(0x8000u | mode);
}
inline uint16_t An(unsigned mode) {
  return static_cast<uint16_t>(mode);
}

}  // namespace

int CalculatePartialDensityMatrix(MatrixType* rho, WaveFunctionType psi, unsigned n,
                                  const unsigned short* modes) {
  const char* name = "CalculateDensityMatrix";
  if (rho == nullptr) {
    Say("Error in CalculateDensityMatrix: no matrix for the result");
    return 1;
  }
  // The list is checked before anything is allocated, so this exit has nothing to release.
  if (!ModesInRange(n, modes, psi, name)) return 1;
  const double one = 1.0;
  OperatorType O;
  if (MakeScratchOperator(&O, psi, 2, 1, &one,
                          {"alloc of O.l failed in CalculateDensityMatrix",
                           "alloc of O.l[2].o failed in CalculateDensityMatrix",
                           "alloc of O.l[2].o failed in CalculateDensityMatrix"}) != 0) {
    return 1;
  }
  // The state is checked first, so a refused state leaves rho unchanged. Either failure has to
  // free the scratch operator by hand.
  if (!StateUsable(O, psi, name) || InitResult(rho, n, psi.QComplex != 0, "Density Matrix.",
                                               "InitMatrix failed in CalculateDensityMatrix") != 0) {
    FreeOperator(&O);
    return 1;
  }
  // One index serves all n*n expectation values, because only the operator's codes change between
  // them and psi does not.
  const std::unique_ptr<WordIndex> index = PsiOperatorPsiIndex(psi);
  uint16_t* codes = O.l[2].o;
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      // Codes are stored in the order in which they act, the rightmost factor first. For modes {2,
      // 5}, i = 0 and j = 1 the codes are 5 and 0x8002, so element (0, 1) is <c+_2 c_5>. Row i
      // thus belongs to the creator and column j to the annihilator.
      codes[0] = An(modes[j]);
      codes[1] = Cr(modes[i]);
      StoreExpectation(O, psi, index.get(), rho, i, j);
    }
  }
  FreeOperator(&O);
  return 0;
}

int CalculateDensityMatrix(MatrixType* rho, WaveFunctionType psi) {
  const unsigned n = psi.NFermion + psi.NBoson;
  std::vector<unsigned short> modes(n);
  // The identity list makes row and column numbers equal to mode numbers. It covers the fermion
  // and boson modes together.
  for (unsigned k = 0; k < n; ++k) modes[k] = static_cast<unsigned short>(k);
  return CalculatePartialDensityMatrix(rho, psi, n, modes.data());
}

int CalculateDensityCorrelationMatrix(MatrixType* rho, WaveFunctionType psi) {
  const char* name = "CalculateDensityCorrelationMatrix";
  if (rho == nullptr) {
    Say("Error in CalculateDensityCorrelationMatrix: no matrix for the result");
    return 1;
  }
  const double one = 1.0;
  OperatorType O;
  if (MakeScratchOperator(&O, psi, 4, 1, &one,
                          {"alloc of O.l failed in CalculateDensityMatrix",
                           "alloc of O.l[4].o failed in CalculateDensityCorrelationMatrix",
                           "alloc of O.l[4].o failed in CalculateDensityCorrelationMatrix"}) != 0) {
    return 1;
  }
  // The matrix spans all modes, so no mode list has to be checked here.
  const unsigned n = psi.NFermion + psi.NBoson;
  if (!StateUsable(O, psi, name) ||
      InitResult(rho, n, psi.QComplex != 0, "Density Correlation Matrix.",
                 "InitMatrix failed in CalculateDensityCorrelationMatrix") != 0) {
    FreeOperator(&O);
    return 1;
  }
  const std::unique_ptr<WordIndex> index = PsiOperatorPsiIndex(psi);
  uint16_t* codes = O.l[4].o;
  // Every ordered pair is computed, including j = k, where a fermion mode gives <n_j n_j> = <n_j>
  // because its occupation is 0 or 1.
  for (unsigned j = 0; j < n; ++j) {
    for (unsigned k = 0; k < n; ++k) {
      // n_j n_k: c+_j c_j c+_k c_k, the rightmost first.
      codes[0] = An(k);
      codes[1] = Cr(k);
      codes[2] = An(j);
      codes[3] = Cr(j);
      StoreExpectation(O, psi, index.get(), rho, j, k);
    }
  }
  FreeOperator(&O);
  return 0;
}

int CalculateSpinCorrelationMatrix(MatrixType* rho, WaveFunctionType psi) {
  const char* name = "CalculateSpinCorrelationMatrix";
  if (rho == nullptr) {
    Say("Error in CalculateSpinCorrelationMatrix: no matrix for the result");
    return 1;
  }
  // Sz_a Sz_b (four terms) and (S+_a S-_b + S-_a S+_b)/2 (two terms).
  const double values[6] = {0.25, -0.25, -0.25, 0.25, 0.5, 0.5};
  OperatorType O;
  // The six coefficients are copied once and belong to the terms by position: the first four are
  // the products of the +1/2 and -1/2 weights of Sz, the last two the spin-flip halves. The rows
  // of terms below must keep this order.
  if (MakeScratchOperator(&O, psi, 4, 6, values,
                          {"alloc of O.l failed in CalculateSpinCorrelationMatrix",
                           "alloc of O.l[4].o failed in CalculateDensityMatrix",
                           "alloc of O.l[4].VRe failed in CalculateSpinCorrelationMatrix"}) != 0) {
    return 1;
  }
  // Modes 2a and 2a + 1 form one pair, and boson modes take no part. The division rounds down, so
  // 5 fermion modes give a 2 x 2 matrix and mode 4 is left out.
  const unsigned M = psi.NFermion / 2;
  if (!StateUsable(O, psi, name) || InitResult(rho, M, psi.QComplex != 0, "Spin Correlation Matrix.",
                                               "InitMatrix failed in CalculateSpinCorrelationMatrix") != 0) {
    FreeOperator(&O);
    return 1;
  }
  const std::unique_ptr<WordIndex> index = PsiOperatorPsiIndex(psi);
  uint16_t* codes = O.l[4].o;
  for (unsigned a = 0; a < M; ++a) {
    for (unsigned b = 0; b < M; ++b) {
      // For a = 0 and b = 1 this gives u = 0, up = 1, v = 2, vp = 3. The fifth term then reads
      // c+_1 c_0 c+_2 c_3 and is stored as 3, 0x8002, 0, 0x8001. Exchanging the two members of
      // every pair only permutes terms of equal coefficient, so the sum does not depend on which
      // member is called up.
      const unsigned u = 2 * a, up = 2 * a + 1, v = 2 * b, vp = 2 * b + 1;
      // Each term written left to right as c+_w c_x c+_y c_z is stored as z, y, x, w.
      const uint16_t terms[6][4] = {{An(v), Cr(v), An(u), Cr(u)},   {An(vp), Cr(vp), An(u), Cr(u)},
                                    {An(v), Cr(v), An(up), Cr(up)}, {An(vp), Cr(vp), An(up), Cr(up)},
                                    {An(vp), Cr(v), An(u), Cr(up)}, {An(v), Cr(vp), An(up), Cr(u)}};
      // All 24 codes are rewritten for each pair, so nothing of the previous pair remains in the
      // table.
      for (unsigned t = 0; t < 6; ++t) {
        for (unsigned k = 0; k < 4; ++k) codes[4 * t + k] = terms[t][k];
      }
      // A single kernel call sums the six weighted terms, so the element is the full product Sz_a
      // Sz_b plus both flips.
      StoreExpectation(O, psi, index.get(), rho, a, b);
    }
  }
  FreeOperator(&O);
  return 0;
}

int CalculatePartialDensityCorrelationTensor(Complex16* T, WaveFunctionType psi, unsigned NFermionIncluded,
                                             const unsigned short* modes) {
  const unsigned n = NFermionIncluded;
  const uint64_t all = uint64_t(psi.NFermion) + psi.NBoson;
  // The length of the list is limited to the number of modes in the state, and repeated modes
  // count towards it.
  if (n > all) {
    return Failure(1,
                   "Error in CalculatePartialDensityCorrelationTensor, NFermionIncluded=%i but psi.NFermion "
                   "(psi.NBoson) is only %i (%i)\n\n",
                   int(n), int(psi.NFermion), int(psi.NBoson));
  }
  // With n = 0 null pointers are accepted, because the element loops never run.
  if (n > 0 && (modes == nullptr || T == nullptr)) {
    Say("Error in CalculatePartialDensityCorrelationTensor: no mode list or no tensor for the result");
    return 1;
  }
  // The modes are tested before the scratch operator exists, so a refusal needs no release and
  // leaves T unwritten.
  for (unsigned k = 0; k < n; ++k) {
    if (modes[k] >= all) {
      return Failure(
          1,
          "Error in CalculatePartialDensityCorrelationTensor, NFermionIncluded=%i but psi.NFermion "
          "(psi.NBoson) is only %i (%i)\n\n",
          int(modes[k]), int(psi.NFermion), int(psi.NBoson));
    }
  }
  const double one = 1.0;
  OperatorType O;
  if (MakeScratchOperator(&O, psi, 4, 1, &one,
                          {"alloc of O.l failed in CalculatePartialDensityCorrelationTensor",
                           "alloc of O.l[4].o failed in CalculatePartialDensityCorrelationTensor",
                           "alloc of O.l[4].VRe failed in CalculatePartialDensityCorrelationTensor"}) != 0) {
    return 1;
  }
  if (!StateUsable(O, psi, "CalculatePartialDensityCorrelationTensor")) {
    FreeOperator(&O);
    return 1;
  }
  const std::unique_ptr<WordIndex> index = PsiOperatorPsiIndex(psi);
  uint16_t* codes = O.l[4].o;
  for (unsigned p0 = 0; p0 < n; ++p0) {
    for (unsigned p1 = 0; p1 < n; ++p1) {
      for (unsigned p2 = 0; p2 < n; ++p2) {
        for (unsigned p3 = 0; p3 < n; ++p3) {
          // Both annihilators act before both creators, so the entry is <c+_p3 c+_p2 c_p1 c_p0>,
          // each p standing for the listed mode at that position. For fermion modes the entries
          // with p0 = p1 or p2 = p3 vanish, since the same operator acts twice; they are still
          // computed so that the tensor is complete.
          codes[0] = An(modes[p0]);
          codes[1] = An(modes[p1]);
          codes[2] = Cr(modes[p2]);
          codes[3] = Cr(modes[p3]);
          // p3 runs fastest, and the cast makes the whole index size_t arithmetic. With n = 3 the
          // positions (1, 0, 2, 1) give T[34]. The printout relies on this order.
          Complex16& t = T[((size_t(p0) * n + p1) * n + p2) * n + p3];
          // For a real state only t.re is written, so the caller has to provide T with its
          // imaginary parts already zero.
          Expect(O, psi, index.get(), &t.re, &t.im);
        }
      }
    }
  }
  FreeOperator(&O);
  return 0;
}

int CalculatePartialDensityMatrixWithOffDiagonals(MatrixType* rho, unsigned npsi, const WaveFunctionType* psi,
                                                  unsigned n, const unsigned short* modes) {
  const char* name = "CalculatePartialDensityMatrixWithOffDiagonals";
  // No states means no work, so this exit comes before the pointer checks and before psi[0] is
  // read.
  if (npsi == 0) return 0;
  if (rho == nullptr || psi == nullptr) {
    Say("Error in CalculatePartialDensityMatrixWithOffDiagonals: no states or no matrices for the result");
    return 1;
  }
  // The list is compared with the first state only; each state is then checked against the
  // operator built from that first state.
  if (!ModesInRange(n, modes, psi[0], name)) return 1;
  const double one = 1.0;
  OperatorType O;
  if (MakeScratchOperator(&O, psi[0], 2, 1, &one,
                          {"alloc of O.l failed in CalculateDensityMatrix",
                           "alloc of O.l[2].o failed in CalculateDensityMatrix",
                           "alloc of O.l[2].o failed in CalculateDensityMatrix"}) != 0) {
    return 1;
  }
  for (unsigned a = 0; a < npsi; ++a) {
    // All states are checked before any result matrix is made, so a refusal leaves rho untouched
    // and only O to release.
    if (!StateUsable(O, psi[a], name)) {
      FreeOperator(&O);
      return 1;
    }
  }
  bool anyComplex = false;
  const size_t pairs = size_t(npsi) * npsi;
  for (size_t p = 0; p < pairs; ++p) {
    // Pair p stands for row state a = p / npsi and column state b = p % npsi; with npsi = 3, p = 5
    // is the pair (1, 2). One complex member is enough to make the pair's matrix complex.
    const bool complex = psi[p / npsi].QComplex != 0 || psi[p % npsi].QComplex != 0;
    anyComplex = anyComplex || complex;
    rho[p].Ni = n;
    rho[p].Nj = n;
    rho[p].IsComplex = complex ? 1 : 0;
    if (InitMatrix(&rho[p]) != 0) {
      // Only the matrices before p were completed, so only these are released.
      for (size_t q = 0; q < p; ++q) FreeMatrix(&rho[q]);
      FreeOperator(&O);
      Say("InitMatrix failed in CalculatePartialDensityMatrixWithOffDiagonals");
      return 1;
    }
  }
  // Only the first matrix of the array is given this name.
  std::snprintf(rho[0].Name, sizeof(rho[0].Name), "%s", "Density Matrix.");
  MatrixType S;
  S.Ni = npsi;
  S.Nj = npsi;
  // S holds one value for each pair of states, so it needs imaginary storage as soon as one state
  // is complex.
  S.IsComplex = anyComplex ? 1 : 0;
  if (InitMatrix(&S) != 0) {
    for (size_t q = 0; q < pairs; ++q) FreeMatrix(&rho[q]);
    FreeOperator(&O);
    Say("InitMatrix failed in CalculatePartialDensityMatrixWithOffDiagonals");
    return 1;
  }
  int status = 0;
  uint16_t* codes = O.l[2].o;
  // The element loops are outermost because one matrix call yields the values of all pairs for the
  // current codes. The break leaves only the inner loop; the status test here ends the outer one.
  for (unsigned i = 0; i < n && status == 0; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      codes[0] = An(modes[j]);
      codes[1] = Cr(modes[i]);
      if (PsiPrimeOperatorPsiMatrix(O, psi, psi, &S) != 0) {
        status = 1;
        break;
      }
      for (size_t p = 0; p < pairs; ++p) {
        const unsigned a = unsigned(p / npsi), b = unsigned(p % npsi);
        rho[p].Re[i][j] = S.Re[a][b];
        // In a mixed list S is complex while pairs of two real states have no Im storage, so the
        // flag of each pair decides and not that of S.
        if (rho[p].IsComplex) rho[p].Im[i][j] = S.Im[a][b];
      }
    }
  }
  FreeMatrix(&S);
  FreeOperator(&O);
  return status;
}

int CalculateDensityMatrixWithOffDiagonals(MatrixType* rho, unsigned npsi, const WaveFunctionType* psi) {
  if (npsi == 0) return 0;
  if (psi == nullptr) {
    Say("Error in CalculateDensityMatrixWithOffDiagonals: no states");
    return 1;
  }
  // The first state fixes the number of modes for the whole list, so psi must be checked for null
  // before this line.
  const unsigned n = psi[0].NFermion + psi[0].NBoson;
  std::vector<unsigned short> modes(n);
  for (unsigned k = 0; k < n; ++k) modes[k] = static_cast<unsigned short>(k);
  return CalculatePartialDensityMatrixWithOffDiagonals(rho, npsi, psi, n, modes.data());
}
