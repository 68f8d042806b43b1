// The one pseudo-random generator of the process: values 0..32767, shared by the script's
// math.random and the randomising of wave functions, safe to draw from several threads.
#pragma once

#include <cstdint>

constexpr int SHARED_RAND_MAX = 32767;

// Seeds the shared generator (the start-up seeds it with the calendar time).
void SharedSrand(unsigned seed);

// The generator's state: SharedSrand(SharedRandState()) puts the stream back where it was.
unsigned SharedRandState();

// Draws the next value in 0..SHARED_RAND_MAX. Threads that draw at once each get a
// distinct step of the sequence, in no fixed order among them.
int SharedRand();
