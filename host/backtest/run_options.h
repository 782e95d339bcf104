// The settings of one `fmlhost run`, as the command line gives them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bar_file.h"
#include "language.h"
#include "sim_host.h"

namespace fmlhost {

// What becomes of a bar outside every trading session.
enum class OutsideSessions {
  Keep,    // stepped, in the trading day of the next in-session bar
  Drop,    // not loaded
  Refuse,  // the run stops before it starts, naming the first such bar
};

struct RunOptions {
  std::string Plugin;
  std::string BarsPath;
  std::string OutDir;
  std::string TimeZone;  // empty: the process's zone as it is
  std::vector<std::string> Params;  // NAME=VALUE
  std::vector<std::string> Extras;  // SYMBOL=FILE
  // The trading sessions (TradingSessions' text; empty: none, every bar's
  // trading day its local date) and the rule for bars outside them.
  std::string Sessions;
  OutsideSessions Outside = OutsideSessions::Keep;
  // Every bar file resampled into bars of this period as it is read
  // (ParsePeriod's text, bar_resample.h); empty: the file's own bars.
  std::string Period;
  std::string SymbolsPath;          // --symbols: other symbols traded, with their markets; empty: none
  std::string ProductsPath;         // --products: the table a symbols file's `product` column names
  BarReadOptions Read;  // how the bar files are read; --from/--to for the own symbol only
  HostConfig Host;
  // Without --tick the tick is the data's (TickFromPrices), and without
  // --digits the digits too. (A product table's tick would come between the
  // two: given, else the product's, else the data's.)
  bool TickGiven = true;
  bool DigitsGiven = true;
  std::string TickSource = "--tick";  // what gave it (the summary says): "--tick" or "--product rb"
  bool Progress = true;  // on a terminal, for runs longer than a second
  bool Report = true;    // report.html
  bool Equity = true;    // equity.csv
  bool Excel = false;     // the CSV files begin with a UTF-8 byte-order mark
  std::string Colours = "cn";  // report.html's colours: "cn" (red up) or "intl"
  double Timeout = 0;    // seconds the plug-in may take in one call before the run is stopped; 0: no limit
  Language Lang = Language::En;  // of the printed summary, and the report's first
  // Bars before the first of --from stepped first with their orders refused,
  // as optimize's --warmup steps those before each span (fewer when the file
  // has fewer; none without --from).
  std::size_t Warmup = 0;
};

}  // namespace fmlhost
