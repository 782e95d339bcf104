// A long run of the built plug-in compared call for call, with doubles as
// bit patterns, against a committed log. Both targets run this program
// against the same file, so the Linux and Windows builds agree bit for bit.
// DUALMA_UPDATE_GOLDEN=1 rewrites the file from the current build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "strategy_run.h"

namespace {

std::FILE* OpenGolden(const char* mode) {
  std::FILE* f = std::fopen(DUALMA_GOLDEN_FILE, mode);
#if defined(_WIN32)
  // Under wine a Unix path resolves through the drive that maps "/".
  if (!f) f = std::fopen((std::string("Z:") + DUALMA_GOLDEN_FILE).c_str(), mode);
#endif
  return f;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string GoldenRun() {
  strategytest::StrategyRun run;
  const auto path = strategytest::PricePath(300, 2024);
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Market-based exits (at the last price) for the second half.
    run.host.RunMode = i < 150 ? 0 : fmlabi::kRunModeHooks;
    run.Step(path[i]);
  }
  return run.host.Log();
}

}  // namespace

TEST(Golden, CallLogMatchesCommittedFile) {
  const std::string log = GoldenRun();
  // The run must show what it is for: entries both ways and stop exits.
  for (const char* op : {"OpenLong", "OpenShort", "CloseLong", "CloseShort"})
    EXPECT_NE(log.find(std::string(op) + "("), std::string::npos) << op;
  EXPECT_NE(log.find("\"\\xb8\\xfa\\xd7\\xd9\\xd6\\xb9\\xcb\\xf0\""), std::string::npos) << "no trailing exit";
  EXPECT_NE(log.find("\"\\xd6\\xb9\\xcb\\xf0\""), std::string::npos) << "no stop-loss exit";

  const char* update = std::getenv("DUALMA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::FILE* f = OpenGolden("wb");
    ASSERT_NE(f, nullptr) << "cannot write " << DUALMA_GOLDEN_FILE;
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
    GTEST_SKIP() << "rewrote " << DUALMA_GOLDEN_FILE;
  }

  std::FILE* f = OpenGolden("rb");
  ASSERT_NE(f, nullptr) << "cannot read " << DUALMA_GOLDEN_FILE << " (DUALMA_UPDATE_GOLDEN=1 writes it)";
  std::string golden;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) golden.append(buf, n);
  std::fclose(f);

  const auto want = Lines(golden), got = Lines(log);
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string w = i < want.size() ? want[i] : "<end of file>";
    const std::string g = i < got.size() ? got[i] : "<end of run>";
    ASSERT_EQ(g, w) << "first difference at line " << i + 1 << " of " << DUALMA_GOLDEN_FILE;
  }
}
