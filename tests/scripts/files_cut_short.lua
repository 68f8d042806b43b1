-- Every reader of outside files against the same file cut short inside a record: each refuses it
-- with the path and the line where the file ends, and reads CR LF line ends, a missing final
-- newline and trailing blank lines as the plain file.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local temporaries = {}
local function file(text)
  local path = check.tmpfile(text)
  temporaries[#temporaries + 1] = path
  return path
end

-- The line that holds the last character of text that is not blank space.
local function lastLine(text)
  local last = text:match("^.*()%S")
  if not last then return 0 end
  return select(2, text:sub(1, last):gsub("\n", "")) + 1
end

-- A value as text, tables by sorted keys, numbers to the last bit.
local function summary(v)
  if type(v) == "number" then return string.format("%.17g", v) end
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. summary(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end

-- Interpolating functions at the radii of their grid.
local function sampled(functions, grid)
  local values = {}
  for i, f in pairs(functions) do
    values[i] = {}
    for j, r in ipairs(grid) do values[i][j] = f(r) end
  end
  return values
end

-- An FPLO table; the text after its "#" leads to the next table, and the last table ends the file.
local function fploTable(head, values, last)
  local lines = { "<start", "function 1 1 0 " .. head }
  for i, v in ipairs(values) do lines[#lines + 1] = string.format("%g %g", 0.5 * (i - 1), v) end
  lines[#lines + 1] = "#"
  if not last then lines[#lines + 1] = " end of table" end
  return table.concat(lines, "\n") .. "\n"
end
-- Lines 1 .. 8 hold the first function (its "#" on line 7), 9 .. 15 the second.
local fplo = fploTable("3d,", { 0.5, 0.6, 0.7, 0.8 }) .. fploTable("4s,", { 0, 0.1, 0.2, 0.3 }, true)
local fploLarge = fploTable("Ni3d 5/2;", { 0.5, 0.6, 0.7, 0.8 }) .. fploTable("Ni4s 1/2;", { 0, 0.1, 0.2, 0.3 }, true)
local fploSmall = fploTable("Ni3d 5/2;", { 1, 2, 3, 4 }) .. fploTable("Ni4s 1/2;", { 5, 6, 7, 8 }, true)

local ctrl = [[
HEADER cubic
STRUC ALAT=4 PLAT=1 0 0 0 1 0 0 0 1
CLASS ATOM=A Z=1 LMX=0 CONF=1 2 3 4 IDXDN=1
SITE ATOM=A POS=0 0 0
]]
local hamr = ""
for _, v in ipairs({ { 0, 0.5 }, { 1, -1 }, { -1, -1 } }) do
  hamr = hamr .. string.format("INT\nx A 1 x A 1\nD 1.0 T r a %d 0 0\nV : %d 0 0\nskip\ns\ns %g\n\n", v[1], v[1], v[2])
end
local ctrlPath, hamrPath = file(ctrl), file(hamr)

local dresden = table.concat({
  "Compound: Cut", "lattice constants:  4.0 4.0 4.0", "axis angles:  90.0 90.0 90.0", "lattice vectors",
  "a1: 4.0 0.0 0.0", "a2: 0.0 4.0 0.0", "a3: 0.0 0.0 4.0", "reciprocial lattice vectors",
  "g1: 0.25 0.0 0.0", "g2: 0.0 0.25 0.0", "g3: 0.0 0.0 0.25", "Number of sites : 2",
  "No.  Element WPS CPA-Block    X Y Z", "  1  Cu  001  1  0 0 0", "  2  O  002  2  2 0 0",
  "Number of Wannier definitions: 1", "  name: Cu a", "  center: 0 0 0", "  site: 1", "  orbital: 3d-2",
  "START calculating WF", "spin 1 block 1", "T= 0 0 0 H= 0.5 0", "T= 4 0 0 H= -0.25 0",
  "END   calculating WF",
}, "\n") .. "\n"

local orca = check.slurp("../data/orca/molecule.out")
local wavefunction = "psi\n0\n2\n4\n0\n  5.0E-01 C0\n  1.0E+00 30\n"

-- Each reader: what it reads from a path (plain values), its whole text, and texts cut short
-- inside a record with a piece of the refusal that follows the path and the line.
local readers = {
  {
    name = "Tovrin.ReadFPLOEnergies",
    text = " FPLO output\n ENERGIES\n   1s  1/2   -8331.25\n   3d  5/2   -12.25\n   4s  1/2   -0.5\n END\n",
    read = function(path) return Tovrin.ReadFPLOEnergies({ "1s1/2", "3d5/2", "4s1/2" }, path) end,
    cuts = {
      { " FPLO output\n", "before its token ENERGIES" },
      { " FPLO output\n ENERGIES\n   1s  1/2   -8331.25\n   3d  5/2   -12.25\n   4s  1/2",
        "inside the record of the state 4s1/2" },
      { " FPLO output\n ENERGIES\n   1s  1/2   -8331.25\n   3d  5/2   -12.25\n   4s", "inside the record of the state 4s1/2" },
    },
  },
  {
    name = "ReadFPLOBasisFunctions",
    text = fplo,
    read = function(path)
      local f, grid = ReadFPLOBasisFunctions({ "3d", "4s" }, path)
      return { sampled(f, grid), grid }
    end,
    cuts = {
      { fplo:match("^(.-\n#\n end of table\n)"), "after the table of 3d, before the next function" },
      { fplo:match("^(.-\n end of table\n<start\nfunction)"), "inside the head of the function after 3d" },
      { fplo:match("^(.-\n end of table\n<start\nfunction 1 1)"), "inside the head of the function after 3d" },
      { fplo:match("^(.-\n0 0\n0.5 0.1\n)"), "inside the table of 4s after 2 values, on a grid of 4 radii" },
      { "<start\nfunction 1 1", "inside the head of its first function" },
    },
  },
  {
    name = "Tovrin.ReadFPLOBasis (first file)",
    text = fploLarge,
    read = function(path) return { Tovrin.ReadFPLOBasis(path, file(fploSmall), { "Ni3d5/2", "Ni4s1/2" }) } end,
    cuts = {
      { fploLarge:match("^(.-\n#\n end of table\n)"), "after the table of Ni3d5/2, before the next function" },
    },
  },
  {
    name = "Tovrin.ReadFPLOBasis (second file)",
    text = fploSmall,
    read = function(path) return { Tovrin.ReadFPLOBasis(file(fploLarge), path, { "Ni3d5/2", "Ni4s1/2" }) } end,
    cuts = {
      { fploSmall:match("^(.-\n#\n end of table\n)"), "after the table of Ni3d5/2, before the next function" },
      { fploSmall:match("^(.-\n0 5\n)"), "inside the table of Ni4s1/2 after 1 values" },
    },
  },
  {
    name = "ReadVoryBasisFunctions",
    text = "28 58.69 relativistic\n2p -2 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 -2\n3.0E-03 3 -3\n"
      .. "3d -3 a b c d e f\n1.0E-03 4 -4\n2.0E-03 5 -5\n3.0E-03 6 -6\n",
    read = function(path)
      local large, small, grid = ReadVoryBasisFunctions({ "2p3/2", "3d5/2" }, path)
      return { sampled(large, grid), sampled(small, grid), grid }
    end,
    cuts = {
      { "28 58.69 relativistic\n2p -2 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 -2\n3.0E-03 3 -3\n3d",
        "after the name 3d, before its kappa" },
      { "28 58.69 relativistic\n2p -2 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 -2\n3.0E-03 3 -3\n3d -3 a b",
        "inside the head of the block 3d" },
      { "28 58.69 relativistic\n2p -2 a b c d e f\n1.0E-03 1 -1\n2.0E-03 2 -2\n3.0E-03 3 -3\n"
        .. "3d -3 a b c d e f\n1.0E-03 4 -4\n2.0E-03 5", "inside a line of 3d5/2 after 1 values, on a grid of 3 radii" },
    },
  },
  {
    name = "Dasok.AtomicToWannierMatrix",
    text = check.slurp("fixtures/wannier_coefficients.txt"),
    read = function(path) return { Dasok.AtomicToWannierMatrix(path) } end,
    cuts = {
      { "  WF(1)   centre  0.000  0.000  0.000   site Ni (1)\n  1 vec=   0   0   0\n  3d\n    -2:   0.60000000\n"
        .. "     2:   0.80000000\n  2 vec=   1   0   0\n  3d\n    -2:   ", "inside a record" },
      { "  WF(1)   centre  0.000  0.000  0.000   site Ni (1)\n  1 vec=   0   0   0\n  3d\n    -2:   0.60000000\n"
        .. "  WF(2)   centre  0.500  0.500  0.500   site O (2)\n", "inside a record" },
      { "  WF(1)   centre  0.000  0.000  0.000   site Ni (1)\n  1 vec=   0   0   0\n  3d\n", "inside a record" },
    },
  },
  {
    name = "FileReadDresdenFPLO",
    text = dresden,
    read = function(path) return TightBindingDefFromDresdenFPLO(FileReadDresdenFPLO(path)).Hopping end,
    cuts = {
      { dresden:match("^(.-T= 0 0 0 H= 0.5 0\n)"), "inside the hoppings, with 1 of 1 blocks begun" },
      { dresden:match("^(.-  orbital: 3d%-2\n)"), "inside the definitions" },
      { dresden:match("^(.-  1  Cu  001  1  0 0 0\n)"), "The site table ends after 1 of 2 sites: the file ends on line" },
    },
  },
  {
    name = "FileReadStuttgartCTRL",
    text = ctrl,
    read = function(path)
      return TightBindingDefFromStuttgartCTRLHAMR(FileReadStuttgartCTRL(path), FileReadStuttgartHAMR(hamrPath)).Hopping
    end,
    cuts = {
      { "HEADER cubic\nSTRUC ALAT=4 PLAT=1 0 0 0 1", "inside the values of PLAT" },
      { ctrl:match("^(.-SITE ATOM=A POS=0 0)"), "inside the values of POS" },
    },
  },
  {
    name = "FileReadStuttgartHAMR",
    text = hamr,
    read = function(path)
      return TightBindingDefFromStuttgartCTRLHAMR(FileReadStuttgartCTRL(ctrlPath), FileReadStuttgartHAMR(path)).Hopping
    end,
    cuts = {
      { hamr:match("^(.-\n\nINT\nx A 1 x A 1\n)"), "inside the block that begins on line 9" },
      { hamr:match("^(.-\n\nINT\n.-\nskip\ns\n)"), "inside the block that begins on line 9" },
    },
  },
  {
    name = "Dasok.FileReadOrca",
    text = orca,
    read = function(path)
      local o = Dasok.FileReadOrca(path)
      return { o.EigenEnergies, o.EigenOccupations, o.BasisOrbitalNames, Matrix.ToTable(o.OverlapMatrix) }
    end,
    cuts = {
      { orca:match("^(.-OVERLAP MATRIX\n.-\n.-\n.-\n)"), "inside its overlap matrix" },
      { orca:match("^(.-MOLECULAR ORBITALS\n.-\n.-\n.-\n.-\n)"), "inside its molecular orbitals" },
      { orca:match("^(.-Basis Dimension[^\n]*\n)"), "before its molecular orbitals" },
    },
  },
  {
    name = "Osk.ReadWavefunction",
    text = wavefunction,
    read = function(path) return tostring(Osk.ReadWavefunction(path)) end,
    cuts = {
      { "psi\n0\n2\n4\n0\n  5.0E-01 C0\n", "ends on line 6 after 1 of 2 records" },
      { "psi\n0\n2\n4\n0\n  5.0E-01 C0\n  1.0E+00 3", "ends on line 7 inside record 2 of 2" },
    },
  },
}

local function crlf(text) return (text:gsub("\n", "\r\n")) end

for _, r in ipairs(readers) do
  local ok, plain = pcall(r.read, file(r.text))
  check.truth(ok, r.name .. " reads the whole file: " .. tostring(plain))
  local whole = summary(plain)
  for variant, text in pairs({
    ["CR LF"] = crlf(r.text),
    ["no final newline"] = (r.text:gsub("\n$", "")),
    ["trailing blank lines"] = r.text .. "\n  \n\n",
  }) do
    local read, got = pcall(r.read, file(text))
    check.eq(read and summary(got) or tostring(got), whole, r.name .. ", " .. variant)
  end
  for k, cut in ipairs(r.cuts) do
    check.truth(cut[1] ~= nil and #cut[1] < #r.text, r.name .. " cut " .. k .. " is shorter")
    for _, text in ipairs({ cut[1], crlf(cut[1]) }) do
      local path = file(text)
      local line = lastLine(text)
      local refused, err = pcall(r.read, path)
      err = tostring(err)
      check.truth(not refused and err:find(path, 1, true) ~= nil and err:find(cut[2], 1, true) ~= nil
        and err:find("ends on line " .. line .. "%f[%D]") ~= nil,
        string.format("%s cut %d refused with the path and line %d: %s", r.name, k, line, err))
    end
  end
end

for _, path in ipairs(temporaries) do os.remove(path) end
check.done()
