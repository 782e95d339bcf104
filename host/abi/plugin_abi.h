// The plug-in interface as a host sees it: export names, slot numbers,
// byte offsets and record layouts. Nothing here includes the library's own
// class declarations: a host speaks to the binary, not to our headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

static_assert(sizeof(void*) == 4, "the plug-in interface is 32-bit");

#if defined(_WIN32)
// Virtual calls on the host's side use thiscall (this in ECX).
#define FMLABI_THISCALL __attribute__((thiscall))
#else
#define FMLABI_THISCALL
#endif

namespace fmlabi {

// ---- Exports (cdecl, plain names) -------------------------------------------
using VersionFn = int (*)();
using CreateStringFn = void* (*)();
using FreeStringFn = void (*)(void*);
using CreateFmlFn = void* (*)();
using FreeFmlFn = void (*)(void*);
inline constexpr const char* kExportNames[6] = {"Version",   "LibVersion", "CreateString",
                                                "FreeString", "CreateFML",  "FreeFML"};

// What Version and LibVersion report.
inline constexpr int kInterfaceVersion = 7;
inline constexpr int kRuntimeVersion = 3023;

// ---- Host codes the plug-in sends or tells apart ------------------------------
// Price types of GetHistory (and of the plug-in's series by symbol).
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
// Run modes of GetRunMode that the plug-in tells apart.
inline constexpr int kRunModeMarketExits = 2;  // and above: stop rules exit at market prices
inline constexpr int kRunModeHooks = 3;        // the first step in it runs the run-mode hooks

// ---- Slot numbers -----------------------------------------------------------
enum FormulaSlot : int {
  kFmlDeletingDtor = 0,
  kGetParamDesc = 1,
  kGetParamValues = 2,
  kStep = 3,
  kGetFormulaFlag = 4,
  kGetDescription = 5,
};
enum StringSlot : int { kSetText = 0, kGetText = 1, kStringDeletingDtor = 2 };
enum DataArraySlot : int {
  kArraySize = 0,
  kArrayResize = 1,
  kArrayClear = 2,
  kArraySetAt = 3,
  kArrayAt = 4,
  kArrayData = 5,
  kArrayCopyFrom = 6,
  kArrayDeletingDtor = 7,
};
// Bit 0 of a deleting destructor's flags: also return the memory.
inline constexpr unsigned kDeleteMemory = 1;

// Calls slot `slot` of the object's virtual table with the platform's
// member-call convention.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
  using Fn = R(FMLABI_THISCALL*)(void*, A...);
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// ---- The formula object's 48-byte prefix --------------------------------------
enum PrefixOffset : std::size_t {
  kOffVtable = 0,
  kOffHostEnv = 4,
  kOffHostData = 8,
  kOffHostAccount = 12,
  kOffParamCount = 16,
  kOffBarIndex = 20,
  kOffStatus = 24,
  kOffStepCount = 40,
  kOffBarLoaded = 44,
};
inline constexpr std::size_t kPrefixSize = 48;
// The most parameters a host believes a formula object declares (ParamCount);
// a larger count is taken for a damaged prefix.
inline constexpr int kMaxParamCount = 64;

template <class T>
T ReadAt(const void* base, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
  return v;
}
template <class T>
void WriteAt(void* base, std::size_t offset, T v) {
  std::memcpy(static_cast<char*>(base) + offset, &v, sizeof v);
}

// ---- Host records -------------------------------------------------------------
#pragma pack(push, 4)
struct BarRecord {  // 44 bytes; the plug-in's buffer is 8-aligned
  std::int64_t BarTime;  // UTC seconds
  float Open;
  float High;
  float Low;
  float Close;
  std::int32_t Volume;
  std::int32_t OpenInterest;
  std::int32_t ExtraValue;
  std::uint8_t Unused[8];
};
struct PositionRecord {  // the host's; the plug-in reads seven fields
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
struct SymbolInfo {  // 112 bytes
  std::uint8_t Reserved0[88];
  double TickSize;
  std::int32_t PriceDigits;
  std::uint8_t Reserved1[12];
};
#pragma pack(pop)
static_assert(sizeof(BarRecord) == 44);
static_assert(offsetof(BarRecord, Open) == 8 && offsetof(BarRecord, High) == 12);
static_assert(offsetof(BarRecord, Low) == 16 && offsetof(BarRecord, Close) == 20);
static_assert(offsetof(BarRecord, Volume) == 24 && offsetof(BarRecord, OpenInterest) == 28);
static_assert(offsetof(BarRecord, ExtraValue) == 32);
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
inline constexpr std::size_t kAccountBufferSize = 200;
inline constexpr std::size_t kSymbolBufferSize = 100;  // GetSymbolInfo: at most 99 bytes + zero

// The price at which DrawChartText clears a bar's text mark instead of
// drawing one: the smallest normal double.
inline constexpr double kClearingPrice = 2.2250738585072014e-308;

// The '#'-separated fields of a parameter descriptor,
// TYPE#NAME#DEFAULT#DEFAULT#DEFAULT#LABEL when well formed; null reads as "".
inline std::vector<std::string> SplitDescriptor(const char* text) {
  std::vector<std::string> fields(1);
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '#') fields.emplace_back();
    else fields.back() += *c;
  }
  return fields;
}

// Builds a bar record; the time is UTC seconds.
inline BarRecord MakeBar(std::int64_t time, float open, float high, float low, float close,
                         std::int32_t volume = 0, std::int32_t openInterest = 0, std::int32_t extra = 0) {
  return BarRecord{time, open, high, low, close, volume, openInterest, extra, {}};
}

// ---- Host interfaces, as a host implements them -------------------------------
// Positions the plug-in calls are named; the others are fillers so that the
// named ones land at their positions. No virtual destructors: they would add
// slots. On Windows these member functions are thiscall, as the plug-in expects.
class HostEnv {
 public:
  virtual void Unused0() {}
  virtual void Unused1() {}
  virtual void Unused2() {}
  virtual void Unused3() {}
  virtual void Unused4() {}
  virtual void DrawChartText(int option, double price, const char* text) = 0;  // 5
  virtual void PlotLine(const char* name, int option, double value, int colour) = 0;  // 6
  virtual void Unused7() {}
  virtual void Unused8() {}
  virtual void Unused9() {}
  virtual void Unused10() {}
  virtual int GetRunMode() = 0;  // 11

 protected:
  ~HostEnv() = default;
};

class HostData {
 public:
  virtual void Unused0() {}
  virtual bool ReadNextBar(BarRecord* record) = 0;  // 1
  virtual void Unused2() {}
  virtual void Unused3() {}
  virtual double GetQuoteValue(int code, const char* symbol) = 0;  // 4
  virtual void Unused5() {}
  // `array` is the plug-in's IDataArray: fill it with DataArray below.
  virtual int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) = 0;  // 6

 protected:
  ~HostData() = default;
};

class HostAccount {
 public:
  virtual int OpenLong(double price, int lots, const char* symbol) = 0;     // 0
  virtual int CloseShort(double price, int lots, const char* symbol) = 0;   // 1
  virtual int CloseLong(double price, int lots, const char* symbol) = 0;    // 2
  virtual int OpenShort(double price, int lots, const char* symbol) = 0;    // 3
  virtual void GetSymbolInfo(SymbolInfo* info, const char* symbol) = 0;     // 4
  virtual int GetPosition(const PositionRecord** record, const char* symbol) = 0;  // 5
  virtual void SyncAccount(void* accountBuffer) = 0;                        // 6

 protected:
  ~HostAccount() = default;
};

// ---- Typed views over plug-in objects, by slot ----------------------------------
class DataArray {  // the plug-in's IDataArray handed to GetHistory
 public:
  explicit DataArray(void* p) : p_(p) {}
  int Size() const { return CallSlot<int>(p_, kArraySize); }
  void Resize(int n, double fill) const { CallSlot<void>(p_, kArrayResize, n, fill); }
  void Clear() const { CallSlot<void>(p_, kArrayClear); }
  void SetAt(int i, double v) const { CallSlot<void>(p_, kArraySetAt, i, v); }
  double* At(int i) const { return CallSlot<double*>(p_, kArrayAt, i); }
  double* Data() const { return CallSlot<double*>(p_, kArrayData); }
  void CopyFrom(const double* src, int n) const { CallSlot<void>(p_, kArrayCopyFrom, src, n); }

 private:
  void* p_;
};

class TextObject {  // a plug-in IString
 public:
  explicit TextObject(void* p) : p_(p) {}
  void SetText(const char* t) const { CallSlot<void>(p_, kSetText, t); }
  const char* GetText() const { return CallSlot<const char*>(p_, kGetText); }
  void* get() const { return p_; }

 private:
  void* p_;
};

// A formula object: prefix fields by offset, operations by slot.
class Formula {
 public:
  explicit Formula(void* p) : p_(p) {}
  void* get() const { return p_; }
  void SetHosts(HostEnv* env, HostData* data, HostAccount* account) const {
    WriteAt<void*>(p_, kOffHostEnv, env);
    WriteAt<void*>(p_, kOffHostData, data);
    WriteAt<void*>(p_, kOffHostAccount, account);
  }
  void SetBarIndex(int i) const { WriteAt<std::int32_t>(p_, kOffBarIndex, i); }
  int BarIndex() const { return ReadAt<std::int32_t>(p_, kOffBarIndex); }
  int ParamCount() const { return ReadAt<std::int32_t>(p_, kOffParamCount); }
  int Status() const { return ReadAt<std::int32_t>(p_, kOffStatus); }
  int StepCount() const { return ReadAt<std::int32_t>(p_, kOffStepCount); }
  int BarLoaded() const { return ReadAt<std::uint8_t>(p_, kOffBarLoaded); }
  void* ParamDesc(int i) const { return CallSlot<void*>(p_, kGetParamDesc, i); }
  double** ParamValues() const { return CallSlot<double**>(p_, kGetParamValues); }
  int Step() const { return CallSlot<int>(p_, kStep); }
  int FormulaFlag() const { return CallSlot<int>(p_, kGetFormulaFlag); }
  void Description(char* buffer, int size) const { CallSlot<void>(p_, kGetDescription, buffer, size); }

 private:
  void* p_;
};

}  // namespace fmlabi
