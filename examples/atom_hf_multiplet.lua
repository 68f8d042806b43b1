-- From an atom to its multiplet: a Hartree-Fock calculation of the nitrogen atom gives the 2p
-- radial function; its Slater integrals, scaled to 80 %, give the terms of the 2p^3
-- configuration, 4S below 2D below 2P as Hund's rules say.
--
-- Why nitrogen and not a 3d ion: the atom table of the Hartree-Fock solver runs from H to Ca,
-- where no 3d shell is occupied, and it computes the ground configurations of neutral atoms
-- only. A 3d radial function taken from such an atom would be an empty (virtual) orbital that
-- feels a neutral atom and is not bound, with no relation to the compact 3d shell of a
-- transition-metal ion. The physically sound use of the solver is the open shell it does
-- compute self-consistently: the 2p shell of nitrogen, whose multiplet is built here exactly as
-- that of a 3d^n ion would be (radial function -> F^k -> reduced F^k -> Coulomb operator on the
-- shell -> terms). Hartree-Fock overestimates the F^k of a free atom (it lacks the correlation
-- that screens them), hence the reduction; in solids the same reduction to about 80 % is usual.
-- Run: build/mervix examples/atom_hf_multiplet.lua [folder]
-- Writes into the folder (default: the current one) atom_hf_multiplet.dat (one row per term: 2S+1,
-- L, degeneracy, energy with 80 % and with 100 % of F2, in eV above the ground term) and the
-- level diagram atom_hf_multiplet.eps.

local lib = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./") .. "lib/plot.lua")
local dir = lib.outdir()
local Hartree = 27.211386245988           -- eV

-- Restricted Hartree-Fock of N 1s^2 2s^2 2p^3 (4S) on B-splines; a knot step of at most
-- 1/7 bohr (Grid_hMax over Z) out to 80/7 bohr keeps it within 2e-5 hartree of the converged
-- grid while the calculation takes a second or two.
local orbitals, energies = Tovrin.AtomicHartreeFock("N", { { "Grid_hMax", 1.0 }, { "Grid_R", 80 } })
local F = GetSlaterIntegrals({ "2p" }, { orbitals[2][1] })["2p 2p 2p 2p"]
local F0, F2 = F[0] * Hartree, F[2] * Hartree
print(string.format("Hartree-Fock 2p: F0 = %.4f eV, F2 = %.4f eV", F0, F2))

-- The six 2p spin-orbitals: spin up on even, spin down on odd modes.
local NF, up, dn = 6, { 0, 2, 4 }, { 1, 3, 5 }
local S2, L2 = NewOperator("Ssqr", NF, up, dn), NewOperator("Lsqr", NF, up, dn)
local letters = { [0] = "S", "P", "D", "F" }

-- All 20 states of 2p^3, grouped into terms by energy; S and L from <S^2> and <L^2>.
local function terms(scale)
  local H = NewOperator("U", NF, up, dn, { F0, scale * F2 })
  local psi = Eigensystem(H, { NF, 0, { "111111", 3, 3 } }, 20)
  local list = {}
  for _, v in ipairs(psi) do
    local E = v * (H * v)
    local last = list[#list]
    if last and math.abs(E - last.E) < 1e-6 then
      last.deg = last.deg + 1
    else
      local s2, l2 = v * (S2 * v), v * (L2 * v)
      local S = (math.sqrt(1 + 4 * s2) - 1) / 2
      local L = math.floor((math.sqrt(1 + 4 * l2) - 1) / 2 + 0.5)
      list[#list + 1] = { E = E, deg = 1, mult = math.floor(2 * S + 1.5), L = L }
    end
  end
  for _, t in ipairs(list) do t.rel = t.E - list[1].E end
  return list
end
local reduced, full = terms(0.8), terms(1.0)

local rows = {}
print("term  degeneracy   E (eV), F2 at 80 %   at 100 %")
for k, t in ipairs(reduced) do
  t.name = t.mult .. letters[t.L]
  print(string.format("%-4s  %6d       %10.4f     %10.4f", t.name, t.deg, t.rel, full[k].rel))
  rows[k] = { t.mult, t.L, t.deg, t.rel, full[k].rel }
end
print("(observed in atomic nitrogen: 2D at 2.38 eV, 2P at 3.58 eV above 4S)")
lib.writeTable(dir .. "atom_hf_multiplet.dat", { "N 2p^3 terms from Hartree-Fock Slater integrals",
  "2S+1   L   degeneracy   E (eV), F2 at 80 %   E (eV), F2 at 100 %" }, rows)

-- Level diagram: the terms with the full and with the reduced F2, side by side.
local top = full[#full].rel
local fig = lib.figure({ xmin = 0, xmax = 4, ymin = -0.3, ymax = 1.15 * top, xticks = false,
  title = "N 2p3 terms from Hartree-Fock", ylabel = "E  eV", width = 360 })
for c, set in ipairs({ { full, "F2 100 %" }, { reduced, "F2 80 %" } }) do
  local x0 = 2 * c - 1.7
  for _, t in ipairs(set[1]) do
    fig:curve({ x0, x0 + 1.4 }, { t.rel, t.rel }, { 30, 60, 200 }, 2)
  end
  for k, t in ipairs(set[1]) do
    fig:text(reduced[k].name, x0 + 1.45, t.rel - 0.05, 11)
  end
  fig:xlabelAt(set[2], x0 + 0.7)
end
fig:save(dir .. "atom_hf_multiplet.eps")
print("written: atom_hf_multiplet.dat and atom_hf_multiplet.eps in " .. dir)

-- The solver prints the atom's total energy on its line "Hartree-Fock Converged ...".
return { terms = reduced, F2 = F2 }
