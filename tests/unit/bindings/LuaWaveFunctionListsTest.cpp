// Orthonormalize, Expand, ExpandToBasis, EvolveToGroundstate, Osk.ReadWavefunction,
// Dasok.TensorProduct and Tovrin.BasisChange from a script, checked against overlaps, sums,
// analytic energies and the product rule of scalar products.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <string>

#include "ScriptState.h"
#include "TestSupport.h"
#include "bindings/LuaWavefunction.h"
#include "wavefunction/WaveFunctionFiles.h"

namespace {

// The base class supplies the interpreter; this one adds script helpers that the tests below
// share.
class WaveFunctionLists : public ScriptState {
 protected:
  // The helpers are globals, since locals would vanish with this chunk. re takes a number or a
  // Complex, because a scalar product comes back as either. distance is the norm of a - b, and
  // orthonormal compares each pair of the list with 1 or 0. A failed ASSERT in SetUp keeps the
  // test body from running, so no test starts without its helpers.
  void SetUp() override {
    ScriptState::SetUp();
    ASSERT_EQ(Run(R"lua(
      function re(z) if type(z) == "number" then return z end return Complex.Re(z) end
      function distance(a, b) local d = a - b return math.sqrt(re(d * d)) end
      function orthonormal(list, tol)
        for i = 1, #list do
          for j = 1, #list do
            local want = i == j and 1 or 0
            local z = list[i] * list[j]
            near(re(z), want, tol, "Braket " .. i .. "," .. j)
            if type(z) ~= "number" then near(Complex.Im(z), 0, tol, "Im Braket") end
          end
        end
      end
      function NW(nf, dets) return NewWavefunction(nf, 0, dets) end
    )lua"),
              "");
  }
};

// Covers both methods on states and on plain matrices, including the removal of dependent inputs,
// the Row and Column order and the rule that arguments are not modified.
TEST_F(WaveFunctionLists, OrthonormalizeStatesAndMatrices) {
  // Gram-Schmidt on the rows (1, 1) and (1, 0) keeps the first direction; the second becomes (1,
  // 0) - (1, 1)/2 = (0.5, -0.5) before normalising. By columns, (3, 4) gives (0.6, 0.8) and (1, 0)
  // - 0.6 (0.6, 0.8) = (0.64, -0.48) gives (0.8, -0.6). For Lowdin the overlap is s = 0.6, so u =
  // 1/sqrt(1.6) and v = 1/sqrt(0.4). The output order is not assumed: the smaller of two distances
  // is taken for each expected state.
  EXPECT_EQ(Run(R"lua(
    local a = NW(4, {{"1100", 1}, {"1010", 2}})
    assert(#Orthonormalize({a, 2 * a}) == 1, "dependent states give one")
    assert(#Orthonormalize({a, 2 * a}, {{"Method", "GramSchmidt"}}) == 1, "GramSchmidt too")
    assert(#Orthonormalize({a, 2 * a}, {{"ReduceDimension", false}}) == 2, "no reduction keeps the count")
    local r2 = 1 / math.sqrt(2)
    local G = Orthonormalize({{1, 1}, {1, 0}}, {{"Method", "GramSchmidt"}})
    near(G[1][1], r2, 1e-14) near(G[1][2], r2, 1e-14) near(G[2][1], r2, 1e-14) near(G[2][2], -r2, 1e-14)
    local C = Orthonormalize({{3, 1}, {4, 0}}, {{"Order", "Column"}, {"Method", "GramSchmidt"}})
    near(C[1][1], 0.6, 1e-14) near(C[2][1], 0.8, 1e-14) near(C[1][2], 0.8, 1e-14) near(C[2][2], -0.6, 1e-14)
    local D = Orthonormalize({{1, 2}, {2, 4}, {0, 1}})
    assert(#D == 2, "a dependent row is removed")
    near(D[1][1] * D[2][1] + D[1][2] * D[2][2], 0, 1e-14, "Lowdin rows orthogonal")
    -- Lowdin: x_i = sum_c (S^-1/2)_ci in_c, with S = [[1, s], [s, 1]] for normalised inputs.
    local p = NW(4, {{"1100", 1}})
    local q = NW(4, {{"1100", 0.6}, {"0011", 0.8}})
    local s = p * q
    local u, v = 1 / math.sqrt(1 + s), 1 / math.sqrt(1 - s)
    local x1, x2 = ((u + v) / 2) * p + ((u - v) / 2) * q, ((u - v) / 2) * p + ((u + v) / 2) * q
    local L = Orthonormalize({p, q})
    assert(#L == 2, "two states")
    orthonormal(L, 1e-13)
    local d1 = math.min(distance(L[1], x1), distance(L[2], x1))
    local d2 = math.min(distance(L[1], x2), distance(L[2], x2))
    near(d1, 0, 1e-13, "first Lowdin state") near(d2, 0, 1e-13, "second Lowdin state")
    assert(p * p == 1 and not p.Complex, "argument unchanged")
    -- Mixed kinds are combined as complex; the real argument stays real.
    local c = NW(4, {{"0011", Complex.New(0, 1)}, {"1100", 1}})
    orthonormal(Orthonormalize({p, c}), 1e-13)
    orthonormal(Orthonormalize({p, c}, {{"Method", "GramSchmidt"}}), 1e-13)
    assert(not p.Complex, "real argument stays real")
  )lua"),
            "");
  // Each entry is a script and a part of the expected message, joined by a bar. The scripts
  // themselves must not contain a bar, because the first one found is the separator.
  for (const char* bad : {
           "Orthonormalize({NW(4, {})}, {{'Method', 'QR'}})|should either be \"Lowdin\" (standard) or "
           "\"GramSchmidt\" and not\"QR\"",
           "Orthonormalize({{1}}, {{'Order', 'Diagonal'}})|and not\"Diagonal\"",
           "Orthonormalize({}, {})|First argument of Orthogonalize should either be",
           "Orthonormalize({1, 2})|First argument of Orthogonalize should either be",
           "Orthonormalize({{1}}, 3)|Second argument of Orthogonalize is optional",
           "Orthonormalize({{1}}, {}, 3)|Orthogonalize called with 3 arguments. One or Two expected",
       }) {
    const std::string s(bad);
    const size_t bar = s.find('|');
    // The call is wrapped in a function so that expectError can run it and catch the error. The
    // message stands in long brackets, which lets its quotation marks pass unescaped.
    EXPECT_EQ(
        Run("expectError(function() return " + s.substr(0, bar) + " end, [[" + s.substr(bar + 1) + "]])"), "")
        << s;
  }
}

// Expand sorts the determinants by the occupation of the chosen modes, and ExpandToBasis gives one
// state for each determinant.
TEST_F(WaveFunctionLists, ExpandSplitsByOccupation) {
  // The first listed mode runs fastest: part 2 is "10" with mode 0 filled, part 3 is "01". So 0011
  // goes to part 1, 1010 and 1001 to part 2, 0110 to part 3 and 1100 to part 4. An empty mode list
  // gives 2^0 = 1 part, whose name keeps the blank before the missing digits. ExpandToBasis drops
  // the coefficients, so even the determinant with 2i becomes a real state with prefactor 1. The
  // 25 modes would ask for 2^25 parts and are refused, as is mode 7 of a state with 4 modes.
  EXPECT_EQ(Run(R"lua(
    local psi = NW(4, {{"1100", 1}, {"1010", 2}, {"0110", 3}, {"0011", 4}, {"1001", 5}})
    psi.Name = "psi"
    local parts = Expand(psi, {0, 1})
    assert(#parts == 4, "2^2 parts")
    local names = {"psi 00", "psi 10", "psi 01", "psi 11"}
    local sum = NW(4, {})
    for k = 1, 4 do
      assert(parts[k].Name == names[k], "name " .. parts[k].Name)
      for l = k + 1, 4 do assert(parts[k] * parts[l] == 0, "parts orthogonal") end
      sum = sum + parts[k]
    end
    near(distance(sum, psi), 0, 0, "parts sum to psi")
    assert(parts[1].N == 1 and parts[2].N == 2 and parts[3].N == 1 and parts[4].N == 1, "part sizes")
    assert(parts[2] == NW(4, {{"1010", 2}, {"1001", 5}}), "mode 0 occupied, mode 1 empty")
    local one = Expand(psi, {})
    assert(#one == 1 and one[1].Name == "psi " and one[1] == psi, "no modes: a copy")
    local empty = Expand(NW(4, {{"1100", 1}}), {2})
    assert(#empty == 2 and empty[2].N == 0, "a part without determinants stays")
    local b = ExpandToBasis(NW(4, {{"1100", 0.5}, {"0011", Complex.New(0, 2)}, {"1010", -1}}))
    assert(#b == 3, "three states")
    for i = 1, 3 do assert(b[i].N == 1 and not b[i].Complex and b[i].PrefactorDet(1) == 1, "unit state") end
    assert(b[2] == NW(4, {{"0011", 1}}), "storage order")
    local modes = {}
    for i = 1, 25 do modes[i] = i - 1 end
    expectError(function() return Expand(psi, modes) end, "yields 2^N new functions for N=25 this would not fit")
    expectError(function() return Expand(psi) end, "two arguments expected, recieved (1)")
    expectError(function() return Expand(psi, {7}) end, "with 5 determinants in 1 modes into 2 functions")
    expectError(function() return ExpandToBasis(psi, psi) end, "one argument expected, recieved (2)")
  )lua"),
            "");
}

// Run on one thread: the solver has been seen, rarely, to end a search on another eigenstate
// when run on two.
TEST_F(WaveFunctionLists, EvolveToGroundstateHubbardDimer) {
  // The thread count is a setting of the whole process, so it is saved here and put back after the
  // run for the tests that follow.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  std::string printed;
  // The script error is returned as a string instead of being asserted inside, so control always
  // reaches the line that restores the thread count.
  const std::string error = [&] {
    std::string e;
    printed = CapturedStdout([&] {
      // Hopping -1 joins modes 0 with 2 and 1 with 3, and double occupation of a pair costs 4. In
      // the space of the four determinants the lowest energies are 2 - 2 sqrt(2), about -0.83, and
      // 0. energy divides by the norm, so it does not rely on normalised results. The solver
      // changes its arguments in place and returns nil, which is why psi1 and psi2 are inspected
      // afterwards and why the same state listed twice is reported with both positions.
      e = Run(R"lua(
      local function n(i) return NewOperator("Number", 4, i, i) end
      local hop = NewOperator("Number", 4, {0, 2, 1, 3}, {2, 0, 3, 1}, {-1, -1, -1, -1})
      local H = hop + 4 * (n(0) * n(1) + n(2) * n(3))
      local function energy(psi) return (psi * (H * psi)) / (psi * psi) end
      local psi1 = NW(4, {{"1100", 1}, {"0011", 0.5}, {"1001", 0.3}, {"0110", 0.2}})
      local psi2 = NW(4, {{"1100", 0.1}, {"0011", -0.4}, {"1001", 1}, {"0110", 0.7}})
      assert(EvolveToGroundstate(H, {psi1, psi2}, {{"Epsilon", 1e-14}}) == nil, "returns nothing")
      near(energy(psi1), 2 - 2 * math.sqrt(2), 1e-10, "E0")
      near(energy(psi2), 0, 1e-10, "next level")
      near(psi1 * psi2, 0, 1e-10, "orthogonal")
      local single = NW(4, {{"1100", 1}, {"0011", 1}})
      EvolveToGroundstate(H, single)
      near(energy(single), 2 - 2 * math.sqrt(2), 1e-10, "single state")
      expectError(function() EvolveToGroundstate(H, NW(6, {{"110000", 1}})) end, "EvolveToGroundstate")
      expectError(function() EvolveToGroundstate(H, {psi1, psi1}) end, "is at position 1 and 2")
      -- A state the solver refuses: the error names it, the state before keeps its result.
      local good, zero = NW(4, {{"1100", 1}, {"0011", 1}}), NW(4, {})
      zero.Name = "nothing"
      expectError(function() EvolveToGroundstate(H, {good, zero}) end, "state #2/2 (\"nothing\")")
      near(energy(good), 2 - 2 * math.sqrt(2), 1e-10, "state before keeps its result")
      expectError(function() EvolveToGroundstate(H) end, "called with 1 arguments, 2 or 3 expected")
    )lua");
    });
    return e;
  }();
  omp_set_num_threads(threads);
  EXPECT_EQ(error, "");
  // The progress lines go to the screen, not into the error text, and count the states from 1.
  EXPECT_NE(printed.find("\nstart of state #1/2"), std::string::npos);
  EXPECT_NE(printed.find("\nstart of state #2/2"), std::string::npos);
}

// The binary form is what Print writes with Binary; the plain text form is the engine's plain
// writer (Print itself writes the readable form).
TEST_F(WaveFunctionLists, ReadWavefunctionReadsWhatWasWritten) {
  // Two files are used, so that each form can also be offered to the reader under the wrong
  // setting or a wrong name.
  const std::string text = TestTempPath("lists_read.txt"), binary = TestTempPath("lists_read.bin");
  // psi stays global because both the C++ lines below and the next script need it.
  ASSERT_EQ(Run(R"lua(
    psi = NW(6, {{"110000", 0.5}, {"000011", Complex.New(1, -2)}})
    psi.Name = "written"
  )lua"),
            "");
  lua_getglobal(L, "psi");
  // The type is confirmed before the cast, since lua_touserdata returns an untyped pointer.
  ASSERT_TRUE(LuaIsWaveFunction(L, -1));
  ASSERT_EQ(
      FilePrintWaveFunctionPlain(*static_cast<WaveFunctionType*>(lua_touserdata(L, -1)), text.c_str(), "w"),
      0);
  lua_pop(L, 1);
  // The paths are placed in long brackets, where a backslash is not an escape. NBitsKey is set to
  // 5 for the binary read only, and the state must still equal psi, so the key width does not
  // enter the comparison. Reading the binary file as text must raise an error that names the file.
  EXPECT_EQ(Run("local path, bin = [[" + text + "]], [[" + binary + R"lua(]]
    psi.Print({{"file", bin}, {"Binary", true}})
    local a = Osk.ReadWavefunction(path)
    local b = Osk.readwavefunction(bin, {{"Binary", true}, {"NBitsKey", 5}})
    assert(a == psi and a.Name == "written", "text form")
    assert(b == psi and b.NBitsKey == 5, "binary form")
    expectError(function() return Osk.ReadWavefunction(bin, {{"Binary", false}}) end, bin)
    expectError(function() return Osk.ReadWavefunction(path .. ".missing") end, path .. ".missing")
    expectError(function() return Osk.ReadWavefunction() end, "The arguments should at least contain the file name.")
  )lua"),
            "");
  // Both files are removed by hand, as TestTempPath is used here for the names alone.
  std::remove(text.c_str());
  std::remove(binary.c_str());
}

TEST_F(WaveFunctionLists, TensorProducts) {
  // The modes of the second factor follow those of the first: "10" and "011" join to "10011" with
  // coefficient 2 * 3i = 6i. In the energy check gA is the lowest state of a two-site hop with
  // energy -1, and gB that of a three-site chain with -sqrt(2). A variance of 0 shows that the
  // product is an exact eigenstate. In the lists, product (i, j) sits at (i - 1) * 3 + j, so i =
  // 2, j = 1 is entry 4. Two states of 20000 modes would need 40000, above the limit of 32768.
  EXPECT_EQ(Run(R"lua(
    local a = NW(2, {{"10", 2}})
    local b = NW(3, {{"011", Complex.New(0, 3)}})
    local p = Dasok.TensorProduct(a, b)
    assert(p.NF == 5 and p.NB == 0 and p.N == 1 and p.Complex, "one complex determinant on 5 modes")
    assert(p == NW(5, {{"10011", Complex.New(0, 6)}}), "coefficient 6i")
    -- <a x b|a' x b'> = <a|a'><b|b'>
    local a1, a2 = NW(2, {{"10", 1}, {"01", 2}}), NW(2, {{"10", -1}, {"11", 3}, {"01", 0.5}})
    local b1 = NW(3, {{"100", 1}, {"011", Complex.New(1, 1)}})
    local b2 = NW(3, {{"100", 2}, {"011", -1}, {"110", 4}})
    local lhs = Dasok.TensorProduct(a1, b1) * Dasok.TensorProduct(a2, b2)
    local rhs = (a1 * a2) * (b1 * b2)
    near(Complex.Re(lhs), Complex.Re(rhs), 1e-13) near(Complex.Im(lhs), Complex.Im(rhs), 1e-13)
    -- H = H_A + H_B on disjoint modes: the product of the ground states has E_A + E_B, no variance.
    local H = NewOperator("Number", 5, {0, 1}, {1, 0}, {-1, -1}) +
              NewOperator("Number", 5, {2, 3, 3, 4}, {3, 2, 4, 3}, {-1, -1, -1, -1})
    local gA = NW(2, {{"10", 1}, {"01", 1}}) / math.sqrt(2)
    local gB = NW(3, {{"100", 0.5}, {"010", math.sqrt(2) / 2}, {"001", 0.5}})
    local g = Dasok.TensorProduct(gA, gB)
    local Hg = H * g
    near(g * Hg, -1 - math.sqrt(2), 1e-13, "E_A + E_B")
    near(Hg * Hg - (g * Hg) ^ 2, 0, 1e-13, "variance")
    -- Lists: the index of the second runs fastest.
    local t = Dasok.TensorProduct({a1, a2}, {b1, b2, b1 + b2})
    assert(#t == 6, "six products")
    local bs = {b1, b2, b1 + b2}
    for i = 1, 2 do
      for j = 1, 3 do
        assert(distance(t[(i - 1) * 3 + j], Dasok.TensorProduct(({a1, a2})[i], bs[j])) == 0, "order")
      end
    end
    assert(#Dasok.TensorProduct(a1, {b1, b2}) == 2, "state times list")
    expectError(function() return Dasok.TensorProduct(a) end, "TensorProduct called with 1 arguments, exactly 2")
    expectError(function() return Dasok.TensorProduct({}, a) end, "unknown or unimplemented type")
    expectError(function() return Dasok.TensorProduct(a, {}) end, "unknown or unimplemented type")
    local big = NW(20000, {})
    expectError(function() return Dasok.TensorProduct(big, big) end, "exceeds the limit of 32768 modes")
    expectError(function() return Dasok.TensorProduct({big}, {big}) end, "exceeds the limit of 32768 modes")
  )lua"),
            "");
}

// Each matrix row gives one output state: the sum of the input states weighted by the row's
// entries, then normalised.
TEST_F(WaveFunctionLists, BasisChanges) {
  std::string printed;
  std::string error;
  printed = CapturedStdout([&] {
    // p1 and p2 are orthonormal (0.48 - 0.48 = 0), so a rotation or a complex unitary matrix must
    // give orthonormal states again. Normalising explains why the rows {2} and {3} both return p1
    // itself. A row need not match the length of the list, as the entries {1, 0, 5} and {2} for
    // two states show, but states with different numbers of modes are refused.
    error = Run(R"lua(
    local p1 = NW(4, {{"1100", 0.6}, {"0011", 0.8}})
    local p2 = NW(4, {{"1100", 0.8}, {"0011", -0.6}, {"1010", 0}})
    local c, s = math.cos(0.3), math.sin(0.3)
    orthonormal(Tovrin.BasisChange({p1, p2}, {{c, s}, {-s, c}}), 1e-14)
    local z = Complex.New(0, 1) / math.sqrt(2)
    local u = Tovrin.BasisChange({p1, p2}, {{1 / math.sqrt(2), z}, {z, 1 / math.sqrt(2)}})
    orthonormal(u, 1e-14)
    assert(u[1].Complex, "complex rows give complex states")
    local one = Tovrin.BasisChange({p1, p2}, {{1, 1}})
    assert(#one == 1, "one row, one state")
    near(distance(one[1], (p1 + p2) / math.sqrt(2)), 0, 1e-15, "(p1 + p2) normalised")
    near(distance(Tovrin.BasisChange({p1, p2}, {{1, 0, 5}})[1], p1), 0, 1e-15, "surplus entry unused")
    near(distance(Tovrin.BasisChange({p1, p2}, {{2}})[1], p1), 0, 1e-15, "missing entry counts as 0")
    near(distance(Tovrin.BasisChange(p1, {{3}})[1], p1), 0, 1e-15, "a single state")
    local mixed = Tovrin.BasisChange({p1, NW(4, {{"1010", Complex.New(0, 1)}})}, {{1, 1}})
    assert(mixed[1].Complex and not p1.Complex, "a mixed list gives complex states")
    expectError(function() return Tovrin.BasisChange({}, {{1}}) end, "First argument should be a list of wavefunctions!")
    expectError(function() return Tovrin.BasisChange({p1}, {{"x"}}) end, "Unrecognised type of rotation matrix!")
    expectError(function() return Tovrin.BasisChange({p1, NW(6, {})}, {{1, 1}}) end, "same number of fermions")
  )lua");
  });
  EXPECT_EQ(error, "");
  // The message about the list length is only printed; the error string above stays empty, so the
  // script carries on.
  EXPECT_NE(printed.find("error in LuaBasisChange, not enough wave-functions in list"), std::string::npos);
}

// One output per task: the results do not depend on the number of threads.
TEST_F(WaveFunctionLists, ThreadCountsAgree) {
  // A, B, M and results are globals because the two later scripts use them. The lists give 5 * 5 =
  // 25 products, and the 7 x 5 matrix gives 7 states, more outputs than the four threads of the
  // second pass.
  ASSERT_EQ(Run(R"lua(
    A, B = {}, {}
    for i = 1, 5 do
      A[i] = NW(6, {{"110000", i}, {"101000", 1 / i}, {"011000", Complex.New(1, i)}, {"000110", 2}})
      B[i] = NW(4, {{"1100", 1}, {"0110", -i}, {"0011", 0.5 * i}, {"1001", 3}})
    end
    M = {}
    for i = 1, 7 do M[i] = {} for j = 1, 5 do M[i][j] = math.sin(i * j) end end
    results = {}
  )lua"),
            "");
  const int threads = omp_get_max_threads();
  // The order matters: results[1] comes from one thread and results[2] from four, and the
  // comparison reads them that way.
  for (int t : {1, 4}) {
    omp_set_num_threads(t);
    // EXPECT is used rather than ASSERT, which would leave the function at once and skip the
    // restoring of the thread count.
    EXPECT_EQ(Run("results[#results + 1] = {Dasok.TensorProduct(A, B), Tovrin.BasisChange(B, M)}"), "");
  }
  omp_set_num_threads(threads);
  // Agreement is asked for within 1e-12 of the norm of the single-thread state, not bit for bit.
  // The product of A[5] and B[5] has norm sqrt(55.04 * 41.25), about 47.6, so it may differ by
  // about 4.8e-11.
  EXPECT_EQ(Run(R"lua(
    local one, four = results[1], results[2]
    for k = 1, 2 do
      assert(#one[k] == #four[k], "same count")
      for i = 1, #one[k] do
        local d = distance(one[k][i], four[k][i])
        assert(d <= 1e-12 * math.sqrt(re(one[k][i] * one[k][i])), "state " .. i .. " differs by " .. d)
      end
    end
  )lua"),
            "");
}

}  // namespace
