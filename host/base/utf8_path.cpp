#include "utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#endif

namespace fmlhost {

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

std::string DisplayPath(const std::string& dir, const char* name) {
  std::filesystem::path p = FsPath(dir);
  if (name) p /= FsPath(name);
  return PathUtf8(p.make_preferred());
}

std::string SelfPath() {
#if defined(_WIN32)
  std::vector<wchar_t> exe(MAX_PATH);
  for (;;) {
    const DWORD len = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (len == 0) return {};
    if (len < exe.size()) return PathUtf8(std::filesystem::path(std::wstring(exe.data(), len)));
    if (exe.size() >= 32768) return {};  // the longest path Windows has
    exe.resize(exe.size() * 2);
  }
#else
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : PathUtf8(p);
#endif
}

#if defined(_WIN32)
std::vector<std::string> Utf8Arguments() {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 0; wide && i < n; ++i) {
    const int len = static_cast<int>(wcslen(wide[i]));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], len, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], len, a.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(a));
  }
  LocalFree(wide);
  return args;
}

std::wstring WidePath(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::FILE* OpenUtf8(const std::string& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::strlen(mode));  // modes are ASCII
  return _wfopen(WidePath(path).c_str(), wideMode.c_str());
}
#else
std::FILE* OpenUtf8(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
#endif

}  // namespace fmlhost
