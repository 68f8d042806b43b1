// The number formatter of the matrix texts and the __tostring of the matrix userdata.
#include "bindings/LuaMatrixPrint.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "angular/OrbitalNames.h"
#include "bindings/LuaMatrix.h"
#include "core/Complex.h"
#include "core/NumericHelpers.h"
#include "script/LuaCall.h"

namespace {

// The decimal exponent as the signed number that findPower counts.
int DecimalPower(double x) {
  return static_cast<int>(findPower(x));
}

void AppendFixed(std::ostringstream& text, double x, double unit) {
  text << round(x, unit);
}

void AppendExponent(std::ostringstream& text, double x, int p, double unit) {
  // Gives up one digit for the decimal point: 0.000123 at width 6 arrives with p = -4 and unit
  // 1e-5, which becomes 1e-4, so the text is " 1e-4" and not the seven characters of " 1.2e-4".
  if (unit < 1 && std::pow(10.0, p) > unit) unit *= 10;
  const double r = round(x, unit);
  // Rounding up to the next power of ten moves the exponent instead of writing "10e".
  if (r > x && r == 10 * unit) {
    text << "1e" << p + 1;
    return;
  }
  text << r * std::pow(10.0, -p) << "e" << p;
}

}  // namespace

std::string numberToStringMaxWidth(double x, int w) {
  if (x > DBL_MAX) return "inf";
  const int p = DecimalPower(x);
  // Characters of the exponent itself, minus sign included: 2 for p = 12 and also for p = -4.
  const int digits = DecimalPower(p) + 1 + (p < 0 ? 1 : 0);
  std::ostringstream text;
  if (x >= 0) text << ' ';
  if (digits >= w - 2) {
    if (std::fabs(x) < 1) return "0";
    if (std::fabs(x) > 1) return "inf";
  }
  if (p < 0) {
    // At width 6, 0.0123 (p = -2, digits = 2) stays fixed as " 0.012"; from p = -4 on the exponent
    // form is used.
    if (-p > digits + 1)
      AppendExponent(text, x, p, std::pow(10.0, digits + p + 3 - w));
    else
      AppendFixed(text, x, std::pow(10.0, 3 - w));
  } else if (p >= w - 1) {
    // 123456 at width 6 has p = 5 and unit 1e4, which gives " 1.2e5".
    AppendExponent(text, x, p, std::pow(10.0, digits + p + 4 - w));
  } else {
    // 123.456 at width 6 starts with unit 0.01, raised to 0.1 to make room for the point: "
    // 123.5".
    double unit = std::pow(10.0, p - w + 2);
    if (unit < 1) unit *= 10;
    AppendFixed(text, x, unit);
  }
  return text.str();
}

void numberOutMaxWidth(double x, int w) {
  std::fputs(numberToStringMaxWidth(x, w).c_str(), stdout);
}

int LuaMatrixToString(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    LuaMatrixArgument argument(L, 1);
    const CompactMatrixType& m = argument.matrix;
    std::string text;
    for (uint32_t i = 0; i < m.Ni; ++i) {
      text += i == 0 ? "{ { " : "  { ";
      for (uint32_t j = 0; j < m.Nj; ++j) {
        if (j > 0) text += ", ";
        const size_t k = static_cast<size_t>(i) * m.Nj + j;
        std::string s;
        if (m.IsComplex) {
          const Complex16 z = static_cast<const Complex16*>(m.Data)[k];
          s = numberToStringMaxWidth(z.re, 5);
          s += z.im < 0 ? " -" : " +";
          // The sign is already in s, so the modulus is formatted: 1.5 - 2i has used 6 characters
          // here, leaves width 5 and becomes " 1.5 - 2".
          s += numberToStringMaxWidth(std::fabs(z.im), 11 - static_cast<int>(s.size()));
          text += s + " i" + blankFill(12, s.size());
        } else {
          s = numberToStringMaxWidth(static_cast<const double*>(m.Data)[k], 6);
          text += s + blankFill(7, s.size());
        }
      }
      text += i + 1 == m.Ni ? "} }\n" : "} ,\n";
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
}

// Testing b first makes two empty rows compare false both ways, as a strict order requires, and
// guards b[0].
bool matrixSorterByFirstValue(std::vector<double> a, std::vector<double> b) {
  if (b.empty()) return false;
  return a.empty() || a[0] < b[0];
}
