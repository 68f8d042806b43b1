// Spectra from a dense eigen-decomposition: poles below a cutoff, residues of a transition vector,
// the dominant poles, resolvent sums (plain, with a self-energy per pole, with self-energy point
// lists), the spectrum on a free list of points, and the conversion of a point list into a spectrum.
#pragma once

#include <vector>

#include "core/CompactMatrix.h"
#include "core/Complex.h"
#include "spectra/Spectra.h"
#include "spectra/SpectraFromTable.h"

// The number of leading poles strictly below cutoff (counting stops at the first that is not).
unsigned GetNumberOfPolesBelowCutoff(const std::vector<double>& poles, double cutoff);

// out := n residues |sum over k of U[j][k] v[k]|^2, j < n, for a real or complex U. 0, or 1 after
// "error in CalculateResidues: CompactMatrix has wrong dimensions ..." (out unchanged) when U has
// fewer than n rows or fewer columns than v has entries.
int CalculateResidues(const std::vector<double>& v, CompactMatrixType* U, unsigned n,
                      std::vector<double>& out);

// Appends every pole whose residue is strictly above threshold, and that residue, in order. 0, or
// 1 after a message (nothing appended) when there are fewer poles than residues.
int SelectDominantResiduesAndPoles(const std::vector<double>& poles, const std::vector<double>& residues,
                                   double threshold, std::vector<double>& outPoles,
                                   std::vector<double>& outResidues);

// Sum over i < residues.size() of r_i / (z - p_i); 0 after a message when poles are missing.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues);
// Sum of r_i / (z - p_i - selfenergy[i]); 0 after a message when poles or self-energies are missing.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues,
                    const std::vector<Complex16>& selfenergy);
// Sum of r_i / (z - p_i - i Im s_i), s_i the value of point index of list i; the real part of every
// value read is set to 0 in the lists. Needs as many lists as poles, at least as many poles as
// residues and a point index in every list read; else 0 after a message.
Complex16 Resolvent(Complex16 z, const std::vector<double>& poles, const std::vector<double>& residues,
                    std::vector<std::vector<mypoint>>& selfenergy, unsigned index);

// Every point's value := the resolvent at (x - shift) + i Gamma/2 over the poles below the last
// point's energy whose residue with v exceeds threshold. 0, or 1 after a message (values untouched)
// when U does not fit v and the poles.
int PlotSpectrumFromPoles(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                          const std::vector<double>& v, CompactMatrixType* U, std::vector<mypoint>& points);
// The same, adding the resolvent to each point's value.
int CalcSpectrumFromPolesAdd(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                             const std::vector<double>& v, CompactMatrixType* U,
                             std::vector<mypoint>& points);
// The same as the first, with self-energy selfenergies[m][i] for kept pole i at point m. Also 1
// after a message when there are fewer lists than points or a list is shorter than the kept poles.
int PlotSpectrumFromPoles(double threshold, double Gamma, double shift, const std::vector<double>& poles,
                          const std::vector<double>& v, CompactMatrixType* U, std::vector<mypoint>& points,
                          const std::vector<std::vector<Complex16>>& selfenergies);

// S.Re[i], S.Im[i] := the value of points[i], i = 0..S.NE; moments and tails become NaN, the grid
// fields stay. 0, or 1 after a message (S untouched) when the list holds fewer than NE + 1 points.
int ConvertSpectrum(SpectraType* S, const std::vector<mypoint>& points);

// "Spectrum : " and one line of energy, real and imaginary part per point on standard output.
void PrintMySpectrum(const std::vector<mypoint>& points);
