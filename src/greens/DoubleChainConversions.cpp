// Splits of stars, chains and pole lists at a Fermi energy into double and bonding/antibonding
// chains, through Lanczos runs on the partial stars and the eigenstates of the star.
#include "greens/DoubleChainConversions.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Failure.h"
#include "core/MatrixAlgebra.h"
#include "core/Owned.h"
#include "core/SpecialFunctions.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEigen.h"
#include "greens/GreensLanczos.h"
#include "greens/PoleReduction.h"

namespace {

// Limits for the star split below: kEps scales the distance of a dummy level from the window,
// kDmin keeps the window's divisor nonzero when Delta is 0, and couplings up to kTiny, a hundred
// times kDmin, count as no coupling at all.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kDmin = 2.2250738585072014e-308;
constexpr double kTiny = 2.2250738585072014e-306;

using Chain = Owned<TriDiagonalMatrixType, FreeHeldTriDiagonalMatrix>;
using Star = Owned<AndersonMatrixType, FreeAndersonMatrix>;
using Poles = Owned<ListOfPoles, FreeListOfPoles>;
using Dense = Owned<MatrixType, FreeMatrix>;

// The destination must be one of the 256-byte name fields; a longer source is cut and still ends
// in a null byte.
void CopyName(char* dst, const char* src) {
  std::snprintf(dst, 256, "%s", src);
}

// A partial star: the impurity of the source and the bath levels appended to it, with the source
// site each level came from (0 for none).
struct PartialStar {
  Star star;
  // Indexed by the level's site in this partial star. 0 can stand for "none" because site 0 of the
  // source is the impurity, which is never appended.
  std::vector<uint32_t> map;

  // S.N counts the impurity plus the levels so far, so the new level's coupling is b[N] and its
  // energy a[N + 1]: the first level appended after the impurity fills b[1] and a[2]. Nothing
  // grows here; the arrays and the map must already have room.
  void Append(double e, double h, uint32_t site) {
    AndersonMatrixType& S = *star;
    S.a[S.N + 1] = e;
    S.b[S.N] = h;
    map[S.N] = site;
    S.N += 1;
  }
};

// Each chain of D is its Lanczos chain moved one site inwards, so that its a[0] is the impurity
// level and its b[0] the square root of that side's hybridisation weight.
void MoveInwards(TriDiagonalMatrixType* d, const TriDiagonalMatrixType& c) {
  // c must have one site more than d. For d->N = 2, a[0..2] come from c.a[1..3] and b[0..1] from
  // c.b[1..2]. c.a[0] and c.b[0] are dropped, since the double chain keeps its constant part and
  // weight in its own a0 and b0.
  for (uint32_t i = 1; i <= d->N; ++i) {
    d->a[i - 1] = c.a[i];
    d->b[i - 1] = c.b[i];
  }
  d->a[d->N] = c.a[d->N + 1];
}

// Rows of L beyond its first, mapped to the source sites of the partial star's bath levels,
// starting at row offset + 1 of T. A dummy level has no source site.
void PlaceRows(MatrixType* T, const MatrixType& L, const PartialStar& P, uint32_t offset) {
  // Row 0 is skipped because both partial stars share the impurity, whose row the caller writes
  // once. A level split between the two stars gets entries in its one column from both calls, in
  // different rows. Entries not written here keep what InitMatrix left.
  for (uint32_t r = 1; r < L.Ni; ++r)
    for (uint32_t c = 1; c < P.star->N; ++c)
      if (P.map[c] != 0) T->Re[r + offset][P.map[c]] = L.Re[r][c];
}

// A side without weight: two decoupled levels below the spectrum of the other side x. A chain of
// one site has no b[1]; its second coupling counts as 0.
int DummyChain(TriDiagonalMatrixType* d, const TriDiagonalMatrixType& x, const char* who) {
  // The length has to be set before InitTriDiagonalMatrix, which allocates for it. With x.a[1] = 1
  // and x.b[1] = 0.5 both levels land just below -2; the small extra offset keeps them below 0
  // even when both values are 0. b[0] = 0 gives this side no share in the bonding orbital.
  d->N = 2;
  if (InitTriDiagonalMatrix(d) != 0) return Failure(1, "InitTriDiagonalMatrix failed in %s\n", who);
  const double b1 = x.N >= 2 ? x.b[1] : 0.0;
  const double e = -std::fabs(x.a[1]) - 2 * std::fabs(b1) - 2.220446049250313e-14;
  d->a[0] = 0;
  d->b[0] = 0;
  d->a[1] = d->a[2] = e;
  d->b[1] = 0;
  return 0;
}

// Hands the two chains to B, sets the bonding/antibonding values from them and moves the
// constant part out of the chains into B.a0 alone. On failure B owns nothing.
int FinishBA(BADoubleTriDiagonalMatrixType* B, Chain* val, Chain* con, const char* who) {
  // Ownership leaves the two holders before the values are computed, so the failure path has to
  // free the chains through B. Chains that B held on entry would be overwritten here, so B must
  // come in without any.
  B->val = val->release();
  B->con = con->release();
  if (SetBADoubleTriDiagonalMatrixConVal(B) != 0) {
    FreeTriDiagonalMatrix(&B->val);
    FreeTriDiagonalMatrix(&B->con);
    return Failure(1, "SetBADoubleTriDiagonalMatrixConVal failed in %s\n", who);
  }
  // Cleared only after the values have been set, so that a constant the chains carry is not added
  // again to B.a0 when the Green's function is evaluated.
  B->val.a[0] = 0;
  B->con.a[0] = 0;
  return 0;
}

// Occupation assigns each eigenstate wholly to one side of A.mu. Old makes the same assignment by
// way of the antibonding combination. Temperature shares every eigenstate between both sides by
// its Fermi factor.
enum class Split { Occupation, Old, Temperature };

// Diagonalises the star with its impurity level shifted, takes the impurity occupation n from the
// eigenstates, and builds one chain from the impurity's occupied part and one from its empty part.
// *occ is 0 until n is known, so an early failure leaves 0 there; it refers to the shifted star.
int StarToBAByOccupation(const AndersonMatrixType& A, double shift, double temperature, Split form,
                         BADoubleTriDiagonalMatrixType* B, double* occ) {
  const char* who = "AndersonMatrixToBADoubleTriDiagonalMatrix";
  *occ = 0;
  if (A.N == 0)
    return Failure(1, "AndersonMatrixToBADoubleTriDiagonalMatrix called with a matrix of size 0\n");
  if (A.a == nullptr || A.b == nullptr)
    return Failure(1, "%s called with a star that holds no levels\n", who);
  Dense V;
  // Room for the doubled eigenvalue list of the temperature form.
  std::vector<double> E(2 * static_cast<size_t>(A.N));
  if (AndersonMatrixToEigensystemOnsiteShift(A, shift, V.get(), E.data()) != 0)
    return Failure(1, "AndersonMatrixToEigensystemOnsiteShift failed in %s\n", who);
  const uint32_t m = V->Ni;
  double** Z = V->Re;
  // Row j is eigenstate j and column 0 its impurity component. An eigenvector's sign is arbitrary,
  // so the whole row is flipped where needed to make that component nonnegative; n uses its square
  // and does not change.
  for (uint32_t j = 0; j < m; ++j)
    if (Z[j][0] < 0)
      for (uint32_t c = 0; c < V->Nj; ++c) Z[j][c] = -Z[j][c];

  double n = 0;
  uint32_t occupied = 0;
  std::vector<double> f;
  if (form == Split::Temperature) {
    f.resize(m);
    for (uint32_t j = 0; j < m; ++j) {
      f[j] = FermiFunction(E[j], A.mu, temperature);
      n += Z[j][0] * Z[j][0] * f[j];
    }
  } else {
    // The scan stops at the first energy above A.mu, so it relies on ascending eigenvalues. A
    // state exactly at A.mu counts as occupied.
    while (occupied < m && E[occupied] <= A.mu) {
      n += Z[occupied][0] * Z[occupied][0];
      ++occupied;
    }
  }
  *occ = n;

  const bool warm = form == Split::Temperature;
  // Outside these bounds one side has practically no weight, and dividing by n or 1 - n further
  // down would blow up. They also catch a sum that rounding has pushed to 1 or beyond. The
  // Fermi-weighted sum gets a margin ten times wider.
  const double empty = warm ? 2.220446049250313e-15 : 2.220446049250313e-16;
  const double full = warm ? 0.9999999999999978 : 0.9999999999999998;
  Chain val;
  Chain con;
  const bool partial = n > empty && n < full;
  if (!partial) {
    // All weight on one side: that side is the unshifted star's chain.
    Chain* whole = n <= empty ? &con : &val;
    Chain* dummy = n <= empty ? &val : &con;
    if (AndersonMatrixToTriDiagonalMatrix(A, whole->get(), A.N) != 0)
      return Failure(1, "AndersonMatrixToTriDiagonalMatrix failed in %s\n", who);
    if (DummyChain(dummy->get(), **whole, who) != 0) return 1;
  } else {
    std::printf(
        "In AndersonMatrixToBADoubleTriDiagonalMatrix:\n Impurity occupation is %22.15E for shift %22.15E at "
        "chemical potential %22.15E\n",
        n, shift, A.mu);
    if (!warm && occupied == m)
      std::printf("no states found in conduction band; highest eigen-state has energy %22.15E\n", E[m - 1]);
    std::fflush(stdout);
    // The temperature form works on two copies of the spectrum: v lives on the first and c on the
    // second. The two start vectors are then orthogonal even though one eigenstate may contribute
    // to both.
    const uint32_t length = warm ? 2 * m : m;
    std::vector<double> v(length, 0.0);
    std::vector<double> c(length, 0.0);
    for (uint32_t j = 0; j < m; ++j) {
      const double z = Z[j][0];
      if (form == Split::Temperature) {
        // Only the first m energies came from the diagonalisation; the second copy is filled here.
        // The divisions by n and 1 - n give v and c unit length, because n is the sum of z^2 f and
        // the z^2 add up to 1.
        E[m + j] = E[j];
        v[j] = z * std::sqrt(f[j] / n);
        c[m + j] = z * std::sqrt((1 - f[j]) / (1 - n));
      } else if (form == Split::Old) {
        // u is the impurity's antibonding partner, and rotating z and u back gives the same
        // vectors as the Occupation form up to rounding. For n = 0.64 and an occupied state with z
        // = 0.4, u = 0.75 * 0.4 = 0.3, so v = 0.32 + 0.18 = 0.5, which is 0.4 / 0.8, and c = 0.24
        // - 0.24 = 0.
        const double u = j < occupied ? std::sqrt((1 - n) / n) * z : -std::sqrt(n / (1 - n)) * z;
        v[j] = std::sqrt(n) * z + std::sqrt(1 - n) * u;
        c[j] = std::sqrt(1 - n) * z - std::sqrt(n) * u;
      } else if (j < occupied) {
        v[j] = z / std::sqrt(n);
      } else {
        c[j] = z / std::sqrt(1 - n);
      }
    }
    if (EigenstateToTridiagonalMatrix(v.data(), E.data(), length, val.get()) != 0 ||
        EigenstateToTridiagonalMatrix(c.data(), E.data(), length, con.get()) != 0)
      return Failure(1, "EigenstateToTridiagonalMatrix failed in %s\n", who);
    // The first chain sites are the impurity's normalised occupied and empty parts, so these
    // weights make the bonding orbital the impurity itself: n = 0.64 gives 0.8 and 0.6, whose
    // squares add up to 1. The onsite shift therefore sits in acvB.
    val->b[0] = std::sqrt(n);
    con->b[0] = std::sqrt(1 - n);
  }
  B->a0 = A.a[0];
  B->mu = A.mu;
  B->b0 = A.b[0];
  B->Epsilon = 0;
  CopyName(B->name, A.name);
  if (FinishBA(B, &val, &con, who) != 0) return 1;
  // The chains are those of the shifted star; the bonding level is given back unshifted.
  if (partial) B->acvB -= shift;
  return 0;
}

// The star or chain forms through their pole lists.
int PolesOfSourceToBA(ListOfPoles* P, BADoubleTriDiagonalMatrixType* B, unsigned nval, unsigned ncon,
                      double mu, double Delta, const char* name, const char* who) {
  // Takes over the pole list and frees it whether or not the conversion worked, so callers must
  // not free it again. The name is written last because the conversion has already copied the
  // list's own name into B.
  const int status = ListOfPolesToBADoubleTridiagonalMatrix(*P, B, nval, ncon, mu, Delta);
  FreeListOfPoles(P);
  if (status != 0) return Failure(1, "ListOfPolesToBADoubleTridiagonalMatrix failed in %s\n", who);
  CopyName(B->name, name);
  return 0;
}

// mu and Delta set the split here; the star's own A.mu is not consulted.
int StarToBAThroughPoles(const AndersonMatrixType& A, BADoubleTriDiagonalMatrixType* B, unsigned nval,
                         unsigned ncon, double mu, double Delta, const char* name) {
  const char* who = "AndersonMatrixToBADoubleTriDiagonalMatrix";
  ListOfPoles P;
  if (AndersonMatrixToListOfPoles(A, &P) != 0)
    return Failure(1, "AndersonMatrixToListOfPoles failed in AndersonMatrixToBADoubleTriDiagonalMatrix\n");
  return PolesOfSourceToBA(&P, B, nval, ncon, mu, Delta, name, who);
}

// Peels the first site off the chain and splits only the rest at Ef. A null T selects the variant
// that does not return the transformation.
int ChainToSecond(const TriDiagonalMatrixType& Q, MatrixType* T, SecondDoubleTriDiagonalMatrixType* S,
                  double Ef, double Delta) {
  const char* who = "TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix";
  if (Q.N < 2)
    return Failure(
        1, "Help error in TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix catch not programmed yet\n");
  if (Q.a == nullptr || Q.b == nullptr) return Failure(1, "%s called with a chain that holds nothing\n", who);
  // Sites 2..N of Q, with site 1 as the constant part and its coupling to site 2 as the weight.
  TriDiagonalMatrixType R = Q;
  // R borrows Q's arrays one element in and owns nothing, so it must not be freed. R.a[0] is
  // Q.a[1] and R.b[0] is Q.b[1], exactly the places where a chain keeps its constant part and
  // weight.
  R.N = Q.N - 1;
  R.a = Q.a + 1;
  R.b = Q.b + 1;
  const int status = T != nullptr ? TriDiagonalMatrixToDoubleTriDiagonalMatrixPlusT(R, T, &S->Dt, Ef, Delta)
                                  : TriDiagonalMatrixToDoubleTriDiagonalMatrix(R, &S->Dt, Ef, Delta);
  if (status != 0) return Failure(1, "TriDiagonalMatrixToDoubleTriDiagonalMatrix failed in %s\n", who);
  S->a0 = Q.a[0];
  S->b0 = Q.b[0];
  S->Ef = Q.mu;
  return 0;
}

int NotAvailable() {
  return Failure(1, "\n\n\nTODO\n\n");
}

}  // namespace

// Sorts the bath levels into a valence and a conduction star around the same impurity, turns each
// into a chain by its own Lanczos run, and joins the two at the impurity. T gets one row per
// double-chain site and one column per star site.
int AndersonMatrixToDoubleTriDiagonalMatrixPlusT(AndersonMatrixType A, MatrixType* T,
                                                 DoubleTriDiagonalMatrixType* D, double Ef, double Delta) {
  const char* who = "AndersonMatrixToDoubleTriDiagonalMatrix";
  if (A.N < 2) return Failure(2, "Can't create a double tri diagonal matrix of a constant\n");
  if (A.a == nullptr || A.b == nullptr)
    return Failure(1, "%s called with a star that holds no levels\n", who);
  PartialStar V;
  PartialStar W;
  for (PartialStar* P : {&V, &W}) {
    // Space is reserved for the worst case, every bath level on one side, and then N drops to 1 so
    // that Append can count up from the impurity alone.
    P->star->N = A.N;
    if (InitAndersonMatrix(P->star.get()) != 0)
      return Failure(1, "InitAndersonMatrix failed in AndersonMatrixToDoubleTriDiagonalMatrix\n");
    P->star->N = 1;
    // Both stars run with constant 0 and weight 1; the real values of the source go straight into
    // D->a0 and D->b0 at the end.
    P->star->a[0] = 0;
    P->star->b[0] = 1.0;
    // Each star carries the full impurity level. Both chains then start with it in a[0], and the
    // central site's energy, half the sum of the two, is the level itself.
    P->star->a[1] = A.a[1];
    P->map.assign(A.N + 1, 0);
  }
  for (uint32_t k = 1; k < A.N; ++k) {
    const double e = A.a[k + 1];
    const double h = A.b[k];
    // A level without coupling does not act on the impurity. It enters neither star, and no entry
    // is written for its column of T.
    if (std::fabs(h) <= kTiny) continue;
    if (e < Ef - Delta) {
      V.Append(e, h, k);
    } else if (e > Ef + Delta) {
      W.Append(e, h, k);
    } else {
      // Shared: the squared coupling divided linearly across the window (clamped against the
      // rounding of e - Ef at its edges).
      const double x = (e - Ef) / (2 * Delta + kDmin);
      // With Ef = 0, Delta = 0.5 and e = 0.25, x is 0.25: the valence side gets h * sqrt(0.25) and
      // the conduction side h * sqrt(0.75), so the squares still add up to h^2. With Delta = 0
      // only a level exactly at Ef comes here, and it is halved.
      V.Append(e, h * std::sqrt(std::fmax(0.0, 0.5 - x)), k);
      W.Append(e, h * std::sqrt(std::fmax(0.0, 0.5 + x)), k);
    }
  }
  const double margin = 10 * kEps * std::fabs(Ef);
  // A side that received no level gets one with zero coupling at the outer edge of the window.
  // Without it that chain would have length 0 after the impurity is taken off, which
  // InitDoubleTriDiagonalMatrix refuses. A.N >= 2 guarantees the room.
  if (V.star->N == 1) V.Append(Ef - Delta - margin, 0.0, 0);
  if (W.star->N == 1) W.Append(Ef + Delta + margin, 0.0, 0);

  Dense LV;
  Dense LW;
  Chain CV;
  Chain CW;
  if (AndersonMatrixToTriDiagonalMatrixPlusT(*V.star, LV.get(), CV.get(), V.star->N) != 0 ||
      AndersonMatrixToTriDiagonalMatrixPlusT(*W.star, LW.get(), CW.get(), W.star->N) != 0)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrixPlusT failed in %s\n", who);

  // Each Lanczos chain begins with the impurity, which the double chain holds as its central site
  // and not as part of either chain.
  D->val.N = CV->N - 1;
  D->con.N = CW->N - 1;
  if (InitDoubleTriDiagonalMatrix(D) != 0)
    return Failure(1, "InitDoubleTriDiagonalMatrix failed in %s\n", who);
  // The impurity is counted in both stars but has one row. Stars of 3 and 4 sites give 6 rows: row
  // 0 for the impurity, 1 and 2 for valence, 3 to 5 for conduction.
  T->Ni = V.star->N + W.star->N - 1;
  T->Nj = A.N;
  T->IsComplex = 0;
  if (InitMatrix(T) != 0) {
    // D's chains are already allocated at this point, and a failed call must not leave them with
    // the caller.
    FreeDoubleTriDiagonalMatrix(D);
    return Failure(1, "InitMatrix failed in %s\n", who);
  }
  // Row 0 is the impurity, then the valence chain's sites, then the conduction chain's.
  T->Re[0][0] = 1.0;
  PlaceRows(T, *LV, V, 0);
  PlaceRows(T, *LW, W, LV->Ni - 1);

  D->mu = Ef;
  D->Epsilon = Delta;
  D->a0 = A.a[0];
  D->b0 = A.b[0];
  MoveInwards(&D->val, *CV);
  MoveInwards(&D->con, *CW);
  return 0;
}

// The transformation is computed all the same and released when T goes out of scope.
int AndersonMatrixToDoubleTriDiagonalMatrix(AndersonMatrixType A, DoubleTriDiagonalMatrixType* D, double Ef,
                                            double Delta) {
  Dense T;
  if (AndersonMatrixToDoubleTriDiagonalMatrixPlusT(A, T.get(), D, Ef, Delta) != 0)
    return Failure(
        1,
        "AndersonMatrixToDoubleTriDiagonalMatrixPlusT failed in AndersonMatrixToDoubleTriDiagonalMatrix\n");
  return 0;
}

int AndersonMatrixToDoubleTriDiagonalMatrixNonOrthogonal(AndersonMatrixType, DoubleTriDiagonalMatrixType*,
                                                         double, double) {
  return Failure(1, "AndersonMatrixToDoubleTriDiagonalMatrixNonOrthogonal is not available\n");
}

// The chain is first turned into a star because the split sorts bath levels by energy, which a
// chain does not expose. The star is temporary and released on every return.
int TriDiagonalMatrixToDoubleTriDiagonalMatrix(TriDiagonalMatrixType Q, DoubleTriDiagonalMatrixType* D,
                                               double Ef, double Delta) {
  Star S;
  if (TriDiagonalMatrixToAndersonMatrix(Q, S.get()) != 0)
    return Failure(
        1, "TriDiagonalMatrixToAndersonMatrix failed in TriDiagonalMatrixToDoubleTriDiagonalMatrix\n");
  if (AndersonMatrixToDoubleTriDiagonalMatrix(*S, D, Ef, Delta) != 0)
    return Failure(
        1, "AndersonMatrixToDoubleTriDiagonalMatrix failed in TriDiagonalMatrixToDoubleTriDiagonalMatrix\n");
  return 0;
}

int TriDiagonalMatrixToDoubleTriDiagonalMatrixPlusT(TriDiagonalMatrixType Q, MatrixType* T,
                                                    DoubleTriDiagonalMatrixType* D, double Ef, double Delta) {
  Star S;
  Dense U;
  Dense T2;
  if (TriDiagonalMatrixToAndersonMatrixPlusT(Q, U.get(), S.get()) != 0)
    return Failure(
        1, "TriDiagonalMatrixToAndersonMatrix failed in TriDiagonalMatrixToDoubleTriDiagonalMatrix\n");
  if (AndersonMatrixToDoubleTriDiagonalMatrixPlusT(*S, T2.get(), D, Ef, Delta) != 0)
    return Failure(
        1, "AndersonMatrixToDoubleTriDiagonalMatrix failed in TriDiagonalMatrixToDoubleTriDiagonalMatrix\n");
  // Double-chain sites x star sites times star sites x chain sites.
  if (MatrixMultiply(T, *T2, *U) != 0) {
    // The split succeeded and D holds chains by now, so they are released before failure is
    // reported.
    FreeDoubleTriDiagonalMatrix(D);
    return Failure(1, "MatrixMultiply failed in TriDiagonalMatrixToDoubleTriDiagonalMatrix\n");
  }
  return 0;
}

int TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix(TriDiagonalMatrixType Q,
                                                     SecondDoubleTriDiagonalMatrixType* S, double Ef,
                                                     double Delta) {
  return ChainToSecond(Q, nullptr, S, Ef, Delta);
}

int TriDiagonalMatrixToSecondDoubleTriDiagonalMatrixPlusT(TriDiagonalMatrixType Q, MatrixType* T,
                                                          SecondDoubleTriDiagonalMatrixType* S, double Ef,
                                                          double Delta) {
  return ChainToSecond(Q, T, S, Ef, Delta);
}

// Undoes the peeling of the first site: the double chain is merged into a chain of n - 1 sites,
// and the stored a0 and b0 go in front of it as constant part and weight.
int SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType S,
                                                     TriDiagonalMatrixType* Q, unsigned n) {
  const char* who = "SecondDoubleTriDiagonalMatrixToTriDiagonalMatrix";
  if (n <= 1) return Failure(1, "%s needs a chain of at least 2 sites (n=%u)\n", who, n);
  Chain K;
  if (DoubleTriDiagonalMatrixToTriDiagonalMatrix(S.Dt, K.get(), n - 1) != 0)
    return Failure(1, "DoubleTriDiagonalMatrixToTriDiagonalMatrix failed in %s\n", who);
  Q->N = n;
  if (InitTriDiagonalMatrix(Q) != 0) return Failure(1, "InitTriDiagonalMatrix failed in %s\n", who);
  Q->a[0] = S.a0;
  Q->b[0] = S.b0;
  Q->a[1] = K->a[0];
  // For n = 3 the arrays become a = S.a0, K.a[0], K.a[1], K.a[2] and b = S.b0, K.b[0], K.b[1].
  // Everything from K moves up by one index, and K.a[0], its constant part, becomes the energy of
  // site 1.
  for (unsigned i = 0; i + 1 < n; ++i) {
    Q->b[i + 1] = K->b[i];
    Q->a[i + 2] = K->a[i + 1];
  }
  return 0;
}

// The temperature handed on is a placeholder; only the Temperature form reads it.
int AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(AndersonMatrixType A, double shift,
                                                        BADoubleTriDiagonalMatrixType* B, double* occ) {
  return StarToBAByOccupation(A, shift, 0.0, Split::Occupation, B, occ);
}

int AndersonMatrixToBADoubleTriDiagonalMatrixOld(AndersonMatrixType A, double shift,
                                                 BADoubleTriDiagonalMatrixType* B, double* occ) {
  return StarToBAByOccupation(A, shift, 0.0, Split::Old, B, occ);
}

int AndersonMatrixToBADoubleTriDiagonalMatrixTemperature(AndersonMatrixType A, double shift,
                                                         double temperature, BADoubleTriDiagonalMatrixType* B,
                                                         double* occ) {
  return StarToBAByOccupation(A, shift, temperature, Split::Temperature, B, occ);
}

// Reaches the bonding/antibonding form without diagonalising the star for an occupation: the star
// becomes one chain, the chain beyond its first site is split at A.mu with a narrow fixed window,
// and the result is mapped. The same window is recorded as B->Epsilon.
int AndersonMatrixToBADoubleTriDiagonalMatrixSimple(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B) {
  const char* who = "AndersonMatrixToBADoubleTriDiagonalMatrixSimple";
  constexpr double kWindow = 1e-7;
  if (A.N == 0 || A.a == nullptr || A.b == nullptr)
    return Failure(1, "%s called with a star that holds no levels\n", who);
  Chain K;
  if (AndersonMatrixToTriDiagonalMatrix(A, K.get(), A.N) != 0)
    return Failure(1, "AndersonMatrixToTriDiagonalMatrix failed in %s\n", who);
  SecondDoubleTriDiagonalMatrixType S;
  if (TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix(*K, &S, A.mu, kWindow) != 0)
    return Failure(1, "TriDiagonalMatrixToSecondDoubleTriDiagonalMatrix failed in %s\n", who);
  const int status = MapSecondoubleTridiagonalMatrixToBA(S, B);
  // S is a plain struct with no owner to clean it up, so its chains are released here, before the
  // status check, on success and failure alike.
  FreeDoubleTriDiagonalMatrix(&S.Dt);
  if (status != 0) return Failure(1, "MapSecondoubleTridiagonalMatrixToBA failed in %s\n", who);
  CopyName(B->name, A.name);
  B->Epsilon = kWindow;
  return 0;
}

// Splits the poles at mu with window Delta into two lists, shrinks each to the requested number of
// levels and makes a chain of each. nval and ncon are upper limits for the reduction; P itself is
// left alone because the work is done on copies.
int ListOfPolesToBADoubleTridiagonalMatrix(ListOfPoles P, BADoubleTriDiagonalMatrixType* B, unsigned nval,
                                           unsigned ncon, double mu, double Delta) {
  const char* who = "ListOfPolesToBADoubleTridiagonalMatrix";
  if (nval == 0 || ncon == 0)
    return Failure(1, "%s needs at least one valence and one conduction level (nval=%u, ncon=%u)\n", who,
                   nval, ncon);
  // The split and the reduction below would blur a negative weight before the chains refuse it.
  uint32_t pole = 0;
  if (ListOfPolesHasNegativeWeight(P, &pole))
    return Failure(1, "%s: pole %u (energy %g) has the %s weight %g; a chain needs positive weights\n", who,
                   pole, P.a[pole], RefusedWeightKind(P.b[pole]), P.b[pole]);
  Poles PC;
  Poles PV;
  if (ListOfPolesCopyCon(PC.get(), P, mu, Delta) != 0)
    return Failure(1, "ListOfPolesCopyCon failed in %s\n", who);
  if (ListOfPolesCopyVal(PV.get(), P, mu, Delta) != 0)
    return Failure(1, "ListOfPolesCopyVal failed in %s\n", who);
  if (PC->N >= ncon) ReduceListOfPolesNumber(PC.get(), ncon);
  if (PV->N >= nval) ReduceListOfPolesNumber(PV.get(), nval);
  Chain con;
  Chain val;
  if (ListOfPolesToTridiagonalMatrix(*PC, con.get(), ncon) != 0 ||
      ListOfPolesToTridiagonalMatrix(*PV, val.get(), nval) != 0)
    return Failure(1, "ListOfPolesToTridiagonalMatrix failed in %s\n", who);
  // B->b0 is not set here: FinishBA obtains it as the norm of the two chains' b[0], which carry
  // the weight of each side.
  B->mu = mu;
  B->a0 = P.a0;
  B->Epsilon = Delta;
  CopyName(B->name, P.name);
  return FinishBA(B, &val, &con, who);
}

int AndersonMatrixToBADoubleTriDiagonalMatrix(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B,
                                              unsigned nval, unsigned ncon, double mu, double Delta) {
  return StarToBAThroughPoles(A, B, nval, ncon, mu, Delta, A.name);
}

// Runs the same conversion as AndersonMatrixToBADoubleTriDiagonalMatrix with the same arguments;
// the one difference is that the result is named "GBath" and not after the star.
int AndersonMatrixToBADoubleTriDiagonalMatrixWrong(AndersonMatrixType A, BADoubleTriDiagonalMatrixType* B,
                                                   unsigned nval, unsigned ncon, double mu, double Delta) {
  return StarToBAThroughPoles(A, B, nval, ncon, mu, Delta, "GBath");
}

// Follows the same route as the star form once the chain has become a pole list. That list is
// handed to PolesOfSourceToBA, which releases it.
int TriDiagonalMatrixToBADoubleTriDiagonalMatrix(TriDiagonalMatrixType Q, BADoubleTriDiagonalMatrixType* B,
                                                 unsigned nval, unsigned ncon, double mu, double Delta) {
  const char* who = "TriDiagonalMatrixToBADoubleTriDiagonalMatrix";
  ListOfPoles P;
  if (TriDiagonalMatrixToListOfPoles(Q, &P) != 0)
    return Failure(1,
                   "TriDiagonalMatrixToListOfPoles failed in TriDiagonalMatrixToBADoubleTriDiagonalMatrix\n");
  return PolesOfSourceToBA(&P, B, nval, ncon, mu, Delta, Q.name, who);
}

int BADoubleTriDiagonalMatrixToTriDiagonalMatrix(BADoubleTriDiagonalMatrixType, TriDiagonalMatrixType*) {
  return NotAvailable();
}

int BADoubleTriDiagonalMatrixToListOfPoles(BADoubleTriDiagonalMatrixType, ListOfPoles*) {
  return NotAvailable();
}

int BADoubleTriDiagonalMatrixToAndersonMatrix(BADoubleTriDiagonalMatrixType, AndersonMatrixType*) {
  return NotAvailable();
}

int BADoubleTriDiagonalMatrixTypeToEigenSystemCompact(const BADoubleTriDiagonalMatrixType*, double*,
                                                      CompactMatrixType*) {
  return NotAvailable();
}
