// The library's IDataArray: a resizable array of doubles whose out-of-range
// reads return a writable fallback element instead of failing.
#pragma once

#include <vector>

#include "data_array.h"

class NumericArray final : public IDataArray {
 public:
  NumericArray() = default;
  ~NumericArray() = default;

  int Size() override { return static_cast<int>(elements_.size()); }
  void Resize(int count, double fill) override;
  void Clear() override { elements_.clear(); }
  void SetAt(int index, double value) override;
  double* At(int index) override;
  double* Data() override { return elements_.empty() ? nullptr : elements_.data(); }
  void CopyFrom(const double* source, int count) override;
  void* DeletingDestructor(unsigned flags) override;

 private:
  double fallback_ = 0.0;
  std::vector<double> elements_;
};
