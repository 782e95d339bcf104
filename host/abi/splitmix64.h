// splitmix64: the seeded generator of the project's checks, benchmarks and
// bar generator. Small, fast and the same on every platform (the standard
// library's distributions are not), so a seed reproduces a run anywhere.
#pragma once

#include <cstdint>

namespace fmlabi {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace fmlabi
