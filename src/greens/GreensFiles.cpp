// Writers and readers of the tagged and bare text files of chains, stars and pole lists.
#include "greens/GreensFiles.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Failure.h"
#include "core/TextFileWriting.h"
#include "greens/GreensConversions.h"

namespace {

// ---- writing ----

bool Writable(const char* writer, FILE* f, const void* a, const void* b, bool empty) {
  if (f == nullptr) return Failure(false, "ERROR in %s: no stream to write to\n", writer);
  // Chains and stars pass empty as false, because a[0] and b[0] are printed whatever N is; only a
  // pole list of N = 0 may come without arrays.
  if (!empty && (a == nullptr || b == nullptr))
    return Failure(false, "ERROR in %s: the record holds no values\n", writer);
  return true;
}

// Chain and star share their body: a[0] b[0] N, then a[i] b[i] for i = 1..N-1, then a[N].
void WriteSites(FILE* f, const char* tag, double mu, const double* a, const double* b, uint32_t N) {
  std::fprintf(f, "%s %22.15E\n", tag, mu);
  // N stands on the first body line so that a reader can size the record before the pairs arrive.
  // N = 3 gives five lines: tag and mu, a[0] b[0] 3, a[1] b[1], a[2] b[2], a[3].
  std::fprintf(f, "%22.15E %22.15E %u\n", a[0], b[0], N);
  for (uint32_t i = 1; i < N; i++) std::fprintf(f, "%22.15E %22.15E\n", a[i], b[i]);
  // The last site has no coupling after it, so its level stands alone. For N = 0 this repeats
  // a[0], and ReadSitesBody reads the repeat back into a[0].
  std::fprintf(f, "%22.15E\n", a[N]);
}

// ---- reading ----

// Longest word the readers take; numbers and tags are far shorter.
constexpr size_t kWord = 256;

// kFailed means a message is already out; kEnd is silent, so the caller reports where the data
// stopped.
enum ReadResult { kRead = 0, kEnd = 1, kFailed = 2 };

// Reads the body of a file word by word; every word must be a whole number of the kind asked
// for, so text where a number belongs is refused instead of read as nothing.
struct BodyReader {
  FILE* f;
  const char* who;

  // The next white-space-delimited word into buf (at most kWord - 1 characters).
  ReadResult Word(char* buf, const char* what) {
    int c;
    // Line feeds count as white space, so a body may be broken into lines freely; only the order
    // of its words matters.
    do c = std::getc(f);
    while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'));
    if (c == EOF) return StreamEnd();
    size_t n = 0;
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
      // One place is kept for the terminator: 255 characters fit, and a longer word is refused
      // rather than cut off, since a shortened number could still parse.
      if (n + 1 >= kWord) {
        buf[n] = '\0';
        std::printf("Error in %s: the word read for %s is longer than %u characters: \"%.40s...\"\n", who,
                    what, unsigned(kWord - 1), buf);
        return kFailed;
      }
      buf[n++] = char(c);
      c = std::getc(f);
    }
    buf[n] = '\0';
    // A word that runs up to the end of the file is complete, so a missing last line feed is
    // accepted; only a stream error turns it into a failure.
    if (c == EOF && std::ferror(f)) return StreamEnd();
    // The separator stays for the caller: a tag line is skipped up to its own line feed.
    if (c != EOF) std::ungetc(c, f);
    return kRead;
  }

  // Tells the two meanings of EOF apart: a true end is returned silently for the caller to judge,
  // a stream error is reported here.
  ReadResult StreamEnd() {
    if (!std::ferror(f)) return kEnd;
    std::printf("Error in %s error nr: %i\n", who, std::ferror(f));
    std::perror("");
    std::fflush(stdout);
    return kFailed;
  }

  ReadResult Number(double* x, const char* what) {
    char buf[kWord];
    const ReadResult r = Word(buf, what);
    if (r != kRead) return r;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(buf, &end);
    // The whole word must be used up, so 1.5x is refused. The finite test refuses nan, inf and
    // numbers too large for a double, such as 1E999, for which strtod returns infinity. On refusal
    // *x keeps its old value.
    if (end == buf || *end != '\0' || !std::isfinite(v)) {
      std::printf("Error in %s: expected a finite number for %s, found \"%.40s\"\n", who, what, buf);
      return kFailed;
    }
    *x = v;
    return kRead;
  }

  // A count in decimal, 0 .. INT_MAX (the file writes it with a signed conversion).
  ReadResult Count(uint32_t* n) {
    char buf[kWord];
    const ReadResult r = Word(buf, "the length");
    if (r != kRead) return r;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(buf, &end, 10);
    // The signed conversion lets -1 show as negative instead of wrapping to a huge count. 3.0
    // fails at the point left unread, errno catches values beyond long, and the INT_MAX test those
    // that still fit a 64-bit long.
    if (end == buf || *end != '\0' || errno != 0 || v < 0 || v > INT_MAX) {
      std::printf("Error in %s: expected a length between 0 and %i, found \"%.40s\"\n", who, INT_MAX, buf);
      return kFailed;
    }
    *n = uint32_t(v);
    return kRead;
  }

  // line counts sites or poles of the body, not lines of the file; both arguments are 0 while the
  // length is still unknown.
  void EndTooEarly(unsigned line, unsigned of) {
    std::printf("Error in %s eof reached at line %u of %u\n", who, line, of);
  }
};

// Skips white space and everything up to and including the next line feed.
void SkipRestOfLine(FILE* f) {
  int c;
  // Word pushed the separator back, so a line feed right after the last word ends the skip at once
  // and the first body line is kept.
  do c = std::getc(f);
  while (c != EOF && c != '\n');
}

// The first line of a chain or star body and the record made from its count; init is the
// record's initialiser and initName its name in the message.
template <class Record, class Init, class Release>
int ReadSitesBody(Record* R, FILE* f, const char* who, Init init, Release release, const char* initName) {
  if (f == nullptr) return FailureIn(1, who, "no stream to read from");
  BodyReader in{f, who};
  // The first line goes into locals, since the arrays cannot be made before the count is known; a
  // failure up to that point leaves R unchanged.
  double a0 = 0, b0 = 0;
  uint32_t N = 0;
  ReadResult r = in.Number(&a0, "a[0]");
  if (r == kRead) r = in.Number(&b0, "b[0]");
  if (r == kRead) r = in.Count(&N);
  if (r == kEnd) in.EndTooEarly(0, 0);
  if (r != kRead) return 1;
  // The initialiser takes the length from R->N, so it is set first. Pointers already in R are
  // dropped, not freed: the caller must pass a record that owns no arrays.
  R->N = N;
  R->a = nullptr;
  R->b = nullptr;
  if (init(R) != 0) {
    R->a = nullptr;
    R->b = nullptr;
    return Failure(1, "%s failed in %s with O->N=%u\n", initName, who, N);
  }
  R->a[0] = a0;
  R->b[0] = b0;
  char what[64];
  // Reads N - 1 pairs, none for N = 0 or 1. The test on r stops at the first bad word, so the site
  // index in the message is the one that failed.
  for (uint32_t i = 1; i < N && r == kRead; i++) {
    std::snprintf(what, sizeof what, "a[%u]", i);
    r = in.Number(&R->a[i], what);
    std::snprintf(what, sizeof what, "b[%u]", i);
    if (r == kRead) r = in.Number(&R->b[i], what);
    if (r == kEnd) in.EndTooEarly(i, N);
  }
  if (r == kRead) {
    std::snprintf(what, sizeof what, "a[%u]", N);
    r = in.Number(&R->a[N], what);
    if (r == kEnd) in.EndTooEarly(N > 0 ? N : 1, N);
  }
  if (r == kRead) return 0;
  // A half-filled record is released here and its pointers cleared, so after a failure the caller
  // has no arrays to free.
  release(R);
  R->a = nullptr;
  R->b = nullptr;
  return 1;
}

template <class Read>
int ReadFromFile(const char* path, Read read) {
  FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
  if (f == nullptr) return Failure(1, "ERROR\nCan't open %s for reading.\n", path ? path : "(null)");
  const int result = read(f);
  // The stream is closed whatever read returned, so read must neither close it nor keep it.
  std::fclose(f);
  return result;
}

// kNone comes back only after ReadTagLine has printed the reason, so its callers return 1 without
// a message of their own.
enum class Form { kChain, kStar, kPoles, kNone };

// The tag line: the tag, and mu when wanted (else the rest of the line, mu included, is
// skipped). The form is known by the beginning of the tag.
Form ReadTagLine(FILE* f, const char* who, double* mu) {
  if (f == nullptr) {
    std::printf("Error in %s: no stream to read from\n", who);
    return Form::kNone;
  }
  BodyReader in{f, who};
  char tag[kWord];
  ReadResult r = in.Word(tag, "the tag");
  if (r == kEnd) std::printf("Error in %s: the file is empty\n", who);
  // With a null mu the number is not parsed at all, so a tag line without one is accepted.
  if (r == kRead && mu != nullptr) {
    r = in.Number(mu, "the chemical potential of the tag line");
    if (r == kEnd) std::printf("Error in %s: the tag line holds no chemical potential\n", who);
  }
  if (r != kRead) return Form::kNone;
  // Leaves the stream at the start of the body, where the body readers expect their first number.
  SkipRestOfLine(f);
  // Only the first letters are compared, in lower case, so "tri" and "tridiagonal" name the same
  // form.
  if (std::strncmp(tag, "tri", 3) == 0) return Form::kChain;
  if (std::strncmp(tag, "and", 3) == 0) return Form::kStar;
  if (std::strncmp(tag, "lp", 2) == 0) return Form::kPoles;
  std::printf("Expect the first line of the file to contain the format \"tri\", \"and\", or \"lp\".\n");
  return Form::kNone;
}

// Reads a body of the form the tag named into a temporary and converts it into out, which is
// overwritten only on success. convert(temporary, &out) returns 0 on success.
template <class From, class To, class Read, class Convert, class FreeFrom, class FreeTo>
int ReadAndConvert(FILE* f, To* out, Read read, Convert convert, FreeFrom freeFrom, FreeTo freeTo) {
  From source;
  // A body reader that fails has already released its own arrays, so source is not freed on this
  // way out.
  if (read(&source, f) != 0) return 1;
  To converted;
  const int failed = convert(source, &converted);
  // Freed before the result is looked at, so success and failure both release it; convert must
  // therefore not leave converted pointing into source.
  freeFrom(&source);
  if (failed != 0) {
    // convert may fail before or after making its arrays, so freeTo has to accept a default-made
    // record as well as a filled one.
    freeTo(&converted);
    return 1;
  }
  *out = converted;
  // converted is not freed, because its arrays now belong to out. Arrays that out held before are
  // not freed either.
  return 0;
}

}  // namespace

// ---- writers ----

int StreamPrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T, FILE* f) {
  if (!Writable("StreamPrintPlainTriDiagonalMatrix", f, T.a, T.b, false)) return 1;
  WriteSites(f, "tri", T.mu, T.a, T.b, T.N);
  return 0;
}

int FilePrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T, const char* path, const char* mode) {
  return WriteTextFile("FilePrintPlainTriDiagonalMatrix", path, mode,
                       [&](FILE* f) { return StreamPrintPlainTriDiagonalMatrix(T, f); });
}

int PrintPlainTriDiagonalMatrix(TriDiagonalMatrixType T) {
  return StreamPrintPlainTriDiagonalMatrix(T, stdout);
}

int StreamPrintPlainAndersonMatrix(AndersonMatrixType S, FILE* f) {
  if (!Writable("StreamPrintPlainAndersonMatrix", f, S.a, S.b, false)) return 1;
  WriteSites(f, "and", S.mu, S.a, S.b, S.N);
  return 0;
}

int FilePrintPlainAndersonMatrix(AndersonMatrixType S, const char* path, const char* mode) {
  return WriteTextFile("FilePrintPlainAndersonMatrix", path, mode,
                       [&](FILE* f) { return StreamPrintPlainAndersonMatrix(S, f); });
}

int PrintPlainAndersonMatrix(AndersonMatrixType S) {
  return StreamPrintPlainAndersonMatrix(S, stdout);
}

int StreamPrintPlainListOfPoles(ListOfPoles P, FILE* f) {
  if (!Writable("StreamPrintPlainListOfPoles", f, P.a, P.b, P.N == 0)) return 1;
  std::fprintf(f, "lp %22.15E\n", P.mu);
  // Unlike the site forms there is no b[0], and poles count from 0. N = 2 gives four lines: tag
  // and mu, a0 2, then two pairs of energy and weight.
  std::fprintf(f, "%22.15E %u\n", P.a0, P.N);
  for (uint32_t j = 0; j < P.N; j++) std::fprintf(f, "%22.15E %22.15E\n", P.a[j], P.b[j]);
  return 0;
}

int FilePrintPlainListOfPoles(ListOfPoles P, const char* path, const char* mode) {
  return WriteTextFile("FilePrintPlainListOfPoles", path, mode,
                       [&](FILE* f) { return StreamPrintPlainListOfPoles(P, f); });
}

int PrintPlainListOfPoles(ListOfPoles P) {
  return StreamPrintPlainListOfPoles(P, stdout);
}

// ---- body readers ----

int StreamReadPlainTriDiagonalMatrixType(TriDiagonalMatrixType* T, FILE* f) {
  if (T == nullptr) return 1;
  // Takes a bare body: the tag line that the writers put first is refused here, because "tri" is
  // not a number. Tagged files go through the Undetermined readers, which give poles or a star.
  return ReadSitesBody(T, f, "StreamReadPlainTriDiagonalMatrixType", InitTriDiagonalMatrix,
                       FreeTriDiagonalMatrix, "InitTriDiagonalMatrix");
}

int FileReadPlainTriDiagonalMatrixType(TriDiagonalMatrixType* T, const char* path) {
  return ReadFromFile(path, [&](FILE* f) { return StreamReadPlainTriDiagonalMatrixType(T, f); });
}

int ReadPlainTriDiagonalMatrix(TriDiagonalMatrixType* T) {
  return StreamReadPlainTriDiagonalMatrixType(T, stdin);
}

int StreamReadPlainAndersonMatrixType(AndersonMatrixType* S, FILE* f) {
  if (S == nullptr) return 1;
  return ReadSitesBody(S, f, "StreamReadPlainAndersonMatrixType", InitAndersonMatrix, FreeAndersonMatrix,
                       "InitAndersonMatrix");
}

int FileReadPlainAndersonMatrixType(AndersonMatrixType* S, const char* path) {
  return ReadFromFile(path, [&](FILE* f) { return StreamReadPlainAndersonMatrixType(S, f); });
}

int ReadPlainAndersonMatrixType(AndersonMatrixType* S) {
  return StreamReadPlainAndersonMatrixType(S, stdin);
}

int ReadPlainAndersonMatrix(AndersonMatrixType* S) {
  return StreamReadPlainAndersonMatrixType(S, stdin);
}

int StreamReadPlainListOfPoles(ListOfPoles* P, FILE* f) {
  const char* who = "StreamReadPlainListOfPoles";
  if (P == nullptr) return 1;
  if (f == nullptr) return FailureIn(1, who, "no stream to read from");
  BodyReader in{f, who};
  double a0 = 0;
  uint32_t N = 0;
  ReadResult r = in.Number(&a0, "the constant part");
  if (r == kRead) r = in.Count(&N);
  if (r == kEnd) in.EndTooEarly(0, 0);
  if (r != kRead) return 1;
  P->N = N;
  P->a = nullptr;
  P->b = nullptr;
  if (InitListOfPoles(P) != 0) {
    P->a = nullptr;
    P->b = nullptr;
    return Failure(1, "InitListOfPoles failed in %s with O->N=%u\n", who, N);
  }
  P->a0 = a0;
  char what[64];
  // For N = 0 nothing more is read and the list carries only its constant part.
  for (uint32_t j = 0; j < N && r == kRead; j++) {
    std::snprintf(what, sizeof what, "the energy of pole %u", j);
    r = in.Number(&P->a[j], what);
    std::snprintf(what, sizeof what, "the weight of pole %u", j);
    if (r == kRead) r = in.Number(&P->b[j], what);
    if (r == kEnd) in.EndTooEarly(j, N);
  }
  if (r == kRead) return 0;
  FreeListOfPoles(P);
  P->a = nullptr;
  P->b = nullptr;
  return 1;
}

int FileReadPlainListOfPoles(ListOfPoles* P, const char* path) {
  return ReadFromFile(path, [&](FILE* f) { return StreamReadPlainListOfPoles(P, f); });
}

int ReadListOfPoles(ListOfPoles* P) {
  return StreamReadPlainListOfPoles(P, stdin);
}

// ---- self-describing readers ----

int StreamReadListOfPolesUndetermined(ListOfPoles* P, FILE* f) {
  if (P == nullptr) return 1;
  double mu = 0;
  int failed = 1;
  switch (ReadTagLine(f, "StreamReadListOfPolesUndetermined", &mu)) {
    case Form::kPoles:
      // This form is read straight into P, so a failure can leave P changed; the two converted
      // forms leave P untouched until they succeed.
      failed = StreamReadPlainListOfPoles(P, f);
      break;
    case Form::kChain:
      failed = ReadAndConvert<TriDiagonalMatrixType>(
          f, P, StreamReadPlainTriDiagonalMatrixType,
          [](TriDiagonalMatrixType& T, ListOfPoles* out) { return TriDiagonalMatrixToListOfPoles(T, out); },
          FreeTriDiagonalMatrix, FreeListOfPoles);
      break;
    case Form::kStar:
      failed = ReadAndConvert<AndersonMatrixType>(
          f, P, StreamReadPlainAndersonMatrixType,
          [](AndersonMatrixType& S, ListOfPoles* out) { return AndersonMatrixToListOfPoles(S, out); },
          FreeAndersonMatrix, FreeListOfPoles);
      break;
    case Form::kNone:
      return 1;
  }
  if (failed != 0) return 1;
  // Set last, because the bodies hold no mu: whatever the body reader or the conversion left in
  // P->mu is replaced by the tag line's value.
  P->mu = mu;
  return 0;
}

int FileReadListOfPolesUndetermined(ListOfPoles* P, const char* path) {
  return ReadFromFile(path, [&](FILE* f) { return StreamReadListOfPolesUndetermined(P, f); });
}

int ReadListOfPolesUndetermined(ListOfPoles* P) {
  return StreamReadListOfPolesUndetermined(P, stdin);
}

namespace {

// The star of a tagged file; mu (when not null) receives the tag line's value.
int ReadStarUndetermined(AndersonMatrixType* S, FILE* f, const char* who, double* mu) {
  if (S == nullptr) return 1;
  switch (ReadTagLine(f, who, mu)) {
    case Form::kStar:
      return StreamReadPlainAndersonMatrixType(S, f);
    case Form::kChain:
      return ReadAndConvert<TriDiagonalMatrixType>(
          f, S, StreamReadPlainTriDiagonalMatrixType,
          [](TriDiagonalMatrixType& T, AndersonMatrixType* out) {
            return TriDiagonalMatrixToAndersonMatrix(T, out);
          },
          FreeTriDiagonalMatrix, FreeAndersonMatrix);
    case Form::kPoles:
      return ReadAndConvert<ListOfPoles>(
          f, S, StreamReadPlainListOfPoles,
          [](ListOfPoles& P, AndersonMatrixType* out) { return ListOfPolesToAndersonMatrix(P, out); },
          FreeListOfPoles, FreeAndersonMatrix);
    case Form::kNone:
      break;
  }
  return 1;
}

}  // namespace

int StreamReadAndersonMatrixTypeUndetermined(AndersonMatrixType* S, FILE* f) {
  // The null makes the tag line's mu be skipped, so S->mu does not come from the file; the PlusMu
  // reader is the one that stores it.
  return ReadStarUndetermined(S, f, "StreamReadAndersonMatrixTypeUndetermined", nullptr);
}

int FileReadAndersonMatrixTypeUndetermined(AndersonMatrixType* S, const char* path) {
  return ReadFromFile(path, [&](FILE* f) { return StreamReadAndersonMatrixTypeUndetermined(S, f); });
}

int StreamReadAndersonMatrixTypeUndeterminedPlusMu(AndersonMatrixType* S, FILE* f, double* mu) {
  // Read into a local so that the caller's *mu is written only after the whole star has been read.
  // The caller may pass null and take the value from S->mu.
  double tagMu = 0;
  if (ReadStarUndetermined(S, f, "StreamReadAndersonMatrixTypeUndeterminedPlusMu", &tagMu) != 0) return 1;
  S->mu = tagMu;
  if (mu != nullptr) *mu = tagMu;
  return 0;
}

int FileReadAndersonMatrixTypeUndeterminedPlusMu(AndersonMatrixType* S, const char* path, double* mu) {
  return ReadFromFile(path,
                      [&](FILE* f) { return StreamReadAndersonMatrixTypeUndeterminedPlusMu(S, f, mu); });
}
