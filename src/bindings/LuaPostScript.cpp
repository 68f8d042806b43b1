// PostScript.Open, Close, Text, Line, Polygon and Bitmap: each takes the document string,
// appends to a copy of it and returns the longer string.
#include "bindings/LuaPostScript.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bindings/LuaMatrix.h"
#include "core/CompactMatrix.h"
#include "core/PostScript.h"
#include "script/LuaArrays.h"
#include "script/LuaCall.h"
#include "script/LuaConvert.h"
#include "script/Registration.h"

namespace {

// A document under construction, released when the script function ends.
struct Document {
  // Allocated with malloc and released with free. The drawing functions get the address of this
  // pointer, so they can replace the text by a larger one. Copying is deleted because two owners
  // would free the same text twice.
  char* text = nullptr;
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { std::free(text); }
};

// The document argument copied into a heap text sized as sprintfAdd would size it.
void CopyDocument(lua_State* L, int index, Document* document) {
  size_t length = 0;
  const char* source = LuaCheckLString(L, index, &length);
  // Whole blocks of 2024 characters plus two more: a length of 0 or 2023 gives 4048 bytes, 2024
  // gives 6072, 5000 gives 8096. At least 2025 bytes are therefore free behind the characters,
  // which leaves room for the closing zero.
  document->text = static_cast<char*>(std::malloc((length / 2024) * 2024 + 4048));
  // malloc reports failure by a null pointer; it is turned into an exception before the copy would
  // write through it.
  if (document->text == nullptr) throw std::bad_alloc();
  std::memcpy(document->text, source, length);
  document->text[length] = '\0';
}

int PushDocument(lua_State* L, const Document& document) {
  // Lua makes its own copy of the text, so the Document may free its buffer when the caller
  // returns.
  lua_pushstring(L, document.text);
  return 1;
}

// A size of the bounding box: the number cut towards zero, within int.
int BoxSize(lua_State* L, int index) {
  // The range check comes first, which makes the cast to int lossless.
  return static_cast<int>(LuaCheckIntegerInRange(L, index, INT32_MIN, INT32_MAX));
}

// A number, or a string that reads as one.
bool IsNumberOption(lua_State* L, int index) {
  // lua_isnumber accepts strings such as "12", which is why a numeric string is taken as a width
  // or size.
  const int type = lua_type(L, index);
  return type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index));
}

// The matrices of a colour map: one matrix userdata, one table of rows (a table whose first
// element is a table whose first element is a number), or a list of matrices.
struct MatrixList {
  // The list owns its matrices: the destructor frees the structures along with their data, whether
  // the script function returns or throws.
  std::vector<CompactMatrixType*> list;
  MatrixList() = default;
  MatrixList(const MatrixList&) = delete;
  MatrixList& operator=(const MatrixList&) = delete;
  ~MatrixList() {
    for (CompactMatrixType* m : list) FreeCompactMatrixIncludingPointer(m);
  }
};

void ReadColourMatrices(lua_State* L, int index, MatrixList* matrices) {
  // The index must be counted from the bottom of the stack, because the pushes below would shift a
  // relative one. {{1, 2}, {3, 4}} has the number 1 as first element of its first element and is
  // one matrix; {{{1, 2}, {3, 4}}} has the table {1, 2} there and is a list.
  if (lua_type(L, index) == LUA_TTABLE) {
    lua_rawgeti(L, index, 1);
    bool oneMatrix = false;
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);
      oneMatrix = lua_type(L, -1) == LUA_TNUMBER;
      // The inner element goes first, then the row it came from, so the stack is as found before
      // the conversion starts.
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!oneMatrix) {
      lua_check(L, index, matrices->list);
      return;
    }
  }
  // Room is made before the matrix exists. A push_back that had to allocate and failed would lose
  // the new matrix before the list owned it.
  matrices->list.reserve(1);
  matrices->list.push_back(luaL_checkCompactMatrix(L, index));
}

// A colour-function result cut towards zero and held within 0..255 in floating point, so
// that no out-of-range double is converted; NaN gives 0.
uint32_t ColourChannel(double value) {
  // Tested first, since NaN compares false with both limits and would reach the cast. Otherwise
  // 254.9 gives 254, -0.5 gives 0 and 300 gives 255.
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  if (value <= 0) return 0;
  if (value >= 255) return 255;
  return static_cast<uint32_t>(value);
}

void PushElement(lua_State* L, const CompactMatrixType& M, size_t index) {
  // Pushes one value. Complex elements lie as pairs of doubles, real part first: element 3 is made
  // of data[6] and data[7].
  const double* data = static_cast<const double*>(M.Data);
  if (M.IsComplex) {
    LuaPushComplexUserdata(L, Complex16{data[2 * index], data[2 * index + 1]});
  } else {
    lua_pushnumber(L, data[index]);
  }
}

// PostScript.Line and PostScript.Polygon.
int LinePath(lua_State* L, const char* name, bool polygon) {
  // The document at position 1 is checked last, when it is copied; positions 2 and 3 hold the x
  // and y values, which must match in number.
  const int n = lua_gettop(L);
  if (n < 3) ThrowScriptError("%s requires minimal 3 arguments and not %d\n", name, n);
  const std::vector<double> xs = luaL_checkarray_double(L, 2);
  const std::vector<double> ys = luaL_checkarray_double(L, 3);
  if (xs.size() != ys.size())
    ThrowScriptError("%s requires a table at position 2 and 3 of the same lenght (currently Nx=%d, Ny=%d)\n",
                     name, static_cast<int>(xs.size()), static_cast<int>(ys.size()));
  double width = 1.0;
  unsigned colour = 0;
  // Options are told apart by type and not by position, so width and colour may come in either
  // order, and a later one replaces an earlier one. A value of another type is passed over.
  for (int i = 4; i <= n; ++i) {
    if (IsNumberOption(L, i)) {
      width = lua_tonumber(L, i);
    } else if (lua_istable(L, i)) {
      unsigned count = 0;
      // The array comes from malloc and is handed to free by the pointer, also when the count
      // below is refused.
      std::unique_ptr<uint32_t, decltype(&std::free)> rgb(luaL_checkarray_unit32_t(L, i, &count), &std::free);
      if (count != 3)
        ThrowScriptError("%s Color should be a table with 3 values (RGB) between 0 and 255\n", name);
      // Packed as red, green, blue from the high byte down: {255, 128, 0} becomes 0xFF8000. The
      // masks keep a channel from spilling into its neighbour.
      colour = ((rgb.get()[0] & 0xFF) << 16) | ((rgb.get()[1] & 0xFF) << 8) | (rgb.get()[2] & 0xFF);
    }
  }
  Document document;
  CopyDocument(L, 1, &document);
  const int points = static_cast<int>(xs.size());
  if (polygon) {
    AddPolygonPS(&document.text, xs.data(), ys.data(), points, colour, width);
  } else {
    AddLinePathPS(&document.text, xs.data(), ys.data(), points, colour, width);
  }
  return PushDocument(L, document);
}

}  // namespace

int LuaPSOpen(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const int n = lua_gettop(L);
    // The size is given in full or not at all; without arguments the box is 200 by 200.
    if (n != 0 && n != 2) ThrowScriptError("Error in PostScript.Open expected 0 or 2 arguments, not %d\n", n);
    const int width = n == 2 ? BoxSize(L, 1) : 200;
    const int height = n == 2 ? BoxSize(L, 2) : 200;
    Document document;
    // A non-zero result is reported as a lack of memory.
    if (CreatePS(&document.text, width, height) != 0) throw std::bad_alloc();
    return PushDocument(L, document);
  });
}

int LuaPSClose(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    Document document;
    CopyDocument(L, 1, &document);
    ClosePS(&document.text);
    return PushDocument(L, document);
  });
}

int LuaPSText(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const int n = lua_gettop(L);
    if (n < 4) ThrowScriptError("PostScript.Text requires minimal 4 arguments and not %d\n", n);
    // The pointer into the Lua string stays valid because the argument remains on the stack for
    // the whole call.
    const char* text = LuaCheckLString(L, 2);
    const double x = LuaCheckNumber(L, 3);
    const double y = LuaCheckNumber(L, 4);
    double size = 10;
    char align = 'l';
    bool symbol = false;
    // Size, alignment and font may follow in any order, and the last of a kind wins. "12" sets the
    // size, since numbers are tested first, "c" is passed on as the alignment, and a longer string
    // must name one of the two fonts.
    for (int i = 5; i <= n; ++i) {
      if (IsNumberOption(L, i)) {
        size = lua_tonumber(L, i);
      } else if (lua_type(L, i) == LUA_TSTRING) {
        size_t length = 0;
        const char* option = lua_tolstring(L, i, &length);
        if (length == 1) {
          align = option[0];
        } else if (std::strcmp(option, "Times-Roman") == 0) {
          symbol = false;
        } else if (std::strcmp(option, "Symbol") == 0) {
          symbol = true;
        } else {
          ThrowScriptError("Unrecognized font in PostScript.Text (%s)\n", option);
        }
      }
    }
    Document document;
    CopyDocument(L, 1, &document);
    if (symbol) {
      AddGreekTextPS(&document.text, text, x, y, size, align);
    } else {
      AddTextPS(&document.text, text, x, y, size, align);
    }
    return PushDocument(L, document);
  });
}

int LuaPSLine(lua_State* L) {
  return LuaCall(L, nullptr, [L] { return LinePath(L, "PostScript.Line", false); });
}

int LuaPSPolygon(lua_State* L) {
  return LuaCall(L, nullptr, [L] { return LinePath(L, "PostScript.Polygon", true); });
}

int LuaPSBitmap(lua_State* L) {
  return LuaCall(L, nullptr, [L] {
    const int n = lua_gettop(L);
    if (n != 7)
      ThrowScriptError(
          "PostScript.Bitmap requires 7 arguments and not %d (String to add to, xmin, ymin, xmax, ymax, "
          "matrix or "
          "list of matrices, collorfunction\n",
          n);
    // The document is checked before the matrices are read and the colour function runs, so a
    // wrong first argument fails early. It is copied after the last pixel.
    LuaCheckLString(L, 1);
    const double xmin = LuaCheckNumber(L, 2);
    const double ymin = LuaCheckNumber(L, 3);
    const double xmax = LuaCheckNumber(L, 4);
    const double ymax = LuaCheckNumber(L, 5);
    MatrixList matrices;
    ReadColourMatrices(L, 6, &matrices);
    if (matrices.list.empty())
      ThrowScriptError("PostScript.Bitmap requires at least one matrix for the colors\n");
    const CompactMatrixType& first = *matrices.list[0];
    for (const CompactMatrixType* m : matrices.list)
      if (m->Ni != first.Ni || m->Nj != first.Nj)
        ThrowScriptError("Dimensions of matrices that specify the color must all be the same\n");
    // Widened before multiplying: 70000 by 70000 is 4900000000, more than 32 bits hold.
    const size_t count = size_t(first.Ni) * first.Nj;
    const int arguments = static_cast<int>(matrices.list.size());
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
      // The function and its arguments need arguments + 1 places. The three results replace them,
      // so with a single matrix it is the results that need the third place.
      if (!lua_checkstack(L, arguments + 2)) ThrowScriptError("PostScript.Bitmap: too many matrices\n");
      lua_pushvalue(L, 7);
      for (const CompactMatrixType* m : matrices.list) PushElement(L, *m, i);
      // Asks for exactly three results. Lua fills missing ones with nil, which the check of the
      // channels then refuses.
      if (LuaProtectedCall(L, arguments, 3) != LUA_OK) ThrowScriptError("Incorrect color function call\n");
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) {
        // Red, green and blue lie at -3, -2 and -1.
        const int index = c - 3;
        if (!lua_isnumber(L, index)) LuaArgError(L, c + 1, "number expected, got %s", LuaTypeName(L, index));
        // Each turn moves the earlier channels up one byte: 1, 2, 3 give 0x010203.
        pixel = (pixel << 8) | ColourChannel(lua_tonumber(L, index));
      }
      // Clears the results, so the stack does not grow from pixel to pixel.
      lua_pop(L, 3);
      pixels[i] = pixel;
    }
    Document document;
    CopyDocument(L, 1, &document);
    // The corners become an origin with width and height, and the pixel counts follow as columns,
    // then rows.
    AddBitmapPS(&document.text, xmin, ymin, xmax - xmin, ymax - ymin, pixels.data(), first.Nj, first.Ni);
    return PushDocument(L, document);
  });
}

const luaL_Reg PostScript_func[] = {{"Open", LuaPSOpen}, {"Close", LuaPSClose},     {"Text", LuaPSText},
                                    {"Line", LuaPSLine}, {"Polygon", LuaPSPolygon}, {"Bitmap", LuaPSBitmap},
                                    {nullptr, nullptr}};
