#include "sim_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gbk.h"

namespace fmlhost {

SymbolMarket MarketOf(const HostConfig& c, std::string_view symbol) {
  auto it = symbol.empty() || symbol == c.Symbol ? c.Markets.end() : c.Markets.find(symbol);
  SymbolMarket m = it != c.Markets.end() ? it->second : SymbolMarket{c.Tick, c.Digits, c.Multiplier, false, {}, {}};
  if (std::isnan(m.MarginPct)) m.MarginPct = c.MarginPct;
  return m;
}

const char* RejectionName(Rejection why) { return why == Rejection::Margin ? "margin" : "limit locked"; }

namespace {

// A percentage the options checked; one that is not stays without margin.
MarginRate RateOf(double percent) {
  MarginRate r;
  std::string unused;
  MarginRate::Make(percent, &r, &unused);
  return r;
}

}  // namespace

SimHost::SimHost(HostConfig config, const std::vector<fmlabi::BarRecord>* bars)
    : cfg_(std::move(config)),
      bars_(bars),
      shown_(bars),
      ownLimits_(bars, nullptr, nullptr, cfg_.Tick, cfg_.LimitPct),
      ownMargin_(RateOf(cfg_.MarginPct)),
      marginOn_(!ownMargin_.None()),
      capital_(ToCents(cfg_.Capital)),
      grid_(cfg_.Tick, cfg_.Multiplier) {
  equity_.reserve(bars_->size());
  std::string why;
  if (!FillCosts::Make(cfg_.Fees, cfg_.Closes, cfg_.Tick, cfg_.Multiplier, &ownCosts_, &why))
    FeeFailed("fees of " + cfg_.Symbol + ": " + why);
}

void SimHost::AddExtra(const std::string& symbol, const std::vector<fmlabi::BarRecord>* bars,
                       const std::vector<int>* days, const std::vector<BarExtra>* columns) {
  Extra e(bars, MarketOf(cfg_, symbol));
  e.Days = days;
  const SymbolMarket& m = e.Market;
  e.Limits = PriceLimits(bars, days, columns, m.Tick, cfg_.LimitPct);
  e.Margin = RateOf(m.MarginPct);
  marginOn_ = marginOn_ || !e.Margin.None();
  std::string why;
  if (!FillCosts::Make(m.OwnFees ? m.Fees : cfg_.Fees, m.OwnFees ? m.Closes : cfg_.Closes, m.Tick, m.Multiplier,
                       &e.Costs, &why))
    FeeFailed("fees of " + symbol + ": " + why);
  extras_.insert_or_assign(symbol, std::move(e));
}

void SimHost::SetContracts(const ContractSeries* series) {
  if (!series || series->Empty() || series->Real.size() != shown_->size()) return;
  contracts_ = series;
  bars_ = &series->Real;
  ownLimits_ = PriceLimits(bars_, ownDays_, ownColumns_, cfg_.Tick, cfg_.LimitPct);
  ownLimits_.FollowContracts(*contracts_);
}

void SimHost::SetTradingDays(const std::vector<int>* days, const std::vector<BarExtra>* columns) {
  ownDays_ = days;
  ownColumns_ = columns;
  ownLimits_ = PriceLimits(bars_, days, columns, cfg_.Tick, cfg_.LimitPct);
  if (contracts_) ownLimits_.FollowContracts(*contracts_);
}

int SimHost::DayOf(std::string_view key, const fmlabi::BarRecord& bar) const {
  const std::vector<fmlabi::BarRecord>& bars = key.empty() ? *bars_ : *ExtraOf(key)->Bars;
  const std::vector<int>* days = key.empty() ? ownDays_ : ExtraOf(key)->Days;
  const std::size_t i = static_cast<std::size_t>(&bar - bars.data());
  return days && i < days->size() ? (*days)[i] : kNoDay;
}

bool SimHost::OpenPerLot(std::string_view key, std::int64_t priceTicks, int lots, std::int64_t* perLot,
                         std::string* why) const {
  *perLot = 0;
  const FillCosts& costs = CostsOf(key);
  if (costs.Free()) return true;
  if (!costs.PerLot(priceTicks, FeeAction::Open, perLot, why)) return false;
  std::int64_t all;
  if (!__builtin_mul_overflow(*perLot, static_cast<std::int64_t>(lots), &all)) return true;
  *why = "the fee of an open of " + std::to_string(lots) + " lots of " +
         (key.empty() ? cfg_.Symbol : std::string(key)) + " is beyond exact fees";
  return false;
}

int SimHost::NoteOpen(std::string_view key, const fmlabi::BarRecord& bar, const Fill& fill, int lots) {
  std::int64_t perLot;
  std::string why;
  const std::int64_t ticks = GridOf(key).Ticks(fill.Price);
  if (!OpenPerLot(key, ticks, lots, &perLot, &why)) FeeFailed(why);
  OpenFill f{fill.Kind, DayOf(key, bar), perLot, 0};
  f.Ticks = ticks;
  if (contracts_ && key.empty()) f.Contract = contracts_->Of[IndexOf(key, bar)];
  openFills_.push_back(f);
  return static_cast<int>(openFills_.size() - 1);
}

void SimHost::CloseByOrder(std::string_view key, Book& book, const fmlabi::BarRecord& bar, int side, int lots) {
  const CloseOrder order = CostsOf(key).Order();
  const int today = DayOf(key, bar);
  // Oldest first is what fifo takes, and yesterday-first too whenever no
  // lot's day is after an older one's (a symbol's days never go back).
  if (order == CloseOrder::Fifo || today == kNoDay) {
    book.Position.Close(side, lots, &closedLots_);
    return;
  }
  std::vector<HeldLot> held;
  for (const fmlabi::PositionBook::Lot& lot : book.Position.Lots(side))
    held.push_back({lot.Lots, openFills_[static_cast<std::size_t>(FillOf(lot.Tag))].Day});
  book.Position.CloseLots(side, SplitClose(held, lots, today, order).Taken, &closedLots_);
}

SimHost::Book* SimHost::BookOf(std::string_view key, bool create) {
  // A book made now starts on the current bar.
  if (key.empty()) {
    if (!ownTraded_ && create) {
      ownTraded_ = true;
      own_.Position.BeginBar(cur_);
    }
    return ownTraded_ ? &own_ : nullptr;
  }
  auto it = books_.find(key);
  if (it != books_.end()) return &it->second;
  if (!create) return nullptr;
  Book& book = books_.try_emplace(std::string(key), cfg_.Hedged).first->second;
  book.Position.BeginBar(cur_);
  return &book;
}

bool SimHost::KeyOf(const char* symbol, std::string_view* key) const {
  *key = IsOwn(symbol) ? std::string_view() : std::string_view(symbol);
  return key->empty() || ExtraOf(*key);
}

const SimHost::Extra* SimHost::ExtraOf(std::string_view key) const {
  auto it = extras_.find(key);
  return it == extras_.end() ? nullptr : &it->second;
}

const fmlabi::BarRecord* SimHost::CurrentExtraBar(std::string_view key) const {
  const Extra* e = ExtraOf(key);
  return e && e->Next > 0 ? &(*e->Bars)[e->Next - 1] : nullptr;
}

void SimHost::BeginBar(int index) {
  cur_ = index;
  delivered_ = false;
  if (contracts_ && contracts_->RollsAt(static_cast<std::size_t>(index))) RollContract();
  const std::int64_t now = Now();
  for (auto& [name, e] : extras_) {
    std::size_t before = e.Next;
    while (e.Next < e.Bars->size() && (*e.Bars)[e.Next].BarTime <= now) ++e.Next;
    e.Fresh = e.Next != before;
    if (!e.Fresh || e.Queued.empty()) continue;
    // The orders that waited fill at the open of the symbol's first bar since,
    // in the order sent, before the positions see this bar.
    const fmlabi::BarRecord& next = (*e.Bars)[before];
    std::vector<Waiting> queued = std::move(e.Queued);
    e.Queued.clear();
    for (const Waiting& w : queued) {
      if (w.Opens)
        OpenOn(name, next, next.BarTime, w.Side, w.Price, w.Lots, true);
      else if (Book* book = BookOf(name, false); book && book->Position.Quantity(w.Side) > 0)
        CloseOn(name, next, next.BarTime, w.Side, w.Price, w.Lots, true);
    }
  }
  stepFirstTrade_ = trades_.size();
  // Open positions see the new bar: a symbol's extremes take in its own bar
  // when that bar is new; every position ages with the own bars.
  ForEachBook([&](std::string_view key, Book& book) {
    const fmlabi::BarRecord* bar = key.empty() ? ShownBar() : CurrentBar(key);
    if (bar && (key.empty() || ExtraOf(key)->Fresh))
      book.Position.BeginBar(index, bar->High, bar->Low);
    else
      book.Position.BeginBar(index);
  });
}

bool SimHost::ReadNextBar(fmlabi::BarRecord* record) {
  if (delivered_ || cur_ < 0 || static_cast<std::size_t>(cur_) >= bars_->size()) return false;
  std::memcpy(record, &(*shown_)[static_cast<std::size_t>(cur_)], sizeof *record);
  delivered_ = true;
  return true;
}

void SimHost::EndBar() {
  for (std::size_t i = stepFirstTrade_; i < trades_.size(); ++i)
    if (trades_[i].Reason.empty()) trades_[i].Reason = "close";
  if (!trading_) return;
  const bool dayEnd = ownLimits_.DayEnd(static_cast<std::size_t>(cur_));
  Cents open = OpenProfit(), margin = 0;
  if (marginOn_) {
    margin = MarginInUse(dayEnd, nullptr);
    const Cents equity = capital_ + closed_ + open;
    if (callPending_ || MarginCalled(equity, margin, cfg_.MarginCallPct)) {
      CallMargin();
      open = OpenProfit();
      margin = MarginInUse(dayEnd, nullptr);
    }
  }
  equity_.push_back({closed_, open, own_.Position.Net(), LotsHeld(), margin});
  if (dayEnd) settlements_.push_back({cur_, ownLimits_.HasSettlements() ? OpenProfitAt(true) - open : 0});
}

double SimHost::MarkPrice(std::string_view key, const fmlabi::BarRecord& bar, bool settlement) const {
  if (!settlement) return bar.Close;
  const PriceLimits& limits = LimitsOf(key);
  const std::size_t i = IndexOf(key, bar);
  return limits.DayEnd(i) ? limits.Settlement(i) : bar.Close;
}

Cents SimHost::SidesMargin(std::string_view key, Cents longValue, Cents shortValue) const {
  const MarginRate& rate = MarginRateOf(key);
  return CombineSides(rate.Of(longValue), rate.Of(shortValue), cfg_.MarginSides);
}

Cents SimHost::MarginInUse(bool settlement, const Book* skip) const {
  auto of = [&](std::string_view key, const Book& book) -> Cents {
    const fmlabi::PositionBook& p = book.Position;
    if (&book == skip || p.Flat()) return 0;
    const fmlabi::BarRecord* bar = CurrentBar(key);
    if (!bar) return 0;
    const PriceGrid& grid = GridOf(key);
    const std::int64_t ticks = grid.Ticks(MarkPrice(key, *bar, settlement));
    return SidesMargin(key, grid.Money(ticks * p.Quantity(+1)), grid.Money(ticks * p.Quantity(-1)));
  };
  Cents sum = ownTraded_ ? of(std::string_view(), own_) : 0;
  for (const auto& [key, book] : books_) sum += of(key, book);
  return sum;
}

void SimHost::CallMargin() {
  if (!callPending_) ++account_.MarginCalls;
  callPending_ = false;
  ForEachBook([&](std::string_view key, Book& book) {
    const fmlabi::BarRecord* bar = key.empty() ? CurrentBar(key) : BarNow(*ExtraOf(key));
    for (int side : {+1, -1}) {
      if (book.Position.Quantity(side) == 0) continue;
      // Another symbol without a bar now, or a bar locked against the close
      // (a long closes by selling): closed at a later bar.
      if (!bar || (cfg_.LimitLock && LimitsOf(key).Locked(IndexOf(key, *bar)) == -side)) {
        callPending_ = true;
        continue;
      }
      ++closeOrders_;
      book.Position.Close(side, 0, &closedLots_);
      // At the close, as a forced liquidation: no order, so no slippage.
      RecordClosed(key, *bar, Fill{bar->Close, FillKind::Close}, 0.0, "margin call", Now());
    }
  });
}

int SimHost::LotsHeld() {
  int lots = 0;
  ForEachBook([&](std::string_view, const Book& book) {
    lots += book.Position.Quantity(+1) + book.Position.Quantity(-1);
  });
  return lots;
}

Cents SimHost::OpenProfit() const { return OpenProfitAt(false); }

Cents SimHost::OpenProfitAt(bool settlement) const {
  auto of = [&](std::string_view key, const Book& book) -> Cents {
    const fmlabi::PositionBook& p = book.Position;
    if (p.Flat()) return 0;
    const fmlabi::BarRecord* bar = CurrentBar(key);
    if (!bar) return 0;
    const PriceGrid& grid = GridOf(key);
    // The sum over lots of side x (close - entry) x lots, as close x net lots
    // less the sides' entry x lots: the same integer, one product by the close.
    // A continuous contract's lots are entered at their fills' real prices.
    const bool real = contracts_ && key.empty();
    auto entryTickLots = [&](int side) {
      std::int64_t sum = 0;
      for (const fmlabi::PositionBook::Lot& lot : p.Lots(side))
        sum += (real ? openFills_[static_cast<std::size_t>(FillOf(lot.Tag))].Ticks : grid.Ticks(lot.Price)) * lot.Lots;
      return sum;
    };
    const std::int64_t close = grid.Ticks(settlement ? MarkPrice(key, *bar, true) : bar->Close);
    return grid.Money(close * p.Net() - entryTickLots(+1) + entryTickLots(-1));
  };
  Cents open = ownTraded_ ? of(std::string_view(), own_) : 0;
  for (const auto& [key, book] : books_) open += of(key, book);
  return open;
}

void SimHost::Finish() {
  if (cur_ < 0) return;
  stepFirstTrade_ = trades_.size();
  ForEachBook([&](std::string_view key, Book& book) {
    const fmlabi::BarRecord* bar = CurrentBar(key);
    if (!bar) return;
    ++closeOrders_;
    book.Position.Close(+1, 0, &closedLots_);
    book.Position.Close(-1, 0, &closedLots_);
    // Valued at the last close: no order, so no slippage; commission as for any fill.
    RecordClosed(key, *bar, Fill{bar->Close, FillKind::Close}, 0.0, "end", key.empty() ? Now() : bar->BarTime);
  });
  if (!equity_.empty()) equity_.back() = {closed_, 0, 0, 0};
}

SimHost::Fill SimHost::PriceRule(const PriceGrid& grid, const fmlabi::BarRecord& bar, double price, int buySide,
                                 bool atOpen) const {
  Fill f{price, FillKind::Order};
  const bool priced = price != 0.0 && std::isfinite(price);
  if (atOpen || (priced && cfg_.Fill == FillPrice::Bar &&
                 (grid.Ticks(price) < grid.Ticks(bar.Low) || grid.Ticks(price) > grid.Ticks(bar.High))))
    f = {bar.Open, FillKind::Open};
  else if (!priced)
    f = {bar.Close, FillKind::Close};
  if (cfg_.SlippageTicks != 0) f.Price += buySide * cfg_.SlippageTicks * grid.Tick();
  return f;
}

SimHost::Fill SimHost::FillAt(const PriceGrid& grid, const fmlabi::BarRecord& bar, const Fill& f, double price,
                              int buySide, int lots) {
  const bool priced = price != 0.0 && std::isfinite(price);
  if (f.Kind == FillKind::Open) {
    ++fills_.Moved;
    // Buying higher or selling lower than sent costs money (a market order
    // sent no price to compare with).
    if (priced) fills_.MovedEffect += grid.Money(buySide * (grid.Ticks(price) - grid.Ticks(bar.Open)) * lots);
  }
  if (cfg_.SlippageTicks != 0) fills_.Slippage -= grid.Money(static_cast<std::int64_t>(cfg_.SlippageTicks) * lots);
  ++fills_.Fills;
  return f;
}

bool SimHost::Refuses(std::string_view key, const fmlabi::BarRecord& bar, int buySide, const Fill& fill, int lots,
                      bool opens, bool reverses) {
  const bool lock = cfg_.LimitLock;
  const bool margin = opens && marginOn_;
  if (!lock && !margin) return false;
  const PriceGrid& grid = GridOf(key);
  if (lock && LimitsOf(key).Locked(IndexOf(key, bar)) == buySide) {
    Reject(Rejection::LimitLocked, key, fill.Price);
    return true;
  }
  if (!margin) return false;
  // The margin in use once the open fills: this symbol's lots at this bar's
  // close and the new ones at their fill (a reversal's closed side gone),
  // every other symbol's as it stands.
  const Book* book = BookOf(key, false);
  const std::int64_t close = grid.Ticks(bar.Close), at = grid.Ticks(fill.Price);
  Cents value[2] = {0, 0};  // long, short
  for (int side : {+1, -1}) {
    const int held = book ? book->Position.Quantity(side) : 0;
    if (!(reverses && side == -buySide)) value[side > 0 ? 0 : 1] = grid.Money(close * held);
  }
  value[buySide > 0 ? 0 : 1] += grid.Money(at * lots);
  const Cents after = MarginInUse(false, book) + SidesMargin(key, value[0], value[1]);
  const Cents equity = capital_ + closed_ + OpenProfit();
  if (!MarginRefuses(equity, after, OpenFee(key, at, lots))) return false;
  Reject(Rejection::Margin, key, fill.Price);
  return true;
}

void SimHost::Reject(Rejection why, std::string_view key, double price) {
  ++(why == Rejection::Margin ? account_.RejectedMargin : account_.RejectedLimitLocked);
  // On the own symbol's pane; another symbol's refusals are counted only.
  if (recordChart_ && key.empty())
    marks_.push_back({cur_, Now(), ShownPrice(price), std::string("rejected: ") + RejectionName(why), kRejectedMark});
}

Cents SimHost::OpenFee(std::string_view key, std::int64_t priceTicks, int lots) const {
  // The open's own fee, as NoteOpen charges it; one beyond the exact range
  // is the fill's to report.
  std::int64_t perLot;
  std::string why;
  if (CostsOf(key).Free() || !OpenPerLot(key, priceTicks, lots, &perLot, &why)) return 0;
  return CostsOf(key).Share(0, perLot * lots);
}

const fmlabi::BarRecord* SimHost::BarNow(const Extra& e) const {
  const fmlabi::BarRecord* bar = e.Next > 0 ? &(*e.Bars)[e.Next - 1] : nullptr;
  return bar && bar->BarTime == Now() ? bar : nullptr;
}

int SimHost::Open(int side, double price, int lots, const char* symbol) {
  std::string_view key;
  if (!trading_ || lots <= 0 || !KeyOf(symbol, &key)) return 0;
  if (key.empty()) {
    if (cur_ < 0) return 0;
    return OpenOn(key, (*bars_)[static_cast<std::size_t>(cur_)], Now(), side, RealPrice(price), lots, false) ? 1 : 0;
  }
  // Another symbol fills on its bar of this time, never on an older one.
  Extra& e = extras_.find(key)->second;
  if (const fmlabi::BarRecord* bar = BarNow(e)) return OpenOn(key, *bar, Now(), side, price, lots, false) ? 1 : 0;
  if (e.Next >= e.Bars->size()) return 0;  // no bar left to fill on
  e.Queued.push_back({true, side, price, lots});
  return 1;
}

bool SimHost::OpenOn(std::string_view key, const fmlabi::BarRecord& bar, std::int64_t time, int side, double price,
                     int lots, bool atOpen) {
  const Book* held = BookOf(key, false);
  const bool reverses = !cfg_.Hedged && held && held->Position.Quantity(-side) > 0;
  const PriceGrid& grid = GridOf(key);
  const Fill rule = PriceRule(grid, bar, price, side, atOpen);
  if (Refuses(key, bar, side, rule, lots, true, reverses)) return false;
  Book& book = *BookOf(key, true);
  if (reverses) ++closeOrders_;
  const Fill fill = FillAt(grid, bar, rule, price, side, lots + (reverses ? book.Position.Quantity(-side) : 0));
  // A reversal is charged as two fills: the close of the held side, then the open.
  if (reverses) book.Position.Close(-side, 0, &closedLots_);
  // The book is the plug-in's record: its price on the series it sees.
  book.Position.Open(side, lots, key.empty() ? ShownPrice(fill.Price) : fill.Price, time, &closedLots_,
                     NoteOpen(key, bar, fill, lots));
  RecordClosed(key, bar, fill, price, "reverse", time);
  return true;
}

int SimHost::Close(int side, double price, int lots, const char* symbol) {
  std::string_view key;
  if (!trading_ || !KeyOf(symbol, &key)) return 0;
  Book* book = BookOf(key, false);
  const bool held = book && book->Position.Quantity(side) > 0;
  if (key.empty()) {
    if (!held || cur_ < 0) return 0;
    return CloseOn(key, (*bars_)[static_cast<std::size_t>(cur_)], Now(), side, RealPrice(price), lots, false) ? 1 : 0;
  }
  Extra& e = extras_.find(key)->second;
  const fmlabi::BarRecord* bar = BarNow(e);
  if (bar && held) return CloseOn(key, *bar, Now(), side, price, lots, false) ? 1 : 0;
  // Waits behind an open still waiting, or for the next bar of what is held.
  if (bar || e.Next >= e.Bars->size() || (!held && e.Queued.empty())) return 0;
  e.Queued.push_back({false, side, price, lots});
  return 1;
}

bool SimHost::CloseOn(std::string_view key, const fmlabi::BarRecord& bar, std::int64_t time, int side, double price,
                      int lots, bool atOpen) {
  const PriceGrid& grid = GridOf(key);
  const Fill rule = PriceRule(grid, bar, price, -side, atOpen);
  if (Refuses(key, bar, -side, rule, lots, false, false)) return false;
  Book* book = BookOf(key, false);
  const int held = book->Position.Quantity(side);
  const Fill fill = FillAt(grid, bar, rule, price, -side, lots <= 0 || lots > held ? held : lots);
  ++closeOrders_;
  CloseByOrder(key, *book, bar, side, lots);
  // One that waited was sent on an earlier step: no mark of this one labels it.
  RecordClosed(key, bar, fill, price, atOpen ? "close" : "", time);
  return true;
}

Cents SimHost::RecordClosed(std::string_view key, const fmlabi::BarRecord& bar, const Fill& fill, double orderPrice,
                            const char* reason, std::int64_t now) {
  if (closedLots_.empty()) return 0;
  const PriceGrid& grid = GridOf(key);
  const std::int64_t exitTicks = grid.Ticks(fill.Price);
  const FillCosts& costs = CostsOf(key);
  const int today = DayOf(key, bar);
  // This fill's exact fee of one lot closed today and of one earlier lot,
  // and its running total over the trades so far.
  std::int64_t closeLot = 0, todayLot = 0, exitSoFar = 0;
  std::string why;
  if (!costs.Free() && (!costs.PerLot(exitTicks, FeeAction::Close, &closeLot, &why) ||
                        !costs.PerLot(exitTicks, FeeAction::CloseToday, &todayLot, &why)))
    FeeFailed(why);
  for (const fmlabi::PositionBook::ClosedLots& c : closedLots_) {
    const int n = c.Entry.Lots;
    Trade t;
    t.Symbol = std::string(key);
    t.Side = c.Side;
    t.Lots = n;
    t.EntryBar = c.Entry.Bar;
    t.EntryTime = c.Entry.Time;
    OpenFill& entry = openFills_[static_cast<std::size_t>(FillOf(c.Entry.Tag))];
    t.EntryTicks = entry.Ticks;
    t.EntryFill = entry.Kind;
    t.Contract = entry.Contract;
    if (entry.Rolled) t.EntryBar = entry.Bar, t.EntryTime = entry.Time, t.EntryRoll = true;
    t.ExitBar = cur_;
    t.ExitTime = now;
    t.ExitTicks = exitTicks;
    t.ExitFill = fill.Kind;
    t.Reason = reason;
    t.CloseToday = today != kNoDay && entry.Day >= today;
    // Its shares of the entry fill's fee and of this fill's (fill_costs.h).
    std::int64_t entryBefore, entryAfter, exitAfter, part;
    if (__builtin_mul_overflow(entry.PerLot, entry.Taken, &entryBefore) ||
        __builtin_mul_overflow(entry.PerLot, entry.Taken + n, &entryAfter) ||
        __builtin_mul_overflow(t.CloseToday ? todayLot : closeLot, static_cast<std::int64_t>(n), &part) ||
        __builtin_add_overflow(exitSoFar, part, &exitAfter)) {
      FeeFailed("the fees of a trade of " + std::to_string(n) + " lots of " +
                (key.empty() ? cfg_.Symbol : std::string(key)) + " are beyond exact fees");
      entryBefore = entryAfter = 0;
      exitAfter = exitSoFar;
    }
    entry.Taken += n;
    t.Commission = costs.Share(entryBefore, entryAfter) + costs.Share(exitSoFar, exitAfter);
    exitSoFar = exitAfter;
    t.Profit = grid.Money(c.Side * (exitTicks - t.EntryTicks) * n) - t.Commission;
    t.CloseOrder = closeOrders_;
    t.OrderPrice = orderPrice;
    closed_ += t.Profit;
    fills_.Commission += t.Commission;
    trades_.push_back(std::move(t));
  }
  closedLots_.clear();
  return costs.Share(0, exitSoFar);
}

std::string SimHost::ToUtf8Cached(const char* gbk) {
  auto it = utf8Cache_.find(gbk);
  if (it == utf8Cache_.end()) it = utf8Cache_.emplace(gbk, GbkToUtf8(gbk)).first;
  return it->second;
}

const Trade* SimHost::LabelExit(double price, const std::string& label) {
  // The label names the exit of the close that was just sent at this price;
  // failing an exact match, the first unlabelled close of this step.
  Trade* match = nullptr;
  const double sent = RealPrice(price);  // as the close recorded it
  for (std::size_t i = stepFirstTrade_; i < trades_.size() && !match; ++i)
    if (trades_[i].Reason.empty() && trades_[i].OrderPrice == sent) match = &trades_[i];
  for (std::size_t i = stepFirstTrade_; i < trades_.size() && !match; ++i)
    if (trades_[i].Reason.empty()) match = &trades_[i];
  if (!match) return nullptr;
  const int order = match->CloseOrder;
  for (std::size_t i = stepFirstTrade_; i < trades_.size(); ++i)
    if (trades_[i].CloseOrder == order && trades_[i].Reason.empty()) trades_[i].Reason = label;
  return match;
}

void SimHost::DrawChartText(int, double price, const char* text) {
  if (!recordChart_) {
    // Still the exit's label: the trades need their reasons.
    if (text && *text) LabelExit(price, ToUtf8Cached(text));
    return;
  }
  if (!text || !*text) {
    if (price == kClearingPrice)
      while (!marks_.empty() && marks_.back().Bar == cur_) marks_.pop_back();
    return;
  }
  TextMark m{cur_, Now(), price, ToUtf8Cached(text)};
  const Trade* exit = LabelExit(price, m.Text);
  if (exit && price == 0.0) m.Price = ShownPrice(grid_.Price(exit->ExitTicks));
  marks_.push_back(std::move(m));
}

void SimHost::RecordLine(const char* name, double value, int colour) {
  if (!name) name = "";
  if (lastLine_ >= lines_.size() || lines_[lastLine_].RawName != name) {
    lastLine_ = 0;
    while (lastLine_ < lines_.size() && lines_[lastLine_].RawName != name) ++lastLine_;
    if (lastLine_ == lines_.size()) {
      PlottedLine l;
      l.RawName = name;
      l.Name = GbkToUtf8(name);
      l.Times.reserve(bars_->size());
      l.Values.reserve(bars_->size());
      lines_.push_back(std::move(l));
    }
  }
  PlottedLine& l = lines_[lastLine_];
  l.Colour = static_cast<std::uint32_t>(colour);
  const std::int64_t t = Now();
  if (!l.Times.empty() && l.Times.back() == t) {
    l.Values.back() = value;  // plotted again on the same bar: the last value stands
  } else {
    l.Times.push_back(t);
    l.Values.push_back(value);
  }
  // Next call is most likely the line after this one.
  lastLine_ = lastLine_ + 1 < lines_.size() ? lastLine_ + 1 : 0;
}

double SimHost::GetQuoteValue(int code, const char* symbol) {
  std::string_view key;
  if (!KeyOf(symbol, &key)) return 0.0;
  const fmlabi::BarRecord* bar = CurrentBar(key);
  if (!bar) return 0.0;
  const double close = key.empty() ? ShownBar()->Close : bar->Close;
  const double ownTick = key.empty() ? cfg_.Tick : ExtraOf(key)->Market.Tick;
  const double tick = ownTick > 0 ? ownTick : 0.0;
  if (code == fmlabi::kQuoteLowerLimit || code == fmlabi::kQuoteUpperLimit) {
    // The day's limits, as the exchange sets them from the prior settlement.
    const PriceLimits::Limits l = LimitsOf(key).At(IndexOf(key, *bar));
    const double limit = code == fmlabi::kQuoteUpperLimit ? l.Upper : l.Lower;
    return key.empty() ? ShownPrice(limit) : limit;
  }
  const int ask = code - fmlabi::kQuoteAskBase, bid = code - fmlabi::kQuoteBidBase;
  if (ask >= 1 && ask <= 20) return close + ask * tick;  // ask levels 1..20
  if (bid >= 1 && bid <= 5) return close - bid * tick;   // bid levels 1..5
  return 0.0;
}

int SimHost::GetHistory(void* array, int priceType, int, int, int, const char* symbol) {
  std::string_view key;
  if (!array || !KeyOf(symbol, &key)) return 0;
  const fmlabi::BarRecord* bar = key.empty() ? ShownBar() : CurrentBar(key);
  if (!bar) return 0;
  double v;
  switch (priceType) {
    case fmlabi::kPriceOpen: v = bar->Open; break;
    case fmlabi::kPriceHigh: v = bar->High; break;
    case fmlabi::kPriceLow: v = bar->Low; break;
    case fmlabi::kPriceVolume: v = bar->Volume; break;
    case fmlabi::kPriceOpenInterest: v = bar->OpenInterest; break;
    default: v = bar->Close; break;
  }
  fmlabi::DataArray a(array);
  a.Resize(1, v);
  a.SetAt(0, v);
  return 1;
}

void SimHost::GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol) {
  std::string_view key;
  if (!info || !KeyOf(symbol, &key)) return;
  const SymbolMarket m = key.empty() ? SymbolMarket{cfg_.Tick, cfg_.Digits, cfg_.Multiplier, false, {}, {}} : ExtraOf(key)->Market;
  info->TickSize = m.Tick;
  info->PriceDigits = m.Digits;
}

int SimHost::GetPositionOf(const fmlabi::PositionRecord** record, const char* symbol) {
  *record = nullptr;
  // No text is copied.
  Book* book = BookOf(IsOwn(symbol) ? std::string_view() : std::string_view(symbol), false);
  if (!book) return 0;
  *record = &book->Position.Record();
  return 1;
}

void SimHost::SyncAccount(void* accountBuffer) {
  if (!accountBuffer) return;
  // The host's layout of the account block (the plug-in does not read it).
  char* b = static_cast<char*>(accountBuffer);
  const double open = FromCents(OpenProfit());
  const double balance = cfg_.Capital + FromCents(closed_);
  const double commission = FromCents(fills_.Commission);
  const double equity = balance + open;
  std::int32_t trades = static_cast<std::int32_t>(trades_.size());
  std::int32_t lots = LotsHeld();
  std::memcpy(b + 0, &balance, 8);
  std::memcpy(b + 8, &open, 8);
  std::memcpy(b + 16, &equity, 8);
  std::memcpy(b + 24, &commission, 8);
  std::memcpy(b + 32, &trades, 4);
  std::memcpy(b + 36, &lots, 4);
}

}  // namespace fmlhost
