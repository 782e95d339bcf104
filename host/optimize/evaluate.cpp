#include "evaluate.h"

#include <algorithm>
#include <filesystem>

#include "crash_guard.h"
#include "local_time.h"
#include "sim_host.h"

namespace fmlhost::optimize {
namespace {

// The account as the plug-in sees it: during the warm-up every order is
// refused (as a host refuses one), afterwards all goes to the simulated host.
class WarmupGate final : public fmlabi::HostAccount {
 public:
  explicit WarmupGate(SimHost* host) : host_(host) {}
  bool Open = false;
  int OpenLong(double price, int lots, const char* symbol) override {
    return Open ? host_->OpenLong(price, lots, symbol) : 0;
  }
  int CloseShort(double price, int lots, const char* symbol) override {
    return Open ? host_->CloseShort(price, lots, symbol) : 0;
  }
  int CloseLong(double price, int lots, const char* symbol) override {
    return Open ? host_->CloseLong(price, lots, symbol) : 0;
  }
  int OpenShort(double price, int lots, const char* symbol) override {
    return Open ? host_->OpenShort(price, lots, symbol) : 0;
  }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) override { host_->GetSymbolInfo(info, symbol); }
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol) override {
    return host_->GetPosition(record, symbol);
  }
  void SyncAccount(void* buffer) override { host_->SyncAccount(buffer); }

 private:
  SimHost* host_;
};

}  // namespace

bool LoadMarkets(const std::vector<std::string>& paths, const MarketOptions& options, MarketSet* out,
                 std::string* error) {
  out->Options = options;
  if (!options.TimeZone.empty() && !SetProcessTimeZone(options.TimeZone, error)) return false;
  LocalClock clock;
  for (const std::string& path : paths) {
    Market m;
    m.Path = path;
    m.Symbol = options.Host.Symbol.empty() ? std::filesystem::path(path).stem().string() : options.Host.Symbol;
    if (!ReadBarFile(path, clock, &m.File, error)) return false;
    m.Dates.resize(m.File.Bars.size());
    for (std::size_t i = 0; i < m.File.Bars.size(); ++i) m.Dates[i] = clock.LocalDate(m.File.Bars[i].BarTime);
    out->Markets.push_back(std::move(m));
  }
  for (const std::string& e : options.Extras) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == e.size()) {
      *error = "--extra " + e + ": expected SYMBOL=FILE";
      return false;
    }
    BarFile f;
    if (!ReadBarFile(e.substr(eq + 1), clock, &f, error)) return false;
    out->Extras.emplace_back(e.substr(0, eq), std::move(f));
  }
  return true;
}

bool Evaluator::Load(const std::string& plugin, std::string* error) { return plugin_.Load(plugin, error); }

bool Evaluator::Run(const std::vector<double>& values, std::size_t market, Span span, Summary* figures,
                    std::vector<EquitySample>* equity, std::string* error) {
  const Market& mk = markets_->Markets[market];
  const std::size_t n = mk.File.Bars.size();
  const std::size_t end = span.End ? std::min(span.End, n) : n;
  const std::size_t first = std::min(span.First, end);
  const std::size_t from = first - std::min(span.Warmup, first);
  const std::size_t warm = first - from;
  // A fresh object starts at bar 0: it gets the span's bars as its own file.
  const std::vector<fmlabi::BarRecord>* bars = &mk.File.Bars;
  if (from != 0 || end != n) {
    if (sliceMarket_ != market || sliceFrom_ != from || sliceEnd_ != end) {
      slice_.assign(mk.File.Bars.begin() + static_cast<std::ptrdiff_t>(from),
                    mk.File.Bars.begin() + static_cast<std::ptrdiff_t>(end));
      sliceMarket_ = market;
      sliceFrom_ = from;
      sliceEnd_ = end;
    }
    bars = &slice_;
  }
  HostConfig cfg = markets_->Options.Host;
  cfg.Symbol = mk.Symbol;
  SimHost host(cfg, bars);
  for (const auto& [symbol, file] : markets_->Extras) host.AddExtra(symbol, file);
  WarmupGate gate(&host);
  if (!plugin_.NewFormula(&host, &host, &gate, error)) return false;
  for (std::size_t i = 0; i < values.size() && i < plugin_.Params.size(); ++i)
    if (plugin_.Params[i].Value) *plugin_.Params[i].Value = values[i];
  const fmlabi::Formula& f = plugin_.Formula();
  const std::size_t count = bars->size();
  int failed = 0;
  SetCrashPhase("at bar", 0);
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    gate.Open = i >= warm;
    SetCrashBar(index);
    host.BeginBar(index);
    f.SetBarIndex(index);
    if (f.Step() != 0 && i >= warm) ++failed;
    host.EndBar();
  }
  SetCrashPhase("after the run");
  host.Finish();
  plugin_.Close();

  const auto& eq = host.Equity();
  if (warm == 0) {
    *figures = Summarise(host.Trades(), eq, mk.Dates.size() == count ? mk.Dates
                                                                     : std::vector<int>(mk.Dates.begin() + static_cast<std::ptrdiff_t>(from),
                                                                                        mk.Dates.begin() + static_cast<std::ptrdiff_t>(end)),
                         cfg.Capital);
  } else {
    const std::vector<EquityPoint> tail(eq.begin() + static_cast<std::ptrdiff_t>(warm), eq.end());
    const std::vector<int> dates(mk.Dates.begin() + static_cast<std::ptrdiff_t>(first),
                                 mk.Dates.begin() + static_cast<std::ptrdiff_t>(end));
    *figures = Summarise(host.Trades(), tail, dates, cfg.Capital);
  }
  figures->FailedSteps = failed;
  if (equity) {
    equity->clear();
    for (std::size_t i = warm; i < count; ++i) equity->push_back({(*bars)[i].BarTime, eq[i].Closed + eq[i].Open});
  }
  return true;
}

}  // namespace fmlhost::optimize
