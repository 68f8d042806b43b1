// Test helpers: the Hubbard dimer as a term list, and exact eigenstates of a real term list
// found by dense diagonalisation in a fixed-particle-number sector.
#pragma once

#include <bitset>
#include <map>
#include <utility>
#include <vector>

#include "KernelTestUtil.h"
#include "core/Lapack.h"

namespace kerneltest {

// Two sites, modes 2s (up) and 2s+1 (down) of site s: hopping -t between the sites per spin
// and U n_up n_down on each site.
inline std::vector<Term> HubbardDimerTerms(double t, double U) {
  std::vector<Term> terms;
  for (unsigned s = 0; s < 2; ++s) {
    terms.push_back({{An(2 + s), Cr(s)}, cplx(-t), false});
    terms.push_back({{An(s), Cr(2 + s)}, cplx(-t), false});
  }
  for (unsigned site = 0; site < 2; ++site) {
    const unsigned up = 2 * site, dn = 2 * site + 1;
    terms.push_back({{An(dn), Cr(dn), An(up), Cr(up)}, cplx(U), false});
  }
  return terms;
}

struct Eigen {
  std::vector<Mask> basis;                // the masks of the sector, in order
  std::vector<double> values;             // ascending
  std::vector<std::vector<double>> vecs;  // vecs[k][b]: component b of eigenvector k
};

// out->values and out->vecs from the d x d real symmetric matrix a (column-major), by LAPACK.
inline void SymmetricEigen(std::vector<double> a, int d, Eigen* out) {
  out->values.resize(d);
  int lwork = -1, info = 0;
  double query = 0;
  dsyev_("V", "U", &d, a.data(), &d, out->values.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  dsyev_("V", "U", &d, a.data(), &d, out->values.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  out->vecs.assign(d, std::vector<double>(d));
  for (int k = 0; k < d; ++k) {
    for (int b = 0; b < d; ++b) out->vecs[k][b] = a[size_t(k) * d + b];
  }
}

// Eigenpairs of a real symmetric term list on the sector of n modes holding `particles`, from
// the matrix of that sector alone (the reference ladder application; images outside the sector
// are dropped), so that sectors of many modes stay small.
inline Eigen SectorEigen(unsigned n, unsigned particles, const std::vector<Term>& terms) {
  Eigen out;
  std::map<Mask, int> at;
  for (Mask m = 0; m < (Mask(1) << n); ++m) {
    if (std::bitset<32>(m).count() != particles) continue;
    at[m] = static_cast<int>(out.basis.size());
    out.basis.push_back(m);
  }
  const int d = static_cast<int>(out.basis.size());
  std::vector<double> a(size_t(d) * d, 0.0);
  for (int i = 0; i < d; ++i) {
    for (const Term& term : terms) {
      Mask m = out.basis[i];
      double sign = 1;
      if (!ReferenceApply(term.codes, &m, &sign)) continue;
      const auto image = at.find(m);
      // Column i, row of the image.
      if (image != at.end()) a[size_t(i) * d + size_t(image->second)] += sign * term.value.real();
    }
  }
  SymmetricEigen(std::move(a), d, &out);
  return out;
}

inline State EigenState(const Eigen& e, unsigned k) {
  State s;
  for (size_t b = 0; b < e.basis.size(); ++b) s[e.basis[b]] = e.vecs[k][b];
  return s;
}

}  // namespace kerneltest
