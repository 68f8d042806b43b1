// Basis rotations of tight-binding models: the striped model (all orbitals of a cell on one
// pseudo-atom, one block per translation), its rotation, and the expansion back onto atoms.
#pragma once

#include "core/CompactMatrix.h"
#include "lattice/TightBindingDef.h"

// striped (owning nothing) := the model's name, cells, units and orbitals on one atom "All"
// with one shell "All" (orbitals "0", "1", ...) and one NFermion x NFermion block per distinct
// translation, in order of first appearance; blocks that land on the same elements are added.
// Each block is chopped at the smallest normal double. 0, or 1 after a message.
int RemoveCrystalInformationFromTightBinding(const TightBindingDef* model, TightBindingDef* striped);
// Appends to target (numbered) for each striped block every (atom, shell, atom, shell) block of
// target's crystal, zeros included, Vec = R + r2 - r1. 0, or 1 after a message.
int AddCrystalInformationFromTightBinding(const TightBindingDef* striped, TightBindingDef* target);
// rotated's blocks := conj(U) H U^T of each striped block, chopped at 2^-52 10 Ni times the
// mean |element|. rotated is a striped model without blocks. 0, or 1 after a message when a
// check fails (rotated untouched).
int RotateStripedTightBinding(const TightBindingDef* striped, CompactMatrixType* U, TightBindingDef* rotated);
// target (holding the rotated atoms, no blocks) gets the blocks of the model rotated by U (rows
// the target's orbitals, columns the model's). 0, or 1 after a message.
int RotateTightBinding(const TightBindingDef* model, CompactMatrixType* U, TightBindingDef* target);
