// Helpers of the sparse-matrix tests: an empty sparse matrix of a size, and its dense copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "CompactFixtures.h"
#include "core/Owned.h"
#include "core/SparseMatrix.h"

namespace fixtures {

using SparseOwned = Owned<SparseMatrixType, FreeSparseMatrix>;

inline SparseOwned NewSparse(uint32_t Ni, uint32_t Nj, int complex) {
  SparseOwned S;
  S->Ni = Ni;
  S->Nj = Nj;
  S->IsComplex = complex;
  S->NBitsKey = 2;
  EXPECT_EQ(InitSparseMatrix(S.get()), 0);
  return S;
}

inline Dense ToDense(const SparseMatrixType& s) {
  CompactMatrixType c = SparseMatrixToCompactMatrix(s);
  Dense d = ToDense(c);
  FreeCompactMatrix(&c);
  return d;
}

}  // namespace fixtures
