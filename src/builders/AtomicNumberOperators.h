// The number operator of every entry of an index dictionary of named orbitals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "angular/AtomicIndices.h"
#include "operator/Operator.h"

// Key of an index dictionary -> the number operator of its modes (owned by the map's holder).
using NumberOperatorMap = std::map<std::string, OperatorType>;

// *result (empty on entry) = for every key of createAtmoicIndicesDict(names, groups) the sum of
// the number operators of its modes on NumberOfFermionicStates(names) fermions, named "N_" and
// the key. Refused with 1 after a message (result empty): a name without states, more modes than
// an operator holds, a failed build. 0 on success.
int AtomicNumberOperators(const std::vector<std::string>& names, const OrbitalGroupList& groups,
                          NumberOperatorMap* result);
// Frees every operator of the map and empties it.
void FreeNumberOperators(NumberOperatorMap* map);
