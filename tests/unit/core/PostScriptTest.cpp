// The PostScript drawing writers: prolog and trailer, labels and their escaping, paths,
// polygons and images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/PostScript.h"

namespace {

// The text one writer appends to a fresh document, and the whole document.
struct Drawing {
  char* text = nullptr;
  size_t start = 0;
  // The length right after CreatePS marks where the prolog ends. EXPECT is used because an ASSERT
  // returns from its function, which a constructor does not allow.
  Drawing() {
    EXPECT_EQ(CreatePS(&text, 200, 200), 0);
    start = std::string(text).size();
  }
  ~Drawing() { std::free(text); }
  // Cuts the prolog off by its length. After two writers on one Drawing the result holds the
  // output of both.
  std::string Added() const { return std::string(text).substr(start); }
};

TEST(PostScript, HeaderPrologAndTrailer) {
  char* text = nullptr;
  ASSERT_EQ(CreatePS(&text, 200, 35), 0);
  ASSERT_EQ(ClosePS(&text), 0);
  const std::string doc = text;
  std::free(text);
  // rfind with position 0 can match only at the very start, so 0 means that the document begins
  // with this header.
  EXPECT_EQ(
      doc.rfind("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0   200    35\n%%Creator: Mervix\n%%EndComments\n",
                0),
      0u);
  for (const char* line :
       {"\n%%BeginProlog\nsave\ncountdictstack\nmark\nnewpath\n/setpagedevice {pop} def\n/p {newpath moveto} "
        "def\n",
        "\n/L {newpath setlinewidth setrgbcolor moveto} def\n/l {lineto} def\n/c {closepath} def\n/s "
        "{stroke} def\n",
        "\n/cgp {newpath moveto /Symbol findfont exch scalefont setfont 0 0 0 setrgbcolor centershow} def\n"
        "%%EndProlog\n%%Page 1 1\n",
        "\n/lp {newpath moveto /Times-Roman findfont exch scalefont setfont 0 0 0 setrgbcolor show} def\n"})
    EXPECT_NE(doc.find(line), std::string::npos) << line;
  // The trailer undoes the prolog: cleartomark clears down to its mark, the difference of the two
  // countdictstack values tells how many dictionaries to end, and restore takes the object left by
  // save.
  const std::string trailer =
      "showpage\n%%Trailer\ncleartomark\ncountdictstack\nexch sub { end } repeat\nrestore\n%%EOF\n";
  EXPECT_EQ(doc.substr(doc.size() - trailer.size()), trailer);
}

TEST(PostScript, LabelsByAlignmentAndFont) {
  struct Case {
    char align;
    bool symbol;
    const char* procedure;
  };
  for (const Case& c : {Case{'l', false, "lp"}, Case{'c', false, "cp"}, Case{'r', false, "rp"},
                        Case{'l', true, "lgp"}, Case{'c', true, "cgp"}, Case{'r', true, "rgp"}}) {
    Drawing d;
    c.symbol ? AddGreekTextPS(&d.text, "ab", 1, 2.5, 12, c.align)
             : AddTextPS(&d.text, "ab", 1, 2.5, 12, c.align);
    // The operands stand in reverse order of use: lp takes x and y for moveto first, then the size
    // for scalefont, and the string last for show.
    EXPECT_EQ(d.Added(), std::string("(ab) 12.000000 1.000000 2.500000 ") + c.procedure + "\n");
  }
  Drawing d;
  AddGreekTextPS(&d.text, "ab", 1, 2, 10, 'x');
  // An unknown alignment draws an error text in place of the label, with lp even from the Greek
  // writer, so it appears in Times-Roman.
  EXPECT_EQ(d.Added(), "(Undefined align character \"x\" for text \"ab\") 10.000000 1.000000 2.000000 lp\n");
}

// Labels can come from data: the string delimiters and the escape character are escaped, so
// that the parentheses of the document stay balanced.
TEST(PostScript, LabelsAreEscaped) {
  Drawing d;
  AddTextPS(&d.text, "a(b)\\c", 0, 0, 10, 'l');
  EXPECT_EQ(d.Added(), "(a\\(b\\)\\\\c) 10.000000 0.000000 0.000000 lp\n");
  AddTextPS(&d.text, ")", 0, 0, 10, '(');
  EXPECT_NE(d.Added().find("(Undefined align character \"\\(\" for text \"\\)\")"), std::string::npos);
  // A PostScript reading of the strings: escaped characters do not count.
  int depth = 0;
  bool escaped = false;
  for (char c : d.Added()) {
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
      // The final count alone would miss a closing parenthesis that comes before its opening one.
      EXPECT_GE(depth, 0);
    }
  }
  EXPECT_EQ(depth, 0);
  // A label longer than one growth step goes in whole.
  const std::string longLabel(5000, 'x');
  Drawing big;
  AddTextPS(&big.text, longLabel.c_str(), 0, 0, 10, 'l');
  EXPECT_EQ(big.Added(), "(" + longLabel + ") 10.000000 0.000000 0.000000 lp\n");
}

TEST(PostScript, PathsAndPolygons) {
  const double xs[] = {0, 1, 2}, ys[] = {3, 4, 5};
  Drawing line;
  // One point makes no line: nothing is appended, and the next call still starts at the recorded
  // length.
  AddLinePathPS(&line.text, xs, ys, 1, 0xFF0000, 2);
  EXPECT_EQ(line.Added(), "");
  // Red is 44 / 255 = 0.172549, green 0 and blue 255 / 255 = 1; the line width 2 follows.
  AddLinePathPS(&line.text, xs, ys, 3, (44u << 16) | 0x00FF, 2);
  EXPECT_EQ(
      line.Added(),
      "0.000000 3.000000 0.172549 0.000000 1.000000 2.000000 L\n1.000000 4.000000 l\n2.000000 5.000000 l\n"
      "stroke\n");
  Drawing polygon;
  // The fill is paler than the outline: the zero channels of 0xFF0000 become 0.666667 while red
  // stays 1. fill clears the current path, so gsave and grestore keep it for the stroke.
  AddPolygonPS(&polygon.text, xs, ys, 2, 0xFF0000, 1.5);
  EXPECT_EQ(polygon.Added(),
            "0.000000 3.000000 1.000000 0.666667 0.666667 0.000000 L\n1.000000 4.000000 l\n"
            "gsave\nclosepath\nfill\ngrestore\n1.000000 0.000000 0.000000 setrgbcolor\n1.500000 "
            "setlinewidth\nstroke\n");
}

TEST(PostScript, Images) {
  std::vector<uint32_t> pixels(26);
  // The top byte is set so that a writer that let it through would fail. Pixel i has the channels
  // i, 2i and 3i, at most 75, so none carries into the next.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(0x01000000u | (i * 0x010203u));
  Drawing d;
  // Two rows of 13 pixels at 3 bytes fill the 78-byte string in one read. The -2 in the matrix
  // flips the y axis, which puts the first row at the top.
  AddBitmapPS(&d.text, 10, 20, 100, 50, pixels.data(), 13, 2);
  const std::string added = d.Added();
  const std::string head =
      "gsave\n10.000000 20.000000 translate\n100.000000 50.000000 scale\n13 2 8\n[13 0 0 -2 0 2]\n"
      "{ currentfile 78 string readhexstring pop }\nfalse\n3 colorimage\n";
  ASSERT_EQ(added.rfind(head, 0), 0u);
  ASSERT_EQ(added.substr(added.size() - 10), "\ngrestore\n");
  std::string digits;
  // Line breaks are skipped, so the test does not fix where the digits wrap. The 10 is the length
  // of the closing grestore with its two newlines.
  for (char c : added.substr(head.size(), added.size() - head.size() - 10))
    if (c != '\n') digits.push_back(c);
  std::string want;
  char piece[8];
  for (uint32_t p : pixels) {
    std::snprintf(piece, sizeof piece, "%06X", p & 0xFFFFFF);
    want += piece;
  }
  EXPECT_EQ(digits, want);
}

}  // namespace
