// The file side of the text writers: the accepted modes ("w" overwrite, "a" append, compared as
// whole strings) and a checked open-write-close around a stream writer.
#pragma once

#include <cstdio>
#include <cstring>

#include "core/Failure.h"

// True for "w" and "a"; otherwise prints the writer's mode message and returns false.
inline bool TextFileModeAccepted(const char* writer, const char* mode) {
  if (mode != nullptr && (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "a") == 0)) return true;
  return Failure(false,
                 "ERROR in %s.\nmode must be either \"w\" for overwrite or \"a\" for append\n"
                 " %s as input is not excepted\n",
                 writer, mode ? mode : "(null)");
}

// Checks the mode, opens path, lets write (FILE* -> int, 0 on success) fill the stream and
// closes it. 0, or 1 after a message: refused mode, a file that does not open, a failed write.
template <class Write>
int WriteTextFile(const char* writer, const char* path, const char* mode, Write write) {
  if (!TextFileModeAccepted(writer, mode)) return 1;
  FILE* f = path != nullptr ? std::fopen(path, mode) : nullptr;
  if (f == nullptr)
    return Failure(1, "ERROR\nCan't open %s for writing with mode %s.\n", path ? path : "(null)", mode);
  const int written = write(f);
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (written != 0 || !flushed || !closed)
    return Failure(1, "ERROR\nCan't write %s with mode %s.\n", path, mode);
  return 0;
}
