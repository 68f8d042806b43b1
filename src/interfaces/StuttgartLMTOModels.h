// The crystal, the band-structure path and the tight-binding model of an LMTO calculation,
// made from its control-file and hopping-file records.
#pragma once

#include <cstddef>

#include "interfaces/StuttgartCTRL.h"
#include "interfaces/StuttgartHAMR.h"
#include "lattice/BandstructurePath.h"
#include "lattice/CrystalStructure.h"
#include "lattice/TightBindingDef.h"

// The geometry of the record as a crystal needs it: 0 when the cell, PLAT times ALAT, is finite
// and spans a volume and every site's position POS is finite; else 1 with the reason written
// into why (size bytes). Declared tells whether the record holds a cell at all (ALAT or PLAT
// read, that is not all 0).
int StuttgartCTRLGeometryCheck(const StuttgartCTRL& ctrl, char* why, size_t size);
bool StuttgartCTRLDeclaresCell(const StuttgartCTRL& ctrl);

// The crystal of the sites with lower s, p or d orbitals: Bohr, absolute positions,
// reciprocal vectors with 2 pi; one shell per l with lower orbitals, named from the class's
// CONF ("3d"), the orbitals named in LMTO order ("p_y", "d_{xy}", ...); Z from the class. c
// must own nothing. 0, or 1 after a message when StuttgartCTRLGeometryCheck refuses the record
// or memory runs out (c then owns nothing).
int CrystalStructureFromStuttgartCTRL(const StuttgartCTRL& ctrl, CrystalStructureType* c);
// One point per symmetry line, one more where a line's end label differs from the next line's
// start label, and the end point of the last line; Q in Cartesian units of 2 pi / ALAT. path
// must own nothing. 0, or 1 after a message when memory runs out.
int BandstructurePathFromStuttgartCTRL(const StuttgartCTRL& ctrl, BandstructurePathType* path);
// The model: the header as name, the crystal above, one real hopping per block and pair of
// shells. A block whose site index the CTRL file does not have, or that holds fewer labels or
// value lines than its sites' lower orbitals, is refused: 1 after a message, *badBlock its
// index, tb owning nothing; so is a record whose geometry StuttgartCTRLGeometryCheck refuses
// (*badBlock -1). tb must own nothing. Otherwise 0.
int TightBindingDefFromStuttgartCTRLHAMR(const StuttgartCTRL& ctrl, const StuttgartHAMR& hamr,
                                         TightBindingDef* tb, int* badBlock);
