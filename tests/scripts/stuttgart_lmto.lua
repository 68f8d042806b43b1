-- The LMTO file readers and the tight-binding model made from them, with their errors.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

local function write(name, text)
  local path = os.tmpname() .. name
  local f = assert(io.open(path, "w"))
  f:write(text)
  f:close()
  return path
end

local ctrlPath = write("ctrl", [[
HEADER cubic
STRUC ALAT=4 PLAT=1 0 0 0 1 0 0 0 1
CLASS ATOM=A Z=1 LMX=0 CONF=1 2 3 4 IDXDN=1
SITE ATOM=A POS=0 0 0
]])
local hamrText = ""
for _, v in ipairs({ { 0, 0, 0, 0.5 }, { 1, 0, 0, -1 }, { -1, 0, 0, -1 } }) do
  hamrText = hamrText .. string.format("INT\nx A 1 x A 1\nD 1.0 T r a %d %d %d\nV : %d %d %d\nskip\ns\ns %g\n\n",
    v[1], v[2], v[3], v[1], v[2], v[3], v[4])
end
local hamrPath = write("hamr", hamrText)

local ctrl = FileReadStuttgartCTRL(ctrlPath)
local hamr = FileReadStuttgartHAMR(hamrPath)
check.eq(type(ctrl), "userdata", "CTRL object")
local tb = TightBindingDefFromStuttgartCTRLHAMR(ctrl, hamr)
check.eq(getmetatable(tb), debug.getregistry()["TightBinding_Type"], "a TightBinding object")

check.errors(function() FileReadStuttgartCTRL() end,
  "Error in FileReadStuttgartCTRL(arg).\n The argument should be the file name.", "CTRL argument count")
check.errors(function() FileReadStuttgartHAMR("a", "b") end,
  "Error in FileReadStuttgartHAMR(arg).\n The argument should be the file name.", "HAMR argument count")
check.errors(function() FileReadStuttgartCTRL({}) end, "bad argument #1", "CTRL path type")
check.errors(function() TightBindingDefFromStuttgartCTRLHAMR(ctrl) end,
  "Error in TightBindingDefFromStuttgartCTRLHAMR(arg).\nIt takes two arguments (CTRL and HAMR).", "two arguments")
check.errors(function() TightBindingDefFromStuttgartCTRLHAMR(hamr, ctrl) end, "StuttgartCTRL_Type", "argument types")

local badPath = write("bad", "INT\nx A 1 x A 2\nD 1.0 T r a 0 0 0\nV : 0 0 0\nskip\ns\ns 1\n\n")
local bad = FileReadStuttgartHAMR(badPath)
check.errors(function() TightBindingDefFromStuttgartCTRLHAMR(ctrl, bad) end,
  "block of line 1 (sites 1 and 2)", "a block naming a site the CTRL file lacks")

-- A file that does not open still gives an object.
check.eq(type(FileReadStuttgartHAMR(hamrPath .. ".missing")), "userdata", "missing file")
ctrl, hamr, bad = nil, nil, nil
collectgarbage()
os.remove(ctrlPath)
os.remove(hamrPath)
os.remove(badPath)
check.done()
