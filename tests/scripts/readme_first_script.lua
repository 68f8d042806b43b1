-- The first script of README.md runs as printed there and its numbers are the dimer's exact ones.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local f = assert(io.open("../../README.md", "r"))
local readme = f:read("*a")
f:close()
local source = readme:match("## A first script.-```lua\n(.-)```")
check.truth(source ~= nil, "README holds the first script")

-- Its table goes to a temporary file instead of the current folder; its printout is kept.
local table_ = os.tmpname()
local replaced
source, replaced = source:gsub('"pes%.dat"', string.format("%q", table_))
check.eq(replaced, 1, "the script names its table once")
local printed = {}
local env = setmetatable({ print = function(...) printed[#printed + 1] = table.concat({ ... }, " ") end },
  { __index = _G })
assert(load(source, "README first script", "t", env))()

local t, U = 1.0, 4.0
local E0 = tonumber(printed[1]:match("E0 = (%S+),"))
check.near(E0, U / 2 - math.sqrt(U ^ 2 / 4 + 4 * t ^ 2), 1e-6, "ground-state energy of the dimer")
local weight, occupation = printed[2]:match("weight (%S+) = <n%(site 1, up%)> = (%S+)")
check.near(tonumber(weight), 0.5, 1e-10, "removal weight")
check.near(tonumber(occupation), 0.5, 1e-10, "occupation of the removed spin-orbital")
local text = assert(io.open(table_, "r")):read("*a")
check.truth(text:find("#Spectra: 1", 1, true) ~= nil, "the table is written")
os.remove(table_)
check.done()
