// Hand-written FPLO Wannier-downfolding outputs for the reader and model tests: a cubic cell,
// a site table, Wannier definitions and "spin" blocks of "T=" hoppings, and a scoped record.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "interfaces/DresdenFPLO.h"

namespace fplo_test {

struct Site {
  std::string element;
  double x, y, z;
};

struct Definition {
  std::string name;
  int site;
  std::string orbital;
  double center[3] = {0, 0, 0};  // Cartesian, as printed
  bool withSite = true;
};

struct Hopping {
  double x, y, z;  // Cartesian, as printed
  double re, im;
};

// A simple cubic cell of edge a, printed with its reciprocal vectors 1/a (so that their dot
// products with a printed vector give fractional coordinates).
inline std::string Structure(const std::vector<Site>& sites, double a = 4.0, bool molecule = false,
                             const std::string& compound = "TestCompound") {
  std::ostringstream out;
  out.precision(17);
  out << "Some header line\n";
  if (molecule) out << "Structure type: Molecule\n";
  out << "Compound: " << compound << "\n";
  out << "lattice constants:  " << a << " " << a << " " << a << "\n";
  out << "axis angles:  90.0 90.0 90.0\n";
  out << "lattice vectors\n";
  out << "a1: " << a << " 0.0 0.0\na2: 0.0 " << a << " 0.0\na3: 0.0 0.0 " << a << "\n";
  out << "reciprocial lattice vectors\n";
  out << "g1: " << 1 / a << " 0.0 0.0\ng2: 0.0 " << 1 / a << " 0.0\ng3: 0.0 0.0 " << 1 / a << "\n";
  out << "Number of sites : " << sites.size() << "\n";
  out << "No.  Element WPS CPA-Block    X                      Y                      Z\n";
  for (std::size_t s = 0; s < sites.size(); ++s)
    out << "  " << s + 1 << "  " << sites[s].element << "  00" << s + 1 << "  " << s + 1 << "  " << sites[s].x
        << " " << sites[s].y << " " << sites[s].z << "\n";
  return out.str();
}

inline std::string Definitions(const std::vector<Definition>& definitions, int count = -1) {
  std::ostringstream out;
  out.precision(17);
  out << "Number of Wannier definitions: " << (count < 0 ? static_cast<int>(definitions.size()) : count)
      << "\n";
  for (const Definition& d : definitions) {
    out << "Wannier function\n  name: " << d.name << "\n";
    out << "  center: " << d.center[0] << " " << d.center[1] << " " << d.center[2] << "\n";
    if (d.withSite) out << "  site: " << d.site << "\n";
    out << "  orbital: " << d.orbital << "\n";
  }
  out << "START calculating WF\n";
  return out.str();
}

// The hopping section: one "spin" block per entry, in the order given.
inline std::string Hoppings(const std::vector<std::vector<Hopping>>& blocks) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    out << "spin 1 block " << k + 1 << "\n";
    for (const Hopping& h : blocks[k])
      out << "T= " << h.x << " " << h.y << " " << h.z << " H= " << h.re << " " << h.im << "\n";
  }
  out << "END   calculating WF\n";
  return out.str();
}

// A record that is released at the end of the scope.
struct Record {
  DresdenFPLO fplo;
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { FreeDresdenFPLO(&fplo); }
  // Reads the text; returns the reader's result, what it printed goes to *printed when given.
  int Read(const std::string& text, std::string* printed = nullptr) {
    TextStream stream(text);
    int result = 0;
    const std::string out = CapturedStdout([&] { result = StreamReadDresdenFPLO(&fplo, stream.get()); });
    if (printed != nullptr) *printed = out;
    return result;
  }
};

// Two sites, functions 3d-2 and 3d-1 on site 1 (Cu at the origin) and 4s0 on site 2 (O at
// (2, 0, 0)), with the nine blocks given.
inline std::string ThreeFunctions(const std::vector<std::vector<Hopping>>& blocks) {
  return Structure({{"Cu", 0, 0, 0}, {"O", 2, 0, 0}}) +
         Definitions({{"Cu 3d-2", 1, "3d-2"}, {"Cu 3d-1", 1, "3d-1"}, {"O 4s", 2, "4s0", {2, 0, 0}}}) +
         Hoppings(blocks);
}

}  // namespace fplo_test
