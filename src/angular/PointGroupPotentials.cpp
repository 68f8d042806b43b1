// The tables of the point-group potentials. Each table is a fixed linear map from the level
// energies E0, E1, ... to the coefficients A(k,m), chosen so that the crystal-field matrix in the
// tesseral or cubic basis is diagonal with the energies on the functions of each level, or has a
// given energy as the coupling of two functions of the same symmetry.
#include "angular/PointGroupPotentials.h"

#include <cstdio>
#include <cstring>

#include "core/Failure.h"

namespace {

// One coefficient A(k,m) of the expansion, split into real and imaginary part. The terms +m and -m
// are separate entries, so a table has to add both.
struct Term {
  int k;
  int m;
  double re;
  double im;
};

// Terms of one case, and the energies it reads, counted as they are read so that a short list
// is refused instead of read past its end.
struct PotentialCase {
  PotentialCase(const double* e, unsigned n) : energies(e), count(n) {}
  const double* energies;
  unsigned count;
  // Highest energy index read so far plus one. It is final only after the whole table has run, so
  // the comparison with the number given comes after BuildCase.
  unsigned needed = 0;
  bool complex = false;
  int n = 0;
  // Add does not test the bound. The longest table, T or Th at l = 3, fills 11 entries (1 for k =
  // 0, 3 for k = 4, 7 for k = 6), so a longer table needs a larger array.
  Term terms[12] = {};

  // A missing energy is read as 0.0 and recorded in needed. The table can then finish its
  // arithmetic, and the caller discards the result as a whole.
  double E(unsigned i) {
    if (i + 1 > needed) needed = i + 1;
    return i < count ? energies[i] : 0.0;
  }
  void Add(int k, int m, double re, double im = 0.0) { terms[n++] = Term{k, m, re, im}; }
};

// The list must end in nullptr, which is the only stop of the loop.
bool InList(const char* name, const char* const* list) {
  for (; *list != nullptr; ++list)
    if (std::strcmp(name, *list) == 0) return true;
  return false;
}

// A name listed here may still be refused for some l: BuildCase decides that. A name added here
// without a branch there falls into its last branch, which is meant for the D3d settings.
const char* const kImplemented[] = {"C1",  "Ci",  "C4v",  "D2h",  "D3hx", "D3hy", "D3h",
                                    "D4h", "D3d", "D3dA", "D3dB", "D3dC", "D3dD", "D3dE",
                                    "T",   "Td",  "Th",   "O",    "Oh",   "R3",   nullptr};
// Used only to choose the wording of the refusal; a name in this list gets no table.
const char* const kKnown[] = {"Cs",  "C2",  "C3",  "C4",  "C5",  "C6",  "C2v", "C3v", "C5v",  "C6v",
                              "C2h", "C3h", "C4h", "C5h", "C6h", "D2",  "D3",  "D4",  "D5",   "D6",
                              "D5h", "D6h", "D2d", "D4d", "D5d", "D6d", "I",   "Ih",  nullptr};

bool Is(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// Expects l = 2 or 3, and takes any l other than 2 as 3. At l = 2 the levels hold 2 and 3 states,
// hence the weights 0.4 and 0.6 in A(0,0). Energies (6, -4) give A(0,0) = 2.4 - 2.4 = 0, A(4,0) =
// 2.1 * 10 = 21 and A(4,4) = A(4,-4) = 12.55.
void Cubic(const char* g, unsigned l, PotentialCase& c) {
  if (l == 2) {
    const double e0 = c.E(0), e1 = c.E(1);
    c.Add(0, 0, 0.4 * e0 + 0.6 * e1);
    c.Add(4, 0, 2.1 * (e0 - e1));
    c.Add(4, -4, 1.2549900398011133 * (e0 - e1));  // sqrt(63/40)
    c.Add(4, 4, 1.2549900398011133 * (e0 - e1));
    return;
  }
  // l = 3
  const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2);
  // The factors of g4 (-2 + 3 - 1) and of h6 (4 + 5 - 9) each sum to zero, so equal energies leave
  // only A(0,0). Any change to a table has to keep this property.
  const double g4 = -2.0 * e0 + 3.0 * e1 - e2;
  const double h6 = 4.0 * e0 + 5.0 * e1 - 9.0 * e2;
  c.Add(0, 0, (e0 + 3.0 * e1 + 3.0 * e2) * 0.14285714285714285);
  c.Add(4, 0, 0.75 * g4);
  c.Add(4, -4, 0.44821072850039756 * g4);  // sqrt(45/224)
  c.Add(4, 4, 0.44821072850039756 * g4);
  c.Add(6, 0, 0.1392857142857143 * h6);     // 39/280
  c.Add(6, -4, -0.26057971086461373 * h6);  // -39/sqrt(22400)
  c.Add(6, 4, -0.26057971086461373 * h6);
  // Only these two names read a fourth energy at l = 3; Td, O and Oh are content with three.
  if (Is(g, "T") || Is(g, "Th")) {
    // Without the fourfold axes the T1 and T2 functions of one axis may mix.
    const double e3 = c.E(3);
    c.Add(6, -2, 4.053668973023962 * e3);  // 429/sqrt(11200)
    c.Add(6, 2, 4.053668973023962 * e3);
    c.Add(6, 6, -2.7329830640842667 * e3);  // -sqrt(16731/2240)
    c.Add(6, -6, -2.7329830640842667 * e3);
  }
}

// Expects l = 1, 2 or 3. A(0,0) is the mean energy weighted by the number of states of each level:
// at l = 2 the last level counts twice. Energies (6, 1, 1, -4) give A(0,0) = (6 + 1 + 1 - 8) / 5 =
// 0, A(2,0) = 0 and A(4,0) = (36 + 1 + 1 + 32) * 0.3 = 21, with no m = 4 terms because E1 = E2.
void Tetragonal(const char* g, unsigned l, PotentialCase& c) {
  const bool c4v = Is(g, "C4v");
  if (l == 1) {
    const double e0 = c.E(0), e1 = c.E(1);
    c.Add(0, 0, (e0 + 2.0 * e1) / 3.0);
    c.Add(2, 0, (e0 - e1) * 5.0 / 3.0);
    return;
  }
  if (l == 2) {
    const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2), e3 = c.E(3);
    c.Add(0, 0, (e0 + e1 + e2 + 2.0 * e3) / 5.0);
    c.Add(2, 0, e0 - e1 - e2 + e3);
    c.Add(4, 0, (6.0 * e0 + e1 + e2 - 8.0 * e3) * 0.3);
    // Both branches give the same value, as 1.5 sqrt(7/10) = sqrt(63/40); they differ in the order
    // in which m = 4 and m = -4 are stored.
    if (c4v) {
      c.Add(4, 4, (e1 - e2) * 1.5 * 0.8366600265340756);  // sqrt(7/10)
      c.Add(4, -4, (e1 - e2) * 1.5 * 0.8366600265340756);
    } else {
      c.Add(4, -4, 1.2549900398011133 * (e1 - e2));
      c.Add(4, 4, 1.2549900398011133 * (e1 - e2));
    }
    return;
  }
  // l = 3
  const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2), e3 = c.E(3), e4 = c.E(4), e5 = c.E(5);
  // E5 is a coupling and not a level, so it is missing from the mean in A(0,0) and enters only the
  // terms with k > 0.
  const double i5 = 7.745966692414834 * e5;  // 2 sqrt(15) E5
  c.Add(0, 0, (e0 + e1 + e2 + 2.0 * e3 + 2.0 * e4) / 7.0);
  c.Add(2, 0, (e0 - e3 + 3.872983346207417 * e5) * 5.0 / 7.0);
  c.Add(4, 0, (12.0 * e0 - 14.0 * e1 - 14.0 * e2 + 9.0 * e3 + 7.0 * e4 - i5) * 3.0 / 28.0);
  const double a60 =
      (40.0 * e0 + 12.0 * e1 + 12.0 * e2 - 25.0 * e3 - 39.0 * e4 - 54.22176684690384 * e5) * 13.0 / 280.0;
  // The two forms agree in E3, E4 and E5 but have opposite signs for E1 - E2: the two names list
  // these single levels in opposite order at l = 3. For E1 = 1 and all others 0, a44 is 30 / 33.47
  // = 0.896 for C4v and -0.896 for D4h. The terms with m = 0 treat E1 and E2 alike and need no
  // such distinction.
  if (c4v) {
    const double a44 = (10.0 * e1 - 10.0 * e2 + 15.0 * e3 - 15.0 * e4 + i5) * 3.0 / 33.46640106136302;
    const double a64 = (12.0 * e1 - 12.0 * e2 - 15.0 * e3 + 15.0 * e4 - i5) * 13.0 / 149.66629547095766;
    c.Add(4, 4, a44);
    c.Add(4, -4, a44);
    c.Add(6, 0, a60);
    c.Add(6, 4, a64);
    c.Add(6, -4, a64);
  } else {
    const double a44 = (16.73320053068151 * e1 - 16.73320053068151 * e2 - 25.099800796022265 * e3 +
                        25.099800796022265 * e4 - 12.96148139681572 * e5) *
                       (-3.0) / 56.0;
    const double a64 = (44.8998886412873 * e1 - 44.8998886412873 * e2 + 56.124860801609124 * e3 -
                        56.124860801609124 * e4 + 28.982753492378876 * e5) *
                       (-13.0) / 560.0;
    c.Add(6, 0, a60);
    c.Add(4, 4, a44);
    c.Add(4, -4, a44);
    c.Add(6, 4, a64);
    c.Add(6, -4, a64);
  }
}

// Expects l = 1 or 2. At l = 2 it reads six values for five states: E2 is the coupling, placed
// between the levels, and is therefore left out of A(0,0).
void Orthorhombic(unsigned l, PotentialCase& c) {
  if (l == 1) {
    const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2);
    c.Add(0, 0, (e0 + e1 + e2) / 3.0);
    c.Add(2, 0, (2.0 * e0 - e1 - e2) * 5.0 / 6.0);
    c.Add(2, 2, (e2 - e1) * 5.0 / 4.898979485566356);  // sqrt(24)
    c.Add(2, -2, (e2 - e1) * 5.0 / 4.898979485566356);
    return;
  }
  // l = 2
  const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2), e3 = c.E(3), e4 = c.E(4), e5 = c.E(5);
  const double d = e4 - e5;
  c.Add(0, 0, (e0 + e1 + e3 + e4 + e5) * 0.2);
  c.Add(2, 0, (-2.0 * e0 + 2.0 * e1 - 2.0 * e3 + e4 + e5) * 0.5);
  c.Add(4, 0, (e0 + 6.0 * e1 + e3 - 4.0 * e4 - 4.0 * e5) * 0.3);
  // The m = 2 terms of k = 2 and k = 4 carry both the splitting d and the coupling E2. They vanish
  // together only when E4 = E5 and E2 = 0.
  const double a22 = (2.449489742783178 * d - 5.656854249492381 * e2) * 0.25;  // sqrt(6), sqrt(32)
  c.Add(2, 2, a22);
  c.Add(2, -2, a22);
  const double a42 = (1.7320508075688772 * e2 + d) * 0.9486832980505138;  // sqrt(3), sqrt(9/10)
  c.Add(4, 2, a42);
  c.Add(4, -2, a42);
  c.Add(4, 4, (e0 - e3) * 1.2549900398011133);
  c.Add(4, -4, (e0 - e3) * 1.2549900398011133);
}

// At l = 1 the pair of states comes first (E0) and the single state second (E1), the reverse of
// Tetragonal and TrigonalAntiprism, which is why A(2,0) has E1 - E0 here.
void TrigonalPrism(const char* g, unsigned l, PotentialCase& c) {
  if (l == 1) {
    const double e0 = c.E(0), e1 = c.E(1);
    c.Add(0, 0, (2.0 * e0 + e1) / 3.0);
    c.Add(2, 0, (e1 - e0) * 5.0 / 3.0);
    return;
  }
  if (l == 2) {
    const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2);
    c.Add(0, 0, (e0 + 2.0 * e1 + 2.0 * e2) / 5.0);
    c.Add(2, 0, e0 - 2.0 * e1 + e2);
    c.Add(4, 0, (3.0 * e0 + e1 - 4.0 * e2) * 3.0 / 5.0);
    return;
  }
  // l = 3; "D3hy" has the twofold axis along y, which exchanges the roles of E0 and E1.
  const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2), e3 = c.E(3), e4 = c.E(4);
  c.Add(0, 0, (e0 + e1 + 2.0 * e2 + e3 + 2.0 * e4) / 7.0);
  c.Add(2, 0, (-5.0 * e0 - 5.0 * e1 + 6.0 * e2 + 4.0 * e3) * 5.0 / 28.0);
  c.Add(4, 0, (3.0 * e0 + 3.0 * e1 + 2.0 * e2 + 6.0 * e3 - 14.0 * e4) * 3.0 / 14.0);
  c.Add(6, 0, (-e0 - e1 - 30.0 * e2 + 20.0 * e3 + 12.0 * e4) * 13.0 / 140.0);
  // The only term that tells the settings apart, since E0 and E1 enter the m = 0 terms with equal
  // factors. E0 = 1 and E1 = 0 give 1.411 for D3hx and -1.411 for D3hy.
  const double a66 = (Is(g, "D3hy") ? e1 - e0 : e0 - e1) * 0.65 * 2.1712405933672376;  // sqrt(33/7)
  c.Add(6, 6, a66);
  c.Add(6, -6, a66);
}

// Expects l = 1, or l = 2 with a name that has a setting letter. At l = 2, E3 is the coupling of
// the two doubly degenerate levels E1 and E2.
void TrigonalAntiprism(const char* g, unsigned l, PotentialCase& c) {
  if (l == 1) {
    const double e0 = c.E(0), e1 = c.E(1);
    c.Add(0, 0, (e0 + 2.0 * e1) / 3.0);
    c.Add(2, 0, (e0 - e1) * 5.0 / 3.0);
    return;
  }
  // l = 2, one of the settings "D3dA" .. "D3dE"
  const double e0 = c.E(0), e1 = c.E(1), e2 = c.E(2), e3 = c.E(3);
  c.Add(0, 0, (e0 + 2.0 * e1 + 2.0 * e2) / 5.0);
  c.Add(2, 0, e0 - e1 - 2.8284271247461903 * e3);                                 // 2 sqrt(2)
  c.Add(4, 0, (9.0 * e0 - 2.0 * e1 - 7.0 * e2 + 14.142135623730951 * e3) / 5.0);  // 10 sqrt(2)
  // The settings share the terms with m = 0 and the magnitude |G| / (5 sqrt(2)) of the m = 3
  // terms; only the phase changes. Setting A reaches the same magnitude with G/10 in both parts.
  // Each pair obeys A(4,3) = -conj(A(4,-3)), which keeps the potential real.
  const double G = 11.832159566199232 * (e1 - e2) - 8.366600265340756 * e3;       // sqrt(140), sqrt(70)
  const double r = 7.0710678118654755;                                            // 5 sqrt(2)
  const char setting = g[3];
  if (setting == 'A') {
    c.complex = true;
    c.Add(4, -3, G / 10.0, -G / 10.0);
    c.Add(4, 3, -G / 10.0, -G / 10.0);
  } else if (setting == 'B') {
    c.complex = true;
    c.Add(4, -3, 0.0, -G / r);
    c.Add(4, 3, -0.0, -G / r);
  } else if (setting == 'C') {
    c.complex = true;
    c.Add(4, -3, 0.0, G / r);
    c.Add(4, 3, -0.0, G / r);
  } else if (setting == 'D') {
    c.Add(4, -3, G / r);
    c.Add(4, 3, -G / r);
  } else {
    c.Add(4, -3, -G / r);
    c.Add(4, 3, G / r);
  }
}

// Fills the case, or prints why it cannot and returns false.
bool BuildCase(const char* g, unsigned l, PotentialCase& c) {
  const int li = static_cast<int>(l);
  const bool anyShell = Is(g, "C1") || Is(g, "Ci") || Is(g, "R3");
  // A single energy shifts the whole shell, so one k = 0 term suffices. Because l = 0 returns
  // here, the branches below see l >= 1.
  if (anyShell || l == 0) {
    c.Add(0, 0, c.E(0));
    return true;
  }
  // Small shells of some names are computed, and reported, as another name.
  if ((Is(g, "D3hy") || Is(g, "D3h")) && l <= 2) g = "D3hx";
  // The test of g[3] leaves plain D3d alone. At l = 1 the table has only m = 0 terms, so the
  // setting letter makes no difference.
  if (std::strncmp(g, "D3d", 3) == 0 && g[3] != '\0' && l <= 1) g = "D3d";

  bool covered = false;
  if (Is(g, "O") || Is(g, "Oh") || Is(g, "Td") || Is(g, "T") || Is(g, "Th")) {
    // The three states of l = 1 stay degenerate in these groups, so Cubic has no table for them.
    if (l == 1) {
      c.Add(0, 0, c.E(0));
      return true;
    }
    covered = l <= 3;
    if (covered) Cubic(g, l, c);
  } else if (Is(g, "C4v") || Is(g, "D4h")) {
    covered = l <= 3;
    if (covered) Tetragonal(g, l, c);
  } else if (Is(g, "D2h")) {
    covered = l <= 2;
    if (covered) Orthorhombic(l, c);
  } else if (Is(g, "D3hx") || Is(g, "D3hy")) {
    covered = l <= 3;
    if (covered) TrigonalPrism(g, l, c);
  } else if (Is(g, "D3h")) {
    // Smaller shells were renamed to D3hx above, so only l >= 3 arrives here. For l > 3 covered
    // stays false and the general message follows.
    if (l == 3) {
      return Failure(
          false,
          "Potential for point group %s and angular momentum %i depends on settings, use D3hx or D3hy for "
          "C2//x or C2//y\n",
          g, li);
    }
  } else if (Is(g, "D3d")) {
    if (l == 2) {
      return Failure(
          false,
          "Potential for point group %s and angular momentum %i depends on settings, use D3dA (C3//001, "
          "C2//1-10 C4//111), B (C3//001, C2//100 C4//0t-1), C (C3//001, C2//100 C4//0t1), D (C3//001, "
          "C2//010 C4//t0-1), E (C3//001, C2//010 C4//t01) or D3dF (C3//111, C2//1-10 C4//100)\n",
          g, li);
    }
    covered = l == 1;
    if (covered) TrigonalAntiprism(g, l, c);
  } else {
    // "D3dA" .. "D3dE"
    covered = l == 2;
    if (covered) TrigonalAntiprism(g, l, c);
  }
  // Reached with covered false for shells beyond the tables, such as D2h at l = 3 or Oh at l = 4.
  if (!covered)
    return Failure(false, "Potential for point group %s and angular momentum %i not implemented\n", g, li);
  return true;
}

}  // namespace

// Returns 0 with the expansion filled, or 1 after a refusal or a failed allocation. The fields of
// out are overwritten without being freed, so arrays it still owns must be released before the
// call.
int PotentialExpandedOnC(const char* group, unsigned l, const double* energies, unsigned nEnergies,
                         HarmonicsExpansion* out) {
  out->QComplex = 0;
  out->N = 0;
  out->l = nullptr;
  out->m = nullptr;
  out->Re = nullptr;
  out->Im = nullptr;
  // strcmp and %s must not receive a null pointer, so the name is replaced before the first
  // lookup.
  if (group == nullptr) group = "";
  if (!InList(group, kImplemented)) {
    if (InList(group, kKnown)) {
      std::printf("Potential for %s not yet implemented\n", group);
    } else {
      std::printf("Potential for point group %s not implemented\n", group);
    }
    return 1;
  }
  // With a count of 0, E never touches the null pointer. Every table reads at least E0, so the
  // call then ends in the message about the number of energies.
  if (energies == nullptr) nEnergies = 0;
  PotentialCase c(energies, nEnergies);
  if (!BuildCase(group, l, c)) return 1;
  // The number needed depends on group and l (Td at l = 3 takes 3, T takes 4), so it is known only
  // now. Surplus energies are ignored.
  if (c.needed > nEnergies) {
    return Failure(1, "Potential for point group %s and angular momentum %i needs %u energies, %u given\n",
                   group, static_cast<int>(l), c.needed, nEnergies);
  }
  char label[160];
  std::snprintf(label, sizeof label, "PotentialExpandedOnC for sym %s", group);
  if (AllocateHarmonicsExpansion(out, static_cast<uint32_t>(c.n), c.complex, label) != 0) return 1;
  // Terms keep the order of the Add calls. The imaginary parts are copied only for a case that was
  // allocated as complex, which are the settings A, B and C of D3d.
  for (int t = 0; t < c.n; ++t) {
    out->l[t] = c.terms[t].k;
    out->m[t] = c.terms[t].m;
    out->Re[t] = c.terms[t].re;
    if (c.complex) out->Im[t] = c.terms[t].im;
  }
  return 0;
}
