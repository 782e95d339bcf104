#include "golden_file.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace hosttest {
namespace {

std::FILE* Open(const std::string& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
#if defined(_WIN32)
  if (!f && !path.empty() && path[0] == '/') f = std::fopen(("Z:" + path).c_str(), mode);
#endif
  return f;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

bool UpdatingGoldens() {
  const char* v = std::getenv("DUALMA_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

bool ReadGolden(const std::string& path, std::string* text) {
  std::FILE* f = Open(path, "rb");
  if (!f) return false;
  text->clear();
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text->append(buf, n);
  std::fclose(f);
  return true;
}

bool WriteGolden(const std::string& path, const std::string& text) {
  std::FILE* f = Open(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

::testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& path) {
  std::string golden;
  if (!ReadGolden(path, &golden))
    return ::testing::AssertionFailure() << "cannot read " << path << " (DUALMA_UPDATE_GOLDEN=1 writes it)";
  const auto want = Lines(golden), got = Lines(actual);
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string w = i < want.size() ? want[i] : "<end of file>";
    const std::string g = i < got.size() ? got[i] : "<end of output>";
    if (w != g)
      return ::testing::AssertionFailure() << "first difference at line " << i + 1 << " of " << path
                                           << "\n  golden: " << w << "\n  now:    " << g;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace hosttest
