// Text forms of stored script variables: numbers and strings that read back exactly, the
// check of variable names and the file stem of a variable.
#pragma once

#include <string>

// Appends d as script source that reads back to the same double: "%d" for integral values
// in the int range, else the shortest of "%.16G" and "%.17G" that reads back, and
// "(1/0)", "(-1/0)", "(0/0)" for the infinities and NaN.
void AppendVariableNumber(std::string* out, double d);

// Appends d in the fixed exponent form of operator, wave-function and spectra files
// ("%22.16E", 17 significant digits), or the parenthesised forms of infinities and NaN.
void AppendVariableFixed(std::string* out, double d);

// Appends the bytes as a quoted string literal: backslash, double quote and line feed
// escaped, byte 0 as "\000" and carriage return as "\013" so that every byte reads back.
void AppendVariableString(std::string* out, const char* bytes, std::size_t length);

// 0 for a valid variable name (letters, digits and '_', not empty, no leading digit), 1 otherwise.
int QStringIsValidLuaVariableName(const char* name);

// The file stem of a variable: every upper-case letter written as '^' and its lower case, cut
// after 200 characters, a cut between '^' and its letter keeping the pair (201 at most).
std::string MervixVariableToValidFilename(const char* name);
