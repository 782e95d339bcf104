// `fmlhost run PLUGIN --bars FILE --out DIR ...`: one backtest.
#pragma once

#include <ostream>

#include "bar_options.h"
#include "market_options.h"
#include "run_options.h"

namespace CLI {
class App;
}

namespace fmlhost {

struct RunCommandLine {
  CLI::App* App = nullptr;
  RunOptions Options;
  MarketOptions Market;
  BarReadFlags Bars;
  bool Quiet = false;
  bool NoReport = false;
  bool NoEquity = false;
  bool Open = false;
  std::string Lang;  // --lang as given
};

// Adds the `run` subcommand, its options landing in `line`.
void AddRunCommand(CLI::App* app, RunCommandLine* line);
// After parsing: finishes and checks the options, runs the backtest (its
// table to `out`, an error to `err`); the exit status.
int RunBacktestCommand(RunCommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace fmlhost
