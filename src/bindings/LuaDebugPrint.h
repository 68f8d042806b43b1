// The debug dumps of dense matrices, whose numbers are written by the script layer's
// width-limited formatter (numberToStringMaxWidth).
#pragma once

#include <string>
#include <vector>

#include "core/CompactMatrix.h"
#include "core/Matrix.h"

// The frame with the title, a line "{", per row a line "{\t", each real element at width 6
// and a tab, "}"; then a line "}" and an empty line.
void debug(const MatrixType& M, const std::string& title);
void debug(const MatrixType& M);  // title "Matrix-Print"
// The frame with the title, then per row each element and a tab (real at width 6; complex
// "0" when both parts are below 1e-5, else re "+" im "i" at width 4), then two empty lines.
void debug(const CompactMatrixType& M, const std::string& title);
void debug(const CompactMatrixType& M);  // title "Matrix-Print"
// As above with a header line (a tab, then each label and a tab) and each row led by its
// label and a tab; labels are cut to their last 6 characters, a missing one is empty.
void debug(const CompactMatrixType& M, const std::vector<std::string>& labels, const std::string& title);
void debug(const CompactMatrixType& M, const std::vector<std::string>& labels);  // "Matrix- and Vector-Print"
