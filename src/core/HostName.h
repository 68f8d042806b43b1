// The host name printed in the run information at start-up.
#pragma once

#include <cstddef>

// Writes the machine's host name into buffer, never more than size bytes including the terminator.
void KZRgethostname(char* buffer, std::size_t size);
