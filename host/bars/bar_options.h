// The command-line options of the bar reader, shared by every command that
// reads bar files (run, optimize) so that they mean the same.
#pragma once

#include <string>
#include <vector>

#include "bar_file.h"

namespace fmlhost {

struct BarReadFlags {
  std::string Columns;     // --columns NAME,NAME,...
  std::string DateFormat;  // --date-format ymd|dmy|mdy
  bool Adjusted = false;   // --adjusted
  std::string From, To;    // --from, --to
  std::string Encoding;    // --encoding utf-8|gbk|gb18030|utf-16 (empty: detected)
  std::string NightDated;  // --night-dated trading-day|calendar (empty: calendar); the sessions come with the market
  // Call after parsing: the reader's options, or false with what is wrong.
  bool Finish(BarReadOptions* options, std::string* error) const;
  // The options again as command-line arguments, for a command that
  // reproduces a run.
  std::vector<std::string> Arguments() const;
};

}  // namespace fmlhost
