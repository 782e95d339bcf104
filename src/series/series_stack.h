// A pool of call-site series for one function name: the k-th request within
// a step gets slot k, step after step.
#pragma once

#include <vector>

#include "series.h"

class SeriesStack {
 public:
  static constexpr int kLiveMarker = 143651;
  static constexpr int kDeadMarker = 145817;

  SeriesStack() = default;
  // Frees the pool's entries but not their series: Release deletes those.
  virtual ~SeriesStack() { Marker = kDeadMarker; }

  NumericSeries* NextSeries(int step, const double& initial) {
    // Any request of a later step whose slot exists, the usual case, inline;
    // the first step (which may reset the pool) and new slots take the slow
    // path, which starts a new step the same way.
    if (step != 0) {
      if (step != LastStep) {
        Count = 0;
        LastStep = step;
      }
      if (Count < static_cast<int>(Pool.size())) return static_cast<NumericSeries*>(Pool[Count++]);
    }
    return NextSeriesSlow(step, initial);
  }
  void Reset();
  void Release();

  int Size() const { return static_cast<int>(Pool.size()); }

  const int* BarIndexRef = nullptr;
  int Marker = kLiveMarker;
  int Count = 0;
  int LastStep = -1;
  // Slot k at index k: the slots are always 0..n-1 without gaps.
  std::vector<Series*> Pool;

 private:
  [[gnu::noinline]] NumericSeries* NextSeriesSlow(int step, const double& initial);
  void DeleteSeries();
};
