// CrystalStructureType: the crystal text file, printouts, copies, release and atom search.
#include "lattice/CrystalStructure.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Failure.h"
#include "core/NumericHelpers.h"
#include "core/TextFileWriting.h"
#include "lattice/LatticeText.h"

namespace {

// Reads a crystal from text, prints it, copies and releases it, checks its cell and looks up atoms
// modulo the lattice. The printers share one emitter that writes into a sink over a stream or a
// string. The bits of Units steer the rest: one says whether positions are fractions of the cell
// vectors, another whether the reciprocal vectors carry a factor 2 pi. The atom lookup relies on
// ReciprocalCell belonging to Cell and agreeing with that second bit, so whoever changes one must
// update the others.
constexpr double kTwoPi = 6.283185307179586;

void FreeAtoms(std::vector<AtomType>& atoms) {
  for (AtomType& atom : atoms) FreeAtomType(&atom);
}

// Write failures are not looked at here; the callers fetch them from the sink's Result() after the
// whole text.
void EmitCrystal(LatticeTextSink& out, const CrystalStructureType& c) {
  out.Printf("\nprintout of Crystal Structure\n");
  out.Printf("Units: %s", (c.Units & kUnits2Pi) ? "2Pi (g.r=2Pi) " : "NoPi (g.r=1)  ");
  switch (c.Units & kUnitsLengthMask) {
    case kUnitsAngstrom:
      out.Printf("Angstrom ");
      break;
    case kUnitsBohr:
      out.Printf("Bohr     ");
      break;
    case kUnitsNanometre:
      out.Printf("nm       ");
      break;
    default:  // 6 names no unit
      break;
  }
  out.Printf("%s",
             (c.Units & kUnitsRelativePositions) ? "Relative atom positions" : "Absolute atom positions");
  out.Printf("\nUnit cell parameters:\n");
  const char* const labels = "abc";
  // An infinite component, as in a non-periodic direction, comes out as INF.
  for (int i = 0; i < 3; ++i)
    out.Printf("%c: %15.7F %15.7F %15.7F\n", labels[i], c.Cell[i][0], c.Cell[i][1], c.Cell[i][2]);
  out.Printf("Reciprocal latice:\n");
  for (int i = 0; i < 3; ++i)
    out.Printf("%c: %15.7F %15.7F %15.7F\n", labels[i], c.ReciprocalCell[i][0], c.ReciprocalCell[i][1],
               c.ReciprocalCell[i][2]);
  out.Printf("Number of atoms %i\n", c.NAtoms);
  for (int i = 0; i < c.NAtoms; ++i) {
    const AtomType& atom = c.Atom[i];
    out.Printf("#%4i | %s ( %i ) at position { %15.7F , %15.7F , %15.7F }\n", i, atom.Name, atom.Z,
               atom.Position[0], atom.Position[1], atom.Position[2]);
    for (int j = 0; j < atom.NShell; ++j) {
      out.Printf("      | %s shell with %i orbitals {", atom.ShellName[j], atom.shelldegeneracy[j]);
      // The comma precedes every name but the first, so orbitals a and b print as "{ a , b }".
      for (int k = 0; k < atom.shelldegeneracy[j]; ++k)
        out.Printf("%s %s ", k > 0 ? "," : "", atom.OrbitalName[j][k]);
      out.Printf("}\n");
    }
  }
}

}  // namespace

int StreamReadCrystalStructure(CrystalStructureType* c, FILE* stream) {
  const char* const reader = "StreamReadCrystalStructure";
  if (c == nullptr || stream == nullptr) return FailureIn(1, reader, "no crystal or no stream given");
  LatticeTextReader r(stream, reader);
  // Everything goes into a local record that is handed over at the very end, so a failed read
  // leaves *c as it was. On success *c is overwritten without releasing what it held.
  CrystalStructureType read{};
  for (int i = 0; i < 3; ++i) {
    for (int m = 0; m < 3; ++m)
      if (!r.Double(&read.Cell[i][m], "component " + std::to_string(m + 1) + " of cell vector " + "abc"[i]))
        return 1;
    r.SkipRestOfLine();
  }
  int n = 0;
  if (!r.Count(&n, "the number of atoms")) return 1;
  r.SkipRestOfLine();
  // Atoms are read before the array is allocated, so that a garbled count costs no more than
  // the file holds.
  std::vector<AtomType> atoms;
  for (int i = 0; i < n; ++i) {
    AtomType atom{};
    if (StreamReadAtom(&atom, stream) != 0) {
      // The atom that failed owns nothing, so only the ones read before it need releasing.
      FreeAtoms(atoms);
      return FailureIn(1, reader, "atom %d of %d could not be read", i + 1, n);
    }
    atoms.push_back(atom);
  }
  if (n > 0) {
    read.Atom = static_cast<AtomType*>(std::calloc(n, sizeof(AtomType)));
    if (read.Atom == nullptr) {
      FreeAtoms(atoms);
      return FailureIn(1, reader, "no memory for %d atoms", n);
    }
    // The bytewise copy hands the shell arrays over to read.Atom. AtomType has no destructor, so
    // the vector going out of scope frees none of them, and FreeAtoms must not be called from here
    // on.
    std::memcpy(static_cast<void*>(read.Atom), atoms.data(), n * sizeof(AtomType));
  }
  read.NAtoms = n;
  // Only the 2 pi bit is set, so positions from the file count as absolute. The same flag has to
  // go into the reciprocal vectors below, because the atom lookup divides by 2 pi on the strength
  // of it.
  read.Units = kUnits2Pi;
  ReciprocalLatticeVector(read.Cell, read.ReciprocalCell, kUnits2Pi);
  *c = read;
  return 0;
}

int FileReadCrystalStructure(CrystalStructureType* c, const char* path) {
  return ReadLatticeFile("FileReadCrystalStructure", path, "crystal",
                         [&](FILE* f) { return StreamReadCrystalStructure(c, f); });
}

int ReadCrystalStructure(CrystalStructureType* c) {
  return StreamReadCrystalStructure(c, stdin);
}

int StreamPrintCrystalStructure(CrystalStructureType c, FILE* stream) {
  LatticeTextSink out(stream);
  EmitCrystal(out, c);
  return out.Result();
}

int FilePrintCrystalStructure(CrystalStructureType c, const char* path, const char* mode) {
  return WriteTextFile("FilePrintCrystalStructure", path, mode,
                       [&](FILE* f) { return StreamPrintCrystalStructure(c, f); });
}

int PrintCrystalStructure(CrystalStructureType c) {
  return StreamPrintCrystalStructure(c, stdout);
}

int StringPrintCrystalStructure(CrystalStructureType c, char** text) {
  *text = static_cast<char*>(std::malloc(4048));
  if (*text == nullptr) return Failure(1, "ERROR: malloc failed in StringPrintCrystalStructure\n");
  (*text)[0] = '\0';
  // The buffer was made a valid empty string because this call adds to it. It takes the address of
  // the pointer, so the caller should use *text as it stands afterwards, and free it.
  return StringPrintAddCrystalStructure(c, text);
}

int StringPrintAddCrystalStructure(CrystalStructureType c, char** text) {
  LatticeTextSink out(text);
  EmitCrystal(out, c);
  return out.Result();
}

// Returns no status: a failed copy shows only in dst holding no atoms although src has some.
void CrystalStructureCopy(const CrystalStructureType& src, CrystalStructureType& dst) {
  CopyCrystalStructure(src, &dst);
}

// src is a shallow copy whose atoms are still the caller's, and they are only read. Atoms that dst
// held before are not released.
int CopyCrystalStructure(CrystalStructureType src, CrystalStructureType* dst) {
  std::memcpy(dst->Cell, src.Cell, sizeof dst->Cell);
  std::memcpy(dst->ReciprocalCell, src.ReciprocalCell, sizeof dst->ReciprocalCell);
  dst->Units = src.Units;
  // dst stays empty until every atom has been copied, so each failure return leaves it owning
  // nothing.
  dst->NAtoms = 0;
  dst->Atom = nullptr;
  if (src.NAtoms <= 0) return 0;
  AtomType* atoms = static_cast<AtomType*>(std::calloc(src.NAtoms, sizeof(AtomType)));
  if (atoms == nullptr) return Failure(1, "malloc failed for B->Atom in CopyCrystalStructure\n");
  for (int i = 0; i < src.NAtoms; ++i) {
    if (CopyAtomType(&src.Atom[i], &atoms[i]) != 0) {
      // Atom i owns nothing after its failed copy, which leaves atoms 0 to i - 1 to release.
      for (int k = 0; k < i; ++k) FreeAtomType(&atoms[k]);
      std::free(atoms);
      return Failure(1, "malloc failed for B->Atom[%i].shelldegeneracy in CopyCrystalStructure\n", i);
    }
  }
  dst->Atom = atoms;
  dst->NAtoms = src.NAtoms;
  return 0;
}

// Only the first NAtoms entries are visited, so a partly filled array can be released as long as
// NAtoms counts the finished atoms. The reset fields make a second call harmless.
int FreeCrystalStructureType(CrystalStructureType* c) {
  if (c->Atom != nullptr)
    for (int i = 0; i < c->NAtoms; ++i) FreeAtomType(&c->Atom[i]);
  std::free(c->Atom);
  c->Atom = nullptr;
  c->NAtoms = 0;
  return 0;
}

void CellTranslation(const double cell[3][3], const int T[3], double R[3]) {
  for (int d = 0; d < 3; d++) {
    R[d] = 0;
    // Zero multiples are skipped because 0 times an infinite component would be NaN. With c
    // infinite, T = (1, 0, 0) thus gives exactly the vector a.
    for (int i = 0; i < 3; i++)
      if (T[i] != 0) R[d] += T[i] * cell[i][d];
  }
}

void PositionTranslation(const CrystalStructureType& c, const int T[3], double R[3]) {
  // Fractional positions move by the integers themselves: T = (1, 0, -2) adds 1, 0 and -2,
  // whatever the cell.
  if ((c.Units & kUnitsRelativePositions) != 0) {
    for (int d = 0; d < 3; d++) R[d] = T[d];
    return;
  }
  CellTranslation(c.Cell, T, R);
}

// Writes reciprocal only when the cell is sound; on any other result the caller's array keeps its
// values. NaN is ruled out first, so that it gets its own answer and is not reported as a missing
// volume.
CellCheck CheckCrystalCell(const double cell[3][3], int flags, double reciprocal[3][3]) {
  // The smallest volume a cell may span: below it the reciprocal vectors overflow.
  constexpr double kZeroVolume = 1.4916681462400413e-152;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::isnan(cell[i][j])) return kCellNotANumber;
  double g[3][3];
  ReciprocalLatticeVector(cell, g, static_cast<unsigned>(flags & kUnits2Pi));
  // With an infinite vector the volume is infinite or NaN; the periodic vectors then span
  // nothing across the infinite ones exactly when the reciprocal vectors are not finite.
  for (const auto& row : g)
    for (double x : row)
      if (!std::isfinite(x)) return kCellNoVolume;
  // An infinite or NaN volume passes this comparison, so cells with an infinite vector are judged
  // by the finiteness test above alone.
  if (std::fabs(ParallelalPipedVolume(cell[0], cell[1], cell[2])) < kZeroVolume) return kCellNoVolume;
  std::memcpy(reciprocal, g, sizeof g);
  return kCellSound;
}

// The tolerance is inclusive: 2.9995 passes for 0.001, being 0.0005 from 3. NaN never passes.
bool QInteger(double x, double tolerance) {
  return std::fabs(x - std::round(x)) <= tolerance;
}

// Returns the first atom of the same name whose position differs from the given one by a lattice
// translation; both positions must be in the units of c.
int FindAtomPosModulusUnitCell(const AtomType* atom, const CrystalStructureType* c, double tolerance) {
  const double(&g)[3][3] = c->ReciprocalCell;
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  for (int i = 0; i < c->NAtoms; ++i) {
    const AtomType& other = c->Atom[i];
    if (std::strcmp(atom->Name, other.Name) != 0) continue;
    double d[3], f[3];
    for (int m = 0; m < 3; ++m) d[m] = atom->Position[m] - other.Position[m];
    // Fractional differences need no conversion, but the tolerance then means a fraction of a cell
    // vector: 0.001 along a vector of length 4 allows 0.004.
    if (c->Units & kUnitsRelativePositions) {
      for (int m = 0; m < 3; ++m) f[m] = d[m];
    } else {
      if (std::fabs(d[0]) < tolerance && std::fabs(d[1]) < tolerance && std::fabs(d[2]) < tolerance) return i;
      if (std::fabs(det) <= tolerance) continue;  // no reciprocal cell: a finite cluster
      for (int m = 0; m < 3; ++m) {
        // The reciprocal vectors turn the difference into multiples of the cell vectors. In a
        // cubic cell of edge 4, g is 1.5708 with the 2 pi factor; a difference of 8 gives 12.566,
        // and divided by 2 pi that is 2, a whole translation.
        f[m] = g[m][0] * d[0] + g[m][1] * d[1] + g[m][2] * d[2];
        if (c->Units & kUnits2Pi) f[m] /= kTwoPi;
      }
    }
    if (QInteger(f[0], tolerance) && QInteger(f[1], tolerance) && QInteger(f[2], tolerance)) return i;
  }
  return kAtomNotFound;
}
