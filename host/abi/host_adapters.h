// The one way a host of this project presents itself to a plug-in: a plain
// class with the operations the plug-in calls as ordinary member functions,
// and HostAdapters<Host> holding the three interface objects whose slots
// forward to them. A host that also wants to see calls of the unlisted
// slots declares `void UnlistedSlot(const char* interface, int slot)`.
#pragma once

#include "plugin_abi.h"

namespace fmlabi {

template <class Host>
class HostAdapters {
 public:
  explicit HostAdapters(Host& host) : env_(host), data_(host), account_(host) {}
  // The adapters point at their host: neither copied nor moved.
  HostAdapters(const HostAdapters&) = delete;
  HostAdapters& operator=(const HostAdapters&) = delete;

  // Writes the three interface pointers into a formula object's prefix.
  void Wire(const Formula& f) { f.SetHosts(&env_, &data_, &account_); }
  HostEnv* Env() { return &env_; }
  HostData* Data() { return &data_; }
  HostAccount* Account() { return &account_; }

 private:
  static void Unlisted(Host& h, const char* interface, int slot) {
    if constexpr (requires { h.UnlistedSlot(interface, slot); }) h.UnlistedSlot(interface, slot);
  }

  class EnvSlots final : public HostEnv {
   public:
    explicit EnvSlots(Host& h) : h_(h) {}
    void Unused0() override { Unlisted(h_, "HostEnv", 0); }
    void Unused1() override { Unlisted(h_, "HostEnv", 1); }
    void Unused2() override { Unlisted(h_, "HostEnv", 2); }
    void Unused3() override { Unlisted(h_, "HostEnv", 3); }
    void Unused4() override { Unlisted(h_, "HostEnv", 4); }
    void DrawChartText(int option, double price, const char* text) override { h_.DrawChartText(option, price, text); }
    void PlotLine(const char* name, int option, double value, int colour) override {
      h_.PlotLine(name, option, value, colour);
    }
    void Unused7() override { Unlisted(h_, "HostEnv", 7); }
    void Unused8() override { Unlisted(h_, "HostEnv", 8); }
    void Unused9() override { Unlisted(h_, "HostEnv", 9); }
    void Unused10() override { Unlisted(h_, "HostEnv", 10); }
    int GetRunMode() override { return h_.GetRunMode(); }

   private:
    Host& h_;
  };

  class DataSlots final : public HostData {
   public:
    explicit DataSlots(Host& h) : h_(h) {}
    void Unused0() override { Unlisted(h_, "HostData", 0); }
    bool ReadNextBar(BarRecord* record) override { return h_.ReadNextBar(record); }
    void Unused2() override { Unlisted(h_, "HostData", 2); }
    void Unused3() override { Unlisted(h_, "HostData", 3); }
    double GetQuoteValue(int code, const char* symbol) override { return h_.GetQuoteValue(code, symbol); }
    void Unused5() override { Unlisted(h_, "HostData", 5); }
    int GetHistory(void* array, int priceType, int a, int b, int c, const char* symbol) override {
      return h_.GetHistory(array, priceType, a, b, c, symbol);
    }

   private:
    Host& h_;
  };

  class AccountSlots final : public HostAccount {
   public:
    explicit AccountSlots(Host& h) : h_(h) {}
    int OpenLong(double price, int lots, const char* symbol) override { return h_.OpenLong(price, lots, symbol); }
    int CloseShort(double price, int lots, const char* symbol) override { return h_.CloseShort(price, lots, symbol); }
    int CloseLong(double price, int lots, const char* symbol) override { return h_.CloseLong(price, lots, symbol); }
    int OpenShort(double price, int lots, const char* symbol) override { return h_.OpenShort(price, lots, symbol); }
    void GetSymbolInfo(SymbolInfo* info, const char* symbol) override { h_.GetSymbolInfo(info, symbol); }
    int GetPosition(const PositionRecord** record, const char* symbol) override {
      return h_.GetPosition(record, symbol);
    }
    void SyncAccount(void* accountBuffer) override { h_.SyncAccount(accountBuffer); }

   private:
    Host& h_;
  };

  EnvSlots env_;
  DataSlots data_;
  AccountSlots account_;
};

}  // namespace fmlabi
