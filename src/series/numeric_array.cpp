#include "numeric_array.h"

// The host calls these from inside GetHistory: running out of memory leaves
// the array as it was instead of unwinding through the host's frames.

void NumericArray::Resize(int count, double fill) {
  if (count <= 0) {
    elements_.clear();
    return;
  }
  try {
    elements_.resize(static_cast<std::size_t>(count), fill);
  } catch (...) {
  }
}

void NumericArray::SetAt(int index, double value) {
  if (index >= 0 && index < Size()) elements_[static_cast<std::size_t>(index)] = value;
}

double* NumericArray::At(int index) {
  if (index >= 0 && index < Size()) return &elements_[static_cast<std::size_t>(index)];
  return &fallback_;
}

void NumericArray::CopyFrom(const double* source, int count) {
  if (!source) return;
  if (!elements_.empty() && source == elements_.data()) return;
  if (count <= 0) {
    elements_.clear();
    return;
  }
  try {
    std::vector<double> copy(source, source + count);  // the source may lie inside the array
    elements_.swap(copy);
  } catch (...) {
  }
}

void* NumericArray::DeletingDestructor(unsigned flags) {
  if (flags & 1) delete this;
  else this->~NumericArray();
  return this;
}
