// The crystal and the tight-binding model of an FPLO Wannier downfolding (a DresdenFPLO record).
#pragma once

#include "interfaces/DresdenFPLO.h"
#include "lattice/CrystalStructure.h"
#include "lattice/TightBindingDef.h"

// Fills a crystal that owns nothing: the cell of the record with its 2 pi reciprocal cell, lengths
// in Bohr and absolute positions; one atom per site that carries Wannier functions, in site order,
// with one shell per shell key (in order of first appearance) and one orbital name per function.
// 0, or 1 after a message when memory runs out or the record lacks a member the crystal is built
// from (a site table, a definition, a site within the table); the crystal then owns nothing.
int CrystalStructureFromDresdenFPLO(const DresdenFPLO& fplo, CrystalStructureType* crystal);

// Fills a model that owns nothing from the record, which is only read: the crystal above with its
// orbitals numbered, and one hopping block per shell pair and distinct translation (vectors that
// agree within 0.001 in every component are one translation). 0, or 1 after a message when memory
// runs out or the crystal is refused (the model then owns nothing).
int TightBindingDefFromDresdenFPLO(const DresdenFPLO& fplo, TightBindingDef* model);
