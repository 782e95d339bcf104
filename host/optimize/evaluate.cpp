#include "evaluate.h"

#include <algorithm>

#include "period_returns.h"
#include "replay.h"

namespace fmlhost::optimize {

bool LoadMarkets(const std::vector<std::string>& paths, const MarketOptions& options, const BarReadOptions& read,
                 std::size_t warmup, MarketSet* out, std::string* error) {
  out->Options = options;
  LocalClock clock;
  for (const std::string& path : paths) {
    RunOptions ro;
    ro.BarsPath = path;
    ro.TimeZone = options.TimeZone;
    ro.Extras = options.Extras;
    ro.SymbolsPath = options.Symbols;
    ro.ProductsPath = options.Products;
    ro.Host = options.Host;
    ro.TickGiven = !options.TickFromData;
    ro.DigitsGiven = !options.DigitsFromData;
    ro.Sessions = options.Sessions;
    ro.Outside = options.Outside();
    ro.Period = options.Period;
    ro.Read = read;
    ro.Warmup = warmup;
    Market m;
    m.Path = path;
    RunError e;
    if (!LoadRunInputs(ro, clock, &m.Inputs, &e)) {
      *error = e.Message;
      return false;
    }
    m.Dates = m.Inputs.Dates;  // trading days
    m.Lead = m.Inputs.WarmupBars;
    out->Markets.push_back(std::move(m));
  }
  return true;
}

Evaluator::Evaluator(const MarketSet* markets) : markets_(markets), idle_({}, &none_) {}

bool Evaluator::Load(const std::string& plugin, std::string* error) { return plugin_.Load(plugin, error); }

bool Evaluator::Run(const std::vector<double>& values, std::size_t market, Span span, RunFigures* figures,
                    std::vector<EquitySample>* equity, std::string* error) {
  const Market& mk = markets_->Markets[market];
  const std::vector<fmlabi::BarRecord>& bars = mk.Inputs.Bars.Bars;
  const std::size_t end = span.End ? std::min(mk.Lead + span.End, bars.size()) : bars.size();
  const std::size_t first = std::min(mk.Lead + span.First, end);
  ReplayOptions ro;
  ro.FirstBar = first - std::min(span.Warmup, first);
  ro.EndBar = end;
  ro.Warmup = first - ro.FirstBar;
  ro.RecordChart = false;
  ro.Dates = &mk.Dates;
  ro.Columns = &mk.Inputs.Bars.Extras;
  ro.Contracts = &mk.Inputs.Contracts;
  if (!plugin_.NewFormula(idle_.Env(), idle_.Data(), idle_.Account(), error)) return false;
  for (std::size_t i = 0; i < values.size() && i < plugin_.Params.size(); ++i)
    if (plugin_.Params[i].Value) *plugin_.Params[i].Value = values[i];
  const ReplayResult r = Replay(plugin_.Formula(), bars, mk.Inputs.Extras(), mk.Inputs.Host, ro);
  plugin_.Close();
  if (!r.Error.empty()) {
    *error = r.Error;
    return false;
  }

  const std::size_t n = r.Equity.size();
  const std::span<const fmlabi::BarRecord> traded(bars.data() + r.FirstTradedBar, n);
  const std::span<const int> dates(mk.Dates.data() + r.FirstTradedBar, n);
  *figures = FiguresOf(Summarise(r.Trades, r.Equity, dates, ToCents(mk.Inputs.Host.Capital)), r.FailedSteps);
  std::vector<Cents> value(n);
  for (std::size_t i = 0; i < n; ++i) value[i] = r.Equity[i].Closed + r.Equity[i].Open;
  figures->Profits = DailyProfits(dates, value);
  figures->TradeProfits.clear();
  for (const Trade& t : r.Trades) figures->TradeProfits.push_back(t.Profit);
  if (equity) {
    equity->clear();
    equity->reserve(n);
    for (std::size_t i = 0; i < n; ++i) equity->push_back({traded[i].BarTime, r.Equity[i].Closed + r.Equity[i].Open});
  }
  return true;
}

}  // namespace fmlhost::optimize
