// The position book every host keeps: what the plug-in's record shows after
// each bar and fill, net and hedged, and the lots a close hands back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "position_book.h"

namespace {

using fmlabi::PositionBook;

struct Step {
  enum Kind { kBar, kBarNoRange, kOpen, kClose } kind;
  int side = 0, lots = 0;
  double a = 0, b = 0;  // bar: high, low; open: price
};
Step Bar(double high, double low) { return {Step::kBar, 0, 0, high, low}; }
Step Age() { return {Step::kBarNoRange}; }
Step Open(int side, int lots, double price) { return {Step::kOpen, side, lots, price}; }
Step Close(int side, int lots = 0) { return {Step::kClose, side, lots}; }

struct Want {
  int longQty, shortQty, market, barsSinceEntry;
  double entry, high, low;
};

TEST(PositionBook, RecordFollowsBarsAndFills) {
  struct Case {
    const char* what;
    PositionBook::Mode mode;
    std::vector<Step> steps;
    Want want;
  };
  const auto net = PositionBook::Mode::Net, hedged = PositionBook::Mode::Hedged;
  const Case cases[] = {
      {"never traded", net, {Bar(10, 9)}, {0, 0, 0, -1, 0, 0, 0}},
      {"entry bar: extremes are the fill only", net, {Bar(110, 90), Open(+1, 2, 100)}, {2, 0, 1, 0, 100, 100, 100}},
      {"next bar's range taken in when it begins", net, {Bar(110, 90), Open(+1, 2, 100), Bar(104, 97)},
       {2, 0, 1, 1, 100, 104, 97}},
      {"extremes only widen", net, {Bar(110, 90), Open(-1, 1, 100), Bar(104, 97), Bar(102, 99)},
       {0, 1, -1, 2, 100, 104, 97}},
      {"a symbol without a new bar only ages", net, {Bar(110, 90), Open(+1, 1, 100), Age(), Age()},
       {1, 0, 1, 2, 100, 100, 100}},
      {"adding averages the entry and keeps the entry bar", net,
       {Bar(0, 0), Open(+1, 1, 100), Bar(103, 99), Open(+1, 3, 104)}, {4, 0, 1, 1, 103, 104, 99}},
      {"net: an open reverses the other side", net, {Bar(0, 0), Open(+1, 3, 100), Bar(0, 0), Open(-1, 2, 101)},
       {0, 2, -1, 0, 101, 101, 101}},
      {"hedged: both sides held, the larger shown", hedged,
       {Bar(0, 0), Open(+1, 3, 100), Bar(102, 98), Open(-1, 2, 101)}, {3, 2, 1, 1, 100, 102, 98}},
      {"hedged, equal sides: the one opened last shown", hedged,
       {Bar(0, 0), Open(+1, 2, 100), Bar(102, 98), Open(-1, 2, 101)}, {2, 2, 0, 0, 101, 101, 101}},
      {"partial close keeps the rest", net, {Bar(0, 0), Open(+1, 5, 100), Close(+1, 2)}, {3, 0, 1, 0, 100, 100, 100}},
      {"close of more than held closes all", net, {Bar(0, 0), Open(+1, 5, 100), Close(+1, 9)},
       {0, 0, 0, -1, 0, 0, 0}},
      {"close of the flat side does nothing", net, {Bar(0, 0), Open(+1, 5, 100), Close(-1)},
       {5, 0, 1, 0, 100, 100, 100}},
      {"zero lots open nothing", net, {Bar(0, 0), Open(+1, 0, 100)}, {0, 0, 0, -1, 0, 0, 0}},
      {"a flat bar after a close keeps the record flat", net, {Bar(0, 0), Open(+1, 1, 100), Close(+1), Bar(5, 1)},
       {0, 0, 0, -1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PositionBook book(c.mode);
    int bar = -1;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::kBar: book.BeginBar(++bar, s.a, s.b); break;
        case Step::kBarNoRange: book.BeginBar(++bar); break;
        case Step::kOpen: book.Open(s.side, s.lots, s.a, 0, nullptr); break;
        case Step::kClose: book.Close(s.side, s.lots, nullptr); break;
      }
    }
    const fmlabi::PositionRecord& r = book.Record();
    EXPECT_EQ(r.LongQuantity, c.want.longQty);
    EXPECT_EQ(r.ShortQuantity, c.want.shortQty);
    EXPECT_EQ(r.MarketPosition, c.want.market);
    EXPECT_EQ(r.BarsSinceEntry, c.want.barsSinceEntry);
    EXPECT_EQ(r.EntryPrice, c.want.entry);
    EXPECT_EQ(r.HighSinceEntry, c.want.high);
    EXPECT_EQ(r.LowSinceEntry, c.want.low);
  }
}

TEST(PositionBook, ClosesHandBackLotsOldestFirst) {
  PositionBook book;
  std::vector<PositionBook::ClosedLots> closed;
  book.BeginBar(0);
  book.Open(+1, 2, 100, 1000, &closed);
  book.BeginBar(1);
  book.Open(+1, 3, 102, 1060, &closed);
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(book.Close(+1, 4, &closed), 4);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].Entry.Lots, 2);
  EXPECT_EQ(closed[0].Entry.Price, 100);
  EXPECT_EQ(closed[0].Entry.Bar, 0);
  EXPECT_EQ(closed[1].Entry.Lots, 2);
  EXPECT_EQ(closed[1].Entry.Price, 102);
  EXPECT_EQ(closed[1].Entry.Time, 1060);
  EXPECT_EQ(book.Record().EntryPrice, 102);  // the one lot left, exactly
  closed.clear();
  book.Open(-1, 1, 99, 1060, &closed);  // net: the reversal closes the rest
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Side, +1);
  EXPECT_EQ(closed[0].Entry.Lots, 1);
  EXPECT_EQ(book.Record().MarketPosition, -1);
}

// A close of chosen lots (a close order's split): the newest first leaves
// the oldest lot, its entry exactly; taking the oldest first is Close to the
// last bit of the record, whatever the prices' sums round to.
TEST(PositionBook, ClosesTheLotsACloseOrderChooses) {
  auto held = [](PositionBook& b) {
    b.BeginBar(0);
    b.Open(+1, 2, 100.1, 1000, nullptr, 7);
    b.BeginBar(1);
    b.Open(+1, 3, 102.3, 1060, nullptr, 8);
    b.Open(+1, 1, 101.7, 1060, nullptr, 9);
  };
  PositionBook newest;
  held(newest);
  std::vector<PositionBook::ClosedLots> closed;
  EXPECT_EQ(newest.CloseLots(+1, {0, 3, 1}, &closed), 4);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].Entry.Lots, 3);
  EXPECT_EQ(closed[0].Entry.Tag, 8);
  EXPECT_EQ(closed[1].Entry.Lots, 1);
  EXPECT_EQ(closed[1].Entry.Tag, 9);
  EXPECT_EQ(newest.Record().LongQuantity, 2);
  EXPECT_EQ(newest.Record().EntryPrice, 100.1);
  EXPECT_EQ(newest.Record().BarsSinceEntry, 1);  // still counted from the side's first open
  ASSERT_EQ(newest.Lots(+1).size(), 1u);
  EXPECT_EQ(newest.Lots(+1)[0].Tag, 7);

  for (const std::vector<int>& taken : {std::vector<int>{2, 1}, std::vector<int>{1}, std::vector<int>{2, 3, 1}}) {
    int lots = 0;
    for (int n : taken) lots += n;
    SCOPED_TRACE(lots);
    PositionBook a, b;
    held(a);
    held(b);
    std::vector<PositionBook::ClosedLots> ca, cb;
    EXPECT_EQ(a.Close(+1, lots, &ca), b.CloseLots(+1, taken, &cb));
    EXPECT_EQ(std::memcmp(&a.Record(), &b.Record(), sizeof a.Record()), 0);
    EXPECT_EQ(a.PriceLots(+1), b.PriceLots(+1));
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) EXPECT_EQ(ca[i].Entry.Lots, cb[i].Entry.Lots);
  }
}

TEST(PositionBook, ScriptedPositionAgesFromItsGivenBars) {
  PositionBook book;
  book.BeginBar(7);
  book.Set(-1, 5, 10, -1, 12, 8);  // reported one bar before its entry
  EXPECT_EQ(book.Record().BarsSinceEntry, -1);
  EXPECT_EQ(book.Record().MarketPosition, -1);
  book.BeginBar(8, 13, 9);
  EXPECT_EQ(book.Record().BarsSinceEntry, 0);
  EXPECT_EQ(book.Record().HighSinceEntry, 13);
  EXPECT_EQ(book.Record().LowSinceEntry, 8);
  EXPECT_EQ(book.Close(-1, 0, nullptr), 5);
  EXPECT_TRUE(book.Flat());
}

}  // namespace
