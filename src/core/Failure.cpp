// The engine's failure reporter.
#include "core/Failure.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "core/TextHelpers.h"

namespace {

// Messages kept for FailureReasons: the latest ones, each cut to a length; a reason gives the
// first few from its mark on.
constexpr std::size_t kKeptMessages = 64;
constexpr std::size_t kKeptLength = 600;
constexpr std::size_t kReasonMessages = 6;

struct Message {
  uint64_t number;
  std::string text;
  bool setAside = false;  // reported for other work: no reason of any failure
};

struct Kept {
  std::mutex lock;
  std::deque<Message> messages;
  uint64_t next = 0;  // number of the next message
};

Kept& Record() {
  static Kept kept;
  return kept;
}

// Keeps a message as one line: runs of blanks and line breaks become one space, none at the ends.
void Keep(const std::string& text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
    if (line.size() >= kKeptLength) {
      line += "...";
      break;
    }
  }
  // "Error in <function>: " names a part of the engine, which the caller names in its own words.
  if (line.compare(0, 9, "Error in ") == 0) {
    const std::size_t colon = line.find(": ", 9);
    if (colon != std::string::npos && line.find(' ', 9) > colon) line.erase(0, colon + 2);
  }
  if (line.empty()) return;
  Kept& kept = Record();
  std::lock_guard<std::mutex> guard(kept.lock);
  if (kept.messages.size() == kKeptMessages) kept.messages.pop_front();
  kept.messages.push_back(Message{kept.next++, std::move(line)});
}

}  // namespace

int Failure(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormatText(format, args);
  va_end(args);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  Keep(text);
  return code;
}

int FailureIn(int code, const char* caller, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFailureIn(code, caller, format, args);
  va_end(args);
  return code;
}

int VFailureIn(int code, const char* caller, const char* format, va_list args) {
  const std::string text = VFormatText(format, args);
  std::printf("Error in %s: %s\n", caller, text.c_str());
  std::fflush(stdout);
  Keep(text);  // without the caller
  return code;
}

uint64_t FailureMark() {
  Kept& kept = Record();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.next;
}

std::string FailureReasons(uint64_t mark) {
  Kept& kept = Record();
  std::lock_guard<std::mutex> guard(kept.lock);
  std::string reasons;
  // Messages from the mark on that are no longer kept stand before the first one kept.
  if (!kept.messages.empty() && kept.messages.front().number > mark) reasons = "...";
  std::size_t given = 0;
  for (const Message& m : kept.messages) {
    if (m.number < mark || m.setAside) continue;
    if (!reasons.empty()) reasons += "; ";
    if (given++ == kReasonMessages) {
      reasons += "...";
      break;
    }
    reasons += m.text;
  }
  return reasons;
}

void FailureSetAside(uint64_t from, uint64_t to) {
  if (from >= to) return;  // nothing reported meanwhile: the common case of every field read
  Kept& kept = Record();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (Message& m : kept.messages)
    if (m.number >= from && m.number < to) m.setAside = true;
}
