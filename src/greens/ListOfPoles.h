// ListOfPoles: a scalar Green's function as a constant plus a finite sum of simple poles, its
// life cycle, construction from a Hermitian matrix, arithmetic, ordering, cuts at an energy or
// an occupation, placement of the chemical potential and Gaussian broadening into sub-poles.
#pragma once

#include <cstdint>

#include "core/CompactMatrix.h"

// G(z) = a0 + sum over j of b[j] / (z - a[j]). Energies are unordered unless an operation sorts.
struct ListOfPoles {
  char name[256] = {};
  uint32_t N = 0;       // poles; set by the caller before Init
  double* a = nullptr;  // N energies, owned
  double* b = nullptr;  // N weights, owned
  double a0 = 0;        // constant part
  double mu = 0;        // chemical potential
};

// Name "List of Poles", a0 = mu = 0, arrays of N unset values. 2 (nothing allocated) when
// N = 0, 1 on allocation failure.
int InitListOfPoles(ListOfPoles* P);
// Releases the arrays unless N = 0; a0 = 0 always. The pointers are cleared.
void FreeListOfPoles(ListOfPoles* P);
// Deep copy with name, a0 and mu (target first); 1 when the target cannot be made (an empty
// source included). The second form takes the source first.
int ListOfPolesCopy(ListOfPoles* target, ListOfPoles source);
int ListOfPolesCopy(ListOfPoles source, ListOfPoles* target);

// lists[r] (T.Ni records owning nothing) gets the poles of row r of T: energies the
// eigenvalues of the Hermitian H (upper triangle read), weights |(T V^dagger)(r, j)|^2 times
// H.Weight, a0 = H.ConstantPart, mu = H.mu. 1 after a message on bad shapes or failure.
int HermitianCompactMatrixToListOfPoles(const CompactMatrixType* H, ListOfPoles* lists, CompactMatrixType* T);
// The same, and V (owning nothing) receives the eigenvectors as rows.
int HermitianCompactMatrixToListOfPolesWithEigenstates(const CompactMatrixType* H, ListOfPoles* lists,
                                                       CompactMatrixType* T, CompactMatrixType* V);

// A pole list whose weights are not all positive is no Green's function of a chain or a star,
// whose couplings are the square roots of the weights. True, with the pole's position, when
// some weight lies below -kNegativeWeightShare times the largest weight modulus (less than that
// is rounding, as A - B of equal poles leaves it). A weight that is NaN or infinite counts too.
constexpr double kNegativeWeightShare = 1e-12;
bool ListOfPolesHasNegativeWeight(const ListOfPoles& P, uint32_t* pole);
// "negative" for a weight below zero, "non-finite" for any other weight that the test above refuses.
inline const char* RefusedWeightKind(double weight) {
  return weight < 0 ? "negative" : "non-finite";
}

void ScaleListOfPoles(ListOfPoles* P, double x);
// Appends B's poles to A and adds B's a0.
int AddListOfPoles(ListOfPoles* A, ListOfPoles B);
// A = x A + (1 - x) B as Green's functions (mu mixed too).
int MixListOfPoles(ListOfPoles* A, ListOfPoles B, double x);
// Mirrors every pole at mu (energy 2 mu - e, same weight) and halves all weights.
int SymmetrizeListOfPoles(ListOfPoles* P);
// Energies += x, mu -= x.
int ShiftListOfPoles(ListOfPoles* P, double x);
int ShiftListOfPolesToMakeFirstMomentZero(ListOfPoles* P);

// -1, 0, 1 on the first double of two (energy, weight) pairs.
int OrderListOfPolesCompare(const double* x, const double* y);
// Ascending energy; equal energies in unspecified order.
void OrderListOfPoles(ListOfPoles* P);
// Ascending energy, stable.
void OrderListOfPolesOld(ListOfPoles* P);

// occ = weight strictly below Ef.
int ListOfPolesDetermineOccupation(ListOfPoles P, double Ef, double* occ);
// target = source without the poles of weight strictly below wmin (order kept).
int ListOfPoleCopyChoped(ListOfPoles source, ListOfPoles* target, double wmin);
// The lowest poles up to a total weight of occ, and the energy of the last (partial) pole.
int ListOfPolesCopyValOccupation(ListOfPoles* target, ListOfPoles source, double* Ef, double occ);
// The complement: what lies above a total weight of occ.
int ListOfPolesCopyConOccupation(ListOfPoles* target, ListOfPoles source, double* Ef, double occ);

int ListOfPolesMoveNegativeEnergyToMu(ListOfPoles* P, double mu);
int ListOfPolesMovePositiveEnergyToMu(ListOfPoles* P, double mu);
int ListOfPolesRemoveNegativeEnergy(ListOfPoles* P, double x);
int ListOfPolesRemovePositiveEnergy(ListOfPoles* P, double x);

// mu = energy of the first pole (stored order) where the running weight reaches occ; 1 when it
// never does (mu = last energy) or the list is empty (mu = 0).
int ListOfPolesCalculateChemicalPotential(ListOfPoles P, double occ, double* mu);
// Splits the partly filled pole and puts the chemical potential at zero inside it.
int ShiftListOfPolesToMakeChemPotZeroMetal(ListOfPoles* P, double occ);
// Merges the filled part of the partly filled pole into the pole below and puts zero in the
// middle of the gap. 1 when there is no pole below it.
int ShiftListOfPolesToMakeChemPotZeroInsulator(ListOfPoles* P, double occ);

// Every pole becomes 2n + 1 poles of Gaussian profile (full width fwhm) over +-1.5 fwhm;
// n = 0, fwhm = 0 or an empty list leave the list as it is.
int GaussianBroadenListOfPoles(ListOfPoles* P, double fwhm, unsigned n);
