// The text and binary wave-function files. Both start with five text lines: the name (at
// most 255 characters), QComplex, the number of records N, NFermion and NBoson. Then N records
// in element order: text lines "%23.15E " (complex: "%23.15E %23.15E ") followed by the
// determinant bytes as "%2.2X" pairs, and one empty line at the end; or raw records of the
// coefficient double(s) in the machine's byte order followed by the NWord determinant bytes.
#pragma once

#include <cstdio>

#include "wavefunction/WaveFunction.h"

// Writers: 0, or 1 after a message (a mode other than "w" or "a", a file that cannot be
// opened, a failed write). A newline inside the name is written as a blank, so that the
// header stays five lines.
int StreamPrintWaveFunctionPlain(const WaveFunctionType& fn, FILE* stream);
int FilePrintWaveFunctionPlain(const WaveFunctionType& fn, const char* path, const char* mode);
int PrintWaveFunctionPlain(const WaveFunctionType& fn);
int StreamPrintWaveFunctionPlainBinary(const WaveFunctionType& fn, FILE* stream);
int FilePrintWaveFunctionPlainBinary(const WaveFunctionType& fn, const char* path, const char* mode);
int PrintWaveFunctionPlainBinary(const WaveFunctionType& fn);

// Readers: the caller sets fn->NBitsKey; the function is initialised here and the records are
// added through the store (a determinant met twice holds the sum). 0 on success; 1 after a
// message when the file cannot be opened or is short, garbled or out of range (every header
// line and every record is checked), with fn then owning nothing.
int StreamReadWaveFunctionPlain(WaveFunctionType* fn, FILE* stream);
int FileReadWaveFunctionPlain(WaveFunctionType* fn, const char* path);
int ReadWaveFunctionPlain(WaveFunctionType* fn);
int StreamReadWaveFunctionPlainBinary(WaveFunctionType* fn, FILE* stream);
int FileReadWaveFunctionPlainBinary(WaveFunctionType* fn, const char* path);
int ReadWaveFunctionPlainBinary(WaveFunctionType* fn);

// The file-function frame shared with the printouts: checks that mode is "w" or "a" (else
// "ERROR in <caller>." and the mode message), opens path, runs write(stream), closes the file.
// 0, or 1 after a message on any failure, a failed write or close included.
int WaveFunctionOpenForWriting(const char* caller, const char* path, const char* mode, FILE** stream);
int WaveFunctionCloseWritten(const char* path, FILE* stream, int result);

template <typename Write>
int WaveFunctionWriteFile(const char* caller, const char* path, const char* mode, Write&& write) {
  FILE* stream = nullptr;
  if (WaveFunctionOpenForWriting(caller, path, mode, &stream)) return 1;
  return WaveFunctionCloseWritten(path, stream, write(stream));
}
