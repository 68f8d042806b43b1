-- PostScript drawings from a script: the document string grows call by call, the options of
-- labels, lines and polygons, false-colour images and the error messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function lines(text)
  local out = {}
  for line in text:gmatch("([^\n]*)\n") do out[#out + 1] = line end
  return out
end
local function has(text, piece) return text:find(piece, 1, true) ~= nil end

local doc = PostScript.Open()
check.eq(lines(doc)[2], "%%BoundingBox: 0 0   200   200", "default bounding box, right-aligned sizes")
check.eq(lines(PostScript.Open(300.7, 40))[2], "%%BoundingBox: 0 0   300    40", "sizes cut to integers")
local closed = PostScript.Close(doc)
local all = lines(closed)
check.eq(all[#all], "%%EOF", "the trailer ends with %%EOF")
check.eq(closed:sub(1, #doc), doc, "Close appends to the document")

-- Labels.
local base = #doc
local function added(d) return d:sub(base + 1) end
check.eq(added(PostScript.Text(doc, "E", 10, 20)), "(E) 10.000000 10.000000 20.000000 lp\n", "default label")
check.eq(added(PostScript.Text(doc, "a", 1, 2, "r", 14, "Symbol")), "(a) 14.000000 1.000000 2.000000 rgp\n",
  "alignment, size and font options")
check.eq(added(PostScript.Text(doc, "a", 1, 2, "c", "Symbol", "8")), "(a) 8.000000 1.000000 2.000000 cgp\n",
  "a numeric string is the size")
check.eq(added(PostScript.Text(doc, "a", 1, 2, "x")),
  "(Undefined align character \"x\" for text \"a\") 10.000000 1.000000 2.000000 lp\n", "undefined alignment")
check.eq(added(PostScript.Text(doc, "a(b)\\c", 0, 0)), "(a\\(b\\)\\\\c) 10.000000 0.000000 0.000000 lp\n",
  "parentheses and backslashes are escaped")
check.errors(function() PostScript.Text(doc, "a", 1, 2, "Courier") end, "Unrecognized font in PostScript.Text (Courier)\n",
  "unknown font")
check.errors(function() PostScript.Text(doc, "a", 1) end, "PostScript.Text requires minimal 4 arguments and not 3\n",
  "too few label arguments")

-- Lines and polygons.
check.eq(PostScript.Line(doc, { 1 }, { 2 }), doc, "one point draws nothing")
check.eq(added(PostScript.Line(doc, { 0, 1 }, { 0, 1 }, { 300, 0, 0 }, 2)),
  "0.000000 0.000000 0.172549 0.000000 0.000000 2.000000 L\n1.000000 1.000000 l\nstroke\n", "colour channels use the low 8 bits")
local poly = added(PostScript.Polygon(doc, { 0, 1, 1 }, { 0, 0, 1 }, { 255, 0, 0 }))
check.truth(has(poly, "0.000000 0.000000 1.000000 0.666667 0.666667 0.000000 L\n"), "polygon fill colour")
check.truth(has(poly, "gsave\nclosepath\nfill\ngrestore\n1.000000 0.000000 0.000000 setrgbcolor\n1.000000 setlinewidth\nstroke\n"),
  "polygon outline colour and width")
check.errors(function() PostScript.Line(doc, { 1, 2, 3 }, { 1, 2, 3, 4 }) end,
  "PostScript.Line requires a table at position 2 and 3 of the same lenght (currently Nx=3, Ny=4)\n", "length mismatch")
check.errors(function() PostScript.Polygon(doc, { 1 }) end, "PostScript.Polygon requires minimal 3 arguments and not 2\n",
  "too few polygon arguments")
check.errors(function() PostScript.Polygon(doc, { 1, 2 }, { 1, 2 }, { 1, 2 }) end,
  "PostScript.Polygon Color should be a table with 3 values (RGB) between 0 and 255\n", "a colour of two values")

-- Images.
local M = { { 1, 2, 3 }, { 4, 5, 6 } }
local image = added(PostScript.Bitmap(doc, 10, 0, 110, 50, M, function(x) return -5, 300, 12.7 end))
local body = lines(image)
check.eq(body[1], "gsave", "the image's placement is undone after it")
check.eq(body[2], "10.000000 0.000000 translate", "translated to the lower left corner")
check.eq(body[3], "100.000000 50.000000 scale", "scaled to the rectangle")
check.eq(body[4], "3 2 8", "columns and rows")
check.eq(body[5], "[3 0 0 -2 0 2]", "row 1 at the top")
check.eq(body[#body], "grestore", "ends with grestore")
local hex = image:match("3 colorimage\n(.-)\ngrestore"):gsub("\n", "")
check.eq(#hex, 36, "six digits per pixel")
check.eq(hex:sub(1, 6), "00FF0C", "results cut and clamped to 0..255")
check.eq(hex:sub(1, 6), hex:sub(31, 36), "every pixel from the same colour")

local seen = {}
PostScript.Bitmap(doc, 0, 0, 1, 1, { Matrix.ToUserdata(M), { { 7, 8, 9 }, { 1, 1, 1 } } },
  function(a, b) seen[#seen + 1] = a * 10 + b; return a, b, 0 end)
check.eq(table.concat(seen, " "), "17 28 39 41 51 61", "one argument per matrix, row by row")
local grey = added(PostScript.Bitmap(doc, 0, 0, 1, 1, { { { Complex.New(0, 1) } } }, function(z)
  return type(z) == "userdata" and 255 or 0, 0 / 0, 0 end))
check.truth(has(grey, "FF0000"), "complex elements arrive as Complex values; NaN gives 0")

check.errors(function() PostScript.Bitmap(doc, 0, 0, 1, 1, { { { 1 } }, { { 1, 2 } } }, function() return 0, 0, 0 end) end,
  "Dimensions of matrices that specify the color must all be the same\n", "matrices of different shapes")
check.errors(function() PostScript.Bitmap(doc, 0, 0, 1, 1, M, function() error("no") end) end,
  "Incorrect color function call\n", "a failing colour function")
check.errors(function() PostScript.Bitmap(doc, 0, 0, 1, 1, M, function() return 1, "x", 2 end) end,
  "number expected, got string", "a colour that is not a number")
check.errors(function() PostScript.Bitmap(doc, 0, 0, 1, 1, {}, function() return 0, 0, 0 end) end,
  "PostScript.Bitmap requires at least one matrix", "an empty list of matrices")
check.errors(function() PostScript.Bitmap(doc, 0, 0, 1, 1, M) end,
  "PostScript.Bitmap requires 7 arguments and not 6 (String to add to", "argument count")
check.errors(function() PostScript.Open(1) end, "Error in PostScript.Open expected 0 or 2 arguments, not 1\n",
  "Open with one argument")

check.done()
