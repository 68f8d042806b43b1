// The number operator of every entry of an index dictionary of named orbitals.
#include "builders/AtomicNumberOperators.h"

#include <cstdint>

#include "builders/ElementaryOperators.h"
#include "core/Failure.h"

// Turns each entry of the orbital dictionary into the sum of a+(m) a(m) over its modes, by passing
// one mode list as both index arrays with coefficient 1. The names and the mode count are checked
// before any operator is built. Finished operators stay in the result map until
// FreeNumberOperators releases them.
int AtomicNumberOperators(const std::vector<std::string>& names, const OrbitalGroupList& groups,
                          NumberOperatorMap* result) {
  const int stateless = firstStatelessOrbital(names);
  if (stateless >= 0)
    return Failure(1,
                   "Error in AtomicNumberOperators: orbital \"%s\" could not be interpreted as an orbital\n",
                   names[stateless].c_str());
  const long long count = AtomicIndicesStateCount(names);
  if (count > kOperatorModeLimit)
    return Failure(1, "Error in AtomicNumberOperators: %lld modes, an operator holds at most %lld\n", count,
                   kOperatorModeLimit);
  const auto NF = static_cast<uint32_t>(count);
  const AtomicIndicesDict dictionary = createAtmoicIndicesDict(names, groups);
  for (const auto& entry : dictionary) {
    const std::vector<uint16_t> modes(entry.second.begin(), entry.second.end());
    const std::vector<double> re(modes.size(), 1.0), im(modes.size(), 0.0);
    OperatorType op{};
    if (CreateOperatorCreateAnnihilateList(NF, modes.data(), modes.data(), re.data(), im.data(),
                                           static_cast<uint32_t>(modes.size()), &op) != 0) {
      // op is not in the map yet, so it is freed on its own, besides the operators of earlier
      // keys.
      FreeOperator(&op);
      FreeNumberOperators(result);
      return Failure(1, "Error in AtomicNumberOperators: the number operator of \"%s\" could not be built\n",
                     entry.first.c_str());
    }
    OperatorSetName(&op, ("N_" + entry.first).c_str());
    // The entry takes over op's storage, hence no free here; emplace keeps an existing key, so the
    // map must start empty.
    result->emplace(entry.first, op);
  }
  return 0;
}

void FreeNumberOperators(NumberOperatorMap* map) {
  for (auto& entry : *map) FreeOperator(&entry.second);
  map->clear();
}
