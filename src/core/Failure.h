// The engine's failure reporter: a message on standard output and an int code for the caller.
#pragma once

#include <cstdarg>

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
