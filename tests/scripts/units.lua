-- The tables PhysicalConstants and EnergyUnits.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

check.eq(PhysicalConstants.c.value, 299792458, "speed of light")
check.eq(PhysicalConstants.h.units, "J s", "Planck constant is an action")
check.eq(PhysicalConstants.hbar.units, "J s", "hbar is an action")
check.eq(tostring(PhysicalConstants.c),
  "-- speed of light in vacuum in meter per second\n 2.997924580000000E+08 --[[ m s^-1 ]]--",
  "text of one constant")
check.errors(function() return PhysicalConstants.nothing end,
  "PhysicalConstants does not have the element: nothing", "missing constant")
PhysicalConstants.mine = 1
check.eq(PhysicalConstants.mine, 1, "new keys are allowed")
local all = tostring(PhysicalConstants)
check.truth(all:find("^PhysicalConstants:\n\n%-%- alpha particle mass in kilogram\nmalpha  =  6%.644657230000000E%-27  %-%-%[%[ kg %]%]%-%-\n\n") ~= nil,
  "text of all constants")
check.truth(not all:find("mine", 1, true), "script keys not shown")

-- Values against CODATA 2014 relations, independent of the stored table.
local pc = PhysicalConstants
check.near(pc.hbar.value, pc.h.value / (2 * math.pi), 1e-8, "hbar = h / 2pi")
check.near(pc.alpha.value, pc.e.value ^ 2 / (4 * math.pi * pc.epsilon0.value * pc.hbar.value * pc.c.value), 1e-8, "fine structure")
check.near(pc.a0.value, pc.hbar.value / (pc.me.value * pc.c.value * pc.alpha.value), 1e-8, "Bohr radius")
check.near(pc.muB.value, pc.e.value * pc.hbar.value / (2 * pc.me.value), 1e-8, "Bohr magneton")
check.near(pc.R.value, pc.NA.value * pc.kB.value, 1e-8, "gas constant")

check.eq(EnergyUnits.eV.value, 1, "eV in eV")
check.eq(EnergyUnits.Ha.value, 27.21138601890833, "Hartree in eV")
check.eq(EnergyUnits.Hartree.units, "eV", "units are the base symbol")
check.truth(EnergyUnits.Hartree.description:find(" in units of electron Volt$") ~= nil, "description")
check.near(EnergyUnits.Ryd.value, 13.605693009, 1e-9, "Rydberg in eV")
check.near(EnergyUnits.K.value, 1 / 11604.52, 1e-6, "Kelvin in eV")
check.near(EnergyUnits["cm^-1"].value, 1 / 8065.544005, 1e-8, "wave number in eV")

local old = EnergyUnits
EnergyUnits.Set = "K"
check.near(EnergyUnits.eV.value, 11604.52206, 1e-9, "eV in K")
check.eq(EnergyUnits.Ha.units, "K", "units after setting K")
check.eq(old.eV.value, 1, "old table keeps its values")
EnergyUnits.Set = "Kelvin"
check.near(EnergyUnits.eV.value, 11604.52206, 1e-9, "set by name")
check.errors(function() EnergyUnits.Set = "kelvin" end,
  "EnergyUnits tried to set standard unit: kelvin, but this unit does not excist", "case matters")
check.errors(function() EnergyUnits.foo = 1 end,
  "You can change the standard Units in EnergyUnits by EnergyUnits.Set, no other options are available: foo",
  "assignment other than Set")
check.errors(function() return EnergyUnits.foo end, "EnergyUnits does not have the element: foo", "missing unit")
EnergyUnits.eV = 5
check.eq(EnergyUnits.eV, 5, "existing key replaced without error")
EnergyUnits.Set = "eV"

local table_text = tostring(EnergyUnits)
check.truth(table_text:find("^Conversion table between energy units\n      Joule             Rydberg") ~= nil, "unit table header")
local eVrow = table_text:match("\neV    ([^\n]*)\n")
check.truth(eVrow ~= nil and eVrow:find("1.16045220604E+04 ", 1, true) ~= nil, "eV row holds the Kelvin value")

check.done()
