// Pole-list reductions that keep the zeroth and first moments, and pole-list subtraction.
#include "greens/PoleReduction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/Failure.h"

namespace {

// Shortens lists of poles (energy a, weight or amplitude b) while keeping total weight and first
// moment, and builds subtraction, cut-off and chemical-potential operations around that. The
// reductions by number and by moment fill a Mode and share Reduce, which sorts, picks the cheapest
// pole, merges it into its neighbours, removes it and repairs the order until few enough remain.
// Reduction by weight and by spacing make their own pass over the sorted list. Lists shrink in
// place: N drops while the storage stays, until a reduction to no poles releases it.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kDmin = 2.2250738585072014e-308;
constexpr double kInvSqrt2 = 0.7071067811865476;

// A list without poles owns nothing, so that freeing it (which skips N = 0) cannot leak.
void Empty(ListOfPoles* P) {
  std::free(P->a);
  std::free(P->b);
  P->a = P->b = nullptr;
  P->N = 0;
}

// Shifts the later poles down by one, so indices above i change and those below stay valid.
// Nothing is reallocated, so pointers to a and b held by the caller stay good.
void Remove(ListOfPoles* P, uint32_t i) {
  for (uint32_t j = i; j + 1 < P->N; ++j) {
    P->a[j] = P->a[j + 1];
    P->b[j] = P->b[j + 1];
  }
  P->N -= 1;
}

void Swap(ListOfPoles* P, uint32_t i, uint32_t j) {
  std::swap(P->a[i], P->a[j]);
  std::swap(P->b[i], P->b[j]);
}

// Weight w at energy E into pole k at the weight-averaged energy (zeroth and first moments
// kept). Amplitudes combine in quadrature. Written without dividing by b[k], so that a pole of
// weight 0 takes E instead of becoming NaN.
void Merge(ListOfPoles* P, uint32_t k, double E, double w, bool amplitudes) {
  // Example with weights: 1 at energy 0 takes w = 3 at E = 4, giving energy 12 / 4 = 3 and weight
  // 4. As amplitudes, 3 and 4 combine to 5.
  const double t = P->b[k];
  const double wk = amplitudes ? t * t : t;
  const double ws = amplitudes ? w * w : w;
  const double sum = wk + ws;
  if (sum != 0) P->a[k] = (E * ws + P->a[k] * wk) / sum;
  P->b[k] = amplitudes ? std::sqrt(sum) : t + w;
}

// Restores ascending order after pole i was removed: the pole now at i-1 moves down, the one
// at i moves up, by adjacent swaps.
void Resort(ListOfPoles* P, uint32_t i) {
  // For i = 0 there is no pole below the gap, and the unsigned i - 1 would wrap round.
  if (i > 0) {
    for (uint32_t j = i - 1; j > 0 && P->a[j - 1] > P->a[j]; --j) Swap(P, j - 1, j);
  }
  for (uint32_t j = i; j + 1 < P->N && P->a[j + 1] < P->a[j]; ++j) Swap(P, j, j + 1);
}

enum class Select { Number, Moment };

// What sets the reductions apart: how the next pole is chosen, whether mu restricts the merging
// and whether b holds amplitudes. The defaults mean plain weights by number; mu counts only while
// fermi is set.
struct Mode {
  Select select = Select::Number;
  bool fermi = false;
  bool amplitudes = false;
  double mu = 0;
};

// The strict comparison keeps the lowest index among equal weights, so in a sorted list a tie
// falls to the lowest energy.
uint32_t SmallestWeight(const ListOfPoles& P) {
  uint32_t i = 0;
  for (uint32_t j = 1; j < P.N; ++j)
    if (P.b[j] < P.b[i]) i = j;
  return i;
}

// Needs at least two poles in ascending order, since an end pole is priced against its single
// neighbour; Reduce deals with a list of one beforehand. Weight 0.2 with neighbours 0.5 below and
// 0.1 above costs 0.2 * 0.1 = 0.02.
uint32_t SmallestCost(const ListOfPoles& P, bool amplitudes) {
  const uint32_t N = P.N;
  auto w = [&](uint32_t j) { return amplitudes ? P.b[j] * P.b[j] : P.b[j]; };
  auto cost = [&](uint32_t j) {
    if (j == 0) return w(0) * (P.a[1] - P.a[0]);
    if (j == N - 1) return w(j) * (P.a[N - 1] - P.a[N - 2]);
    return w(j) * std::fmin(P.a[j] - P.a[j - 1], P.a[j + 1] - P.a[j]);
  };
  uint32_t best = 0;
  double c = cost(0);
  const double top = cost(N - 1);
  if (top < c) {
    best = N - 1;
    c = top;
  }
  for (uint32_t j = 1; j + 1 < N; ++j) {
    const double x = cost(j);
    if (x < c) {
      best = j;
      c = x;
    }
  }
  return best;
}

// Merges pole i (0 < i < N-1) into its neighbours; the pole itself stays for the caller to
// remove.
void SplitInterior(ListOfPoles* P, uint32_t i, const Mode& m) {
  const double E = P->a[i];
  const double w = P->b[i];
  const double lower = P->a[i - 1];
  const double upper = P->a[i + 1];
  // When mu lies strictly between the pole and one neighbour, the other neighbour takes
  // everything, so the pole's weight does not cross mu.
  if (m.fermi) {
    if (lower < m.mu && m.mu < E) return Merge(P, i + 1, E, w, m.amplitudes);
    if (E < m.mu && m.mu < upper) return Merge(P, i - 1, E, w, m.amplitudes);
  }
  // Distances below about ten rounding units of E count as zero, and kDmin keeps the tolerance
  // above zero at E = 0. These tests precede the split because it divides by upper - lower.
  const double tol = std::fabs(10 * (kEps * E + kDmin));
  auto half = [&] {
    const double h = m.amplitudes ? w * kInvSqrt2 : 0.5 * w;
    Merge(P, i - 1, E, h, m.amplitudes);
    Merge(P, i + 1, E, h, m.amplitudes);
  };
  if (std::fabs(upper - lower) < tol) return half();
  if (std::fabs(upper - E) < tol) {
    if (m.fermi && std::fabs(E - lower) < tol) return half();
    return Merge(P, i + 1, E, w, m.amplitudes);
  }
  if (std::fabs(E - lower) < tol) return Merge(P, i - 1, E, w, m.amplitudes);
  // The nearer neighbour gets the larger share. Weight 0.4 at 1 between 0.7 at 0 and 0.9 at 4
  // splits into 0.3 down and 0.1 up, which gives 1.0 at 0.3 and 1.0 at 3.7; the first moment is
  // 4.0 before and after. Amplitudes take the root of the fraction because their squares are the
  // weights.
  const double fl = (upper - E) / (upper - lower);
  const double fu = (E - lower) / (upper - lower);
  Merge(P, i - 1, E, m.amplitudes ? w * std::sqrt(fl) : w * fl, m.amplitudes);
  Merge(P, i + 1, E, m.amplitudes ? w * std::sqrt(fu) : w * fu, m.amplitudes);
}

void Reduce(ListOfPoles* P, unsigned Nmax, const Mode& m) {
  OrderListOfPoles(P);
  while (P->N > Nmax) {
    // The last pole has no neighbour to take its weight; this point is reached only for Nmax = 0.
    if (P->N == 1) {
      Empty(P);
      return;
    }
    const uint32_t i = m.select == Select::Number ? SmallestWeight(*P) : SmallestCost(*P, m.amplitudes);
    const double E = P->a[i];
    const double w = P->b[i];
    // A weight of kDmin or less is dropped without merging, which is how the poles that CopyCut
    // sets to 0 disappear.
    if (w > kDmin) {
      if (i == 0)
        Merge(P, 1, E, w, m.amplitudes);
      else if (i == P->N - 1)
        Merge(P, i - 1, E, w, m.amplitudes);
      else
        SplitInterior(P, i, m);
    }
    Remove(P, i);
    // Merging shifts the energies beside the gap, and the next round finds neighbours by index, so
    // the order is repaired first.
    Resort(P, i);
  }
  if (P->N == 0) Empty(P);
}

// Merge rule of the reduction by weight: weight w at E into pole k.
void MergeWeight(ListOfPoles* P, uint32_t k, double E, double w) {
  // kDmin avoids 0 / 0 when neither pole has weight; beside ordinary weights it is lost in
  // rounding.
  P->a[k] = (E * w + P->a[k] * P->b[k]) / (w + P->b[k] + kDmin);
  P->b[k] += w;
}

// Linear cut-off: keep(e) is the kept fraction of a pole at energy e (1 outside the window on
// the kept side, 0 on the other).
int CopyCut(ListOfPoles* target, const ListOfPoles& source, double Ef, double w, bool valence,
            const char* who) {
  if (ListOfPolesCopy(target, source) != 0) return Failure(1, "ListOfPolesCopy failed in %s\n", who);
  unsigned kept = 0;
  for (uint32_t j = 0; j < target->N; ++j) {
    const double e = target->a[j];
    if (valence ? e >= Ef + w : e <= Ef - w) {
      target->b[j] = 0;
      continue;
    }
    // With Ef = 0 and w = 1 a pole at 0.5 keeps 0.25 in the valence part and 0.75 in the
    // conduction part, together its full weight. For w = 0 the window is empty, so the division by
    // 2 * w is not reached.
    if (Ef - w < e && e < Ef + w) target->b[j] *= (valence ? Ef + w - e : e - (Ef - w)) / (2 * w);
    ++kept;
  }
  // With non-negative weights the zeroed poles are the smallest, so they go first. If none was
  // cut, the call only sorts.
  ReduceListOfPolesNumber(target, kept);
  return 0;
}

}  // namespace

void ReduceListOfPolesNumber(ListOfPoles* P, unsigned Nmax) {
  // At N = Nmax the list still gets sorted, though no pole goes; a shorter list keeps the order it
  // had.
  if (P->N < Nmax) return;
  Reduce(P, Nmax, Mode{});
}

void ReduceListOfPolesNumberFermi(ListOfPoles* P, unsigned Nmax, double mu) {
  if (P->N < Nmax) return;
  Mode m;
  m.fermi = true;
  m.mu = mu;
  Reduce(P, Nmax, m);
}

void ReduceListOfPolesMoment(ListOfPoles* P, unsigned Nmax) {
  if (P->N < Nmax) return;
  if (Nmax == 0) {
    Empty(P);
    return;
  }
  // A single pole follows directly from the sums, without sorting. N is at least 1 here, as an
  // empty list has already returned.
  if (Nmax == 1) {
    double w = 0;
    double m1 = 0;
    for (uint32_t j = 0; j < P->N; ++j) {
      w += P->b[j];
      m1 += P->b[j] * P->a[j];
    }
    // Without weight there is no mean energy: the pole keeps the lowest energy.
    if (w != 0) P->a[0] = m1 / w;
    P->b[0] = w;
    P->N = 1;
    return;
  }
  Mode m;
  m.select = Select::Moment;
  Reduce(P, Nmax, m);
}

void ReduceSqrtListOfPolesNumber(ListOfPoles* P, unsigned Nmax) {
  if (P->N < Nmax) return;
  Mode m;
  m.amplitudes = true;
  Reduce(P, Nmax, m);
}

void ReduceSqrtListOfPolesMoment(ListOfPoles* P, unsigned Nmax) {
  if (P->N < Nmax) return;
  Mode m;
  m.select = Select::Moment;
  m.amplitudes = true;
  Reduce(P, Nmax, m);
}

void ReduceSqrtListOfPolesNumberFermi(ListOfPoles* P, unsigned Nmax, double mu) {
  // Squaring first lets the weight rules of the Fermi reduction apply. The closing loop reads N
  // anew and so skips the null arrays of an emptied list.
  for (uint32_t j = 0; j < P->N; ++j) P->b[j] *= P->b[j];
  if (P->N >= Nmax) ReduceListOfPolesNumberFermi(P, Nmax, mu);
  for (uint32_t j = 0; j < P->N; ++j) P->b[j] = std::sqrt(P->b[j]);
}

void ReduceListOfPolesWeigth(ListOfPoles* P, double wmin, double Ef) {
  OrderListOfPoles(P);
  if (P->N == 0) return;
  if (P->N == 1) {
    if (P->b[0] < wmin) {
      P->a[0] = 0;
      P->b[0] = 0;
      Empty(P);
    }
    return;
  }
  uint32_t i = 0;
  while (i < P->N && P->N >= 2) {
    const double w = P->b[i];
    if (w >= wmin) {
      ++i;
      continue;
    }
    const uint32_t N = P->N;
    double* a = P->a;
    if (i == 0) {
      if (a[0] < Ef && Ef < a[1])
        std::printf("only one pole with weight %22.15E below Ef, removed pole and shifted weight true Ef\n",
                    w);
      MergeWeight(P, 1, a[0], w);
      Remove(P, 0);
      i = 1;  // the pole that took the weight is not examined again
      continue;
    }
    if (i == N - 1) {
      if (a[N - 2] < Ef && Ef < a[N - 1])
        std::printf("only one pole with weight %22.15E above Ef, removed pole and shifted weight true Ef\n",
                    w);
      MergeWeight(P, N - 2, a[i], w);
    } else if (a[i - 1] < Ef && Ef < a[i]) {
      // Ef lies between this pole and the one below, so all the weight moves up and stays above
      // Ef.
      MergeWeight(P, i + 1, a[i], w);
    } else if (a[i] < Ef && Ef < a[i + 1]) {
      MergeWeight(P, i - 1, a[i], w);
    } else {
      // The neighbours keep their energies and only gain weight: 0.4 at 1 between 0 and 4 gives
      // 0.3 down and 0.1 up, and 4 * 0.1 = 0.4 is the old first moment. For three equal energies
      // the kDmin terms yield half each instead of 0 / 0.
      const double d = a[i + 1] - a[i - 1] + 2 * kDmin;
      P->b[i - 1] += w * (a[i + 1] + kDmin - a[i]) / d;
      P->b[i + 1] += w * (a[i] + kDmin - a[i - 1]) / d;
    }
    Remove(P, i);
  }
}

void ReduceListOfPolesSpacing(ListOfPoles* P, double dE) {
  OrderListOfPoles(P);
  if (P->N < 2) return;
  // head is the pole being filled and i the one being read; head does not pass i, so compacting in
  // place overwrites nothing unread. With dE = 1 and poles at 0, 0.3 and 0.8, the edge 0.5 sends
  // 0.3 into the first pole, and 0.8 opens the second.
  uint32_t head = 0;
  double edge = P->a[0] + 0.5 * dE;
  for (uint32_t i = 1; i < P->N; ++i) {
    if (P->a[i] < edge) {
      const double sum = P->b[i] + P->b[head];
      if (std::fabs(sum) < 10 * kDmin) {
        P->b[head] = 0;
        P->a[head] = i + 1 < P->N ? P->a[i + 1] : P->a[i];
      } else {
        P->a[head] = (P->a[i] * P->b[i] + P->b[head] * P->a[head]) / sum;
        P->b[head] = sum;
      }
      P->b[i] = 0;
    } else {
      ++head;
      // Without this test a pole already in its place would have its own weight zeroed.
      if (head != i) {
        P->a[head] = P->a[i];
        P->b[head] = P->b[i];
        P->b[i] = 0;
      }
      edge += dE;
    }
  }
  P->N = head + 1;
}

int SubtractListOfPoles(ListOfPoles* A, ListOfPoles B) {
  if (A->N == 0) return Failure(1, "SubtractListOfPoles called with NA=0\n");
  OrderListOfPoles(A);
  // A is changed from here on and is not restored when the call ends with 2.
  A->a0 -= B.a0;
  // Poles still to subtract, the last pole of B on top. Every pushed deficit removes a pole of
  // A, so A.N + B.N entries suffice.
  std::vector<std::pair<double, double>> stack;
  stack.reserve(static_cast<size_t>(A->N) + B.N);
  for (uint32_t j = 0; j < B.N; ++j) stack.emplace_back(B.a[j], B.b[j]);
  while (!stack.empty()) {
    const double E = stack.back().first;
    const double w = stack.back().second;
    double* a = A->a;
    double* b = A->b;
    const uint32_t N = A->N;
    if (N == 1) {
      const double c = b[0] - w;
      // Keeps the first moment: weight 3 at 1 minus weight 1 at 4 leaves 2 at 1 + (1 - 4) / 2 =
      // -0.5, the same as (3 - 4) / 2. When the remainder is only rounding noise the energy stays.
      if (std::fabs(c) > std::fabs(b[0] + w) * kEps + kDmin) a[0] += (a[0] - E) * w / c;
      b[0] = c;
      stack.pop_back();
      continue;
    }
    uint32_t hi = N - 1;
    // Finds the pair around E. Beyond the ends the outermost pair serves and the formula
    // extrapolates: with poles at 0 and 1, weight w at 2 takes 2w from the upper and adds w to the
    // lower.
    if (!(E > a[N - 2])) {
      for (uint32_t k = 1; k < N; ++k)
        if (E < a[k]) {
          hi = k;
          break;
        }
    }
    const uint32_t lo = hi - 1;
    if (std::fabs(a[hi] - E) * kEps + kDmin > std::fabs(a[hi] - a[lo])) {
      b[hi] -= 0.5 * w;
      b[lo] -= 0.5 * w;
    } else {
      const double d = a[hi] - a[lo];
      b[hi] -= w * (E - a[lo]) / d;
      b[lo] -= w * (a[hi] - E) / d;
    }
    if (b[hi] < 0) {
      // A weight of -x is the same as x still to be subtracted at that energy, so the deficit goes
      // on the stack and the pole goes. Removing hi before lo keeps the index lo valid.
      stack.back() = {a[hi], -b[hi]};
      Remove(A, hi);
      if (b[lo] < 0 && A->N > 1) {
        stack.emplace_back(a[lo], -b[lo]);
        Remove(A, lo);
      }
    } else if (b[lo] < 0 && A->N > 1) {
      stack.back() = {a[lo], -b[lo]};
      Remove(A, lo);
    } else {
      stack.pop_back();
    }
  }
  if (A->b[0] < 0)
    return Failure(2, "SubtractListOfPoles returned with A->b[0]=%24.17E and A->N=%i\n", A->b[0], A->N);
  return 0;
}

void MergeOnePoleWithNothers(const double*, double*, unsigned, unsigned) {}

int ListOfPolesCopyVal(ListOfPoles* target, ListOfPoles source, double Ef, double w) {
  return CopyCut(target, source, Ef, w, true, "ListOfPolesCopyVal");
}

int ListOfPolesCopyCon(ListOfPoles* target, ListOfPoles source, double Ef, double w) {
  return CopyCut(target, source, Ef, w, false, "ListOfPolesCopyCon");
}

int ShiftListOfPolesToMakeChemPotZero(ListOfPoles* P, double occ, double wmin) {
  // This shift must precede the reduction, which takes 0.0 as the Fermi energy. If a later step
  // fails, P keeps the changes made so far.
  if (ShiftListOfPolesToMakeChemPotZeroMetal(P, occ) != 0)
    return Failure(1, "ShiftListOfPolesToMakeChemPotZeroMetal failed in ShiftListOfPolesToMakeChemPotZero\n");
  ReduceListOfPolesWeigth(P, wmin, 0.0);
  if (ShiftListOfPolesToMakeChemPotZeroInsulator(P, occ) != 0) {
    return Failure(
        1, "ShiftListOfPolesToMakeChemPotZeroInsulator failed in ShiftListOfPolesToMakeChemPotZero\n");
  }
  return 0;
}
