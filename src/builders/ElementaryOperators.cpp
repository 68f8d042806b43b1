// Elementary operator builders: creators, annihilators, one-particle terms, number operators,
// the identity and the random Hermitian one-particle operator.
#include "builders/ElementaryOperators.h"

#include <cstdio>

#include "core/Random.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorProduct.h"
#include "wavefunction/Determinant.h"

namespace {

// Initialises op on NF fermion modes with the given name and term tables of the listed
// lengths (8 key bits each).
int StartOperator(OperatorType* op, uint32_t NF, const char* name, unsigned length1, unsigned length2 = 0) {
  // The record has to be initialised before the name, sizes or tables are written into it, so this
  // call comes first. A failure here returns before anything else in op is touched.
  if (InitOperator(op) != 0) return 1;
  OperatorSetName(op, name);
  op->NFermion = NF;
  op->NBoson = 0;
  // The determinant word count is derived from the mode count with no bosons, so it has to be
  // recomputed if NF or NBoson is ever set differently.
  op->NWord = DeterminantNWord(NF, 0);
  // A length of 0 means that no table is requested. The identity passes 0 because its only term is
  // a constant without ladder operators.
  if (length1 != 0 && InitOperatorFixedLength(op, length1, 8) != 0) return 1;
  if (length2 != 0 && InitOperatorFixedLength(op, length2, 8) != 0) return 1;
  return 0;
}

// The creation flag shares the 16-bit code with the mode number, so the mode must leave that bit
// clear. A mode that already carried it would read as a creator even when passed on bare as an
// annihilator.
uint16_t Creator(uint16_t mode) {
  return static_cast<uint16_t>(mode | kLadderCreation);
}

// code is what enters the operator and may carry the creation flag, while i is the plain mode
// shown in the name. format must hold exactly one %i.
int SingleLadder(uint32_t NF, uint16_t code, const char* format, uint16_t i, OperatorType* op) {
  char name[256];
  std::snprintf(name, sizeof name, format, static_cast<int>(i));
  if (StartOperator(op, NF, name, 1) != 0) return 1;
  return RealOperatorAddLader(op, &code, 1, 1.0);
}

// modes, re and im are read in parallel and need n entries each. With n = 0 the result is an
// initialised operator without terms and status 0.
int LadderList(uint32_t NF, const uint16_t* modes, const double* re, const double* im, uint32_t n,
               bool create, const char* name, OperatorType* op) {
  if (StartOperator(op, NF, name, 1) != 0) return 1;
  int status = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t code = create ? Creator(modes[k]) : modes[k];
    // Statuses are OR-ed, so a refused term does not stop the later ones from being added, yet the
    // caller still sees the failure.
    status |= OperatorAddLader(op, &code, 1, re[k], im[k]);
  }
  return status;
}

}  // namespace

int CreateOperatorCreate(uint32_t NF, uint16_t i, OperatorType* op) {
  return SingleLadder(NF, Creator(i), "Creation operator on site %i", i, op);
}

int CreateOperatorAnnihilate(uint32_t NF, uint16_t i, OperatorType* op) {
  return SingleLadder(NF, i, "Annihilation operator on site %i", i, op);
}

int CreateOperatorCreateList(uint32_t NF, const uint16_t* modes, const double* re, const double* im,
                             uint32_t n, OperatorType* op) {
  return LadderList(NF, modes, re, im, n, true, "Cr", op);
}

int CreateOperatorAnnihilateList(uint32_t NF, const uint16_t* modes, const double* re, const double* im,
                                 uint32_t n, OperatorType* op) {
  return LadderList(NF, modes, re, im, n, false, "An", op);
}

int CreateOperatorCreateAnnihilateList(uint32_t NF, const uint16_t* cr, const uint16_t* an, const double* re,
                                       const double* im, uint32_t n, OperatorType* op) {
  if (StartOperator(op, NF, "CrAn", 2) != 0) return 1;
  int status = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // The annihilator acts first, so it is stored first.
    const uint16_t codes[2] = {an[k], Creator(cr[k])};
    // With cr[k] = 3 and an[k] = 5 the stored string is {5, 3 with the creation flag}, which
    // stands for c+_3 c_5 with weight re[k] + i im[k].
    status |= OperatorAddLader(op, codes, 2, re[k], im[k]);
  }
  return status;
}

int CreateOperatorNumber(uint32_t NF, uint16_t i, uint16_t j, OperatorType* op) {
  char name[256];
  std::snprintf(name, sizeof name, "Number operator a^{+}_(%i) a_(%i)", static_cast<int>(i),
                static_cast<int>(j));
  if (StartOperator(op, NF, name, 2) != 0) return 1;
  // For i = j this counts the electrons in mode i. For i != j it is a one-way hop from j to i,
  // which is not Hermitian on its own.
  const uint16_t codes[2] = {j, Creator(i)};
  return RealOperatorAddLader(op, codes, 2, 1.0);
}

int CreateOperatorNumberShell(uint32_t NF, uint32_t n, const uint16_t* modes, OperatorType* op) {
  if (StartOperator(op, NF, "Number operator", 2) != 0) return 1;
  int status = 0;
  // The list is not checked for duplicates: a mode listed twice contributes two terms and so
  // counts twice.
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t codes[2] = {modes[k], Creator(modes[k])};
    status |= RealOperatorAddLader(op, codes, 2, 1.0);
  }
  return status;
}

int CreateOperatorIdentity(uint32_t NF, OperatorType* op) {
  // No table is requested, and the constant goes in as an empty ladder string of length 0.
  if (StartOperator(op, NF, "Identity operator", 0) != 0) return 1;
  return RealOperatorAddLader(op, nullptr, 0, 1.0);
}

int CreateOperatorNumberShellSqr(uint32_t NF, uint32_t n, const uint16_t* modes, OperatorType* op) {
  OperatorType number;
  int status = CreateOperatorNumberShell(NF, n, modes, &number);
  // Lengths 2 and 4 are both needed because normal ordering a product of number operators leaves
  // one-particle and two-particle strings. For two modes, (n1 + n2)^2 = n1 + n2 + 2 n1 n2.
  if (status == 0) status = StartOperator(op, NF, "Number operator squared", 2, 4);
  if (status == 0)
    status = OperatorMultiply2NormalOrder(op, number, number, 'N', 'N', QDetNotOrderedFcFaBcBa);
  // The factor is only a local intermediate, so it is released whatever the status of the product.
  FreeOperator(&number);
  return status;
}

int CreateRandomTwoParticleOperator(uint32_t NF, uint32_t QComplex, OperatorType* op) {
  if (StartOperator(op, NF, "Operator", 2) != 0) return 1;
  int status = 0;
  if (QComplex != 0) {
    // The length-2 table is made complex before the first term, since the loop below adds its
    // strings through the complex adder.
    if (MakeRealOperatorFixedLengthComplex(op, 2) != 0) return 1;
    op->QComplex = 1;
  }
  for (uint32_t i = 0; i < NF; ++i) {
    for (uint32_t j = 0; j < NF; ++j) {
      const uint16_t ij[2] = {static_cast<uint16_t>(j), Creator(static_cast<uint16_t>(i))};
      const uint16_t ji[2] = {static_cast<uint16_t>(i), Creator(static_cast<uint16_t>(j))};
      if (QComplex == 0) {
        // A draw of 0 gives w = 0.5 and a draw of 32767 gives w = -0.5.
        const double w = 0.5 - SharedRand() / 32767.0;
        // The loops visit (i, j) and (j, i) separately, so an off-diagonal element collects two
        // independent weights. On the diagonal both adds hit the same string, which ends up with
        // 2w.
        status |= RealOperatorAddLader(op, ij, 2, w);
        status |= RealOperatorAddLader(op, ji, 2, w);
      } else {
        const double a = 0.5 - SharedRand() / 32767.0;
        const double b = 0.5 - SharedRand() / 32767.0;
        status |= ComplexOperatorAddLader(op, ij, 2, a, b);
        // The conjugate weight on the reversed string keeps the operator Hermitian. On the
        // diagonal the two adds sum to (a + ib) + (a - ib) = 2a, which is real.
        status |= ComplexOperatorAddLader(op, ji, 2, a, -b);
      }
    }
  }
  status |= RealOperatorAddLader(op, nullptr, 0, -static_cast<double>(NF));
  return status;
}
