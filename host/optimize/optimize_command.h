// `fmlhost optimize` and `fmlhost merge`: their options and what they do.
#pragma once

#include <ostream>

namespace CLI {
class App;
}

namespace fmlhost::optimize {

struct CommandState;

class OptimizeCommands {
 public:
  OptimizeCommands();
  ~OptimizeCommands();
  // Adds both subcommands to `app`.
  void Add(CLI::App* app);
  // After parsing: the exit status of the chosen one, -1 when neither was.
  int Run(std::ostream& out, std::ostream& err);

 private:
  CommandState* s_;
};

}  // namespace fmlhost::optimize
