// Named timers: the table format, growth of the record, and the refused start/stop calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "core/Timing.h"
#include "core/Verbosity.h"

// Drives the named timers through a TimeType record: BeginTiming claims or restarts the slot of a
// name, EndTiming closes the run, and PrintTiming lists the slots. Slots follow the order in which
// names first start, so the tests plant totals by index instead of waiting for the clock. The
// message mask and the exit on a failed allocation are checked here as well.
TEST(Timing, TableFormat) {
  TimeType t;
  ASSERT_EQ(InitializeTiming(&t), 0);
  ASSERT_EQ(BeginTiming("long", &t), 0);
  ASSERT_EQ(EndTiming("long", &t), 0);
  // This timer is never ended, so its row shows 0 runs and a 1 under Running: a run counts when it
  // ends.
  ASSERT_EQ(BeginTiming("short", &t), 0);
  t.Total_time[0] = 90061;  // 1 day, 1 hour, 1 minute, 1 second
  t.NumberOfRuns[0] = 3;
  t.Total_time[1] = 59;
  EXPECT_EQ(CapturedStdout([&] { PrintTiming(t); }),
            "Timing results\n"
            "   Total_time | NumberOfRuns | Running | Name\n"
            "   1  1:01:01 |            3 |       0 | long\n"
            "      0:00:59 |            0 |       1 | short\n");
  FreeTiming(&t);
  EXPECT_EQ(t.NAloc, 0u);
  FreeTiming(&t);  // freeing twice is harmless
}

TEST(Timing, RefusedCallsLeaveTheRecordAlone) {
  TimeType t;
  ASSERT_EQ(InitializeTiming(&t), 0);
  StdoutCapture refusals;
  EXPECT_EQ(EndTiming("never", &t), 1);
  EXPECT_EQ(BeginTiming("a", &t), 0);
  EXPECT_EQ(BeginTiming("a", &t), 1);
  EXPECT_EQ(EndTiming("a", &t), 0);
  EXPECT_EQ(EndTiming("a", &t), 1);
  EXPECT_EQ(refusals.Text(),
            "Trying to end a timing for never\nBut timing never started\nEndTiming ignored\n"
            "Trying to start a timing for a\nBut timing still runs\nBeginTiming ignored\n"
            "Trying to end a timing for a\nBut timing already ended\nEndTiming ignored\n");
  EXPECT_EQ(t.N, 1u);
  // The second, refused EndTiming must not count as another run.
  EXPECT_EQ(t.NumberOfRuns[0], 1);
  const std::string printed =
      CapturedStdout([&] { EXPECT_EQ(FilePrintTiming(t, "/tmp/never-written", "r"), 1); });
  EXPECT_NE(printed.find("\"w\" for overwrite"), std::string::npos);
  FreeTiming(&t);
}

TEST(Timing, SeventeenthNameEnlargesTheRecord) {
  TimeType t;
  ASSERT_EQ(InitializeTiming(&t), 0);
  for (int i = 0; i < 17; ++i) {
    const std::string name = "t" + std::to_string(i);
    ASSERT_EQ(BeginTiming(name.c_str(), &t), 0);
    // Planted in the first slot before the record grows, so the check below shows that enlarging
    // keeps old entries.
    if (i == 0) t.Total_time[0] = 42;
  }
  EXPECT_EQ(t.NAloc, 32u);
  EXPECT_EQ(t.N, 17u);
  EXPECT_EQ(t.Total_time[0], 42);
  EXPECT_STREQ(t.Name[16], "t16");
  const std::string longname(400, 'x');
  ASSERT_EQ(BeginTiming(longname.c_str(), &t), 0);
  EXPECT_EQ(std::string(t.Name[17]).size(), 255u);
  FreeTiming(&t);
}

TEST(Verbosity, MaskFiltersMessages) {
  const uint32_t saved = GlobalVerbosity;
  // 15 is 0xF. A message prints when it shares a bit with the mask: 0x2 and 0xffff do, 0x100 does
  // not.
  GlobalVerbosity = 15;
  StdoutCapture printed;
  VerbosityPrintf(0x100, "hidden %d\n", 1);
  VerbosityPrintf(0x2, "shown %d\n", 2);
  VerbosityPrintf(0xffff, "block warning\n");
  GlobalVerbosity = 0xFFFF;
  VerbosityPrintf(0x100, "now shown\n");
  GlobalVerbosity = 0;
  VerbosityPrintf(0x1, "silenced\n");
  EXPECT_EQ(printed.Text(), "shown 2\nblock warning\nnow shown\n");
  GlobalVerbosity = saved;
}

TEST(AllocFailedDeathTest, ExitsWithStatusOne) {
  EXPECT_EXIT(AllocFailed(), testing::ExitedWithCode(1), "");
}
