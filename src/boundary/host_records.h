// Records exchanged with the host, at fixed byte offsets. Host-owned records
// are read by offset (ReadField), never through a pointer of our struct type,
// so a host record's alignment does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 4)
struct BarRecord {
  std::int64_t BarTime;  // seconds since 1970-01-01 UTC
  float Open;
  float High;
  float Low;
  float Close;
  std::int32_t Volume;
  std::int32_t OpenInterest;
  std::int32_t ExtraValue;
  std::uint8_t Unused[8];  // the host's; never read
};

struct PositionRecord {
  std::uint8_t Reserved0[56];
  std::int32_t BarsSinceEntry;
  std::uint8_t Reserved1[68];
  double EntryPrice;
  std::int32_t MarketPosition;
  std::uint8_t Reserved2[20];
  double HighSinceEntry;
  double LowSinceEntry;
  std::int32_t LongQuantity;
  std::int32_t ShortQuantity;
};

struct SymbolInfo {
  std::uint8_t Reserved0[88];
  double TickSize;
  std::int32_t PriceDigits;
  std::uint8_t Reserved1[12];
};
#pragma pack(pop)

static_assert(sizeof(BarRecord) == 44);
static_assert(offsetof(BarRecord, BarTime) == 0 && offsetof(BarRecord, Open) == 8);
static_assert(offsetof(BarRecord, High) == 12 && offsetof(BarRecord, Low) == 16);
static_assert(offsetof(BarRecord, Close) == 20 && offsetof(BarRecord, Volume) == 24);
static_assert(offsetof(BarRecord, OpenInterest) == 28 && offsetof(BarRecord, ExtraValue) == 32);

static_assert(offsetof(PositionRecord, BarsSinceEntry) == 56);
static_assert(offsetof(PositionRecord, EntryPrice) == 128);
static_assert(offsetof(PositionRecord, MarketPosition) == 136);
static_assert(offsetof(PositionRecord, HighSinceEntry) == 160);
static_assert(offsetof(PositionRecord, LowSinceEntry) == 168);
static_assert(offsetof(PositionRecord, LongQuantity) == 176);
static_assert(offsetof(PositionRecord, ShortQuantity) == 180);
static_assert(sizeof(PositionRecord) == 184);

static_assert(offsetof(SymbolInfo, TickSize) == 88 && offsetof(SymbolInfo, PriceDigits) == 96);
static_assert(sizeof(SymbolInfo) == 112);

// ---- Host codes -------------------------------------------------------------
// Price types of the series by symbol and of GetHistory. For the own symbol
// any other code reads as Close; other symbols hand it to the host unchanged.
enum PriceType : int {
  kPriceClose = 0,
  kPriceOpen = 1,
  kPriceHigh = 2,
  kPriceLow = 3,
  kPriceVolume = 4,
  kPriceOpenInterest = 5,
};

// Field codes of GetQuoteValue: the two limit prices, and book level n
// (1 is the best) at base + n.
inline constexpr int kQuoteLowerLimit = 7;
inline constexpr int kQuoteUpperLimit = 8;
inline constexpr int kQuoteBidBase = 8;
inline constexpr int kQuoteAskBase = 13;

// Run modes of GetRunMode that the library tells apart.
inline constexpr int kRunModeMarketExits = 2;  // and above: stop rules exit at market prices
inline constexpr int kRunModeHooks = 3;        // the first step in it runs the run-mode hooks

// What Version and LibVersion report.
inline constexpr int kInterfaceVersion = 7;
inline constexpr int kRuntimeVersion = 3023;

inline constexpr std::size_t kAccountBufferSize = 200;
inline constexpr std::size_t kSymbolTextBufferSize = 100;

template <class T>
T ReadField(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}
