// The sample run's trade list and summary, kept in golden/: any change to
// what the strategy trades fails here with the first differing trade. The
// Windows build runs the same comparison with fmlhost.exe and dualma.dll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "golden_file.h"
#include "local_time.h"
#include "run_process.h"
#include "trade_check.h"
#include "utf8_path.h"

namespace {

using runtest::NativePath;
using runtest::ReadText;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// A "YYYY-MM-DD..." text's day number.
long long DayNumber(const std::string& ymd) {
  return fmlhost::DaysFromCivil(std::stoi(ymd.substr(0, 4)), std::stoi(ymd.substr(5, 2)), std::stoi(ymd.substr(8, 2)));
}

// The sample's sessions, a night session first: its days are trading days.
const char* const kSampleSessions = "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00";

// The options of the sample run; scripts/demo.sh passes the same.
std::vector<std::string> SampleRun(const std::string& outDir) {
  return {NativePath(FMLHOST_EXE), "run", NativePath(PLUGIN_PATH), "--bars", NativePath(SAMPLE_BARS),
          "--symbol", "SAMPLE", "--tick", "0.2", "--digits", "1", "--multiplier", "10", "--commission", "2",
          "--tz", "CST-8", "--sessions", kSampleSessions, "--quiet", "--out", NativePath(outDir)};
}

// The same run on calendar dates: without --sessions.
std::vector<std::string> SampleRunByDate(const std::string& outDir) {
  std::vector<std::string> args = SampleRun(outDir);
  const auto at = std::find(args.begin(), args.end(), "--sessions");
  args.erase(at, at + 2);
  return args;
}

// The same options for the trade check: tick 0.2 is 2 units of 0.1, the
// commission 2.00 per lot and fill; the plug-in's default exits.
tradecheck::Market SampleMarket() {
  tradecheck::Market m;
  m.symbol = "SAMPLE";
  m.digits = 1;
  m.tickUnits = 2;
  m.multiplier = 10;
  m.commissionCents = 200;
  return m;
}

TEST(SampleRun, TradesAndSummaryMatchTheGoldenRun) {
  const std::string dir = std::string(SCRATCH_DIR) + "/golden";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto r = runtest::RunProgram(SampleRun(dir + "/out"), dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string trades = ReadText(dir + "/out/trades.csv");
  const std::string summaryText = ReadText(dir + "/out/summary.json");
  const std::string tradesGolden = std::string(GOLDEN_DIR) + "/sample_trades.csv";
  if (hosttest::UpdatingGoldens()) {
    ASSERT_TRUE(hosttest::WriteGolden(tradesGolden, trades));
    auto all = nlohmann::ordered_json::parse(summaryText);
    nlohmann::ordered_json keep;
    for (const char* k : {"net_profit", "trades", "wins", "losses", "break_even", "win_rate_pct", "gross_profit",
                          "gross_loss", "profit_factor", "max_drawdown", "sharpe", "sortino", "sqn", "days", "bars",
                          "failed_steps", "fills_moved", "fills_moved_effect", "trades_hash"})
      keep[k] = all[k];
    ASSERT_TRUE(hosttest::WriteGolden(std::string(GOLDEN_DIR) + "/sample_summary.json", keep.dump(2) + "\n"));
    GTEST_SKIP() << "golden files rewritten";
  }

  ASSERT_TRUE(hosttest::MatchesGolden(trades, tradesGolden)) << "(trades.csv's header: " << Lines(trades)[0] << ")";

  std::string summaryGolden;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_summary.json", &summaryGolden));
  const auto want = nlohmann::json::parse(summaryGolden);
  const auto got = nlohmann::json::parse(summaryText);
  for (const auto& [key, value] : want.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(got.contains(key));
    if (value.is_number_float())
      EXPECT_NEAR(got[key].get<double>(), value.get<double>(), 1e-9 * std::max(1.0, std::fabs(value.get<double>())));
    else
      EXPECT_EQ(got[key], value);
  }
}

// The golden trades against the sample's bars and the run's fees, worked out
// by the check itself: every fill on its bar as the fill rule says, the fixed
// exits at their levels, each commission and profit to the cent; and the
// golden summary's money and counts are those of the golden trades.
TEST(SampleRun, GoldenTradesFollowFromTheBarsAndFees) {
  std::string golden, barText, summaryText;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_trades.csv", &golden));
  ASSERT_TRUE(hosttest::ReadGolden(SAMPLE_BARS, &barText));
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_summary.json", &summaryText));
  const auto bars = tradecheck::ReadBars(barText, 0, true, 1);
  ASSERT_EQ(bars.size(), 36000u);
  const tradecheck::Totals t = tradecheck::CheckTrades(golden, SampleMarket(), bars);
  const auto j = nlohmann::json::parse(summaryText);
  EXPECT_EQ(std::llround(j["net_profit"].get<double>() * 100), t.net);
  EXPECT_EQ(std::llround(j["gross_profit"].get<double>() * 100), t.grossProfit);
  EXPECT_EQ(std::llround(j["gross_loss"].get<double>() * 100), t.grossLoss);
  EXPECT_EQ(j["trades"], t.trades);
  EXPECT_EQ(j["wins"], t.wins);
  EXPECT_EQ(j["losses"], t.losses);
  EXPECT_EQ(j["break_even"], t.breakEven);
  EXPECT_EQ(j["fills_moved"], t.fillsMoved);

  // Each fill's trading day by the sessions' rule, worked out from the bars:
  // a night bar (21:00-23:00) takes the date of the next day-session bar, so
  // a Friday night belongs to Monday (the sample ends in a day session).
  std::vector<std::string> tradingDay(bars.size());
  std::string next;
  for (std::size_t i = bars.size(); i-- > 0;) {
    if (bars[i].time.substr(11, 2) < "18") next = bars[i].time.substr(0, 10);
    tradingDay[i] = next;
  }
  const auto rows = Lines(golden);
  const auto header = Fields(rows[0]);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t entryBar = column("entry_bar"), exitBar = column("exit_bar");
  const std::size_t entryDay = column("entry_trading_day"), exitDay = column("exit_trading_day");
  ASSERT_LT(std::max(entryDay, exitDay), header.size()) << rows[0];
  int nightEntries = 0, fridayNights = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto f = Fields(rows[i]);
    const std::size_t in = std::stoul(f[entryBar]), out = std::stoul(f[exitBar]);
    ASSERT_LT(std::max(in, out), bars.size()) << rows[i];
    EXPECT_EQ(f[entryDay], tradingDay[in]) << rows[i];
    EXPECT_EQ(f[exitDay], tradingDay[out]) << rows[i];
    const long long ahead = DayNumber(tradingDay[in]) - DayNumber(bars[in].time);
    nightEntries += ahead > 0;
    fridayNights += ahead > 1;
  }
  // The fixture shows what it is for: trades opened at night, some on a
  // Friday night and so on Monday's trading day.
  EXPECT_GT(nightEntries, 0);
  EXPECT_GT(fridayNights, 0);
}

// Folder and file names outside ASCII (and outside the Windows ANSI code
// page): the plug-in, the bar file and the output folder all found, the same
// trades, and a sweep's workers get the same names.
// A path that begins with '/' is a path, not a Windows-style option (an
// absolute path as wine and MSYS users write it; on Linux any absolute path).
TEST(SampleRun, PathsBeginningWithASlashAreOperands) {
  const std::string slashed = "/" + std::filesystem::relative(PLUGIN_PATH, "/").generic_string();
  const std::string dir = std::string(SCRATCH_DIR) + "/slash";
  std::filesystem::create_directories(dir);
  auto r = runtest::RunProgram({NativePath(FMLHOST_EXE), "info", slashed}, dir);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("LibVersion     3023"), std::string::npos) << r.Out << r.Err;
}

TEST(SampleRun, NamesOutsideAsciiWork) {
  const std::string dir = std::string(SCRATCH_DIR) + "/names";
  const std::string named = dir + "/\xE6\x95\xB0\xE6\x8D\xAE \xC3\xBC";  // "数据 ü"
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(fmlhost::FsPath(named));
  const std::string plugin = named + "/\xE7\xAD\x96\xE7\x95\xA5" + std::filesystem::path(PLUGIN_PATH).extension().string();
  const std::string bars = named + "/\xE6\xA0\xB7\xE6\x9C\xAC.csv";  // "样本.csv"
  std::filesystem::copy_file(PLUGIN_PATH, fmlhost::FsPath(plugin));
  std::filesystem::copy_file(SAMPLE_BARS, fmlhost::FsPath(bars));

  std::vector<std::string> args = SampleRun(named + "/\xE8\xBE\x93\xE5\x87\xBA");  // "输出"
  args[2] = NativePath(plugin);
  args[4] = NativePath(bars);
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::string golden;
  ASSERT_TRUE(hosttest::ReadGolden(std::string(GOLDEN_DIR) + "/sample_trades.csv", &golden));
  EXPECT_TRUE(ReadText(named + "/\xE8\xBE\x93\xE5\x87\xBA/trades.csv") == golden);

  const std::vector<std::string> sweep = {
      NativePath(FMLHOST_EXE), "optimize", NativePath(plugin), "--bars", NativePath(bars), "--tick", "0.2",
      "--digits", "1", "--param", "FastLength=3,5", "--jobs", "2", "--quiet", "--out",
      NativePath(named + "/\xE5\xAF\xBB\xE4\xBC\x98")};  // "寻优"
  r = runtest::RunProgram(sweep, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string results = ReadText(named + "/\xE5\xAF\xBB\xE4\xBC\x98/results.csv");
  int ok = 0;
  for (const std::string& line : Lines(results)) ok += line.find(",ok,") != std::string::npos;
  EXPECT_EQ(ok, 2) << results;
}

}  // namespace

namespace {

// A money column's text as whole cents, exactly ("-80.00" -> -8000).
long long CentsOf(const std::string& field) {
  const std::size_t dot = field.find('.');
  EXPECT_TRUE(dot != std::string::npos && field.size() == dot + 3) << field;
  const bool negative = !field.empty() && field[0] == '-';
  const long long whole = std::stoll(field.substr(negative ? 1 : 0, dot - (negative ? 1 : 0)));
  const long long cents = whole * 100 + std::stoll(field.substr(dot + 1));
  return negative ? -cents : cents;
}

}  // namespace

// The summary adds up the listed trades: its net profit is their sum to the
// cent, and a break-even trade is exactly 0.00, counted neither won nor lost.
TEST(SampleRun, SummaryIsTheSumOfTheTrades) {
  const std::string dir = std::string(SCRATCH_DIR) + "/sums";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto args = SampleRun(dir + "/out");
  for (const char* extra : {"--commission-pct", "0.003", "--slippage", "1", "--no-report"}) args.push_back(extra);
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/report.html"));
  const auto lines = Lines(ReadText(dir + "/out/trades.csv"));
  ASSERT_GT(lines.size(), 100u);
  const auto header = Fields(lines[0]);
  const auto profitColumn = std::find(header.begin(), header.end(), "profit");
  ASSERT_NE(profitColumn, header.end());
  const std::size_t profit = static_cast<std::size_t>(profitColumn - header.begin());
  long long sum = 0, gross = 0, loss = 0, commission = 0;
  int wins = 0, losses = 0, even = 0;
  const std::size_t commissionColumn = std::find(header.begin(), header.end(), "commission") - header.begin();
  ASSERT_LT(commissionColumn, header.size());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const long long paid = CentsOf(Fields(lines[i])[commissionColumn]);
    EXPECT_GT(paid, 0) << lines[i];  // a cost, positive
    commission += paid;
    const long long c = CentsOf(Fields(lines[i]).at(profit));
    sum += c;
    if (c > 0) ++wins, gross += c;
    else if (c < 0) ++losses, loss -= c;
    else ++even;
  }
  // Each trade's money with the percentage commission, worked out again.
  tradecheck::Market market = SampleMarket();
  market.commissionPct = "0.003";
  EXPECT_EQ(tradecheck::CheckTrades(ReadText(dir + "/out/trades.csv"), market, {}).net, sum);
  const auto j = nlohmann::json::parse(ReadText(dir + "/out/summary.json"));
  EXPECT_EQ(std::llround(j["net_profit"].get<double>() * 100), sum);
  EXPECT_EQ(std::llround(j["gross_profit"].get<double>() * 100), gross);
  EXPECT_EQ(std::llround(j["gross_loss"].get<double>() * 100), loss);
  EXPECT_EQ(j["wins"], wins);
  EXPECT_EQ(j["losses"], losses);
  EXPECT_EQ(j["break_even"], even);
  EXPECT_EQ(j["trades"], static_cast<int>(lines.size() - 1));
  EXPECT_GT(j["slippage_cost"].get<double>(), 0);
  // Commission is a positive cost in all three places: the trades' column,
  // summary.json and the printed table.
  EXPECT_EQ(std::llround(j["commission_paid"].get<double>() * 100), commission);
  const std::string paid = std::to_string(commission / 100) + "." + (commission % 100 < 10 ? "0" : "") +
                           std::to_string(commission % 100);
  const std::size_t row = r.Out.find("commission paid    " + paid);
  ASSERT_NE(row, std::string::npos) << paid << "\n" << r.Out;
  const char after = r.Out[row + 19 + paid.size()];
  EXPECT_TRUE(after == '\n' || after == '\r') << "the figure goes on: " << r.Out.substr(row, 40);
  EXPECT_NE(r.Out.find("slippage cost      "), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("slippage cost      -"), std::string::npos) << r.Out;
}

// The six fee rates on the sample: 1.00 a lot to open, 2.00 to close earlier
// days' lots and 3.00 to close today's, 0.003 % of every fill's value (the
// close-today percentage is the close one's, not given), each fill rounded
// once; worked out again from the prices and each trade's close_today, which
// is checked against its trading days.
TEST(SampleRun, SixFeeRatesAreChargedByWhatEachFillDoes) {
  const std::string dir = std::string(SCRATCH_DIR) + "/six";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> args;
  for (const std::string& a : SampleRun(dir + "/out"))
    if (a != "--commission" && a != "2") args.push_back(a);
  for (const char* extra : {"--commission-open", "1", "--commission-close", "2", "--commission-close-today", "3",
                            "--commission-open-pct", "0.003", "--commission-close-pct", "0.003", "--no-report"})
    args.push_back(extra);
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string trades = ReadText(dir + "/out/trades.csv");
  tradecheck::Market market = SampleMarket();
  market.commissionCents = 100;
  market.closeCents = 200;
  market.closeTodayCents = 300;
  market.commissionPct = "0.003";
  const tradecheck::Totals t = tradecheck::CheckTrades(trades, market, {});
  EXPECT_NE(trades.find(",1\n"), std::string::npos) << "a close-today";
  EXPECT_NE(trades.find(",0\n"), std::string::npos) << "a close of an earlier day's lots";
  const auto j = nlohmann::json::parse(ReadText(dir + "/out/summary.json"));
  EXPECT_EQ(std::llround(j["net_profit"].get<double>() * 100), t.net);
  EXPECT_EQ(j["commission_open"], "1");
  EXPECT_EQ(j["commission_close_today"], "3");
  EXPECT_EQ(j["commission_close_today_pct"], "0.003");
  EXPECT_TRUE(j["commission"].is_null()) << "the rates differ";
}

// --product takes the market from the shipped table for the options not
// given: IF's tick 0.2, multiplier 300, sessions, percentage fees and
// today-first close order; --multiplier given stays.
TEST(SampleRun, AProductGivesTheMarketTheOptionsLeaveOut) {
  const std::string dir = std::string(SCRATCH_DIR) + "/product";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto r = runtest::RunProgram({NativePath(FMLHOST_EXE), "run", NativePath(PLUGIN_PATH), "--bars",
                                NativePath(SAMPLE_BARS), "--product", "IF2606", "--multiplier", "200", "--tz", "CST-8",
                                "--quiet", "--no-report", "--out", NativePath(dir + "/out")},
                               dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto j = nlohmann::json::parse(ReadText(dir + "/out/summary.json"));
  EXPECT_EQ(j["tick"], 0.2);
  EXPECT_EQ(j["digits"], 1);
  EXPECT_EQ(j["multiplier"], 200);
  EXPECT_EQ(j["sessions"], "09:30-11:30,13:00-15:00");
  EXPECT_EQ(j["commission_open_pct"], "0.0023");
  EXPECT_EQ(j["commission_close_today_pct"], "0.0345");
  EXPECT_EQ(j["close_order"], "today-first");
  EXPECT_NE(r.Out.find("tick               0.2, from --product IF2606"), std::string::npos) << r.Out;
}

// An account too small for the strategy says so, and its return ratios are
// n/a rather than numbers with the sign turned.
TEST(SampleRun, EquityBelowZeroIsReported) {
  const std::string dir = std::string(SCRATCH_DIR) + "/below_zero";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto args = SampleRunByDate(dir + "/out");
  for (const char* extra : {"--capital", "100", "--no-report", "--no-equity"}) args.push_back(extra);
  auto r = runtest::RunProgram(args, dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("warning: the account's equity went below zero"), std::string::npos) << r.Out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/equity.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/out/report.html"));
  const auto j = nlohmann::json::parse(ReadText(dir + "/out/summary.json"));
  EXPECT_EQ(j["equity_below_zero"], true);
  EXPECT_LT(j["lowest_equity"].get<double>(), 0);
  EXPECT_TRUE(j["sharpe"].is_null());
  EXPECT_TRUE(j["sortino"].is_null());
  // Without --sessions the days are the dates the bars span, counted from
  // the file, although the daily returns stopped at the first day below zero.
  std::set<std::string> dates;
  for (const std::string& line : Lines(ReadText(SAMPLE_BARS))) dates.insert(line.substr(0, line.find(',')));
  dates.erase("date");
  EXPECT_EQ(j["days"], dates.size());
  auto day = [](const std::string& ymd) {
    return fmlhost::DaysFromCivil(std::stoi(ymd.substr(0, 4)), std::stoi(ymd.substr(5, 2)), std::stoi(ymd.substr(8, 2)));
  };
  const double years = static_cast<double>(day(*dates.rbegin()) - day(*dates.begin()) + 1) / 365.25;
  EXPECT_NEAR(j["days_per_year"].get<double>(), dates.size() / years, 1e-6);
}

// The report's page shows the same figures as the printed table, the warning
// first, whichever thread computed them.
// A printed row's label and value: the label padded to 18 columns (a
// Chinese character, three bytes of UTF-8 here, takes two), then a space.
std::pair<std::string, std::string> PrintedRow(const std::string& line) {
  std::size_t at = 0, columns = 0;
  while (at < line.size() && columns < 18) {
    const unsigned char b = static_cast<unsigned char>(line[at]);
    at += b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    columns += b >= 0xE0 ? 2 : 1;
  }
  std::string label = line.substr(0, at);
  label.erase(label.find_last_not_of(' ') + 1);
  return {label, at < line.size() ? line.substr(at + 1) : ""};
}

// The page holds the printed table in both languages (the reader switches
// there): in the language printed, row for row, and the warning first
// (English as every message).
TEST(SampleRun, ReportShowsThePrintedTable) {
  struct Case {
    const char *Lang, *Key, *End, *Warning, *Outputs, *Report;
  } cases[] = {{"en", "stats:[", ",blobBytes:", "warning", "outputs", "report"},
               {"zh", "statsZh:[", ",stats:[", "\xE8\xAD\xA6\xE5\x91\x8A", "\xE8\xBE\x93\xE5\x87\xBA\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9",
                "\xE6\x8A\xA5\xE5\x91\x8A"}};  // 警告, 输出文件夹, 报告
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lang);
    const std::string dir = std::string(SCRATCH_DIR) + "/report_table_" + c.Lang;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto args = SampleRun(dir + "/out");
    for (const char* extra : {"--capital", "100", "--no-equity", "--lang", c.Lang}) args.push_back(extra);
    auto r = runtest::RunProgram(args, dir);
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The page's `stats:[{name:"..",items:[["label","value"],..]},..]`, its
    // two keys quoted to make it JSON.
    const std::string page = ReadText(dir + "/out/report.html");
    const std::size_t from = page.find(c.Key), to = page.find(c.End, from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::size_t open = from + std::string(c.Key).size() - 1;
    std::string stats = page.substr(open, to - open);
    for (const std::string key : {"name", "items"})
      for (std::size_t at = 0; (at = stats.find(key + ":", at)) != std::string::npos; at += key.size() + 3)
        stats.replace(at, key.size() + 1, "\"" + key + "\":");
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& group : nlohmann::json::parse(stats))
      for (const auto& item : group["items"]) shown.emplace_back(item[0], item[1]);

    // The table: a row a line, the warning on a line of its own.
    std::vector<std::pair<std::string, std::string>> printed;
    std::string warning;
    for (std::string line : Lines(r.Out)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows' text mode
      if (line.rfind("warning: ", 0) == 0) warning = line.substr(9);
      else if (line.size() > 19 && line.rfind(c.Outputs + std::string(" "), 0) != 0 &&
               line.rfind(c.Report + std::string(" "), 0) != 0)
        printed.push_back(PrintedRow(line));
    }
    ASSERT_FALSE(warning.empty()) << r.Out;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], std::make_pair(std::string(c.Warning), warning));
    for (const auto& row : printed)
      EXPECT_NE(std::find(shown.begin(), shown.end(), row), shown.end()) << row.first << " = " << row.second;
    EXPECT_EQ(shown.size(), printed.size() + 1);
  }
}

// The summary in Chinese says what the English one says: each row of the
// table below in both, its Chinese value made from the English one's
// figures; money, percentages and paths as they are.
TEST(SampleRun, SummaryInEitherLanguage) {
  const std::string dir = std::string(SCRATCH_DIR) + "/summary_languages";
  std::map<std::string, std::string> rows[2];
  int k = 0;
  for (const char* lang : {"en", "zh"}) {
    std::filesystem::remove_all(dir + "/" + lang);
    std::filesystem::create_directories(dir + "/" + lang);
    auto args = SampleRun(dir + "/" + lang + "/out");
    for (const char* extra : {"--lang", lang}) args.push_back(extra);
    const auto r = runtest::RunProgram(args, dir + "/" + lang);
    ASSERT_EQ(r.Status, 0) << r.Err;
    for (std::string line : Lines(r.Out)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      rows[k].insert(PrintedRow(line));
    }
    ++k;
  }
  struct Case {
    const char *English, *Chinese, *Value, *ChineseValue;  // Value: a pattern of the English value
  } cases[] = {
      {"period", "回测区间", "(.+) to (.+) \\((\\d+) trading days, times in (.+)\\)", "$1 至 $2 ($3 个交易日, 时间按 $4)"},
      {"tick", "最小变动价位", "(\\S+), from --tick \\(digits (\\d+)\\)", "$1, 取自 --tick (价格小数位 $2)"},
      {"net profit", "净利润", "(.+)", "$1"},
      {"return", "收益率", "(.+)", "$1"},
      {"trades", "交易次数", "(\\d+) \\((\\d+) won, (\\d+) lost, (\\d+) even\\)", "$1 (盈利 $2, 亏损 $3, 持平 $4)"},
      {"win rate", "胜率", "(.+)", "$1"},
      {"profit factor", "盈亏因子", "(.+)", "$1"},
      {"expectancy", "每笔期望", "(\\S+) a trade", "$1 / 笔"},
      {"long", "多头", "(\\d+) trades, (\\S+), (\\S+) % won", "$1 笔, $2, 胜率 $3 %"},
      {"short", "空头", "(\\d+) trades, (\\S+), (\\S+) % won", "$1 笔, $2, 胜率 $3 %"},
      {"max drawdown", "最大回撤", "(.+)", "$1"},
      {"longest drawdown", "最长回撤", "(\\d+) bars \\((\\d+) trading days\\)", "$1 根K线 ($2 个交易日)"},
      {"exposure", "持仓时间占比", "(.+)", "$1"},
      {"Sharpe", "夏普比率", "(\\S+) \\(daily, x sqrt (\\S+)\\)", "$1 (按日, 乘以 $2 的平方根年化)"},
      {"fills moved", "移至开盘价的成交", "(\\d+) of (\\d+) to the bar's open \\((\\S+)\\)", "$2 笔成交中 $1 笔移至K线开盘价 ($3)"},
      {"commission paid", "手续费", "(.+)", "$1"},
      {"bars", "K线数", "(.+)", "$1"},
      {"parameters", "参数", "(.+)", "$1"},
      {"sessions", "交易时段", "(.+) \\(days are trading days\\)", "$1 (日期为交易日)"},
      {"report", "报告", "(.+)en(.)out(.)report.html", "$1zh$2out$3report.html"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rows[0].count(c.English), 1u) << c.English;
    ASSERT_EQ(rows[1].count(c.Chinese), 1u) << c.Chinese;
    const std::string& en = rows[0][c.English];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(en, m, std::regex(c.Value))) << c.English << ": " << en;
    EXPECT_EQ(rows[1][c.Chinese], m.format(c.ChineseValue)) << c.English;
  }
  EXPECT_EQ(rows[0].size(), rows[1].size()) << "a row in one language only";
}
