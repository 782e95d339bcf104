// fmlhost keeps every path as UTF-8 bytes. Windows' narrow file calls would
// read them in the ANSI code page, so there they go through the wide calls.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fmlhost {

#if defined(_WIN32)
// The UTF-16 form the wide Windows calls take.
std::wstring WidePath(const std::string& utf8);
#endif

// The path the UTF-8 bytes name, for std::filesystem calls.
std::filesystem::path FsPath(const std::string& utf8);

// std::fopen for a UTF-8 path on both targets.
std::FILE* OpenUtf8(const std::string& path, const char* mode);

// The UTF-8 bytes of a path (the inverse of FsPath).
std::string PathUtf8(const std::filesystem::path& path);

// A path as messages show it: `dir`, joined with `name` when one is given,
// in the platform's separators throughout (out\run\report.html on Windows,
// not out/run\report.html).
std::string DisplayPath(const std::string& dir, const char* name = nullptr);

// The running program's own absolute path in UTF-8 (empty when the system
// does not say): for commands that start it again and files shipped beside it.
std::string SelfPath();

#if defined(_WIN32)
// The process's arguments in UTF-8: main's argv is in the ANSI code page,
// which cannot hold most file names outside it.
std::vector<std::string> Utf8Arguments();
#endif

}  // namespace fmlhost
