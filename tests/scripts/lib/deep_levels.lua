-- A sector whose ground state sits on few determinants: of NF modes the NE lowest at -5 and the
-- others at +5, weak hops of 0.1 between NF random pairs of modes and density terms of 0.5 between
-- NF more (a mode may be left without a hop, so the sector falls into blocks). The ground state is
-- the deep levels filled, dressed by a few hops. The pairs come from the model's own generator
-- (Park and Miller), so that H does not depend on the program's.
local M = {}

-- H and the restriction of its sector of NE electrons.
function M.model(NF, NE)
  local state = 20240611
  local function uniform()
    state = (state * 16807) % 2147483647
    return state / 2147483647
  end
  local function mode() return math.floor(uniform() * NF) % NF end
  local terms = {}
  for i = 0, NF - 1 do terms[#terms + 1] = { i, -i, i < NE and -5 or 5 } end
  for _ = 1, NF do
    local i, j = mode(), mode()
    if i ~= j then
      terms[#terms + 1] = { i, -j, 0.1 }
      terms[#terms + 1] = { j, -i, 0.1 }
    end
  end
  for _ = 1, NF do
    local i, j = mode(), mode()
    if i ~= j then terms[#terms + 1] = { i, -i, j, -j, 0.5 } end
  end
  return NewOperator(NF, 0, terms), { NF, 0, { string.rep("1", NF), NE, NE } }
end

return M
