// The simulated host: serves bars, quotes, history and symbol data to the
// plug-in, fills its orders against a per-symbol position book, and records
// every plotted value and text mark by name.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bar_file.h"
#include "contract_rolls.h"
#include "fill_costs.h"
#include "host_adapters.h"
#include "margin.h"
#include "money.h"
#include "plugin_abi.h"
#include "position_book.h"
#include "price_limits.h"

namespace fmlhost {

using fmlabi::kClearingPrice;

// Where an order with a price fills (a price of 0.0 is a market order and
// always fills at the bar's close).
enum class FillPrice {
  Bar,   // at its price when the bar traded it (low <= price <= high), else at the bar's open
  Sent,  // at the price sent, whatever the bar traded
};

// What prices and money of one symbol are: its tick, price digits and value
// of a point per lot.
struct SymbolMarket {
  double Tick = 1.0;
  int Digits = 0;
  double Multiplier = 1.0;
  // Its own fees and close order (a product's); without them, the run's.
  bool OwnFees = false;
  FeeRates Fees;
  CloseOrder Closes = CloseOrder::YesterdayFirst;
  double MarginPct = std::numeric_limits<double>::quiet_NaN();  // percent; NaN: the run's MarginPct
};
using SymbolMarkets = std::map<std::string, SymbolMarket, std::less<>>;

struct HostConfig {
  std::string Symbol;  // the own symbol's name; the plug-in also names it by a null pointer
  double Tick = 1.0;
  int Digits = 0;
  double Multiplier = 1.0;
  int SlippageTicks = 0;       // ticks against every order's fill, after the fill price rule
  FillPrice Fill = FillPrice::Bar;
  double LimitPct = 10.0;
  double Capital = 1000000.0;
  int RunMode = 0;
  bool Hedged = false;  // false: an open against a position first closes it
  // Other symbols' markets by name (--symbols); one not named here trades on
  // the own symbol's tick, digits and multiplier.
  SymbolMarkets Markets;
  // ---- Fees (fill_costs.h): the six rates, each fill's fee computed exactly
  // and rounded once to the cent, and which lots a close takes, by the lots'
  // trading days (a lot opened on the close's trading day is closed today).
  FeeRates Fees;
  CloseOrder Closes = CloseOrder::YesterdayFirst;

  // Margin and price limits (margin.h, price_limits.h); LimitPct above is the
  // limits' percentage where the file gives none.
  double MarginPct = 0.0;  // percent of the contract value (price x multiplier x lots); 0: no margin
  MarginSide MarginSides = MarginSide::Both;  // Hedged: both sides charged, or only the larger
  double MarginCallPct = 0.0;  // equity below this percent of the margin in use closes every position; 0: never
  bool LimitLock = true;       // a bar locked at its upper limit fills no buy, at its lower no sell
};

// Why the host refused an order (it neither fills nor shows as a position).
enum class Rejection { Margin, LimitLocked };
const char* RejectionName(Rejection why);  // "margin", "limit locked"

// What margin and limits did over a run.
struct AccountStats {
  int RejectedMargin = 0;       // opens the available funds could not carry
  int RejectedLimitLocked = 0;  // orders on a bar locked at the limit they would trade through
  int MarginCalls = 0;          // times every position was closed for the margin
};

// A trading day's end (its last own bar), marked at the day's settlement:
// the file's settlement price, else the day's last close.
struct SettlementPoint {
  int Bar;           // the day's last bar
  Cents Difference;  // the open positions valued at the settlement less at the bar's close
};

// The market of `symbol` ("" or the own name: the own symbol's).
SymbolMarket MarketOf(const HostConfig& config, std::string_view symbol);

// How a fill's price came about.
enum class FillKind {
  Order,  // the order's own price
  Open,   // moved to the bar's open: the bar never traded the order's price, or
          // another symbol had no bar at the order's time and it waited for the next
  Close,  // the bar's close: a market order, or the run's end
};

struct Trade {
  std::string Symbol;  // "" for the own symbol
  int Side = 0;        // +1 long, -1 short
  int Lots = 0;
  int EntryBar = 0;
  std::int64_t EntryTime = 0;
  std::int64_t EntryTicks = 0;  // the fill on the tick grid
  FillKind EntryFill = FillKind::Order;
  int ExitBar = 0;
  std::int64_t ExitTime = 0;
  std::int64_t ExitTicks = 0;
  FillKind ExitFill = FillKind::Order;
  std::string Reason;  // UTF-8
  Cents Commission = 0;  // its shares of both fills' fees, a positive cost
  Cents Profit = 0;      // after commission
  int CloseOrder = 0;    // trades closed by one order share it
  double OrderPrice = 0;  // the price the plug-in sent with the close
  bool CloseToday = false;  // its lots were opened on the exit's trading day
  // A continuous-contract run's: the contract traded (ContractSeries::Codes),
  // and whether the host opened it at a roll; -1 and false otherwise.
  int Contract = -1;
  bool EntryRoll = false;
};

// What the fill price rule and the costs did over a run.
struct FillStats {
  int Fills = 0;          // orders filled
  int Moved = 0;          // of them moved to the bar's open
  Cents MovedEffect = 0;  // money the moves made against filling at the sent prices (negative: cost)
  Cents Slippage = 0;     // money the slippage cost (0 or negative)
  Cents Commission = 0;   // commission of the closed trades
  // A continuous-contract run's rolls of an open position, and what they
  // cost: the fees of both fills and the slippage of both (also in the
  // figures above).
  int Rolls = 0;
  Cents RollFees = 0;
  Cents RollSlippage = 0;  // 0 or negative, as Slippage
};

struct PlottedLine {
  std::string RawName;  // as the plug-in sent it (GBK)
  std::string Name;     // UTF-8
  std::uint32_t Colour = 0;
  std::vector<std::int64_t> Times;
  std::vector<double> Values;
};

enum TextMarkKind : int {
  kPluginMark = 0,    // DrawChartText's
  kRejectedMark = 1,  // an order the host refused, with the reason
};

struct TextMark {
  int Bar;
  std::int64_t Time;
  double Price;
  std::string Text;  // UTF-8
  int Kind = kPluginMark;
};

struct EquityPoint {
  Cents Closed;  // realised profit so far
  Cents Open;    // the open positions valued at the bar's close
  int Position;  // net lots of the own symbol
  int Lots;      // lots held, both sides, every symbol
  Cents Margin = 0;  // margin in use at the bar's close (at the settlement on a day's last bar)
};

class SimHost {
 public:
  SimHost(HostConfig config, const std::vector<fmlabi::BarRecord>* bars);
  // Another symbol's bars (the caller's, kept for the host's life), and
  // their trading days (y*10000+m*100+d a bar; null: none known, no close
  // is a close-today).
  // `columns`: its file's settlement and limit columns (null: none), for
  // its price limits and settlements.
  void AddExtra(const std::string& symbol, const std::vector<fmlabi::BarRecord>* bars,
                const std::vector<int>* days = nullptr, const std::vector<BarExtra>* columns = nullptr);
  // The own bars as a continuous-contract file's (contract_rolls.h): the
  // plug-in sees `bars`, the account trades series->Real and rolls an open
  // position at each change of contract. Before SetTradingDays; null: none.
  void SetContracts(const ContractSeries* series);
  // The own bars' trading days and file columns, as AddExtra's.
  void SetTradingDays(const std::vector<int>* days, const std::vector<BarExtra>* columns = nullptr);
  // Empty, or why a fill could not be charged exactly (its fee beyond the
  // exact range, or rates beyond it on a symbol's market): the run is void.
  const std::string& FeeError() const { return feeError_; }
  // false: PlotLine and DrawChartText record nothing (the optimiser's runs).
  void SetRecordChart(bool on) { recordChart_ = on; }
  // false: orders are refused (result 0) and the bar adds no equity point;
  // the warm-up bars of a replay.
  void SetTrading(bool on) { trading_ = on; }

  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  void Wire(const fmlabi::Formula& f) { adapters_.Wire(f); }
  fmlabi::HostEnv* Env() { return adapters_.Env(); }
  fmlabi::HostData* Data() { return adapters_.Data(); }
  fmlabi::HostAccount* Account() { return adapters_.Account(); }

  // The run loop, around each Step.
  void BeginBar(int index);
  void EndBar();
  // Closes whatever is still open at the last bar's close, reason "end".
  void Finish();

  const std::vector<Trade>& Trades() const { return trades_; }
  const std::vector<PlottedLine>& Lines() const { return lines_; }
  const std::vector<TextMark>& Marks() const { return marks_; }
  const std::vector<EquityPoint>& Equity() const { return equity_; }
  Cents ClosedProfit() const { return closed_; }
  const FillStats& Fills() const { return fills_; }
  const AccountStats& AccountFigures() const { return account_; }
  std::vector<SettlementPoint> TakeSettlements() { return std::move(settlements_); }
  // Whether the own file gives settlement prices (else the last close stands in).
  bool FileSettlements() const { return ownLimits_.HasSettlements(); }
  const PriceGrid& Grid() const { return grid_; }
  std::vector<Trade> TakeTrades() { return std::move(trades_); }
  std::vector<EquityPoint> TakeEquity() { return std::move(equity_); }
  std::vector<PlottedLine> TakeLines() { return std::move(lines_); }
  std::vector<TextMark> TakeMarks() { return std::move(marks_); }
  Cents OpenProfit() const;

  // ---- IHostEnv
  void DrawChartText(int option, double price, const char* text);
  // Twice a bar; when nothing is recorded, the call stays this one test.
  void PlotLine(const char* name, int, double value, int colour) {
    if (recordChart_) RecordLine(name, value, colour);
  }
  int GetRunMode() { return cfg_.RunMode; }
  // ---- IHostData
  bool ReadNextBar(fmlabi::BarRecord* record);
  double GetQuoteValue(int code, const char* symbol);
  int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol);
  // ---- IHostAccount
  // 0: refused (no data, no bar left, or the margin or a locked limit).
  int OpenLong(double price, int lots, const char* symbol) { return Open(+1, price, lots, symbol); }
  int CloseShort(double price, int lots, const char* symbol) { return Close(-1, price, lots, symbol); }
  int CloseLong(double price, int lots, const char* symbol) { return Close(+1, price, lots, symbol); }
  int OpenShort(double price, int lots, const char* symbol) { return Open(-1, price, lots, symbol); }
  void GetSymbolInfo(fmlabi::SymbolInfo* info, const char* symbol);
  // Asked about 30 times a bar, nearly always for the own symbol (a null or
  // empty name): that answer is inline, straight from the book's record.
  int GetPosition(const fmlabi::PositionRecord** record, const char* symbol) {
    if (!record) return 0;
    if (symbol && *symbol) return GetPositionOf(record, symbol);
    *record = ownTraded_ ? &own_.Position.Record() : nullptr;
    return ownTraded_ ? 1 : 0;
  }
  void SyncAccount(void* accountBuffer);

 private:
  struct Book {
    explicit Book(bool hedged)
        : Position(hedged ? fmlabi::PositionBook::Mode::Hedged : fmlabi::PositionBook::Mode::Net) {}
    fmlabi::PositionBook Position;
  };
  // An order on another symbol sent while that symbol had no bar at the
  // own bar's time: it fills at the open of that symbol's next bar.
  struct Waiting {
    bool Opens;  // OpenLong/OpenShort, else a close
    int Side;
    double Price;
    int Lots;
  };
  struct Extra {
    Extra(const std::vector<fmlabi::BarRecord>* bars, const SymbolMarket& m)
        : Bars(bars), Market(m), Grid(m.Tick, m.Multiplier) {}
    const std::vector<fmlabi::BarRecord>* Bars = nullptr;
    SymbolMarket Market;
    PriceGrid Grid;
    FillCosts Costs;
    const std::vector<int>* Days = nullptr;
    std::size_t Next = 0;  // first bar after the current one
    bool Fresh = false;    // a new bar became current in this step
    std::vector<Waiting> Queued;
    PriceLimits Limits;
    MarginRate Margin;
  };
  // Symbols are keyed "" for the own symbol and by name otherwise.
  // The key of a symbol the plug-in names; false when the host has no data for it.
  bool KeyOf(const char* symbol, std::string_view* key) const;
  bool IsOwn(const char* symbol) const { return !symbol || !*symbol || cfg_.Symbol == symbol; }
  // Another symbol's history, or null.
  const Extra* ExtraOf(std::string_view key) const;
  // The bar that is current for a symbol, or the one before it; null when it has none.
  const fmlabi::BarRecord* CurrentBar(std::string_view key) const {
    if (key.empty()) return cur_ >= 0 ? &(*bars_)[static_cast<std::size_t>(cur_)] : nullptr;
    return CurrentExtraBar(key);
  }
  const fmlabi::BarRecord* CurrentExtraBar(std::string_view key) const;
  // The position book of a symbol, or null when it never traded (`create`: make it).
  Book* BookOf(std::string_view key, bool create);
  template <class F>
  void ForEachBook(F f) {
    if (ownTraded_) f(std::string_view(), own_);
    for (auto& [k, b] : books_) f(std::string_view(k), b);
  }
  // GetPosition of a symbol named by its text.
  int GetPositionOf(const fmlabi::PositionRecord** record, const char* symbol);
  // Lots held, both sides, every symbol.
  int LotsHeld();
  int Open(int side, double price, int lots, const char* symbol);
  int Close(int side, double price, int lots, const char* symbol);
  // The order as the book takes it, filled on `bar` at `time`; `atOpen`: at
  // the bar's open whatever its price (an order that waited for the bar).
  // False: refused (Refuses), nothing filled.
  bool OpenOn(std::string_view key, const fmlabi::BarRecord& bar, std::int64_t time, int side, double price,
              int lots, bool atOpen);
  bool CloseOn(std::string_view key, const fmlabi::BarRecord& bar, std::int64_t time, int side, double price,
               int lots, bool atOpen);
  // Another symbol's bar at the own bar's time, or null (its orders wait).
  const fmlabi::BarRecord* BarNow(const Extra& e) const;
  // The tick grid and the multiplier of a symbol.
  const PriceGrid& GridOf(std::string_view key) const { return key.empty() ? grid_ : ExtraOf(key)->Grid; }
  double MultiplierOf(std::string_view key) const {
    return key.empty() ? cfg_.Multiplier : ExtraOf(key)->Market.Multiplier;
  }
  struct Fill {
    double Price;  // as the record shows it: the bar's or the order's price, slippage added
    FillKind Kind;
  };
  // The price and kind of a fill by the fill price rule, slippage added, without counting it.
  Fill PriceRule(const PriceGrid& grid, const fmlabi::BarRecord& bar, double price, int buySide, bool atOpen) const;
  // The fill `f` (PriceRule's) of an order sent at `price` on `bar`, counted.
  Fill FillAt(const PriceGrid& grid, const fmlabi::BarRecord& bar, const Fill& f, double price, int buySide, int lots);
  // Turns the lots a fill at `time` on `bar` took off the book into trades,
  // each with its shares of its entry's and of this fill's fees.
  // Returns this fill's own fee (its shares summed).
  Cents RecordClosed(std::string_view key, const fmlabi::BarRecord& bar, const Fill& fill, double orderPrice,
                     const char* reason, std::int64_t time);
  // ---- Fees (fill_costs.h)
  // An open fill, which the book's lots name by their tag.
  struct OpenFill {
    FillKind Kind;
    int Day;                // its trading day
    std::int64_t PerLot;    // exact fee of one of its lots, 10^-K cents
    std::int64_t Taken;     // its lots already in trades
    std::int64_t Ticks = 0;  // its price on the grid (the real contract's)
    int Contract = -1;       // the contract it opened, in a continuous-contract run
    // A roll's open: its lots are the book's, which keep the plug-in's
    // entry, so the fill names its own bar and time.
    bool Rolled = false;
    int Bar = 0;
    std::int64_t Time = 0;
    int Next = -1;  // the latest roll's open that took its lots over, or -1
  };
  // The fill a book lot's tag names now (through its rolls).
  int FillOf(int tag) const {
    while (openFills_[static_cast<std::size_t>(tag)].Next >= 0) tag = openFills_[static_cast<std::size_t>(tag)].Next;
    return tag;
  }
  // At a change of contract: an open position closed in the old contract
  // and opened in the new one at the bar's open (contract_rolls.h).
  void RollContract();
  // The plug-in's price on the own bar as the account fills it, and back.
  double RealPrice(double shown) const {
    const bool priced = shown != 0.0 && std::isfinite(shown);
    return contracts_ && priced ? contracts_->ToReal(static_cast<std::size_t>(cur_), shown) : shown;
  }
  double ShownPrice(double real) const {
    return contracts_ ? contracts_->ToShown(static_cast<std::size_t>(cur_), real) : real;
  }
  // The own bar the plug-in sees (the adjusted one of a continuous contract).
  const fmlabi::BarRecord* ShownBar() const {
    return cur_ >= 0 ? &(*shown_)[static_cast<std::size_t>(cur_)] : nullptr;
  }
  const FillCosts& CostsOf(std::string_view key) const { return key.empty() ? ownCosts_ : ExtraOf(key)->Costs; }
  // The trading day of a symbol's bar; kNoDay when its days are unknown.
  static constexpr int kNoDay = -2147483647 - 1;
  int DayOf(std::string_view key, const fmlabi::BarRecord& bar) const;
  // The exact fee of one lot of an open at `priceTicks` (fill_costs.h's
  // scale); false with `why` when it, or that of `lots` of them, is beyond
  // exact fees.
  bool OpenPerLot(std::string_view key, std::int64_t priceTicks, int lots, std::int64_t* perLot,
                  std::string* why) const;
  // A new open fill's tag.
  int NoteOpen(std::string_view key, const fmlabi::BarRecord& bar, const Fill& fill, int lots);
  // Closes `lots` of `side` (0 or more than held: all) by the close order.
  void CloseByOrder(std::string_view key, Book& book, const fmlabi::BarRecord& bar, int side, int lots);
  void FeeFailed(const std::string& why) {
    if (feeError_.empty()) feeError_ = why;
  }
  // Gives `label` to this step's exit the mark belongs to; returns that trade.
  const Trade* LabelExit(double price, const std::string& label);
  std::string ToUtf8Cached(const char* gbk);

  // ---- margin and limits
  const PriceLimits& LimitsOf(std::string_view key) const { return key.empty() ? ownLimits_ : ExtraOf(key)->Limits; }
  const MarginRate& MarginRateOf(std::string_view key) const {
    return key.empty() ? ownMargin_ : ExtraOf(key)->Margin;
  }
  // The index of `bar` (one of the symbol's own) in its symbol's bars.
  std::size_t IndexOf(std::string_view key, const fmlabi::BarRecord& bar) const {
    return static_cast<std::size_t>(&bar - (key.empty() ? bars_->data() : ExtraOf(key)->Bars->data()));
  }
  // True when the order is refused (and counted and marked): a locked bar
  // that it would trade through, or for an open (`opens`) margin the
  // available funds cannot carry.
  // `fill`: the order's, by PriceRule.
  bool Refuses(std::string_view key, const fmlabi::BarRecord& bar, int buySide, const Fill& fill, int lots, bool opens,
               bool reverses);
  void Reject(Rejection why, std::string_view key, double price);
  // The money of one opening fill (the commission's share of one fill).
  Cents OpenFee(std::string_view key, std::int64_t priceTicks, int lots) const;
  // The price a symbol's open lots are marked at: its current bar's close, or
  // `settlement` on the last bar of its trading day, that day's settlement.
  double MarkPrice(std::string_view key, const fmlabi::BarRecord& bar, bool settlement) const;
  // The margin of a book's sides worth these values, by the side rule.
  Cents SidesMargin(std::string_view key, Cents longValue, Cents shortValue) const;
  // The margin in use of every symbol but `skip`'s book (null: none skipped).
  Cents MarginInUse(bool settlement, const Book* skip) const;
  Cents OpenProfitAt(bool settlement) const;
  // Closes every position at its bar's close for the margin; a side whose
  // bar is locked against the close waits for a later bar.
  void CallMargin();
  // PlotLine's value kept under its line's name.
  void RecordLine(const char* name, double value, int colour);
  // The current bar's time; 0 before the first bar.
  std::int64_t Now() const { return cur_ >= 0 ? (*bars_)[static_cast<std::size_t>(cur_)].BarTime : 0; }

  HostConfig cfg_;
  const std::vector<fmlabi::BarRecord>* bars_;  // the account's: a continuous contract's real bars
  const std::vector<fmlabi::BarRecord>* shown_;  // the plug-in's
  const ContractSeries* contracts_ = nullptr;
  PriceLimits ownLimits_;
  MarginRate ownMargin_;
  bool marginOn_ = false;    // any symbol has a margin
  Cents capital_ = 0;
  bool callPending_ = false;  // a margin call waits for an unlocked bar
  AccountStats account_;
  std::vector<SettlementPoint> settlements_;
  std::map<std::string, Extra, std::less<>> extras_;
  Book own_{cfg_.Hedged};
  bool ownTraded_ = false;
  std::map<std::string, Book, std::less<>> books_;  // other symbols
  int cur_ = -1;
  bool recordChart_ = true;
  bool trading_ = true;
  bool delivered_ = false;
  std::size_t stepFirstTrade_ = 0;
  int closeOrders_ = 0;
  std::vector<fmlabi::PositionBook::ClosedLots> closedLots_;
  PriceGrid grid_;
  FillCosts ownCosts_;
  const std::vector<int>* ownDays_ = nullptr;
  const std::vector<BarExtra>* ownColumns_ = nullptr;  // the file's settlement and limit columns
  std::vector<OpenFill> openFills_;
  std::string feeError_;
  Cents closed_ = 0;
  FillStats fills_;
  std::vector<Trade> trades_;
  std::vector<PlottedLine> lines_;
  std::size_t lastLine_ = 0;
  std::vector<TextMark> marks_;
  std::vector<EquityPoint> equity_;
  std::map<std::string, std::string> utf8Cache_;
  fmlabi::HostAdapters<SimHost> adapters_{*this};
};

}  // namespace fmlhost
