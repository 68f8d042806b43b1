// NewOperator("U", ...): reads and checks the mode lists, kappas and Slater integrals of one,
// two or four shells and calls the matching Coulomb builder.
#include "bindings/LuaCoulombOperator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bindings/LuaNamedOperators.h"
#include "bindings/LuaOperator.h"
#include "builders/CoulombOperators.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/LuaOptions.h"

namespace {

// The type of the third argument chooses between orbital shells, given as up and dn lists, and
// relativistic shells, given as one list and a kappa. Options are then taken off the argument
// count, and what remains (4, 7 or 10) tells whether one, two or four shells follow. A shell
// reader derives l or j from the list length, and that value fixes how many Slater integrals the
// script must supply. The operator userdata is created once these checks have passed, and a
// builder then fills it.
const char* const kOrdinal[4] = {"first", "second", "third", "forth"};

// Both lists have 2l+1 entries once read, so l follows from either: 5 entries each mean l = 2.
struct OrbitalShell {
  std::vector<uint16_t> up, dn;
  unsigned l = 0;
};

// The list has 2|kappa| entries, so its length gives j but not the sign of kappa, which the script
// must state: 6 entries mean 2j = 5 and kappa = 3 or -3.
struct RelativisticShell {
  std::vector<uint16_t> modes;
  int kappa = 0;
  int j2 = 0;  // 2j = length - 1
};

// One orbital shell at arguments (index, index + 1); shell is -1 for the one- and two-shell
// forms (plain messages) or the shell number of the four-shell form.
OrbitalShell ReadOrbitalShell(lua_State* L, int index, uint32_t NF, int shell, bool first, int basis) {
  OrbitalShell s;
  // The %d stays in the text because LuaCheckModeList receives it as the pattern for its own
  // message.
  std::string upRange = "Index up contains a refference outside the range [0,%d]";
  std::string dnRange = "Index dn contains a refference outside the range [0,%d]";
  if (shell >= 0) {
    upRange = std::string("Index up of ") + kOrdinal[shell] +
              " shell contains a refference outside the range [0,%d]";
    dnRange = std::string("Index dn of ") + kOrdinal[shell] +
              " shell contains a refference outside the range [0,%d]";
  }
  LuaCheckType(L, index, LUA_TTABLE);
  LuaCheckType(L, index + 1, LUA_TTABLE);
  s.up = LuaCheckModeList(L, index, NF, upRange.c_str());
  s.dn = LuaCheckModeList(L, index + 1, NF, dnRange.c_str());
  // The basis option holds for the whole operator, so testing it on the first shell is enough. The
  // lists are read before this, so a bad mode index is reported first.
  if (first && basis == kBasisjjz)
    ThrowScriptError(
        "Error in LuaOperatorNewCoulomb, Orbitals formatted according to Harmonics basis, but options state "
        "it "
        "is a jjz basis\n");
  const int nu = static_cast<int>(s.up.size()), nd = static_cast<int>(s.dn.size());
  if (shell < 0) {
    if (nu != nd)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Lenght of IndexUp (%d) is not equal to lenght of IndexDn (%d)\n",
          nu, nd);
    // An empty list has even length and is refused here too, so nu - 1 below is never negative.
    if (nu % 2 == 0)
      ThrowScriptError("Error in LuaOperatorNewCoulomb, Lenght of IndexUp (%d) is not equal to 2l+1\n", nu);
  } else {
    if (nu != nd)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, For %s shell lenght of IndexUp (%d) is not equal to lenght of "
          "IndexDn "
          "(%d)\n",
          kOrdinal[shell], nu, nd);
    if (nu % 2 == 0)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, For %s shell lenght of IndexUp (%d) is not equal to 2l+1\n",
          kOrdinal[shell], nu);
  }
  // Inverts the length 2l+1: 7 modes give (7 - 1) / 2 = 3.
  s.l = static_cast<unsigned>((nu - 1) / 2);
  return s;
}

// Makes a double printable with %d. Converting a value outside the int range would be undefined
// behaviour, so it is clamped first, and NaN becomes 0.
int MessageInt(double value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::max(-2147483647.0, std::min(2147483647.0, value)));
}

// One relativistic shell: the list at index and its kappa at index + 1.
RelativisticShell ReadRelativisticShell(lua_State* L, int index, uint32_t NF, int shell) {
  RelativisticShell s;
  const std::string range =
      shell < 0 ? std::string("Index of Jshell contains a refference outside the range [0,%d]")
                : std::string("Index of ") + kOrdinal[shell] +
                      " J shell contains a refference outside the range [0,%d]";
  s.modes = LuaCheckModeList(L, index, NF, range.c_str());
  const int n = static_cast<int>(s.modes.size());
  // A half-integer j makes 2j+1 even, so an odd length cannot be a j shell.
  if (n % 2 != 0) {
    if (shell < 0)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Lenght of Index for J shell (%d) is not equal to 2j+1 for half "
          "integer j\n",
          n);
    ThrowScriptError(
        "Error in LuaOperatorNewCoulomb, Lenght of Index for %s J shell (%d) is not equal to 2j+1 for half "
        "integer j\n",
        kOrdinal[shell], n);
  }
  // Kappa stays a double until it has been compared with the list length, so a huge value is
  // refused before the cast to int further down.
  const double kappa = static_cast<double>(LuaCheckInteger(L, index + 1));
  s.j2 = n - 1;
  // With 4 modes j2 is 3, and kappa = 2 or -2 passes because 2 * 2 - 1 = 3. The negated equality
  // also refuses NaN.
  if (!(2.0 * std::fabs(kappa) - 1.0 == s.j2)) {
    if (shell < 0)
      ThrowScriptError("Error in LuaOperatorNewCoulomb, j (%d/2) is not equal to |kappa|-1/2 (kappa = %d)\n",
                       s.j2, MessageInt(kappa));
    ThrowScriptError(
        "Error in LuaOperatorNewCoulomb, for %s shell: j (%d/2) is not equal to |kappa|-1/2 (kappa = %d)\n",
        kOrdinal[shell], s.j2, MessageInt(kappa));
  }
  s.kappa = static_cast<int>(kappa);
  return s;
}

// Term count of a sum over k = kmin, kmin + step, ... up to kmax; none when kmax < kmin.
bool CountFits(size_t length, int low, int high, int step) {
  // Low 0, high 4 and step 2 ask for 3 integrals, k = 0, 2, 4. When high is below low nothing
  // fits, not even an empty list.
  return high >= low && length == static_cast<size_t>((high - low) / step + 1);
}

// A builder that could not add a term (no memory) leaves an incomplete record, which the userdata
// releases; the script gets the builder's reason.
void CheckBuilt(int status) {
  if (status != 0) ThrowEngineFailure("Error in LuaOperatorNewCoulomb, the operator could not be built\n");
}

// The caller has already limited n to 4, 7 or 10, so the code after the two branches is the
// four-shell form.
int BuildOrbital(lua_State* L, int n, uint32_t NF, int basis) {
  if (n == 4) {
    const OrbitalShell s = ReadOrbitalShell(L, 2, NF, -1, true, basis);
    const std::vector<double> F = luaL_checkarray_double(L, 4);
    // The even k from 0 to 2l make l + 1 integrals: a d shell needs three, F0, F2 and F4.
    if (F.size() != s.l + 1)
      ThrowScriptError("Error in LuaOperatorNewCoulomb, Lenght of F (%d) is not equal to l+1\n",
                       static_cast<int>(F.size()));
    OperatorType* op = LuaPushOperator(L);
    // The builders take the dn list before the up list, the reverse of the script's order. Both
    // are pointers of the same type, so the compiler would not notice a swap.
    CheckBuilt(CreateOperatorCoulombSingleShell(NF, s.l, s.dn.data(), s.up.data(), F.data(), op));
    return 1;
  }
  if (n == 7) {
    const OrbitalShell a = ReadOrbitalShell(L, 2, NF, -1, true, basis);
    const OrbitalShell b = ReadOrbitalShell(L, 4, NF, -1, false, basis);
    const std::vector<double> F = luaL_checkarray_double(L, 6);
    const std::vector<double> G = luaL_checkarray_double(L, 7);
    // F and G have equally many terms. For p and d shells the minimum is 1, so two of each are
    // needed: k = 0, 2 for F and k = 1, 3 for G.
    const size_t count = std::min(a.l, b.l) + 1;
    if (F.size() != count)
      ThrowScriptError("Error in LuaOperatorNewCoulomb, Lenght of F (%d) is not equal to (Min(lA,lB)+1)\n",
                       static_cast<int>(F.size()));
    if (G.size() != count)
      ThrowScriptError("Error in LuaOperatorNewCoulomb, Lenght of G (%d) is not equal to (Min(lA,lB)+1)\n",
                       static_cast<int>(G.size()));
    OperatorType* op = LuaPushOperator(L);
    CheckBuilt(CreateOperatorCoulombTwoShellsConstantOccupation(
        NF, a.l, b.l, a.dn.data(), a.up.data(), b.dn.data(), b.up.data(), F.data(), G.data(), op));
    return 1;
  }
  OrbitalShell s[4];
  // Shells start at arguments 2, 4, 6 and 8, two arguments each, which leaves argument 10 for R.
  for (int i = 0; i < 4; ++i) s[i] = ReadOrbitalShell(L, 2 + 2 * i, NF, i, i == 0, basis);
  const int lA = static_cast<int>(s[0].l), lB = static_cast<int>(s[1].l), lC = static_cast<int>(s[2].l),
            lD = static_cast<int>(s[3].l);
  // An even sum gives lA+lC and lB+lD the same parity, so the two ranges of k intersected below
  // step through the same values.
  if ((lA + lB + lC + lD) % 2 != 0)
    ThrowScriptError("Error in LuaOperatorNewCoulomb, lA(%d)+lB(%d)+lC(%d)+lD(%d) should be even.", lA, lB,
                     lC, lD);
  const std::vector<double> R = luaL_checkarray_double(L, 10);
  // The k range is the overlap of the ranges allowed by the pairs A, C and B, D. For l = 2, 1, 1,
  // 2 both run from 1 to 3, so R needs two values, k = 1 and 3.
  if (!CountFits(R.size(), std::max(std::abs(lA - lC), std::abs(lB - lD)), std::min(lA + lC, lB + lD), 2))
    ThrowScriptError(
        "Error in LuaOperatorNewCoulomb, Lenght of R (%d) is not equal to "
        "(Min(lA+lC,lB+lD)-Max(Abs(lA-lC),Abs(lB-lD)))/2+1\n",
        static_cast<int>(R.size()));
  OperatorType* op = LuaPushOperator(L);
  CheckBuilt(CreateOperatorCoulombFourShells(NF, s[0].l, s[1].l, s[2].l, s[3].l, s[0].dn.data(),
                                             s[0].up.data(), s[1].dn.data(), s[1].up.data(), s[2].dn.data(),
                                             s[2].up.data(), s[3].dn.data(), s[3].up.data(), R.data(), op));
  return 1;
}

// Each kappa takes the place of a dn list, so shells and integrals sit at the same argument
// positions as in the orbital form.
int BuildRelativistic(lua_State* L, int n, uint32_t NF) {
  if (n == 4) {
    const RelativisticShell s = ReadRelativisticShell(L, 2, NF, -1);
    const std::vector<double> F = luaL_checkarray_double(L, 4);
    // |kappa| equals (2j+1)/2, the number of even k from 0 to 2j-1: for j = 5/2 that is three, k =
    // 0, 2, 4.
    if (F.size() != static_cast<size_t>(std::abs(s.kappa)))
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Lenght of Flarge (%d) is not equal to (2j+1)/2 (%d+1)/2\n",
          static_cast<int>(F.size()), s.j2);
    OperatorType* op = LuaPushOperator(L);
    CheckBuilt(CreateOperatorCoulombSingleRelativisticShell(NF, s.kappa, s.modes.data(), F.data(), op));
    return 1;
  }
  if (n == 7) {
    const RelativisticShell a = ReadRelativisticShell(L, 2, NF, 0);
    const RelativisticShell b = ReadRelativisticShell(L, 4, NF, 1);
    const std::vector<double> F = luaL_checkarray_double(L, 6);
    const std::vector<double> G = luaL_checkarray_double(L, 7);
    // The smaller j sets the limit: with 2j = 3 and 5 the count is (3 + 1) / 2 = 2.
    const size_t count = static_cast<size_t>((std::min(a.j2, b.j2) + 1) / 2);
    if (F.size() != count)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Lenght of F (%d) is not equal to (Min(2 j1 (%d),2 j2 (%d))+1)/2\n",
          static_cast<int>(F.size()), a.j2, b.j2);
    if (G.size() != count)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Lenght of G (%d) is not equal to (Min(2 j1 (%d),2 j2 (%d))+1)/2\n",
          static_cast<int>(G.size()), a.j2, b.j2);
    OperatorType* op = LuaPushOperator(L);
    CheckBuilt(CreateOperatorCoulombTwoRelativisticShellsConstantOccupation(
        NF, a.kappa, b.kappa, a.modes.data(), b.modes.data(), F.data(), G.data(), op));
    return 1;
  }
  RelativisticShell s[4];
  for (int i = 0; i < 4; ++i) s[i] = ReadRelativisticShell(L, 2 + 2 * i, NF, i);
  const std::vector<double> R = luaL_checkarray_double(L, 10);
  // These are doubled values, which keeps half-integer j in integer arithmetic.
  const int j1 = s[0].j2, j2 = s[1].j2, j3 = s[2].j2, j4 = s[3].j2;
  // The bounds are doubled too, so the step 4 moves k by 2. For 2j = 5, 3, 5, 3 the bounds are 0
  // and 6, and 6 / 4 + 1 gives two terms, k = 0 and 2; the integer division drops the rest.
  if (!CountFits(R.size(), std::max(std::abs(j1 - j3), std::abs(j2 - j4)), std::min(j1 + j3, j2 + j4), 4))
    ThrowScriptError(
        "Error in LuaOperatorNewCoulomb, Lenght of R (%d) is not equal to "
        "(Min(2j1+2j3,2j2+2j4)-Max(Abs(2j1-2j3),Abs(2j2-2j4)))/4+1 with 2j1 = %d, 2j3 = %d, 2j2 = %d, 2j4 = "
        "%d\n",
        static_cast<int>(R.size()), j1, j3, j2, j4);
  OperatorType* op = LuaPushOperator(L);
  CheckBuilt(CreateOperatorCoulombFourRelativisticShells(NF, s[0].kappa, s[1].kappa, s[2].kappa, s[3].kappa,
                                                         s[0].modes.data(), s[1].modes.data(),
                                                         s[2].modes.data(), s[3].modes.data(), R.data(), op));
  return 1;
}

}  // namespace

int LuaOperatorNewCoulomb(lua_State* L) {
  return LuaCall(L, "NewOperator", [&] {
    int n = lua_gettop(L);
    const uint32_t NF = LuaCheckFermionCount(L, 1);
    // The second shell argument is a kappa in one form and a list in the other. lua_type does not
    // convert, so a kappa written as a string counts as the orbital form and fails the table check
    // there.
    const bool relativisticLists = lua_type(L, 3) == LUA_TNUMBER;
    int basis = relativisticLists ? kBasisjjz : kBasisY;
    if (n >= 1 && LuaTestOptionsList(L, n)) {
      // A negative code leaves the basis implied by the form of the lists.
      const int code = LuaCheckBasisOption(L, n);
      if (code >= 0) basis = code;
      // The options are no longer counted, so the tests on n see NF, the shells and the integrals
      // alone.
      --n;
    }
    if (NF == 0) ThrowScriptError("Coulomb operator acting on zero fermions is not defined");
    if (n != 4 && n != 7 && n != 10)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, expected 4, 7 or 10 arguments (NF and the lists of one, two or "
          "four "
          "shells with their Slater integrals) before the options, not %d\n",
          n);
    if (!relativisticLists) return BuildOrbital(L, n, NF, basis);
    // This catches relativistic lists with another basis named in the options; the opposite
    // conflict is caught while reading the first orbital shell.
    if (basis != kBasisjjz)
      ThrowScriptError(
          "Error in LuaOperatorNewCoulomb, Orbitals formatted according to j jz basis, but options state it "
          "is an "
          "Harmonics basis (ibasis = %d)\n",
          basis);
    return BuildRelativistic(L, n, NF);
  });
}
