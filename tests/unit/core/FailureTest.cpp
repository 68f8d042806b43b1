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
