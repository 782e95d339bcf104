// fmlhost: the reference host. Loads a plug-in by path and speaks to it only
// through its exports, the formula object's prefix and slot numbers.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "backtest.h"
#include "crash_guard.h"
#include "plugin_session.h"

#if defined(FMLHOST_HAVE_CHECK)
#include "plugin_check.h"
#endif

namespace {

// Bad input exits 2, unwritable outputs 4; a crash inside the plug-in exits 3
// from the crash guard.
int ExitStatus(fmlhost::RunErrorKind kind) {
  switch (kind) {
    case fmlhost::RunErrorKind::BadInput: return 2;
    case fmlhost::RunErrorKind::Outputs: return 4;
  }
  return 2;
}

int Info(const std::string& path) {
  std::vector<fmlabi::BarRecord> none;
  fmlhost::SimHost host({}, &none);
  fmlhost::PluginSession plugin;
  std::string error;
  if (!plugin.Open(path, host.Env(), host.Data(), host.Account(), &error)) {
    std::cerr << "fmlhost: " << error << "\n";
    return 2;
  }
  std::printf("plug-in        %s\n", path.c_str());
  std::printf("Version        %d\n", plugin.Version);
  std::printf("LibVersion     %d\n", plugin.LibVersion);
  std::printf("description    %s\n", plugin.Description.c_str());
  std::printf("formula flag   %d\n", plugin.FormulaFlag);
  std::printf("parameters     %zu\n", plugin.Params.size());
  if (!plugin.Params.empty()) {
    std::size_t w = 4;
    for (const auto& p : plugin.Params) w = std::max(w, p.Name.size());
    std::printf("  %-2s  %-6s %-*s %-8s %-8s %s\n", "#", "type", static_cast<int>(w), "name", "default", "value",
                "label");
    for (std::size_t i = 0; i < plugin.Params.size(); ++i) {
      const auto& p = plugin.Params[i];
      char value[32] = "-";
      if (p.Value) std::snprintf(value, sizeof value, "%g", *p.Value);
      std::printf("  %-2zu  %-6s %-*s %-8s %-8s %s\n", i, p.Type.c_str(), static_cast<int>(w), p.Name.c_str(),
                  p.Default.c_str(), value, p.Label.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(FMLHOST_HAVE_CHECK)
  const int probe = fmlhost::RunProbeChildIfRequested(argc, argv);
  if (probe >= 0) return probe;
#endif
  fmlhost::InstallCrashGuard();

  CLI::App app{"fmlhost: the reference host for formula plug-ins"};
  app.require_subcommand(1);

  std::string infoPlugin;
  auto* info = app.add_subcommand("info", "Show a plug-in's versions, parameters and description");
  info->add_option("PLUGIN", infoPlugin, "path of the plug-in (.so / .dll)")->required();

  std::string checkPlugin;
  std::uint32_t seed = 0;
  auto* check = app.add_subcommand("check", "Check a plug-in against the host contract");
  check->add_option("PLUGIN", checkPlugin, "path of the plug-in")->required();
  auto* seedOpt = check->add_option("--seed", seed, "also step fresh objects over random bars and parameters");

  fmlhost::RunOptions ro;
  std::string fill = "net";
  auto* run = app.add_subcommand("run", "Backtest: replay a bar file through a plug-in");
  run->add_option("PLUGIN", ro.Plugin, "path of the plug-in")->required();
  run->add_option("--bars", ro.BarsPath, "CSV bar file")->required();
  run->add_option("--out", ro.OutDir, "output folder (created if missing)")->required();
  run->add_option("--symbol", ro.Host.Symbol, "the symbol's name (default: the bar file's name)");
  run->add_option("--tick", ro.Host.Tick, "minimum price move")->capture_default_str();
  run->add_option("--digits", ro.Host.Digits, "decimal digits of prices")->capture_default_str();
  run->add_option("--multiplier", ro.Host.Multiplier, "money per price unit and lot")->capture_default_str();
  run->add_option("--commission", ro.Host.Commission, "money per lot and fill")->capture_default_str();
  run->add_option("--commission-pct", ro.Host.CommissionPct, "percent of the traded value per fill")
      ->capture_default_str();
  run->add_option("--slippage", ro.Host.SlippageTicks, "ticks against every order's fill")->capture_default_str();
  std::string fillPrice = "bar";
  run->add_option("--fill-price", fillPrice,
                  "bar: a price the bar did not trade fills at the bar's open; sent: at the price sent")
      ->check(CLI::IsMember({"bar", "sent"}))
      ->capture_default_str();
  run->add_option("--capital", ro.Host.Capital, "starting capital, for daily returns")->capture_default_str();
  run->add_option("--limit-pct", ro.Host.LimitPct, "limit prices, percent around the previous close")
      ->capture_default_str();
  run->add_option("--param", ro.Params, "NAME=VALUE, by the plug-in's parameter names (repeatable)");
  run->add_option("--run-mode", ro.Host.RunMode, "what GetRunMode answers")->capture_default_str();
  run->add_option("--fill", fill, "net: an open first closes the opposite side; hedged: both sides are held")
      ->check(CLI::IsMember({"net", "hedged"}))
      ->capture_default_str();
  run->add_option("--tz", ro.TimeZone,
                  "zone of the file's times and of the plug-in's local time (on Windows POSIX style only, e.g. "
                  "CST-8)");
  run->add_option("--extra", ro.Extras, "SYMBOL=FILE: history of another symbol (repeatable)");
  bool quiet = false, noReport = false, noEquity = false;
  run->add_flag("--quiet", quiet, "no progress line");
  run->add_flag("--no-report", noReport, "no report.html");
  run->add_flag("--no-equity", noEquity, "no equity.csv");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (*info) return Info(infoPlugin);
  if (*check) {
#if defined(FMLHOST_HAVE_CHECK)
    fmlhost::CheckOptions co;
    co.Plugin = checkPlugin;
    co.Fuzz = seedOpt->count() > 0;
    co.Seed = seed;
    return fmlhost::RunPluginCheck(co, std::cout);
#else
    (void)seedOpt;
    std::cerr << "fmlhost: check is not built into this fmlhost\n";
    return 2;
#endif
  }
  ro.Host.Hedged = fill == "hedged";
  ro.Progress = !quiet;
  ro.Report = !noReport;
  ro.Equity = !noEquity;
  ro.Host.Fill = fillPrice == "sent" ? fmlhost::FillPrice::Sent : fmlhost::FillPrice::Bar;
  fmlhost::RunError error;
  if (fmlhost::RunBacktest(ro, std::cout, &error)) return 0;
  std::cerr << "fmlhost: " << error.Message << "\n";
  return ExitStatus(error.Kind);
}
