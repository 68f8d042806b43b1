-- Lists of states end to end: orthonormalisation, expansion, relaxation to the lowest states,
-- files, tensor products and basis changes, each checked against overlaps and analytic values.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function NW(nf, dets) return NewWavefunction(nf, 0, dets) end
local function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
local function distance(a, b) local d = a - b return math.sqrt(re(d * d)) end

-- Orthonormalize: Gram-Schmidt rows, dependent states, Lowdin overlaps.
local r2 = 1 / math.sqrt(2)
local G = Orthonormalize({ { 1, 1 }, { 1, 0 } }, { { "Method", "GramSchmidt" } })
check.near(G[2][2], -r2, 1e-14, "second Gram-Schmidt row")
local a = NW(4, { { "1100", 1 }, { "1010", 2 } })
check.eq(#Orthonormalize({ a, -3 * a }), 1, "dependent states give one")
local L = Orthonormalize({ NW(4, { { "1100", 1 } }), NW(4, { { "1100", 1 }, { "0011", 1 } }) })
check.near(re(L[1] * L[2]), 0, 1e-14, "Lowdin states orthogonal")
check.near(re(L[2] * L[2]), 1, 1e-14, "Lowdin states normalised")
check.errors(function() return Orthonormalize({ a }, { { "Method", "QR" } }) end, "not\"QR\"", "Method QR")

-- Expand and ExpandToBasis: the parts add up to the state.
local parts = Expand(a, { 1 })
check.eq(#parts, 2, "two parts")
check.near(distance(parts[1] + parts[2], a), 0, 0, "parts sum to the state")
check.errors(function() return Expand(a, { 1, "x" }) end, "bad argument #2 to 'Expand' (element 2: number expected, got string)",
  "a mode that is no number")
check.errors(function() return Expand(a, { 70000 }) end, "(element 1: integer expected, got 70000 (outside 0..65535))",
  "a mode out of range")
check.eq(#ExpandToBasis(NW(4, { { "1100", 1 }, { "0011", 2 }, { "1010", 3 } })), 3, "three determinants")

-- EvolveToGroundstate on the Hubbard dimer (t = 1, U = 4).
local function n(i) return NewOperator("Number", 4, i, i) end
local H = NewOperator("Number", 4, { 0, 2, 1, 3 }, { 2, 0, 3, 1 }, { -1, -1, -1, -1 }) +
  4 * (n(0) * n(1) + n(2) * n(3))
local psi = NW(4, { { "1100", 1 }, { "0011", 0.5 }, { "1001", 0.3 } })
-- A negative Zero is never reached by any convergence test: refused instead of searching forever.
check.errors(function() return EvolveToGroundstate(H, psi, { { "Zero", -1 } }) end, "did not reach an eigenstate",
  "negative Zero")
EvolveToGroundstate(H, psi)
check.near(psi * (H * psi), 2 - 2 * math.sqrt(2), 1e-10, "dimer ground state")

-- Files: what Print writes, ReadWavefunction reads.
local path = os.tmpname()
psi.Print({ { "file", path }, { "Binary", true } })
check.truth(Osk.ReadWavefunction(path, { { "Binary", true } }) == psi, "binary file read back")
-- With its mode count set to 0 the records would be read from the wrong bytes.
local file = io.open(path, "rb")
local name, complex, count, nf, rest = file:read("*l", "*l", "*l", "*l", "*a")
file:close()
check.truth(tonumber(nf) > 0, "the state has modes")
file = io.open(path, "wb")
file:write(name .. "\n" .. complex .. "\n" .. count .. "\n0\n" .. rest)
file:close()
check.errors(function() return Osk.ReadWavefunction(path, { { "Binary", true } }) end,
  "Error in ReadWavefunction, could not read a wave function from \"" .. path .. "\": the bytes after its 4 "
  .. "records of 8 bytes begin no further wave function: a count of the header is not the one written",
  "mode count 0, with the reason")
os.remove(path)
check.errors(function() return Osk.ReadWavefunction(path) end,
  "Error in ReadWavefunction, could not read a wave function from \"" .. path .. "\": ERROR Can't open " .. path
  .. " for reading.", "missing file: the path and the reader's reason")

-- Tensor product and basis change.
local p = Dasok.TensorProduct(NW(2, { { "10", 2 } }), NW(3, { { "011", Complex.New(0, 3) } }))
check.truth(p == NW(5, { { "10011", Complex.New(0, 6) } }), "coefficient 6i")
local B = Tovrin.BasisChange({ NW(2, { { "10", 1 } }), NW(2, { { "01", 1 } }) }, { { r2, r2 }, { r2, -r2 } })
check.near(re(B[1] * B[2]), 0, 1e-15, "rotated states orthogonal")
check.near(re(B[1] * B[1]), 1, 1e-15, "rotated state normalised")

check.done()
