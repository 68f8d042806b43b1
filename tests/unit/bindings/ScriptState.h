// Test fixture: an interpreter with every script type and global of the system registered,
// and helpers that put spectra built in C++ into it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <lua.hpp>
#include <string>
#include <vector>

#include "bindings/LuaSpectra.h"
#include "script/Registration.h"

class ScriptState : public ::testing::Test {
 protected:
  struct Pole {
    double energy, weight;
  };

  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_Complex(L);
    luaopen_ssp(L);
    luaconstants(L);
    Run(R"(
      function near(a, b, tol, what)
        if not (math.abs(a - b) <= tol) then
          error((what or "value") .. ": " .. tostring(a) .. " against " .. tostring(b), 2)
        end
      end
      function expectError(f, text)
        local ok, message = pcall(f)
        if ok then error("no error, expected: " .. text, 2) end
        if not string.find(message, text, 1, true) then error("message: " .. message, 2) end
      end)");
  }
  void TearDown() override { lua_close(L); }

  // Runs the chunk; the error text, empty on success.
  std::string Run(const std::string& chunk) {
    std::string error;
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
      error = lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    return error;
  }

  // Sets the global name to a set of spectra, spectrum j the Green's function
  // sum of w / (E - e + i Gamma/2) over poles[j] on the grid Emin..Emax of NE steps.
  void SetLorentzians(const char* name, const std::vector<std::vector<Pole>>& poles, double Emin, double Emax,
                      unsigned NE, double Gamma) {
    SpectraTypeArray* set = LuaNewSpectra(L, static_cast<unsigned>(poles.size()));
    for (size_t j = 0; j < poles.size(); j++) {
      SpectraType t{};
      t.NE = NE;
      t.Emin = Emin;
      t.Emax = Emax;
      t.dE = (Emax - Emin) / NE;
      t.Gamma = Gamma;
      t.EminPole = poles[j].front().energy;
      t.EmaxPole = poles[j].back().energy;
      t.ResonantEnergy = std::numeric_limits<double>::quiet_NaN();
      SpectraType& s = set->Spectra[j];
      ASSERT_EQ(SpectrumAllocate(t, &s), 0);
      double total = 0;
      for (const Pole& p : poles[j]) {
        total += p.weight;
        for (unsigned i = 0; i <= NE; i++) {
          const double x = Emin + i * t.dE - p.energy, g = Gamma / 2, d = x * x + g * g;
          s.Re[i] += p.weight * x / d;
          s.Im[i] -= p.weight * g / d;
        }
      }
      s.TailB[0] = std::sqrt(total);
    }
    lua_setglobal(L, name);
  }

  // Each chunk must fail with an error that holds its message.
  struct Refusal {
    const char* chunk;
    const char* message;
  };
  void ExpectRefusals(std::initializer_list<Refusal> refusals) {
    for (const Refusal& r : refusals) EXPECT_NE(Run(r.chunk).find(r.message), std::string::npos) << r.chunk;
  }

  lua_State* L = nullptr;
};
