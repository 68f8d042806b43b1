// The extended ligand field: subspace rotations, the block band chain of each ligand part, the
// joined matrices and transformations, and the names of the new shells.
#include "angular/ExtendedLigandField.h"

#include <algorithm>
#include <cstring>

#include "angular/OrbitalNames.h"
#include "core/CompactMatrixAssembly.h"
#include "core/CompactMatrixEigen.h"
#include "core/CompactMatrixProducts.h"
#include "core/Failure.h"
#include "core/Owned.h"
#include "greens/BlockDenseForms.h"
#include "krylov/CompactMatrixBlockBandDiagonalize.h"
#include "operator/MeanField.h"
#include "operator/OperatorRotation.h"

namespace {

using Matrix = Owned<CompactMatrixType, FreeCompactMatrix>;
using Chain = Owned<BlockTriDiagonalMatrixType, FreeBlockTridiagonalMatrix>;

// Values below this are rounding left by the rotations.
constexpr double kChop = 2.220446049250313e-14;
// Directions of a new block with singular values at or below this are dropped.
constexpr double kSingularValue = 1e-6;

size_t Width(const CompactMatrixType& m) {
  return m.IsComplex ? 2 : 1;
}

// Copies the rows x cols block of `from` at (r0, c0) to (r1, c1) of `to` (to is at least as
// complex as from).
void CopyBlock(const CompactMatrixType& from, unsigned r0, unsigned c0, unsigned rows, unsigned cols,
               CompactMatrixType* to, unsigned r1, unsigned c1) {
  const auto* src = static_cast<const double*>(from.Data);
  auto* dst = static_cast<double*>(to->Data);
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j) {
      const size_t s = (static_cast<size_t>(r0 + i) * from.Nj + c0 + j) * Width(from);
      const size_t t = (static_cast<size_t>(r1 + i) * to->Nj + c1 + j) * Width(*to);
      dst[t] = src[s];
      if (to->IsComplex) dst[t + 1] = from.IsComplex ? src[s + 1] : 0.0;
    }
}

// Writes conj(P) H Q^T into a chain block (rows of P, columns of Q).
int FillBlock(const CompactMatrixType& H, const CompactMatrixType& P, const CompactMatrixType& Q,
              const BlockTriDiagonalMatrixType& M, double* block) {
  Matrix X;
  if (CompactMatrixMultiply3('*', 'N', 'T', &P, &H, &Q, X.get()) != 0) return 1;
  const size_t width = M.QComplex ? 2 : 1;
  const auto* x = static_cast<const double*>(X->Data);
  for (unsigned j = 0; j < X->Ni; ++j)
    for (unsigned i = 0; i < X->Nj; ++i) {
      const size_t s = (static_cast<size_t>(j) * X->Nj + i) * Width(*X);
      const size_t t = (static_cast<size_t>(j) * M.BlockSize + i) * width;
      block[t] = x[s];
      if (M.QComplex) block[t + 1] = X->IsComplex ? x[s + 1] : 0.0;
    }
  return 0;
}

// The band reduction computes neither the onsite block of the last level it makes nor that
// level's coupling to the one before; where that level is kept (the matrix is too small for one
// more), both come from its rows Q in basis (first row firstRow).
int FillLastLevel(const CompactMatrixType& H, const CompactMatrixType& basis, unsigned firstRow,
                  BlockTriDiagonalMatrixType* M) {
  const unsigned level = M->N, rows = M->BlockSizes[level];
  const int cols = static_cast<int>(basis.Nj);
  Matrix Q(Submatrix(basis, static_cast<int>(firstRow), static_cast<int>(rows), 0, cols));
  if (isNullMatrix(*Q) || FillBlock(H, *Q, *Q, *M, BlockTriDiagonalABlock(*M, level)) != 0) return 1;
  if (level < 2) return 0;
  const unsigned before = M->BlockSizes[level - 1];
  Matrix P(Submatrix(basis, static_cast<int>(firstRow - before), static_cast<int>(before), 0, cols));
  if (isNullMatrix(*P)) return 1;
  return FillBlock(H, *P, *Q, *M, BlockTriDiagonalBBlock(*M, level - 1));
}

void SetNull(CompactMatrixType* reduced, CompactMatrixType* T) {
  *reduced = CompactnullMatrix();
  *T = CompactnullMatrix();
}

}  // namespace

CompactMatrixType SubspaceRotationMatrix(unsigned a, const CompactMatrixType& U, unsigned b) {
  CompactMatrixType S;
  S.Ni = a + U.Ni + b;
  S.Nj = a + U.Nj + b;
  S.IsComplex = U.IsComplex ? 1 : 0;
  if (InitCompactMatrix(&S) != 0) {
    FreeCompactMatrix(&S);
    return CompactnullMatrix();
  }
  auto* s = static_cast<double*>(S.Data);
  const size_t width = Width(S);
  for (size_t k = 0; k < a; ++k) s[(k * S.Nj + k) * width] = 1.0;
  for (size_t k = 0; k < b; ++k) s[((a + U.Ni + k) * S.Nj + a + U.Nj + k) * width] = 1.0;
  CopyBlock(U, 0, 0, U.Ni, U.Nj, &S, a, a);
  return S;
}

int extendedLigandFieldMatrix(const CompactMatrixType& H, const CompactMatrixType& U, unsigned c, unsigned n,
                              CompactMatrixType* reduced, CompactMatrixType* T,
                              std::vector<unsigned>* sizes) {
  const char* name = "extendedLigandFieldMatrix";
  sizes->clear();
  if (U.Ni == 0 || U.Nj == 0) {
    SetNull(reduced, T);
    return 0;
  }
  if (H.Ni != H.Nj || c == 0 || c + U.Nj != H.Ni || U.Ni > U.Nj)
    return FailureIn(1, name,
                     "the matrix (%u x %u), the ligand part (%u x %u) and %u unchanged states do not fit",
                     H.Ni, H.Nj, U.Ni, U.Nj, c);
  // H on the shell and the orbitals of U.
  Matrix S(SubspaceRotationMatrix(c, U, 0));
  Matrix Hp;
  if (isNullMatrix(*S) || CompactMatrixMultiply3('*', 'N', 'T', S.get(), &H, S.get(), Hp.get()) != 0)
    return FailureIn(1, name, "the matrix could not be rotated onto the ligand part");
  CompactMatrixChop(Hp.get(), kChop);
  const unsigned dim = Hp->Ni;
  // The chain holds the shell and n ligand shells; one level more gives the last of them its
  // onsite block.
  Matrix basis(CompactidentityMatrix(static_cast<int>(c), static_cast<int>(dim)));
  Chain M;
  const unsigned count = std::min(n + 2, dim);
  if (isNullMatrix(*basis) ||
      CompactMatrixBlockBandDiagonalize(Hp.get(), basis.get(), M.get(), kSingularValue, count, 4294967295u,
                                        true, true) != 0)
    return FailureIn(1, name, "the block band reduction failed");
  unsigned keep = 0, rows = 0;
  while (keep < std::min(n + 1, M->N) && M->BlockSizes[keep + 1] > 0) {
    ++keep;
    rows += M->BlockSizes[keep];
    sizes->push_back(M->BlockSizes[keep]);
  }
  // Only when the matrix is too small for the extra level is the last kept level the last made.
  if (keep == M->N && FillLastLevel(*Hp, *basis, rows - M->BlockSizes[keep], M.get()) != 0)
    return FailureIn(1, name, "the onsite block of the last level could not be computed");
  BlockTriDiagonalMatrixType view = *M;  // the kept levels; shares M's arrays
  view.N = keep;
  Matrix flat;
  if (BlockTriDiagonalMatrixToCompactMatrixWithDeflation(&view, flat.get()) != 0)
    return FailureIn(1, name, "the chain could not be written as a matrix");
  Matrix kept(Submatrix(*basis, static_cast<int>(rows), static_cast<int>(dim)));
  Matrix t;
  if (isNullMatrix(*kept) || CompactMatrixMultiply('N', 'N', kept.get(), S.get(), t.get()) != 0)
    return FailureIn(1, name, "the transformation could not be formed");
  CompactMatrixChop(flat.get(), kChop);
  *reduced = flat.release();
  *T = t.release();
  return 0;
}

CompactMatrixType extendedLigandFieldFilledAndEmpty(const CompactMatrixType& F, const CompactMatrixType& E,
                                                    unsigned c) {
  CompactMatrixType result;
  const bool filled = F.Ni > c, empty = E.Ni > c;
  if (!filled || !empty) {
    const CompactMatrixType& one = filled ? F : empty ? E : (F.Ni == c && F.Nj == c) ? F : E;
    CompactMatrixCopy(one, &result);
    return result;
  }
  const int ic = static_cast<int>(c), nf = static_cast<int>(F.Ni - c), ne = static_cast<int>(E.Ni - c);
  Matrix F00(Submatrix(F, 0, ic, 0, ic)), F01(Submatrix(F, 0, ic, ic, nf)), F10(Submatrix(F, ic, nf, 0, ic)),
      F11(Submatrix(F, ic, nf, ic, nf));
  Matrix E01(Submatrix(E, 0, ic, ic, ne)), E10(Submatrix(E, ic, ne, 0, ic)),
      E11(Submatrix(E, ic, ne, ic, ne));
  const std::vector<std::vector<CompactMatrixType*>> grid = {
      {F00.get(), F01.get(), E01.get()}, {F10.get(), F11.get(), nullptr}, {E10.get(), nullptr, E11.get()}};
  return MatrixFlatten(grid, false);
}

CompactMatrixType extendedLigandFieldRotMatFilledAndEmpty(const CompactMatrixType& Tf,
                                                          const CompactMatrixType& Te, unsigned c,
                                                          unsigned D) {
  CompactMatrixType result;
  const bool filled = Tf.Ni > c, empty = Te.Ni > c;
  if (filled && empty) {
    const int ic = static_cast<int>(c), nl = static_cast<int>(D - c);
    Matrix Wf(Submatrix(Tf, ic, static_cast<int>(Tf.Ni - c), ic, nl));
    Matrix We(Submatrix(Te, ic, static_cast<int>(Te.Ni - c), ic, nl));
    const std::vector<std::vector<CompactMatrixType*>> grid = {{Wf.get()}, {We.get()}};
    Matrix W(MatrixFlatten(grid, false));
    return SubspaceRotationMatrix(c, *W, 0);
  }
  if (filled || empty) {
    CompactMatrixCopy(filled ? Tf : Te, &result);
    return result;
  }
  return CompactidentityMatrix(static_cast<int>(c), static_cast<int>(D));
}

void addLigandNames(const std::vector<unsigned>& sizes, const char* prefix, std::vector<std::string>* names,
                    bool hasSpin) {
  for (size_t k = 1; k < sizes.size(); ++k)
    names->push_back(prefix + std::to_string(k) + "_" +
                     multiplicityToNonRelOrb(static_cast<int>(sizes[k]), hasSpin));
}

int extendedLigandFieldForMatrix(const CompactMatrixType& H, unsigned c, unsigned d, unsigned e, bool hasSpin,
                                 CompactMatrixType* reduced, CompactMatrixType* T,
                                 std::vector<std::string>* names) {
  const char* name = "extendedLigandFieldForMatrix";
  const unsigned D = H.Ni;
  if (H.Ni != H.Nj || c == 0 || c > D)
    return FailureIn(1, name, "a square matrix and between 1 and %u unchanged states are needed, not %u", D,
                     c);
  names->assign(1, "unchanged_" + multiplicityToNonRelOrb(static_cast<int>(c), hasSpin));
  const unsigned nl = D - c;
  Matrix Hf(CompactnullMatrix()), Tf(CompactnullMatrix()), He(CompactnullMatrix()), Te(CompactnullMatrix());
  if (nl > 0) {
    Matrix ligands(
        Submatrix(H, static_cast<int>(c), static_cast<int>(nl), static_cast<int>(c), static_cast<int>(nl)));
    std::vector<double> energies(nl);
    Matrix V;
    if (isNullMatrix(*ligands) || CompactMatrixEigensystem(ligands.get(), V.get(), energies.data()) != 0)
      return FailureIn(1, name, "the ligand block could not be diagonalised");
    unsigned nf = 0;
    while (nf < nl && energies[nf] <= 0.0) ++nf;
    // The filled ligand orbitals (rows first .. first + count - 1 of V) and the empty ones each
    // give a chain of `depth` ligand shells.
    auto part = [&](unsigned first, unsigned count, unsigned depth, Matrix& Hp, Matrix& Tp,
                    const char* prefix) {
      if (depth == 0 || count == 0) return 0;
      Matrix U(Submatrix(*V, static_cast<int>(first), static_cast<int>(count), 0, static_cast<int>(nl)));
      FreeCompactMatrix(Hp.get());
      FreeCompactMatrix(Tp.get());
      std::vector<unsigned> sizes;
      if (extendedLigandFieldMatrix(H, *U, c, depth, Hp.get(), Tp.get(), &sizes) != 0) return 1;
      CompactMatrixChop(Hp.get(), kChop);
      addLigandNames(sizes, prefix, names, hasSpin);
      return 0;
    };
    if (part(0, nf, d, Hf, Tf, "Lval") != 0 || part(nf, nl - nf, e, He, Te, "Lcon") != 0) return 1;
  }
  // A part that adds no ligand shell leaves the unchanged block of H.
  Matrix result(Hf->Ni > c || He->Ni > c ? extendedLigandFieldFilledAndEmpty(*Hf, *He, c)
                                         : Submatrix(H, static_cast<int>(c)));
  Matrix t(extendedLigandFieldRotMatFilledAndEmpty(*Tf, *Te, c, D));
  if (isNullMatrix(*result) || isNullMatrix(*t)) return FailureIn(1, name, "the results could not be joined");
  *reduced = result.release();
  *T = t.release();
  return 0;
}

int extendedLigandFieldForOperator(const OperatorType& O, unsigned c, unsigned d, unsigned e, bool hasSpin,
                                   OperatorType* result, CompactMatrixType* T,
                                   std::vector<std::string>* names) {
  Matrix rho(CompactzeroMatrix(O.NFermion, O.NFermion));
  Matrix H;
  if (MeanFieldOperatorOneElectronMatrix(O, H.get(), *rho) != 0) return 1;
  Matrix reduced, t;
  if (extendedLigandFieldForMatrix(*H, c, d, e, hasSpin, reduced.get(), t.get(), names) != 0) return 1;
  if (CompactMatrixToOneParticleOperator(*reduced, result) != 0)
    return FailureIn(1, "extendedLigandFieldForOperator", "the reduced operator could not be built");
  *T = t.release();
  return 0;
}
