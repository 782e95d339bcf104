// The library's six exports.
#include <new>

#include "../strategy/fml_impl.h"
#include "fml_string.h"
#include "platform.h"

FML_EXPORT int Version() { return 7; }
FML_EXPORT int LibVersion() { return 3023; }

FML_EXPORT IString* CreateString() { return new (std::nothrow) String; }

FML_EXPORT void FreeString(IString* text) {
  if (text) static_cast<String*>(text)->DeletingDestructor(1);
}

FML_EXPORT iFML* CreateFML() {
  try {
    return new FMLImpl;
  } catch (...) {  // out of memory while building the layers
    return nullptr;
  }
}

FML_EXPORT void FreeFML(iFML* formula) {
  if (!formula) return;
  auto* f = static_cast<CFML*>(formula);
  f->ReleaseMaps();
  f->DeletingDestructor(1);
}
