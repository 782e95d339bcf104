// The library's six exports: where the boundary's objects meet the strategy.
#include <new>

#include "../boundary/fml_string.h"
#include "../boundary/host_records.h"
#include "../boundary/platform.h"
#include "../strategy/formula_factory.h"

FML_EXPORT int Version() { return kInterfaceVersion; }
FML_EXPORT int LibVersion() { return kRuntimeVersion; }

FML_EXPORT IString* CreateString() { return new (std::nothrow) String; }

FML_EXPORT void FreeString(IString* text) {
  if (text) static_cast<String*>(text)->DeletingDestructor(1);
}

FML_EXPORT iFML* CreateFML() { return NewFormula(); }

FML_EXPORT void FreeFML(iFML* formula) { DeleteFormula(formula); }
