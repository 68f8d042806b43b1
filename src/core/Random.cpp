// The shared 15-bit generator: the linear congruential recurrence of the C standard's
// example rand, so that distributions built on the 0..32767 range hold on every platform.
#include "core/Random.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_state{1};

uint32_t Step(uint32_t s) {
  return s * 1103515245u + 12345u;
}
}  // namespace

void SharedSrand(unsigned seed) {
  g_state.store(seed, std::memory_order_relaxed);
}

unsigned SharedRandState() {
  return g_state.load(std::memory_order_relaxed);
}

int SharedRand() {
  uint32_t old = g_state.load(std::memory_order_relaxed);
  uint32_t next = Step(old);
  while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed)) next = Step(old);
  return static_cast<int>((next / 65536u) % 32768u);
}
