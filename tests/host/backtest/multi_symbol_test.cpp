// fmlhost trading two symbols: the spread strategy over two hand-made bar
// files, leg B's on its own market from a symbols file, and symbols files
// that are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::NativePath;
using runtest::ReadText;
using runtest::WriteText;

// Leg A, tick 1 and 10 a point.
constexpr const char* kLegA =
    "date,time,open,high,low,close,volume\n"
    "2024-03-01,09:30:00,100,101,99,100,5\n2024-03-01,09:31:00,100,101,99,100,5\n"
    "2024-03-01,09:32:00,100,104,100,103,5\n2024-03-01,09:33:00,103,103,99,100,5\n"
    "2024-03-01,09:34:00,100,101,99,100,5\n2024-03-01,09:35:00,100,101,99,100,5\n";
// Leg B, tick 0.5 and 5 a point, with no bar at 09:33.
constexpr const char* kLegB =
    "date,time,open,high,low,close,volume\n"
    "2024-03-01,09:30:00,50,50.5,49.5,50,5\n2024-03-01,09:31:00,50,50.5,49.5,50,5\n"
    "2024-03-01,09:32:00,50,50.5,49.5,50,5\n"
    "2024-03-01,09:34:00,49.5,50.5,49,50,5\n2024-03-01,09:35:00,50,50.5,49.5,50,5\n";

class MultiSymbol : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/multi/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir + "/market/bars");
    WriteText(dir + "/a.csv", kLegA);
    // A comma in the path, quoted as CSV does; relative to the symbols file.
    WriteText(dir + "/market/bars/leg, two.csv", kLegB);
  }
  runtest::ProcessResult Run(const std::string& symbols, const std::string& products = "",
                             const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {
        NativePath(FMLHOST_EXE), "run", NativePath(SPREAD_PLUGIN), "--bars", NativePath(dir + "/a.csv"), "--symbol",
        "A", "--tick", "1", "--digits", "0", "--multiplier", "10", "--commission", "1", "--tz", "CST-8", "--symbols",
        NativePath(symbols), "--param", "Length=2", "--param", "BandPercent=1", "--param", "Lots=1", "--quiet",
        "--out", NativePath(dir + "/out")};
    if (!products.empty()) args.insert(args.end(), {"--products", NativePath(products)});
    args.insert(args.end(), more.begin(), more.end());
    return runtest::RunProgram(args, dir);
  }
  // A product table of one product, LEG: leg B's market, with fees of its
  // own: 0.30 a lot to open, 0.90 to close, 0.40 to close today.
  std::string Products() {
    WriteText(dir + "/products.csv",
              "product,name,exchange,tick,digits,multiplier,sessions,open_per_lot,open_pct,close_per_lot,close_pct,"
              "close_today_per_lot,close_today_pct,close_order,margin_pct,limit_pct\n"
              "LEG,leg,X,0.5,1,5,\"09:00-15:00\",0.3,0,0.9,0,0.4,0,fifo,10,10\n");
    return dir + "/products.csv";
  }
  std::string dir;
};

// The ratio A/B is 2 until 09:32, when A closes at 103: 2.06 against its
// two-bar mean of 2.03 and band 0.0203, so A is sold at 103 and B bought at
// 50.0, each at its close. At 09:33 A closes at 100, the ratio (B's last
// close, 50) is back to its mean: A is bought back at 100, and B, which has
// no bar at 09:33, is sold at the open of its next bar, 49.5 at 09:34.
//   A: (103 - 100) x 10 = 30.00, less 2 x 1.00 commission: 28.00
//   B: (49.5 - 50.0) x 5 = -2.50, less 2.00: -4.50
//
// Leg B's market given in the symbols file (the run's fees), or by its
// product in a table, whose fees are its own: opened and closed on trading
// day 2024-03-01, a close-today, 0.30 + 0.40 = 0.70, so B makes -3.20.
// (The trades.csv layout is the one docs/fmlhost.md describes.)
TEST_F(MultiSymbol, SpreadTradesBothLegsOnTheirOwnBarsAndMarkets) {
  for (const bool byProduct : {false, true}) {
    SCOPED_TRACE(byProduct ? "by product" : "tick, digits, multiplier");
    fs::remove_all(dir + "/out");
    WriteText(dir + "/market/symbols.csv", byProduct ? "symbol,bars,product\nLEG2,\"bars/leg, two.csv\",LEG\n"
                                                     : "symbol,bars,tick,digits,multiplier,sessions\n"
                                                       "LEG2,\"bars/leg, two.csv\",0.5,1,5,\"09:00-11:30,13:00-15:00\"\n");
    auto r = Run(dir + "/market/symbols.csv", byProduct ? Products() : "");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string legB = byProduct ? "0.70,-3.20" : "2.00,-4.50";
    const std::string after = byProduct ? "24.80" : "23.50";
    EXPECT_EQ(ReadText(dir + "/out/trades.csv"),
              "symbol,side,lots,entry_bar,entry_time,entry_price,entry_fill,exit_bar,exit_time,exit_price,exit_fill,"
              "exit_reason,commission,profit,entry_trading_day,exit_trading_day,close_today\n"
              "A,short,1,2,2024-03-01T09:32:00+08:00,103,order,3,2024-03-01T09:33:00+08:00,100,order,close,2.00,28.00,"
              "2024-03-01,2024-03-01,1\n"
              "LEG2,long,1,2,2024-03-01T09:32:00+08:00,50.0,order,4,2024-03-01T09:34:00+08:00,49.5,open,close," + legB +
                  ",2024-03-01,2024-03-01,1\n");
    // Equity: B held over 09:33 is valued at its last close there (50.0, its
    // entry); the equity column adds the default capital of 1,000,000.
    const std::string equityAfter = byProduct ? "1000024.80" : "1000023.50";
    EXPECT_EQ(ReadText(dir + "/out/equity.csv"),
              "bar,time,position,closed,open_profit,pnl,equity\n"
              "0,2024-03-01T09:30:00+08:00,0,0.00,0.00,0.00,1000000.00\n"
              "1,2024-03-01T09:31:00+08:00,0,0.00,0.00,0.00,1000000.00\n"
              "2,2024-03-01T09:32:00+08:00,-1,0.00,0.00,0.00,1000000.00\n"
              "3,2024-03-01T09:33:00+08:00,0,28.00,0.00,28.00,1000028.00\n"
              "4,2024-03-01T09:34:00+08:00,0," + after + ",0.00," + after + "," + equityAfter + "\n"
              "5,2024-03-01T09:35:00+08:00,0," + after + ",0.00," + after + "," + equityAfter + "\n");
    // Selling B at 49.5 instead of the 50.0 sent: 1 tick of 0.5 x 5 against.
    for (const std::string& row :
         {"net profit         " + after, std::string("trades             2 (1 won, 1 lost, 0 even)"),
          std::string("fills moved        1 of 4 to the bar's open (-2.50)"),
          "commission paid    " + std::string(byProduct ? "2.70" : "4.00")})
      EXPECT_NE(r.Out.find(row), std::string::npos) << row << "\n" << r.Out;
  }
}

// Each symbol's margin is its own: the run above with a capital of 100.00
// and no margin on A. B's lot bought at 50.0 is worth 50.0 x 5 = 250.00: at
// the symbols file's 50 % it needs 125.00 + 1.00 commission, more than the
// 100.00 of equity, and is refused (A still trades: 28.00); at its product's
// 10 %, 25.00 plus its product's fee, it fills and both legs trade.
TEST_F(MultiSymbol, EachSymbolsMarginIsItsOwn) {
  for (const bool byProduct : {false, true}) {
    SCOPED_TRACE(byProduct ? "the product's 10 %" : "the file's 50 %");
    fs::remove_all(dir + "/out");
    WriteText(dir + "/market/symbols.csv", byProduct ? "symbol,bars,product\nLEG2,\"bars/leg, two.csv\",LEG\n"
                                                     : "symbol,bars,tick,digits,multiplier,margin_pct\n"
                                                       "LEG2,\"bars/leg, two.csv\",0.5,1,5,50\n");
    auto r = Run(dir + "/market/symbols.csv", byProduct ? Products() : "", {"--capital", "100"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string summary = ReadText(dir + "/out/summary.json");
    EXPECT_NE(summary.find(byProduct ? "\"margin\": 0" : "\"margin\": 1"), std::string::npos) << summary;
    EXPECT_NE(r.Out.find(byProduct ? "trades             2 (" : "trades             1 (1 won"), std::string::npos)
        << r.Out;
    if (!byProduct) {
      EXPECT_NE(r.Out.find("net profit         28.00"), std::string::npos) << r.Out;
    }
  }
}

// The optimiser's workers read the same symbols file: the sweep's row of
// these parameters is the run above, to the cent.
TEST_F(MultiSymbol, OptimizeTradesTheSymbolsFileToo) {
  WriteText(dir + "/market/symbols.csv", "symbol,bars,tick,digits,multiplier\nLEG2,\"bars/leg, two.csv\",0.5,1,5\n");
  auto r = runtest::RunProgram(
      {NativePath(FMLHOST_EXE), "optimize", NativePath(SPREAD_PLUGIN), "--bars", NativePath(dir + "/a.csv"),
       "--symbol", "A", "--tick", "1", "--multiplier", "10", "--commission", "1", "--tz", "CST-8", "--symbols",
       NativePath(dir + "/market/symbols.csv"), "--param", "Length=2", "--param", "BandPercent=1", "--param",
       "Lots=1", "--jobs", "2", "--quiet", "--out", NativePath(dir + "/opt")},
      dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string results = ReadText(dir + "/opt/results.csv");
  EXPECT_NE(results.find("\n0,2,1,1,ok,23.50,23.50,2,"), std::string::npos) << results;
}

TEST_F(MultiSymbol, BadSymbolsFilesAreRefusedWithTheirLine) {
  WriteText(dir + "/bad_bars.csv", "date,time,open,high,low,close,volume\n2024-03-01,09:30:00,1,2,1,2,5\n"
                                   "2024-03-01,09:31:00,1,2,x,2,5\n");
  const std::string head = "symbol,bars,tick,digits,multiplier\n";
  const std::string leg = "LEG2,\"bars/leg, two.csv\",0.5,1,5\n";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // after "symbols.csv"
  } cases[] = {
      {"unknown column", "symbol,bars,tick,digits,multiplier,price\n", ":1: unknown column 'price'"},
      {"column missing", "symbol,bars,tick,digits\n", ":1: no column 'multiplier'"},
      {"column twice", "symbol,bars,tick,tick,digits,multiplier\n", ":1: column 'tick' twice"},
      {"a product the shipped table lacks", "symbol,bars,product\nLEG2,b.csv,LEG\n",
       ":2: unknown product 'LEG' (data/products.csv has ag, au, cu, i, IF, m, rb, sc, TA)"},
      {"a product and a tick", "symbol,bars,product,tick\n", ":1: columns 'product' and 'tick': give a symbol's"},
      {"no header", "", ":1: no header line"},
      {"fields missing", head + "LEG2,bars/b.csv,0.5,1\n", ":2: 4 fields where the header has 5"},
      {"no symbol", head + "\"\",b.csv,0.5,1,5\n", ":2: no symbol"},
      {"the own symbol again", head + "A,b.csv,0.5,1,5\n", ":2: symbol A is the own symbol"},
      {"a symbol twice", head + leg + "\n" + leg, ":4: symbol LEG2 listed twice"},
      {"tick not a number", head + "LEG2,b.csv,half,1,5\n", ":2: tick 'half' is not a number"},
      {"sessions not sessions", "symbol,bars,tick,digits,multiplier,sessions\nLEG2,b.csv,0.5,1,5,09:00-25:00\n",
       ":2: sessions: "},
      {"tick of zero", head + "LEG2,b.csv,0,1,5\n", ":2: tick 0: must be a positive number of at most 1e9"},
      {"digits not whole", head + "LEG2,b.csv,0.5,1.5,5\n", ":2: digits '1.5' is not a whole number"},
      {"digits too many", head + "LEG2,b.csv,0.5,11,5\n", ":2: digits 11: must be 0 to"},
      {"multiplier negative", head + "LEG2,b.csv,0.5,1,-5\n", ":2: multiplier -5: must be a positive number"},
      {"margin not a number", "symbol,bars,tick,digits,multiplier,margin_pct\nLEG2,b.csv,0.5,1,5,ten\n",
       ":2: margin_pct 'ten' is not a number"},
      {"margin negative", "symbol,bars,tick,digits,multiplier,margin_pct\nLEG2,b.csv,0.5,1,5,-1\n",
       ":2: margin-pct -1: must be a percentage from 0 to 100"},
      {"quote not closed", head + "LEG2,\"b.csv,0.5,1,5\n", ":2: a quote is never closed"},
      {"bars file missing", head + "LEG2,none.csv,0.5,1,5\n", ":2: " + NativePath(dir + "/market/none.csv")},
      {"bars file bad", head + "LEG2,../bad_bars.csv,0.5,1,5\n", ":2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir + "/out");
    WriteText(dir + "/market/symbols.csv", c.text);
    auto r = Run(dir + "/market/symbols.csv");
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find("symbols.csv" + c.expected), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dir + "/out") && !fs::is_empty(dir + "/out")) << "outputs left behind";
  }
  // The bad bar file's own line stands after the symbols file's.
  WriteText(dir + "/market/symbols.csv", head + "LEG2,../bad_bars.csv,0.5,1,5\n");
  auto r = Run(dir + "/market/symbols.csv");
  EXPECT_NE(r.Err.find("bad_bars.csv:3: low 'x' is not a number"), std::string::npos) << r.Err;
  // A product the table does not have: the table's products named.
  WriteText(dir + "/market/symbols.csv", "symbol,bars,product\nLEG2,b.csv,zz\n");
  r = Run(dir + "/market/symbols.csv", Products());
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("symbols.csv:2: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("LEG"), std::string::npos) << r.Err;
  auto none = Run(dir + "/market/none_such.csv");
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Err.find("none_such.csv"), std::string::npos) << none.Err;
}

}  // namespace
