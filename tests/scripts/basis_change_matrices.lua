-- YtoZMatrix, YtoKMatrix, YtojjzMatrix and OrbitalRotationMatrix as a script sees them: shapes,
-- entries, block structure, unitarity, and the refusals with their messages.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local complexMeta = debug.getregistry()["Complex_Type"]
local function parts(x)
  if getmetatable(x) == complexMeta then return x.re, x.im end
  return x, 0
end

local function size(M) return #M, #M[1] end

-- max |(M M^dagger - 1)_ij|
local function unitarityDefect(M)
  local worst = 0
  for i = 1, #M do
    for j = 1, #M do
      local re, im = (i == j) and -1 or 0, 0
      for k = 1, #M[1] do
        local a, b = parts(M[i][k])
        local c, d = parts(M[j][k])
        re, im = re + a * c + b * d, im + b * c - a * d
      end
      worst = math.max(worst, math.sqrt(re * re + im * im))
    end
  end
  return worst
end

local function same(A, B)
  if #A ~= #B or #A[1] ~= #B[1] then return false end
  for i = 1, #A do
    for j = 1, #A[1] do
      local a, b = parts(A[i][j])
      local c, d = parts(B[i][j])
      if a ~= c or b ~= d then return false end
    end
  end
  return true
end

-- Shapes and kinds.
local U = YtoZMatrix(2)
check.eq(select(1, size(U)), 10, "d shell with spin: 10 rows")
check.eq(select(2, size(U)), 10, "d shell with spin: 10 columns")
check.truth(getmetatable(U[1][1]) == complexMeta, "every entry of a complex matrix is a Complex")
check.truth(getmetatable(U) == MatrixMeta, "rows carry MatrixMeta")
check.near(unitarityDefect(U), 0, 1e-14, "U(2) (x) 1 unitary")
local U5 = YtoZMatrix(2, {{"addSpin", false}})
check.eq(#U5, 5, "without spin 5 x 5")
-- Z(2,2) = (Y(2,-2) + Y(2,2))/sqrt 2 in row 5.
local re, im = parts(U5[5][1])
check.near(re, math.sqrt(0.5), 1e-15, "Z(2,2) on Y(2,-2)")
check.near(im, 0, 1e-15, "real coefficient")
re, im = parts(U5[1][5])
check.near(im, -math.sqrt(0.5), 1e-15, "Z(2,-2) on Y(2,2)")

-- Lists of shells: by angular momenta, by names, by numeric strings.
local pd = YtoZMatrix({1, 2})
check.eq(#pd, 16, "2p and 3d: 16 rows")
check.truth(same(pd, YtoZMatrix({"2p", "3d"})), "names give the same matrix")
check.truth(same(pd, YtoZMatrix({"1", "2"})), "numeric strings are angular momenta")
local P = YtoZMatrix(1)
local offBlock = 0
for i = 1, 16 do
  for j = 1, 16 do
    local a, b = parts(pd[i][j])
    if (i <= 6) ~= (j <= 6) then offBlock = math.max(offBlock, math.abs(a) + math.abs(b)) end
    if i <= 6 and j <= 6 then
      local c, d = parts(P[i][j])
      check.truth(a == c and b == d, "p block in place " .. i .. " " .. j)
    end
  end
end
check.eq(offBlock, 0, "nothing outside the blocks")

-- YtoKMatrix: the g shell is left out with a message on standard output.
local out, err, status = check.run(args[1], [[
  local M = YtoKMatrix({2, 4})
  print("size", #M, #M[1])
  local N = YtoKMatrix(2, {{"addSpin", false}})
  print("rows", #N)
]])
check.eq(status, 0, "YtoKMatrix with a g shell runs")
check.truth(out:find("YToKMatrix not yet implemented for an atomic shell of multiplicity 18, sorry!\n", 1, true),
  "message for the g shell")
check.truth(out:find("size\t10\t10", 1, true), "only the d block")
check.truth(out:find("rows\t5", 1, true), "cubic d without spin")
check.near(unitarityDefect(YtoKMatrix({0, 1, 2, 3})), 0, 1e-14, "Q U unitary for s, p, d, f")

-- YtojjzMatrix: the real Clebsch-Gordan matrix.
local J = YtojjzMatrix(1)
check.eq(#J, 6, "p shell: 6 j-jz states")
check.eq(type(J[1][2]), "number", "real entries are numbers")
check.near(J[1][2], -math.sqrt(2 / 3), 1e-15, "j = 1/2, jz = -1/2 on m = -1 up")
check.near(J[1][3], math.sqrt(1 / 3), 1e-15, "j = 1/2, jz = -1/2 on m = 0 down")
check.eq(J[3][1], 1, "j = 3/2, jz = -3/2 is m = -1 down")
check.near(unitarityDefect(YtojjzMatrix({"3d", "4f", "5s"})), 0, 1e-14, "J orthogonal")

-- OrbitalRotationMatrix.
local R = OrbitalRotationMatrix({"2p"}, {"2p1/2", "2p3/2"})
check.truth(same(R, J), "2p to its j shells is YtojjzMatrix")
local T = OrbitalRotationMatrix({"2p1/2", "2p3/2"}, "2p")
for i = 1, 6 do
  for j = 1, 6 do check.eq(T[i][j], J[j][i], "the way back is the transpose " .. i .. " " .. j) end
end
local swap = OrbitalRotationMatrix({"2p", "3d"}, {"3d", "2p"})
check.eq(swap[1][7], 1, "3d first")
check.eq(swap[11][1], 1, "2p behind it")
local cut = OrbitalRotationMatrix("3d", {"3d3/2", "3d5/2", "4s"})
check.eq(#cut, 12, "rows of the new list")
check.eq(#cut[1], 10, "columns of the old list")
check.eq(cut[11][1] + cut[12][10], 0, "4s rows are zero")

-- Refusals.
check.errors(function() return YtoZMatrix() end,
  "YtoZMatrix called with 0 arguments. 1 or 2 expected, multiplicity of orbital, or list of multiplicities, or "
  .. "orbital name, or list of orbital names, and an optional list of options.\n", "no argument")
check.errors(function() return YtoKMatrix(1, {}, 3) end, "YtoKMatrix called with 3 arguments. 1 or 2 expected",
  "three arguments")
check.errors(function() return YtoZMatrix(1, true) end,
  "Second argument of YtoZMatrix is optional but iff given should be a list of options.\n", "no option list")
check.errors(function() return YtoKMatrix(1, 5) end,
  "Second argument of YtoKMatrix is optional but iff given should be a list of options.\n", "no option list")
check.errors(function() return YtojjzMatrix(1, {{"addSpin", false}}) end,
  "YtoJJZMatrix called with 2 arguments. Exactly 1 expected, multiplicity of orbital, or list of multiplicities, "
  .. "or orbital name, or list of orbital names.\n", "no options for j-jz")
check.errors(function() return YtoZMatrix(-1) end,
  "YtoZMatrix: Angular momentum -1 is out of range, 0 to 536870911 expected.\n", "negative l")
check.errors(function() return YtojjzMatrix({2, -3}) end, "YtojjzMatrix: Angular momentum -3 is out of range",
  "negative l in a list")
check.errors(function() return YtoZMatrix({}) end, "YtoZMatrix called with an empty list of orbitals.\n",
  "empty list")
check.errors(function() return YtoKMatrix({4, 5}) end,
  "YtoKMatrix: None of the listed orbitals has a basis-change matrix.\n", "every shell refused")
check.errors(function() return YtoZMatrix(1, {{"spin", false}}) end, "spin", "unknown option")
check.errors(function() return OrbitalRotationMatrix({"2p"}) end,
  "RotationMatrix called with 1 arguments. Exactly 2 expected, list of old orbitals and list of new orbitals.\n",
  "one argument")

out, err, status = check.run(args[1], 'OrbitalRotationMatrix({"2p", "3d"}, {"3d", "4s", "4p"})')
check.eq(status, 1, "a failed rotation stops the script")
check.truth(out:find("Error: RotationMatrix failed to make a connection between old and new orbitals.\n", 1, true),
  "engine message on standard output")
check.truth(err:find("Could not create rotation matrix.\n", 1, true), "script error")
out, err, status = check.run(args[1], 'OrbitalRotationMatrix({"3d", "2p"}, {"4p", "3d"})')
check.truth(out:find("Error in RotationMatrix: Permutation of orbitals failed.\n", 1, true),
  "two new shells on one old shell are no rotation")
check.truth(err:find("Could not create rotation matrix.\n", 1, true), "script error for different shells")

check.done()
