// Shared helpers of the ORCA tests: the paths of the hand-written output files, a read record that
// releases its matrices, and element access.
#pragma once

#include <string>

#include "core/CompactMatrix.h"
#include "interfaces/OrcaFile.h"

// tests/data/orca/<name>, found from this header's own path.
inline std::string OrcaFixture(const std::string& name) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../../data/orca/" + name;
}

// A record read from a fixture; its matrices are released at the end, since no script takes them.
struct ReadOrcaFile {
  explicit ReadOrcaFile(const std::string& path) : orca(FileReadOrca(path)) {}
  ~ReadOrcaFile() { OrcaObjectFreeMatrices(&orca); }
  OrcaObject orca;
};

inline double At(const CompactMatrixType& m, size_t i, size_t j) {
  return static_cast<const double*>(m.Data)[i * m.Nj + j];
}

// Position of a basis-function name in the list (the list's size when absent).
inline size_t NameIndex(const OrcaObject& orca, const std::string& name) {
  size_t k = 0;
  while (k < orca.BasisOrbitalNames.size() && orca.BasisOrbitalNames[k] != name) ++k;
  return k;
}
