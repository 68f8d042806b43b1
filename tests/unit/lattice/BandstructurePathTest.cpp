// Band-structure paths: the printout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "lattice/BandstructurePath.h"
#include "lattice/LatticeTestSupport.h"

// Prints band-structure paths to a stream, to stdout and to a file, and checks that the three
// agree byte for byte, then checks the release. The stream form gives the reference text for the
// other two. A path is a count plus a pointer to its points, and the two tests differ in who owns
// that array.
TEST(BandstructurePath, PrintoutLineByLine) {
  BandstructurePathType path{};
  const std::string header =
      "Band-structure path through k-space\n"
      "Label N-kpoints Qx          Qy          Qz\n";
  // A path without points prints just the header; its null Point is never a problem because the
  // count is 0.
  EXPECT_EQ(WrittenBytes([&](FILE* f) { return StreamPrintBandstructurePath(path, f); }), header);

  // Gamma to X to M: 20 + 20 + 1 = 41 k vectors.
  BandstructurePathPointType points[] = {
      {20, 'G', {0, 0, 0}}, {20, 'X', {0.5, 0, 0}}, {1, 'M', {0.5, -0.5, 1.25}}};
  path.NPoints = 3;
  // The path borrows an array on the stack here, so it must not be passed to
  // FreeBandstructurePath.
  path.Point = points;
  const std::string text = WrittenBytes([&](FILE* f) { return StreamPrintBandstructurePath(path, f); });
  // Counts are right-aligned, and a minus sign uses up one of the two blanks between coordinates,
  // so the columns stay in line.
  EXPECT_EQ(Lines(text), (std::vector<std::string>{"Band-structure path through k-space",
                                                   "Label N-kpoints Qx          Qy          Qz",
                                                   "G       20      0.00000000  0.00000000  0.00000000",
                                                   "X       20      0.50000000  0.00000000  0.00000000",
                                                   "M        1      0.50000000 -0.50000000  1.25000000"}));
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(PrintBandstructurePath(path), 0); }), text);
  TempFile file("path.txt");
  ASSERT_EQ(FilePrintBandstructurePath(path, file.CPath(), "w"), 0);
  ASSERT_EQ(FilePrintBandstructurePath(path, file.CPath(), "a"), 0);
  // Mode w starts the file afresh and mode a appends, hence the text twice.
  EXPECT_EQ(file.Text(), text + text);
  EXPECT_EQ(
      CapturedStdout([&] { EXPECT_EQ(FilePrintBandstructurePath(path, "/nonexistent/path.txt", "w"), 1); }),
      "ERROR\nCan't open /nonexistent/path.txt for writing with mode w.\n");
}

TEST(BandstructurePath, FreeReleasesThePoints) {
  BandstructurePathType path{};
  path.NPoints = 2;
  // Allocated on the heap because FreeBandstructurePath takes over the array, unlike the stack
  // points above.
  path.Point = static_cast<BandstructurePathPointType*>(std::calloc(2, sizeof(BandstructurePathPointType)));
  EXPECT_EQ(FreeBandstructurePath(&path), 0);
  EXPECT_EQ(path.NPoints, 0);
  EXPECT_EQ(path.Point, nullptr);
  // The first call reset count and pointer, so a repeated release finds nothing to do.
  EXPECT_EQ(FreeBandstructurePath(&path), 0);
}
