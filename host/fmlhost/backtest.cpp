#include "backtest.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "crash_guard.h"
#include "local_time.h"
#include "output_files.h"
#include "plugin_session.h"

#if defined(FMLHOST_HAVE_REPORT)
#include "html_report.h"
#endif

namespace fmlhost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

void AppendFixed(std::string& s, double v, int decimals) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
  s.append(b, r.ptr);
}

void AppendInt(std::string& s, long long v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

void AppendCsvText(std::string& s, const std::string& t) {
  if (t.find_first_of(",\";\n\r") == std::string::npos) {
    s += t;
    return;
  }
  s += '"';
  for (char c : t) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
}

double Round(double v, double unit) { return std::round(v / unit) * unit; }

std::string SideName(int side) { return side > 0 ? "long" : "short"; }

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

std::string EquityCsv(const std::vector<fmlabi::BarRecord>& bars, const std::vector<EquityPoint>& eq,
                      LocalClock& clock) {
  std::string s = "bar,time,position,closed,open,equity\n";
  s.reserve(eq.size() * 56 + 64);
  char tb[20];
  for (std::size_t i = 0; i < eq.size(); ++i) {
    AppendInt(s, static_cast<long long>(i));
    s += ',';
    s.append(tb, clock.Format(bars[i].BarTime, tb));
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

std::string Percent(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f %%", v * 100);
  return b;
}
std::string Money(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}
std::string Ratio(double v) {
  if (std::isinf(v)) return "inf";
  char b[48];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}
std::string Rate(double v) {
  char b[48];
  if (v >= 1e6) std::snprintf(b, sizeof b, "%.2f million", v / 1e6);
  else std::snprintf(b, sizeof b, "%.0f", v);
  return b;
}

std::vector<std::pair<std::string, std::string>> SummaryRows(const Summary& s) {
  return {{"net profit", Money(s.NetProfit)},
          {"trades", std::to_string(s.Trades)},
          {"win rate", Percent(s.WinRate)},
          {"profit factor", Ratio(s.ProfitFactor)},
          {"max drawdown", Money(s.MaxDrawdown)},
          {"Sharpe (daily)", Ratio(s.Sharpe)},
          {"bars", std::to_string(s.Bars)},
          {"bars per second", Rate(s.BarsPerSecond)}};
}

class Progress {
 public:
  Progress(bool enabled, std::size_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}
  void Update(std::size_t done) {
    if (!enabled_ || (done & 4095) != 0) return;
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < 1.0 || std::chrono::duration<double>(now - last_).count() < 0.2) return;
    last_ = now;
    double rate = done / elapsed;
    std::fprintf(stderr, "\r  %zu / %zu bars   %.0f bars/s   %.1f s left   ", done, total_, rate,
                 (total_ - done) / (rate > 0 ? rate : 1));
    std::fflush(stderr);
    shown_ = true;
  }
  void Done() {
    if (shown_) std::fprintf(stderr, "\r%72s\r", "");
  }

 private:
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_, last_{};
  bool shown_ = false;
};

}  // namespace

std::string HashText(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

Summary Summarise(const std::vector<Trade>& trades, const std::vector<EquityPoint>& equity,
                  const std::vector<int>& dates, double capital) {
  Summary s;
  for (const Trade& t : trades) {
    s.NetProfit += t.Profit;
    if (t.Profit > 0) {
      ++s.Wins;
      s.GrossProfit += t.Profit;
    } else if (t.Profit < 0) {
      ++s.Losses;
      s.GrossLoss -= t.Profit;
    }
  }
  s.Trades = static_cast<int>(trades.size());
  s.WinRate = s.Trades ? static_cast<double>(s.Wins) / s.Trades : 0.0;
  s.ProfitFactor = s.GrossLoss > 0 ? s.GrossProfit / s.GrossLoss : (s.GrossProfit > 0 ? INFINITY : 0.0);
  double peak = 0;
  for (const EquityPoint& e : equity) {
    const double v = e.Closed + e.Open;
    peak = std::max(peak, v);
    s.MaxDrawdown = std::max(s.MaxDrawdown, peak - v);
  }
  // Daily returns on the account (capital plus profit at the previous close).
  std::vector<double> returns;
  double prev = 0;
  for (std::size_t i = 0; i < equity.size(); ++i) {
    if (i + 1 < equity.size() && dates[i + 1] == dates[i]) continue;
    const double v = equity[i].Closed + equity[i].Open;
    const double base = capital + prev;
    returns.push_back(base > 0 ? (v - prev) / base : 0.0);
    prev = v;
  }
  s.Days = static_cast<int>(returns.size());
  if (returns.size() >= 2) {
    double mean = 0;
    for (double r : returns) mean += r;
    mean /= returns.size();
    double var = 0;
    for (double r : returns) var += (r - mean) * (r - mean);
    var /= returns.size() - 1;
    s.Sharpe = var > 0 ? mean / std::sqrt(var) * std::sqrt(252.0) : 0.0;
  }
  s.Bars = static_cast<long long>(equity.size());
  return s;
}

int RunBacktest(const RunOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!o.TimeZone.empty() && !SetProcessTimeZone(o.TimeZone, &error)) {
    err << "fmlhost: " << error << "\n";
    return 2;
  }
  LocalClock clock;
  BarFile bars;
  if (!ReadBarFile(o.BarsPath, clock, &bars, &error)) {
    err << "fmlhost: " << error << "\n";
    return 2;
  }
  HostConfig cfg = o.Host;
  if (cfg.Symbol.empty()) cfg.Symbol = fs::path(o.BarsPath).stem().string();
  SimHost host(cfg, &bars.Bars);
  for (const std::string& e : o.Extras) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == e.size()) {
      err << "fmlhost: --extra " << e << ": expected SYMBOL=FILE\n";
      return 2;
    }
    BarFile f;
    if (!ReadBarFile(e.substr(eq + 1), clock, &f, &error)) {
      err << "fmlhost: " << error << "\n";
      return 2;
    }
    host.AddExtra(e.substr(0, eq), std::move(f));
  }
  std::error_code ec;
  fs::create_directories(o.OutDir, ec);
  if (!fs::is_directory(o.OutDir)) {
    err << "fmlhost: cannot create the output folder " << o.OutDir << "\n";
    return 4;
  }

  PluginSession plugin;
  if (!plugin.Open(o.Plugin, &host, &host, &host, &error)) {
    err << "fmlhost: " << error << "\n";
    return 2;
  }
  for (const std::string& p : o.Params) {
    if (!plugin.SetParam(p, &error)) {
      err << "fmlhost: " << error << "\n";
      return 2;
    }
  }

  // The values the run uses, read now: the value pointers die with the object.
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const ParamInfo& p : plugin.Params) params[p.Name] = p.Value ? *p.Value : 0.0;

  // The replay.
  const fmlabi::Formula& f = plugin.Formula();
  const std::size_t n = bars.Bars.size();
  Progress progress(o.Progress && StderrIsTerminal(), n);
  int failed = 0;
  const auto start = Clock::now();
  SetCrashPhase("at bar", 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int index = static_cast<int>(i);
    SetCrashBar(index);
    host.BeginBar(index);
    f.SetBarIndex(index);
    if (f.Step() != 0) ++failed;
    host.EndBar();
    progress.Update(i + 1);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  progress.Done();
  SetCrashPhase("after the run");
  host.Finish();
  plugin.Close();

  std::vector<int> dates(n);
  for (std::size_t i = 0; i < n; ++i) dates[i] = clock.LocalDate(bars.Bars[i].BarTime);
  Summary s = Summarise(host.Trades(), host.Equity(), dates, cfg.Capital);
  s.FailedSteps = failed;
  s.Seconds = seconds;
  s.BarsPerSecond = seconds > 0 ? n / seconds : 0.0;

  const std::string trades = TradesCsv(host.Trades(), cfg.Symbol, cfg.Digits, clock);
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
  j["failed_steps"] = s.FailedSteps;
  j["trades_hash"] = HashText(trades);
  j["seconds"] = Round(seconds, 1e-6);
  j["bars_per_second"] = std::round(s.BarsPerSecond);

  // Every output appears together, and only once all are written.
  OutputFiles outputs;
  auto outPath = [&](const char* name) { return (fs::path(o.OutDir) / name).string(); };
  if (!outputs.Add(outPath("trades.csv"), trades, &error) ||
      !outputs.Add(outPath("equity.csv"), EquityCsv(bars.Bars, host.Equity(), clock), &error) ||
      !outputs.Add(outPath("summary.json"), j.dump(2) + "\n", &error)) {
    err << "fmlhost: " << error << "\n";
    return 4;
  }
  const auto rows = SummaryRows(s);
  std::string reportPath;
#if defined(FMLHOST_HAVE_REPORT)
  {
    ReportData r;
    r.Title = plugin.Description.empty() ? fs::path(o.Plugin).filename().string() : plugin.Description;
    r.Symbol = cfg.Symbol;
    r.TimeZone = o.TimeZone;
    r.Bars.reserve(n);
    for (const fmlabi::BarRecord& b : bars.Bars) r.Bars.push_back({b.BarTime, b.Open, b.High, b.Low, b.Close});
    for (const PlottedLine& l : host.Lines()) r.Lines.push_back({l.Name, l.Colour, l.Times, l.Values});
    for (const TextMark& m : host.Marks()) r.Marks.push_back({m.Time, m.Price, m.Text});
    r.Trades.reserve(host.Trades().size());
    for (const Trade& t : host.Trades())
      r.Trades.push_back({SideName(t.Side), t.Lots, t.EntryTime, t.EntryPrice, t.ExitTime, t.ExitPrice, t.Reason,
                          t.Profit});
    r.Equity.reserve(n);
    for (std::size_t i = 0; i < n; ++i) r.Equity.push_back({bars.Bars[i].BarTime, host.Equity()[i].Closed,
                                                             host.Equity()[i].Open});
    r.PriceDigits = cfg.Digits;
    // The summary's rows in the report's groups; a row of no group is "Run".
    r.Stats = {{"Returns", {}}, {"Risk", {}}, {"Trades", {}}, {"Run", {}}};
    const std::map<std::string, std::size_t> group = {{"net profit", 0},   {"max drawdown", 1}, {"Sharpe (daily)", 1},
                                                      {"trades", 2},       {"win rate", 2},     {"profit factor", 2}};
    for (const auto& [label, value] : rows) {
      auto g = group.find(label);
      r.Stats[g == group.end() ? 3 : g->second].Items.push_back({label, value});
    }
    reportPath = outPath("report.html");
    std::string page;
    if (!BuildHtmlReport(r, &page, &error) || !outputs.Add(reportPath, page, &error)) {
      err << "fmlhost: " << error << "\n";
      return 4;
    }
  }
#endif
  if (!outputs.Commit(&error)) {
    err << "fmlhost: " << error << "\n";
    return 4;
  }

  for (const auto& [label, value] : rows) {
    char line[128];
    std::snprintf(line, sizeof line, "%-18s %s\n", label.c_str(), value.c_str());
    out << line;
  }
  if (failed) out << "failed steps       " << failed << " (the plug-in's Step returned -1)\n";
  out << "outputs            " << o.OutDir << "\n";
  if (!reportPath.empty()) out << "report             " << reportPath << "\n";
  return 0;
}

}  // namespace fmlhost
