// Crystal-field potentials of the point groups as expansions on spherical harmonics: the energies
// land on the named functions, every table is Hermitian, refusals print their message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "angular/CubicHarmonics.h"
#include "angular/PointGroupPotentials.h"
#include "angular/SphereQuadrature.h"
#include "angular/SphericalHarmonics.h"
#include "angular/TesseralHarmonics.h"
#include "core/Lapack.h"

namespace {

const double kPi = 3.14159265358979323846;

// V(theta, phi) = sum_t A_t C(k_t, m_t); the imaginary part is returned through im.
double Potential(const HarmonicsExpansion& e, double theta, double phi, double* im = nullptr) {
  double re = 0.0, vi = 0.0;
  for (uint32_t t = 0; t < e.N; ++t) {
    const int k = e.l[t], m = e.m[t];
    const double c = std::sqrt(4 * kPi / (2 * k + 1));
    const double yr = c * ReSphericalHarmonicY(k, m, theta, phi),
                 yi = c * ImSphericalHarmonicY(k, m, theta, phi);
    const double ar = e.Re[t], ai = e.QComplex ? e.Im[t] : 0.0;
    re += ar * yr - ai * yi;
    vi += ar * yi + ai * yr;
  }
  if (im != nullptr) *im = vi;
  return re;
}

// The crystal-field matrix <f_i|V|f_j> of a shell in the real basis Z or K, by quadrature.
std::vector<double> CrystalFieldMatrix(const HarmonicsExpansion& e, int l, bool cubic) {
  const int n = 2 * l + 1;
  std::vector<double> M(n * n, 0.0);
  for (const auto& p : SphereQuadrature(13, 26)) {
    double vi;
    const double v = Potential(e, p.theta, p.phi, &vi);
    EXPECT_NEAR(vi, 0.0, 1e-12);  // a Hermitian expansion is a real potential
    std::vector<double> f(n);
    for (int i = 0; i < n; ++i)
      f[i] = cubic ? CubicHarmonicK(l, i - l, p.theta, p.phi) : TesseralHarmonicZ(l, i - l, p.theta, p.phi);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) M[i * n + j] += p.weight * f[i] * v * f[j];
  }
  return M;
}

std::vector<double> Eigenvalues(std::vector<double> M, int n) {
  std::vector<double> w(n), work(10 * n);
  const int lwork = 10 * n;
  int info = 0;
  dsyev_("N", "U", &n, M.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

struct Coupling {
  int i, j;   // functions, as m + l of the basis
  int level;  // energy index
  int sign;
};

struct Case {
  const char* group;
  int l;
  bool cubic;                // basis K, else Z
  std::vector<int> levelOf;  // energy index on the diagonal of each function
  std::vector<Coupling> coupled;
};

const double kEnergies[] = {0.71, -0.43, 1.37, 0.29, -1.13, 0.57};

}  // namespace

// Every table puts its energies on the functions it names, and its couplings between them.
TEST(PointGroupPotentials, TablesPutTheEnergiesOnTheNamedFunctions) {
  // Z order: m = -l .. l; for l = 2: xy, yz, 2z2-r2, xz, x2-y2; for l = 1: y, z, x; for l = 3:
  // y(3x2-y2), xyz, y(4z2-..), z(2z2-..), x(4z2-..), z(x2-y2), x(x2-3y2).
  // K order for l = 3: xyz, x(2x2..), y(2y2..), z(2z2..), x(y2-z2), y(z2-x2), z(x2-y2).
  const std::vector<Case> cases = {
      {"Oh", 2, false, {1, 1, 0, 1, 0}, {}},
      {"Td", 2, false, {1, 1, 0, 1, 0}, {}},
      {"Oh", 3, true, {0, 1, 1, 1, 2, 2, 2}, {}},
      {"Th", 3, true, {0, 1, 1, 1, 2, 2, 2}, {{1, 4, 3, 1}, {2, 5, 3, 1}, {3, 6, 3, 1}}},
      {"T", 3, true, {0, 1, 1, 1, 2, 2, 2}, {{1, 4, 3, 1}, {2, 5, 3, 1}, {3, 6, 3, 1}}},
      {"C4v", 1, false, {1, 0, 1}, {}},
      {"D4h", 1, false, {1, 0, 1}, {}},
      {"C4v", 2, false, {2, 3, 0, 3, 1}, {}},
      {"D4h", 2, false, {2, 3, 0, 3, 1}, {}},
      {"C4v", 3, true, {2, 3, 3, 0, 4, 4, 1}, {{1, 4, 5, 1}, {2, 5, 5, -1}}},
      {"D4h", 3, true, {1, 3, 3, 0, 4, 4, 2}, {{1, 4, 5, 1}, {2, 5, 5, -1}}},
      {"D2h", 1, false, {1, 0, 2}, {}},
      {"D2h", 2, false, {3, 5, 1, 4, 0}, {{4, 2, 2, 1}}},
      {"D3hx", 1, false, {0, 1, 0}, {}},
      {"D3hx", 2, false, {1, 2, 0, 2, 1}, {}},
      {"D3hx", 3, false, {1, 4, 2, 3, 2, 4, 0}, {}},
      {"D3hy", 3, false, {0, 4, 2, 3, 2, 4, 1}, {}},
      {"D3d", 1, false, {1, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    HarmonicsExpansion e;
    ASSERT_EQ(PotentialExpandedOnC(c.group, c.l, kEnergies, 6, &e), 0) << c.group;
    const int n = 2 * c.l + 1;
    std::vector<double> expected(n * n, 0.0);
    for (int i = 0; i < n; ++i) expected[i * n + i] = kEnergies[c.levelOf[i]];
    for (const Coupling& p : c.coupled) {
      expected[p.i * n + p.j] = p.sign * kEnergies[p.level];
      expected[p.j * n + p.i] = p.sign * kEnergies[p.level];
    }
    const std::vector<double> M = CrystalFieldMatrix(e, c.l, c.cubic);
    for (int i = 0; i < n * n; ++i)
      EXPECT_NEAR(M[i], expected[i], 1e-12)
          << c.group << " l=" << c.l << " element " << i / n << "," << i % n;
    FreeHarmonicsExpansion(&e);
  }
}

// The settings of the trigonal antiprism differ only in the frame: the levels are always
// E0 once, E1 and E2 twice when they do not couple, and the cubic pattern when E0 = E1.
TEST(PointGroupPotentials, TrigonalSettingsGiveTheTrigonalLevels) {
  for (const char* g : {"D3dA", "D3dB", "D3dC", "D3dD", "D3dE"}) {
    const double trigonal[] = {0.9, -0.3, 0.5, 0.0};
    const double cubic[] = {-0.4, -0.4, 0.6, 0.0};
    const double coupled[] = {0.9, -0.3, 0.5, 0.2};
    for (const double* E : {trigonal, cubic, coupled}) {
      HarmonicsExpansion e;
      ASSERT_EQ(PotentialExpandedOnC(g, 2, E, 4, &e), 0);
      EXPECT_EQ(e.QComplex, (g[3] <= 'C') ? 1u : 0u) << g;
      const std::vector<double> w = Eigenvalues(CrystalFieldMatrix(e, 2, false), 5);
      double trace = 0.0;
      for (double x : w) trace += x;
      EXPECT_NEAR(trace, E[0] + 2 * E[1] + 2 * E[2], 1e-12) << g;
      if (E[3] == 0.0) {
        std::vector<double> levels = {E[0], E[1], E[1], E[2], E[2]};
        std::sort(levels.begin(), levels.end());
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], levels[i], 1e-12) << g;
      }
      FreeHarmonicsExpansion(&e);
    }
  }
}

// In an octahedron a d shell feels only the fourth-rank cubic invariant,
// C(4,0) + sqrt(5/14) (C(4,4) + C(4,-4)) = (5/2) (x^4 + y^4 + z^4 - 3/5) (compare the two sides
// on the z and x axes): the expansion holds k = 0 and 4 only, A44 = A4-4 = sqrt(5/14) A40, and
// eg lies 6 Dq above, t2g 4 Dq below the centre.
TEST(PointGroupPotentials, OctahedralDShell) {
  const double dq = 0.1;
  const double E[] = {6 * dq, -4 * dq};
  HarmonicsExpansion e;
  ASSERT_EQ(PotentialExpandedOnC("Oh", 2, E, 2, &e), 0);
  ASSERT_EQ(e.N, 4u);
  EXPECT_EQ(e.QComplex, 0u);
  double a40 = 0.0;
  for (uint32_t t = 0; t < e.N; ++t) {
    EXPECT_TRUE(e.l[t] == 0 || e.l[t] == 4);
    if (e.l[t] == 0) {
      EXPECT_NEAR(e.Re[t], 0.0, 1e-15);
    }
    if (e.l[t] == 4 && e.m[t] == 0) a40 = e.Re[t];
  }
  EXPECT_NEAR(a40, 21 * dq, 1e-14);
  for (uint32_t t = 0; t < e.N; ++t) {
    if (e.l[t] == 4 && e.m[t] != 0) {
      EXPECT_NEAR(e.Re[t], std::sqrt(5.0 / 14.0) * a40, 1e-14);
    }
  }
  // The potential is a multiple of the cubic invariant at every point.
  double ratio = 0.0;
  for (int i = 0; i < 30; ++i) {
    const double t = 0.1 + 0.1 * i, f = 0.3 * i;
    double r[3];
    Direction(t, f, r);
    const double inv = std::pow(r[0], 4) + std::pow(r[1], 4) + std::pow(r[2], 4) - 0.6;
    if (std::fabs(inv) < 0.05) continue;
    const double q = Potential(e, t, f) / inv;
    if (ratio == 0.0) ratio = q;
    EXPECT_NEAR(q, ratio, 1e-12);
  }
  EXPECT_NEAR(ratio, 2.5 * a40, 1e-12);
  const std::vector<double> w = Eigenvalues(CrystalFieldMatrix(e, 2, false), 5);
  const double levels[] = {-4 * dq, -4 * dq, -4 * dq, 6 * dq, 6 * dq};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], levels[i], 1e-13);
  FreeHarmonicsExpansion(&e);
}

TEST(PointGroupPotentials, NamesHandedToAnotherName) {
  struct Pair {
    const char* a;
    const char* b;
    unsigned l;
  };
  const Pair pairs[] = {{"D3hy", "D3hx", 2}, {"D3h", "D3hx", 2}, {"D3h", "D3hx", 1}, {"D3dA", "D3d", 1},
                        {"D3dE", "D3d", 1},  {"Oh", "C1", 0},    {"D4h", "Ci", 0}};
  for (const Pair& p : pairs) {
    HarmonicsExpansion a, b;
    ASSERT_EQ(PotentialExpandedOnC(p.a, p.l, kEnergies, 6, &a), 0);
    ASSERT_EQ(PotentialExpandedOnC(p.b, p.l, kEnergies, 6, &b), 0);
    ASSERT_EQ(a.N, b.N) << p.a;
    EXPECT_EQ(a.QComplex, b.QComplex);
    for (uint32_t t = 0; t < a.N; ++t) {
      EXPECT_EQ(a.l[t], b.l[t]);
      EXPECT_EQ(a.m[t], b.m[t]);
      EXPECT_EQ(a.Re[t], b.Re[t]);
    }
    FreeHarmonicsExpansion(&a);
    FreeHarmonicsExpansion(&b);
  }
  HarmonicsExpansion e;
  ASSERT_EQ(PotentialExpandedOnC("R3", 7, kEnergies, 1, &e), 0);
  ASSERT_EQ(e.N, 1u);
  EXPECT_EQ(e.l[0], 0);
  EXPECT_EQ(e.Re[0], kEnergies[0]);
  FreeHarmonicsExpansion(&e);
  FreeHarmonicsExpansion(&e);  // a second release is harmless
}

TEST(PointGroupPotentials, RefusalsPrintTheirMessage) {
  struct Refusal {
    const char* group;
    unsigned l;
    unsigned count;
    std::string message;
  };
  const Refusal refusals[] = {
      {"C4v", 4, 6, "Potential for point group C4v and angular momentum 4 not implemented\n"},
      {"D2h", 3, 6, "Potential for point group D2h and angular momentum 3 not implemented\n"},
      {"D3dA", 3, 6, "Potential for point group D3dA and angular momentum 3 not implemented\n"},
      {"Oh", 4, 6, "Potential for point group Oh and angular momentum 4 not implemented\n"},
      {"D3h", 4, 6, "Potential for point group D3h and angular momentum 4 not implemented\n"},
      {"D3h", 3, 6,
       "Potential for point group D3h and angular momentum 3 depends on settings, use D3hx or D3hy for C2//x "
       "or "
       "C2//y\n"},
      {"D3d", 2, 6,
       "Potential for point group D3d and angular momentum 2 depends on settings, use D3dA (C3//001, "
       "C2//1-10 "
       "C4//111), B (C3//001, C2//100 C4//0t-1), C (C3//001, C2//100 C4//0t1), D (C3//001, C2//010 "
       "C4//t0-1), "
       "E (C3//001, C2//010 C4//t01) or D3dF (C3//111, C2//1-10 C4//100)\n"},
      {"D6h", 2, 6, "Potential for D6h not yet implemented\n"},
      {"D3dF", 2, 6, "Potential for point group D3dF not implemented\n"},
      {"oh", 2, 6, "Potential for point group oh not implemented\n"},
      {"Oh ", 2, 6, "Potential for point group Oh  not implemented\n"},
      // A list shorter than the case reads is refused instead of read past its end.
      {"Oh", 2, 1, "Potential for point group Oh and angular momentum 2 needs 2 energies, 1 given\n"},
      {"Th", 3, 3, "Potential for point group Th and angular momentum 3 needs 4 energies, 3 given\n"},
      {"D2h", 2, 5, "Potential for point group D2h and angular momentum 2 needs 6 energies, 5 given\n"},
      {"C1", 0, 0, "Potential for point group C1 and angular momentum 0 needs 1 energies, 0 given\n"},
  };
  for (const Refusal& r : refusals) {
    HarmonicsExpansion e;
    int result = 0;
    EXPECT_EQ(CapturedStdout([&] { result = PotentialExpandedOnC(r.group, r.l, kEnergies, r.count, &e); }),
              r.message);
    EXPECT_EQ(result, 1) << r.group;
    EXPECT_EQ(e.N, 0u);
    FreeHarmonicsExpansion(&e);
  }
}

// Every table is Hermitian: A(k,-m) = (-1)^m conj A(k,m), summed over repeated terms.
TEST(PointGroupPotentials, EveryTableIsHermitian) {
  const char* groups[] = {"C1",   "C4v",  "D2h",  "D3hx", "D3hy", "D3h", "D4h", "D3d", "D3dA", "D3dB",
                          "D3dC", "D3dD", "D3dE", "T",    "Td",   "Th",  "O",   "Oh",  "R3"};
  for (const char* g : groups) {
    for (unsigned l = 0; l <= 3; ++l) {
      HarmonicsExpansion e;
      const int result = Quietly([&] { return PotentialExpandedOnC(g, l, kEnergies, 6, &e); });
      if (result != 0) continue;
      double re[7][13] = {}, im[7][13] = {};
      for (uint32_t t = 0; t < e.N; ++t) {
        ASSERT_LE(std::abs(e.m[t]), e.l[t]);
        ASSERT_LE(e.l[t], 6);
        re[e.l[t]][e.m[t] + 6] += e.Re[t];
        im[e.l[t]][e.m[t] + 6] += e.QComplex ? e.Im[t] : 0.0;
      }
      for (int k = 0; k <= 6; ++k)
        for (int m = 1; m <= k; ++m) {
          const double s = m % 2 ? -1.0 : 1.0;
          EXPECT_NEAR(re[k][6 - m], s * re[k][6 + m], 1e-14) << g << " " << l;
          EXPECT_NEAR(im[k][6 - m], -s * im[k][6 + m], 1e-14) << g << " " << l;
        }
      FreeHarmonicsExpansion(&e);
    }
  }
}

TEST(HarmonicsExpansion, Printout) {
  HarmonicsExpansion e;
  const double E[] = {0.1, 0.5, -0.5, 0.0};  // A(4,3) = -G/10 (1 + i) with G > 0
  ASSERT_EQ(PotentialExpandedOnC("D3dA", 2, E, 4, &e), 0);
  const std::string out = CapturedStdout([&] { PrintHarmonicsExpansion(e); });
  EXPECT_EQ(out.rfind("Expansion on spherical harmonics\n  i   l    m    Value\n  0   0    0 ", 0), 0u);
  EXPECT_NE(out.find("\n  4   4    3 "), std::string::npos);
  EXPECT_NE(out.find(" + -"), std::string::npos);  // a negative imaginary part keeps the plus sign
  EXPECT_EQ(out.substr(out.size() - 3), "I\n\n");
  FreeHarmonicsExpansion(&e);
}
