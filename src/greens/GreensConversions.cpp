// Chain, star and pole conversions through eigen-decompositions and Lanczos recursions.
#include "greens/GreensConversions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "greens/GreensEigen.h"
#include "greens/GreensLanczos.h"

namespace {

void CopyName(char* dst, const char* src) {
  std::memcpy(dst, src, 255);
  dst[255] = '\0';
}

int Fail(const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  return 1;
}

// Pole j gets the weight (b0 V[j][0])^2, the overlap of eigenvector j with the first site;
// one pole per row of V, which is freed.
void WeightsFromFirstColumn(ListOfPoles* P, MatrixType* V, double b0) {
  P->N = V->Ni;
  for (uint32_t j = 0; j < V->Ni; ++j) {
    const double c = b0 * V->Re[j][0];
    P->b[j] = c * c;
  }
  FreeMatrix(V);
}

// Drops the first level of a chain made from the star of the poles: the impurity (the
// constant part) becomes a[0] and the hybridisation norm b[0].
void DropFirstLevel(TriDiagonalMatrixType* T) {
  if (T->N <= 1) {
    T->a[0] = T->a[1];
    T->N = 0;
    return;
  }
  for (uint32_t i = 0; i + 1 < T->N; ++i) {
    T->a[i] = T->a[i + 1];
    T->b[i] = T->b[i + 1];
  }
  T->a[T->N - 1] = T->a[T->N];
  T->N -= 1;
}

int PolesToChain(const ListOfPoles& P, TriDiagonalMatrixType* T, unsigned n, bool orthogonal) {
  if (P.N > 0 && (P.a == nullptr || P.b == nullptr))
    return Fail("ListOfPolesToTridiagonalMatrix called with a list that holds no poles");
  if (n == UINT32_MAX || P.N == UINT32_MAX)
    return Fail("ListOfPolesToTridiagonalMatrix: too many levels asked for");
  AndersonMatrixType S;
  S.N = P.N + 1;
  if (InitAndersonMatrix(&S) != 0) {
    std::printf("InitAndersonMatrix failed in ListOfPolesToTridiagonalMatrix\n;");
    std::fflush(stdout);
    return 1;
  }
  S.a[0] = 0;
  S.a[1] = orthogonal ? P.a0 : 0.0;
  S.b[0] = 1.0;
  for (uint32_t j = 1; j <= P.N; ++j) {
    S.a[j + 1] = P.a[j - 1];
    S.b[j] = std::sqrt(std::fabs(P.b[j - 1]));
  }
  const int status = orthogonal ? AndersonMatrixToTriDiagonalMatrix(S, T, n + 1)
                                : AndersonMatrixToTriDiagonalMatrixNonOrthogonal(S, T, n + 1);
  FreeAndersonMatrix(&S);
  if (status != 0) return Fail("AndersonMatrixToTriDiagonalMatrix failed in ListOfPolesToTridiagonalMatrix");
  DropFirstLevel(T);
  T->mu = 0;
  return 0;
}

int ChainToStar(const TriDiagonalMatrixType& T, MatrixType* U, AndersonMatrixType* A) {
  const char* who = "TriDiagonalMatrixToAndersonMatrix";
  if (T.N == 0 || T.a == nullptr) {
    std::printf("%s called with a chain of no sites: a star needs an impurity level\n", who);
    std::fflush(stdout);
    return 1;
  }
  const uint32_t N = T.N;
  if (U != nullptr) {
    U->Ni = U->Nj = N;
    U->IsComplex = 0;
    if (InitIdentityMatrix(U) != 0)
      return Fail("InitIdentityMatrix failed in TriDiagonalMatrixToAndersonMatrixPlusT");
    std::snprintf(U->Name, sizeof U->Name, "T_Matrix");
  }
  A->N = N;
  if (InitAndersonMatrix(A) != 0) {
    if (U != nullptr) FreeMatrix(U);
    return Fail("InitAndersonMatrix failed in TriDiagonalMatrixToAndersonMatrix");
  }
  A->a[0] = T.a[0];
  A->b[0] = T.b[0];
  A->mu = T.mu;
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
    return Fail("TriDiagonalMatrixPart failed in TriDiagonalMatrixToAndersonMatrix");
  }
  const int status = TriDiagonalMatrixToEigensystem(part, &Z, A->a + 2);
  FreeTriDiagonalMatrix(&part);
  if (status != 0) {
    FreeAndersonMatrix(A);
    if (U != nullptr) FreeMatrix(U);
    return Fail("TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixToAndersonMatrix");
  }
  for (uint32_t k = 0; k + 1 < N; ++k) {
    const double c = T.b[1] * Z.Re[k][0];
    A->b[k + 1] = std::fabs(c);
    if (U != nullptr) {
      const double s = c > 0 ? 1.0 : (c < 0 ? -1.0 : 0.0);
      for (uint32_t l = 0; l + 1 < N; ++l) U->Re[k + 1][l + 1] = s * Z.Re[k][l];
    }
  }
  FreeMatrix(&Z);
  return 0;
}

}  // namespace

int AndersonMatrixToMatrix(AndersonMatrixType A, MatrixType* M) {
  if (A.N == 0 || A.a == nullptr) return Fail("AndersonMatrixToMatrix called with a star of no levels");
  M->Ni = M->Nj = A.N;
  M->IsComplex = 0;
  if (InitMatrix(M) != 0) return Fail("Could not initiallize Matrix in AndersonMatrixToMatrix");
  CopyName(M->Name, A.name);
  for (uint32_t i = 0; i < A.N; ++i) M->Re[i][i] = A.a[i + 1];
  for (uint32_t k = 1; k < A.N; ++k) M->Re[0][k] = M->Re[k][0] = A.b[k];
  return 0;
}

int TriDiagonalMatrixToMatrix(TriDiagonalMatrixType T, MatrixType* M) {
  if (T.N == 0 || T.a == nullptr) return Fail("TriDiagonalMatrixToMatrix called with a chain of no sites");
  M->Ni = M->Nj = T.N;
  M->IsComplex = 0;
  if (InitMatrix(M) != 0) return Fail("InitMatrix failed in TriDiagonalMatrixToMatrix");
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
  if (T.a == nullptr) return Fail("TriDiagonalMatrixToListOfPoles called with a chain that holds nothing");
  if (T.N == 0) {
    // No sites: the Green's function is its constant part alone.
    P->N = 0;
    P->a = P->b = nullptr;
  } else {
    P->N = T.N;
    if (InitListOfPoles(P) != 0) return Fail("InitListOfPoles failed in TriDiagonalMatrixToListOfPoles");
    MatrixType Z;
    if (TriDiagonalMatrixToEigensystem(T, &Z, P->a) != 0) {
      FreeListOfPoles(P);
      return Fail("TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixToListOfPoles");
    }
    WeightsFromFirstColumn(P, &Z, T.b[0]);
  }
  P->a0 = T.a[0];
  P->mu = T.mu;
  CopyName(P->name, T.name);
  return 0;
}

int AndersonMatrixToListOfPoles(AndersonMatrixType A, ListOfPoles* P) {
  if (A.N == 0 || A.a == nullptr) return Fail("AndersonMatrixToListOfPoles called with a star of no levels");
  P->N = A.N;
  if (InitListOfPoles(P) != 0) return Fail("InitListOfPoles failed in TriDiagonalMatrixToListOfPoles");
  MatrixType V;
  if (AndersonMatrixToEigensystem(A, &V, P->a) != 0) {
    FreeListOfPoles(P);
    return Fail("AndersonMatrixToEigensystem failed in TriDiagonalMatrixToListOfPoles");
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
    return Fail("AndersonMatrixInverseToListOfPoles called with a star of no levels");
  P->N = A.N - 1;
  if (InitListOfPoles(P) != 0) return Fail("InitListOfPoles failed in AndersonMatrixInverseToListOfPoles");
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
    return Fail("ListOfPolesToTridiagonalMatrix failed in ListOfPolesToAndersonMatrix");
  const int status = TriDiagonalMatrixToAndersonMatrix(Q, A);
  FreeTriDiagonalMatrix(&Q);
  if (status != 0) return Fail("TriDiagonalMatrixToAndersonMatrix failed in ListOfPolesToAndersonMatrix");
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
    return Fail("AndersonMatrixToListOfPoles failed in CalculateImpurityOccupationAndersonMatrix");
  }
  double s = 0;
  for (uint32_t j = 0; j < P.N; ++j) {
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
  std::vector<double> e(T.N > 0 ? T.N : 1);
  MatrixType Z;
  if (TriDiagonalMatrixToEigensystem(T, &Z, e.data()) != 0) {
    *n = 0;
    return Fail("TriDiagonalMatrixToEigensystem failed in TriDiagonalMatrixFindOnsiteOccupation");
  }
  double s = 0;
  for (uint32_t j = 0; j < T.N; ++j)
    if (e[j] <= T.mu) s += Z.Re[j][0] * Z.Re[j][0];
  *n = s;
  FreeMatrix(&Z);
  return 0;
}

int AndersonMatrixCalculateChemicalPotential(AndersonMatrixType A, double occ, double* mu) {
  ListOfPoles P;
  if (AndersonMatrixToListOfPoles(A, &P) != 0)
    return Fail("AndersonMatrixToListOfPoles failed in AndersonMatrixCalculateChemicalPotential");
  const int status = ListOfPolesCalculateChemicalPotential(P, occ, mu);
  FreeListOfPoles(&P);
  if (status != 0)
    return Fail("ListOfPolesCalculateChemicalPotential failed in AndersonMatrixCalculateChemicalPotential");
  return 0;
}
