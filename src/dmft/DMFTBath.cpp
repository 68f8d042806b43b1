// Bath preparation, Dyson perturbation, wave-function fit and comparison printouts of the DMFT
// building blocks.
#include "dmft/DMFTBath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Failure.h"
#include "dmft/DMFTRecords.h"
#include "dmft/DMFTStart.h"
#include "greens/DoubleChainConversions.h"
#include "greens/GreensAlgebra.h"
#include "operator/NormalOrder.h"
#include "operator/OperatorFixedLength.h"
#include "wavefunction/WaveFunctionConstruction.h"
#include "wavefunction/WaveFunctionPrint.h"

namespace {

// Turns the bath's pole list into a double chain (val and con), cuts both chains after NBath + 1
// sites, expresses what was cut off as four perturbation operators with their tail chains, fits a
// wave function to the cut bath and prints chains side by side. Chain sites count from 1: a[i] is
// the energy of site i and b[i] joins sites i and i + 1. The perturbation and the wave-function
// fit share one mode order: four modes, then the val and con bath modes of one spin, then those of
// the other. Double chains handed out belong to the caller, who releases them with FreeDMFTBath.
void SetName(char* name, const char* text) {
  std::snprintf(name, 256, "%s", text);
}

// The cut of GBathBA to at most nv val and nc con sites.
int CutCopy(const BADoubleTriDiagonalMatrixType& source, unsigned nv, unsigned nc,
            BADoubleTriDiagonalMatrixType* target, const char* caller) {
  // The copy brings over the couplings between the chains, but also the source's array pointers.
  // Both chains are therefore emptied before anything can fail, or the FreeDMFTBath below would
  // free arrays that belong to the source.
  BADoubleTriDiagonalMatrixType t = source;
  t.val = TriDiagonalMatrixType{};
  t.con = TriDiagonalMatrixType{};
  if (source.val.N == 0 || source.con.N == 0 || source.val.a == nullptr || source.con.a == nullptr)
    return FailureIn(1, caller, "the bath double chain has an empty chain");
  if (TriDiagonalMatrixPart(&t.val, source.val, 1, nv) != 0 ||
      TriDiagonalMatrixPart(&t.con, source.con, 1, nc) != 0) {
    FreeDMFTBath(&t);
    return Failure(1, "TriDiagonalMatrixPart failed in %s\n", caller);
  }
  *target = t;
  return 0;
}

// The first site of a chain is not counted as a bath site, hence the + 1: with NBath = 2 a chain
// of 5 sites keeps 3 and a chain of 2 keeps both. NBath must not be negative, which CutBath checks
// beforehand.
unsigned KeptSites(unsigned N, int NBath) {
  return std::min<unsigned>(N, static_cast<unsigned>(NBath) + 1);
}

// The cut of both public forms; warn prints the warnings about chains shorter than the cut.
int CutBath(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
            BADoubleTriDiagonalMatrixType* cut, bool warn, const char* caller) {
  if (cut == nullptr) return FailureIn(1, caller, "no double chain to fill");
  if (s.NBath < 0) return FailureIn(1, caller, "NBath = %i is negative", s.NBath);
  // A chain shorter than the cut is no failure: it is kept whole, and createVPerturbation then
  // finds nothing to couple on that side.
  if (warn && GBathBA.con.N < static_cast<unsigned>(s.NBath) + 1)
    std::printf("Warning: GBathBA.con.N(%i)<DMFTSettings.NBath+1(%i+1)\n", static_cast<int>(GBathBA.con.N),
                s.NBath);
  if (warn && GBathBA.val.N < static_cast<unsigned>(s.NBath) + 1)
    std::printf("Warning: GBathBA.val.N(%i)<DMFTSettings.NBath+1(%i+1)\n", static_cast<int>(GBathBA.val.N),
                s.NBath);
  if (CutCopy(GBathBA, KeptSites(GBathBA.val.N, s.NBath), KeptSites(GBathBA.con.N, s.NBath), cut, caller) !=
      0)
    return 1;
  SetName(cut->name, "GBath for ground-state");
  return 0;
}

}  // namespace

void FreeDMFTBath(BADoubleTriDiagonalMatrixType* M) {
  FreeHeldTriDiagonalMatrix(&M->val);
  FreeHeldTriDiagonalMatrix(&M->con);
}

// Converts the poles with room for GBath.N sites in each chain, then symmetrizes if asked. The
// work is done on the local B, so *GBathBA is written only on success; whatever it held before is
// overwritten, not freed.
int createGBathBA(const DMFTSettings& s, ListOfPoles GBath, BADoubleTriDiagonalMatrixType* GBathBA) {
  const char* caller = "createGBathBA";
  if (GBathBA == nullptr) return FailureIn(1, caller, "no double chain to fill");
  if (GBath.N == 0) return FailureIn(1, caller, "the bath has no poles");
  BADoubleTriDiagonalMatrixType B{};
  if (ListOfPolesToBADoubleTridiagonalMatrix(GBath, &B, GBath.N, GBath.N, 0.0, 0.0) != 0)
    return Failure(1, "ListOfPolesToBADoubleTridiagonalMatrix failed in %s\n", caller);
  if (s.SymmetrizationOptions & 2) {
    std::printf("Symmetrize GBath(w) -= GBath(-w)^*\n");
    std::printf("Size of GAnd went from %i + %i ", static_cast<int>(B.val.N), static_cast<int>(B.con.N));
    SymmetrizeBADoubleTriDiagonalMatrix(&B);
    std::printf("to %i + %i ", static_cast<int>(B.val.N), static_cast<int>(B.con.N));
    // A cut to no site would leave no chain to couple.
    if (s.NGBath >= 1) {
      // Only the counts go down, the arrays stay as they are. The minimum keeps a chain that is
      // already shorter than NGBath at its own length.
      B.val.N = std::min<uint32_t>(B.val.N, static_cast<uint32_t>(s.NGBath));
      B.con.N = std::min<uint32_t>(B.con.N, static_cast<uint32_t>(s.NGBath));
    }
    std::printf("to %i + %i\n", static_cast<int>(B.val.N), static_cast<int>(B.con.N));
  }
  if (s.SymmetrizationOptions & 16) {
    std::printf("Enforce GBathBA to fullfill the knonw sumrules\n");
    std::printf("Not yet implemented\n");
  }
  SetName(B.name, "GBath");
  *GBathBA = B;
  return 0;
}

int createGBathBATrunc(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                       BADoubleTriDiagonalMatrixType* cut) {
  return CutBath(s, GBathBA, cut, true, "createGBathBATrunc");
}

// The cut of createGBathBATrunc without its warnings about short chains.
int DMFTCutBath(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                BADoubleTriDiagonalMatrixType* cut) {
  return CutBath(s, GBathBA, cut, false, "DMFTCutBath");
}

// Builds what the cut leaves out, as operators 0 .. 3 paired with chains 0 .. 3: val for one spin,
// val for the other, then con likewise. Operator j acts on the last kept site with the strength of
// the severed link, and chain j holds the sites behind that link. V and chains are filled only at
// the very end, so a failed call leaves them alone.
int createVPerturbation(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA, OperatorType* V,
                        TriDiagonalMatrixType* chains) {
  const char* caller = "createVPerturbation";
  if (V == nullptr || chains == nullptr) return FailureIn(1, caller, "no operators or no chains to fill");
  // There are 2 * NSpinOrbitalSites operators and the first four carry the terms, so two sites are
  // the least that will do; operators beyond the fourth stay without a term.
  if (s.NSpinOrbitalSites < 2)
    return FailureIn(1, caller, "%i spin-orbital sites leave no room for the four perturbations",
                     s.NSpinOrbitalSites);
  if (s.NBath < 0) return FailureIn(1, caller, "NBath = %i is negative", s.NBath);
  const unsigned Nv = GBathBA.val.N, Nc = GBathBA.con.N, NBath = static_cast<unsigned>(s.NBath);
  if (Nv == 0 || Nc == 0 || GBathBA.val.a == nullptr || GBathBA.con.a == nullptr)
    return FailureIn(1, caller, "the bath double chain has an empty chain");
  // Bath sites kept in each chain, one less than KeptSites gives. The subtractions cannot wrap,
  // since empty chains were refused above.
  const unsigned kv = std::min(NBath, Nv - 1), kc = std::min(NBath, Nc - 1);
  // This has to agree with the modes of the cut wave function, 2(con + val) + 4. With NBath = 2,
  // Nv = 5 and Nc = 4, kv = kc = 2 and NF = 12.
  const unsigned NF = 2 * (kv + kc + 2);
  const unsigned count = 2 * static_cast<unsigned>(s.NSpinOrbitalSites);
  DMFTOperators ops(count);
  DMFTChains tails(4);
  for (unsigned j = 0; j < count; ++j)
    if (InitOperator(&ops[j]) != 0 || InitOperatorFixedLength(&ops[j], 1, 8) != 0)
      return Failure(1, "making the perturbation operators failed in %s\n", caller);
  for (unsigned j = 0; j < count; ++j) {
    ops[j].QComplex = 0;
    ops[j].NFermion = NF;
    ops[j].NBoson = 0;
    // One unit for every eight modes, rounded up: 12 modes need 2.
    ops[j].NWord = (NF + 7) / 8;
  }
  // Adds x times a single ladder operator to operator j. The code is the mode number, with the
  // kLadderCreation bit set for a creation operator.
  auto term = [&](unsigned j, unsigned mode, bool create, double x) {
    const uint16_t code = static_cast<uint16_t>(create ? (kLadderCreation | mode) : mode);
    return RealOperatorAddLaderNormalOrder(&ops[j], &code, 1, x, QDetNotOrderedFcFaBcBa) == 0;
  };
  // One tail of L sites, energies times sign, from site NBath+2 of the chain on.
  auto tail = [&](unsigned j, const TriDiagonalMatrixType& c, double sign) {
    const unsigned L = c.N > NBath + 1 ? c.N - 1 - NBath : 1;
    tails[j].N = L;
    if (InitTriDiagonalMatrix(&tails[j]) != 0) return false;
    // Nothing lies behind the cut. The chain still gets one site, at energy 0, so that all four
    // chains exist; its operator receives no term below.
    if (c.N <= NBath + 1) {
      tails[j].a[1] = 0;
      return true;
    }
    // With NBath = 2 and a val chain of 5 sites, L = 2: a[4] and a[5] move to sites 1 and 2, and
    // b[4] joins them. The severed link b[3] is left out here, because it becomes the coefficient
    // of the operator.
    for (unsigned k = 1; k <= L; ++k) tails[j].a[k] = sign * c.a[NBath + 1 + k];
    for (unsigned k = 1; k < L; ++k) tails[j].b[k] = c.b[NBath + 1 + k];
    return true;
  };
  // The val energies change sign because those sites start out occupied: a fermion hopping over
  // the cut leaves a hole behind, and lands on the kept site, hence the creation operators below.
  // On the con side the tail is empty, so the hop takes a fermion off the kept site at the plain
  // energy.
  bool ok = tail(0, GBathBA.val, -1) && tail(1, GBathBA.val, -1) && tail(2, GBathBA.con, 1) &&
            tail(3, GBathBA.con, 1);
  if (ok && NBath + 1 < Nv) {
    const double b = GBathBA.val.b[NBath + 1];
    // Inside this branch kv equals NBath, so these are the last val modes of the two spins. In the
    // example with NF = 12 they are 5 and 9: modes 4 and 5 are val, 6 and 7 con, 8 and 9 val, 10
    // and 11 con.
    ok = term(0, NBath + 3, true, b) && term(1, kc + 2 * NBath + 3, true, b);
  }
  if (ok && NBath + 1 < Nc) {
    const double b = GBathBA.con.b[NBath + 1];
    // Here kc equals NBath, which gives the last con mode of each spin: 7 and 11 in the same
    // example, the latter being NF - 1.
    ok = term(2, NBath + kv + 3, false, b) && term(3, 2 * (NBath + kv) + 3, false, b);
  }
  if (!ok) return Failure(1, "building the perturbation failed in %s\n", caller);
  ops.HandOver(V);
  tails.HandOver(chains);
  return 0;
}

int createGBathBATruncandVPerturbation(const DMFTSettings& s, const BADoubleTriDiagonalMatrixType& GBathBA,
                                       BADoubleTriDiagonalMatrixType* cut, OperatorType* V,
                                       TriDiagonalMatrixType* chains) {
  if (createGBathBATrunc(s, GBathBA, cut) != 0) return 1;
  if (createVPerturbation(s, GBathBA, V, chains) != 0) {
    // The cut was already handed out by the first step, so it is taken back: on failure the caller
    // has nothing to free.
    FreeDMFTBath(cut);
    return 1;
  }
  return 0;
}

int createGBathBAandVPerturbation(const DMFTSettings& s, ListOfPoles GBath,
                                  BADoubleTriDiagonalMatrixType* GBathBA, BADoubleTriDiagonalMatrixType* cut,
                                  OperatorType* V, TriDiagonalMatrixType* chains) {
  if (createGBathBA(s, GBath, GBathBA) != 0) return 1;
  if (createGBathBATruncandVPerturbation(s, *GBathBA, cut, V, chains) != 0) {
    // The failed inner call leaves no cut behind, so only the full chain remains to be released.
    FreeDMFTBath(GBathBA);
    return 1;
  }
  return 0;
}

namespace {

// Replaces *psi by the function with mode k added (empty or occupied) or removed.
bool ChangeMode(WaveFunctionType* psi, uint32_t k, int add, int occupied) {
  WaveFunctionType out{};
  const int failed =
      add ? WaveFunctionAddFermion(*psi, &out, k, occupied) : WaveFunctionRemoveFermion(*psi, &out, k);
  if (failed) {
    WaveFunctionFree(&out);
    return false;
  }
  WaveFunctionFree(psi);
  *psi = out;
  return true;
}

}  // namespace

// Brings the wave function to the modes of the cut bath by adding or removing bath modes at the
// far end of each chain: empty ones for con, occupied ones for val. The con side must come first,
// because the val steps find their place by counting back over con modes that already number Nc -
// 1.
int TestIfPsiHasCorrectDimensions(const BADoubleTriDiagonalMatrixType& cut, WaveFunctionType* psi) {
  const char* caller = "TestIfPsiHasCorrectDimensions";
  if (psi == nullptr) return FailureIn(1, caller, "no wave function");
  int con = 0, val = 0;
  if (DMFTWaveFunctionCounts(*psi, &con, &val, caller) != 0) return 1;
  // The bath counts come from the name, and every index below is computed from them, so a name
  // that disagrees with the real number of modes is refused. For con = 3 and val = 2 there must be
  // 14 modes.
  if (2 * (static_cast<long>(con) + val) + 4 != static_cast<long>(psi->NFermion))
    return FailureIn(1, caller,
                     "the wave function \"%s\" has %u fermion modes, not the 2(%i + %i) + 4 of its name",
                     psi->Name, psi->NFermion, con, val);
  const int Nc = static_cast<int>(cut.con.N), Nv = static_cast<int>(cut.val.N);
  if (Nc < 1 || Nv < 1) return FailureIn(1, caller, "the cut bath has an empty chain");
  bool ok = true, changed = false;
  if (Nc - 1 != con) {
    changed = true;
    std::printf(
        "\nBefore diagonalizing:\nThe wavefunction has %i conduction bath sites\nThe Anderson Hamiltonian "
        "%i\n",
        con, Nc - 1);
    if (con > Nc - 1) {
      std::printf("Removing %i unoccupied fermions from the wave-function\n", con - Nc + 1);
      // The mode at the very end goes first, so that the lower index of the other spin still
      // holds. With con = 3, val = 2 and one con site wanted, the steps remove modes 13 and 8,
      // then 11 and 7.
      for (int i = 0; ok && i < con - Nc + 1; ++i)
        ok = ChangeMode(psi, psi->NFermion - 1, 0, 0) &&
             ChangeMode(psi, static_cast<uint32_t>(con + val - i + 3), 0, 0);
    } else {
      std::printf("Adding %i unoccupied fermions to the wave-function\n", Nc - 1 - con);
      // One mode is appended at the end, the other goes right behind the con modes of the first
      // spin. With con = val = 1 the first round inserts at 8 and then at 6; i moves the second
      // place along by one per round.
      for (int i = 0; ok && i < Nc - 1 - con; ++i)
        ok = ChangeMode(psi, psi->NFermion, 1, 0) &&
             ChangeMode(psi, static_cast<uint32_t>(i + con + val + 4), 1, 0);
    }
  }
  if (ok && Nv - 1 != val) {
    changed = true;
    std::printf(
        "\nBefore diagonalizing:\nThe wavefunction has %i valence bath sites\nThe Anderson Hamiltonian %i\n",
        val, Nv - 1);
    if (val > Nv - 1) {
      std::printf("Removing %i occupied fermions from the wave-function\n", val - Nv + 1);
      // Behind the last val mode of the second spin lie Nc - 1 con modes, which puts it at
      // NFermion - Nc: with 10 modes and Nc = 2 that is mode 8. For val = 2 the partner in the
      // first spin is mode 5.
      for (int i = 0; ok && i < val - Nv + 1; ++i)
        ok = ChangeMode(psi, psi->NFermion - static_cast<uint32_t>(Nc), 0, 0) &&
             ChangeMode(psi, static_cast<uint32_t>(val - i + 3), 0, 0);
    } else {
      std::printf("Adding %i occupied fermions to the wave-function\n", Nv - 1 - val);
      // The new down mode goes after the last val-down mode, before the Nc - 1 con-down modes.
      for (int i = 0; ok && i < Nv - 1 - val; ++i)
        ok = ChangeMode(psi, psi->NFermion + 1 - static_cast<uint32_t>(Nc), 1, 1) &&
             ChangeMode(psi, static_cast<uint32_t>(i + val + 4), 1, 1);
    }
  }
  if (!ok) return Failure(1, "changing the bath modes of the wave function failed in %s\n", caller);
  if (changed) {
    std::printf("Corrected basis\n");
    PrintWaveFunctionReadableTruncated(*psi, 0.1);
  }
  char name[256];
  // The name holds the con count before the val count, and the next call reads them back from it.
  // It is written only after all changes have succeeded.
  std::snprintf(name, sizeof name, "DMFT %i %i", Nc - 1, Nv - 1);
  WavefunctionSetName(psi, name);
  return 0;
}

namespace {

// Reads as 0 beyond the end of an array or without one, so that the table can print rows which a
// short chain does not have.
double At(const double* x, unsigned size, unsigned i) {
  return x != nullptr && i < size ? x[i] : 0.0;
}
// Sites run from 1 to N, so the array has N + 1 entries.
double A(const TriDiagonalMatrixType& c, unsigned i) {
  return At(c.a, c.N + 1, i);
}
// Links run from 0 to N - 1; b[0] counts as present even for a chain without sites.
double B(const TriDiagonalMatrixType& c, unsigned i) {
  return At(c.b, std::max<unsigned>(c.N, 1), i);
}

void Row4(const char* label, double x0, double x1, double x2, double x3) {
  std::printf("%-28s%22.15E %22.15E %22.15E %22.15E\n", label, x0, x1, x2, x3);
}
// For values that belong to a double chain as a whole: the gap is as wide as a column, so they
// stand under G0v and GBathv.
void Row2(const char* label, double x, double y) {
  std::printf("%-28s%22.15E                        %22.15E\n", label, x, y);
}

// Prints g, made from G0, beside the bath h. With second set, a row of chain lengths is added and
// the rows b2 and a2 depend on the size of the bath.
void PrintComparison(const BADoubleTriDiagonalMatrixType& g, const BADoubleTriDiagonalMatrixType& h,
                     bool second) {
  std::printf(
      "                               G0v                    G0c                    GBathv                 "
      "GBathc\n");
  if (second)
    std::printf("N           %22i %22i %22i %22i\n", static_cast<int>(g.val.N), static_cast<int>(g.con.N),
                static_cast<int>(h.val.N), static_cast<int>(h.con.N));
  const TriDiagonalMatrixType* c[4] = {&g.val, &g.con, &h.val, &h.con};
  auto rowB = [&](const char* label, unsigned i, bool squared) {
    double x[4];
    for (int k = 0; k < 4; ++k) x[k] = squared ? B(*c[k], i) * B(*c[k], i) : B(*c[k], i);
    Row4(label, x[0], x[1], x[2], x[3]);
  };
  auto rowA = [&](const char* label, unsigned i) {
    Row4(label, A(*c[0], i), A(*c[1], i), A(*c[2], i), A(*c[3], i));
  };
  rowB("b0^2", 0, true);
  rowB("b0", 0, false);
  rowB("b1", 1, false);
  // Only the lengths of h decide here; a shorter g still gets its rows, with zeros in the places
  // it lacks.
  const bool full = !second || (h.val.N > 2 && h.con.N > 2);
  if (full) rowB("b2", 2, false);
  rowA("a1", 1);
  if (full) rowA("a2", 2);
  Row2("e_i", g.acvB, h.acvB);
  Row2("e_i^p", g.acvA, h.acvA);
  Row2("t_b", g.acvBA, h.acvBA);
  Row2("t_c", g.bcB0, h.bcB0);
  Row2("t_c^p", g.bcA0, h.bcA0);
  Row2("t_v", g.bvB0, h.bvB0);
  Row2("t_v^p", g.bvA0, h.bvA0);
  auto sq = [](double x) { return x * x; };
  Row2("(t_c)^2+(t_c^p)^2", sq(g.bcB0) + sq(g.bcA0), sq(h.bcB0) + sq(h.bcA0));
  Row2("(t_v)^2+(t_v^p)^2", sq(g.bvB0) + sq(g.bvA0), sq(h.bvB0) + sq(h.bvA0));
  Row2("(t_c)^2+(t_v)^2+(t_b)^2", sq(g.bcB0) + sq(g.bvB0) + sq(g.acvBA),
       sq(h.bcB0) + sq(h.bvB0) + sq(h.acvBA));
  Row2("(t_c^p)^2+(t_v^p)^2+(t_b)^2", sq(g.bcA0) + sq(g.bvA0) + sq(g.acvBA),
       sq(h.bcA0) + sq(h.bvA0) + sq(h.acvBA));
  // Redirected output is buffered, and the flush makes the table appear at once.
  std::fflush(stdout);
}

}  // namespace

// Converts G0 to a double chain just for the printout and frees it afterwards; GBathBA is only
// read.
int PrintInfoOnGBathAndG0InDMFTLoop(ListOfPoles G0, const BADoubleTriDiagonalMatrixType& GBathBA) {
  if (G0.N == 0) return FailureIn(1, "PrintInfoOnGBathAndG0InDMFTLoop", "G0 has no poles");
  BADoubleTriDiagonalMatrixType g{};
  if (ListOfPolesToBADoubleTridiagonalMatrix(G0, &g, G0.N, G0.N, 0.0, 0.0) != 0)
    return Failure(1, "ListOfPolesToBADoubleTridiagonalMatrix failed in PrintInfoOnGBathAndG0InDMFTLoop\n");
  PrintComparison(g, GBathBA, false);
  FreeDMFTBath(&g);
  return 0;
}

// The same comparison for a G0 given as an Anderson matrix. The conversion also delivers an
// occupation, which is not printed.
int PrintInfoOnGBathAndG0InDMFTFindGroundstate(AndersonMatrixType G0,
                                               const BADoubleTriDiagonalMatrixType& GBathBA) {
  BADoubleTriDiagonalMatrixType g{};
  double occ = 0;
  if (AndersonMatrixToBADoubleTriDiagonalMatrixOccupation(G0, 0.0, &g, &occ) != 0)
    return Failure(1,
                   "AndersonMatrixToBADoubleTriDiagonalMatrixOccupation failed in "
                   "PrintInfoOnGBathAndG0InDMFTFindGroundstate\n");
  PrintComparison(g, GBathBA, true);
  FreeDMFTBath(&g);
  return 0;
}
