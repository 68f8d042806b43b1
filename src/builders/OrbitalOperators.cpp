// Orbital angular-momentum operators in the spherical-harmonics, j-jz and spinless forms.
#include "builders/OrbitalOperators.h"

#include <cmath>

namespace {

// The enumerator value is used directly as an index, so this table relies on VectorComponent
// running X, Y, Z, Plus, Min from 0. Reordering the enum without the table would mislabel
// operators.
const char* Name(VectorComponent c) {
  static const char* const names[] = {"Lx", "Ly", "Lz", "L^+", "L^-"};
  return names[static_cast<int>(c)];
}

// L^2 = Lz^2 + (L+L- + L-L+)/2 normal ordered on the lists (one list when spinless):
// l(l+1) on every mode, the density strings with -m m' and the ladder strings with
// -lambda(m) lambda(m').
void AddLsqrTerms(OperatorType* op, uint32_t l, const uint16_t* const* lists, unsigned nLists) {
  // For l = 2 there are n = 5 modes with m from -2 to 2, and ll is 6.
  const uint32_t n = 2 * l + 1;
  const double ll = l * (l + 1.0);
  for (uint32_t k = 0; k < n; ++k) {
    // l is converted to double before the subtraction. In unsigned arithmetic k - l would wrap for
    // each k below l instead of giving a negative m.
    const double m = k - static_cast<double>(l);
    // This is the part where both factors of L^2 act on the same electron: m^2 plus half of
    // lambda(m-1)^2 + lambda(m)^2 adds up to l(l+1), whatever m is.
    for (unsigned s = 0; s < nLists; ++s) BuilderAddHop(op, lists[s][k], lists[s][k], ll);
    for (uint32_t q = 0; q < n; ++q) {
      const double mq = q - static_cast<double>(l);
      // Spin pairs up-up, down-down, up-down, down-up.
      for (unsigned s = 0; s < nLists; ++s)
        BuilderAddPair(op, lists[s][k], lists[s][q], lists[s][k], lists[s][q], -m * mq);
      if (nLists == 2) {
        // Up-down and down-up are both needed: over the two loops they give the doubled cross term
        // 2 Lz(up) Lz(down) of the square. The minus sign comes from the order of the
        // annihilators, since a+_k a+_q a_k a_q = -n_k n_q for different modes.
        BuilderAddPair(op, lists[0][k], lists[1][q], lists[0][k], lists[1][q], -m * mq);
        BuilderAddPair(op, lists[1][k], lists[0][q], lists[1][k], lists[0][q], -m * mq);
      }
    }
  }
  // Writing the bound as k + 1 < n stops at m = l - 1, because each step also uses entry k + 1.
  // For l = 0 neither ladder loop runs.
  for (uint32_t k = 0; k + 1 < n; ++k) {
    const double vk = BuilderOrbitalLadder(l, k - static_cast<double>(l));
    for (uint32_t q = 0; q + 1 < n; ++q) {
      // The two-particle parts of L+L- and L-L+ are equal once normal ordered, so the factor 1/2
      // in front of their sum cancels and v carries none.
      const double v = -vk * BuilderOrbitalLadder(l, q - static_cast<double>(l));
      for (unsigned s = 0; s < nLists; ++s)
        BuilderAddPair(op, lists[s][k + 1], lists[s][q], lists[s][k], lists[s][q + 1], v);
      if (nLists == 2) {
        BuilderAddPair(op, lists[0][k + 1], lists[1][q], lists[0][k], lists[1][q + 1], v);
        BuilderAddPair(op, lists[1][k + 1], lists[0][q], lists[1][k], lists[0][q + 1], v);
      }
    }
  }
}

int SphericalForm(const char* builder, VectorComponent c, uint32_t NF, uint32_t l, const uint16_t* up,
                  const uint16_t* dn, OperatorType* op) {
  // The lists are checked before op is initialised, which is what leaves op untouched on bad
  // arguments. The lengths are formed in 64 bits so that a huge l cannot wrap to a short list.
  if (BuilderCheckLists(builder, NF, 2ull * l + 1, up, 2ull * l + 1, dn) != 0) return kBuilderBadArguments;
  // Ly is the component with imaginary elements in this basis, so it alone asks for a complex
  // table.
  if (BuilderInitOperator(op, Name(c), NF, 2, c == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  AddOrbitalMomentumTerms(op, c, l, up, dn);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int SpinlessForm(const char* builder, VectorComponent c, uint32_t NF, uint32_t l, const uint16_t* modes,
                 OperatorType* op) {
  // The second list is declared with length 0 and a null pointer. The same null then tells
  // AddOrbitalMomentumTerms to leave out the spin-down terms.
  if (BuilderCheckLists(builder, NF, 2ull * l + 1, modes, 0, nullptr) != 0) return kBuilderBadArguments;
  if (BuilderInitOperator(op, Name(c), NF, 2, c == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  AddOrbitalMomentumTerms(op, c, l, modes, nullptr);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// L = J - S: the relativistic elements with the weights of the orbital momentum.
void AddRelativistic(OperatorType* op, VectorComponent c, uint32_t l, const uint16_t* jmin,
                     const uint16_t* jplus) {
  // The factors are the projections of L on J: 2l/f for j = l + 1/2, (2l+2)/f for j = l - 1/2, and
  // 1/f for the coupling between them. For l = 1 they are 2/3, 4/3 and 1/3. Added to the spin
  // weights 1/3, -1/3 and -1/3 they give 1, 1 and 0, which is J itself.
  const double f = 2.0 * l + 1.0;
  BuilderAddRelativisticVector(op, l, jmin, jplus, 2.0 * l / f, (2.0 * l + 2.0) / f, 1.0 / f, c);
}

int RelativisticForm(const char* builder, VectorComponent c, uint32_t NF, uint32_t l, const uint16_t* jmin,
                     const uint16_t* jplus, OperatorType* op) {
  // The two lists differ in length but together hold 4l + 2 modes, as many as the spherical form.
  // For l = 0 the j = l - 1/2 list is empty.
  if (BuilderCheckLists(builder, NF, 2ull * l, jmin, 2ull * l + 2, jplus) != 0) return kBuilderBadArguments;
  if (BuilderInitOperator(op, Name(c), NF, 2, c == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  AddRelativistic(op, c, l, jmin, jplus);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

}  // namespace

// This only appends terms: op must already be initialised with a one-particle table, complex for
// component Y, and the caller applies the final threshold.
void AddOrbitalMomentumTerms(OperatorType* op, VectorComponent c, uint32_t l, const uint16_t* up,
                             const uint16_t* dn) {
  // Lz is diagonal in m and needs no ladder step, so it is finished here and returns before the
  // loop over raising elements.
  if (c == VectorComponent::Z) {
    // m = 0 terms go in with 0 and leave with the final threshold.
    for (uint32_t k = 0; k <= 2 * l; ++k) {
      const double m = k - static_cast<double>(l);
      BuilderAddHop(op, up[k], up[k], m);
      if (dn != nullptr) BuilderAddHop(op, dn[k], dn[k], m);
    }
    return;
  }
  // Per step the spin-up terms, then the spin-down terms.
  for (uint32_t k = 0; k < 2 * l; ++k) {
    const double v = BuilderOrbitalLadder(l, k - static_cast<double>(l));
    BuilderAddLadderElement(op, up[k + 1], up[k], v, c);
    if (dn != nullptr) BuilderAddLadderElement(op, dn[k + 1], dn[k], v, c);
  }
}

// One expansion defines the spherical, j-jz and spinless builder of a component. The stringised
// name goes along so that an argument error names the entry point that was called.
#define MERVIX_ORBITAL_COMPONENT(Op, Component)                                                       \
  int CreateOperator##Op(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                         OperatorType* op) {                                                          \
    return SphericalForm("CreateOperator" #Op, Component, NF, l, IndexUp, IndexDn, op);               \
  }                                                                                                   \
  int CreateOperator##Op##jjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin,                     \
                              const uint16_t* IndexJplus, OperatorType* op) {                         \
    return RelativisticForm("CreateOperator" #Op "jjz", Component, NF, l, IndexJmin, IndexJplus, op); \
  }                                                                                                   \
  int CreateOperator##Op##NoSpin(uint32_t NF, uint32_t l, const uint16_t* Index, OperatorType* op) {  \
    return SpinlessForm("CreateOperator" #Op "NoSpin", Component, NF, l, Index, op);                  \
  }
MERVIX_ORBITAL_COMPONENT(Lx, VectorComponent::X)
MERVIX_ORBITAL_COMPONENT(Ly, VectorComponent::Y)
MERVIX_ORBITAL_COMPONENT(Lz, VectorComponent::Z)
MERVIX_ORBITAL_COMPONENT(Lplus, VectorComponent::Plus)
MERVIX_ORBITAL_COMPONENT(Lmin, VectorComponent::Min)
#undef MERVIX_ORBITAL_COMPONENT

int CreateOperatorLsqr(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorLsqr", NF, 2ull * l + 1, IndexUp, 2ull * l + 1, IndexDn) != 0)
    return kBuilderBadArguments;
  // A square of one-particle operators contains two-particle strings, hence length 4 here against
  // 2 for the components.
  if (BuilderInitOperator(op, "L^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  const uint16_t* lists[2] = {IndexUp, IndexDn};
  AddLsqrTerms(op, l, lists, 2);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int CreateOperatorLsqrNoSpin(uint32_t NF, uint32_t l, const uint16_t* Index, OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorLsqrNoSpin", NF, 2ull * l + 1, Index, 0, nullptr) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "L^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  const uint16_t* lists[1] = {Index};
  AddLsqrTerms(op, l, lists, 1);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int CreateOperatorLsqrjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorLsqrjjz", NF, 2ull * l, IndexJmin, 2ull * l + 2, IndexJplus) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "L^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  const VectorComponent components[3] = {VectorComponent::X, VectorComponent::Y, VectorComponent::Z};
  // In the j-jz form the square is accumulated from Lx, Ly and Lz one at a time, so only one
  // temporary component exists at any moment.
  for (VectorComponent c : components) {
    OperatorType X;
    if (BuilderInitOperator(&X, Name(c), NF, 2, c == VectorComponent::Y) != 0) {
      // op already holds tables and perhaps earlier squares at this point, so it is released
      // before the error is returned.
      FreeOperator(op);
      return kBuilderOutOfMemory;
    }
    AddRelativistic(&X, c, l, IndexJmin, IndexJplus);
    BuilderAddSquare(op, X);
    FreeOperator(&X);
  }
  // The threshold has to wait until the three squares are in. Lx^2 and Ly^2 contain (L+L+ +
  // L-L-)/4 with opposite signs, and these strings cancel only in the sum.
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

MERVIX_SPHERICAL_ONLY_WRAPPERS(Lx)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Ly)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Lz)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Lplus)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Lmin)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Lsqr)
