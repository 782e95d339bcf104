// The memory a sweep takes, counted before it starts: a 32-bit process has
// 2 GB (Windows) to 4 GB (Linux) of address space, and a sweep that runs out
// of it after hours has lost them. One cap, with a refusal that says what
// fits.
#pragma once

#include <cstdint>
#include <string>

namespace fmlhost::optimize {

// The most a sweep may take for what it keeps of its combinations and
// writes of them: 1 GiB of a 32-bit process's 2 to 4.
inline constexpr std::uint64_t kSweepMemoryCap = std::uint64_t{1} << 30;

// What each combination a sweep keeps costs at its peak, as measured
// (docs/performance.md, "Sweep memory"): its row and the ranked copy, its
// line of results.csv, its entry in the page's data and the page's text,
// more for each parameter and each bar file, and for each period of every
// file its profit in cents and its return as a double (which the winner
// checks read at the end). The trades' profits the Monte Carlo keeps are
// counted as they come in, against what is left (KeptTradeBytes).
inline constexpr std::uint64_t kCombinationBytes = 1900;
inline constexpr std::uint64_t kParameterBytes = 48;
inline constexpr std::uint64_t kFileBytes = 160;
inline constexpr std::uint64_t kPeriodBytes = 16;

struct SweepSize {
  std::uint64_t Combinations = 0;  // this process's share
  std::uint64_t Parameters = 0;
  std::uint64_t Files = 0;
  std::uint64_t Periods = 0;       // over every file; 0 when none are kept
  bool Genetic = false;
  int Shards = 1;                  // the count of --shard I/N, 1 unsharded
};

std::uint64_t BytesPerCombination(const SweepSize& s);
std::uint64_t SweepBytes(const SweepSize& s);

// False past the cap, with what the sweep would take and what fits: the
// combinations a random sample may have, the shards that bring each part
// under the cap, and coarser periods when the profits are a good part of it.
bool CheckSweepMemory(const SweepSize& s, std::string* error);

}  // namespace fmlhost::optimize
