// Shared helpers of the ORCA tests: the paths of the hand-written output files, a read record that
// releases its matrices, and element access.
#pragma once

#include <string>

#include "core/CompactMatrix.h"
#include "interfaces/OrcaFile.h"

// tests/data/orca/<name>. The build gives the data folder as an absolute path: a compiler cache may
// make __FILE__ relative to the build folder, which is not where the tests run.
inline std::string OrcaFixture(const std::string& name) {
  return std::string(MERVIX_TEST_DATA_DIR) + "/orca/" + name;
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
