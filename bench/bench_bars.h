// Deterministic minute bars for the benchmarks: a mean-reverting random walk
// on a 0.2 price grid, so that the moving averages cross often and the stop
// rules fire. The same seed gives the same bars on every run and machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "plugin_abi.h"
#include "splitmix64.h"

namespace bench {

inline constexpr double kTick = 0.2;

class BarGenerator {
 public:
  explicit BarGenerator(std::uint64_t seed) : bits_(seed) {}

  void Next(fmlabi::BarRecord& r) {
    const std::int64_t open = closeTicks_ + static_cast<std::int64_t>(Uniform() * 5.0) - 2;
    // Sum of three uniforms: roughly normal, about 10 ticks of spread per bar.
    std::int64_t change = static_cast<std::int64_t>((Uniform() + Uniform() + Uniform() - 1.5) * 20.0);
    change += (kCentre - open) / 2000;  // keeps a long walk away from zero
    const std::int64_t close = open + change;
    const std::int64_t high = (open > close ? open : close) + static_cast<std::int64_t>(Uniform() * 8.0);
    const std::int64_t low = (open < close ? open : close) - static_cast<std::int64_t>(Uniform() * 8.0);
    closeTicks_ = close;
    r = fmlabi::BarRecord{};
    r.BarTime = time_;
    r.Open = static_cast<float>(static_cast<double>(open) * kTick);
    r.High = static_cast<float>(static_cast<double>(high) * kTick);
    r.Low = static_cast<float>(static_cast<double>(low) * kTick);
    r.Close = static_cast<float>(static_cast<double>(close) * kTick);
    r.Volume = static_cast<std::int32_t>(1 + NextBits() % 1000);
    r.OpenInterest = static_cast<std::int32_t>(20000 + NextBits() % 500);
    r.ExtraValue = 0;
    time_ += 60;
  }

 private:
  static constexpr std::int64_t kCentre = 15000;  // 3000.0
  std::uint64_t NextBits() { return bits_.Next(); }
  double Uniform() { return static_cast<double>(NextBits() >> 11) * (1.0 / 9007199254740992.0); }

  fmlabi::SplitMix64 bits_;
  std::int64_t closeTicks_ = kCentre;
  std::int64_t time_ = 1577928600;  // 2020-01-02 01:30:00 UTC
};

inline std::vector<fmlabi::BarRecord> MakeBars(int n, std::uint64_t seed) {
  std::vector<fmlabi::BarRecord> bars(static_cast<std::size_t>(n));
  BarGenerator gen(seed);
  for (auto& b : bars) gen.Next(b);
  return bars;
}

// Prices as the exact doubles of their floats, so a reader sees the values
// the plug-in sees.
inline bool WriteCsv(const char* path, const std::vector<fmlabi::BarRecord>& bars) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fputs("time,open,high,low,close,volume\n", f);
  for (const auto& b : bars)
    std::fprintf(f, "%lld,%.17g,%.17g,%.17g,%.17g,%d\n", static_cast<long long>(b.BarTime),
                 static_cast<double>(b.Open), static_cast<double>(b.High), static_cast<double>(b.Low),
                 static_cast<double>(b.Close), b.Volume);
  return std::fclose(f) == 0;
}

}  // namespace bench
