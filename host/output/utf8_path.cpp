/*
 * Turns UTF-8 paths into the forms that the standard library and the platform's file calls take.
 */
#include "utf8_path.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#endif

namespace fmlhost {

std::filesystem::path FsPath(const std::string& utf8) {
  // char8_t marks the bytes as UTF-8; plain char would be read in the platform's native narrow
  // encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#if defined(_WIN32)
std::wstring WidePath(const std::string& s) {
  // Called without a buffer, it returns the length needed. The explicit size keeps a terminator
  // out of the count.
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
