// Block wave functions: n wave functions (the members) that share one determinant basis,
// so that an operator reaches all of them in one pass. Member 0 owns the links, determinants
// and key list; members 1..n-1 hold the same pointers (made by WaveFunctionInitCopyBasis from
// member 0) and own only their values. Every operation here keeps N, NBlok, NBitsKey and the
// shared pointers equal in all members.
//
// A block is passed as a pointer to member 0 and its member count n; n = 0 does nothing and
// succeeds. A value vector holds one double per member (two arrays when complex).
#pragma once

#include "wavefunction/DeterminantRestriction.h"
#include "wavefunction/WaveFunction.h"

// Adds value k to member k's coefficient of det, appending det to all members when absent.
// 0, or 1 after a message when the store could not grow (counts of all members as before).
// One thread at a time.
int RealBlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* values,
                                    unsigned n);
int ComplexBlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* re,
                                       const double* im, unsigned n);
// im may be null. A real block becomes complex first when the imaginary parts are not
// negligible against the real ones (sum im^2 >= (2.220446049250313e-15)^2 sum re^2).
int BlockWaveFunctionAddElement(WaveFunctionType* block, const unsigned char* det, const double* re,
                                const double* im, unsigned n);

// Adds to det's coefficients only when det is present; lock-free, for many threads at once.
void RealBlockWaveFunctionAddElementConserveBasis(const WaveFunctionType* block, const unsigned char* det,
                                                  const double* values, unsigned n);
void ComplexBlockWaveFunctionAddElementConserveBasis(const WaveFunctionType* block, const unsigned char* det,
                                                     const double* re, const double* im, unsigned n);

// Adds a producing thread's buffer of *count entries inside the critical section "AddToPsi":
// determinant i at dets + i*NWord, its values at values + i*n (and im + i*n). The real form
// grows the basis when extend is set and keeps it otherwise; the complex form grows it.
// *count is 0 afterwards. 0, or 1 after a message when a growth failed (the entries after
// the failing one are dropped).
int RealBlockWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* block, unsigned* count,
                                                const unsigned char* dets, const double* values, unsigned n,
                                                bool extend);
int ComplexBlockWaveFunctionAddElementOMPMiniFlush(WaveFunctionType* block, unsigned* count,
                                                   const unsigned char* dets, const double* re,
                                                   const double* im, unsigned n);

// Opens storage in every member until element `last` has room (N stays). 0, or 1 after a
// message when the store could not grow (the room opened before the failure stays).
int BlockWaveFunctionReserve(WaveFunctionType* block, unsigned n, uint64_t last);

// Gives every member zeroed imaginary parts. 0, or 1 after a message with the block still real.
int MakeComplexBlockWaveFunctionFromReal(WaveFunctionType* block, unsigned n);

// Replaces the shared key list by one of 2^bits heads (bits up to 31) and rebuilds the
// chains; elements, order and values stay. 0, or 1 after a message with the block unchanged.
int RealBlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n);
int ComplexBlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n);
int BlockWaveFunctionResetKeylist(WaveFunctionType* block, unsigned bits, unsigned n);

// Sets every coefficient of modulus below eps to 0 and removes the determinants at which all
// members are 0 then; survivors keep their order. A complex block stays complex.
void RealBlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps);
void ComplexBlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps);
void BlockWaveFunctionTruncateBasis(WaveFunctionType* block, unsigned n, double eps);

// Removes the determinants the restriction forbids; survivors keep their order. The
// dispatcher does nothing for an empty restriction.
void RealBlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n, const DeterminantRestrictionType& r);
void ComplexBlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n,
                                      const DeterminantRestrictionType& r);
void BlockWaveFunctionRestrict(WaveFunctionType* block, unsigned n, const DeterminantRestrictionType& r);

// Releases the sharers' values, then member 0 with the basis.
void BlockWaveFunctionFree(WaveFunctionType* block, unsigned n);
