-- Script code that runs while a script function works: a metamethod run by a field read that drops
-- and collects what the function already holds, finalisers that raise during the function's
-- allocations, the script's own setting of the collector, and a Green's function whose fields
-- answer differently when read again. Each row must give the result of the same call made with
-- plain values (the sanitizer build and memcheck show a read of freed memory or a leak).
package.path = "./lib/?.lua;" .. package.path
local check = require("check")
local ops = require("operators")
local IF = InterpolatingFunction
Verbosity(0)

-- A table whose every field read drops the entries of the given tables, collects, and fills the
-- heap again with look-alikes, before it answers with value.
local function dropping(value, ...)
  local held = { ... }
  local keep = {}
  return setmetatable({}, { __index = function()
    for _, t in ipairs(held) do for k in pairs(t) do t[k] = nil end end
    collectgarbage()
    collectgarbage()
    for i = 1, 20 do keep[i] = NewOperator(4, 0, { { 1, 1 } }) end
    return value
  end })
end
local function copy(t)
  local c = {}
  for k, v in pairs(t) do c[k] = v end
  return c
end

local rows = {}
local function row(what, f) rows[#rows + 1] = { what, f } end

-- CreateSpectra holds T and psi when it reads the "type" of the self energy: the peak stays at the
-- 1 eV of the operator given, not at the 3 eV of an operator made in the freed memory.
row("CreateSpectra, T and psi dropped during the self energy's field read", function()
  local H = NewOperator(2, 0, { { 0, -0, 1.0 }, { 1, -1, 3.0 } })
  local opts = { { "Emin", 0 }, { "Emax", 4 }, { "NE", 4 }, { "Gamma", 0.2 } }
  local function intensities(G)
    local out = {}
    for k, p in ipairs(Spectra.ToTable(G)[1]) do out[k] = -p[2].im end
    return out
  end
  local want = intensities(CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 } }) },
    { NewWavefunction(2, 0, { { "00", 1 } }) }, {}, opts))
  local Tlist, psiList = { NewOperator(2, 0, { { 0, 1 } }) }, { NewWavefunction(2, 0, { { "00", 1 } }) }
  local got = intensities(CreateSpectra(H, Tlist, psiList, dropping(nil, Tlist, psiList), opts))
  check.truth(want[2] > 10 * want[4], "the reference peaks at 1 eV")
  for k = 1, #want do check.near(got[k], want[k], 1e-12, "CreateSpectra: intensity at " .. (k - 1) .. " eV") end
end)

-- NewOperator("Dirac") holds the large and small components when it reads "kappas".
local x, P, Q = {}, {}, {}
for i = 1, 60 do
  x[i] = 20 * ((i - 1) / 59) ^ 2
  P[i] = x[i] * math.exp(-x[i])
  Q[i] = -0.01 * P[i]
end
row("NewOperator(\"Dirac\"), large and small dropped during the read of kappas", function()
  local want = NewOperator("Dirac", 2, 1, { { 0, 1 }, kappas = { -1 } }, { IF.Spline(x, P) }, { IF.Spline(x, Q) })
  local large, small = { IF.Spline(x, P) }, { IF.Spline(x, Q) }
  local indices = dropping({ -1 }, large, small)
  indices[1] = { 0, 1 }
  local got = NewOperator("Dirac", 2, 1, indices, large, small)
  check.truth(ops.same(got, want, 1e-12), "Dirac: the operator of the functions given")
end)

-- Tovrin.RelativisticDipoleOperator holds G and F when it reads "kappas".
local r = { 0, 1, 2, 3, 4 }
local function shells()
  return { IF.Spline(r, { 0, 1, 0.5, 0.2, 0 }), IF.Spline(r, { 0, 0.3, 0.9, 0.4, 0 }) },
    { IF.Spline(r, { 0, 0.1, 0.05, 0.02, 0 }), IF.Spline(r, { 0, 0.03, 0.09, 0.04, 0 }) }
end
row("RelativisticDipoleOperator, G and F dropped during the read of kappas", function()
  local G0, F0 = shells()
  local want = Tovrin.RelativisticDipoleOperator(G0, F0, { -1, -0.5 }, 1, { { 0, 1 }, { 2, 3 }, kappas = { -1, 1 } }, 4)
  local G, F = shells()
  local indices = dropping({ -1, 1 }, G, F)
  indices[1], indices[2] = { 0, 1 }, { 2, 3 }
  local got = Tovrin.RelativisticDipoleOperator(G, F, { -1, -0.5 }, 1, indices, 4)
  check.truth(ops.same(got, want, 1e-12), "RelativisticDipoleOperator: the operator of the functions given")
end)

-- Script code run during a field read may not change or free in place what the running function
-- holds: each attempt, made through a setter, an in-place method, a function that writes into its
-- argument or the finaliser called by hand, is refused with an error naming the running function,
-- the object stays as it was and the function's result is that of a plain call. Once the function
-- has returned, the same changes are allowed again.
local function attempting(tries, answers)
  local refused = {}
  local mt = { __index = function(_, k)
    for what, try in pairs(tries) do
      if refused[what] == nil then refused[what] = select(2, pcall(try)) or "allowed" end
    end
    return answers and answers[k]
  end }
  return mt, refused
end
local function allRefused(refused, tries, by, what)
  for k in pairs(tries) do
    local e = tostring(refused[k])
    check.truth(e:find("is in use by a running call of '" .. by .. "'", 1, true) ~= nil,
      what .. ", " .. k .. ": refused (" .. e .. ")")
  end
end
local spectraOpts = { { "Emin", 0 }, { "Emax", 4 }, { "NE", 4 }, { "Gamma", 0.2 } }
local function spectrumValues(G)
  local out = {}
  for _, s in ipairs(Spectra.ToTable(G)) do
    for _, p in ipairs(s) do out[#out + 1] = string.format("%.15g %.15g", p[2].re, p[2].im) end
  end
  return table.concat(out, " ")
end
local function twoLevels() return NewOperator(2, 0, { { 0, -0, 1.0 }, { 1, -1, 3.0 } }) end

row("CreateSpectra: its operators and states are not changed or freed by the self energy's field read", function()
  local H = twoLevels()
  local T = NewOperator(2, 0, { { 0, 1 }, { 1, 0.5 } })
  local psi = NewWavefunction(2, 0, { { "00", 1 } })
  local want = spectrumValues(CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 }, { 1, 0.5 } }) },
    NewWavefunction(2, 0, { { "00", 1 } }), {}, spectraOpts))
  local tries = {
    ["T.NF ="] = function() T.NF = 30 end,
    ["T.Name ="] = function() T.Name = "changed" end,
    ["T.Restrictions ="] = function() T.Restrictions = { 2, 0, { "11", 0, 1 } } end,
    ["T.Chop"] = function() T.Chop(0.6) end,
    ["T.Transpose"] = function() T.Transpose() end,
    ["OperatorSetTrace(T)"] = function() OperatorSetTrace(T, 1) end,
    ["T.__gc"] = function() getmetatable(T).__gc(T) end,
    ["H.NF ="] = function() H.NF = 3 end,
    ["H.__gc"] = function() getmetatable(H).__gc(H) end,
    ["psi.NF ="] = function() psi.NF = 7 end,
    ["psi.NBitsKey ="] = function() psi.NBitsKey = 3 end,
    ["psi.Normalize"] = function() psi.Normalize() end,
    ["psi.Chop"] = function() psi.Chop() end,
    ["Eigensystem(H, psi)"] = function() Eigensystem(H, psi) end,
    ["psi.__gc"] = function() getmetatable(psi).__gc(psi) end,
  }
  local mt, refused = attempting(tries)
  local got = spectrumValues(CreateSpectra(H, { T }, psi, setmetatable({}, mt), spectraOpts))
  allRefused(refused, tries, "CreateSpectra", "CreateSpectra")
  check.eq(got, want, "CreateSpectra: the spectrum of the operators and state given")
  check.truth(ops.same(T, NewOperator(2, 0, { { 0, 1 }, { 1, 0.5 } }), 0) and T.Name == "Operator",
    "the transition operator is as it was")
  check.truth(T.NF == 2 and H.NF == 2 and psi.NF == 2 and psi.N == 1 and psi.NBitsKey ~= 3,
    "the mode counts and the state are as they were")
  -- The call has ended: the same changes go through.
  T.Chop(0.6)
  psi.NF = 3
  check.truth(T.N[1] == 1 and psi.NF == 3, "changes are allowed once the call has returned")
  getmetatable(T).__gc(T)
  check.errors(function() return T.NF end, "holds no term tables", "the finaliser frees once the call has returned")
end)

row("CreateSpectra: a spectrum given as self energy is not changed or freed by a later field read", function()
  local H = twoLevels()
  local S = CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 } }) }, NewWavefunction(2, 0, { { "00", 1 } }), spectraOpts)
  S.Name = "given"
  local before = spectrumValues(S)
  local tries = {
    ["S.Name ="] = function() S.Name = "changed" end,
    ["S.Broaden"] = function() S.Broaden(0.1, 0.1) end,
    ["S.Shift"] = function() S.Shift(1) end,
    ["S.MultiplyByEnergy"] = function() S.MultiplyByEnergy() end,
    ["S.__gc"] = function() getmetatable(S).__gc(S) end,
  }
  local mt, refused = attempting(tries, { type = "Tri", mu = 0 })
  local chain = setmetatable({ { 0.5, 1 }, { 0.7 } }, mt)
  local want = spectrumValues(CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 } }) },
    NewWavefunction(2, 0, { { "00", 1 } }), spectraOpts))
  local got = spectrumValues(CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 } }) },
    NewWavefunction(2, 0, { { "00", 1 } }), { S, chain }, spectraOpts))
  allRefused(refused, tries, "CreateSpectra", "CreateSpectra, self energy")
  check.eq(got, want, "CreateSpectra with self energies: the spectrum of a plain call")
  check.eq(spectrumValues(S), before, "the spectrum given is as it was")
  check.eq(S.Name, "given", "its name is as it was")
end)

row("NewOperator(\"Dirac\"): the functions of its lists are not finalised during the read of kappas", function()
  local large, small = { IF.Spline(x, P) }, { IF.Spline(x, Q) }
  local tries = {
    ["large.__gc"] = function() getmetatable(large[1]).__gc(large[1]) end,
    ["small.__gc"] = function() getmetatable(small[1]).__gc(small[1]) end,
  }
  local mt, refused = attempting(tries, { kappas = { -1 } })
  local indices = setmetatable({ { 0, 1 } }, mt)
  local want = NewOperator("Dirac", 2, 1, { { 0, 1 }, kappas = { -1 } }, { IF.Spline(x, P) }, { IF.Spline(x, Q) })
  local got = NewOperator("Dirac", 2, 1, indices, large, small)
  allRefused(refused, tries, "NewOperator", "Dirac")
  check.truth(ops.same(got, want, 1e-12), "Dirac: the operator of the functions given")
  check.near(large[1](1.0), IF.Spline(x, P)(1.0), 1e-15, "the large component is as it was")
end)

row("ResponseFunction +: a userdata operand's poles are not changed in place by the other's field read", function()
  local function many() return { { 0.1, -2, -1, 0.5, 1, 2.5 }, { 0.1, 0.2, 0.3, 0.25, 0.15 }, type = "ListOfPoles", mu = 0 } end
  local function flat(t, out)
    out = out or {}
    for _, v in ipairs(t) do
      if type(v) == "table" then flat(v, out) else out[#out + 1] = string.format("%.15g", v) end
    end
    return table.concat(out, " ")
  end
  local G = ToUserdata(setmetatable(many(), ResponseFunctionMeta))
  local tries = {
    ["ReducePoles(G)"] = function() ReducePoles(G, 2) end,
    ["PlaceOnMesh(G)"] = function() PlaceOnMesh(G, { -3, 0, 3 }) end,
    ["G.__gc"] = function() getmetatable(G).__gc(G) end,
  }
  local mt, refused = attempting(tries, { type = "ListOfPoles", mu = 0 })
  local want = flat(ToUserdata(setmetatable(many(), ResponseFunctionMeta))
    + { { 0.1, -1, 1 }, { 0.5, 0.5 }, type = "ListOfPoles", mu = 0 })
  local got = flat(G + setmetatable({ { 0.1, -1, 1 }, { 0.5, 0.5 } }, mt))
  allRefused(refused, tries, "__add", "ResponseFunction +")
  check.eq(got, want, "the sum of the poles given")
  check.eq(#ToTable(G)[2], 5, "the userdata's poles are as they were")
end)

-- An option text ("file") is held while the self energy is read: the chain goes to the file
-- named, also when the option list is emptied meanwhile.
row("CreateSpectra, the file option dropped during the self energy's field read", function()
  local H = NewOperator(2, 0, { { 0, -0, 1.0 }, { 1, -1, 3.0 } })
  -- A long text, made anew (not shared with path) for the option.
  local base, suffix = os.tmpname(), string.rep("x", 50)
  local path = base .. suffix
  -- The chain goes to the file on the Lanczos route.
  local opts = { { "Emin", 0 }, { "Emax", 4 }, { "NE", 4 }, { "DenseBorder", 0 }, { "NTri", 4 },
    { "file", base .. suffix } }
  local given = copy(opts)
  CreateSpectra(H, { NewOperator(2, 0, { { 0, 1 } }) }, { NewWavefunction(2, 0, { { "00", 1 } }) },
    dropping(nil, opts[6], opts), given)
  local f = io.open(path)
  check.truth(f ~= nil, "the chain is written to the file named")
  if f then f:close() end
  os.remove(path)
end)

-- A chain of finalisers that raise, pending while each function allocates: none runs inside the
-- function (where its error would jump over the function's C++ objects); one may end the call
-- after its work, and the result of a call that returns is that of a plain call.
local function traps(n)
  collectgarbage("stop")
  local function trap(k)
    if k > 0 then setmetatable({}, { __gc = function() trap(k - 1); error("gc trap", 0) end }) end
  end
  for _ = 1, n do trap(3) end
  collectgarbage("restart")
  -- Until the first one has raised: the others are then due at the next step of the collector.
  repeat until not pcall(collectgarbage, "step")
end
local function drain() repeat until pcall(collectgarbage) end
local orca = "../data/orca/molecule.out"
local H4 = NewOperator("Number", 4, 0, 0) + 2 * NewOperator("Number", 4, 1, 1)
  + NewOperator(4, 0, { { 0, -1, 0.3 }, { 1, -0, 0.3 }, { 1, -2, 0.7 }, { 2, -1, 0.7 } })
local basis = NewWavefunction(4, 0, { { "1100", 1 }, { "1010", 2 }, { "0110", 3 }, { "1001", 4 }, { "0101", 5 }, { "0011", 6 } })
local start = NewWavefunction(4, 0, { { "1100", 1 } })
local T4 = NewOperator(4, 0, { { 0, -0, 1 }, { 2, -1, 0.5 } })
local M4 = Tovrin.OperatorToCSRMatrix(H4, basis)
local chained = {
  { "Dasok.FileReadOrca", function() return Dasok.FileReadOrca(orca) end,
    function(m) return m.NBasis .. " " .. table.concat(m.BasisOrbitalNames, " ") end },
  { "CreateAtomicIndicesList", function() return CreateAtomicIndicesList({ "3d", "2p" }) end,
    function(l) return #l .. " " .. table.concat(l[1], ",") end },
  { "Tovrin.CSRTridiagonalize", function() return Tovrin.CSRTridiagonalize(M4, start, T4, 4, basis) end,
    function(c) return string.format("%.12f %.12f", c[1][1][1][1], c[1][2][1][1]) end },
  { "OperatorToMatrix", function() return OperatorToMatrix(H4) end,
    function(m) return string.format("%.12f %.12f", m[1][1], m[2][3]) end },
  { "Tovrin.AtomicHartreeFock", function()
      return select(2, Tovrin.AtomicHartreeFock("He", { { "nscmax", 1 }, { "grid_r", 12 } }))
    end, function(e) return string.format("%d %.8f", #e[1], e[1][1]) end },
}
for _, c in ipairs(chained) do
  row(c[1] .. " with raising finalisers pending", function()
    local function attempt() return c[3](c[2]()) end
    local want = attempt()
    local got, foreign
    -- Nothing in the loop allocates outside the protected call.
    traps(10)
    for _ = 1, 400 do
      local ok, result = pcall(attempt)
      if ok then
        got = result
        break
      end
      if type(result) ~= "string" or not result:find("gc trap", 1, true) then
        foreign = result
        break
      end
    end
    drain()
    check.eq(foreign, nil, c[1] .. ": every refusal is a finaliser's")
    check.eq(got, want, c[1] .. ": the result of a plain call")
  end)
end

-- The script's own setting of the collector holds while functions run: a stopped collector stays
-- stopped (Eigensystem's and CreateSpectra's collections do not run), a restart made by a
-- metamethod during the call stands after it.
row("collectgarbage(\"stop\") holds across the functions' calls", function()
  local finalised = false
  collectgarbage("stop")
  setmetatable({}, { __gc = function() finalised = true end })
  local H = NewOperator(2, 0, { { 0, -0, 1.0 }, { 1, -1, 3.0 } })
  local psi = NewWavefunction(2, 0, { { "10", 1 } })
  Eigensystem(H, psi)
  CreateSpectra(H, { NewOperator(2, 0, { { 1, 1 } }) }, { psi }, { { "NE", 4 } })
  check.eq(collectgarbage("isrunning"), false, "still stopped")
  check.eq(finalised, false, "nothing collected while stopped")
  local restarting = setmetatable({}, { __index = function() collectgarbage("restart") end })
  CreateSpectra(H, { NewOperator(2, 0, { { 1, 1 } }) }, { psi }, restarting, { { "NE", 4 } })
  check.eq(collectgarbage("isrunning"), true, "restarted by the metamethod")
  local stopping = setmetatable({}, { __index = function() collectgarbage("stop") end })
  CreateSpectra(H, { NewOperator(2, 0, { { 1, 1 } }) }, { psi }, stopping, { { "NE", 4 } })
  check.eq(collectgarbage("isrunning"), false, "stopped by the metamethod")
  collectgarbage("restart")
  collectgarbage()
  check.eq(finalised, true, "collected once restarted")
end)

-- A call refused for an argument, or for what a metamethod it runs raises, ends with the
-- collector given back to the script at once.
row("refused calls give the collector back", function()
  local dir = os.tmpname() .. ".d"
  os.remove(dir)
  os.execute("mkdir " .. dir)
  local refusals = {
    { function() return Orthonormalize(5) end, "bad argument #1 to 'Orthonormalize' (table expected, got number)" },
    { function() return Osk.ReadWavefunction({}) end, "string expected, got table" },
    { function()
        setmetatable(_G, { __index = function(_, k) error("undeclared " .. k, 0) end })
        local ok, e = pcall(io.put, dir, "notDefinedAnywhere")
        setmetatable(_G, nil)
        error(e, 0)
      end, "undeclared notDefinedAnywhere" },
  }
  for _, c in ipairs(refusals) do
    check.errors(c[1], c[2], c[2])
    check.eq(collectgarbage("isrunning"), true, "running again after: " .. c[2])
  end
  os.execute("rm -rf " .. dir)
end)

-- A loop of calls whose results are dropped at once: what the calls allocate is paid to the
-- collector, so the heap does not grow with the number of calls.
row("results of many calls are collected", function()
  local terms = { { 0, 1 } }
  collectgarbage()
  local before = collectgarbage("count")
  for _ = 1, 100000 do local _ = NewOperator(2, 0, terms) end
  check.truth(collectgarbage("count") - before < 4096, "the heap stays within 4 MB of where it was")
end)

-- Each named field of a Green's function is read once: the value checked is the value used.
row("a natural-impurity-orbital form whose fields answer differently when read again", function()
  local function chain(levels)
    return levels and { { 0.5, 1, 2 }, { 0.7, 0.3 }, type = "Tri", mu = 0 } or { { 0.5 }, {}, type = "Tri", mu = 0 }
  end
  local reads = {}
  local G = setmetatable({ { 0.1, 0.6 }, type = "NaturalImpurityOrbital", mu = 0 }, { __index = function(_, k)
    reads[k] = (reads[k] or 0) + 1
    if k == "val" or k == "con" then return chain(reads[k] == 1) end
  end })
  local plain = { { 0.1, 0.6 }, val = chain(true), con = chain(true), type = "NaturalImpurityOrbital", mu = 0 }
  local got, want = ToUserdata(G)(-1, 0.1), ToUserdata(plain)(-1, 0.1)
  check.truth(type(got) == "userdata" and type(want) == "userdata", "complex values")
  check.eq(reads.val, 1, "val read once")
  check.eq(reads.con, 1, "con read once")
  check.near(got.re, want.re, 1e-14, "the form of the values read: real part")
  check.near(got.im, want.im, 1e-14, "the form of the values read: imaginary part")
  check.errors(function() return ToUserdata({ { 0.1, 0.6 }, val = chain(false), con = chain(true),
    type = "NaturalImpurityOrbital", mu = 0 }) end, "the chain val needs at least one level",
    "a chain of the constant part alone given directly")
end)

for _, r in ipairs(rows) do
  local ok, e = pcall(r[2])
  check.truth(ok, r[1] .. (ok and "" or ": " .. tostring(e)))
end
check.done()
