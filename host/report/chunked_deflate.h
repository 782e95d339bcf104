// One zlib stream (RFC 1950, level kLevel) over bytes handed in pieces, deflated
// in chunks of a fixed size that threads can compress side by side, as
// parallel gzip tools do: each chunk is raw deflate primed with the 32 KiB of
// input before it and ends on a byte boundary (a sync flush; the last one
// ends the stream), so that the chunks joined behind the zlib header, with the
// Adler-32 of all the input after them, are one stream for any inflater.
//
// The bytes depend on the input alone: chunks start at fixed offsets, and a
// chunk is the same whichever thread deflates it, so the number of threads
// (or a thread that cannot be started) changes only the time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fmlhost {

class ChunkedDeflate {
 public:
  // Input per chunk: large enough that what a chunk loses (a fresh Huffman
  // table, its flush marker) stays far below 0.1 %, small enough that a
  // 13 MB block makes work for every thread.
  static constexpr std::size_t kChunk = 256 * 1024;
  // zlib's level 3, the last of its fast levels (no lazy matching): on the
  // report's block the stream is 1 % larger than at the default level 6 and
  // takes half the time, which matters most on a machine of two cores.
  static constexpr int kLevel = 3;
  // Threads deflating at most, the caller's included.
  static constexpr unsigned kMaxThreads = 8;

  ChunkedDeflate();
  ~ChunkedDeflate();
  ChunkedDeflate(const ChunkedDeflate&) = delete;
  ChunkedDeflate& operator=(const ChunkedDeflate&) = delete;

  // From now on, full chunks go to up to `threads` - 1 threads of their own
  // (started as work comes, at most kMaxThreads - 1) instead of being
  // deflated in Add; 1 keeps everything on the calling threads.
  void UseThreads(unsigned threads);
  // Appends `bytes` to the input.
  void Add(std::string_view bytes);
  // The stream; the caller helps with what is still queued. Once only.
  // Throws std::bad_alloc when zlib or a thread ran out of memory.
  std::string Finish();
  // Input added so far.
  std::uint64_t BytesIn() const { return bytesIn_; }

 private:
  struct Job;
  struct Result;
  class Deflater;

  void Dispatch(bool last);
  void Work();
  void Run(Job& job, Deflater& z);
  void Store(std::size_t index, Result&& r);

  std::uint64_t bytesIn_ = 0;
  std::string pending_;  // the chunk being filled
  std::string window_;   // up to 32 KiB of input before it
  std::size_t jobs_ = 0;
  std::unique_ptr<Deflater> own_;  // the calling thread's

  std::mutex m_;
  std::condition_variable queued_, done_;
  std::deque<Job> queue_;
  unsigned maxWorkers_ = 0, idle_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
  // Results joined in order as they come: the stream so far, and the chunks
  // done ahead of it.
  std::string out_;
  std::uint32_t adler_ = 1;
  std::size_t joined_ = 0;
  std::vector<std::unique_ptr<Result>> ahead_;
  std::exception_ptr failure_;
};

}  // namespace fmlhost
