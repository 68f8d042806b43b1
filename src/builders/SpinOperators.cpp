// Spin operators in the orbital and the j-jz form.
#include "builders/SpinOperators.h"

#include "builders/BuilderTerms.h"

namespace {

// This selects terms in the orbital form, where spin up and spin down are separate modes. The j-jz
// builders use VectorComponent instead, because their modes mix the two spins.
enum class SpinOp { Sx, Sy, Sz, Splus, Smin };

// The one-particle spin terms of orbital k, in the order the operators list them.
void AddSpinTerms(OperatorType* op, SpinOp which, uint16_t u, uint16_t d) {
  // u and d are the spin-up and spin-down modes of one orbital, so no term moves an electron
  // between orbitals. The first mode passed to BuilderAddHop is the created one, the second the
  // annihilated one.
  switch (which) {
    case SpinOp::Sx:
      BuilderAddHop(op, d, u, 0.5);
      BuilderAddHop(op, u, d, 0.5);
      break;
    case SpinOp::Sy:
      // The signs fit S+ = Sx + i Sy: for u from d, 0.5 + i(-0.5i) = 1, and for d from u, 0.5 +
      // i(0.5i) = 0. Swapping them would turn S+ into S-.
      BuilderAddHop(op, d, u, 0.0, 0.5);
      BuilderAddHop(op, u, d, 0.0, -0.5);
      break;
    case SpinOp::Sz:
      BuilderAddHop(op, u, u, 0.5);
      BuilderAddHop(op, d, d, -0.5);
      break;
    case SpinOp::Splus:
      BuilderAddHop(op, u, d, 1.0);
      break;
    case SpinOp::Smin:
      BuilderAddHop(op, d, u, 1.0);
      break;
  }
}

int OrbitalForm(const char* builder, const char* name, SpinOp which, uint32_t NF, uint32_t count,
                const uint16_t* up, const uint16_t* dn, OperatorType* op) {
  // up and dn must be equally long and paired by position, entry k of both being the same orbital.
  // count is free and need not be 2l + 1, so several shells can be treated together.
  if (BuilderCheckLists(builder, NF, count, up, count, dn) != 0) return kBuilderBadArguments;
  // Only Sy has imaginary elements and needs a complex table.
  if (BuilderInitOperator(op, name, NF, 2, which == SpinOp::Sy) != 0) return kBuilderOutOfMemory;
  for (uint32_t k = 0; k < count; ++k) AddSpinTerms(op, which, up[k], dn[k]);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// S^2 = Sz^2 + (S+S- + S-S+)/2 normal ordered: 3/4 on every mode, the density part
// Sz(p) Sz(r) n(p) n(r) and the spin flips a+(u_k) a+(d_k') a(u_k') a(d_k).
void AddSsqrTerms(OperatorType* op, uint32_t count, const uint16_t* up, const uint16_t* dn) {
  for (uint32_t k = 0; k < count; ++k) {
    // 0.75 is s(s+1) for s = 1/2, the value of S^2 for a single electron. The pair terms below add
    // the coupling between different electrons.
    BuilderAddHop(op, up[k], up[k], 0.75);
    BuilderAddHop(op, dn[k], dn[k], 0.75);
    for (uint32_t q = 0; q < count; ++q) {
      // Two parallel spins in different orbitals get 2 x 0.75 from the hops and 0.25 from each of
      // the orders (k, q) and (q, k), together 2 = S(S+1) for S = 1. For k = q the string creates
      // the same mode twice and is zero.
      BuilderAddPair(op, up[k], up[q], up[k], up[q], -0.25);
      BuilderAddPair(op, dn[k], dn[q], dn[k], dn[q], -0.25);
      BuilderAddPair(op, up[k], dn[q], up[k], dn[q], 0.25);
      BuilderAddPair(op, dn[k], up[q], dn[k], up[q], 0.25);
      // The flips of S+S- and S-S+ coincide after normal ordering, so one term per (k, q) covers
      // their half sum. For a doubly occupied orbital the total is 1.5 from the hops, -0.5 from
      // the opposite-spin densities and -1 from this flip, which is 0 as for a singlet.
      BuilderAddPair(op, up[k], dn[q], dn[k], up[q], -1.0);
    }
  }
}

int RelativisticForm(const char* builder, const char* name, VectorComponent component, uint32_t NF,
                     uint32_t l, const uint16_t* jmin, const uint16_t* jplus, OperatorType* op) {
  // Here the lists are split by j, not by spin: 2l modes for j = l - 1/2 and 2l + 2 for j = l +
  // 1/2.
  if (BuilderCheckLists(builder, NF, 2ull * l, jmin, 2ull * l + 2, jplus) != 0) return kBuilderBadArguments;
  if (BuilderInitOperator(op, name, NF, 2, component == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  // The spin weights are +1/f for j = l + 1/2 and -1/f for j = l - 1/2, with -1/f for the coupling
  // between them. For l = 1 and mj = 3/2, Sz is 1/3 x 3/2 = 1/2, the pure spin-up state.
  const double f = 2.0 * l + 1.0;
  BuilderAddRelativisticVector(op, l, jmin, jplus, 1.0 / f, -1.0 / f, -1.0 / f, component);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

}  // namespace

// The thin builders differ in three things: the entry-point name used in argument errors, the name
// stored in the operator, and the component that selects the terms.
int CreateOperatorSx(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op) {
  return OrbitalForm("CreateOperatorSx", "Sx", SpinOp::Sx, NF, count, IndexUp, IndexDn, op);
}
int CreateOperatorSy(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op) {
  return OrbitalForm("CreateOperatorSy", "Sy", SpinOp::Sy, NF, count, IndexUp, IndexDn, op);
}
int CreateOperatorSz(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                     OperatorType* op) {
  return OrbitalForm("CreateOperatorSz", "Sz", SpinOp::Sz, NF, count, IndexUp, IndexDn, op);
}
int CreateOperatorSplus(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                        OperatorType* op) {
  return OrbitalForm("CreateOperatorSplus", "S^+", SpinOp::Splus, NF, count, IndexUp, IndexDn, op);
}
int CreateOperatorSmin(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op) {
  return OrbitalForm("CreateOperatorSmin", "S^-", SpinOp::Smin, NF, count, IndexUp, IndexDn, op);
}
int CreateOperatorSsqr(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorSsqr", NF, count, IndexUp, count, IndexDn) != 0)
    return kBuilderBadArguments;
  // S^2 comes from its closed normal-ordered form here, without building and squaring Sx, Sy and
  // Sz. Length 4 makes room for its two-particle strings.
  if (BuilderInitOperator(op, "S^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  AddSsqrTerms(op, count, IndexUp, IndexDn);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// Spin operators do not act on the orbital part, so they look the same in any orbital basis that
// keeps up and down as separate lists. The basis variants can therefore forward unchanged, where
// the orbital operators refuse Z, K and P.
#define MERVIX_SPIN_BASIS_WRAPPER(Op, Basis)                                          \
  int CreateOperator##Op##Basis(uint32_t NF, uint32_t count, const uint16_t* IndexUp, \
                                const uint16_t* IndexDn, OperatorType* op) {          \
    return CreateOperator##Op(NF, count, IndexUp, IndexDn, op);                       \
  }
// The j-jz basis is absent from this list because its modes are not pure spin states. It has
// builders of its own, which take l where these take count.
#define MERVIX_SPIN_BASIS_WRAPPERS(Op) \
  MERVIX_SPIN_BASIS_WRAPPER(Op, Y)     \
  MERVIX_SPIN_BASIS_WRAPPER(Op, Z)     \
  MERVIX_SPIN_BASIS_WRAPPER(Op, K)     \
  MERVIX_SPIN_BASIS_WRAPPER(Op, P)
MERVIX_SPIN_BASIS_WRAPPERS(Sx)
MERVIX_SPIN_BASIS_WRAPPERS(Sy)
MERVIX_SPIN_BASIS_WRAPPERS(Sz)
MERVIX_SPIN_BASIS_WRAPPERS(Splus)
MERVIX_SPIN_BASIS_WRAPPERS(Smin)
MERVIX_SPIN_BASIS_WRAPPERS(Ssqr)
#undef MERVIX_SPIN_BASIS_WRAPPERS
#undef MERVIX_SPIN_BASIS_WRAPPER

int CreateOperatorSxjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op) {
  return RelativisticForm("CreateOperatorSxjjz", "Sx", VectorComponent::X, NF, l, IndexJmin, IndexJplus, op);
}
int CreateOperatorSyjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op) {
  return RelativisticForm("CreateOperatorSyjjz", "Sy", VectorComponent::Y, NF, l, IndexJmin, IndexJplus, op);
}
int CreateOperatorSzjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        OperatorType* op) {
  return RelativisticForm("CreateOperatorSzjjz", "Sz", VectorComponent::Z, NF, l, IndexJmin, IndexJplus, op);
}
int CreateOperatorSplusjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                           OperatorType* op) {
  return RelativisticForm("CreateOperatorSplusjjz", "S^+", VectorComponent::Plus, NF, l, IndexJmin,
                          IndexJplus, op);
}
int CreateOperatorSminjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op) {
  return RelativisticForm("CreateOperatorSminjjz", "S^-", VectorComponent::Min, NF, l, IndexJmin, IndexJplus,
                          op);
}

int CreateOperatorSsqrjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorSsqrjjz", NF, 2ull * l, IndexJmin, 2ull * l + 2, IndexJplus) != 0)
    return kBuilderBadArguments;
  // op stays the accumulator for the whole function and must exist before the first component is
  // squared into it.
  if (BuilderInitOperator(op, "S^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  const VectorComponent components[3] = {VectorComponent::X, VectorComponent::Y, VectorComponent::Z};
  const double f = 2.0 * l + 1.0;
  for (VectorComponent c : components) {
    // X is rebuilt for each component, since only Sy needs a complex table, and is released as
    // soon as its square has been added.
    OperatorType X;
    if (BuilderInitOperator(&X, "S", NF, 2, c == VectorComponent::Y) != 0) {
      // When a later component cannot be initialised, op already holds tables and is released
      // here, so nothing is left for the caller to free.
      FreeOperator(op);
      return kBuilderOutOfMemory;
    }
    // These are the same three weights as in RelativisticForm, and the two places must change
    // together or S^2 would no longer match Sx, Sy and Sz.
    BuilderAddRelativisticVector(&X, l, IndexJmin, IndexJplus, 1.0 / f, -1.0 / f, -1.0 / f, c);
    BuilderAddSquare(op, X);
    FreeOperator(&X);
  }
  // Sx^2 and Sy^2 carry double flips of opposite sign, which cancel only once both squares are in,
  // so small values are removed at the end.
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int CreateSpinOperators(uint32_t NF, uint32_t count, const uint16_t* IndexUp, const uint16_t* IndexDn,
                        OperatorType* Sx, OperatorType* Sy, OperatorType* Sz, OperatorType* S2) {
  // The four outputs must be distinct records. They are untouched when the lists are refused,
  // because the check precedes the first initialisation.
  if (BuilderCheckLists("CreateSpinOperators", NF, count, IndexUp, count, IndexDn) != 0)
    return kBuilderBadArguments;
  OperatorType* all[4] = {Sx, Sy, Sz, S2};
  const char* names[4] = {"Sx", "Sy", "Sz", "S^2"};
  for (int k = 0; k < 4; ++k) {
    // The position in all decides the table: index 3 is S^2 with length 4, and index 1 is Sy with
    // complex values. Reordering the array means changing both tests.
    if (BuilderInitOperator(all[k], names[k], NF, k == 3 ? 4 : 2, k == 1) != 0) {
      // Only the records initialised before the failing one are released here, so the caller does
      // not receive a partly built set.
      for (int j = 0; j < k; ++j) FreeOperator(all[j]);
      return kBuilderOutOfMemory;
    }
  }
  // One pass fills the three components, which keeps the pairing of up and down modes identical in
  // them.
  for (uint32_t k = 0; k < count; ++k) {
    AddSpinTerms(Sz, SpinOp::Sz, IndexUp[k], IndexDn[k]);
    AddSpinTerms(Sx, SpinOp::Sx, IndexUp[k], IndexDn[k]);
    AddSpinTerms(Sy, SpinOp::Sy, IndexUp[k], IndexDn[k]);
  }
  // The components must be complete before they are squared, as S^2 also contains the products
  // between different orbitals. This route uses the finished Sx, Sy and Sz and not the closed form
  // of AddSsqrTerms.
  BuilderAddSquare(S2, *Sy);
  BuilderAddSquare(S2, *Sx);
  BuilderAddSquare(S2, *Sz);
  // Small values go last, so the squares are formed from the components exactly as they were
  // filled, and S^2 is thinned out only after its three parts have been summed.
  OperatorRemoveSmallValues(Sx, kBuilderSmallValue);
  OperatorRemoveSmallValues(Sy, kBuilderSmallValue);
  OperatorRemoveSmallValues(Sz, kBuilderSmallValue);
  OperatorRemoveSmallValues(S2, kBuilderSmallValue);
  return 0;
}
