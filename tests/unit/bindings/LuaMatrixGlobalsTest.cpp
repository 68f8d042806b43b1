// The one-argument Eigensystem of a matrix chooses the Hermitian solver by the matrix, not by
// the rounding of whatever computed it: imaginary parts on the diagonal and unequal mirrored
// pairs at the level of rounding of the largest element leave it Hermitian, at any scale.
#include <gtest/gtest.h>

#include <string>

#include "ScriptState.h"

namespace {

class MatrixEigensystemTest : public ScriptState {
 protected:
  void SetUp() override {
    ScriptState::SetUp();
    // Kind(M): the number of results, and "real" when every eigenvalue is a number.
    ASSERT_EQ(Run(R"(
      function Kind(M)
        local r = { Eigensystem(M) }
        for _, e in ipairs(r[1]) do
          if type(e) ~= "number" then return #r, "complex" end
        end
        return #r, "real"
      end
      function Modulus(z)
        if type(z) == "number" then return math.abs(z) end
        return math.sqrt(z.re^2 + z.im^2)
      end
      C = Complex.New)"),
              "");
  }
};

TEST_F(MatrixEigensystemTest, RoundingDoesNotChooseTheSolver) {
  struct Case {
    const char* what;
    const char* matrix;
    int results;
    const char* kind;
  } cases[] = {
      // The rotation of {{1, 0.2 + 0.5i}, {0.2 - 0.5i, -2}} as one AVX-512 kernel leaves it.
      {"imaginary diagonal at rounding",
       "{{C(0.455682185667, -2.9e-18), C(0.2, 0.5)}, {C(0.2, -0.5), "
       "C(-1.455682185667, -2.4e-18)}}",
       2, "real"},
      {"small pair unequal at rounding", "{{4, 1e-17}, {3e-17, -2}}", 2, "real"},
      {"both at rounding, scale 1e-200",
       "{{C(4e-200, 1e-216), C(1e-217, 2e-217)}, {C(3e-217, -1e-217), -2e-200}}", 2, "real"},
      {"both at rounding, scale 1e200", "{{C(4e200, 1e184), C(1e183, 2e183)}, {C(3e183, -1e183), -2e200}}", 2,
       "real"},
      // Above rounding the matrix is not Hermitian and the general solver runs.
      {"imaginary diagonal 1e-6", "{{C(1, 1e-6), 0.5}, {0.5, -2}}", 3, "complex"},
      {"pair unequal by 1e-9", "{{4, 1e-9}, {3e-9, -2}}", 3, "real"},
      {"only an imaginary part", "{{C(0, 1e-300)}}", 3, "complex"},
  };
  for (const Case& c : cases) {
    for (const char* form : {"", "Matrix.ToUserdata"}) {
      const std::string chunk = std::string("local n, kind = Kind(") + form + "(" + c.matrix +
                                "))\n"
                                "assert(n == " +
                                std::to_string(c.results) + " and kind == \"" + c.kind +
                                "\", n .. \" results, \" .. kind)";
      EXPECT_EQ(Run(chunk), "") << c.what << " " << form;
    }
  }
}

TEST_F(MatrixEigensystemTest, RoundingLevelImaginaryDiagonalGivesTheHermitianEigenpairs) {
  // {{1, b}, {conj(b), -2}} with b = 0.2 + 0.5i: eigenvalues -1/2 -+ sqrt(1.5^2 + |b|^2), whatever
  // the imaginary diagonal of a few ulps.
  EXPECT_EQ(Run(R"(
    local M = {{C(1, 3e-16), C(0.2, 0.5)}, {C(0.2, -0.5), C(-2, -2e-16)}}
    local e, v = Eigensystem(M)
    local root = math.sqrt(1.5^2 + 0.2^2 + 0.5^2)
    near(e[1], -0.5 - root, 1e-14, "lower eigenvalue")
    near(e[2], -0.5 + root, 1e-14, "upper eigenvalue")
    -- M v_k = e_k v_k for the Hermitian part of M.
    for k = 1, 2 do
      local x, y = v[k][1], v[k][2]
      local r1 = 1 * x + C(0.2, 0.5) * y - e[k] * x
      local r2 = C(0.2, -0.5) * x + (-2) * y - e[k] * y
      near(Modulus(r1) + Modulus(r2), 0, 1e-14, "eigenvector " .. k)
    end)"),
            "");
}

}  // namespace
