// Loads a plug-in from its path at run time (never linked in) and resolves
// its six exports by plain name.
#pragma once

#include <string>

#include "plugin_abi.h"

namespace fmlabi {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads the file; on failure returns false and Error() says why
  // (the loader's message, or the first missing export by name).
  bool Load(const std::string& path);
  const std::string& Error() const { return error_; }
  bool Loaded() const { return handle_ != nullptr; }
  // Address of any exported symbol, or null.
  void* Symbol(const char* name) const;

  VersionFn Version = nullptr;
  VersionFn LibVersion = nullptr;
  CreateStringFn CreateString = nullptr;
  FreeStringFn FreeString = nullptr;
  CreateFmlFn CreateFML = nullptr;
  FreeFmlFn FreeFML = nullptr;

 private:
  void Close();
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace fmlabi
