#include "cquote.h"

double CQuote::Quote(int code, const String& symbol) {
  IHostData* host = GetHostData();
  if (!host) return 0.0;
  return host->GetQuoteValue(code, symbol.IsEmpty() ? nullptr : symbol.Text());
}

double CQuote::BidPrice(const String& symbol, int level) {
  if (level > kMaxLevel) return 0.0;
  return Quote(kQuoteBidBase + level, symbol);
}

double CQuote::AskPrice(const String& symbol, int level) {
  if (level > kMaxLevel) return 0.0;
  return Quote(kQuoteAskBase + level, symbol);
}

double CQuote::UpperLimitPrice(const String& symbol) { return Quote(kQuoteUpperLimit, symbol); }
double CQuote::LowerLimitPrice(const String& symbol) { return Quote(kQuoteLowerLimit, symbol); }
