// The plug-in check against the real plug-in and against plug-ins broken on
// purpose: each fault must be named on its check's line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "plugin_check.h"
#include "plugin_under_test.h"
#include "skip_status.h"

namespace {

std::string Broken(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";  // beside the test program
#else
  return std::string(FMLCHECK_BROKEN_DIR) + "/" + name + ".so";
#endif
}

#if defined(_WIN32)
const char* const kAccessViolation = "crashed with exception 0xC0000005 (access violation)";
#else
const char* const kAccessViolation = "crashed with SIGSEGV";
#endif

struct Outcome {
  int Status;
  std::string Output;
  bool Has(const std::string& line) const { return ("\n" + Output).find("\n" + line) != std::string::npos; }
};

Outcome Check(const std::string& plugin, int timeoutMs = 10000) {
  fmlhost::CheckOptions o;
  o.Plugin = plugin;
  o.ProbeTimeoutMs = timeoutMs;
  std::ostringstream out;
  const int status = fmlhost::RunPluginCheck(o, out);
  return {status, out.str()};
}

Outcome Fuzz(const std::string& plugin, std::uint32_t seed, int runs, int timeoutMs = 10000) {
  fmlhost::CheckOptions o;
  o.Plugin = plugin;
  o.ProbeTimeoutMs = timeoutMs;
  o.Fuzz = true;
  o.Seed = seed;
  o.FuzzRuns = runs;
  std::ostringstream out;
  const int status = fmlhost::RunPluginCheck(o, out);
  return {status, out.str()};
}

TEST(PluginCheck, RealPluginPassesEveryCheck) {
  const Outcome r = Check(hosttest::PluginPath());
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(r.Output.find("FAIL"), std::string::npos) << r.Output;
  // Every check, printed in this order although the probes run side by side.
  std::size_t at = 0;
  for (const char* name : {"exports", "versions", "prefix", "param-count", "param-descs", "param-range",
                           "param-values", "description", "formula-flag", "step-no-bar", "step-unwired",
                           "step-bars", "create-free", "strings"}) {
    EXPECT_TRUE(r.Has(std::string("PASS ") + name)) << name << "\n" << r.Output;
    const std::size_t line = r.Output.find(std::string("PASS ") + name, at);
    EXPECT_NE(line, std::string::npos) << name << " out of order\n" << r.Output;
    if (line != std::string::npos) at = line;
  }
  EXPECT_TRUE(r.Has("verdict: PASS")) << r.Output;
}

TEST(PluginCheck, RealPluginSurvivesSeededFuzzing) {
  const Outcome r = Fuzz(hosttest::PluginPath(), 20240611, 6);
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_TRUE(r.Has("PASS fuzz: 6 runs from seed 20240611")) << r.Output;
}

struct Fault {
  const char* Plugin;
  std::vector<std::string> Lines;  // each must start a line of the output
};

TEST(PluginCheck, NamesTheFaultOfEachBrokenPlugin) {
  const std::string crash = kAccessViolation;
  const Fault faults[] = {
      {"broken_slots",
       {"FAIL formula-flag: GetFormulaFlag called the host (HostData.ReadNextBar)",
        "FAIL step-no-bar: returned 1, expected -1", "FAIL step-unwired: returned 1 with null host pointers",
        "PASS description"}},
      {"broken_noexport", {"FAIL exports: missing FreeFML", "SKIP versions", "SKIP strings"}},
      // The crash takes its probe's child down; the checks after it still run.
      {"broken_crash",
       {"PASS step-no-bar", "PASS step-unwired", "FAIL step-bars: " + crash, "FAIL create-free: " + crash,
        "PASS strings"}},
  };
  for (const Fault& f : faults) {
    const Outcome r = Check(Broken(f.Plugin));
    EXPECT_EQ(r.Status, 1) << f.Plugin << "\n" << r.Output;
    for (const std::string& line : f.Lines) EXPECT_TRUE(r.Has(line)) << f.Plugin << ": " << line << "\n" << r.Output;
    EXPECT_TRUE(r.Has("verdict: FAIL")) << f.Plugin << "\n" << r.Output;
  }
}

TEST(PluginCheck, HangingStepFailsOnTheTimeout) {
  const Outcome r = Check(Broken("broken_hang"), 1500);
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_TRUE(r.Has("FAIL step-bars: timed out after 1.5 s")) << r.Output;
  EXPECT_TRUE(r.Has("PASS strings")) << r.Output;
}

TEST(PluginCheck, FuzzCrashNamesTheSeedThatReproducesIt) {
  const Outcome r = Fuzz(Broken("broken_crash"), 99, 2);
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_TRUE(r.Has(std::string("FAIL fuzz: run 0 (seed 99) ") + kAccessViolation + "; reproduce with --seed 99"))
      << r.Output;
}

// The probes' children run side by side and end in any order: every fuzz
// run's failure is still printed in run order after the fixed checks, and a
// second check prints the same lines.
TEST(PluginCheck, ProbesSideBySideReportInTheirOrder) {
  const struct {
    const char* plugin;
    int timeoutMs;
    std::string how;
    int runs;
  } cases[] = {{"broken_hang", 500, "timed out after 0.5 s", 3}, {"broken_crash", 10000, kAccessViolation, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    const Outcome r = Fuzz(Broken(c.plugin), 7, c.runs, c.timeoutMs);
    EXPECT_EQ(r.Status, 1) << r.Output;
    std::size_t at = r.Output.find("\nFAIL step-bars: " + c.how + "\n");
    EXPECT_NE(at, std::string::npos) << r.Output;
    for (int run = 0; run < c.runs && at != std::string::npos; ++run) {
      const std::size_t line = r.Output.find("\nFAIL fuzz: run " + std::to_string(run) + " (seed ", at);
      EXPECT_NE(line, std::string::npos) << "run " << run << " missing or out of order\n" << r.Output;
      EXPECT_NE(r.Output.find(") " + c.how + "; reproduce with --seed", line), std::string::npos) << r.Output;
      at = line;
    }
    // Again, the same lines (the crashes only: a hang costs its timeout).
    if (c.timeoutMs == 10000) EXPECT_EQ(Fuzz(Broken(c.plugin), 7, c.runs, c.timeoutMs).Output, r.Output);
  }
}

TEST(PluginCheck, MissingFileFailsTheExportsCheck) {
  const Outcome r = Check("no_such_plugin_here.so");
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Has("FAIL exports: cannot load")) << r.Output;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows probes run in this program started again with hidden arguments.
  if (const int child = fmlhost::RunProbeChildIfRequested(argc, argv); child >= 0) return child;
  testing::InitGoogleTest(&argc, argv);
  return testsupport::RunAllTestsReportingSkips();
}
