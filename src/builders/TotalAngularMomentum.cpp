// Total angular momentum and spin-orbit operators in the spherical-harmonics and j-jz forms.
#include "builders/TotalAngularMomentum.h"

#include <cmath>

#include "builders/OrbitalOperators.h"
#include "operator/NormalOrder.h"

namespace {

// Builds the angular momentum and spin-orbit operators of one shell as sums of ladder strings with
// coefficients. A public builder checks both mode lists, initialises op, adds its terms and then
// removes small values; the check comes first so that a rejected list leaves op as it was. The
// vector components share two drivers, one adding orbital and spin parts, the other working inside
// the two j multiplets, while J^2 and l.s have term loops of their own. List position carries the
// quantum number, m = k - l or mj = k - j, so a list in another order gives a different operator
// without any message.
const char* Name(VectorComponent c) {
  static const char* const names[] = {"Jx", "Jy", "Jz", "J^+", "J^-"};
  return names[static_cast<int>(c)];
}

// The spin part of J on orbital k, added after the orbital part.
void AddSpinPart(OperatorType* op, VectorComponent c, uint16_t u, uint16_t d) {
  // The first mode is created and the second annihilated, so (u, d) is s+ and (d, u) is s-. X is
  // their half sum; Y = (s+ - s-)/(2i) puts -i/2 on s+ and +i/2 on s-, and the opposite signs keep
  // it Hermitian.
  switch (c) {
    case VectorComponent::X:
      BuilderAddHop(op, u, d, 0.5);
      BuilderAddHop(op, d, u, 0.5);
      break;
    case VectorComponent::Y:
      BuilderAddHop(op, d, u, 0.0, 0.5);
      BuilderAddHop(op, u, d, 0.0, -0.5);
      break;
    case VectorComponent::Z:
      BuilderAddHop(op, u, u, 0.5);
      BuilderAddHop(op, d, d, -0.5);
      break;
    case VectorComponent::Plus:
      BuilderAddHop(op, u, d, 1.0);
      break;
    case VectorComponent::Min:
      BuilderAddHop(op, d, u, 1.0);
      break;
  }
}

// Adds L for the whole shell, then the spin orbital by orbital. For Jz with l = 1, up[2] collects
// 1 + 0.5 = 1.5 and dn[0] collects -1 - 0.5 = -1.5.
int SphericalForm(const char* builder, VectorComponent c, uint32_t NF, uint32_t l, const uint16_t* up,
                  const uint16_t* dn, OperatorType* op) {
  // The lengths are formed in 64 bits because 2 * l + 1 in uint32_t would wrap for a very large l
  // and the check would see a far too short list.
  if (BuilderCheckLists(builder, NF, 2ull * l + 1, up, 2ull * l + 1, dn) != 0) return kBuilderBadArguments;
  // Y is the one component with imaginary coefficients. Length 2 stands for one creator and one
  // annihilator.
  if (BuilderInitOperator(op, Name(c), NF, 2, c == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  AddOrbitalMomentumTerms(op, c, l, up, dn);
  for (uint32_t k = 0; k <= 2 * l; ++k) AddSpinPart(op, c, up[k], dn[k]);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// J is diagonal in j: jz = m and the ladder factor K(j, m), multiplet j- first.
void AddMultipletTerms(OperatorType* op, VectorComponent c, double j, const uint16_t* modes, uint32_t n) {
  // For j = 3/2 the four entries have m = -3/2, -1/2, 1/2, 3/2, and the three steps between them
  // get the factors sqrt(3), 2, sqrt(3).
  for (uint32_t k = 0; k < n; ++k) {
    const double m = k - j;
    if (c == VectorComponent::Z) {
      BuilderAddHop(op, modes[k], modes[k], m);
      continue;
    }
    // The top state has no raising step, and modes[k + 1] would read past the list.
    if (k + 1 == n) break;
    BuilderAddLadderElement(op, modes[k + 1], modes[k], std::sqrt((j - m) * (j + m + 1.0)), c);
  }
}

int RelativisticForm(const char* builder, VectorComponent c, uint32_t NF, uint32_t l, const uint16_t* jmin,
                     const uint16_t* jplus, OperatorType* op) {
  if (BuilderCheckLists(builder, NF, 2ull * l, jmin, 2ull * l + 2, jplus) != 0) return kBuilderBadArguments;
  if (BuilderInitOperator(op, Name(c), NF, 2, c == VectorComponent::Y) != 0) return kBuilderOutOfMemory;
  // For l = 0 the first multiplet is empty: j comes out as -1/2, but a loop over 0 modes does not
  // use it. The second is then j = 1/2 with two modes.
  AddMultipletTerms(op, c, l - 0.5, jmin, 2 * l);
  AddMultipletTerms(op, c, l + 0.5, jplus, 2 * l + 2);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// J^2 = Jz^2 + (J+J- + J-J+)/2 normal ordered, with jz(u_k) = m + 1/2, jz(d_k) = m - 1/2 and the
// raising steps (s, k) -> (s, k + 1) with lambda(m) and (d, k) -> (u, k) with 1.
void AddJsqrTerms(OperatorType* op, uint32_t l, const uint16_t* up, const uint16_t* dn) {
  const uint32_t n = 2 * l + 1;
  // The square for a single electron is l(l + 1) + 3/4 + 2 l.s, whose diagonal adds +m for spin up
  // and -m for spin down. With l = 1, up at m = 1 gets 2.75 + 1 = 3.75, the j(j + 1) of j = 3/2.
  const double base = l * (l + 1.0) + 0.75;
  const uint16_t* lists[2] = {up, dn};
  const double spin[2] = {0.5, -0.5};
  // Density part and the spin-flip strings.
  for (uint32_t k = 0; k < n; ++k) {
    const double m = k - static_cast<double>(l);
    BuilderAddHop(op, up[k], up[k], base + m);
    BuilderAddHop(op, dn[k], dn[k], base - m);
    for (uint32_t q = 0; q < n; ++q) {
      const double mq = q - static_cast<double>(l);
      // Spin pairs up-up, down-down, up-down, down-up.
      const int pairs[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
      for (const auto& s : pairs) {
        // Bringing n(k) n(q) into creators-first order exchanges one neighbouring pair, hence the
        // minus sign. The one-particle remainder of that exchange, at k = q with equal spins, is
        // already in the density part.
        const double v = -(m + spin[s[0]]) * (mq + spin[s[1]]);
        BuilderAddPair(op, lists[s[0]][k], lists[s[1]][q], lists[s[0]][k], lists[s[1]][q], v);
      }
      // S+S- and S-S+ enter with weight 1/2 each, but summed over all k and q they give the same
      // strings, so the coefficient is a full -1.
      BuilderAddPair(op, up[k], dn[q], dn[k], up[q], -1.0);
    }
  }
  // Ladder part: orbital-orbital steps and the mixed orbital-spin steps.
  for (uint32_t k = 0; k + 1 < n; ++k) {
    const double vk = BuilderOrbitalLadder(l, k - static_cast<double>(l));
    // L+S- and L-S+ on one electron couple up at m with down at m + 1, which share mj. For l = 1
    // and m = 0 the block has diagonal 2.75 and 1.75 and off-diagonal sqrt(2), so its eigenvalues
    // are 3.75 and 0.75, as j = 3/2 and 1/2 require.
    BuilderAddHop(op, dn[k + 1], up[k], vk);
    BuilderAddHop(op, up[k], dn[k + 1], vk);
    for (uint32_t q = 0; q < n; ++q) {
      // The orbital step q to q + 1 ends below the top orbital, while the spin flips further down
      // need every q; the bound is therefore tested inside the loop.
      if (q + 1 < n) {
        const double v = -vk * BuilderOrbitalLadder(l, q - static_cast<double>(l));
        const int pairs[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
        for (const auto& s : pairs)
          BuilderAddPair(op, lists[s[0]][k + 1], lists[s[1]][q], lists[s[0]][k], lists[s[1]][q + 1], v);
      }
      // Raise the orbital and lower the spin of orbital q, and the reverse.
      for (unsigned s = 0; s < 2; ++s) {
        // The annihilators are listed in the reverse order of the creators, unlike in the strings
        // above, so the sign is plus. The next call adds the Hermitian conjugate; changing the
        // mode order in one of them alone flips its sign and breaks Hermiticity.
        BuilderAddPair(op, lists[s][k + 1], dn[q], up[q], lists[s][k], vk);
        BuilderAddPair(op, up[q], lists[s][k], lists[s][k + 1], dn[q], vk);
      }
    }
  }
}

// Products of the one-particle strings n(p) n(r) m_p m_r and, per ordered pair of raising steps
// inside the multiplets, the halves of J+J- and J-J+; the adder normal orders them, which puts
// j(j+1) on every mode. Groups: (j-, j-), (j-, j+), (j+, j-), (j+, j+), Jz strings first.
void AddJsqrjjzTerms(OperatorType* op, uint32_t l, const uint16_t* jmin, const uint16_t* jplus) {
  const uint16_t* modes[2] = {jmin, jplus};
  const uint32_t count[2] = {2 * l, 2 * l + 2};
  const double j[2] = {l - 0.5, l + 0.5};
  for (unsigned a = 0; a < 2; ++a) {
    // All four ordered pairs are needed: J sums over both multiplets, so its square has cross
    // terms although J itself does not connect them.
    for (unsigned b = 0; b < 2; ++b) {
      for (uint32_t p = 0; p < count[a]; ++p) {
        for (uint32_t r = 0; r < count[b]; ++r) {
          const uint16_t P = modes[a][p], R = modes[b][r];
          // The rightmost factor comes first, so this array reads n(P) n(R). At P = R normal
          // ordering leaves m^2 on the mode. For j = 3/2, m = 1/2 that is 1/4, and the ladder
          // strings add half the squared factors of the steps below and above, (4 + 3)/2, for a
          // total of 3.75.
          const uint16_t s[4] = {R, static_cast<uint16_t>(R | kLadderCreation), P,
                                 static_cast<uint16_t>(P | kLadderCreation)};
          RealOperatorAddLaderNormalOrder(op, s, 4, (p - j[a]) * (r - j[b]), QDetNotOrderedFcFaBcBa);
        }
      }
      // Written as q + 1 < count because count[0] is 0 for l = 0, where count - 1 would wrap
      // around.
      for (uint32_t q = 0; q + 1 < count[a]; ++q) {
        const double kq = std::sqrt((j[a] - (q - j[a])) * (j[a] + (q - j[a]) + 1.0));
        for (uint32_t r = 0; r + 1 < count[b]; ++r) {
          const double kr = std::sqrt((j[b] - (r - j[b])) * (j[b] + (r - j[b]) + 1.0));
          const uint16_t q0 = modes[a][q], q1 = modes[a][q + 1], r0 = modes[b][r], r1 = modes[b][r + 1];
          const uint16_t C = kLadderCreation;
          // a+(q') a(q) a+(r) a(r') and a+(q) a(q') a+(r') a(r), stored rightmost first.
          const uint16_t s1[4] = {r1, static_cast<uint16_t>(r0 | C), q0, static_cast<uint16_t>(q1 | C)};
          const uint16_t s2[4] = {r0, static_cast<uint16_t>(r1 | C), q1, static_cast<uint16_t>(q0 | C)};
          RealOperatorAddLaderNormalOrder(op, s1, 4, 0.5 * kq * kr, QDetNotOrderedFcFaBcBa);
          RealOperatorAddLaderNormalOrder(op, s2, 4, 0.5 * kq * kr, QDetNotOrderedFcFaBcBa);
        }
      }
    }
  }
}

}  // namespace

// One use defines both forms of a component; the stringised Op gives each its own builder name for
// the list check.
#define MERVIX_TOTAL_COMPONENT(Op, Component)                                                         \
  int CreateOperator##Op(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,   \
                         OperatorType* op) {                                                          \
    return SphericalForm("CreateOperator" #Op, Component, NF, l, IndexUp, IndexDn, op);               \
  }                                                                                                   \
  int CreateOperator##Op##jjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin,                     \
                              const uint16_t* IndexJplus, OperatorType* op) {                         \
    return RelativisticForm("CreateOperator" #Op "jjz", Component, NF, l, IndexJmin, IndexJplus, op); \
  }
MERVIX_TOTAL_COMPONENT(Jx, VectorComponent::X)
MERVIX_TOTAL_COMPONENT(Jy, VectorComponent::Y)
MERVIX_TOTAL_COMPONENT(Jz, VectorComponent::Z)
MERVIX_TOTAL_COMPONENT(Jplus, VectorComponent::Plus)
MERVIX_TOTAL_COMPONENT(Jmin, VectorComponent::Min)
#undef MERVIX_TOTAL_COMPONENT

int CreateOperatorJsqr(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,
                       OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorJsqr", NF, 2ull * l + 1, IndexUp, 2ull * l + 1, IndexDn) != 0)
    return kBuilderBadArguments;
  // Length 4, since two-particle strings occur beside the one-particle ones.
  if (BuilderInitOperator(op, "J^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  AddJsqrTerms(op, l, IndexUp, IndexDn);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int CreateOperatorJsqrjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                          OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorJsqrjjz", NF, 2ull * l, IndexJmin, 2ull * l + 2, IndexJplus) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "J^2", NF, 4, false) != 0) return kBuilderOutOfMemory;
  AddJsqrjjzTerms(op, l, IndexJmin, IndexJplus);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

// l.s = Lz Sz + (L+S- + L-S+)/2 on one electron: levels l/2 (j = l + 1/2) and -(l + 1)/2.
int CreateOperatorldots(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn,
                        OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorldots", NF, 2ull * l + 1, IndexUp, 2ull * l + 1, IndexDn) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "l.s", NF, 2, false) != 0) return kBuilderOutOfMemory;
  for (uint32_t k = 0; k <= 2 * l; ++k) {
    const double m = k - static_cast<double>(l);
    BuilderAddHop(op, IndexUp[k], IndexUp[k], 0.5 * m);
    BuilderAddHop(op, IndexDn[k], IndexDn[k], -0.5 * m);
  }
  for (uint32_t k = 0; k < 2 * l; ++k) {
    // For l = 1 the block of up at m = 0 and down at m = 1 has diagonal 0 and -1/2 and
    // off-diagonal sqrt(2)/2. Its eigenvalues are 1/2 and -1, the two levels given above.
    const double v = 0.5 * BuilderOrbitalLadder(l, k - static_cast<double>(l));
    BuilderAddHop(op, IndexDn[k + 1], IndexUp[k], v);
    BuilderAddHop(op, IndexUp[k], IndexDn[k + 1], v);
  }
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

int CreateOperatorldotsjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                           OperatorType* op) {
  if (BuilderCheckLists("CreateOperatorldotsjjz", NF, 2ull * l, IndexJmin, 2ull * l + 2, IndexJplus) != 0)
    return kBuilderBadArguments;
  if (BuilderInitOperator(op, "l.s", NF, 2, false) != 0) return kBuilderOutOfMemory;
  // In this basis l.s is a constant per multiplet, (j(j + 1) - l(l + 1) - 3/4)/2. For l = 1 that
  // is -1 on two modes and 1/2 on four, which sums to the zero trace of l.s.
  for (uint32_t k = 0; k < 2 * l; ++k) BuilderAddHop(op, IndexJmin[k], IndexJmin[k], -0.5 * (l + 1.0));
  for (uint32_t k = 0; k < 2 * l + 2; ++k) BuilderAddHop(op, IndexJplus[k], IndexJplus[k], 0.5 * l);
  OperatorRemoveSmallValues(op, kBuilderSmallValue);
  return 0;
}

MERVIX_SPHERICAL_ONLY_WRAPPERS(Jx)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Jy)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Jz)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Jplus)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Jmin)
MERVIX_SPHERICAL_ONLY_WRAPPERS(Jsqr)
MERVIX_SPHERICAL_ONLY_WRAPPERS(ldots)
