// The options of `fmlhost optimize` and `fmlhost merge`.
#pragma once

#include <ostream>

#include "merge.h"
#include "optimize_command.h"

namespace CLI {
class App;
}

namespace fmlhost {

struct OptimizeCommandLine {
  CLI::App* OptimizeApp = nullptr;
  CLI::App* MergeApp = nullptr;
  optimize::OptimizeOptions Optimize;
  optimize::MergeOptions Merge;
  bool Open = false;  // optimize --open
  std::string Lang;   // optimize and merge --lang as given
};

// Every option of `fmlhost optimize` but its plug-in, bound to `o`: the one
// set that optimize parses and that `fmlhost slurm` reads a sweep's options
// with. --bars and --out are not required here: optimize requires them.
void AddOptimizeOptions(CLI::App* app, optimize::OptimizeOptions* o);
// Adds both subcommands to `app`, their options landing in `line`.
void AddOptimizeCommands(CLI::App* app, OptimizeCommandLine* line);
// After parsing: the exit status of the chosen one, -1 when neither was.
int RunChosenOptimizeCommand(const OptimizeCommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace fmlhost
