// The PostScript drawing writers.
#include "core/PostScript.h"

#include <cstdio>

#include "core/Bitmap.h"
#include "core/TextHelpers.h"

namespace {

// Builds a drawing by appending formatted PostScript to one heap text. CreatePS writes the header
// and the prolog, whose short procedures the later calls name. Labels, paths, polygons and images
// follow in the order of their calls, so later ones paint over earlier ones, and ClosePS ends the
// page and undoes what the prolog left on the stacks. The text pointer is the only state, handed
// by address to every append because the text may move.
constexpr unsigned kPixelsPerLine = 12;  // 72 hexadecimal digits per line of image data

// The save object, the dictionary count and the mark stay on the operand stack for the whole
// drawing, and ClosePS consumes them in reverse order. Each procedure takes its operands from the
// top of the stack: L uses the last one as width, the three before it as colour and the first two
// as the point.
const char kProlog[] =
    "%%EndComments\n"
    "%%BeginProlog\n"
    "save\n"
    "countdictstack\n"
    "mark\n"
    "newpath\n"
    "/setpagedevice {pop} def\n"
    "/p {newpath moveto} def\n"
    "/m {moveto} def\n"
    "/L {newpath setlinewidth setrgbcolor moveto} def\n"
    "/l {lineto} def\n"
    "/c {closepath} def\n"
    "/s {stroke} def\n"
    "/rightshow { dup stringwidth pop neg 0 rmoveto show} def\n"
    "/centershow { dup stringwidth pop -2 div 0 rmoveto show} def\n"
    "/lp {newpath moveto /Times-Roman findfont exch scalefont setfont 0 0 0 setrgbcolor show} def\n"
    "/rp {newpath moveto /Times-Roman findfont exch scalefont setfont 0 0 0 setrgbcolor rightshow} def\n"
    "/cp {newpath moveto /Times-Roman findfont exch scalefont setfont 0 0 0 setrgbcolor centershow} def\n"
    "/lgp {newpath moveto /Symbol findfont exch scalefont setfont 0 0 0 setrgbcolor show} def\n"
    "/rgp {newpath moveto /Symbol findfont exch scalefont setfont 0 0 0 setrgbcolor rightshow} def\n"
    "/cgp {newpath moveto /Symbol findfont exch scalefont setfont 0 0 0 setrgbcolor centershow} def\n"
    "%%EndProlog\n"
    "%%Page 1 1\n";

double Channel(unsigned value) {
  return (value & 0xFF) / 255.0;
}

// (value + 510) / 765: one third of the channel over two thirds white.
double PaleChannel(unsigned value) {
  // A channel of 0 gives 510 / 765 = 0.667 and 255 gives 1, so the result stays within the range
  // of setrgbcolor.
  return ((value & 0xFF) + 510) / 765.0;
}

// Picks the prolog procedure from alignment and font; an unknown align leaves it null, which
// selects the diagnostic label.
int AddLabel(char** document, const char* text, double x, double y, double size, char align, bool symbol) {
  const char* procedure = nullptr;
  switch (align) {
    case 'l':
      procedure = symbol ? "lgp" : "lp";
      break;
    case 'c':
      procedure = symbol ? "cgp" : "cp";
      break;
    case 'r':
      procedure = symbol ? "rgp" : "rp";
      break;
    default:
      break;
  }
  const std::string body = EscapePSText(text);
  // The align character is escaped too, since a lone parenthesis would unbalance the PostScript
  // string.
  if (procedure == nullptr) {
    const char character[2] = {align, '\0'};
    sprintfAdd(document, "(Undefined align character \"%s\" for text \"%s\") %f %f %f lp\n",
               EscapePSText(character).c_str(), body.c_str(), size, x, y);
  } else {
    sprintfAdd(document, "(%s) %f %f %f %s\n", body.c_str(), size, x, y, procedure);
  }
  return 0;
}

// The moveto of a path with its colour and width, and the linetos of the further points.
void AddPath(char** document, const double* xs, const double* ys, int n, double r, double g, double b,
             double width) {
  // Reads the first point unconditionally, so n must be at least 1; both callers return earlier
  // for n <= 1.
  sprintfAdd(document, "%f %f %f %f %f %f L\n", xs[0], ys[0], r, g, b, width);
  for (int i = 1; i < n; ++i) sprintfAdd(document, "%f %f l\n", xs[i], ys[i]);
}

}  // namespace

std::string EscapePSText(const char* text) {
  std::string body;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '(' || *c == ')' || *c == '\\') body.push_back('\\');
    body.push_back(*c);
  }
  return body;
}

int CreatePS(char** document, int width, int height) {
  *document = nullptr;
  sprintfAdd(document, "%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 %5d %5d\n%%%%Creator: Mervix\n", width,
             height);
  if (*document == nullptr) return 1;
  sprintfAdd(document, "%s", kProlog);
  return 0;
}

int ClosePS(char** document) {
  // cleartomark drops leftovers down to the prolog's mark. The current dictionary count minus the
  // saved one is then the number of dictionaries to end, after which restore finds the save object
  // on top.
  sprintfAdd(
      document,
      "showpage\n%%%%Trailer\ncleartomark\ncountdictstack\nexch sub { end } repeat\nrestore\n%%%%EOF\n");
  return 0;
}

int AddTextPS(char** document, const char* text, double x, double y, double size, char align) {
  return AddLabel(document, text, x, y, size, align, false);
}

int AddGreekTextPS(char** document, const char* text, double x, double y, double size, char align) {
  return AddLabel(document, text, x, y, size, align, true);
}

int AddLinePathPS(char** document, const double* xs, const double* ys, int n, unsigned colour, double width) {
  if (n <= 1) return 0;
  AddPath(document, xs, ys, n, Channel(Red(colour)), Channel(Green(colour)), Channel(Blue(colour)), width);
  sprintfAdd(document, "stroke\n");
  return 0;
}

int AddPolygonPS(char** document, const double* xs, const double* ys, int n, unsigned colour, double width) {
  if (n <= 1) return 0;
  // The width 0.0 only fills the operand of L; the outline's width is set after the fill.
  AddPath(document, xs, ys, n, PaleChannel(Red(colour)), PaleChannel(Green(colour)),
          PaleChannel(Blue(colour)), 0.0);
  // fill consumes the path, so it runs inside gsave and grestore, which bring the path back for
  // the outline. closepath is undone with it, which is why the outline lacks the segment from the
  // last point to the first.
  sprintfAdd(document, "gsave\nclosepath\nfill\ngrestore\n%f %f %f setrgbcolor\n%f setlinewidth\nstroke\n",
             Channel(Red(colour)), Channel(Green(colour)), Channel(Blue(colour)), width);
  return 0;
}

int AddBitmapPS(char** document, double x, double y, double width, double height, const uint32_t* pixels,
                unsigned columns, unsigned rows) {
  // The translation sits inside the saved state, so what is drawn after the image keeps its place.
  sprintfAdd(document, "gsave\n%f %f translate\n%f %f scale\n", x, y, width, height);
  // The matrix maps the unit square to pixels with y reversed: y = 1 gives -rows + rows = 0, the
  // first row stored, and y = 0 gives rows.
  sprintfAdd(document, "%u %u 8\n[%u 0 0 -%u 0 %u]\n", columns, rows, columns, rows, rows);
  sprintfAdd(document, "{ currentfile %u string readhexstring pop }\nfalse\n3 colorimage\n",
             3 * columns * rows);
  // The data go in as one piece: appending pixel by pixel would walk the whole text each time.
  const size_t count = size_t(columns) * rows;
  std::string data;
  // Six digits per pixel and one break per full line: 24 pixels reserve 144 + 2 + 1 = 147
  // characters and use 145.
  data.reserve(count * 6 + count / kPixelsPerLine + 1);
  char digits[8];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && i % kPixelsPerLine == 0) data.push_back('\n');
    // The mask guarantees exactly six digits, which fit the buffer with their terminator; a
    // seventh would shift all the data after it. readhexstring skips the line breaks.
    std::snprintf(digits, sizeof digits, "%06X", static_cast<unsigned>(pixels[i] & 0xFFFFFF));
    data.append(digits);
  }
  sprintfAdd(document, "%s\ngrestore\n", data.c_str());
  return 0;
}
