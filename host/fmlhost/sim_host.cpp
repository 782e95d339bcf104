#include "sim_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gbk.h"

namespace fmlhost {

SimHost::SimHost(HostConfig config, const std::vector<fmlabi::BarRecord>* bars)
    : cfg_(std::move(config)), bars_(bars) {
  equity_.reserve(bars_->size());
}

void SimHost::AddExtra(const std::string& symbol, const std::vector<fmlabi::BarRecord>* bars) {
  extras_[symbol].Bars = bars;
}

SimHost::Book* SimHost::BookOf(std::string_view key, bool create) {
  if (key.empty()) {
    ownTraded_ = ownTraded_ || create;
    return ownTraded_ ? &own_ : nullptr;
  }
  auto it = books_.find(key);
  if (it != books_.end()) return &it->second;
  return create ? &books_.try_emplace(std::string(key)).first->second : nullptr;
}

bool SimHost::KeyOf(const char* symbol, std::string_view* key) const {
  *key = IsOwn(symbol) ? std::string_view() : std::string_view(symbol);
  return key->empty() || ExtraOf(*key);
}

const SimHost::Extra* SimHost::ExtraOf(std::string_view key) const {
  auto it = extras_.find(key);
  return it == extras_.end() ? nullptr : &it->second;
}

const fmlabi::BarRecord* SimHost::CurrentBar(std::string_view key) const {
  if (key.empty()) return cur_ >= 0 ? &(*bars_)[static_cast<std::size_t>(cur_)] : nullptr;
  const Extra* e = ExtraOf(key);
  return e && e->Next > 0 ? &(*e->Bars)[e->Next - 1] : nullptr;
}

const fmlabi::BarRecord* SimHost::PreviousBar(std::string_view key) const {
  if (key.empty()) return cur_ >= 1 ? &(*bars_)[static_cast<std::size_t>(cur_ - 1)] : nullptr;
  const Extra* e = ExtraOf(key);
  return e && e->Next > 1 ? &(*e->Bars)[e->Next - 2] : nullptr;
}

void SimHost::BeginBar(int index) {
  cur_ = index;
  delivered_ = false;
  stepFirstTrade_ = trades_.size();
  const std::int64_t now = Now();
  for (auto& [name, e] : extras_) {
    std::size_t before = e.Next;
    while (e.Next < e.Bars->size() && (*e.Bars)[e.Next].BarTime <= now) ++e.Next;
    e.Fresh = e.Next != before;
  }
  // Open positions see the new bar: extremes since entry and bars since entry.
  ForEachBook([&](std::string_view key, Book& book) {
    if (book.Long.Quantity == 0 && book.Short.Quantity == 0) return;
    const fmlabi::BarRecord* bar = CurrentBar(key);
    if (bar && (key.empty() || ExtraOf(key)->Fresh)) {
      for (Side* s : {&book.Long, &book.Short}) {
        if (s->Quantity == 0) continue;
        s->High = std::max(s->High, static_cast<double>(bar->High));
        s->Low = std::min(s->Low, static_cast<double>(bar->Low));
      }
    }
    Refresh(book);
  });
}

bool SimHost::ReadNextBar(fmlabi::BarRecord* record) {
  if (delivered_ || cur_ < 0 || static_cast<std::size_t>(cur_) >= bars_->size()) return false;
  std::memcpy(record, &(*bars_)[static_cast<std::size_t>(cur_)], sizeof *record);
  delivered_ = true;
  return true;
}

void SimHost::EndBar() {
  for (std::size_t i = stepFirstTrade_; i < trades_.size(); ++i)
    if (trades_[i].Reason.empty()) trades_[i].Reason = "close";
  if (!trading_) return;
  const int net = own_.Long.Quantity - own_.Short.Quantity;
  equity_.push_back({closed_, OpenProfit(), net});
}

double SimHost::OpenProfit() const {
  auto of = [&](std::string_view key, const Book& book) {
    if (book.Long.Quantity == 0 && book.Short.Quantity == 0) return 0.0;
    const fmlabi::BarRecord* bar = CurrentBar(key);
    if (!bar) return 0.0;
    const double px = bar->Close;
    return (px * book.Long.Quantity - book.Long.PriceLots) * cfg_.Multiplier +
           (book.Short.PriceLots - px * book.Short.Quantity) * cfg_.Multiplier;
  };
  double open = of(std::string_view(), own_);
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
    CloseLots(key, book, +1, book.Long.Quantity, bar->Close, 0.0, "end");
    CloseLots(key, book, -1, book.Short.Quantity, bar->Close, 0.0, "end");
    Refresh(book);
  });
  if (!equity_.empty()) equity_.back() = {closed_, 0.0, 0};
}

int SimHost::Open(int side, double price, int lots, const char* symbol) {
  std::string_view key;
  if (!trading_ || lots <= 0 || !KeyOf(symbol, &key)) return 0;
  const fmlabi::BarRecord* bar = CurrentBar(key);
  if (!bar) return 0;
  const double fill = price != 0.0 ? price : static_cast<double>(bar->Close);
  Book& book = *BookOf(key, true);
  Side& other = side > 0 ? book.Short : book.Long;
  if (!cfg_.Hedged && other.Quantity > 0) {
    ++closeOrders_;
    CloseLots(key, book, -side, other.Quantity, fill, price, "reverse");
  }
  Side& s = side > 0 ? book.Long : book.Short;
  if (s.Quantity == 0) {
    s.EntryBar = cur_;
    s.High = s.Low = fill;
  } else {
    s.High = std::max(s.High, fill);
    s.Low = std::min(s.Low, fill);
  }
  s.Lots.push_back({lots, cur_, Now(), fill});
  s.Quantity += lots;
  s.PriceLots += fill * lots;
  s.OpenedSeq = ++seq_;
  Refresh(book);
  return 1;
}

int SimHost::Close(int side, double price, int lots, const char* symbol) {
  std::string_view key;
  if (!trading_ || !KeyOf(symbol, &key)) return 0;
  Book* book = BookOf(key, false);
  if (!book) return 0;
  Side& s = side > 0 ? book->Long : book->Short;
  if (s.Quantity == 0) return 0;
  const fmlabi::BarRecord* bar = CurrentBar(key);
  const double fill = price != 0.0 ? price : static_cast<double>(bar->Close);
  ++closeOrders_;
  CloseLots(key, *book, side, lots <= 0 || lots > s.Quantity ? s.Quantity : lots, fill, price, "");
  Refresh(*book);
  return 1;
}

void SimHost::CloseLots(std::string_view key, Book& book, int side, int lots, double fill, double orderPrice,
                        const char* reason) {
  Side& s = side > 0 ? book.Long : book.Short;
  const std::int64_t now = Now();
  while (lots > 0 && !s.Lots.empty()) {
    Lot& lot = s.Lots.front();
    const int n = std::min(lots, lot.Lots);
    Trade t;
    t.Symbol = std::string(key);
    t.Side = side;
    t.Lots = n;
    t.EntryBar = lot.Bar;
    t.EntryTime = lot.Time;
    t.EntryPrice = lot.Price;
    t.ExitBar = cur_;
    t.ExitTime = now;
    t.ExitPrice = fill;
    t.Reason = reason;
    const double commission = 2.0 * cfg_.Commission * n;
    t.Profit = side * (fill - lot.Price) * n * cfg_.Multiplier - commission;
    t.CloseOrder = closeOrders_;
    t.OrderPrice = orderPrice;
    closed_ += t.Profit;
    commissionPaid_ += commission;
    trades_.push_back(std::move(t));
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
}

void SimHost::Refresh(Book& book) {
  fmlabi::PositionRecord& r = book.Record;
  r.LongQuantity = book.Long.Quantity;
  r.ShortQuantity = book.Short.Quantity;
  const int net = book.Long.Quantity - book.Short.Quantity;
  r.MarketPosition = net > 0 ? 1 : net < 0 ? -1 : 0;
  // One record describes one side: the net side, or when both are equal the
  // one opened last.
  const Side* s = nullptr;
  if (net > 0) s = &book.Long;
  else if (net < 0) s = &book.Short;
  else if (book.Long.Quantity > 0) s = book.Long.OpenedSeq > book.Short.OpenedSeq ? &book.Long : &book.Short;
  if (s) {
    r.BarsSinceEntry = cur_ - s->EntryBar;
    r.EntryPrice = s->PriceLots / s->Quantity;
    r.HighSinceEntry = s->High;
    r.LowSinceEntry = s->Low;
  } else {
    r.BarsSinceEntry = -1;
    r.EntryPrice = 0;
    r.HighSinceEntry = 0;
    r.LowSinceEntry = 0;
  }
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
  for (std::size_t i = stepFirstTrade_; i < trades_.size() && !match; ++i)
    if (trades_[i].Reason.empty() && trades_[i].OrderPrice == price) match = &trades_[i];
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
  if (exit && price == 0.0) m.Price = exit->ExitPrice;
  marks_.push_back(std::move(m));
}

void SimHost::PlotLine(const char* name, int, double value, int colour) {
  if (!recordChart_) return;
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
  const double close = bar->Close;
  const double tick = cfg_.Tick > 0 ? cfg_.Tick : 0.0;
  if (code == 7 || code == 8) {
    // Limits around the previous close, as an exchange sets them from the
    // prior settlement; the first bar uses its own open.
    const fmlabi::BarRecord* prev = PreviousBar(key);
    const double ref = prev ? prev->Close : bar->Open;
    const double f = cfg_.LimitPct / 100.0;
    if (tick <= 0) return code == 8 ? ref * (1 + f) : ref * (1 - f);
    return code == 8 ? std::floor(ref * (1 + f) / tick + 1e-9) * tick : std::ceil(ref * (1 - f) / tick - 1e-9) * tick;
  }
  if (code >= 14 && code <= 33) return close + (code - 13) * tick;  // ask levels 1..20
  if (code >= 9 && code <= 13) return close - (code - 8) * tick;    // bid levels 1..5
  return 0.0;
}

int SimHost::GetHistory(void* array, int priceType, int, int, int, const char* symbol) {
  std::string_view key;
  if (!array || !KeyOf(symbol, &key)) return 0;
  const fmlabi::BarRecord* bar = CurrentBar(key);
  if (!bar) return 0;
  double v;
  switch (priceType) {
    case 1: v = bar->Open; break;
    case 2: v = bar->High; break;
    case 3: v = bar->Low; break;
    case 4: v = bar->Volume; break;
    case 5: v = bar->OpenInterest; break;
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
  info->TickSize = cfg_.Tick;
  info->PriceDigits = cfg_.Digits;
}

int SimHost::GetPosition(const fmlabi::PositionRecord** record, const char* symbol) {
  if (!record) return 0;
  *record = nullptr;
  // Asked many times a bar, mostly for the own symbol: no text is copied.
  Book* book = BookOf(IsOwn(symbol) ? std::string_view() : std::string_view(symbol), false);
  if (!book) return 0;
  *record = &book->Record;
  return 1;
}

void SimHost::SyncAccount(void* accountBuffer) {
  if (!accountBuffer) return;
  // The host's layout of the account block (the plug-in does not read it).
  char* b = static_cast<char*>(accountBuffer);
  const double open = OpenProfit();
  const double balance = cfg_.Capital + closed_;
  const double equity = balance + open;
  std::int32_t trades = static_cast<std::int32_t>(trades_.size());
  std::int32_t lots = own_.Long.Quantity + own_.Short.Quantity;
  for (const auto& [k, book] : books_) lots += book.Long.Quantity + book.Short.Quantity;
  std::memcpy(b + 0, &balance, 8);
  std::memcpy(b + 8, &open, 8);
  std::memcpy(b + 16, &equity, 8);
  std::memcpy(b + 24, &commissionPaid_, 8);
  std::memcpy(b + 32, &trades, 4);
  std::memcpy(b + 36, &lots, 4);
}

}  // namespace fmlhost
