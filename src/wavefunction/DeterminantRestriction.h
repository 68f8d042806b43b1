// Occupation restrictions: minimum and maximum occupations of groups of modes, each group
// given by a byte mask in determinant layout.
#pragma once

#include <cstdint>

struct DeterminantRestrictionType {
  uint32_t count;         // number of restrictions; 0 means no restriction
  uint32_t NFermion;      // fermion modes of the masks
  uint32_t NBoson;        // boson modes of the masks
  uint32_t NWord;         // bytes per mask: ceil(NFermion/8) + NBoson
  uint32_t* minocc;       // lower bound of each restriction
  uint32_t* maxocc;       // upper bound of each restriction
  unsigned char** masks;  // count masks of NWord bytes each
};

struct WaveFunctionType;

// Allocates count restrictions with zeroed masks of NWord bytes and zero bounds: 0, or 1
// with the record empty (count 0) when memory ran out.
int InitDeterminantRestriction(DeterminantRestrictionType* r, uint32_t count, uint32_t NFermion,
                               uint32_t NBoson);
// Releases the bounds and every mask (each mask its own heap buffer, as StringToDet returns
// them) and leaves the record empty; a second call does nothing.
void FreeDeterminantRestriction(DeterminantRestrictionType* r);

// 1 when det (NWord bytes, NBoson of them bosons) lies within every restriction, else 0.
// Masks of another size than the determinants allow nothing.
int QDetNotRestricted(const unsigned char* det, uint32_t NFermion, uint32_t NBoson, uint32_t NWord,
                      const DeterminantRestrictionType& restriction);
// For a determinant built in increasing mode order (modes below k decided, from k on empty):
// 1 when some restriction holding mode k reaches its minimum only if k is occupied.
int QMustOccupy(uint32_t k, uint32_t NFermion, const unsigned char* det,
                const DeterminantRestrictionType& restriction);
// 1 when some restriction holding mode k is already at its maximum below k.
int QCanNotOccupy(uint32_t k, uint32_t NFermion, const unsigned char* det,
                  const DeterminantRestrictionType& restriction);

// Remove, in place, every determinant of fn that the restriction forbids; the survivors keep
// their order. One thread.
void RealWaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction);
void ComplexWaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction);
void WaveFunctionRestrict(WaveFunctionType* fn, const DeterminantRestrictionType& restriction);

// Adds every allowed determinant of fn's fermion modes (bosons empty) with coefficient 1
// (1 + 1i for a complex fn). 0 on success; 1 for more than 30 fermion modes or a failed add.
int ExtendBasisCompletenessSmallSystems(const DeterminantRestrictionType& restriction, WaveFunctionType* fn);
