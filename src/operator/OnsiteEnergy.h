// The mean onsite energy of chosen modes of an operator set to a given value by shifting the
// coefficients of their number operators.
#pragma once

#include <cstdint>

#include "operator/Operator.h"

// Adds (E - avg) n(m) for every listed mode m, avg = OperatorTraceAverage(O, modes, n): the mean
// coefficient of c+(m) c(m) over the listed modes (a term c(m) c+(m) counting with the opposite
// sign). With a complex length-2 table the shift is complex, (E - Re avg) - i Im avg, so that the
// mean becomes exactly E. Terms are added as they stand, without normal ordering. An operator
// without two-operator tables (MaxLength 0 or 1) and an empty list are left unchanged. The
// caller keeps the modes below NFermion + NBoson. Always 0.
int OperatorSetOnsiteEnergy(OperatorType* O, double E, const uint16_t* modes, uint32_t n);
