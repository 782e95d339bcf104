// Quote access: bid and ask by book level and the limit prices, read from the
// host's IHostData through GetHostData.
#pragma once

#include "../boundary/fml_string.h"
#include "../boundary/host_interfaces.h"
#include "../boundary/host_records.h"

class CQuote {
 public:
  static constexpr int kMaxLevel = 20;

  virtual ~CQuote() = default;
  virtual IHostData* GetHostData() = 0;

  double BidPrice(const String& symbol, int level);
  double AskPrice(const String& symbol, int level);
  double UpperLimitPrice(const String& symbol);
  double LowerLimitPrice(const String& symbol);

 private:
  double Quote(int code, const String& symbol);
};
