// Matrix printouts, the MatrixType text reader, compact-matrix binary dumps and SkalarProdukt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/CompactFixtures.h"
#include "core/MatrixFiles.h"
#include "core/TextHelpers.h"

namespace {

// A MatrixType filled row by row from values (real rows first, then imaginary rows).
MatrixType Dense(unsigned ni, unsigned nj, bool complex, const std::vector<double>& values) {
  MatrixType m;
  m.Ni = ni;
  m.Nj = nj;
  m.IsComplex = complex ? 1 : 0;
  // InitMatrix takes the shape and the complex flag from the record, so all three must be set
  // before it; the rows of Re and Im can be filled only after it.
  EXPECT_EQ(InitMatrix(&m), 0);
  // The index runs on from the real into the imaginary part, so a complex matrix needs 2 * ni * nj
  // values: {1, -0.25, 0, 3} as 2 x 1 gives Re = 1, -0.25 and Im = 0, 3.
  size_t k = 0;
  for (unsigned i = 0; i < ni; ++i)
    for (unsigned j = 0; j < nj; ++j) m.Re[i][j] = values[k++];
  if (complex)
    for (unsigned i = 0; i < ni; ++i)
      for (unsigned j = 0; j < nj; ++j) m.Im[i][j] = values[k++];
  return m;
}

// Opening with "wb" empties an existing file, so one path can serve many cases. The function
// returns void because ASSERT_NE needs that; a failure there leaves only this helper, not the
// calling test.
void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Copies the value as it lies in memory, so the expected bytes have the byte order of the machine
// that runs the test.
template <class T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The dump of one record, built field by field from the layout of the format.
std::string Record(int32_t isComplex, uint32_t ni, uint32_t nj, const std::vector<double>& data) {
  // The header takes 12 bytes and each value 8. The number of values is not compared with the
  // shape, which lets the refusal tests build records whose header promises more data than
  // follows.
  std::string bytes = Bytes(isComplex) + Bytes(ni) + Bytes(nj);
  for (double v : data) bytes += Bytes(v);
  return bytes;
}

// Releases the records of a list read from a file (they carry NotOwned).
void ReleaseList(std::vector<CompactMatrixType*>& list) {
  // The flag is cleared before the release so that the storage goes along with the record. The
  // list ends up empty, which a further ReadDataFromFile into it requires.
  for (CompactMatrixType* m : list) {
    m->NotOwned = false;
    FreeCompactMatrixIncludingPointer(m);
  }
  list.clear();
}

// Eight values fill a 2 x 2 complex matrix. The compact form keeps the two parts of an element
// next to each other, so this begins with 1.5 - 2i, unlike Dense above, which takes all real parts
// first.
const std::vector<double> kComplexA = {1.5, -2, 0.25, 3, -4, 5.5, 6, -7.125};
// Very small and very large magnitudes, both zeros and fractions without an exact binary form. The
// tests compare them by bytes, so even the sign of -0.0 has to survive.
const std::vector<double> kComplexB = {-1e-300, 2e300, 0, -0.0, 1.0 / 3, 2.0 / 3, M_PI, -M_E};

}  // namespace

// ---- printers ----

TEST(MatrixFiles, PlainFormReadsBackThroughTheTextReader) {
  // The values differ widely in size and sign, so a format with a fixed number of decimals would
  // lose the small ones.
  const std::vector<double> values = {1.0 / 3, -2.5e-5, 12345.678901234567, M_PI, -1e10, 0};
  MatrixType m = Dense(2, 3, false, values);
  TempFile plain("plain.txt"), input("plain_input.txt");
  ASSERT_EQ(FilePrintPlainMatrix(m, plain.CPath(), "w"), 0);
  {
    FILE* f = std::fopen(input.CPath(), "w");
    ASSERT_NE(f, nullptr);
    // The plain form holds no shape, while the reader expects Ni, Nj and IsComplex first, so the
    // header line is put in front by hand.
    std::fprintf(f, "2 3 0\n%s", plain.Text().c_str());
    std::fclose(f);
  }
  MatrixType read;
  ASSERT_EQ(FileReadMatrixType(&read, input.CPath()), 0);
  EXPECT_STREQ(read.Name, "Matrix");
  ASSERT_EQ(read.Ni, 2u);
  ASSERT_EQ(read.Nj, 3u);
  EXPECT_EQ(read.IsComplex, 0);
  // The tolerance is relative: at -1e10 it is 5e-4, and the element 0 has to come back exactly.
  for (unsigned i = 0; i < 2; ++i)
    for (unsigned j = 0; j < 3; ++j)  // "%20.13E" keeps 14 significant digits
      EXPECT_NEAR(read.Re[i][j], m.Re[i][j], 5e-14 * std::fabs(m.Re[i][j])) << i << "," << j;
  FreeMatrix(&read);
  FreeMatrix(&m);
}

// In the plain form the two parts of an element stand side by side: Re = {1, -0.5} and Im = {2,
// 0.25} print as 1, 2, -0.5, 0.25. The text reader wants all real rows first, so a complex
// printout is not valid input for it; the round trip above uses a real matrix.
TEST(MatrixFiles, PlainFormLayout) {
  MatrixType m = Dense(1, 2, true, {1, -0.5, 2, 0.25});
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintPlainMatrix(m, f); }),
            " 1.000000000000E+00  2.000000000000E+00 -5.000000000000E-01  2.500000000000E-01 \n\n");
  FreeMatrix(&m);
}

TEST(MatrixFiles, TextReaderTakesAllRealRowsBeforeTheImaginaryOnes) {
  // Header in hexadecimal and octal; numbers spread over lines and in several forms; the rest of
  // the header line and of the line of each row's last number is ignored.
  TextStream in(
      "0x2 02 1 a comment\n"
      "1 2e0 words after the row\n"
      "3\n4.0\n"
      "5 6\n"
      "  0x1p3 -inf\n");
  MatrixType m;
  // A value set before the read, so that the check at the end can tell an untouched field from one
  // that was reset.
  m.Weight = 7;
  ASSERT_EQ(StreamReadMatrixType(&m, in.get()), 0);
  ASSERT_EQ(m.Ni, 2u);
  ASSERT_EQ(m.Nj, 2u);
  ASSERT_EQ(m.IsComplex, 1);
  EXPECT_EQ(m.Re[0][0], 1);
  EXPECT_EQ(m.Re[0][1], 2);
  EXPECT_EQ(m.Re[1][0], 3);
  EXPECT_EQ(m.Re[1][1], 4);
  EXPECT_EQ(m.Im[0][0], 5);
  EXPECT_EQ(m.Im[0][1], 6);
  // The hexadecimal number 0x1p3 is 1 times 2 to the power 3.
  EXPECT_EQ(m.Im[1][0], 8);
  EXPECT_EQ(m.Im[1][1], -INFINITY);
  EXPECT_EQ(m.Weight, 7);  // not a field of the file
  FreeMatrix(&m);

  // A matrix without rows is valid input: the read succeeds and no storage is taken, so there is
  // nothing to free afterwards.
  TextStream empty("0 5 0\n");
  ASSERT_EQ(StreamReadMatrixType(&m, empty.get()), 0);
  EXPECT_EQ(m.Ni, 0u);
  EXPECT_EQ(m.Re, nullptr);
}

// Each text breaks one rule of the reader, and the message has to name the place. In the sixth
// case from the end only the 5 bytes "1 2", line break and "3" follow the header, so the size
// check refuses it; in the next one the blanks after the 3 get past that check, and the missing
// number is noticed when element [1][1] is read.
TEST(MatrixFiles, TextReaderRefusesBadInputAndLeavesTheTargetAsItWas) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "the file ends before Ni"},
      {"2 2", "the file ends before IsComplex"},
      {"-1 2 0\n", "Ni must be an integer from 0 to 2147483647, found \"-1\""},
      {"2 x 0\n", "Nj must be an integer from 0 to 2147483647, found \"x\""},
      {"2 2 0.5\n", "IsComplex must be an integer"},
      {"99999999999 1 0\n", "Ni must be an integer from 0 to 2147483647"},
      {"2 2 0\n1 2\n3", "a 2 x 2 real matrix does not fit in the 5 bytes left"},
      {"2 2 0\n1 2\n3          \n", "the file ends before the real part of element [1][1]"},
      {"2 2 0\n1 2\n3 4x\n", "the real part of element [1][1] is not a number: \"4x\""},
      {"1 1 1\n1\n", "the file ends before the imaginary part of element [0][0]"},
      // Sizes the rest of the file cannot hold are refused before any storage is taken.
      {"40000 40000 1\n1 2 3\n", "a 40000 x 40000 complex matrix does not fit in the 6 bytes left"},
  };
  for (const auto& c : cases) {
    MatrixType m = Dense(1, 1, false, {42});
    // The copy holds the same pointers as m, so comparing Re later shows that the storage was
    // neither replaced nor dropped; reading 42 through it shows that the value survived.
    const MatrixType before = m;
    TextStream in(c.text);
    std::string printed = CapturedStdout([&] { EXPECT_EQ(StreamReadMatrixType(&m, in.get()), 1) << c.text; });
    // rfind with position 0 can match only at the start, so this checks the prefix of the message.
    EXPECT_EQ(printed.rfind("Error in StreamReadMatrixType: ", 0), 0u) << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_EQ(m.Ni, before.Ni);
    EXPECT_EQ(m.Re, before.Re);
    EXPECT_EQ(m.Re[0][0], 42);
    FreeMatrix(&m);
  }

  MatrixType m;
  const std::string missing = TestTempPath("no_such_matrix.txt");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(FileReadMatrixType(&m, missing.c_str()), 1); }),
            "ERROR\nCan't open " + missing + " for reading.\n");
}

// The sign of the imaginary part is printed as an operator of its own, followed by the magnitude;
// a negative imaginary part would otherwise give "+ -".
TEST(MatrixFiles, MinimalFormByteForByte) {
  // 1 - 2i, and a negative zero imaginary part, which takes the '+' sign.
  CompactMatrixType c = fixtures::Make(1, 2, true, {1, -2, -3, -0.0});
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintCompactMatrixMinimal(c, f); }),
            "(  1.0000000000E+00 - 2.0000000000E+00 I) "
            "( -3.0000000000E+00 + 0.0000000000E+00 I) \n\n");
  FreeCompactMatrix(&c);

  // A real matrix prints without parentheses and without I. Each row ends its line, and one more
  // line break closes the matrix.
  CompactMatrixType r = fixtures::Make(2, 1, false, {0.5, -12});
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintCompactMatrixMinimal(r, f); }),
            " 5.0000000000E-01 \n-1.2000000000E+01 \n\n");
  FreeCompactMatrix(&r);
}

TEST(MatrixFiles, LabelledFormAndItsGrowingTextAgree) {
  MatrixType m = Dense(2, 1, true, {1, -0.25, 0, 3});
  std::strcpy(m.Name, "A");
  // The line of column indices, here only column 0. It stands above the real and again above the
  // imaginary part.
  const std::string header = "          [           0]";
  const std::string expected =
      "A =\n"
      "Real Part of Matrix with dimensions [Ni=2][Nj=1] ([Rows][Collums])\n" +
      header +
      "\n[     0]  1.00000000E+00 "
      "\n[     1] -2.50000000E-01 \n"
      "Imaginary Part\n" +
      header +
      "\n[     0]  0.00000000E+00 "
      "\n[     1]  3.00000000E+00 \n"
      "\n";
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintMatrix(m, f); }), expected);

  char* text = nullptr;
  // sprintfAdd starts from a null pointer and returns the number of characters added, 6 letters
  // and the line break. This text has to stay in front of the matrix, which shows that
  // StringPrintAddMatrix appends.
  ASSERT_EQ(sprintfAdd(&text, "before\n"), 7);
  ASSERT_EQ(StringPrintAddMatrix(m, &text), 0);
  EXPECT_EQ(std::string(text), "before\n" + expected);
  // The text belongs to the caller, who frees it; the append calls take its address because a
  // growing text may move.
  std::free(text);

  // A longer name and a real matrix with several columns in both forms.
  MatrixType wide = Dense(2, 3, false, {1, 2, 3, 4, 5, 6});
  // Only 255 characters are written and no terminator, so the byte after them must already be zero
  // for the name to end there.
  std::memset(wide.Name, 'n', 255);
  text = nullptr;
  ASSERT_EQ(StringPrintAddMatrix(wide, &text), 0);
  // The stream printer, checked byte for byte above, serves as the reference for the text form.
  EXPECT_EQ(std::string(text), WrittenBytes([&](FILE* f) { return StreamPrintMatrix(wide, f); }));
  std::free(text);
  FreeMatrix(&wide);
  FreeMatrix(&m);
}

TEST(MatrixFiles, FilePrintersAcceptOnlyOverwriteAndAppend) {
  MatrixType m = Dense(1, 1, false, {2});
  CompactMatrixType c = fixtures::Make(1, 1, false, {2});
  const struct {
    const char* name;
    // Gives the three printers one signature. The lambdas hold m and c by reference, so both are
    // freed only after the loop.
    std::function<int(const char*, const char*)> print;
  } printers[] = {
      {"FilePrintMatrix", [&](const char* p, const char* mode) { return FilePrintMatrix(m, p, mode); }},
      {"FilePrintPlainMatrix",
       [&](const char* p, const char* mode) { return FilePrintPlainMatrix(m, p, mode); }},
      {"FilePrintCompactMatrixMinimal",
       [&](const char* p, const char* mode) { return FilePrintCompactMatrixMinimal(c, p, mode); }},
  };
  for (const auto& printer : printers) {
    TempFile file("printed.txt");
    // The mode is refused before the file is opened: nothing may exist at the path afterwards.
    EXPECT_EQ(
        CapturedStdout([&] { EXPECT_EQ(printer.print(file.CPath(), "r"), 1); }),
        std::string("ERROR in ") + printer.name +
            ".\nmode must be either \"w\" for overwrite or \"a\" for append\n r as input is not excepted\n");
    EXPECT_FALSE(file_exists(file.CPath()));
    ASSERT_EQ(printer.print(file.CPath(), "w"), 0);
    const std::string once = file.Text();
    EXPECT_FALSE(once.empty());
    // "w" followed by "a" must leave exactly two copies. If "a" overwrote the file there would be
    // one, and any extra bytes written on appending would show as well.
    ASSERT_EQ(printer.print(file.CPath(), "a"), 0);
    EXPECT_EQ(file.Text(), once + once) << printer.name;
    // Opening for writing creates a file but not its folder, so this path fails in the open call,
    // after the mode has been accepted.
    const std::string nowhere = TestTempPath("no_such_folder/printed.txt");
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(printer.print(nowhere.c_str(), "w"), 1); }),
              "ERROR\nCan't open " + nowhere + " for writing with mode w.\n");
  }
  FreeCompactMatrix(&c);
  FreeMatrix(&m);
}

TEST(MatrixFiles, PrintersRefuseRecordsWithoutValues) {
  MatrixType m;
  m.Ni = m.Nj = 2;  // a shape without storage
  CompactMatrixType c;
  c.Ni = c.Nj = 2;
  QuietStdout quiet;
  // The shape promises four elements but there is no storage behind it, so a printer that went by
  // Ni and Nj alone would read through null pointers. Each one has to return 1 instead.
  EXPECT_EQ(StreamPrintMatrix(m, stdout), 1);
  EXPECT_EQ(StreamPrintPlainMatrix(m, stdout), 1);
  EXPECT_EQ(StreamPrintCompactMatrixMinimal(c, stdout), 1);
  EXPECT_EQ(StreamPrintMatrix(nullMatrix(), nullptr), 1);
}

// ---- binary dumps ----

TEST(MatrixFiles, OneMatrixDumpByteForByteAndBack) {
  CompactMatrixType m = fixtures::Make(2, 2, true, kComplexA);
  TempFile file("one.bin");
  ASSERT_EQ(WriteDataToFile(&m, file.CPath()), 0);
  const std::string bytes = file.Text();
  // Three header words of 4 bytes, then 2 x 2 elements of two doubles each: 12 + 64 bytes.
  EXPECT_EQ(bytes.size(), 12u + 64u);
  EXPECT_EQ(bytes, Record(1, 2, 2, kComplexA));

  CompactMatrixType back;
  // Name is a pointer in the compact form, so it needs storage of its own before text can be
  // copied into it. Name and Weight are set ahead of the read to show that it keeps them.
  back.Name = static_cast<char*>(std::calloc(256, 1));
  std::strcpy(back.Name, "kept");
  back.Weight = 3;
  ASSERT_EQ(ReadDataFromFile(&back, file.CPath()), 0);
  EXPECT_EQ(back.IsComplex, 1);
  EXPECT_EQ(back.Ni, 2u);
  EXPECT_EQ(back.Nj, 2u);
  EXPECT_EQ(std::memcmp(back.Data, m.Data, 64), 0);
  EXPECT_STREQ(back.Name, "kept");  // the file holds no name or scalars
  EXPECT_EQ(back.Weight, 3);
  FreeCompactMatrix(&back);

  // A real matrix and an empty one take 8 bytes per element and none.
  CompactMatrixType real = fixtures::Make(1, 3, false, {1, 2, 3});
  // Each write replaces the former dump in the same file; this one is 12 + 3 * 8 = 36 bytes long.
  ASSERT_EQ(WriteDataToFile(&real, file.CPath()), 0);
  EXPECT_EQ(file.Text(), Record(0, 1, 3, {1, 2, 3}));
  FreeCompactMatrix(&real);
  // With no elements the dump is the bare header, and the 4 columns must survive the round trip
  // although there are no rows.
  CompactMatrixType empty = fixtures::Make(0, 4, false, {});
  ASSERT_EQ(WriteDataToFile(&empty, file.CPath()), 0);
  EXPECT_EQ(file.Text(), Record(0, 0, 4, {}));
  CompactMatrixType emptyBack;
  ASSERT_EQ(ReadDataFromFile(&emptyBack, file.CPath()), 0);
  EXPECT_EQ(emptyBack.Ni, 0u);
  EXPECT_EQ(emptyBack.Nj, 4u);
  FreeCompactMatrix(&emptyBack);
  FreeCompactMatrix(&empty);
  FreeCompactMatrix(&m);
}

TEST(MatrixFiles, ListDumpByteForByteAndBack) {
  CompactMatrixType a = fixtures::Make(2, 2, true, kComplexA);
  CompactMatrixType b = fixtures::Make(2, 2, true, kComplexB);
  TempFile file("list.bin");
  ASSERT_EQ(WriteDataToFile(std::vector<CompactMatrixType*>{&a, &b}, file.CPath()), 0);
  const std::string bytes = file.Text();
  // An 8-byte count comes first, then the two records of 12 + 64 bytes without anything between
  // them, 160 bytes in all.
  EXPECT_EQ(bytes.size(), 8u + 2 * 76u);
  EXPECT_EQ(bytes, Bytes(uint64_t{2}) + Record(1, 2, 2, kComplexA) + Record(1, 2, 2, kComplexB));

  std::vector<CompactMatrixType*> list;
  ASSERT_EQ(ReadDataFromFile(list, file.CPath()), 0);
  ASSERT_EQ(list.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const std::vector<double>& values = k == 0 ? kComplexA : kComplexB;
    EXPECT_TRUE(list[k]->NotOwned);  // the script conversion shares the storage
    EXPECT_STREQ(list[k]->Name, "Matrix");
    EXPECT_EQ(list[k]->IsComplex, 1);
    // memcmp compares the bit patterns; a comparison with == would accept 0 in place of -0.0.
    EXPECT_EQ(std::memcmp(list[k]->Data, values.data(), 64), 0);
    // The file holds no weight, so a record made by the reader has 1.0.
    EXPECT_EQ(list[k]->Weight, 1.0);
  }

  // A non-empty target is refused and left alone.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(list, file.CPath()), 1); }),
            "Error: ReadDataFromFile: vector were data are stored is not empty");
  EXPECT_EQ(list.size(), 2u);
  ReleaseList(list);

  // A list without matrices is valid: the dump is the 8-byte count alone and reads back as an
  // empty list. ReleaseList has emptied the target, otherwise the read would be refused.
  ASSERT_EQ(WriteDataToFile(std::vector<CompactMatrixType*>{}, file.CPath()), 0);
  EXPECT_EQ(file.Text(), Bytes(uint64_t{0}));
  ASSERT_EQ(ReadDataFromFile(list, file.CPath()), 0);
  EXPECT_TRUE(list.empty());
  FreeCompactMatrix(&b);
  FreeCompactMatrix(&a);
}

TEST(MatrixFiles, DumpReadersRefuseShortAndGarbledFiles) {
  // The full dump has 8 + 76 + 36 = 120 bytes, and the cases cut it at chosen places. A header
  // takes 12 bytes, so 112 bytes after the count cannot hold 10 matrices (120 bytes) and that
  // count is refused at once, while a count of 3 (36 bytes) passes and fails at the third header.
  const std::string good = Bytes(uint64_t{2}) + Record(1, 2, 2, kComplexA) + Record(0, 1, 3, {1, 2, 3});
  // The count 1 << 62 times 12 would wrap to 0 in 64 bits, so a plain product would not expose it.
  // In the case with 4 bytes left over, the data are two doubles 1.0, 16 bytes: the first 12 read
  // as a header with IsComplex 0, Ni 1072693248 and Nj 0, which needs no data, and 4 bytes remain.
  const struct {
    std::string bytes;
    const char* message;
  } listCases[] = {
      {"", "ends before the count of matrices"},
      {good.substr(0, 5), "ends before the count of matrices"},
      {good.substr(0, 8 + 11), "cannot hold the 2 matrices it counts"},
      {good.substr(0, 8 + 76 + 5), "ends inside the header of matrix 2 of 2"},
      {good.substr(0, 8 + 76 + 12 + 23), "is too short for the 1 x 3 real data of matrix 2 of 2"},
      {good.substr(0, good.size() - 1), "is too short for the 1 x 3 real data of matrix 2 of 2"},
      {Bytes(uint64_t{3}) + good.substr(8), "ends inside the header of matrix 3 of 3"},
      {Bytes(uint64_t{10}) + good.substr(8), "cannot hold the 10 matrices it counts"},
      // A count that no container could reserve.
      {Bytes(uint64_t{1} << 62) + good.substr(8), "cannot hold the 4611686018427387904 matrices it counts"},
      {Bytes(uint64_t{1}) + Record(7, 1, 1, {1}), "holds IsComplex 7, not 0 or 1"},
      // 65536 x 65536 wraps to 0 in 32 bits.
      {Bytes(uint64_t{1}) + Record(0, 65536, 65536, {}),
       "is 65536 x 65536, more elements than a matrix can hold"},
      {Bytes(uint64_t{1}) + Record(0, 4096, 4096, {1}), "is too short for the 4096 x 4096 real data"},
      // A size word made smaller: the rest of the bytes would be read as further matrices
      // (1.0 in the data reads as a 1072693248 x 0 header), or be left over.
      {Bytes(uint64_t{2}) + Record(0, 2, 0, {}) + Record(0, 1, 2, {1, 1}).substr(12),
       "holds 4 bytes after the last matrix its sizes describe"},
      {Bytes(uint64_t{1}) + good.substr(8), "holds 36 bytes after the last matrix its sizes describe"},
      {Bytes(uint64_t{0}) + good.substr(8), "holds 112 bytes after the last matrix"},
  };
  TempFile file("bad.bin");
  for (const auto& c : listCases) {
    WriteBytes(file.Path(), c.bytes);
    std::vector<CompactMatrixType*> list;
    const std::string printed =
        CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(list, file.CPath()), 1) << c.message; });
    EXPECT_EQ(printed.rfind("Error in ReadDataFromFile: ", 0), 0u) << printed;
    // Only the telling part of the message is searched for, so the text around it is left open.
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_TRUE(list.empty());  // the records read so far are released (ASan checks the leak)
  }

  // The one-matrix reader leaves its target as it was.
  const std::string one = Record(1, 2, 2, kComplexA);
  // The record has 76 bytes. The four variants lack the last data byte, lack the last header byte,
  // carry an IsComplex of 2, and have one byte too many.
  for (const std::string& bytes :
       {one.substr(0, 75), one.substr(0, 11), Record(2, 1, 1, {1, 1}), one + "x"}) {
    WriteBytes(file.Path(), bytes);
    CompactMatrixType m = fixtures::Make(1, 1, false, {9});
    // Comparing the pointer shows that the old storage is still in place, not that an equal copy
    // was made.
    void* before = m.Data;
    QuietStdout quiet;
    EXPECT_EQ(ReadDataFromFile(&m, file.CPath()), 1);
    EXPECT_EQ(m.Data, before);
    EXPECT_EQ(m.Ni, 1u);
    EXPECT_EQ(m.IsComplex, 0);
    FreeCompactMatrix(&m);
  }
}

TEST(MatrixFiles, DumpFilesThatDoNotOpenOrCannotBeWrittenFail) {
  const std::string missing = TestTempPath("no_such_folder/dump.bin");
  CompactMatrixType m = fixtures::Make(1, 1, false, {1});
  // The list only points at the local m, so there are no records to release through it.
  std::vector<CompactMatrixType*> list{&m};
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(WriteDataToFile(&m, missing.c_str()), 1); }),
            "Error in WriteDataToFile: cannot open file" + missing + "\n");
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(WriteDataToFile(list, missing.c_str()), 1); }),
            "Error in WriteDataToFile: cannot open file" + missing + "\n");
  // m is also the target of this failed read and is written again below, so it has to come through
  // unharmed.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(&m, missing.c_str()), 1); }),
            "error in ReadDataFromFile: could not open file " + missing);
  std::vector<CompactMatrixType*> read;
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(ReadDataFromFile(read, missing.c_str()), 1); }),
            "error in ReadDataFromFile: could not open file " + missing);

  // A device that takes no bytes: the write fails at the latest when the file is flushed.
  if (file_exists("/dev/full")) {
    EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(WriteDataToFile(&m, "/dev/full"), 1); }),
              "Error in WriteDataToFile: writing /dev/full failed\n");
    EXPECT_EQ(Quietly([&] { return WriteDataToFile(list, "/dev/full"); }), 1);
  }
  // A list with a missing matrix writes nothing.
  TempFile file("unwritten.bin");
  list.push_back(nullptr);
  // The entries are checked before the file is opened: m comes first in the list and is valid, yet
  // no file may appear, not even one with a count or a first record.
  EXPECT_EQ(Quietly([&] { return WriteDataToFile(list, file.CPath()); }), 1);
  EXPECT_FALSE(file_exists(file.CPath()));
  FreeCompactMatrix(&m);
}

// ---- dot product ----

TEST(MatrixFiles, SkalarProdukt) {
  // 1 * 4 + 2 * (-5) + 3 * 6 = 4 - 10 + 18 = 12.
  EXPECT_EQ(SkalarProdukt({1, 2, 3}, {4, -5, 6}), 12);
  EXPECT_EQ(SkalarProdukt({}, {}), 0);
  // Starts as an ordinary number, so the NaN checked at the end can only come from the call.
  // Vectors of unequal length give no partial sum over the common part, and NaN is tested with
  // isnan because it compares unequal even to itself.
  double result = 0;
  EXPECT_EQ(CapturedStdout([&] {
              result = SkalarProdukt({1, 2, 3}, {1, 2, 3, 4});
            }),
            "Error: SkalarProdukt of vectors of unequal lengths 3 and 4\n");
  EXPECT_TRUE(std::isnan(result));
}
