// The chemical elements: their symbols and atomic numbers.
#pragma once

// The atomic number 1 .. 112 of an element symbol (whole text, case-sensitive: "Fe", not "fe"
// or "Fe1"); 0 for any other text.
int AtomNameToNumber(const char* name);
