// Cost per bar of the plug-in's Step, driven through its exports by a
// minimal host, against the floor (the same work as one plain loop), and the
// plug-in's peak memory per bar. One line per size, tab-separated:
//   size  step_ns  floor_ns  ratio  bytes_per_bar  agree  trades  crosses
// `--mem N` measures one size in this process (the driver runs it as a
// fresh child per size); `--csv DIR` also writes the bars for other readers.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_bars.h"
#include "floor.h"
#include "min_host.h"
#include "plugin_library.h"

namespace {

constexpr std::uint64_t kSeed = 20240601;

using Clock = std::chrono::steady_clock;

long ReadStatusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

// Runs a whole formula life over `count` bars; returns the nanoseconds of the
// step loop alone.
double RunPlugin(const fmlabi::PluginLibrary& lib, const std::vector<fmlabi::BarRecord>* bars,
                 bench::BarGenerator* gen, int count, std::vector<bench::Order>* orders,
                 long* hwmBeforeKb = nullptr) {
  bench::Position position;
  bench::MinEnv env;
  bench::MinData data(position, bars, gen, count);
  bench::MinAccount account(position, data, orders);
  fmlabi::Formula f(lib.CreateFML());
  f.SetHosts(&env, &data, &account);
  if (hwmBeforeKb) *hwmBeforeKb = ReadStatusKb("VmHWM:");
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Enough repetitions that small sizes are not lost in timer noise.
int runsOverride = 0;
int RunsFor(int n) {
  if (runsOverride > 0) return runsOverride;
  return n <= 1000 ? 101 : n <= 10000 ? 21 : n <= 100000 ? 7 : 5;
}

int MeasureMemory(const fmlabi::PluginLibrary& lib, int n) {
  bench::BarGenerator gen(kSeed);
  long before = 0;
  RunPlugin(lib, nullptr, &gen, n, nullptr, &before);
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
  int memSize = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin" && i + 1 < argc) plugin = argv[++i];
    else if (a == "--mem" && i + 1 < argc) memSize = std::atoi(argv[++i]);
    else if (a == "--csv" && i + 1 < argc) csvDir = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runsOverride = std::atoi(argv[++i]);
    else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
      }
    } else {
      std::fprintf(stderr, "usage: %s --plugin dualma.so [--sizes 1000,10000] [--csv DIR] [--runs R] [--mem N]\n", argv[0]);
      return 2;
    }
  }
  fmlabi::PluginLibrary lib;
  if (plugin.empty() || !lib.Load(plugin)) {
    std::fprintf(stderr, "cannot load plug-in '%s': %s\n", plugin.c_str(), lib.Error().c_str());
    return 2;
  }
  if (memSize > 0) return MeasureMemory(lib, memSize);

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
    // Verification run, outside the timed ones.
    std::vector<bench::Order> pluginOrders, floorOrders;
    RunPlugin(lib, &bars, nullptr, n, &pluginOrders);
    bench::FloorBuffers buffers(static_cast<std::size_t>(n));
    bench::Floor floor;
    const bench::FloorResult checked = floor.Run(bars, buffers, &floorOrders);
    const bool agree = Agree(pluginOrders, floorOrders, n);
    allAgree = allAgree && agree;

    std::vector<double> stepNs, floorNs;
    double checksum = 0.0;
    for (int r = 0, runs = RunsFor(n); r < runs; ++r) {
      stepNs.push_back(RunPlugin(lib, &bars, nullptr, n, nullptr) / n);
      const auto t0 = Clock::now();
      checksum += floor.Run(bars, buffers, nullptr).Checksum;
      floorNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n);
    }
    const double step = Median(stepNs), flo = Median(floorNs);
    const double bytes = ChildMemory("/proc/self/exe", plugin.c_str(), n);
    std::printf("%d\t%.1f\t%.2f\t%.1f\t%.1f\t%s\t%zu\t%d\n", n, step, flo, step / flo, bytes,
                agree ? "AGREE" : "DISAGREE", pluginOrders.size(), checked.Crosses);
    std::fflush(stdout);
    if (checksum == 0.12345) std::fputs("", stderr);  // the floor's result is used
  }
  return allAgree ? 0 : 1;
}
