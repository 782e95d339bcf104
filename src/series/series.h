// Bar-indexed series: one value per bar, following a bar index the series
// does not own. Reads and writes first catch up to the current bar by
// carrying the last stored value forward. The per-bar operations are inline:
// the series functions and the strategy call them dozens of times a bar.
#pragma once

#include <vector>

#include "series_storage.h"

// Holds 0 for the life of the library: value-constructed series refer to it
// until their owner re-points them.
extern const int ZeroBarIndex;

// Values at or beyond +-1e30 are stored as 0.0; NaN passes unchanged.
inline double ApplyWriteRule(double x) { return (x >= 1e30 || x <= -1e30) ? 0.0 : x; }

class Series {
 public:
  virtual ~Series() = default;
  virtual void Clear() = 0;
  virtual int Kind() const { return kind_; }

  const int* BarIndexRef;  // not owned; owners assign it after construction

 protected:
  Series(int kind, const int* barIndexRef) : BarIndexRef(barIndexRef), kind_(kind) {}
  // The current bar; a negative index (never set by a sane host) reads as bar 0.
  int CurrentIndex() const {
    int i = *BarIndexRef;
    return i < 0 ? 0 : i;
  }

 private:
  int kind_;
};

class NumericSeries final : public Series {
 public:
  NumericSeries();                          // index reference null, one element 0.0
  explicit NumericSeries(const double& x);  // value constructor, refers to ZeroBarIndex

  NumericSeries& SetValue(const double& x) {
    const int i = CurrentIndex();
    storage_.ExtendTo(i);
    const double v = ApplyWriteRule(x);  // read after the extension, as callers rely on
    current_ = v;
    storage_[i] = v;
    return *this;
  }
  double& ValueAt(int offset) {
    const int i = CurrentIndex();
    if (storage_.ExtendTo(i)) current_ = storage_[i];
    return storage_.Back(i, offset);
  }
  double CurrentValue() const { return current_; }
  void Extend() {
    const int i = CurrentIndex();
    if (storage_.ExtendTo(i)) current_ = storage_[i];
  }
  void Clear() override { storage_.Clear(); }

  int StoredCount() const { return storage_.Size(); }

 private:
  double current_;
  SeriesStorage<double> storage_;
};

class BoolSeries final : public Series {
 public:
  explicit BoolSeries(int initial);

  BoolSeries& SetValue(int value) {
    const int i = CurrentIndex();
    storage_.ExtendTo(i);
    current_ = value;
    storage_[i] = value;
    return *this;
  }
  int& ValueAt(int offset) {
    const int i = CurrentIndex();
    if (storage_.ExtendTo(i)) current_ = storage_[i];
    return storage_.Back(i, offset);
  }
  void Extend() {
    const int i = CurrentIndex();
    if (storage_.ExtendTo(i)) current_ = storage_[i];
  }
  void Clear() override { storage_.Clear(); }

  int StoredCount() const { return storage_.Size(); }

 private:
  int current_;
  SeriesStorage<int> storage_;
};
