// Work that falls apart into independent items, run on several threads of
// the parent process (the winner checks, after the search's workers are
// done).
#pragma once

#include <cstddef>
#include <functional>

namespace fmlhost::optimize {

// Calls work(begin, end) on contiguous ranges that cover [0, count) once,
// at most `threads` of them at a time, the calling thread taking the first;
// returns when all are done. Each item must be worked out alone, so that the
// result is the same whatever the number of threads. A thread that cannot be
// started (no address space left in a 32-bit process) leaves its range to
// the calling thread. An exception thrown by `work` reaches the caller after
// every range has stopped.
void ForEachRange(std::size_t count, int threads, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace fmlhost::optimize
