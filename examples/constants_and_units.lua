-- Energy scales of a 3d transition-metal ion, converted between the units physicists use.
-- Run: build/mervix examples/constants_and_units.lua

-- Typical parameters in eV: a crystal-field splitting, a 3d spin-orbit constant and a
-- Zeeman energy per Tesla.
local tenDq = 1.1
local zeta3d = 0.083
local zeeman = 2 * PhysicalConstants.muB.value / PhysicalConstants.e.value

print(string.format("10Dq        = %8.4f eV = %9.1f cm^-1 = %8.1f K", tenDq,
  tenDq / EnergyUnits["cm^-1"].value, tenDq / EnergyUnits.K.value))
print(string.format("zeta(3d)    = %8.4f eV = %9.1f cm^-1 = %8.1f K", zeta3d,
  zeta3d / EnergyUnits["cm^-1"].value, zeta3d / EnergyUnits.K.value))
print(string.format("2 muB * 1 T = %8.6f eV = %9.4f cm^-1 = %8.4f K", zeeman,
  zeeman / EnergyUnits["cm^-1"].value, zeeman / EnergyUnits.K.value))

-- The same numbers with Kelvin as the base unit.
EnergyUnits.Set = "K"
print(string.format("1 eV = %.3f K, 1 Ha = %.1f K", EnergyUnits.eV.value, EnergyUnits.Ha.value))
print(EnergyUnits)
