// Shared helpers of the unit tests: what a call prints on standard output (or error), quiet runs,
// the engine's message mask for one scope, temporary files unique to the process, and the bytes
// a function writes on a stream.
//
// Captures are scoped objects, so a test that leaves early through a failed ASSERT still hands the
// stream back. gtest allows one capturer per stream at a time; the captures here may nest instead:
// an inner capture takes the stream over and returns it when it closes, so each capture holds what
// was printed while it was the innermost (a quiet helper called inside a captured call keeps its text
// out of the outer capture). Use only these helpers, never gtest's own capture calls beside them,
// and open and close captures on the test's own thread (other threads may print meanwhile). A
// death test captures standard error itself: keep a StderrCapture out of its way.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Verbosity.h"

// For tests of allocation failures, run in a child process: limits the address space to what the
// process maps now plus `headroom` bytes. ok() is false when the current size could not be read
// or the limit not set; Lift() gives the process its whole address space back.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t headroom) {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return;
    const bool read = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    if (!read || getrlimit(RLIMIT_AS, &limit_) != 0) return;
    hard_ = limit_.rlim_max;
    limit_.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
    ok_ = setrlimit(RLIMIT_AS, &limit_) == 0;
  }
  bool ok() const { return ok_; }
  void Lift() {
    limit_.rlim_cur = hard_;
    setrlimit(RLIMIT_AS, &limit_);
  }

 private:
  rlimit limit_{};
  rlim_t hard_ = RLIM_INFINITY;
  bool ok_ = false;
};

enum class OutputStream { kStdout, kStderr };

// Captures one standard stream from construction until Text() or destruction. When the test
// failed while the capture was open, the captured text is printed again on closing, so gtest's
// failure messages caught in it are not lost.
template <OutputStream Stream>
class OutputCapture {
 public:
  OutputCapture() : failedBefore_(testing::Test::HasFailure()) {
    std::vector<std::string*>& open = Open();
    if (!open.empty()) *open.back() += Stop();
    Start();
    open.push_back(&text_);
  }
  ~OutputCapture() { Close(); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Ends the capture (when still open) and returns everything it caught.
  const std::string& Text() {
    Close();
    return text_;
  }

 private:
  // The open captures of this stream, innermost last; only the innermost holds the stream.
  static std::vector<std::string*>& Open() {
    static std::vector<std::string*> open;
    return open;
  }
  static void Start() {
    if (Stream == OutputStream::kStdout) {
      testing::internal::CaptureStdout();
    } else {
      testing::internal::CaptureStderr();
    }
  }
  static std::string Stop() {
    return Stream == OutputStream::kStdout ? testing::internal::GetCapturedStdout()
                                           : testing::internal::GetCapturedStderr();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    std::vector<std::string*>& open = Open();
    if (open.back() == &text_) {
      text_ += Stop();
      open.pop_back();
      if (!open.empty()) Start();
    } else {
      // Closed out of order: an inner capture holds the stream and gives it to the next one.
      open.erase(std::find(open.begin(), open.end(), &text_));
    }
    if (!failedBefore_ && testing::Test::HasFailure()) {
      std::FILE* out = Stream == OutputStream::kStdout ? stdout : stderr;
      std::fputs(text_.c_str(), out);
      std::fflush(out);
    }
  }

  std::string text_;
  bool closed_ = false;
  const bool failedBefore_;
};

using StdoutCapture = OutputCapture<OutputStream::kStdout>;
using StderrCapture = OutputCapture<OutputStream::kStderr>;

// Drops what is printed on standard output while it lives.
class QuietStdout {
 private:
  StdoutCapture capture_;
};

// What f() prints on standard output.
template <typename F>
std::string CapturedStdout(F&& f) {
  StdoutCapture capture;
  std::forward<F>(f)();
  return capture.Text();
}

// Runs f() with standard output dropped; returns what f returns.
template <typename F>
decltype(auto) Quietly(F&& f) {
  QuietStdout quiet;
  return std::forward<F>(f)();
}

// Sets the engine's message mask for one scope: ScopedVerbosity quiet(0) silences the solvers'
// progress lines without capturing anything; a set bit lets that kind of message through.
class ScopedVerbosity {
 public:
  explicit ScopedVerbosity(uint32_t mask) : saved_(GlobalVerbosity) { GlobalVerbosity = mask; }
  ~ScopedVerbosity() { GlobalVerbosity = saved_; }
  ScopedVerbosity(const ScopedVerbosity&) = delete;
  ScopedVerbosity& operator=(const ScopedVerbosity&) = delete;

 private:
  uint32_t saved_;
};

// A path in the test's temporary folder for the given name, unique to this process (ctest runs
// the tests in parallel processes).
inline std::string TestTempPath(const std::string& name) {
  return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A temporary file path (TestTempPath(name)) that holds no file at the start and whose file
// is removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& name) : path_(TestTempPath(name)) { std::remove(path_.c_str()); }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }
  const char* CPath() const { return path_.c_str(); }
  std::string Text() const { return ReadWholeFile(path_); }

 private:
  std::string path_;
};

// A temporary stream holding the given bytes (text or binary), positioned at their start, closed
// at the end: the input of the stream readers.
class TextStream {
 public:
  explicit TextStream(const std::string& bytes) : file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    if (!file_) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  ~TextStream() {
    if (file_) std::fclose(file_);
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// The bytes that write(stream) puts on a fresh stream; write must return 0.
template <typename Write>
std::string WrittenBytes(Write&& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (!file) return "";
  EXPECT_EQ(write(file), 0);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}
