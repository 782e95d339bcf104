// Making and unmaking the library's one formula, the strategy, for the exports.
#pragma once

class iFML;

// A new strategy object, or null when memory runs out while building it.
iFML* NewFormula();

// Frees an object NewFormula made; null is ignored.
void DeleteFormula(iFML* formula);
