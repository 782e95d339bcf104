// Storage shared by the series kinds: append-only growth with carry-forward
// and clamped look-back.
#pragma once

#include <vector>

template <class T>
class SeriesStorage {
 public:
  explicit SeriesStorage(T first) : values_(1, first) {}

  int Size() const { return static_cast<int>(values_.size()); }
  void Clear() { values_.clear(); }

  // Appends copies of the last element until index i exists. Returns true
  // when it appended (the caller then refreshes its cached value).
  bool ExtendTo(int i) {
    const int last = Size() - 1;
    if (last >= i) return false;
    if (last < 0) {
      values_.assign(static_cast<std::size_t>(i) + 1, T{});  // only after Clear
      return true;
    }
    const T v = values_[last];
    values_.resize(static_cast<std::size_t>(i) + 1, v);
    return true;
  }
  // Element i - clamp(offset, 0, i).
  T& Back(int i, int offset) {
    const int c = offset < 0 ? 0 : (offset > i ? i : offset);
    return values_[static_cast<std::size_t>(i - c)];
  }
  T& operator[](int i) { return values_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<T> values_;
};
