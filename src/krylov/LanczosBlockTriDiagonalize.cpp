// The block Lanczos chain of a block of starting states, one recursion for every kind of
// operator and state, in the three-block and the Krylov-basis form.
#include "krylov/LanczosBlockTriDiagonalize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "core/ChainScale.h"
#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "core/Owned.h"
#include "core/Verbosity.h"
#include "kernels/BlockOperatorPsi.h"
#include "kernels/KernelArguments.h"
#include "wavefunction/BlockWaveFunction.h"
#include "wavefunction/BlockWaveFunctionAlgebra.h"
#include "wavefunction/Lowdin.h"
#include "wavefunction/WaveFunctionNorms.h"

namespace {

const char* const kReduceLine = "Reduce dimension from %u to %u in block %u\n";

// The overlaps of unit-size states hold some rounding units: an overlap eigenvalue this small is
// a dependent direction whatever the threshold asked for.
constexpr double kRoundingOverlap = 1024 * DBL_EPSILON;

// The members of a block: the array and how many of its records are in use.
struct Block {
  WaveFunctionType* w = nullptr;
  unsigned n = 0;
};

template <char kOp, bool kRestricted>
int Apply(const OperatorType& H, const WaveFunctionType* block, WaveFunctionType* results, unsigned n,
          const DeterminantRestrictionType* R, bool freshBasis) {
  if (kRestricted) return BlockOperatorPsiSerialRestricted(H, block, results, n, *R);
  if (kOp == 'C') return BlockOperatorPsiCC(H, block, results, n);
  if (kOp == 'M') return BlockOperatorPsiMC(H, block, results, n);
  if (block[0].QComplex) return BlockOperatorPsiRC(H, block, results, n);
  if (BlockOperatorPsiRR(H, block, results, n, true) != 0) return 1;
  if (!freshBasis) {
    // The applied block's determinants with coefficient 0. Should they not fit, the results are
    // still exact and the subtraction that needs them grows the basis under the memory rule.
    CompactMatrixType none;
    none.Ni = n;
    RealBlockWaveFunctionAddMultipliedUnionBasis(results, n, block, 0, none);
  }
  return 0;
}

#define MERVIX_BLOCK_KIND(KIND, OP, STATE, RESTRICTED, ROWS, APPLY, TWIN)                                   \
  LanczosBlockKind {                                                                                        \
    "LanczosBlockTriDiagonalize" RESTRICTED #KIND, "LanczosBlockTriDiagonalizeKrylov" RESTRICTED #KIND, OP, \
        STATE, ROWS, APPLY, #TWIN "BlockWaveFunctionSubtractMultipliedUnionBasis",                          \
        Apply<OP, sizeof(RESTRICTED) != 1>, TWIN##BlockWaveFunctionSubtractMultipliedUnionBasis,            \
        TWIN##BlockWaveFunctionDotProduct, TWIN##WaveFunctionListSVDOrthogonalizeSameBasisScaled,           \
        TWIN##BlockWaveFunctionAddUnionBasis, TWIN##BlockWaveFunctionTruncateBasis                          \
  }

const LanczosBlockKind kKinds[2][4] = {
    {MERVIX_BLOCK_KIND(RR, 'R', 'R', "", true, "BlockOperatorPsiRR", Real),
     MERVIX_BLOCK_KIND(RC, 'R', 'C', "", false, "BlockOperatorPsiRC", Complex),
     MERVIX_BLOCK_KIND(CC, 'C', 'C', "", false, "BlockOperatorPsiCC", Complex),
     MERVIX_BLOCK_KIND(MC, 'M', 'C', "", false, "BlockOperatorPsiMC", Complex)},
    {MERVIX_BLOCK_KIND(RR, 'R', 'R', "Restricted", false, "BlockOperatorPsiRestrictedRR", Real),
     MERVIX_BLOCK_KIND(RC, 'R', 'C', "Restricted", false, "BlockOperatorPsiRestrictedRC", Complex),
     MERVIX_BLOCK_KIND(CC, 'C', 'C', "Restricted", false, "BlockOperatorPsiRestrictedCC", Complex),
     MERVIX_BLOCK_KIND(MC, 'M', 'C', "Restricted", false, "BlockOperatorPsiRestrictedMC", Complex)}};
#undef MERVIX_BLOCK_KIND

// Checks on what the caller hands in, before anything is changed; prints one line naming the
// function. Letters 0 take the operator's and each member's own kind.
bool ArgumentsValid(const char* name, const OperatorType& H, const WaveFunctionType* psi, double Epsilon,
                    const BlockTriDiagonalMatrixType* M, char op, char state, bool krylov,
                    WaveFunctionType* const* basis, const unsigned* sizes) {
  const char* reason = nullptr;
  if (M == nullptr || M->BlockSizes == nullptr || BlockTriDiagonalA(*M) == nullptr ||
      BlockTriDiagonalB(*M) == nullptr) {
    reason = "the chain is not initialised";
  } else if (M->N < 1) {
    reason = "the chain needs at least one level";
  } else if (M->BlockSize < 1) {
    reason = "the chain needs a block size of at least 1";
  } else if (!(Epsilon >= 0)) {
    reason = "Epsilon must be a non-negative number";
  } else if (psi == nullptr) {
    reason = "there is no start block";
  } else if (krylov && (basis == nullptr || sizes == nullptr)) {
    reason = "there are no arrays for the Lanczos blocks";
  }
  if (reason != nullptr) return FailureIn(false, name, "%s", reason);
  const char opLetter = op ? op : OperatorKindLetter(H);
  bool complex = opLetter != 'R';
  for (unsigned k = 0; k < M->BlockSize; ++k) {
    if (!KernelArgumentsAgree(H, psi[k], opLetter, state ? state : WaveFunctionKindLetter(psi[k]), name))
      return false;
    if (psi[k].Determinant != psi[0].Determinant || psi[k].KeyList != psi[0].KeyList ||
        psi[k].Next != psi[0].Next || psi[k].N != psi[0].N || psi[k].NBlok != psi[0].NBlok) {
      return FailureIn(false, name, "member %u of the start block is not on the basis of member 0", k);
    }
    if (psi[k].QComplex) complex = true;
  }
  if ((M->QComplex != 0) != complex) {
    return FailureIn(false, name, "the chain must be %s for this operator and start block",
                     complex ? "complex" : "real");
  }
  return true;
}

// One run of the recursion: the kind, the threshold, the chain and the overlap header that
// aims the block inner products at a slot of the chain.
class Run {
 public:
  Run(const LanczosBlockKind& kind, const char* name, const OperatorType& H,
      const DeterminantRestrictionType* R, double Epsilon, BlockTriDiagonalMatrixType* M, bool freshBasis,
      bool rows)
      : kind_(kind), name_(name), H_(H), R_(R), M_(M), freshBasis_(freshBasis), rows_(rows), eps_(Epsilon) {
    S_.Ni = S_.Nj = M->BlockSize;
    S_.IsComplex = M->QComplex ? 1 : 0;
    S_.NotOwned = true;
  }

  // Orthonormalises the start block into a block V_1 on a basis of its own (so that truncating
  // the one never rebuilds the other's basis) and writes B0. 0, or 1 after a message. Each start
  // state is judged against its own norm, which then goes into B0: a weak channel is kept however
  // weak, and only a state that the others span is dropped.
  int FirstBlock(const Block& start, Block* v1, WaveFunctionType* ortho) {
    unsigned n = start.n;
    if (kind_.orthonormalize(start.w, ortho, &n, nullptr, Dependent(), true) != 0)
      return Failure(1, "the start block could not be orthonormalised in %s\n", name_);
    int failed = 0;
    if (n > 0) failed = CopyBlock(ortho, n, v1->w);
    for (unsigned k = 0; k < n; ++k) {
      WaveFunctionFreeValues(&ortho[k]);
      ortho[k] = WaveFunctionType{};
    }
    if (failed) return Failure(1, "the first Lanczos block could not be made in %s\n", name_);
    v1->n = n;
    if (rows_) VerbosityPrintf(0x100, "BasisSetSize: %12i ", n > 0 ? static_cast<int>(v1->w[0].N) : 0);
    if (n == 0) return 0;
    // B0(i, j) = <V_1,j|psi_i>: the overlap in the scratch slot A0, transposed into B0.
    if (Dot(*v1, start, A(0))) return 1;
    const size_t width = M_->QComplex ? 2 : 1, b = M_->BlockSize;
    const double* s = A(0);
    double* b0 = B(0);
    for (size_t i = 0; i < b; ++i) {
      for (size_t j = 0; j < b; ++j) {
        for (size_t c = 0; c < width; ++c) b0[width * (i * b + j) + c] = s[width * (j * b + i) + c];
      }
    }
    return 0;
  }

  // Level f: V_(f+1) into w (which holds no state on entry) from V_f (cur) and V_(f-1) (prev),
  // writing A_f and, from f = 2 on, B_(f-1). 0, or 1 after a message. *before is set when the
  // chain ends before level f: V_f was made of rounding, A_f and B_(f-1) are zero again, and w
  // holds what H made of V_f, for the caller to release.
  int Level(unsigned f, const Block& prev, const Block& cur, Block* w, WaveFunctionType* ortho,
            bool* before) {
    *before = false;
    while (kind_.apply(H_, cur.w, w->w, cur.n, R_, freshBasis_) != 0) Shrink(kind_.applyName, {cur});
    w->n = cur.n;
    if (Dot(cur, *w, A(f))) return 1;
    if (f >= 2 && Dot(prev, *w, B(f - 1))) return 1;
    if (rows_) ProgressRow(f, cur);
    const size_t b = M_->BlockSize, width = M_->QComplex ? 2 : 1;
    scale_.TakeBlock(A(f), b, width, true);
    if (f >= 2) scale_.TakeBlock(B(f - 1), b, width, false);
    const double dependent = Dependent();
    std::vector<double> sizes(cur.n);
    for (bool first = true;; first = false) {
      // Twice against each block, then once more, so that what rounding left is removed too.
      for (const Block* x : {&cur, &cur, &prev, &prev, &cur, &prev}) {
        // S(k, p) = <W_k|X_p>; W_k -= sum_p conj(S(k, p)) X_p.
        if (Dot(*w, *x, A(0))) return 1;
        while (kind_.subtract(w->w, w->n, x->w, x->n, S_) != 0) Shrink(kind_.subtractName, {*x, *w});
      }
      const unsigned m = w->n;
      if (first) {
        // Member k of W came from H V_f,k. Its new direction is judged against the part of
        // H V_f,k outside level f, its coupling to level f - 1 and what is left of it: that part
        // does not depend on the energy zero, and a weak coupling is measured against its own
        // state, not against the strongest one of the block. A direction of rounding size
        // against the chain goes as well (a closed Krylov space leaves rounding, not zeros).
        const double rounding = scale_.Floor() / std::sqrt(dependent);
        ChainScale shown = scale_;
        for (unsigned k = 0; k < m; ++k) {
          double left = 0, back = 0;
          WaveFunctionCalculateNorm(w->w[k], &left);
          if (f >= 2) back = BlockTriDiagonalColumnSize(*M_, B(f - 1), k);
          sizes[k] = std::fmax(std::hypot(back, left), rounding);
          shown.TakeCoupling(left);
        }
        // The coupling that made V_f, judged against the scale that this level shows (its onsite
        // block and what H leaves of it): when it is rounding, V_f was made of it.
        if (f >= 2 && shown.Rounding(EuclideanNorm(B(f - 1), BlockTriDiagonalBlockDoubles(*M_)))) {
          ZeroSlot(A(f));
          ZeroSlot(B(f - 1));
          *before = true;
          return 0;
        }
      } else {
        // After a reduction the members left are orthonormal: each is measured against the unit
        // state it was before this pass.
        std::fill(sizes.begin(), sizes.end(), 1.0);
      }
      unsigned kept = m;
      if (kind_.orthonormalize(w->w, ortho, &kept, sizes.data(), dependent, true) != 0)
        return Failure(1, "block %u could not be orthonormalised in %s\n", f, name_);
      if (kept < m) VerbosityPrintf(0x1, kReduceLine, m, kept, f);
      Replace(w, ortho, kept);
      if (kept == m || kept == 0) return 0;
    }
  }

  void ZeroSlot(double* slot) const {
    std::memset(slot, 0, sizeof(double) * BlockTriDiagonalBlockDoubles(*M_));
  }
  double* A(size_t k) const { return BlockTriDiagonalABlock(*M_, k); }
  double* B(size_t k) const { return BlockTriDiagonalBBlock(*M_, k); }

 private:
  // The overlap eigenvalue of unit-size directions at or below which a direction is dependent:
  // eps, and never below what the overlaps themselves hold of rounding.
  double Dependent() const { return std::fmax(eps_, kRoundingOverlap); }

  // S(k, l) = <X_k|Y_l> into the slot (zero outside the counts). 0, or 1 after a message.
  int Dot(const Block& x, const Block& y, double* slot) {
    ZeroSlot(slot);
    S_.Data = slot;
    if (kind_.dot(x.w, x.n, y.w, y.n, &S_) == 0) return 0;
    return Failure(1, "a block inner product failed in %s\n", name_);
  }

  // A copy of the block on a basis of its own. 0, or 1 with nothing left allocated.
  int CopyBlock(const WaveFunctionType* src, unsigned n, WaveFunctionType* dst) {
    dst[0] = WaveFunctionType{};
    dst[0].QComplex = src[0].QComplex;
    dst[0].NFermion = src[0].NFermion;
    dst[0].NBoson = src[0].NBoson;
    dst[0].NBitsKey = src[0].NBitsKey;
    if (WaveFunctionInit(&dst[0]) != 0) return 1;
    unsigned made = 1;
    while (made < n && WaveFunctionInitCopyBasis(&dst[made], dst[0]) == 0) ++made;
    if (made == n && kind_.addUnion(dst, src, n) == 0) return 0;
    BlockWaveFunctionFree(dst, made);
    for (unsigned k = 0; k < n; ++k) dst[k] = WaveFunctionType{};
    return 1;
  }

  // The m members of w give way to the kept orthonormal ones, which share w's basis; then the
  // block is truncated.
  void Replace(Block* w, WaveFunctionType* ortho, unsigned kept) {
    if (kept == 0) {
      BlockWaveFunctionFree(w->w, w->n);
    } else {
      for (unsigned k = 0; k < w->n; ++k) WaveFunctionFreeValues(&w->w[k]);
    }
    for (unsigned k = 0; k < w->n; ++k) {
      w->w[k] = k < kept ? ortho[k] : WaveFunctionType{};
      if (k < kept) ortho[k] = WaveFunctionType{};
    }
    w->n = kept;
    kind_.truncate(w->w, kept, eps_);
  }

  // The memory rule: both messages, then a doubled threshold and the blocks truncated at it.
  void Shrink(const char* failed, std::initializer_list<Block> blocks) {
    std::printf("Allocation of new memory failed in %s for the function %s\n", name_, failed);
    // A zero threshold would double to itself for ever.
    const double next = eps_ > 0 ? 2 * eps_ : DBL_MIN;
    std::printf("reduce accuracy of the wave-function by a factor of two from %22.15E to %22.15E\n\n", eps_,
                next);
    std::fflush(stdout);
    bool shrinkable = false;
    for (const Block& x : blocks) shrinkable = shrinkable || (x.n > 0 && x.w[0].NBlok > 1);
    if (!shrinkable) AllocFailed();
    eps_ = next;
    for (const Block& x : blocks) kind_.truncate(x.w, x.n, eps_);
  }

  // Determinants of V_f, then the trace of A_f, the size of B_(f-1) (Frobenius norm) and the
  // threshold in the layout of the scalar progress table.
  void ProgressRow(unsigned f, const Block& cur) {
    const size_t b = M_->BlockSize;
    double trace = 0, coupling = 0;
    for (size_t i = 0; i < b; ++i) trace += A(f)[i * b + i];
    for (size_t i = 0; i < b * b; ++i) coupling += B(f - 1)[i] * B(f - 1)[i];
    VerbosityPrintf(0x100, "%12i ", static_cast<int>(cur.w[0].N));
    VerbosityPrintf(0x100, "| M.a[%3i] M.b[%3i]: %12.5E %12.5E | Err: %12.5E\n", static_cast<int>(f),
                    static_cast<int>(f - 1), trace, std::sqrt(coupling), eps_);
  }

  const LanczosBlockKind& kind_;
  const char* name_;
  const OperatorType& H_;
  const DeterminantRestrictionType* R_;
  BlockTriDiagonalMatrixType* M_;
  bool freshBasis_, rows_;
  double eps_;
  ChainScale scale_;  // the onsite energies and couplings of the blocks so far
  CompactMatrixType S_;
};

void ZeroChain(BlockTriDiagonalMatrixType* M) {
  const size_t doubles = BlockTriDiagonalBlockDoubles(*M);
  std::memset(BlockTriDiagonalA(*M), 0, sizeof(double) * doubles * (M->N + 1));
  std::memset(BlockTriDiagonalB(*M), 0, sizeof(double) * doubles * M->N);
}

WaveFunctionType* NewRecords(unsigned n) {
  return static_cast<WaveFunctionType*>(std::calloc(n > 0 ? n : 1, sizeof(WaveFunctionType)));
}

// Gives M room for level f (at least f + 1 levels), doubling its length up to limit. 0, or 1
// after a message.
int MakeRoom(BlockTriDiagonalMatrixType* M, unsigned f, unsigned limit, const char* name) {
  if (M->N > f) return 0;
  const unsigned doubled = M->N > limit / 2 ? limit : 2 * M->N;
  const unsigned N = doubled > f + 1 ? doubled : f + 1;
  if (ResizeBlockTridiagonalMatrix(M, N < limit ? N : limit) != 0)
    return Failure(1, "the chain could not be lengthened to level %u in %s\n", f, name);
  return 0;
}

// Three-block form: V_f lives in ring[(f - 1) % 3], the start block (V_0) in ring[2], which is
// the caller's array. Releases the start block and every block it makes. With a limit the chain
// M is lengthened as the levels come, up to limit levels; otherwise it keeps its N.
int ThreeBlocks(Run& run, WaveFunctionType* psi, unsigned b, BlockTriDiagonalMatrixType* M, unsigned limit,
                const char* name, std::vector<unsigned>* sizes) {
  const unsigned N = limit != 0 ? limit : M->N;
  MallocOwned<WaveFunctionType[]> ortho(NewRecords(b)), ring0(NewRecords(b)), ring1(NewRecords(b));
  WaveFunctionType* ring[3] = {ring0.get(), ring1.get(), psi};
  Block prev{psi, b}, cur{ring[0], 0}, w;
  auto release = [&] {
    BlockWaveFunctionFree(prev.w, prev.n);
    BlockWaveFunctionFree(cur.w, cur.n);
    BlockWaveFunctionFree(w.w, w.n);
  };
  if (!ortho || !ring0 || !ring1) {
    release();
    return Failure(1, "malloc failed in %s\n", name);
  }
  int status = run.FirstBlock(prev, &cur, ortho.get());
  if (status == 0 && cur.n < b) VerbosityPrintf(0x1, kReduceLine, b, cur.n, 0u);
  if (sizes != nullptr) sizes->clear();
  if (status == 0 && sizes != nullptr) sizes->push_back(cur.n);
  for (unsigned f = 1; status == 0 && cur.n > 0 && f < N; ++f) {
    if (limit != 0 && (status = MakeRoom(M, f, limit, name)) != 0) break;
    w = Block{ring[f % 3], 0};
    bool before = false;
    status = run.Level(f, prev, cur, &w, ortho.get(), &before);
    if (status != 0) break;
    if (before) {
      // Level f is no level: the chain ends at f - 1 (release frees V_f and what H made of it).
      if (sizes != nullptr) sizes->back() = 0;
      break;
    }
    if (sizes != nullptr) sizes->push_back(w.n);
    BlockWaveFunctionFree(prev.w, prev.n);
    prev = cur;
    cur = w;
    w = Block{};
  }
  release();
  return status;
}

// Where the Krylov form writes its blocks: the caller's arrays, or vectors that grow with the
// levels.
struct KrylovOut {
  WaveFunctionType** basis = nullptr;
  unsigned* sizes = nullptr;
  std::vector<WaveFunctionType*>* growBasis = nullptr;
  std::vector<unsigned>* growSizes = nullptr;

  // Room for entry f. 0, or 1 after a message.
  int Room(unsigned f, const char* name) {
    if (growBasis == nullptr || f < growBasis->size()) return 0;
    try {
      const size_t n = std::max<size_t>(f + 1, 2 * growBasis->size());
      growBasis->resize(n, nullptr);
      growSizes->resize(n, 0);
    } catch (const std::bad_alloc&) {
      return Failure(1, "the Krylov blocks could not be lengthened to level %u in %s\n", f, name);
    }
    basis = growBasis->data();
    sizes = growSizes->data();
    return 0;
  }
};

// Krylov form: V_(f+1) lives in basis[f]; the start block stays the caller's. With a limit the
// chain M and the arrays grow as the levels come, up to limit levels.
int KrylovBlocks(Run& run, WaveFunctionType* psi, unsigned b, BlockTriDiagonalMatrixType* M, unsigned limit,
                 KrylovOut out, const char* name) {
  const unsigned N = limit != 0 ? limit : M->N;
  MallocOwned<WaveFunctionType[]> ortho(NewRecords(b));
  unsigned written = 0;  // entries of basis that hold a block
  auto fail = [&](int status) {
    FreeLanczosBlockKrylovBasis(out.basis, out.sizes, written);
    return status;
  };
  if (!ortho) return Failure(1, "malloc failed in %s\n", name);
  if (out.Room(0, name) != 0) return 1;
  Block prev{psi, b}, cur{NewRecords(b), 0};
  if (cur.w == nullptr) return Failure(1, "malloc failed in %s\n", name);
  if (run.FirstBlock(prev, &cur, ortho.get()) != 0) {
    BlockWaveFunctionFree(cur.w, cur.n);
    std::free(cur.w);
    return 1;
  }
  out.sizes[0] = cur.n;
  out.basis[0] = cur.w;
  if (cur.n == 0) {
    std::free(cur.w);
    out.basis[0] = nullptr;
    return 0;
  }
  written = 1;
  if (cur.n < b) VerbosityPrintf(0x1, kReduceLine, b, cur.n, 0u);
  for (unsigned f = 1; f < N; ++f) {
    if (limit != 0 && MakeRoom(M, f, limit, name) != 0) return fail(1);
    if (out.Room(f, name) != 0) return fail(1);
    Block w{NewRecords(cur.n), 0};
    if (w.w == nullptr) return fail(Failure(1, "malloc failed in %s\n", name));
    bool before = false;
    const int status = run.Level(f, prev, cur, &w, ortho.get(), &before);
    if (status != 0 || before) {
      BlockWaveFunctionFree(w.w, w.n);
      std::free(w.w);
    }
    if (status != 0) return fail(1);
    if (before) {
      // Level f is no level: the chain ends at f - 1, without the block V_f.
      FreeLanczosBlockKrylovBasis(&out.basis[f - 1], &out.sizes[f - 1], 1);
      return 0;
    }
    out.sizes[f] = w.n;
    out.basis[f] = w.w;
    if (w.n == 0) {
      std::free(w.w);
      out.basis[f] = nullptr;
      return 0;
    }
    written = f + 1;
    prev = cur;
    cur = w;
  }
  return 0;
}

// Makes the real members complex in place; on failure at member k prints the message with k,
// turns the members this call converted back to real (the last first) and returns false.
bool MakeMembersComplex(WaveFunctionType* psi, unsigned n, const char* message) {
  std::vector<char> converted(n, 0);
  for (unsigned k = 0; k < n; ++k) {
    if (psi[k].QComplex) continue;
    if (MakeComplexWaveFunctionFromReal(&psi[k], psi[k]) == 0) {
      converted[k] = 1;
      continue;
    }
    std::printf(message, static_cast<int>(k));
    std::fflush(stdout);
    for (unsigned j = k; j-- > 0;) {
      if (converted[j]) MakeRealWaveFunctionFromComplex(psi[j], &psi[j]);
    }
    return false;
  }
  return true;
}

// Where a run writes: the chain, and the arrays of the Krylov form. growTo, when not 0, is the
// length up to which the three-block form lengthens the chain.
struct Target {
  BlockTriDiagonalMatrixType* M;
  bool freshBasis;
  bool krylov;
  WaveFunctionType** basis;
  unsigned* sizes;
  unsigned growTo = 0;
  // The Krylov form with growTo: the arrays of the blocks, grown with the levels.
  std::vector<WaveFunctionType*>* growBasis = nullptr;
  std::vector<unsigned>* growSizes = nullptr;
  // The three-block form: the states of each level, when given.
  std::vector<unsigned>* levelSizes = nullptr;
};

int Recursion(const LanczosBlockKind& kind, const OperatorType& H, WaveFunctionType* psi,
              const DeterminantRestrictionType* R, double Epsilon, const Target& t) {
  const char* name = t.krylov ? kind.krylovName : kind.name;
  BlockTriDiagonalMatrixType* M = t.M;
  if (!ArgumentsValid(name, H, psi, Epsilon, M, kind.operatorLetter, kind.stateLetter, t.krylov, t.basis,
                      t.sizes))
    return 2;
  VerbosityPrintf(0x1, "Start of %s\n", name);
  std::fflush(stdout);
  ZeroChain(M);
  Run run(kind, name, H, R, Epsilon, M, t.freshBasis || kind.stateLetter != 'R',
          kind.progressRows && !t.krylov);
  const int status = t.krylov ? KrylovBlocks(run, psi, M->BlockSize, M, t.growTo,
                                             KrylovOut{t.basis, t.sizes, t.growBasis, t.growSizes}, name)
                              : ThreeBlocks(run, psi, M->BlockSize, M, t.growTo, name, t.levelSizes);
  if (status != 0) {
    ZeroChain(M);
    if (t.levelSizes != nullptr) t.levelSizes->clear();
    return status;
  }
  run.ZeroSlot(run.A(0));
  std::fflush(stdout);
  return 0;
}

// The CR and MR kinds: every member complex, then the CC or MC kind.
int RunViewKind(char op, const char* name, const char* message, const OperatorType& H, WaveFunctionType* psi,
                const DeterminantRestrictionType* R, double Epsilon, const Target& t) {
  if (!ArgumentsValid(name, H, psi, Epsilon, t.M, op, 'R', t.krylov, t.basis, t.sizes)) return 2;
  VerbosityPrintf(0x1, "Start of %s\n", name);
  std::fflush(stdout);
  if (!MakeMembersComplex(psi, t.M->BlockSize, message)) return 1;
  return Recursion(LanczosBlockKindOf(R != nullptr, op, 'C'), H, psi, R, Epsilon, t);
}

// The selection by kinds that both dispatchers make.
int Select(const char* name, const char* mixedMessage, const OperatorType& H, WaveFunctionType* psi,
           const DeterminantRestrictionType* R, double Epsilon, const Target& t) {
  if (!ArgumentsValid(name, H, psi, Epsilon, t.M, 0, 0, t.krylov, t.basis, t.sizes)) return 2;
  const unsigned b = t.M->BlockSize;
  unsigned complexMembers = 0;
  for (unsigned k = 0; k < b; ++k) complexMembers += psi[k].QComplex ? 1 : 0;
  if (complexMembers > 0 && complexMembers < b && !MakeMembersComplex(psi, b, mixedMessage)) return 1;
  const char op = OperatorKindLetter(H);
  const bool restricted = R != nullptr;
  if (complexMembers > 0) return Recursion(LanczosBlockKindOf(restricted, op, 'C'), H, psi, R, Epsilon, t);
  if (op == 'R') return Recursion(LanczosBlockKindOf(restricted, 'R', 'R'), H, psi, R, Epsilon, t);
  char kindName[96], message[320];
  std::snprintf(kindName, sizeof kindName, "LanczosBlockTriDiagonalize%s%s%cR", t.krylov ? "Krylov" : "",
                restricted ? "Restricted" : "", op);
  std::snprintf(message, sizeof message,
                "%s called with a real wave-function and a complex Hamiltonian.\nTurned the wave-function "
                "complex in step 1.\nBut failed at function %%i.\n",
                kindName);
  return RunViewKind(op, kindName, message, H, psi, R, Epsilon, t);
}

const char* const kMixedTail =
    " called with a set of wave-functions that are mixed real and complex.\nTurned the wave-function complex "
    "in step 1.\nBut failed at function %i.\n";

// The mixed-block message of a dispatcher.
std::string MixedMessage(const char* name) {
  return std::string(name) + kMixedTail;
}

// The dispatchers for an operator that may carry restrictions: the start block is restricted
// first and the restricted dispatcher runs. The members share one basis, which the restriction
// rebuilds once for all of them, so a mixed block is made complex before.
int Dispatch(const char* name, const char* restrictedName, const OperatorType& H, WaveFunctionType* psi,
             double Epsilon, const Target& t) {
  if (H.Restrictions.count == 0) return Select(name, MixedMessage(name).c_str(), H, psi, nullptr, Epsilon, t);
  if (!ArgumentsValid(name, H, psi, Epsilon, t.M, 0, 0, t.krylov, t.basis, t.sizes)) return 2;
  const unsigned b = t.M->BlockSize;
  unsigned complexMembers = 0;
  for (unsigned k = 0; k < b; ++k) complexMembers += psi[k].QComplex ? 1 : 0;
  if (complexMembers > 0 && complexMembers < b && !MakeMembersComplex(psi, b, MixedMessage(name).c_str()))
    return 1;
  BlockWaveFunctionRestrict(psi, b, H.Restrictions);
  VerbosityPrintf(0x1, t.krylov ? "Start of LanczosBlockTriDiagonalize Krylov Restricted \n"
                                : "Start of LanczosBlockTriDiagonalizeRestricted\n");
  return Select(restrictedName, MixedMessage(restrictedName).c_str(), H, psi, &H.Restrictions, Epsilon, t);
}

}  // namespace

const LanczosBlockKind& LanczosBlockKindOf(bool restricted, char operatorLetter, char stateLetter) {
  const int k = stateLetter == 'R' ? 0 : operatorLetter == 'C' ? 2 : operatorLetter == 'M' ? 3 : 1;
  return kKinds[restricted ? 1 : 0][k];
}

int LanczosBlockRecursion(const LanczosBlockKind& kind, const OperatorType& H, WaveFunctionType* psi,
                          const DeterminantRestrictionType* R, double Epsilon, BlockTriDiagonalMatrixType* M,
                          bool freshBasis, WaveFunctionType** basis, unsigned* sizes) {
  return Recursion(kind, H, psi, R, Epsilon, Target{M, freshBasis, basis != nullptr, basis, sizes});
}

void FreeLanczosBlockKrylovBasis(WaveFunctionType** basis, unsigned* sizes, unsigned N) {
  if (basis == nullptr) return;
  for (unsigned f = 0; f < N && basis[f] != nullptr; ++f) {
    BlockWaveFunctionFree(basis[f], sizes != nullptr ? sizes[f] : 0);
    std::free(basis[f]);
    basis[f] = nullptr;
    if (sizes != nullptr) sizes[f] = 0;
  }
}

// Dispatchers.
int LanczosBlockTriDiagonalize(OperatorType H, WaveFunctionType* psi, double Epsilon,
                               BlockTriDiagonalMatrixType* M, double, bool freshBasis) {
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize\n");
  return Dispatch("LanczosBlockTriDiagonalize", "LanczosBlockTriDiagonalizeRestricted", H, psi, Epsilon,
                  Target{M, freshBasis, false, nullptr, nullptr});
}
int LanczosBlockTriDiagonalizeRestricted(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R,
                                         double Epsilon, BlockTriDiagonalMatrixType* M, double) {
  static const char kName[] = "LanczosBlockTriDiagonalizeRestricted";
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalizeRestricted\n");
  return Select(kName, MixedMessage(kName).c_str(), H, psi, &R, Epsilon,
                Target{M, true, false, nullptr, nullptr});
}
int LanczosBlockTriDiagonalizeGrowing(OperatorType H, WaveFunctionType* psi,
                                      const DeterminantRestrictionType* R, double Epsilon,
                                      BlockTriDiagonalMatrixType* M, uint32_t levels, bool freshBasis,
                                      std::vector<unsigned>* sizes) {
  static const char kName[] = "LanczosBlockTriDiagonalizeGrowing";
  if (sizes != nullptr) sizes->clear();
  if (levels == 0 || (M != nullptr && M->N > levels))
    return FailureIn(2, kName,
                     "the chain may not start longer than its limit, and the limit must be at least 1");
  Target t{M, freshBasis, false, nullptr, nullptr, levels};
  t.levelSizes = sizes;
  if (R == nullptr) {
    VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize\n");
    return Dispatch("LanczosBlockTriDiagonalize", "LanczosBlockTriDiagonalizeRestricted", H, psi, Epsilon, t);
  }
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalizeRestricted\n");
  static const char kRestricted[] = "LanczosBlockTriDiagonalizeRestricted";
  t.freshBasis = true;
  return Select(kRestricted, MixedMessage(kRestricted).c_str(), H, psi, R, Epsilon, t);
}
int LanczosBlockTriDiagonalizeKrylovGrowing(OperatorType H, WaveFunctionType* psi,
                                            const DeterminantRestrictionType* R, double Epsilon,
                                            BlockTriDiagonalMatrixType* M, uint32_t levels,
                                            std::vector<WaveFunctionType*>* basis,
                                            std::vector<unsigned>* sizes) {
  static const char kName[] = "LanczosBlockTriDiagonalizeKrylovGrowing";
  if (levels == 0 || (M != nullptr && M->N > levels) || basis == nullptr || sizes == nullptr)
    return FailureIn(2, kName,
                     "the chain may not start longer than its limit, the limit must be at least 1, and the "
                     "blocks need their arrays");
  basis->clear();
  sizes->clear();
  Target t{M, true, true, nullptr, nullptr, levels, basis, sizes};
  // The arrays are reached through t.growBasis; the fixed pointers only pass the argument checks.
  WaveFunctionType* none = nullptr;
  unsigned noSize = 0;
  t.basis = &none;
  t.sizes = &noSize;
  if (R == nullptr) {
    VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize Krylov\n");
    return Dispatch("LanczosBlockTriDiagonalizeKrylov", "LanczosBlockTriDiagonalizeKrylovRestricted", H, psi,
                    Epsilon, t);
  }
  static const char kRestricted[] = "LanczosBlockTriDiagonalizeKrylovRestricted";
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize Krylov Restricted \n");
  return Select(kRestricted, MixedMessage(kRestricted).c_str(), H, psi, R, Epsilon, t);
}
int LanczosBlockTriDiagonalizeKrylov(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                     BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                     unsigned* sizes) {
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize Krylov\n");
  return Dispatch("LanczosBlockTriDiagonalizeKrylov", "LanczosBlockTriDiagonalizeKrylovRestricted", H, psi,
                  Epsilon, Target{M, true, true, basis, sizes});
}
int LanczosBlockTriDiagonalizeKrylovRestricted(OperatorType H, WaveFunctionType* psi,
                                               DeterminantRestrictionType R, double Epsilon,
                                               BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                               unsigned* sizes) {
  static const char kName[] = "LanczosBlockTriDiagonalizeKrylovRestricted";
  VerbosityPrintf(0x1, "Start of LanczosBlockTriDiagonalize Krylov Restricted \n");
  return Select(kName, MixedMessage(kName).c_str(), H, psi, &R, Epsilon, Target{M, true, true, basis, sizes});
}

// Kind functions.
namespace {
Target Plain(BlockTriDiagonalMatrixType* M) {
  return Target{M, true, false, nullptr, nullptr};
}
Target Krylov(BlockTriDiagonalMatrixType* M, WaveFunctionType** basis, unsigned* sizes) {
  return Target{M, true, true, basis, sizes};
}
}  // namespace

int LanczosBlockTriDiagonalizeRR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                 BlockTriDiagonalMatrixType* M, double, bool freshBasis) {
  return Recursion(kKinds[0][0], H, psi, nullptr, Epsilon, Target{M, freshBasis, false, nullptr, nullptr});
}
int LanczosBlockTriDiagonalizeRestrictedRR(OperatorType H, WaveFunctionType* psi,
                                           DeterminantRestrictionType R, double Epsilon,
                                           BlockTriDiagonalMatrixType* M, double) {
  return Recursion(kKinds[1][0], H, psi, &R, Epsilon, Plain(M));
}
int LanczosBlockTriDiagonalizeKrylovRR(OperatorType H, WaveFunctionType* psi, double Epsilon,
                                       BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                       unsigned* sizes) {
  return Recursion(kKinds[0][0], H, psi, nullptr, Epsilon, Krylov(M, basis, sizes));
}
int LanczosBlockTriDiagonalizeKrylovRestrictedRR(OperatorType H, WaveFunctionType* psi,
                                                 DeterminantRestrictionType R, double Epsilon,
                                                 BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,
                                                 unsigned* sizes) {
  return Recursion(kKinds[1][0], H, psi, &R, Epsilon, Krylov(M, basis, sizes));
}

#define MERVIX_BLOCK_LANCZOS_KIND(KIND, OP)                                                                  \
  int LanczosBlockTriDiagonalize##KIND(OperatorType H, WaveFunctionType* psi, double Epsilon,                \
                                       BlockTriDiagonalMatrixType* M, double) {                              \
    return Recursion(LanczosBlockKindOf(false, OP, 'C'), H, psi, nullptr, Epsilon, Plain(M));                \
  }                                                                                                          \
  int LanczosBlockTriDiagonalizeRestricted##KIND(OperatorType H, WaveFunctionType* psi,                      \
                                                 DeterminantRestrictionType R, double Epsilon,               \
                                                 BlockTriDiagonalMatrixType* M, double) {                    \
    return Recursion(LanczosBlockKindOf(true, OP, 'C'), H, psi, &R, Epsilon, Plain(M));                      \
  }                                                                                                          \
  int LanczosBlockTriDiagonalizeKrylov##KIND(OperatorType H, WaveFunctionType* psi, double Epsilon,          \
                                             BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,        \
                                             unsigned* sizes) {                                              \
    return Recursion(LanczosBlockKindOf(false, OP, 'C'), H, psi, nullptr, Epsilon, Krylov(M, basis, sizes)); \
  }                                                                                                          \
  int LanczosBlockTriDiagonalizeKrylovRestricted##KIND(                                                      \
      OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R, double Epsilon,                   \
      BlockTriDiagonalMatrixType* M, WaveFunctionType** basis, unsigned* sizes) {                            \
    return Recursion(LanczosBlockKindOf(true, OP, 'C'), H, psi, &R, Epsilon, Krylov(M, basis, sizes));       \
  }
MERVIX_BLOCK_LANCZOS_KIND(RC, 'R')
MERVIX_BLOCK_LANCZOS_KIND(CC, 'C')
MERVIX_BLOCK_LANCZOS_KIND(MC, 'M')
#undef MERVIX_BLOCK_LANCZOS_KIND

// The kinds that make real members complex first; each prints its own start line.
#define MERVIX_VIEW_TAIL                                                                    \
  " called with a real wave-function and a complex Hamiltonian.\nTurned the wave-function " \
  "complex in step 1.\nBut failed at function %i.\n"
#define MERVIX_BLOCK_LANCZOS_VIEW(KIND, OP)                                                                 \
  int LanczosBlockTriDiagonalize##KIND(OperatorType H, WaveFunctionType* psi, double Epsilon,               \
                                       BlockTriDiagonalMatrixType* M, double) {                             \
    return RunViewKind(OP, "LanczosBlockTriDiagonalize" #KIND,                                              \
                       "LanczosBlockTriDiagonalize" #KIND MERVIX_VIEW_TAIL, H, psi, nullptr, Epsilon,       \
                       Plain(M));                                                                           \
  }                                                                                                         \
  int LanczosBlockTriDiagonalizeRestricted##KIND(OperatorType H, WaveFunctionType* psi,                     \
                                                 DeterminantRestrictionType R, double Epsilon,              \
                                                 BlockTriDiagonalMatrixType* M, double) {                   \
    return RunViewKind(OP, "LanczosBlockTriDiagonalizeRestricted" #KIND,                                    \
                       "LanczosBlockTriDiagonalizeRestricted" #KIND MERVIX_VIEW_TAIL, H, psi, &R, Epsilon,  \
                       Plain(M));                                                                           \
  }                                                                                                         \
  int LanczosBlockTriDiagonalizeKrylov##KIND(OperatorType H, WaveFunctionType* psi, double Epsilon,         \
                                             BlockTriDiagonalMatrixType* M, WaveFunctionType** basis,       \
                                             unsigned* sizes) {                                             \
    return RunViewKind(OP, "LanczosBlockTriDiagonalizeKrylov" #KIND,                                        \
                       "LanczosBlockTriDiagonalizeKrylov" #KIND MERVIX_VIEW_TAIL, H, psi, nullptr, Epsilon, \
                       Krylov(M, basis, sizes));                                                            \
  }                                                                                                         \
  int LanczosBlockTriDiagonalizeKrylovRestricted##KIND(                                                     \
      OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R, double Epsilon,                  \
      BlockTriDiagonalMatrixType* M, WaveFunctionType** basis, unsigned* sizes) {                           \
    return RunViewKind(OP, "LanczosBlockTriDiagonalizeKrylovRestricted" #KIND,                              \
                       "LanczosBlockTriDiagonalizeKrylovRestricted" #KIND MERVIX_VIEW_TAIL, H, psi, &R,     \
                       Epsilon, Krylov(M, basis, sizes));                                                   \
  }
MERVIX_BLOCK_LANCZOS_VIEW(CR, 'C')
MERVIX_BLOCK_LANCZOS_VIEW(MR, 'M')
#undef MERVIX_BLOCK_LANCZOS_VIEW
#undef MERVIX_VIEW_TAIL
