// Models of the resonant two-step tests: two intermediate and two final levels whose map and
// yield are known in closed form, random models on a few modes, and the settings they use.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "../kernels/KernelTestUtil.h"
#include "groundstate/ConvergenceSettings.h"
#include "spectra/Spectra.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace resonanttest {

using namespace kerneltest;

// Modes: 0 the ground orbital g, 1 and 2 the intermediate orbitals, 3 and 4 the final ones. One
// electron in g; T1 moves it to 1 or 2, T2 from there to 3 or 4, so that the intermediate and
// final spaces have two states each and every quantity has a closed form.
struct TwoLevelModel {
  double eg1 = -1.3, e[3] = {0, 2.0, 2.7};   // H1: ground and intermediate levels
  double eg2 = 0.4, f[2] = {-0.5, 0.6};      // H2: ground and final levels
  cplx a[2] = {0.8, 0.5};                    // T1 = sum a_k c+_k c_g
  cplx b[2][2] = {{0.7, -0.3}, {0.0, 1.1}};  // T2 = sum b_fk c+_(3+f) c_k
  OperatorType H1{}, H2{}, T1{}, T2[2]{};
  WaveFunctionType psi{};

  void Build(bool complex = false) {
    H1 = BuildOperator(
        5, 0, {{{An(0), Cr(0)}, eg1, false}, {{An(1), Cr(1)}, e[1], false}, {{An(2), Cr(2)}, e[2], false}});
    H2 = BuildOperator(
        5, 0, {{{An(0), Cr(0)}, eg2, false}, {{An(3), Cr(3)}, f[0], false}, {{An(4), Cr(4)}, f[1], false}});
    T1 = BuildOperator(5, 0, {{{An(0), Cr(1)}, a[0], complex}, {{An(0), Cr(2)}, a[1], complex}});
    std::vector<Term> t2;
    for (int fi = 0; fi < 2; ++fi)
      for (int k = 0; k < 2; ++k)
        if (b[fi][k] != 0.0) t2.push_back({{An(1 + k), Cr(3 + fi)}, b[fi][k], complex});
    T2[0] = BuildOperator(5, 0, t2);
    // A second emission operator: only the first final level.
    T2[1] = BuildOperator(5, 0, {{{An(1), Cr(3)}, 1.0, false}});
    psi = MakeState(5, {{1, 1.0}}, false);
  }
  ~TwoLevelModel() {
    for (OperatorType* O : {&H1, &H2, &T1, &T2[0], &T2[1]}) FreeOperator(O);
    WaveFunctionFree(&psi);
  }
  // A_f(w) = <f|T2 1/(w + E0_1 - H1 + i g1) T1|psi> for the first emission operator.
  cplx Amplitude(int fi, double w, double Gamma1) const {
    cplx s = 0;
    for (int k = 0; k < 2; ++k) s += b[fi][k] * a[k] / cplx(w + eg1 - e[k + 1], Gamma1 / 2);
    return s;
  }
  double Yield(double w, double Gamma1) const {
    return std::norm(Amplitude(0, w, Gamma1)) + std::norm(Amplitude(1, w, Gamma1));
  }
  cplx Map(double w, double E, double Gamma1, double Gamma2) const {
    cplx g = 0;
    for (int fi = 0; fi < 2; ++fi)
      g += std::norm(Amplitude(fi, w, Gamma1)) / cplx(E + eg2 - f[fi], Gamma2 / 2);
    return g;
  }
};

struct RandomModel {
  unsigned n;
  OperatorType H1{}, H2{}, T1{}, T2[2]{};
  WaveFunctionType psi[2]{}, all1{}, all2{};
  RandomModel(Kind kind, unsigned modes) : n(modes) {
    H1 = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 11));
    H2 = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 12));
    T1 = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 13, false));
    T2[0] = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 14, false));
    T2[1] = BuildOperator(n, 0, RandomOperatorTerms(n, kind, 15, false));
    for (int p = 0; p < 2; ++p) {
      psi[p] = MakeState(n, RandomState(n, kind != Kind::Real, 20 + p), kind != Kind::Real);
      WaveFunctionNormalize(&psi[p]);
    }
    State every;
    for (Mask k = 0; k < (Mask(1) << n); ++k) every[k] = 1.0;
    all1 = MakeState(n, every, false, 6);
    all2 = MakeState(n, every, false, 6);
  }
  ~RandomModel() {
    for (OperatorType* O : {&H1, &H2, &T1, &T2[0], &T2[1]}) FreeOperator(O);
    for (WaveFunctionType* w : {&psi[0], &psi[1], &all1, &all2}) WaveFunctionFree(w);
  }
};

inline ConvergenceSettingsType Settings(unsigned NTri1, unsigned NTri2) {
  ConvergenceSettingsType s = InitConvergenceSettings();
  s.NTri1 = NTri1;
  s.NTri2 = NTri2;
  s.Epsilon = 1e-12;
  return s;
}

inline void SetWindows(ConvergenceSettingsType* s, double Emin1, double Emax1, unsigned NE1, double Gamma1,
                       double Emin2, double Emax2, unsigned NE2, double Gamma2) {
  s->Emin1 = Emin1;
  s->Emax1 = Emax1;
  s->NE1 = NE1;
  s->Gamma1 = Gamma1;
  s->Emin2 = Emin2;
  s->Emax2 = Emax2;
  s->NE2 = NE2;
  s->Gamma2 = Gamma2;
}

// Appends the real and imaginary parts of every point of count spectra, in order.
inline void AppendValues(const SpectraType* spectra, size_t count, std::vector<double>* values) {
  for (size_t k = 0; k < count; ++k)
    for (uint32_t j = 0; j <= spectra[k].NE; ++j)
      values->insert(values->end(), {spectra[k].Re[j], spectra[k].Im[j]});
}

// Values computed on one thread and on four agree within 1e-12 of the largest.
inline void ExpectSameOnThreadCounts(const std::vector<double>& one, const std::vector<double>& four) {
  ASSERT_EQ(one.size(), four.size());
  double scale = 0;
  for (double x : one) scale = std::fmax(scale, std::fabs(x));
  ASSERT_GT(scale, 0);
  for (size_t k = 0; k < one.size(); ++k) EXPECT_NEAR(one[k], four[k], 1e-12 * scale) << k;
}

}  // namespace resonanttest
