// The `fmlhost run` command that replays one combination of a sweep, as
// best.json gives it: the words themselves (to run without a shell) and one
// line for the platform's shell, a POSIX shell on Linux and PowerShell on
// Windows. It names this fmlhost, the plug-in and every file by absolute
// paths, so that it runs as printed from any folder; it writes into
// `best-run` in the folder it is run from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sweep.h"

namespace fmlhost::optimize {

// A file as the sweep records it: absolute and normal, so that a shard, a
// merge and a reproduced run elsewhere open the same file.
std::string AbsoluteFile(const std::string& path);

// fmlhost, "run", the plug-in, --bars FILE, --out best-run, the market
// options and one --param NAME=VALUE per parameter.
std::vector<std::string> RunArguments(const SweepInputs& in, std::uint64_t id, std::size_t file);

// One line for a POSIX shell: each word single-quoted unless plain.
std::string PosixCommandLine(const std::vector<std::string>& words);
// One line for PowerShell: the call operator and the program, then each word
// single-quoted (a quote doubled) unless plain. Windows PowerShell 5.1 drops
// an empty word and mangles a double quote inside one on the way to a
// program; no word of a run's command is empty or holds one.
std::string PowerShellCommandLine(const std::vector<std::string>& words);
// The platform's line.
std::string CommandLine(const std::vector<std::string>& words);

}  // namespace fmlhost::optimize
