// The engine's failure reporter: a message on standard output and an int code for the caller.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Prints the message to standard output exactly as formatted (no prefix, no newline added),
// flushes it so that it stands before anything printed later from elsewhere, and returns code:
//   if (n == 0) return Failure(1, "no states in %s\n", caller);
int Failure(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same for the engine's usual form of a refused call, "Error in <caller>: <message>\n":
//   if (psi == nullptr) return FailureIn(1, caller, "no wave function");
int FailureIn(int code, const char* caller, const char* format, ...) __attribute__((format(printf, 3, 4)));
// FailureIn for a caller that forwards its own arguments.
int VFailureIn(int code, const char* caller, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The reporters above also keep what they print, so that a reason can travel with its failure (a
// script error carries it) instead of standing on standard output alone. FailureMark() numbers the
// next message to be reported; FailureReasons(mark) gives the messages reported from that mark on,
// in order and joined by "; ", each as one line and without a leading "Error in <function>: "
// (which names a part of the engine, not what the script called); empty when there were none. The first few
// are given (the first is the cause, later ones mostly pass it on) and further ones as "; ...". Safe on any
// thread.
uint64_t FailureMark();
std::string FailureReasons(uint64_t mark);
// Messages reported from..to-1 (numbers of FailureMark) were reported for other work done in
// between, such as script code that a script function ran while it worked: FailureReasons skips
// them from now on.
void FailureSetAside(uint64_t from, uint64_t to);
