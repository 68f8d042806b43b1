// The shared test helpers: nested and early-ended captures, quiet runs, temporary files and
// streams of given bytes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace {

// gtest stops the program when a second capturer opens while one is still open, so every
// check below that opens a new capture also proves that the earlier ones were closed.

TEST(TestSupport, NestedCapturesEachKeepWhatWasPrintedWhileInnermost) {
  std::string inner;
  const std::string outer = CapturedStdout([&] {
    std::printf("before\n");
    inner = CapturedStdout([] { std::printf("inner\n"); });
    Quietly([] { std::printf("dropped\n"); });
    std::printf("after\n");
  });
  EXPECT_EQ(outer, "before\nafter\n");
  EXPECT_EQ(inner, "inner\n");
  EXPECT_EQ(CapturedStdout([] { std::printf("free again\n"); }), "free again\n");
}

TEST(TestSupport, CapturesClosedOutOfOrderHandTheStreamOn) {
  auto outer = std::make_unique<StdoutCapture>();
  std::printf("a");
  StdoutCapture inner;
  std::printf("b");
  EXPECT_EQ(outer->Text(), "a");
  outer.reset();
  std::printf("c");
  EXPECT_EQ(inner.Text(), "bc");
  EXPECT_EQ(inner.Text(), "bc");  // a closed capture keeps its text
  EXPECT_EQ(CapturedStdout([] { std::printf("d"); }), "d");
}

void FailWhileCapturing() {
  StdoutCapture capture;
  std::printf("never read\n");
  ASSERT_TRUE(false) << "left early";
}

TEST(TestSupport, CaptureLeftThroughAFailedAssertionIsClosed) {
  EXPECT_FATAL_FAILURE(FailWhileCapturing(), "left early");
  EXPECT_EQ(CapturedStdout([] { std::printf("next\n"); }), "next\n");
}

TEST(TestSupport, StreamsAreCapturedApart) {
  StderrCapture errors;
  const std::string out = CapturedStdout([] {
    std::printf("out\n");
    std::fprintf(stderr, "err\n");
  });
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(errors.Text(), "err\n");
}

TEST(TestSupport, QuietlyReturnsWhatTheCallReturns) {
  EXPECT_EQ(Quietly([] { return std::printf("seven\n"); }), 6);
}

TEST(TestSupport, TempFileIsUniqueToTheProcessAndRemovedAtTheEnd) {
  std::string path;
  {
    const TempFile file("support_check");
    path = file.Path();
    EXPECT_NE(path.find(std::to_string(getpid())), std::string::npos);
    EXPECT_NE(access(file.CPath(), F_OK), 0);
    std::FILE* f = std::fopen(file.CPath(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("text\n", f);
    std::fclose(f);
    EXPECT_EQ(file.Text(), "text\n");
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(TestSupport, StreamOfBytesReadsBackWhatWasGiven) {
  const std::string bytes("a\0b\n\xff", 5);
  TextStream in(bytes);
  const std::string copied = WrittenBytes([&](std::FILE* out) {
    for (int c; (c = std::fgetc(in.get())) != EOF;) std::fputc(c, out);
    return 0;
  });
  EXPECT_EQ(copied, bytes);
  EXPECT_EQ(WrittenBytes([](std::FILE*) { return 0; }), "");
}

}  // namespace
