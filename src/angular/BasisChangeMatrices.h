// The unitary matrices that change the one-particle basis of one atomic shell l between the
// complex spherical harmonics Y, the tesseral harmonics Z, the cubic harmonics K and the
// relativistic j-jz states.
//
// Every matrix has the target basis in its rows and the source basis in its columns: target
// state i = sum over j of M[i][j] source state j. Orbitals of Y and Z stand in the order
// m = -l .. l, those of K in the order of CubicHarmonicK. With spin, state 2i + s is orbital i
// with spin down (s = 0) or up (s = 1). The j-jz states are the 2l states of j = l - 1/2 and
// then the 2l + 2 states of j = l + 1/2, each in increasing jz.
#pragma once

#include "core/CompactMatrix.h"
#include "core/Matrix.h"

// The MatrixType builders take the shell size n = 4l + 2 (the number of spin orbitals). A size
// that is not 4l + 2 with l >= 0 is reported on standard output and answered with the null
// matrix (1 row, 0 columns), as is every failure to allocate.
using SingleShellMatrixBuilder = MatrixType (*)(int n, bool addSpin);

// U(l), complex, (2l+1) x (2l+1): Z(l, m) = [Y(l,-m) + (-1)^m Y(l,m)]/sqrt 2 for m > 0 and
// Z(l, -m) = i [Y(l,-m) - (-1)^m Y(l,m)]/sqrt 2. With addSpin U(l) (x) 1, (4l+2) x (4l+2).
MatrixType YToZMatrix(int n, bool addSpin);
// Q(l) U(l) for l <= 3 (K = Q Z), sizes as YToZMatrix; a larger l is reported as not implemented.
MatrixType YToKMatrix(int n, bool addSpin);
// J(l), real, (4l+2) x (4l+2): the Clebsch-Gordan coefficients with Condon-Shortley phases, rows
// in j-jz order, columns the spin orbitals of Y. Spin is obligatory: addSpin false is reported
// and ignored.
MatrixType YToJJzMatrix(int n, bool addSpin);
MatrixType YToJJzMatrix(int n);

// The family over every ordered pair of the four bases, filling M (owning nothing on entry) as a
// complex matrix: (2l+1) x (2l+1) between Y, Z and K, (4l+2) x (4l+2) with a j-jz side. The j-jz
// members use J~(l), J(l) with its j = l - 1/2 rows negated. 0 on success; 1 after a message
// when the storage cannot be had or when l is out of range (K: 0 .. 6, j-jz: 0 .. 3; M then
// holds the allocated zero matrix). Release M with FreeCompactMatrix after either.
int SphericalHarmonicYToZ(unsigned l, CompactMatrixType* M);
int SphericalHarmonicZToY(unsigned l, CompactMatrixType* M);
int SphericalHarmonicYToK(unsigned l, CompactMatrixType* M);
int SphericalHarmonicKToY(unsigned l, CompactMatrixType* M);
int SphericalHarmonicZToK(unsigned l, CompactMatrixType* M);
int SphericalHarmonicKToZ(unsigned l, CompactMatrixType* M);
int SphericalHarmonicYTojjz(unsigned l, CompactMatrixType* M);
int SphericalHarmonicjjzToY(unsigned l, CompactMatrixType* M);
int SphericalHarmonicZTojjz(unsigned l, CompactMatrixType* M);
int SphericalHarmonicjjzToZ(unsigned l, CompactMatrixType* M);
int SphericalHarmonicKTojjz(unsigned l, CompactMatrixType* M);
int SphericalHarmonicjjzToK(unsigned l, CompactMatrixType* M);
