// The shared thread set-up: which teams stand, and what the set-up leaves in force.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <filesystem>

#include "core/Lapack.h"
#include "core/Threads.h"

namespace {

// The threads of this process.
long ThreadCount() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ThreadsTest, RunnableTeamKeepsWhatTheRunTimeCanStart) {
  struct Case {
    int requested, processors, team;
  };
  const Case cases[] = {
      {1, 15, 1},
      {8, 15, 8},
      {15, 15, 15},
      {64, 15, 64},                      // more threads than processors is the user's choice
      {kLargestTeam, 15, kLargestTeam},  // the largest team that stands
      {kLargestTeam + 1, 15, 15},        // 4097: too many
      {0, 15, 15},                       // OMP_NUM_THREADS=4294967296 reads back as 0
      {INT_MIN, 15, 15},                 // 2147483648
      {-1, 15, 15},                      // 4294967295
      {INT_MAX, 15, 15},                 // 2147483647
      {100000, 8, 8},
      {0, 0, 1},           // no processor reported: one thread
      {6000, 8192, 6000},  // a machine with more processors than the bound
      {9000, 8192, 8192},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunnableTeam(c.requested, c.processors), c.team) << c.requested << " on " << c.processors;
}

// The test program runs SetUpThreads before any test, as the program does at start-up.
TEST(ThreadsTest, SetUpLeavesOneLevelARunnableTeamAndASerialBlas) {
  EXPECT_EQ(omp_get_max_active_levels(), 1);
  EXPECT_EQ(RunnableTeam(omp_get_max_threads(), omp_get_num_procs()), omp_get_max_threads());
  EXPECT_EQ(BlasThreads(), 1);
  // Linked against OpenBLAS, the weak declarations resolve: the set-up really reached it.
  EXPECT_NE(openblas_set_num_threads, nullptr);
  // The set-up ended the library's pool; setting the count it has already must not start the
  // pool again (a thread per thread of the team, each spinning before it sleeps).
  const long threads = ThreadCount();
  SetBlasThreads(1);
  EXPECT_EQ(ThreadCount(), threads);
  // Setting the library's threads leaves the program's team alone (the OpenMP build of OpenBLAS
  // sets both).
  const int saved = BlasThreads(), team = omp_get_max_threads();
  SetBlasThreads(2);
  EXPECT_EQ(BlasThreads(), 2);
  SetBlasThreads(saved);
  EXPECT_EQ(BlasThreads(), 1);
  EXPECT_EQ(omp_get_max_threads(), team);
}

}  // namespace
