-- Small helpers for the examples: a framed plot with ticks and labels drawn with the PostScript
-- drawing functions, a plain table writer, and the folder the example writes into.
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

-- A figure of width by height points with a plot frame for the given ranges and axis labels.
-- Texts go into the PostScript as they are: keep parentheses out of them.
function lib.figure(o)
  local f = setmetatable({}, Figure)
  f.w, f.h = o.width or 480, o.height or 340
  f.x0, f.y0 = 64, 48
  f.x1, f.y1 = f.w - 20, f.h - 34
  f.xmin, f.xmax, f.ymin, f.ymax = o.xmin, o.xmax, o.ymin, o.ymax
  f.doc = PostScript.Open(f.w, f.h)
  f.deferred = {}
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
  -- The vertical axis label is written letter by letter down the left edge.
  if self.ylabel then self:vtext(self.ylabel, 12, (self.y0 + self.y1) / 2) end
end

function Figure:vtext(text, x, ymid)
  local n = #text
  local step = 11
  local top = ymid + (n - 1) * step / 2
  for k = 1, n do
    local c = text:sub(k, k)
    if c ~= " " then self.doc = PostScript.Text(self.doc, c, x, top - (k - 1) * step - 3, 10, "c") end
  end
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
-- (from the top) and the j-th horizontal one. The image moves the origin of what follows it,
-- so it is drawn last, when the figure is saved.
function Figure:map(rows, colour)
  self.deferred[#self.deferred + 1] = { rows, colour }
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
  local d = self.doc
  for _, m in ipairs(self.deferred) do
    d = PostScript.Bitmap(d, self.x0 + 0.5, self.y0 + 0.5, self.x1 - 0.5, self.y1 - 0.5, m[1], m[2])
  end
  local f = assert(io.open(path, "w"))
  f:write(PostScript.Close(d))
  f:close()
end

return lib
