#include "run_outputs.h"

#include <algorithm>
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
#include "display_width.h"
#include "json_number.h"
#include "host_version.h"
#include "market_options.h"
#include "output_folder.h"
#include "run_report.h"
#include "summary_words.h"
#include "text_format.h"
#include "trades_csv.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

namespace fs = std::filesystem;

// Names from the command line (a symbol, a path) need not be UTF-8, a GBK
// symbol on a Chinese Windows say: shown with U+FFFD rather than refused.
constexpr auto kNotUtf8 = nlohmann::ordered_json::error_handler_t::replace;

// `unit`: the value's pattern ("{0} %").
std::string OrNa(Language lang, const std::optional<double>& v, int decimals, std::string_view unit = "{0}") {
  return v ? Say(lang, unit, {Fixed(*v, decimals)}) : Say(lang, "n/a");
}
std::string MoneyOrNa(Language lang, const std::optional<Cents>& v) { return v ? FormatCents(*v) : Say(lang, "n/a"); }
nlohmann::ordered_json JsonMoney(Cents c) { return FromCents(c); }

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows SummaryRows(const Statistics& s, const ReplayResult& r, Language lang) {
  const double rate = r.Seconds > 0 ? r.Steps / r.Seconds : 0.0;
  auto say = [lang](std::string_view english) { return Say(lang, english); };
  auto side = [lang](const SideStatistics& x) {
    return x.Trades ? Say(lang, "{0} trades, {1}, {2} % won",
                          {std::to_string(x.Trades), FormatCents(x.NetProfit), Fixed(100.0 * x.Wins / x.Trades, 1)})
                    : Say(lang, "{0} trades, {1}, n/a won", {std::to_string(x.Trades), FormatCents(x.NetProfit)});
  };
  Rows rows = {
      {say("net profit"), FormatCents(s.NetProfit)},
      {say("return"), OrNa(lang, s.ReturnPct, 2, "{0} %")},
      {say("CAGR"), OrNa(lang, s.CagrPct, 2, "{0} %")},
      {say("trades"), Say(lang, "{0} ({1} won, {2} lost, {3} even)", {std::to_string(s.Trades), std::to_string(s.Wins),
                                                                      std::to_string(s.Losses), std::to_string(s.BreakEven)})},
      {say("win rate"), OrNa(lang, s.WinRatePct, 1, "{0} %")},
      {say("profit factor"), OrNa(lang, s.ProfitFactor, 3)},
      {say("expectancy"), OrNa(lang, s.Expectancy, 2, "{0} a trade")},
      {say("average win"), OrNa(lang, s.AverageWin, 2)},
      {say("average loss"), OrNa(lang, s.AverageLoss, 2)},
      {say("best trade"), MoneyOrNa(lang, s.BestTrade)},
      {say("worst trade"), MoneyOrNa(lang, s.WorstTrade)},
      {say("long"), side(s.Long)},
      {say("short"), side(s.Short)},
      {say("max drawdown"), FormatCents(s.MaxDrawdown) + " (" + OrNa(lang, s.MaxDrawdownPct, 2, "{0} %") + ")"},
      {say("longest drawdown"), Say(lang, "{0} bars ({1} trading days)", {std::to_string(s.LongestDrawdownBars),
                                                                 std::to_string(s.LongestDrawdownDays)})},
      {say("exposure"), Fixed(s.ExposurePct, 1) + " %"},
      {say("Sharpe"), Say(lang, "{0} (daily, x sqrt {1})", {OrNa(lang, s.Sharpe, 3), Fixed(s.DaysPerYear, 1)})},
      {say("Sortino"), Say(lang, "{0} (daily, x sqrt {1})", {OrNa(lang, s.Sortino, 3), Fixed(s.DaysPerYear, 1)})},
      {say("SQN"), OrNa(lang, s.Sqn, 2)},
      {say("fills moved"), Say(lang, "{0} of {1} to the bar's open ({2})", {std::to_string(r.Fills.Moved),
                                                                            std::to_string(r.Fills.Fills),
                                                                            FormatCents(r.Fills.MovedEffect)})},
      // Costs are positive amounts everywhere (this table, summary.json,
      // trades.csv): what the run paid, already taken from each profit.
      {say("commission paid"), FormatCents(r.Fills.Commission)},
      {say("slippage cost"), FormatCents(-r.Fills.Slippage)},
      {say("bars"), std::to_string(s.Bars)},
      // "1.25 million" has no Chinese of its own: the whole number there.
      {say("bars per second"), lang == Language::En ? Rate(rate) : Fixed(rate, 0)}};
  return rows;
}

std::string BelowZeroWarning(const Statistics& s, const RunInputs& in, const ReplayResult& r, LocalClock& clock) {
  if (!s.BelowZero) return "";
  return "warning: the account's equity went below zero: " + FormatCents(s.LowestEquity) + " at " +
         clock.Format(in.Bars.Bars[r.FirstTradedBar + s.LowestBar].BarTime) +
         " (raise --capital; returns and ratios after that are not meaningful)";
}

// The parameter values a run used, as --param takes them.
std::string ParamsText(const std::vector<std::pair<std::string, double>>& params, const char* separator,
                       Language lang = Language::En) {
  std::string text;
  for (const auto& [name, value] : params) text += (text.empty() ? "" : separator) + name + "=" + Shortest(value);
  return text.empty() ? Say(lang, "none") : text;
}

// A run without a trade is most often a parameter that keeps the plug-in
// from ever entering (FastLength=0): said with the values, not left to a
// row of zeros.
std::string NoTradesWarning(const Statistics& s, const RunFacts& facts) {
  if (s.Trades) return "";
  return "warning: no trades: the plug-in opened no position over the " + std::to_string(s.Bars) +
         " bars with " + ParamsText(facts.Params, ", ");
}

// How many bars warmed the plug-in up, and why fewer than asked.
std::string WarmupText(const RunOptions& o, const RunInputs& in, Language lang) {
  const std::string asked = std::to_string(o.Warmup), bars = std::to_string(in.WarmupBars);
  if (in.WarmupBars == o.Warmup) return Say(lang, "{0} bars before the period stepped, their orders not filled", {bars});
  if (o.Read.From.empty()) return Say(lang, "none of {0}: without --from no bar comes before the period", {asked});
  return Say(lang,
             "{0} bars before the period stepped, their orders not filled (of {1}: the file has no more before --from)",
             {bars, asked});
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
void AddBarFileRows(const BarReadCounts& c, Language lang, Rows* rows) {
  if (c.OutsideRange)
    rows->push_back({Say(lang, "outside --from/to"), Say(lang, "{0} bars not loaded", {std::to_string(c.OutsideRange)})});
  if (c.Saturated)
    rows->push_back({Say(lang, "saturated volume"),
                     Say(lang, "{0} volumes or open interests above 2147483647, stored as 2147483647",
                         {std::to_string(c.Saturated)})});
  if (c.RepeatedHourLater)
    rows->push_back({Say(lang, "repeated hour"), Say(lang, "{0} bars of an hour the clocks repeat, read as its second pass",
                                                     {std::to_string(c.RepeatedHourLater)})});
}

// The title and footer lines the reader skipped, each named by its line.
std::vector<std::string> SkippedLineNotes(const BarFile& f) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < f.SkippedLines.size(); ++i)
    notes.push_back("line " + std::to_string(f.SkippedLines[i]) +
                    (i < f.Titles ? ": above the header, not a header (a title)" : ": after the last row, not a row (a footer)"));
  return notes;
}

void AddSkippedLinesRow(const BarFile& f, Language lang, Rows* rows) {
  if (f.SkippedLines.empty()) return;
  std::string lines;
  for (long l : f.SkippedLines) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
  rows->push_back({Say(lang, "skipped lines"), Say(lang, "{0} titles or footers, not bars (line {1})",
                                                   {std::to_string(f.SkippedLines.size()), lines})});
}

// Which day a bar belongs to, when that is not plainly its date.
void AddSessionRows(const RunInputs& in, OutsideSessions rule, Language lang, Rows* rows) {
  if (!in.Sessions.Empty()) {
    rows->push_back({Say(lang, "sessions"), Say(lang, "{0} (days are trading days)", {in.Sessions.Text()})});
    if (in.OutsideSessions)
      rows->push_back({Say(lang, "outside sessions"),
                       Say(lang, rule == OutsideSessions::Drop ? "{0} bars dropped" : "{0} bars kept, in the next session's day",
                           {std::to_string(in.OutsideSessions)})});
  } else if (in.NightBars) {
    rows->push_back({Say(lang, "night bars"),
                     Say(lang,
                         "{0} bars after 18:00 or before 06:00 counted in their calendar date; give "
                         "--sessions to count them in their trading day",
                         {std::to_string(in.NightBars)})});
  }
}

// Margin and refused orders, when the run has either; and what daily.csv's
// settlement columns stand on.
void AddMarginRows(const Statistics& s, const ReplayResult& r, const HostConfig& host, bool daily, Language lang,
                   Rows* rows) {
  bool margin = host.MarginPct > 0;
  for (const auto& [name, m] : host.Markets) margin = margin || m.MarginPct > 0;
  if (margin) {
    rows->push_back({Say(lang, "peak margin"), Say(lang, "{0} (in use at a bar's close)", {FormatCents(s.PeakMargin)})});
    rows->push_back({Say(lang, "lowest available"),
                     Say(lang, "{0} (equity less margin in use)", {FormatCents(s.LowestAvailable)})});
  }
  if (r.Account.MarginCalls)
    rows->push_back({Say(lang, "margin calls"), Say(lang, "{0} (every position closed, exit reason \"margin call\")",
                                                    {std::to_string(r.Account.MarginCalls)})});
  if (r.Account.RejectedMargin || r.Account.RejectedLimitLocked)
    rows->push_back({Say(lang, "orders rejected"),
                     Say(lang, "{0} for the margin, {1} on a locked limit",
                         {std::to_string(r.Account.RejectedMargin), std::to_string(r.Account.RejectedLimitLocked)})});
  if (daily && (margin || r.FileSettlements))
    rows->push_back({Say(lang, "settlement"),
                     Say(lang, r.FileSettlements ? "the file's settlement prices (daily.csv)"
                                                 : "the day's last close stands in (the file has no settlement "
                                                   "column; daily.csv)")});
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
  Rows Table;    // in English: the report groups the rows by these labels
  Rows Chinese;  // the same rows in Chinese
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
  j["warmup"] = {{"asked", o.Warmup}, {"bars", facts.Inputs->WarmupBars}};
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
  j["longest_drawdown_days"] = s.LongestDrawdownDays;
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
  if (const ContractSeries& cs = facts.Inputs->Contracts; !cs.Empty()) {
    // Costs positive, as above; the rolls' are in commission_paid and slippage_cost too.
    j["contract_rolls"] = {{"rolls", r.Fills.Rolls},
                           {"cost", JsonMoney(r.Fills.RollFees - r.Fills.RollSlippage)},
                           {"fees", JsonMoney(r.Fills.RollFees)},
                           {"slippage", JsonMoney(-r.Fills.RollSlippage)},
                           {"adjustment", cs.Ratio ? "ratio" : "spread"},
                           {"old_prices_from", cs.RollsPath.empty() ? "last close" : cs.RollsPath},
                           {"priced_at_last_close", cs.RollsFromCloses}};
  }
  j["days"] = s.Days;
  j["bars"] = s.Bars;
  const BarReadCounts& c = facts.Inputs->Bars.Counts;
  j["bar_file"] = {{"outside_range", c.OutsideRange},
                   {"saturated", c.Saturated},
                   {"repeated_hour_later", c.RepeatedHourLater},
                   {"empty_rows", c.EmptyRows}};
  j["resampled_to"] = o.Period;
  j["skipped_lines"] = {{"count", facts.Inputs->Bars.SkippedLines.size()},
                        {"notes", SkippedLineNotes(facts.Inputs->Bars)}};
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
// The table in `lang`; the off-grid row's text in `offGrid` (empty when
// every price is on the grid).
Rows SummaryTable(const Statistics& s, const RunFacts& facts, OutsideSessions rule, const ReplayResult& r,
                  LocalClock& clock, Language lang, std::string* offGrid) {
  const RunInputs& in = *facts.Inputs;
  Rows table = SummaryRows(s, r, lang);
  if (!facts.Inputs->Contracts.Empty()) {
    // After the costs: a continuous contract's rolls, their cost already in them.
    const auto at = std::find_if(table.begin(), table.end(),
                                 [&](const auto& row) { return row.first == Say(lang, "slippage cost"); });
    table.insert(at == table.end() ? at : at + 1,
                 {Say(lang, "contract rolls"),
                  Say(lang, "{0}, costing {1} (fees {2}, slippage {3})",
                      {std::to_string(r.Fills.Rolls), FormatCents(r.Fills.RollFees - r.Fills.RollSlippage),
                       FormatCents(r.Fills.RollFees), FormatCents(-r.Fills.RollSlippage)})});
  }
  // First: what was run, and the grid every money figure below stands on.
  const std::vector<fmlabi::BarRecord>& bars = in.Bars.Bars;
  const std::string zone = facts.Options->TimeZone.empty() ? Say(lang, "the local zone") : facts.Options->TimeZone;
  if (r.FirstTradedBar < bars.size())
    table.insert(table.begin(), {Say(lang, "period"), Say(lang, "{0} to {1} ({2} trading days, times in {3})",
                                                          {clock.Format(bars[r.FirstTradedBar].BarTime),
                                                           clock.Format(bars.back().BarTime), std::to_string(s.Days),
                                                           zone})});
  table.insert(table.begin() + (r.FirstTradedBar < bars.size() ? 1 : 0),
               {Say(lang, "tick"), Say(lang, "{0}, from {1} (digits {2})", {Shortest(in.Host.Tick), Say(lang, in.TickSource),
                                                                          std::to_string(in.Host.Digits)})});
  if (in.OffGrid.Count) {
    const std::string text =
        Say(lang, "{0} prices (first {1} at bar {2}, {3}) are not whole ticks of {4}; they trade at the nearest tick",
            {std::to_string(in.OffGrid.Count), Shortest(in.OffGrid.FirstPrice), std::to_string(in.OffGrid.FirstBar),
             clock.Format(in.Bars.Bars[in.OffGrid.FirstBar].BarTime), Shortest(in.Host.Tick)});
    table.insert(table.begin() + (r.FirstTradedBar < bars.size() ? 2 : 1), {Say(lang, "off the tick grid"), text});
    *offGrid = text;
  }
  table.push_back({Say(lang, "parameters"), ParamsText(facts.Params, " ", lang)});
  if (facts.Options->Warmup) table.push_back({Say(lang, "warmup"), WarmupText(*facts.Options, in, lang)});
  AddBarFileRows(in.Bars.Counts, lang, &table);
  AddSkippedLinesRow(in.Bars, lang, &table);
  if (!facts.Options->Period.empty())
    table.push_back({Say(lang, "resampled"),
                     Say(lang, "into {0} bars on reading, within the sessions, stamped at their end", {facts.Options->Period})});
  AddSessionRows(in, rule, lang, &table);
  AddMarginRows(s, r, in.Host, facts.Options->Equity, lang, &table);
  return table;
}

Summary MakeSummary(const SummariseRun& summarise, const RunFacts& facts, OutsideSessions rule, const ReplayResult& r,
                    LocalClock& clock) {
  const RunInputs& in = *facts.Inputs;
  const Stopwatch t;
  Summary m{summarise(clock), {}, {}, {}, {}, 0};
  std::string offGrid, ignored;
  m.Table = SummaryTable(m.Figures, facts, rule, r, clock, Language::En, &offGrid);
  m.Chinese = SummaryTable(m.Figures, facts, rule, r, clock, Language::Zh, &ignored);
  // A warning stays English, as every message does.
  if (!offGrid.empty()) m.OffGridWarning = "warning: " + offGrid + " (check --tick)";
  m.Warning = BelowZeroWarning(m.Figures, in, r, clock);
  if (m.Warning.empty()) m.Warning = NoTradesWarning(m.Figures, facts);
  m.Seconds = t.Seconds();
  return m;
}

// The table a run prints once its outputs are in place.
void PrintSummary(const Summary& m, const ReplayResult& r, const RunOptions& o, std::ostream& out) {
  const Language lang = o.Lang;
  // Labels padded by the columns they take: a Chinese character takes two.
  auto row = [&out](const std::string& label, const std::string& value) {
    out << PadToWidth(label, 18) << ' ' << value << '\n';
  };
  for (const auto& [label, value] : lang == Language::Zh ? m.Chinese : m.Table) row(label, value);
  if (!m.OffGridWarning.empty()) out << m.OffGridWarning << "\n";
  if (!m.Warning.empty()) out << m.Warning << "\n";
  if (r.FailedSteps)
    row(Say(lang, "failed steps"), Say(lang, "{0} (the plug-in's Step returned -1)", {std::to_string(r.FailedSteps)}));
  row(Say(lang, "outputs"), DisplayPath(o.OutDir));
  if (o.Report) row(Say(lang, "report"), DisplayPath(o.OutDir, "report.html"));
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
      equity.Ok = AddEquityCsv(outputs, in.Bars.Bars, r.FirstTradedBar, r.Equity, ToCents(in.Host.Capital), clock,
                               &equity.Error, o.Excel ? kUtf8Bom : std::string_view());
      times.Equity = t.Seconds();
    });
  if (o.Report)
    report.Thread = StartHostThread([&] {
      const Stopwatch t;
      report.Ok = AddRunReport(
          outputs, facts, r, grid, [&] { return ReportStats(summary.get().Table, summary.get().Warning); },
          [&] { return ReportStats(summary.get().Table, summary.get().Chinese, summary.get().Warning); },
          &report.Error);
      times.Report = t.Seconds();
    });
  const Stopwatch tradesClock;
  const std::string trades =
      TradesCsv(r.Trades, in.Host.Symbol, grid, in.Host.Digits, in.Dates, clock, in.Host.Markets,
                in.Contracts.Empty() ? nullptr : &in.Contracts.Codes);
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
