// `fmlhost merge`: the shard results of one sweep joined into the outputs a
// single run of the whole sweep writes, after checking that they are all
// there, each once, and all of the same sweep.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "language.h"

namespace fmlhost::optimize {

struct MergeOptions {
  std::vector<std::string> Dirs;  // shard output folders
  std::string Out;
  Language Lang = Language::En;  // optimize.html's first language
};

// Returns the process exit status.
int RunMerge(const MergeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace fmlhost::optimize
