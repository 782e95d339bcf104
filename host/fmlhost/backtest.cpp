#include "backtest.h"

#include "plugin_session.h"
#include "replay.h"
#include "run_inputs.h"
#include "run_outputs.h"
#include "statistics.h"

namespace fmlhost {

bool RunBacktest(const RunOptions& o, std::ostream& out, RunError* error) {
  LocalClock clock;
  RunInputs in;
  if (!LoadRunInputs(o, clock, &in, error)) return false;

  // The session is opened on an idle host; the replay wires in its own.
  const std::vector<fmlabi::BarRecord> none;
  SimHost idle({}, &none);
  PluginSession plugin;
  error->Kind = RunErrorKind::BadInput;
  if (!plugin.Open(o.Plugin, idle.Env(), idle.Data(), idle.Account(), &error->Message)) return false;
  for (const std::string& p : o.Params)
    if (!plugin.SetParam(p, &error->Message)) return false;
  RunFacts facts{&o, &in, plugin.Description, {}};
  // Read now: the value pointers die with the formula object.
  for (const ParamInfo& p : plugin.Params) facts.Params.emplace_back(p.Name, p.Value ? *p.Value : 0.0);

  ReplayOptions ro;
  ro.Progress = o.Progress;
  ro.RecordChart = o.Report;
  const ReplayResult r = Replay(plugin.Formula(), in.Bars.Bars, in.Extras(), in.Host, ro);
  plugin.Close();

  const std::span<const fmlabi::BarRecord> traded(in.Bars.Bars.data() + r.FirstTradedBar, r.Equity.size());
  std::vector<int> dates;
  dates.reserve(traded.size());
  for (const fmlabi::BarRecord& b : traded) dates.push_back(clock.LocalDate(b.BarTime));
  const Statistics s = Summarise(r.Trades, r.Equity, traded, dates, ToCents(in.Host.Capital));
  return WriteRunOutputs(facts, r, s, clock, out, error);
}

}  // namespace fmlhost
