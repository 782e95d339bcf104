// The optimiser's page: one self-contained HTML file (heat map, top
// combinations, walk-forward equity) that opens offline.
//
// `data` is the sweep as one JSON object:
//   title, plugin, method, objective   strings (objective: the metric's name)
//   incomplete                         bool: the sweep was stopped early
//   params     [{name, values:[...]}]  every parameter of the plug-in in its own
//                                      order; values: the distinct values the
//                                      sweep tried, ascending (one for a fixed one)
//   figures    [name, ...]             the figure columns of each row, "objective"
//                                      first (e.g. net_profit, trades, win_rate,
//                                      profit_factor, max_drawdown, sharpe)
//   rows       [{id, values:[...], status, figures:[number|null, ...]}]
//                                      one per evaluated combination in rank
//                                      order; id: the combination's index;
//                                      status "ok", "crashed", "timeout", "failed"
//   best       index into rows, or -1
//   stability  null | {neighbours, objective, neighbour_mean, drop_pct, text}
//   walk_forward null | {efficiency, windows:[{is_from, is_to, oos_from, oos_to
//                        (UTC seconds), winner:[values], is_objective,
//                        oos_objective, oos_net_profit, oos_trades}],
//                        equity:{times:[...], values:[...]}}
//                        winner is null when nothing finished in-sample; the
//                        four figures may then be absent (or null), as may the
//                        oos_* ones with an optional oos_status ("crashed", ...)
//                        when the winner did not finish out of sample
// Optional:
//   lang       "zh" or "en": the language the page opens in (the reader may
//              switch it there); English when absent
//   total      count: the combinations the sweep meant to run (after the
//              constraints); shown beside the evaluated ones when incomplete
//   time_zone  the run's --tz as the host took it ("Asia/Shanghai", "CST-8",
//              "+08:00"): the zone the walk-forward times are shown in; UTC
//              when absent or not understood
// Units the page assumes: money figures (net_profit, max_drawdown, expectancy,
// gross_*, oos_net_profit, equity) in account currency; win_rate a fraction
// of 1; drop_pct in percent (green up to 20, amber up to 50, red above).
// A row's values are among its parameter's values and its figures as many as
// `figures` (null where a crashed or failed combination has none). Numbers
// only: JSON has no NaN or infinity (write null).
#pragma once

#include <string>

namespace fmlhost {

// The page for `data` (the JSON text above); false with the reason in `error`
// (when not null) if `data` is not such an object or the template is damaged.
bool BuildOptimizePage(const std::string& data, std::string* page, std::string* error);

}  // namespace fmlhost
