// Storage shared by the series kinds: append-only growth with carry-forward
// and clamped look-back.
//
// Elements live in fixed blocks of kBlockSize, so growth never copies what is
// stored and never needs twice the memory: a long minute history must fit in
// a 32-bit address space. Only the first block starts small and doubles up to
// a full block, so that the many short-lived series stay small.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

template <class T>
class SeriesStorage {
 public:
  static constexpr int kBlockShift = 12;
  static constexpr int kBlockSize = 1 << kBlockShift;  // 32 KiB of doubles
  static constexpr int kFirstCapacity = 8;
  static constexpr int kBlockMask = kBlockSize - 1;

  explicit SeriesStorage(T first) {
    Reserve(1);
    Element(0) = first;
    size_ = 1;
    last_ = &Element(0);
  }
  SeriesStorage(const SeriesStorage& other) { CopyFrom(other); }
  SeriesStorage& operator=(const SeriesStorage& other) {
    if (this != &other) {
      SeriesStorage copy(other);
      Swap(copy);
    }
    return *this;
  }
  SeriesStorage(SeriesStorage&& other) noexcept { Swap(other); }
  SeriesStorage& operator=(SeriesStorage&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~SeriesStorage() { Release(); }

  int Size() const { return size_; }
  void Clear() { Release(); }

  // The per-bar operations below take any index; one below 0 addresses
  // element 0. Their tests for the usual cases never match such an index
  // (the storage holds at least one element), so only the general branches
  // clamp it.

  // Appends copies of the last element until index i exists. Returns true
  // when it appended (the caller then refreshes its cached value).
  bool ExtendTo(int i) {
    if (size_ - 1 >= i) return false;
    // One bar on with room: the usual case. Past the first block the capacity
    // ends at a block edge, so room means room in the last element's block.
    if (i == size_ && size_ < capacity_) {
      last_[1] = last_[0];
      ++last_;
      ++size_;
    } else {
      Grow(i);
    }
    return true;
  }
  // Element i for the caller to overwrite: ExtendTo(i) and element i, except
  // that a one-bar append leaves the new element to the caller instead of
  // first copying the last one into it.
  T& SlotForWrite(int i) {
    if (i == size_ && size_ < capacity_) {
      ++last_;
      ++size_;
      return *last_;
    }
    ExtendTo(i);
    return (*this)[i];
  }
  // Element i - clamp(offset, 0, i). Looking back from the last stored bar
  // within its block, the usual case, needs no block lookup.
  T& Back(int i, int offset) {
    if (i == size_ - 1 && static_cast<unsigned>(offset) <= static_cast<unsigned>(i & kBlockMask))
      return last_[-offset];
    if (i < 0) i = 0;
    const int c = offset < 0 ? 0 : (offset > i ? i : offset);
    return Element(i - c);
  }
  T& operator[](int i) { return i == size_ - 1 ? *last_ : Element(i < 0 ? 0 : i); }

 private:
  T& Element(int i) { return blocks_[static_cast<unsigned>(i) >> kBlockShift][i & kBlockMask]; }
  const T& Element(int i) const { return blocks_[static_cast<unsigned>(i) >> kBlockShift][i & kBlockMask]; }

  // Room for n elements. The first block doubles (copying at most one
  // block's worth); past it whole blocks are added and nothing moves.
  void Reserve(int n) {
    while (capacity_ < n) {
      if (capacity_ < kBlockSize) {
        const int grown = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        std::unique_ptr<T[]> block(new T[static_cast<std::size_t>(grown)]);
        if (blocks_.empty()) blocks_.push_back(nullptr);
        std::copy(blocks_[0], blocks_[0] + size_, block.get());
        delete[] blocks_[0];
        blocks_[0] = block.release();
        capacity_ = grown;
      } else {
        blocks_.reserve(blocks_.size() + 1);  // a failed growth must not leak the block
        blocks_.push_back(new T[kBlockSize]);
        capacity_ += kBlockSize;
      }
    }
  }

  [[gnu::noinline]] void Grow(int i) {
    Reserve(i + 1);
    const T v = size_ > 0 ? Element(size_ - 1) : T{};  // T{} only after Clear
    for (int k = size_; k <= i;) {
      T* block = blocks_[static_cast<unsigned>(k) >> kBlockShift];
      const int start = k & kBlockMask;
      const int end = std::min(kBlockSize, start + (i + 1 - k));
      std::fill(block + start, block + end, v);
      k += end - start;
    }
    size_ = i + 1;
    last_ = &Element(i);
  }

  void Release() {
    for (T* b : blocks_) delete[] b;
    blocks_.clear();
    blocks_.shrink_to_fit();
    last_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  void CopyFrom(const SeriesStorage& other) {
    try {
      Reserve(other.size_);
    } catch (...) {
      Release();
      throw;
    }
    for (int k = 0; k < other.size_; ++k) Element(k) = other.Element(k);
    size_ = other.size_;
    last_ = size_ > 0 ? &Element(size_ - 1) : nullptr;
  }

  void Swap(SeriesStorage& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(last_, other.last_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::vector<T*> blocks_;
  T* last_ = nullptr;  // element size_ - 1 while size_ > 0
  int size_ = 0;
  int capacity_ = 0;
};
