-- Names kept for scripts that call them: they compute nothing and never fail.
package.path = "./lib/?.lua;" .. package.path
local check = require("check")

check.eq(select("#", PlotDOS(1, 2)), 0, "PlotDOS gives no value")
local a = PlotBands()
check.eq(a, nil, "PlotBands leaves a nil")
check.eq(select("#", PlotFermi("x")), 0, "PlotFermi gives no value")
check.eq(select("#", PlotBandsAndDOS()), 0, "PlotBandsAndDOS gives no value")
check.eq(select("#", Dasok.test(1)), 0, "Dasok.test gives no value")
check.eq(CalculateBands(1, 2), 2, "CalculateBands gives its last argument")
check.eq(CalculateFermi("x"), "x", "CalculateFermi gives its last argument")
check.eq(CalculateBands(), CalculateBands, "without arguments: the function itself")
check.eq(CalculateFermi(), CalculateFermi, "without arguments: the function itself")
check.eq(select("#", CalculateFermi(1, 2, 3)), 1, "one value")

check.done()
