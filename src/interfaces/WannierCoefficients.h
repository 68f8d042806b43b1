// Wannier-function coefficient files: each Wannier function's coefficients on the atomic
// orbitals of the sites, read into maps by orbital name and into a real matrix whose rows are
// the functions and whose columns are the orbitals.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/CompactMatrix.h"

// One Wannier function: coefficient by orbital key (site index, "_", site name, "_", orbital,
// magnetic index, such as 1_Ni_3d-2).
using WannierCoefficients = std::map<std::string, double>;

// The functions of the file in order of appearance; appends every key once to names (in order of
// first appearance) and sorts names by atomicStateSorternlz. Only coefficients under lattice
// vector 1 are read; the first header of another vector prints the crystal warning once. A key
// met twice within one function keeps its first coefficient. A file that does not open prints
// "Error in getWF_coefficients_Filecontent: Could not open file with path <path>." and gives no
// function, leaving names unchanged. Lines may end in CR LF.
// *cutLine, when given, receives the line where the file ends when it ends inside a record: its
// last line of a kind is a header, an orbital line or a coefficient without its number, none of
// which ends a function. 0 otherwise.
std::vector<WannierCoefficients> getWF_coefficients_Filecontent(const std::string& path,
                                                                std::vector<std::string>& names,
                                                                std::size_t* cutLine = nullptr);

// The real matrix of the file: one row per function, one column per sorted orbital name (names
// receives them), element (i, j) the coefficient of name j in function i or 0. Returns 0, or 1
// when the matrix cannot be allocated (the message is printed; the matrix then owns nothing).
// *cutLine as for getWF_coefficients_Filecontent.
int AtomicToWannierMatrix(const std::string& path, std::vector<std::string>& names, CompactMatrixType* matrix,
                          std::size_t* cutLine = nullptr);
