// Orders: each is the host's order call followed at once by an account
// refresh. Without a host account nothing is sent and the result is 0.
#pragma once

#include "../runtime/cfml.h"

class CTrade : public CFML {
 public:
  CTrade();

  int PlaceOpenLong(int lots, double price, const String& symbol);
  int PlaceOpenShort(int lots, double price, const String& symbol);
  int PlaceCloseLong(double price, const String& symbol);
  int PlaceCloseShort(double price, const String& symbol);
  void SyncAccount();

  // The empty symbol goes to the host as a null pointer.
  static const char* SymbolArg(const String& symbol) { return symbol.IsEmpty() ? nullptr : symbol.Text(); }

  alignas(8) unsigned char AccountBuffer[kAccountBufferSize];
};

// Position queries: one GetPosition per query, nothing cached.
class CAccountTrade : public CTrade {
 public:
  int GetMarketPosition(const String& symbol);
  int GetLongQuantity(const String& symbol);
  int GetShortQuantity(const String& symbol);
  double GetEntryPrice(const String& symbol);
  double GetHighSinceEntry(const String& symbol);
  double GetLowSinceEntry(const String& symbol);
  int GetEntryBarIndex(const String& symbol);

 private:
  // The host's record, or null when it has none (or no account is wired).
  // Inline: a bar with an open position asks about thirty times.
  const void* FindPosition(const String& symbol) {
    if (!HostAccount) return nullptr;
    const void* record = nullptr;
    if (!HostAccount->GetPosition(&record, SymbolArg(symbol))) return nullptr;
    return record;  // a host that reports a record but hands out null has none
  }
};
