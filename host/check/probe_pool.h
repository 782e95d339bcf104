// The probes' child processes side by side: started from the calling thread
// only (a fork beside running threads can hang on a lock another thread
// held, as it did under the sanitizers), at most `Jobs` at once, and each
// result kept at its probe's index whatever order the children end in.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "probes.h"

namespace fmlhost::check {

struct PoolOptions {
  int TimeoutMs = 10000;  // a probe still running this long after its start fails as hung
  int Jobs = 1;           // children at once
  // A child for each probe (Linux, where a fork is cheap); else a child for
  // each run of at least ProbesPerChild consecutive probes (at most Jobs
  // runs), as a Windows process start costs most of a second under wine,
  // and a fresh child for the rest of a run after a probe that took its
  // child down.
  bool ChildPerProbe = true;
  int ProbesPerChild = 16;
};

using ProbeResults = std::vector<std::optional<ProbeResult>>;

// Runs every probe of `plan`. Probe 0 (exports) runs first: the others start
// once it passed, and none starts after it failed (their results stay
// empty). `onResult` is called on this thread after each result comes in.
ProbeResults RunProbes(const Plan& plan, const PoolOptions& options,
                       const std::function<void(const ProbeResults&)>& onResult);

}  // namespace fmlhost::check
