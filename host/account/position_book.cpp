#include "position_book.h"

#include <algorithm>

namespace fmlabi {

void PositionBook::BeginBar(int bar) {
  bar_ = bar;
  Refresh();
}

void PositionBook::BeginBar(int bar, double high, double low) {
  bar_ = bar;
  for (Side* s : {&long_, &short_}) {
    if (s->Quantity == 0) continue;
    s->High = std::max(s->High, high);
    s->Low = std::min(s->Low, low);
  }
  Refresh();
}

void PositionBook::Open(int side, int lots, double price, std::int64_t time, std::vector<ClosedLots>* closed,
                        int tag) {
  if (lots <= 0) return;
  if (mode_ == Mode::Net && SideOf(-side).Quantity > 0) Close(-side, 0, closed);
  Side& s = SideOf(side);
  if (s.Quantity == 0) {
    s.EntryBar = bar_;
    s.High = s.Low = price;
  } else {
    s.High = std::max(s.High, price);
    s.Low = std::min(s.Low, price);
  }
  s.Lots.push_back({lots, bar_, time, price, tag});
  s.Quantity += lots;
  s.PriceLots += price * lots;
  s.OpenedSeq = ++seq_;
  Refresh();
}

int PositionBook::Close(int side, int lots, std::vector<ClosedLots>* closed) {
  Side& s = SideOf(side);
  if (s.Quantity == 0) return 0;
  if (lots <= 0 || lots > s.Quantity) lots = s.Quantity;
  const int done = lots;
  while (lots > 0 && !s.Lots.empty()) {
    Lot& lot = s.Lots.front();
    const int n = std::min(lots, lot.Lots);
    if (closed) closed->push_back({side, {n, lot.Bar, lot.Time, lot.Price, lot.Tag}});
    s.Quantity -= n;
    s.PriceLots -= lot.Price * n;
    lots -= n;
    lot.Lots -= n;
    if (lot.Lots == 0) s.Lots.erase(s.Lots.begin());
  }
  if (s.Quantity == 0) {
    s.PriceLots = 0;
    s.EntryBar = -1;
  }
  Refresh();
  return done;
}

int PositionBook::CloseLots(int side, const std::vector<int>& taken, std::vector<ClosedLots>* closed) {
  Side& s = SideOf(side);
  int done = 0;
  std::size_t kept = 0;
  // The same steps as Close's, lot by lot in the held order.
  for (std::size_t i = 0; i < s.Lots.size(); ++i) {
    Lot& lot = s.Lots[i];
    const int n = i < taken.size() ? std::clamp(taken[i], 0, lot.Lots) : 0;
    if (n > 0) {
      if (closed) closed->push_back({side, {n, lot.Bar, lot.Time, lot.Price, lot.Tag}});
      s.Quantity -= n;
      s.PriceLots -= lot.Price * n;
      lot.Lots -= n;
      done += n;
    }
    if (lot.Lots > 0) s.Lots[kept++] = lot;
  }
  s.Lots.resize(kept);
  if (s.Quantity == 0) {
    s.PriceLots = 0;
    s.EntryBar = -1;
  }
  Refresh();
  return done;
}

void PositionBook::Set(int side, int lots, double entry, int barsSinceEntry, double high, double low) {
  Side& s = SideOf(side);
  s = Side{};
  if (lots > 0) {
    s.EntryBar = bar_ - barsSinceEntry;
    s.Lots.push_back({lots, s.EntryBar, 0, entry});
    s.Quantity = lots;
    s.PriceLots = entry * lots;
    s.High = high;
    s.Low = low;
    s.OpenedSeq = ++seq_;
  }
  Refresh();
}

void PositionBook::Refresh() {
  PositionRecord& r = record_;
  r.LongQuantity = long_.Quantity;
  r.ShortQuantity = short_.Quantity;
  const int net = Net();
  r.MarketPosition = net > 0 ? 1 : net < 0 ? -1 : 0;
  const Side* s = nullptr;
  if (net > 0) s = &long_;
  else if (net < 0) s = &short_;
  else if (long_.Quantity > 0) s = long_.OpenedSeq > short_.OpenedSeq ? &long_ : &short_;
  if (s) {
    r.BarsSinceEntry = bar_ - s->EntryBar;
    // A scripted side keeps its entry exactly as given.
    r.EntryPrice = s->Lots.size() == 1 ? s->Lots.front().Price : s->PriceLots / s->Quantity;
    r.HighSinceEntry = s->High;
    r.LowSinceEntry = s->Low;
  } else {
    r.BarsSinceEntry = -1;
    r.EntryPrice = 0;
    r.HighSinceEntry = 0;
    r.LowSinceEntry = 0;
  }
}

}  // namespace fmlabi
