// Ladder operators on determinants: signs against a bit-counting reference, the canonical
// anticommutation and commutation relations, and the refusals that keep a determinant intact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "wavefunction/Ladder.h"

namespace {

using Det = std::vector<unsigned char>;

bool Occupied(const Det& d, unsigned k) {
  return d[k / 8] & (0x80 >> (k % 8));
}

// (-1)^(occupied modes below k), counted one mode at a time.
double ReferenceSign(const Det& d, unsigned k) {
  int count = 0;
  for (unsigned j = 0; j < k; ++j) count += Occupied(d, j);
  return count % 2 ? -1.0 : 1.0;
}

// A state as a map determinant -> coefficient; applies a code string to each determinant.
using State = std::map<Det, double>;
State Apply(const State& in, const std::vector<uint16_t>& codes, unsigned nf) {
  State out;
  for (const auto& [det, c] : in) {
    Det scratch = det;
    const double f = OperatorLader(scratch.data(), codes.data(), codes.size(), nf);
    if (f != 0.0) out[scratch] += f * c;
  }
  return out;
}
State Sum(State a, const State& b) {
  for (const auto& [det, c] : b) a[det] += c;
  return a;
}
void ExpectStatesEqual(const State& a, const State& b) {
  State diff = a;
  for (const auto& [det, c] : b) diff[det] -= c;
  for (const auto& [det, c] : diff) EXPECT_EQ(c, 0.0);
}

}  // namespace

TEST(Ladder, SignsOfTheDocumentedDeterminant) {
  struct Case {
    bool create;
    uint16_t mode;
    double factor;
    unsigned char byte0, byte1;
  };
  // Modes 0 and 2 occupied out of ten.
  const Case cases[] = {
      {true, 9, 1.0, 0xA0, 0x40},    // two occupied modes below 9
      {true, 1, -1.0, 0xE0, 0x00},   // mode 0 below 1
      {true, 3, 1.0, 0xB0, 0x00},    // modes 0 and 2 below
      {false, 2, -1.0, 0x80, 0x00},  // mode 0 below 2
      {false, 0, 1.0, 0x20, 0x00},   // nothing below 0
      {true, 0, 0.0, 0xA0, 0x00},    // occupied: refused, unchanged
      {false, 8, 0.0, 0xA0, 0x00},   // empty: refused, unchanged
  };
  for (const Case& c : cases) {
    Det det{0xA0, 0x00};
    det.resize(16, 0);  // spare bytes: the compiler cannot prove the boson path dead
    const double f = c.create ? OperatorCr(det.data(), c.mode, 10) : OperatorAn(det.data(), c.mode, 10);
    EXPECT_EQ(f, c.factor) << (c.create ? "create " : "annihilate ") << c.mode;
    EXPECT_EQ(det[0], c.byte0) << c.mode;
    EXPECT_EQ(det[1], c.byte1) << c.mode;
  }
}

TEST(Ladder, FermionSignsMatchCountingOnLongDeterminants) {
  // 150 modes: 19 bytes, so the word-at-a-time prefix parity and its byte tail both run.
  const unsigned nf = 150;
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    Det det((nf + 7) / 8);
    for (auto& b : det) b = static_cast<unsigned char>(rng());
    det.back() &= 0xFC;  // modes 150, 151 do not exist
    for (unsigned k = 0; k < nf; ++k) {
      Det d = det;
      const bool occ = Occupied(det, k);
      const double expected = ReferenceSign(det, k);
      const double f = occ ? OperatorAn(d.data(), k, nf) : OperatorCr(d.data(), k, nf);
      ASSERT_EQ(f, expected) << "mode " << k;
      ASSERT_EQ(Occupied(d, k), !occ);
      d[k / 8] ^= 0x80 >> (k % 8);
      ASSERT_EQ(d, det) << "only mode " << k << " may change";
    }
  }
}

TEST(Ladder, CanonicalAnticommutationRelations) {
  // {c_i, c+_j} = delta_ij, {c_i, c_j} = {c+_i, c+_j} = 0 on every determinant of 5 modes
  // plus two of 12 modes reaching the second byte.
  const unsigned nf5 = 5;
  std::vector<std::pair<unsigned, Det>> dets;
  for (unsigned bits = 0; bits < 32; ++bits)
    dets.push_back({nf5, Det{static_cast<unsigned char>(bits << 3)}});
  dets.push_back({12, Det{0xB5, 0x30}});
  dets.push_back({12, Det{0x4A, 0xC0}});
  for (const auto& [nf, det] : dets) {
    const State psi{{det, 1.0}};
    for (uint16_t i = 0; i < nf; ++i) {
      for (uint16_t j = 0; j < nf; ++j) {
        const uint16_t ci = i, cj = j, cdi = 0x8000 | i, cdj = 0x8000 | j;
        // Codes act element 0 first: {ci, cdj} is c+_j c_i.
        ExpectStatesEqual(Sum(Apply(psi, {cdj, ci}, nf), Apply(psi, {ci, cdj}, nf)), i == j ? psi : State{});
        ExpectStatesEqual(Sum(Apply(psi, {cj, ci}, nf), Apply(psi, {ci, cj}, nf)), State{});
        ExpectStatesEqual(Sum(Apply(psi, {cdj, cdi}, nf), Apply(psi, {cdi, cdj}, nf)), State{});
      }
    }
  }
}

TEST(Ladder, BosonFactorsAndOccupationCap) {
  // Mode NFermion is the first boson, in the byte right after the fermion bytes, also when
  // NFermion is a multiple of 8.
  for (unsigned nf : {0u, 8u, 10u}) {
    const unsigned fb = (nf + 7) / 8;
    for (unsigned n = 0; n < 255; ++n) {
      // [b, b+] = 1: b b+ |n> - b+ b |n> = |n>, with factors (n+1) and n.
      const Det det = [&] {
        Det d(16, 0);
        d[0] = d[1] = 0x55;
        d[fb] = static_cast<unsigned char>(n);
        return d;
      }();
      const uint16_t bbd[2] = {static_cast<uint16_t>(0x8000 | nf), static_cast<uint16_t>(nf)};
      const uint16_t bdb[2] = {static_cast<uint16_t>(nf), static_cast<uint16_t>(0x8000 | nf)};
      Det a = det, b = det;
      const double fa = OperatorLader(a.data(), bbd, 2, nf);
      const double fbb = OperatorLader(b.data(), bdb, 2, nf);
      ASSERT_NEAR(fa - fbb, 1.0, 1e-12) << "n=" << n << " nf=" << nf;
      ASSERT_EQ(a, det);
      if (n > 0) {
        ASSERT_EQ(b, det);
      }
    }
    Det buffer(16, 0);
    unsigned char* det = buffer.data();
    det[fb] = 255;
    EXPECT_EQ(OperatorCr(det, nf, nf), 0.0);
    EXPECT_EQ(det[fb], 255);
    det[fb] = 3;
    EXPECT_DOUBLE_EQ(OperatorAn(det, nf, nf), std::sqrt(3.0));
    EXPECT_EQ(det[fb], 2);
    det[fb] = 0;
    EXPECT_EQ(OperatorAn(det, nf, nf), 0.0);
    EXPECT_EQ(det[fb], 0);
    // The second boson mode is the next byte; the first stays untouched.
    det[fb + 1] = 1;
    EXPECT_DOUBLE_EQ(OperatorCr(det, nf + 1, nf), std::sqrt(2.0));
    EXPECT_EQ(det[fb], 0);
    EXPECT_EQ(det[fb + 1], 2);
  }
}

TEST(Ladder, TermOrderAndTheConstant) {
  Det buffer(16, 0);
  unsigned char* det = buffer.data();
  const uint16_t annihilateAfterCreate[2] = {0x8002, 2};  // c(2) c+(2)
  EXPECT_EQ(OperatorLader(det, annihilateAfterCreate, 2, 4), 1.0);
  EXPECT_EQ(det[0], 0x00);
  const uint16_t createAfterAnnihilate[2] = {2, 0x8002};  // c+(2) c(2)
  EXPECT_EQ(OperatorLader(det, createAfterAnnihilate, 2, 4), 0.0);
  EXPECT_EQ(det[0], 0x00);
  det[0] = 0x90;
  EXPECT_EQ(OperatorLader(det, nullptr, 0, 4), 1.0);
  EXPECT_EQ(det[0], 0x90);
}
