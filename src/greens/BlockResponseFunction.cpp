// Block response-function records: the frees by letter and the conversions between the block
// chain, star, pole list and natural-impurity-orbital form.
#include "greens/BlockResponseFunction.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Failure.h"
#include "greens/BlockAnderson.h"
#include "greens/BlockConversions.h"
#include "greens/BlockListOfPoles.h"
#include "greens/BlockPoleLanczos.h"
#include "greens/BlockTriDiagonal.h"

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and a plain char may be negative.
char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Accepts the four form letters in either case. The test for zero comes first because strchr also
// matches the terminating null of its string, so a zero letter would otherwise count as known.
bool Known(char c) {
  const char l = Lower(c);
  return l != 0 && std::strchr("taln", l) != nullptr;
}

// The letter alone decides which type the untyped pointer is cast back to, so it must be the one
// the form was made under. Any letter other than l, a or n is treated as a chain, which is why
// callers check with Known first. A null form is ignored.
void FreeBlockForm(char letter, void* form) {
  if (form == nullptr) return;
  switch (Lower(letter)) {
    case 'l': {
      auto* P = static_cast<BlockListOfPoles*>(form);
      // Two steps: this call gives up what the form holds, then delete gives up the form record
      // that Make allocated. The other cases follow the same order.
      FreeBlockListOfPoles(P);
      delete P;
      break;
    }
    case 'a': {
      auto* S = static_cast<BlockAndersonMatrixType*>(form);
      FreeBlockAndersonMatrix(S);
      delete S;
      break;
    }
    case 'n': {
      auto* F = static_cast<BlockNaturalImpurityOrbitalMatrixType*>(form);
      FreeBlockNaturalImpurityOrbitalMatrix(F);
      delete F;
      break;
    }
    default: {
      auto* T = static_cast<BlockTriDiagonalMatrixType*>(form);
      FreeBlockTridiagonalMatrix(T);
      delete T;
      break;
    }
  }
}

// Clears the pointers and the count after freeing, so a second free of the same record finds
// nothing and returns early. The record itself is not deleted and keeps its Type.
void ReleaseGridAndForm(ResponsefunctionType* M) {
  delete[] M->SuggestedGrid;
  M->SuggestedGrid = nullptr;
  M->NSuggestedGrid = 0;
  FreeBlockForm(M->Type, M->Representation);
  M->Representation = nullptr;
}

// A new form record filled by fill, or null (fill prints its own message and leaves the form
// owning nothing when it fails).
template <class Form, class Fill>
void* Make(Fill&& fill) {
  Form* form = new (std::nothrow) Form{};
  if (form == nullptr) {
    Failure(1, "Allocation of the new form failed in ConvertBlockMatrix\n");
    return nullptr;
  }
  // A non-zero result means fill failed. Since the form then owns nothing, deleting the bare
  // record is enough.
  if (fill(form) != 0) {
    delete form;
    return nullptr;
  }
  return form;
}

// Gives the null that the callers return as their form, so an unsupported conversion takes the
// same path in ConvertBlockMatrix as a failed one.
void* NotProvided(const char* message) {
  std::puts(message);
  std::fflush(stdout);
  return nullptr;
}

// Expects a lower-case letter; anything but a, l or n yields a chain. Only the
// natural-impurity-orbital form uses a, and only the chain uses b, as its Lanczos threshold.
void* FromPoles(const BlockListOfPoles& P, char to, double a, double b) {
  switch (to) {
    case 'a':
      return Make<BlockAndersonMatrixType>(
          [&](BlockAndersonMatrixType* S) { return BlockListOfPolesToBlockAndersonMatrix(P, S, P.N + 1); });
    case 'l':
      return Make<BlockListOfPoles>([&](BlockListOfPoles* C) { return CopyBlockListOfPoles(P, C); });
    case 'n':
      return Make<BlockNaturalImpurityOrbitalMatrixType>([&](BlockNaturalImpurityOrbitalMatrixType* F) {
        return BlockListOfPolesToBlockNaturalImpurityOrbitalMatrix(&P, F, a, P.N + 1, P.N + 1);
      });
    default:
      return Make<BlockTriDiagonalMatrixType>([&](BlockTriDiagonalMatrixType* T) {
        // The chain is limited to P.N levels, while the star call above is given P.N + 1: for P.N
        // = 3 that is 3 and 4.
        return BlockListOfPolesToBlockTridiagonalMatrix(P, T, P.N, b);
      });
  }
}

void* FromStar(const BlockAndersonMatrixType& S, char to, double a, double b, bool grid) {
  switch (to) {
    case 'a':
      return Make<BlockAndersonMatrixType>(
          [&](BlockAndersonMatrixType* C) { return CopyBlockAndersonMatrix(S, C); });
    case 'l':
      // Refused before Make runs, so nothing has been allocated yet. The other targets are
      // converted whether or not there is a grid.
      if (grid) return NotProvided("Not implemented BlockAndersonMatrixToBlockListOfPoles");
      return Make<BlockListOfPoles>(
          [&](BlockListOfPoles* P) { return BlockAndersonMatrixToBlockListOfPoles(&S, P); });
    case 'n':
      return Make<BlockNaturalImpurityOrbitalMatrixType>([&](BlockNaturalImpurityOrbitalMatrixType* F) {
        return BlockAndersonMatrixToBlockNaturalImpurityOrbitalMatrix(&S, F, a);
      });
    default:
      return Make<BlockTriDiagonalMatrixType>([&](BlockTriDiagonalMatrixType* T) {
        return BlockAndersonMatrixToBlockTridiagonalMatrix(&S, T, b);
      });
  }
}

// Takes no a, because the only target that would need it, n, is a plain copy here.
void* FromForm(const BlockNaturalImpurityOrbitalMatrixType& F, char to, double b, bool grid) {
  switch (to) {
    case 'a':
      return Make<BlockAndersonMatrixType>([&](BlockAndersonMatrixType* S) {
        return BlockNaturalImpurityOrbitalMatrixToBlockAndersonMatrix(&F, S);
      });
    case 'l':
      if (grid)
        return NotProvided("Not implemented BlockNaturalImpurityOrbitalMatrixToBlockListOfPolesVariableGrid");
      return Make<BlockListOfPoles>(
          [&](BlockListOfPoles* P) { return BlockNaturalImpurityOrbitalMatrixToBlockListOfPoles(&F, P); });
    case 'n':
      return Make<BlockNaturalImpurityOrbitalMatrixType>([&](BlockNaturalImpurityOrbitalMatrixType* C) {
        return CopyBlockNaturalImpurityOrbitalMatrix(F, C);
      });
    default:
      return Make<BlockTriDiagonalMatrixType>([&](BlockTriDiagonalMatrixType* T) {
        return BlockNaturalImpurityOrbitalMatrixToBlockTridiagonalMatrix(&F, T, b);
      });
  }
}

// Takes no b, because a chain asked for as a chain is copied and no Lanczos run is started.
void* FromChain(const BlockTriDiagonalMatrixType& M, char to, double a, bool grid) {
  switch (to) {
    case 'a':
      return Make<BlockAndersonMatrixType>(
          [&](BlockAndersonMatrixType* S) { return BlockTriDiagonalMatrixToBlockAndersonMatrix(M, S); });
    case 'l':
      if (grid)
        return NotProvided("not yet implemented BlockTriDiagonalMatrixToBlockListOfPolesVariableGrid");
      return Make<BlockListOfPoles>(
          [&](BlockListOfPoles* P) { return BlockTriDiagonalMatrixToBlockListOfPoles(&M, P); });
    case 'n':
      return Make<BlockNaturalImpurityOrbitalMatrixType>([&](BlockNaturalImpurityOrbitalMatrixType* F) {
        return BlockTriDiagonalMatrixToBlockNaturalImpurityMatrix(M, F, a);
      });
    default:
      return Make<BlockTriDiagonalMatrixType>(
          [&](BlockTriDiagonalMatrixType* C) { return CopyBlockTridiagonalMatrix(M, C); });
  }
}

}  // namespace

// An empty or null record succeeds before its letter is looked at. With an unknown letter nothing
// is released, not even the grid, because the form's type cannot be told. The record stays with
// the caller.
int FreeBlockMatrix(ResponsefunctionType* M) {
  if (M == nullptr || (M->Representation == nullptr && M->SuggestedGrid == nullptr)) return 0;
  if (!Known(M->Type)) return Failure(1, "Error in FreeBlockMatrix unrecognized type %c", M->Type);
  ReleaseGridAndForm(M);
  return 0;
}

int FreeBlockMatrixFromLua(ResponsefunctionType* M) {
  if (M == nullptr || (M->Representation == nullptr && M->SuggestedGrid == nullptr)) return 0;
  if (!Known(M->Type)) return Failure(1, "Error in FreeBlockMatrixFromLua unrecognized type %c", M->Type);
  // The case of the letter marks ownership: a record of type 'T' has its grid and form released,
  // while one of type 't' is left untouched and the call still returns 0.
  if (std::isupper(static_cast<unsigned char>(M->Type))) ReleaseGridAndForm(M);
  return 0;
}

// Null is returned only when the record itself cannot be allocated. After any later failure the
// caller still gets a record to delete, with its type and block flag set but no form or grid
// assigned to it here. M is only read, and the grid is copied, not shared.
ResponsefunctionType* ConvertBlockMatrix(const ResponsefunctionType* M, char to, double a, double b) {
  auto* R = new (std::nothrow) ResponsefunctionType;
  if (R == nullptr) {
    Failure(1, "Allocation of the record failed in ConvertBlockMatrix\n");
    return nullptr;
  }
  // The case of the letter is kept, as FreeBlockMatrixFromLua acts on it: converting to 'L' gives
  // a record it will release, converting to 'l' one it will leave alone.
  R->Type = to;
  R->IsBlock = true;
  if (M == nullptr) {
    Failure(1, "ConvertBlockMatrix called without a record\n");
    return R;
  }
  // A scalar form read as a block form would be read past its end.
  if (!M->IsBlock) {
    std::puts("ERROR: called ConvertBlockMatrix on a ResponsefunctionType that is not in Block Form.");
    std::fflush(stdout);
    return R;
  }
  // Both letters must be checked before the dispatch, since the switches below take every unlisted
  // letter for a chain and would cast the form to the wrong type.
  if (!Known(to)) {
    Failure(1, "Error in ConvertBlockMatrix unrecognized type to convert to: %c", to);
    return R;
  }
  if (!Known(M->Type)) {
    Failure(1, "Error in ConvertBlockMatrix unrecognized type of M: %c", M->Type);
    return R;
  }
  if (M->Representation == nullptr) {
    Failure(1, "Error in ConvertBlockMatrix: the record of type %c holds no form\n", M->Type);
    return R;
  }
  // Decided by the count alone; a count without a grid pointer is caught when the grid is copied.
  const bool grid = M->NSuggestedGrid != 0;
  // The helpers compare with lower-case letters only, so 'A' passed on unchanged would fall into
  // their chain case.
  const char t = Lower(to);
  void* form = nullptr;
  switch (Lower(M->Type)) {
    case 'l':
      form = FromPoles(*static_cast<const BlockListOfPoles*>(M->Representation), t, a, b);
      break;
    case 'a':
      form = FromStar(*static_cast<const BlockAndersonMatrixType*>(M->Representation), t, a, b, grid);
      break;
    case 'n':
      form =
          FromForm(*static_cast<const BlockNaturalImpurityOrbitalMatrixType*>(M->Representation), t, b, grid);
      break;
    default:
      form = FromChain(*static_cast<const BlockTriDiagonalMatrixType*>(M->Representation), t, a, grid);
      break;
  }
  // The reason has already been printed by Make, by the fill or by NotProvided.
  if (form == nullptr) return R;
  if (grid) {
    double* copy = new (std::nothrow) double[M->NSuggestedGrid];
    // R does not own the new form yet, so it has to be freed here, by its target letter t and not
    // by the letter of M. Deleting a null copy is harmless.
    if (copy == nullptr || M->SuggestedGrid == nullptr) {
      delete[] copy;
      FreeBlockForm(t, form);
      Failure(1, "The suggested grid could not be copied in ConvertBlockMatrix\n");
      return R;
    }
    std::memcpy(copy, M->SuggestedGrid, sizeof(double) * M->NSuggestedGrid);
    R->SuggestedGrid = copy;
    R->NSuggestedGrid = M->NSuggestedGrid;
  }
  // Handed over last, once the grid copy has succeeded, so that R never holds a form without the
  // grid that belongs to it.
  R->Representation = form;
  return R;
}
