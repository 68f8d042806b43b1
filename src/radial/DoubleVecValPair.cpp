// The debug dump of one spatial sample.
#include "radial/DoubleVecValPair.h"

#include <sstream>

#include "core/DebugPrint.h"

void debug(const doubleVecValPair& p) {
  debug(p.position);
  std::ostringstream value;
  value << p.value;
  debug(value.str());
}
