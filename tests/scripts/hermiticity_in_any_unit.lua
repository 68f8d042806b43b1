-- The Hermiticity test of Eigensystem, CreateSpectra, CreateFluorescenceYield and
-- CreateResonantSpectra judges the departure from Hermiticity against the operator's own
-- scale: the model H = t c+0 c1 + t (1 + d) c+1 c0 + D (n0 - n1) with t = 0.7 s, D = 1.3 s
-- draws the same verdict (accepted, warned, refused) for a relative defect d in every unit s
-- and with any constant added, as the reference states: accepted up to the rounding of its
-- largest coefficient, warned up to the tolerance (Zero, 1.49e-6; 1e-4 Zero for H1 of the
-- resonant spectra) times that coefficient, refused above.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local units, shifts, defects = { 1e-6, 1, 1e4 }, { 0, 1e3 }, { 1e-14, 1e-9, 1e-6, 1e-3 }

-- Every call of the child is framed by its key and ends in "ok" or the error it raised, so
-- that the warnings it printed are found between the frames.
local out, err, status = check.run(args[1], string.format([[
Verbosity(0x10)  -- only the warnings of CreateSpectra's mask, besides the script warnings
local units, shifts, defects = %s, %s, %s
local function model(s, d, shift)
  local t, D = 0.7 * s, 1.3 * s
  return NewOperator(2, 0, { { 0, -1, t }, { 1, -0, t * (1 + d) }, { 0, -0, D }, { 1, -1, -D } }) + shift * s
end
local exact = NewOperator(2, 0, { { 0, -1, 0.7 }, { 1, -0, 0.7 }, { 0, -0, 1.3 }, { 1, -1, -1.3 } })
local vacuum = NewWavefunction(2, 0, { { "00", 1 } })
local T1, T2 = NewOperator(2, 0, { { 0, 1 } }), NewOperator(2, 0, { { 1, -0, 1 } })
for _, s in ipairs(units) do
  local window = { { "Emin", -3 * s }, { "Emax", 3 * s }, { "NE", 4 }, { "Gamma", 0.2 * s } }
  local resonant = { { "Emin1", -3 * s }, { "Emax1", 3 * s }, { "NE1", 2 }, { "Gamma1", 0.2 * s },
    { "Emin2", -3 * s }, { "Emax2", 3 * s }, { "NE2", 4 }, { "Gamma2", 0.2 * s } }
  for _, shift in ipairs(shifts) do
    for _, d in ipairs(defects) do
      local H = model(s, d, shift)
      for _, call in ipairs({
        { "Eigensystem", function() return Eigensystem(H, { 2, 0, { "11", 1, 1 } }, 1) end },
        { "CreateSpectra", function() return CreateSpectra(H, T1, vacuum, window) end },
        { "CreateFluorescenceYield", function() return CreateFluorescenceYield(H, T1, T2, vacuum, window) end },
        { "H2", function() return CreateResonantSpectra(exact * s, H, T1, T2, vacuum, resonant) end },
        { "H1", function() return CreateResonantSpectra(H, exact * s, T1, T2, vacuum, resonant) end },
      }) do
        print(string.format("<<%%s s=%%g shift=%%g d=%%g", call[1], s, shift, d))
        local ok, message = pcall(call[2])
        print(ok and ">>ok" or (">>" .. tostring(message)))
      end
    end
  end
end
]], "{" .. table.concat(units, ", ") .. "}", "{" .. table.concat(shifts, ", ") .. "}",
  "{" .. table.concat(defects, ", ") .. "}"))
check.eq(status, 0, "the child runs: " .. err)

local function verdict(block)
  if block:find(">>[^\n]*not Hermitian") then return "refused" end
  if block:find("not fully Hermitian", 1, true) then return "warned" end
  if block:find(">>ok", 1, true) then return "accepted" end
  return "failed: " .. block
end
-- The verdicts of a relative defect, at the tolerance Zero and at 1e-4 Zero.
local expect = {
  Zero = { [1e-14] = "accepted", [1e-9] = "warned", [1e-6] = "warned", [1e-3] = "refused" },
  small = { [1e-14] = "accepted", [1e-9] = "refused", [1e-6] = "refused", [1e-3] = "refused" },
}
local tolerance = { Eigensystem = "Zero", CreateSpectra = "Zero", CreateFluorescenceYield = "Zero", H2 = "Zero",
  H1 = "small" }
local seen = 0
for key, block in out:gmatch("<<([^\n]+)\n(.->>[^\n]*)") do
  local name, d = key:match("^(%S+) s=%S+ shift=%S+ d=(%S+)$")
  check.eq(verdict(block), expect[tolerance[name]][tonumber(d)], key)
  seen = seen + 1
end
check.eq(seen, #units * #shifts * #defects * 5, "every call reported")

-- A coefficient that is not a number, or infinite, equals no conjugate: such an H is refused as
-- not Hermitian, not run into states and spectra of NaN reported as success.
do
  local vacuum, T1 = NewWavefunction(2, 0, { { "00", 1 } }), NewOperator(2, 0, { { 0, 1 } })
  local window = { { "Emin", -3 }, { "Emax", 3 }, { "NE", 4 }, { "Gamma", 0.2 } }
  local H = NewOperator(2, 0, { { 0, -1, 0.7 }, { 1, -0, 0.7 }, { 0, -0, 1.3 }, { 1, -1, -1.3 } })
  for name, bad in pairs({ NaN = H * (0 / 0), inf = H + NewOperator(2, 0, { { 0, -0, 1 / 0 } }) }) do
    check.errors(function() return Eigensystem(bad, { 2, 0, { "11", 1, 1 } }, 1) end, "not Hermitian",
      "Eigensystem of an H with a coefficient " .. name)
    check.errors(function() return CreateSpectra(bad, T1, vacuum, window) end, "not Hermitian",
      "CreateSpectra of an H with a coefficient " .. name)
  end
end

check.done()
