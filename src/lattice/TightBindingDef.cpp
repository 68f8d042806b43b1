// TightBindingDef: orbital numbering, the tight-binding text file, printouts, copies and release.
#include "lattice/TightBindingDef.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Failure.h"
#include "core/MatrixFiles.h"
#include "core/TextFileWriting.h"
#include "lattice/LatticeText.h"

namespace {

// The vector holds plain blocks whose matrices it does not release itself, so the error paths of
// the reader call this before they return.
void FreeHoppings(std::vector<TightBindingDefHopping>& blocks) {
  for (TightBindingDefHopping& h : blocks) FreeMatrix(&h.H);
}

// The atom index is tested first because c.Atom[atom] may only be read once it is known to be in
// range.
bool ShellExists(const CrystalStructureType& c, int atom, int shell) {
  return atom >= 0 && atom < c.NAtoms && shell >= 0 && shell < c.Atom[atom].NShell;
}

// R + r2 - r1, or T + r2 - r1 in fractional coordinates.
void SetConnectingVector(const CrystalStructureType& c, TightBindingDefHopping& h) {
  // Both atom indices are used unchecked here, so the caller must have passed them through
  // ShellExists.
  const double* r1 = c.Atom[h.Atom1].Position;
  const double* r2 = c.Atom[h.Atom2].Position;
  for (int m = 0; m < 3; ++m) h.Vec[m] = r2[m] - r1[m];
  // Relative positions are fractions of the cell vectors, so the translation is added as it
  // stands: r1 = 0.25, r2 = 0.75 and a translation of -1 give 0.75 - 0.25 - 1 = -0.5.
  if (c.Units & kUnitsRelativePositions) {
    for (int m = 0; m < 3; ++m) h.Vec[m] += h.Translation[m];
    return;
  }
  // A direction without periodicity has an infinite cell vector: only a translation along it
  // may bring it in (0 times infinity is not a number).
  for (int i = 0; i < 3; ++i)
    if (h.Translation[i] != 0)
      for (int m = 0; m < 3; ++m) h.Vec[m] += h.Translation[i] * c.Cell[i][m];
}

// An index outside the crystal prints as "?" so that a model with a bad block can still be
// printed.
const char* AtomName(const CrystalStructureType& c, int atom) {
  return atom >= 0 && atom < c.NAtoms ? c.Atom[atom].Name : "?";
}

const char* ShellName(const CrystalStructureType& c, int atom, int shell) {
  return ShellExists(c, atom, shell) ? c.Atom[atom].ShellName[shell] : "?";
}

// The printout; the text form writes Vec in exponent form.
void EmitTightBinding(LatticeTextSink& out, const TightBindingDef& tb) {
  // The precision limits the read to the 255 characters that fit in Name beside its terminator.
  out.Printf("\nSettings of a tight binding model: %.255s\n", tb.Name);
  out.Add(out.ToText() ? StringPrintAddCrystalStructure(tb.Crystal, out.text())
                       : StreamPrintCrystalStructure(tb.Crystal, out.stream()));
  out.Printf("Containing a total number of %i orbitals\n", tb.NFermion);
  out.Printf("Hopping definitions ( %i )\n", tb.NHopping);
  const CrystalStructureType& c = tb.Crystal;
  for (int k = 0; k < tb.NHopping; ++k) {
    const TightBindingDefHopping& h = tb.H[k];
    out.Printf(
        "Hopping from %i : %s - %s to %i : %s - %s with translation vector in unit cells: { %i , %i , %i } ",
        h.Atom1, AtomName(c, h.Atom1), ShellName(c, h.Atom1, h.Shell1), h.Atom2, AtomName(c, h.Atom2),
        ShellName(c, h.Atom2, h.Shell2), h.Translation[0], h.Translation[1], h.Translation[2]);
    // The two forms differ for small components: 1e-9 keeps its digits in exponent form but shows
    // as 0.00000000 in fixed form.
    if (out.ToText()) {
      out.Printf("({%15.8E %15.8E %15.8E })\n", h.Vec[0], h.Vec[1], h.Vec[2]);
    } else {
      out.Printf("({%15.8f %15.8f %15.8f })\n", h.Vec[0], h.Vec[1], h.Vec[2]);
    }
    out.Matrix(h.H);
  }
  out.Printf("\n");
}

}  // namespace

// The old table is dropped and NFermion cleared before anything can fail, so a failed allocation
// leaves a null table and 0 orbitals, not numbers of an earlier crystal. Example: atom 0 with
// shells of degeneracy 1 and 3 and atom 1 with one shell of 5 give the rows {0, 1} and {4} and
// NFermion = 9.
int SetNFermionIndexTightBindingDef(TightBindingDef* tb) {
  std::free(tb->FermionIndex);
  tb->FermionIndex = nullptr;
  tb->NFermion = 0;
  const CrystalStructureType& c = tb->Crystal;
  if (c.NAtoms <= 0) return 0;
  size_t shells = 0;
  for (int i = 0; i < c.NAtoms; ++i) shells += static_cast<size_t>(c.Atom[i].NShell);
  // The row pointers and all rows in one block, so that releasing it needs no atom count.
  void* block = std::malloc(c.NAtoms * sizeof(int*) + shells * sizeof(int));
  if (block == nullptr)
    return Failure(1, "malloc failed for FermionIndex in SetNFermionIndexTightBindingDef\n");
  int** rows = static_cast<int**>(block);
  // The integers start right after the row pointers; the pointers come first because their
  // alignment is at least as strict.
  int* next = reinterpret_cast<int*>(rows + c.NAtoms);
  int orbital = 0;
  for (int i = 0; i < c.NAtoms; ++i) {
    // An atom without shells also gets a row pointer, equal to that of the next atom, and nothing
    // may be read through it.
    rows[i] = next;
    for (int j = 0; j < c.Atom[i].NShell; ++j) {
      rows[i][j] = orbital;
      orbital += c.Atom[i].shelldegeneracy[j];
    }
    next += c.Atom[i].NShell;
  }
  tb->FermionIndex = rows;
  tb->NFermion = orbital;
  return 0;
}

// The matrices go before the array, since the array holds the only pointers to them, and before
// NHopping is cleared, since it bounds the loop.
int FreeTightBindingDef(TightBindingDef* tb) {
  if (tb->H != nullptr)
    for (int k = 0; k < tb->NHopping; ++k) FreeMatrix(&tb->H[k].H);
  std::free(tb->H);
  tb->H = nullptr;
  tb->NHopping = 0;
  std::free(tb->FermionIndex);
  tb->FermionIndex = nullptr;
  tb->NFermion = 0;
  FreeCrystalStructureType(&tb->Crystal);
  return 0;
}

// Call this before each append, with count no larger than *capacity. A count of 4 in room for 4
// grows the array to 8; a count of 3 in room for 4 returns at once. Growing may move the array, so
// pointers into it must not be kept across the call.
bool ReserveTightBindingBlocks(TightBindingDefHopping** blocks, int count, int* capacity) {
  if (count < *capacity) return true;
  const int grown = *capacity < 4 ? 4 : 2 * *capacity;
  auto* next =
      static_cast<TightBindingDefHopping*>(std::realloc(*blocks, sizeof(TightBindingDefHopping) * grown));
  // A failed realloc leaves the old array valid, and *blocks and *capacity still describe it.
  if (next == nullptr) return false;
  // realloc leaves the added tail undefined; only that part is cleared, the blocks in use stay as
  // they are.
  std::memset(static_cast<void*>(next + *capacity), 0, sizeof(TightBindingDefHopping) * (grown - *capacity));
  *blocks = next;
  *capacity = grown;
  return true;
}

void TightBindingDefHoppingCopy(const TightBindingDefHopping& src, TightBindingDefHopping& dst) {
  dst.Atom1 = src.Atom1;
  dst.Shell1 = src.Shell1;
  dst.Atom2 = src.Atom2;
  dst.Shell2 = src.Shell2;
  std::memcpy(dst.Translation, src.Translation, sizeof dst.Translation);
  std::memcpy(dst.Vec, src.Vec, sizeof dst.Vec);
  // Whatever dst.H pointed to is forgotten here, not released, so a destination that owns a matrix
  // must be freed first.
  dst.H = MatrixType{};
  MatrixCopy(&dst.H, src.H);
}

// src and dst must be different models, because dst.NHopping is cleared before src.NHopping is
// read. There is no return value: after a failed allocation the copy has no hoppings, and only the
// message and NHopping = 0 tell the caller.
void TightBindingCopy(const TightBindingDef& src, TightBindingDef& dst) {
  std::memcpy(dst.Name, src.Name, sizeof dst.Name);
  CrystalStructureCopy(src.Crystal, dst.Crystal);
  dst.NHopping = 0;
  dst.H = nullptr;
  if (src.NHopping > 0) {
    dst.H = static_cast<TightBindingDefHopping*>(std::calloc(src.NHopping, sizeof(TightBindingDefHopping)));
    if (dst.H == nullptr) {
      Failure(1, "malloc failed for TightBindingDefHopping in TightBindingCopy\n");
    } else {
      for (int k = 0; k < src.NHopping; ++k) TightBindingDefHoppingCopy(src.H[k], dst.H[k]);
      // The count is set only once the array exists, so NHopping never promises blocks that are
      // not there.
      dst.NHopping = src.NHopping;
    }
  }
  // The numbering frees the table it finds, and dst may hold an arbitrary pointer, so it is nulled
  // first.
  dst.FermionIndex = nullptr;
  SetNFermionIndexTightBindingDef(&dst);
}

void TightBindingReadyForRotate(const TightBindingDef& src, TightBindingDef& dst,
                                const std::vector<AtomType>& atoms) {
  std::memcpy(dst.Name, src.Name, sizeof dst.Name);
  std::memcpy(dst.Crystal.Cell, src.Crystal.Cell, sizeof dst.Crystal.Cell);
  std::memcpy(dst.Crystal.ReciprocalCell, src.Crystal.ReciprocalCell, sizeof dst.Crystal.ReciprocalCell);
  dst.Crystal.Units = src.Crystal.Units;
  dst.Crystal.NAtoms = 0;
  dst.Crystal.Atom = nullptr;
  if (!atoms.empty()) {
    dst.Crystal.Atom = static_cast<AtomType*>(std::malloc(atoms.size() * sizeof(AtomType)));
    if (dst.Crystal.Atom == nullptr) {
      Failure(1, "malloc failed for the atoms in TightBindingReadyForRotate\n");
    } else {
      // This copies the bytes of each atom, pointers included, so the atoms in the vector and
      // those in dst share their arrays afterwards.
      std::memcpy(static_cast<void*>(dst.Crystal.Atom), atoms.data(), atoms.size() * sizeof(AtomType));
      dst.Crystal.NAtoms = static_cast<int>(atoms.size());
    }
  }
  dst.NHopping = 0;
  dst.H = nullptr;
  dst.FermionIndex = nullptr;
  // The numbering follows the new atoms, so shells split or merged by the caller get their own
  // first orbitals.
  SetNFermionIndexTightBindingDef(&dst);
}

int StreamReadTightBindingDefHopping(TightBindingDefHopping* hopping, FILE* stream) {
  const char* const reader = "StreamReadTightBindingDefHopping";
  if (hopping == nullptr || stream == nullptr) return FailureIn(1, reader, "no hopping or no stream given");
  LatticeTextReader r(stream, reader);
  // Everything is read into a local block that is handed over at the end, so a failure leaves the
  // caller's block untouched.
  TightBindingDefHopping h{};
  if (!r.Int(&h.Atom1, "the first atom index") || !r.Int(&h.Shell1, "the first shell index") ||
      !r.Int(&h.Atom2, "the second atom index") || !r.Int(&h.Shell2, "the second shell index"))
    return 1;
  // Without this skip a remark after the four indices would be taken for the first translation
  // component.
  r.SkipRestOfLine();
  for (int m = 0; m < 3; ++m)
    if (!r.Int(&h.Translation[m], "component " + std::to_string(m + 1) + " of the translation")) return 1;
  r.SkipRestOfLine();
  if (StreamReadMatrixType(&h.H, stream) != 0)
    return FailureIn(1, reader, "the hopping matrix could not be read");
  *hopping = h;
  return 0;
}

// The crystal in tb must be complete before the call, since the indices and connecting vectors are
// worked out from it.
int StreamReadTightBindingDefNoCrystalStructure(TightBindingDef* tb, FILE* stream) {
  const char* const reader = "StreamReadTightBindingDef";
  if (tb == nullptr || stream == nullptr) return FailureIn(1, reader, "no model or no stream given");
  LatticeTextReader r(stream, reader);
  int n = 0;
  if (!r.Count(&n, "the number of hopping blocks")) return 1;
  r.SkipRestOfLine();
  const CrystalStructureType& c = tb->Crystal;
  // Blocks are read before the array is allocated, so that a garbled count costs no more than
  // the file holds.
  std::vector<TightBindingDefHopping> blocks;
  for (int k = 0; k < n; ++k) {
    TightBindingDefHopping h{};
    if (StreamReadTightBindingDefHopping(&h, stream) != 0) {
      FreeHoppings(blocks);
      return FailureIn(1, reader, "hopping block %d of %d could not be read", k + 1, n);
    }
    // The block joins the vector before its indices are checked, so that FreeHoppings also
    // releases its matrix when they are refused.
    blocks.push_back(h);
    // Every consumer indexes FermionIndex with these.
    if (!ShellExists(c, h.Atom1, h.Shell1) || !ShellExists(c, h.Atom2, h.Shell2)) {
      FreeHoppings(blocks);
      return FailureIn(1, reader,
                       "hopping block %d of %d joins atom %d shell %d and atom %d shell %d, which the "
                       "crystal does not hold",
                       k + 1, n, h.Atom1, h.Shell1, h.Atom2, h.Shell2);
    }
    // This comes after the check because it indexes the atoms directly, and it works on the stored
    // block, not on the local copy h.
    SetConnectingVector(c, blocks.back());
  }
  TightBindingDefHopping* array = nullptr;
  // An empty model skips the allocation, as malloc of 0 bytes may return null and would look like
  // a failure.
  if (n > 0) {
    array = static_cast<TightBindingDefHopping*>(std::malloc(n * sizeof(TightBindingDefHopping)));
    if (array == nullptr) {
      FreeHoppings(blocks);
      return Failure(1, "malloc failed for TightBindingDefHopping in StreamReadTightBindingDef\n");
    }
    // The matrices now belong to the array; the vector gives back only its own storage when it
    // ends.
    std::memcpy(static_cast<void*>(array), blocks.data(), n * sizeof(TightBindingDefHopping));
  }
  // The model changes only from here on. An older hopping array would be overwritten without
  // release, so tb must not own one.
  tb->NHopping = n;
  tb->H = array;
  SetNFermionIndexTightBindingDef(tb);
  return 0;
}

int StreamReadTightBindingDef(TightBindingDef* tb, FILE* stream) {
  const char* const reader = "StreamReadTightBindingDef";
  if (tb == nullptr || stream == nullptr) return FailureIn(1, reader, "no model or no stream given");
  LatticeTextReader r(stream, reader);
  TightBindingDef read{};
  if (!r.Word(read.Name, "the name of the model")) return 1;
  r.SkipRestOfLine();
  if (StreamReadCrystalStructure(&read.Crystal, stream) != 0)
    return FailureIn(1, reader, "the crystal of model %s could not be read", read.Name);
  if (StreamReadTightBindingDefNoCrystalStructure(&read, stream) != 0) {
    // The block reader leaves the crystal alone when it fails, so the crystal read above is
    // released here.
    FreeTightBindingDef(&read);
    return 1;
  }
  *tb = read;
  return 0;
}

int FileReadTightBindingDef(TightBindingDef* tb, const char* path) {
  return ReadLatticeFile("FileReadTightBindingDef", path, "tight-binding",
                         [&](FILE* f) { return StreamReadTightBindingDef(tb, f); });
}

int StreamPrintTightBindingDef(TightBindingDef tb, FILE* stream) {
  LatticeTextSink out(stream);
  EmitTightBinding(out, tb);
  return out.Result();
}

int FilePrintTightBindingDef(TightBindingDef tb, const char* path, const char* mode) {
  return WriteTextFile("FilePrintTightBindingDef", path, mode,
                       [&](FILE* f) { return StreamPrintTightBindingDef(tb, f); });
}

void PrintTightBindingDef(TightBindingDef tb) {
  StreamPrintTightBindingDef(tb, stdout);
}

// The text comes from malloc and the caller releases it with free; *out is null when the first
// allocation fails.
int StringPrintTightBindingDef(TightBindingDef tb, char** out) {
  *out = static_cast<char*>(std::malloc(4048));
  if (*out == nullptr) return Failure(1, "ERROR: malloc failed in StringPrintTightBindingDef\n");
  (*out)[0] = '\0';
  LatticeTextSink sink(out);
  EmitTightBinding(sink, tb);
  return sink.Result();
}
