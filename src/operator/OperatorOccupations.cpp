// The occupation lattice of an operator's terms and the split of its diagonal.
#include "operator/OperatorOccupations.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "wavefunction/Determinant.h"
#include "wavefunction/Ladder.h"

namespace {

// What one term does to the fermion modes it touches, found by following its ladder operators
// in the order they act: the occupation each touched mode must have for the term to act (an
// annihilator needs the mode occupied, a creator empty) and the change it makes. A term whose
// operators contradict each other (two creators in a row on one mode) acts on nothing.
struct TermAction {
  bool acts = true;
  std::map<uint32_t, int> change;  // per touched mode: +1, -1 or 0
  std::vector<uint32_t> needOccupied, needEmpty;
  double sign = 1;  // of the term on a determinant it maps to itself (a diagonal term)
};

TermAction Act(const uint16_t* codes, unsigned L, uint32_t NFermion) {
  TermAction a;
  std::map<uint32_t, int> state;  // per touched mode: 1 occupied, 0 empty, now
  for (unsigned i = 0; i < L; ++i) {
    const uint32_t mode = codes[i] & kLadderModeMask;
    const bool create = (codes[i] & kLadderCreation) != 0;
    const auto found = state.find(mode);
    if (found == state.end()) {
      (create ? a.needEmpty : a.needOccupied).push_back(mode);
      state[mode] = create ? 1 : 0;
    } else {
      if (found->second == (create ? 1 : 0)) {
        a.acts = false;
        return a;
      }
      found->second = create ? 1 : 0;
    }
    a.change[mode] += create ? 1 : -1;
  }
  bool diagonal = true;
  for (const auto& c : a.change) diagonal = diagonal && c.second == 0;
  if (diagonal) {
    // On a diagonal term the modes it does not touch do not change its sign: each touched mode
    // is acted on an even number of times. The least determinant it acts on gives the sign.
    std::vector<unsigned char> det((NFermion + 7) / 8, 0);
    for (uint32_t m : a.needOccupied) DetOccupyFermion(det.data(), m);
    a.sign = OperatorLader(det.data(), codes, L, NFermion);
  }
  return a;
}

// The real part and the size of term i of a table.
std::pair<double, double> Coefficient(const OperatorFixedLengthType& table, uint32_t i) {
  if (table.QComplex == 0) return {table.VRe[i], std::fabs(table.VRe[i])};
  const Complex16 v = table.V[i];
  return {v.re, std::hypot(v.re, v.im)};
}

// visit(codes, L, realPart, size) for every term of length 1 and more whose coefficient is not 0.
template <class Visit>
void ForEachTerm(const OperatorType& H, Visit&& visit) {
  if (H.l == nullptr) return;
  for (uint32_t L = 1; L <= H.MaxLength; ++L) {
    const OperatorFixedLengthType& table = H.l[L];
    for (uint32_t i = 0; i < table.N; ++i) {
      const auto [re, size] = Coefficient(table, i);
      if (size > 0) visit(table.o + size_t(i) * L, L, re, size);
    }
  }
}

bool Overflows(__int128 x) {
  constexpr int64_t kLimit = int64_t(1) << 62;
  return x > kLimit || x < -kLimit;
}

// *v -= q row from entry `from` on; false when an entry would pass 2^62.
bool SubtractMultiple(std::vector<int64_t>* v, int64_t q, const std::vector<int64_t>& row, size_t from) {
  for (size_t k = from; k < v->size(); ++k) {
    const __int128 x = __int128((*v)[k]) - __int128(q) * row[k];
    if (Overflows(x)) return false;
    (*v)[k] = static_cast<int64_t>(x);
  }
  return true;
}

// g = gcd(a, b) = x a + y b, g > 0 for a, b not both 0.
int64_t ExtendedGcd(int64_t a, int64_t b, int64_t* x, int64_t* y) {
  int64_t x0 = 1, y0 = 0, x1 = 0, y1 = 1;
  while (b != 0) {
    const int64_t q = a / b;
    int64_t t = a - q * b;
    a = b, b = t;
    t = x0 - q * x1, x0 = x1, x1 = t;
    t = y0 - q * y1, y0 = y1, y1 = t;
  }
  if (a < 0) a = -a, x0 = -x0, y0 = -y0;
  *x = x0;
  *y = y0;
  return a;
}

}  // namespace

OccupationLattice::OccupationLattice(const OperatorType& H) : nf_(H.NFermion) {
  if (H.NBoson != 0 || H.NFermion > kMaxModes || H.l == nullptr) return;
  // Distinct changes only: a model repeats the same hop in many terms.
  std::set<std::vector<std::pair<uint32_t, int>>> changes;
  ForEachTerm(H, [&](const uint16_t* codes, unsigned L, double, double) {
    const TermAction a = Act(codes, L, nf_);
    if (!a.acts) return;
    std::vector<std::pair<uint32_t, int>> sparse;
    for (const auto& c : a.change)
      if (c.second != 0) sparse.push_back(c);
    if (!sparse.empty()) changes.insert(std::move(sparse));
  });
  ok_ = true;
  for (const auto& sparse : changes) {
    std::vector<int64_t> v(nf_, 0);
    for (const auto& c : sparse) v[c.first] = c.second;
    if (!Insert(std::move(v))) {
      ok_ = false;
      rows_.clear();
      pivots_.clear();
      return;
    }
  }
}

bool OccupationLattice::Insert(std::vector<int64_t> v) {
  size_t r = 0;
  for (uint32_t c = 0; c < nf_; ++c) {
    if (v[c] == 0) continue;
    while (r < rows_.size() && pivots_[r] < c) ++r;
    if (r == rows_.size() || pivots_[r] != c) {
      // A new pivot column.
      if (v[c] < 0)
        for (int64_t& x : v) x = -x;
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(r), std::move(v));
      pivots_.insert(pivots_.begin() + static_cast<std::ptrdiff_t>(r), c);
      return Settle(r);
    }
    std::vector<int64_t>& row = rows_[r];
    if (v[c] % row[c] == 0) {
      // The row's pivot divides v's entry (a pivot of 1, mostly): v loses it, the row stays.
      if (!SubtractMultiple(&v, v[c] / row[c], row, c)) return false;
      continue;
    }
    // Combine with the row of this pivot: the row takes the gcd, v loses its entry there.
    int64_t x, y;
    const int64_t g = ExtendedGcd(row[c], v[c], &x, &y);
    const int64_t a = row[c] / g, b = v[c] / g;
    for (uint32_t k = c; k < nf_; ++k) {
      const __int128 kept = __int128(x) * row[k] + __int128(y) * v[k];
      const __int128 left = __int128(a) * v[k] - __int128(b) * row[k];
      if (Overflows(kept) || Overflows(left)) return false;
      row[k] = static_cast<int64_t>(kept);
      v[k] = static_cast<int64_t>(left);
    }
    if (!Settle(r)) return false;
  }
  return true;
}

bool OccupationLattice::ReduceBy(std::vector<int64_t>* v, size_t r) const {
  const uint32_t p = pivots_[r];
  const int64_t h = rows_[r][p];
  int64_t q = (*v)[p] / h;
  if ((*v)[p] - q * h < 0) --q;
  return q == 0 || SubtractMultiple(v, q, rows_[r], p);
}

bool OccupationLattice::Settle(size_t r) {
  // Unreduced, the entries of an echelon basis grow with every combination and pass 2^62 on a
  // hundred modes with two-body terms. Kept reduced (every row's entries in the pivot columns
  // after its own within [0, pivot)), they stay about the size of the pivots: row r, which has
  // just changed, is reduced by the rows after it, and every row before it whose entry in the
  // pivot column of r is out of range is reduced by r and by the rows after r again.
  for (size_t s = r + 1; s < rows_.size(); ++s)
    if (!ReduceBy(&rows_[r], s)) return false;
  const uint32_t p = pivots_[r];
  for (size_t e = 0; e < r; ++e) {
    if (rows_[e][p] >= 0 && rows_[e][p] < rows_[r][p]) continue;
    for (size_t s = r; s < rows_.size(); ++s)
      if (!ReduceBy(&rows_[e], s)) return false;
  }
  return true;
}

bool OccupationLattice::Class(const std::vector<uint32_t>& occupied, std::vector<int64_t>* out) const {
  std::vector<int64_t>& n = *out;
  n.assign(nf_, 0);
  for (uint32_t m : occupied) n[m] = 1;
  // Each row in pivot order brings its pivot entry into [0, pivot): the rows after it are zero
  // there, so what is left is the same for every vector of the class.
  for (size_t r = 0; r < rows_.size(); ++r)
    if (!ReduceBy(&n, r)) return false;
  return true;
}

DiagonalSplit SplitDiagonal(const OperatorType& H) {
  DiagonalSplit d;
  d.onebody.assign(H.NFermion, 0.0);
  if (H.l != nullptr && H.l[0].N != 0) d.constant = H.l[0].QComplex == 0 ? H.l[0].VRe[0] : H.l[0].V[0].re;
  ForEachTerm(H, [&](const uint16_t* codes, unsigned L, double re, double size) {
    bool boson = false;
    for (unsigned i = 0; i < L; ++i) boson = boson || (codes[i] & kLadderModeMask) >= H.NFermion;
    if (boson) {
      // Boson terms are not split: counted as moving determinants, so the bound stays a bound.
      d.offDiagonal += size;
      d.restLow -= size;
      return;
    }
    const TermAction a = Act(codes, L, H.NFermion);
    if (!a.acts) return;
    bool diagonal = true;
    for (const auto& c : a.change) diagonal = diagonal && c.second == 0;
    if (!diagonal) {
      d.offDiagonal += size;
      return;
    }
    const double value = re * a.sign;  // on every determinant it acts on; 0 on the others
    const size_t touched = a.needOccupied.size() + a.needEmpty.size();
    if (touched == 1 && a.needOccupied.size() == 1) {
      d.onebody[a.needOccupied[0]] += value;  // value n_k
    } else if (touched == 1) {
      d.constant += value;  // value (1 - n_k)
      d.onebody[a.needEmpty[0]] -= value;
    } else {
      d.restLow += std::min(value, 0.0);
    }
  });
  return d;
}
