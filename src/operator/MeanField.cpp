// Mean-field decoupling of two-particle operators into operators and one-particle matrices.
#include "operator/MeanField.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Failure.h"
#include "core/Owned.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorAlgebra.h"
#include "operator/OperatorRotation.h"

namespace {

// Scales both tests on the trace of rho in OneElectronMatrix: the relative one on its imaginary
// part and the absolute one on its squared modulus.
constexpr double kEps = 2.220446049250313e-16;
constexpr const char* kOperatorForm = "MeanFieldOperatorOneElectronMatrix";
constexpr const char* kDftForm = "MeanFieldOperatorOneElectronMatrixWithDFTInteraction";

using OwnedOperator = Owned<OperatorType, FreeOperator>;

// rho as n x n complex values, whichever record it came in.
struct Density {
  // Row length of v, which holds n * n values row by row.
  unsigned n = 0;
  // The flag of the source record, kept even if the imaginary parts happen to be zero; it helps to
  // choose the adder and the kind of the result matrix.
  bool complex = false;
  std::vector<Complex16> v;
  // No bounds check: i and j must be below n. CheckDensity ties n to NFermion and CheckDecouplable
  // keeps the modes of the terms below it.
  Complex16 operator()(unsigned i, unsigned j) const { return v[static_cast<size_t>(i) * n + j]; }
};

// Takes Ni for both dimensions, so the matrix must have passed CheckDensity as square. Im is read
// only for a complex matrix, because HasStorage lets a real one come without it.
Density FromMatrix(const MatrixType& m) {
  Density rho{m.Ni, m.IsComplex != 0, std::vector<Complex16>(static_cast<size_t>(m.Ni) * m.Ni)};
  for (unsigned i = 0; i < m.Ni; ++i) {
    for (unsigned j = 0; j < m.Ni; ++j)
      rho.v[static_cast<size_t>(i) * m.Ni + j] = Complex16{m.Re[i][j], m.IsComplex ? m.Im[i][j] : 0.0};
  }
  return rho;
}

// Complex data lies as re, im pairs in row order: with n = 2, element (1, 0) is k = 2 and comes
// from d[4] and d[5]. As in FromMatrix, the matrix must already be known to be square.
Density FromCompact(const CompactMatrixType& m) {
  Density rho{m.Ni, m.IsComplex != 0, std::vector<Complex16>(static_cast<size_t>(m.Ni) * m.Ni)};
  const double* d = static_cast<const double*>(m.Data);
  for (size_t k = 0; k < rho.v.size(); ++k)
    rho.v[k] = m.IsComplex ? Complex16{d[2 * k], d[2 * k + 1]} : Complex16{d[k], 0.0};
  return rho;
}

// Has to run before the other steps, since they index the term tables without testing the pointer.
int CheckOperator(const OperatorType& O) {
  if (O.l == nullptr)
    return FailureIn(1, "MeanFieldOperator", "the operator has no term tables (not initialised or freed)");
  // The length tests stand in front of the table accesses, so that l[1] and l[3] are read only
  // when MaxLength says they exist. Empty tables 1 and 3 are accepted.
  if (O.MaxLength > 4 || (O.MaxLength >= 1 && O.l[1].N > 0) || (O.MaxLength > 2 && O.l[3].N > 0)) {
    return Failure(
        1,
        "ERROR: MeanFieldOperator only implemented to reduce a 2, 1 and 0 particle operator to a 1 "
        "particle operator\n");
  }
  return 0;
}

// Makes rho indexable by the fermion modes of O. An operator without fermion modes takes a 0 x 0
// matrix, and for that no storage is asked.
int CheckDensity(const OperatorType& O, unsigned Ni, unsigned Nj, bool hasStorage, const char* form) {
  if (Ni != Nj) return Failure(1, "ERROR: Density matrix should be a square matrix in %s\n", form);
  if (Ni != O.NFermion) {
    return Failure(
        1, "ERROR: Density matrix should have dimensions of NFermion by NFermion of operator in %s\n", form);
  }
  if (Ni > 0 && !hasStorage) return FailureIn(1, form, "the density matrix holds no elements");
  return 0;
}

bool HasStorage(const MatrixType& m) {
  return m.Re != nullptr && (!m.IsComplex || m.Im != nullptr);
}

// Terms the decoupling can read: c+(i) c(j) in table 2 (when asked) and c+(a) c+(b) c(x) c(y)
// in table 4, stored normal ordered (annihilators first), all on fermion modes.
int CheckDecouplable(const OperatorType& N, bool oneParticle, const char* caller) {
  // Without oneParticle the loop starts at table 4. That is enough for BuildMeanFieldOperator,
  // which copies table 2 unread, while OneElectronMatrix turns its codes into matrix indexes and
  // needs them checked.
  for (unsigned L = oneParticle ? 2 : 4; L <= 4 && L <= N.MaxLength; L += 2) {
    const OperatorFixedLengthType& T = N.l[L];
    for (uint32_t k = 0; k < T.N; ++k) {
      const uint16_t* s = T.o + static_cast<size_t>(k) * L;
      for (unsigned t = 0; t < L; ++t) {
        const bool creator = (s[t] & kLadderCreation) != 0;
        // The first half of a stored string must be annihilators and the second half creators: for
        // L = 4, positions 0 and 1 against 2 and 3. The mode test refuses bosons and keeps the
        // later lookups in rho in range.
        if ((s[t] & kLadderModeMask) >= N.NFermion || creator != (t >= L / 2)) {
          return FailureIn(1, caller,
                           "term %u of length %u is not a particle-conserving product on fermion modes "
                           "(c+ c or c+ c+ c c)",
                           k, L);
        }
      }
    }
  }
  return 0;
}

// N (owning nothing) = O normal ordered with QDetNotOrderedFcFaBcBa on O's table structure.
int NormalOrderedCopy(const OperatorType& O, OperatorType* N, const char* caller) {
  if (InitOperatorCopySettings(N, O) != 0)
    return Failure(1, "InitOperatorCopySettings failed in %s\n", caller);
  // Ordering can also create shorter terms: c(1) c+(1) becomes 1 - c+(1) c(1). The copy may
  // therefore hold a constant and one-particle terms that O did not have, and callers must read
  // tables 0 and 2 from the copy.
  if (NormalOrderOperator(O, N, QDetNotOrderedFcFaBcBa) != 0) {
    // Some terms may already have been added, so the partly filled operator is released here.
    FreeOperator(N);
    return Failure(1, "NormalOrderOperator failed in %s\n", caller);
  }
  return 0;
}

// A table keeps its coefficients in V when it is complex and in VRe when it is real, so QComplex
// has to be asked before either is read.
Complex16 TermValue(const OperatorFixedLengthType& T, uint32_t k) {
  return T.QComplex ? T.V[k] : Complex16{T.VRe[k], 0.0};
}

// The decoupling of U c+(a) c+(b) c(x) c(y), stored (y, x, c+b, c+a): emit(i, j, value) for
// each one-particle term c+(i) c(j); returns the constant.
template <class Emit>
Complex16 Decouple(const uint16_t* s, Complex16 U, const Density& rho, Emit&& emit) {
  // The mask strips the creation bit, leaving bare modes that can index rho.
  const unsigned y = s[0] & kLadderModeMask;
  const unsigned x = s[1] & kLadderModeMask;
  const unsigned b = s[2] & kLadderModeMask;
  const unsigned a = s[3] & kLadderModeMask;
  // Direct pairings enter with plus, exchange pairings with minus. For 4 n(0) n(1), which is 4
  // c+(0) c+(1) c(1) c(0), a = 0, b = 1, x = 1 and y = 0. With rho = diag(0.5, 0.5) the calls give
  // 2 n(0) + 2 n(1) and two zero exchange terms.
  emit(a, y, U * rho(b, x));
  emit(b, x, U * rho(a, y));
  emit(a, x, -1.0 * (U * rho(b, y)));
  emit(b, y, -1.0 * (U * rho(a, x)));
  // Takes back the double counting of the one-particle terms. In the example above it is 4 * (0 -
  // 0.25) = -1, so the expectation value is 2 * 0.5 + 2 * 0.5 - 1 = 1, the same as 4 * 0.5 * 0.5.
  return U * (rho(a, x) * rho(b, y) - rho(a, y) * rho(b, x));
}

// Adds value times the string through the normal-ordering adder, the complex one when the
// products are complex.
int AddTerm(OperatorType* R, const uint16_t* s, unsigned L, Complex16 value, bool complexProducts) {
  // The real adder gets no imaginary part. Nothing is lost by that, because complexProducts is
  // false only when both rho and table 4 are real.
  const int status =
      complexProducts
          ? ComplexOperatorAddLaderNormalOrder(R, s, L, value.re, value.im, QDetNotOrderedFcFaBcBa)
          : RealOperatorAddLaderNormalOrder(R, s, L, value.re, QDetNotOrderedFcFaBcBa);
  if (status != 0) return Failure(1, "OperatorAddLaderNormalOrder failed in MeanFieldOperator\n");
  return 0;
}

// R (owning nothing) = the mean-field operator of the normal-ordered N, which holds terms
// longer than 2; R takes O's settings.
int BuildMeanFieldOperator(const OperatorType& O, const OperatorType& N, OperatorType* R, const Density& rho,
                           bool selfInteraction) {
  // Work goes into an owned local and reaches *R only by the release at the end, so an early
  // return frees it and leaves R untouched.
  OwnedOperator result;
  if (InitOperatorCopySettings(result.get(), O) != 0)
    return Failure(1, "InitOperatorCopySettings failed in MeanFieldOperator\n");
  // Tables 0 and 2 are taken over as they are, and table 2 only if N has one. Table 4 is left out
  // because its terms are replaced by the decoupled ones.
  const unsigned copied = N.MaxLength >= 2 ? 2 : 0;
  for (unsigned L = 0; L <= copied; L += 2) {
    if (OperatorFixedLengthCopy(&result->l[L], N.l[L], L) != 0)
      return Failure(1, "OperatorFixedLengthCopy for length=%u failed in MeanFieldOperator\n", L);
  }
  SetQComplexOperator(result.get());
  if (N.MaxLength >= 4) {
    const OperatorFixedLengthType& T = N.l[4];
    // A complex factor on either side is enough to make the products complex.
    const bool complexProducts = rho.complex || T.QComplex;
    int status = 0;
    for (uint32_t k = 0; k < T.N && status == 0; ++k) {
      const Complex16 constant = Decouple(
          T.o + 4 * static_cast<size_t>(k), TermValue(T, k), rho, [&](unsigned i, unsigned j, Complex16 v) {
            // Stored order is the reverse of written order, so c+(i) c(j) goes in as (j, c+i).
            // Decouple cannot be stopped halfway; the status test makes its remaining calls do
            // nothing after a failure.
            const uint16_t s[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | i)};
            if (status == 0) status = AddTerm(result.get(), s, 2, v, complexProducts);
          });
      // The constant is a term of length 0, which has no code string.
      if (status == 0) status = AddTerm(result.get(), nullptr, 0, constant, complexProducts);
    }
    if (status != 0) return 1;
    if (selfInteraction) {
      // The average is taken from N rather than O, because it looks up exact strings and depends
      // on the normal-ordered storage.
      const Complex16 average = OperatorAveragePairInteraction(N);
      for (unsigned j = 0; j < N.NFermion; ++j) {
        const uint16_t s[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | j)};
        if (AddTerm(result.get(), s, 2, average * rho(j, j), complexProducts) != 0) return 1;
      }
    }
  }
  if (OperatorRemoveSmallValues(result.get(), 0.0) != 0) return 1;
  *R = result.release();
  return 0;
}

// Gathers the result in m and touches M only after the terms have been read and decoupled. The
// order of the checks matters: CheckOperator allows the tables to be read, CheckDensity allows
// FromCompact to assume a square matrix, and CheckDecouplable allows codes to be used as indexes.
int OneElectronMatrix(const OperatorType& O, CompactMatrixType* M, const CompactMatrixType& rhoMatrix,
                      bool dft) {
  const char* form = dft ? kDftForm : kOperatorForm;
  if (CheckOperator(O) != 0) return 1;
  if (CheckDensity(O, rhoMatrix.Ni, rhoMatrix.Nj, rhoMatrix.Data != nullptr, form) != 0) return 1;
  OwnedOperator N;
  if (NormalOrderedCopy(O, N.get(), form) != 0) return 1;
  if (CheckDecouplable(*N, true, form) != 0) return 1;
  const Density rho = FromCompact(rhoMatrix);
  const unsigned n = O.NFermion;
  std::vector<Complex16> m(static_cast<size_t>(n) * n, Complex16{0.0, 0.0});
  // Adds instead of assigning, since several terms can fall on the same element.
  auto add = [&](unsigned i, unsigned j, Complex16 v) { m[static_cast<size_t>(i) * n + j] += v; };

  Complex16 trace{0.0, 0.0};
  for (unsigned i = 0; i < n; ++i) trace += rho(i, i);
  // An imaginary part at rounding level is removed, so that it does not leak into the diagonal
  // through the division. For a real part of 4 the limit is about 8.9e-15.
  if (rho.complex && std::fabs(trace.im) < 10 * kEps * std::fabs(trace.re)) trace.im = 0.0;
  // Compares the squared modulus, so the trace must exceed about 1.5e-8 in size. Below that the
  // constants are dropped instead of being divided by almost nothing.
  const bool spread = trace.re * trace.re + trace.im * trace.im > kEps;
  // A matrix has no place for a constant, so c becomes c / trace on each number operator. Its
  // expectation value with rho is again c: for c = -1 and a trace of 2, every diagonal element
  // gets -0.5, and the occupations add up to 2.
  auto spreadConstant = [&](Complex16 c) {
    if (!spread) return;
    const Complex16 share = c / trace;
    for (unsigned i = 0; i < n; ++i) add(i, i, share);
  };

  const OperatorFixedLengthType& C = N->l[0];
  if (C.N == 1) spreadConstant(TermValue(C, 0));
  if (N->MaxLength >= 2) {
    const OperatorFixedLengthType& T = N->l[2];
    // A stored pair is (c(j), c+(i)): the second code without its creation bit is the row, the
    // first is the column. CheckDecouplable has established that the first is an annihilator, so
    // it is used unmasked.
    for (uint32_t k = 0; k < T.N; ++k)
      add(T.o[2 * static_cast<size_t>(k) + 1] & kLadderModeMask, T.o[2 * static_cast<size_t>(k)],
          TermValue(T, k));
  }
  if (N->MaxLength >= 4) {
    const OperatorFixedLengthType& T = N->l[4];
    // Decouple writes its four one-particle terms straight into m through add, and the constant it
    // returns is spread over the diagonal term by term.
    for (uint32_t k = 0; k < T.N; ++k)
      spreadConstant(Decouple(T.o + 4 * static_cast<size_t>(k), TermValue(T, k), rho, add));
    if (dft) {
      Complex16 average = OperatorAveragePairInteraction(*N);
      if (T.QComplex && rho.complex) average.im = 0.0;
      // Covers the off-diagonal elements too, unlike the selfInteraction branch of
      // BuildMeanFieldOperator, which adds number operators only. The indexes of rho are swapped
      // because M[i][j] belongs to c+(i) c(j).
      for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) add(i, j, average * rho(j, i));
      }
    }
  }

  // Size and kind must be set before InitCompactMatrix, which gets no other description of the
  // matrix.
  M->Ni = n;
  M->Nj = n;
  M->IsComplex = rho.complex || O.QComplex != 0 ? 1 : 0;
  if (InitCompactMatrix(M) != 0) {
    FreeCompactMatrix(M);
    return Failure(1, "InitCompactMatrix failed in %s\n", form);
  }
  // The last byte is written separately, so the name is terminated even if the copied 255 bytes
  // contain no end mark.
  std::memcpy(M->Name, O.Name, 255);
  M->Name[255] = '\0';
  double* d = static_cast<double*>(M->Data);
  // Complex results are written as re, im pairs, the layout FromCompact reads. A real M receives
  // the real parts alone.
  for (size_t k = 0; k < m.size(); ++k) {
    if (M->IsComplex) {
      d[2 * k] = m[k].re;
      d[2 * k + 1] = m[k].im;
    } else {
      d[k] = m[k].re;
    }
  }
  return 0;
}

// Goes through the matrix, so constants end up spread over the number operators and not in a term
// of length 0 as with MeanFieldOperator. M is freed before the status is looked at, which covers
// success and failure alike.
int OldForm(const OperatorType& O, OperatorType* R, const CompactMatrixType& rho, bool dft) {
  const char* caller = dft ? "MeanFieldOperatorWithDFTInteractionOld" : "MeanFieldOperatorOld";
  CompactMatrixType M{};
  if (OneElectronMatrix(O, &M, rho, dft) != 0)
    return Failure(1, "%s failed in %s\n", dft ? kDftForm : kOperatorForm, caller);
  const int status = CompactMatrixToOneParticleOperator(M, R);
  FreeCompactMatrix(&M);
  if (status != 0) return Failure(1, "CompactMatrixToOneParticleOperator failed in %s\n", caller);
  return 0;
}

}  // namespace

// Reads exact stored strings, so O should be normal ordered. Both lookups are needed since
// ordering may leave the pair in either form: 4 n(0) n(1) is stored as (0, 1, c+0, c+1) with -4,
// which is the exchange string of j = 1, k = 0. The sum is then 0 - (-4) = 4, divided by one pair.
Complex16 OperatorAveragePairInteraction(const OperatorType& O) {
  Complex16 sum{0.0, 0.0};
  if (O.l == nullptr || O.MaxLength < 4 || O.l[4].N == 0) return sum;
  const unsigned n = O.NFermion;
  for (unsigned j = 0; j < n; ++j) {
    for (unsigned k = 0; k < n; ++k) {
      // Two equal fermion creators multiply to zero, so a mode forms no pair with itself.
      if (j == k) continue;
      const uint16_t cr[2] = {static_cast<uint16_t>(kLadderCreation | k),
                              static_cast<uint16_t>(kLadderCreation | j)};
      const uint16_t direct[4] = {static_cast<uint16_t>(j), static_cast<uint16_t>(k), cr[0], cr[1]};
      const uint16_t exchange[4] = {static_cast<uint16_t>(k), static_cast<uint16_t>(j), cr[0], cr[1]};
      sum += ComplexOperatorPrefactorLader(O, direct, 4) - ComplexOperatorPrefactorLader(O, exchange, 4);
    }
  }
  // The sum runs over ordered pairs but is divided by the number of unordered ones. With fewer
  // than two modes that number is zero, and the sum is still zero because no pair was visited.
  if (n > 1) sum /= 0.5 * n * (n - 1.0);
  return sum;
}

int MeanFieldOperator(OperatorType O, OperatorType* R, MatrixType rho, bool selfInteraction) {
  if (R == nullptr) return FailureIn(1, "MeanFieldOperator", "no result operator given");
  if (CheckOperator(O) != 0) return 1;
  if (CheckDensity(O, rho.Ni, rho.Nj, HasStorage(rho), kOperatorForm) != 0) return 1;
  // Nothing needs decoupling, so the terms come back in O's stored order without normal ordering.
  // The density matrix has been checked all the same.
  if (O.MaxLength < 3) {
    if (OperatorCopy(R, O) != 0) return Failure(1, "OperatorCopy failed in MeanFieldOperator\n");
    return 0;
  }
  OwnedOperator N;
  if (NormalOrderedCopy(O, N.get(), "MeanFieldOperator") != 0) return 1;
  if (CheckDecouplable(*N, false, "MeanFieldOperator") != 0) return 1;
  return BuildMeanFieldOperator(O, *N, R, FromMatrix(rho), selfInteraction);
}

// Converts rho to the dense record and leaves the remaining checks and the work to the overload
// above.
int MeanFieldOperator(OperatorType O, OperatorType* R, CompactMatrixType rho, bool selfInteraction) {
  if (rho.Ni > 0 && rho.Nj > 0 && rho.Data == nullptr)
    return FailureIn(1, kOperatorForm, "the density matrix holds no elements");
  Owned<MatrixType, FreeMatrix> dense;
  if (rho.Ni > 0 && rho.Nj > 0 && CompactMatrixCopyToMatrix(dense.get(), rho) != 0)
    return Failure(1, "CompactMatrixCopyToMatrix failed in MeanFieldOperator\n");
  // An empty matrix skips the conversion, so its dimensions are carried over by hand. The size
  // check then sees the real shape: 0 x 3 is refused as not square.
  dense->Ni = rho.Ni;
  dense->Nj = rho.Nj;
  return MeanFieldOperator(O, R, *dense, selfInteraction);
}

int MeanFieldOperatorOneElectronMatrix(OperatorType O, CompactMatrixType* M, CompactMatrixType rho) {
  return OneElectronMatrix(O, M, rho, false);
}

int MeanFieldOperatorOneElectronMatrixWithDFTInteraction(OperatorType O, CompactMatrixType* M,
                                                         CompactMatrixType rho) {
  return OneElectronMatrix(O, M, rho, true);
}

int MeanFieldOperatorOld(OperatorType O, OperatorType* R, CompactMatrixType rho) {
  return OldForm(O, R, rho, false);
}

int MeanFieldOperatorWithDFTInteractionOld(OperatorType O, OperatorType* R, CompactMatrixType rho) {
  return OldForm(O, R, rho, true);
}

// Starts from a full copy of O, takes the chosen two-particle terms out into part, and adds back
// their mean field. Without listed modes or without a table 4 the copy is the result.
int partialMeanFieldOperator(OperatorType O, OperatorType* R, MatrixType rho,
                             const std::vector<uint16_t>& modes, bool selfInteraction) {
  const char* caller = "partialMeanFieldOperator";
  if (R == nullptr) return FailureIn(1, caller, "no result operator given");
  OwnedOperator result;
  if (OperatorCopy(result.get(), O) != 0) return Failure(1, "OperatorCopy failed in %s\n", caller);
  if (O.MaxLength >= 4 && !modes.empty()) {
    OwnedOperator part;
    if (InitOperatorCopySettings(part.get(), *result) != 0)
      return Failure(1, "InitOperatorCopySettings failed in %s\n", caller);
    // The chosen terms have to leave result as they enter part; otherwise they would count twice
    // once their mean field is added.
    if (extractPartialOperatorFixedLength(result.get(), part.get(), ModeSets{modes}, isCrAnIncluded, 4,
                                          true) != 0)
      return Failure(1, "extractPartialOperatorFixedLength failed in %s\n", caller);
    if (part->l[4].N > 0) {
      OwnedOperator field;
      // This call is where rho gets checked and where terms that cannot be decoupled are refused.
      // If no term touches a listed mode, rho is not looked at.
      if (MeanFieldOperator(*part, field.get(), rho, selfInteraction) != 0)
        return Failure(1, "MeanFieldOperator failed in %s\n", caller);
      if (OperatorAdd(result.get(), *field) != 0) return Failure(1, "OperatorAdd failed in %s\n", caller);
      if (OperatorRemoveSmallValues(result.get(), 0.0) != 0) return 1;
    }
  }
  SetQComplexOperator(result.get());
  *R = result.release();
  return 0;
}
