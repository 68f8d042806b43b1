// Bloch matrices and one-particle Hamiltonian operators of tight-binding models.
#include "lattice/TightBindingHamiltonian.h"

#include <cmath>
#include <cstdint>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "operator/NormalOrder.h"

namespace {

// Ten times the smallest normal double, so tests against it drop zeros and values close to
// underflow; an element of 1e-300 still counts.
constexpr double kSmallest = 2.2250738585072014e-307;
constexpr double kEpsilon = 2.220446049250313e-16;

// The complex number c + i s that multiplies one whole hopping block.
struct Phase {
  double c;
  double s;
};

// exp(i k.(R + r1 - r2)) or, without positions, exp(i k.R) for one block.
Phase BlockPhase(const TightBindingDef& tb, const TightBindingDefHopping& h, const double* k,
                 bool withPositions) {
  const CrystalStructureType& crystal = tb.Crystal;
  double phi = 0;
  for (int x = 0; x < 3; ++x) {
    double R = 0;
    // A zero translation must not multiply an infinite cell vector.
    for (int n = 0; n < 3; ++n)
      if (h.Translation[n] != 0) R += h.Translation[n] * crystal.Cell[n][x];
    // The difference runs from the column atom to the row atom, so the reverse block, with its
    // atoms swapped and its translation negated, gets the opposite angle. A block within one atom
    // and without translation has R = 0 and phase 1.
    if (withPositions) R += crystal.Atom[h.Atom1].Position[x] - crystal.Atom[h.Atom2].Position[x];
    phi += k[x] * R;
  }
  Phase p{std::cos(phi), std::sin(phi)};
  // Clears s when |s| is below about 1.5e-7 |c|. For phi = pi the computed sine is about 1.2e-16
  // and becomes 0, so a real block keeps exactly zero imaginary parts. c stays as computed, at
  // most about 1e-14 from 1 or -1.
  if (100 * kEpsilon * p.c * p.c > p.s * p.s) p.s = 0;
  return p;
}

int BlockRow(const TightBindingDef& tb, const TightBindingDefHopping& h) {
  return tb.FermionIndex[h.Atom1][h.Shell1];
}
int BlockColumn(const TightBindingDef& tb, const TightBindingDefHopping& h) {
  return tb.FermionIndex[h.Atom2][h.Shell2];
}

// Overwrites Hk without freeing it, so it must own nothing on entry. Blocks that share an offset
// add up.
int BlochMatrix(const TightBindingDef& tb, const double* k, MatrixType* Hk, bool withPositions) {
  *Hk = MatrixType{};
  Hk->Ni = static_cast<uint32_t>(tb.NFermion);
  Hk->Nj = static_cast<uint32_t>(tb.NFermion);
  Hk->IsComplex = 0;
  if (InitMatrix(Hk) != 0) return Failure(1, "InitMatrix failed in CreateHamiltonianFromTightBindingDef\n");
  for (int n = 0; n < tb.NHopping; ++n) {
    const TightBindingDefHopping& h = tb.H[n];
    const Phase p = BlockPhase(tb, h, k, withPositions);
    // A misfitting block is reported by the addition and left out.
    MatrixAddShifted(Hk, h.H, p.c, p.s, BlockRow(tb, h), BlockColumn(tb, h));
  }
  return 0;
}

bool BlockFits(const TightBindingDef& tb, const TightBindingDefHopping& h) {
  // The sums are formed in 64 bits with the sign kept, so a negative offset is caught and a large
  // one cannot wrap. With 10 orbitals, a block of 3 rows fits at row 7 (7 + 3 = 10) but not at row
  // 8.
  const int64_t row = BlockRow(tb, h), column = BlockColumn(tb, h);
  if (row >= 0 && column >= 0 && row + h.H.Ni <= tb.NFermion && column + h.H.Nj <= tb.NFermion) return true;
  Failure(1,
          "Matrix B shifted does not fit in matrix M\n"
          "M.Ni= %i M.Nj= %i B.Ni= %i B.Nj= %i ishift= %i jshift= %i\n",
          tb.NFermion, tb.NFermion, h.H.Ni, h.H.Nj, static_cast<int>(row), static_cast<int>(column));
  return false;
}

int AddHop(OperatorType* op, uint32_t p, uint32_t q, double re, double im) {
  // The annihilator q comes first and the creator p second, the reverse of the written product
  // c+_p c_q. Narrowing to 16 bits relies on the mode limit checked in HamiltonianOperator.
  const uint16_t codes[2] = {static_cast<uint16_t>(q), static_cast<uint16_t>(p | kLadderCreation)};
  return OperatorAddLaderNormalOrder(op, codes, 2, re, im, QDetNotOrderedFcFaBcBa);
}

int HamiltonianOperator(const TightBindingDef& tb, const double* k, OperatorType* op, bool spin) {
  const char* who = spin ? "CreateHamiltonianOperatorFromTightBindingDefPlusSpin"
                         : "CreateHamiltonianOperatorFromTightBindingDef";
  const uint32_t modes = static_cast<uint32_t>(tb.NFermion) * (spin ? 2u : 1u);
  // The highest index is modes - 1, so kLadderModeMask + 1 modes are still allowed. The check has
  // to precede the terms, because a larger index would run into the bits outside the mode mask.
  if (modes > kLadderModeMask + 1u) {
    *op = OperatorType{};
    return Failure(1, "%s: %u modes exceed the %u modes an operator can address\n", who, modes,
                   kLadderModeMask + 1u);
  }
  if (InitOperator(op) != 0) return Failure(1, "InitOperator failed in %s\n", who);
  op->NFermion = modes;
  op->NBoson = 0;
  // Rounds up to groups of 8 modes: 8 modes need 1 word, 9 need 2. Zero is handled apart because
  // the unsigned 0 - 1 would wrap.
  op->NWord = modes == 0 ? 0 : (modes - 1) / 8 + 1;
  if (InitOperatorFixedLength(op, 2, spin ? 10 : 8) != 0) {
    FreeOperator(op);
    return Failure(1, "InitOperatorFixedLength failed in %s\n", who);
  }
  for (int n = 0; n < tb.NHopping; ++n) {
    const TightBindingDefHopping& h = tb.H[n];
    // Terms are added element by element below, so the whole block is tested first; otherwise a
    // part of it could enter the operator.
    if (!BlockFits(tb, h)) continue;
    const Phase ph = BlockPhase(tb, h, k, true);
    const uint32_t row = static_cast<uint32_t>(BlockRow(tb, h));
    const uint32_t column = static_cast<uint32_t>(BlockColumn(tb, h));
    for (uint32_t i = 0; i < h.H.Ni; ++i)
      for (uint32_t j = 0; j < h.H.Nj; ++j) {
        const double hr = h.H.Re[i][j];
        const double hi = h.H.IsComplex ? h.H.Im[i][j] : 0.0;
        if (std::fabs(hr) + std::fabs(hi) <= kSmallest) continue;
        // The product (c + i s)(hr + i hi): with c = 0 and s = 1 a real element 2 becomes 2i.
        const double re = ph.c * hr - ph.s * hi;
        const double im = ph.c * hi + ph.s * hr;
        const uint32_t p = row + i, q = column + j;
        int status = 0;
        if (spin) {
          // Both spins get the same amplitude and no term joins an even mode to an odd one, so
          // spin is conserved: a hop from orbital 1 to orbital 3 gives 2 to 6 and 3 to 7.
          status = AddHop(op, 2 * p, 2 * q, re, im);
          if (status == 0) status = AddHop(op, 2 * p + 1, 2 * q + 1, re, im);
        } else {
          status = AddHop(op, p, q, re, im);
        }
        if (status != 0) {
          FreeOperator(op);
          return Failure(1, "adding a term failed in %s\n", who);
        }
      }
  }
  // The test inside the loop sees single elements only; terms from different blocks can still
  // cancel once summed, and those are removed here.
  OperatorRemoveSmallValues(op, kSmallest);
  return 0;
}

}  // namespace

int CreateHamiltonianFromTightBindingDef(TightBindingDef tb, const double* k, MatrixType* Hk) {
  return BlochMatrix(tb, k, Hk, true);
}

// Leaving out the positions multiplies row a by exp(-i k.r_a) and column b by exp(i k.r_b)
// relative to the form above. That is a unitary change of basis, so the eigenvalues agree while
// the eigenvectors differ by these phases.
int CreateHamiltonianFromTightBindingDefConstantPhaseInUnitCell(TightBindingDef tb, const double* k,
                                                                MatrixType* Hk) {
  return BlochMatrix(tb, k, Hk, false);
}

int CreateHamiltonianOperatorFromTightBindingDef(TightBindingDef tb, const double* k, OperatorType* op) {
  return HamiltonianOperator(tb, k, op, false);
}

int CreateHamiltonianOperatorFromTightBindingDefPlusSpin(TightBindingDef tb, const double* k,
                                                         OperatorType* op) {
  return HamiltonianOperator(tb, k, op, true);
}
