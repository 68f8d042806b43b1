// Chain, star and pole conversions through eigen-decompositions and Lanczos recursions.
#include "greens/GreensConversions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Failure.h"
#include "greens/GreensEigen.h"
#include "greens/GreensLanczos.h"

namespace {

// Converts Green's functions between chain, star, pole list and dense matrix. Chains and stars
// become poles by diagonalisation, with the weights read off the first component of each
// eigenvector. Poles become a chain by hanging them as a bath on an extra level, tridiagonalising
// that star and dropping the level again; a chain becomes a star by diagonalising the sites behind
// the first. The occupation and chemical potential routines build on these pole lists or on the
// eigenvectors directly.
void CopyName(char* dst, const char* src) {
  std::memcpy(dst, src, 255);
  dst[255] = '\0';
}

// Pole j gets the weight (b0 V[j][0])^2, the overlap of eigenvector j with the first site;
// one pole per row of V, which is freed.
void WeightsFromFirstColumn(ListOfPoles* P, MatrixType* V, double b0) {
  P->N = V->Ni;
  for (uint32_t j = 0; j < V->Ni; ++j) {
    // Squaring makes the eigenvector's sign irrelevant and the weight non-negative. With
    // orthonormal eigenvectors the weights add up to b0^2.
    const double c = b0 * V->Re[j][0];
    P->b[j] = c * c;
  }
  FreeMatrix(V);
}

// Drops the first level of a chain made from the star of the poles: the impurity (the
// constant part) becomes a[0] and the hybridisation norm b[0].
void DropFirstLevel(TriDiagonalMatrixType* T) {
  if (T->N <= 1) {
    // Only the extra level was there, so what remains is a chain without sites, its constant part
    // alone.
    T->a[0] = T->a[1];
    T->N = 0;
    return;
  }
  for (uint32_t i = 0; i + 1 < T->N; ++i) {
    T->a[i] = T->a[i + 1];
    T->b[i] = T->b[i + 1];
  }
  // There is one more energy than there are couplings, so the last one moves outside the loop.
  T->a[T->N - 1] = T->a[T->N];
  T->N -= 1;
}

// Poles at 1 and 3 of weight 0.5 with P.a0 = 5 give, in the orthogonal form, the star a = (0, 5,
// 1, 3), b = (1, 0.7071, 0.7071). For n = 2 it becomes the chain a = (0, 5, 2, 2), b = (1, 1, 1),
// and dropping the first level leaves a = (5, 2, 2), b = (1, 1).
int PolesToChain(const ListOfPoles& P, TriDiagonalMatrixType* T, unsigned n, bool orthogonal) {
  if (P.N > 0 && (P.a == nullptr || P.b == nullptr))
    return Failure(1, "ListOfPolesToTridiagonalMatrix called with a list that holds no poles\n");
  // Both n + 1 and P.N + 1 are formed below and would wrap to 0.
  if (n == UINT32_MAX || P.N == UINT32_MAX)
    return Failure(1, "ListOfPolesToTridiagonalMatrix: too many levels asked for\n");
  // The couplings are the square roots of the weights: a negative weight has none that keeps G.
  uint32_t pole = 0;
  if (ListOfPolesHasNegativeWeight(P, &pole))
    return Failure(1,
                   "ListOfPolesToTridiagonalMatrix: pole %u (energy %g) has the %s weight %g; a chain or "
                   "a star needs positive weights\n",
                   pole, P.a[pole], RefusedWeightKind(P.b[pole]), P.b[pole]);
  AndersonMatrixType S;
  S.N = P.N + 1;
  if (InitAndersonMatrix(&S) != 0)
    return Failure(1, "InitAndersonMatrix failed in ListOfPolesToTridiagonalMatrix\n;");
  S.a[0] = 0;
  // The non-orthogonal form puts the extra level at 0, so its chain ends with constant part 0
  // instead of P.a0.
  S.a[1] = orthogonal ? P.a0 : 0.0;
  S.b[0] = 1.0;
  for (uint32_t j = 1; j <= P.N; ++j) {
    S.a[j + 1] = P.a[j - 1];
    S.b[j] = std::sqrt(std::fabs(P.b[j - 1]));
  }
  // One step more than asked for, because DropFirstLevel takes one site away again.
  const int status = orthogonal ? AndersonMatrixToTriDiagonalMatrix(S, T, n + 1)
                                : AndersonMatrixToTriDiagonalMatrixNonOrthogonal(S, T, n + 1);
  FreeAndersonMatrix(&S);
  if (status != 0)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrix failed in ListOfPolesToTridiagonalMatrix\n");
  DropFirstLevel(T);
  T->mu = 0;
  return 0;
}

int ChainToStar(const TriDiagonalMatrixType& T, MatrixType* U, AndersonMatrixType* A) {
  const char* who = "TriDiagonalMatrixToAndersonMatrix";
  if (T.N == 0 || T.a == nullptr)
    return Failure(1, "%s called with a chain of no sites: a star needs an impurity level\n", who);
  const uint32_t N = T.N;
  // U is optional. It starts as the identity because the impurity, row 0, is the same in chain and
  // star; the rows after it receive the bath levels expressed in chain sites.
  if (U != nullptr) {
    U->Ni = U->Nj = N;
    U->IsComplex = 0;
    if (InitIdentityMatrix(U) != 0)
      return Failure(1, "InitIdentityMatrix failed in TriDiagonalMatrixToAndersonMatrixPlusT\n");
    std::snprintf(U->Name, sizeof U->Name, "T_Matrix");
  }
  A->N = N;
  if (InitAndersonMatrix(A) != 0) {
    if (U != nullptr) FreeMatrix(U);
    return Failure(1, "InitAndersonMatrix failed in TriDiagonalMatrixToAndersonMatrix\n");
  }
  A->a[0] = T.a[0];
  A->b[0] = T.b[0];
  A->mu = T.mu;
  // One or two sites already form a star, so nothing is diagonalised: b[1] keeps its sign and U
  // stays the identity.
  if (N <= 2) {
    if (N == 2) {
      A->a[1] = T.a[1];
      A->b[1] = T.b[1];
    }
    A->a[N] = T.a[N];
    return 0;
  }
  A->a[1] = T.a[1];
  TriDiagonalMatrixType part;
  MatrixType Z;
  if (TriDiagonalMatrixPart(&part, T, 2, N) != 0) {
    FreeAndersonMatrix(A);
    if (U != nullptr) FreeMatrix(U);
    return Failure(1, "TriDiagonalMatrixPart failed in TriDiagonalMatrixToAndersonMatrix\n");
  }
  // The eigenvalues go straight into a[2..N], where the star keeps its N - 1 bath energies.
  const int status = TriDiagonalMatrixToEigensystem(part, &Z, A->a + 2);
  FreeTriDiagonalMatrix(&part);
  if (status != 0) {
    FreeAndersonMatrix(A);
    if (U != nullptr) FreeMatrix(U);
    return Failure(1, "TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixToAndersonMatrix\n");
  }
  for (uint32_t k = 0; k + 1 < N; ++k) {
    // Only the first site of the part touches the impurity, so a level couples with b[1] times its
    // share of that site. Two such sites at energy 0 coupled by 1, with b[1] = 2, give levels at
    // -1 and 1, each with coupling 1.4142.
    const double c = T.b[1] * Z.Re[k][0];
    A->b[k + 1] = std::fabs(c);
    if (U != nullptr) {
      // The sign removed from the coupling moves into the eigenvector, so that U and the star
      // agree.
      const double s = c > 0 ? 1.0 : (c < 0 ? -1.0 : 0.0);
      for (uint32_t l = 0; l + 1 < N; ++l) U->Re[k + 1][l + 1] = s * Z.Re[k][l];
    }
  }
  FreeMatrix(&Z);
  return 0;
}

}  // namespace

int AndersonMatrixToMatrix(AndersonMatrixType A, MatrixType* M) {
  if (A.N == 0 || A.a == nullptr)
    return Failure(1, "AndersonMatrixToMatrix called with a star of no levels\n");
  M->Ni = M->Nj = A.N;
  M->IsComplex = 0;
  if (InitMatrix(M) != 0) return Failure(1, "Could not initiallize Matrix in AndersonMatrixToMatrix\n");
  CopyName(M->Name, A.name);
  // Only the diagonal and the first row and column are written; the other elements rely on
  // InitMatrix delivering zeros.
  for (uint32_t i = 0; i < A.N; ++i) M->Re[i][i] = A.a[i + 1];
  for (uint32_t k = 1; k < A.N; ++k) M->Re[0][k] = M->Re[k][0] = A.b[k];
  return 0;
}

int TriDiagonalMatrixToMatrix(TriDiagonalMatrixType T, MatrixType* M) {
  if (T.N == 0 || T.a == nullptr)
    return Failure(1, "TriDiagonalMatrixToMatrix called with a chain of no sites\n");
  M->Ni = M->Nj = T.N;
  M->IsComplex = 0;
  if (InitMatrix(M) != 0) return Failure(1, "InitMatrix failed in TriDiagonalMatrixToMatrix\n");
  M->ConstantPart = T.a[0];
  M->Weight = T.b[0];
  for (uint32_t i = 1; i < T.N; ++i) {
    M->Re[i - 1][i - 1] = T.a[i];
    M->Re[i][i - 1] = M->Re[i - 1][i] = T.b[i];
  }
  M->Re[T.N - 1][T.N - 1] = T.a[T.N];
  return 0;
}

int TriDiagonalMatrixToListOfPoles(TriDiagonalMatrixType T, ListOfPoles* P) {
  if (T.a == nullptr)
    return Failure(1, "TriDiagonalMatrixToListOfPoles called with a chain that holds nothing\n");
  if (T.N == 0) {
    // No sites: the Green's function is its constant part alone.
    P->N = 0;
    // DifferenceGreensFunctionTriDiagonalRepresentation gets here with the tail of a one-site
    // chain. PolesToChain accepts null arrays as long as N is 0.
    P->a = P->b = nullptr;
  } else {
    P->N = T.N;
    if (InitListOfPoles(P) != 0)
      return Failure(1, "InitListOfPoles failed in TriDiagonalMatrixToListOfPoles\n");
    MatrixType Z;
    if (TriDiagonalMatrixToEigensystem(T, &Z, P->a) != 0) {
      FreeListOfPoles(P);
      return Failure(1, "TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixToListOfPoles\n");
    }
    WeightsFromFirstColumn(P, &Z, T.b[0]);
  }
  P->a0 = T.a[0];
  P->mu = T.mu;
  CopyName(P->name, T.name);
  return 0;
}

int AndersonMatrixToListOfPoles(AndersonMatrixType A, ListOfPoles* P) {
  if (A.N == 0 || A.a == nullptr)
    return Failure(1, "AndersonMatrixToListOfPoles called with a star of no levels\n");
  P->N = A.N;
  if (InitListOfPoles(P) != 0)
    return Failure(1, "InitListOfPoles failed in TriDiagonalMatrixToListOfPoles\n");
  MatrixType V;
  if (AndersonMatrixToEigensystem(A, &V, P->a) != 0) {
    FreeListOfPoles(P);
    return Failure(1, "AndersonMatrixToEigensystem failed in TriDiagonalMatrixToListOfPoles\n");
  }
  WeightsFromFirstColumn(P, &V, A.b[0]);
  // The constant part belongs to G as much as the poles do.
  P->a0 = A.a[0];
  P->mu = A.mu;
  CopyName(P->name, A.name);
  return 0;
}

int AndersonMatrixInverseToListOfPoles(AndersonMatrixType A, ListOfPoles* P) {
  if (A.N == 0 || A.a == nullptr)
    return Failure(1, "AndersonMatrixInverseToListOfPoles called with a star of no levels\n");
  P->N = A.N - 1;
  if (InitListOfPoles(P) != 0)
    return Failure(1, "InitListOfPoles failed in AndersonMatrixInverseToListOfPoles\n");
  // For a star with a[0] = 0 and b[0] = 1 this list is z - 1/G(z), read off without diagonalising:
  // the impurity energy is the constant part and each bath level a pole of weight b_k^2. An
  // impurity without bath gives no poles.
  P->a0 = A.a[1];
  for (uint32_t k = 1; k < A.N; ++k) {
    P->a[k - 1] = A.a[k + 1];
    P->b[k - 1] = A.b[k] * A.b[k];
  }
  return 0;
}

int ListOfPolesToTridiagonalMatrix(ListOfPoles P, TriDiagonalMatrixType* T, unsigned n) {
  return PolesToChain(P, T, n, true);
}

int ListOfPolesToTridiagonalMatrixNonOrthogonal(ListOfPoles P, TriDiagonalMatrixType* T, unsigned n) {
  return PolesToChain(P, T, n, false);
}

int ListOfPolesToAndersonMatrix(ListOfPoles P, AndersonMatrixType* A) {
  TriDiagonalMatrixType Q;
  if (ListOfPolesToTridiagonalMatrix(P, &Q, P.N) != 0)
    return Failure(1, "ListOfPolesToTridiagonalMatrix failed in ListOfPolesToAndersonMatrix\n");
  const int status = TriDiagonalMatrixToAndersonMatrix(Q, A);
  FreeTriDiagonalMatrix(&Q);
  if (status != 0)
    return Failure(1, "TriDiagonalMatrixToAndersonMatrix failed in ListOfPolesToAndersonMatrix\n");
  // PolesToChain sets the chain's mu to 0, so the value of the list is put back here.
  A->mu = P.mu;
  return 0;
}

int TriDiagonalMatrixToAndersonMatrix(TriDiagonalMatrixType T, AndersonMatrixType* A) {
  return ChainToStar(T, nullptr, A);
}

int TriDiagonalMatrixToAndersonMatrixPlusT(TriDiagonalMatrixType T, MatrixType* U, AndersonMatrixType* A) {
  return ChainToStar(T, U, A);
}

int CalculateImpurityOccupationAndersonMatrix(AndersonMatrixType A, double* n) {
  ListOfPoles P;
  if (AndersonMatrixToListOfPoles(A, &P) != 0) {
    *n = 0;
    return Failure(1, "AndersonMatrixToListOfPoles failed in CalculateImpurityOccupationAndersonMatrix\n");
  }
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) {
    // A pole exactly at mu counts half. The weights include b[0]^2, so n cannot exceed that total.
    if (P.a[j] < P.mu)
      s += P.b[j];
    else if (P.a[j] == P.mu)
      s += 0.5 * P.b[j];
  }
  *n = s;
  FreeListOfPoles(&P);
  return 0;
}

int TriDiagonalMatrixFindOnsiteOccupation(TriDiagonalMatrixType T, double* n) {
  // At least one element, because data() of an empty vector may be null.
  std::vector<double> e(T.N > 0 ? T.N : 1);
  MatrixType Z;
  if (TriDiagonalMatrixToEigensystem(T, &Z, e.data()) != 0) {
    *n = 0;
    return Failure(1, "TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixFindOnsiteOccupation\n");
  }
  double s = 0;
  // Unlike in CalculateImpurityOccupationAndersonMatrix, a level at mu counts in full and b[0]^2
  // is left out. A single site at mu with b[0]^2 = 0.4 gives 1 here and 0.2 there.
  for (uint32_t j = 0; j < T.N; ++j)
    if (e[j] <= T.mu) s += Z.Re[j][0] * Z.Re[j][0];
  *n = s;
  FreeMatrix(&Z);
  return 0;
}

int AndersonMatrixCalculateChemicalPotential(AndersonMatrixType A, double occ, double* mu) {
  ListOfPoles P;
  if (AndersonMatrixToListOfPoles(A, &P) != 0)
    return Failure(1, "AndersonMatrixToListOfPoles failed in AndersonMatrixCalculateChemicalPotential\n");
  const int status = ListOfPolesCalculateChemicalPotential(P, occ, mu);
  // Released before the status is examined, so neither way out leaves the list behind.
  FreeListOfPoles(&P);
  if (status != 0)
    return Failure(
        1, "ListOfPolesCalculateChemicalPotential failed in AndersonMatrixCalculateChemicalPotential\n");
  return 0;
}
