// Response-function records: typed access, conversion of the scalar forms into one another, the
// frees and the evaluation dispatch.
#include "greens/ResponseFunction.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "core/Failure.h"
#include "greens/BlockResponseFunction.h"
#include "greens/DoubleChainConversions.h"
#include "greens/GreensConversions.h"
#include "greens/GreensEvaluation.h"
#include "greens/GreensLanczos.h"

namespace {

// Handles scalar response functions through a tagged record: the letter in Type names the form
// behind the untyped Representation pointer (t chain, a star, l pole list, n bonding/antibonding
// chains), and its case says whether the record owns it. Conversion runs from
// ConvertResponsefunction through ConvertScalar to one function per source form, where Make
// allocates the result and a conversion routine fills it. Accessors, frees and evaluation read the
// same letter, so Type and Representation must change together. Block records go to the block
// functions for conversion and release, and are refused by the evaluation.
const char* const kConvert = "ConvertResponsefunction";

// The letter of a known form in lower case, or 0.
char FormLetter(char c) {
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // strchr also finds the terminating zero of its string, so without the first test a letter of 0
  // would count as known.
  return l != 0 && std::strchr("taln", l) != nullptr ? l : 0;
}

// A capital marks a record that owns its form and grid; with a lower-case letter
// FreeResponsefunction leaves both alone.
bool Owns(char c) {
  return std::isupper(static_cast<unsigned char>(c)) != 0;
}

template <class Form>
Form* FormOf(const ResponsefunctionType* R, char letter) {
  // The cast from void* is unchecked, so the letter alone guards the type. Either case of the
  // letter matches.
  if (R == nullptr || R->IsBlock || FormLetter(R->Type) != letter) return nullptr;
  return static_cast<Form*>(R->Representation);
}

// A new form record filled by fill; null after a message when allocation or fill fails (fill
// leaves the form owning nothing when it fails).
template <class Form, class Fill>
void* Make(Fill&& fill) {
  // The braces start the form from its initial values instead of indeterminate ones, which the
  // null tests in CopyBA depend on.
  Form* form = new (std::nothrow) Form{};
  if (form == nullptr) {
    Failure(1, "Allocation of the new form failed in %s\n", kConvert);
    return nullptr;
  }
  if (fill(form) != 0) {
    delete form;
    return nullptr;
  }
  return form;
}

// A pole list placed on a suggested grid has no scalar conversion.
void* RefuseGridPoles(const char* from) {
  Failure(1, "Not implemented %sToListOfPolesVariableGrid\n", from);
  return nullptr;
}

void* FromPoles(const ListOfPoles& P, char to, double w) {
  // ConvertScalar passes a checked lower-case letter, so default stands for 'n'. That is also the
  // one case that uses w.
  switch (to) {
    case 't':
      return Make<TriDiagonalMatrixType>(
          [&](TriDiagonalMatrixType* T) { return ListOfPolesToTridiagonalMatrix(P, T, P.N + 1); });
    case 'a':
      return Make<AndersonMatrixType>(
          [&](AndersonMatrixType* A) { return ListOfPolesToAndersonMatrix(P, A); });
    case 'l':
      return Make<ListOfPoles>([&](ListOfPoles* C) {
        if (P.N != 0) return ListOfPolesCopy(C, P);
        // A list of no poles holds its constant part alone; the copy has nothing to allocate.
        *C = P;
        // The assignment has copied the source's pointers too; clearing them keeps the two records
        // from sharing arrays.
        C->a = C->b = nullptr;
        return 0;
      });
    default:
      return Make<BADoubleTriDiagonalMatrixType>([&](BADoubleTriDiagonalMatrixType* B) {
        return ListOfPolesToBADoubleTridiagonalMatrix(P, B, P.N + 1, P.N + 1, P.mu, w);
      });
  }
}

void* FromChain(const TriDiagonalMatrixType& Q, char to, double w, bool grid) {
  switch (to) {
    case 't':
      return Make<TriDiagonalMatrixType>(
          [&](TriDiagonalMatrixType* T) { return TriDiagonalMatrixCopy(T, Q); });
    case 'a':
      return Make<AndersonMatrixType>(
          [&](AndersonMatrixType* A) { return TriDiagonalMatrixToAndersonMatrix(Q, A); });
    case 'l':
      // Only making poles from another form is refused here; a record that already holds poles is
      // copied together with its grid.
      if (grid) return RefuseGridPoles("TriDiagonalMatrix");
      return Make<ListOfPoles>([&](ListOfPoles* P) { return TriDiagonalMatrixToListOfPoles(Q, P); });
    default:
      return Make<BADoubleTriDiagonalMatrixType>([&](BADoubleTriDiagonalMatrixType* B) {
        return TriDiagonalMatrixToBADoubleTriDiagonalMatrix(Q, B, Q.N, Q.N, Q.mu, w);
      });
  }
}

void* FromStar(const AndersonMatrixType& S, char to, double w, bool grid) {
  switch (to) {
    case 't':
      return Make<TriDiagonalMatrixType>(
          [&](TriDiagonalMatrixType* T) { return AndersonMatrixToTriDiagonalMatrix(S, T, S.N); });
    case 'a':
      return Make<AndersonMatrixType>([&](AndersonMatrixType* A) { return AndersonMatrixCopy(A, S); });
    case 'l':
      if (grid) return RefuseGridPoles("AndersonMatrix");
      return Make<ListOfPoles>([&](ListOfPoles* P) { return AndersonMatrixToListOfPoles(S, P); });
    default:
      return Make<BADoubleTriDiagonalMatrixType>([&](BADoubleTriDiagonalMatrixType* B) {
        return AndersonMatrixToBADoubleTriDiagonalMatrix(S, B, S.N, S.N, S.mu, w);
      });
  }
}

// The copy of a bonding/antibonding form; its cut leaves a chain it cannot make unset, so both
// are checked, and the copy carries the source's name.
int CopyBA(BADoubleTriDiagonalMatrixType* C, const BADoubleTriDiagonalMatrixType& B) {
  // Both halves must hold a chain, because the test after the cut reads a null array as a failure.
  if (B.val.N == 0 || B.con.N == 0 || B.val.a == nullptr || B.con.a == nullptr)
    return Failure(1, "Error in %s: the bonding/antibonding form holds no chains to copy\n", kConvert);
  // Cutting at the full length of both chains makes the part a complete copy.
  BADoubleTriDiagonalMatrixPart(C, B, B.val.N, B.con.N);
  if (C->val.a == nullptr || C->con.a == nullptr) {
    // Make deletes just the outer record after a failure, so a half that did succeed has to be
    // released here.
    if (C->val.a != nullptr) FreeTriDiagonalMatrix(&C->val);
    if (C->con.a != nullptr) FreeTriDiagonalMatrix(&C->con);
    return Failure(1, "BADoubleTriDiagonalMatrixPart failed in %s\n", kConvert);
  }
  std::snprintf(C->name, sizeof C->name, "%s", B.name);
  return 0;
}

void* FromBA(const BADoubleTriDiagonalMatrixType& B, char to) {
  switch (to) {
    case 't':
      return Make<TriDiagonalMatrixType>(
          [&](TriDiagonalMatrixType* T) { return BADoubleTriDiagonalMatrixToTriDiagonalMatrix(B, T); });
    case 'a':
      return Make<AndersonMatrixType>(
          [&](AndersonMatrixType* A) { return BADoubleTriDiagonalMatrixToAndersonMatrix(B, A); });
    case 'l':
      return Make<ListOfPoles>([&](ListOfPoles* P) { return BADoubleTriDiagonalMatrixToListOfPoles(B, P); });
    default:
      return Make<BADoubleTriDiagonalMatrixType>(
          [&](BADoubleTriDiagonalMatrixType* C) { return CopyBA(C, B); });
  }
}

// The new scalar form, or null after a message.
void* ConvertScalar(const ResponsefunctionType& M, char to, double w) {
  const char s = FormLetter(M.Type);
  const char t = FormLetter(to);
  // Both letters and the form pointer are checked before any conversion starts, so the functions
  // called below can dereference the form and treat their default case as 'n'.
  if (s == 0) {
    Failure(1, "Error in ConvertResponsefunction unrecognized type of M: %c", M.Type);
    return nullptr;
  }
  if (t == 0) {
    Failure(1, "Error in ConvertResponsefunction unrecognized type to convert to: %c", to);
    return nullptr;
  }
  if (M.Representation == nullptr) {
    Failure(1, "Error in %s: the record of type %c holds no form\n", kConvert, M.Type);
    return nullptr;
  }
  // Only the chain and star conversions are told about the grid, as they are the ones that refuse
  // to make poles because of it.
  const bool grid = M.NSuggestedGrid != 0;
  switch (s) {
    case 'l':
      return FromPoles(*static_cast<const ListOfPoles*>(M.Representation), t, w);
    case 't':
      return FromChain(*static_cast<const TriDiagonalMatrixType*>(M.Representation), t, w, grid);
    case 'a':
      return FromStar(*static_cast<const AndersonMatrixType*>(M.Representation), t, w, grid);
    default:
      return FromBA(*static_cast<const BADoubleTriDiagonalMatrixType*>(M.Representation), t);
  }
}

// Deleting through void* is undefined, so each case first restores the type that Make created. The
// arrays go before the record that holds their pointers. The caller must pass a known letter,
// since default is taken as 'n'.
void FreeForm(char letter, void* form) {
  switch (letter) {
    case 't': {
      auto* T = static_cast<TriDiagonalMatrixType*>(form);
      FreeTriDiagonalMatrix(T);
      delete T;
      break;
    }
    case 'a': {
      auto* A = static_cast<AndersonMatrixType*>(form);
      FreeAndersonMatrix(A);
      delete A;
      break;
    }
    case 'l': {
      auto* P = static_cast<ListOfPoles*>(form);
      FreeListOfPoles(P);
      delete P;
      break;
    }
    default: {
      auto* B = static_cast<BADoubleTriDiagonalMatrixType*>(form);
      FreeBADoubleTriDiagonalMatrix(B);
      delete B;
      break;
    }
  }
}

Complex16 NotANumber(const char* why) {
  std::printf("Error in EvaluateResponsefunctionType: %s\n", why);
  // The flush brings the message out before the caller carries on with the NaN.
  std::fflush(stdout);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return Complex16{nan, nan};
}

}  // namespace

// Tells a usable result from the bare record that ConvertResponsefunction returns after a failed
// conversion.
bool QResponsefunctionHasForm(const ResponsefunctionType* R) {
  return R != nullptr && R->Representation != nullptr;
}

// The pointer leads to the record's own form, not to a copy, so it must not be used after an
// owning record is freed. The same holds for the three accessors below.
TriDiagonalMatrixType* ResponsefunctionTriDiagonalMatrix(const ResponsefunctionType* R) {
  return FormOf<TriDiagonalMatrixType>(R, 't');
}

AndersonMatrixType* ResponsefunctionAndersonMatrix(const ResponsefunctionType* R) {
  return FormOf<AndersonMatrixType>(R, 'a');
}

ListOfPoles* ResponsefunctionListOfPoles(const ResponsefunctionType* R) {
  return FormOf<ListOfPoles>(R, 'l');
}

BADoubleTriDiagonalMatrixType* ResponsefunctionBADoubleTriDiagonalMatrix(const ResponsefunctionType* R) {
  return FormOf<BADoubleTriDiagonalMatrixType>(R, 'n');
}

// For a scalar record, null means that the record itself could not be allocated; later failures
// return a record with Type set and no form, which the caller still has to delete. The case of the
// target letter also settles ownership: FreeResponsefunction releases form and grid for 'T' but
// not for 't'. eps matters to block records alone.
ResponsefunctionType* ConvertResponsefunction(const ResponsefunctionType* M, char to, double w, double eps) {
  if (M != nullptr && M->IsBlock) return ConvertBlockMatrix(M, to, w, eps);
  auto* R = new (std::nothrow) ResponsefunctionType;
  if (R == nullptr) {
    Failure(1, "Allocation of the record failed in %s\n", kConvert);
    return nullptr;
  }
  R->Type = to;
  if (M == nullptr) {
    Failure(1, "%s called without a record\n", kConvert);
    return R;
  }
  void* form = ConvertScalar(*M, to, w);
  if (form == nullptr) return R;
  if (M->NSuggestedGrid != 0) {
    // The grid is duplicated so that source and result can be released independently.
    double* grid = new (std::nothrow) double[M->NSuggestedGrid];
    // delete[] accepts null, so one branch serves both a failed allocation and a count without an
    // array. The new form has to be released here as well, because R does not hold it yet.
    if (grid == nullptr || M->SuggestedGrid == nullptr) {
      delete[] grid;
      FreeForm(FormLetter(to), form);
      Failure(1, "The suggested grid could not be copied in %s\n", kConvert);
      return R;
    }
    std::memcpy(grid, M->SuggestedGrid, sizeof(double) * M->NSuggestedGrid);
    R->SuggestedGrid = grid;
    R->NSuggestedGrid = M->NSuggestedGrid;
  }
  // Set last, so that every earlier return leaves R without a form.
  R->Representation = form;
  return R;
}

ResponsefunctionType* ResponsefunctionCopy(const ResponsefunctionType* M) {
  // Zeros do for w and eps, since a copy within one scalar form reads neither. A null M passes
  // letter 0 and ends as a bare record after the message.
  return ConvertResponsefunction(M, M != nullptr ? M->Type : 0, 0, 0);
}

int FreeResponsefunction(ResponsefunctionType* M) {
  if (M == nullptr) return 0;
  if (M->IsBlock) return FreeBlockMatrixFromLua(M);
  const char letter = FormLetter(M->Type);
  if (M->Representation != nullptr) {
    // Without a known letter there is no type to delete by, so nothing is released, not even the
    // grid. Standing before the ownership test, this also reports a borrowed form with an unknown
    // letter.
    if (letter == 0) return Failure(1, "Error in FreeResponsefunction unrecognized type %c", M->Type);
  }
  if (!Owns(M->Type)) return 0;
  // The grid goes even when there is no form. Clearing the pointers and the count makes a second
  // call harmless.
  delete[] M->SuggestedGrid;
  M->SuggestedGrid = nullptr;
  M->NSuggestedGrid = 0;
  if (M->Representation != nullptr) {
    FreeForm(letter, M->Representation);
    M->Representation = nullptr;
  }
  return 0;
}

int FreeResponsefunctionIncludingOriginalPointer(ResponsefunctionType* M) {
  if (M == nullptr) return 0;
  // A record without a form borrows nothing, so it can go whatever its letter.
  const bool record = Owns(M->Type) || M->Representation == nullptr;
  // Whether the record may go is settled before this call, which can clear Representation. A
  // lower-case record that still has a form is not deleted, although the status is 0.
  const int status = FreeResponsefunction(M);
  // After a failed free the record stays, so its form is still reachable by the caller.
  if (status == 0 && record) delete M;
  return status;
}

Complex16 EvaluateResponsefunctionType(const ResponsefunctionType* R, double omega, double Gamma) {
  if (R == nullptr) return NotANumber("no record");
  // Tested before the letter is used, because the cases below would cast the pointer to a scalar
  // form.
  if (R->IsBlock) return NotANumber("a block record is evaluated by the block forms");
  const void* form = R->Representation;
  if (form == nullptr) return NotANumber("the record holds no form");
  switch (FormLetter(R->Type)) {
    case 't':
      return EvaluateTriDiagonalMatrix(static_cast<const TriDiagonalMatrixType*>(form), omega, Gamma);
    case 'a':
      return EvaluateAndersonMatrix(static_cast<const AndersonMatrixType*>(form), omega, Gamma);
    case 'l':
      return EvaluateListOfPoles(static_cast<const ListOfPoles*>(form), omega, Gamma);
    case 'n':
      return EvaluateBADoubleTriDiagonalMatrix(static_cast<const BADoubleTriDiagonalMatrixType*>(form), omega,
                                               Gamma);
    default:
      std::printf(
          "Error in LuaEvaluate_ResponseFunction: Type of Response function should be either T/t,A/a,L/l, or "
          "N/n "
          "and not %c\n",
          R->Type);
      std::fflush(stdout);
      // Unlike the checks above, which give NaN, an unknown letter gives zero after its message.
      return Complex16{0, 0};
  }
}
