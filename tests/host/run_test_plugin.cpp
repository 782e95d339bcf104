// Deliberately faulty plug-ins for fmlhost's error paths, built from this one
// file: RUN_PLUGIN_CRASH crashes in the step of bar 5; RUN_PLUGIN_NO_FREE
// lacks the FreeFML export. Its formula object has the host's prefix and slot
// order but none of the library's code.
#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define RUN_EXPORT extern "C" __declspec(dllexport)
#else
#define RUN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The host's bar interface, seen by slot. Outside the anonymous namespace:
// there no class derives from it, and the compiler may then turn its calls
// into pure-virtual traps.
class HostData {
 public:
  virtual void Unused0() = 0;
  virtual bool ReadNextBar(void* record) = 0;

 protected:
  ~HostData() = default;
};

namespace {

class Text final {
 public:
  virtual void SetText(const char* t) { text_ = t ? t : ""; }
  virtual const char* GetText() { return text_.c_str(); }
  virtual void* Destroy(unsigned flags) {
    if (flags & 1) delete this;
    return this;
  }

 private:
  std::string text_;
};

class Formula final {
 public:
  virtual void* Destroy(unsigned flags) {
    if (flags & 1) delete this;
    return this;
  }
  virtual void* ParamDesc(int i) { return i == 0 ? &desc_ : nullptr; }
  virtual double** ParamValues() { return ptrs_; }
  virtual int Step() {
    alignas(8) unsigned char bar[44];
    loaded_ = 0;
    if (!data_ || !data_->ReadNextBar(bar)) return -1;
    loaded_ = 1;
    ++steps_;
#if defined(RUN_PLUGIN_CRASH)
    if (barIndex_ == 5) *static_cast<volatile int*>(victim_) = 1;
#endif
    return 0;
  }
  virtual int FormulaFlag() { return 1; }
  virtual void Description(char* buffer, int size) {
    if (buffer && size > 0) std::strncpy(buffer, "faulty", static_cast<std::size_t>(size));
  }

  Formula() {
    desc_.SetText("FLOAT#Length#3#3#3#length");
    ptrs_[0] = &value_;
  }

 private:
  void* env_ = nullptr;        // 4
  HostData* data_ = nullptr;   // 8
  void* account_ = nullptr;    // 12
  std::int32_t params_ = 1;    // 16
  std::int32_t barIndex_ = 0;  // 20
  std::int32_t status_ = 0;    // 24
  std::uint8_t unused_[12] = {};
  std::int32_t steps_ = -1;  // 40
  std::uint8_t loaded_ = 0;  // 44
  Text desc_;
  double value_ = 3;
  double* ptrs_[1];
  void* volatile victim_ = nullptr;
};

}  // namespace

RUN_EXPORT int Version() { return 7; }
RUN_EXPORT int LibVersion() { return 3023; }
RUN_EXPORT void* CreateString() { return new Text; }
RUN_EXPORT void FreeString(void* s) {
  if (s) static_cast<Text*>(s)->Destroy(1);
}
RUN_EXPORT void* CreateFML() { return new Formula; }
#if !defined(RUN_PLUGIN_NO_FREE)
RUN_EXPORT void FreeFML(void* f) {
  if (f) static_cast<Formula*>(f)->Destroy(1);
}
#endif
