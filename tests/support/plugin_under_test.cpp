#include "plugin_under_test.h"

#include <cstdio>
#include <cstdlib>

namespace hosttest {

std::string PluginPath() {
#if defined(_WIN32)
  // Under wine the Unix path of the build does not resolve; the DLL sits
  // beside the test program, where LoadLibrary looks first.
  return "dualma.dll";
#else
  if (const char* p = std::getenv("DUALMA_PLUGIN"); p && *p) return p;
  return "./dualma.so";
#endif
}

fmlabi::PluginLibrary& Plugin() {
  static fmlabi::PluginLibrary* lib = [] {
    auto* l = new fmlabi::PluginLibrary;
    if (!l->Load(PluginPath())) {
      std::fprintf(stderr, "%s\n", l->Error().c_str());
      std::abort();
    }
    return l;
  }();
  return *lib;
}

FormulaHandle::FormulaHandle() : f_(Plugin().CreateFML()) {}
FormulaHandle::~FormulaHandle() { Plugin().FreeFML(f_.get()); }

}  // namespace hosttest
