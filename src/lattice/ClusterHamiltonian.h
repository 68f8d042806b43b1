// Cluster models and their one-particle Hamiltonian operators: a periodic super cell of a
// tight-binding model, or an open cluster of chosen atoms with the hoppings among them.
#pragma once

#include <string>

#include "lattice/CrystalStructureSuperCell.h"
#include "lattice/TightBindingDef.h"
#include "operator/Operator.h"

// op (owning nothing) := the Hamiltonian of super (built here from unit and cell, owning
// nothing on entry) at k, on two spin modes per orbital with spin; with extra (on the modes of
// one unit cell) a copy of extra on the modes of every cell. 0, or 1 after a message with op
// and super owning nothing.
int CreatePeriodicClusterHamiltonian(const TightBindingDef& unit, const CrystalStructureSuperCellType& cell,
                                     const double* k, bool spin, const OperatorType* extra, OperatorType* op,
                                     TightBindingDef* super);

// Adds to cluster (its atoms set and numbered, no blocks) the blocks of model between the
// cluster's atoms: a model block whose atoms, shells and connecting vector Vec (within 0.001)
// match a pair of cluster atoms and shells is projected on the cluster shells' orbitals of the
// same names (a name that the unit shell holds several times, as the empty names of a model
// read from its file, pairs its occurrences in order). Blocks that a model lists twice both
// appear. 0, or 1 with *error the text of the
// failure (an atom, shell or orbital the model lacks); nothing is printed.
int AddOpenClusterBlocks(const TightBindingDef& model, TightBindingDef* cluster, std::string* error);
