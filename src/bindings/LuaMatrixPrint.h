// Text of dense matrices for scripts: the number formatter that writes a double in about a
// given width, the __tostring of the matrix userdata, and the row order by first value.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

// x in about w characters: a leading blank for x >= 0, fixed notation while it fits and an
// exponent form ("1.2e5", "1e-4") otherwise, each written with the stream's default six
// significant digits, so the width is a target rather than a limit (99999.9 at width 6 gives
// " 100000"). When even the exponent does not fit (its digits reach w - 2), |x| < 1 gives "0"
// and |x| > 1 gives "inf". Positive infinity is "inf"; negative infinity is "-inf" wherever
// the exponent fits; NaN is the stream's text of NaN.
std::string numberToStringMaxWidth(double x, int w);
// Writes numberToStringMaxWidth(x, w) to standard output, without a line end.
void numberOutMaxWidth(double x, int w);

// __tostring of the matrix userdata: "{ { " before the first row, "  { " before the others,
// the elements separated by ", " and padded to 7 characters (real: width 6) or 12 (complex:
// real part at width 5, " +" or " -", the modulus of the imaginary part in what is left of
// 11 characters, then " i"), "} ," after a row and "} }" after the last one, each row ending
// its line. A matrix without rows is the empty string.
int LuaMatrixToString(lua_State* L);

// Strict order of rows by their first value (a NaN compares false both ways); an empty row
// comes before any other.
bool matrixSorterByFirstValue(std::vector<double> a, std::vector<double> b);
