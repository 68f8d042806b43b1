// Setting the mean onsite energy of a set of modes.
#include "operator/OnsiteEnergy.h"

#include "operator/OperatorAlgebra.h"

int OperatorSetOnsiteEnergy(OperatorType* O, double E, const uint16_t* modes, uint32_t n) {
  if (O->l == nullptr || O->MaxLength < 2 || n == 0) return 0;
  const Complex16 average = OperatorTraceAverage(*O, modes, n);
  if (O->l[2].QComplex)
    return ComplexOperatorAddDiagonalOffset(O, modes, n, Complex16{E - average.re, -average.im});
  return RealOperatorAddDiagonalOffset(O, modes, n, E - average.re);
}
