// Dyson baths, chain convolutions, occupation splits and dressed baths through lattices.
#include "greens/DysonBaths.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "core/SparseMatrix.h"
#include "core/SparseMatrixAlgebra.h"
#include "greens/GreensConversions.h"
#include "greens/GreensLanczos.h"
#include "greens/GreensPrintouts.h"
#include "greens/PoleReduction.h"
#include "greens/TriDiagonalSparseMatrix.h"

namespace {

// Couplings of this size or less are not stored in the Dyson lattices.
constexpr double kCouplingTol = 2.220446049250313e-16;

// The lattice under construction; released on every way out.
struct Lattice {
  // Owned by the struct from construction to destruction, which is why copying is deleted: two
  // copies would release the same storage twice.
  SparseMatrixType S;
  bool ok = false;
  // The dimension, key width and complex flag have to be in S before InitSparseMatrix, which
  // receives nothing but the record. A constructor cannot return a status, so ok carries it and
  // each caller tests it before relying on the matrix. constant and weight are the a[0] and b[0]
  // of the function the lattice stands for.
  Lattice(uint32_t d, int bits, bool complex, double constant, double weight) {
    S.Ni = S.Nj = d;
    S.NBitsKey = bits;
    S.IsComplex = complex ? 1 : 0;
    ok = InitSparseMatrix(&S) == 0;
    S.ConstantPart = constant;
    S.Weight = weight;
  }
  ~Lattice() { FreeSparseMatrix(&S); }
  Lattice(const Lattice&) = delete;
  Lattice& operator=(const Lattice&) = delete;
  // Adds x at (i, j); false when the matrix cannot grow.
  bool Add(uint32_t i, uint32_t j, double x) { return RealSparseMatrixAddElement(&S, i, j, x) == 0; }
  // A symmetric coupling, both entries.
  bool Couple(uint32_t i, uint32_t j, double x) { return Add(i, j, x) && Add(j, i, x); }
};

// Tridiagonalises the lattice into out; 1 when that fails or is refused (out owns nothing then).
int Tridiagonalize(const SparseMatrixType& S, TriDiagonalMatrixType* out, unsigned n) {
  // SparseMatrixToTriDiagonalMatrix also fills a matrix that no caller here wants. It is released
  // before the status is looked at, so success and failure both give it back.
  MatrixType L;
  const int status = SparseMatrixToTriDiagonalMatrix(S, &L, out, n);
  FreeMatrix(&L);
  if (status != 0) FreeHeldTriDiagonalMatrix(out);
  return status;
}

bool IsComplexMatrix(const MatrixType& M) {
  return M.IsComplex != 0;
}

// Shared checks and first-order blocks of the two impurity-bath lattices. offsets[j] is where
// bath block j starts; returns the dimension after the first-order blocks or 0 after a message.
uint64_t FirstOrderSize(const char* who, TriDiagonalMatrixType I, const MatrixType* V, MatrixType E,
                        const TriDiagonalMatrixType* baths, unsigned nb, uint64_t* offsets) {
  // A valid impurity has at least one site, so every successful size is 1 or more and 0 can serve
  // as the failure value.
  if (I.N == 0 || I.a == nullptr || I.b == nullptr) {
    Failure(1, "%s called with an impurity chain of no sites\n", who);
    return 0;
  }
  if (nb > 0 && (V == nullptr || baths == nullptr)) {
    Failure(1, "%s called without coupling matrices or bath chains\n", who);
    return 0;
  }
  // Row j of E belongs to bath j and column s to layer site s, so E may be larger than needed but
  // not smaller. The columns are checked per bath further down.
  if (nb > 0 && E.Ni < nb) {
    Failure(1, "%s: the energy matrix has %u rows for %u baths\n", who, E.Ni, nb);
    return 0;
  }
  uint64_t d = I.N;
  for (unsigned j = 0; j < nb; ++j) {
    if (baths[j].N == 0 || baths[j].a == nullptr || baths[j].b == nullptr) {
      Failure(1, "%s: bath chain %u has no sites\n", who, j);
      return 0;
    }
    if (V[j].Ni != V[j].Nj || (V[j].Ni > 0 && V[j].Re == nullptr)) {
      Failure(1, "%s: coupling matrix %u is not square (%u x %u)\n", who, j, V[j].Ni, V[j].Nj);
      return 0;
    }
    // V[j] is later written into columns 0 to Nj - 1 of the impurity block. A larger matrix would
    // spill into the bath rows behind it.
    if (V[j].Nj > I.N) {
      Failure(1, "%s: coupling matrix %u has %u sites for an impurity of %u\n", who, j, V[j].Nj, I.N);
      return 0;
    }
    if (V[j].Nj > E.Nj) {
      Failure(1, "%s: the energy matrix has %u columns for %u layer sites\n", who, E.Nj, V[j].Nj);
      return 0;
    }
    // Bath block j holds one copy of the bath chain for each of the Nj layer sites. With I.N = 3
    // and a first bath of 4 sites under a 2 x 2 coupling, offsets[0] = 3 and the next block starts
    // at 3 + 4 * 2 = 11. The sum stays in 64 bits so that callers can test it before narrowing to
    // 32-bit indices.
    offsets[j] = d;
    d += static_cast<uint64_t>(baths[j].N) * V[j].Nj;
  }
  return d;
}

// Impurity chain, first-order bath blocks and their couplings; false when the matrix cannot grow.
bool AddFirstOrder(Lattice* L, TriDiagonalMatrixType I, const MatrixType* V, MatrixType E,
                   const TriDiagonalMatrixType* baths, unsigned nb, const uint64_t* offsets) {
  // The impurity takes rows 0 to I.N - 1, ahead of all bath blocks, which is what the offsets from
  // FirstOrderSize assume.
  if (SparseMatrixAddTridiagonalMatrix(&L->S, 0, 0, I) != 0) return false;
  for (unsigned j = 0; j < nb; ++j) {
    const uint32_t m = V[j].Nj;
    const uint32_t o = static_cast<uint32_t>(offsets[j]);
    const TriDiagonalMatrixType& B = baths[j];
    for (uint32_t l = 0; l < B.N; ++l)
      for (uint32_t s = 0; s < m; ++s) {
        // Layer sites run fastest and bath sites slowest, so a step along the bath chain is a jump
        // of m rows. With o = 3 and m = 2, bath site l = 1 on layer site s = 1 is row 6 and its
        // successor on the chain is row 8.
        const uint32_t i = o + l * m + s;
        // B.a and B.b are read from index 1 on, because index 0 holds a chain's constant part and
        // weight rather than a site. The strength of the link to the impurity comes from V[j]
        // alone.
        if (!L->Add(i, i, E.Re[j][s] + B.a[l + 1])) return false;
        if (l + 1 < B.N && !L->Couple(i, i + m, B.b[l + 1])) return false;
      }
    // A coupling matrix of size zero is accepted by FirstOrderSize with a null Re and takes up no
    // rows, so there is nothing to couple.
    if (m == 0) continue;
    // Only the first bath site (l = 0, rows o to o + m - 1) touches the impurity. The block and
    // its transpose are added together to keep the lattice symmetric.
    if (SparseMatrixAddMatrix(&L->S, o, 0, V[j], kCouplingTol) != 0) return false;
    if (SparseMatrixAddMatrixTransposed(&L->S, 0, o, V[j], kCouplingTol) != 0) return false;
  }
  return true;
}

// The key width steps with the lattice dimension: 15999 rows still use 16 bits, 16000 rows use 24.
int HashBitsDyson(uint64_t d) {
  return d < 16000 ? 16 : 24;
}

// Tridiagonalises an impurity-bath lattice into result (steps preset in result->N).
int FinishImpurityLattice(const char* who, Lattice* L, TriDiagonalMatrixType* result, unsigned steps) {
  // The chain that result held on entry is released only here, after the lattice has been built.
  // Callers therefore read the wanted length from result->N beforehand, and their earlier error
  // returns leave result as it was.
  FreeHeldTriDiagonalMatrix(result);
  // Complex couplings are noted while the lattice is built and refused here, before the
  // tridiagonalisation. By then result has already been emptied.
  if (L->S.IsComplex)
    return Failure(1, "%s: the lattice has complex couplings; complex lattices are not supported\n", who);
  if (Tridiagonalize(L->S, result, steps) != 0)
    return Failure(1, "SparseMatrixToTriDiagonalMatrix failed in %s\n", who);
  return 0;
}

}  // namespace

// Builds a lattice in which every site of G except the first carries its own copy of the chain B,
// then reduces it to a chain of n sites. The constant part and weight of G pass to the lattice
// unchanged.
int GBathTriDiagonalRepresentation(TriDiagonalMatrixType G, TriDiagonalMatrixType B,
                                   TriDiagonalMatrixType* out, unsigned n) {
  const char* who = "GBathTriDiagonalRepresentation";
  if (G.N < 2 || G.a == nullptr || G.b == nullptr)
    return Failure(1, "%s needs a chain G of at least two sites (N=%u)\n", who, G.N);
  if (B.N < 1 || B.a == nullptr || B.b == nullptr)
    return Failure(1, "%s called with a bath chain of no sites\n", who);
  const uint32_t N = G.N, M = B.N;
  // One row for the first site of G, then N - 1 blocks of one G site plus M bath sites. N = 3 and
  // M = 2 give 2 * 3 + 1 = 7 rows. The limit on the next line keeps every row index within 32
  // bits.
  const uint64_t d = static_cast<uint64_t>(N - 1) * (M + 1) + 1;
  if (d > UINT32_MAX / 2) return Failure(1, "%s: lattice too large\n", who);
  // The key width grows in whole bytes with the dimension: d = 7 gives a quotient of about 0.35,
  // hence 8 bits, and d = 300 gives about 1.03, hence 16 bits.
  const int bits =
      8 * (static_cast<int>(std::floor(std::log(static_cast<double>(d)) / 5.545177444479562)) + 1);
  Lattice L(static_cast<uint32_t>(d), bits, false, G.a[0], G.b[0]);
  if (!L.ok) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  bool grown = L.Add(0, 0, G.a[1]);
  for (uint32_t i = 2; i <= N && grown; ++i) {
    // Row of G's site i, followed directly by its M bath rows. With M = 2, site 2 sits at row 1
    // with its bath at 2 and 3, and site 3 at row 4 with its bath at 5 and 6.
    const uint32_t g = 1 + (i - 2) * (M + 1);
    // The bath copy enters through both of its leading entries: B.a[0] is subtracted from the site
    // energy, and B.b[0] becomes the hop to the first bath site.
    grown = L.Add(g, g, G.a[i] - B.a[0]) && L.Couple(g, g + 1, B.b[0]);
    for (uint32_t m = 1; m <= M && grown; ++m) {
      grown = L.Add(g + m, g + m, B.a[m]);
      if (grown && m < M) grown = L.Couple(g + m, g + m + 1, B.b[m]);
    }
    // The previous G site normally lies one block back, but the first site has no bath rows and
    // sits at row 0. For i = 2 the general formula would give 1 - (M + 1), which wraps around in
    // unsigned arithmetic.
    if (grown) grown = i == 2 ? L.Couple(0, g, G.b[1]) : L.Couple(g - (M + 1), g, G.b[i - 1]);
  }
  if (!grown) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  if (Tridiagonalize(L.S, out, n) != 0)
    return Failure(1, "SparseMatrixToTriDiagonalMatrix failed in %s\n", who);
  return 0;
}

// Hangs a separate copy of every bath chain on every site of G. V[k][j] is the strength of bath j
// at site k; rows are sites and columns are baths, and both may exceed what is used.
int TriDiagonalMatrixDysonScalar(TriDiagonalMatrixType G, TriDiagonalMatrixType* out, MatrixType V,
                                 unsigned nb, const TriDiagonalMatrixType* baths) {
  const char* who = "TriDiagonalMatrixDysonScalar";
  if (G.N == 0 || G.a == nullptr || G.b == nullptr)
    return Failure(1, "%s called with a chain of no sites\n", who);
  if (nb > 0 && baths == nullptr) return Failure(1, "%s called without bath chains\n", who);
  if (nb > 0 && (V.Ni < G.N || V.Nj < nb || V.Re == nullptr))
    return Failure(1, "%s: the coupling matrix is %u x %u for %u sites and %u baths\n", who, V.Ni, V.Nj, G.N,
                   nb);
  const uint32_t N = G.N;
  uint64_t d = N;
  // The result is as long as the longest chain involved. G with 4 sites and baths of 3 and 6 sites
  // give a lattice of 4 + 12 + 24 = 40 rows and a chain of 6 steps.
  uint32_t steps = N;
  for (unsigned j = 0; j < nb; ++j) {
    if (baths[j].N == 0 || baths[j].a == nullptr || baths[j].b == nullptr)
      return Failure(1, "%s: bath chain %u has no sites\n", who, j);
    d += static_cast<uint64_t>(N) * baths[j].N;
    if (baths[j].N > steps) steps = baths[j].N;
  }
  if (d > UINT32_MAX / 2) return Failure(1, "%s: lattice too large\n", who);
  Lattice L(static_cast<uint32_t>(d), 16, false, G.a[0], G.b[0]);
  if (!L.ok) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  bool grown = SparseMatrixAddTridiagonalMatrix(&L.S, 0, 0, G) == 0;
  // Start row of the next bath copy. It advances by B.N per copy, bath by bath and site by site
  // within a bath, and ends exactly at d.
  uint32_t o = N;
  for (unsigned j = 0; j < nb && grown; ++j) {
    const TriDiagonalMatrixType& B = baths[j];
    for (uint32_t k = 0; k < N && grown; ++k) {
      grown = SparseMatrixAddTridiagonalMatrix(&L.S, o, o, B) == 0;
      double v = V.Re[k][j];
      if (V.IsComplex) v = std::hypot(v, V.Im[k][j]);
      // V acts as a squared coupling, so its root enters: V = 4 with B.b[0] = 0.5 couples with 0.5
      // * 2 = 1. A negative entry counts by its absolute value and a complex one by its modulus,
      // so sign and phase are dropped.
      if (grown) grown = L.Couple(k, o, B.b[0] * std::sqrt(std::fabs(v)));
      o += B.N;
    }
  }
  if (!grown) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  if (Tridiagonalize(L.S, out, steps) != 0)
    return Failure(1, "SparseMatrixToTriDiagonalMatrix failed in %s\n", who);
  return 0;
}

// Forms the product lattice of the two chains, one row per pair of sites, where energies add and
// each hop moves one chain while the other stays put. The lattice gets constant part 0 and weight
// 1; the a[0] and b[0] of A and B do not enter.
int GreenFunctionConvoluteTriDiagonalRepresentation(TriDiagonalMatrixType* out, TriDiagonalMatrixType A,
                                                    TriDiagonalMatrixType B, unsigned n) {
  const char* who = "GreenFunctionConvoluteTriDiagonalRepresentation";
  if (A.N == 0 || B.N == 0 || A.a == nullptr || B.a == nullptr || A.b == nullptr || B.b == nullptr)
    return Failure(1, "%s called with a chain of no sites\n", who);
  const uint32_t c = A.N, e = B.N;
  const uint64_t d = static_cast<uint64_t>(c) * e;
  if (d > UINT32_MAX / 2) return Failure(1, "%s: lattice too large\n", who);
  Lattice L(static_cast<uint32_t>(d), 16, false, 0.0, 1.0);
  if (!L.ok) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  bool grown = true;
  for (uint32_t x = 0; x < c && grown; ++x)
    for (uint32_t y = 0; y < e && grown; ++y) {
      // B's site runs fastest, so a hop in B moves one row and a hop in A moves e rows. With e =
      // 3, the pair x = 1, y = 2 is row 5 with energy A.a[2] + B.a[3].
      const uint32_t i = x * e + y;
      grown = L.Add(i, i, A.a[x + 1] + B.a[y + 1]);
      // Without the bound on y, the last site of B in one group would be coupled to the first site
      // of B in the next group, which belongs to another site of A.
      if (grown && y + 1 < e) grown = L.Couple(i, i + 1, B.b[y + 1]);
      if (grown && x + 1 < c) grown = L.Couple(i, i + e, A.b[x + 1]);
    }
  if (!grown) return Failure(1, "InitSparseMatrix failed in %s\n", who);
  if (Tridiagonalize(L.S, out, n) != 0)
    return Failure(1, "SparseMatrixToTriDiagonalMatrix failed in %s\n", who);
  return 0;
}

// Joins the impurity and one block per bath into a lattice and reduces that to a chain. On entry
// result->N is the number of chain sites wanted, and result may still hold an earlier chain.
int TridiagonalizeImpurityCoupledToBathDyson(TriDiagonalMatrixType I, const MatrixType* V, MatrixType E,
                                             const TriDiagonalMatrixType* baths, unsigned nb,
                                             TriDiagonalMatrixType* result) {
  const char* who = "TridiagonalizeImpurityCoupledToBathDyson";
  if (result == nullptr) return Failure(1, "%s called without a result chain\n", who);
  const unsigned steps = result->N;
  std::vector<uint64_t> offsets(nb);
  const uint64_t d = FirstOrderSize(who, I, V, E, baths, nb, offsets.data());
  if (d == 0) return 1;
  // This test must come before the Lattice is made and before AddFirstOrder, since both narrow the
  // dimension or the offsets to 32 bits.
  if (d > UINT32_MAX / 2) return Failure(1, "%s: lattice too large\n", who);
  bool complex = false;
  for (unsigned j = 0; j < nb; ++j) complex = complex || IsComplexMatrix(V[j]);
  Lattice L(static_cast<uint32_t>(d), HashBitsDyson(d), complex, I.a[0], I.b[0]);
  if (!L.ok || !AddFirstOrder(&L, I, V, E, baths, nb, offsets.data()))
    return Failure(1, "Could not initiallize sparse matrix in TridiagonalizeImpurityCoupledToBathDyson\n");
  return FinishImpurityLattice(who, &L, result, steps);
}

// Extends the first-order lattice by one block for each pair of baths, in which both baths are
// occupied at once. Each pair block is coupled to the first-order blocks of its two baths and not
// directly to the impurity.
int TridiagonalizeImpurityCoupledToBathDysonSecondOrderA(TriDiagonalMatrixType I, const MatrixType* V1,
                                                         const MatrixType* V2, MatrixType E1, MatrixType E2,
                                                         const TriDiagonalMatrixType* baths, unsigned nb,
                                                         TriDiagonalMatrixType* result) {
  const char* who = "TridiagonalizeImpurityCoupledToBathDysonSecondOrderA";
  std::printf("Start of TridiagonalizeImpurityCoupledToBathDysonSecondOrderA\n");
  if (result == nullptr) return Failure(1, "%s called without a result chain\n", who);
  const unsigned steps = result->N;
  std::vector<uint64_t> offsets(nb);
  uint64_t d = FirstOrderSize(who, I, V1, E1, baths, nb, offsets.data());
  if (d == 0) return 1;
  const unsigned pairs = nb * (nb > 0 ? nb - 1 : 0) / 2;
  if (pairs > 0 && V2 == nullptr) return Failure(1, "%s called without pair coupling matrices\n", who);
  if (pairs > 0 && E2.Ni < pairs)
    return Failure(1, "%s: the pair energy matrix has %u rows for %u pairs\n", who, E2.Ni, pairs);
  bool complex = false;
  for (unsigned j = 0; j < nb; ++j) complex = complex || IsComplexMatrix(V1[j]);
  std::vector<uint64_t> pairOffsets(pairs);
  for (unsigned l = 1; l < nb; ++l)
    for (unsigned k = 0; k < l; ++k) {
      // Pairs with k < l are numbered row by row: (1,0) is 0, (2,0) is 1, (2,1) is 2. The same P
      // selects the row of E2, the offset, and the two matrices V2[2P] for bath l and V2[2P + 1]
      // for bath k.
      const unsigned P = l * (l - 1) / 2 + k;
      const MatrixType& A = V2[2 * P];
      const MatrixType& C = V2[2 * P + 1];
      const uint32_t w = A.Nj;
      if (A.Ni != w || C.Ni != w || C.Nj != w || (w > 0 && (A.Re == nullptr || C.Re == nullptr)))
        return Failure(1, "%s: the coupling matrices of pair %u are not square of one size\n", who, P);
      // The pair couplings address the first w layer sites of both first-order blocks, so neither
      // block may have fewer.
      if (w > V1[l].Nj || w > V1[k].Nj)
        return Failure(1, "%s: pair %u has %u sites for baths of %u and %u\n", who, P, w, V1[l].Nj, V1[k].Nj);
      if (w > E2.Nj)
        return Failure(1, "%s: the pair energy matrix has %u columns for %u layer sites\n", who, E2.Nj, w);
      complex = complex || IsComplexMatrix(A) || IsComplexMatrix(C);
      // Pair blocks follow the first-order blocks without gaps, in the order of P. Sizes of Bk.N *
      // Bl.N * w accumulate in 64 bits and are tested once, after the loop.
      pairOffsets[P] = d;
      d += static_cast<uint64_t>(baths[k].N) * baths[l].N * w;
    }
  if (d > UINT32_MAX / 2) return Failure(1, "%s: lattice too large\n", who);
  Lattice L(static_cast<uint32_t>(d), HashBitsDyson(d), complex, I.a[0], I.b[0]);
  bool grown = L.ok && AddFirstOrder(&L, I, V1, E1, baths, nb, offsets.data());
  for (unsigned l = 1; l < nb && grown; ++l)
    for (unsigned k = 0; k < l && grown; ++k) {
      const unsigned P = l * (l - 1) / 2 + k;
      const uint32_t w = V2[2 * P].Nj;
      if (w == 0) continue;
      const TriDiagonalMatrixType& Bk = baths[k];
      const TriDiagonalMatrixType& Bl = baths[l];
      const uint32_t base = static_cast<uint32_t>(pairOffsets[P]);
      for (uint32_t nk = 0; nk < Bk.N && grown; ++nk)
        for (uint32_t nl = 0; nl < Bl.N && grown; ++nl)
          for (uint32_t s = 0; s < w && grown; ++s) {
            // Three nested indices, with the layer site fastest, then the site of bath l, then the
            // site of bath k. With Bl.N = 3 and w = 2, nk = 1, nl = 2, s = 1 is 6 + 4 + 1 = 11
            // rows past base.
            const uint32_t i = base + nk * Bl.N * w + nl * w + s;
            grown = L.Add(i, i, E2.Re[P][s] + Bl.a[nl + 1] + Bk.a[nk + 1]);
            if (grown && nl + 1 < Bl.N) grown = L.Couple(i, i + w, Bl.b[nl + 1]);
            if (grown && nk + 1 < Bk.N) grown = L.Couple(i, i + Bl.N * w, Bk.b[nk + 1]);
          }
      const uint32_t ol = static_cast<uint32_t>(offsets[l]), ok = static_cast<uint32_t>(offsets[k]);
      const uint32_t ml = V1[l].Nj, mk = V1[k].Nj;
      // Here bath l keeps its site nl while bath k enters at its first site, so the pair rows are
      // those with nk = 0. The strides differ, w in the pair block and ml in the first-order
      // block, because the latter may have more layer sites.
      for (uint32_t nl = 0; nl < Bl.N && grown; ++nl) {
        const uint32_t p = base + nl * w, b = ol + nl * ml;
        grown = SparseMatrixAddMatrix(&L.S, p, b, V2[2 * P], kCouplingTol) == 0 &&
                SparseMatrixAddMatrixTransposed(&L.S, b, p, V2[2 * P], kCouplingTol) == 0;
      }
      // The mirror case: bath k keeps its site nk and bath l enters at its first site (nl = 0), so
      // pair rows advance by a whole run of Bl.N * w.
      for (uint32_t nk = 0; nk < Bk.N && grown; ++nk) {
        const uint32_t p = base + nk * Bl.N * w, b = ok + nk * mk;
        grown = SparseMatrixAddMatrix(&L.S, p, b, V2[2 * P + 1], kCouplingTol) == 0 &&
                SparseMatrixAddMatrixTransposed(&L.S, b, p, V2[2 * P + 1], kCouplingTol) == 0;
      }
    }
  if (!grown)
    return Failure(1, "Could not initiallize sparse matrix in TridiagonalizeImpurityCoupledToBathDyson\n");
  return FinishImpurityLattice(who, &L, result, steps);
}

// Splits the poles into a conduction and a valence list for the occupation n, shortens each list
// and turns it into a chain. mu does not steer the split; it is reported, stored, and used as the
// reference for Epsilon. out stays untouched until both chains exist.
int ListOfPolesToBADoubleTridiagonalMatrixOccupation(ListOfPoles G, BADoubleTriDiagonalMatrixType* out,
                                                     unsigned NVal, unsigned NCon, double mu, double n) {
  const char* who = "ListOfPolesToBADoubleTridiagonalMatrixOccupation";
  if (G.N == 0 || G.a == nullptr || G.b == nullptr)
    return Failure(1, "%s called with a list of no poles\n", who);
  if (NVal == 0 || NCon == 0) return Failure(1, "%s needs chains of at least one site\n", who);
  ListOfPoles con, val, chopped;
  double muCon = 0, muN = 0;
  if (ListOfPolesCopyConOccupation(&con, G, &muCon, n) != 0) {
    FreeListOfPoles(&con);
    return Failure(1, "ListOfPolesCopyConOccupation failed in %s\n", who);
  }
  if (ListOfPolesCopyValOccupation(&val, G, &muN, n) != 0) {
    FreeListOfPoles(&con);
    FreeListOfPoles(&val);
    return Failure(1, "ListOfPolesCopyValOccupation failed in %s\n", who);
  }
  double nAtMu = 0;
  ListOfPolesDetermineOccupation(G, mu, &nAtMu);
  std::printf("\nIn ListOfPolesToBADoubleTridiagonalMatrixOccupation mu input is: %22.15E,\n", mu);
  std::printf("for an occupation of %22.15E      mu needs to be: %22.15E\n", n, muN);
  std::printf("An occupation of     %22.15E is found at mu=      %22.15E\n\n", nAtMu, mu);
  // The chopped copy and nAtMu serve the printout only; the chains are made from con and val. A
  // failed copy still ends the call.
  int status = ListOfPoleCopyChoped(G, &chopped, 0.01);
  if (status == 0 && chopped.N > 0) PrintListOfPoles(chopped);
  FreeListOfPoles(&chopped);
  if (status != 0) {
    FreeListOfPoles(&con);
    FreeListOfPoles(&val);
    return Failure(1, "ListOfPoleCopyChoped failed in %s\n", who);
  }
  // Each list is cut down before the conversion so that it does not bring more poles than its
  // chain has sites.
  if (con.N >= NCon) ReduceListOfPolesNumber(&con, NCon);
  if (val.N >= NVal) ReduceListOfPolesNumber(&val, NVal);
  TriDiagonalMatrixType conChain, valChain;
  status = ListOfPolesToTridiagonalMatrix(con, &conChain, NCon);
  // The valence chain is attempted only once the conduction chain exists. If it fails, the
  // finished conduction chain must be released here because out does not own it yet.
  if (status == 0 && ListOfPolesToTridiagonalMatrix(val, &valChain, NVal) != 0) {
    FreeHeldTriDiagonalMatrix(&conChain);
    status = 1;
  }
  FreeListOfPoles(&con);
  FreeListOfPoles(&val);
  if (status != 0) return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", who);
  // Plain record copies that pass ownership of the chain arrays to out. The local chains must not
  // be freed after this point; a later failure releases them through out.
  out->con = conChain;
  out->val = valChain;
  out->mu = mu;
  out->a0 = G.a0;
  // Distance from the given mu to the level belonging to occupation n, so mu + Epsilon gives that
  // level back. With mu = 0.5 and muN = 0.75 it is 0.25.
  out->Epsilon = muN - mu;
  if (SetBADoubleTriDiagonalMatrixConVal(out) != 0) {
    FreeBADoubleTriDiagonalMatrix(out);
    return Failure(1, "SetBADoubleTriDiagonalMatrixConVal failed in %s\n", who);
  }
  return 0;
}

// Goes through the pole list of G, which is temporary and released before the status is examined.
// The name is copied last, so it is set on success only.
int TriDiagonalMatrixToBADoubleTriDiagonalMatrixOccupation(TriDiagonalMatrixType G,
                                                           BADoubleTriDiagonalMatrixType* out, unsigned NVal,
                                                           unsigned NCon, double mu, double n) {
  ListOfPoles P;
  if (TriDiagonalMatrixToListOfPoles(G, &P) != 0) {
    FreeListOfPoles(&P);
    return Failure(1,
                   "TriDiagonalMatrixToListOfPoles failed in TriDiagonalMatrixToBADoubleTriDiagonalMatrix\n");
  }
  const int status = ListOfPolesToBADoubleTridiagonalMatrixOccupation(P, out, NVal, NCon, mu, n);
  FreeListOfPoles(&P);
  if (status != 0)
    return Failure(
        1, "ListOfPolesToBADoubleTridiagonalMatrix failed in TriDiagonalMatrixToBADoubleTriDiagonalMatrix\n");
  std::memcpy(out->name, G.name, sizeof out->name);
  out->name[sizeof out->name - 1] = '\0';
  return 0;
}

// The list from G's inverse is built directly in Sigma, and the one from G0 is then subtracted in
// place; this order fixes the sign of the result.
int SelfEnergyListOfPolesFromAndersonRepresentation(AndersonMatrixType G0, AndersonMatrixType G,
                                                    ListOfPoles* Sigma) {
  const char* who = "SelfEnergyListOfPolesFromAndersonRepresentation";
  ListOfPoles L0;
  // If the first conversion fails the second is skipped, and L0 is then released in its default
  // state.
  if (AndersonMatrixInverseToListOfPoles(G, Sigma) != 0 || AndersonMatrixInverseToListOfPoles(G0, &L0) != 0) {
    FreeListOfPoles(Sigma);
    FreeListOfPoles(&L0);
    return Failure(1, "AndersonMatrixInverseToListOfPoles failed in %s\n", who);
  }
  const int status = SubtractListOfPoles(Sigma, L0);
  FreeListOfPoles(&L0);
  std::snprintf(Sigma->name, sizeof Sigma->name, "Self energy");
  Sigma->mu = G.mu;
  if (status != 0) {
    // On this path Sigma keeps its arrays, with all energies and weights set to zero, so the
    // caller still has to free it although the call reports failure.
    for (uint32_t j = 0; j < Sigma->N; ++j) Sigma->a[j] = Sigma->b[j] = 0;
    return Failure(1, "SubtractListOfPoles failed in %s\n", who);
  }
  std::printf("Self energy moments\n");
  PrintListOfPolesEssentials(*Sigma);
  return 0;
}

// Dresses every bath level of the star G with Sigma. A level of energy e becomes the centre of a
// small star whose arms are the poles of Sigma, and the poles of that star replace the level in
// out. G's constant part, impurity energy and weight are kept.
int GBathAndListAndRepresentation(AndersonMatrixType G, double mu, ListOfPoles Sigma,
                                  AndersonMatrixType* out) {
  const char* who = "GBathAndListAndRepresentation";
  if (G.N == 0 || G.a == nullptr || G.b == nullptr)
    return Failure(1, "%s called with a star of no levels\n", who);
  if (Sigma.N > 0 && (Sigma.a == nullptr || Sigma.b == nullptr))
    return Failure(1, "%s called with a self-energy that holds no poles\n", who);
  const uint32_t P = Sigma.N, N = G.N;
  // Each of the N - 1 bath levels turns into P + 1 levels, and the impurity adds one: N = 3 and P
  // = 2 give 3 * 2 + 1 = 7. With N = 1 the loop below does not run and out is just the impurity.
  const uint64_t levels = static_cast<uint64_t>(P + 1) * (N - 1) + 1;
  if (levels > UINT32_MAX / 2) return Failure(1, "%s: star too large\n", who);
  out->N = static_cast<uint32_t>(levels);
  if (InitAndersonMatrix(out) != 0) return Failure(1, "InitAndersonMatrix failed in %s\n", who);
  std::snprintf(out->name, sizeof out->name, "GBath");
  for (uint32_t k = 1; k < N; ++k) {
    AndersonMatrixType S;
    S.N = P + 1;
    if (InitAndersonMatrix(&S) != 0) {
      FreeAndersonMatrix(out);
      return Failure(1, "InitAndersonMatrix failed in %s\n", who);
    }
    S.a[0] = 0;
    S.a[1] = G.a[k + 1] + Sigma.a0;
    // The original coupling is the weight of the small star, so the poles found below already
    // contain it and their roots can be used directly as new couplings.
    S.b[0] = G.b[k];
    for (uint32_t j = 1; j <= P; ++j) {
      S.a[j + 1] = Sigma.a[j - 1];
      // Sigma.b holds pole weights, which are squared couplings, hence the root. For a level at 0
      // with coupling 1 and a single Sigma pole at 0 of weight 4, the arm is 2, the poles lie at
      // -2 and 2 with weight 0.5 each, and the new couplings are about 0.707.
      S.b[j] = std::sqrt(std::fabs(Sigma.b[j - 1]));
    }
    ListOfPoles poles;
    const int status = AndersonMatrixToListOfPoles(S, &poles);
    FreeAndersonMatrix(&S);
    if (status != 0) {
      FreeListOfPoles(&poles);
      FreeAndersonMatrix(out);
      return Failure(1, "AndersonMatrixToListOfPoles failed in %s\n", who);
    }
    // First coupling index of level k's group; energies sit one higher because a[0] is the
    // constant part. With P = 2, k = 2 fills b[4] to b[6] and a[5] to a[7].
    const uint32_t first = (k - 1) * (P + 1) + 1;
    for (uint32_t i = 0; i <= P; ++i) {
      // The pole list may be shorter than P + 1. The remaining slots become levels at energy 0
      // with coupling 0, which are decoupled from the impurity, so every entry of the group is
      // written.
      const bool have = i < poles.N;
      out->a[first + i + 1] = have ? poles.a[i] : 0.0;
      out->b[first + i] = have ? std::sqrt(std::fabs(poles.b[i])) : 0.0;
    }
    FreeListOfPoles(&poles);
  }
  out->a[0] = G.a[0];
  out->a[1] = G.a[1];
  out->b[0] = G.b[0];
  out->mu = mu;
  PrintAndersonMatrixEssentials(*out);
  return 0;
}
