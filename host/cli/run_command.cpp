#include "run_command.h"

#include <CLI/CLI.hpp>
#include <string>

#include "backtest.h"
#include "common_options.h"
#include "config_check.h"
#include "exit_status.h"
#include "language_option.h"
#include "open_page.h"
#include "output_folder.h"

namespace fmlhost {

void AddRunCommand(CLI::App* app, RunCommandLine* line) {
  RunOptions& ro = line->Options;
  auto* run = app->add_subcommand("run", "Backtest: replay a bar file through a plug-in");
  line->App = run;
  run->add_option("PLUGIN", ro.Plugin, "path of the plug-in")->required();
  run->add_option("--bars", ro.BarsPath, "CSV bar file")->required();
  run->add_option("--out", ro.OutDir, "output folder, replaced as a whole (created if missing)")->required();
  AddMarketOptions(run, &line->Market);
  AddBarReadOptions(run, &line->Bars);
  run->add_option("--param", ro.Params, "NAME=VALUE, by the plug-in's parameter names (repeatable)");
  run->add_option("--timeout", ro.Timeout,
                  "seconds the plug-in may take in one call (a Step) before the run is stopped, status 3 (0: no limit)")
      ->check(SecondsLimit(true))
      ->capture_default_str();
  run->add_option("--warmup", ro.Warmup,
                  "bars before --from stepped first, their orders not filled (as optimize's --warmup)")
      ->capture_default_str();
  run->add_flag("-q,--quiet", line->Quiet, "no progress line");
  run->add_flag("--no-report", line->NoReport, "no report.html");
  run->add_flag("--no-equity", line->NoEquity, "no equity.csv");
  run->add_flag("--excel", ro.Excel,
                "trades.csv and equity.csv begin with a UTF-8 byte-order mark, so that Excel reads the exit reasons");
  run->add_flag("--open", line->Open, "open report.html in the default browser when the run ends");
  AddColoursOption(run, &ro.Colours);
  AddLanguageOption(run, &line->Lang);
}

int RunBacktestCommand(RunCommandLine& line, std::ostream& out, std::ostream& err) {
  RunOptions& ro = line.Options;
  std::string invalid;
  if (!line.Market.Finish(&invalid)) {
    err << "fmlhost: " << invalid << "\n";
    return kExitBadInput;
  }
  ro.Host = line.Market.Host;
  ro.TimeZone = line.Market.TimeZone;
  ro.Extras = line.Market.Extras;
  ro.Sessions = line.Market.Sessions;
  ro.Outside = line.Market.Outside();
  ro.Period = line.Market.Period;
  ro.SymbolsPath = line.Market.Symbols;
  ro.ProductsPath = line.Market.Products;
  ro.Progress = !line.Quiet;
  // A product gives a tick as the option does.
  ro.TickGiven = !line.Market.TickFromData;
  ro.DigitsGiven = !line.Market.DigitsFromData;
  if (line.App->get_option("--tick")->count() == 0 && !line.Market.Product.empty())
    ro.TickSource = "--product " + line.Market.Product;
  if (!ValidateHostConfig(ro.Host, &invalid) || !line.Bars.Finish(&ro.Read, &invalid) ||
      !CheckOutputFolder(ro.OutDir, &invalid)) {
    err << "fmlhost: " << invalid << "\n";
    return kExitBadInput;
  }
  ro.Report = !line.NoReport;
  ro.Equity = !line.NoEquity;
  ro.Lang = ChosenLanguage(line.Lang);
  RunError error;
  if (RunBacktest(ro, out, &error)) {
    if (line.Open) OpenFinishedPage(ro.OutDir, "report.html", err);
    return kExitOk;
  }
  err << "fmlhost: " << error.Message << "\n";
  return ExitStatusOf(error.Kind);
}

}  // namespace fmlhost
