#include "probe_process.h"

#include <string>

namespace fmlhost::check {

int RunProbesInChild(const Plan& plan, int from, int to, std::uintptr_t channel) {
  PrepareChild();
  for (int i = from; i < to; ++i) {
    WriteToChannel(channel, "B " + std::to_string(i) + "\n");
    const ProbeResult r = RunProbe(plan, i);
    WriteToChannel(channel, (r.Pass ? "P " : "F ") + std::to_string(i) + (r.Pass ? "" : " " + r.Message) + "\n");
  }
  return 0;
}

bool ProbeChild::Start(const Plan& plan, int from, int to, std::string& error) {
  // On Windows the child reads these back in RunProbeChildIfRequested.
  const std::vector<std::string> args = {std::to_string(from),     std::to_string(to),
                                         plan.Fuzz ? "1" : "0",    std::to_string(plan.Seed),
                                         std::to_string(plan.FuzzRuns), plan.Plugin};
  return process_.Start(kProbeArgument, args,
                        [&](ChildChannels c) { return RunProbesInChild(plan, from, to, c.Out); }, error);
}

}  // namespace fmlhost::check
