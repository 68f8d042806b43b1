// The physical memory of the machine: the bound against which sizes read from input are held
// before anything is allocated from them.
#pragma once

#include <cstddef>
#include <string>

// Bytes of physical memory; the largest size_t when the system does not say.
size_t MachineMemoryBytes();

// True when a request of bytes (computed in floating point, so that a product of counts cannot
// wrap) fits in the machine's memory; false for a negative or not-a-number request as well.
bool FitsMachineMemory(double bytes);

// Bytes and the machine's memory in gigabytes (10^9 bytes), for messages.
double GigaBytes(double bytes);
double MachineMemoryGigaBytes();

// Empty when a request of bytes fits in the machine's memory; otherwise the sentence that says
// why not, what first: "a chain of 4294967295 levels would take 103 GB, more than the 24 GB of
// memory of this machine".
std::string MemoryProblem(const std::string& what, double bytes);
