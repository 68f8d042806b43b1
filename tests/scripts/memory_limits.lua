-- The memory decisions read the process limits: under an address-space or a data-size limit the
-- memory the program may use is what the limit leaves, and a refusal says which bound it met.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local mervix = args[1]

-- Runs source in mervix under `ulimit flag kb` (two threads, so that the libraries' pools fit);
-- the standard output and error together.
local function underLimit(flag, kb, source)
  local base = os.tmpname()
  local f = assert(io.open(base .. ".lua", "w"))
  f:write(source)
  f:close()
  os.execute(string.format("ulimit %s %d; OMP_NUM_THREADS=2 exec %q %q > %q 2>&1", flag, kb, mervix,
    base .. ".lua", base .. ".out"))
  local out = check.slurp(base .. ".out")
  os.remove(base .. ".lua"); os.remove(base .. ".out"); os.remove(base)
  return out
end

-- 5000 states of a 200-mode sector need 2.4 GB at the least: within this machine, beyond 1.5 GB.
local states = [[
local H = NewOperator(200, 0, { { 0, -1, 1 }, { 1, -0, 1 } })
print(select(2, pcall(Eigensystem, H, { 200, 0, { string.rep("1", 200), 3, 3 } }, 5000)))
]]
local probe = underLimit("-v", 1500000, 'print("started")')
if probe:find("AddressSanitizer", 1, true) or not probe:find("started", 1, true) then
  -- The sanitizer's shadow memory does not fit under a process limit.
  print("skipped: the program does not start under a process limit here: " .. probe:sub(1, 200))
  check.done()
  return
end
for _, limit in ipairs({ { "-v", "address-space" }, { "-d", "data-size" } }) do
  local out = underLimit(limit[1], 1500000, states)
  local gb, why = out:match("would take [%d.]+ GB, more than the ([%d.]+) GB of memory of this machine ([^\n]*)")
  check.truth(gb ~= nil, limit[2] .. " limit: the states are refused: " .. out)
  if gb then
    check.truth(tonumber(gb) <= 1.536 and tonumber(gb) > 1.0, limit[2] .. " limit: what the limit leaves, " .. gb)
    check.eq(why, "left to this process under its " .. limit[2] .. " limit", limit[2] .. " limit named")
  end
end

check.done()
