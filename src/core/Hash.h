// The hash behind every hashed table of the system (wave-function key lists, operator term
// tables, sparse matrices): lookup3's hashlittle with initial value 0, masked to `bits` bits.
#pragma once

#include <cstdint>

// Slot number in 0 .. 2^bits - 1 for the `length` bytes at key; bits 0 or 32 give slot 0.
uint32_t hash(const void* key, uint64_t length, unsigned bits);
