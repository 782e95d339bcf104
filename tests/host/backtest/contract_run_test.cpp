// A run over a continuous contract: three hand-written contract files
// spliced as `fmlhost bars --contracts` splices them (open interest and
// volume, spread and ratio, with and without rolls.csv beside the output),
// read back and traded through the simulated host. Every leg's prices come
// from the contracts' own data below, never from the spliced file: the
// run's profit is the sum of the per-contract profits less the fees and the
// rolls' costs, a position held across a roll leaves a `roll` row and a row
// entered by the roll, and a position not held across one leaves no roll.
// Then the same through the programs: `fmlhost bars --contracts` and
// `fmlhost run` with the fixture plug-in, their trades.csv and summary.json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bar_file.h"
#include "contract_rolls.h"
#include "continuous_contract.h"
#include "fees.h"
#include "run_process.h"
#include "sim_host.h"
#include "trades_csv.h"

namespace {

using fmlhost::Cents;
using fmlhost::PriceAdjustment;
using fmlhost::RollRule;

std::string Dir(const std::string& name) {
  const std::string dir = std::string(SCRATCH_DIR) + "/contract_run/" + name + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

// Eight trading days; contract c opens day k at base + step x k, its high
// 5 above, low 5 below, close 2 above the open.
const char* const kDays[] = {"2023-12-18", "2023-12-19", "2023-12-20", "2023-12-21",
                             "2023-12-22", "2023-12-25", "2023-12-26", "2023-12-27"};
const int kDates[] = {20231218, 20231219, 20231220, 20231221, 20231222, 20231225, 20231226, 20231227};
struct Data {
  const char* code;
  int base, step;
  int volume[8], oi[8];
};
// Open interest: rb2405 passes rb2401 on the 20th (held from the 21st, day
// 3), rb2410 passes rb2405 on the 25th (from the 26th, day 6). Volume:
// rb2405 passes on the 19th (from day 2), rb2410 on the 25th (from day 6).
const Data kData[] = {
    {"rb2401", 3800, 10, {50, 50, 50, 50, 50, 50, 50, 50}, {100, 100, 90, 80, 70, 60, 50, 40}},
    {"rb2405", 3900, 10, {40, 60, 30, 70, 80, 90, 90, 90}, {50, 95, 110, 120, 130, 140, 150, 160}},
    {"rb2410", 4000, 20, {10, 10, 10, 10, 10, 100, 100, 100}, {10, 20, 30, 40, 60, 150, 170, 200}},
};
int Open(int c, int k) { return kData[c].base + kData[c].step * k; }
int Close(int c, int k) { return Open(c, k) + 2; }

std::vector<std::string> WriteContracts() {
  std::vector<std::string> paths;
  const std::string dir = Dir("contracts");
  for (int c = 0; c < 3; ++c) {
    std::string t = "date,open,high,low,close,volume,open_interest\n";
    for (int k = 0; k < 8; ++k) {
      const int o = Open(c, k);
      t += std::string(kDays[k]) + "," + std::to_string(o) + "," + std::to_string(o + 5) + "," +
           std::to_string(o - 5) + "," + std::to_string(o + 2) + "," + std::to_string(kData[c].volume[k]) + "," +
           std::to_string(kData[c].oi[k]) + "\n";
    }
    paths.push_back(dir + kData[c].code + ".csv");
    std::ofstream(paths.back(), std::ios::binary) << t;
  }
  return paths;
}

constexpr int kTickMoney = 10;                // a point of one lot, money
constexpr Cents kOpenFee = 300, kCloseFee = 200;  // per lot

struct Position {
  int Side, Lots;
  int Entry;      // bar of the open
  bool AtLimit;   // sent as a limit at the real open less 3, on the adjusted series (else at market: the close)
  int Exit;       // bar of the close, at market
};

struct Case {
  const char* Name;
  RollRule Rule;
  PriceAdjustment Adjust;
  bool RollsFile;  // rolls.csv left beside the spliced file
  int Slippage;    // ticks
  int Held[8];     // each day's contract, by the rule's description above
  std::vector<Position> Positions;
};

struct Leg {
  int Contract, Side, EntryBar, ExitBar;
  int Entry, Exit;  // real prices, before slippage
  const char* Reason;
  bool EntryRoll;
};

TEST(ContractRun, TradesTheRealContractsAndRollsAtTheirOpens) {
  const std::vector<std::string> contracts = WriteContracts();
  const Case cases[] = {
      {"open interest, spread: a long across both rolls", RollRule::kOpenInterest, PriceAdjustment::kSpread, true, 0,
       {0, 0, 0, 1, 1, 1, 2, 2}, {{+1, 2, 1, false, 7}}},
      {"open interest, ratio, slippage: a long across both rolls", RollRule::kOpenInterest, PriceAdjustment::kRatio,
       true, 1, {0, 0, 0, 1, 1, 1, 2, 2}, {{+1, 2, 1, false, 7}}},
      {"volume, spread, no rolls.csv: a short limit across one roll", RollRule::kVolume,
       PriceAdjustment::kSpread, false, 0, {0, 0, 1, 1, 1, 1, 2, 2}, {{-1, 1, 1, true, 4}}},
      {"volume, ratio: a short limit across one roll, closed on the roll bar", RollRule::kVolume,
       PriceAdjustment::kRatio, true, 0, {0, 0, 1, 1, 1, 1, 2, 2}, {{-1, 3, 0, true, 2}}},
      {"volume, ratio: a long between the rolls", RollRule::kVolume, PriceAdjustment::kRatio, true, 0,
       {0, 0, 1, 1, 1, 1, 2, 2}, {{+1, 3, 3, false, 5}}},
      {"open interest, spread: flat over each roll, opened on a roll bar", RollRule::kOpenInterest,
       PriceAdjustment::kSpread, true, 1, {0, 0, 0, 1, 1, 1, 2, 2}, {{+1, 1, 0, false, 2}, {-1, 2, 3, true, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The splice.
    fmlhost::ContinuousJob job;
    job.Contracts = contracts;
    job.Roll = c.Rule;
    job.Adjust = c.Adjust;
    const std::string dir = Dir(std::string(c.Adjust == PriceAdjustment::kRatio ? "ratio" : "spread") +
                                (c.Rule == RollRule::kVolume ? "-volume" : "-oi") + (c.RollsFile ? "" : "-bare"));
    job.Out = dir + "main.csv";
    fmlhost::LocalClock clock;
    fmlhost::ContinuousSummary summary;
    fmlhost::RunError error;
    ASSERT_TRUE(fmlhost::RunContinuousJob(job, clock, &summary, &error)) << error.Message;
    if (!c.RollsFile) std::filesystem::remove(dir + "rolls.csv");

    // Read back as a run reads it.
    fmlhost::BarFile file;
    std::string why;
    ASSERT_TRUE(fmlhost::ReadBarFile(job.Out, clock, &file, &why)) << why;
    ASSERT_EQ(file.Bars.size(), 8u);
    ASSERT_EQ(file.Contracts.size(), 8u);
    fmlhost::ContractSeries series;
    ASSERT_TRUE(fmlhost::MakeContractSeries(file, job.Out, &series, &why)) << why;
    EXPECT_EQ(series.Ratio, c.Adjust == PriceAdjustment::kRatio);
    EXPECT_EQ(series.RollsPath.empty(), !c.RollsFile);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(series.Codes[static_cast<std::size_t>(series.Of[static_cast<std::size_t>(k)])],
                kData[c.Held[k]].code)
          << "day " << k;
      EXPECT_EQ(series.Real[static_cast<std::size_t>(k)].Open, Open(c.Held[k], k)) << "day " << k;
    }

    // The expected legs, from the contracts' own prices.
    // A fill's slippage, in money: every fill moves a tick against itself.
    auto slippage = [&](int lots) { return static_cast<Cents>(c.Slippage) * kTickMoney * 100 * lots; };
    std::vector<Leg> legs;
    Cents perContract = 0;  // the legs' profits at the contracts' prices
    Cents orderCosts = 0;   // the fees and slippage of the positions' own opens and closes
    Cents rollCost = 0;     // both fills of each roll: fees and slippage
    int rolls = 0;
    for (const Position& p : c.Positions) {
      const int e = p.Entry;
      int contract = c.Held[e], entry = p.AtLimit ? Open(contract, e) - 3 : Close(contract, e);
      int from = e;
      bool rolled = false;
      for (int k = e + 1; k <= p.Exit; ++k) {
        if (c.Held[k] == c.Held[k - 1]) continue;
        // The old one leaves at its open at the roll's stamp (rolls.csv) or
        // at its last close; the new one enters at its open.
        const int old = c.RollsFile ? Open(c.Held[k - 1], k) : Close(c.Held[k - 1], k - 1);
        legs.push_back({contract, p.Side, from, k, entry, old, "roll", rolled});
        ++rolls;
        rollCost += (kCloseFee + kOpenFee) * p.Lots + 2 * slippage(p.Lots);
        contract = c.Held[k], entry = Open(contract, k), from = k, rolled = true;
      }
      legs.push_back({contract, p.Side, from, p.Exit, entry, Close(contract, p.Exit), "close", rolled});
      orderCosts += (kOpenFee + kCloseFee) * p.Lots + 2 * slippage(p.Lots);
    }
    for (const Leg& l : legs) {
      const int lots = [&] {
        for (const Position& p : c.Positions)
          if (p.Entry <= l.EntryBar && l.ExitBar <= p.Exit && p.Side == l.Side) return p.Lots;
        return 0;
      }();
      perContract += static_cast<Cents>(l.Side) * (l.Exit - l.Entry) * kTickMoney * 100 * lots;
    }

    // The run.
    fmlhost::HostConfig cfg;
    cfg.Tick = 1;
    cfg.Multiplier = kTickMoney;
    cfg.SlippageTicks = c.Slippage;
    fmlhost::ExactDecimal zero, open, close;
    ASSERT_TRUE(fmlhost::ParseExactDecimal("0", &zero, &why) && fmlhost::ParseExactDecimal("3", &open, &why) &&
                fmlhost::ParseExactDecimal("2", &close, &why));
    cfg.Fees = {{open, zero}, {close, zero}, {close, zero}};
    const std::vector<int> dates(kDates, kDates + 8);
    fmlhost::SimHost h(cfg, &file.Bars);
    h.SetContracts(&series);
    h.SetTradingDays(&dates);
    for (int k = 0; k < 8; ++k) {
      // The plug-in's record of what it holds is not touched by a roll.
      const fmlabi::PositionRecord* before = nullptr;
      h.GetPosition(&before, nullptr);
      const double entryBefore = before ? before->EntryPrice : 0;
      const int netBefore = before ? before->LongQuantity - before->ShortQuantity : 0;
      h.BeginBar(k);
      const fmlabi::PositionRecord* now = nullptr;
      h.GetPosition(&now, nullptr);
      if (before) {
        EXPECT_EQ(now->EntryPrice, entryBefore) << "bar " << k;
        EXPECT_EQ(now->LongQuantity - now->ShortQuantity, netBefore) << "bar " << k;
      }
      fmlabi::BarRecord seen;
      ASSERT_TRUE(h.ReadNextBar(&seen));
      EXPECT_EQ(seen.Close, file.Bars[static_cast<std::size_t>(k)].Close) << "the plug-in sees the adjusted bar";
      for (const Position& p : c.Positions) {
        // The limit on the series the plug-in sees: shifted by the bar's
        // adjusted less real open, or scaled by their quotient (the real
        // open from the contract's own data).
        const int real = Open(c.Held[k], k);
        const double move = c.Adjust == PriceAdjustment::kRatio ? seen.Open / real : 1.0;
        const double price = !p.AtLimit                             ? 0.0
                             : c.Adjust == PriceAdjustment::kRatio ? (real - 3) * move
                                                                   : seen.Open - 3;
        if (p.Entry == k) {
          EXPECT_EQ(p.Side > 0 ? h.OpenLong(price, p.Lots, nullptr) : h.OpenShort(price, p.Lots, nullptr), 1);
          // Its entry on the series it sees: the adjusted price of the fill.
          h.GetPosition(&now, nullptr);
          const double shown = (p.AtLimit ? price : seen.Close) + move * p.Side * c.Slippage;
          EXPECT_NEAR(now->EntryPrice, shown, 1e-3) << "bar " << k;
        }
        if (p.Exit == k) {
          EXPECT_EQ(p.Side > 0 ? h.CloseLong(0, 0, nullptr) : h.CloseShort(0, 0, nullptr), 1);
        }
      }
      h.EndBar();
    }
    h.Finish();
    EXPECT_EQ(h.FeeError(), "");

    const std::vector<fmlhost::Trade>& trades = h.Trades();
    ASSERT_EQ(trades.size(), legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i) {
      SCOPED_TRACE("trade " + std::to_string(i));
      const fmlhost::Trade& t = trades[i];
      const Leg& l = legs[i];
      EXPECT_EQ(series.Codes[static_cast<std::size_t>(t.Contract)], kData[l.Contract].code);
      EXPECT_EQ(t.Side, l.Side);
      EXPECT_EQ(t.EntryBar, l.EntryBar);
      EXPECT_EQ(t.ExitBar, l.ExitBar);
      EXPECT_EQ(t.EntryTicks, l.Entry + l.Side * c.Slippage);
      EXPECT_EQ(t.ExitTicks, l.Exit - l.Side * c.Slippage);
      EXPECT_EQ(t.Reason, l.Reason);
      EXPECT_EQ(t.EntryRoll, l.EntryRoll);
      EXPECT_EQ(t.Commission, (kOpenFee + kCloseFee) * t.Lots);
    }
    EXPECT_EQ(h.ClosedProfit(), perContract - orderCosts - rollCost);
    EXPECT_EQ(h.Fills().Rolls, rolls);
    EXPECT_EQ(h.Fills().RollFees - h.Fills().RollSlippage, rollCost);
  }
}

// trades.csv's rows as header name -> field.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::stringstream lines(text);
  std::vector<std::string> header;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::stringstream cs(line);
    for (std::string x; std::getline(cs, x, ',');) cells.push_back(x);
    if (!line.empty() && line.back() == ',') cells.push_back("");
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k) row[header[k]] = cells[k];
    rows.push_back(row);
  }
  return rows;
}

// The fixture plug-in buys a lot at the close of bar Buy and sells it at the
// close of bar Sell; the splice rolls rb2401 -> rb2405 on day 3 and
// rb2405 -> rb2410 on day 6 (open interest). 3 a lot to open, 2 to close.
TEST(ContractRun, FmlhostRunWritesEachContractsLegAndTheRollCost) {
  const std::vector<std::string> contracts = WriteContracts();
  const std::string dir = Dir("programs");
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), FMLHOST_EXE);
    return runtest::RunProgram(args, dir);
  };
  std::vector<std::string> bars = {"bars", "--contracts"};
  for (const std::string& c : contracts) bars.push_back(runtest::NativePath(c));
  for (const char* a : {"--roll", "open-interest", "--adjust", "spread", "--tz", "UTC0", "--out"}) bars.push_back(a);
  bars.push_back(runtest::NativePath(dir + "main.csv"));
  const runtest::ProcessResult made = run(bars);
  ASSERT_EQ(made.Status, 0) << made.Err;

  struct Row {
    const char* Contract;
    const char* Entry;
    const char* Exit;
    const char* Reason;
    const char* EntryReason;
    const char* Profit;
  };
  struct Case {
    const char* What;
    const char* Buy;
    const char* Sell;
    std::vector<Row> Rows;
    int Rolls;
    double RollCost;
    double Net;
  };
  // Day 1's close in rb2401 is 3812; rb2401 opens day 3 at 3830, rb2405 at
  // 3930; rb2405 closes day 4 at 3942, day 5 at 3952.
  const Case cases[] = {
      {"held across the roll", "1", "4",
       {{"rb2401", "3812", "3830", "roll", "order", "175.00"}, {"rb2405", "3930", "3942", "close", "roll", "115.00"}},
       1, 5.0, 290.0},
      {"bought after it", "4", "5", {{"rb2405", "3942", "3952", "close", "order", "95.00"}}, 0, 0.0, 95.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string out = dir + "run";
    std::filesystem::remove_all(out);
    const runtest::ProcessResult r =
        run({"run", FIXTURE_PLUGIN, "--bars", runtest::NativePath(dir + "main.csv"), "--tz", "UTC0", "--tick", "1",
             "--multiplier", "10", "--commission-open", "3", "--commission-close", "2", "--param",
             std::string("Buy=") + c.Buy, "--param", std::string("Sell=") + c.Sell, "--no-report", "--out",
             runtest::NativePath(out)});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto rows = CsvRows(runtest::ReadText(out + "/trades.csv"));
    ASSERT_EQ(rows.size(), c.Rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(rows[i].at("contract"), c.Rows[i].Contract);
      EXPECT_EQ(rows[i].at("entry_price"), c.Rows[i].Entry);
      EXPECT_EQ(rows[i].at("exit_price"), c.Rows[i].Exit);
      EXPECT_EQ(rows[i].at("exit_reason"), c.Rows[i].Reason);
      EXPECT_EQ(rows[i].at("entry_reason"), c.Rows[i].EntryReason);
      EXPECT_EQ(rows[i].at("profit"), c.Rows[i].Profit);
    }
    const nlohmann::json s = nlohmann::json::parse(runtest::ReadText(out + "/summary.json"));
    EXPECT_DOUBLE_EQ(s["net_profit"].get<double>(), c.Net);
    EXPECT_EQ(s["contract_rolls"]["rolls"], c.Rolls);
    EXPECT_DOUBLE_EQ(s["contract_rolls"]["cost"].get<double>(), c.RollCost);
    EXPECT_EQ(s["contract_rolls"]["adjustment"], "spread");
    EXPECT_EQ(s["contract_rolls"]["priced_at_last_close"], 0);
  }
}

}  // namespace
