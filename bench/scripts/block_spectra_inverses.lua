-- Many small inverses: Tensor spectra of a 12-site ring with one electron and three channels on
-- the block-chain route, so that every grid point evaluates the chain through a 3 x 3 complex
-- inverse per level (about 800,000 of them at the default 200,000 points).
-- Run: build/mervix bench/scripts/block_spectra_inverses.lua [points]
Verbosity(0)
local NF, terms = 12, {}
for i = 0, NF - 1 do
  local j = (i + 1) % NF
  terms[#terms + 1] = { i, -i, 0.3 * math.sin(1.7 * i) }
  terms[#terms + 1] = { i, -j, -1 }
  terms[#terms + 1] = { j, -i, -1 }
end
local H = NewOperator(NF, 0, terms)
local psi = NewWavefunction(NF, 0, { { string.rep("0", NF), 1 } })
local T = { NewOperator(NF, 0, { { 0, 1 } }), NewOperator(NF, 0, { { 4, 1 } }),
  NewOperator(NF, 0, { { 8, 1 }, { 9, 0.5 } }) }
TimeStart("block spectra")
local G = CreateSpectra(H, T, psi, { { "Emin", -3 }, { "Emax", 3 }, { "NE", tonumber(args and args[1] or "200000") },
  { "Gamma", 0.1 }, { "Tensor", true }, { "DenseBorder", 0 }, { "NTri", 10 } })
TimeEnd("block spectra")
TimePrint()
print(G.N)
