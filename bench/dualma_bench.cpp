// Cost per bar of the plug-in's Step, driven through its exports by a
// minimal host, against the contract floor: the replay of the host calls the
// run made (against a fresh minimal host, through the same function tables)
// plus the floor loop (the same trading work as one plain loop); and the
// history floor (only the stores of the history the runtime keeps, in its own
// storage, fresh each run) against the plug-in's own work. Also the plug-in's
// peak memory per bar. One line per size, tab-separated:
//   size  step_ns  replay_ns  floor_ns  own_ns  own/floor  step/contract
//   bytes_per_bar  agree  trades  crosses  calls_per_bar  history_ns
//   own-history_ns
// Times are the minimum over several runs. `--mem N` measures one size in
// this process (the driver runs it as a fresh child per size; Linux only);
// `--csv DIR` also writes the bars for other readers; `--profile N` runs the
// plug-in once over N bars and nothing else, for callgrind. Every timed run
// gets fresh memory (fresh_memory.h); `--warm` lets runs reuse freed memory.
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_bars.h"
#include "floor.h"
#include "fresh_memory.h"
#include "history_floor.h"
#include "host_call_log.h"
#include "min_host.h"
#include "plugin_library.h"

namespace {

constexpr std::uint64_t kSeed = 20240601;

using Clock = std::chrono::steady_clock;

#if !defined(_WIN32)
long ReadStatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

#endif

// Runs a whole formula life over `count` bars; returns the nanoseconds of the
// step loop alone. With a log, every host call is recorded on its way.
double RunPlugin(const fmlabi::PluginLibrary& lib, const std::vector<fmlabi::BarRecord>* bars,
                 bench::BarGenerator* gen, int count, std::vector<bench::Order>* orders,
                 bench::HostCallLog* log = nullptr, long* hwmBeforeKb = nullptr) {
  bench::ReturnFreedMemory();
  bench::Position position;
  bench::MinEnv env;
  bench::MinData data(position, bars, gen, count);
  bench::MinAccount account(position, data, orders);
  bench::HostCallLog unused;
  bench::LoggingEnv loggingEnv(env, log ? *log : unused);
  bench::LoggingData loggingData(data, log ? *log : unused);
  bench::LoggingAccount loggingAccount(account, log ? *log : unused);
  fmlabi::Formula f(lib.CreateFML());
  if (log) f.SetHosts(&loggingEnv, &loggingData, &loggingAccount);
  else f.SetHosts(&env, &data, &account);
#if !defined(_WIN32)
  if (hwmBeforeKb) *hwmBeforeKb = ReadStatusKb("VmHWM:");
#else
  (void)hwmBeforeKb;
#endif
  const auto t0 = Clock::now();
  for (int b = 0; b < count; ++b) {
    f.SetBarIndex(b);
    if (f.Step() != 0) {
      std::fprintf(stderr, "Step failed at bar %d\n", b);
      std::exit(2);
    }
  }
  const auto t1 = Clock::now();
  lib.FreeFML(f.get());
  return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// The replay of a recorded run against a fresh minimal host; returns the
// nanoseconds of the replay alone.
volatile double replaySink = 0.0;
double RunReplay(const bench::HostCallLog& log, const std::vector<fmlabi::BarRecord>& bars,
                 std::vector<bench::Order>* orders) {
  bench::ReturnFreedMemory();
  bench::Position position;
  bench::MinEnv env;
  bench::MinData data(position, &bars, nullptr, static_cast<int>(bars.size()));
  bench::MinAccount account(position, data, orders);
  const auto t0 = Clock::now();
  replaySink = replaySink + bench::ReplayHostCalls(log, &env, &data, &account);
  const auto t1 = Clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

volatile double floorSink = 0.0;
volatile double historySink = 0.0;

// The machine is shared: the least disturbed of several runs.
double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Enough repetitions that small sizes are not lost in timer noise.
int runsOverride = 0;
int RunsFor(int n) {
  if (runsOverride > 0) return runsOverride;
  return n <= 1000 ? 101 : n <= 10000 ? 21 : n <= 100000 ? 7 : 5;
}

#if !defined(_WIN32)
int MeasureMemory(const fmlabi::PluginLibrary& lib, int n) {
  bench::BarGenerator gen(kSeed);
  long before = 0;
  RunPlugin(lib, nullptr, &gen, n, nullptr, nullptr, &before);
  const long after = ReadStatusKb("VmHWM:");
  std::printf("%.1f\n", static_cast<double>(after - before) * 1024.0 / n);
  return 0;
}

double ChildMemory(const char* self, const char* plugin, int n) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string size = std::to_string(n);
    execl(self, self, "--plugin", plugin, "--mem", size.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[64] = {};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(buf);
}
#endif

void PrintOrder(const char* who, const bench::Order& o) {
  static const char* const kSides[4] = {"OpenLong", "OpenShort", "CloseLong", "CloseShort"};
  std::fprintf(stderr, "  %s: bar %d %s at %.17g\n", who, o.Bar, kSides[o.Side], o.Price);
}

// Both sides' orders, bar for bar; prints the first difference.
bool Agree(const std::vector<bench::Order>& plugin, const std::vector<bench::Order>& floor, int n) {
  const std::size_t common = std::min(plugin.size(), floor.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (plugin[i] == floor[i]) continue;
    std::fprintf(stderr, "DISAGREE at %d bars, order %zu:\n", n, i);
    PrintOrder("plug-in", plugin[i]);
    PrintOrder("floor  ", floor[i]);
    return false;
  }
  if (plugin.size() != floor.size()) {
    std::fprintf(stderr, "DISAGREE at %d bars: %zu orders from the plug-in, %zu from the floor\n", n,
                 plugin.size(), floor.size());
    if (plugin.size() > common) PrintOrder("plug-in", plugin[common]);
    if (floor.size() > common) PrintOrder("floor  ", floor[common]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string plugin, csvDir;
  std::vector<int> sizes = {1000, 10000, 100000, 1000000};
  int memSize = 0, profileSize = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin" && i + 1 < argc) plugin = argv[++i];
    else if (a == "--mem" && i + 1 < argc) memSize = std::atoi(argv[++i]);
    else if (a == "--profile" && i + 1 < argc) profileSize = std::atoi(argv[++i]);
    else if (a == "--csv" && i + 1 < argc) csvDir = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runsOverride = std::atoi(argv[++i]);
    else if (a == "--warm") bench::KeepFreedMemoryFromNowOn();
    else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s --plugin dualma.so [--sizes 1000,10000] [--csv DIR] [--runs R] [--warm] [--mem N] [--profile N]\n",
                   argv[0]);
      return 2;
    }
  }
  fmlabi::PluginLibrary lib;
  if (plugin.empty() || !lib.Load(plugin)) {
    std::fprintf(stderr, "cannot load plug-in '%s': %s\n", plugin.c_str(), lib.Error().c_str());
    return 2;
  }
#if !defined(_WIN32)
  if (memSize > 0) return MeasureMemory(lib, memSize);
#else
  if (memSize > 0) {
    std::fputs("--mem: Linux only\n", stderr);
    return 2;
  }
#endif
  if (profileSize > 0) {
    const auto bars = bench::MakeBars(profileSize, kSeed);
    RunPlugin(lib, &bars, nullptr, profileSize, nullptr);
    return 0;
  }

  bool allAgree = true;
  for (const int n : sizes) {
    const auto bars = bench::MakeBars(n, kSeed);
    if (!csvDir.empty()) {
      const std::string path = csvDir + "/bars_" + std::to_string(n) + ".csv";
      if (!bench::WriteCsv(path.c_str(), bars)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
      }
    }
    // Verification runs, outside the timed ones: the plug-in's orders against
    // the floor's, and the recorded calls replayed against a fresh host must
    // bring it the same orders.
    std::vector<bench::Order> pluginOrders, floorOrders, replayOrders;
    bench::HostCallLog log;
    RunPlugin(lib, &bars, nullptr, n, &pluginOrders, &log);
    RunReplay(log, bars, &replayOrders);
    bench::FloorBuffers buffers(static_cast<std::size_t>(n));
    bench::Floor floor;
    const bench::FloorResult checked = floor.Run(bars, buffers, &floorOrders);
    const bool agree = Agree(pluginOrders, floorOrders, n) && Agree(pluginOrders, replayOrders, n);
    allAgree = allAgree && agree;

    std::vector<double> closes;
    for (const fmlabi::BarRecord& bar : bars) closes.push_back(bar.Close);
    std::vector<double> stepNs, replayNs, floorNs, historyNs;
    for (int r = 0, runs = RunsFor(n); r < runs; ++r) {
      stepNs.push_back(RunPlugin(lib, &bars, nullptr, n, nullptr) / n);
      replayNs.push_back(RunReplay(log, bars, nullptr) / n);
      bench::ReturnFreedMemory();
      const auto t0 = Clock::now();
      floorSink = floorSink + floor.Run(bars, buffers, nullptr).Checksum;
      floorNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n);
      bench::ReturnFreedMemory();
      {
        bench::HistoryFloor history;
        const auto h0 = Clock::now();
        historySink = historySink + history.Run(closes);
        historyNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - h0).count() / n);
      }
    }
    const double step = Minimum(stepNs), replay = Minimum(replayNs), flo = Minimum(floorNs);
    const double own = step - replay, history = Minimum(historyNs);
#if !defined(_WIN32)
    const double bytes = ChildMemory("/proc/self/exe", plugin.c_str(), n);
#else
    const double bytes = -1;
#endif
    // The history floor stores a fixed set of series: say so when the
    // plug-in's memory per bar no longer matches it.
    if (n >= 1000000 && bytes > 0 && std::abs(bytes - bench::HistoryFloor::kBytesPerBar) > 4)
      std::fprintf(stderr, "note: the plug-in keeps %.1f bytes a bar, the history floor stores %d (bench/history_floor.h)\n",
                   bytes, bench::HistoryFloor::kBytesPerBar);
    std::printf("%d\t%.1f\t%.1f\t%.2f\t%.1f\t%.1f\t%.2f\t%.1f\t%s\t%zu\t%d\t%.1f\t%.1f\t%.1f\n", n, step, replay, flo,
                own, own / flo, step / (replay + flo), bytes, agree ? "AGREE" : "DISAGREE", pluginOrders.size(),
                checked.Crosses, static_cast<double>(log.Ops().size()) / n, history, own - history);
    std::fflush(stdout);
  }
  return allAgree ? 0 : 1;
}
