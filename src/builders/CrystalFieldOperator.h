// The crystal-field operator of a potential V = sum_t A_t C(k_t, m_t) (a HarmonicsExpansion)
// on the complex spherical-harmonic orbitals of one shell, or from shell 2 into shell 1:
// H = sum over spins, m1, m2 of <l1 m1|V|l2 m2> a+(1, m1, s) a(2, m2, s).
//
// IndexUp1/IndexDn1 are the 2 l1 + 1 spin-up/spin-down modes of shell 1 (where the operator
// creates), IndexUp2/IndexDn2 those of shell 2 (where it annihilates), entry i being m = i - l.
// For one shell pass l1 = l2 and the same arrays twice. Between two different shells only the
// part moving an electron from shell 2 into shell 1 is built (dipole transition operators are
// made this way); the caller adds the Hermitian conjugate when it needs both directions.
#pragma once

#include <cstdint>

#include "angular/HarmonicsExpansion.h"
#include "builders/BuilderTerms.h"
#include "operator/Operator.h"

// Initialises op (name "CF", one length-2 table, complex when the expansion is) and returns 0;
// kBuilderBadArguments after a message, op untouched, when a list is missing, a mode is not
// below NF or the expansion is malformed (missing arrays, k < 0 or |m| > k); kBuilderOutOfMemory
// with op released.
int CreateOperatorCF(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                     const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                     const HarmonicsExpansion& expansion, OperatorType* op);
int CreateOperatorCFY(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                      const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                      const HarmonicsExpansion& expansion, OperatorType* op);

// Other bases: print "not yet implemented", return kBuilderNotImplemented, op untouched.
int CreateOperatorCFZ(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                      const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                      const HarmonicsExpansion& expansion, OperatorType* op);
int CreateOperatorCFK(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                      const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                      const HarmonicsExpansion& expansion, OperatorType* op);
int CreateOperatorCFP(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexUp1,
                      const uint16_t* IndexDn1, const uint16_t* IndexUp2, const uint16_t* IndexDn2,
                      const HarmonicsExpansion& expansion, OperatorType* op);
int CreateOperatorCFjjz(uint32_t NF, uint32_t l1, uint32_t l2, const uint16_t* IndexJmin1,
                        const uint16_t* IndexJplus1, const uint16_t* IndexJmin2, const uint16_t* IndexJplus2,
                        const HarmonicsExpansion& expansion, OperatorType* op);
int CreateOperatorCFjjz(uint32_t NF, uint32_t l, const uint16_t* IndexJmin, const uint16_t* IndexJplus,
                        const HarmonicsExpansion& expansion, OperatorType* op);
