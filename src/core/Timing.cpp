// Named wall-clock timers: start and stop by name, accumulate whole seconds, print a table.
#include "core/Timing.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "core/Failure.h"

// Keeps named stopwatches in one record of parallel arrays, where a slot index means the same
// timer in every array. BeginTiming looks the name up and restarts its slot, or opens a new one at
// N and grows the arrays when N has reached NAloc; EndTiming adds the elapsed seconds, and the
// print functions walk slots 0 .. N - 1. An all-zero record is a valid empty one, so GlobalTime
// works without InitializeTiming. Nothing here takes a lock, so calls that change one record must
// not overlap.
TimeType GlobalTime = {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
uint32_t GlobalTimeOn = 15;

namespace {
constexpr uint32_t kGrowth = 16;
constexpr size_t kNameSize = 256;

// Grows the arrays of t from t->NAloc to n slots, keeping the contents; on failure the
// record keeps its old arrays and size.
int GrowTo(TimeType* t, uint32_t n) {
  char** names = static_cast<char**>(std::realloc(t->Name, n * sizeof(char*)));
  // A failed realloc leaves the old block alive, so t->Name is still good and there is nothing to
  // undo.
  if (names == nullptr) return 1;
  t->Name = names;
  for (uint32_t i = t->NAloc; i < n; ++i) names[i] = nullptr;
  for (uint32_t i = t->NAloc; i < n; ++i) {
    names[i] = static_cast<char*>(std::calloc(kNameSize, 1));
    if (names[i] == nullptr) {
      // NAloc still has its old value, so FreeTiming would not reach these new buffers: they have
      // to go here.
      for (uint32_t j = t->NAloc; j < i; ++j) std::free(names[j]);
      return 1;
    }
  }
  // The new pointer is stored at once because realloc has already released the old block. If a
  // later array fails, those grown before it are merely longer than NAloc says.
  auto grow = [n](auto*& array) {
    using T = std::remove_reference_t<decltype(*array)>;
    T* bigger = static_cast<T*>(std::realloc(array, n * sizeof(T)));
    if (bigger == nullptr) return false;
    array = bigger;
    return true;
  };
  if (!grow(t->Total_time) || !grow(t->StartTime) || !grow(t->NumberOfRuns) || !grow(t->Running)) {
    for (uint32_t j = t->NAloc; j < n; ++j) std::free(t->Name[j]);
    return 1;
  }
  for (uint32_t i = t->NAloc; i < n; ++i) {
    t->Total_time[i] = 0;
    t->StartTime[i] = 0;
    t->NumberOfRuns[i] = 0;
    t->Running[i] = 0;
  }
  t->NAloc = n;
  return 0;
}

int Find(const char* name, const TimeType& t) {
  for (uint32_t i = 0; i < t.N; ++i)
    if (std::strcmp(t.Name[i], name) == 0) return static_cast<int>(i);
  return -1;
}
}  // namespace

// Overwrites the record without freeing anything, so a record in use must go through FreeTiming
// first.
int InitializeTiming(TimeType* t) {
  *t = TimeType{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (GrowTo(t, kGrowth) != 0) return Failure(1, "InitializeTiming failed");
  return 0;
}

int EnlargeTimingStructure(TimeType* t) {
  if (GrowTo(t, t->NAloc + kGrowth) != 0) return Failure(1, "EnlargeTimingStructure failed");
  return 0;
}

void FreeTiming(TimeType* t) {
  if (t->NAloc != 0) {
    for (uint32_t i = 0; i < t->NAloc; ++i) std::free(t->Name[i]);
    std::free(t->Name);
    std::free(t->Total_time);
    std::free(t->StartTime);
    std::free(t->NumberOfRuns);
    std::free(t->Running);
  }
  *t = TimeType{0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}

int BeginTiming(const char* name, TimeType* t) {
  int i = Find(name, *t);
  if (i >= 0) {
    if (t->Running[i]) {
      return Failure(1, "Trying to start a timing for %s\nBut timing still runs\nBeginTiming ignored\n",
                     name);
    }
    t->StartTime[i] = static_cast<int64_t>(std::time(nullptr));
    t->Running[i] = 1;
    return 0;
  }
  // All slots are taken when N equals NAloc: the 17th name takes the arrays from 16 to 32 slots.
  if (t->N == t->NAloc && EnlargeTimingStructure(t) != 0) return 1;
  const uint32_t slot = t->N;
  // Names longer than a buffer holds are cut to 255 characters.
  std::snprintf(t->Name[slot], kNameSize, "%s", name);
  t->Total_time[slot] = 0;
  t->NumberOfRuns[slot] = 0;
  t->StartTime[slot] = static_cast<int64_t>(std::time(nullptr));
  t->Running[slot] = 1;
  t->N++;
  return 0;
}

int EndTiming(const char* name, TimeType* t) {
  int i = Find(name, *t);
  if (i < 0)
    return Failure(1, "Trying to end a timing for %s\nBut timing never started\nEndTiming ignored\n", name);
  if (!t->Running[i])
    return Failure(1, "Trying to end a timing for %s\nBut timing already ended\nEndTiming ignored\n", name);
  // Both times are whole calendar seconds: a run from second 100 to second 103 adds 3, one that
  // begins and ends within the same second adds 0.
  t->Total_time[i] += static_cast<int32_t>(static_cast<int64_t>(std::time(nullptr)) - t->StartTime[i]);
  t->NumberOfRuns[i] += 1;
  t->Running[i] = 0;
  return 0;
}

// An open run shows as 1 under Running, but its seconds are missing from Total_time until
// EndTiming adds them.
int StreamPrintTiming(TimeType t, FILE* stream) {
  std::fprintf(stream, "Timing results\n");
  std::fprintf(stream, "   Total_time | NumberOfRuns | Running | Name\n");
  for (uint32_t i = 0; i < t.N; ++i) {
    const unsigned s = static_cast<unsigned>(t.Total_time[i]);
    // Days get a column of their own, blank below 86400 s: 90061 s prints as 1 day and 1:01:01,
    // since 90061 / 3600 = 25 and 25 % 24 = 1.
    if (s > 86399)
      std::fprintf(stream, "%4i ", static_cast<int>(s / 86400));
    else
      std::fprintf(stream, "     ");
    std::fprintf(stream, "%2i:%02i:%02i ", static_cast<int>((s / 3600) % 24), static_cast<int>((s / 60) % 60),
                 static_cast<int>(s % 60));
    std::fprintf(stream, "| %12i | %7i | %s\n", t.NumberOfRuns[i], t.Running[i], t.Name[i]);
  }
  return 0;
}

int FilePrintTiming(TimeType t, const char* path, const char* mode) {
  // Tested before fopen, so that a refused mode neither creates nor empties a file.
  if (std::strcmp(mode, "w") != 0 && std::strcmp(mode, "a") != 0) {
    return Failure(1,
                   "ERROR in FilePrintTiming.\nmode must be either \"w\" for overwrite or \"a\" for append\n"
                   " %s as input is not excepted\n",
                   mode);
  }
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path, mode);
  StreamPrintTiming(t, f);
  std::fclose(f);
  return 0;
}

void PrintTiming(TimeType t) {
  StreamPrintTiming(t, stdout);
}
