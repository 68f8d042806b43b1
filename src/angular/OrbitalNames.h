// Orbital names: the readers of shell and orbital names (multiplicity, j, kappa), the writers of
// shell letters, orbital labels and full orbital names, and the conversions of ordered name lists
// between the non-relativistic (one name per l shell) and the relativistic (one per j shell) form.
//
// The kind of a name is told by its last characters:
// - a non-relativistic shell ends in a shell letter s p d f g h i j k l m n o (l = 0 .. 12, any
//   case): "3d", "Fe_3d";
// - a relativistic shell ends in the odd numerator of j (1 to 9, or 11 to 25), optional blanks,
//   tabs or slashes and a final "2", trailing blanks and tabs allowed: "2p3/2", "5h11/2"; the
//   text before the numerator is its non-relativistic part;
// - an artificial orbital ends in a lower-case "a" after its number of states: "4a", "L_12a";
// - a full orbital name is [index "_"] atom "_" n shell [lz]: "1_Fe_3d-2".
// Messages go to standard output and the caller goes on with the returned value. An empty text is
// no orbital name: every function that reads a name through artificialOrbitalMultiplicity or
// relAngularMomentumZNumbers throws std::out_of_range for it.
#pragma once

#include <string>
#include <vector>

// ---- Readers ----------------------------------------------------------------------------

// The number of states of an artificial name: the integer after the last underscore (from the
// start when there is none) up to the final "a", read as strtol does (0 when nothing is
// readable); -1 when the last character is not "a".
int artificialOrbitalMultiplicity(const std::string& name);
// 2(2l+1) when the last character is a shell letter, else -1 (also for an empty name).
int nonRelAngularMomentumZNumbersWithSpin(const std::string& name);
// 2j+1 (2 to 26) of a relativistic name, else -1. *position receives the index of the first
// character of the numerator when the name is relativistic.
int relAngularMomentumZNumbers(const std::string& name, int* position);
int relAngularMomentumZNumbers(const std::string& name);
bool isRelOrbital(const std::string& name);
// The non-relativistic part of a relativistic name: "2p3/2" gives "2p", "2p 1/2" gives "2p ".
std::string cutRelPart(const std::string& name);

// Kappa of a relativistic name: -(j+1/2) for j = l+1/2, j+1/2 for j = l-1/2 ("2p1/2" 1, "2p3/2"
// -2). Whether j fits l is not tested. 0 with a warning for a name that is not relativistic or
// whose non-relativistic part ends in no shell letter.
int kappa(const std::string& name);
std::vector<int> kappas(const std::vector<std::string>& names);
// a before b: |kappa(a)| < |kappa(b)|, for equal magnitudes the smaller kappa first.
bool sorterByKappa(std::string a, std::string b);

// The number of one-particle states: an artificial name its number (withSpin ignored), a
// non-relativistic shell 2(2l+1) (2l+1 without spin), a relativistic shell 2j+1 (either way);
// -1 with a message for a name of no kind.
int orbToMultiplicity(const std::string& name, bool withSpin);
// The same without the message: -1 for a name of no kind.
int QuietMultiplicity(const std::string& name, bool withSpin);
int orbToMultiplicity(const std::string& name);
// The sum of orbToMultiplicity(name, true) over the list; -1 with a message at the first name
// that has no state.
int NumberOfFermionicStates(const std::vector<std::string>& names);
// The position of the first name that nonRelToRelOrbs cannot convert (not relativistic and
// without a state), -1 when every name converts. Prints nothing.
int firstUnconvertibleOrbital(const std::vector<std::string>& names);

// Equal after cutting the j label of a relativistic name: "2p1/2", "2p3/2" and "2p" belong together.
bool QOrbsBelongTogether(std::string a, std::string b);
// True when a name of A and a name of B belong together and exactly one of them is relativistic;
// the scan of B for a name of A ends at the first name of B equal to it.
bool QChangeFromRelToNonRel(const std::vector<std::string>& listA, const std::vector<std::string>& listB);
// The name is in the list: as it stands, or a non-relativistic name through all its j shells
// ("2p" is in {"2p1/2", "2p3/2"}), or a relativistic name through a non-relativistic entry
// ("2p3/2" is in {"2p"}). A name of no kind is in no list (after the message of orbToMultiplicity).
bool isOrbElementOf(const std::string& name, std::vector<std::string> list);

// The list holds a name that is not relativistic; false for an empty list.
bool hasNonRelOrb(std::vector<std::string> names);

// ---- Writers ----------------------------------------------------------------------------

// 's', 'p', 'd', 'f' for l = 0 .. 3, 'x' for any other l.
char LToShellName(int l);
// *out = a new 16-byte buffer (malloc; the caller frees it) holding the tesseral label of (l, m)
// ("p_y", "d_{3z^2-r^2}", ...), "??" beyond the f shell. 0, or 1 when the buffer cannot be had.
int LMToOrbitalName(int l, int m, char** out);
// The (l, j) shell of index l + j - 1/2: "s1/2", "p1/2", "p3/2", ... "g9/2" for 0 .. 8, else "??".
std::string LPlusJToShellName(int index);
// *out = a new 16-byte buffer (malloc; the caller frees it) holding LPlusJToShellName(index) and
// jz = jzIndex - 1/2 as "+3/2" or "-1/2": (4, 0) gives "d5/2-1/2". 0, or 1 when the buffer cannot
// be had.
int LPlusJAndJzToOrbitalName(int index, int jzIndex, char** out);
// The shell letter of m states (s to h: 2, 6, .. 22 with spin; 1, 3, .. 11 without), the
// artificial name "<m>a" for any other m >= 0, "Error" for m < 0.
std::string multiplicityToNonRelOrb(int m, bool withSpin);
std::string multiplicityToNonRelOrb(int m);

// The full orbital name [index "_"] atom "_" n shell [lz]; the index part is written when
// index >= 0, lz as a signed decimal ("-2", "0", "2").
std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell, int lz,
                             bool withLz);
std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell,
                             int lz);
std::string constructOrbname(int index, const std::string& atom, unsigned n, const std::string& shell);
std::string constructOrbname(const std::string& atom, unsigned n, const std::string& shell, int lz);
std::string constructOrbname(const std::string& atom, unsigned n, const std::string& shell);

// Each name followed by lz = -(b-1)/2 .. (b-1)/2 with b = orbToMultiplicity(name, false) and
// truncating halves: "3d" gives "3d-2" .. "3d2". A name of an even b gets b - 1 names.
std::vector<std::string> orbsAddLz(const std::vector<std::string>& names);

// Blanks that pad a column entry of the given length to width: width - length of them, and one
// when the entry fills the width or more.
std::string blankFill(int width, unsigned long long length);
std::string blankFill(int width);

// |a - b| < tolerance.
bool EqualFloat(double a, double b, double tolerance);

// ---- List conversions -------------------------------------------------------------------

// Each non-relativistic name replaced by its j shells, j = l+1/2 first ("2p" gives "2p3/2",
// "2p1/2"; a name of 2 states gives "<name>1/2"); relativistic names are kept. An empty list when
// a name cannot be converted (see firstUnconvertibleOrbital), after the message of
// orbToMultiplicity.
std::vector<std::string> nonRelToRelOrbs(const std::vector<std::string>& names);
// Each s1/2 shell and each adjacent pair of j shells of one l replaced by the non-relativistic
// shell; non-relativistic names are kept. A j shell without its partner next to it prints a
// message and gives an empty list.
std::vector<std::string> relToNonRelOrbs(const std::vector<std::string>& names);
// The list with each j shell followed by the first later name of its l shell, the pair as
// j = l-1/2, j = l+1/2.
std::vector<std::string> groupedRelOrbitals(const std::vector<std::string>& names);
// The list in relativistic form (converted by nonRelToRelOrbs when it holds any other name)
// sorted by sorterByKappa: s1/2, p1/2, p3/2, d3/2, d5/2, ...; names of equal kappa in no fixed order.
std::vector<std::string> orbsSortedByKappa(std::vector<std::string> names);
