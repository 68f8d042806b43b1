-- Many small solves: the lowest state of every particle-number sector of an Anderson impurity
-- model (one orbital, 2 spin-orbitals with interaction U) with 5 and then 6 spin-degenerate bath
-- levels: 12 and 14 spin-orbitals, 28 sectors of at most 3,432 determinants. Small problems must
-- not pay for threads: compare OMP_NUM_THREADS=1 and 8.
-- Run: OMP_NUM_THREADS=8 build/mervix bench/scripts/anderson_sector_sweep.lua [repeats] [baths]
-- With a second argument only that number of bath levels is swept.
local repeats = tonumber(args and args[1] or "1") or 1
local onlyBaths = tonumber(args and args[2] or "")
local U, ed = 4.0, -2.0

local function Hamiltonian(baths)
  local NF = 2 + 2 * baths
  local H = ed * (NewOperator("Number", NF, 0, 0) + NewOperator("Number", NF, 1, 1))
    + U * NewOperator("Number", NF, 0, 0) * NewOperator("Number", NF, 1, 1)
  for b = 0, baths - 1 do
    local eps, V = -2 + b * 4 / (baths - 1), 0.5 + 0.1 * b
    for s = 0, 1 do
      local m = 2 + 2 * b + s
      H = H + eps * NewOperator("Number", NF, m, m)
        + V * (NewOperator("Number", NF, s, m) + NewOperator("Number", NF, m, s))
    end
  end
  return H, NF
end

local lowest = {}
TimeStart("sweep")
for baths = 5, 6 do
  if onlyBaths == nil or onlyBaths == baths then
    local H, NF = Hamiltonian(baths)
    local all = string.rep("1", NF)
    lowest[baths] = {}
    for r = 1, repeats do
      for n = 0, NF do
        local psi = Eigensystem(H, { NF, 0, { all, n, n } }, 1)
        lowest[baths][n] = psi * (H * psi)
      end
    end
  end
end
TimeEnd("sweep")
for baths = 5, 6 do
  if lowest[baths] then
    for n = 0, 2 + 2 * baths do
      print(string.format("baths = %d  N = %2d  E0 = %.10f", baths, n, lowest[baths][n]))
    end
  end
end
TimePrint()
