#include "run_outputs.h"

#include <cmath>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>

#include "crash_guard.h"
#include "daily_csv.h"
#include "equity_csv.h"
#include "host_thread.h"
#include "json_number.h"
#include "host_version.h"
#include "market_options.h"
#include "output_folder.h"
#include "run_report.h"
#include "text_format.h"
#include "trades_csv.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

namespace fs = std::filesystem;

// Names from the command line (a symbol, a path) need not be UTF-8, a GBK
// symbol on a Chinese Windows say: shown with U+FFFD rather than refused.
constexpr auto kNotUtf8 = nlohmann::ordered_json::error_handler_t::replace;

std::string OrNa(const std::optional<double>& v, int decimals, const char* unit = "") {
  return v ? Fixed(*v, decimals) + unit : "n/a";
}
std::string MoneyOrNa(const std::optional<Cents>& v) { return v ? FormatCents(*v) : "n/a"; }
nlohmann::ordered_json JsonMoney(Cents c) { return FromCents(c); }

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows SummaryRows(const Statistics& s, const ReplayResult& r) {
  const double rate = r.Seconds > 0 ? r.Steps / r.Seconds : 0.0;
  auto side = [](const SideStatistics& x) {
    return std::to_string(x.Trades) + " trades, " + FormatCents(x.NetProfit) + ", " +
           (x.Trades ? Fixed(100.0 * x.Wins / x.Trades, 1) + " % won" : "n/a won");
  };
  Rows rows = {
      {"net profit", FormatCents(s.NetProfit)},
      {"return", OrNa(s.ReturnPct, 2, " %")},
      {"CAGR", OrNa(s.CagrPct, 2, " %")},
      {"trades", std::to_string(s.Trades) + " (" + std::to_string(s.Wins) + " won, " + std::to_string(s.Losses) +
                     " lost, " + std::to_string(s.BreakEven) + " even)"},
      {"win rate", OrNa(s.WinRatePct, 1, " %")},
      {"profit factor", OrNa(s.ProfitFactor, 3)},
      {"expectancy", OrNa(s.Expectancy, 2, " a trade")},
      {"average win", OrNa(s.AverageWin, 2)},
      {"average loss", OrNa(s.AverageLoss, 2)},
      {"best trade", MoneyOrNa(s.BestTrade)},
      {"worst trade", MoneyOrNa(s.WorstTrade)},
      {"long", side(s.Long)},
      {"short", side(s.Short)},
      {"max drawdown", FormatCents(s.MaxDrawdown) + " (" + OrNa(s.MaxDrawdownPct, 2, " %") + ")"},
      {"longest drawdown", std::to_string(s.LongestDrawdownBars) + " bars (" + Fixed(s.LongestDrawdownDays, 1) +
                               " days)"},
      {"exposure", Fixed(s.ExposurePct, 1) + " %"},
      {"Sharpe", OrNa(s.Sharpe, 3) + " (daily, x sqrt " + Fixed(s.DaysPerYear, 1) + ")"},
      {"Sortino", OrNa(s.Sortino, 3) + " (daily, x sqrt " + Fixed(s.DaysPerYear, 1) + ")"},
      {"SQN", OrNa(s.Sqn, 2)},
      {"fills moved", std::to_string(r.Fills.Moved) + " of " + std::to_string(r.Fills.Fills) + " to the bar's open (" +
                          FormatCents(r.Fills.MovedEffect) + ")"},
      // Costs are positive amounts everywhere (this table, summary.json,
      // trades.csv): what the run paid, already taken from each profit.
      {"commission paid", FormatCents(r.Fills.Commission)},
      {"slippage cost", FormatCents(-r.Fills.Slippage)},
      {"bars", std::to_string(s.Bars)},
      {"bars per second", Rate(rate)}};
  return rows;
}

std::string BelowZeroWarning(const Statistics& s, const RunInputs& in, const ReplayResult& r, LocalClock& clock) {
  if (!s.BelowZero) return "";
  return "warning: the account's equity went below zero: " + FormatCents(s.LowestEquity) + " at " +
         clock.Format(in.Bars.Bars[r.FirstTradedBar + s.LowestBar].BarTime) +
         " (raise --capital; returns and ratios after that are not meaningful)";
}

// The parameter values a run used, as --param takes them.
std::string ParamsText(const std::vector<std::pair<std::string, double>>& params, const char* separator) {
  std::string text;
  for (const auto& [name, value] : params) text += (text.empty() ? "" : separator) + name + "=" + Shortest(value);
  return text.empty() ? "none" : text;
}

// A run without a trade is most often a parameter that keeps the plug-in
// from ever entering (FastLength=0): said with the values, not left to a
// row of zeros.
std::string NoTradesWarning(const Statistics& s, const RunFacts& facts) {
  if (s.Trades) return "";
  return "warning: no trades: the plug-in opened no position over the " + std::to_string(s.Bars) +
         " bars with " + ParamsText(facts.Params, ", ");
}

nlohmann::ordered_json SideJson(const SideStatistics& x) {
  nlohmann::ordered_json j;
  j["trades"] = x.Trades;
  j["wins"] = x.Wins;
  j["losses"] = x.Losses;
  j["net_profit"] = JsonMoney(x.NetProfit);
  return j;
}

// What the bar reader had to change or leave out, when anything.
void AddBarFileRows(const BarReadCounts& c, Rows* rows) {
  if (c.OutsideRange)
    rows->push_back({"outside --from/to", std::to_string(c.OutsideRange) + " bars not loaded"});
  if (c.Saturated)
    rows->push_back({"saturated volume", std::to_string(c.Saturated) +
                                             " volumes or open interests above 2147483647, stored as 2147483647"});
  if (c.RepeatedHourLater)
    rows->push_back({"repeated hour", std::to_string(c.RepeatedHourLater) +
                                          " bars of an hour the clocks repeat, read as its second pass"});
}

// Which day a bar belongs to, when that is not plainly its date.
void AddSessionRows(const RunInputs& in, OutsideSessions rule, Rows* rows) {
  if (!in.Sessions.Empty()) {
    rows->push_back({"sessions", in.Sessions.Text() + " (days are trading days)"});
    if (in.OutsideSessions)
      rows->push_back({"outside sessions", std::to_string(in.OutsideSessions) +
                                               (rule == OutsideSessions::Drop ? " bars dropped"
                                                                              : " bars kept, in the next session's day")});
  } else if (in.NightBars) {
    rows->push_back({"night bars", std::to_string(in.NightBars) +
                                       " bars after 18:00 or before 06:00 counted in their calendar date; give "
                                       "--sessions to count them in their trading day"});
  }
}

// Margin and refused orders, when the run has either; and what daily.csv's
// settlement columns stand on.
void AddMarginRows(const Statistics& s, const ReplayResult& r, const HostConfig& host, bool daily, Rows* rows) {
  bool margin = host.MarginPct > 0;
  for (const auto& [name, m] : host.Markets) margin = margin || m.MarginPct > 0;
  if (margin) {
    rows->push_back({"peak margin", FormatCents(s.PeakMargin) + " (in use at a bar's close)"});
    rows->push_back({"lowest available", FormatCents(s.LowestAvailable) + " (equity less margin in use)"});
  }
  if (r.Account.MarginCalls)
    rows->push_back({"margin calls", std::to_string(r.Account.MarginCalls) + " (every position closed, exit reason "
                                                                             "\"margin call\")"});
  if (r.Account.RejectedMargin || r.Account.RejectedLimitLocked)
    rows->push_back({"orders rejected", std::to_string(r.Account.RejectedMargin) + " for the margin, " +
                                            std::to_string(r.Account.RejectedLimitLocked) + " on a locked limit"});
  if (daily && (margin || r.FileSettlements))
    rows->push_back({"settlement", r.FileSettlements ? "the file's settlement prices (daily.csv)"
                                                     : "the day's last close stands in (the file has no settlement "
                                                       "column; daily.csv)"});
}

const char* RuleName(OutsideSessions r) {
  switch (r) {
    case OutsideSessions::Keep: return "keep";
    case OutsideSessions::Drop: return "drop";
    case OutsideSessions::Refuse: return "refuse";
  }
  return "keep";
}

// What the summary table, summary.json and the report's page show.
struct Summary {
  Statistics Figures;
  Rows Table;
  std::string Warning;  // empty unless the equity went below zero or there was no trade
  std::string OffGridWarning;  // empty unless prices are off the tick's grid
  double Seconds = 0;   // the time it took
};

nlohmann::ordered_json SummaryJson(const RunFacts& facts, const ReplayResult& r, const Statistics& s,
                                   const std::string& tradesHash, const StageTimings& t) {
  const RunOptions& o = *facts.Options;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const auto& [name, value] : facts.Params) params[name] = value;
  nlohmann::ordered_json j;
  j["fmlhost_version"] = HostVersion();
  j["plugin"] = o.Plugin;
  j["bars_file"] = o.BarsPath;
  MarketSettingsToJson(facts.Inputs->Host, o.TimeZone, &j);
  j["parameters"] = params;
  j["net_profit"] = JsonMoney(s.NetProfit);
  j["return_pct"] = JsonOrNull(s.ReturnPct, 1e-6);
  j["cagr_pct"] = JsonOrNull(s.CagrPct, 1e-6);
  j["trades"] = s.Trades;
  j["wins"] = s.Wins;
  j["losses"] = s.Losses;
  j["break_even"] = s.BreakEven;
  j["win_rate_pct"] = JsonOrNull(s.WinRatePct, 1e-6);
  j["gross_profit"] = JsonMoney(s.GrossProfit);
  j["gross_loss"] = JsonMoney(s.GrossLoss);
  j["profit_factor"] = JsonOrNull(s.ProfitFactor, 1e-6);
  j["expectancy"] = JsonOrNull(s.Expectancy, 1e-6);
  j["average_win"] = JsonOrNull(s.AverageWin, 1e-6);
  j["average_loss"] = JsonOrNull(s.AverageLoss, 1e-6);
  j["best_trade"] = s.BestTrade ? JsonMoney(*s.BestTrade) : nlohmann::ordered_json(nullptr);
  j["worst_trade"] = s.WorstTrade ? JsonMoney(*s.WorstTrade) : nlohmann::ordered_json(nullptr);
  j["long"] = SideJson(s.Long);
  j["short"] = SideJson(s.Short);
  j["max_drawdown"] = JsonMoney(s.MaxDrawdown);
  j["max_drawdown_pct"] = JsonOrNull(s.MaxDrawdownPct, 1e-6);
  j["longest_drawdown_bars"] = s.LongestDrawdownBars;
  j["longest_drawdown_days"] = Round(s.LongestDrawdownDays, 1e-6);
  j["exposure_pct"] = Round(s.ExposurePct, 1e-6);
  j["sharpe"] = JsonOrNull(s.Sharpe, 1e-6);
  j["sortino"] = JsonOrNull(s.Sortino, 1e-6);
  j["days_per_year"] = Round(s.DaysPerYear, 1e-6);
  j["sqn"] = JsonOrNull(s.Sqn, 1e-6);
  j["equity_below_zero"] = s.BelowZero;
  j["lowest_equity"] = JsonMoney(s.LowestEquity);
  j["fills"] = r.Fills.Fills;
  j["fills_moved"] = r.Fills.Moved;
  j["fills_moved_effect"] = JsonMoney(r.Fills.MovedEffect);
  j["commission_paid"] = JsonMoney(r.Fills.Commission);
  j["slippage_cost"] = JsonMoney(-r.Fills.Slippage);
  j["days"] = s.Days;
  j["bars"] = s.Bars;
  const BarReadCounts& c = facts.Inputs->Bars.Counts;
  j["bar_file"] = {{"outside_range", c.OutsideRange},
                   {"saturated", c.Saturated},
                   {"repeated_hour_later", c.RepeatedHourLater},
                   {"empty_rows", c.EmptyRows}};
  const RunInputs& in = *facts.Inputs;
  j["sessions"] = in.Sessions.Text();
  j["outside_sessions"] = {{"rule", RuleName(o.Outside)}, {"bars", in.OutsideSessions}};
  j["night_bars_without_sessions"] = in.NightBars;
  j["failed_steps"] = r.FailedSteps;
  j["trades_hash"] = tradesHash;
  j["seconds"] = Round(r.Seconds, 1e-6);
  j["bars_per_second"] = std::round(r.Seconds > 0 ? r.Steps / r.Seconds : 0.0);
  j["timings"] = {{"parse", Round(t.Parse, 1e-6)},     {"load", Round(t.Load, 1e-6)},
                  {"replay", Round(t.Replay, 1e-6)},   {"statistics", Round(t.Statistics, 1e-6)},
                  {"trades", Round(t.Trades, 1e-6)},   {"equity", Round(t.Equity, 1e-6)},
                  {"report", Round(t.Report, 1e-6)},   {"outputs", Round(t.Outputs, 1e-6)},
                  {"total", Round(t.Total, 1e-6)}};
  MarginSettingsToJson(facts.Inputs->Host, &j);
  j["peak_margin"] = JsonMoney(s.PeakMargin);
  j["lowest_available_funds"] = JsonMoney(s.LowestAvailable);
  j["margin_calls"] = r.Account.MarginCalls;
  j["orders_rejected"] = {{RejectionName(Rejection::Margin), r.Account.RejectedMargin},
                          {RejectionName(Rejection::LimitLocked), r.Account.RejectedLimitLocked}};
  j["settlement"] = r.FileSettlements ? "file" : "last close";
  return j;
}

// The statistics and what the table shows of them, on the caller's thread
// with its own clock.
Summary MakeSummary(const SummariseRun& summarise, const RunFacts& facts, OutsideSessions rule, const ReplayResult& r,
                    LocalClock& clock) {
  const RunInputs& in = *facts.Inputs;
  const Stopwatch t;
  Summary m{summarise(clock), {}, {}, {}, 0};
  m.Table = SummaryRows(m.Figures, r);
  // First: what was run, and the grid every money figure below stands on.
  const std::vector<fmlabi::BarRecord>& bars = in.Bars.Bars;
  const std::string zone = facts.Options->TimeZone.empty() ? "the local zone" : facts.Options->TimeZone;
  if (r.FirstTradedBar < bars.size())
    m.Table.insert(m.Table.begin(), {"period", clock.Format(bars[r.FirstTradedBar].BarTime) + " to " +
                                                   clock.Format(bars.back().BarTime) + " (" +
                                                   std::to_string(m.Figures.Days) + " days, times in " + zone + ")"});
  m.Table.insert(m.Table.begin() + (r.FirstTradedBar < bars.size() ? 1 : 0),
                 {"tick", Shortest(in.Host.Tick) + ", from " + in.TickSource + " (digits " +
                              std::to_string(in.Host.Digits) + ")"});
  if (in.OffGrid.Count) {
    const std::string text =
        std::to_string(in.OffGrid.Count) + " prices (first " + Shortest(in.OffGrid.FirstPrice) + " at bar " +
        std::to_string(in.OffGrid.FirstBar) + ", " + clock.Format(in.Bars.Bars[in.OffGrid.FirstBar].BarTime) +
        ") are not whole ticks of " + Shortest(in.Host.Tick) + "; they trade at the nearest tick";
    m.Table.insert(m.Table.begin() + (r.FirstTradedBar < bars.size() ? 2 : 1), {"off the tick grid", text});
    m.OffGridWarning = "warning: " + text + " (check --tick)";
  }
  m.Table.push_back({"parameters", ParamsText(facts.Params, " ")});
  AddBarFileRows(in.Bars.Counts, &m.Table);
  AddSessionRows(in, rule, &m.Table);
  AddMarginRows(m.Figures, r, in.Host, facts.Options->Equity, &m.Table);
  m.Warning = BelowZeroWarning(m.Figures, in, r, clock);
  if (m.Warning.empty()) m.Warning = NoTradesWarning(m.Figures, facts);
  m.Seconds = t.Seconds();
  return m;
}

// The table a run prints once its outputs are in place.
void PrintSummary(const Summary& m, const ReplayResult& r, const RunOptions& o, std::ostream& out) {
  for (const auto& [label, value] : m.Table)
    out << label << std::string(label.size() < 18 ? 18 - label.size() : 0, ' ') << ' ' << value << '\n';
  if (!m.OffGridWarning.empty()) out << m.OffGridWarning << "\n";
  if (!m.Warning.empty()) out << m.Warning << "\n";
  if (r.FailedSteps) out << "failed steps       " << r.FailedSteps << " (the plug-in's Step returned -1)\n";
  out << "outputs            " << DisplayPath(o.OutDir) << "\n";
  if (o.Report) out << "report             " << DisplayPath(o.OutDir, "report.html") << "\n";
}

// An output written on a thread of its own beside the others.
struct SideOutput {
  std::thread Thread;
  bool Ok = true;
  std::string Error;
};

}  // namespace

bool WriteRunOutputs(const RunFacts& facts, const ReplayResult& r, const SummariseRun& summarise,
                     LocalClock& clock, std::ostream& out, RunError* error) {
  const RunOptions& o = *facts.Options;
  const RunInputs& in = *facts.Inputs;
  error->Kind = RunErrorKind::Outputs;
  SetHostPhase("while writing the outputs");
  StageTimings times = facts.Timings;
  const Stopwatch outputsClock;
  const PriceGrid grid(in.Host.Tick, in.Host.Multiplier);
  // The statistics go into the summary and the report's page only: computed
  // beside the trades, the equity file and the report's data, which do not
  // need them (std::async runs them on the first thread that waits when no
  // thread starts). Each thread has its own clock (the clock caches the last
  // hour it converted).
  const std::shared_future<Summary> summary =
      std::async([&, clock]() mutable { return MakeSummary(summarise, facts, o.Outside, r, clock); }).share();

  // Every output appears together, and only once all are written: a fresh
  // folder swapped in for the old one. The files do not depend on each
  // other, so equity.csv (a row per bar, written as it is formatted) and the
  // report are made on threads of their own while this one writes the
  // trades; the summary comes last, with every output's time.
  OutputFolder outputs;
  if (!outputs.Open(o.OutDir, &error->Message)) return false;
  SideOutput equity, report;
  if (o.Equity)
    equity.Thread = StartHostThread([&, clock]() mutable {
      const Stopwatch t;
      equity.Ok = AddEquityCsv(outputs, in.Bars.Bars, r.FirstTradedBar, r.Equity, clock, &equity.Error,
                               o.Excel ? kUtf8Bom : std::string_view());
      times.Equity = t.Seconds();
    });
  if (o.Report)
    report.Thread = StartHostThread([&] {
      const Stopwatch t;
      report.Ok = AddRunReport(
          outputs, facts, r, grid, [&] { return ReportStats(summary.get().Table, summary.get().Warning); },
          &report.Error);
      times.Report = t.Seconds();
    });
  const Stopwatch tradesClock;
  const std::string trades =
      TradesCsv(r.Trades, in.Host.Symbol, grid, in.Host.Digits, in.Dates, clock, in.Host.Markets);
  // Hashed while it is written: a byte at a time, the hash takes as long.
  std::future<std::string> tradesHash = std::async([&trades] { return HashText(trades); });
  bool ok = o.Excel ? outputs.Add("trades.csv", std::string(kUtf8Bom) + trades, &error->Message)
                    : outputs.Add("trades.csv", trades, &error->Message);
  if (ok && o.Equity) {
    const std::string daily = DailyCsv(in.Bars.Bars, r.FirstTradedBar, r.Equity, r.Trades, in.Dates,
                                       ToCents(in.Host.Capital), clock, r.Settlements);
    ok = outputs.Add("daily.csv", o.Excel ? std::string(kUtf8Bom) + daily : daily, &error->Message);
  }
  times.Trades = tradesClock.Seconds();
  const Summary& m = summary.get();
  times.Statistics = m.Seconds;
  if (equity.Thread.joinable()) equity.Thread.join();
  if (report.Thread.joinable()) report.Thread.join();
  if (ok && !equity.Ok) ok = false, error->Message = equity.Error;
  if (ok && !report.Ok) ok = false, error->Message = report.Error;
  if (!ok) return false;
  // Last, so that its timings hold every other output's.
  times.Outputs = outputsClock.Seconds();
  times.Total = facts.Run ? facts.Run->Seconds() : 0.0;
  if (!outputs.Add("summary.json",
                   SummaryJson(facts, r, m.Figures, tradesHash.get(), times).dump(2, ' ', false, kNotUtf8) + "\n",
                   &error->Message) ||
      !outputs.Commit(&error->Message))
    return false;
  PrintSummary(m, r, o, out);
  return true;
}

}  // namespace fmlhost
