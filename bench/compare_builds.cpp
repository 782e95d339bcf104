// Step of two or more builds of the plug-in, loaded into one process and run
// in turn on the same bars by the minimal host, many times over: on a shared
// machine both see the same disturbance, so the difference of their minima
// is trustworthy where separate runs of the bench are not.
//   dualma_compare [--fresh] BARS ROUNDS a/dualma.so b/dualma.so ...
// Prints per build: minimum, 10th percentile and median ns/bar. With
// --fresh every run gets fresh memory (fresh_memory.h), to compare what the
// builds pay for new pages; without it runs reuse what the C library kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_bars.h"
#include "fresh_memory.h"
#include "min_host.h"
#include "plugin_library.h"

namespace {

double StepNs(const fmlabi::PluginLibrary& lib, const std::vector<fmlabi::BarRecord>& bars) {
  bench::ReturnFreedMemory();
  bench::Position position;
  bench::MinEnv env;
  bench::MinData data(position, &bars, nullptr, static_cast<int>(bars.size()));
  bench::MinAccount account(position, data, nullptr);
  fmlabi::Formula f(lib.CreateFML());
  f.SetHosts(&env, &data, &account);
  const auto t0 = std::chrono::steady_clock::now();
  for (int b = 0; b < static_cast<int>(bars.size()); ++b) {
    f.SetBarIndex(b);
    f.Step();
  }
  const auto t1 = std::chrono::steady_clock::now();
  lib.FreeFML(f.get());
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(bars.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* const program = argv[0];
  const bool fresh = argc > 1 && std::string(argv[1]) == "--fresh";
  if (fresh) {
    --argc;
    ++argv;
  } else {
    bench::KeepFreedMemoryFromNowOn();
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--fresh] BARS ROUNDS PLUGIN...\n", program);
    return 2;
  }
  const int n = std::atoi(argv[1]), rounds = std::atoi(argv[2]);
  if (n <= 0 || rounds <= 0) {
    std::fprintf(stderr, "BARS and ROUNDS must be positive\n");
    return 2;
  }
  // Each build is its own library: the loader keeps their symbols apart.
  std::vector<fmlabi::PluginLibrary> libs(static_cast<std::size_t>(argc - 3));
  for (std::size_t i = 0; i < libs.size(); ++i) {
    if (!libs[i].Load(argv[i + 3])) {
      std::fprintf(stderr, "cannot load %s: %s\n", argv[i + 3], libs[i].Error().c_str());
      return 2;
    }
  }
  const auto bars = bench::MakeBars(n, 20240601);
  std::vector<std::vector<double>> ns(libs.size());
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < libs.size(); ++i) ns[i].push_back(StepNs(libs[i], bars));
  for (std::size_t i = 0; i < libs.size(); ++i) {
    std::vector<double>& v = ns[i];
    std::sort(v.begin(), v.end());
    std::printf("%s\tmin %.1f\tp10 %.1f\tmedian %.1f\n", argv[i + 3], v.front(), v[v.size() / 10], v[v.size() / 2]);
  }
  return 0;
}
