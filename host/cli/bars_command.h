// `fmlhost bars`: bars from a tick file, or longer bars from a bar file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bars_job.h"

namespace CLI {
class App;
}

namespace fmlhost {

struct BarsCommandLine {
  CLI::App* App = nullptr;
  std::string Ticks, Bars, Out, Period, Sessions, TimeZone;
  std::string Stamp, Align = "session", Volume = "auto";  // Stamp empty: end, --bars stamps detected
  std::string DateFormat, NightDated, Encoding;
  std::vector<std::string> Contracts;
  std::string Roll = "open-interest", Adjust = "none";
  int RollDays = 1;
};

void AddBarsCommand(CLI::App* app, BarsCommandLine* line);
// After parsing: makes the bars, prints the summary to `out` or the error to
// `err`; the exit status.
int RunBarsCommand(const BarsCommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace fmlhost
