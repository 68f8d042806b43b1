// The memory this process may use: the smallest of the machine's physical memory, what its
// address-space and data-size limits leave beside what it has mapped already, and the limit of
// its memory control group. Every size read from input and every memory decision is held
// against it before anything is allocated.
#pragma once

#include <cstddef>
#include <string>

// Which bound set the memory this process may use.
enum class MemoryBound { kPhysical, kAddressSpace, kDataSize, kControlGroup };

struct MemoryLimit {
  size_t bytes;  // the largest size_t when nothing says
  MemoryBound bound;
};

// Read afresh on every call: the process limits count what is mapped at the time.
MemoryLimit MachineMemoryLimit();
// MachineMemoryLimit().bytes.
size_t MachineMemoryBytes();

// The memory limit of the control group that a /proc/self/cgroup text names (the version 2
// memory.max or the version 1 memory.limit_in_bytes of that group and of every group above it),
// with the hierarchies found from a /proc/self/mountinfo text and every path read under root
// ("" for the running system). The largest size_t when no group sets one.
size_t ControlGroupMemoryBytes(const std::string& root = "");

// True when a request of bytes (computed in floating point, so that a product of counts cannot
// wrap) fits in the memory this process may use; false for a negative or not-a-number request.
bool FitsMachineMemory(double bytes);

// Bytes in gigabytes (10^9 bytes), for messages.
double GigaBytes(double bytes);

// The memory this process may use, for messages, the bound that sets it included: "24 GB of
// memory of this machine", "0.95 GB of memory of this machine left to this process under its
// address-space limit".
std::string MachineMemoryText();

// Empty when a request of bytes fits in the memory this process may use; otherwise the sentence
// that says why not, what first: "a chain of 4294967295 levels would take 103 GB, more than the
// 24 GB of memory of this machine".
std::string MemoryProblem(const std::string& what, double bytes);
