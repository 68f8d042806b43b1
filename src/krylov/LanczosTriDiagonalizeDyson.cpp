// The Dyson Lanczos drivers: impurity chain, coupled-space eigenproblems per bath (and per pair
// of baths), hand-off to the lattice tridiagonalisation.
#include "krylov/LanczosTriDiagonalizeDyson.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Failure.h"
#include "core/Matrix.h"
#include "core/MatrixAlgebra.h"
#include "core/MatrixEigen.h"
#include "core/Timing.h"
#include "greens/DysonBaths.h"
#include "kernels/MatrixElements.h"
#include "krylov/ExtendKrylovBasis.h"
#include "krylov/LanczosBlockTriDiagonalize.h"
#include "krylov/LanczosTriDiagonalizeKrylov.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorProduct.h"
#include "wavefunction/BlockWaveFunction.h"

namespace {

// The shared helpers put this one name in their messages whichever driver called them, so a
// failure inside the LowMem or second-order form is reported under it too.
const char* const kDyson = "LanczosTriDiagonalizeDyson";
// Levels the impurity chain starts with before it grows.
constexpr uint32_t kFirstLevels = 32;

// One non-null array is enough to count as initialised, while a chain with both pointers null is
// left alone. The error paths can therefore call this on a result that owns nothing.
void ReleaseChain(TriDiagonalMatrixType* M) {
  if (M->a != nullptr || M->b != nullptr) FreeTriDiagonalMatrix(M);
}

// The clear matters as much as the frees: a driver empties its basis before the hand-off, and the
// destructor of Work then walks an empty list instead of releasing the same records twice.
void FreeStates(std::vector<WaveFunctionType>* v) {
  for (WaveFunctionType& w : *v) WaveFunctionFree(&w);
  v->clear();
}

// A record without determinants stands for a zero vector. It keeps its index in the basis but is
// left out of the lists handed to the matrix kernels.
bool Usable(const WaveFunctionType& w) {
  return w.Determinant != nullptr && w.N > 0;
}

// The states over which matrices are taken: n places, of which those in used hold the states
// (views, not owned); the other places give zero rows and columns.
struct View {
  unsigned n = 0;
  // Ascending and parallel to qUsed: qUsed[i] is the state at place used[i]. With n = 4 and an
  // empty state at place 2, used is {0, 1, 3}, so column 2 of a kernel matrix belongs to place 3.
  std::vector<unsigned> used;
  std::vector<WaveFunctionType> qUsed;
  // One flag for the matrices taken over this view, so that a real H still gets an imaginary part
  // when a coupling operator or a state is complex.
  bool complex = false;
};

// Everything a scalar driver holds until the hand-off; released on every way out.
struct Work : View {
  TriDiagonalMatrixType T{};
  std::vector<WaveFunctionType> q;  // the Krylov basis, one record per level
  // Row b of E holds the energies of bath b and row p of E2 those of pair p, n values per row. C
  // has one coupling matrix per bath, C2 two per pair, and Ut the transposed eigenvectors that the
  // second order needs.
  MatrixType E{}, E2{};
  std::vector<MatrixType> C, C2, Ut;
  // The members start zeroed, so this can run after a stop at any stage. The states are released
  // through q alone; qUsed repeats the same records, and freeing it as well would release them
  // twice.
  ~Work() {
    ReleaseChain(&T);
    FreeStates(&q);
    FreeMatrix(&E);
    FreeMatrix(&E2);
    for (auto* list : {&C, &C2, &Ut})
      for (MatrixType& m : *list) FreeMatrix(&m);
  }
};

// For refusals before the Lanczos run has taken psi over: the drivers promise to release psi on
// every way out, so it is freed here together with the message.
int Refuse(WaveFunctionType* psi, const char* format, const char* who) {
  WaveFunctionFree(psi);
  return Failure(1, format, who);
}

// Checks shared by the scalar drivers; releases psi and returns 1 when refused.
int CheckArguments(const char* who, WaveFunctionType* psi, unsigned N, const OperatorType* V,
                   const TriDiagonalMatrixType* bath, unsigned NBath, TriDiagonalMatrixType* result) {
  if (N == 0) return Refuse(psi, "%s needs at least one Lanczos step\n", who);
  if (result == nullptr) return Refuse(psi, "%s called without a result chain\n", who);
  if (NBath > 0 && (V == nullptr || bath == nullptr))
    return Refuse(psi, "%s called without coupling operators or bath chains\n", who);
  return 0;
}

// Despite the name, rows and cols may differ. The sizes are set even when one of them is 0, but
// then nothing is allocated and the row pointers must not be used, which is why callers test n > 0
// before they touch rows.
int InitSquare(MatrixType* M, unsigned rows, unsigned cols, bool complex) {
  M->Ni = rows;
  M->Nj = cols;
  M->IsComplex = complex ? 1 : 0;
  if (rows == 0 || cols == 0) return 0;
  if (InitMatrix(M) != 0) return Failure(1, "InitMatrix failed in %s\n", kDyson);
  for (unsigned i = 0; i < rows; ++i)
    for (unsigned j = 0; j < cols; ++j) {
      // Callers fill only the places that have a state, so the zeros written here become the rows
      // and columns of the empty ones.
      M->Re[i][j] = 0;
      if (complex) M->Im[i][j] = 0;
    }
  return 0;
}

// Impurity chain and Krylov basis of N steps; psi is taken over.
int RunKrylov(Work* w, const OperatorType& H, WaveFunctionType psi, double Epsilon, unsigned N,
              const OperatorType* V, unsigned NBath) {
  // The kind is fixed before any matrix exists, from H, psi and all coupling operators together,
  // so the matrices of different baths agree in kind even if just one V is complex.
  w->complex = H.QComplex != 0 || psi.QComplex != 0;
  for (unsigned b = 0; b < NBath; ++b) w->complex = w->complex || V[b].QComplex != 0;
  // The impurity chain and its basis grow with the Krylov space, up to N levels: the matrices
  // over the basis then follow the levels the space gives, not N.
  w->T.N = N < kFirstLevels ? N : kFirstLevels;
  if (InitTriDiagonalMatrix(&w->T) != 0) {
    // Nothing else holds psi yet, so it is freed here. After the call below the Lanczos run owns
    // it, and freeing it on that later failure would release it twice.
    WaveFunctionFree(&psi);
    return Failure(1, "InitMatrix failed in %s\n", kDyson);
  }
  const int status = LanczosTriDiagonalizeKrylovGrowing(H, psi, nullptr, Epsilon, &w->T, N, &w->q);
  if (status != 0) return Failure(1, "LanczosTriDiagonalizeKrylov failed in %s\n", kDyson);
  // The run has cut T.N to the levels it found. If 200 steps were asked for and the Krylov space
  // closes after 12, n is 12 and the matrices are 12 x 12.
  w->n = w->T.N;
  for (unsigned j = 0; j < w->n; ++j)
    if (Usable(w->q[j])) {
      w->used.push_back(j);
      w->qUsed.push_back(w->q[j]);
    }
  return 0;
}

// M (n x n over the chain levels) = matrix of the product operator P between the Krylov vectors;
// levels without a vector give zero rows and columns.
int ProductMatrix(const View& w, const OperatorType& P, MatrixType* M) {
  // The kernel works on the u usable states alone and fills a dense u x u block, which is then
  // spread over the n x n matrix. With used = {0, 2}, sub[1][0] lands in M[2][0], and row and
  // column 1 stay zero.
  const unsigned n = w.n, u = static_cast<unsigned>(w.used.size());
  if (InitSquare(M, n, n, w.complex) != 0) return 1;
  // With no usable state M is already the right answer, all zeros, and the kernel need not see an
  // empty list.
  if (u == 0) return 0;
  MatrixType sub{};
  if (InitSquare(&sub, u, u, w.complex) != 0) return 1;
  if (PsiPrimeOperatorPsiMatrix(P, w.qUsed, w.qUsed, &sub) != 0) {
    FreeMatrix(&sub);
    return Failure(1, "PsiPrimeOperatorPsiMatrix failed in %s\n", kDyson);
  }
  for (unsigned i = 0; i < u; ++i)
    for (unsigned j = 0; j < u; ++j) {
      M->Re[w.used[i]][w.used[j]] = sub.Re[i][j];
      if (w.complex) M->Im[w.used[i]][w.used[j]] = sub.Im[i][j];
    }
  FreeMatrix(&sub);
  return 0;
}

// Matrix of op(F_0) op(F_1) ... over the Krylov basis (two to five factors, normal ordered).
int FactorMatrix(const View& w, std::vector<const OperatorType*> f, const char* flags, MatrixType* M) {
  OperatorType P;
  int status = 0;
  switch (f.size()) {
    case 2:
      InitOperatorForMult(&P, 2, f[0], f[1]);
      status = OperatorMultiply2NormalOrder(&P, *f[0], *f[1], flags[0], flags[1], QDetNotOrderedFcFaBcBa);
      break;
    case 3:
      InitOperatorForMult(&P, 3, f[0], f[1], f[2]);
      status = OperatorMultiply3NormalOrder(&P, *f[0], *f[1], *f[2], flags[0], flags[1], flags[2],
                                            QDetNotOrderedFcFaBcBa);
      break;
    case 4:
      InitOperatorForMult(&P, 4, f[0], f[1], f[2], f[3]);
      status = OperatorMultiply4NormalOrder(&P, *f[0], *f[1], *f[2], *f[3], flags[0], flags[1], flags[2],
                                            flags[3], QDetNotOrderedFcFaBcBa);
      break;
    default:
      // Every size other than 2, 3 or 4 ends up here and five factors are read, so the list must
      // then hold exactly five.
      InitOperatorForMult(&P, 5, f[0], f[1], f[2], f[3], f[4]);
      status = OperatorMultiply5NormalOrder(&P, *f[0], *f[1], *f[2], *f[3], *f[4], flags[0], flags[1],
                                            flags[2], flags[3], flags[4], QDetNotOrderedFcFaBcBa);
      break;
  }
  if (status != 0) {
    FreeOperator(&P);
    return Failure(1, "OperatorMultiplyNormalOrder failed in %s\n", kDyson);
  }
  SetQComplexOperator(&P);
  status = ProductMatrix(w, P, M);
  FreeOperator(&P);
  return status;
}

// Eigenstates of H_V within the span of the coupled states with overlap S: energies into
// energies (n values), the couplings U S into C and, when Ut is given, U^T into it.
int CoupledEigenstates(MatrixType HV, MatrixType S, double* energies, MatrixType* C, MatrixType* Ut) {
  // Row s of U holds the coefficients of eigenstate s in the states V|q_i>. Its coupling to V|q_j>
  // is the sum over i of U[s][i] S[i][j], so U S gives the couplings with no separate matrix of V.
  // S may be singular because coupled states can vanish or depend on one another.
  MatrixType U{}, X{};
  if (GeneralizedEigensystemSingular(HV, S, &U, &X, energies) != 0) {
    FreeMatrix(&U);
    FreeMatrix(&X);
    return Failure(1, "GeneralizedEigensystemSingular failed in %s\n", kDyson);
  }
  FreeMatrix(&X);
  int status = MatrixMultiply(C, U, S);
  if (status == 0 && Ut != nullptr) {
    // U is transposed in place and only after the product above, which needs it untransposed.
    status = MatrixTranspose(&U);
    if (status == 0) {
      *Ut = U;
      // Ut now owns the storage, so U is emptied and the FreeMatrix below cannot release what the
      // caller has just received.
      U = MatrixType{};
    }
  }
  FreeMatrix(&U);
  if (status != 0) return Failure(1, "MatrixMultiply failed in %s\n", kDyson);
  return 0;
}

// First-order coupled spaces of every bath (LowMem form); Ut is kept when asked for.
int FirstOrderLowMem(Work* w, const OperatorType& H, const OperatorType* V, unsigned NBath, bool keepU) {
  // For each bath S holds the overlaps of the states V|q_j> and HV the matrix of H between them.
  // Both are dropped before the next bath; the energies, the couplings and, if asked for, the
  // eigenvectors stay in Work, which also releases them if a later bath fails.
  const unsigned n = w->n;
  for (unsigned b = 0; b < NBath; ++b) {
    std::printf("Create perturbation %i from %i\n", static_cast<int>(b + 1), static_cast<int>(NBath));
    MatrixType S{}, HV{};
    int status = FactorMatrix(*w, {&V[b], &V[b]}, "DN", &S);
    if (status == 0) status = FactorMatrix(*w, {&V[b], &H, &V[b]}, "DNN", &HV);
    if (status == 0 && n > 0)
      status = CoupledEigenstates(HV, S, w->E.Re[b], &w->C[b], keepU ? &w->Ut[b] : nullptr);
    FreeMatrix(&S);
    FreeMatrix(&HV);
    if (status != 0) return 1;
  }
  return 0;
}

int HandOff(Work* w, const TriDiagonalMatrixType* bath, unsigned NBath, TriDiagonalMatrixType* result) {
  // result is released on failure, so callers return 1 straight away without touching it again.
  if (TridiagonalizeImpurityCoupledToBathDyson(w->T, w->C.data(), w->E, bath, NBath, result) != 0) {
    ReleaseChain(result);
    return Failure(1, "TridiagonalizeImpurityCoupledToBathDyson failed in LanczosTriDiagonalizeDyson\n");
  }
  return 0;
}

// Must follow the Lanczos run, because the sizes depend on the number of levels found. Three baths
// have three pairs: C then gets 3 slots, Ut 3 and C2 6. Without pairs Ut stays empty, and no
// eigenvectors may be kept.
int PrepareOutputs(Work* w, unsigned NBath, unsigned pairs) {
  const unsigned n = w->n;
  if (InitSquare(&w->E, NBath, n, false) != 0) return 1;
  if (pairs > 0 && InitSquare(&w->E2, pairs, n, false) != 0) return 1;
  w->C.assign(NBath, MatrixType{});
  w->Ut.assign(pairs > 0 ? NBath : 0, MatrixType{});
  w->C2.assign(2 * static_cast<size_t>(pairs), MatrixType{});
  return 0;
}

// Storage that cannot be had inside a driver ends it with 1 rather than an exception.
template <class F>
int Guarded(TriDiagonalMatrixType* result, F&& body) {
  // Only a failed allocation becomes status 1; other exceptions pass through. Unwinding destroys
  // the Work of the driver, and result is released here because no destructor covers it.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    if (result != nullptr) ReleaseChain(result);
    return Failure(1, "calloc failed in %s\n", kDyson);
  }
}

}  // namespace

namespace {
int LanczosTriDiagonalizeDysonBody(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                                   const OperatorType* V, const TriDiagonalMatrixType* bath, unsigned NBath,
                                   TriDiagonalMatrixType* result) {
  // Must come first: from RunKrylov onwards psi belongs to the Lanczos run, while a refusal here
  // still has to free it.
  if (CheckArguments(kDyson, &psi, N, V, bath, NBath, result) != 0) return 1;
  Work w;
  if (RunKrylov(&w, H, psi, Epsilon, N, V, NBath) != 0 || PrepareOutputs(&w, NBath, 0) != 0) {
    ReleaseChain(result);
    return 1;
  }
  const unsigned n = w.n, u = static_cast<unsigned>(w.used.size());
  for (unsigned b = 0; b < NBath; ++b) {
    // Zeroed records, so that FreeStates below can walk the whole list even if the extension
    // stopped early or left some of them empty.
    std::vector<WaveFunctionType> ext(u, WaveFunctionType{});
    int status = u == 0 ? 0 : ExtendKrylovBasis(V[b], w.qUsed.data(), ext.data(), u, Epsilon);
    if (status != 0) status = Failure(1, "ExtendKrylovBasis failed in %s\n", kDyson);
    std::vector<WaveFunctionType> kept;
    // kept repeats records that ext owns. Coupled states can drop out, so m may be below u: with n
    // = u = 5 and two empty records m is 3, and rows 3 and 4 of the couplings and their energies
    // stay zero.
    for (WaveFunctionType& x : ext)
      if (Usable(x)) kept.push_back(x);
    const unsigned m = static_cast<unsigned>(kept.size());
    MatrixType Hw{}, Vw{}, U{}, Csub{};
    std::vector<double> energies(m);
    if (status == 0 && m > 0) {
      status = InitSquare(&Hw, m, m, w.complex) != 0 || InitSquare(&Vw, m, u, w.complex) != 0;
      if (status == 0 && (PsiPrimeOperatorPsiMatrix(V[b], kept, w.qUsed, &Vw) != 0 ||
                          PsiPrimeOperatorPsiMatrix(H, kept, kept, &Hw) != 0))
        status = Failure(1, "PsiPrimeOperatorPsiMatrix failed in %s\n", kDyson);
      if (status == 0 && Eigensystem(Hw, &U, energies.data()) != 0)
        status = Failure(1, "Eigensystem failed in %s\n", kDyson);
      // Vw[i][j] is the element of V between coupled state i and q_j. Multiplying by U from the
      // left turns the rows into eigenstates of H, so row s belongs with energies[s].
      if (status == 0 && MatrixMultiply(&Csub, U, Vw) != 0)
        status = Failure(1, "MatrixMultiply failed in %s\n", kDyson);
    }
    // Freed inside the loop, once the matrix elements are taken, so that the coupled states of one
    // bath at a time are in memory. kept is stale from here on.
    FreeStates(&ext);
    if (status == 0 && n > 0) status = InitSquare(&w.C[b], n, n, w.complex);
    if (status == 0)
      for (unsigned s = 0; s < m; ++s) {
        w.E.Re[b][s] = energies[s];
        for (unsigned j = 0; j < u; ++j) {
          // Rows are filled from the top without gaps, but columns go back to their place in the
          // chain, since column j of Csub counts usable states only.
          w.C[b].Re[s][w.used[j]] = Csub.Re[s][j];
          if (w.complex) w.C[b].Im[s][w.used[j]] = Csub.Im[s][j];
        }
      }
    for (MatrixType* M : {&Hw, &Vw, &U, &Csub}) FreeMatrix(M);
    if (status != 0) {
      ReleaseChain(result);
      return 1;
    }
  }
  // The matrices now carry what the hand-off needs, so the basis is given back before the final
  // tridiagonalisation. qUsed is cleared with it because its records would point to freed storage.
  FreeStates(&w.q);
  w.qUsed.clear();
  return HandOff(&w, bath, NBath, result);
}
}  // namespace

int LanczosTriDiagonalizeDyson(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                               const OperatorType* V, const TriDiagonalMatrixType* bath, unsigned NBath,
                               TriDiagonalMatrixType* result) {
  return Guarded(result,
                 [&] { return LanczosTriDiagonalizeDysonBody(H, psi, Epsilon, N, V, bath, NBath, result); });
}

namespace {
int LanczosTriDiagonalizeDysonLowMemBody(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                                         const OperatorType* V, const TriDiagonalMatrixType* bath,
                                         unsigned NBath, TriDiagonalMatrixType* result) {
  const char* who = "LanczosTriDiagonalizeDysonLowMem";
  if (CheckArguments(who, &psi, N, V, bath, NBath, result) != 0) return 1;
  TimeType timer{};
  if (InitializeTiming(&timer) != 0) {
    // The Lanczos run has not started, so psi must be freed here.
    WaveFunctionFree(&psi);
    return Failure(1, "calloc failed in %s\n", kDyson);
  }
  // Frees the timer on the early returns and on an exception as well as at the end.
  struct TimerGuard {
    TimeType* t;
    ~TimerGuard() { FreeTiming(t); }
  } guard{&timer};
  BeginTiming("Total", &timer);
  std::printf("\nStart of LanczosTriDiagonalizeDysonLowMem\n\n");
  Work w;
  BeginTiming("Krylov", &timer);
  int status = RunKrylov(&w, H, psi, Epsilon, N, V, NBath);
  EndTiming("Krylov", &timer);
  if (status == 0) status = PrepareOutputs(&w, NBath, 0);
  if (status == 0) {
    BeginTiming("Creation of matrix elements", &timer);
    status = FirstOrderLowMem(&w, H, V, NBath, false);
    EndTiming("Creation of matrix elements", &timer);
  }
  if (status != 0) {
    ReleaseChain(result);
    return 1;
  }
  FreeStates(&w.q);
  w.qUsed.clear();
  BeginTiming("Final Tridiagonalize", &timer);
  status = HandOff(&w, bath, NBath, result);
  EndTiming("Final Tridiagonalize", &timer);
  // HandOff has already released result, unlike the failure branch above, which has to do it
  // itself.
  if (status != 0) return 1;
  EndTiming("Total", &timer);
  PrintTiming(timer);
  return 0;
}
}  // namespace

int LanczosTriDiagonalizeDysonLowMem(OperatorType H, WaveFunctionType psi, double Epsilon, unsigned N,
                                     const OperatorType* V, const TriDiagonalMatrixType* bath, unsigned NBath,
                                     TriDiagonalMatrixType* result) {
  return Guarded(result, [&] {
    return LanczosTriDiagonalizeDysonLowMemBody(H, psi, Epsilon, N, V, bath, NBath, result);
  });
}

namespace {
int LanczosTriDiagonalizeDysonSecondOrderALowMemBody(OperatorType H, WaveFunctionType psi, double Epsilon,
                                                     unsigned N, const OperatorType* V,
                                                     const TriDiagonalMatrixType* bath, unsigned NBath,
                                                     TriDiagonalMatrixType* result) {
  const char* who = "LanczosTriDiagonalizeDysonSecondOrderALowMem";
  std::printf("\nStart of LanczosTriDiagonalizeDysonSecondOrderALowMem\n\n");
  if (CheckArguments(who, &psi, N, V, bath, NBath, result) != 0) return 1;
  // Number of pairs k < l: 3 baths give 3 * 2 / 2 = 3. With one bath it is 0, the double loop does
  // not run and no eigenvectors are kept.
  const unsigned pairs = NBath * (NBath > 0 ? NBath - 1 : 0) / 2;
  Work w;
  int status = RunKrylov(&w, H, psi, Epsilon, N, V, NBath);
  if (status == 0) status = PrepareOutputs(&w, NBath, pairs);
  if (status == 0) status = FirstOrderLowMem(&w, H, V, NBath, pairs > 0);
  for (unsigned l = 1; l < NBath && status == 0; ++l)
    for (unsigned k = 0; k < l && status == 0; ++k) {
      // Numbers the pairs without gaps: (l, k) = (1, 0), (2, 0), (2, 1) give 0, 1, 2. It picks the
      // row of E2 and, doubled, the two slots of C2.
      const unsigned p = l * (l - 1) / 2 + k;
      std::printf("Create 2nd order perturbation %i %i from %i\n", static_cast<int>(l + 1),
                  static_cast<int>(k + 1), static_cast<int>(pairs));
      MatrixType S2{}, H2{}, M{}, U2{}, X{};
      // The overlaps of the states V_k V_l|q_j>: the adjoint of a product reverses its order,
      // hence V_l^+ V_k^+ in front of V_k V_l.
      status = FactorMatrix(w, {&V[l], &V[k], &V[k], &V[l]}, "DDNN", &S2);
      if (status == 0) status = FactorMatrix(w, {&V[l], &V[k], &H, &V[k], &V[l]}, "DDNNN", &H2);
      if (status == 0 && w.n > 0) {
        // M[s][j] couples second-order eigenstate s to V_k V_l|q_j>. Eigenstate t of bath l is the
        // sum over j of U[t][j] V_l|q_j>, so multiplying M by the transposed U of bath l gives the
        // coupling of s to t. Slot 2p takes bath l, slot 2p + 1 bath k.
        status = CoupledEigenstates(H2, S2, w.E2.Re[p], &M, nullptr);
        if (status == 0 && (MatrixMultiply(&w.C2[2 * p], M, w.Ut[l]) != 0 ||
                            MatrixMultiply(&w.C2[2 * p + 1], M, w.Ut[k]) != 0))
          status = Failure(1, "MatrixMultiply failed in %s\n", kDyson);
      }
      for (MatrixType* m : {&S2, &H2, &M, &U2, &X}) FreeMatrix(m);
    }
  if (status != 0) {
    ReleaseChain(result);
    return 1;
  }
  FreeStates(&w.q);
  w.qUsed.clear();
  if (TridiagonalizeImpurityCoupledToBathDysonSecondOrderA(w.T, w.C.data(), w.C2.data(), w.E, w.E2, bath,
                                                           NBath, result) != 0) {
    ReleaseChain(result);
    return Failure(1, "TridiagonalizeImpurityCoupledToBathDyson failed in LanczosTriDiagonalizeDyson\n");
  }
  return 0;
}
}  // namespace

int LanczosTriDiagonalizeDysonSecondOrderALowMem(OperatorType H, WaveFunctionType psi, double Epsilon,
                                                 unsigned N, const OperatorType* V,
                                                 const TriDiagonalMatrixType* bath, unsigned NBath,
                                                 TriDiagonalMatrixType* result) {
  return Guarded(result, [&] {
    return LanczosTriDiagonalizeDysonSecondOrderALowMemBody(H, psi, Epsilon, N, V, bath, NBath, result);
  });
}

int LanczosTriDiagonalizeDysonFullLowMem(OperatorType, unsigned, WaveFunctionType psi, double, unsigned,
                                         const OperatorType*, const TriDiagonalMatrixType*, unsigned,
                                         TriDiagonalMatrixType*) {
  WaveFunctionFree(&psi);
  return Failure(1, "LanczosTriDiagonalizeDysonFullLowMem is not implemented\n");
}

void FreeDysonBlockBasis(WaveFunctionType** basis, unsigned* sizes, unsigned levels) {
  if (basis == nullptr) return;
  // Remembered before the loop sets basis[0] to null. The later entries point into this same
  // array, so the states are released level by level but the array just once, at the end.
  WaveFunctionType* block = basis[0];
  for (unsigned l = 0; l < levels && basis[l] != nullptr; ++l) {
    BlockWaveFunctionFree(basis[l], sizes != nullptr ? sizes[l] : 0);
    basis[l] = nullptr;
    if (sizes != nullptr) sizes[l] = 0;
  }
  std::free(block);
}

namespace {
int BlockBody(OperatorType H, WaveFunctionType* psi, DeterminantRestrictionType R, double Epsilon,
              const OperatorType* V, const OperatorType* HB, unsigned NBath,
              BlockTriDiagonalMatrixType* chain, WaveFunctionType** basis, unsigned* sizes,
              CompactMatrixType*, CompactMatrixType** couplings, CompactMatrixType* E) {
  const char* who = "LanczosBlockTriDiagonalizeDysonHABandHBRestricted";
  if (chain == nullptr || basis == nullptr || sizes == nullptr || couplings == nullptr || E == nullptr)
    return Failure(1, "%s called without its output records\n", who);
  if (NBath > 0 && V == nullptr) return Failure(1, "%s called without coupling operators\n", who);
  if (R.count != 0) {
    if (LanczosBlockTriDiagonalizeKrylovRestricted(H, psi, R, Epsilon, chain, basis, sizes) != 0)
      return Failure(1, "LanczosBlockTriDiagonalizeKrylovRestricted failed in %s", who);
  } else if (LanczosBlockTriDiagonalizeKrylov(H, psi, Epsilon, chain, basis, sizes) != 0) {
    return Failure(1, "LanczosBlockTriDiagonalizeKrylov failed in %s", who);
  }
  // Gather the levels into one array owned by basis[0].
  unsigned levels = 0;
  // The count stops at the first null level. Sizes 2, 2, 1 give nq = 5, and after gathering
  // basis[1] is basis[0] + 2 and basis[2] is basis[0] + 4.
  size_t nq = 0;
  while (levels < chain->N && basis[levels] != nullptr) nq += sizes[levels++];
  if (levels > 1) {
    void* grown = std::realloc(basis[0], sizeof(WaveFunctionType) * nq);
    if (grown == nullptr) {
      // A failed realloc leaves the old array valid, so the levels are still separate here and are
      // released in the form the block Lanczos run left them.
      FreeLanczosBlockKrylovBasis(basis, sizes, chain->N);
      return Failure(1, "realloc of psiBasis failed in %s", who);
    }
    basis[0] = static_cast<WaveFunctionType*>(grown);
    size_t at = sizes[0];
    for (unsigned l = 1; l < levels; ++l) {
      // The records are copied as they are and keep pointing to their determinants. Hence only the
      // old array is freed, not its states.
      std::memcpy(basis[0] + at, basis[l], sizeof(WaveFunctionType) * sizes[l]);
      std::free(basis[l]);
      basis[l] = basis[0] + at;
      at += sizes[l];
    }
  }
  View view;
  // The levels are flattened: place i counts states through all levels, and the matrices below are
  // nq x nq.
  view.n = static_cast<unsigned>(nq);
  view.complex = H.QComplex != 0;
  for (unsigned i = 0; i < nq; ++i) {
    view.complex = view.complex || basis[0][i].QComplex != 0;
    if (Usable(basis[0][i])) {
      view.used.push_back(i);
      view.qUsed.push_back(basis[0][i]);
    }
  }
  for (unsigned b = 0; b < NBath; ++b) view.complex = view.complex || V[b].QComplex != 0;
  E->Ni = NBath;
  E->Nj = view.n;
  E->IsComplex = 0;
  if (NBath > 0 && view.n > 0 && InitCompactMatrix(E) != 0)
    return Failure(1, "InitCompactMatrix failed for HB in %s\n", who);
  *couplings = static_cast<CompactMatrixType*>(std::calloc(NBath > 0 ? NBath : 1, sizeof(CompactMatrixType)));
  // At least one element is requested even without baths, so null means a failed allocation and
  // not an empty request.
  if (*couplings == nullptr) {
    FreeCompactMatrix(E);
    return Failure(1, "calloc failed in %s\n", kDyson);
  }
  for (unsigned b = 0; b < NBath; ++b) (*couplings)[b] = CompactMatrixType{};
  // Undoes the energies and the couplings of all baths, including those already finished. chain
  // and basis are left filled and remain with the caller.
  const auto fail = [&](int code) {
    for (unsigned b = 0; b < NBath; ++b) FreeCompactMatrix(&(*couplings)[b]);
    std::free(*couplings);
    *couplings = nullptr;
    FreeCompactMatrix(E);
    return code;
  };
  for (unsigned b = 0; b < NBath && view.n > 0; ++b) {
    MatrixType S{}, HV{}, HBV{}, C{};
    int status = FactorMatrix(view, {&V[b], &V[b]}, "DN", &S);
    if (status == 0) status = FactorMatrix(view, {&V[b], &H, &V[b]}, "DNN", &HV);
    // A missing or empty bath operator adds nothing, so its product is skipped; otherwise HV
    // becomes V^+ (H + HB) V by linearity.
    if (status == 0 && HB != nullptr && HB[b].MaxLength > 0) {
      status = FactorMatrix(view, {&V[b], &HB[b], &V[b]}, "DNN", &HBV);
      if (status == 0) status = MatrixAdd(&HV, HBV, 1.0, 0.0);
    }
    std::vector<double> energies(view.n);
    if (status == 0) status = CoupledEigenstates(HV, S, energies.data(), &C, nullptr);
    if (status == 0) status = MatrixToCompactMatrix(&C, &(*couplings)[b]);
    // Row b starts at b * n in the flat array: with n = 5, energy 2 of bath 1 goes to index 7.
    if (status == 0)
      for (unsigned s = 0; s < view.n; ++s) static_cast<double*>(E->Data)[b * view.n + s] = energies[s];
    for (MatrixType* m : {&S, &HV, &HBV, &C}) FreeMatrix(m);
    if (status != 0) return fail(1);
  }
  return 0;
}
}  // namespace

int LanczosBlockTriDiagonalizeDysonHABandHBRestricted(OperatorType H, WaveFunctionType* psi,
                                                      DeterminantRestrictionType R, double Epsilon,
                                                      const OperatorType* V, const OperatorType* HB,
                                                      unsigned NBath, BlockTriDiagonalMatrixType* chain,
                                                      WaveFunctionType** basis, unsigned* sizes,
                                                      CompactMatrixType* extra, CompactMatrixType** couplings,
                                                      CompactMatrixType* E) {
  // There is no single result chain to release in the block form, hence the null.
  return Guarded(nullptr, [&] {
    return BlockBody(H, psi, R, Epsilon, V, HB, NBath, chain, basis, sizes, extra, couplings, E);
  });
}
