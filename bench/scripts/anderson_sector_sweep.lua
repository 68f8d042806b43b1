-- Many small solves: the lowest state of every particle-number sector of a 12-spin-orbital
-- Anderson impurity model (a d-like shell of 2 spin-orbitals with interaction U, 10 bath
-- spin-orbitals), sectors 0..12 (largest 924 determinants). Small problems must not pay for
-- threads: compare OMP_NUM_THREADS=1 and 8.
-- Run: OMP_NUM_THREADS=8 build/mervix bench/scripts/anderson_sector_sweep.lua [repeats]
local repeats = tonumber(args and args[1] or "3") or 3
local NF = 12
local U, ed = 4.0, -2.0
local H = ed * (NewOperator("Number", NF, 0, 0) + NewOperator("Number", NF, 1, 1))
  + U * NewOperator("Number", NF, 0, 0) * NewOperator("Number", NF, 1, 1)
for b = 0, 4 do
  local eps, V = -2 + b, 0.5 + 0.1 * b
  for s = 0, 1 do
    local m = 2 + 2 * b + s
    H = H + eps * NewOperator("Number", NF, m, m)
      + V * (NewOperator("Number", NF, s, m) + NewOperator("Number", NF, m, s))
  end
end
local all = string.rep("1", NF)
TimeStart("sweep")
local lowest = {}
for r = 1, repeats do
  for n = 0, NF do
    local psi = Eigensystem(H, { NF, 0, { all, n, n } }, 1)
    lowest[n] = psi * (H * psi)
  end
end
TimeEnd("sweep")
for n = 0, NF do print(string.format("N = %2d  E0 = %.10f", n, lowest[n])) end
TimePrint()
