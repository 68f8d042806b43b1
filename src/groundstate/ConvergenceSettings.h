// The settings record of the ground-state solvers and of the spectra functions. Its fields
// bear the names of the script option keys that fill them; every script function taking these
// options starts from InitConvergenceSettings() and checks the result with
// ConvergenceSettingsCheck before any solver reads it.
#pragma once

#include <cstdint>
#include <string>

#include "wavefunction/DeterminantRestriction.h"

struct ConvergenceSettingsType {
  uint32_t DenseBorder;   // largest basis solved by a dense diagonalisation
  uint32_t NKrylovStart;  // Krylov levels beyond npsi in the first restart
  uint32_t NKrylovMax;    // bound of the Krylov space (projected matrix npsi + NKrylovMax)
  uint32_t NKrylovStep;   // growth of the Krylov space per restart (plus npsi)
  uint32_t NKrylovMin;    // read by no ground-state solver; kept for the option list
  uint32_t NTri;          // chain length of the spectra functions
  uint32_t NTri1;         // chain length of the intermediate states of resonant spectra
  uint32_t NTri2;         // chain length of their final states
  double Zero;            // relative tolerance: squared residuals against squared level spacings
                          // (the fixed-basis solve), variances against the squared spread of H
  double Epsilon;         // truncation threshold of coefficients; doubled on memory failure
  double MeanFieldStartingPointTemperature;
  uint32_t NBitsKey;  // key bits of the starting functions
  DeterminantRestrictionType Restrictions;
  DeterminantRestrictionType Restrictions1;
  DeterminantRestrictionType Restrictions2;
  double Emin;
  double Emax;
  uint32_t NE;
  double Gamma;
  double Emin1;
  double Emax1;
  uint32_t NE1;
  double Gamma1;
  double Emin2;
  double Emax2;
  uint32_t NE2;
  double Gamma2;
  const char* ShiftScheme;  // not owned: "None", "Variance" (default) or "Automatic"
};

// The defaults; every byte not named by a default is zero (restrictions empty).
ConvergenceSettingsType InitConvergenceSettings();

// 0 when the solvers can run with s; otherwise 1 with a one-line reason in *message (when
// message is not null). Refused: NKrylovMax 0, NKrylovStart 0 or above NKrylovMax (the
// projected matrix is sized by NKrylovMax), a Zero that is not a positive finite number (with
// 0 nothing could ever deflate or converge), an Epsilon that is negative or not finite, and a
// missing ShiftScheme.
int ConvergenceSettingsCheck(const ConvergenceSettingsType& s, std::string* message);
