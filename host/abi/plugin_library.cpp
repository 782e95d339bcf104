#include "plugin_library.h"

#include <cstdint>
#include <cstdio>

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

// What a file that would not load is, when its header tells: a 64-bit build
// or the other system's library is the usual mistake, and the loader's own
// words ("wrong ELF class", "not a valid Win32 application") do not say so.
std::string KindOfFile(const std::string& path) {
  unsigned char h[512] = {};
  std::FILE* f = fmlhost::OpenUtf8(path, "rb");
  if (!f) return {};
  const std::size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n >= 20 && h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F') {
    if (h[4] == 2) return "a 64-bit Linux library";
#if defined(_WIN32)
    return "a Linux library; fmlhost.exe loads Windows DLLs, the Linux fmlhost .so plug-ins";
#else
    const unsigned machine = h[5] == 2 ? (h[18] << 8 | h[19]) : (h[19] << 8 | h[18]);
    return machine == 3 ? std::string() : "a library for another processor (ELF machine " + std::to_string(machine) + ")";
#endif
  }
  if (n >= 64 && h[0] == 'M' && h[1] == 'Z') {
    const std::uint32_t pe = h[0x3c] | h[0x3d] << 8 | h[0x3e] << 16 | static_cast<std::uint32_t>(h[0x3f]) << 24;
    if (pe > n - 6 || h[pe] != 'P' || h[pe + 1] != 'E' || h[pe + 2] || h[pe + 3]) return {};
    const unsigned machine = h[pe + 4] | h[pe + 5] << 8;
    if (machine == 0x8664 || machine == 0xAA64) return "a 64-bit Windows DLL";
#if defined(_WIN32)
    return machine == 0x14c ? std::string() : "a DLL for another processor";
#else
    return "a Windows DLL; the Linux fmlhost loads .so plug-ins, fmlhost.exe DLLs";
#endif
  }
  return {};
}

// The loader's message, with what the file is when that explains it.
std::string WithKind(std::string message, const std::string& path) {
  const std::string kind = KindOfFile(path);
  if (kind.empty()) return message;
  if (kind.find("64-bit") != std::string::npos)
    return message + " (it is " + kind + ": fmlhost and the host load 32-bit x86 plug-ins; build it for 32 bits)";
  return message + " (it is " + kind + ")";
}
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
    error_ = WithKind("cannot load " + path + ": " + LastWindowsError(), path);
    return false;
  }
#else
  // A bare file name would make dlopen search the library path instead.
  std::string p = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = WithKind("cannot load " + (e ? std::string(e) : path + ": unknown error"), path);  // dlerror names the file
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
