// fmlhost's pieces without a plug-in: the bar file reader, the simulated
// account and quotes, and the run statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bar_file.h"
#include "local_time.h"
#include "sim_host.h"

namespace {

using fmlhost::BarFile;

// One rate for every fill, from its decimal texts.
fmlhost::FeeRates Uniform(const char* perLot, const char* percent) {
  fmlhost::ExactDecimal l, p;
  std::string why;
  // The && stops at the first text that fails to parse, so `why` holds that text's message. The
  // check is not fatal: after a failure the function still returns rates, built from whatever l
  // and p then hold.
  EXPECT_TRUE(fmlhost::ParseExactDecimal(perLot, &l, &why) && fmlhost::ParseExactDecimal(percent, &p, &why)) << why;
  return fmlhost::UniformFeeRates(l, p);
}
using fmlhost::LocalClock;

// Puts the process in a fixed zone before the test body runs, so expected local times do not
// depend on the machine. The POSIX sign is reversed: CST-8 means eight hours east of UTC. Other
// tests change the process-wide zone, which is why it is set again for each test.
class ZoneCst : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string e;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to compare
    // times in the wrong zone.
    ASSERT_TRUE(fmlhost::SetProcessTimeZone("CST-8", &e)) << e;
  }
  // Built with the fixture, so it exists before SetUp sets the zone.
  LocalClock clock;
};

// 2024-03-01 09:30:00 at UTC+8.
const std::int64_t kT0 = fmlhost::DaysFromCivil(2024, 3, 1) * 86400 + 1 * 3600 + 30 * 60;

using BarReader = ZoneCst;

// The cases spell the same two bars in different layouts, so one set of expectations serves them
// all. A new layout must carry these same prices, volumes and times.
TEST_F(BarReader, ReadsEveryHeaderAndTimeFormatAlike) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"date and time", "date,time,open,high,low,close,volume,open_interest\n"
                        "2024-03-01,09:30:00,3512.4,3513.0,3511.8,3512.6,10,500\n"
                        "2024-03-01,09:31,3512.6,3514.2,3512.0,3514.0,11,501\n"},
      {"semicolons, CRLF, BOM, quotes, other order",
       "\xEF\xBB\xBF\"Close\";\"Date\";\"Time\";\"Open\";\"High\";\"Low\";\"Vol\";\"OI\"\r\n"
       "3512.6;2024/03/01;09:30:00;3512.4;3513.0;3511.8;10;500\r\n\r\n"
       "3514.0;2024/03/01;09:31:00;3512.6;3514.2;3512.0;11;501\r\n"},
      {"one datetime column", "datetime,open,high,low,close,volume,openinterest\n"
                              "2024-03-01T09:30:00,3512.4,3513.0,3511.8,3512.6,10,500\n"
                              "2024-03-01 09:31:00.000,3512.6,3514.2,3512.0,3514.0,11,501\n"},
      {"compact date and time", "date,time,open,high,low,close,volume,oi\n"
                                "20240301,093000,3512.4,3513.0,3511.8,3512.6,10,500\n"
                                "20240301,093100,3512.6,3514.2,3512.0,3514.0,11,501\n"},
      {"Unix seconds", "unix,open,high,low,close,volume,oi\n" + std::to_string(kT0) +
                           ",3512.4,3513.0,3511.8,3512.6,10,500\n" + std::to_string(kT0 + 60) +
                           ",3512.6,3514.2,3512.0,3514.0,11,501\n"},
      {"the columns read lie past the 64th", [] {
         // Writes 70 unused columns, x0 to x69, ahead of the real header. A row then starts with
         // 70 commas, which are 70 empty fields, so the date lands in the 71st column, under its
         // name.
         std::string unused;
         for (int i = 0; i < 70; ++i) unused.append("x").append(std::to_string(i)).append(",");
         const std::string blanks(70, ',');
         return unused + "date,time,open,high,low,close,volume,oi\n" + blanks +
                "2024-03-01,09:30:00,3512.4,3513.0,3511.8,3512.6,10,500\n" + blanks +
                "2024-03-01,09:31:00,3512.6,3514.2,3512.0,3514.0,11,501\n";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarFile f;
    std::string error;
    ASSERT_TRUE(fmlhost::ParseBars("b.csv", c.text.data(), c.text.size(), clock, &f, &error)) << error;
    // Fatal, because the lines below index both bars.
    ASSERT_EQ(f.Bars.size(), 2u);
    EXPECT_EQ(f.Bars[0].BarTime, kT0);
    EXPECT_EQ(f.Bars[1].BarTime, kT0 + 60);
    // The record's 32-bit floats, as the text's nearest float.
    EXPECT_EQ(f.Bars[0].Open, 3512.4f);
    EXPECT_EQ(f.Bars[0].High, 3513.0f);
    EXPECT_EQ(f.Bars[0].Low, 3511.8f);
    EXPECT_EQ(f.Bars[1].Close, 3514.0f);
    // Volume and open interest are checked on the second bar, whose 11 and 501 differ from the
    // first bar's 10 and 500, so a mix-up of rows would show.
    EXPECT_EQ(f.Bars[1].Volume, 11);
    EXPECT_EQ(f.Bars[1].OpenInterest, 501);
  }
}

TEST_F(BarReader, OpenInterestIsOptional) {
  std::string t = "date,time,open,high,low,close,volume\n2024-03-01,09:30:00,1,2,1,2,5\n";
  BarFile f;
  std::string error;
  ASSERT_TRUE(fmlhost::ParseBars("b.csv", t.data(), t.size(), clock, &f, &error)) << error;
  EXPECT_EQ(f.Bars[0].OpenInterest, 0);
}

TEST_F(BarReader, NamesFileLineAndFault) {
  const std::string h = "date,time,open,high,low,close,volume\n";
  const std::string ok = "2024-03-01,09:30:00,1,2,1,2,5\n";
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "b.csv: empty file"},
      {h, "b.csv: no bars"},
      {"open,high,low,close,volume\n", "b.csv:1: the header names no time column"},
      {"date,time,open,high,low,volume\n", "b.csv:1: the header has no 'close' column"},
      {h + ok + "2024-03-01,09:31:00,1,2,1\n", "b.csv:3: expected 7 fields as in the header, found 5"},
      {h + ok + "2024-03-01,09:31:00,1,2,1,abc,5\n", "b.csv:3: close 'abc' is not a number"},
      {h + ok + "2024-03-01,09:31:00,1,2,1,2,5x\n", "b.csv:3: volume '5x' is not a number"},
      {h + ok + "2024-02-30,09:31:00,1,2,1,2,5\n", "b.csv:3: time '2024-02-30 09:31:00' is not a date and time"},
      {h + "2023-02-29,09:31:00,1,2,1,2,5\n", "b.csv:2: time '2023-02-29 09:31:00' is not a date and time"},
      {h + ok + "2024-03-01,9:3,1,2,1,2,5\n", "b.csv:3: time '2024-03-01 9:3' is not a date and time"},
      {h + ok + "2024-03-01,09:29:00,1,2,1,2,5\n",
       "b.csv:3: time 2024-03-01 09:29:00 goes back before the previous bar's 2024-03-01 09:30:00"},
      {h + ok + ok, "b.csv:3: time 2024-03-01 09:30:00 repeats"},
      {h + "2024-03-01,09:30:00,1,2,3,2,5\n", "b.csv:2: the prices are inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BarFile f;
    std::string error;
    EXPECT_FALSE(fmlhost::ParseBars("b.csv", c.text.data(), c.text.size(), clock, &f, &error));
    // Looks for the expected text anywhere in the message, so the reader may add detail around it
    // without breaking the case.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // A failed read hands back no bars, even in the cases where a good row came before the bad
    // one.
    EXPECT_TRUE(f.Bars.empty());
  }
}

TEST_F(BarReader, LocalTimeRoundTripsThroughTheZone) {
  EXPECT_EQ(clock.Format(kT0), "2024-03-01 09:30:00");
  // Taking 9 h 30 min from 09:30 gives local midnight, and one second less falls on the evening
  // before, the leap day 29 February. It checks both the date carry and the leap year.
  EXPECT_EQ(clock.Format(kT0 - 9 * 3600 - 30 * 60 - 1), "2024-02-29 23:59:59");
  EXPECT_EQ(clock.LocalDate(kT0), 20240301);
  std::string e;
  // An unknown zone name must be refused with a message that repeats it, not quietly treated as
  // some other zone.
  EXPECT_FALSE(fmlhost::SetProcessTimeZone("Nowhere/Such_Zone", &e));
  EXPECT_NE(e.find("Nowhere/Such_Zone"), std::string::npos);
}

// The CSV outputs' times: local time with the offset that makes it the same
// instant, each offset worked out by hand from the zone's rule.
TEST(OutputTimes, IsoTimeCarriesTheOffsetOfItsInstant) {
  const std::int64_t summer = fmlhost::DaysFromCivil(2024, 7, 1) * 86400 + 12 * 3600;  // 12:00 UTC
  const struct {
    const char* zone;
    std::int64_t utc;
    const char* expected;
  } cases[] = {
      {"CST-8", kT0, "2024-03-01T09:30:00+08:00"},
      {"UTC0", kT0, "2024-03-01T01:30:00+00:00"},
      {"EST5EDT", kT0, "2024-02-29T20:30:00-05:00"},
      {"EST5EDT", summer, "2024-07-01T08:00:00-04:00"},  // daylight saving: 5 h west less one
      {"NPT-5:45", kT0, "2024-03-01T07:15:00+05:45"},    // the local hour carries past the UTC hour's
      {"NST3:30", kT0, "2024-02-29T22:00:00-03:30"},
      {"CST-8", kT0 - 9 * 3600 - 30 * 60 - 1, "2024-02-29T23:59:59+08:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
    std::string e;
    // Changes the zone of the whole process, and nothing here puts it back afterwards. The clock
    // is built after this call, inside the loop, so it cannot carry over state from the previous
    // case's zone.
    ASSERT_TRUE(fmlhost::SetProcessTimeZone(c.zone, &e)) << e;
    LocalClock clock;
    EXPECT_EQ(clock.FormatIso(c.utc), c.expected);
  }
}

// ---- the simulated account -------------------------------------------------

using fmlabi::MakeBar;

// Gives the account tests four bars a minute apart and a host setup with round figures. The bars
// are handed to SimHost by pointer, so they must stay in place while a host uses them; as a
// fixture member they outlive the hosts local to a test body.
class Account : public ZoneCst {
 protected:
  std::vector<fmlabi::BarRecord> bars = {MakeBar(kT0, 100, 101, 99, 100), MakeBar(kT0 + 60, 100, 104, 98, 103),
                                         MakeBar(kT0 + 120, 103, 106, 97, 105), MakeBar(kT0 + 180, 105, 108, 104, 107)};
  // With tick 0.5 and multiplier 10, one tick of one lot is worth 5.00, or 500 cents. The fee is
  // 1.00 a lot on each fill, so a round trip of one lot costs 2.00. The expected profits below
  // rest on these figures.
  fmlhost::HostConfig Config(bool hedged = false) {
    fmlhost::HostConfig c;
    c.Symbol = "X";
    c.Tick = 0.5;
    c.Digits = 1;
    c.Multiplier = 10;
    c.Fees = Uniform("1", "0");
    c.Hedged = hedged;
    return c;
  }
  static const fmlabi::PositionRecord& Pos(fmlhost::SimHost& h, const char* sym = nullptr) {
    const fmlabi::PositionRecord* r = nullptr;
    EXPECT_EQ(h.GetPosition(&r, sym), 1);
    // Stands in when the host gives no record, so the failed check above is reported and the
    // caller does not dereference null.
    static fmlabi::PositionRecord none{};
    return r ? *r : none;
  }
};

TEST_F(Account, PositionRecordFollowsFillsAndBars) {
  fmlhost::SimHost h(Config(), &bars);
  h.BeginBar(0);
  // Starts from a non-null value that is never dereferenced. Finding null afterwards proves that
  // the host cleared the pointer rather than leaving it untouched.
  const fmlabi::PositionRecord* r = reinterpret_cast<const fmlabi::PositionRecord*>(1);
  EXPECT_EQ(h.GetPosition(&r, nullptr), 0) << "a symbol that never traded has no record";
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(h.OpenLong(0.0, 2, nullptr), 1);  // market: the bar's close
  {
    const auto& p = Pos(h);
    EXPECT_EQ(p.LongQuantity, 2);
    EXPECT_EQ(p.ShortQuantity, 0);
    EXPECT_EQ(p.MarketPosition, 1);
    EXPECT_EQ(p.EntryPrice, 100.0);
    EXPECT_EQ(p.BarsSinceEntry, 0);
    // On the entry bar the extremes start at the fill price, 100, and not at the bar's own 101 and
    // 99, since part of that range may have come before the entry.
    EXPECT_EQ(p.HighSinceEntry, 100.0);
    EXPECT_EQ(p.LowSinceEntry, 100.0);
  }
  h.EndBar();
  h.BeginBar(1);
  {
    const auto& p = Pos(h, "X");  // the own symbol by its name
    EXPECT_EQ(p.BarsSinceEntry, 1);
    // BeginBar alone has already widened the extremes to bar 1's 104 and 98 and raised the bar
    // count; no order or EndBar is needed first.
    EXPECT_EQ(p.HighSinceEntry, 104.0);
    EXPECT_EQ(p.LowSinceEntry, 98.0);
  }
  EXPECT_EQ(h.CloseLong(102.5, 0, nullptr), 1);  // 0 lots: the whole side
  {
    // A symbol that has traded keeps its record once flat: GetPosition still returns 1, with no
    // entry price and -1 bars since entry. Only a symbol that never traded returns 0.
    const auto& p = Pos(h);
    EXPECT_EQ(p.LongQuantity, 0);
    EXPECT_EQ(p.MarketPosition, 0);
    EXPECT_EQ(p.BarsSinceEntry, -1);
    EXPECT_EQ(p.EntryPrice, 0.0);
  }
  EXPECT_EQ(h.CloseLong(102.5, 0, nullptr), 0) << "nothing left to close";
  h.EndBar();
  ASSERT_EQ(h.Trades().size(), 1u);
  const auto& t = h.Trades()[0];
  EXPECT_EQ(t.Side, 1);
  EXPECT_EQ(t.EntryBar, 0);
  EXPECT_EQ(t.ExitBar, 1);
  EXPECT_EQ(h.Grid().Price(t.ExitTicks), 102.5);
  EXPECT_EQ(t.Reason, "close");
  // Bought at 100 and sold at 102.5: 2.5 x 2 lots x 10 is 50.00, less 1.00 x 2 lots x 2 fills,
  // 4.00. That leaves 46.00, stored as 4600 cents.
  EXPECT_EQ(t.Profit, (2.5 * 2 * 10 - 2 * 1 * 2) * 100) << "cents";
  EXPECT_EQ(h.OpenLong(100.0, 1, "OTHER"), 0) << "no data for that symbol";
}

// Runs the same orders in both modes: long 3, then short 2. In net mode the short closes the whole
// long and opens 2 short, rather than leaving 1 long; in hedged mode both sides stay open and no
// trade is completed yet.
TEST_F(Account, NetFillReversesHedgedFillHoldsBoth) {
  for (bool hedged : {false, true}) {
    SCOPED_TRACE(hedged ? "hedged" : "net");
    fmlhost::SimHost h(Config(hedged), &bars);
    h.BeginBar(0);
    h.OpenLong(100.0, 3, nullptr);
    h.EndBar();
    h.BeginBar(1);
    h.OpenShort(101.0, 2, nullptr);
    const auto& p = Pos(h);
    if (hedged) {
      EXPECT_EQ(p.LongQuantity, 3);
      EXPECT_EQ(p.ShortQuantity, 2);
      EXPECT_EQ(p.MarketPosition, 1);
      EXPECT_TRUE(h.Trades().empty());
    } else {
      EXPECT_EQ(p.LongQuantity, 0);
      EXPECT_EQ(p.ShortQuantity, 2);
      EXPECT_EQ(p.MarketPosition, -1);
      EXPECT_EQ(p.EntryPrice, 101.0);
      EXPECT_EQ(p.BarsSinceEntry, 0);
      ASSERT_EQ(h.Trades().size(), 1u);
      EXPECT_EQ(h.Trades()[0].Reason, "reverse");
      EXPECT_EQ(h.Trades()[0].Lots, 3);
    }
    h.EndBar();
    h.BeginBar(2);
    h.EndBar();
    // Finish closes what is still open at the close of the last bar run, bar 2's 105, although
    // `bars` holds a fourth. It also brings the last equity point up to date, so nothing stays
    // open there and its closed profit equals the account's.
    h.Finish();
    EXPECT_EQ(h.Trades().back().Reason, "end");
    EXPECT_EQ(h.Grid().Price(h.Trades().back().ExitTicks), 105.0);
    EXPECT_EQ(h.Equity().back().Open, 0);
    EXPECT_EQ(h.Equity().back().Closed, h.ClosedProfit());
  }
}

TEST_F(Account, OpenPositionsAreValuedLotByLotAtTheClose) {
  // Another symbol, a point below the own one on every bar.
  std::vector<fmlabi::BarRecord> other;
  // Same times as the own bars but one point lower, so valuing Y at the own symbol's close would
  // be two ticks out.
  for (const fmlabi::BarRecord& b : bars)
    other.push_back(MakeBar(b.BarTime, b.Open - 1, b.High - 1, b.Low - 1, b.Close - 1));
  enum Action { Buy, Sell, SellLong };  // opens long, opens short, closes long
  struct Order {
    int Bar;
    Action Do;
    double Price;
    int Lots;
    const char* Symbol;
  };
  struct Case {
    const char* what;
    bool hedged;
    fmlhost::FillPrice fill;
    std::vector<Order> orders;
    fmlhost::Cents open;  // after bar 2 (own close 105, the other's 104); 500 cents a tick and lot
    int lots;
  };
  const auto kBar = fmlhost::FillPrice::Bar, kSent = fmlhost::FillPrice::Sent;
  // Expected values count ticks of 0.5 from each lot's entry to the close of 105. One lot from 100
  // is 10 ticks and two from 101 are 8 each: 26 ticks, or 13000 cents. After a partial close of
  // one lot only the two from 101 remain, so the oldest lot goes first. An entry at 100.2 is 200.4
  // ticks and counts as 200.
  const std::vector<Case> cases = {
      {"long", false, kBar, {{0, Buy, 100, 2, nullptr}}, 10 * 2 * 500, 2},
      {"short", false, kBar, {{1, Sell, 103, 1, nullptr}}, -4 * 1 * 500, 1},
      {"lots at two prices", false, kBar, {{0, Buy, 100, 1, nullptr}, {1, Buy, 101, 2, nullptr}},
       (10 * 1 + 8 * 2) * 500, 3},
      {"a partial close leaves the newer lots", false, kBar,
       {{0, Buy, 100, 1, nullptr}, {1, Buy, 101, 2, nullptr}, {2, SellLong, 105, 1, nullptr}}, 8 * 2 * 500, 2},
      {"hedged sides", true, kBar, {{0, Buy, 100, 3, nullptr}, {1, Sell, 101, 2, nullptr}}, (10 * 3 - 8 * 2) * 500,
       5},
      {"net: the short after the reverse", false, kBar, {{0, Buy, 100, 3, nullptr}, {1, Sell, 101, 2, nullptr}},
       -8 * 2 * 500, 2},
      {"an entry off the grid counts from its nearest tick", false, kSent, {{0, Buy, 100.2, 1, nullptr}},
       10 * 1 * 500, 1},
      {"every symbol at its own close", false, kBar, {{0, Sell, 100, 1, nullptr}, {0, Buy, 99.5, 2, "Y"}},
       (-10 * 1 + 9 * 2) * 500, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fmlhost::HostConfig cfg = Config(c.hedged);
    cfg.Fill = c.fill;
    fmlhost::SimHost h(cfg, &bars);
    h.AddExtra("Y", &other);
    for (int bar = 0; bar <= 2; ++bar) {
      h.BeginBar(bar);
      for (const Order& o : c.orders) {
        // Orders of one bar go out in the order listed, between its BeginBar and EndBar.
        if (o.Bar != bar) continue;
        const int done = o.Do == Buy    ? h.OpenLong(o.Price, o.Lots, o.Symbol)
                         : o.Do == Sell ? h.OpenShort(o.Price, o.Lots, o.Symbol)
                                        : h.CloseLong(o.Price, o.Lots, o.Symbol);
        ASSERT_EQ(done, 1);
      }
      h.EndBar();
    }
    // Read without calling Finish, which would close the positions and leave nothing open to
    // value.
    EXPECT_EQ(h.Equity().back().Open, c.open);
    EXPECT_EQ(h.Equity().back().Lots, c.lots);
    char account[40] = {};
    h.SyncAccount(account);
    double open = 0;
    std::int32_t lots = 0;
    // The account block is plain bytes with fixed offsets: open profit as a double at 8, lots as a
    // 32-bit integer at 36, its last four bytes. Copying with memcpy avoids reading through a
    // misaligned or wrongly typed pointer.
    std::memcpy(&open, account + 8, 8);
    std::memcpy(&lots, account + 36, 4);
    // The block carries money units while the equity curve carries cents, hence the division by
    // 100.
    EXPECT_EQ(open, c.open / 100.0);
    EXPECT_EQ(lots, c.lots);
  }
}

TEST_F(Account, TextMarkLabelsTheExitAndClearingRemovesIt) {
  fmlhost::SimHost h(Config(), &bars);
  h.BeginBar(0);
  h.OpenShort(100.0, 1, nullptr);
  h.EndBar();
  h.BeginBar(1);
  h.CloseShort(103.0, 0, nullptr);
  // Clearing before anything has been drawn on this bar leaves nothing behind and does not stop
  // the next text from labelling the exit.
  h.DrawChartText(0, fmlhost::kClearingPrice, "");
  h.DrawChartText(0, 103.0, "\xD6\xB9\xCB\xF0");  // GBK for the stop-loss label
  h.EndBar();
  ASSERT_EQ(h.Trades().size(), 1u);
  // The text drawn on the bar of the exit replaces the plain "close" that the trade would
  // otherwise carry.
  EXPECT_EQ(h.Trades()[0].Reason, "\xE6\xAD\xA2\xE6\x8D\x9F");  // the same in UTF-8
  ASSERT_EQ(h.Marks().size(), 1u);
  EXPECT_EQ(h.Marks()[0].Price, 103.0);
  h.BeginBar(2);
  h.DrawChartText(0, 100.0, "");  // empty text at an ordinary price: nothing
  EXPECT_EQ(h.Marks().size(), 1u);
  h.DrawChartText(0, 104.0, "x");
  h.DrawChartText(0, fmlhost::kClearingPrice, "");  // clears this bar's mark only
  ASSERT_EQ(h.Marks().size(), 1u);
  // The mark left is the one from bar 1: clearing on bar 2 removed the "x" and did not reach back.
  EXPECT_EQ(h.Marks()[0].Bar, 1);
}

TEST_F(Account, PlotLinesAreRecordedByAnyName) {
  fmlhost::SimHost h(Config(), &bars);
  for (int i = 0; i < 2; ++i) {
    h.BeginBar(i);
    h.PlotLine("A", 0, 1.0 + i, 5);
    h.PlotLine("\xBE\xF9", 0, 2.0, 6);  // GBK name
    h.PlotLine("A", 0, 9.0 + i, 5);     // again on the same bar: the last value stands
    h.EndBar();
  }
  ASSERT_EQ(h.Lines().size(), 2u);
  EXPECT_EQ(h.Lines()[0].Name, "A");
  // Bar 0 plots 1.0 and then 9.0, bar 1 plots 2.0 and then 10.0. The later value replaces the
  // earlier one, so the line has one value a bar and not four.
  EXPECT_EQ(h.Lines()[0].Values, (std::vector<double>{9.0, 10.0}));
  EXPECT_EQ(h.Lines()[1].Name, "\xE5\x9D\x87");
  EXPECT_EQ(h.Lines()[1].Colour, 6u);
}

TEST_F(Account, QuotesSymbolInfoAndRunMode) {
  auto cfg = Config();
  cfg.RunMode = fmlabi::kRunModeMarketExits;
  fmlhost::SimHost h(cfg, &bars);
  h.BeginBar(1);  // close 103, previous close 100
  using fmlabi::kQuoteAskBase, fmlabi::kQuoteBidBase;
  // Quotes are made up from the bar's close, 103: level n lies n ticks of 0.5 below it for bids
  // and above it for asks.
  EXPECT_EQ(h.GetQuoteValue(kQuoteBidBase + 1, nullptr), 102.5);
  EXPECT_EQ(h.GetQuoteValue(kQuoteBidBase + 2, nullptr), 102.0);
  EXPECT_EQ(h.GetQuoteValue(kQuoteAskBase + 1, nullptr), 103.5);
  EXPECT_EQ(h.GetQuoteValue(kQuoteAskBase + 2, nullptr), 104.0);
  // The limits lie 10 % either side of the previous close of 100. Taken from the current close of
  // 103 they would be 113.3 and 92.7.
  EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteUpperLimit, nullptr), 110.0);
  EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteLowerLimit, nullptr), 90.0);
  // A symbol the host has no bars for quotes 0.0.
  EXPECT_EQ(h.GetQuoteValue(kQuoteBidBase + 1, "NONE"), 0.0);
  EXPECT_EQ(h.GetRunMode(), fmlabi::kRunModeMarketExits);
  fmlabi::SymbolInfo info{};
  h.GetSymbolInfo(&info, nullptr);
  EXPECT_EQ(info.TickSize, 0.5);
  EXPECT_EQ(info.PriceDigits, 1);
}

// The fill price rule, one order per case on a fresh host: bar 0 is quiet,
// bar 1 gaps down, bar 2 gaps up. Tick 0.5, 10 money per price unit: one
// tick of one lot is 5.00.
TEST_F(ZoneCst, FillPriceRuleAndSlippage) {
  const std::vector<fmlabi::BarRecord> bars = {MakeBar(kT0, 100, 101, 99, 100), MakeBar(kT0 + 60, 95, 96, 93, 94),
                                               MakeBar(kT0 + 120, 106, 108, 105, 107)};
  enum Order { kBuy, kSell, kCloseLong, kCloseShort };
  struct Case {
    const char* what;
    int bar;
    Order order;
    double price;
    fmlhost::FillPrice rule;
    int slippage;
    double fill;
    fmlhost::FillKind kind;
    fmlhost::Cents movedEffect;
  };
  using K = fmlhost::FillKind;
  const auto bar = fmlhost::FillPrice::Bar, sent = fmlhost::FillPrice::Sent;
  // A price outside the bar's range fills at the open under the `bar` rule. Closing a long at 97
  // on bar 1, whose high is 96, fills at 95: 2 x 10 is 20.00 lost, so movedEffect is -2000.
  // Slippage comes on top, 95 less one tick giving 94.5, and is counted apart, so movedEffect
  // stays the same.
  const Case cases[] = {
      {"inside the bar", 0, kBuy, 100.5, bar, 0, 100.5, K::Order, 0},
      {"on the bar's low", 0, kSell, 99, bar, 0, 99, K::Order, 0},
      {"market order", 0, kBuy, 0.0, bar, 0, 100, K::Close, 0},
      {"long's stop gapped through", 1, kCloseLong, 97, bar, 0, 95, K::Open, -2000},
      {"short's stop gapped through", 2, kCloseShort, 104, bar, 0, 106, K::Open, -2000},
      {"target beyond the range", 0, kCloseLong, 110, bar, 0, 100, K::Open, -10000},
      {"beyond the range, sent", 1, kCloseLong, 97, sent, 0, 97, K::Order, 0},
      {"beyond the range, sent, market", 1, kCloseLong, 0.0, sent, 0, 94, K::Close, 0},
      {"slippage on a buy", 0, kBuy, 100.5, bar, 2, 101.5, K::Order, 0},
      {"slippage on a sell", 0, kSell, 100.5, bar, 2, 99.5, K::Order, 0},
      {"slippage after the move", 1, kCloseLong, 97, bar, 1, 94.5, K::Open, -2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fmlhost::HostConfig cfg;
    cfg.Tick = 0.5;
    cfg.Multiplier = 10;
    cfg.Fill = c.rule;
    cfg.SlippageTicks = c.slippage;
    fmlhost::SimHost h(cfg, &bars);
    for (int i = 0; i <= c.bar; ++i) {
      h.BeginBar(i);
      // Closes need a position: one lot, at bar 0's close.
      if (i == 0 && c.order == kCloseLong) h.OpenLong(0.0, 1, nullptr);
      if (i == 0 && c.order == kCloseShort) h.OpenShort(0.0, 1, nullptr);
      if (i < c.bar) h.EndBar();
    }
    // Taken after the helper entry, which has slippage of its own when the case sets any. The
    // checks below use differences, so they measure only the order under test.
    const fmlhost::FillStats before = h.Fills();
    switch (c.order) {
      case kBuy: ASSERT_EQ(h.OpenLong(c.price, 1, nullptr), 1); break;
      case kSell: ASSERT_EQ(h.OpenShort(c.price, 1, nullptr), 1); break;
      case kCloseLong: ASSERT_EQ(h.CloseLong(c.price, 0, nullptr), 1); break;
      case kCloseShort: ASSERT_EQ(h.CloseShort(c.price, 0, nullptr), 1); break;
    }
    const fmlabi::PositionRecord* r = nullptr;
    ASSERT_EQ(h.GetPosition(&r, nullptr), 1);
    if (c.order == kBuy || c.order == kSell) {
      EXPECT_EQ(r->EntryPrice, c.fill) << "the record shows the fill";
    } else {
      ASSERT_EQ(h.Trades().size(), 1u);
      const fmlhost::Trade& t = h.Trades()[0];
      EXPECT_EQ(h.Grid().Price(t.ExitTicks), c.fill);
      EXPECT_EQ(t.ExitFill, c.kind);
    }
    EXPECT_EQ(h.Fills().Moved - before.Moved, c.kind == K::Open ? 1 : 0);
    EXPECT_EQ(h.Fills().MovedEffect - before.MovedEffect, c.movedEffect);
    // Slippage is recorded as a loss whichever way the order goes: two ticks on one lot give -1000
    // cents.
    EXPECT_EQ(h.Fills().Slippage - before.Slippage, -500 * c.slippage);
  }
}

// Money on the tick grid: float bar prices and stop levels computed in
// doubles give exact multiples of a tick's money, a break-even trade is
// exactly 0, and commission per lot and per traded value is cents exact.
TEST_F(ZoneCst, MoneyIsExactOnTheTickGrid) {
  const std::vector<fmlabi::BarRecord> bars = {MakeBar(kT0, 3504.8f, 3505.0f, 3496.0f, 3500.2f),
                                               MakeBar(kT0 + 60, 3500.2f, 3506.0f, 3490.0f, 3504.8f)};
  struct Case {
    const char* what;
    const char *commission, *commissionPct;
    double exit;  // sent on bar 1 for a long of 5 lots entered at bar 0's open
    fmlhost::Cents profit, commissionCents;
  };
  // A tick of 0.2 on 5 lots x 10 is worth 10.00. The stop 40 ticks down therefore loses 400.00,
  // and 5 ticks up gain 50.00 less a commission of 2 x 5 lots x 2 fills, 20.00. The percentage fee
  // is rounded to cents on each fill, and 17.52 + 17.53 makes 35.05.
  const Case cases[] = {
      {"stop 40 ticks below", "0", "0", static_cast<double>(3504.8f) - 40 * 0.2, -40000, 0},
      {"break-even", "0", "0", 3504.8, 0, 0},
      {"per lot and fill", "2", "0", 3504.8 + 5 * 0.2, 5000 - 2000, 2000},
      // 0.01 % of each fill of 5 lots x 10: 3504.8 x 50 = 175240 gives 17.524,
      // 17.52; 3506.0 x 50 = 175300 gives 17.53.
      {"percentage of the traded value", "0", "0.01", 3506.0, 6000 - 3505, 3505},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fmlhost::HostConfig cfg;
    cfg.Tick = 0.2;
    cfg.Multiplier = 10;
    cfg.Fees = Uniform(c.commission, c.commissionPct);
    fmlhost::SimHost h(cfg, &bars);
    h.BeginBar(0);
    // Passes the bar's 32-bit float widened to double, which is not exactly 3504.8. The break-even
    // case exits at the double 3504.8 and still has to give exactly 0.
    h.OpenLong(bars[0].Open, 5, nullptr);
    h.EndBar();
    h.BeginBar(1);
    h.CloseLong(c.exit, 0, nullptr);
    h.EndBar();
    ASSERT_EQ(h.Trades().size(), 1u);
    EXPECT_EQ(h.Trades()[0].Profit, c.profit);
    EXPECT_EQ(h.Trades()[0].Commission, c.commissionCents);
    EXPECT_EQ(h.ClosedProfit(), c.profit);
  }
}

// An IDataArray with the plug-in's slot order, standing in for the plug-in's.
class FakeArray {
 public:
  // Calls through the interface go by slot, so the order in which these virtual methods are
  // declared is part of the contract: do not reorder them or insert one between them.
  virtual int Size() { return static_cast<int>(v.size()); }
  virtual void Resize(int n, double fill) { v.resize(static_cast<std::size_t>(n), fill); }
  virtual void Clear() { v.clear(); }
  virtual void SetAt(int i, double x) { v[static_cast<std::size_t>(i)] = x; }
  virtual double* At(int i) { return &v[static_cast<std::size_t>(i)]; }
  virtual double* Data() { return v.data(); }
  virtual void CopyFrom(const double* s, int n) { v.assign(s, s + n); }
  // Fills its slot but frees nothing, since the test keeps the array on the stack.
  virtual void* Destroy(unsigned) { return this; }
  std::vector<double> v;
};

// Another symbol on its own market (tick 0.1, 2 digits, 3 a point) with no
// bar at the own bars' kT0+60 and kT0+120: an order sent then waits for the
// open of its next bar, at kT0+150, and never fills at the older bar's prices.
TEST_F(Account, AnotherSymbolFillsOnItsOwnBarsAndMarket) {
  fmlhost::HostConfig cfg = Config();
  cfg.Markets["Y"] = {0.1, 2, 3, false, {}, {}};
  const std::vector<fmlabi::BarRecord> y = {MakeBar(kT0, 50, 51, 49, 50.4), MakeBar(kT0 + 150, 52, 53, 51, 52.5),
                                            MakeBar(kT0 + 180, 53, 54, 52, 53.5)};
  using fmlhost::FillKind;
  struct Case {
    const char* what;
    int bar;       // the own bar the buy is sent on
    double price;  // 0: at market
    std::int64_t entryTicks;  // on Y's grid of 0.1
    FillKind kind;
    std::int64_t entryTime;
    // The own bar on which the fill first shows. Y's bar at kT0+150 falls between own bars 2 and
    // 3, so its fill belongs to bar 3 while entryTime keeps Y's own time.
    int entryBar;
  } cases[] = {
      {"a bar at the same time: its price within the bar", 0, 49.6, 496, FillKind::Order, kT0, 0},
      {"a bar at the same time: at market, its close", 0, 0, 504, FillKind::Close, kT0, 0},
      {"no bar at that time: the next bar's open, at market", 1, 0, 520, FillKind::Open, kT0 + 150, 3},
      {"no bar at that time: the next bar's open, whatever the price", 2, 50.4, 520, FillKind::Open, kT0 + 150, 3},
      {"a bar at the same time: a price it never traded, its open", 3, 60, 530, FillKind::Open, kT0 + 180, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fmlhost::SimHost h(cfg, &bars);
    h.AddExtra("Y", &y);
    for (int bar = 0; bar <= 3; ++bar) {
      h.BeginBar(bar);
      if (bar == c.bar) {
        EXPECT_EQ(h.OpenLong(c.price, 1, "Y"), 1);
      }
      const fmlabi::PositionRecord* r = nullptr;
      // A waiting order is accepted with 1 when sent, yet no position shows until the bar on which
      // it fills.
      EXPECT_EQ(h.GetPosition(&r, "Y"), bar >= c.entryBar ? 1 : 0) << "bar " << bar;
      h.EndBar();
    }
    // Valued at Y's own last close, 53.5, in Y's money: 0.30 a tick and lot.
    EXPECT_EQ(h.Equity().back().Open, (535 - c.entryTicks) * 30);
    // Called only after the open value has been checked, because it turns the position into the
    // trade examined next.
    h.Finish();
    ASSERT_EQ(h.Trades().size(), 1u);
    const fmlhost::Trade& t = h.Trades()[0];
    EXPECT_EQ(t.Symbol, "Y");
    EXPECT_EQ(t.EntryTicks, c.entryTicks);
    EXPECT_EQ(t.EntryFill, c.kind);
    EXPECT_EQ(t.EntryTime, c.entryTime);
    EXPECT_EQ(t.EntryBar, c.entryBar);
    EXPECT_EQ(t.ExitTicks, 535);
    // Bought at 496 and closed at 535, 39 ticks at 30 cents give 1170, less 100 for each of the
    // two fills: 970 cents.
    EXPECT_EQ(t.Profit, (535 - c.entryTicks) * 30 - 2 * 100);  // commission 1.00 a lot and fill
  }

  fmlhost::SimHost h(cfg, &bars);
  h.AddExtra("Y", &y);
  h.BeginBar(0);
  fmlabi::SymbolInfo info{};
  h.GetSymbolInfo(&info, "Y");
  EXPECT_EQ(info.TickSize, 0.1);
  EXPECT_EQ(info.PriceDigits, 2);
  EXPECT_EQ(h.GetQuoteValue(fmlabi::kQuoteAskBase + 1, "Y"), y[0].Close + 0.1)
      << "one of Y's ticks (not 0.5) above its close";

  // A close sent where Y has no bar waits too; with no bar of Y left, an order is refused.
  const std::vector<fmlabi::BarRecord> early = {MakeBar(kT0, 50, 51, 49, 50.4), MakeBar(kT0 + 90, 51, 52, 50, 51)};
  fmlhost::SimHost g(cfg, &bars);
  g.AddExtra("Y", &early);
  g.BeginBar(0);
  EXPECT_EQ(g.OpenLong(0, 1, "Y"), 1);
  g.EndBar();
  g.BeginBar(1);
  EXPECT_EQ(g.CloseLong(0, 1, "Y"), 1);
  g.EndBar();
  // Own bar 2 is at kT0+120, past Y's bar at kT0+90, so beginning it is enough to fill the waiting
  // close; the trade is there before any further order.
  g.BeginBar(2);
  ASSERT_EQ(g.Trades().size(), 1u);
  EXPECT_EQ(g.Trades()[0].ExitTicks, 510) << "the open of kT0+90";
  EXPECT_EQ(g.Trades()[0].ExitTime, kT0 + 90);
  EXPECT_EQ(g.Trades()[0].Reason, "close");
  // Refused at once with 0, since no later bar could ever fill it.
  EXPECT_EQ(g.OpenLong(0, 1, "Y"), 0) << "no bar of Y after kT0+90";
  g.EndBar();
}

TEST_F(Account, HistoryServesExtraSymbolsAsOfTheBarTime) {
  fmlhost::SimHost h(Config(), &bars);
  BarFile extra;
  // Y's bars fall at other times than most of the own ones, so a lookup by bar index would give
  // different answers from one by time.
  extra.Bars = {MakeBar(kT0 + 60, 50, 52, 49, 51), MakeBar(kT0 + 150, 51, 55, 50, 54)};
  h.AddExtra("Y", &extra.Bars);
  FakeArray a;
  h.BeginBar(0);
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceClose, 1, 0, 1, "Y"), 0) << "no bar of Y yet";
  // The bars are begun without EndBar between them, as this test only reads history and sends no
  // orders.
  h.BeginBar(1);
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceClose, 1, 0, 1, "Y"), 1);
  EXPECT_EQ(a.v.at(0), 51.0);
  h.BeginBar(2);  // kT0+120: still Y's first bar
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceHigh, 1, 0, 1, "Y"), 1);
  EXPECT_EQ(a.v.at(0), 52.0);
  h.BeginBar(3);
  // At kT0+180 the latest bar of Y is the one from kT0+150, whose low is 50; the earlier bar's low
  // was 49.
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceLow, 1, 0, 1, "Y"), 1);
  EXPECT_EQ(a.v.at(0), 50.0);
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceClose, 1, 0, 1, "Z"), 0) << "unknown symbol";
  // A null symbol means the own one, so this is the open of own bar 3, 105.
  EXPECT_EQ(h.GetHistory(&a, fmlabi::kPriceOpen, 1, 0, 1, nullptr), 1);
  EXPECT_EQ(a.v.at(0), 105.0);
}

}  // namespace
