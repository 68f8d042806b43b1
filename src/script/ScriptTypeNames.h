// The names under which the script types keep their metatables in the registry, and the names of
// the global tables that serve as metatables of table-form values: the one place these texts live.
//
// The names are visible to scripts (debug.getregistry(), "bad argument" messages), so changing one
// changes what scripts see.
#pragma once

// ---- Metatables in the registry ---------------------------------------------------------------

// A complex number: a userdata holding one Complex16.
inline constexpr char kComplexTypeName[] = "Complex_Type";
// An operator: a userdata holding one OperatorType record.
inline constexpr char kOperatorTypeName[] = "Operator_Type";
// A wave function: a userdata holding one WaveFunctionType record.
inline constexpr char kWaveFunctionTypeName[] = "Wavefunction_Type";
// A set of spectra: a userdata holding one SpectraTypeArray.
inline constexpr char kSpectraTypeName[] = "Spectra_Type";
// A Gaussian radial function: a userdata holding one GaussianRadial.
inline constexpr char kGaussianRadialFunctionTypeName[] = "GaussianRadialFunction_Type";
// An interpolating function of one variable: a userdata holding the Interpolation::InterpolatingFunction
// object itself (a cubic spline, a cubic Hermite spline or a B-spline).
inline constexpr char kInterpolatingFunctionTypeName[] = "InterpolatingFunction_Type";
// A tight-binding model (registered, no methods yet).
inline constexpr char kTightBindingTypeName[] = "TightBinding_Type";
// A Green's function held as a userdata (registered, no methods yet; tables are the working form).
inline constexpr char kResponseFunctionTypeName[] = "ResponseFunction_Type";
// A dense matrix: a userdata holding one CompactMatrixType.
inline constexpr char kMatrixTypeName[] = "Matrix_Type";
// A sparse matrix (registered, no methods yet).
inline constexpr char kSparseMatrixTypeName[] = "SparseMatrix_Type";
// A band-structure interface object, first file form (registered, no methods yet).
inline constexpr char kStuttgartCtrlTypeName[] = "StuttgartCTRL_Type";
// A band-structure interface object, second file form (registered, no methods yet).
inline constexpr char kStuttgartHamrTypeName[] = "StuttgartHAMR_Type";
// A band-structure interface object, third file form (registered, no methods yet).
inline constexpr char kDresdenFploTypeName[] = "DresdenFPLO_Type";
// The object of the Osk interface (registered, no methods yet).
inline constexpr char kOskTypeName[] = "Osk_Type";
// The object of the Tovrin interface (registered, no methods yet).
inline constexpr char kTovrinTypeName[] = "Tovrin_Type";
// A sparse matrix in compressed-row form (registered without any metatable entries).
inline constexpr char kCsrMatrixTypeName[] = "CSRMatrix_Type";
// The object of the Dasok interface (registered, no methods yet).
inline constexpr char kDasokTypeName[] = "Dasok_Type";

// ---- Global tables used as metatables ----------------------------------------------------------

// The global whose value becomes the metatable of a matrix pushed as a table of rows.
inline constexpr char kMatrixMetaGlobalName[] = "MatrixMeta";
// The global whose value becomes the metatable of a Green's function pushed as a table.
inline constexpr char kResponseFunctionMetaGlobalName[] = "ResponseFunctionMeta";
