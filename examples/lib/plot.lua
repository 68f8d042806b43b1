-- Small helpers for the examples: a framed plot with ticks and labels drawn with the PostScript
-- drawing functions, false-colour maps with a colour scale, plain table writers (a RIXS map among
-- them), and the folder the example writes into. docs/reference/pictures.md describes them.
-- Load it from an example with
--   local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")

local lib = {}

-- The folder for the files of an example: the first command-line argument, else the current one.
-- An empty argument is refused: with the trailing separator added it would name the root folder.
function lib.outdir()
  local dir = args and args[1] or "."
  if dir == "" then error("the output folder given as the first argument is empty; give a folder or leave it out", 2) end
  if dir:match("^[/\\]+$") then return dir end
  return (dir:gsub("[/\\]+$", "")) .. "/"
end

-- Writes rows of numbers under a comment header, one row per line, for gnuplot or numpy.
function lib.writeTable(path, header, rows)
  local f = assert(io.open(path, "w"))
  for _, line in ipairs(header) do f:write("# ", line, "\n") end
  for _, row in ipairs(rows) do
    local cells = {}
    for j, v in ipairs(row) do cells[j] = string.format("%16.9e", v) end
    f:write(table.concat(cells, " "), "\n")
  end
  f:close()
end

-- The intensity map of a set of resonant spectra (CreateResonantSpectra) with nIncident incident
-- energies: incident[i] is the incident energy of point i (the spectra's ResonantEnergy), loss[j]
-- the energy loss of grid point j, and intensity[i][j] = scale times the sum of -Im/pi over every
-- spectrum of incident point i (every state, absorption and emission operator), spectrum k
-- belonging to incident point (k - 1) % nIncident + 1.
function lib.rixsMap(spectra, nIncident, scale)
  local t = Spectra.ToTable(spectra)
  if type(nIncident) ~= "number" or nIncident < 1 or nIncident % 1 ~= 0 or #t % nIncident ~= 0 then
    error(string.format("rixsMap: %d spectra do not fall into %s incident energies", #t, tostring(nIncident)), 2)
  end
  scale = scale or 1
  local incident, loss, intensity = {}, {}, {}
  for i = 1, nIncident do
    incident[i] = t[i].ResonantEnergy
    intensity[i] = {}
  end
  -- The spectra of one incident energy stand nIncident apart: a count that does not match the
  -- calculation would mix incident energies into one row.
  for k, s in ipairs(t) do
    local w = s.ResonantEnergy
    if type(w) ~= "number" or w ~= w or w ~= incident[(k - 1) % nIncident + 1] then
      error(string.format("rixsMap: spectrum %d has the incident energy %s, not that of incident point %d (%s): "
        .. "give the spectra of CreateResonantSpectra and their number of incident energies", k, tostring(w),
        (k - 1) % nIncident + 1, tostring(incident[(k - 1) % nIncident + 1])), 2)
    end
  end
  for j, point in ipairs(t[1]) do loss[j] = point[1] end
  for k, s in ipairs(t) do
    local row = intensity[(k - 1) % nIncident + 1]
    for j, point in ipairs(s) do
      local z = point[2]
      row[j] = (row[j] or 0) - scale * (type(z) == "number" and 0 or z.Im) / math.pi
    end
  end
  return incident, loss, intensity
end

-- Writes a RIXS map as a plain table of (incident energy, energy loss, intensity) rows under a
-- comment header: one block per incident energy, blocks separated by an empty line, so that
-- gnuplot's splot draws it as a surface and numpy.loadtxt reads it as three columns.
function lib.writeRixsMap(path, header, incident, loss, intensity)
  for i = 1, #incident do
    if type(intensity[i]) ~= "table" or #intensity[i] ~= #loss then
      error(string.format("writeRixsMap: intensity row %d does not hold the %d energy-loss points", i, #loss), 2)
    end
  end
  local f = assert(io.open(path, "w"))
  for _, line in ipairs(header) do f:write("# ", line, "\n") end
  f:write("# incident energy   energy loss   intensity\n")
  for i, w in ipairs(incident) do
    if i > 1 then f:write("\n") end
    for j, e in ipairs(loss) do f:write(string.format("%16.9e %16.9e %16.9e\n", w, e, intensity[i][j])) end
  end
  f:close()
end

-- Tick spacing of 1, 2 or 5 times a power of ten giving about five ticks over the range.
local function tickStep(lo, hi)
  local raw = (hi - lo) / 5
  local p = 10 ^ math.floor(math.log10(raw))
  for _, m in ipairs({ 1, 2, 5, 10 }) do
    if m * p >= raw then return m * p end
  end
  return 10 * p
end

local function fmt(v, step)
  if math.abs(v) < 1e-9 * step then v = 0 end
  local digits = math.max(0, -math.floor(math.log10(step) + 1e-9))
  return string.format("%." .. digits .. "f", v)
end

local Figure = {}
Figure.__index = Figure

-- A figure of width by height points with a plot frame for the given ranges and axis labels;
-- colourbar = true keeps room on the right for a colour scale.
function lib.figure(o)
  local f = setmetatable({}, Figure)
  f.w, f.h = o.width or 480, o.height or 340
  f.x0, f.y0 = 64, 48
  f.x1, f.y1 = f.w - (o.colourbar and 84 or 20), f.h - 34
  f.colourbarRoom = o.colourbar and true or false
  f.xmin, f.xmax, f.ymin, f.ymax = o.xmin, o.xmax, o.ymin, o.ymax
  f.doc = PostScript.Open(f.w, f.h)
  if o.title then f.doc = PostScript.Text(f.doc, o.title, (f.x0 + f.x1) / 2, f.h - 22, 13, "c") end
  if o.xlabel then f.doc = PostScript.Text(f.doc, o.xlabel, (f.x0 + f.x1) / 2, 12, 12, "c") end
  if o.ylabel then f.ylabel = o.ylabel end
  -- Ticks point inwards, or outwards where a map will cover the inside of the frame.
  f.tick = o.outwardTicks and -4 or 5
  f:frame(o.xticks ~= false, o.yticks ~= false)
  return f
end

function Figure:px(x) return self.x0 + (x - self.xmin) / (self.xmax - self.xmin) * (self.x1 - self.x0) end
function Figure:py(y) return self.y0 + (y - self.ymin) / (self.ymax - self.ymin) * (self.y1 - self.y0) end

function Figure:frame(xticks, yticks)
  local d = self.doc
  d = PostScript.Line(d, { self.x0, self.x1, self.x1, self.x0, self.x0 }, { self.y0, self.y0, self.y1, self.y1, self.y0 }, 0.8)
  if xticks then
    local s = tickStep(self.xmin, self.xmax)
    for v = math.ceil(self.xmin / s - 1e-9) * s, self.xmax + 1e-9 * s, s do
      local x = self:px(v)
      d = PostScript.Line(d, { x, x }, { self.y0, self.y0 + self.tick }, 0.8)
      d = PostScript.Text(d, fmt(v, s), x, self.y0 - 14, 10, "c")
    end
  end
  if yticks then
    local s = tickStep(self.ymin, self.ymax)
    for v = math.ceil(self.ymin / s - 1e-9) * s, self.ymax + 1e-9 * s, s do
      local y = self:py(v)
      d = PostScript.Line(d, { self.x0, self.x0 + self.tick }, { y, y }, 0.8)
      d = PostScript.Text(d, fmt(v, s), self.x0 - 6, y - 3, 10, "r")
    end
  end
  self.doc = d
  if self.ylabel then self:vtext(self.ylabel, 20, (self.y0 + self.y1) / 2) end
end

-- A label turned by 90 degrees, reading upwards, centred at height ymid with its baseline at x
-- (the letters stand to the left of it): the coordinates are moved to that point and rotated
-- for the one label, then restored.
function Figure:vtext(text, x, ymid, size)
  self.doc = self.doc .. string.format("gsave %f %f translate 90 rotate\n", x, ymid)
  self.doc = PostScript.Text(self.doc, text, 0, 0, size or 12, "c")
  self.doc = self.doc .. "grestore\n"
end

-- An image filling the rectangle from (x0, y0) to (x1, y1) in points.
function Figure:bitmap(x0, y0, x1, y1, rows, colour)
  self.doc = PostScript.Bitmap(self.doc, x0, y0, x1, y1, rows, colour)
end

-- A curve in data coordinates: points beyond the horizontal range are left out, values beyond
-- the vertical range are clipped to the frame.
function Figure:curve(xs, ys, colour, width)
  local px, py = {}, {}
  for k = 1, #xs do
    if xs[k] >= self.xmin and xs[k] <= self.xmax then
      px[#px + 1] = self:px(xs[k])
      py[#py + 1] = math.max(self.y0, math.min(self.y1, self:py(ys[k])))
    end
  end
  self.doc = PostScript.Line(self.doc, px, py, width or 1.2, colour or { 0, 0, 0 })
end

function Figure:vline(x, colour, width)
  local X = self:px(x)
  self.doc = PostScript.Line(self.doc, { X, X }, { self.y0, self.y1 }, width or 0.5, colour or { 150, 150, 150 })
end

function Figure:hline(y, colour, width)
  local Y = self:py(y)
  self.doc = PostScript.Line(self.doc, { self.x0, self.x1 }, { Y, Y }, width or 0.5, colour or { 150, 150, 150 })
end

-- A label in data coordinates; font "Symbol" writes Greek letters (G is a capital gamma).
function Figure:text(text, x, y, size, align, font)
  self.doc = PostScript.Text(self.doc, text, self:px(x), self:py(y), size or 10, align or "l", font or "Times-Roman")
end

-- A label under the frame at the horizontal data position x, for special points of a path.
function Figure:xlabelAt(text, x, font)
  self.doc = PostScript.Text(self.doc, text, self:px(x), self.y0 - 14, 12, "c", font or "Times-Roman")
end

-- A false-colour map filling the frame: rows[i][j] is the value at the i-th vertical position
-- (from the top) and the j-th horizontal one, colour(value) its red, green and blue (0..255).
-- It covers the inside of the frame: draw it before curves and labels that go on top, and give
-- the figure outwardTicks.
function Figure:map(rows, colour)
  self:bitmap(self.x0 + 0.5, self.y0 + 0.5, self.x1 - 0.5, self.y1 - 0.5, rows, colour)
end

-- A colour scale right of the frame: a bar of colour(t) for t from 0 at the bottom to 1 at the
-- top, as the map's colour function sees its values, with a tick and its text at each value of
-- ticks, placed at position(value) (0..1; the value itself by default), and a label beside it.
function Figure:colourbar(o)
  if not self.colourbarRoom then
    error("colourbar: the figure keeps no room for a colour scale; make it with colourbar = true", 2)
  end
  local x0, x1 = self.x1 + 12, self.x1 + 24
  local rows, n = {}, 128
  for k = n, 1, -1 do rows[#rows + 1] = { (k - 0.5) / n } end
  self:bitmap(x0, self.y0, x1, self.y1, rows, o.colour)
  self.doc = PostScript.Line(self.doc, { x0, x1, x1, x0, x0 }, { self.y0, self.y0, self.y1, self.y1, self.y0 }, 0.6)
  local position = o.position or function(v) return v end
  for _, v in ipairs(o.ticks or {}) do
    local y = self.y0 + position(v) * (self.y1 - self.y0)
    self.doc = PostScript.Line(self.doc, { x1, x1 + 3 }, { y, y }, 0.6)
    self.doc = PostScript.Text(self.doc, string.format(o.format or "%g", v), x1 + 5, y - 3, 9, "l")
  end
  if o.label then self:vtext(o.label, x1 + 46, (self.y0 + self.y1) / 2, 11) end
end

-- White over blue to dark red, for values between 0 and 1.
function lib.heat(v)
  v = math.max(0, math.min(1, v))
  if v < 0.5 then
    local t = v / 0.5
    return 255 * (1 - t), 255 * (1 - 0.6 * t), 255
  end
  local t = (v - 0.5) / 0.5
  return 255 * t, 102 * (1 - t), 255 * (1 - 0.8 * t)
end

function Figure:save(path)
  local f = assert(io.open(path, "w"))
  f:write(PostScript.Close(self.doc))
  f:close()
end

return lib
