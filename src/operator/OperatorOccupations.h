// What an operator's terms do to the occupations of the fermion modes: the lattice spanned by the
// occupation changes of its terms, which sorts determinants into the classes that the operator
// never mixes, and the split of its diagonal into a one-body part and bounds on the rest.
//
// A term changes the occupation vector n of every determinant it acts on by the same integer
// vector (+1 per creator, -1 per annihilator of each mode). Two determinants that the operator
// connects, through any number of steps, differ by a sum of such changes: by a vector of the
// lattice L they span. The classes of Z^NF modulo L are therefore never mixed; they hold the
// quantities the operator conserves, occupation sums (the electrons of a shell, Sz) and such sums
// modulo m (Lz modulo 4 under a cubic field). A class may still fall apart further where the
// operator's terms cannot reach a determinant (occupied modes block a hop): the classes are the
// blocks an operator's structure alone implies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "operator/Operator.h"

class OccupationLattice {
 public:
  // The lattice of the changes of H's terms that are not zero (a term that acts on no
  // determinant, such as one that creates in a mode twice, changes nothing). Refused (ok()
  // false) for boson modes, more than kMaxModes fermion modes, or a basis whose integers would
  // pass 2^62.
  explicit OccupationLattice(const OperatorType& H);
  bool ok() const { return ok_; }
  uint32_t Rank() const { return static_cast<uint32_t>(rows_.size()); }

  // The class of a determinant given by its occupied modes (below NFermion) into *n: a vector that
  // is the same for two determinants exactly when their occupations differ by a vector of the
  // lattice (the remainder of the occupations after the echelon basis has taken what it can).
  // False when that remainder would pass 2^62. Needs ok().
  bool Class(const std::vector<uint32_t>& occupied, std::vector<int64_t>* n) const;

  static constexpr uint32_t kMaxModes = 1024;

 private:
  bool Insert(std::vector<int64_t> v);
  // Brings the entry of *v in the pivot column of row r into [0, pivot) with a multiple of row r.
  bool ReduceBy(std::vector<int64_t>* v, size_t r) const;
  // Keeps the basis reduced after row r has changed or come in.
  bool Settle(size_t r);

  uint32_t nf_ = 0;
  bool ok_ = false;
  std::vector<std::vector<int64_t>> rows_;  // reduced echelon basis: ascending pivots, positive pivot entries
  std::vector<uint32_t> pivots_;
};

// H's diagonal in the determinant basis, <d|H|d> = constant + sum of onebody[k] over the occupied
// modes k + the rest, with the rest (terms on two or more modes, such as n_i n_j) at least
// restLow on every determinant; and offDiagonal, the summed size of the coefficients of every
// term that moves some determinant elsewhere, which bounds the norm of H's off-diagonal part in
// any set of determinants (no row of it is larger). The real parts of the diagonal coefficients
// are taken: H is Hermitian.
struct DiagonalSplit {
  double constant = 0;
  std::vector<double> onebody;
  double restLow = 0;
  double offDiagonal = 0;
};
DiagonalSplit SplitDiagonal(const OperatorType& H);
