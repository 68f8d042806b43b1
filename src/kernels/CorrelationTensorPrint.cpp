// The printout of the two-particle correlation tensor of a wave function.
#include "kernels/CorrelationTensorPrint.h"

#include <cstdio>

#include "core/Failure.h"
#include "core/Owned.h"
#include "kernels/DensityMatrix.h"
#include "wavefunction/WaveFunctionFiles.h"

int StreamPrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, FILE* stream, unsigned n,
                                                    const unsigned short* modes) {
  // More than 65535 listed modes would overflow the entry count; no state has that many.
  MallocOwned<Complex16[]> rho;
  // In 64-bit arithmetic 65535^4 still fits, while 65536^4 = 2^64 would wrap to 0. A longer list
  // leaves rho null and ends in the same message as a failed allocation.
  if (n <= 65535u) rho = CallocArray<Complex16>(size_t(n) * n * n * n);
  if (!rho) {
    return Failure(1,
                   "Faild to allocate memory for Rho in StreamPrintWaveFunctionPartialCorrelationTensor\n");
  }
  // The mode list is checked inside this call, before the heading is printed, so a refused list
  // writes nothing to the stream. The zeroed array matters too: for a real state the imaginary
  // parts are not written and print as 0.
  if (CalculatePartialDensityCorrelationTensor(rho.get(), fn, n, modes) != 0) {
    return Failure(1,
                   "CalculatePartialDensityCorrelationTensor failed in "
                   "StreamPrintWaveFunctionPartialCorrelationTensor\n");
  }
  std::fprintf(stream, "Correlation function for %i Fermions\n", int(n));
  size_t k = 0;
  for (unsigned d = 0; d < n; ++d) {
    for (unsigned c = 0; c < n; ++c) {
      for (unsigned b = 0; b < n; ++b) {
        // k follows the tensor's layout ((d*n + c)*n + b)*n + a, so the loop order must not
        // change. With n = 2, d = 0, c = 1, b = 0, a = 1 reads rho[5]. The printed numbers are
        // positions in the list, not mode numbers.
        for (unsigned a = 0; a < n; ++a, ++k) {
          std::fprintf(stream, "< C%3i C%3i A%3i A%3i > = %22.15E + I %22.15E\n", int(a), int(b), int(c),
                       int(d), rho[k].re, rho[k].im);
        }
      }
    }
  }
  std::fputc('\n', stream);
  return 0;
}

int FilePrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, const char* path,
                                                  const char* mode, unsigned n, const unsigned short* modes) {
  // The lambda hands back the stream printer's status, so a failed tensor calculation can reach
  // the caller through the file writer.
  return WaveFunctionWriteFile(
      "FilePrintWaveFunctionPartialCorrelationTensor", path, mode,
      [&](FILE* stream) { return StreamPrintWaveFunctionPartialCorrelationTensor(fn, stream, n, modes); });
}

int PrintWaveFunctionPartialCorrelationTensor(const WaveFunctionType& fn, unsigned n,
                                              const unsigned short* modes) {
  return StreamPrintWaveFunctionPartialCorrelationTensor(fn, stdout, n, modes);
}
