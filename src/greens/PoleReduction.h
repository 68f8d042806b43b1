// Reduction of pole lists to fewer poles (by number, by moment, by weight, by spacing) that
// keeps the total weight and the first moment, the subtraction of one pole list from another,
// and the valence, conduction and chemical-potential operations that end in a reduction. The
// square-root forms work on lists whose b holds amplitudes (weights are their squares).
#pragma once

#include "greens/ListOfPoles.h"

// Nothing when N < Nmax; otherwise sorts and merges the smallest pole into its neighbours
// until N <= Nmax. A list reduced to no poles owns no storage.
void ReduceListOfPolesNumber(ListOfPoles* P, unsigned Nmax);
// The same; an interior pole next to mu goes whole to the neighbour on its own side of mu.
void ReduceListOfPolesNumberFermi(ListOfPoles* P, unsigned Nmax, double mu);
// As by number, merging the pole of smallest weight times distance to its neighbours. Nmax = 0
// empties the list, Nmax = 1 collapses it into its weight and mean energy.
void ReduceListOfPolesMoment(ListOfPoles* P, unsigned Nmax);
void ReduceSqrtListOfPolesNumber(ListOfPoles* P, unsigned Nmax);
void ReduceSqrtListOfPolesMoment(ListOfPoles* P, unsigned Nmax);
// Amplitudes squared, reduced by number with the Fermi rule, then square roots (signs lost).
void ReduceSqrtListOfPolesNumberFermi(ListOfPoles* P, unsigned Nmax, double mu);
// Removes every pole of weight below wmin, its weight going to its neighbours.
void ReduceListOfPolesWeigth(ListOfPoles* P, double wmin, double Ef);
// Merges the poles closer than about dE into one per window.
void ReduceListOfPolesSpacing(ListOfPoles* P, double dE);
// A = A - B as a pole list: 0, 1 when A is empty, 2 when the first weight of the result is
// negative.
int SubtractListOfPoles(ListOfPoles* A, ListOfPoles B);
// Does nothing.
void MergeOnePoleWithNothers(const double* x, double* y, unsigned n, unsigned m);

// The valence (Val) or conduction (Con) part of source with a linear cut-off of half-width w
// around Ef, reduced to the poles that keep weight. 1 when the copy fails.
int ListOfPolesCopyVal(ListOfPoles* target, ListOfPoles source, double Ef, double w);
int ListOfPolesCopyCon(ListOfPoles* target, ListOfPoles source, double Ef, double w);
// Metal shift, reduction by weight with Fermi energy 0, insulator shift; 1 when a shift fails.
int ShiftListOfPolesToMakeChemPotZero(ListOfPoles* P, double occ, double wmin);
