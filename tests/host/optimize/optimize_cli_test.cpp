// fmlhost optimize and merge as a user runs them. Most sweeps use the
// fixture plug-in, whose net profit is close[Sell] - close[Buy]: the test
// computes every combination's figure from the bar file itself and checks
// the optimiser's table, winner and ranking against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <chrono>
#include <zlib.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using runtest::ReadText;
using runtest::WriteText;

// Closes of one period: down from 100 to 70 at bar 30, up to 130 at bar 70,
// down to 101 at bar 99. Buying at 30 and selling at 70 is plainly best.
double PeriodClose(int i, int low, int high) {
  // Bar `low` itself takes this branch and gives 70, and bar `high` the next one and gives 130, so
  // both turning points are exact. The 30.0 and 60.0 come first in each product to keep the
  // division in floating point. `low` must be above 0 and `high` above `low`, since both
  // differences are divisors.
  if (i <= low) return 100.0 - 30.0 * i / low;
  if (i <= high) return 70.0 + 60.0 * (i - low) / (high - low);
  return 130.0 - (i - high);
}

// The same 100 closes are repeated for each period, so bar p * 100 + i has the close of bar i. The
// best trade is therefore at the same two offsets in each period, which is what the walk-forward
// tests rely on when they expect one winner in all windows.
std::vector<double> Closes(int periods, int low, int high) {
  std::vector<double> c;
  for (int p = 0; p < periods; ++p)
    for (int i = 0; i < 100; ++i) c.push_back(PeriodClose(i, low, high));
  return c;
}

// One bar a minute from 09:00, all on 2024-03-01, so the index of a bar gives its time: bar 100 is
// minute 640, or 10:40. The date never advances, so a list must stay below 900 closes to end
// before midnight; the longest one written here has 400. High and low are set 1 above and below
// the close.
void WriteBars(const std::string& path, const std::vector<double>& closes) {
  std::string s = "date,time,open,high,low,close,volume\n";
  for (std::size_t i = 0; i < closes.size(); ++i) {
    char line[128];
    const int minute = 9 * 60 + static_cast<int>(i);
    // Prices are written with two decimals while the tests compute from the doubles in `closes`.
    // The two agree only when the closes are whole hundredths, as the steps of 1, 1.5 and 0.6 that
    // PeriodClose makes here are.
    std::snprintf(line, sizeof line, "2024-03-01,%02d:%02d:00,%.2f,%.2f,%.2f,%.2f,10\n", minute / 60, minute % 60,
                  closes[i], closes[i] + 1, closes[i] - 1, closes[i]);
    s += line;
  }
  WriteText(path, s);
}

// `perDay` bars a day on consecutive calendar days from 2024-03-01 (a Friday).
void WriteDailyBars(const std::string& path, const std::vector<double>& closes, int perDay) {
  namespace chr = std::chrono;
  std::string s = "date,time,open,high,low,close,volume\n";
  for (std::size_t i = 0; i < closes.size(); ++i) {
    // The integer division puts bars 0 to perDay - 1 on 1 March, the next perDay on 2 March and so
    // on. sys_days arithmetic carries over the end of a month, which the 200 one-bar days of the
    // memory test need. A list that is no multiple of perDay ends in a short day: 100 bars at 40 a
    // day give 40, 40 and 20.
    const chr::year_month_day d{chr::sys_days{chr::year{2024} / 3 / 1} + chr::days{static_cast<int>(i) / perDay}};
    // The remainder starts the clock again at 09:00 on each new day.
    const int minute = 9 * 60 + static_cast<int>(i) % perDay;
    char line[160];
    std::snprintf(line, sizeof line, "%04d-%02u-%02u,%02d:%02d:00,%.2f,%.2f,%.2f,%.2f,10\n", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), minute / 60, minute % 60,
                  closes[i], closes[i] + 1, closes[i] - 1, closes[i]);
    s += line;
  }
  WriteText(path, s);
}

// A gzip file's text.
std::string Gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  // A file that is not there gives an empty text, so the caller's comparison with the expected
  // lines fails and shows it, with no separate error to handle.
  if (!f) return "";
  std::string s;
  char buf[4096];
  // gzread returns 0 at the end and -1 on an error, and the loop stops on both. A damaged file
  // thus yields the text read so far, which then differs from what the test expects.
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return s;
}

// The fixture's net profit for one combination, from the closes alone.
double Reference(const std::vector<double>& c, int buy, int sell) {
  // The order of the cases matters. A buy past the last bar never happens and must be ruled out
  // before c[buy] is read. A sell before the buy finds nothing to sell, so the position lasts to
  // the last close: on closesA, Buy=30 Sell=70 gives 130 - 70 = 60, but Buy=30 Sell=10 gives 101 -
  // 70 = 31 and Buy=90 Sell=0 gives 101 - 110 = -9.
  const int n = static_cast<int>(c.size());
  if (buy >= n) return 0;
  if (sell == buy) return 0;  // bought and sold in one step
  if (sell > buy && sell < n) return c[sell] - c[buy];
  return c[n - 1] - c[buy];  // closed at the end
}

// A results file held as text cells, so a test can compare both the exact wording of a cell and,
// through stod or stoi, its number.
struct Table {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;
  // A name that is not in the header gives Header.size(), one past the last column. Check the
  // result against the header, as the test of several files does, before indexing a row with a
  // column that may be absent.
  std::size_t Col(const std::string& name) const {
    return static_cast<std::size_t>(std::find(Header.begin(), Header.end(), name) - Header.begin());
  }
};

// Splits on each comma with no regard for quotes, which is enough as long as no cell holds a
// comma. The first line that yields cells becomes the header and the later ones become rows, in
// file order, which is the ranking the tests check.
Table ReadTable(const std::string& path) {
  Table t;
  std::stringstream lines(ReadText(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::stringstream cs(line);
    for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
    // getline reports no cell after a final comma: "7,ok," would give two cells instead of three.
    // The empty one is added here so that such a row is as long as the header and its last column
    // can be indexed.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    if (t.Header.empty()) t.Header = cells;
    else t.Rows.push_back(cells);
  }
  return t;
}

// Gives each test a folder of its own with a.csv in it, and keeps the closes of that file in
// closesA so that expected figures come from the same numbers the program reads. A test normally
// builds its arguments with Fixture, hands them to Run, then reads the written files back with
// ReadTable or ReadJson.
class Optimize : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/cli/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Emptied first, because several tests assert that a refused command left no output behind,
    // and files of an earlier run would make those checks fail or let a check for an existing file
    // pass wrongly.
    fs::remove_all(dir);
    fs::create_directories(dir);
    closesA = Closes(1, 30, 70);
    WriteBars(dir + "/a.csv", closesA);
  }
  // Puts the program's path in front, so `args` begins with the subcommand. A stored command that
  // already starts with the path has to lose its first word before it comes here.
  runtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), FMLHOST_EXE);
    return runtest::RunProgram(args, dir);
  }
  // `out` is a folder name below the test's own folder, not a path. The words in `more` go after
  // the common ones, and a second --bars among them adds a file to the sweep beside a.csv instead
  // of replacing it.
  std::vector<std::string> Fixture(const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"optimize", FIXTURE_PLUGIN, "--bars", dir + "/a.csv", "--tz", "UTC0", "--tick",
                                  "0.01", "--digits", "2", "--quiet", "--out", dir + "/" + out};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // Every row's net profit is the reference's; the rows are ranked by it.
  void ExpectRowsMatchReference(const Table& t, const std::vector<double>& closes) {
    // Meant for sweeps of one bar file ranked by net profit in which all rows finished: stod
    // throws on a cell without a number. The columns are found by name, so the check does not
    // depend on how many parameters come before them.
    const std::size_t buy = t.Col("Buy"), sell = t.Col("Sell"), net = t.Col("net_profit");
    // Starting at infinity lets the first row pass the order check. Equal neighbours pass too, and
    // the 1e-9 allows for the last digits of a figure that was printed and read back.
    double previous = INFINITY;
    for (const auto& row : t.Rows) {
      const double expected = Reference(closes, std::stoi(row[buy]), std::stoi(row[sell]));
      EXPECT_NEAR(std::stod(row[net]), expected, 1e-6) << "Buy " << row[buy] << " Sell " << row[sell];
      EXPECT_LE(std::stod(row[net]), previous + 1e-9);
      previous = std::stod(row[net]);
    }
  }
  Json ReadJson(const std::string& path) { return Json::parse(ReadText(path)); }
  std::string dir;
  std::vector<double> closesA;
};

TEST_F(Optimize, GridFindsThePlainlyBestPairAndRanksEveryRow) {
  auto r = Run(Fixture("out", {"--param", "Buy=0:90:10", "--param", "Sell=0:90:10"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table t = ReadTable(dir + "/out/results.csv");
  // Ten values of Buy times ten of Sell. Pairs with Sell at or before Buy are among them, so this
  // sweep also reaches the reference's cases of a trade in one step and of a position closed at
  // the end.
  ASSERT_EQ(t.Rows.size(), 100u);
  // Fault has a column although it is not swept. The order is fixed here because this and later
  // tests index rows by number: 0 is the id, 1 Buy, 2 Sell, 3 Fault, 4 the status and 6 the net
  // profit.
  EXPECT_EQ(t.Header, (std::vector<std::string>{"id", "Buy", "Sell", "Fault", "status", "objective", "net_profit",
                                                 "trades", "win_rate_pct", "profit_factor", "max_drawdown", "sharpe"}));
  ExpectRowsMatchReference(t, closesA);
  EXPECT_EQ(t.Rows[0][1], "30");
  EXPECT_EQ(t.Rows[0][2], "70");
  const Json best = ReadJson(dir + "/out/best.json");
  EXPECT_EQ(best["parameters"]["Buy"], 30);
  EXPECT_EQ(best["parameters"]["Sell"], 70);
  EXPECT_DOUBLE_EQ(best["figures"]["net_profit"].get<double>(), 60);
  EXPECT_FALSE(best["incomplete"].get<bool>());
  // Ties rank by combination number: equal profits keep the grid's order.
  for (std::size_t i = 1; i < t.Rows.size(); ++i)
    if (t.Rows[i][6] == t.Rows[i - 1][6]) {
      // The ids are compared as numbers; as text, "9" would sort after "10" and a correct order
      // would fail.
      EXPECT_LT(std::stoull(t.Rows[i - 1][0]), std::stoull(t.Rows[i][0]));
    }
  EXPECT_NE(r.Out.find("stability"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/out/optimize.html"));
  // The winner's rank and its combination id are named apart.
  EXPECT_NE(r.Out.find("Buy=30 Sell=70 (rank 1 of 100, combination " + std::to_string(best["id"].get<int>()) + ")"),
            std::string::npos)
      << r.Out;
  // 30 and 70 both lie inside 0 to 90, so neither end of a range can be reported.
  EXPECT_TRUE(best["range_edges"].empty());
  // Neighbours (20,70) 50, (40,70) 45, (30,60) 45, (30,80) 50: mean 47.5,
  // 20.83 % below the winner's 60.
  EXPECT_EQ(best["stability"]["neighbours"], 4);
  EXPECT_DOUBLE_EQ(best["stability"]["drop_pct"].get<double>(), 20.83);
}

// A winner at the top of both ranges is flagged in the summary and best.json.
TEST_F(Optimize, AWinnerAtTheEdgeOfItsRangeIsFlagged) {
  // The ranges stop exactly at the best pair. Buy=40 and Sell=80, which the full grid has as
  // neighbours, do not exist here, so the winner has a neighbour on one side only in each
  // parameter.
  auto r = Run(Fixture("out", {"--param", "Buy=0:30:10", "--param", "Sell=40:70:10"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (const char* text : {"warning            Buy=30 is the top of its range: widen it\n",
                           "warning            Sell=70 is the top of its range: widen it\n"})
    EXPECT_NE(r.Out.find(text), std::string::npos) << r.Out;
  const Json best = ReadJson(dir + "/out/best.json");
  // The size is asserted before the elements are read: `best` is const, and indexing a const JSON
  // array past its end is undefined instead of adding an element.
  ASSERT_EQ(best["range_edges"].size(), 2u);
  EXPECT_EQ(best["range_edges"][0]["param"], "Buy");
  EXPECT_EQ(best["range_edges"][0]["end"], "top");
  EXPECT_EQ(best["range_edges"][1]["text"], "Sell=70 is the top of its range: widen it");
  // Two neighbours, (20,70) 50 and (30,60) 45: 20.83 % below 60.
  EXPECT_EQ(best["stability"]["neighbours"], 2);
  EXPECT_DOUBLE_EQ(best["stability"]["drop_pct"].get<double>(), 20.83);
}

TEST_F(Optimize, ConstraintsKeepOutWhatTheyForbid) {
  // Both constraints must hold. The first leaves the 15 pairs with Sell at least 50 above Buy, and
  // the second takes away one more, Buy=30 Sell=80, so 14 rows are expected. The unconstrained
  // winner 30 and 70 is only 40 apart and drops out; the best left is Buy=20 Sell=70 with 130 - 80
  // = 50.
  auto r = Run(Fixture("out", {"--param", "Buy=0:90:10", "--param", "Sell=0:90:10", "--constraint",
                               "Sell - Buy >= 50", "--constraint", "Buy != 30 || Sell > 80"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table t = ReadTable(dir + "/out/results.csv");
  // The allowed pairs are counted again with the same conditions written in C++, so the expected
  // number and best profit do not come from the program's own reading of the expressions.
  int allowed = 0;
  double bestNet = -INFINITY;
  for (int b = 0; b <= 90; b += 10)
    for (int s = 0; s <= 90; s += 10)
      if (s - b >= 50 && (b != 30 || s > 80)) {
        ++allowed;
        bestNet = std::max(bestNet, Reference(closesA, b, s));
      }
  ASSERT_EQ(t.Rows.size(), static_cast<std::size_t>(allowed));
  for (const auto& row : t.Rows) {
    const int b = std::stoi(row[1]), s = std::stoi(row[2]);
    // The count above shows that no row is lacking or extra; this shows that none of them is a
    // forbidden pair standing in for an allowed one.
    EXPECT_TRUE(s - b >= 50 && (b != 30 || s > 80)) << b << " " << s;
  }
  ExpectRowsMatchReference(t, closesA);
  EXPECT_NEAR(std::stod(t.Rows[0][6]), bestNet, 1e-6);
}

TEST_F(Optimize, RandomDrawsTheSameSampleForTheSameSeed) {
  // Only 4950 of the 10000 pairs satisfy Buy < Sell. The sample must still come to 40 rows, so
  // excluded pairs may not use up draws.
  const std::vector<std::string> space = {"--param", "Buy=0:99:1", "--param", "Sell=0:99:1", "--constraint",
                                          "Buy < Sell", "--method", "random", "--samples", "40"};
  // Copies the common arguments on each call, so the three sweeps differ in nothing but what is
  // passed in.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = space;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  ASSERT_EQ(Run(Fixture("s1", with({"--seed", "4"}))).Status, 0);
  // The second sweep has the same seed but three workers. Its file must match the first byte for
  // byte, so neither the draw nor the order of the rows may depend on which worker finishes first.
  ASSERT_EQ(Run(Fixture("s2", with({"--seed", "4", "--jobs", "3"}))).Status, 0);
  ASSERT_EQ(Run(Fixture("s3", with({"--seed", "5"}))).Status, 0);
  const std::string one = ReadText(dir + "/s1/results.csv");
  EXPECT_EQ(one, ReadText(dir + "/s2/results.csv"));
  // Without this check a sweep that ignored --seed would pass the comparison above.
  EXPECT_NE(one, ReadText(dir + "/s3/results.csv"));
  const Table t = ReadTable(dir + "/s1/results.csv");
  EXPECT_EQ(t.Rows.size(), 40u);
  ExpectRowsMatchReference(t, closesA);
}

TEST_F(Optimize, GeneticReachesTheBestPairOnALargeSpaceAndRepeatsItself) {
  const std::vector<std::string> args = {"--param", "Buy=0:99:1", "--param", "Sell=0:99:1", "--constraint",
                                         "Buy < Sell", "--method", "genetic", "--seed", "11", "--population", "24",
                                         "--generations", "25"};
  ASSERT_EQ(Run(Fixture("g1", args)).Status, 0);
  auto again = args;
  // Only the number of workers changes. A genetic search chooses later combinations from earlier
  // results, so equal files show that those choices do not depend on the order in which the
  // workers deliver.
  again.insert(again.end(), {"--jobs", "2"});
  ASSERT_EQ(Run(Fixture("g2", again)).Status, 0);
  EXPECT_EQ(ReadText(dir + "/g1/results.csv"), ReadText(dir + "/g2/results.csv"));
  const Table t = ReadTable(dir + "/g1/results.csv");
  // A population of 24 over 25 generations allows 600 evaluations. Staying below that means the
  // search saw less than an eighth of the space, so finding the best pair is not the result of
  // trying them all.
  EXPECT_LT(t.Rows.size(), 24u * 25u);  // of 4950 allowed combinations
  ExpectRowsMatchReference(t, closesA);
  // An exact pair can be demanded because the best is unique: 70 is the close of bar 30 alone and
  // 130 that of bar 70 alone, so no other pair makes 60.
  EXPECT_EQ(t.Rows[0][1] + "," + t.Rows[0][2], "30,70");
}

TEST_F(Optimize, SeveralFilesCombineTheirObjectivesAndKeepTheirOwn) {
  // File B has its low at 50 and its high at 90, so the files disagree on the best pair. Each
  // alone favours its own, worth 60, but together Buy=30 Sell=90 wins: it makes 110 - 70 = 40 on A
  // and 130 - 82 = 48 on B, hence a mean of 44, a minimum of 40 and a sum of 88.
  const std::vector<double> closesB = Closes(1, 50, 90);
  WriteBars(dir + "/b.csv", closesB);
  for (const char* how : {"mean", "min", "sum"}) {
    auto r = Run(Fixture(std::string("out_") + how, {"--bars", dir + "/b.csv", "--param", "Buy=0:90:10", "--param",
                                                     "Sell=0:90:10", "--combine", how}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Table t = ReadTable(dir + "/out_" + how + "/results.csv");
    ASSERT_EQ(t.Rows.size(), 100u);
    // Columns of a single file carry its name without the extension as a prefix: a.csv gives
    // "a:objective".
    const std::size_t ao = t.Col("a:objective"), bo = t.Col("b:objective"), bn = t.Col("b:net_profit");
    // Col returns the header's size for a name it does not find; stopping here keeps the loop
    // below from indexing past a row.
    ASSERT_LT(bn, t.Header.size());
    double best = -INFINITY;
    for (int b = 0; b <= 90; b += 10)
      for (int s = 0; s <= 90; s += 10) {
        const double x = Reference(closesA, b, s), y = Reference(closesB, b, s);
        best = std::max(best, std::string(how) == "min" ? std::min(x, y) : std::string(how) == "sum" ? x + y : (x + y) / 2);
      }
    // Only the best objective is compared, not the pair, so a tie between two pairs would not
    // matter.
    EXPECT_NEAR(std::stod(t.Rows[0][t.Col("objective")]), best, 1e-6) << how;
    for (const auto& row : t.Rows) {
      const int b = std::stoi(row[1]), s = std::stoi(row[2]);
      EXPECT_NEAR(std::stod(row[ao]), Reference(closesA, b, s), 1e-6);
      EXPECT_NEAR(std::stod(row[bo]), Reference(closesB, b, s), 1e-6);
      // The net_profit column without a prefix is the sum over the files whatever --combine says;
      // only the objective follows `how`.
      EXPECT_NEAR(std::stod(row[t.Col("net_profit")]), Reference(closesA, b, s) + Reference(closesB, b, s), 1e-6);
    }
    const Json best_ = ReadJson(dir + "/out_" + how + "/best.json");
    EXPECT_EQ(best_["files"].size(), 2u);
  }
}

TEST_F(Optimize, WalkForwardOptimisesEachWindowAndRunsItsWinnerOutOfSample) {
  // Four equal periods of 100 bars make 400 bars. Windows of 100 in-sample and 100 out-of-sample
  // bars move on by 100, so each in-sample part and each out-of-sample part is one whole period
  // and has its best pair at 30 and 70.
  WriteBars(dir + "/p.csv", Closes(4, 30, 70));
  const std::vector<std::string> base = {"optimize", FIXTURE_PLUGIN, "--bars", dir + "/p.csv", "--tz", "UTC0",
                                         "--tick", "0.01", "--quiet", "--param", "Buy=0:90:10", "--param", "Sell=0:90:10",
                                         "--constraint", "Buy < Sell", "--walk-forward", "100:100"};
  auto args = base;
  args.insert(args.end(), {"--out", dir + "/wf"});
  auto r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("warning            --warmup 0"), std::string::npos) << r.Out;
  const Json wf = ReadJson(dir + "/wf/best.json")["walk_forward"];
  ASSERT_EQ(wf["windows"].size(), 3u);  // in-sample [0,100) [100,200) [200,300), each followed by 100 bars
  for (const Json& w : wf["windows"]) {
    // `winner` lists the values in the order of the plug-in's parameters: Buy first, then Sell.
    EXPECT_EQ(w["winner"][0], 30);
    EXPECT_EQ(w["winner"][1], 70);
    EXPECT_DOUBLE_EQ(w["oos_net_profit"].get<double>(), 60);
    EXPECT_EQ(w["oos_trades"], 1);
  }
  // Three windows of 60 each. The in-sample profit over stretches of the same length is 60 as
  // well, so the efficiency is exactly 1 and the chained equity ends at the same 180.
  EXPECT_DOUBLE_EQ(wf["oos_net_profit"].get<double>(), 180);
  EXPECT_DOUBLE_EQ(wf["efficiency"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(wf["equity"]["values"].back().get<double>(), 180);
  EXPECT_EQ(wf["verdict"], "held up: out of sample kept 100 % of the in-sample annualised net profit");
  EXPECT_NE(r.Out.find("verdict          held up"), std::string::npos) << r.Out;

  // With a warm-up of 50 bars the object starts 50 bars early: bar 30 of
  // its count is in the warm-up, where the host fills no order.
  args = {"optimize", FIXTURE_PLUGIN, "--bars", dir + "/p.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
          "--param", "Buy=30",
          "--param", "Sell=70", "--walk-forward", "100:100", "--warmup", "50", "--out", dir + "/warm"};
  r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // With a warm-up given, the warning checked for in the first sweep must be gone.
  EXPECT_EQ(r.Out.find("--warmup 0"), std::string::npos);
  const Json warm = ReadJson(dir + "/warm/best.json");
  // Each parameter has a single value here, so no window can move to a later Buy that would fill
  // after the warm-up. That makes zero trades a certain result.
  for (const Json& w : warm["walk_forward"]["windows"]) EXPECT_EQ(w["oos_trades"], 0);
}

// One period's figures after W warm-up bars: with W bars stepped first the
// object's bars 30 and 70 are the period's 30 - W and 70 - W: closes 70 and
// 130 (60.00) without, 90 and 100 (10.00) with 20, and with 50 the buy falls
// in the warm-up, where nothing fills.
struct WarmupCase {
  // Kept as text because it is used as a command-line word and as part of folder names, never as a
  // number.
  const char* warmup;
  double profit;
  int trades;
};
constexpr WarmupCase kWarmupCases[] = {{"0", 60, 1}, {"20", 10, 1}, {"50", 0, 0}};

// The out-of-sample check after a sweep, by hand: `run` over a window's
// out-of-sample dates with the sweep's --warmup gives the window's figures.
TEST_F(Optimize, RunWithTheSweepsWarmupGivesEachOutOfSampleWindow) {
  // Three periods give two windows, so the same figures are checked for two different
  // out-of-sample dates.
  WriteBars(dir + "/p.csv", Closes(3, 30, 70));
  // Turns the seconds since 1970 that best.json holds into the date and time that --from and --to
  // take. Flooring to whole days splits off the date, and what is left over is the time of day.
  auto utcText = [](std::int64_t t) {  // --tz UTC0
    namespace chr = std::chrono;
    const chr::sys_seconds s{chr::seconds{t}};
    const chr::year_month_day d{chr::floor<chr::days>(s)};
    const chr::hh_mm_ss<chr::seconds> hms{s - chr::floor<chr::days>(s)};
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return std::string(b);
  };
  for (const WarmupCase& c : kWarmupCases) {
    SCOPED_TRACE(std::string("--warmup ") + c.warmup);
    // The sweep and the runs after it share this one list. A difference in their figures can then
    // come only from how the window and its warm-up are cut, not from a setting given to one of
    // them.
    const std::vector<std::string> market = {"--bars", dir + "/p.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
                                             "--param", "Buy=30", "--param", "Sell=70", "--warmup", c.warmup};
    std::vector<std::string> sweep = {"optimize", FIXTURE_PLUGIN, "--walk-forward", "100:100", "--out",
                                      dir + "/wf" + c.warmup};
    sweep.insert(sweep.end(), market.begin(), market.end());
    auto r = Run(sweep);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Json windows = ReadJson(dir + "/wf" + c.warmup + "/best.json")["walk_forward"]["windows"];
    ASSERT_EQ(windows.size(), 2u);
    for (const Json& w : windows) {
      EXPECT_DOUBLE_EQ(w["oos_net_profit"].get<double>(), c.profit);
      EXPECT_EQ(w["oos_trades"], c.trades);
      // The text after --from ends up as run[3], which the checks below print to tell which window
      // failed.
      std::vector<std::string> run = {"run", FIXTURE_PLUGIN, "--from", utcText(w["oos_from"].get<std::int64_t>()),
                                      "--to", utcText(w["oos_to"].get<std::int64_t>()), "--out", dir + "/oos"};
      run.insert(run.end(), market.begin(), market.end());
      r = Run(run);
      ASSERT_EQ(r.Status, 0) << r.Err;
      const Json summary = ReadJson(dir + "/oos/summary.json");
      EXPECT_DOUBLE_EQ(summary["net_profit"].get<double>(), c.profit) << run[3];
      EXPECT_EQ(summary["trades"], c.trades) << run[3];
      // The count stays at 100 for all three warm-ups: the bars stepped before --from are not part
      // of the result, and the bar at --to is included.
      EXPECT_EQ(summary["bars"], 100) << run[3];
    }
  }
}

// A sweep over --from .. --to with --warmup steps the bars before --from
// first, as run does: period 2 alone (bars 100 to 199) gives the figures of
// the walk-forward windows above, and best.json's command says --warmup too.
TEST_F(Optimize, ASweepFromADateWarmsUpOnTheBarsBeforeIt) {
  WriteBars(dir + "/p.csv", Closes(3, 30, 70));
  for (const WarmupCase& c : kWarmupCases) {
    SCOPED_TRACE(std::string("--warmup ") + c.warmup);
    // One folder per warm-up, so the files of one case cannot be mistaken for those of another.
    const std::string out = dir + "/from" + c.warmup;
    auto r = Run({"optimize", FIXTURE_PLUGIN, "--bars", dir + "/p.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
                  "--from", "2024-03-01 10:40:00", "--to", "2024-03-01 12:19:00", "--param", "Buy=30", "--param",
                  "Sell=70", "--warmup", c.warmup, "--out", out});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Json best = ReadJson(out + "/best.json");
    EXPECT_DOUBLE_EQ(best["figures"]["net_profit"].get<double>(), c.profit) << best.dump().substr(0, 400);
    // A warm-up of 50 must give 0 trades and not just a profit of 0, which a trade that came out
    // even would give as well.
    EXPECT_EQ(best["figures"]["trades"], c.trades);
    std::vector<std::string> again = best["command_args"].get<std::vector<std::string>>();
    ASSERT_FALSE(again.empty());
    // command_args begins with the program's path, which Run adds again.
    again.erase(again.begin());
    // The stored command writes to a folder called best-run. The word is swapped for a path below
    // this case's folder, so the output lands where the next lines read it.
    std::replace(again.begin(), again.end(), std::string("best-run"), out + "/again");
    r = Run(again);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Json summary = ReadJson(out + "/again/summary.json");
    EXPECT_DOUBLE_EQ(summary["net_profit"].get<double>(), c.profit);
    EXPECT_EQ(summary["trades"], c.trades);
  }
}

// In sample buying at 30 and selling at 70 makes 60; the next period is the
// mirror image, where the same trade loses 60: a positive efficiency is
// impossible and the verdict must not say the tuning held up.
TEST_F(Optimize, AWalkForwardThatLosesOutOfSampleDidNotHoldUp) {
  std::vector<double> c = Closes(1, 30, 70);
  // Reflecting the prices about 100 turns the low of 70 at bar 30 into a high of 130 and the high
  // at bar 70 into a low of 70, so the same trade makes 70 - 130 = -60.
  for (int i = 0; i < 100; ++i) c.push_back(200 - PeriodClose(i, 30, 70));
  WriteBars(dir + "/m.csv", c);
  auto r = Run({"optimize", FIXTURE_PLUGIN, "--bars", dir + "/m.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
                "--param", "Buy=30", "--param", "Sell=70", "--walk-forward", "100:100", "--warmup", "0", "--out",
                dir + "/wf"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Json wf = ReadJson(dir + "/wf/best.json")["walk_forward"];
  ASSERT_EQ(wf["windows"].size(), 1u);
  EXPECT_DOUBLE_EQ(wf["oos_net_profit"].get<double>(), -60);
  // Both parts last 100 bars, so bringing them to a yearly rate leaves the ratio at -60 / 60. A
  // loss must keep its sign here instead of being cut off at 0.
  EXPECT_DOUBLE_EQ(wf["efficiency"].get<double>(), -1.0);
  EXPECT_EQ(wf["verdict"], "did not hold up: the chained out-of-sample result is a loss");
  EXPECT_NE(r.Out.find("verdict          did not hold up"), std::string::npos) << r.Out;
}

// 40 bars a day on Fri 1, Sat 2 and Sun 3 March (the fixture trades whatever
// the calendar). Buy=30 holds from bar 30 (close 70): open 83.50 - 70 = 13.50
// at day 1's last bar (39); Sell=70 closes +60 on day 2, Sell=60 +45; nothing
// on day 3. With a capital of 1000: 0.0135, 0.0465 (0.0315), 0.
TEST_F(Optimize, SavedReturnsAreEachPeriodsProfitOverTheCapital) {
  WriteDailyBars(dir + "/d.csv", closesA, 40);
  // Holds everything but the period length and the output folder, which each of the three sweeps
  // below adds to its own copy.
  const std::vector<std::string> a = {"optimize", FIXTURE_PLUGIN, "--bars", dir + "/d.csv", "--tz", "UTC0", "--tick",
                                      "0.01", "--quiet", "--capital", "1000", "--param", "Buy=30", "--param",
                                      "Sell=60:70:10", "--save-returns"};
  auto args = a;
  args.insert(args.end(), {"--out", dir + "/day"});
  auto r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table t = ReadTable(dir + "/day/results.csv");
  ASSERT_EQ(t.Rows.size(), 2u);
  // Results order: Sell=70 (60.00) then Sell=60 (45.00, closed at bar 60 on day 2).
  const std::string header = "period," + t.Rows[0][0] + "," + t.Rows[1][0] + "\n";
  // The returns add up over the periods: 0.0135 + 0.0465 = 0.06 and 0.0135 + 0.0315 = 0.045, which
  // are the weekly and monthly figures below. The third day keeps its row although nothing happens
  // on it.
  EXPECT_EQ(Gunzip(dir + "/day/returns.csv.gz"),
            header + "2024-03-01,0.0135,0.0135\n2024-03-02,0.0465,0.0315\n2024-03-03,0,0\n");
  // Weeks start on Monday: Friday to Sunday is one week.
  args = a;
  args.insert(args.end(), {"--period-returns", "week", "--out", dir + "/week"});
  r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The row is named after the Monday that starts the week, 2024-02-26, even though the first bar
  // is on 1 March.
  EXPECT_EQ(Gunzip(dir + "/week/returns.csv.gz"), header + "2024-02-26,0.06,0.045\n");
  args = a;
  args.insert(args.end(), {"--period-returns", "month", "--out", dir + "/month"});
  ASSERT_EQ(Run(args).Status, 0);
  EXPECT_EQ(Gunzip(dir + "/month/returns.csv.gz"), header + "2024-03,0.06,0.045\n");
}

// Sweeps past the memory cap, by what each combination costs at the peak
// (1900 bytes, 48 a parameter, 160 a file, 16 a period: the fixture has three
// parameters), refused before anything runs with what would fit.
TEST_F(Optimize, ASweepPastTheMemoryCapIsRefusedBeforeItStarts) {
  // 200 bars at one a day make 200 periods, which at 16 bytes each add 3200 to the 2204 bytes a
  // combination costs otherwise. The prices are flat because nothing is meant to run.
  WriteDailyBars(dir + "/long.csv", std::vector<double>(200, 100.0), 1);
  // `says` is looked for as a part of the error text, so it fixes the figures without the whole
  // message. For the shard, 2501142 x 2204 bytes are 5.13 times the cap, so it must be cut in 6
  // and 6 x 4 gives the 24 shards named. The genetic case counts 2000 x 300 = 600000 evaluations.
  // The cap of 2^30 bytes divided by 2204 gives the 487178 that would fit.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      // 300000 x (1900 + 144 + 160 + 3200) = 1621200000 bytes; 2^30 / 5404 = 198693.9.
      {"three hundred thousand combinations over 200 days",
       {"--bars", dir + "/long.csv", "--param", "Buy=0:299:1", "--param", "Sell=0:999:1"},
       "the sweep would take about 1546 MiB for 300000 combinations (5404 bytes each: results, outputs and 200 "
       "periods x 16 bytes of profits and returns), past the cap of 1024 MiB: give --method random --samples 198693 "
       "(or fewer), "
       "or split it into at least 2 shards (--shard I/2, or fmlhost slurm --shards 2), or keep fewer periods: "
       "--period-returns week or month"},
      // 3163 x 3163 = 10004569 combinations of 2204 bytes: 21 GiB, refused at once.
      {"ten million combinations of one day",
       {"--bars", dir + "/a.csv", "--param", "Buy=0:3162:1", "--param", "Sell=0:3162:1"},
       "the sweep would take about 21029 MiB for 10004569 combinations (2204 bytes each: results, outputs), past the "
       "cap of 1024 MiB: give --method random --samples 487178 (or fewer), or split it into at least 21 shards"},
      {"a shard still too large",
       {"--bars", dir + "/a.csv", "--param", "Buy=0:3162:1", "--param", "Sell=0:3162:1", "--shard", "0/4"},
       "for 2501142 combinations (2204 bytes each: results, outputs), past the cap of 1024 MiB: give --method random "
       "--samples 487178 (or fewer), or split it into at least 24 shards (--shard I/24"},
      {"a genetic search",
       {"--bars", dir + "/a.csv", "--param", "Buy=0:999:1", "--param", "Sell=0:999:1", "--method", "genetic",
        "--population", "2000", "--generations", "300"},
       "for 600000 combinations (2204 bytes each: results, outputs), past the cap of 1024 MiB: give a smaller "
       "--population or fewer --generations (at most 487178 evaluations)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> a = {"optimize", FIXTURE_PLUGIN, "--tz", "UTC0", "--tick", "0.01", "--quiet", "--out",
                                  dir + "/big"};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = Run(a);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    // The refusal has to come before the output folder is created, not only before the first
    // worker starts.
    EXPECT_FALSE(fs::exists(dir + "/big"));
  }
}

// More workers than the system lets the sweep open pipes for: the host's
// limit, not the plug-in's fault. The sweep runs on those that started and
// says so; no combination is counted as crashed.
TEST_F(Optimize, WorkersTheSystemWillNotStartAreNotCrashes) {
#ifdef _WIN32
  GTEST_SKIP() << "open-file limits are set with setrlimit, which Windows lacks";
#else
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit low = was;
  // Taking the smaller value means the limit is only ever lowered; a system already below 64 keeps
  // its own. Just the soft limit changes, so it can be raised back afterwards.
  low.rlim_cur = std::min<rlim_t>(was.rlim_cur, 64);  // the child inherits it
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  auto r = Run(Fixture("limited", {"--param", "Buy=1:30:1", "--param", "Sell=40:50:5", "--jobs", "60"}));
  // Put back before anything about the run is asserted. A failed ASSERT returns from the test at
  // once, and the low limit would then stay with this process and the tests that follow in it.
  setrlimit(RLIMIT_NOFILE, &was);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The number that did start is left out of the text looked for, because it depends on how many
  // files the system and the test process have open.
  EXPECT_NE(r.Out.find(" of the 60 workers asked for started ("), std::string::npos) << r.Out;
  const Table t = ReadTable(dir + "/limited/results.csv");
  // 30 values of Buy times 3 of Sell. The full count shows that the combinations were shared among
  // the workers that did start, with none lost along with those that did not.
  ASSERT_EQ(t.Rows.size(), 90u);
  for (const auto& row : t.Rows) EXPECT_EQ(row[t.Col("status")], "ok");
#endif
}

TEST_F(Optimize, CrashesAndHangsCostOneCombinationEach) {
  // Fault chooses the behaviour: 0 runs normally, 1 crashes and 2 does not return, so the timeout
  // of 1 second has to end it. With two values of Sell that makes six combinations, two of each
  // kind.
  auto r = Run(Fixture("out", {"--param", "Buy=10", "--param", "Sell=20,30", "--param", "Fault=0,1,2", "--timeout",
                               "1", "--jobs", "2"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table t = ReadTable(dir + "/out/results.csv");
  ASSERT_EQ(t.Rows.size(), 6u);
  std::map<std::string, std::string> status;
  // Keyed by Sell and Fault, "20/1" for instance, because the rows come in ranking order and not
  // in the order of the grid.
  for (const auto& row : t.Rows) status[row[2] + "/" + row[3]] = row[4];
  for (const char* sell : {"20", "30"}) {
    EXPECT_EQ(status[std::string(sell) + "/0"], "ok");
    EXPECT_EQ(status[std::string(sell) + "/1"], "crashed");
    EXPECT_EQ(status[std::string(sell) + "/2"], "timeout");
  }
  EXPECT_EQ(t.Rows[0][4], "ok");  // failures rank last
  const Json best = ReadJson(dir + "/out/best.json");
  // The summary's counts must agree with the table: one crash and one timeout for each of the two
  // values of Sell.
  EXPECT_EQ(best["statuses"]["crashed"], 2);
  EXPECT_EQ(best["statuses"]["timeout"], 2);

  // Plug-ins broken on purpose: every evaluation fails, the sweep still ends.
  r = Run({"optimize", CRASH_PLUGIN, "--bars", dir + "/a.csv", "--quiet", "--param", "Length=1:5:1", "--out",
           dir + "/crash"});
  // A sweep in which nothing succeeds still exits with 0. That it has no result shows in the
  // statuses and in the missing winner.
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table c = ReadTable(dir + "/crash/results.csv");
  ASSERT_EQ(c.Rows.size(), 5u);
  // These plug-ins take a single parameter, so the status is column 2 here and not 4.
  for (const auto& row : c.Rows) EXPECT_EQ(row[2], "crashed");
  // No evaluation finished, so there is no winner to name; the id is null instead of the number of
  // a failed combination.
  EXPECT_TRUE(ReadJson(dir + "/crash/best.json")["id"].is_null());
  // A worker that stops on the plug-in's exception leaves the parent's
  // unfinished output folder to the parent (it is forked with it).
  r = Run({"optimize", THROW_PLUGIN, "--bars", dir + "/a.csv", "--quiet", "--param", "Length=1:3:1", "--out",
           dir + "/throw"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table thrown = ReadTable(dir + "/throw/results.csv");
  ASSERT_EQ(thrown.Rows.size(), 3u);
  for (const auto& row : thrown.Rows) EXPECT_EQ(row[2], "crashed");
  r = Run({"optimize", HANG_PLUGIN, "--bars", dir + "/a.csv", "--quiet", "--param", "Length=1,2", "--timeout",
           "0.5", "--out", dir + "/hang"});
  // The timeout of half a second also shows that fractions of a second are accepted.
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table hang = ReadTable(dir + "/hang/results.csv");
  ASSERT_EQ(hang.Rows.size(), 2u);
  for (const auto& row : hang.Rows) EXPECT_EQ(row[2], "timeout");
}

// A sweep of the sample bars with 6 values of FastLength and 5 of SlowLength, 30 combinations.
// Unlike Fixture it takes `out` as a full path. The path of the bars must stay at index 3, since
// the test of the reproducing command replaces it there.
std::vector<std::string> SampleSweep(const std::string& out, std::vector<std::string> more) {
  std::vector<std::string> a = {"optimize", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--symbol", "SAMPLE", "--tick", "0.2",
                                "--digits", "1", "--multiplier", "10", "--commission", "2", "--tz", "CST-8",
                                "--param", "FastLength=2:7:1", "--param", "SlowLength=10:30:5", "--quiet", "--out", out};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Without --tick the sweep trades on each file's own tick, read from its
// prices as run reads it (the sample moves by 0.2): its workers, its winner
// and the command that reproduces it agree with a run given --tick 0.2.
TEST_F(Optimize, WithoutTickEachFileTradesOnItsPricesTick) {
  // Carries no --tick, so the sweep has to find it; the run it is compared with adds --tick 0.2
  // through `more`.
  const std::vector<std::string> market = {"--bars", SAMPLE_BARS, "--multiplier", "10", "--tz", "CST-8", "--quiet"};
  auto with = [&](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), market.begin(), market.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  auto r = Run(with({"optimize", PLUGIN_PATH}, {"--param", "FastLength=5:6:1", "--jobs", "2", "--out", dir + "/o"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Json best = ReadJson(dir + "/o/best.json");
  // The command must leave the tick out as well. A run started from it then reads the tick from
  // the prices just as the sweep did.
  EXPECT_EQ(best["command"].get<std::string>().find("--tick"), std::string::npos) << best["command"];
  const double fast = best["parameters"]["FastLength"].get<double>();
  // The cast to int matters: to_string of a double would write "5.000000" in place of "5".
  const std::string param = "FastLength=" + std::to_string(static_cast<int>(fast));
  auto given = Run(with({"run", PLUGIN_PATH}, {"--tick", "0.2", "--digits", "1", "--param", param, "--out", dir + "/r"}));
  ASSERT_EQ(given.Status, 0) << given.Err;
  EXPECT_EQ(best["figures"]["net_profit"], ReadJson(dir + "/r/summary.json")["net_profit"]);
  // Two absent figures would both be null and compare equal, so the check above proves something
  // only if the sweep did give a figure.
  EXPECT_NE(best["figures"]["net_profit"], Json()) << "no figure to compare";
}

TEST_F(Optimize, OneWorkerAndEightWriteTheSameResults) {
  ASSERT_EQ(Run(SampleSweep(dir + "/j1", {"--jobs", "1"})).Status, 0);
  ASSERT_EQ(Run(SampleSweep(dir + "/j8", {"--jobs", "8"})).Status, 0);
  EXPECT_EQ(ReadText(dir + "/j1/results.csv"), ReadText(dir + "/j8/results.csv"));
  // best.json must match too, although the two sweeps differ in --jobs and --out. Neither of those
  // may therefore be recorded in it, and the same goes for times and durations.
  EXPECT_EQ(ReadText(dir + "/j1/best.json"), ReadText(dir + "/j8/best.json"));
  EXPECT_EQ(ReadTable(dir + "/j1/results.csv").Rows.size(), 30u);
}

// The reproducing command as printed, from another folder than the sweep's
// (the sweep given relative paths): the line through the shell, the stored
// words without one, and both recipes of docs/optimize.md.
TEST_F(Optimize, TheBestCommandReproducesTheWinnersFiguresFromAnyFolder) {
  // Both the folder and the file get a space in their names, so the printed command works only if
  // its words are quoted properly.
  fs::create_directories(dir + "/sweep dir");
  fs::copy_file(SAMPLE_BARS, dir + "/sweep dir/bars 1.csv");
  const std::string bars = "bars 1.csv";
  auto args = SampleSweep(dir + "/out", {"--param", "StopPoint=20,40"});
  args[3] = bars;  // relative to the folder the sweep runs in
  // In `sh -c`, the word after the script becomes $0, so the folder is $1. `shift` drops it and
  // "$@" passes the remaining words on unchanged, spaces included; `exec` makes the program's exit
  // status that of the shell.
  std::vector<std::string> sh = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir + "/sweep dir",
                                 FMLHOST_EXE};
  sh.insert(sh.end(), args.begin(), args.end());
  ASSERT_EQ(runtest::RunProgram(sh, dir).Status, 0);
  const Json best = ReadJson(dir + "/out/best.json");
  const std::string command = best["command"];
  ASSERT_EQ(command.rfind(std::string(FMLHOST_EXE) + " run ", 0), 0u) << command;
  std::vector<std::string> words = best["command_args"];
  // The words come in a fixed order: program, run, plug-in, --bars, file. The plug-in and the file
  // must have become absolute paths although the sweep was given a relative one for the bars,
  // otherwise the command would work only from the sweep's folder.
  ASSERT_EQ(words[0], FMLHOST_EXE);
  EXPECT_EQ(words[2], fs::absolute(PLUGIN_PATH).lexically_normal().string());
  EXPECT_EQ(words[4], dir + "/sweep dir/bars 1.csv");

  // docs/optimize.md's two lines, with the path of this best.json.
  std::vector<std::string> recipes;
  // The recipes are read from the document itself, so a change there that breaks them fails this
  // test. Lines starting with Invoke are passed over, as they are not for this shell.
  std::stringstream doc(ReadText(std::string(GOLDEN_DIR) + "/../../../docs/optimize.md"));
  for (std::string line; std::getline(doc, line);)
    if (line.find("/path/to/sweep/best.json") != std::string::npos && line.rfind("Invoke", 0) != 0) {
      // 24 is the length of the placeholder path. The real path goes in with single quotes around
      // it, so the shell takes it as one word.
      line.replace(line.find("/path/to/sweep/best.json"), 24, "'" + dir + "/out/best.json'");
      recipes.push_back(line);
    }
  // Exactly two lines must contain the placeholder; adding or rewording one in the document means
  // changing this test as well.
  ASSERT_EQ(recipes.size(), 2u);
  const bool python = runtest::RunProgram({"/bin/sh", "-c", "command -v python3"}, dir).Status == 0;
  struct Way {
    std::string name;
    std::vector<std::string> run;
  };
  // Each way keeps the layout shell, -c, script, $0, folder, because the loop below takes the
  // folder from index 4 and creates it before the script changes into it.
  std::vector<Way> ways = {{"the line", {"/bin/sh", "-c", "cd \"$1\" && " + command + " --quiet", "sh", dir + "/a"}}};
  // The words as they are, no shell parsing them: only the folder changes.
  std::vector<std::string> exec = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\" --quiet", "sh", dir + "/w"};
  exec.insert(exec.end(), words.begin(), words.end());
  ways.push_back({"the words", exec});
  // The recipes are added only when python3 is found; the other two ways need nothing but the
  // shell.
  if (python)
    for (std::size_t i = 0; i < recipes.size(); ++i)
      ways.push_back({"the docs' recipe " + std::to_string(i + 1),
                      {"/bin/sh", "-c", "cd \"$1\" && " + recipes[i], "sh", dir + "/r" + std::to_string(i)}});
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const std::string from = w.run[4];
    fs::create_directories(from);
    // The command writes to best-run in the folder it is started from. Removing that folder first
    // makes sure the summary read below comes from this run.
    fs::remove_all(from + "/best-run");
    auto r = runtest::RunProgram(w.run, dir);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const Json run = ReadJson(from + "/best-run/summary.json");
    for (const char* k : {"net_profit", "trades", "wins", "losses", "win_rate_pct", "profit_factor", "expectancy",
                          "max_drawdown", "sharpe", "gross_profit", "gross_loss"})
      EXPECT_NEAR(run[k].get<double>(), best["figures"][k].get<double>(), 1e-6) << k;  // both as rounded for JSON
    for (const auto& [name, value] : best["parameters"].items()) EXPECT_EQ(run["parameters"][name], value) << name;
  }
  // The skip comes last, so the line and the words have been checked by then and a failure in them
  // is still reported.
  if (!python) GTEST_SKIP() << "no python3: the docs' recipes were not run (the line and the words were)";
}

// Shards of a sweep, merged, write what the sweep run in one go writes.
TEST_F(Optimize, ShardsMergeIntoTheLocalRunsFiles) {
  // One case for each method. Only the grid saves returns, so the returns file is compared with
  // contents in one case. The genetic case gives --islands because a genetic sweep cannot be split
  // without it.
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
  };
  const std::vector<std::string> space = {"--param", "Buy=0:99:3", "--param", "Sell=0:99:3", "--constraint",
                                          "Buy < Sell"};
  const Case cases[] = {
      {"grid", {"--save-returns"}},
      {"random", {"--method", "random", "--samples", "50", "--seed", "9"}},
      {"genetic", {"--method", "genetic", "--seed", "9", "--population", "10", "--generations", "6", "--islands", "3"}},
  };
  for (const Case& c : cases) {
    auto args = space;
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const std::string base = std::string(c.Name);
    ASSERT_EQ(Run(Fixture(base + "_local", args)).Status, 0);
    std::vector<std::string> merge = {"merge"};
    for (int i = 0; i < 3; ++i) {
      // The shards run with two workers while the whole sweep uses the default, so equal files
      // also show that the number of workers leaves no trace in a shard.
      auto shard = args;
      shard.insert(shard.end(), {"--shard", std::to_string(i) + "/3", "--jobs", "2"});
      const auto r = Run(Fixture(base + "_shard" + std::to_string(i), shard));
      ASSERT_EQ(r.Status, 0) << r.Err;
      merge.push_back(dir + "/" + base + "_shard" + std::to_string(i));
    }
    merge.insert(merge.end(), {"--out", dir + "/" + base + "_merged"});
    const auto r = Run(merge);
    ASSERT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
    // Compared byte for byte, the compressed file included, so nothing that changes from one write
    // to the next may get into any of them.
    for (const char* f : {"results.csv", "best.json", "optimize.html", "returns.csv.gz"})
      EXPECT_EQ(ReadText(dir + "/" + base + "_merged/" + f), ReadText(dir + "/" + base + "_local/" + f))
          << c.Name << " " << f;
    // The comparison alone does not show that a returns file was written. This does: it must be
    // there for the grid and absent for the two sweeps that did not ask for it.
    EXPECT_EQ(fs::exists(dir + "/" + base + "_merged/returns.csv.gz"), base == "grid");
  }
}

TEST_F(Optimize, MergeRefusesMissingMixedAndRepeatedShards) {
  const std::vector<std::string> space = {"--param", "Buy=0:90:10", "--param", "Sell=0:90:10", "--method", "random",
                                          "--samples", "30", "--seed", "1"};
  for (int i = 0; i < 3; ++i) {
    auto a = space;
    a.insert(a.end(), {"--shard", std::to_string(i) + "/3"});
    ASSERT_EQ(Run(Fixture("s" + std::to_string(i), a)).Status, 0);
  }
  auto odd = space;
  // Works only while the seed's value is the last word of `space`.
  odd.back() = "2";  // another seed
  odd.insert(odd.end(), {"--shard", "1/3"});
  ASSERT_EQ(Run(Fixture("odd", odd)).Status, 0);

  // Shard 1 is left out. The message has to name it and offer the job array for just that index;
  // the space after "--array=1 " makes sure no further index follows.
  auto r = Run({"merge", dir + "/s0", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("shard 1/3 is missing or failed"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("sbatch --array=1 "), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir + "/m/results.csv"));

  // `odd` is shard 1/3 by number, so the set looks complete and only the recorded seed gives it
  // away.
  r = Run({"merge", dir + "/s0", dir + "/odd", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(dir + "/odd: shard 1/3 comes from other inputs than the rest (seed differs)"),
            std::string::npos)
      << r.Err;

  r = Run({"merge", dir + "/s0", dir + "/s1", dir + "/s1", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("shard 1/3 is given twice"), std::string::npos) << r.Err;

  // The three good shards are all there, yet a folder without a shard.json is an error and is not
  // passed over.
  r = Run({"merge", dir + "/s0", dir + "/s1", dir + "/s2", dir + "/nowhere", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("nowhere: no shard.json"), std::string::npos) << r.Err;

  // A shard another fmlhost wrote: its trades and ranks need not be this one's.
  fs::create_directories(dir + "/old");
  std::string shard = ReadText(dir + "/s1/shard.json");
  const std::string mine = "\"fmlhost_version\": \"" FMLHOST_VERSION_EXPECTED "\"";
  // Asserted because replace throws when given the position of a text that was not found. If the
  // way the version is written changes, this fails first and shows the start of the file.
  ASSERT_NE(shard.find(mine), std::string::npos) << shard.substr(0, 200);
  // Only the version text is replaced, so the refusal can have no other cause than the version.
  shard.replace(shard.find(mine), mine.size(), "\"fmlhost_version\": \"0.9.0\"");
  WriteText(dir + "/old/shard.json", shard);
  r = Run({"merge", dir + "/s0", dir + "/old", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(dir + "/old: shard 1/3 was written by fmlhost 0.9.0, this is fmlhost " FMLHOST_VERSION_EXPECTED
                       "; run it again"),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(fs::exists(dir + "/m/results.csv"));

  // The same three shards untouched do merge, into the folder the refused attempts named. The
  // refusals above therefore came from what each attempt changed.
  r = Run({"merge", dir + "/s0", dir + "/s1", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(ReadText(dir + "/m/best.json").find("\"fmlhost_version\": \"" FMLHOST_VERSION_EXPECTED "\""),
            std::string::npos);
}

// A shard's file edited or cut short: merge refuses it with exit 2, naming
// the file and the row, and writes nothing. Each case changes one thing of a
// good shard of a grid sweep with a constraint (or of a genetic one).
TEST_F(Optimize, MergeRefusesTamperedShards) {
  const std::vector<std::string> grid = {"--param", "Buy=0:90:10", "--param", "Sell=0:90:10", "--constraint",
                                         "Buy < Sell"};
  const std::vector<std::string> genetic = {"--param", "Buy=0:99:1", "--param", "Sell=0:99:1", "--method", "genetic",
                                            "--seed", "3", "--population", "8", "--generations", "4", "--islands", "3"};
  // Makes shards 0 to 2 of both sweeps: s0 to s2 for the grid, g0 to g2 for the genetic one. Shard
  // 1 is the one edited; 0 and 2 serve as its good companions.
  for (int i = 0; i < 3; ++i)
    for (const auto* space : {&grid, &genetic}) {
      auto a = *space;
      a.insert(a.end(), {"--shard", std::to_string(i) + "/3"});
      ASSERT_EQ(Run(Fixture((space == &grid ? "s" : "g") + std::to_string(i), a)).Status, 0);
    }
  using Ordered = nlohmann::ordered_json;
  // ordered_json keeps the keys in the order of the file, so a shard that is parsed and written
  // back differs from the original only by the edit.
  const Ordered good = Ordered::parse(ReadText(dir + "/s1/shard.json"));
  const Ordered goodGenetic = Ordered::parse(ReadText(dir + "/g1/shard.json"));
  // The first row with trades, for the edits of its figures, and a row of shard 0.
  std::size_t traded = 0;
  while (good["rows"][traded]["files"][0][4] == 0) ++traded;
  // Messages count rows from 1, the array from 0. A row with trades is needed because edits to its
  // wins, win rate or list of trades' profits must contradict figures that are there.
  const std::string at = ": row " + std::to_string(traded + 1) + ": ";
  // A valid combination that the constraint allows but that belongs to shard 0, so only the check
  // of the share can refuse it.
  const std::uint64_t otherShards = Ordered::parse(ReadText(dir + "/s0/shard.json"))["rows"][0]["id"];
  // `edit` changes a copy of a good shard in one place. In a row's figures, index 0 is the net
  // profit, 4 the trades, 5 the wins, 7 the win rate, 10 the Sharpe, 14 the profits per period and
  // 15 those per trade. An id counts Sell fastest, so 90 is 9 x 10 + 0. 9007199254740993 is 2^53 +
  // 1, one past the limit, and is written as an integer because a double would round it to 2^53.
  struct Case {
    const char* name;
    std::function<void(Ordered&)> edit;
    std::string says;  // after "DIR/t/shard.json"
    bool geneticShard = false;
  } cases[] = {
      {"rows removed", [](Ordered& j) { j["rows"].erase(j["rows"].end() - 3, j["rows"].end()); },
       ": shard 1/3 lacks 3 combinations of its share"},
      {"genetic rows removed", [](Ordered& j) { j["rows"].erase(j["rows"].begin()); },
       ": shard 1/3 lacks 1 combination of its share", true},
      {"an id past the space", [](Ordered& j) { j["rows"][0]["id"] = 999999; },
       ": row 1: its id 999999 is not a combination of the space (0 to 99)"},
      {"an id that is no whole number", [](Ordered& j) { j["rows"][0]["id"] = 1e23; },
       ": row 1: its id 9.999999999999999e+22 is not a combination of the space"},
      {"a negative id", [](Ordered& j) { j["rows"][0]["id"] = -1; }, ": row 1: its id -1 is not a combination"},
      {"a row of another shard", [&](Ordered& j) { j["rows"][0]["id"] = otherShards; },
       ": row 1 (combination " + std::to_string(otherShards) + ") is not one of shard 1/3's combinations"},
      // Buy=90, Sell=0: position 9 of Buy and 0 of Sell.
      {"a combination the constraint excludes", [](Ordered& j) { j["rows"][0]["id"] = 90; },
       ": row 1 (combination 90) is a combination the constraints exclude"},
      {"a row given twice", [](Ordered& j) { j["rows"].push_back(j["rows"][0]); },
       ": row " + std::to_string(good["rows"].size() + 1) + " (combination " +
           std::to_string(good["rows"][0]["id"].get<std::uint64_t>()) + ") is given twice"},
      {"a negative trade count", [&](Ordered& j) { j["rows"][traded]["files"][0][4] = -3; },
       at + "its trades -3 is not a whole number from 0 to 2147483647"},
      {"a trade count that is not whole", [&](Ordered& j) { j["rows"][traded]["files"][0][4] = 2.5; },
       at + "its trades 2.5 is not a whole number"},
      {"a net profit of 1e308", [&](Ordered& j) { j["rows"][traded]["files"][0][0] = 1e308; },
       at + "its net profit 1e+308 is not a whole number"},
      {"a net profit beyond what a run reaches",
       [&](Ordered& j) { j["rows"][traded]["files"][0][0] = 9007199254740993ll; },
       at + "its net profit 9007199254740993 is not a whole number from -9007199254740992 to 9007199254740992"},
      {"a net profit that is not the gross figures'",
       [&](Ordered& j) { j["rows"][traded]["files"][0][0] = j["rows"][traded]["files"][0][0].get<long long>() + 100; },
       at + "its net profit is not gross profit - gross loss"},
      {"a win rate of 150 %", [&](Ordered& j) { j["rows"][traded]["files"][0][7] = 150.0; },
       at + "its win rate is not wins / trades"},
      {"a Sharpe that is no number", [&](Ordered& j) { j["rows"][traded]["files"][0][10] = "high"; },
       at + "its Sharpe \"high\" is not a finite number"},
      {"more wins than trades",
       [&](Ordered& j) { j["rows"][traded]["files"][0][5] = j["rows"][traded]["files"][0][4].get<int>() + 1; },
       at + "it has more wins and losses than trades"},
      {"a profit per period missing", [&](Ordered& j) { j["rows"][traded]["files"][0][14].erase(0); },
       at + "it has 0 profits per period for 1 periods"},
      {"a trade's profit too many", [&](Ordered& j) { j["rows"][traded]["files"][0][15].push_back(100); },
       at + "it has " + std::to_string(good["rows"][traded]["files"][0][4].get<int>() + 1) +
           " trades' profits for " + std::to_string(good["rows"][traded]["files"][0][4].get<int>()) + " trades"},
      {"an unknown status", [](Ordered& j) { j["rows"][0]["status"] = "great"; },
       ": row 1: its status \"great\" is not one of a finished evaluation"},
      {"an ok row without figures", [](Ordered& j) { j["rows"][0]["files"] = Ordered::array(); },
       ": row 1: it has 0 figures for a row that is ok over 1 bar files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so an edit never carries over into the next.
    Ordered j = c.geneticShard ? goodGenetic : good;
    c.edit(j);
    fs::create_directories(dir + "/t");
    WriteText(dir + "/t/shard.json", j.dump(1) + "\n");
    const std::string base = c.geneticShard ? "/g" : "/s";
    // The edited shard takes the place of shard 1 between its two good companions, so the set is
    // complete and the edit alone can cause the refusal.
    auto r = Run({"merge", dir + base + "0", dir + "/t", dir + base + "2", "--out", dir + "/m"});
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find(dir + "/t/shard.json" + c.says), std::string::npos) << r.Err;
    // Holds because the merges that succeed come after this loop; one of them placed earlier would
    // leave the folder behind and fail the cases that follow.
    EXPECT_FALSE(fs::exists(dir + "/m"));
  }
  // Cut by its last byte, the file still parses: refused all the same.
  const std::string text = ReadText(dir + "/s1/shard.json");
  WriteText(dir + "/t/shard.json", text.substr(0, text.size() - 1));
  auto r = Run({"merge", dir + "/s0", dir + "/t", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 2) << r.Err;
  EXPECT_NE(r.Err.find(dir + "/t/shard.json: cut short"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir + "/m"));
  // The untouched shard, written back as the test writes the edited ones, merges.
  WriteText(dir + "/t/shard.json", good.dump(1) + "\n");
  // This is the control for the cases above: parsing and writing back with dump(1) and a newline
  // is accepted, so no case was refused merely for being rewritten by the test.
  r = Run({"merge", dir + "/s0", dir + "/t", dir + "/s2", "--out", dir + "/m"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  WriteText(dir + "/t/shard.json", goodGenetic.dump(1) + "\n");
  r = Run({"merge", dir + "/g0", dir + "/t", dir + "/g2", "--out", dir + "/gm"});
  EXPECT_EQ(r.Status, 0) << r.Err;
}

TEST_F(Optimize, BadSweepsAreRefusedWithTheReason) {
  // Arguments added to an otherwise valid sweep, and a part of the message they must cause. For
  // "20:20:5" the windows would start 5 bars apart with 20 bars out of sample, so neighbours would
  // share 15 of them.
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  const Case cases[] = {
      {{"--param", "Buyy=1:3:1"}, "unknown parameter 'Buyy'; the plug-in's parameters are: Buy, Sell, Fault"},
      {{"--param", "Buy=1:3:0"}, "the step is 0"},
      {{"--param", "Buy=3:1:1"}, "the range is empty"},
      {{"--constraint", "Buy <"}, "--constraint 'Buy <': the expression ends early"},
      {{"--constraint", "Bye < 3"}, "unknown parameter 'Bye'"},
      {{"--objective", "profit"}, "choose one of net_profit, sharpe, profit_factor, net_over_drawdown, expectancy"},
      {{"--method", "annealing"}, "choose grid, random or genetic"},
      {{"--combine", "max"}, "choose mean, min or sum"},
      {{"--shard", "3/3"}, "expected I/N with 0 <= I < N"},
      {{"--walk-forward", "10"}, "expected IS:OOS[:STEP]"},
      {{"--method", "genetic", "--shard", "0/2"}, "give --islands 2 or more"},
      {{"--period-returns", "year"}, "--period-returns year: give day, week or month"},
      {{"--walk-forward", "50:50", "--save-returns"}, "--save-returns with --walk-forward"},
      // Out-of-sample windows that overlap would count the same bars again.
      {{"--walk-forward", "20:20:5"}, "the step is shorter than the out-of-sample part"},
      {{"--method", "random", "--samples", "-5"}, "--samples: '-5' is not a whole number of 1 or more"},
      {{"--method", "random", "--samples", "0"}, "--samples: '0' is not a whole number of 1 or more"},
      {{"--jobs", "-1"}, "--jobs: '-1' is not a whole number of 0 or more"},
      // The fees as run refuses them.
      {{"--commission", "1", "--commission-close", "2"}, "--commission sets every fee rate alike"},
      {{"--commission-open", "-1"}, "--commission-open -1: is negative"},
      {{"--product", "zz"}, "--product unknown product 'zz'"},
  };
  for (const Case& c : cases) {
    const auto r = Run(Fixture("out", c.Args));
    EXPECT_EQ(r.Status, 2) << c.Says;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    // The cases share one output folder, so results written by any of them would also fail those
    // after it.
    EXPECT_FALSE(fs::exists(dir + "/out/results.csv"));
  }
}

TEST_F(Optimize, InterruptedSweepKeepsItsResultsMarkedIncomplete) {
  // The sweep has 39 x 191 = 7449 combinations, to keep it busy when the signal comes. pgrep -P
  // lists the children of the sweep, so the wait ends as soon as a worker exists, however long the
  // start takes.
  const std::string cmd = std::string("'") + FMLHOST_EXE + "' optimize '" + PLUGIN_PATH + "' --bars '" + SAMPLE_BARS +
                          "' --tz CST-8 --quiet --jobs 2 --param FastLength=2:40:1 --param SlowLength=10:200:1 "
                          "--out '" + dir + "/out' & pid=$!; "
                          // Once its workers run, and a moment more for some results.
                          "while ! pgrep -P $pid >/dev/null; do sleep 0.1; done; sleep 2; "
                          "kill -INT $pid; wait $pid";
  const auto r = runtest::RunProgram({"/bin/sh", "-c", cmd}, dir);
  // 130 is 128 plus 2, the number of SIGINT. A shell without job control starts a background
  // command with that signal ignored, so the sweep stops only because it sets a handler of its
  // own.
  EXPECT_EQ(r.Status, 130) << r.Err;
  const Json best = ReadJson(dir + "/out/best.json");
  EXPECT_TRUE(best["incomplete"].get<bool>());
  const std::size_t rows = ReadTable(dir + "/out/results.csv").Rows.size();
  // Some rows but fewer than all: none would mean that finished results were lost, and the full
  // 7449 that the sweep ended before the signal and nothing was interrupted.
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 39u * 191u);
  EXPECT_NE(r.Out.find("INCOMPLETE"), std::string::npos) << r.Out;
}


// Spearman's rank correlation, worked here apart from the optimiser's: ranks
// 1 (lowest) up, ties averaged, then Pearson's correlation of the ranks.
double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
  // A value's rank is the number of smaller values plus the middle of its group of equals. For 5,
  // 7, 7, 9 each 7 has one below and two the same, so both get 1 + 3 / 2 = 2.5, and the ranks are
  // 1, 2.5, 2.5 and 4.
  auto ranks = [](const std::vector<double>& v) {
    std::vector<double> r(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      double below = 0, same = 0;
      for (double x : v) below += x < v[i], same += x == v[i];
      r[i] = below + (same + 1) / 2;
    }
    return r;
  };
  const std::vector<double> ra = ranks(a), rb = ranks(b);
  // The mean of the ranks 1 to n. Ties do not change it, since averaging within a group keeps the
  // sum.
  const double m = (a.size() + 1) / 2.0;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    ab += (ra[i] - m) * (rb[i] - m), aa += (ra[i] - m) * (ra[i] - m), bb += (rb[i] - m) * (rb[i] - m);
  // Both lists need at least two different values; with all of them equal the sum of squares is 0
  // and the result is not a number.
  return ab / std::sqrt(aa * bb);
}

// --forward 30 on 10 trading days of 10 bars holds out the last 3 (bars 70
// to 99, from 2024-03-08). The fixture's bar numbers count from the first
// bar it steps, so in-sample a combination makes close[Sell] - close[Buy]
// of bars 0..69, and forward, stepped from bar 70 - W after W bars of
// warm-up whose orders are not filled, close[70 - W + Sell] - close[70 - W +
// Buy] (nothing when Buy falls in the warm-up). The ranking and the checks
// see only the in-sample part.
TEST_F(Optimize, TheForwardCheckRunsTheTopOnTheHeldOutDays) {
  std::vector<double> c;
  // Rounded to whole hundredths because the file holds two decimals. Otherwise the test would
  // compute from slightly different prices than the program reads, and the checks to 1e-9 would
  // fail.
  for (int i = 0; i < 100; ++i) c.push_back(std::round((100 + 10 * std::sin(i * 0.37) + 0.1 * i) * 100) / 100);
  WriteDailyBars(dir + "/d.csv", c, 10);
  for (int warmup : {0, 3}) {
    const std::string out = dir + "/fw" + std::to_string(warmup);
    auto r = Run({"optimize", FIXTURE_PLUGIN, "--bars", dir + "/d.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
                  "--param", "Buy=0:20:5", "--param", "Sell=1:29:4", "--constraint", "Buy < Sell", "--forward", "30",
                  "--forward-top", "12", "--warmup", std::to_string(warmup), "--out", out});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("forward check      last 30 % of the trading days (from 2024-03-08) held out: top 12"),
              std::string::npos)
        << r.Out;
    const Json best = ReadJson(out + "/best.json");
    // `fwd` starts `warmup` bars before the held-out part, so its indices are the object's own bar
    // count. With a warm-up of 3, Buy=5 and Sell=9 mean bars 72 and 76 of the file.
    const std::vector<double> in(c.begin(), c.begin() + 70), fwd(c.begin() + 70 - warmup, c.end());
    const Json& f = best["forward"];
    EXPECT_EQ(f["from"], Json::array({"2024-03-08"}));
    // The 7 days in sample, not all 10: the checks may not see the held-out days.
    EXPECT_EQ(best["checks"]["periods"], 7);
    // 26 pairs satisfy Buy < Sell, so the top 12 is a real selection and the number of rows is not
    // set by the size of the space.
    ASSERT_EQ(f["rows"].size(), 12u);
    std::vector<double> is, forward;
    double previous = INFINITY;
    for (const Json& row : f["rows"]) {
      const int buy = row["values"][0].get<int>(), sell = row["values"][1].get<int>();
      const double expectIs = Reference(in, buy, sell);
      // The case has to be taken apart because Reference knows nothing of the warm-up. With 3 bars
      // of it only Buy=0 falls in; the buy is not filled and the later sell has nothing to close.
      const double expectFwd = buy < warmup ? 0 : Reference(fwd, buy, sell);
      EXPECT_NEAR(row["objective"].get<double>(), expectIs, 1e-9) << buy << " " << sell;
      EXPECT_NEAR(row["forward_objective"].get<double>(), expectFwd, 1e-9) << buy << " " << sell << " " << warmup;
      // The rows must stay in in-sample order. Sorting them by the forward result would turn the
      // check into a second optimisation.
      EXPECT_LE(expectIs, previous);
      previous = expectIs;
      is.push_back(expectIs);
      forward.push_back(expectFwd);
    }
    // The winner is the in-sample best of every combination.
    double top = -INFINITY;
    for (int b = 0; b <= 20; b += 5)
      for (int s = 1; s <= 29; s += 4)
        if (b < s) top = std::max(top, Reference(in, b, s));
    // Taken over all 26 pairs, not just the 12 rows, so a better pair left out of the top would be
    // noticed.
    EXPECT_NEAR(best["objective_value"].get<double>(), top, 1e-9);
    // The correlation covers only the rows that were run forward, in the same pairs of values
    // collected above.
    EXPECT_NEAR(f["rank_correlation"].get<double>(), Spearman(is, forward), 1e-6);
  }
  auto r = Run({"optimize", FIXTURE_PLUGIN, "--bars", dir + "/d.csv", "--tz", "UTC0", "--quiet", "--param",
                "Buy=0:20:5", "--forward", "30", "--walk-forward", "50:20", "--out", dir + "/both"});
  // Both options hold back bars in their own way, so giving them together is refused instead of
  // one being dropped silently.
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("--forward with --walk-forward"), std::string::npos) << r.Err;

  // Shards carry the forward figures: merged, the same files as one run.
  std::vector<std::string> merge = {"merge"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = dir + "/fws" + std::to_string(i);
    // The options repeat those of the sweep with a warm-up of 3 above, because the merged files
    // are compared with fw3. A change to one has to be made to the other.
    r = Run({"optimize", FIXTURE_PLUGIN, "--bars", dir + "/d.csv", "--tz", "UTC0", "--tick", "0.01", "--quiet",
             "--param", "Buy=0:20:5", "--param", "Sell=1:29:4", "--constraint", "Buy < Sell", "--forward", "30",
             "--forward-top", "12", "--warmup", "3", "--shard", std::to_string(i) + "/2", "--out", out});
    ASSERT_EQ(r.Status, 0) << r.Err;
    merge.push_back(out);
  }
  merge.insert(merge.end(), {"--out", dir + "/fwm"});
  r = Run(merge);
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (const char* file : {"results.csv", "best.json", "optimize.html"})
    EXPECT_EQ(ReadText(dir + "/fwm/" + file), ReadText(dir + "/fw3/" + file)) << file;
}

}  // namespace

// The margin options reach the sweep's workers, the reproduce command and a
// run's summary. One lot bought at bar 30's close, 70.00, takes 70.00 of
// margin at 100 %: a capital of 50.00 refuses it in every worker. With
// 1000.00 it fills; the margin in use peaks at bar 69's close, 128.50, and
// equity less margin stays 1000.00 + (close - 70) - close = 930.00 while held.
TEST_F(Optimize, MarginReachesTheWorkersTheReproduceCommandAndTheSummary) {
  // Shared by the sweep and the two single runs, so all three trade under the same margin rules.
  const std::vector<std::string> margin = {"--margin-pct", "100", "--margin-side", "larger", "--no-limit-lock"};
  // Buy=40 costs 85.00 and Buy=30 costs 70.00, so a capital of 50.00 is too small for both. Two
  // combinations and two workers give each worker one to refuse.
  std::vector<std::string> sweep = {"--param", "Buy=30,40", "--param", "Sell=70", "--capital", "50", "--jobs", "2"};
  sweep.insert(sweep.end(), margin.begin(), margin.end());
  auto r = Run(Fixture("out", sweep));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table t = ReadTable(dir + "/out/results.csv");
  ASSERT_EQ(t.Rows.size(), 2u);
  for (const auto& row : t.Rows) {
    // A refused order is no failure of the combination: its row is complete, with no trades and a
    // profit of 0.
    EXPECT_EQ(row[t.Col("trades")], "0");
    EXPECT_DOUBLE_EQ(std::stod(row[t.Col("net_profit")]), 0.0);
  }
  const std::string command = ReadJson(dir + "/out/best.json")["command"].get<std::string>();
  // --margin-call-pct was not given and still has to appear with its value 0, so the command
  // spells out the setting in force and not only the words the user typed.
  for (const char* option : {"--margin-pct 100", "--margin-side larger", "--margin-call-pct 0", "--no-limit-lock"})
    EXPECT_NE(command.find(option), std::string::npos) << option << " not in " << command;

  // The same trade with only the capital and the output folder changing, so the margin alone
  // decides between the two results.
  auto runArgs = [&](const std::string& out, const char* capital) {
    std::vector<std::string> a = {"run",     FIXTURE_PLUGIN, "--bars",  dir + "/a.csv", "--tz",  "UTC0",
                                  "--tick",  "0.01",         "--digits", "2",           "--param", "Buy=30",
                                  "--param", "Sell=70",      "--capital", capital,      "--quiet", "--out",
                                  dir + "/" + out};
    a.insert(a.end(), margin.begin(), margin.end());
    return a;
  };
  r = Run(runArgs("held", "1000"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  Json s = ReadJson(dir + "/held/summary.json");
  EXPECT_EQ(s["trades"], 1);
  // The close of bar 69 is 70 + 60 x 39 / 40 = 128.50. Bar 70 closes higher, at 130, but the
  // position is sold there and no longer needs margin.
  EXPECT_DOUBLE_EQ(s["peak_margin"].get<double>(), 128.5);
  EXPECT_DOUBLE_EQ(s["lowest_available_funds"].get<double>(), 930.0);
  EXPECT_EQ(s["orders_rejected"]["margin"], 0);
  EXPECT_DOUBLE_EQ(s["margin_pct"].get<double>(), 100.0);
  EXPECT_EQ(s["margin_side"], "larger");
  EXPECT_EQ(s["limit_lock"], false);
  EXPECT_EQ(s["settlement"], "last close");
  EXPECT_NE(r.Out.find("peak margin        128.50"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("lowest available   930.00"), std::string::npos) << r.Out;
  r = Run(runArgs("refused", "50"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  s = ReadJson(dir + "/refused/summary.json");
  EXPECT_EQ(s["trades"], 0);
  // Only the buy counts as refused. The sell at bar 70 finds no position and adds no second
  // rejection.
  EXPECT_EQ(s["orders_rejected"]["margin"], 1);
  EXPECT_EQ(s["orders_rejected"]["limit locked"], 0);
  EXPECT_NE(r.Out.find("orders rejected    1 for the margin, 0 on a locked limit"), std::string::npos) << r.Out;
}

// daily.csv marked to the file's settlements, by hand: one lot (10 money a
// point, margin 10 %) bought at bar 0's close, 100, and sold at bar 3's, 106.
//  03-01: open (104 - 100) x 10 = 40.00 at the close; settled at 102: margin
//   102.00, settlement equity 10000 + 20.00, settlement profit 20.00;
//  03-04: closed 60.00, flat at the day's end; the settlement profit is the
//   sale against the previous settlement, (106 - 102) x 10 = 40.00;
//  03-05: nothing.
TEST_F(Optimize, DailyCsvIsMarkedToTheFilesSettlements) {
  // A settlement stands on the last bar of each day and the earlier bars leave it blank. It
  // differs from the day's last close each time, 102 against 104 for instance, so marking to the
  // wrong price would change the figures.
  WriteText(dir + "/settled.csv",
            "date,time,open,high,low,close,volume,settle\n"
            "2024-03-01,09:00:00,100,101,99,100,10,\n2024-03-01,09:01:00,100,105,99,104,10,102\n"
            "2024-03-04,09:00:00,104,106,103,105,10,\n2024-03-04,09:01:00,105,107,104,106,10,103\n"
            "2024-03-05,09:00:00,106,107,105,106,10,104\n");
  auto r = Run({"run", FIXTURE_PLUGIN, "--bars", dir + "/settled.csv", "--tz", "UTC0", "--tick", "1", "--multiplier",
                "10", "--capital", "10000", "--margin-pct", "10", "--param", "Buy=0", "--param", "Sell=3", "--quiet",
                "--out", dir + "/out"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The whole file is compared, so the column names, their order and the two decimals are fixed as
  // well. On the day of the sale both ways of counting meet: 10020.00 + 40.00 gives the same
  // 10060.00 as the equity, and without a position the settlement of 103 has no effect.
  EXPECT_EQ(ReadText(dir + "/out/daily.csv"),
            "trading_day,first_bar_time,last_bar_time,closed_profit,open_profit,equity,commission,lots_traded,margin,"
            "settlement_profit,settlement_equity\n"
            "2024-03-01,2024-03-01T09:00:00+00:00,2024-03-01T09:01:00+00:00,0.00,40.00,10040.00,0.00,1,102.00,20.00,10020.00\n"
            "2024-03-04,2024-03-04T09:00:00+00:00,2024-03-04T09:01:00+00:00,60.00,0.00,10060.00,0.00,1,0.00,40.00,10060.00\n"
            "2024-03-05,2024-03-05T09:00:00+00:00,2024-03-05T09:00:00+00:00,0.00,0.00,10060.00,0.00,0,0.00,0.00,10060.00\n");
  // The source of the daily marks is reported too: "file" here, where the margin test with no
  // settle column gets "last close".
  EXPECT_EQ(ReadJson(dir + "/out/summary.json")["settlement"], "file");
  EXPECT_NE(r.Out.find("settlement         the file's settlement prices"), std::string::npos) << r.Out;
}
