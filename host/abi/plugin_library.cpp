#include "plugin_library.h"

#include "utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fmlabi {

namespace {
#if defined(_WIN32)
std::string LastWindowsError() {
  DWORD code = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string msg = text ? text : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  return msg;
}
#endif
}  // namespace

PluginLibrary::~PluginLibrary() { Close(); }

void PluginLibrary::Close() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

bool PluginLibrary::Load(const std::string& path) {
  if (Open(path) && ResolveExports()) return true;
  Close();
  return false;
}

bool PluginLibrary::Open(const std::string& path) {
  Close();
  error_.clear();
  path_ = path;
#if defined(_WIN32)
  handle_ = LoadLibraryW(fmlhost::WidePath(path).c_str());  // paths are UTF-8
  if (!handle_) {
    error_ = "cannot load " + path + ": " + LastWindowsError();
    return false;
  }
#else
  // A bare file name would make dlopen search the library path instead.
  std::string p = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = "cannot load " + (e ? std::string(e) : path + ": unknown error");  // dlerror names the file
    return false;
  }
#endif
  return true;
}

bool PluginLibrary::ResolveExports() {
  void* fns[6];
  for (int i = 0; i < 6; ++i) {
    fns[i] = Symbol(kExportNames[i]);
    if (!fns[i]) {
      error_ = path_ + " lacks the export " + kExportNames[i];
      return false;
    }
  }
  Version = reinterpret_cast<VersionFn>(fns[0]);
  LibVersion = reinterpret_cast<VersionFn>(fns[1]);
  CreateString = reinterpret_cast<CreateStringFn>(fns[2]);
  FreeString = reinterpret_cast<FreeStringFn>(fns[3]);
  CreateFML = reinterpret_cast<CreateFmlFn>(fns[4]);
  FreeFML = reinterpret_cast<FreeFmlFn>(fns[5]);
  return true;
}

}  // namespace fmlabi
