// Selections, flattenings and copies of integral lists, and raw-array conversions.
#include "slater/SlaterIntegralLists.h"

#include <cmath>

namespace {

// The magnitude of the lowest-k value of a record; 0 for a record without values.
double FirstMagnitude(const SSlaterIntegral& record) {
  return record.count > 0 ? std::fabs(record.values[0]) : 0.0;
}

}  // namespace

unsigned GetIndexMaxSlaterIntegral(const SSlaterIntegral* list, unsigned n) {
  unsigned best = 0;
  double largest = 0;
  for (unsigned i = 0; i < n; ++i) {
    const double m = FirstMagnitude(list[i]);
    // The strict comparison keeps the first of equal magnitudes: 2, 5, 5 gives position 1.
    if (m > largest) {
      largest = m;
      best = i;
    }
  }
  return best;
}

std::vector<int> GetMaxSlaterIntegrals(const SSlaterIntegral* list, unsigned n, double threshold) {
  std::vector<int> positions;
  // The count test matters for a threshold of 0 or less, where a record without values, of
  // magnitude 0, would otherwise be selected.
  for (unsigned i = 0; i < n; ++i)
    if (list[i].count > 0 && FirstMagnitude(list[i]) >= threshold) positions.push_back(static_cast<int>(i));
  return positions;
}

void FlattenSlaterIntegrals(const SSlaterIntegral* list, unsigned n, std::vector<double>& values) {
  std::size_t at = 0;
  // The bound on at protects a vector that is too short; the vector is never resized, and elements
  // past the last value written keep what they held.
  for (unsigned i = 0; i < n; ++i)
    for (uint32_t m = 0; m < list[i].count && at < values.size(); ++m) values[at++] = list[i].values[m];
}

void SlaterIntegralsToList(const SSlaterIntegral* list, unsigned n,
                           std::vector<std::vector<double>>& values) {
  // Earlier contents are dropped, and a record without values leaves an empty vector, so positions
  // still match the list.
  values.assign(n, {});
  for (unsigned i = 0; i < n; ++i) values[i].assign(list[i].values, list[i].values + list[i].count);
}

void SlaterIntegralsToList(const SSlaterIntegral* list, unsigned n, std::vector<double>& values) {
  for (unsigned i = 0; i < n; ++i)
    values.insert(values.end(), list[i].values, list[i].values + list[i].count);
}

std::vector<double> ConvertArray(const double* values, unsigned n) {
  return std::vector<double>(values, values + n);
}

std::vector<int> ConvertArray(const uint16_t* values, unsigned n) {
  std::vector<int> result(n);
  // The narrowing cast makes the sign: 40000 becomes -25536, while values up to 32767 are
  // unchanged.
  for (unsigned i = 0; i < n; ++i) result[i] = static_cast<int16_t>(values[i]);
  return result;
}
