// Index and kappa tuples of radial Slater integrals: the rules that decide which integrals R^k(ab; cd)
// and which multipole orders k an atomic Coulomb operator needs, the ordered tuple maps, the integral
// lists made from them, kappas from orbital names and the groups of orbitals that share a kappa.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "radial/SlaterIntegral.h"

// A tuple of signed ints ordered lexicographically: the positions (a, b, c, d) of four radial
// functions in the caller's list, or their kappas in the same order. Positions 0 and 2 belong to
// electron 1, positions 1 and 3 to electron 2.
class myarray {
 public:
  std::vector<int32_t> entries;

  myarray() = default;
  myarray(std::initializer_list<int32_t> values) : entries(values) {}
  explicit myarray(std::vector<int32_t> values) : entries(std::move(values)) {}
  virtual ~myarray() = default;
  myarray(const myarray&) = default;
  myarray& operator=(const myarray&) = default;

  int32_t operator[](std::size_t i) const { return entries[i]; }
  std::size_t size() const { return entries.size(); }

  // Entry by entry from the first, over the length of the shorter operand; an equal prefix is not
  // less.
  bool operator<(const myarray& other) const;
  bool operator==(const myarray& other) const { return entries == other.entries; }
};

// The positions of the orbitals that share one kappa; items grows by realloc, one per addition.
struct SKappaGroup {
  uint32_t* items;
  uint32_t count;
  int32_t kappa;
};

// -1, 0 or 1; SSign is the same function.
int Sign(int x);
int SSign(int x);
// l of a kappa: kappa for kappa > 0, |kappa| - 1 for kappa < 0 (0 for kappa 0).
int LOfKappa(int kappa);

// The multipole orders of R^k for the kappas (ka, kb, kc, kd): from max(|ja - jc|, |jb - jd|), raised
// by one to the parity of l_a + l_c, to min(ja + jc, jb + jd) in steps of 2. Sets kmin and kmax;
// the range is empty when kmin > kmax.
void KRange(int ka, int kb, int kc, int kd, int& kmin, int& kmax);
// That list as a new array (malloc) of count entries, owned by the caller. An empty range prints
// "Warning: k0(kmin) > k1(kmax)\n This has to be fixed..." and gives null with count 0; a failed
// allocation gives null with count set, after a message.
uint32_t* GetK(int ka, int kb, int kc, int kd, int& count);
// Whether the integral of the kappa tuple exists: a non-empty k range and an even l_a + l_b + l_c + l_d.
bool TupleContributes(const myarray& kappas);
// True when no tuple of the list is a key of the map.
bool NotContains(const std::vector<myarray>& tuples, const std::map<myarray, myarray>& map);

// The integrals of the orbitals with these kappas, one key per class of the eight symmetric
// permutations (a <-> c, b <-> d, the two electrons exchanged), stored under its lexicographically
// smallest member, with the four kappas as value.
std::map<myarray, myarray> CreateSlaterTuple(const std::vector<int>& kappas);
// Every contributing kappa tuple in loop order (a outermost, d innermost), without reduction.
std::vector<myarray> CreateKappaTuple(const std::vector<int>& kappas);
// The integrals between bound shells and one continuum shell, the last of the kappas: the keys
// (c, i, k, j) with i < j over the bound shells, c = kappas.size() - 1. Empty for fewer than 2 kappas.
std::map<myarray, myarray> CreateContinuumTuple(const std::vector<int>& kappas);

// The integral list of the kappas in map order (CreateSlaterTuple, or CreateContinuumTuple when
// continuum is set): a new array of count records with their k lists and value arrays (zeroed), and
// kmax the largest k of all of them (0 for none). Null with count 0 after a message when memory runs
// out; otherwise never null, also for count 0. Free it with FreeSlaterIntegrals.
SSlaterIntegral* InitializeIntegrals(const std::vector<int>& kappas, unsigned& count, unsigned& kmax,
                                     bool continuum);
// The same for the tuples of a map (key: the four positions, value: their kappas), in map order.
SSlaterIntegral* InitializeIntegrals(const std::map<myarray, myarray>& map, unsigned& count, unsigned& kmax);
// The same for caller-given tuples, each eight ints a, kappa_a, b, kappa_b, c, kappa_c, d, kappa_d,
// taken as given; a tuple that allows no k keeps count 0 (after the warning of GetK).
SSlaterIntegral* InitializeIntegrals(int** tuples, unsigned n, unsigned& kmax);

// Frees the arrays of the first n records and then the array; null is harmless.
void FreeSlaterIntegrals(SSlaterIntegral* list, unsigned n);

// Kappas from orbital names: the first of s, p, d, f, g in the name is the shell; as the last
// character it gives -(l + 1); followed by '1', '3', '5' or '7' (p1/2, d3/2, f5/2, g7/2) it gives l;
// anything else gives -(l + 1). A name without a shell letter prints
// "Error: No valid name for an orbital" and keeps kappa 0.
std::vector<int> NamesToKappa(const std::vector<std::string>& names);

// Appends position i to the group of kappas[i], for every i, to the groups given (not cleared).
void GroupIndicesAccordingToKappa(const std::vector<int>& kappas, std::vector<SKappaGroup>& groups);
// Appends the position to the group of the kappa, or a new group at the end.
void AddIndex(uint32_t position, int kappa, std::vector<SKappaGroup>& groups);
// "kappa = %d\t", then "%u\t" per position and a line end, per group.
void Print(const std::vector<SKappaGroup>& groups);
// Frees every group's positions and empties the vector.
void FreeKappaGroups(std::vector<SKappaGroup>& groups);
