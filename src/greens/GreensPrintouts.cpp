// Readable printouts of the Green's-function forms and the text form of a dense matrix.
#include "greens/GreensPrintouts.h"

#include <cstdint>
#include <cstdlib>

#include "core/Failure.h"
#include "core/MatrixFiles.h"
#include "core/TextFileWriting.h"

namespace {

// A stream to write on and a record that holds what its header promises.
bool Writable(const char* printer, FILE* f, bool holdsValues) {
  // The stream is tested first, and Failure hands back its first argument, so the caller sees
  // false and returns 1 before anything is printed.
  if (f == nullptr) return Failure(false, "ERROR in %s: no stream to write to\n", printer);
  if (!holdsValues) return Failure(false, "ERROR in %s: the record holds no values\n", printer);
  return true;
}

// The error flag of a stream stays set until it is cleared, so one look at the end covers all the
// fprintf calls before it. An error left over from before the printout is reported as well, and
// data still in the buffer has not been tested yet.
int StreamResult(FILE* f) {
  return std::ferror(f) ? 1 : 0;
}

// Both arrays are required even for a chain of length 0, because the value table still prints a[0]
// in its last row.
bool ChainHoldsValues(const TriDiagonalMatrixType& M) {
  return M.a != nullptr && M.b != nullptr;
}

// Rows 0..N-1 with a[i] and b[i], then row N with a[N] and the b column left blank.
void WriteValueTable(FILE* f, uint32_t N, const double* a, const double* b) {
  // The array a must hold N+1 values and b must hold N: for N = 2 the rows are 0, 1 and 2, and row
  // 2 shows a[2] alone. The format gives 16 significant digits, one fewer than an exact round trip
  // of a double needs.
  std::fprintf(f, "i    a[i]                   b[i]\n");
  for (uint32_t i = 0; i < N; ++i) std::fprintf(f, "%4i %22.15E %22.15E\n", static_cast<int>(i), a[i], b[i]);
  std::fprintf(f, "%4i %22.15E                       \n", static_cast<int>(N), a[N]);
}

// One square block of a block form, printed minimal through a view that owns nothing.
int WriteBlock(FILE* f, double* data, uint32_t n, int complex) {
  CompactMatrixType view;
  // The block must hold n * n doubles, or twice that when complex is nonzero; any nonzero flag is
  // turned into 1 for the view.
  view.Ni = view.Nj = n;
  view.IsComplex = complex ? 1 : 0;
  view.Data = data;
  view.NotOwned = true;
  return StreamPrintCompactMatrixMinimal(view, f);
}

// The body of the dense-block chain and star: labelled diagonal blocks, then the couplings.
int WriteDenseBlocks(FILE* f, uint32_t N, const MatrixType* a, const MatrixType* b) {
  // The first block that fails ends both loops, so no label is written after it.
  int failed = 0;
  for (uint32_t i = 0; i < N && !failed; ++i) {
    std::fprintf(f, "a[%i]\n", static_cast<int>(i));
    failed = StreamPrintMatrix(a[i], f);
  }
  // N diagonal blocks have N-1 couplings. The test is written as i + 1 < N because N - 1 would
  // wrap for N = 0; an empty record prints nothing here, which is why the callers accept null
  // arrays when N is 0.
  for (uint32_t i = 0; i + 1 < N && !failed; ++i) {
    std::fprintf(f, "b[%i]\n", static_cast<int>(i));
    failed = StreamPrintMatrix(b[i], f);
  }
  return failed;
}

// The parameter printer is the name that appears in the message, since the chain printer and the
// natural-orbital printer share this body.
int WriteBlockChain(FILE* f, const BlockTriDiagonalMatrixType& M, const char* printer) {
  if (!Writable(printer, f, BlockTriDiagonalA(M) != nullptr && BlockTriDiagonalB(M) != nullptr)) return 1;
  std::fprintf(f, "%.255s :\n", M.name);
  std::fprintf(f,
               "BlockTriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i+1]=M[i+1,i] others are "
               "zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  std::fprintf(f, "BlockSize %i number of Blocks %i\n", static_cast<int>(M.BlockSize), static_cast<int>(M.N));
  int failed = 0;
  // Runs up to and including N: this form stores N+1 blocks in a, block 0 being the prefactor, and
  // N in b. With N = 0 the block a[0] is still printed.
  for (uint32_t i = 0; i <= M.N && !failed; ++i) {
    std::fprintf(f, "a[%i]\n", static_cast<int>(i));
    failed = WriteBlock(f, BlockTriDiagonalABlock(M, i), M.BlockSize, M.QComplex);
  }
  for (uint32_t i = 0; i < M.N && !failed; ++i) {
    std::fprintf(f, "b[%i]\n", static_cast<int>(i));
    failed = WriteBlock(f, BlockTriDiagonalBBlock(M, i), M.BlockSize, M.QComplex);
  }
  return failed ? 1 : StreamResult(f);
}

// Each chain is printed with its own name, legend and table. The last call's check of the stream
// also covers the heading lines that this function and its caller wrote without looking at the
// result.
int WriteTwoChains(FILE* f, const TriDiagonalMatrixType& val, const TriDiagonalMatrixType& con) {
  std::fprintf(f, "Valence part (E<Ef):\n");
  if (StreamPrintTriDiagonalMatrix(val, f) != 0) return 1;
  std::fprintf(f, "Conduction part (E>Ef):\n");
  return StreamPrintTriDiagonalMatrix(con, f);
}

}  // namespace

int StreamPrintTriDiagonalMatrix(TriDiagonalMatrixType M, FILE* f) {
  if (!Writable("StreamPrintTriDiagonalMatrix", f, ChainHoldsValues(M))) return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(
      f, "TriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i-1]=M[i-1,i] others are zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  WriteValueTable(f, M.N, M.a, M.b);
  return StreamResult(f);
}

int PrintTriDiagonalMatrix(TriDiagonalMatrixType M) {
  return StreamPrintTriDiagonalMatrix(M, stdout);
}

int StreamPrintBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType M, FILE* f) {
  // A record with no blocks may have null arrays, as the block loops then touch neither.
  if (!Writable("StreamPrintBlokTriDiagonalMatrix", f, M.N == 0 || (M.a != nullptr && M.b != nullptr)))
    return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f,
               "BlokTriDiagonalMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i+1]=M[i+1,i] others are "
               "zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  if (WriteDenseBlocks(f, M.N, M.a, M.b) != 0) return 1;
  return StreamResult(f);
}

int PrintBlokTriDiagonalMatrix(BlokTriDiagonalMatrixType M) {
  return StreamPrintBlokTriDiagonalMatrix(M, stdout);
}

int StreamPrintBlockTriDiagonalMatrix(BlockTriDiagonalMatrixType M, FILE* f) {
  return WriteBlockChain(f, M, "StreamPrintBlockTriDiagonalMatrix");
}

int PrintBlockTriDiagonalMatrix(BlockTriDiagonalMatrixType M) {
  return StreamPrintBlockTriDiagonalMatrix(M, stdout);
}

int StreamPrintDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType M, FILE* f) {
  // Both chains are tested before the first line goes out, so a record with one missing chain
  // leaves no half-written printout from here.
  if (!Writable("StreamPrintDoubleTriDiagonalMatrix", f, ChainHoldsValues(M.val) && ChainHoldsValues(M.con)))
    return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f, "DoubleTriDiagonalMatrix mu = %22.15E Epsilon = %22.15E\n", M.mu, M.Epsilon);
  std::fprintf(f, "                        a0 = %22.15E      b0 = %22.15E\n", M.a0, M.b0);
  return WriteTwoChains(f, M.val, M.con);
}

int PrintDoubleTriDiagonalMatrix(DoubleTriDiagonalMatrixType M) {
  return StreamPrintDoubleTriDiagonalMatrix(M, stdout);
}

// Prints the stored transformed values next to the same quantities recomputed from the two chains,
// for comparison by eye; a difference does not change the return value. With val.b[0] = 0.6,
// con.b[0] = 0.8, val.a[1] = -1 and con.a[1] = 2 the recomputed acvB is 0.92, acvA is 0.08 and
// acvBA is -1.44. The first two add up to 1, the sum of the two levels.
int StreamPrintBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType M, FILE* f) {
  if (!Writable("StreamPrintBADoubleTriDiagonalMatrix", f,
                ChainHoldsValues(M.val) && ChainHoldsValues(M.con)))
    return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f, "BADoubleTriDiagonalMatrix mu = %22.15E Epsilon = %22.15E\n", M.mu, M.Epsilon);
  std::fprintf(f, "                          a0 = %22.15E      b0 = %22.15E\n", M.a0, M.b0);
  if (WriteTwoChains(f, M.val, M.con) != 0) return 1;
  const double v = M.val.b[0];
  const double c = M.con.b[0];
  // A chain without a first or second level contributes 0 there, as in the transformed values.
  const double va1 = M.val.N >= 1 ? M.val.a[1] : 0;
  const double ca1 = M.con.N >= 1 ? M.con.a[1] : 0;
  // The array b is one entry shorter than a, so b[1] needs two sites where a[1] needs only one.
  const double vb1 = M.val.N >= 2 ? M.val.b[1] : 0;
  const double cb1 = M.con.N >= 2 ? M.con.b[1] : 0;
  // The rows are (v, c) and (c, -v). They are orthogonal to each other for any v and c, and have
  // unit length when v^2 + c^2 = 1, which the occupation line below lets the reader check.
  std::fprintf(f, "Transformation matrix T:\n");
  std::fprintf(f, "%22.15E %22.15E\n", v, c);
  std::fprintf(f, "%22.15E %22.15E\n", c, -v);
  std::fprintf(f, "Occupation: val.b[0]^2 %22.15E con.b[0]^2 %22.15E Sum %22.15E b0^2 %22.15E\n", v * v,
               c * c, v * v + c * c, M.b0 * M.b0);
  std::fprintf(f, "Transformed values\n");
  std::fprintf(f, "acvB  :%22.15E  (=val.b[0]^2 * val.a[1] + con.b[0]^2 * con.a[1] %22.15E)\n", M.acvB,
               v * v * va1 + c * c * ca1);
  std::fprintf(f, "acvA  :%22.15E  (=val.b[0]^2 * con.a[1] + con.b[0]^2 * val.a[1] %22.15E)\n", M.acvA,
               v * v * ca1 + c * c * va1);
  std::fprintf(f, "acvBA :%22.15E  (=val.b[0] * con.b[0] * (val.a[1]-con.a[1])     %22.15E)\n", M.acvBA,
               v * c * (va1 - ca1));
  std::fprintf(f, "bvB0  :%22.15E  (=val.b[0] * val.b[1]                           %22.15E)\n", M.bvB0,
               v * vb1);
  std::fprintf(f, "bcB0  :%22.15E  (=con.b[0] * con.b[1]                           %22.15E)\n", M.bcB0,
               c * cb1);
  // The A values use the second row of T, hence the swapped factors and the minus sign. With v =
  // 0.6, c = 0.8, val.b[1] = 0.5 and con.b[1] = 0.25 the four couplings are bvB0 = 0.3, bcB0 =
  // 0.2, bvA0 = 0.4 and bcA0 = -0.15.
  std::fprintf(f, "bvA0  :%22.15E  (=con.b[0] * val.b[1]                           %22.15E)\n", M.bvA0,
               c * vb1);
  std::fprintf(f, "bcA0  :%22.15E  (=-val.b[0] * con.b[1]                          %22.15E)\n", M.bcA0,
               -v * cb1);
  return StreamResult(f);
}

int PrintBADoubleTriDiagonalMatrix(BADoubleTriDiagonalMatrixType M) {
  return StreamPrintBADoubleTriDiagonalMatrix(M, stdout);
}

int StreamPrintSecondDoubleTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType M, FILE* f) {
  if (!Writable("StreamPrintSecondDoubleTriDiagonalMatrix", f,
                ChainHoldsValues(M.Dt.val) && ChainHoldsValues(M.Dt.con)))
    return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  // Ef and Epsilon are those of the outer record; of the inner double chain Dt only a0, b0 and its
  // two chains are printed.
  std::fprintf(f, "SecondDoubleTriDiagonalMatrix Ef    = %22.15E Epsilon    = %22.15E\n", M.Ef, M.Epsilon);
  std::fprintf(f, "                              a0    = %22.15E      b0    = %22.15E\n", M.a0, M.b0);
  std::fprintf(f, "                              Dt.a0 = %22.15E      Dt.b0 = %22.15E\n", M.Dt.a0, M.Dt.b0);
  return WriteTwoChains(f, M.Dt.val, M.Dt.con);
}

int PrintSecondDoubleTriDiagonalMatrix(SecondDoubleTriDiagonalMatrixType M) {
  return StreamPrintSecondDoubleTriDiagonalMatrix(M, stdout);
}

int StreamPrintBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType M, FILE* f) {
  // Only the stream is tested here. The two chains test their own arrays when their turn comes, so
  // a chain without blocks arrays is reported after the heading and the leading matrices have been
  // written.
  if (!Writable("StreamPrintBlokDoubleTriDiagonalMatrix", f, true)) return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f, "BlokDoubleTriDiagonalMatrix Ef = %22.15E Epsilon = %22.15E\n", M.Ef, M.Epsilon);
  std::fprintf(f, "a[0]\n");
  if (StreamPrintMatrix(M.a0, f) != 0) return 1;
  std::fprintf(f, "b[0]\n");
  if (StreamPrintMatrix(M.b0, f) != 0) return 1;
  std::fprintf(f, "Valence part (E<Ef):\n");
  if (StreamPrintBlokTriDiagonalMatrix(M.val, f) != 0) return 1;
  std::fprintf(f, "Conduction part (E>Ef):\n");
  return StreamPrintBlokTriDiagonalMatrix(M.con, f);
}

int PrintBlokDoubleTriDiagonalMatrix(BlokDoubleTriDiagonalMatrixType M) {
  return StreamPrintBlokDoubleTriDiagonalMatrix(M, stdout);
}

int StreamPrintAndersonMatrix(AndersonMatrixType M, FILE* f) {
  if (!Writable("StreamPrintAndersonMatrix", f, M.a != nullptr && M.b != nullptr)) return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f,
               "AndersonMatrix element a[i-1]=M[i][i] element b[i-1]=M[i,i-1]=M[i-1,i] others are zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  std::fprintf(f, "Chemical potential is %22.15E\n", M.mu);
  WriteValueTable(f, M.N, M.a, M.b);
  return StreamResult(f);
}

int PrintAndersonMatrix(AndersonMatrixType M) {
  return StreamPrintAndersonMatrix(M, stdout);
}

// The stream printer is passed as a callback, so the file holds the same text as the printout on
// stdout.
int FilePrintAndersonMatrix(AndersonMatrixType M, const char* path, const char* mode) {
  return WriteTextFile("FilePrintAndersonMatrix", path, mode,
                       [&](FILE* f) { return StreamPrintAndersonMatrix(M, f); });
}

int StreamPrintBlokAndersonMatrix(BlokAndersonMatrixType M, FILE* f) {
  if (!Writable("StreamPrintBlokAndersonMatrix", f, M.N == 0 || (M.a != nullptr && M.b != nullptr))) return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f,
               "BlokAndersonMatrix element a[i]=M[i][i] element b[i]=M[0,i+1]=M[i+1,0] others are zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  // The body is the same as for the dense-block chain, but the couplings mean something else: with
  // N = 3, b[0] links block 0 to block 1 and b[1] links block 0 to block 2.
  if (WriteDenseBlocks(f, M.N, M.a, M.b) != 0) return 1;
  return StreamResult(f);
}

int PrintBlokAndersonMatrix(BlokAndersonMatrixType M) {
  return StreamPrintBlokAndersonMatrix(M, stdout);
}

int StreamPrintBlockAndersonMatrix(BlockAndersonMatrixType M, FILE* f) {
  if (!Writable("StreamPrintBlockAndersonMatrix", f, M.A != nullptr && M.B != nullptr)) return 1;
  std::fprintf(f, "%.255s =\n", M.name);
  std::fprintf(f,
               "BlockAndersonMatrix element a[i]=M[i][i] element b[i]=M[0,i+1]=M[i+1,0] others are zero.\n");
  std::fprintf(f, "Zero elements are prefactors for continued fraction representation\n");
  // Number of doubles in one block, used as the stride into A and B: BlockSize 3 with complex
  // values gives 3 * 3 * 2 = 18, so block 2 starts at double 36. It is kept in size_t so that the
  // offsets are not formed in 32 bits.
  const size_t block = static_cast<size_t>(M.BlockSize) * M.BlockSize * (M.QComplex ? 2 : 1);
  int failed = 0;
  // A holds N+1 blocks, with the prefactor first, and B holds N. Both arrays are required above
  // even when N is 0, since a[0] is still written.
  for (uint32_t i = 0; i <= M.N && !failed; ++i) {
    std::fprintf(f, "a[%i]\n", static_cast<int>(i));
    failed = WriteBlock(f, M.A + i * block, M.BlockSize, M.QComplex);
  }
  for (uint32_t i = 0; i < M.N && !failed; ++i) {
    std::fprintf(f, "b[%i]\n", static_cast<int>(i));
    failed = WriteBlock(f, M.B + i * block, M.BlockSize, M.QComplex);
  }
  return failed ? 1 : StreamResult(f);
}

int PrintBlockAndersonMatrix(BlockAndersonMatrixType M) {
  return StreamPrintBlockAndersonMatrix(M, stdout);
}

int StreamPrintAndersonMatrixEssentials(AndersonMatrixType M, FILE* f) {
  // Stricter than the full printout: a star of length 0 is refused, because a[1] is printed below.
  if (!Writable("StreamPrintAndersonMatrixEssentials", f, M.N > 0 && M.a != nullptr && M.b != nullptr))
    return 1;
  double hybridisation = 0;
  // Starts at 1 because b[0] is a prefactor and not a coupling. For b = (1, 0.3, 0.4) the sum is
  // 0.09 + 0.16 = 0.25; a star with N = 1 gives 0.
  for (uint32_t k = 1; k < M.N; ++k) hybridisation += M.b[k] * M.b[k];
  std::fprintf(f, "%.255s : (Moments of Anderson Matrix of size (%i))\n", M.name, static_cast<int>(M.N));
  std::fprintf(f, "Chemical potential is %22.15E\n", M.mu);
  std::fprintf(f, "a0  = %22.15E, a1  = %22.15E, b0  = %22.15E\n", M.a[0], M.a[1], M.b[0]);
  std::fprintf(f, "total hybridization (sum b^2) is: %22.15E\n", hybridisation);
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int PrintAndersonMatrixEssentials(AndersonMatrixType M) {
  return StreamPrintAndersonMatrixEssentials(M, stdout);
}

int FilePrintAndersonMatrixEssentials(AndersonMatrixType M, const char* path, const char* mode) {
  return WriteTextFile("FilePrintAndersonMatrixEssentials", path, mode,
                       [&](FILE* f) { return StreamPrintAndersonMatrixEssentials(M, f); });
}

int StreamPrintListOfPoles(ListOfPoles P, FILE* f) {
  if (!Writable("StreamPrintListOfPoles", f, P.N == 0 || (P.a != nullptr && P.b != nullptr))) return 1;
  double weight = 0;
  // The weights are added as they are, not squared as the couplings of a star are. An empty list
  // gives 0, and a0 is shown beside the sum but is not part of it.
  for (uint32_t i = 0; i < P.N; ++i) weight += P.b[i];
  std::fprintf(f, "%.255s =\n", P.name);
  std::fprintf(f, "List of Poles.\n");
  std::fprintf(f, "Chemical potential is %22.15E\n", P.mu);
  std::fprintf(f, "a0 = %22.15E, sum_i b[i] = %22.15E\n", P.a0, weight);
  std::fprintf(f, "i    a[i]                   b[i]\n");
  // Unlike the chain and star tables there is no extra last row: a and b both have N entries, and
  // the constant a0 is kept apart.
  for (uint32_t i = 0; i < P.N; ++i)
    std::fprintf(f, "%4i %22.15E %22.15E\n", static_cast<int>(i), P.a[i], P.b[i]);
  return StreamResult(f);
}

int PrintListOfPoles(ListOfPoles P) {
  return StreamPrintListOfPoles(P, stdout);
}

int FilePrintListOfPoles(ListOfPoles P, const char* path, const char* mode) {
  return WriteTextFile("FilePrintListOfPoles", path, mode,
                       [&](FILE* f) { return StreamPrintListOfPoles(P, f); });
}

int StreamPrintListOfPolesEssentials(ListOfPoles P, FILE* f) {
  if (!Writable("StreamPrintListOfPolesEssentials", f, P.N == 0 || (P.a != nullptr && P.b != nullptr)))
    return 1;
  // Moments of the stored energies, over all poles and over those strictly below mu.
  double w[4] = {0, 0, 0, 0};
  double below[4] = {0, 0, 0, 0};
  for (uint32_t j = 0; j < P.N; ++j) {
    // The term starts as the weight and picks up one factor of the energy per turn, after it has
    // been added, so w[n] sums b * a^n. Poles at -1 and 2 with weights 0.25 and 0.75 give w = 1,
    // 1.25, 3.25, 5.75; with mu = 0 the pole at -1 alone gives 0.25, -0.25, 0.25, -0.25.
    double term = P.b[j];
    for (int n = 0; n < 4; ++n) {
      w[n] += term;
      if (P.a[j] < P.mu) below[n] += term;
      term *= P.a[j];
    }
  }
  std::fprintf(f, "%.255s : (Moments of List of poles of size (%i))\n", P.name, static_cast<int>(P.N));
  std::fprintf(f, "Chemical potential is %22.15E\n", P.mu);
  std::fprintf(f, "a0  = %22.15E\n", P.a0);
  std::fprintf(f, "w0  = %22.15E, w1  = %22.15E, w2  = %22.15E, w3  = %22.15E\n", w[0], w[1], w[2], w[3]);
  // The labels with a plus sign carry the sums over the poles below mu. A pole lying exactly at mu
  // counts only in the line above.
  std::fprintf(f, "w0+ = %22.15E, w1+ = %22.15E, w2+ = %22.15E, w3+ = %22.15E\n", below[0], below[1],
               below[2], below[3]);
  std::fprintf(f, "  Energy-mu               Weight\n");
  // At most the first two and the last two poles.
  for (uint32_t j = 0; j < P.N; ++j) {
    // With N = 5 only j = 2 is skipped; with four poles or fewer every one is printed once. Adding
    // 2 to j avoids N - 2, which would wrap for a list shorter than two.
    if (j >= 2 && j + 2 < P.N) continue;
    // The energies are shifted by mu here, while the moments above use them as stored.
    std::fprintf(f, "%22.15E %22.15E\n", P.a[j] - P.mu, P.b[j]);
  }
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int PrintListOfPolesEssentials(ListOfPoles P) {
  return StreamPrintListOfPolesEssentials(P, stdout);
}

int FilePrintListOfPolesEssentials(ListOfPoles P, const char* path, const char* mode) {
  return WriteTextFile("FilePrintListOfPolesEssentials", path, mode,
                       [&](FILE* f) { return StreamPrintListOfPolesEssentials(P, f); });
}

int StreamPrintBlockListOfPoles(BlockListOfPoles P, FILE* f) {
  // Both arrays are required even when the list has no poles, whereas the scalar list may then
  // have null arrays.
  if (!Writable("StreamPrintBlockListOfPoles", f, P.values != nullptr && P.a0 != nullptr)) return 1;
  std::fprintf(f, "block list of poles: %.255s\n", P.name);
  std::fprintf(f, "Chemical potential is %22.15E\n", P.mu);
  std::fprintf(f, "a0:\n");
  if (WriteBlock(f, P.a0, P.BlockSize, P.QComplex) != 0) return 1;
  for (uint32_t i = 0; i < P.N; ++i) {
    std::fprintf(f, "block %i a_i=%22.15E B_i:\n", static_cast<int>(i), BlockListOfPolesEnergy(P, i));
    // A block that fails ends the printout; the blocks before it stay on the stream.
    if (WriteBlock(f, BlockListOfPolesWeight(P, i), P.BlockSize, P.QComplex) != 0) return 1;
  }
  std::fprintf(f, "\n");
  return StreamResult(f);
}

int PrintBlockListOfPoles(BlockListOfPoles P) {
  return StreamPrintBlockListOfPoles(P, stdout);
}

int FilePrintBlockListOfPoles(BlockListOfPoles P, const char* path, const char* mode) {
  return WriteTextFile("FilePrintBlockListOfPoles", path, mode,
                       [&](FILE* f) { return StreamPrintBlockListOfPoles(P, f); });
}

int StreamPrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F, FILE* f) {
  // Only the stream is tested at the start. The two chains are checked inside WriteBlockChain, so
  // when one holds no values the headings and the parts before it are already written.
  if (!Writable("StreamPrintBlockNaturalImpurityOrbitalMatrix", f, true)) return 1;
  std::fprintf(f, "BlockNaturalImpurityOrbitalMatrix: %.255s\n", F.name);
  std::fprintf(f, "mu      %22.15E\n", F.mu);
  std::fprintf(f, "epsilon %22.15E\n", F.epsilon);
  std::fprintf(f, "QComplex  %i\n", F.QComplex);
  std::fprintf(f, "BlockSize %i\n", static_cast<int>(F.BlockSize));
  std::fprintf(f, "A0\n");
  if (StreamPrintCompactMatrixMinimal(F.A0, f) != 0) return 1;
  std::fprintf(f, "Valence part\n");
  // The chain body is called with this printer's name, so that a message points to the call the
  // user made.
  if (WriteBlockChain(f, F.val, "StreamPrintBlockNaturalImpurityOrbitalMatrix") != 0) return 1;
  std::fprintf(f, "Conduction part\n");
  if (WriteBlockChain(f, F.con, "StreamPrintBlockNaturalImpurityOrbitalMatrix") != 0) return 1;
  std::fprintf(f, "first 4 blocks\n");
  return StreamPrintCompactMatrixMinimal(F.TMT, f);
}

int PrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F) {
  return StreamPrintBlockNaturalImpurityOrbitalMatrix(F, stdout);
}

int FilePrintBlockNaturalImpurityOrbitalMatrix(BlockNaturalImpurityOrbitalMatrixType F, const char* path,
                                               const char* mode) {
  return WriteTextFile("FilePrintBlockNaturalImpurityOrbitalMatrix", path, mode,
                       [&](FILE* f) { return StreamPrintBlockNaturalImpurityOrbitalMatrix(F, f); });
}

int StringPrintMatrix(MatrixType m, char** text) {
  // The buffer comes from malloc and belongs to the caller, who releases it with free. Whatever
  // *text pointed to before is overwritten without being released.
  if (text == nullptr) return Failure(1, "ERROR in StringPrintMatrix: no place for the text\n");
  *text = static_cast<char*>(std::malloc(4048));
  if (*text == nullptr) return Failure(1, "ERROR in StringPrintMatrix: allocation of 4048 bytes failed\n");
  (*text)[0] = '\0';
  // The buffer was made an empty string first, so the matrix text starts from nothing. Its address
  // is already in *text, so a nonzero result from here still leaves the caller to release it.
  return StringPrintAddMatrix(m, text);
}
