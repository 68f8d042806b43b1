-- Runs examples/atom_hf_multiplet.lua and checks what it prints: the total energy of the
-- nitrogen atom against its numerical Hartree-Fock limit, and the 2p^3 terms against Hund's
-- rules and the Condon-Shortley energies of p^3.
-- Arguments: the example, the folder for its files, the folder of the check library, mervix.
package.path = args[3] .. "/?.lua;" .. package.path
local check = require("check")
local out, err, status = check.run(args[4], false, args[1], args[2])
check.truth(status == 0, "the example runs to its end: " .. err)

-- Numerical Hartree-Fock limit of N 4S: -54.400934 hartree.
local E = tonumber(out:match("Hartree%-Fock Converged.-ground%-state energy = (%S+)"))
check.near(E, -54.400934, 1e-4, "total energy of N against the Hartree-Fock limit")

local F2 = tonumber(out:match("F2 = (%S+) eV"))
local terms = {}
for name, deg, e80 in out:gmatch("\n(%d%a)%s+(%d+)%s+(%S+)%s+%S+") do
  terms[#terms + 1] = { name = name, deg = tonumber(deg), E = tonumber(e80) }
end
-- Hund's rules: largest S first (4S); of the doublets the larger L (2D) lies lower than 2P.
check.eq(#terms, 3, "p^3 has three terms")
for k, want in ipairs({ { "4S", 4 }, { "2D", 10 }, { "2P", 6 } }) do
  check.eq(terms[k] and terms[k].name, want[1], "term " .. k .. " in Hund's order")
  check.eq(terms[k] and terms[k].deg, want[2], "degeneracy of " .. want[1])
end
-- p^3: E(4S) = 3F0 - 15 F2/25, E(2D) = 3F0 - 6 F2/25, E(2P) = 3F0, with F2 at 80 %.
check.near(terms[2].E, 9 / 25 * 0.8 * F2, 2e-4, "2D - 4S = 9 F2/25")
check.near(terms[3].E, 15 / 25 * 0.8 * F2, 2e-4, "2P - 4S = 15 F2/25")
check.done()
