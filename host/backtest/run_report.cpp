#include "run_report.h"

#include <cstddef>
#include <map>

#include "host_thread.h"
#include "html_report.h"
#include "output_folder.h"
#include "summary_words.h"
#include "trades_csv.h"
#include "utf8_path.h"

namespace fmlhost {
namespace {

std::vector<ReportBar> ReportBars(const fmlabi::BarRecord* bars, std::size_t n) {
  std::vector<ReportBar> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({bars[i].BarTime, bars[i].Open, bars[i].High, bars[i].Low, bars[i].Close});
  return out;
}

// The trading day of each of the bars [first, first + n) at its first bar,
// for the report's day separators: without --sessions the local dates.
std::vector<ReportDay> ReportDays(const std::vector<fmlabi::BarRecord>& bars, const std::vector<int>& dates,
                                  std::size_t first, std::size_t n) {
  std::vector<ReportDay> out;
  if (dates.size() != bars.size() || first + n > bars.size()) return out;
  for (std::size_t i = first; i < first + n; ++i)
    if (i == first || dates[i] != dates[i - 1]) out.push_back({bars[i].BarTime, dates[i]});
  return out;
}

// Everything but the statistics; `withBars` false: the report's block was
// started on the same bars.
ReportData BuildReportData(const RunFacts& facts, const ReplayResult& r, const PriceGrid& grid, bool withBars) {
  const std::vector<fmlabi::BarRecord>& bars = facts.Inputs->Bars.Bars;
  ReportData d;
  d.Title = facts.Title.empty() ? PathUtf8(FsPath(facts.Options->Plugin).filename()) : facts.Title;
  d.Symbol = facts.Inputs->Host.Symbol;
  d.TimeZone = facts.Options->TimeZone;
  d.Colours = facts.Options->Colours;
  if (withBars) d.Bars = ReportBars(bars.data() + r.FirstTradedBar, r.Equity.size());
  for (const PlottedLine& l : r.Lines) d.Lines.push_back({l.Name, l.Colour, l.Times, l.Values});
  for (const TextMark& m : r.Marks) d.Marks.push_back({m.Time, m.Price, m.Text, m.Kind});
  d.Trades.reserve(r.Trades.size());
  const HostConfig& host = facts.Inputs->Host;
  // A pane for each other symbol traded, in the order of the inputs.
  std::map<std::string, int, std::less<>> pane;
  for (const Trade& t : r.Trades)
    if (!t.Symbol.empty()) pane.emplace(t.Symbol, 0);
  for (const auto& [name, file] : facts.Inputs->ExtraFiles) {
    auto it = pane.find(name);
    if (it == pane.end() || it->second != 0) continue;
    d.Others.push_back({name, MarketOf(host, name).Digits, ReportBars(file.Bars.data(), file.Bars.size())});
    it->second = static_cast<int>(d.Others.size());
  }
  for (const Trade& t : r.Trades) {
    const SymbolMarket m = MarketOf(host, t.Symbol);
    const PriceGrid own(m.Tick, m.Multiplier);
    const PriceGrid& g = t.Symbol.empty() ? grid : own;
    d.Trades.push_back({SideName(t.Side), t.Lots, t.EntryTime, g.Price(t.EntryTicks), t.ExitTime,
                        g.Price(t.ExitTicks), t.Reason, FromCents(t.Profit), t.EntryFill == FillKind::Open,
                        t.ExitFill == FillKind::Open, t.Symbol.empty() ? 0 : pane[t.Symbol], FromCents(t.Commission)});
  }
  d.Equity.reserve(r.Equity.size());
  for (std::size_t i = 0; i < r.Equity.size(); ++i)
    d.Equity.push_back(
        {bars[r.FirstTradedBar + i].BarTime, FromCents(r.Equity[i].Closed), FromCents(r.Equity[i].Open)});
  d.PriceDigits = facts.Inputs->Host.Digits;
  d.Days = ReportDays(bars, facts.Inputs->Dates, r.FirstTradedBar, r.Equity.size());
  return d;
}

}  // namespace

EarlyReport::EarlyReport(const RunOptions& o, const std::vector<fmlabi::BarRecord>& bars) {
  if (o.Report)
    thread_ = StartHostThread([this, &bars] {
      writer_ = std::make_unique<ReportBlockWriter>(ReportBars(bars.data(), bars.size()));
    });
}

EarlyReport::~EarlyReport() { Wait(); }

ReportBlockWriter* EarlyReport::Wait() {
  if (thread_.joinable()) thread_.join();
  return writer_.get();
}

std::vector<ReportStatGroup> ReportStats(SummaryTable rows, const std::string& warning) {
  if (!warning.empty()) rows.insert(rows.begin(), {"warning", warning.substr(9)});
  std::vector<ReportStatGroup> stats = {{"Returns", {}}, {"Risk", {}}, {"Trades", {}}, {"Run", {}}};
  const std::map<std::string, std::size_t> group = {
      {"warning", 0},          {"net profit", 0},   {"return", 0},        {"CAGR", 0},
      {"max drawdown", 1},     {"longest drawdown", 1}, {"exposure", 1},  {"Sharpe", 1},
      {"Sortino", 1},          {"trades", 2},       {"win rate", 2},      {"profit factor", 2},
      {"expectancy", 2},       {"average win", 2},  {"average loss", 2},  {"best trade", 2},
      {"worst trade", 2},      {"long", 2},         {"short", 2},         {"SQN", 2},
      {"peak margin", 1},      {"lowest available", 1}, {"margin calls", 1}, {"orders rejected", 2}};
  for (const auto& [label, value] : rows) {
    auto g = group.find(label);
    stats[g == group.end() ? 3 : g->second].Items.push_back({label, value});
  }
  return stats;
}

std::vector<ReportStatGroup> ReportStats(const SummaryTable& rows, const SummaryTable& shown,
                                         const std::string& warning) {
  // Grouped by the English labels, each row standing for its index.
  SummaryTable indexed;
  for (std::size_t i = 0; i < rows.size(); ++i) indexed.push_back({rows[i].first, std::to_string(i)});
  std::vector<ReportStatGroup> groups = ReportStats(indexed, "");
  for (ReportStatGroup& g : groups) {
    g.Name = Say(Language::Zh, g.Name);
    for (ReportStat& item : g.Items) {
      const std::size_t i = std::stoul(item.Value);
      const auto& row = i < shown.size() ? shown[i] : rows[i];
      item = {row.first, row.second};
    }
  }
  if (!warning.empty()) groups[0].Items.insert(groups[0].Items.begin(), {Say(Language::Zh, "warning"), warning.substr(9)});
  return groups;
}

bool AddRunReport(OutputFolder& outputs, const RunFacts& facts, const ReplayResult& r, const PriceGrid& grid,
                  const std::function<std::vector<ReportStatGroup>()>& stats,
                  const std::function<std::vector<ReportStatGroup>()>& chinese, std::string* error) {
  const std::vector<fmlabi::BarRecord>& bars = facts.Inputs->Bars.Bars;
  std::string page;
  // The started block holds every bar, as a run steps them all; waiting
  // for it is part of the report's time.
  ReportBlockWriter* started = facts.Early ? facts.Early->Wait() : nullptr;
  if (r.FirstTradedBar != 0 || r.Equity.size() != bars.size()) started = nullptr;
  ReportData d = BuildReportData(facts, r, grid, started == nullptr);
  d.Stats = stats();
  d.StatsZh = chinese();
  d.Lang = facts.Options->Lang;
  return (started ? BuildHtmlReport(d, *started, &page, error) : BuildHtmlReport(d, &page, error)) &&
         outputs.Add("report.html", page, error);
}

}  // namespace fmlhost
