// The reader of the operator text file: a name line, a line "NFermion NBoson T", then T terms
// "L e_1 .. e_L re im" with e > 0 the creation and e < 0 the annihilation operator of mode
// |e| - 1, e_1 the leftmost operator of the written product.
#pragma once

#include <cstdio>

#include "operator/Operator.h"

// The largest term the file format may hold, in ladder operators.
constexpr unsigned kOperatorFileMaxTermLength = 256;

// Initialises O and reads one operator from the stream, adding the terms as written (no
// normal ordering; repeated strings add up). Integers may be decimal, 0x-hexadecimal or
// 0-octal. Every item is checked: a missing or over-long name, a mode count above 32768 in
// total, a negative term count, a term length outside 0..256, an entry 0 or one naming a mode
// the operator does not have, a token that is no number, a non-finite coefficient and a file
// that ends early are refused with a message naming `source` (the path, or any label; null
// reads "operator file") and the line. Returns 0, or 1 with O released (as after
// FreeOperator, so freeing it again is harmless).
int StreamReadOperatorType(OperatorType* O, std::FILE* stream, const char* source = nullptr);
