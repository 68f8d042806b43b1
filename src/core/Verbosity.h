// Verbosity-filtered printing and the fatal stop for allocation failures.
#pragma once

#include <cstdint>

// Bit mask of the messages to print; 15 at start, written only by the script's Verbosity.
extern uint32_t GlobalVerbosity;

// printf to standard output when mask shares a bit with GlobalVerbosity.
void VerbosityPrintf(uint32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints the allocation-failure lines and ends the process with status 1. Safe to reach
// from several threads at once: the first caller prints and exits, the others wait.
[[noreturn]] void AllocFailed();
