// Tabulated 3d and 2p spin-orbit coupling constants of K .. Zn by 3d occupation.
#include "slater/SpinOrbitConstants.h"

#include <cstdio>

#include "core/Elements.h"

namespace {

constexpr int kFirstZ = 19;  // K
constexpr int kLastZ = 30;   // Zn
constexpr double kNone = -1.0;

// Rows K .. Zn, columns n = 1 .. 9; kNone where the table has no entry. Fe n = 8 and Co n = 9
// are tabulated below their neighbours, as measured.
constexpr double kD[kLastZ - kFirstZ + 1][9] = {
    {0, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {0.004, 0.001, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {0.010, 0.007, 0.005, kNone, kNone, kNone, kNone, kNone, kNone},
    {0.019, 0.016, 0.012, 0.009, kNone, kNone, kNone, kNone, kNone},
    {0.031, 0.027, 0.022, 0.018, 0.014, kNone, kNone, kNone, kNone},
    {kNone, 0.041, 0.035, 0.030, 0.025, 0.021, kNone, kNone, kNone},
    {kNone, kNone, 0.052, 0.046, 0.040, 0.035, 0.032, kNone, kNone},
    {kNone, kNone, kNone, 0.066, 0.059, 0.052, 0.045, 0.021, kNone},
    {kNone, kNone, kNone, kNone, 0.082, 0.074, 0.066, 0.059, 0.027},
    {kNone, kNone, kNone, kNone, kNone, 0.101, 0.091, 0.083, 0.074},
    {kNone, kNone, kNone, kNone, kNone, kNone, 0.123, 0.112, 0.102},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0.147, 0.136},
};

// Rows K .. Zn, columns n = 1 .. 10.
constexpr double kP[kLastZ - kFirstZ + 1][10] = {
    {1.88, 1.88, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {2.404, 2.405, 2.405, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {3.032, 3.032, 3.033, 3.034, kNone, kNone, kNone, kNone, kNone, kNone},
    {3.776, 3.776, 3.776, 3.777, 3.778, kNone, kNone, kNone, kNone, kNone},
    {kNone, 4.65, 4.649, 4.65, 4.651, 4.652, kNone, kNone, kNone, kNone},
    {kNone, kNone, 5.668, 5.667, 5.668, 5.669, 5.671, kNone, kNone, kNone},
    {kNone, kNone, kNone, 6.845, 6.845, 6.846, 6.847, 6.849, kNone, kNone},
    {kNone, kNone, kNone, kNone, 8.199, 8.199, 8.2, 8.202, 8.203, kNone},
    {kNone, kNone, kNone, kNone, kNone, 9.746, 9.746, 9.748, 9.75, 9.752},
    {kNone, kNone, kNone, kNone, kNone, kNone, 11.505, 11.506, 11.507, 11.509},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, 13.495, 13.496, 13.498},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 15.737, 15.738},
};

// The entry of row Z, column n (from 1) of a table of the given width, or 0 after a message.
template <size_t Width>
double Lookup(const double (&table)[kLastZ - kFirstZ + 1][Width], const std::string& name, unsigned n) {
  const int Z = AtomNameToNumber(name.c_str());
  if (Z < kFirstZ || Z > kLastZ) {
    std::printf("Error in CouplingConstant: Atom with name %s not included, returning 0.\n", name.c_str());
    std::fflush(stdout);
    return 0.0;
  }
  const double value = n >= 1 && n <= Width ? table[Z - kFirstZ][n - 1] : kNone;
  if (value < 0) {
    std::printf(
        "Error in CouplingConstant: Occupation of %u electrons in d-shell of %s not supported, "
        "returning 0.\n",
        n, name.c_str());
    std::fflush(stdout);
    return 0.0;
  }
  return value;
}

}  // namespace

double lsdCouplingConstant(std::string name, unsigned n) {
  return Lookup(kD, name, n);
}

double lspCouplingConstant(std::string name, unsigned n) {
  return Lookup(kP, name, n);
}
