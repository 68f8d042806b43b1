// The host text printed in the run information at start-up.
#pragma once

#include <cstddef>

// Writes the fixed host text into buffer, never more than size bytes including the terminator.
void KZRgethostname(char* buffer, std::size_t size);
