-- Photoemission spectrum of a single-orbital Anderson impurity coupled to a bath of three
-- levels, at half filling: the impurity's removal spectrum shows the lower Hubbard band near
-- -U/2 and the weight near the Fermi level that the hybridisation brings.
-- Run: build/mervix examples/anderson_impurity_pes.lua
-- Writes anderson_impurity_pes.dat: electron energy w = E0 - E(N-1), and the spectral
-- weight -Im G / pi of removing an impurity electron of either spin.

-- Modes: impurity up 0, down 1; bath level k up 2k, down 2k+1 (k = 1..3).
local NF = 8
local U = 4.0
local epsd = -U / 2                      -- particle-hole symmetric impurity level
local bath = { -1.0, 0.0, 1.0 }          -- bath energies
local V = { 0.5, 0.4, 0.5 }              -- hybridisation with each bath level

local terms = { { 0, -0, epsd }, { 1, -1, epsd }, { 0, -0, 1, -1, U } }
for k = 1, 3 do
  for s = 0, 1 do
    local b = 2 * k + s
    terms[#terms + 1] = { b, -b, bath[k] }
    terms[#terms + 1] = { s, -b, V[k] }
    terms[#terms + 1] = { b, -s, V[k] }
  end
end
local H = NewOperator(NF, 0, terms)

-- The two lowest eigenstates at four electrons (half filling), lowest first.
local eigen = Eigensystem(H, { NF, 0, { "11111111", 4, 4 } }, 2)
local psi = eigen[1]
local E0, E1 = psi * (H * psi), eigen[2] * (H * eigen[2])
print(string.format("ground-state energy %.6f eV, gap to the next state %.6f eV", E0, E1 - E0))
local nd = psi * (NewOperator("Number", NF, 0, 0) * psi)
print(string.format("impurity occupation per spin %.6f", nd))

-- Removal of an impurity electron, spin up and spin down: G(z) = <psi|c+ 1/(z - H + E0) c|psi>,
-- a pole at E(N-1) - E0 for every final state.
local remove = { NewOperator(NF, 0, { { -0, 1 } }), NewOperator(NF, 0, { { -1, 1 } }) }
local Gamma = 0.1
local spectra = CreateSpectra(H, remove, psi, { { "Emin", -1 }, { "Emax", 6 }, { "NE", 1400 }, { "Gamma", Gamma } })

-- Sum rule: the weight of each spin is its impurity occupation.
for s = 1, 2 do print(string.format("weight spin %d: %.6f", s, spectra.Integral[s])) end

local t = Spectra.ToTable(spectra)
local out = assert(io.open("anderson_impurity_pes.dat", "w"))
out:write("# w = E0 - E(N-1) (eV)   -Im G / pi summed over spin\n")
for k = #t[1], 1, -1 do
  local sum = 0
  for s = 1, 2 do
    local z = t[s][k][2]
    sum = sum - (type(z) == "number" and 0 or z.Im) / math.pi
  end
  out:write(string.format("%12.6f %16.9e\n", -t[1][k][1], sum))
end
out:close()
print("spectrum written to anderson_impurity_pes.dat")
