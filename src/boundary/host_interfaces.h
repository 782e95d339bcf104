// The host's three interfaces, as far as the library calls them. Positions
// not named are fillers that keep the named ones at their table positions;
// the library never calls them.
#pragma once

struct BarRecord;
struct SymbolInfo;
class IDataArray;

class IHostEnv {
 public:
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void DrawChartText(int option, double price, const char* text) = 0;            // 5
  virtual void PlotLine(const char* name, int option, double value, int colour) = 0;     // 6
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual int GetRunMode() = 0;                                                          // 11

 protected:
  ~IHostEnv() = default;
};

class IHostData {
 public:
  virtual void Reserved0() = 0;
  virtual bool ReadNextBar(BarRecord* record) = 0;                                       // 1
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual double GetQuoteValue(int code, const char* symbol) = 0;                        // 4
  virtual void Reserved5() = 0;
  virtual int GetHistory(IDataArray* array, int priceType, int a, int b, int c,
                         const char* symbol) = 0;                                        // 6

 protected:
  ~IHostData() = default;
};

class IHostAccount {
 public:
  virtual int OpenLong(double price, int lots, const char* symbol) = 0;                  // 0
  virtual int CloseShort(double price, int lots, const char* symbol) = 0;                // 1
  virtual int CloseLong(double price, int lots, const char* symbol) = 0;                 // 2
  virtual int OpenShort(double price, int lots, const char* symbol) = 0;                 // 3
  virtual void GetSymbolInfo(SymbolInfo* info, const char* symbol) = 0;                  // 4
  virtual int GetPosition(const void** record, const char* symbol) = 0;                  // 5
  virtual void SyncAccount(void* accountBuffer) = 0;                                     // 6

 protected:
  ~IHostAccount() = default;
};
