#include "plugin_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "probe_pool.h"
#include "probe_process.h"
#include "probes.h"

namespace fmlhost {

namespace {

using check::ProbeResult;

// Fork is cheap: one child per probe. A Windows process start costs far
// more (most of a second under wine), so there each child runs a share of
// the probes in order, 16 or more: the fixed checks pass in one child, and
// the fuzz runs of a --seed share a few.
#if defined(_WIN32)
constexpr bool kChildPerProbe = false;
#else
constexpr bool kChildPerProbe = true;
#endif

}  // namespace

int RunPluginCheck(const CheckOptions& options, std::ostream& out) {
  check::Plan plan;
  plan.Plugin = options.Plugin;
  plan.Fuzz = options.Fuzz;
  plan.Seed = options.Seed;
  plan.FuzzRuns = options.FuzzRuns > 0 ? options.FuzzRuns : 0;
  const int timeoutMs = options.ProbeTimeoutMs > 0 ? options.ProbeTimeoutMs : 10000;
  const int fixed = check::FixedProbeCount();

  int checks = 0, failed = 0, printed = 0;
  auto report = [&](const std::string& name, const ProbeResult& r) {
    ++checks;
    if (!r.Pass) ++failed;
    out << (r.Pass ? "PASS " : "FAIL ") << name << (r.Message.empty() ? "" : ": " + r.Message) << '\n';
    out.flush();
  };

  // The fixed checks printed in their order as the probes side by side
  // finish, each as soon as those before it have.
  check::PoolOptions pool;
  pool.TimeoutMs = timeoutMs;
  pool.Jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  pool.ChildPerProbe = kChildPerProbe;
  const check::ProbeResults results = check::RunProbes(plan, pool, [&](const check::ProbeResults& got) {
    for (; printed < fixed && got[static_cast<std::size_t>(printed)]; ++printed) {
      report(check::ProbeName(printed), *got[static_cast<std::size_t>(printed)]);
      if (printed == 0 && !got[0]->Pass) {
        printed = fixed;  // nothing else can be called
        break;
      }
    }
  });
  const bool loaded = results[0] && results[0]->Pass;
  if (!loaded) {
    for (int i = 1; i < fixed; ++i) out << "SKIP " << check::ProbeName(i) << ": needs the plug-in and its six exports\n";
    if (plan.Fuzz) out << "SKIP fuzz: needs the plug-in and its six exports\n";
  } else if (plan.Fuzz) {
    bool allPassed = true;
    for (int run = 0; run < plan.FuzzRuns; ++run) {
      const ProbeResult r =
          results[static_cast<std::size_t>(fixed + run)].value_or(ProbeResult{false, "the probe did not run"});
      if (r.Pass) continue;
      allPassed = false;
      const std::uint32_t seed = check::FuzzRunSeed(plan.Seed, run);
      report("fuzz", ProbeResult{false, "run " + std::to_string(run) + " (seed " + std::to_string(seed) + ") " +
                                            r.Message + "; reproduce with --seed " + std::to_string(seed)});
    }
    if (allPassed)
      report("fuzz", ProbeResult{true, std::to_string(plan.FuzzRuns) + " runs from seed " + std::to_string(plan.Seed)});
  }
  if (failed)
    out << "verdict: FAIL (" << failed << " of " << checks << " checks failed)\n";
  else
    out << "verdict: PASS (" << checks << " checks)\n";
  out.flush();
  return failed ? 1 : 0;
}

int RunProbeChildIfRequested(int argc, char** argv) {
  // __fmlcheck_probe <in> <out> <from> <to> <fuzz> <seed> <runs> <plugin>
  ChildChannels channels;
  if (argc < 10 || !ChildChannelsFromArguments(argc, argv, check::kProbeArgument, &channels)) return -1;
  check::Plan plan;
  const auto channel = channels.Out;
  const int from = std::atoi(argv[4]);
  const int to = std::atoi(argv[5]);
  plan.Fuzz = std::strcmp(argv[6], "1") == 0;
  plan.Seed = static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 10));
  plan.FuzzRuns = std::atoi(argv[8]);
  plan.Plugin = argv[9];
  const int total = check::ProbeCount(plan);
  return check::RunProbesInChild(plan, from < 0 ? 0 : from, to > total ? total : to, channel);
}

}  // namespace fmlhost
