#include "backtest.h"

#include "config_check.h"
#include "plugin_session.h"
#include "replay.h"
#include "run_inputs.h"
#include "run_outputs.h"
#include "run_report.h"
#include "stage_timings.h"
#include "statistics.h"
#include "step_watchdog.h"
#include "text_format.h"

namespace fmlhost {

bool RunBacktest(const RunOptions& o, std::ostream& out, RunError* error) {
  const Stopwatch total;
  Stopwatch stage;
  StageTimings times;
  LocalClock clock;
  RunInputs in;
  if (!LoadRunInputs(o, clock, &in, error)) return false;
  times.Parse = stage.Lap();
  // A tick read from the prices is checked as a given one is.
  if (std::string why; in.TickSource != "--tick" && !ValidateHostConfig(in.Host, &why)) {
    error->Kind = RunErrorKind::BadInput;
    error->Message = "the tick read from the prices, " + Shortest(in.Host.Tick) + ", makes no market (" + why +
                     "); give --tick";
    return false;
  }

  // From the plug-in's loading to its freeing: a call that does not return
  // within the limit stops the run.
  StepWatchdog watchdog(o.Timeout);

  // The session is opened on an idle host; the replay wires in its own.
  const std::vector<fmlabi::BarRecord> none;
  SimHost idle({}, &none);
  PluginSession plugin;
  error->Kind = RunErrorKind::BadInput;
  if (!plugin.Open(o.Plugin, idle.Env(), idle.Data(), idle.Account(), &error->Message)) return false;
  for (const std::string& p : o.Params)
    if (!plugin.SetParam(p, &error->Message)) return false;
  RunFacts facts{&o, &in, plugin.Description, {}, {}, &total};
  // Read now: the value pointers die with the formula object.
  for (const ParamInfo& p : plugin.Params) facts.Params.emplace_back(p.Name, p.Value ? *p.Value : 0.0);
  times.Load = stage.Lap();

  EarlyReport early(o, in.Bars.Bars);
  ReplayOptions ro;
  ro.Progress = o.Progress;
  ro.RecordChart = o.Report;
  ro.Dates = &in.Dates;
  ro.Columns = &in.Bars.Extras;
  ro.Warmup = in.WarmupBars;
  ro.Contracts = &in.Contracts;
  const ReplayResult r = Replay(plugin.Formula(), in.Bars.Bars, in.Extras(), in.Host, ro);
  plugin.Close();
  if (!r.Error.empty()) {
    error->Kind = RunErrorKind::BadInput;
    error->Message = r.Error;
    return false;
  }
  times.Replay = stage.Lap();

  facts.Timings = times;
  facts.Early = &early;
  const SummariseRun summarise = [&](LocalClock&) {
    const std::span<const int> days(in.Dates.data() + r.FirstTradedBar, r.Equity.size());
    return Summarise(r.Trades, r.Equity, days, ToCents(in.Host.Capital));
  };
  return WriteRunOutputs(facts, r, summarise, clock, out, error);
}

}  // namespace fmlhost
