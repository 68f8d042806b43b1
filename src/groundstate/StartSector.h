// What the start of the ground-state search needs to know of its sector before it makes any
// state: the allowed determinants of lowest one-body energy, and whether the lowest levels can
// only lie in one symmetry block of H, so that a start of a few determinants there cannot settle
// in the wrong block.
#pragma once

#include <cstdint>
#include <vector>

#include "operator/Operator.h"
#include "wavefunction/RestrictionCounter.h"
#include "wavefunction/WaveFunction.h"

struct SectorSurvey {
  // The allowed determinants of lowest one-body energy (H's diagonal terms on one mode), in
  // ascending order of that energy; empty when the sector could not be surveyed (bosons, or
  // restrictions too intricate to count).
  std::vector<RestrictionCounter::Occupation> lowest;
  // Shown from H's terms alone: the npsi lowest levels of H in the sector all lie in the block of
  // lowest[0] (the determinants that H's terms can connect to it, the class of its occupations
  // modulo the changes the terms make), and a start that holds the first `anchors` of lowest
  // puts its npsi lowest levels there in any basis that holds the start.
  bool oneBlock = false;
  size_t anchors = 0;
};

// The survey of the sector that counter counts for npsi states. The bound: within a block B the
// lowest level is at least min over B of <d|H|d> minus the largest row of H's off-diagonal part,
// and <d|H|d> is at least its one-body part plus the least the other diagonal terms can add; the
// npsi-th level of H in the sector is at most that of H written out in the first few determinants
// of lowest one-body energy. Every block whose bound lies above that level is ruled out; when the
// determinants that are not ruled out (all found among those of lowest one-body energy) share one
// block, that block holds the lowest levels. The survey lists at most `most` determinants.
SectorSurvey SurveySector(const OperatorType& H, const RestrictionCounter& counter, unsigned npsi,
                          size_t most = 4096);

// Adds the determinants of the first count occupations of list (all of them when it is shorter)
// to psi, each with coefficient 1. 0, or 1 when the store refuses one.
int AddOccupations(const std::vector<RestrictionCounter::Occupation>& list, size_t count,
                   WaveFunctionType* psi);
