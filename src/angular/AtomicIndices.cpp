// Index dictionaries of shell-name lists and orbital groups.
#include "angular/AtomicIndices.h"

#include <cstdint>
#include <cstdio>

#include "angular/OrbitalNames.h"
#include "core/Failure.h"
#include "core/TextHelpers.h"

// Numbers the fermion modes of a shell list by giving each readable name a consecutive block as
// long as its multiplicity. Groups are assembled afterwards, because their members are looked up
// as keys of the dictionary, spin halves included. Indices wrap past 65535, which the wider total
// of the multiplicities can show beforehand.
long long AtomicIndicesStateCount(const std::vector<std::string>& names) {
  long long total = 0;
  for (const std::string& name : names) {
    const int m = QuietMultiplicity(name, true);
    if (m > 0) total += m;
  }
  return total;
}

int firstStatelessOrbital(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (QuietMultiplicity(names[i], true) <= 0) return static_cast<int>(i);
  return -1;
}

AtomicIndicesDict createAtmoicIndicesDict(const std::vector<std::string>& names) {
  AtomicIndicesDict dictionary;
  unsigned short start = 0;
  for (const std::string& name : names) {
    const int m = orbToMultiplicity(name, true);
    if (m < 1) {
      std::printf("\nWarning: Key \"%s\" could not be interpreted as an orbital.\n", name.c_str());
      std::fflush(stdout);
      continue;
    }
    std::vector<unsigned short> all, down, up;
    for (int k = 0; k < m; ++k) {
      // k counts from the start of the shell, so the spin split also holds for an odd start: start
      // 3 and m = 2 give down 3 and up 4.
      const auto index = static_cast<unsigned short>(start + k);
      all.push_back(index);
      (k % 2 == 0 ? down : up).push_back(index);
    }
    dictionary.emplace(name, std::move(all));
    // Spin down sits at the even and spin up at the odd offset of each orbital.
    if (relAngularMomentumZNumbers(name) <= 0 && m % 2 == 0) {
      dictionary.emplace(name + "_Dn", std::move(down));
      dictionary.emplace(name + "_Up", std::move(up));
    }
    // Advances for a repeated name too: listed twice with m = 2, it keeps 0 and 1, and the next
    // name starts at 4.
    start = static_cast<unsigned short>(start + m);
  }
  return dictionary;
}

AtomicIndicesDict createAtmoicIndicesDict(const std::vector<std::string>& names,
                                          const OrbitalGroupList& groups) {
  AtomicIndicesDict dictionary = createAtmoicIndicesDict(names);
  groupOrbitals(dictionary, groups);
  return dictionary;
}

void groupOrbitals(AtomicIndicesDict& dictionary, const OrbitalGroupList& groups) {
  for (const auto& group : groups) {
    std::vector<unsigned short> collected;
    for (const std::string& member : group.second) {
      const auto entry = dictionary.find(member);
      if (entry == dictionary.end()) {
        std::printf("Warning: Orbital \"%s\" could not be found.\n", member.c_str());
        std::fflush(stdout);
        continue;
      }
      for (unsigned short index : entry->second)
        if (!isElementOf(index, collected)) collected.push_back(index);
    }
    // Stored before the next group is read, so later groups can name this one as a member. A group
    // with no known member gets an empty list.
    dictionary.emplace(group.first, std::move(collected));
  }
}

void AddAllOrbitalsGroups(OrbitalGroupList& groups, const std::vector<std::string>& names) {
  groups.emplace("all", names);
  groups.emplace("All", names);
}
