// Printouts of operators: the readable one (terms as "C  3 A  1 | value" lines, to a stream,
// a file, standard output or a heap string for the script's tostring) and the full one that
// also shows the storage and hash-chain state of every term table.
#pragma once

#include <cstdio>

#include "operator/Operator.h"

// The readable printout: header lines, then per non-empty table its terms in stored order
// with the operators in written order (leftmost first), modes counted from 0. Returns 0, or 1
// when the stream is missing or a write failed.
int StreamPrintOperatorReadable(OperatorType O, std::FILE* stream);
// mode must be "w" or "a"; 1 after a message for another mode, a file that does not open or
// a failed write.
int FilePrintOperatorReadable(OperatorType O, const char* path, const char* mode);
int PrintOperatorReadable(OperatorType O);

// The full printout: the settings, then every table 0..MaxLength (empty ones too) with its
// array addresses, its non-zero hash heads and each term with its chain link. No final newline.
int StreamPrintOperatorFullReadable(OperatorType O, std::FILE* stream);
int FilePrintOperatorFullReadable(OperatorType O, const char* path, const char* mode);
int PrintOperatorFullReadable(OperatorType O);

// The readable printout with the wording of the script's tostring (longer mode-count lines,
// 14 decimals) in a new heap string that the caller releases with free(). 0, or 1 after a
// message with *text set to null.
int StringPrintOperatorReadable(OperatorType O, char** text);
