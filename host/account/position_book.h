// One symbol's position as a host keeps it: the lots held on each side, in
// the order they were opened, and the PositionRecord the plug-in reads.
// Every host of this project (fmlhost's simulated account, the check's tame
// host, the test fixture, the benchmark's minimal host) keeps its positions
// here, so all of them age positions and track extremes by the same rules:
//
// - A bar begins (BeginBar) before the plug-in's step reads it. From then on
//   BarsSinceEntry counts bars since the side's first open: 0 on the bar of
//   entry, 1 on the next bar, -1 when flat.
// - Extremes since entry start at the entry fill on the bar of entry and take
//   in the whole high and low of every later bar when that bar begins (the
//   plug-in's step then sees them). On the entry bar they do not take in the
//   bar's own range, which may come from before the entry. Further opens on a
//   held side widen them by their fill prices.
// - Net mode: an open against a held opposite side first closes all of that
//   side at the open's price. Hedged mode: both sides are held at once.
// - The record describes one side: the one with more lots, or with equal lots
//   the one opened last. Its EntryPrice is that side's average entry price.
//   Flat, the record shows no position: quantities 0, MarketPosition 0,
//   BarsSinceEntry -1, prices 0.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin_abi.h"

namespace fmlabi {

class PositionBook {
 public:
  enum class Mode { Net, Hedged };
  struct Lot {
    int Lots;
    int Bar;            // the bar it was opened on
    std::int64_t Time;  // that bar's time
    double Price;       // its fill
    int Tag = 0;        // the host's own note on the fill, handed back with the lots
  };
  // Lots taken off a side by a close, with what they were opened at.
  struct ClosedLots {
    int Side;  // +1 long, -1 short
    Lot Entry;
  };

  explicit PositionBook(Mode mode = Mode::Net) : mode_(mode) { Refresh(); }

  // Bar `bar` begins: open sides age; with the bar's high and low, their
  // extremes take them in. A symbol with no new bar of its own only ages.
  void BeginBar(int bar);
  void BeginBar(int bar, double high, double low);

  // Opens `lots` (above 0) on `side` (+1 long, -1 short) at `price` on the
  // current bar. In net mode a held opposite side is closed first; its lots
  // are appended to `closed` (which may be null when the caller keeps no trades).
  void Open(int side, int lots, double price, std::int64_t time, std::vector<ClosedLots>* closed, int tag = 0);
  // Closes `lots` of `side`, oldest first; 0 or more than held closes all.
  // Returns the lots closed (0 when the side was flat).
  int Close(int side, int lots, std::vector<ClosedLots>* closed);
  // Closes `taken[i]` lots of the side's i-th held lot (oldest first), as a
  // close order chooses them (close_order.h's SplitClose); the closed lots
  // are appended in the held order. Taking the oldest lots first, this is
  // Close to the last bit. Returns the lots closed.
  int CloseLots(int side, const std::vector<int>& taken, std::vector<ClosedLots>* closed);
  // Sets a side as a host reports a position opened before it started
  // counting: one lot of `lots`, `barsSinceEntry` bars ago, with the given
  // extremes. Scripted positions for tests.
  void Set(int side, int lots, double entry, int barsSinceEntry, double high, double low);

  const PositionRecord& Record() const { return record_; }
  // The record itself, for a test that writes fields by hand; the book
  // rewrites it at its next change.
  PositionRecord& MutableRecord() { return record_; }

  int Quantity(int side) const { return SideOf(side).Quantity; }
  int Net() const { return long_.Quantity - short_.Quantity; }
  bool Flat() const { return long_.Quantity == 0 && short_.Quantity == 0; }
  const std::vector<Lot>& Lots(int side) const { return SideOf(side).Lots; }
  // Sum of price x lots over a side's open lots (for the average entry and
  // the open profit).
  double PriceLots(int side) const { return SideOf(side).PriceLots; }
  int CurrentBar() const { return bar_; }
  Mode GetMode() const { return mode_; }

 private:
  struct Side {
    std::vector<Lot> Lots;  // oldest first
    int Quantity = 0;
    double PriceLots = 0;
    int EntryBar = -1;
    double High = 0, Low = 0;
    std::uint64_t OpenedSeq = 0;  // which side was opened last
  };
  Side& SideOf(int side) { return side > 0 ? long_ : short_; }
  const Side& SideOf(int side) const { return side > 0 ? long_ : short_; }
  void Refresh();

  Mode mode_;
  Side long_, short_;
  int bar_ = -1;
  std::uint64_t seq_ = 0;
  PositionRecord record_{};
};

}  // namespace fmlabi
