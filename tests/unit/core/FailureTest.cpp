// The failure reporter prints exactly the formatted text, flushed, and hands back the code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"
#include "core/Failure.h"

namespace {

template <class Report>
std::string Printed(Report report, int* code) {
  return CapturedStdout([&] { *code = report(); });
}

}  // namespace

TEST(Failure, PrintsTheTextAsGivenAndReturnsTheCode) {
  int code = 0;
  EXPECT_EQ(Printed([] { return Failure(2, "Error in %s M->val.N=%i", "Chain", 0); }, &code),
            "Error in Chain M->val.N=0");
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Printed([] { return Failure(-1, "%s\n", "a 100% literal text"); }, &code),
            "a 100% literal text\n");
  EXPECT_EQ(code, -1);
  EXPECT_EQ(Printed([] { return Failure(0, "%s", ""); }, &code), "");
  EXPECT_EQ(code, 0);
}

TEST(Failure, RefusedCallNamesTheCaller) {
  int code = 0;
  EXPECT_EQ(Printed([] { return FailureIn(1, "OperatorPsi", "%u states, %s", 3u, "none usable"); }, &code),
            "Error in OperatorPsi: 3 states, none usable\n");
  EXPECT_EQ(code, 1);
}

// Flushed before the call returns: a write that bypasses stdio's buffer comes after it.
TEST(Failure, FlushesBeforeReturning) {
  int code = 0;
  const std::string printed = Printed(
      [] {
        const int code = Failure(3, "first ");
        return ::write(STDOUT_FILENO, "second", 6) == 6 ? code : -1;
      },
      &code);
  EXPECT_EQ(printed, "first second");
  EXPECT_EQ(code, 3);
}

// What was reported from a mark on comes back as one line per message, the cause first, the
// engine's own "Error in <function>: " left out; reports from other threads count too.
TEST(Failure, KeepsTheReasonsReportedFromAMarkOn) {
  int code = 0;
  Printed([] { return Failure(1, "before the mark\n"); }, &code);
  const uint64_t mark = FailureMark();
  EXPECT_EQ(FailureReasons(mark), "");
  Printed(
      [] {
        FailureIn(1, "TightBindingDOS", "NE = %u would take %s", 7u, "too much");
        Failure(1, "Run outof memory need to truncate but NBlok=1\n You're screwed\n");
        return Failure(1, "Error in CreateDIISFockMatrix : dsysv info = %d\n", 3);
      },
      &code);
  EXPECT_EQ(
      FailureReasons(mark),
      "NE = 7 would take too much; Run outof memory need to truncate but NBlok=1 You're screwed; Error in "
      "CreateDIISFockMatrix : dsysv info = 3");
  // The first few are given and the rest marked; of very many only the latest are kept, and the
  // ones lost stand before them. The messages of a later mark stand alone.
  const uint64_t some = FailureMark();
  Printed(
      [] {
        for (int i = 1; i <= 9; ++i) Failure(1, "step %d\n", i);
        return 1;
      },
      &code);
  EXPECT_EQ(FailureReasons(some), "step 1; step 2; step 3; step 4; step 5; step 6; ...");
  const uint64_t many = FailureMark();
  CapturedStdout([] {
#pragma omp parallel for
    for (int i = 0; i < 1000; ++i) Failure(1, "Error in Step: failure\n");
  });
  EXPECT_EQ(FailureReasons(many), "...; failure; failure; failure; failure; failure; failure; ...");
  const uint64_t last = FailureMark();
  Printed([] { return Failure(1, "Error in Final: the last one\n"); }, &code);
  EXPECT_EQ(FailureReasons(last), "the last one");
}

TEST(Failure, ReasonsSetAsideBelongToNoFailure) {
  int code = 0;
  const uint64_t mark = FailureMark();
  Printed([] { return Failure(1, "first\n"); }, &code);
  const uint64_t from = FailureMark();
  Printed([] { return Failure(1, "meanwhile\n") + Failure(1, "also meanwhile\n"); }, &code);
  const uint64_t to = FailureMark();
  Printed([] { return Failure(1, "last\n"); }, &code);
  EXPECT_EQ(FailureReasons(from), "meanwhile; also meanwhile; last");
  FailureSetAside(from, to);
  EXPECT_EQ(FailureReasons(mark), "first; last");
  EXPECT_EQ(FailureReasons(from), "last");
}
