// The physical memory of the machine, against which work that could never fit is refused.
#pragma once

// Bytes of physical memory, or the largest value when the system does not tell.
unsigned long long PhysicalMemoryBytes();
