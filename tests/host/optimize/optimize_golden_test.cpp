// One small sweep of the sample against its table in golden/, on both
// targets: fmlhost.exe under wine (its workers started as new processes)
// writes the same results.csv as the Linux build (its workers forked). The
// default combination's row also matches the sample run's own golden
// figures, which come from `fmlhost run`'s loop, not the optimiser's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "golden_file.h"
#include "run_process.h"

namespace {

using runtest::NativePath;
using runtest::ReadText;

// The sample's sessions (the sample run's): daily figures by trading day.
const char* const kSampleSessions = "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00";

TEST(SampleSweep, ResultsMatchTheGoldenTable) {
  const std::string dir = std::string(SCRATCH_DIR) + "/golden";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::vector<std::string> args = {
      NativePath(FMLHOST_EXE), "optimize", NativePath(PLUGIN_PATH), "--bars", NativePath(SAMPLE_BARS),
      "--symbol", "SAMPLE", "--tick", "0.2", "--digits", "1", "--multiplier", "10", "--commission", "2",
      "--tz", "CST-8", "--sessions", kSampleSessions, "--param", "FastLength=2,3,5,8", "--param",
      "SlowLength=10:30:10", "--jobs", "3",
      "--quiet", "--out", NativePath(dir + "/out")};
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string results = ReadText(dir + "/out/results.csv");
  const std::string golden = std::string(GOLDEN_DIR) + "/sample_sweep_results.csv";
  if (hosttest::UpdatingGoldens()) {
    ASSERT_TRUE(hosttest::WriteGolden(golden, results));
    GTEST_SKIP() << "golden file rewritten";
  }
  EXPECT_TRUE(hosttest::MatchesGolden(results, golden));

  // FastLength 3, SlowLength 10 are the defaults: the sample run's figures.
  const auto run = nlohmann::json::parse(ReadText(std::string(GOLDEN_DIR) + "/sample_summary.json"));
  std::stringstream lines(results);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
    if (f.size() < 16 || f[1] != "3" || f[2] != "10") continue;
    found = true;
    EXPECT_EQ(f[8], "ok");
    EXPECT_DOUBLE_EQ(std::stod(f[10]), run["net_profit"].get<double>());
    EXPECT_EQ(std::stoi(f[11]), run["trades"].get<int>());
    EXPECT_DOUBLE_EQ(std::stod(f[14]), run["max_drawdown"].get<double>());
  }
  EXPECT_TRUE(found) << results;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream cells(line);
  for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
  return f;
}

// The golden table read on its own terms: the sweep's twelve combinations,
// each once, numbered in grid order (the first parameter slowest), the rest at
// their defaults, ranked by the objective (net profit); and a row is what a
// single `fmlhost run` with its parameters reports, through the run's loop
// rather than the optimiser's.
TEST(SampleSweep, GoldenRowsAreSingleRunsOfTheirParameters) {
  std::string golden;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_sweep_results.csv", &golden));
  std::stringstream lines(golden);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const std::vector<std::string> header = Cells(line);
  ASSERT_EQ(header, (std::vector<std::string>{"id", "FastLength", "SlowLength", "StopPoint", "WinPoint",
                                              "FlostStopStartPoint", "FlostStopPoint", "TradeUint", "status",
                                              "objective", "net_profit", "trades", "win_rate_pct", "profit_factor",
                                              "max_drawdown", "sharpe"}));
  const std::vector<std::string> fast = {"2", "3", "5", "8"}, slow = {"10", "20", "30"};
  std::vector<std::vector<std::string>> rows;
  std::set<int> ids;
  while (std::getline(lines, line)) {
    const std::vector<std::string> r = Cells(line);
    SCOPED_TRACE(line);
    ASSERT_EQ(r.size(), header.size());
    const int id = std::stoi(r[0]);
    EXPECT_TRUE(ids.insert(id).second) << "id twice";
    ASSERT_TRUE(id >= 0 && id < 12);
    EXPECT_EQ(r[1], fast[id / 3]);
    EXPECT_EQ(r[2], slow[id % 3]);
    EXPECT_EQ(std::vector<std::string>(r.begin() + 3, r.begin() + 9),
              (std::vector<std::string>{"30", "100", "50", "20", "5", "ok"}));
    EXPECT_EQ(r[9], r[10]) << "the objective is the net profit";
    if (!rows.empty()) {
      const double before = std::stod(rows.back()[9]), now = std::stod(r[9]);
      EXPECT_TRUE(before > now || (before == now && std::stoi(rows.back()[0]) < id)) << "ranked best first";
    }
    rows.push_back(r);
  }
  EXPECT_EQ(ids.size(), 12u) << "every combination of the grid";

  // The best and the worst row against single runs.
  for (const auto* row : {&rows.front(), &rows.back()}) {
    const std::vector<std::string>& r = *row;
    SCOPED_TRACE("FastLength=" + r[1] + " SlowLength=" + r[2]);
    const std::string dir = std::string(SCRATCH_DIR) + "/single_" + r[0];
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<std::string> args = {
        NativePath(FMLHOST_EXE), "run", NativePath(PLUGIN_PATH), "--bars", NativePath(SAMPLE_BARS),
        "--symbol", "SAMPLE", "--tick", "0.2", "--digits", "1", "--multiplier", "10", "--commission", "2",
        "--tz", "CST-8", "--sessions", kSampleSessions, "--param", "FastLength=" + r[1], "--param",
        "SlowLength=" + r[2], "--no-report",
        "--no-equity", "--quiet", "--out", NativePath(dir + "/out")};
    auto run = runtest::RunProgram(args, dir);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto j = nlohmann::json::parse(ReadText(dir + "/out/summary.json"));
    EXPECT_EQ(std::llround(j["net_profit"].get<double>() * 100), std::llround(std::stod(r[10]) * 100));
    EXPECT_EQ(j["trades"].get<int>(), std::stoi(r[11]));
    EXPECT_EQ(std::llround(j["max_drawdown"].get<double>() * 100), std::llround(std::stod(r[14]) * 100));
    // Ratios as printed: within one unit of the table's last decimal.
    const struct {
      const char* key;
      std::size_t column;
      double unit;
    } ratios[] = {{"win_rate_pct", 12, 1e-4}, {"profit_factor", 13, 1e-6}, {"sharpe", 15, 1e-6}};
    for (const auto& q : ratios) EXPECT_NEAR(j[q.key].get<double>(), std::stod(r[q.column]), q.unit) << q.key;
  }
}

// best.json's stored words run as they are, from another folder than the
// sweep's, on both targets (fmlhost.exe under wine): the same figures as the
// winner's. The line for the platform's shell names the same program.
TEST(SampleSweep, TheStoredCommandReproducesTheWinnerFromAnyFolder) {
  namespace fs = std::filesystem;
  const std::string dir = std::string(SCRATCH_DIR) + "/reproduce";
  fs::remove_all(dir);
  fs::create_directories(dir + "/elsewhere");
  const std::vector<std::string> args = {
      NativePath(FMLHOST_EXE), "optimize", NativePath(PLUGIN_PATH), "--bars", NativePath(SAMPLE_BARS),
      "--symbol", "SAMPLE", "--tick", "0.2", "--digits", "1", "--multiplier", "10", "--commission", "2",
      "--tz", "CST-8", "--sessions", kSampleSessions, "--param", "FastLength=3,5", "--param", "SlowLength=10,20",
      "--jobs", "2",
      "--quiet", "--out", NativePath(dir + "/out")};
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto best = nlohmann::json::parse(ReadText(dir + "/out/best.json"));
  std::vector<std::string> words = best["command_args"];
  ASSERT_GE(words.size(), 7u);
  EXPECT_EQ(words[1], "run");
  EXPECT_EQ(words[5], "--out");
  EXPECT_EQ(words[6], "best-run");
  const std::string line = best["command"];
#if defined(_WIN32)
  EXPECT_EQ(line.rfind("& '" + words[0] + "' run ", 0), 0u) << line;
#else
  EXPECT_EQ(line.rfind(words[0] + " run ", 0), 0u) << line;
#endif
  words.push_back("--quiet");
  // The children start in this process's folder.
  const fs::path was = fs::current_path();
  fs::current_path(dir + "/elsewhere");
  auto run = runtest::RunProgram(words, dir);
  fs::current_path(was);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto j = nlohmann::json::parse(ReadText(dir + "/elsewhere/best-run/summary.json"));
  for (const char* k : {"net_profit", "trades", "wins", "losses", "profit_factor", "max_drawdown", "sharpe"})
    EXPECT_NEAR(j[k].get<double>(), best["figures"][k].get<double>(), 1e-6) << k;
  for (const auto& [name, value] : best["parameters"].items()) EXPECT_EQ(j["parameters"][name], value) << name;
}

}  // namespace
