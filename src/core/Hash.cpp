// lookup3's hashlittle (public domain algorithm), reading bytes one at a time so that
// neither alignment nor the machine's byte order matters.
#include "core/Hash.h"

namespace {
inline uint32_t Rot(uint32_t x, int k) {
  return (x << k) | (x >> (32 - k));
}

// The mixing rounds, one line per step of three, as the algorithm is written; the formatter
// would spread them one statement a line.
// clang-format off
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= Rot(c, 4);  c += b;
  b -= a; b ^= Rot(a, 6);  a += c;
  c -= b; c ^= Rot(b, 8);  b += a;
  a -= c; a ^= Rot(c, 16); c += b;
  b -= a; b ^= Rot(a, 19); a += c;
  c -= b; c ^= Rot(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
}
// clang-format on

inline uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

uint32_t hash(const void* key, uint64_t length, unsigned bits) {
  const uint8_t* k = static_cast<const uint8_t*>(key);
  uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<uint32_t>(length);
  while (length > 12) {
    a += Word(k);
    b += Word(k + 4);
    c += Word(k + 8);
    Mix(a, b, c);
    length -= 12;
    k += 12;
  }
  if (length > 0) {
    uint32_t* words[3] = {&a, &b, &c};
    for (uint64_t i = 0; i < length; ++i) *words[i / 4] += uint32_t(k[i]) << (8 * (i % 4));
    Final(a, b, c);
  }
  const uint32_t mask = ~(0xffffffffu << (bits % 32));
  return c & mask;
}
