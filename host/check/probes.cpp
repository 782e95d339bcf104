#include "probes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "fake_host.h"
#include "plugin_abi.h"
#include "plugin_library.h"

namespace fmlhost::check {

namespace {

using fmlabi::CallSlot;
using fmlabi::Formula;
using fmlabi::TextObject;

constexpr int kMaxParams = fmlabi::kMaxParamCount;
constexpr int kCycles = 300;

using Library = fmlabi::PluginLibrary;

// Opened once per child and never unloaded: a plug-in that crashes while
// unloading must not be blamed on the probe that ran last. The exports probe
// looks at the library even when some exports are missing.
struct Loaded {
  Library Lib;
  bool Opened = false;
  bool Resolved = false;
};

const Loaded& Load(const std::string& path) {
  static Loaded* loaded = [&] {
    auto* l = new Loaded;
    l->Opened = l->Lib.Open(path);
    l->Resolved = l->Opened && l->Lib.ResolveExports();
    return l;
  }();
  return *loaded;
}

ProbeResult Pass() { return {}; }

template <class... A>
ProbeResult Fail(const A&... parts) {
  std::ostringstream s;
  (s << ... << parts);
  return {false, s.str()};
}

// A text from the plug-in, made safe for one report line.
std::string Shown(const char* text) {
  if (!text) return "(null)";
  std::string out = "\"";
  for (std::size_t i = 0; text[i] && i < 80; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

// One formula object for the life of a probe, freed by the plug-in.
class Object {
 public:
  explicit Object(const Library& lib) : lib_(lib), f_(lib.CreateFML()) {}
  ~Object() {
    if (f_.get()) lib_.FreeFML(f_.get());
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  bool Ok() const { return f_.get() != nullptr; }
  const Formula& operator*() const { return f_; }
  const Formula* operator->() const { return &f_; }

 private:
  const Library& lib_;
  Formula f_;
};

// Calls other than these have no place in a call that is not a step.
ProbeResult NoHostCalls(const FakeHost& host, const char* during) {
  if (host.Calls.empty()) return Pass();
  return Fail(during, " called the host (", host.Calls.front(), ")");
}

// The descriptor of parameter i, split into its six fields, or why not.
bool ReadDescriptor(const Formula& f, int i, std::vector<std::string>& fields, std::string& why) {
  void* d = f.ParamDesc(i);
  if (!d) {
    why = "GetParamDesc(" + std::to_string(i) + ") returned null";
    return false;
  }
  const char* text = TextObject(d).GetText();
  if (!text) {
    why = "descriptor " + std::to_string(i) + " has no text";
    return false;
  }
  fields = fmlabi::SplitDescriptor(text);
  double v;
  const bool ok = fields.size() == 6 && fields[0] == "FLOAT" && !fields[1].empty() && ParseNumber(fields[2], v) &&
                  ParseNumber(fields[3], v) && ParseNumber(fields[4], v) && !fields[5].empty();
  if (!ok)
    why = "descriptor " + std::to_string(i) + " is " + Shown(text) +
          ", expected FLOAT#name#default#default#default#label";
  return ok;
}

int CheckedParamCount(const Formula& f) {
  const int n = f.ParamCount();
  return n >= 1 && n <= kMaxParams ? n : 0;
}

// ---- The fixed probes -----------------------------------------------------------

// Most probes look at one fresh formula object, freed by the plug-in after.
template <ProbeResult (*Probe)(const Formula&)>
ProbeResult WithObject(const Library& lib) {
  Object f(lib);
  if (!f.Ok()) return Fail("CreateFML returned null");
  return Probe(*f);
}

ProbeResult ProbeExports(const Library& lib) {
  if (!lib.Loaded()) return Fail(lib.Error());
  std::string missing;
  for (int i = 0; i < 6; ++i) {
    if (lib.Symbol(fmlabi::kExportNames[i])) continue;
    const std::string name = fmlabi::kExportNames[i];
    missing += (missing.empty() ? "missing " : ", ") + name;
    // A decorated name means the export lost its plain name in the build.
    for (const std::string& alt : {"_" + name, name + "@0", name + "@4", "_" + name + "@0", "_" + name + "@4"})
      if (lib.Symbol(alt.c_str())) missing += " (exported as " + alt + ")";
  }
  return missing.empty() ? Pass() : Fail(missing);
}

ProbeResult ProbeVersions(const Library& lib) {
  const int v = lib.Version();
  const int lv = lib.LibVersion();
  if (v != fmlabi::kInterfaceVersion) return Fail("Version returned ", v, ", expected ", fmlabi::kInterfaceVersion);
  if (lv != fmlabi::kRuntimeVersion)
    return Fail("LibVersion returned ", lv, ", expected ", fmlabi::kRuntimeVersion);
  return Pass();
}

ProbeResult ProbePrefix(const Formula& f) {
  if (!fmlabi::ReadAt<void*>(f.get(), fmlabi::kOffVtable)) return Fail("virtual table pointer is null");
  for (std::size_t off = 4; off < 28; off += 4) {
    if (off == fmlabi::kOffParamCount) continue;
    const auto w = fmlabi::ReadAt<std::uint32_t>(f.get(), off);
    if (w != 0) return Fail("word at offset ", off, " is ", w, " after CreateFML, expected 0");
  }
  if (f.StepCount() != -1) return Fail("StepCount (offset 40) is ", f.StepCount(), ", expected -1");
  return Pass();
}

ProbeResult ProbeParamCount(const Formula& f) {
  const int n = f.ParamCount();
  if (n < 1 || n > kMaxParams) return Fail("ParamCount (offset 16) is ", n, ", expected 1 to ", kMaxParams);
  return Pass();
}

ProbeResult ProbeParamDescs(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  const int n = CheckedParamCount(f);
  std::vector<std::string> fields;
  std::string why;
  for (int i = 0; i < n; ++i)
    if (!ReadDescriptor(f, i, fields, why)) return Fail(why);
  return NoHostCalls(host, "GetParamDesc");
}

ProbeResult ProbeParamRange(const Formula& f) {
  const int n = f.ParamCount();
  for (int i : {n, n + 1, -1})
    if (f.ParamDesc(i)) return Fail("GetParamDesc(", i, ") is not null with ParamCount ", n);
  return Pass();
}

ProbeResult ProbeParamValues(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  const int n = CheckedParamCount(f);
  double** values = f.ParamValues();
  if (!values) return Fail("GetParamValues returned null");
  std::vector<std::string> fields;
  std::string why;
  for (int i = 0; i < n; ++i) {
    if (!values[i]) return Fail("value pointer ", i, " is null");
    if (!ReadDescriptor(f, i, fields, why)) return Fail(why);
    const double def = std::strtod(fields[2].c_str(), nullptr);
    if (!(*values[i] == def)) return Fail("parameter ", i, " (", fields[1], ") is ", *values[i], ", its default ", def);
    // The host writes through the pointer; the descriptor keeps the default.
    const std::string before = TextObject(f.ParamDesc(i)).GetText();
    *values[i] = def + 1.5;
    if (f.ParamValues()[i] != values[i] || *values[i] != def + 1.5)
      return Fail("parameter ", i, " did not keep a value written through its pointer");
    if (TextObject(f.ParamDesc(i)).GetText() != before)
      return Fail("descriptor ", i, " changed when its value was written");
    *values[i] = def;
  }
  return NoHostCalls(host, "GetParamValues");
}

ProbeResult ProbeDescription(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  constexpr unsigned char kFill = 0xAA;
  constexpr int kBuffer = 320, kLarge = 256;
  std::vector<char> buf(kBuffer);
  auto reset = [&] { std::memset(buf.data(), kFill, buf.size()); };
  auto untouchedFrom = [&](int from) {
    for (int i = from; i < kBuffer; ++i)
      if (static_cast<unsigned char>(buf[i]) != kFill) return false;
    return true;
  };
  for (int size : {0, -1}) {
    reset();
    f.Description(buf.data(), size);
    if (!untouchedFrom(0)) return Fail("GetDescription with size ", size, " wrote into the buffer");
  }
  f.Description(nullptr, 64);
  reset();
  f.Description(buf.data(), 1);
  if (buf[0] != 0 || !untouchedFrom(1)) return Fail("GetDescription with size 1 did not write exactly one zero byte");
  reset();
  f.Description(buf.data(), kLarge);
  const int len = static_cast<int>(::strnlen(buf.data(), kLarge));
  if (len == kLarge) return Fail("GetDescription left a ", kLarge, "-byte buffer without a terminating zero");
  for (int i = len; i < kLarge; ++i)
    if (buf[i] != 0) return Fail("GetDescription left byte ", i, " after the text nonzero (text ", len, " bytes)");
  if (!untouchedFrom(kLarge)) return Fail("GetDescription wrote beyond the buffer's size");
  if (len >= 2) {  // a cut keeps size - 1 bytes and a zero
    const std::string text(buf.data(), len);
    reset();
    f.Description(buf.data(), len);
    if (std::string(buf.data(), len - 1) != text.substr(0, len - 1) || buf[len - 1] != 0 || !untouchedFrom(len))
      return Fail("GetDescription with size ", len, " did not cut the text to ", len - 1, " bytes and a zero");
  }
  return NoHostCalls(host, "GetDescription");
}

ProbeResult ProbeFormulaFlag(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  (void)f.FormulaFlag();
  return NoHostCalls(host, "GetFormulaFlag");
}

ProbeResult ProbeStepNoBar(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  f.SetBarIndex(0);
  const int r = f.Step();
  if (r != -1) return Fail("returned ", r, ", expected -1");
  for (const std::string& c : host.Calls)
    if (c != "HostData.ReadNextBar" && c != "HostData.GetHistory") return Fail("called ", c, " without a bar");
  if (f.StepCount() != -1) return Fail("StepCount is ", f.StepCount(), " after a step without a bar, expected -1");
  return Pass();
}

ProbeResult ProbeStepUnwired(const Formula& f) {
  f.SetBarIndex(0);
  const int r = f.Step();
  if (r != -1) return Fail("returned ", r, " with null host pointers, expected -1");
  return Pass();
}

// A quiet market: a slow wave, one bar a minute.
void TameBar(FakeHost& host, int i) {
  const float close = static_cast<float>(100.0 + 10.0 * std::sin(i / 5.0));
  host.NextBar =
      fmlabi::MakeBar(1700000000 + 60LL * i, close - 0.5f, close + 1.0f, close - 1.0f, close, 1000 + i, 500, i);
  host.BarsLeft = 1;
}

// Steps a wired object over n tame bars; every bar must be taken.
ProbeResult StepTame(const Formula& f, FakeHost& host, int n) {
  for (int i = 0; i < n; ++i) {
    TameBar(host, i);
    host.RunMode = i < n / 2 ? 1 : fmlabi::kRunModeHooks;
    f.SetBarIndex(i);
    const int r = f.Step();
    if (r != 0) return Fail("step of bar ", i, " returned ", r, ", expected 0");
    if (host.BarsLeft != 0) return Fail("step of bar ", i, " did not read its bar");
    if (f.StepCount() != i) return Fail("StepCount is ", f.StepCount(), " after the step of bar ", i);
  }
  return Pass();
}

ProbeResult ProbeStepBars(const Formula& f) {
  FakeHost host;
  host.Wire(f);
  return StepTame(f, host, 120);
}

ProbeResult ProbeCreateFree(const Library& lib) {
  lib.FreeFML(nullptr);
  for (int i = 0; i < kCycles; ++i) {
    void* p = lib.CreateFML();
    if (!p) return Fail("CreateFML returned null in cycle ", i);
    Formula f(p);
    if (i % 10 == 0) {  // objects that hold state from steps must free too
      FakeHost host;
      host.Wire(f);
      ProbeResult r = StepTame(f, host, 12);
      if (!r.Pass) {
        lib.FreeFML(p);
        return Fail("cycle ", i, ": ", r.Message);
      }
    }
    lib.FreeFML(p);
  }
  return Pass();
}

ProbeResult ProbeStrings(const Library& lib) {
  lib.FreeString(nullptr);
  for (int i = 0; i < kCycles; ++i) {
    void* p = lib.CreateString();
    if (!p) return Fail("CreateString returned null in cycle ", i);
    TextObject s(p);
    const char* initial = s.GetText();
    if (!initial || *initial) {
      lib.FreeString(p);
      return Fail("a new String reads ", Shown(initial), ", expected the empty text");
    }
    // Lengths from empty to a few kilobytes, with 8-bit bytes.
    std::string text(static_cast<std::size_t>((i * 37) % 4100), 'a');
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>(0x21 + (k * 7 + i) % 0xDE);
    for (int round = 0; round < 2; ++round) {
      s.SetText(text.c_str());
      const char* got = s.GetText();
      if (!got || text != got) {
        lib.FreeString(p);
        return Fail("GetText after SetText of ", text.size(), " bytes returned other text in cycle ", i);
      }
      text.resize(text.size() / 2);
    }
    lib.FreeString(p);
  }
  return Pass();
}

// ---- Fuzz --------------------------------------------------------------------

void WildBar(Rng& r, FakeHost& host, double& price, std::int64_t& time) {
  price += (r.Unit() - 0.5) * 4.0;
  time += r.Chance(90) ? 60 : static_cast<std::int64_t>(r.Next()) - 0x7fffffffLL;
  fmlabi::BarRecord& b = host.NextBar;
  std::memset(&b, r.Chance(10) ? 0xFF : 0, sizeof b);
  auto p = [&](double base) { return static_cast<float>(r.Chance(8) ? r.Wild() : base + (r.Unit() - 0.5)); };
  b.BarTime = r.Chance(3) ? (r.Chance(50) ? INT64_MIN : INT64_MAX) : time;
  b.Open = p(price);
  b.High = p(price + 1);
  b.Low = p(price - 1);
  b.Close = p(price);
  b.Volume = r.Chance(90) ? static_cast<int>(r.Below(100000)) : static_cast<int>(r.Next());
  b.OpenInterest = static_cast<int>(r.Next());
  b.ExtraValue = static_cast<int>(r.Next());
  host.BarsLeft = r.Chance(4) ? 0 : 1;
}

void WildParams(Rng& r, const Formula& f, int n) {
  double** values = f.ParamValues();
  if (!values) return;
  for (int i = 0; i < n; ++i)
    if (values[i] && r.Chance(60)) *values[i] = r.Param();
}

ProbeResult FuzzRun(const Library& lib, std::uint32_t seed) {
  Rng r(seed);
  Object f(lib);
  if (!f.Ok()) return Fail("CreateFML returned null");
  FakeHost host(&r);
  host.Wire(*f);
  const int n = CheckedParamCount(*f);
  WildParams(r, *f, n);
  const int steps = 1 + static_cast<int>(r.Below(200));
  int index = 0;
  double price = 50.0 + r.Below(1000);
  std::int64_t time = static_cast<std::int64_t>(r.Next()) * 4;
  char description[64];
  for (int s = 0; s < steps; ++s) {
    if (r.Chance(3)) WildParams(r, *f, n);
    if (r.Chance(2)) f->Description(description, static_cast<int>(r.Below(sizeof description + 1)));
    // Mostly the next bar; sometimes the same bar again, a gap, or a bad index.
    const unsigned move = r.Below(100);
    const int shown = move < 2 ? -1 - static_cast<int>(r.Below(3)) : index;
    f->SetBarIndex(shown);
    WildBar(r, host, price, time);
    const int result = f->Step();
    if (result != 0 && result != -1) return Fail("step ", s, " returned ", result, ", expected 0 or -1");
    if (move >= 2 && move < 90) index += 1;
    else if (move >= 95) index += 1 + static_cast<int>(r.Below(5));
  }
  return Pass();
}

struct FixedProbe {
  const char* Name;
  ProbeResult (*Run)(const Library&);
};

constexpr FixedProbe kFixed[] = {
    {"exports", ProbeExports},
    {"versions", ProbeVersions},
    {"prefix", WithObject<ProbePrefix>},
    {"param-count", WithObject<ProbeParamCount>},
    {"param-descs", WithObject<ProbeParamDescs>},
    {"param-range", WithObject<ProbeParamRange>},
    {"param-values", WithObject<ProbeParamValues>},
    {"description", WithObject<ProbeDescription>},
    {"formula-flag", WithObject<ProbeFormulaFlag>},
    {"step-no-bar", WithObject<ProbeStepNoBar>},
    {"step-unwired", WithObject<ProbeStepUnwired>},
    {"step-bars", WithObject<ProbeStepBars>},
    {"create-free", ProbeCreateFree},
    {"strings", ProbeStrings},
};
constexpr int kFixedCount = static_cast<int>(sizeof kFixed / sizeof kFixed[0]);

}  // namespace

int FixedProbeCount() { return kFixedCount; }
int ProbeCount(const Plan& plan) { return kFixedCount + (plan.Fuzz ? plan.FuzzRuns : 0); }
bool IsFuzzProbe(int index) { return index >= kFixedCount; }
int FuzzRunOf(int index) { return index - kFixedCount; }
std::string ProbeName(int index) { return IsFuzzProbe(index) ? "fuzz" : kFixed[index].Name; }

ProbeResult RunProbe(const Plan& plan, int index) {
  const Loaded& loaded = Load(plan.Plugin);
  const Library& lib = loaded.Lib;
  if (index == 0) return ProbeExports(lib);
  if (!loaded.Opened) return Fail(lib.Error());
  if (!loaded.Resolved) return Fail("the plug-in lacks an export");
  if (IsFuzzProbe(index)) return FuzzRun(lib, FuzzRunSeed(plan.Seed, FuzzRunOf(index)));
  return kFixed[index].Run(lib);
}

}  // namespace fmlhost::check
