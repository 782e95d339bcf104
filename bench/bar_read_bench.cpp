// The bar reader's throughput, parsing only: the file is read into memory
// once, then parsed several times; prints the fastest parse (the machine is
// shared) as "bytes<TAB>bars<TAB>MB/s<TAB>bars/s".
// Usage: bar_read_bench FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bar_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bar_read_bench FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "bar_read_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  std::string error;
  if (!fmlhost::SetProcessTimeZone("CST-8", &error)) return 2;
  std::vector<double> seconds;
  std::size_t bars = 0;
  for (int r = 0; r < runs; ++r) {
    fmlhost::LocalClock clock;
    fmlhost::BarFile f;
    const auto t0 = std::chrono::steady_clock::now();
    if (!fmlhost::ParseBars(argv[1], text.data(), text.size(), clock, &f, &error)) {
      std::fprintf(stderr, "bar_read_bench: %s\n", error.c_str());
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    bars = f.Bars.size();
  }
  const double s = *std::min_element(seconds.begin(), seconds.end());
  std::printf("%zu\t%zu\t%.1f\t%.0f\n", text.size(), bars, text.size() / s / 1e6, bars / s);
  return 0;
}
