// Bar-indexed series, the call-site pool and the host-filled array. The
// array is driven by slot number, as the host drives it inside GetHistory.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "plugin_abi.h"
#include "series/numeric_array.h"
#include "series/series.h"
#include "series/series_stack.h"

namespace {

// ---- behaviour the two series kinds share ------------------------------------------

template <class S>
struct Kind;
template <>
struct Kind<NumericSeries> {
  using Value = double;
  static NumericSeries Make(Value v) { return NumericSeries(v); }
  static constexpr int kKind = 0;
};
template <>
struct Kind<BoolSeries> {
  using Value = int;
  static BoolSeries Make(Value v) { return BoolSeries(v); }
  static constexpr int kKind = 1;
};

template <class S>
class BothKinds : public ::testing::Test {
 protected:
  using K = Kind<S>;
  S Make(typename K::Value v) {
    S s = K::Make(v);
    s.BarIndexRef = &bar;
    return s;
  }
  int bar = 0;
};
using SeriesKinds = ::testing::Types<NumericSeries, BoolSeries>;
TYPED_TEST_SUITE(BothKinds, SeriesKinds);

TYPED_TEST(BothKinds, KindAndInitialElement) {
  auto s = this->Make(0);
  EXPECT_EQ(s.Kind(), TestFixture::K::kKind);
  EXPECT_EQ(static_cast<const Series&>(s).Kind(), TestFixture::K::kKind);
  EXPECT_EQ(s.StoredCount(), 1);
}

TYPED_TEST(BothKinds, ReadingExtendsByCarryingTheLastValue) {
  auto s = this->Make(0);
  this->bar = 3;
  EXPECT_EQ(s.ValueAt(1), 0);
  EXPECT_EQ(s.StoredCount(), 4);
  this->bar = 5;
  s.SetValue(1);
  this->bar = 6;
  EXPECT_EQ(s.ValueAt(1), 1);
  EXPECT_EQ(s.ValueAt(0), 1);  // carried until written
  EXPECT_EQ(s.StoredCount(), 7);
}

TYPED_TEST(BothKinds, LookBackIsClamped) {
  auto s = this->Make(9);
  this->bar = 2;
  s.SetValue(2);  // bar 1 carries 9
  const struct {
    int offset;
    int value;
  } cases[] = {{0, 2}, {1, 9}, {2, 9}, {3, 9}, {1000, 9}, {INT_MAX, 9}, {-1, 2}, {-3, 2}, {INT_MIN, 2}};
  for (const auto& c : cases) EXPECT_EQ(s.ValueAt(c.offset), c.value) << "offset " << c.offset;
}

TYPED_TEST(BothKinds, CarryingAtBarZeroRewritesItself) {
  auto s = this->Make(4);
  s.SetValue(s.ValueAt(1));
  EXPECT_EQ(s.ValueAt(0), 4);
  EXPECT_EQ(s.StoredCount(), 1);
}

TYPED_TEST(BothKinds, MovingTheIndexBackKeepsTheStorage) {
  auto s = this->Make(0);
  for (int i = 0; i <= 10; ++i) {
    this->bar = i;
    s.SetValue(i * 10);
  }
  this->bar = 3;
  s.SetValue(7);
  EXPECT_EQ(s.StoredCount(), 11);
  EXPECT_EQ(s.ValueAt(0), 7);
  EXPECT_EQ(s.ValueAt(1), 20);
  this->bar = 10;
  EXPECT_EQ(s.ValueAt(0), 100);
  EXPECT_EQ(s.ValueAt(6), 40);
  EXPECT_EQ(s.ValueAt(7), 7);
}

// A negative bar index (which no sane host sets) reads and writes bar 0,
// whether bar 0 is the only stored bar or far behind the last one.
TYPED_TEST(BothKinds, NegativeIndexIsBarZero) {
  for (const int stored : {1, 6}) {
    auto s = this->Make(3);
    for (int b = 1; b < stored; ++b) {
      this->bar = b;
      s.SetValue(b + 10);
    }
    for (const int negative : {-1, -7, INT_MIN}) {
      this->bar = negative;
      for (const int offset : {0, 1, 5, -2, INT_MIN}) EXPECT_EQ(s.ValueAt(offset), 3) << stored << " " << negative << " " << offset;
      s.SetValue(4);
      EXPECT_EQ(s.ValueAt(0), 4);
      s.SetValue(3);
      EXPECT_EQ(s.StoredCount(), stored);
    }
    this->bar = stored - 1;
    EXPECT_EQ(s.ValueAt(0), stored == 1 ? 3 : stored + 9);
  }
}

// Storage comes in blocks, and the last stored bar is reached through a
// cursor: walks, jumps and steps back across block edges, reads far back and
// copies must all agree with a plain carry-forward vector.
TYPED_TEST(BothKinds, BlockEdgesAgreeWithAPlainVector) {
  using V = typename TestFixture::K::Value;
  auto s = this->Make(1);
  std::vector<V> model{1};
  auto extend = [&](int i) {
    while (static_cast<int>(model.size()) <= i) model.push_back(model.back());
  };
  auto check = [&](const char* what) {
    const int i = this->bar;
    for (int offset : {0, 1, 2, 7, 4095, 4096, 4097, 9000, i, i + 1}) {
      extend(i);
      const int c = offset < 0 ? 0 : (offset > i ? i : offset);
      ASSERT_EQ(s.ValueAt(offset), model[i - c]) << what << ", bar " << i << ", offset " << offset;
    }
    ASSERT_EQ(s.StoredCount(), static_cast<int>(model.size())) << what;
  };
  auto write = [&](int bar, V v) {
    this->bar = bar;
    s.SetValue(v);
    extend(bar);
    model[bar] = v;
  };
  for (int b = 0; b < 4100; ++b) write(b, static_cast<V>(b % 97 + 2));  // bar by bar over the first edge
  check("walk");
  this->bar = 8191;  // a jump that ends on the last element of a block
  check("jump to a block's end");
  write(8192, 5);  // the first element of the next block
  check("first of a block");
  write(12000, 6);  // a jump over a whole block
  check("jump over a block");
  write(4095, 7);  // back into an earlier block
  check("step back");
  this->bar = 12001;
  check("on again after stepping back");
  auto copy = s;  // the copy has its own cursor
  write(12002, 8);
  copy.BarIndexRef = &this->bar;
  this->bar = 12002;
  EXPECT_EQ(copy.ValueAt(0), model[12001]);
  EXPECT_EQ(s.ValueAt(0), 8);
}

TYPED_TEST(BothKinds, ValueConstructedSeriesFollowsBarZeroUntilRepointed) {
  auto s = TestFixture::K::Make(5);
  EXPECT_EQ(s.BarIndexRef, &ZeroBarIndex);
  EXPECT_EQ(s.ValueAt(0), 5);
  EXPECT_EQ(s.ValueAt(3), 5);
  EXPECT_EQ(s.StoredCount(), 1);
}

// ---- NumericSeries --------------------------------------------------------------

TEST(NumericSeries, ValueConstructorBound) {
  const double nan = std::nan("");
  const struct {
    double in, stored;
  } cases[] = {
      {5.0, 5.0},           {268435455.0, 0.0},      {-268435455.0, 0.0},       {268435454.0, 268435454.0},
      {-268435454.0, -268435454.0}, {268435454.5, 268435454.5}, {3e8, 0.0}, {1e30, 0.0},
      {std::numeric_limits<double>::infinity(), 0.0}, {nan, nan},
  };
  for (const auto& c : cases) {
    NumericSeries s(c.in);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(std::isnan(s.CurrentValue()));
      EXPECT_TRUE(std::isnan(s.ValueAt(0)));
    } else {
      EXPECT_EQ(s.CurrentValue(), c.stored) << c.in;
      EXPECT_EQ(s.ValueAt(0), c.stored) << c.in;
    }
  }
}

TEST(NumericSeries, WriteRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const struct {
    double in, stored;
  } cases[] = {
      {1e30, 0.0},    {-1e30, 0.0},     {9.99e29, 9.99e29}, {-9.99e29, -9.99e29}, {inf, 0.0},
      {-inf, 0.0},    {1e300, 0.0},     {3e8, 3e8},         {-0.0, -0.0},         {nan, nan},
  };
  int bar = 0;
  NumericSeries s;
  s.BarIndexRef = &bar;
  for (const auto& c : cases) {
    s.SetValue(c.in);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(std::isnan(s.CurrentValue()));
      EXPECT_TRUE(std::isnan(s.ValueAt(0)));
    } else {
      EXPECT_EQ(s.CurrentValue(), c.stored) << c.in;
      EXPECT_EQ(s.ValueAt(0), c.stored) << c.in;
    }
    ++bar;
  }
}

TEST(NumericSeries, DefaultConstructedStartsAtZero) {
  int bar = 4;
  NumericSeries s;
  EXPECT_EQ(s.BarIndexRef, nullptr);
  s.BarIndexRef = &bar;
  s.SetValue(2.5);
  EXPECT_EQ(s.StoredCount(), 5);
  EXPECT_EQ(s.ValueAt(0), 2.5);
  EXPECT_EQ(s.ValueAt(1), 0.0);
  EXPECT_EQ(s.ValueAt(4), 0.0);
  EXPECT_EQ(s.ValueAt(10), 0.0);
}

TEST(NumericSeries, JumpCarriesTheWrittenValue) {
  int bar = 2;
  NumericSeries s;
  s.BarIndexRef = &bar;
  s.SetValue(7.0);
  bar = 5;
  EXPECT_EQ(s.ValueAt(0), 7.0);
  EXPECT_EQ(s.StoredCount(), 6);
  for (int k = 0; k <= 2; ++k) EXPECT_EQ(s.ValueAt(k), 7.0) << "bar " << 5 - k;
  EXPECT_EQ(s.ValueAt(4), 0.0);
}

TEST(NumericSeries, CurrentValueIsTheCacheAndDoesNotExtend) {
  int bar = 10;
  NumericSeries s;
  s.BarIndexRef = &bar;
  s.SetValue(5.0);
  bar = 3;
  s.SetValue(1.5);  // cache 1.5, the last stored element is still 5.0
  bar = 12;
  EXPECT_EQ(s.CurrentValue(), 1.5);
  EXPECT_EQ(s.StoredCount(), 11);
  EXPECT_EQ(s.ValueAt(0), 5.0);  // the extension carries the last element
  EXPECT_EQ(s.CurrentValue(), 5.0);
  bar = 4;
  EXPECT_EQ(s.ValueAt(0), 0.0);  // no extension backwards: the cache stays
  EXPECT_EQ(s.CurrentValue(), 5.0);
}

TEST(NumericSeries, ArgumentReferenceIntoTheSameSeries) {
  int bar = 0;
  NumericSeries s;
  s.BarIndexRef = &bar;
  s.SetValue(3.0);
  for (bar = 1; bar < 200; ++bar) s.SetValue(s.ValueAt(1));  // the storage grows under the reference's bar
  EXPECT_EQ(s.ValueAt(0), 3.0);
  bar = 199;
  double& previous = s.ValueAt(1);
  s.SetValue(previous);
  EXPECT_EQ(s.CurrentValue(), 3.0);
}

TEST(BoolSeries, StoresIntsUnchanged) {
  int bar = 0;
  BoolSeries s(0);
  s.BarIndexRef = &bar;
  for (int v : {7, -1, 2, 0, 1, INT_MIN, INT_MAX}) {
    s.SetValue(v);
    EXPECT_EQ(s.ValueAt(0), v);
    ++bar;
  }
  BoolSeries initial(-5);
  EXPECT_EQ(initial.ValueAt(0), -5);
}

// A kind of series that counts its destructions, to see what a delete
// through the base reaches.
class CountedSeries final : public SeriesOf<double> {
 public:
  explicit CountedSeries(int* destroyed) : SeriesOf(0, &ZeroBarIndex, 1.0), destroyed_(destroyed) {}
  ~CountedSeries() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(SeriesBase, DeletingThroughTheBaseDestroysTheKind) {
  // Pools hold their series through the base; deletion must reach the kind
  // and so free the kind's history.
  static_assert(std::has_virtual_destructor_v<NumericSeries> && std::has_virtual_destructor_v<BoolSeries>);
  int destroyed = 0;
  Series* counted = new CountedSeries(&destroyed);
  static_cast<CountedSeries*>(counted)->ValueAt(0) = 2.0;
  delete counted;
  EXPECT_EQ(destroyed, 1);
}

// ---- SeriesStack --------------------------------------------------------------

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { stack.BarIndexRef = &bar; }
  void TearDown() override { stack.Release(); }
  int bar = 0;
  SeriesStack stack;
};

TEST_F(Pool, Construction) {
  SeriesStack fresh;
  EXPECT_EQ(fresh.Marker, 143651);
  EXPECT_EQ(fresh.Count, 0);
  EXPECT_EQ(fresh.LastStep, -1);
  EXPECT_EQ(fresh.Size(), 0);
}

TEST_F(Pool, SlotsRepeatStepAfterStep) {
  NumericSeries* a = stack.NextSeries(0, 1.0);
  NumericSeries* b = stack.NextSeries(0, 2.0);
  ASSERT_NE(a, b);
  EXPECT_EQ(a->BarIndexRef, &bar);
  EXPECT_EQ(b->BarIndexRef, &bar);
  EXPECT_EQ(stack.Count, 2);
  EXPECT_EQ(stack.LastStep, 0);
  bar = 1;
  EXPECT_EQ(stack.NextSeries(1, 9.0), a);
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.NextSeries(1, 9.0), b);
  EXPECT_EQ(stack.NextSeries(1, 3.0)->ValueAt(0), 3.0);  // a third slot, new this step
  EXPECT_EQ(stack.Size(), 3);
  // The initial value of an existing slot is ignored.
  EXPECT_EQ(a->ValueAt(0), 1.0);
}

TEST_F(Pool, NewSeriesTakesTheConstructionBound) {
  bar = 5;
  NumericSeries* s = stack.NextSeries(0, 3e8);
  EXPECT_EQ(s->ValueAt(0), 0.0);
  EXPECT_EQ(s->StoredCount(), 6);
  NumericSeries* t = stack.NextSeries(0, 2.0);
  EXPECT_EQ(t->ValueAt(5), 2.0);
}

TEST_F(Pool, ReleaseDeletesTheSeriesAndKeepsTheCounters) {
  stack.NextSeries(4, 1.0);
  stack.NextSeries(4, 1.0);
  stack.Release();
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(stack.Count, 2);
  EXPECT_EQ(stack.LastStep, 4);
  stack.Release();  // an empty pool: nothing changes
  EXPECT_EQ(stack.Count, 2);
  EXPECT_EQ(stack.LastStep, 4);
  EXPECT_EQ(stack.Marker, 143651);
}

TEST_F(Pool, ReleaseActsOnlyOnALiveMarker) {
  stack.NextSeries(0, 1.0);
  stack.Marker = SeriesStack::kDeadMarker;
  stack.Release();
  EXPECT_EQ(stack.Size(), 1);
  stack.Marker = SeriesStack::kLiveMarker;  // TearDown releases it
}

TEST_F(Pool, Reset) {
  stack.Reset();  // empty: only the counters
  EXPECT_EQ(stack.Count, 0);
  EXPECT_EQ(stack.LastStep, -1);
  stack.NextSeries(3, 1.0);
  stack.NextSeries(3, 1.0);
  stack.Reset();
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(stack.Count, 0);
  EXPECT_EQ(stack.LastStep, -1);
  stack.NextSeries(0, 1.0);
  EXPECT_EQ(stack.Size(), 1);
}

TEST_F(Pool, FirstRequestOfStepZeroStartsAFreshPool) {
  // A pool reused from step 0 again (its count at 0 after a reset) drops
  // what it held.
  stack.NextSeries(5, 1.0);
  stack.Reset();
  NumericSeries* s = stack.NextSeries(0, 7.0);
  EXPECT_EQ(stack.Size(), 1);
  EXPECT_EQ(s->ValueAt(0), 7.0);
}

// ---- NumericArray, by slot ------------------------------------------------------

std::vector<double> Contents(const fmlabi::DataArray& a) {
  std::vector<double> v;
  for (int i = 0; i < a.Size(); ++i) v.push_back(*a.At(i));
  return v;
}

class Array : public ::testing::Test {
 protected:
  NumericArray array;
  fmlabi::DataArray a{static_cast<IDataArray*>(&array)};
  using V = std::vector<double>;
};

TEST_F(Array, NewArrayIsEmptyWithAZeroFallback) {
  EXPECT_EQ(a.Size(), 0);
  ASSERT_NE(a.At(0), nullptr);
  EXPECT_EQ(*a.At(0), 0.0);
}

TEST_F(Array, Resize) {
  const struct {
    int count;
    double fill;
    V expected;
  } steps[] = {
      {3, 1.5, {1.5, 1.5, 1.5}}, {5, 2.0, {1.5, 1.5, 1.5, 2.0, 2.0}}, {2, 9.0, {1.5, 1.5}},
      {2, 4.0, {1.5, 1.5}},     {0, 1.0, {}},                          {3, 6.0, {6.0, 6.0, 6.0}},
      {-4, 1.0, {}},            {1, -1.0, {-1.0}},                     {INT_MIN, 1.0, {}},
  };
  for (const auto& s : steps) {
    a.Resize(s.count, s.fill);
    EXPECT_EQ(Contents(a), s.expected) << "count " << s.count;
  }
}

TEST_F(Array, ResizeBeyondMemoryLeavesTheArrayAsItWas) {
  a.Resize(3, 1.5);
  a.Resize(0x7fffffff, 2.0);  // more than a 32-bit process can hold
  EXPECT_EQ(Contents(a), (V{1.5, 1.5, 1.5}));
}

TEST_F(Array, SetAtAndClear) {
  a.Resize(3, 0.0);
  const struct {
    int index;
    V expected;
  } cases[] = {{1, {0, 5, 0}}, {-1, {0, 5, 0}}, {3, {0, 5, 0}}, {INT_MIN, {0, 5, 0}}, {0, {5, 5, 0}}, {2, {5, 5, 5}}};
  for (const auto& c : cases) {
    a.SetAt(c.index, 5.0);
    EXPECT_EQ(Contents(a), c.expected) << "index " << c.index;
  }
  EXPECT_EQ(*a.At(-1), 0.0);  // an ignored write does not reach the fallback
  a.Clear();
  EXPECT_EQ(a.Size(), 0);
  a.SetAt(0, 1.0);
  EXPECT_EQ(a.Size(), 0);
}

TEST_F(Array, OutsideReadsShareOneWritableFallback) {
  a.Resize(2, 1.0);
  double* fallback = a.At(2);
  for (int i : {-1, 2, 3, INT_MAX, INT_MIN}) EXPECT_EQ(a.At(i), fallback) << i;
  EXPECT_NE(a.At(0), fallback);
  *a.At(-1) = 4.0;
  EXPECT_EQ(*a.At(5), 4.0);
  EXPECT_EQ(Contents(a), (V{1.0, 1.0}));
  a.Clear();
  EXPECT_EQ(*a.At(0), 4.0);  // the empty array answers with the fallback too
}

TEST_F(Array, DataIsTheContentsInPlace) {
  a.Resize(3, 0.0);
  double* d = a.Data();
  ASSERT_EQ(d, a.At(0));
  d[0] = 1.0;
  d[2] = 3.0;
  EXPECT_EQ(Contents(a), (V{1.0, 0.0, 3.0}));
}

TEST_F(Array, CopyFrom) {
  const double source[] = {7.0, 8.0, 9.0};
  const struct {
    const char* what;
    const double* src;
    int count;
    V expected;  // starting from five elements of 1.0
  } cases[] = {
      {"three values", source, 3, {7, 8, 9}},
      {"fewer than the source", source, 2, {7, 8}},
      {"null source", nullptr, 3, {1, 1, 1, 1, 1}},
      {"null source, no count", nullptr, 0, {1, 1, 1, 1, 1}},
      {"zero count", source, 0, {}},
      {"negative count", source, -2, {}},
  };
  for (const auto& c : cases) {
    a.Resize(0, 0.0);
    a.Resize(5, 1.0);
    a.CopyFrom(c.src, c.count);
    EXPECT_EQ(Contents(a), c.expected) << c.what;
  }
}

TEST_F(Array, CopyFromItsOwnFirstElementChangesNothing) {
  a.Resize(3, 2.0);
  a.SetAt(1, 5.0);
  for (int count : {3, 1, 0, -1, 100}) {
    a.CopyFrom(a.Data(), count);
    EXPECT_EQ(Contents(a), (V{2.0, 5.0, 2.0})) << count;
  }
  // An empty array has no first element: a copy fills it.
  const double one = 6.0;
  a.Clear();
  a.CopyFrom(&one, 1);
  EXPECT_EQ(Contents(a), V{6.0});
}

TEST(ArrayLifetime, Slot7WithFlagOneDestroysAndFrees) {
  auto* p = new NumericArray;
  fmlabi::DataArray(static_cast<IDataArray*>(p)).Resize(1000, 1.0);
  void* self = static_cast<IDataArray*>(p);
  EXPECT_EQ(fmlabi::CallSlot<void*>(self, fmlabi::kArrayDeletingDtor, fmlabi::kDeleteMemory), self);
}

TEST(ArrayLifetime, Slot7WithFlagZeroDestroysWithoutFreeing) {
  alignas(NumericArray) unsigned char buffer[sizeof(NumericArray)];
  auto* p = new (buffer) NumericArray;
  fmlabi::DataArray(static_cast<IDataArray*>(p)).Resize(1000, 1.0);  // contents on the heap
  void* self = static_cast<IDataArray*>(p);
  EXPECT_EQ(fmlabi::CallSlot<void*>(self, fmlabi::kArrayDeletingDtor, 0u), self);
  // The buffer is still ours; the contents went with the destructor (the
  // sanitizer build's leak check would see them otherwise).
  auto* again = new (buffer) NumericArray;
  EXPECT_EQ(fmlabi::DataArray(static_cast<IDataArray*>(again)).Size(), 0);
  again->~NumericArray();
}

}  // namespace
