// Text and list helpers: the growing text, trims, orbital names and list operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "core/TextHelpers.h"

// Runs the text and list helpers on small fixed inputs and compares the results with known values.
// The tests share no state, so their order does not matter. Where a helper reports trouble on
// standard output, the test captures it and compares the exact wording, so rewording such a
// message means changing it here too. Text built by sprintfAdd and tokens made by
// SplitStringToArray are heap memory that the caller releases with free.
TEST(TextHelpers, SprintfAddGrowsForAnyPieceLength) {
  char* text = static_cast<char*>(std::calloc(1, 1));
  EXPECT_EQ(sprintfAdd(&text, "%s [%s]\n", "file", "char*"), 13);
  EXPECT_STREQ(text, "file [char*]\n");
  std::free(text);

  text = nullptr;  // null counts as the empty text
  // The result is the length of the added piece, 10, not the running total; a thousand pieces
  // bring the text to 10000 characters.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sprintfAdd(&text, "%010d", i), 10);
  EXPECT_EQ(std::strlen(text), 10000u);
  EXPECT_EQ(std::string(text + 9990), "0000000999");

  // One piece far longer than the growth step must not overflow the block.
  const std::string big(50000, 'x');
  // 50000 letters and two brackets make 50002; on top of the earlier 10000 that is 60002, so the
  // closing bracket sits at index 60001.
  EXPECT_EQ(sprintfAdd(&text, "<%s>", big.c_str()), 50002);
  EXPECT_EQ(std::strlen(text), 60002u);
  EXPECT_EQ(text[60001], '>');
  std::free(text);
}

TEST(TextHelpers, CaseInsensitiveCompare) {
  EXPECT_EQ(strcicmp("NBitsKey", "nbitskey"), 0);
  EXPECT_EQ(strcicmp("", ""), 1);
  EXPECT_EQ(strcicmp("a", ""), 1);
  // Raw bytes would order these the other way, since 'a' is 97 and 'A' is 65; the negative result
  // shows that case is folded before comparing.
  EXPECT_LT(strcicmp("abc", "ABD"), 0);
  EXPECT_GT(strcicmp("abcd", "ABC"), 0);
}

TEST(TextHelpers, Trims) {
  const struct {
    const char *in, *leading, *trailing, *border;
  } cases[] = {
      {" \t \t", "", "", ""}, {" a\t", "a\t", " a", "a"}, {"a b", "a b", "a b", "a b"}, {"", "", "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(cutLeadingSpaces(c.in), c.leading) << "[" << c.in << "]";
    EXPECT_EQ(cutTrailingSpaces(c.in), c.trailing) << "[" << c.in << "]";
    EXPECT_EQ(cutBorderSpaces(c.in), c.border) << "[" << c.in << "]";
  }
}

TEST(TextHelpers, OrbitalNameParts) {
  // Short names show the fall-backs: "3_4f" has no separate label, so the label repeats the index
  // text, and "Ni" has no underscore, so its index is 0 and its shell is the first letter.
  const struct {
    const char* name;
    unsigned index;
    const char* label;
    unsigned principal;
    const char* shell;
    int trailing;
  } cases[] = {{"12_Fe_3d2", 12, "Fe", 3, "d", 2}, {"1_O_2p", 1, "O", 2, "p", 0},
               {"1_X_0s", 1, "X", 0, "0", 0},      {"3_4f", 3, "3", 4, "f", 0},
               {"2_Cu_", 2, "Cu", 0, "", 0},       {"Ni", 0, "Ni", 0, "N", 0}};
  for (const auto& c : cases) {
    // The outputs start at values that no row expects, so one that the call leaves unset fails its
    // comparison.
    unsigned index = 99, principal = 99;
    std::string label, shell = "?";
    int trailing = 99;
    deconstructOrbname(c.name, index, label, principal, shell, trailing);
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(label, c.label) << c.name;
    EXPECT_EQ(principal, c.principal) << c.name;
    EXPECT_EQ(shell, c.shell) << c.name;
    EXPECT_EQ(trailing, c.trailing) << c.name;
  }
}

TEST(TextHelpers, OrbitalSortersOrderByTheirKeys) {
  EXPECT_TRUE(atomicStateSorternlz("1_Fe_3d", "1_Fe_4s"));
  EXPECT_FALSE(atomicStateSorternlz("1_Fe_4s", "1_Fe_3d"));
  // Here the shell decides before the number: 4s goes ahead of 3d, the reverse of the order above.
  EXPECT_TRUE(atomicStateSorterlnz("1_Fe_4s", "1_Fe_3d"));
  EXPECT_FALSE(atomicStateSorterlnz("1_Fe_3d", "1_Fe_4s"));
  // std::sort requires a comparison that is false for equal elements; true here would break its
  // precondition.
  EXPECT_FALSE(atomicStateSorternlz("1_Fe_3d", "1_Fe_3d"));  // strict

  // The leading index outranks the principal number: 2_O_2p goes last although its 2 is below 3
  // and 4.
  std::vector<std::string> names = {"2_O_2p", "1_Fe_4s", "1_Fe_3d2", "1_Fe_3d1", "1_Cu_3d"};
  std::sort(names.begin(), names.end(), atomicStateSorternlz);
  EXPECT_EQ(names, (std::vector<std::string>{"1_Cu_3d", "1_Fe_3d1", "1_Fe_3d2", "1_Fe_4s", "2_O_2p"}));
}

TEST(TextHelpers, ListOperations) {
  const std::vector<std::string> xyz = {"X", "Y", "Z"};
  // Entry k is the place in the first list of the second list's element k: Z is at 2, X at 0, Y at
  // 1. The inverse mapping would give 1, 2, 0, so a swapped direction fails.
  EXPECT_EQ(permutationVector(xyz, std::vector<std::string>{"Z", "X", "Y"}), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(CapturedStdout([&] {
              EXPECT_TRUE(permutationVector(std::vector<std::string>{"a", "b"}, xyz).empty());
            }),
            "Error: PermutationVector called with two vectors of different size.\n");

  EXPECT_TRUE(isElementOf(std::string("Y"), xyz));
  EXPECT_FALSE(isElementOf(std::string("W"), xyz));
  EXPECT_FALSE(hasIdenticalEntries(xyz));
  EXPECT_TRUE(hasIdenticalEntries(std::vector<std::string>{"a", "b", "a"}));

  std::vector<double> y = {1, 2};
  // y becomes y + 2x: 1 + 2*3 = 7 and 2 + 2*4 = 10.
  VectorAdd(std::vector<double>{3, 4}, y, 2.0);
  EXPECT_EQ(y, (std::vector<double>{7, 10}));
  y = {1, 2, 3};
  EXPECT_EQ(CapturedStdout([&] {
              VectorAdd(std::vector<double>{1, 1}, y, 1.0);
            }),
            "Error: VectorAdd of vectors of unequal lengths 2 and 3\n");
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
  VectorMul(y, -1.0);
  EXPECT_EQ(y, (std::vector<double>{-1, -2, -3}));

  const std::map<std::string, std::vector<unsigned short>> dict = {{"a", {1, 2}}, {"b", {3}}};
  StdoutCapture warning;
  // The lists follow the requested keys, not the map's order. The missing "c" leaves no empty list
  // behind, so three keys give two lists and later positions shift.
  const auto lists = dictToList(dict, {"b", "c", "a"});
  EXPECT_EQ(warning.Text(), "Warning: No entry \"c\" was found in dictionary!\n");
  EXPECT_EQ(lists, (std::vector<std::vector<unsigned short>>{{3}, {1, 2}}));
}

TEST(TextHelpers, ValuesAsText) {
  EXPECT_EQ(to_string(0.1), "0.1");
  EXPECT_EQ(to_string(123456789.0), "1.23457e+08");
  EXPECT_EQ(to_string(-12), "-12");
  // 4000000000 is above the largest 32-bit signed value, 2147483647, so a conversion through int
  // would print a negative number.
  EXPECT_EQ(to_string(4000000000u), "4000000000");
  char* none = nullptr;
  EXPECT_EQ(to_string(none), "");
  EXPECT_FALSE(isFileAcccessible("/nonexistent/file"));
  EXPECT_TRUE(isFileAcccessible("/proc/self/status"));
}

TEST(TextHelpers, SplitStringToArrayAndFileExists) {
  char text[] = ",,alpha, beta;;gamma,";
  char* tokens[4] = {};
  ASSERT_EQ(SplitStringToArray(tokens, text, ",; "), 3);  // runs of delimiters, no empty tokens
  EXPECT_STREQ(tokens[0], "alpha");
  EXPECT_STREQ(tokens[1], "beta");
  EXPECT_STREQ(tokens[2], "gamma");
  EXPECT_NE(tokens[0], text + 2);  // heap copies, not pointers into the text
  for (int k = 0; k < 3; ++k) std::free(tokens[k]);
  char blank[] = ";; ,";
  EXPECT_EQ(SplitStringToArray(tokens, blank, ",; "), 0);

  EXPECT_EQ(file_exists("/nonexistent/file"), 0);
  EXPECT_EQ(file_exists("/proc/self/status"), 1);
}

TEST(TextHelpers, EmptyFileReasonNamesWhatReadsAsNothing) {
  TempFile file("empty_file_reason.txt");
  std::ofstream(file.Path()).close();
  EXPECT_STREQ(EmptyFileReason(file.Path()), "is empty");
  EXPECT_STREQ(EmptyFileReason(testing::TempDir()), "is a directory");
  EXPECT_EQ(EmptyFileReason("/nonexistent/file"), nullptr);  // left to the reader's own message
  // The temporary stream closes at the end of this statement, so the byte is in the file before
  // the next check.
  std::ofstream(file.Path()) << "x";
  EXPECT_EQ(EmptyFileReason(file.Path()), nullptr);
  EXPECT_EQ(EmptyFileReason("/proc/self/status"), nullptr);  // a size of 0 but text to read
}

// The line where a file ends is that of its last character that is not blank space, whatever
// line ends, trailing blank lines or missing final newline follow it.
TEST(TextHelpers, LastContentLineIsWhereTheTextEnds) {
  const struct {
    const char* text;
    std::size_t line;
  } cases[] = {
      {"", 0},     {" \n\t\n", 0},   {"a", 1},         {"a\n", 1},    {"a\r\n\r\n", 1},
      {"a\nb", 2}, {"a\n\n  \n", 1}, {"\n\n x \n", 3}, {"a\rb\n", 1}, {"a\r\nb\r\n", 2},
  };
  for (const auto& c : cases) {
    std::istringstream stream(c.text);
    EXPECT_EQ(LastContentLine(stream), c.line) << c.text;
  }
  const std::string path = TestTempPath("last_content_line.txt");
  std::ofstream(path) << "one\ntwo\n\n";
  EXPECT_EQ(LastContentLine(path), 2u);
  std::remove(path.c_str());
  EXPECT_EQ(LastContentLine(path), 0u) << "a file that does not open";
}
