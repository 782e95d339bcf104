#include "sweep_memory.h"

#include <cstdio>

namespace fmlhost::optimize {

std::uint64_t BytesPerCombination(const SweepSize& s) {
  return kCombinationBytes + kParameterBytes * s.Parameters + kFileBytes * s.Files + kPeriodBytes * s.Periods;
}

std::uint64_t SweepBytes(const SweepSize& s) {
  const std::uint64_t each = BytesPerCombination(s);
  // Saturated: a space of 10^15 combinations is past the cap, not wrapped.
  return s.Combinations > UINT64_MAX / each ? UINT64_MAX : s.Combinations * each;
}

bool CheckSweepMemory(const SweepSize& s, std::string* error) {
  const std::uint64_t bytes = SweepBytes(s), each = BytesPerCombination(s);
  if (bytes <= kSweepMemoryCap) return true;
  const auto mib = [](std::uint64_t b) { return static_cast<double>(b) / 1048576.0; };
  const unsigned long long fit = kSweepMemoryCap / each;
  // Shards that bring each one's part under the cap (the total over them).
  const unsigned long long shards = (bytes / kSweepMemoryCap + 1) * static_cast<unsigned long long>(s.Shards);
  char periods[80] = "";
  if (s.Periods)
    std::snprintf(periods, sizeof periods, " and %llu periods x 16 bytes of profits and returns",
                  static_cast<unsigned long long>(s.Periods));
  char b[700];
  int n = std::snprintf(b, sizeof b,
                        "the sweep would take about %.0f MiB for %llu combinations (%llu bytes each: results, "
                        "outputs%s), past the cap of %.0f MiB: ",
                        mib(bytes), static_cast<unsigned long long>(s.Combinations),
                        static_cast<unsigned long long>(each), periods, mib(kSweepMemoryCap));
  if (s.Genetic)
    n += std::snprintf(b + n, sizeof b - static_cast<std::size_t>(n),
                       "give a smaller --population or fewer --generations (at most %llu evaluations), or "
                       "split the islands over at least %llu shards (--shard I/%llu, or fmlhost slurm --shards %llu)",
                       fit, shards, shards, shards);
  else
    n += std::snprintf(b + n, sizeof b - static_cast<std::size_t>(n),
                       "give --method random --samples %llu (or fewer), or split it into at least %llu shards "
                       "(--shard I/%llu, or fmlhost slurm --shards %llu)",
                       fit, shards, shards, shards);
  if (kPeriodBytes * s.Periods * 3 > each)  // the profits a third of it or more
    std::snprintf(b + n, sizeof b - static_cast<std::size_t>(n), ", or keep fewer periods: --period-returns week or month");
  *error = b;
  return false;
}

}  // namespace fmlhost::optimize
