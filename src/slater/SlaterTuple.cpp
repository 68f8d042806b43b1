// Index and kappa tuples of radial Slater integrals, their integral lists, kappas from orbital
// names and kappa groups.
#include "slater/SlaterTuple.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"

// Lexicographic over the common length only. Tuples that agree there are equivalent whatever their
// lengths, so the keys of one map must have equal length; the maps built here use four entries.
bool myarray::operator<(const myarray& other) const {
  const std::size_t n = std::min(entries.size(), other.entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i] < other.entries[i]) return true;
    if (entries[i] > other.entries[i]) return false;
  }
  return false;
}

int Sign(int x) {
  return (x > 0) - (x < 0);
}

int SSign(int x) {
  return Sign(x);
}

int LOfKappa(int kappa) {
  // For a negative kappa this is |kappa| - 1, otherwise kappa itself: -1 gives 0, -2 gives 1, and
  // 1 gives 1.
  return std::abs(kappa) + (Sign(kappa) - 1) / 2;
}

void KRange(int ka, int kb, int kc, int kd, int& kmin, int& kmax) {
  const int Ka = std::abs(ka), Kb = std::abs(kb), Kc = std::abs(kc), Kd = std::abs(kd);
  const int kTri = std::max(std::abs(Ka - Kc), std::abs(Kb - Kd));
  // With j = |kappa| - 1/2 the triangle limit j_a + j_c is Ka + Kc - 1, and the stricter electron
  // pair decides. Four kappas of -2 give kmin = 0 and kmax = 3; a pair -1, 1 for electron 1 with
  // kTri = 0 has odd l sum, which raises kmin to 1.
  kmax = std::min(Ka + Kc, Kb + Kd) - 1;
  // Only the parity of the electron-1 pair: every contributing tuple has the same parity in (b, d).
  kmin = kTri + ((LOfKappa(ka) + LOfKappa(kc) + kTri) % 2 != 0 ? 1 : 0);
}

// The caller frees the array. Null has two meanings told apart by count: 0 for an empty range,
// positive when memory ran out.
uint32_t* GetK(int ka, int kb, int kc, int kd, int& count) {
  int kmin = 0, kmax = 0;
  KRange(ka, kb, kc, kd, kmin, kmax);
  if (kmin > kmax) {
    count = 0;
    Failure(0, "Warning: k0(%u) > k1(%u)\n This has to be fixed...", static_cast<unsigned>(kmin),
            static_cast<unsigned>(kmax));
    return nullptr;
  }
  // kmax need not have the parity of kmin; the integer division drops the odd end. The range 0 ...
  // 3 gives 3 / 2 + 1 = 2 orders, 0 and 2.
  count = (kmax - kmin) / 2 + 1;
  uint32_t* k = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * count));
  if (k == nullptr) {
    FailureIn(1, "GetK", "out of memory for %d multipole orders", count);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) k[i] = static_cast<uint32_t>(kmin + 2 * i);
  return k;
}

bool TupleContributes(const myarray& kappas) {
  if (kappas.size() < 4) return false;
  int kmin = 0, kmax = 0;
  KRange(kappas[0], kappas[1], kappas[2], kappas[3], kmin, kmax);
  if (kmin > kmax) return false;
  // KRange looks at the parity of (a, c) only; an even total makes (b, d) agree with it. Kappas
  // -1, -1, -1, 1 pass the range test but have l sum 1 and are rejected here.
  const int lSum = LOfKappa(kappas[0]) + LOfKappa(kappas[1]) + LOfKappa(kappas[2]) + LOfKappa(kappas[3]);
  return lSum % 2 == 0;
}

bool NotContains(const std::vector<myarray>& tuples, const std::map<myarray, myarray>& map) {
  for (const myarray& t : tuples)
    if (map.find(t) != map.end()) return false;
  return true;
}

namespace {

// The eight members of the symmetry class of (a, b, c, d), in the fixed order of the tuple map.
std::vector<myarray> SymmetryClass(int a, int b, int c, int d) {
  // Built from the exchanges a with c, b with d, and of the two electrons. Repeated indices make
  // members coincide, which does no harm to a lookup.
  return {{a, b, c, d}, {c, b, a, d}, {a, d, c, b}, {c, d, a, b},
          {b, a, d, c}, {b, c, d, a}, {d, a, b, c}, {d, c, b, a}};
}

}  // namespace

std::map<myarray, myarray> CreateSlaterTuple(const std::vector<int>& kappas) {
  std::map<myarray, myarray> map;
  const int n = static_cast<int>(kappas.size());
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d) {
          const myarray k{kappas[a], kappas[b], kappas[c], kappas[d]};
          if (!TupleContributes(k)) continue;
          // The loops run in ascending order, so the smallest member of a class is met first and
          // becomes its key. Keys are positions, not kappas, which keeps two shells of equal kappa
          // apart: kappas {-1, -1} give 6 entries out of 16 quadruples.
          if (NotContains(SymmetryClass(a, b, c, d), map)) map.emplace(myarray{a, b, c, d}, k);
        }
  return map;
}

std::vector<myarray> CreateKappaTuple(const std::vector<int>& kappas) {
  std::vector<myarray> tuples;
  const std::size_t n = kappas.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t d = 0; d < n; ++d) {
          myarray k{kappas[a], kappas[b], kappas[c], kappas[d]};
          // No symmetry reduction here and repeats are kept: {-1, -1} gives 16 equal tuples.
          if (TupleContributes(k)) tuples.push_back(std::move(k));
        }
  return tuples;
}

std::map<myarray, myarray> CreateContinuumTuple(const std::vector<int>& kappas) {
  std::map<myarray, myarray> map;
  if (kappas.size() < 2) return map;
  // The last kappa has a special role: its position stands first in every key and nowhere else.
  // Requiring j > i keeps one of each pair that differs by exchanging i and j, so three kappas
  // leave two candidates and two kappas leave none.
  const int c = static_cast<int>(kappas.size()) - 1;
  for (int i = 0; i < c; ++i)
    for (int k = 0; k < c; ++k)
      for (int j = i + 1; j < c; ++j) {
        const myarray kappa{kappas[c], kappas[i], kappas[k], kappas[j]};
        if (TupleContributes(kappa)) map.emplace(myarray{c, i, k, j}, kappa);
      }
  return map;
}

void FreeSlaterIntegrals(SSlaterIntegral* list, unsigned n) {
  if (list == nullptr) return;
  for (unsigned i = 0; i < n; ++i) FreeSlaterIntegral(&list[i]);
  std::free(list);
}

namespace {

// A new array of n empty records (at least one slot, so that an empty list is not null).
SSlaterIntegral* NewRecords(unsigned n, const char* caller) {
  // The zeroing is needed: after a failure halfway, FreeSlaterIntegrals walks all n records, and
  // those not yet filled must hold null pointers.
  auto* list = static_cast<SSlaterIntegral*>(std::calloc(n > 0 ? n : 1, sizeof(SSlaterIntegral)));
  if (list == nullptr) FailureIn(1, caller, "out of memory for %u integrals", n);
  return list;
}

// Gives record i its k list (GetK of its kappas) and a zeroed value array, and raises kmax to its
// last k. 1 when memory ran out.
int FillKList(SSlaterIntegral& record, unsigned& kmax) {
  int count = 0;
  record.k = GetK(record.kappa[0], record.kappa[1], record.kappa[2], record.kappa[3], count);
  record.count = 0;
  // Must come before the null test, as GetK also returns null for an empty range, which is a valid
  // record without values.
  if (count == 0) return 0;
  if (record.k == nullptr) return 1;
  record.values = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (record.values == nullptr) {
    FreeSlaterIntegral(&record);
    return FailureIn(1, "InitializeIntegrals", "out of memory for %d values", count);
  }
  record.count = static_cast<uint32_t>(count);
  // The orders ascend, so the last one is the largest of the record.
  kmax = std::max(kmax, record.k[count - 1]);
  return 0;
}

}  // namespace

SSlaterIntegral* InitializeIntegrals(const std::vector<int>& kappas, unsigned& count, unsigned& kmax,
                                     bool continuum) {
  return InitializeIntegrals(continuum ? CreateContinuumTuple(kappas) : CreateSlaterTuple(kappas), count,
                             kmax);
}

SSlaterIntegral* InitializeIntegrals(const std::map<myarray, myarray>& map, unsigned& count, unsigned& kmax) {
  count = 0;
  kmax = 0;
  const unsigned n = static_cast<unsigned>(map.size());
  SSlaterIntegral* list = NewRecords(n, "InitializeIntegrals");
  if (list == nullptr) return nullptr;
  unsigned i = 0;
  // Map order makes the records ascend by index. count is set only after the loop, so a failure
  // leaves it at 0.
  for (const auto& [index, kappa] : map) {
    SSlaterIntegral& record = list[i++];
    for (int m = 0; m < 4; ++m) {
      record.index[m] = static_cast<uint32_t>(index[m]);
      record.kappa[m] = kappa[m];
    }
    if (FillKList(record, kmax) != 0) {
      FreeSlaterIntegrals(list, n);
      kmax = 0;
      return nullptr;
    }
  }
  count = n;
  return list;
}

SSlaterIntegral* InitializeIntegrals(int** tuples, unsigned n, unsigned& kmax) {
  kmax = 0;
  SSlaterIntegral* list = NewRecords(n, "InitializeIntegrals");
  if (list == nullptr) return nullptr;
  for (unsigned i = 0; i < n; ++i) {
    SSlaterIntegral& record = list[i];
    for (int m = 0; m < 4; ++m) {
      record.index[m] = static_cast<uint32_t>(tuples[i][2 * m]);
      record.kappa[m] = tuples[i][2 * m + 1];
    }
    if (FillKList(record, kmax) != 0) {
      FreeSlaterIntegrals(list, n);
      kmax = 0;
      return nullptr;
    }
  }
  return list;
}

std::vector<int> NamesToKappa(const std::vector<std::string>& names) {
  std::vector<int> kappas(names.size(), 0);
  static const char kLetters[] = "spdfg";
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    const std::size_t at = name.find_first_of(kLetters);
    if (at == std::string::npos) {
      Failure(0, "Error: No valid name for an orbital\n");
      // The entry keeps its initial 0, so kappas stay aligned with names.
      continue;
    }
    const int l = static_cast<int>(std::strchr(kLetters, name[at]) - kLetters);
    // j = l - 1/2 is written with the digit 2l - 1 after the letter: p1/2, d3/2, f5/2, g7/2.
    const bool lowerJ = l > 0 && at + 1 < name.size() && name[at + 1] == static_cast<char>('0' + 2 * l - 1);
    // "2p1/2" has l = 1 and the digit 1, giving 1; "2p3/2" gives -2, as does "2p" without a digit.
    // An s orbital gives -1.
    kappas[n] = lowerJ ? l : -(l + 1);
  }
  return kappas;
}

void AddIndex(uint32_t position, int kappa, std::vector<SKappaGroup>& groups) {
  for (SKappaGroup& group : groups) {
    if (group.kappa != kappa) continue;
    // The result goes into its own pointer so that a failed realloc leaves the group's old block
    // and count intact.
    auto* grown = static_cast<uint32_t*>(std::realloc(group.items, sizeof(uint32_t) * (group.count + 1)));
    if (grown == nullptr) {
      FailureIn(1, "AddIndex", "out of memory for %u positions", group.count + 1);
      return;
    }
    group.items = grown;
    group.items[group.count++] = position;
    return;
  }
  SKappaGroup group{static_cast<uint32_t*>(std::malloc(sizeof(uint32_t))), 1, kappa};
  if (group.items == nullptr) {
    FailureIn(1, "AddIndex", "out of memory for a new group");
    return;
  }
  group.items[0] = position;
  // The vector now holds the only pointer to the block, which FreeKappaGroups releases.
  groups.push_back(group);
}

void GroupIndicesAccordingToKappa(const std::vector<int>& kappas, std::vector<SKappaGroup>& groups) {
  // Groups appear in order of first occurrence: kappas {-1, 1, -1} give -1 with positions 0, 2 and
  // then 1 with position 1. Groups already present are extended, not replaced.
  for (std::size_t i = 0; i < kappas.size(); ++i) AddIndex(static_cast<uint32_t>(i), kappas[i], groups);
}

void Print(const std::vector<SKappaGroup>& groups) {
  for (const SKappaGroup& group : groups) {
    std::printf("kappa = %d\t", group.kappa);
    for (uint32_t i = 0; i < group.count; ++i) std::printf("%u\t", group.items[i]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void FreeKappaGroups(std::vector<SKappaGroup>& groups) {
  for (SKappaGroup& group : groups) std::free(group.items);
  // Clearing drops the dangling pointers, so a second call finds nothing to free.
  groups.clear();
}
