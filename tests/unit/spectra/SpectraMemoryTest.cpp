// Sizes against the machine's memory: what fits, what does not, and the sentence that says so.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/MachineMemory.h"
#include "spectra/Spectra.h"
#include "spectra/SpectraMemory.h"

TEST(SpectraMemory, RequestsBeyondTheMachineAreNamedWithTheirSize) {
  const double machine = static_cast<double>(MachineMemoryBytes());
  EXPECT_TRUE(FitsMachineMemory(0));
  EXPECT_TRUE(FitsMachineMemory(machine));
  EXPECT_FALSE(FitsMachineMemory(2 * machine));
  EXPECT_FALSE(FitsMachineMemory(-1));
  EXPECT_FALSE(FitsMachineMemory(std::nan("")));
  EXPECT_FALSE(FitsMachineMemory(INFINITY));
  // Two arrays of NE + 1 doubles and a record per spectrum.
  EXPECT_EQ(SpectraBytes(3, 9), 3 * (sizeof(SpectraType) + 2 * 8 * 10.0));
  EXPECT_EQ(SpectraMemoryProblem(2, 1000), "");
  // Counts whose product no integer type holds are still measured.
  const std::string many = SpectraMemoryProblem(4294967296.0, 4294967294.0);
  EXPECT_EQ(many.rfind("4294967296 spectra of 4294967295 points would take 2.95e+11 GB, more than the ", 0),
            0u)
      << many;
  EXPECT_NE(many.find(" GB of memory of this machine"), std::string::npos);
  EXPECT_EQ(SpectraMemoryProblem(1, machine / 16).rfind("1 spectrum of ", 0), 0u);
  EXPECT_NE(SpectraMemoryProblem(1, 1, 2 * machine).find("with the work beside would take"),
            std::string::npos);
  EXPECT_EQ(MemoryProblem("a chain", machine / 2), "");
  EXPECT_EQ(MemoryProblem("a chain", 3 * machine).rfind("a chain would take ", 0), 0u);
}
