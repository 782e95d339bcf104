// The checks themselves, as they run inside a probe's child process. Each
// probe talks to the plug-in only through exports, slots and offsets.
#pragma once

#include <cstdint>
#include <string>

namespace fmlhost::check {

struct Plan {
  std::string Plugin;
  bool Fuzz = false;
  std::uint32_t Seed = 0;
  int FuzzRuns = 0;
};

struct ProbeResult {
  bool Pass = true;
  std::string Message;  // why it failed
};

// Probes are numbered: the fixed checks first (index 0 is "exports", which
// every later one needs), then one per fuzz run.
int FixedProbeCount();
int ProbeCount(const Plan& plan);
std::string ProbeName(int index);  // "fuzz" for every fuzz run
bool IsFuzzProbe(int index);
int FuzzRunOf(int index);

// Runs one probe in this process. The plug-in is loaded by the first probe
// and stays loaded for the life of the process.
ProbeResult RunProbe(const Plan& plan, int index);

}  // namespace fmlhost::check
