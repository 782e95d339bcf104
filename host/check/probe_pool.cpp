#include "probe_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "probe_process.h"

namespace fmlhost::check {
namespace {

using Clock = std::chrono::steady_clock;

// A process start can take seconds on a loaded machine (or under wine); it
// does not count against the first probe.
constexpr int kStartupAllowanceMs = 30000;

struct Event {
  char Kind = 0;
  int Index = -1;
  std::string Message;
};

bool ParseEvent(const std::string& line, Event& e) {
  if (line.size() < 3 || line[1] != ' ') return false;
  e.Kind = line[0];
  char* end = nullptr;
  e.Index = static_cast<int>(std::strtol(line.c_str() + 2, &end, 10));
  if (end == line.c_str() + 2) return false;
  e.Message = *end == ' ' ? std::string(end + 1) : std::string();
  return e.Kind == 'B' || e.Kind == 'P' || e.Kind == 'F';
}

std::string Seconds(int ms) {
  char text[32];
  if (ms % 1000) std::snprintf(text, sizeof text, "%d.%d s", ms / 1000, ms % 1000 / 100);
  else std::snprintf(text, sizeof text, "%d s", ms / 1000);
  return text;
}

struct Range {
  int From, To;
};

// One child running probes [Next, To) in order.
struct Lane {
  ProbeChild Child;
  int Next = 0, To = 0;
  int Current = -1;  // started, no result yet
  Clock::time_point Deadline;
};

}  // namespace

ProbeResults RunProbes(const Plan& plan, const PoolOptions& o,
                       const std::function<void(const ProbeResults&)>& onResult) {
  const int total = ProbeCount(plan);
  ProbeResults results(static_cast<std::size_t>(total));
  if (total == 0) return results;
  const int jobs = std::max(o.Jobs, 1);
  std::deque<Range> waiting;
  if (o.ChildPerProbe) {
    for (int i = 0; i < total; ++i) waiting.push_back({i, i + 1});
  } else {
    const int runs = std::clamp(total / std::max(o.ProbesPerChild, 1), 1, jobs);
    for (int k = 0; k < runs; ++k) waiting.push_back({k * total / runs, (k + 1) * total / runs});
  }
  std::vector<std::unique_ptr<Lane>> lanes;

  auto set = [&](int index, ProbeResult r) {
    results[static_cast<std::size_t>(index)] = std::move(r);
    onResult(results);
  };
  // Past probe 0 only once it passed.
  auto mayStart = [&](const Range& r) { return r.From == 0 || (results[0] && results[0]->Pass); };
  auto start = [&](Range r) {
    auto lane = std::make_unique<Lane>();
    lane->Next = r.From;
    lane->To = r.To;
    std::string error;
    if (!lane->Child.Start(plan, r.From, r.To, error)) {
      set(r.From, ProbeResult{false, "cannot start the probe's child process: " + error});
      if (r.From + 1 < r.To) waiting.push_front({r.From + 1, r.To});
      return;
    }
    lane->Deadline = Clock::now() + std::chrono::milliseconds(o.TimeoutMs + kStartupAllowanceMs);
    lanes.push_back(std::move(lane));
  };
  // The child's output ended or it was stopped: the probe it was in (or the
  // one it never began) fails with how it ended, and a fresh child takes
  // the rest of its run.
  auto finish = [&](Lane& l, bool timedOut) {
    std::string how = l.Child.Wait();
    if (timedOut) how = "timed out after " + Seconds(o.TimeoutMs);
    if (l.Current < 0 && l.Next < l.To) l.Current = l.Next;
    if (l.Current >= 0) {
      l.Next = l.Current + 1;
      set(l.Current, ProbeResult{false, how.empty() ? "the probe's child ended without a result" : how});
    }
    if (l.Next < l.To) waiting.push_front({l.Next, l.To});
  };

  std::string line;
  for (;;) {
    if (results[0] && !results[0]->Pass) waiting.clear();  // nothing else can be called
    while (static_cast<int>(lanes.size()) < jobs && !waiting.empty() && mayStart(waiting.front())) {
      const Range r = waiting.front();
      waiting.pop_front();
      start(r);
    }
    if (lanes.empty()) {
      if (waiting.empty() || !mayStart(waiting.front())) break;
      continue;
    }
    Clock::time_point nearest = lanes.front()->Deadline;
    for (const auto& l : lanes) nearest = std::min(nearest, l->Deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
    std::vector<ChildProcess*> children;
    for (const auto& l : lanes) children.push_back(&l->Child.Process());
    ChildProcess::WaitAny(children, static_cast<int>(std::clamp<long long>(left + 1, 0, 1000)));

    for (auto it = lanes.begin(); it != lanes.end();) {
      Lane& l = **it;
      bool ended = false;
      while (l.Child.Process().Ready()) {
        if (l.Child.NextLine(line, 0) == ProbeChild::Read::End) {
          ended = true;
          break;
        }
        Event e;
        if (!ParseEvent(line, e) || e.Index < l.Next || e.Index >= l.To) continue;
        l.Deadline = Clock::now() + std::chrono::milliseconds(o.TimeoutMs);
        if (e.Kind == 'B') {
          l.Current = e.Index;
        } else {
          l.Current = -1;
          l.Next = e.Index + 1;
          set(e.Index, ProbeResult{e.Kind == 'P', e.Message});
        }
      }
      const bool late = !ended && Clock::now() >= l.Deadline;
      if (late) l.Child.Kill();
      if (ended || late) {
        finish(l, late);
        it = lanes.erase(it);
      } else {
        ++it;
      }
    }
  }
  return results;
}

}  // namespace fmlhost::check
