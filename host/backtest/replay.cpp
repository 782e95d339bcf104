#include "replay.h"

#include <algorithm>

#include "crash_guard.h"
#include "progress.h"
#include "stage_timings.h"

namespace fmlhost {

ReplayResult Replay(const fmlabi::Formula& f, const std::vector<fmlabi::BarRecord>& bars,
                    const std::vector<ExtraSymbol>& extras, const HostConfig& config, const ReplayOptions& o) {
  const std::size_t end = std::min(o.EndBar, bars.size());
  const std::size_t first = std::min(o.FirstBar, end);
  const std::size_t traded = std::min(first + std::min(o.Warmup, end - first), end);

  SimHost host(config, &bars);
  for (const ExtraSymbol& e : extras) host.AddExtra(e.Symbol, e.Bars, e.Dates, e.Columns);
  host.SetContracts(o.Contracts);
  host.SetTradingDays(o.Dates, o.Columns);
  host.SetRecordChart(o.RecordChart);
  host.Wire(f);

  ReplayResult r;
  r.FirstTradedBar = traded;
  Progress progress(o.Progress, end - first);
  const Stopwatch stepping;
  SetCrashPhase("at bar", static_cast<int>(first));
  for (std::size_t i = first; i < end; ++i) {
    const int index = static_cast<int>(i);
    SetCrashBar(index);
    host.SetTrading(i >= traded);
    host.BeginBar(index);
    f.SetBarIndex(static_cast<int>(i - first));
    if (f.Step() != 0) ++r.FailedSteps;
    host.EndBar();
    progress.Update(i - first + 1);
  }
  r.Seconds = stepping.Seconds();
  r.Steps = end - first;
  progress.Done();
  SetHostPhase("after the run");
  host.Finish();
  r.Fills = host.Fills();
  r.Account = host.AccountFigures();
  r.Settlements = host.TakeSettlements();
  r.FileSettlements = host.FileSettlements();
  r.Error = host.FeeError();
  r.Trades = host.TakeTrades();
  r.Equity = host.TakeEquity();
  r.Lines = host.TakeLines();
  r.Marks = host.TakeMarks();
  return r;
}

}  // namespace fmlhost
