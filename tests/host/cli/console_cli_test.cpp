// What fmlhost prints for people, on both targets: the plug-in's Chinese
// texts in the encoding asked for (standard output is a file here, as when a
// user redirects it), and paths in the platform's separators.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::RunProgram;

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/console/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  runtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), FMLHOST_EXE);
    return RunProgram(args, dir);
  }
  std::string dir;
};

// The description 双均线交易系统 and the label 短周期, by hand from the
// code tables.
constexpr const char* kDescriptionUtf8 = "\xE5\x8F\x8C\xE5\x9D\x87\xE7\xBA\xBF\xE4\xBA\xA4\xE6\x98\x93\xE7\xB3\xBB\xE7\xBB\x9F";
constexpr const char* kDescriptionGbk = "\xCB\xAB\xBE\xF9\xCF\xDF\xBD\xBB\xD2\xD7\xCF\xB5\xCD\xB3";
constexpr const char* kLabelUtf8 = "\xE7\x9F\xAD\xE5\x91\xA8\xE6\x9C\x9F";
constexpr const char* kLabelGbk = "\xB6\xCC\xD6\xDC\xC6\xDA";

TEST(ConsoleEncoding, InfoInUtf8ByDefaultOrAsAskedAndUnknownEncodingsRefused) {
  const std::string dir = std::string(SCRATCH_DIR) + "/console/encodings";
  fs::create_directories(dir);
  struct Case {
    std::vector<std::string> Args;
    const char *Has, *HasNot;
  } cases[] = {
      {{"info", PLUGIN_PATH}, kDescriptionUtf8, kDescriptionGbk},
      {{"info", PLUGIN_PATH, "--output-encoding", "utf-8"}, kLabelUtf8, kLabelGbk},
      {{"--output-encoding", "gbk", "info", PLUGIN_PATH}, kDescriptionGbk, kDescriptionUtf8},
      {{"info", PLUGIN_PATH, "--output-encoding", "gbk"}, kLabelGbk, kLabelUtf8},
  };
  for (const Case& c : cases) {
    auto args = c.Args;
    args.insert(args.begin(), FMLHOST_EXE);
    const auto r = RunProgram(args, dir);
    const std::string what = args[2] + " " + args.back();
    ASSERT_EQ(r.Status, 0) << what << "\n" << r.Err;
    EXPECT_NE(r.Out.find(c.Has), std::string::npos) << what << "\n" << r.Out;
    EXPECT_EQ(r.Out.find(c.HasNot), std::string::npos) << what << "\n" << r.Out;
  }
  const auto r = RunProgram({FMLHOST_EXE, "--output-encoding", "latin1", "info", PLUGIN_PATH}, dir);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("--output-encoding"), std::string::npos) << r.Err;
}

TEST_F(Console, RunPrintsItsOutputsInThePlatformsSeparators) {
  runtest::WriteText(dir + "/bars.csv", runtest::kEightBars);
  // Given with '/', as scripts write it on either platform.
  const std::string out = runtest::NativePath(dir) + "/out/run";
  const auto r = Run({"run", PLUGIN_PATH, "--bars", runtest::NativePath(dir + "/bars.csv"), "--tz", "CST-8",
                      "--quiet", "--out", out});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string want = out + "/report.html";
#if defined(_WIN32)
  for (char& c : want)
    if (c == '/') c = '\\';
#endif
  EXPECT_NE(r.Out.find("report             " + want + "\n"), std::string::npos) << r.Out;
}

// A Chinese summary as a redirected stream gets it: UTF-8, or GBK as asked,
// its labels padded by the columns they take (a Chinese character two; in
// GBK two bytes too, so each value starts at byte 19 there).
TEST_F(Console, RunPrintsAChineseSummaryInTheEncodingAsked) {
  runtest::WriteText(dir + "/bars.csv", runtest::kEightBars);
  const std::vector<std::string> args = {"run", PLUGIN_PATH, "--bars", runtest::NativePath(dir + "/bars.csv"), "--tz",
                                         "CST-8", "--quiet", "--lang", "zh", "--out", runtest::NativePath(dir + "/out")};
  // 净利润 (net profit) and 报告 (report), by hand from the code tables.
  const std::string netUtf8 = "\xE5\x87\x80\xE5\x88\xA9\xE6\xB6\xA6", netGbk = "\xBE\xBB\xC0\xFB\xC8\xF3";
  const std::string reportGbk = "\xB1\xA8\xB8\xE6";
  auto utf8 = Run(args);
  ASSERT_EQ(utf8.Status, 0) << utf8.Err;
  EXPECT_NE(utf8.Out.find("\n" + netUtf8 + std::string(12, ' ') + ' '), std::string::npos) << utf8.Out;
  auto gbkArgs = args;
  gbkArgs.insert(gbkArgs.begin(), {"--output-encoding", "gbk"});
  auto gbk = Run(gbkArgs);
  ASSERT_EQ(gbk.Status, 0) << gbk.Err;
  EXPECT_EQ(gbk.Out.find(netUtf8), std::string::npos) << "UTF-8 bytes in the GBK output";
  EXPECT_NE(gbk.Out.find("\n" + netGbk + std::string(12, ' ') + ' '), std::string::npos) << gbk.Out;
  EXPECT_NE(gbk.Out.find("\n" + reportGbk + std::string(14, ' ') + ' '), std::string::npos) << gbk.Out;
  std::size_t rows = 0;
  for (std::size_t at = 0, end; (end = gbk.Out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = gbk.Out.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("warning: ", 0) == 0) continue;  // messages stay English, on lines of their own
    ++rows;
    ASSERT_GT(line.size(), 19u) << line;
    EXPECT_EQ(line[18], ' ') << line;
    EXPECT_NE(line[19], ' ') << line;
  }
  EXPECT_GT(rows, 20u);
}

}  // namespace
