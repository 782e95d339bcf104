#include "cfml.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// The prefix is the contract with the host: check every offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CFML, HostEnv) == 4);
static_assert(offsetof(CFML, HostData) == 8);
static_assert(offsetof(CFML, HostAccount) == 12);
static_assert(offsetof(CFML, ParamCount) == 16);
static_assert(offsetof(CFML, BarIndex) == 20);
static_assert(offsetof(CFML, Status) == 24);
static_assert(offsetof(CFML, HostReserved) == 28);
static_assert(offsetof(CFML, StepCount) == 40);
static_assert(offsetof(CFML, BarLoaded) == 44);
static_assert(offsetof(CFML, Date) >= 48);
#pragma GCC diagnostic pop

void* iFML::DeletingDestructor(unsigned) { return this; }

CFML::CFML()
    : HostEnv(nullptr),
      HostData(nullptr),
      HostAccount(nullptr),
      ParamCount(0),
      BarIndex(0),
      Status(0),
      StepCount(-1),
      BarLoaded(0) {
  for (NumericSeries* s : {&Date, &Time, &Day, &Hour, &Minute, &Second, &Month, &Year, &ExtraValue,
                           &Open, &Close, &High, &Low, &Volume, &OpenInterest})
    s->BarIndexRef = &BarIndex;
}

CFML::~CFML() { ReleaseMaps(); }

void* CFML::DeletingDestructor(unsigned flags) {
  // The virtual destructor reaches the most derived layer.
  if (flags & 1) delete this;
  else this->~CFML();
  return this;
}

void CFML::ReleaseMaps() {
  for (auto& entry : SymbolMap) delete entry.second;
  SymbolMap.clear();
  for (auto& entry : CallSiteMap) {
    entry.second->Release();
    delete entry.second;
  }
  CallSiteMap.clear();
  ++CallSiteGeneration;
}

void CFML::GetDescription(char* buffer, int size) {
  if (size < 1 || !buffer) return;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  const std::size_t n = std::min(Description.size(), static_cast<std::size_t>(size) - 1);
  std::strncpy(buffer, Description.c_str(), n);  // also stops at a zero byte
}
