// Degenerate molecular orbitals in a fixed form, and the orthonormal window basis led by atomic
// orbitals.
#include "interfaces/OrcaShells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/CompactMatrixAssembly.h"
#include "core/CompactMatrixOrthogonalize.h"
#include "core/CompactMatrixProducts.h"
#include "core/MatrixUtilities.h"
#include "core/Owned.h"

namespace {

using OwnedMatrix = Owned<CompactMatrixType, FreeCompactMatrix>;

constexpr double kDegenerateEnergy = 1e-10;
constexpr double kCoefficientChop = 1e-14;
constexpr double kOrthogonalisationTolerance = 1e-12;
constexpr double kResultChop = 2.220446049250313e-16;  // 2^-52

double& Element(CompactMatrixType& matrix, size_t i, size_t j) {
  return static_cast<double*>(matrix.Data)[i * matrix.Nj + j];
}

double Element(const CompactMatrixType& matrix, size_t i, size_t j) {
  return static_cast<const double*>(matrix.Data)[i * matrix.Nj + j];
}

// A fresh zero real matrix; std::bad_alloc when the storage cannot be had.
void InitZero(OwnedMatrix& matrix, size_t ni, size_t nj) {
  matrix->Ni = static_cast<uint32_t>(ni);
  matrix->Nj = static_cast<uint32_t>(nj);
  matrix->IsComplex = 0;
  if (InitCompactMatrix(matrix.get()) != 0) throw std::bad_alloc();
}

void Multiply3(char opA, char opB, char opC, const CompactMatrixType& A, const CompactMatrixType& B,
               const CompactMatrixType& C, OwnedMatrix& R) {
  if (CompactMatrixMultiply3(opA, opB, opC, &A, &B, &C, R.get()) != 0) throw std::bad_alloc();
}

std::vector<unsigned> Range(size_t first, size_t count) {
  std::vector<unsigned> indices(count);
  for (size_t k = 0; k < count; ++k) indices[k] = static_cast<unsigned>(first + k);
  return indices;
}

[[noreturn]] void WindowError(const std::string& text) {
  std::cout << text << std::endl;
  throw std::runtime_error(text);
}

// The basis function of the largest |K[orbital][j]| among those not yet chosen; the first of
// equal moduli, 0 when no remaining coefficient is non-zero.
unsigned LargestCoefficient(const CompactMatrixType& K, size_t orbital, const std::vector<unsigned>& chosen) {
  unsigned best = 0;
  double largest = 0;
  for (unsigned j = 0; j < K.Nj; ++j) {
    if (std::find(chosen.begin(), chosen.end(), j) != chosen.end()) continue;
    const double modulus = std::fabs(Element(K, orbital, j));
    if (modulus > largest) {
      largest = modulus;
      best = j;
    }
  }
  return best;
}

[[noreturn]] void Missing(const std::string& text) {
  throw std::invalid_argument("Error in CorthogonalShells: " + text);
}

std::string Shape(const CompactMatrixType& m) {
  return std::to_string(m.Ni) + " x " + std::to_string(m.Nj);
}

// The matrices the window basis is built from, against what the selection takes of them: the
// molecule's orbitals up to the last of the window (rows) over its basis functions (columns), its
// overlap over those functions and the atom's, the atom's orbitals `indices` over its functions.
void RequireChainingMatrices(const OrcaObject& A, const OrcaObject& B, size_t windowEnd,
                             const std::vector<unsigned>& indices) {
  const CompactMatrixType& KA = A.MolecularOrbitalMatrix;
  const CompactMatrixType& KB = B.MolecularOrbitalMatrix;
  const CompactMatrixType& S = A.OverlapMatrix;
  if (KA.Ni == 0 || KA.Nj == 0 || KA.Data == nullptr)
    Missing("the molecular OrcaOutput has no MolecularOrbitalMatrix");
  if (S.Ni == 0 || S.Nj == 0 || S.Data == nullptr) Missing("the molecular OrcaOutput has no OverlapMatrix");
  if (KB.Ni == 0 || KB.Nj == 0 || KB.Data == nullptr)
    Missing("the atomic OrcaOutput has no MolecularOrbitalMatrix");
  if (KA.IsComplex != 0 || KB.IsComplex != 0 || S.IsComplex != 0)
    Missing("the orbitals and the overlap must be real matrices");
  if (KA.Ni < windowEnd)
    Missing("the molecular MolecularOrbitalMatrix is " + Shape(KA) +
            ", but the energy window reaches orbital " + std::to_string(windowEnd) + " of its EigenEnergies");
  if (KB.Nj > KA.Nj)
    Missing("the atomic MolecularOrbitalMatrix (" + Shape(KB) +
            ") has more basis functions than the molecular one (" + Shape(KA) + ")");
  if (S.Ni < KA.Nj || S.Nj < KB.Nj)
    Missing("the molecular OverlapMatrix is " + Shape(S) + ", but its MolecularOrbitalMatrix has " +
            std::to_string(KA.Nj) + " basis functions");
  for (unsigned index : indices)
    if (index >= KB.Ni)
      Missing("the atomic MolecularOrbitalMatrix (" + Shape(KB) + ") has no orbital " +
              std::to_string(index + 1));
}

}  // namespace

void OrcaDiagonalizeDegenerateStates(OrcaObject& object) {
  CompactMatrixType& K = object.MolecularOrbitalMatrix;
  const std::vector<double>& E = object.EigenEnergies;
  const size_t n = K.Ni;
  if (K.IsComplex != 0 || E.size() < n)
    throw std::invalid_argument("OrcaDiagonalizeDegenerateStates: the energies do not fit the orbitals");

  OwnedMatrix T;
  InitZero(T, n, n);
  std::vector<bool> handled(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (handled[i]) continue;
    std::vector<size_t> group{i};
    handled[i] = true;
    for (size_t c = i + 1; c < n; ++c)
      if (!handled[c] && std::fabs(E[i] - E[c]) < kDegenerateEnergy) {
        group.push_back(c);
        handled[c] = true;
      }
    std::vector<unsigned> chosen;
    for (size_t g : group) chosen.push_back(LargestCoefficient(K, g, chosen));
    std::sort(chosen.begin(), chosen.end());

    const size_t m = group.size();
    OwnedMatrix M;
    InitZero(M, m, m);
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) Element(*M, a, b) = Element(K, group[a], chosen[b]);
    OwnedMatrix G(GaussEliminationTransformation(*M));
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) Element(*T, group[a], group[b]) = Element(*G, a, b);
  }

  OwnedMatrix product;
  if (CompactMatrixMultiply('N', 'N', T.get(), &K, product.get()) != 0) throw std::bad_alloc();
  std::memcpy(K.Data, product->Data, sizeof(double) * n * K.Nj);
  CompactMatrixChop(&K, kCoefficientChop);
}

CompactMatrixType CorthogonalShells(const OrcaObject& A, const OrcaObject& B, double lower, double upper,
                                    const std::vector<unsigned>& indices, CompactMatrixType* T) {
  const std::vector<double>& E = A.EigenEnergies;
  // Energy window: the orbitals from d to u.
  size_t scanned = 0;
  long lastBelow = -1;
  for (; scanned < E.size(); ++scanned) {
    if (E[scanned] > upper) break;
    if (E[scanned] < lower) lastBelow = static_cast<long>(scanned);
  }
  if (scanned == 0 && !E.empty()) {
    std::ostringstream text;
    text << "Error in CorthogonalShells: Upper energy bound " << upper << " eV is below groundstate energy "
         << E[0] << ".";
    WindowError(text.str());
  }
  const long u = static_cast<long>(scanned) - 1;
  const long d = lastBelow + 1;
  if (d > u) {
    std::ostringstream text;
    text << "Error in CorthogonalShells: Lower index " << d << " is above upper index " << u
         << ". Your energy window is probably too small. Did you use Hartree instead of eV?";
    WindowError(text.str());
  }
  const size_t n = static_cast<size_t>(u - d + 1);

  const CompactMatrixType& KA = A.MolecularOrbitalMatrix;
  const CompactMatrixType& KB = B.MolecularOrbitalMatrix;
  RequireChainingMatrices(A, B, static_cast<size_t>(u) + 1, indices);

  // M[b][a]: overlap of the atom's orbital b with the window orbital a.
  OwnedMatrix CA(Submatrix(KA, Range(static_cast<size_t>(d), n), Range(0, KA.Nj)));
  OwnedMatrix CB(Submatrix(KB, indices, Range(0, KB.Nj)));
  OwnedMatrix S(Submatrix(A.OverlapMatrix, Range(0, KA.Nj), Range(0, KB.Nj)));
  OwnedMatrix M;  // no rows without chosen orbitals
  if (!indices.empty()) {
    Multiply3('N', 'T', 'T', *CB, *S, *CA, M);
    if (CompactMatrixSVDOrthogonalizeRow(M.get(), kOrthogonalisationTolerance, true) != 0)
      throw std::runtime_error("CorthogonalShells: the singular value decomposition failed");
  }

  // The atom's directions first, then the unit vectors of the window to complete the basis.
  OwnedMatrix basis;
  InitZero(basis, M->Ni + n, n);
  if (M->Ni > 0) std::memcpy(basis->Data, M->Data, sizeof(double) * M->Ni * n);
  for (size_t k = 0; k < n; ++k) Element(*basis, M->Ni + k, k) = 1;
  CompactMatrixGramSchmidtOrthogonalizeRow(basis.get(), kOrthogonalisationTolerance, true);

  // H = T D T^T with D the diagonal of the window energies, each term formed as e_k (T_ik T_jk)
  // so that H comes out exactly symmetric.
  OwnedMatrix H;
  const size_t rows = basis->Ni;
  InitZero(H, rows, rows);
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < rows; ++j) {
      double sum = 0;
      for (size_t k = 0; k < n; ++k)
        sum += E[static_cast<size_t>(d) + k] * (Element(*basis, i, k) * Element(*basis, j, k));
      Element(*H, i, j) = sum;
    }
  CompactMatrixChop(H.get(), kResultChop);
  CompactMatrixChop(basis.get(), kResultChop);
  *T = basis.release();
  return H.release();
}
