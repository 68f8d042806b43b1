// Impurity Hamiltonians from bath forms: single-site Anderson operators of two scalar forms,
// one-particle operators of the block forms and the perturbation split of a block chain.
#include "dmft/ImpurityHamiltonians.h"

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "core/Failure.h"
#include "core/ModeLimits.h"
#include "core/Owned.h"
#include "greens/BlockStorage.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorFixedLength.h"

namespace {

using cplx = std::complex<double>;
using OwnedOperator = Owned<OperatorType, FreeOperator>;

// The limit as the 64-bit counts here compare it.
constexpr uint64_t kMaxModes = kMaxOperatorModes;

// An empty real operator of the given modes with 8-bit term tables of the given lengths.
int NewOperator(OperatorType* op, const char* name, uint64_t modes, std::initializer_list<unsigned> lengths,
                const char* caller) {
  // On a failure partway the half-built operator stays in op, so a caller passes one held by a
  // guard that frees it; the callers here all do.
  if (InitOperator(op) != 0) return Failure(1, "InitOperator failed in %s\n", caller);
  if (name != nullptr) OperatorSetName(op, name);
  op->QComplex = 0;
  op->NFermion = static_cast<uint32_t>(modes);
  op->NBoson = 0;
  // One bit per mode, rounded up to whole bytes to suit the 8-bit tables: 10 modes give (10 + 7) /
  // 8 = 2.
  op->NWord = static_cast<uint32_t>((modes + 7) / 8);
  // The lengths must cover the terms entered later: 2 for Hop, 4 for Interaction, 1 for Create.
  for (unsigned L : lengths)
    if (InitOperatorFixedLength(op, L, 8) != 0)
      return Failure(1, "InitOperatorFixedLength failed in %s\n", caller);
  return 0;
}

// Enters terms into an operator under construction through the normal-ordering adders and
// remembers whether any of them failed; later terms are then skipped.
class Terms {
 public:
  // The flag must agree with the tables of op, because it picks the real or the complex adder in
  // Add.
  Terms(OperatorType* op, bool complex) : op_(op), complex_(complex) {}

  // x c+_i c_j.
  void Hop(cplx x, unsigned i, unsigned j) {
    // The codes run from the rightmost ladder operator to the leftmost, so the annihilator comes
    // first. Joining the creation flag by OR needs i to stay below the flag's bit, which is why
    // mode counts are checked before terms are entered.
    const uint16_t codes[2] = {static_cast<uint16_t>(j), static_cast<uint16_t>(kLadderCreation | i)};
    Add(codes, 2, x);
  }
  // x (c+_i c_j + c+_j c_i): the Hermitian partner with the same real coefficient.
  void HopPair(double x, unsigned i, unsigned j) {
    // With i equal to j this would enter the same term twice and give 2x n_i, so diagonal terms go
    // through Number.
    Hop(x, i, j);
    Hop(x, j, i);
  }
  void Number(double x, unsigned i) { Hop(x, i, i); }
  // x c+_i.
  void Create(cplx x, unsigned i) {
    const uint16_t codes[1] = {static_cast<uint16_t>(kLadderCreation | i)};
    Add(codes, 1, x);
  }
  // U c+_0 c+_1 c_1 c_0 = U n_0 n_1.
  void Interaction(double U) {
    // Read from right to left this is c+_0 c+_1 c_1 c_0. The inner pair is n_1, which commutes
    // with c_0, so no sign appears and the product is n_0 n_1.
    const uint16_t codes[4] = {0, 1, kLadderCreation | 1, kLadderCreation | 0};
    Add(codes, 4, U);
  }
  bool failed() const { return failed_; }

 private:
  void Add(const uint16_t* codes, unsigned L, cplx x) {
    // A failure sticks, so the builders can enter long runs of terms unchecked and ask once at the
    // end.
    if (failed_) return;
    // The real adder is given x.real() only, so an imaginary part would be lost without a message
    // when complex_ is false.
    const int code =
        complex_
            ? ComplexOperatorAddLaderNormalOrder(op_, codes, L, x.real(), x.imag(), QDetNotOrderedFcFaBcBa)
            : RealOperatorAddLaderNormalOrder(op_, codes, L, x.real(), QDetNotOrderedFcFaBcBa);
    failed_ = code != 0;
  }

  OperatorType* op_;
  bool complex_;
  bool failed_ = false;
};

// Hands the built operator to H, or reports the term that could not be added.
int HandOver(OperatorType* H, OwnedOperator* op, const Terms& t, const char* caller) {
  // On this path the guard still owns the operator and frees it, and H keeps what it held before.
  if (t.failed()) return Failure(1, "adding a term failed in %s\n", caller);
  *H = op->release();
  return 0;
}

// ---- single-site family ----

const char kSingleSiteName[] = "Single Site Anderson Impurity Hamiltonian";

// The arrays are read from index 1, or from 0 in the double chains, up to N. The least length
// depends on the form: AddChain reads b[1] and places level 2 unconditionally, so it needs 2,
// while the double forms need 1.
bool ChainUsable(const TriDiagonalMatrixType& T, uint32_t least) {
  return T.N >= least && T.a != nullptr && T.b != nullptr;
}

// Chain on impurity mode imp, its level j >= 2 at mode base + j - 2.
void AddChain(Terms* t, const TriDiagonalMatrixType& T, unsigned imp, unsigned base) {
  // Level 1 is the impurity mode itself, so a chain of N levels takes only N - 1 modes from base.
  // With N = 4, imp = 0 and base = 2, levels 2, 3, 4 sit at modes 2, 3, 4 and b[1], b[2], b[3]
  // join 0-2, 2-3 and 3-4.
  auto m = [&](unsigned j) { return base + j - 2; };
  t->Number(T.a[1], imp);
  for (unsigned j = 2; j <= T.N; ++j) t->Number(T.a[j], m(j));
  t->HopPair(T.b[1], imp, m(2));
  for (unsigned j = 2; j < T.N; ++j) t->HopPair(T.b[j], m(j), m(j + 1));
}

// Star on impurity mode imp, its level k >= 2 at mode base + k - 2.
void AddStar(Terms* t, const AndersonMatrixType& S, unsigned imp, unsigned base) {
  // The bath levels couple to the impurity alone, not to each other. Coupling k - 1 belongs to
  // level k: with N = 3, b[1] and b[2] join imp to the modes base and base + 1.
  t->Number(S.a[1], imp);
  for (unsigned k = 2; k <= S.N; ++k) {
    t->Number(S.a[k], base + k - 2);
    t->HopPair(S.b[k - 1], imp, base + k - 2);
  }
}

// Double chain hanging from mode i: its val levels 1..Nv at base.., then its con levels.
void AddDoubleChain(Terms* t, const DoubleTriDiagonalMatrixType& D, unsigned i, unsigned base) {
  // Both sides carry an index-0 energy for the mode they hang from. Halving each enters their
  // mean, so two equal values count once and not twice.
  t->Number(D.val.a[0] / 2, i);
  t->Number(D.con.a[0] / 2, i);
  unsigned first = base;
  for (const TriDiagonalMatrixType* X : {&D.val, &D.con}) {
    auto m = [&](unsigned j) { return first + j - 1; };
    // Index 0 holds the coupling to mode i and level 1 is already a bath level, so this form needs
    // just one level per chain and uses N modes for it, unlike AddChain.
    t->HopPair(X->b[0], i, m(1));
    for (unsigned j = 1; j <= X->N; ++j) t->Number(X->a[j], m(j));
    for (unsigned j = 1; j < X->N; ++j) t->HopPair(X->b[j], m(j), m(j + 1));
    // The con levels follow the val levels directly: with base = 2, val.N = 3 and con.N = 2, val
    // takes modes 2 to 4 and con takes 5 and 6.
    first += X->N;
  }
}

// Bonding/antibonding form on modes b and a: val levels 2..Nv at base.., then con levels 2..Nc.
void AddBADoubleChain(Terms* t, const BADoubleTriDiagonalMatrixType& D, unsigned b, unsigned a, unsigned base,
                      double e) {
  // Here e enters with a minus sign and on mode b only, whereas SingleSite adds +e to modes 0 and
  // 1. The caller therefore passes addE as false, or e would enter twice.
  t->Number(D.acvB - e, b);
  t->Number(D.acvA, a);
  t->HopPair(D.acvBA, b, a);
  unsigned first = base;
  // Both tables are indexed by side, 0 for val and 1 for con, in step with the loop over the
  // chains below.
  const double toB[2] = {D.bvB0, D.bcB0};
  const double toA[2] = {D.bvA0, D.bcA0};
  int side = 0;
  for (const TriDiagonalMatrixType* X : {&D.val, &D.con}) {
    auto m = [&](unsigned j) { return first + j - 2; };
    // A chain of length 1 has no level of its own here and adds nothing; without the test its
    // missing level 2 would be read. Level 2 couples to both b and a, the later levels only to
    // their neighbours.
    if (X->N > 1) {
      t->HopPair(toB[side], b, m(2));
      t->HopPair(toA[side], a, m(2));
      t->Number(X->a[2], m(2));
      for (unsigned j = 2; j < X->N; ++j) {
        t->HopPair(X->b[j], m(j), m(j + 1));
        t->Number(X->a[j + 1], m(j + 1));
      }
    }
    // Level 1 gets no mode, so a chain advances by N - 1: with base = 4, val.N = 3 and con.N = 2,
    // val takes modes 4 and 5 and con takes mode 6.
    first += X->N - 1;
    ++side;
  }
}

// Builds the single-site operator of the given mode count: U n_0 n_1, then (when addE) e n_0
// and e n_1, then whatever addForms enters.
template <class AddForms>
int SingleSite(OperatorType* H, uint64_t modes, double U, double e, bool addE, const char* caller,
               AddForms addForms) {
  // The count arrives in 64 bits, so a sum of large chain lengths cannot wrap before this test.
  // Once it passes, the narrowing to 32-bit counts and 16-bit term codes further on relies on it.
  if (modes > kMaxModes)
    return FailureIn(1, caller, "%llu modes are more than the %llu a term can address",
                     static_cast<unsigned long long>(modes), static_cast<unsigned long long>(kMaxModes));
  OwnedOperator op;
  if (NewOperator(op.get(), kSingleSiteName, modes, {2, 4}, caller) != 0) return 1;
  Terms t(op.get(), false);
  // The interaction is fixed to modes 0 and 1, so each form has to place its two interacting
  // orbitals there and its other levels from mode 2 on.
  t.Interaction(U);
  if (addE) {
    t.Number(e, 0);
    t.Number(e, 1);
  }
  addForms(&t);
  return HandOver(H, &op, t, caller);
}

// ---- block family ----

const char kImpurityName[] = "Impurity Hamiltonian";
// The block star and the perturbation split print this header too.
const char kChainWarning[] = "Warning in BlockTridiagonalMatrixToImpurityHamiltonian";
const char kOrbitalWarning[] = "Warning in BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonian";

// Orbital r of level l in copy s.
struct BlockModes {
  // Modes below m0 count towards the size of the operator but receive no terms from the block
  // forms.
  unsigned m0;
  unsigned B;
  // 1, or 2 when the caller asks for spin; both copies get the same blocks and no term connects
  // them.
  unsigned copies;
  // All copies of a level lie together before the next level begins. With m0 = 2, B = 3 and copies
  // = 2, level 1, copy 1, orbital 2 is 2 + 6 + 3 + 2 = 13.
  unsigned operator()(unsigned l, unsigned s, unsigned r) const { return m0 + copies * B * l + s * B + r; }
};

// The mode count from the computed count Q and the requested R: R when larger, else Q, with
// the warning when R (asked for) is smaller or, where warnOnEqual, equal.
uint64_t ModeCount(uint64_t Q, unsigned R, bool warnOnEqual, const char* header) {
  // With Q = 12, R = 16 gives 16, R = 8 gives 12 with the warning, and R = 0, meaning no request,
  // gives 12 silently. R = 12 gives 12 and warns only under warnOnEqual.
  if (R > Q) return R;
  if (R != 0 && (R < Q || warnOnEqual)) {
    std::printf("%s\n", header);
    std::printf("Function called with NFermion=%i, but total number of Fermions must be larger than %i\n",
                static_cast<int>(R), static_cast<int>(Q));
    std::printf("Number of Fermions enlarged\n");
  }
  return Q;
}

// An empty "Impurity Hamiltonian" for a form of the given levels: Q = m0 + copies B levels modes
// (or the larger requested R), its length-2 table complex when asked, and the further tables.
int NewImpurityOperator(OperatorType* op, const BlockModes& m, uint64_t levels, unsigned R, bool warnOnEqual,
                        const char* header, bool complex, std::initializer_list<unsigned> lengths,
                        const char* caller) {
  // The cast comes first so that the whole product is taken in 64 bits. The levels are those asked
  // for, which may be more than the form holds.
  const uint64_t Q = m.m0 + static_cast<uint64_t>(m.copies) * m.B * levels;
  if (Q > kMaxModes)
    return FailureIn(1, caller, "%llu levels need more modes than the %llu a term can address",
                     static_cast<unsigned long long>(levels), static_cast<unsigned long long>(kMaxModes));
  const uint64_t modes = ModeCount(Q, R, warnOnEqual, header);
  if (NewOperator(op, kImpurityName, modes, lengths, caller) != 0) return 1;
  // This has to follow NewOperator, which creates the length-2 table being converted. A length-4
  // table, where there is one, stays real.
  if (complex && MakeRealOperatorFixedLengthComplex(op, 2) != 0)
    return Failure(1, "MakeRealOperatorFixedLengthComplex failed in %s\n", caller);
  return 0;
}

// The length N is not tested here; the loops over blocks are cut at N by the builders, and the
// perturbation split checks it itself.
bool BlockChainUsable(const BlockTriDiagonalMatrixType& M) {
  return M.BlockSize > 0 && BlockTriDiagonalA(M) != nullptr && BlockTriDiagonalB(M) != nullptr;
}

// Element (r, k) of a B x B block of the kind.
cplx At(const double* block, int complex, unsigned B, unsigned r, unsigned k) {
  // Blocks are stored row by row, so (r, k) is element r * B + k.
  return BlockValue(block, complex, static_cast<size_t>(r) * B + k);
}

// X(r,k) c+_(l,r) c_(l,k) for every r, k and copy.
void AddOnsite(Terms* t, const BlockModes& m, const double* X, int complex, unsigned l) {
  // Elements (r, k) and (k, r) are both taken from the block and no partner is added, so the
  // operator is Hermitian only if the block is.
  for (unsigned s = 0; s < m.copies; ++s)
    for (unsigned r = 0; r < m.B; ++r)
      for (unsigned k = 0; k < m.B; ++k) t->Hop(At(X, complex, m.B, r, k), m(l, s, r), m(l, s, k));
}

// X(r,k) c+_(lr,r) c_(lk,k) and its partner conj(X(r,k)) c+_(lk,k) c_(lr,r), for every r, k and copy.
void AddCoupling(Terms* t, const BlockModes& m, const double* X, int complex, unsigned lr, unsigned lk) {
  for (unsigned s = 0; s < m.copies; ++s)
    for (unsigned r = 0; r < m.B; ++r)
      for (unsigned k = 0; k < m.B; ++k) {
        // Only one block is stored per pair of levels, so the partner is made here. The order of
        // lr and lk decides which direction carries X itself and which its conjugate; swapping
        // them changes the operator unless X equals its own adjoint.
        const cplx x = At(X, complex, m.B, r, k);
        t->Hop(x, m(lr, s, r), m(lk, s, k));
        t->Hop(std::conj(x), m(lk, s, k), m(lr, s, r));
      }
}

}  // namespace

int TriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, TriDiagonalMatrixType T1,
                                                TriDiagonalMatrixType T2, double U, double e) {
  const char* caller = "TriDiagonalMatrixToAndersonImpurityOperator";
  if (H == nullptr) return FailureIn(1, caller, "no operator to fill");
  // A null array is refused here as well, although the message speaks only of lengths.
  if (!ChainUsable(T1, 2) || !ChainUsable(T2, 2))
    return FailureIn(1, caller, "each chain needs at least two levels (lengths %u and %u)", T1.N, T2.N);
  return SingleSite(H, static_cast<uint64_t>(T1.N) + T2.N, U, e, true, caller, [&](Terms* t) {
    AddChain(t, T1, 0, 2);
    // The first chain ends at mode T1.N, so the second starts one above. With lengths 4 and 3
    // there are 7 modes: 0 and 1 the impurity, 2 to 4 the first chain, 5 and 6 the second.
    AddChain(t, T2, 1, T1.N + 1);
  });
}

int AndersonMatrixToAndersonImpurityOperator(OperatorType* H, AndersonMatrixType S1, AndersonMatrixType S2,
                                             double U, double e) {
  const char* caller = "AndersonMatrixToAndersonImpurityOperator";
  if (H == nullptr) return FailureIn(1, caller, "no operator to fill");
  if (S1.N < 2 || S2.N < 2 || S1.a == nullptr || S1.b == nullptr || S2.a == nullptr || S2.b == nullptr)
    return FailureIn(1, caller, "each star needs at least two levels (lengths %u and %u)", S1.N, S2.N);
  // The modes are laid out as for the two plain chains: level 1 of each star is an impurity mode,
  // so the lengths add up to the full count.
  return SingleSite(H, static_cast<uint64_t>(S1.N) + S2.N, U, e, true, caller, [&](Terms* t) {
    AddStar(t, S1, 0, 2);
    AddStar(t, S2, 1, S1.N + 1);
  });
}

int DoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, DoubleTriDiagonalMatrixType D1,
                                                      DoubleTriDiagonalMatrixType D2, double U, double e) {
  const char* caller = "DoubleTriDiagonalMatrixToAndersonImpurityOperator";
  if (H == nullptr) return FailureIn(1, caller, "no operator to fill");
  if (!ChainUsable(D1.val, 1) || !ChainUsable(D1.con, 1) || !ChainUsable(D2.val, 1) ||
      !ChainUsable(D2.con, 1))
    return FailureIn(1, caller, "every chain needs at least one level");
  const uint64_t first = static_cast<uint64_t>(D1.val.N) + D1.con.N;
  // No chain level is an impurity mode here, hence the extra 2. Chains of 3 and 2 levels for D1
  // and 2 and 2 for D2 give 2 + 5 + 4 = 11 modes, with D2 starting at mode 7.
  const uint64_t modes = 2 + first + D2.val.N + D2.con.N;
  return SingleSite(H, modes, U, e, true, caller, [&](Terms* t) {
    AddDoubleChain(t, D1, 0, 2);
    AddDoubleChain(t, D2, 1, static_cast<unsigned>(2 + first));
  });
}

int SecondDoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H,
                                                            SecondDoubleTriDiagonalMatrixType D1,
                                                            SecondDoubleTriDiagonalMatrixType D2, double U,
                                                            double e) {
  const char* caller = "SecondDoubleTriDiagonalMatrixToAndersonImpurityOperator";
  if (H == nullptr) return FailureIn(1, caller, "no operator to fill");
  if (!ChainUsable(D1.Dt.val, 1) || !ChainUsable(D1.Dt.con, 1) || !ChainUsable(D2.Dt.val, 1) ||
      !ChainUsable(D2.Dt.con, 1))
    return FailureIn(1, caller, "every chain needs at least one level");
  const uint64_t first = static_cast<uint64_t>(D1.Dt.val.N) + D1.Dt.con.N;
  // Modes 0 and 1 carry the interaction, and 2 and 3 are the orbitals the double chains hang from,
  // so the baths start at mode 4.
  const uint64_t modes = 4 + first + D2.Dt.val.N + D2.Dt.con.N;
  return SingleSite(H, modes, U, e, true, caller, [&](Terms* t) {
    const SecondDoubleTriDiagonalMatrixType* forms[2] = {&D1, &D2};
    const unsigned bases[2] = {4, static_cast<unsigned>(4 + first)};
    for (unsigned i = 0; i < 2; ++i) {
      const DoubleTriDiagonalMatrixType& Dt = forms[i]->Dt;
      // This adds to the e that SingleSite has already put on mode i. AddDoubleChain then works on
      // mode i + 2, so the index-0 energies and couplings of the chains land there and not on the
      // impurity.
      t->Number(Dt.a0, i);
      t->HopPair(Dt.b0, i, i + 2);
      AddDoubleChain(t, Dt, i + 2, bases[i]);
    }
  });
}

int BADoubleTriDiagonalMatrixToAndersonImpurityOperator(OperatorType* H, BADoubleTriDiagonalMatrixType D1,
                                                        BADoubleTriDiagonalMatrixType D2, double U,
                                                        double e) {
  const char* caller = "BADoubleTriDiagonalMatrixToAndersonImpurityOperator";
  if (H == nullptr) return FailureIn(1, caller, "no operator to fill");
  if (!ChainUsable(D1.val, 1) || !ChainUsable(D1.con, 1) || !ChainUsable(D2.val, 1) ||
      !ChainUsable(D2.con, 1))
    return FailureIn(1, caller, "every chain needs at least one level");
  const uint64_t first = static_cast<uint64_t>(D1.val.N) + D1.con.N;
  // Level 1 of each chain has no mode, which offsets exactly the modes b and a of each spin, so
  // the plain sum is the count. With first = 5, D1 fills modes 4 to 6 and D2 starts at 7.
  const uint64_t modes = first + D2.val.N + D2.con.N;
  return SingleSite(H, modes, U, e, false, caller, [&](Terms* t) {
    AddBADoubleChain(t, D1, 0, 2, 4, e);
    AddBADoubleChain(t, D2, 1, 3, static_cast<unsigned>(first + 2), e);
  });
}

int BlockTridiagonalMatrixToImpurityHamiltonian(OperatorType* H, const BlockTriDiagonalMatrixType* M,
                                                unsigned L, unsigned spin, unsigned m0, unsigned R) {
  const char* caller = "BlockTridiagonalMatrixToImpurityHamiltonian";
  if (H == nullptr || M == nullptr) return FailureIn(1, caller, "no operator to fill or no block chain");
  if (!BlockChainUsable(*M)) return FailureIn(1, caller, "the block chain holds no blocks");
  if (L == 0) return FailureIn(1, caller, "no level asked for");
  const BlockModes m{m0, M->BlockSize, spin ? 2u : 1u};
  OwnedOperator op;
  if (NewImpurityOperator(op.get(), m, L, R, true, kChainWarning, M->QComplex != 0, {2}, caller) != 0)
    return 1;
  Terms t(op.get(), M->QComplex != 0);
  // Modes were counted from L, so when L exceeds the length of the chain the surplus levels exist
  // but carry no terms: L = 5 with 3 blocks fills levels 0 to 2 only.
  const unsigned levels = std::min<unsigned>(L, M->N);
  for (unsigned l = 0; l < levels; ++l) AddOnsite(&t, m, BlockTriDiagonalABlock(*M, l + 1), M->QComplex, l);
  // Levels count from 0 and blocks from 1, so B block l + 1 joins levels l and l + 1. Writing the
  // test as l + 1 < levels avoids the unsigned wrap of levels - 1 for an empty chain.
  for (unsigned l = 0; l + 1 < levels; ++l)
    AddCoupling(&t, m, BlockTriDiagonalBBlock(*M, l + 1), M->QComplex, l, l + 1);
  return HandOver(H, &op, t, caller);
}

int BlockAndersonMatrixToImpurityHamiltonian(OperatorType* H, const BlockAndersonMatrixType* S, unsigned L,
                                             unsigned spin, unsigned m0, unsigned R) {
  const char* caller = "BlockAndersonMatrixToImpurityHamiltonian";
  if (H == nullptr || S == nullptr) return FailureIn(1, caller, "no operator to fill or no block star");
  if (S->BlockSize == 0 || S->A == nullptr || S->B == nullptr)
    return FailureIn(1, caller, "the block star holds no blocks");
  if (L == 0) return FailureIn(1, caller, "no level asked for");
  const BlockModes m{m0, S->BlockSize, spin ? 2u : 1u};
  OwnedOperator op;
  if (NewImpurityOperator(op.get(), m, L, R, false, kChainWarning, S->QComplex != 0, {2}, caller) != 0)
    return 1;
  Terms t(op.get(), S->QComplex != 0);
  // The star's arrays are indexed by hand, so the step must allow for complex storage. The loops
  // below begin at block 1 of both arrays and leave block 0 unread.
  const size_t block = BlockDoubles(static_cast<size_t>(m.B) * m.B, S->QComplex);
  const unsigned levels = std::min<unsigned>(L, S->N);
  for (unsigned l = 0; l < levels; ++l) AddOnsite(&t, m, S->A + (l + 1) * block, S->QComplex, l);
  // Each coupling runs to level 0 and B block j belongs to level j, whose energy is A block j + 1.
  for (unsigned j = 1; j < levels; ++j) AddCoupling(&t, m, S->B + j * block, S->QComplex, 0, j);
  return HandOver(H, &op, t, caller);
}

int BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonian(OperatorType* H,
                                                           const BlockNaturalImpurityOrbitalMatrixType* F,
                                                           unsigned Lv, unsigned Lc, unsigned spin,
                                                           unsigned m0, unsigned R) {
  const char* caller = "BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonian";
  if (H == nullptr || F == nullptr) return FailureIn(1, caller, "no operator to fill or no form");
  const unsigned B = F->BlockSize;
  // The lookup into TMT below assumes 4 block rows and columns of size B, and the chains share the
  // orbital index, so all block sizes must agree.
  if (B == 0 || F->TMT.Data == nullptr || F->TMT.Ni != 4 * B || F->TMT.Nj != 4 * B ||
      !BlockChainUsable(F->val) || !BlockChainUsable(F->con) || F->val.BlockSize != B ||
      F->con.BlockSize != B)
    return FailureIn(1, caller, "the form does not hold chains and a TMT matrix of its block size");
  const BlockModes m{m0, B, spin ? 2u : 1u};
  // Levels 0 and 1 come from TMT, then Lv occupied and Lc empty levels follow. With Lv = 3 and Lc
  // = 2 there are 7: occupied at 2 to 4, empty at 5 and 6.
  const uint64_t levels = static_cast<uint64_t>(Lv) + Lc + 2;
  OwnedOperator op;
  if (NewImpurityOperator(op.get(), m, levels, R, true, kOrbitalWarning, F->QComplex != 0, {2, 4}, caller) !=
      0)
    return 1;
  const bool complex = F->QComplex != 0;
  // With Lv = 0 the last two entries are both 2, which does no harm because block row 2 is used
  // only when Lv > 0.
  Terms t(op.get(), complex);
  // Block row X of TMT belongs to level 0, 1, 2 (first occupied) or Lv + 2 (first empty).
  const unsigned levelOf[4] = {0, 1, 2, Lv + 2};
  // Both orders of each pair are listed, so the partner terms come from TMT itself and none are
  // added by conjugation. Pairs (2,2) and (3,3) are absent because the chain loop enters those
  // blocks from A block 2 of val and con; adding them here would count them twice.
  std::vector<std::pair<unsigned, unsigned>> pairs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  if (Lv > 0) pairs.insert(pairs.end(), {{2, 0}, {2, 1}, {0, 2}, {1, 2}});
  if (Lc > 0) pairs.insert(pairs.end(), {{3, 0}, {3, 1}, {0, 3}, {1, 3}});
  const double* tmt = static_cast<const double*>(F->TMT.Data);
  for (const auto& [X, Y] : pairs)
    for (unsigned s = 0; s < m.copies; ++s)
      for (unsigned r = 0; r < B; ++r)
        for (unsigned k = 0; k < B; ++k) {
          // TMT is read row by row with 4B columns: for B = 2, X = 2, r = 1, Y = 0, k = 1 the
          // element is 5 * 8 + 1 = 41.
          const cplx x =
              BlockValue(tmt, F->TMT.IsComplex, static_cast<size_t>(X * B + r) * 4 * B + Y * B + k);
          t.Hop(x, m(levelOf[X], s, r), m(levelOf[Y], s, k));
        }
  // The chains from their second level on: block l of val at level l, of con at level Lv + l;
  // the couplings put B(r,k) on the term that creates in the higher level.
  const BlockTriDiagonalMatrixType* chains[2] = {&F->val, &F->con};
  const unsigned asked[2] = {Lv, Lc};
  const unsigned offset[2] = {0, Lv};
  for (int c = 0; c < 2; ++c) {
    const BlockTriDiagonalMatrixType& X = *chains[c];
    // Block 1 of a chain is not entered, so Lv levels mean blocks 2 to Lv + 1. Asking for 0 levels
    // gives last = 1 at most, and both loops are skipped.
    const unsigned last = std::min<unsigned>(asked[c] + 1, X.N);
    for (unsigned l = 2; l <= last; ++l)
      AddOnsite(&t, m, BlockTriDiagonalABlock(X, l), X.QComplex, offset[c] + l);
    // The first coupling read is B block 2, between chain levels 2 and 3; the link from level 2
    // down to levels 0 and 1 has already come from TMT.
    for (unsigned l = 2; l < last; ++l)
      AddCoupling(&t, m, BlockTriDiagonalBBlock(X, l), X.QComplex, offset[c] + l + 1, offset[c] + l);
  }
  return HandOver(H, &op, t, caller);
}

int BlockTridiagonalMatrixToImpurityHamiltonianPerturbation(OperatorType* H, OperatorType* V,
                                                            TriDiagonalMatrixType* chains,
                                                            const BlockTriDiagonalMatrixType* M,
                                                            unsigned start, unsigned end, unsigned spin,
                                                            unsigned m0, unsigned R) {
  const char* caller = "BlockTridiagonalMatrixToImpurityHamiltonianPerturbation";
  if (H == nullptr || V == nullptr || chains == nullptr || M == nullptr)
    return FailureIn(1, caller, "no operator, operators, chains or block chain");
  if (!BlockChainUsable(*M)) return FailureIn(1, caller, "the block chain holds no blocks");
  if (!(start < end && start < M->N && M->N > 1 && end > 1))
    return Failure(1, "Not enough bath sites for perturbation method\n");
  // The coupling operators act on level start - 1, which would wrap around for start = 0.
  if (start == 0) return FailureIn(1, caller, "start level 0 leaves no orbital to couple to");
  if (end > M->N)
    return FailureIn(1, caller, "end level %u lies beyond the %u levels of the block chain", end, M->N);
  // H keeps levels 0 to start - 1. The coupling out of the last of them goes into V and the levels
  // beyond into chains, one entry per copy and orbital, so both arrays need room for copies * B
  // entries.
  const BlockModes m{m0, M->BlockSize, spin ? 2u : 1u};
  const bool complex = M->QComplex != 0;
  OwnedOperator op;
  if (NewImpurityOperator(op.get(), m, start, R, false, kChainWarning, complex, {2}, caller) != 0) return 1;
  // Taken from the finished operator, so the coupling operators also follow a larger requested R
  // and share the mode count of H.
  const uint32_t modes = op->NFermion;
  const unsigned count = m.copies * m.B;
  std::vector<OwnedOperator> couplings(count);
  // Chains are released by hand: the guard would hand an empty chain to its free.
  std::vector<TriDiagonalMatrixType> scalar(count);
  // Entries not yet initialised still hold null pointers and are skipped, so this can be called at
  // any point of the setup.
  auto releaseChains = [&]() {
    for (TriDiagonalMatrixType& c : scalar)
      if (c.a != nullptr || c.b != nullptr) FreeTriDiagonalMatrix(&c);
  };
  for (unsigned j = 0; j < count; ++j) {
    if (NewOperator(couplings[j].get(), nullptr, modes, {1}, caller) != 0 ||
        (complex && MakeRealOperatorFixedLengthComplex(couplings[j].get(), 1) != 0)) {
      releaseChains();
      return Failure(1, "making the coupling operators failed in %s\n", caller);
    }
    // The length is set first because the initialiser is given nothing but the chain itself.
    scalar[j].N = end - start;
    if (InitTriDiagonalMatrix(&scalar[j]) != 0) {
      releaseChains();
      return Failure(1, "InitTriDiagonalMatrix failed in %s\n", caller);
    }
  }
  Terms t(op.get(), complex);
  for (unsigned l = 0; l < start; ++l) AddOnsite(&t, m, BlockTriDiagonalABlock(*M, l + 1), M->QComplex, l);
  // Here B(r,k) stands on the term that creates in the higher level.
  for (unsigned l = 0; l + 1 < start; ++l)
    AddCoupling(&t, m, BlockTriDiagonalBBlock(*M, l + 1), M->QComplex, l + 1, l);
  bool failed = t.failed();
  // Since end is at most M->N here, lastA is end - start and lastB one less. For start = 2 and end
  // = 5, a[1..3] come from A blocks 3 to 5 and b[1..2] from B blocks 3 and 4.
  const unsigned lastA = std::min(end, M->N) - start;
  const unsigned lastB = std::min(end - 1, M->N - 1) - start;
  for (unsigned s = 0; s < m.copies && !failed; ++s)
    for (unsigned o = 0; o < m.B && !failed; ++o) {
      // Entries run over the orbitals of the first copy, then of the second: with B = 3, copy 1
      // and orbital 2 give entry 5.
      const unsigned j = s * m.B + o;
      Terms v(couplings[j].get(), complex);
      // Only the diagonal element (o, o) is taken, here and for the scalar chains, so each orbital
      // gets its own separate chain. The coupling keeps its complex value, while the chains store
      // real parts.
      v.Create(At(BlockTriDiagonalBBlock(*M, start), M->QComplex, m.B, o, o), m(start - 1, s, o));
      failed = v.failed();
      for (unsigned i = 1; i <= lastA; ++i)
        scalar[j].a[i] = At(BlockTriDiagonalABlock(*M, start + i), M->QComplex, m.B, o, o).real();
      for (unsigned i = 1; i <= lastB; ++i)
        scalar[j].b[i] = At(BlockTriDiagonalBBlock(*M, start + i), M->QComplex, m.B, o, o).real();
    }
  if (failed) {
    releaseChains();
    return Failure(1, "adding a term failed in %s\n", caller);
  }
  *H = op.release();
  // The outputs are written only after every step has succeeded, so a failure leaves them
  // untouched. From here the caller owns the operators and the arrays of the chains.
  for (unsigned j = 0; j < count; ++j) {
    V[j] = couplings[j].release();
    chains[j] = scalar[j];
  }
  return 0;
}

int BlockNaturalImpurityOrbitalMatrixToImpurityHamiltonianPerturpation(
    OperatorType* /*H*/, OperatorType* /*V*/, TriDiagonalMatrixType* /*chains*/,
    const BlockNaturalImpurityOrbitalMatrixType* /*F*/, unsigned /*start*/, unsigned /*end*/,
    unsigned /*spin*/, unsigned /*m0*/, unsigned /*R*/) {
  // Nothing is built: a caller must not go on as if the outputs were initialised.
  return Failure(1, "To DO\n");
}

int ImpurityGroundState(const OperatorType* /*H*/, const ResponsefunctionType* /*bath*/, unsigned /*npsi*/,
                        ConvergenceSettingsType* /*settings*/, WaveFunctionType* /*psi*/,
                        BlockNaturalImpurityOrbitalMatrixType* /*F*/) {
  return Failure(1, "Hello world\n");
}
