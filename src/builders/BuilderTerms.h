// Steps shared by the named-operator builders: setting up the result record, adding fermion
// strings in normal order, squaring an operator, refusing bad arguments and unsupported bases.
#pragma once

#include <cmath>
#include <cstdint>

#include "operator/Operator.h"

// Results of the builders besides 0 (success). On the first two the caller's record is
// untouched; when memory runs out it is left released (as FreeOperator leaves it).
constexpr int kBuilderBadArguments = 1;    // a mode array missing or a mode not below NF
constexpr int kBuilderNotImplemented = 2;  // the operator does not exist in the requested basis
constexpr int kBuilderOutOfMemory = 3;     // the record or its tables could not be allocated

// The angular builders drop coefficients at or below this at the end: terms that are zero by
// symmetry (m = 0 diagonals, cancelling products) are added with rounding residues or as 0.
constexpr double kBuilderSmallValue = 0.001;

// InitOperator, the name, NFermion = NF, NWord = ceil(NF/8), the term tables of the even lengths
// up to maxLength with 8 key bits; complexTwo makes the length-2 table complex and sets QComplex
// to 1. Non-zero when memory runs out, the record then released.
int BuilderInitOperator(OperatorType* op, const char* name, uint32_t NF, unsigned maxLength, bool complexTwo);

// (re + i im) a+(p) a(q).
int BuilderAddHop(OperatorType* op, uint16_t p, uint16_t q, double re, double im = 0.0);
// value a+(p) a+(r) a(s) a(q), the string as written left to right.
int BuilderAddPair(OperatorType* op, uint16_t p, uint16_t r, uint16_t s, uint16_t q, double value);

// R += X X, every product string normal ordered; R needs tables up to twice X's MaxLength.
// A table of R that receives a product with a complex factor table is made complex first.
int BuilderAddSquare(OperatorType* R, const OperatorType& X);

// Refuses a missing array of positive length, a list longer than the 15-bit mode range or a
// mode not below NF, printing which builder refused; 0 when both lists are usable.
int BuilderCheckLists(const char* builder, uint32_t NF, uint64_t n1, const uint16_t* list1, uint64_t n2,
                      const uint16_t* list2);

// The answer of a builder whose operator does not exist in the requested basis.
int BuilderNotImplemented();

// Declarations of the builders of one named operator of a shell l with the spherical-harmonics
// lists (the Y builder, its Y, Z, K and P entry points) and, under another name, a builder with
// two other lists (the j-jz form).
#define MERVIX_SHELL_BUILDER(Name) \
  int Name(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, OperatorType* op);
#define MERVIX_SHELL_BUILDERS(Op)             \
  MERVIX_SHELL_BUILDER(CreateOperator##Op)    \
  MERVIX_SHELL_BUILDER(CreateOperator##Op##Y) \
  MERVIX_SHELL_BUILDER(CreateOperator##Op##Z) \
  MERVIX_SHELL_BUILDER(CreateOperator##Op##K) \
  MERVIX_SHELL_BUILDER(CreateOperator##Op##P) \
  MERVIX_SHELL_BUILDER(CreateOperator##Op##jjz)

// Definitions of an entry point of a basis in which the operator is not built, and of the Y
// entry point together with the Z, K and P ones.
#define MERVIX_NOT_IMPLEMENTED_BUILDER(Name)                                      \
  int Name(uint32_t, uint32_t, const uint16_t*, const uint16_t*, OperatorType*) { \
    return BuilderNotImplemented();                                               \
  }
#define MERVIX_SPHERICAL_ONLY_WRAPPERS(Op)                                                             \
  int CreateOperator##Op##Y(uint32_t NF, uint32_t l, const uint16_t* IndexUp, const uint16_t* IndexDn, \
                            OperatorType* op) {                                                        \
    return CreateOperator##Op(NF, l, IndexUp, IndexDn, op);                                            \
  }                                                                                                    \
  MERVIX_NOT_IMPLEMENTED_BUILDER(CreateOperator##Op##Z)                                                \
  MERVIX_NOT_IMPLEMENTED_BUILDER(CreateOperator##Op##K)                                                \
  MERVIX_NOT_IMPLEMENTED_BUILDER(CreateOperator##Op##P)

// Components of a one-particle vector operator: x, y, z and the ladder operators + and -.
enum class VectorComponent { X, Y, Z, Plus, Min };

// The matrix element of L+ from m to m + 1 in a shell l (positive: Condon-Shortley phases).
inline double BuilderOrbitalLadder(uint32_t l, double m) {
  return std::sqrt(l * (l + 1.0) - m * (m + 1.0));
}

// Adds v times the raising element p <- q of a ladder operator in the form of the component:
// V+ the element itself, V- its transpose, Vx v/2 on both, Vy -i v/2 on the element and +i v/2
// on its transpose (the raising term first); Vz adds nothing.
void BuilderAddLadderElement(OperatorType* op, uint16_t p, uint16_t q, double v, VectorComponent component);

// Adds one component of a one-particle vector operator V of the shell l in the j-jz basis
// (Jmin: the 2l modes of j = l - 1/2, Jplus: the 2l + 2 modes of j = l + 1/2, ascending mj).
// With X = sqrt((l+1/2)^2 - m^2), K the ladder factor of the multiplet and f = 2l + 1:
//   <j+ m|Vz|j+ m> = a m, <j- m|Vz|j- m> = b m, <j+ m|Vz|j- m> = <j- m|Vz|j+ m> = c X,
//   <j+ m+1|V+|j+ m> = a K, <j- m+1|V+|j- m> = b K,
//   <j+ m+1|V+|j- m> = -c sqrt((l+m+1/2)(l+m+3/2)), <j- m+1|V+|j+ m> = c sqrt((l-m+1/2)(l-m-1/2)).
// Spin is (a, b, c) = (1, -1, -1)/f and orbital momentum (2l, 2l + 2, 1)/f, from the
// Clebsch-Gordan states of l x s with Condon-Shortley phases. Terms come in four groups
// (ladder inside j+, j- to j+, j+ to j-, ladder inside j-), Vx and Vy the raising term first;
// Vz the diagonal of j+, then per m of j- its diagonal and the two cross terms.
void BuilderAddRelativisticVector(OperatorType* op, uint32_t l, const uint16_t* Jmin, const uint16_t* Jplus,
                                  double a, double b, double c, VectorComponent component);
