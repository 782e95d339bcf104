// Loads the plug-in built by this tree, as a host would: by path, through
// its exports.
#pragma once

#include <string>

#include "plugin_library.h"

namespace hosttest {

// The path of the plug-in under test: $DUALMA_PLUGIN when set, else the
// library beside the test program (dualma.so / dualma.dll).
std::string PluginPath();

// One loaded copy per test program; aborts the test program when it cannot load.
fmlabi::PluginLibrary& Plugin();

// A formula object freed with FreeFML when it goes out of scope.
class FormulaHandle {
 public:
  FormulaHandle();
  ~FormulaHandle();
  FormulaHandle(const FormulaHandle&) = delete;
  FormulaHandle& operator=(const FormulaHandle&) = delete;
  const fmlabi::Formula& operator*() const { return f_; }
  const fmlabi::Formula* operator->() const { return &f_; }

 private:
  fmlabi::Formula f_;
};

}  // namespace hosttest
