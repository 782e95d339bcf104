#include "formula_factory.h"

#include "fml_impl.h"

iFML* NewFormula() {
  try {
    return new FMLImpl;
  } catch (...) {  // out of memory while building the layers
    return nullptr;
  }
}

void DeleteFormula(iFML* formula) {
  if (!formula) return;
  auto* f = static_cast<CFML*>(formula);
  f->ReleaseMaps();
  f->DeletingDestructor(1);
}
