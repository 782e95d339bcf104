// The first stage of a run: the time zone, the bar file and the other
// symbols' files, read and checked before anything is created.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bar_file.h"
#include "contract_rolls.h"
#include "local_time.h"
#include "price_grid_of_bars.h"
#include "replay.h"
#include "run_error.h"
#include "run_options.h"
#include "sessions.h"

namespace fmlhost {

struct RunInputs {
  BarFile Bars;
  std::vector<std::pair<std::string, BarFile>> ExtraFiles;  // symbol, its bars
  std::vector<std::vector<int>> ExtraDates;  // their bars' trading days, as Dates (by ExtraFiles' index)
  HostConfig Host;  // the options' settings, the symbol's name filled in
  std::string TickSource = "--tick";  // where Host.Tick came from: "--tick" or "the data"
  OffGridPrices OffGrid;              // the own bars' prices off Host.Tick's grid

  // The own bars' trading days, one per bar: y*10000+m*100+d, the local
  // date without sessions. Every figure that speaks of days uses them.
  std::vector<int> Dates;
  TradingSessions Sessions;
  long long OutsideSessions = 0;  // bars outside every session (kept or dropped by the rule)
  long long NightBars = 0;        // without sessions: bars stamped at night (BarsAtNight)
  // The first WarmupBars own bars lie before --from: kept for the options'
  // Warmup, stepped, never traded.
  std::size_t WarmupBars = 0;

  // With a contract column: the contracts the account trades (contract_rolls.h).
  ContractSeries Contracts;

  // The other symbols as the replay takes them (pointing into ExtraFiles).
  std::vector<ExtraSymbol> Extras() const;
};

// A trading day (days since 1970-01-01) as y*10000+m*100+d.
int DateOfDay(std::int64_t day);

// Sets the process's time zone and reads every bar file, and gives each own
// bar its trading day. With sessions, --from and --to given as dates are
// trading days: --from 2023-11-01 begins with the night session of the
// evening before, --to 2023-10-31 ends with that day's close. Up to the
// options' Warmup bars before --from are kept (WarmupBars). On failure returns
// false with a BadInput error.
bool LoadRunInputs(const RunOptions& options, LocalClock& clock, RunInputs* inputs, RunError* error);

}  // namespace fmlhost
