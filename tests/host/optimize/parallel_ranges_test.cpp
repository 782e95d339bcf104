// Work cut into ranges over threads: every item once, the ranges
// contiguous and no more of them than threads, a thrown exception back on
// the calling thread.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "parallel_ranges.h"

namespace {

using fmlhost::optimize::ForEachRange;

TEST(ForEachRange, CoversEveryItemOnceInAtMostThreadsRanges) {
  struct Case {
    std::size_t Count;
    int Threads;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {5, 0}, {5, -3}, {7, 3}, {3, 8}, {1000, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " items, " << c.Threads << " threads");
    std::vector<int> hits(c.Count, 0);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::mutex m;
    ForEachRange(c.Count, c.Threads, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++hits[i];  // ranges do not overlap: no two threads share an item
      std::lock_guard<std::mutex> lock(m);
      ranges.emplace_back(begin, end);
    });
    EXPECT_EQ(hits, std::vector<int>(c.Count, 1));
    EXPECT_LE(ranges.size(), static_cast<std::size_t>(std::max(c.Threads, 1)));
    for (const auto& [begin, end] : ranges) EXPECT_LT(begin, end);  // no empty range is handed out
  }
}

TEST(ForEachRange, AnExceptionReachesTheCallerAfterEveryRangeStopped) {
  for (int threads : {1, 4}) {
    std::vector<int> hits(40, 0);
    EXPECT_THROW(ForEachRange(40, threads,
                              [&](std::size_t begin, std::size_t end) {
                                for (std::size_t i = begin; i < end; ++i) {
                                  if (i == 25) throw std::runtime_error("item 25");
                                  ++hits[i];
                                }
                              }),
                 std::runtime_error);
    // Whatever the cut, the items before 25 are in ranges that finished or
    // came before the throw in its own; the caller sees them all done.
    for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(hits[i], 1) << i;
  }
}

}  // namespace
