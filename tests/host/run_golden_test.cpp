// The sample run's trade list and summary, kept in golden/: any change to
// what the strategy trades fails here with the first differing trade. The
// Windows build runs the same comparison with fmlhost.exe and dualma.dll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "golden_file.h"
#include "run_process.h"

namespace {

using runtest::NativePath;
using runtest::ReadText;

// Splits at newlines and drops them. A final newline adds no empty last entry, and empty text
// gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// The options of the sample run; scripts/demo.sh passes the same.
std::vector<std::string> SampleRun(const std::string& outDir) {
  return {NativePath(FMLHOST_EXE), "run", NativePath(PLUGIN_PATH), "--bars", NativePath(SAMPLE_BARS),
          "--symbol", "SAMPLE", "--tick", "0.2", "--digits", "1", "--multiplier", "10", "--commission", "2",
          "--tz", "CST-8", "--quiet", "--out", NativePath(outDir)};
}

TEST(SampleRun, TradesAndSummaryMatchTheGoldenRun) {
  const std::string dir = std::string(SCRATCH_DIR) + "/golden";
  // Clears earlier output, so a run that writes nothing cannot be compared through old files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto r = runtest::RunProgram(SampleRun(dir + "/out"), dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string trades = ReadText(dir + "/out/trades.csv");
  const std::string summaryText = ReadText(dir + "/out/summary.json");
  const std::string tradesGolden = std::string(GOLDEN_DIR) + "/sample_trades.csv";
  if (hosttest::UpdatingGoldens()) {
    ASSERT_TRUE(hosttest::WriteGolden(tradesGolden, trades));
    // The ordered type keeps keys in the order they are added, so a rewritten golden file changes
    // only where values do.
    auto all = nlohmann::ordered_json::parse(summaryText);
    nlohmann::ordered_json keep;
    // Only these keys reach the golden file, and the comparison below walks that file. A key added
    // here is therefore checked only after the goldens are rewritten.
    for (const char* k : {"net_profit", "trades", "wins", "losses", "win_rate", "gross_profit", "gross_loss",
                          "profit_factor", "max_drawdown", "sharpe_daily", "days", "bars", "failed_steps",
                          "trades_hash"})
      keep[k] = all[k];
    ASSERT_TRUE(hosttest::WriteGolden(std::string(GOLDEN_DIR) + "/sample_summary.json", keep.dump(2) + "\n"));
    // Ends the test before any comparison, so a rewriting run shows as skipped, not passed.
    GTEST_SKIP() << "golden files rewritten";
  }

  ASSERT_TRUE(hosttest::MatchesGolden(trades, tradesGolden)) << "(trades.csv's header: " << Lines(trades)[0] << ")";

  std::string summaryGolden;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_summary.json", &summaryGolden));
  const auto want = nlohmann::json::parse(summaryGolden);
  const auto got = nlohmann::json::parse(summaryText);
  for (const auto& [key, value] : want.items()) {
    SCOPED_TRACE(key);
    // Must stop the test here: got is const, and operator[] on a const object needs the key to
    // exist.
    ASSERT_TRUE(got.contains(key));
    // The tolerance is relative with a floor: 1e-9 for a value of 0.5, 2e-5 for 20000. Integers,
    // strings and other kinds must match exactly.
    if (value.is_number_float())
      EXPECT_NEAR(got[key].get<double>(), value.get<double>(), 1e-9 * std::max(1.0, std::fabs(value.get<double>())));
    else
      EXPECT_EQ(got[key], value);
  }
}

}  // namespace
