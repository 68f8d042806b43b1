// Index lists of named orbitals: the fermion modes of an ordered list of shell names, collected
// under the shell names, their spin halves and named groups (the number operator of each entry
// is built in builders/AtomicNumberOperators.h).
#pragma once

#include <map>
#include <string>
#include <vector>

// Shell, spin-half or group name -> its fermion indices (keys in byte order).
using AtomicIndicesDict = std::map<std::string, std::vector<unsigned short>>;
// Group name -> the names (keys of an index dictionary) whose indices the group collects.
using OrbitalGroupList = std::map<std::string, std::vector<std::string>>;

// Index lists count with 16 bits: a list of names numbers fewer states than this.
constexpr long long kAtomicIndicesStateLimit = 65536;
// Ladder codes address 15-bit modes: an operator holds at most this many.
constexpr long long kOperatorModeLimit = 32768;

// The states the dictionary of the names numbers: the sum of the multiplicities of the names
// that can be read (a name of no kind, or of no state, counts 0). Prints nothing.
long long AtomicIndicesStateCount(const std::vector<std::string>& names);
// The position of the first name that has no state (a name of no kind included), -1 when every
// name has one. Prints nothing.
int firstStatelessOrbital(const std::vector<std::string>& names);

// Consecutive indices from 0 for the names in list order; a non-relativistic shell (and an
// artificial name of an even number of states) also gets the entries name_Dn (even offsets)
// and name_Up (odd offsets). A name without states gets no entry and consumes no index, after a
// warning; a repeated name keeps its first entry but consumes indices again.
AtomicIndicesDict createAtmoicIndicesDict(const std::vector<std::string>& names);
// The same, then groupOrbitals with the groups.
AtomicIndicesDict createAtmoicIndicesDict(const std::vector<std::string>& names,
                                          const OrbitalGroupList& groups);
// Adds, in byte order of the group names, one entry per group: the indices of its members in
// order, each once. A member that is no key (yet) is skipped after a warning; a group named like
// an existing key changes nothing.
void groupOrbitals(AtomicIndicesDict& dictionary, const OrbitalGroupList& groups);
// Adds the groups "all" and "All" with every name as member, unless the list has them already.
void AddAllOrbitalsGroups(OrbitalGroupList& groups, const std::vector<std::string>& names);
