// Encapsulated PostScript drawings held as a growing heap text: header and prolog, labels,
// poly-lines, filled polygons, RGB images and the trailer.
#pragma once

#include <cstdint>
#include <string>

// Each function appends to the heap text *document through sprintfAdd (which may move it)
// and returns 0; CreatePS starts a new text (a previous one is the caller's to free) and
// returns 1 when it could not be allocated.
int CreatePS(char** document, int width, int height);
int ClosePS(char** document);
// A black label at (x, y) in the Roman (AddTextPS) or Symbol (AddGreekTextPS) font, aligned
// by align: l left, c centred, r right. Any other character writes a left-aligned Roman label
// that names the character and the text instead.
int AddTextPS(char** document, const char* text, double x, double y, double size, char align);
int AddGreekTextPS(char** document, const char* text, double x, double y, double size, char align);
// Nothing for n <= 1. A stroked path in the colour 0xRRGGBB; the polygon is filled with the
// colour paled by two thirds white and outlined along its open path.
int AddLinePathPS(char** document, const double* xs, const double* ys, int n, unsigned colour, double width);
int AddPolygonPS(char** document, const double* xs, const double* ys, int n, unsigned colour, double width);
// columns x rows pixels 0xRRGGBB, stored row by row with row 0 at the top, filling the
// rectangle of the given size whose lower left corner is (x, y).
int AddBitmapPS(char** document, double x, double y, double width, double height, const uint32_t* pixels,
                unsigned columns, unsigned rows);

// The text as a PostScript string body: "(", ")" and the backslash get a backslash before them.
std::string EscapePSText(const char* text);
