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

  // Loads the file and resolves its exports; on failure returns false, keeps
  // nothing loaded and Error() says why (the loader's message, or the first
  // missing export by name).
  bool Load(const std::string& path);
  // The two halves of Load, for a caller that inspects a library whose
  // exports may be missing: Open keeps the library loaded whatever
  // ResolveExports finds.
  bool Open(const std::string& path);
  bool ResolveExports();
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
  std::string path_;
  std::string error_;
};

}  // namespace fmlabi
