// The bound on the nesting of tables for the script functions that walk a value recursively
// (Copy, Chop, Conjugate, Transpose, io.put).
#pragma once

#include "script/LuaCall.h"

// Every level of such a walk costs C stack, and a table built in a loop can nest a million
// levels, which would overflow it. Real tables nest a few levels; this bound is far above
// that and far below what the stack holds in every build (the sanitised build included).
constexpr int kMaxTableNesting = 1000;

// io.get reads a file back through the interpreter's parser, which refuses table constructors
// nested about 200 levels deep (fewer inside nested calls); io.put refuses deeper tables than
// this, so that every file it writes can be read back.
constexpr int kMaxStoredTableNesting = 150;

// Throws the ScriptError "Error in <function>: table nested too deeply (more than N levels)"
// when depth, the nesting of the table about to be entered (1 for the outermost), passes
// the bound.
inline void CheckTableNesting(const char* function, int depth) {
  if (depth > kMaxTableNesting)
    ThrowScriptError("Error in %s: table nested too deeply (more than %d levels)\n", function,
                     kMaxTableNesting);
}
