// Occupation restrictions: minimum and maximum occupations of groups of modes, each group
// given by a byte mask in determinant layout.
#pragma once

#include <cstdint>

struct DeterminantRestrictionType {
  uint32_t count;     // number of restrictions; 0 means no restriction
  uint32_t NFermion;  // fermion modes of the masks
  uint32_t NBoson;    // boson modes of the masks
  uint32_t NWord;     // bytes per mask: ceil(NFermion/8) + NBoson
  uint32_t* minocc;   // lower bound of each restriction
  uint32_t* maxocc;   // upper bound of each restriction
  unsigned char** masks;  // count masks of NWord bytes each
};
