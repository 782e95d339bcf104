#include "run_outputs.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "output_files.h"
#include "text_format.h"

#if defined(FMLHOST_HAVE_REPORT)
#include "html_report.h"
#endif

namespace fmlhost {
namespace {

namespace fs = std::filesystem;

double Round(double v, double unit) { return std::round(v / unit) * unit; }

std::string SideName(int side) { return side > 0 ? "long" : "short"; }

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows SummaryRows(const Statistics& s, const ReplayResult& r) {
  const double rate = r.Seconds > 0 ? r.Steps / r.Seconds : 0.0;
  return {{"net profit", Money(s.NetProfit)},
          {"trades", std::to_string(s.Trades)},
          {"win rate", Percent(s.WinRate)},
          {"profit factor", Ratio(s.ProfitFactor)},
          {"max drawdown", Money(s.MaxDrawdown)},
          {"Sharpe (daily)", Ratio(s.Sharpe)},
          {"bars", std::to_string(s.Bars)},
          {"bars per second", Rate(rate)}};
}

nlohmann::ordered_json SummaryJson(const RunFacts& facts, const ReplayResult& r, const Statistics& s,
                                   const std::string& tradesText) {
  const RunOptions& o = *facts.Options;
  const HostConfig& cfg = facts.Inputs->Host;
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const auto& [name, value] : facts.Params) params[name] = value;
  nlohmann::ordered_json j;
  j["plugin"] = o.Plugin;
  j["bars_file"] = o.BarsPath;
  j["symbol"] = cfg.Symbol;
  j["time_zone"] = o.TimeZone;
  j["fill"] = cfg.Hedged ? "hedged" : "net";
  j["run_mode"] = cfg.RunMode;
  j["tick"] = cfg.Tick;
  j["digits"] = cfg.Digits;
  j["multiplier"] = cfg.Multiplier;
  j["commission"] = cfg.Commission;
  j["capital"] = cfg.Capital;
  j["parameters"] = params;
  j["net_profit"] = Round(s.NetProfit, 0.01);
  j["trades"] = s.Trades;
  j["wins"] = s.Wins;
  j["losses"] = s.Losses;
  j["win_rate"] = Round(s.WinRate, 1e-6);
  j["gross_profit"] = Round(s.GrossProfit, 0.01);
  j["gross_loss"] = Round(s.GrossLoss, 0.01);
  if (std::isinf(s.ProfitFactor)) j["profit_factor"] = nullptr;
  else j["profit_factor"] = Round(s.ProfitFactor, 1e-6);
  j["max_drawdown"] = Round(s.MaxDrawdown, 0.01);
  j["sharpe_daily"] = Round(s.Sharpe, 1e-6);
  j["days"] = s.Days;
  j["bars"] = s.Bars;
  j["failed_steps"] = r.FailedSteps;
  j["trades_hash"] = HashText(tradesText);
  j["seconds"] = Round(r.Seconds, 1e-6);
  j["bars_per_second"] = std::round(r.Seconds > 0 ? r.Steps / r.Seconds : 0.0);
  return j;
}

#if defined(FMLHOST_HAVE_REPORT)
ReportData BuildReportData(const RunFacts& facts, const ReplayResult& r, const Rows& rows) {
  const std::vector<fmlabi::BarRecord>& bars = facts.Inputs->Bars.Bars;
  ReportData d;
  d.Title = facts.Title.empty() ? fs::path(facts.Options->Plugin).filename().string() : facts.Title;
  d.Symbol = facts.Inputs->Host.Symbol;
  d.TimeZone = facts.Options->TimeZone;
  d.Bars.reserve(r.Equity.size());
  for (std::size_t i = 0; i < r.Equity.size(); ++i) {
    const fmlabi::BarRecord& b = bars[r.FirstTradedBar + i];
    d.Bars.push_back({b.BarTime, b.Open, b.High, b.Low, b.Close});
  }
  for (const PlottedLine& l : r.Lines) d.Lines.push_back({l.Name, l.Colour, l.Times, l.Values});
  for (const TextMark& m : r.Marks) d.Marks.push_back({m.Time, m.Price, m.Text});
  d.Trades.reserve(r.Trades.size());
  for (const Trade& t : r.Trades)
    d.Trades.push_back({SideName(t.Side), t.Lots, t.EntryTime, t.EntryPrice, t.ExitTime, t.ExitPrice, t.Reason,
                        t.Profit});
  d.Equity.reserve(r.Equity.size());
  for (std::size_t i = 0; i < r.Equity.size(); ++i)
    d.Equity.push_back({bars[r.FirstTradedBar + i].BarTime, r.Equity[i].Closed, r.Equity[i].Open});
  for (const auto& [label, value] : rows) d.Summary.push_back({label, value});
  return d;
}
#endif

}  // namespace

std::string TradesCsv(const std::vector<Trade>& trades, const std::string& symbol, int digits, LocalClock& clock) {
  std::string s = "symbol,side,lots,entry_bar,entry_time,entry_price,exit_bar,exit_time,exit_price,exit_reason,profit\n";
  const int d = std::max(digits, 0);
  for (const Trade& t : trades) {
    AppendCsvText(s, t.Symbol.empty() ? symbol : t.Symbol);
    s += ',';
    s += SideName(t.Side);
    s += ',';
    AppendInt(s, t.Lots);
    s += ',';
    AppendInt(s, t.EntryBar);
    s += ',';
    s += clock.Format(t.EntryTime);
    s += ',';
    AppendFixed(s, t.EntryPrice, d);
    s += ',';
    AppendInt(s, t.ExitBar);
    s += ',';
    s += clock.Format(t.ExitTime);
    s += ',';
    AppendFixed(s, t.ExitPrice, d);
    s += ',';
    AppendCsvText(s, t.Reason);
    s += ',';
    AppendFixed(s, t.Profit, 2);
    s += '\n';
  }
  return s;
}

std::string EquityCsv(const std::vector<fmlabi::BarRecord>& bars, std::size_t firstBar,
                      const std::vector<EquityPoint>& eq, LocalClock& clock) {
  std::string s = "bar,time,position,closed,open,equity\n";
  s.reserve(eq.size() * 56 + 64);
  char tb[20];
  for (std::size_t i = 0; i < eq.size(); ++i) {
    AppendInt(s, static_cast<long long>(firstBar + i));
    s += ',';
    s.append(tb, clock.Format(bars[firstBar + i].BarTime, tb));
    s += ',';
    AppendInt(s, eq[i].Position);
    s += ',';
    AppendFixed(s, eq[i].Closed, 2);
    s += ',';
    AppendFixed(s, eq[i].Open, 2);
    s += ',';
    AppendFixed(s, eq[i].Closed + eq[i].Open, 2);
    s += '\n';
  }
  return s;
}

bool WriteRunOutputs(const RunFacts& facts, const ReplayResult& r, const Statistics& s, LocalClock& clock,
                     std::ostream& out, RunError* error) {
  const RunOptions& o = *facts.Options;
  const RunInputs& in = *facts.Inputs;
  error->Kind = RunErrorKind::Outputs;
  std::error_code ec;
  fs::create_directories(o.OutDir, ec);
  if (!fs::is_directory(o.OutDir)) {
    error->Message = "cannot create the output folder " + o.OutDir;
    return false;
  }
  const std::string trades = TradesCsv(r.Trades, in.Host.Symbol, in.Host.Digits, clock);
  const Rows rows = SummaryRows(s, r);

  // Every output appears together, and only once all are written.
  OutputFiles outputs;
  auto outPath = [&](const char* name) { return (fs::path(o.OutDir) / name).string(); };
  if (!outputs.Add(outPath("trades.csv"), trades, &error->Message) ||
      !outputs.Add(outPath("equity.csv"), EquityCsv(in.Bars.Bars, r.FirstTradedBar, r.Equity, clock),
                   &error->Message) ||
      !outputs.Add(outPath("summary.json"), SummaryJson(facts, r, s, trades).dump(2) + "\n", &error->Message))
    return false;
  std::string reportPath;
#if defined(FMLHOST_HAVE_REPORT)
  {
    reportPath = outPath("report.html");
    std::string page;
    if (!BuildHtmlReport(BuildReportData(facts, r, rows), &page, &error->Message) ||
        !outputs.Add(reportPath, page, &error->Message))
      return false;
  }
#endif
  if (!outputs.Commit(&error->Message)) return false;

  for (const auto& [label, value] : rows) {
    char line[128];
    std::snprintf(line, sizeof line, "%-18s %s\n", label.c_str(), value.c_str());
    out << line;
  }
  if (r.FailedSteps) out << "failed steps       " << r.FailedSteps << " (the plug-in's Step returned -1)\n";
  out << "outputs            " << o.OutDir << "\n";
  if (!reportPath.empty()) out << "report             " << reportPath << "\n";
  return true;
}

}  // namespace fmlhost
