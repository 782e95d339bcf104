// The history floor: the least that keeping the runtime's history can cost.
// A formula of this plug-in keeps 27 double series (the 15 bar series, the
// two averages and 10 call-site series of the series functions) and 2 int
// series, one element each a bar: 224 bytes a bar. Here they are written one
// element a bar and nothing else is done, through the series storage itself,
// so that the blocks, their sizes and the allocator are the plug-in's own. Each run starts from fresh storage, as a new
// formula object does, so the first touch of its memory is part of the cost.
#pragma once

#include <vector>

#include "series_storage.h"

namespace bench {

constexpr int kHistoryDoubleSeries = 27;
constexpr int kHistoryIntSeries = 2;

// Writes `count` bars of history with values from `closes`; returns a
// checksum of the stored values for the caller's volatile sink.
inline double RunHistoryFloor(const std::vector<double>& closes) {
  std::vector<SeriesStorage<double>> doubles(kHistoryDoubleSeries, SeriesStorage<double>(0.0));
  std::vector<SeriesStorage<int>> ints(kHistoryIntSeries, SeriesStorage<int>(0));
  const int n = static_cast<int>(closes.size());
  for (int b = 0; b < n; ++b) {
    const double v = closes[static_cast<std::size_t>(b)];
    for (SeriesStorage<double>& s : doubles) s.SlotForWrite(b) = v;
    for (SeriesStorage<int>& s : ints) s.SlotForWrite(b) = b;
  }
  double sum = 0.0;
  for (SeriesStorage<double>& s : doubles) sum += s[n / 2] + s[n - 1];
  for (SeriesStorage<int>& s : ints) sum += s[n / 2] + s[n - 1];
  return sum;
}

}  // namespace bench
