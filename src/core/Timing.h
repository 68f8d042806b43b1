// Named wall-clock timers with one-second resolution, and the process-wide timing record.
#pragma once

#include <cstdint>
#include <cstdio>

struct TimeType {
  uint32_t N;             // timers in use
  uint32_t NAloc;         // slots allocated; grows by 16
  char** Name;            // NAloc buffers of 256 bytes
  int32_t* Total_time;    // accumulated whole seconds of finished runs
  int64_t* StartTime;     // calendar second at which the current run started
  int32_t* NumberOfRuns;  // finished runs
  int32_t* Running;       // 1 while a run is open
};

// The record of the script's timers and of the built-in timing sections.
extern TimeType GlobalTime;
// Bits that switch the built-in timing sections on (0x40 pole-to-spectrum and block
// Lanczos, 0x100 Slater-integral and atomic-interaction builders); 15 at start.
extern uint32_t GlobalTimeOn;

int InitializeTiming(TimeType* t);
int EnlargeTimingStructure(TimeType* t);
void FreeTiming(TimeType* t);
int BeginTiming(const char* name, TimeType* t);
int EndTiming(const char* name, TimeType* t);
int StreamPrintTiming(TimeType t, FILE* stream);
int FilePrintTiming(TimeType t, const char* path, const char* mode);
void PrintTiming(TimeType t);
