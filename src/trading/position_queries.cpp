#include <cstdint>

#include "ctrade.h"

int CAccountTrade::GetMarketPosition(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<std::int32_t>(r, offsetof(PositionRecord, MarketPosition)) : 0;
}

int CAccountTrade::GetLongQuantity(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<std::int32_t>(r, offsetof(PositionRecord, LongQuantity)) : 0;
}

int CAccountTrade::GetShortQuantity(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<std::int32_t>(r, offsetof(PositionRecord, ShortQuantity)) : 0;
}

double CAccountTrade::GetEntryPrice(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<double>(r, offsetof(PositionRecord, EntryPrice)) : 0.0;
}

double CAccountTrade::GetHighSinceEntry(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<double>(r, offsetof(PositionRecord, HighSinceEntry)) : 0.0;
}

double CAccountTrade::GetLowSinceEntry(const String& symbol) {
  const void* r = FindPosition(symbol);
  return r ? ReadField<double>(r, offsetof(PositionRecord, LowSinceEntry)) : 0.0;
}

int CAccountTrade::GetEntryBarIndex(const String& symbol) {
  const void* r = FindPosition(symbol);
  if (!r) return -1;
  const std::int32_t bars = ReadField<std::int32_t>(r, offsetof(PositionRecord, BarsSinceEntry));
  if (bars == -1) return -1;
  // Wide arithmetic: a nonsensical host count must not overflow.
  return static_cast<int>(static_cast<std::int64_t>(BarIndex) - bars);
}
