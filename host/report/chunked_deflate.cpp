#include "chunked_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace fmlhost {
namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's reach back
static_assert(ChunkedDeflate::kChunk >= kWindow, "a chunk's dictionary comes from the chunk before it alone");

}  // namespace

struct ChunkedDeflate::Job {
  std::size_t Index = 0;
  std::string Dictionary;  // the input just before Data, up to 32 KiB
  std::string Data;
  bool Last = false;
};

struct ChunkedDeflate::Result {
  std::string Out;
  std::uint32_t Adler = 1;
  std::size_t Length = 0;
};

// One thread's raw deflate stream and output buffer, reset for each chunk.
class ChunkedDeflate::Deflater {
 public:
  Deflater() {
    if (deflateInit2(&z_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string Chunk(const Job& job) {
    deflateReset(&z_);
    if (!job.Dictionary.empty())
      deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(job.Dictionary.data()),
                           static_cast<uInt>(job.Dictionary.size()));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(job.Data.data()));
    z_.avail_in = static_cast<uInt>(job.Data.size());
    // The bound holds the chunk ended as a stream; a sync flush's empty
    // stored block takes at most 6 bytes more.
    const std::size_t bound = deflateBound(&z_, static_cast<uLong>(job.Data.size())) + 16;
    if (buffer_.size() < bound) buffer_.resize(bound);
    const int flush = job.Last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t used = 0;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data() + used);
      z_.avail_out = static_cast<uInt>(buffer_.size() - used);
      const int r = deflate(&z_, flush);
      used = buffer_.size() - z_.avail_out;
      if (r == Z_STREAM_END || (!job.Last && r == Z_OK && z_.avail_out > 0)) break;
      if ((r != Z_OK && r != Z_BUF_ERROR) || z_.avail_out > 0) throw std::logic_error("deflate failed");
      buffer_.resize(buffer_.size() * 2);
    }
    return std::string(buffer_.data(), used);
  }

 private:
  z_stream z_{};
  std::string buffer_;
};

ChunkedDeflate::ChunkedDeflate() : own_(std::make_unique<Deflater>()) {
  static_assert(kLevel >= 2 && kLevel <= 5, "the header says: a fast level");
  out_ = "\x78\x5e";  // zlib header: deflate, 32 KiB window, fast level (2 to 5)
  pending_.reserve(kChunk);
}

ChunkedDeflate::~ChunkedDeflate() {
  {
    const std::lock_guard<std::mutex> lock(m_);
    queue_.clear();
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ChunkedDeflate::UseThreads(unsigned threads) {
  const std::lock_guard<std::mutex> lock(m_);
  maxWorkers_ = std::clamp(threads, 1u, kMaxThreads) - 1;
  workers_.reserve(maxWorkers_);
}

void ChunkedDeflate::Add(std::string_view bytes) {
  bytesIn_ += bytes.size();
  while (!bytes.empty()) {
    // A full chunk waits for the next byte: only then is it known not to be
    // the last.
    if (pending_.size() == kChunk) Dispatch(false);
    const std::size_t take = std::min(kChunk - pending_.size(), bytes.size());
    pending_.append(bytes.data(), take);
    bytes.remove_prefix(take);
  }
}

void ChunkedDeflate::Dispatch(bool last) {
  Job job;
  job.Index = jobs_++;
  job.Dictionary = std::move(window_);
  job.Data = std::move(pending_);
  job.Last = last;
  if (!last) {  // a full chunk
    window_.assign(job.Data, kChunk - kWindow, kWindow);
    pending_ = std::string();
    pending_.reserve(kChunk);
  }

  std::unique_lock<std::mutex> lock(m_);
  if (maxWorkers_ > 0) {
    queue_.push_back(std::move(job));
    // A thread more while the queue outgrows the idle ones. One that cannot
    // be started (no address space for its stack in a 32-bit process) leaves
    // its chunks to the others and, in Finish, to the caller: the same bytes.
    if (queue_.size() > idle_ && workers_.size() < maxWorkers_) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        maxWorkers_ = static_cast<unsigned>(workers_.size());
      }
    }
    if (!workers_.empty()) return queued_.notify_one();
    job = std::move(queue_.back());
    queue_.pop_back();
  }
  lock.unlock();
  Run(job, *own_);
}

void ChunkedDeflate::Work() {
  std::unique_ptr<Deflater> z;
  try {
    z = std::make_unique<Deflater>();
  } catch (const std::bad_alloc&) {
    return;  // as a thread never started
  }
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return !queue_.empty() || closing_; });
    --idle_;
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      Run(job, *z);
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      done_.notify_all();
      return;
    }
    lock.lock();
  }
}

void ChunkedDeflate::Run(Job& job, Deflater& z) {
  Result r;
  r.Length = job.Data.size();
  r.Adler = static_cast<std::uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(job.Data.data()), static_cast<uInt>(job.Data.size())));
  r.Out = z.Chunk(job);
  const std::size_t index = job.Index;
  job = Job();  // the input is done with
  Store(index, std::move(r));
}

void ChunkedDeflate::Store(std::size_t index, Result&& r) {
  const std::lock_guard<std::mutex> lock(m_);
  auto join = [&](Result& x) {
    out_ += x.Out;
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, x.Adler, static_cast<z_off_t>(x.Length)));
    ++joined_;
  };
  if (index != joined_) {
    if (ahead_.size() <= index) ahead_.resize(index + 1);
    ahead_[index] = std::make_unique<Result>(std::move(r));
    return;
  }
  join(r);
  while (joined_ < ahead_.size() && ahead_[joined_]) {
    join(*ahead_[joined_]);
    ahead_[joined_ - 1].reset();
  }
  done_.notify_all();
}

std::string ChunkedDeflate::Finish() {
  Dispatch(true);
  for (;;) {
    std::unique_lock<std::mutex> lock(m_);
    if (queue_.empty() || failure_) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Run(job, *own_);
  }
  {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return joined_ == jobs_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((adler_ >> shift) & 0xFF));
  return std::move(out_);
}

}  // namespace fmlhost
