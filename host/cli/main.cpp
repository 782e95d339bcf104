// fmlhost: the reference host. Loads a plug-in by path and speaks to it only
// through its exports, the formula object's prefix and slot numbers.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "bars_command.h"
#include "check_command.h"
#include "command_line_errors.h"
#include "completion_command.h"
#include "console_output.h"
#include "crash_guard.h"
#include "exit_status.h"
#include "info_command.h"
#include "products_command.h"
#include "optimize_options.h"
#include "output_folder.h"
#include "plugin_check.h"
#include "run_command.h"
#include "slurm_options.h"
#include "utf8_path.h"
#include "version_text.h"
#include "worker_pool.h"

namespace {

int Run(int argc, char** argv);

// Returning from main is the host's own exit, whatever phase a failure left
// behind: only an exit() while plug-in code runs is the plug-in's.
int Finished(int status) {
  fmlhost::SetHostPhase("exiting");
  return status;
}

}  // namespace

// No exception is caught here, on purpose: with no handler anywhere the
// runtime calls the crash guard's terminate handler at the throw, before any
// destructor runs, so that it still knows the phase (the plug-in's bar, or a
// host phase) and can tell a plug-in that threw from a failure of the host.
int main(int argc, char** argv) {
#if defined(_WIN32)
  // Every path inside is UTF-8 (utf8_path.h); the ANSI argv could not name
  // most files outside its code page.
  std::vector<std::string> args = fmlhost::Utf8Arguments();
  if (!args.empty()) {
    std::vector<char*> utf8Argv;
    for (std::string& a : args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    return Finished(Run(static_cast<int>(args.size()), utf8Argv.data()));
  }
#endif
  return Finished(Run(argc, argv));
}

namespace {

int Run(int argc, char** argv) {
  const int probe = fmlhost::RunProbeChildIfRequested(argc, argv);
  if (probe >= 0) return probe;
  const int worker = fmlhost::optimize::RunWorkerIfRequested(argc, argv);
  if (worker >= 0) return worker;
  fmlhost::InstallCrashGuard();
  fmlhost::SetFailureCleanup(fmlhost::RemoveUnfinishedOutputs);

  CLI::App app{"fmlhost: the reference host for formula plug-ins"};
  app.require_subcommand(1);
  // CLI11 takes /x for an option on Windows by default, and so an absolute
  // path as wine and MSYS users write it (/home/me/dualma.dll). Before the
  // subcommands are added: they copy the setting.
  app.allow_windows_style_options(false);
  app.set_version_flag(
      "--version",
      [] {
        std::string t = fmlhost::VersionText();
        t.pop_back();  // CLI11 ends the line
        return t;
      },
      "fmlhost's version, the plug-in interface's, the build");
  // For every command, so before them: they copy fallthrough, which lets
  // the option stand after the command's name too.
  std::string outputEncoding = "utf-8";
  app.add_option("--output-encoding", outputEncoding,
                 "text on standard output and error when they are files or pipes: utf-8 or gbk (a Windows "
                 "console is written as wide characters either way)")
      ->check(CLI::IsMember({"utf-8", "gbk"}));
  app.fallthrough();
  fmlhost::SetUpCommandLineMessages(&app);

  fmlhost::InfoCommandLine info;
  fmlhost::AddInfoCommand(&app, &info);
  fmlhost::CheckCommandLine check;
  fmlhost::AddCheckCommand(&app, &check);
  fmlhost::RunCommandLine run;
  fmlhost::AddRunCommand(&app, &run);
  fmlhost::OptimizeCommandLine optimize;
  fmlhost::AddOptimizeCommands(&app, &optimize);
  fmlhost::BarsCommandLine bars;
  fmlhost::AddBarsCommand(&app, &bars);
  fmlhost::ProductsCommandLine products;
  fmlhost::AddProductsCommand(&app, &products);

  fmlhost::SlurmCommandLine slurm;
  fmlhost::AddSlurmCommand(&app, &slurm);

  fmlhost::CompletionCommandLine completion;
  fmlhost::AddCompletionCommand(&app, &completion);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return fmlhost::ReportParseError(app, e, std::cout, std::cerr);
  }
  fmlhost::InstallConsoleOutput(outputEncoding == "gbk" ? fmlhost::OutputEncoding::Gbk
                                                        : fmlhost::OutputEncoding::Utf8);

  if (*completion.App) return fmlhost::RunCompletionCommand(completion, app, std::cout);
  if (*info.App) return fmlhost::RunInfoCommand(info, std::cout, std::cerr);
  if (*bars.App) return fmlhost::RunBarsCommand(bars, std::cout, std::cerr);
  if (*products.App) return fmlhost::RunProductsCommand(products, std::cout, std::cerr);
  if (const int status = fmlhost::RunChosenOptimizeCommand(optimize, std::cout, std::cerr); status >= 0)
    return status;
  if (const int status = fmlhost::RunChosenSlurmCommand(slurm, std::cout, std::cerr); status >= 0) return status;
  if (*check.App) return fmlhost::RunCheckCommand(check, std::cout);
  return fmlhost::RunBacktestCommand(run, std::cout, std::cerr);
}

}  // namespace
