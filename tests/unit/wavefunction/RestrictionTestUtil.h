// Occupation restrictions for tests, read from mask texts as scripts write them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wavefunction/Determinant.h"
#include "wavefunction/DeterminantRestriction.h"

namespace restrictiontest {

struct Bound {
  std::string mask;  // fermion modes as 0/1, then boson occupations as two hex digits each
  uint32_t min, max;
};

// A restriction of the given bounds; released by the destructor.
struct Restriction {
  DeterminantRestrictionType r{};
  Restriction(uint32_t NFermion, uint32_t NBoson, const std::vector<Bound>& bounds) {
    EXPECT_EQ(InitDeterminantRestriction(&r, static_cast<uint32_t>(bounds.size()), NFermion, NBoson), 0);
    for (size_t i = 0; i < bounds.size(); ++i) {
      std::string error;
      unsigned char* mask = StringToDet(NFermion, NBoson, bounds[i].mask.c_str(), &error);
      EXPECT_NE(mask, nullptr) << error;
      std::free(r.masks[i]);
      r.masks[i] = mask;
      r.minocc[i] = bounds[i].min;
      r.maxocc[i] = bounds[i].max;
    }
  }
  Restriction(const Restriction&) = delete;
  Restriction& operator=(const Restriction&) = delete;
  ~Restriction() { FreeDeterminantRestriction(&r); }
};

}  // namespace restrictiontest
