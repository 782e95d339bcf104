// fmlhost's own limits as a user meets them: options that make no market,
// zones that are no zone and command-line mistakes are refused with exit 2
// before anything is created; running out of memory stops with exit 4 and
// leaves nothing, and so does a plug-in's crash; concurrent runs into one
// folder each win whole or fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <sys/resource.h>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::ReadText;
using runtest::RunProgram;
using runtest::WriteText;

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/limits/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work = dir + "/work";
    fs::remove_all(dir);
    fs::create_directories(work);
    WriteText(work + "/good.csv", runtest::kEightBars);
  }
  // Each call its own folder for the child's stdout and stderr, so that
  // runs may go side by side and `work` holds only what the runs make.
  runtest::ProcessResult Run(std::vector<std::string> args, const std::string& log = "log") {
    fs::create_directories(dir + "/" + log);
    return RunProgram(args, dir + "/" + log);
  }
  std::vector<std::string> RunArgs(std::vector<std::string> extra) {
    std::vector<std::string> a = {FMLHOST_EXE, "run", PLUGIN_PATH, "--bars", work + "/good.csv", "--quiet"};
    if (std::find(extra.begin(), extra.end(), "--out") == extra.end()) a.insert(a.end(), {"--out", work + "/out"});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Every path under `work`, hidden ones included.
  std::set<std::string> Entries() {
    std::set<std::string> s;
    for (const auto& e : fs::recursive_directory_iterator(work, fs::directory_options::none))
      s.insert(fs::relative(e.path(), work).string());
    return s;
  }
  std::string dir, work;
};

TEST_F(Limits, InputsThatMakeNoRunAreRefusedWithExit2AndCreateNothing) {
  fs::create_symlink(dir + "/loop_b", dir + "/loop_a");
  fs::create_symlink(dir + "/loop_a", dir + "/loop_b");
  fs::create_directories(work + "/theirs");
  WriteText(work + "/theirs/notes.txt", "keep me");
  WriteText(work + "/a_file", "not a folder");
  // An earlier run's folder (marked) into which the user put files of theirs.
  fs::create_directories(work + "/marked");
  WriteText(work + "/marked/.fmlhost", "written by fmlhost\n");
  WriteText(work + "/marked/trades.csv", "earlier\n");
  WriteText(work + "/marked/notes.txt", "keep me");
  WriteText(work + "/marked/plan.md", "keep me too");
  const std::string longZone(300, 'A');
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--digits", "11"}, "--digits 11: must be 0 to 10"},
      {{"--digits", "60"}, "--digits 60: must be 0 to 10"},
      {{"--digits", "-1"}, "--digits -1: must be 0 to 10"},
      {{"--tick", "0"}, "--tick 0: must be a positive number"},
      {{"--tick", "-1"}, "--tick -1: must be a positive number"},
      {{"--tick", "nan"}, "--tick nan: must be a positive number"},
      {{"--tick", "inf"}, "--tick inf: must be a positive number"},
      {{"--tick", "1e-12"}, "--tick 9.9999999999999998e-13: must be at least 1e-10"},
      {{"--multiplier", "nan"}, "--multiplier nan: must be a positive number"},
      {{"--multiplier", "0"}, "--multiplier 0: must be a positive number"},
      {{"--multiplier", "1e62"}, "--multiplier 1e+62: must be a positive number of at most 1e9"},
      // Fees are exact decimals within the bounds of exact fees (fees.h).
      {{"--commission", "nan"}, "--commission nan: is not a decimal number"},
      {{"--commission", "-2"}, "--commission -2: is negative"},
      {{"--commission", "1e3"}, "--commission 1e3: is not a decimal number"},
      {{"--commission-pct", "nan"}, "--commission-pct nan: is not a decimal number"},
      {{"--commission-pct", "-1"}, "--commission-pct -1: is negative"},
      {{"--commission-open", "-1"}, "--commission-open -1: is negative"},
      {{"--commission-close-today-pct", "-0.01"}, "--commission-close-today-pct -0.01: is negative"},
      {{"--commission", "20000"}, "open fee per lot 20000 is beyond exact fees (at most 10000"},
      {{"--commission-close-today-pct", "0.0000001"},
       "close-today fee percentage 0.0000001 is beyond exact fees (at most 10 %, at most 6 decimal places)"},
      {{"--commission", "3", "--commission-close-today", "5"},
       "--commission sets every fee rate alike: give it or --commission-close-today"},
      {{"--commission-pct", "0.01", "--commission-open-pct", "0.01"},
       "--commission-pct sets every fee rate alike: give it or --commission-open-pct"},
      {{"--close-order", "newest-first"}, "--close-order: newest-first not in {yesterday-first,today-first,fifo}"},
      {{"--product", "xx"}, "--product unknown product 'xx' (data/products.csv has ag, au, cu, i, IF, m, rb, sc, TA)"},
      {{"--product", "rb", "--products", work + "/no_such.csv"}, "no_such.csv"},
      {{"--slippage", "-1"}, "--slippage -1: must be a whole number of ticks from 0"},
      {{"--slippage", "1.5"}, "Could not convert: --slippage = 1.5"},
      {{"--tick", "1e6", "--multiplier", "1e6"}, "--tick 1000000 x --multiplier 1000000: one tick of one lot"},
      {{"--capital", "nan"}, "--capital nan: must be a positive number"},
      {{"--capital", "-inf"}, "--capital -inf: must be a positive number"},
      {{"--limit-pct", "nan"}, "--limit-pct nan: must be above 0"},
      {{"--margin-pct", "-1"}, "--margin-pct -1: must be a percentage from 0 to 100"},
      {{"--margin-pct", "nan"}, "--margin-pct nan: must be a percentage from 0 to 100"},
      {{"--margin-pct", "101"}, "--margin-pct 101: must be a percentage from 0 to 100"},
      {{"--margin-pct", "0.0000001"}, "--margin-pct 9.9999999999999995e-08: has 7 decimal places, at most 6"},
      {{"--margin-call-pct", "-5"}, "--margin-call-pct -5: must be a percentage from 0 to 1000"},
      {{"--margin-side", "smaller"}, "--margin-side: smaller not in {both,larger}"},
      {{"--tz", "Asia"}, "unknown time zone 'Asia'"},
      {{"--tz", "/etc/hostname"}, "unknown time zone '/etc/hostname'"},
      {{"--tz", "../../../../etc/passwd"}, "unknown time zone '../../../../etc/passwd'"},
      {{"--tz", "Asia/../Asia/Shanghai"}, "unknown time zone 'Asia/../Asia/Shanghai'"},
      {{"--tz", longZone}, "unknown time zone 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA... (300 characters)'"},
      {{"--tz", dir + "/loop_a"}, "unknown time zone '" + dir + "/loop_a'"},
      {{"--tz", "Mars/Olympus"}, "unknown time zone 'Mars/Olympus'"},
      {{"--param", "FastLength=fast"}, "'fast' is not a number"},
      {{"--param", "Fast=3"}, "unknown parameter 'Fast'"},
      {{"--fill", "both"}, "--fill: both not in {net,hedged}"},
      {{"--tick", "abc"}, "Could not convert: --tick = abc"},
      {{"--no-such-option"}, "fmlhost: unknown option '--no-such-option'"},
      {{"--out", work + "/a_file"}, "the output folder " + work + "/a_file exists and is not a folder"},
      {{"--out", work + "/theirs"}, "holds files fmlhost did not write (such as notes.txt)"},
      {{"--out", work}, "holds files fmlhost did not write"},
      {{"--out", work + "/marked"}, "holds files fmlhost did not write (such as notes.txt, plan.md)"},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    const std::string shown = c.args[0] + " " + (c.args.size() > 1 ? c.args[1].substr(0, 40) : "");
    SCOPED_TRACE(shown);
    auto r = Run(RunArgs(c.args));
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find(c.expected), std::string::npos) << r.Err;
    EXPECT_EQ(Entries(), before) << "the run created or changed something";
  }
  EXPECT_EQ(ReadText(work + "/theirs/notes.txt"), "keep me");
  EXPECT_EQ(ReadText(work + "/marked/notes.txt"), "keep me");

  // Command lines CLI11 rejects with its own codes (106 for a missing
  // required option, 109 for a missing command) exit 2 as well; help exits 0.
  auto noOut = Run({FMLHOST_EXE, "run", PLUGIN_PATH, "--bars", work + "/good.csv"});
  EXPECT_EQ(noOut.Status, 2) << noOut.Err;
  EXPECT_NE(noOut.Err.find("--out is required"), std::string::npos) << noOut.Err;
  EXPECT_EQ(Run({FMLHOST_EXE}).Status, 2);
  EXPECT_EQ(Run({FMLHOST_EXE, "inspect"}).Status, 2);
  auto help = Run({FMLHOST_EXE, "run", "--help"});
  EXPECT_EQ(help.Status, 0) << help.Err;
  EXPECT_NE(help.Out.find("--tick"), std::string::npos);
  EXPECT_EQ(Entries(), before);
}

TEST_F(Limits, ZonesOfTheDatabaseAndPosixFormsAreTaken) {
  for (const char* zone : {"CST-8", "EST5EDT", "Asia/Shanghai", ":Asia/Shanghai", "UTC", "/usr/share/zoneinfo/Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    fs::remove_all(work + "/out");
    auto r = Run(RunArgs({"--tz", zone}));
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(fs::exists(work + "/out/summary.json"));
  }
}

TEST_F(Limits, APluginThatCrashesOrThrowsIsReportedAsTheCrashAndLeavesNothing) {
  struct Case {
    const char* plugin;
    std::string expected;
  } cases[] = {
      {CRASH_PLUGIN, "fmlhost: the plug-in crashed (signal 11) at bar 5\n"},
      {THROW_PLUGIN, "fmlhost: the plug-in crashed (exception: thrown by the plug-in at bar 5) at bar 5\n"},
  };
  const std::set<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    auto r = Run({FMLHOST_EXE, "run", c.plugin, "--bars", work + "/good.csv", "--quiet", "--out", work + "/out"});
    EXPECT_EQ(r.Status, 3) << r.Err;
    EXPECT_EQ(r.Err, c.expected);
    EXPECT_EQ(Entries(), before);
  }
}

TEST_F(Limits, RunningOutOfMemoryStopsWithExit4AndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit allows";
#endif
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_max != RLIM_INFINITY && stack.rlim_max < 65536 * 1024)
    GTEST_SKIP() << "the hard stack limit is below the 64 MB this test sets";
  const std::string bars = dir + "/big.csv";
  auto gen = Run({FMLGEN_EXE, "--bars", "200000", "--seed", "5", "--out", bars});
  ASSERT_EQ(gen.Status, 0) << gen.Err;
  // Address-space limits rising by 3 % from 30 MB until the run fits: on the
  // way it stops while reading the bars, in the replay and while writing the
  // files, each time cleanly. What the outputs need beyond the replay's peak
  // is mostly their threads' stacks, each as large as the stack limit. The
  // limit is set here to 64 MB, more than glibc keeps cached, so that every
  // output thread maps a stack of its own and the limits that stop the
  // outputs span some 100 MB on every machine (under the usual 8 MB, or an
  // unlimited limit's small stacks, that span is narrow or gone).
  const std::set<std::string> before = Entries();
  std::set<std::string> where;
  bool fitted = false;
  for (double kb = 30000; kb < 1e6 && !fitted; kb *= 1.03) {
    const std::string limit = std::to_string(static_cast<long>(kb));
    SCOPED_TRACE(limit + " KB");
    auto r = Run({"/bin/sh", "-c", "ulimit -s 65536 && ulimit -v " + limit + " && exec \"$@\"", "sh", FMLHOST_EXE, "run",
                  PLUGIN_PATH, "--bars", bars, "--tick", "0.2", "--digits", "1", "--quiet", "--out", work + "/out"});
    if (r.Status == 0) {
      fitted = true;
      break;
    }
    EXPECT_EQ(r.Status, 4) << r.Err;
    const std::size_t tail = r.Err.find(" (the 32-bit host can address about 3 GB; split the file or use --from/--to)\n");
    EXPECT_EQ(r.Err.rfind("fmlhost: out of memory ", 0), 0u) << r.Err;
    EXPECT_NE(tail, std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("plug-in crashed"), std::string::npos) << r.Err;
    EXPECT_EQ(Entries(), before) << "files left behind";
    if (tail != std::string::npos) {
      std::string phase = r.Err.substr(23, tail - 23);
      if (phase.rfind("at bar ", 0) == 0) phase = "at bar";
      where.insert(phase);
    }
  }
  EXPECT_TRUE(fitted);
  for (const char* phase : {"while reading the bars", "at bar", "while writing the outputs"})
    EXPECT_EQ(where.count(phase), 1u) << "no limit stopped the run " << phase;
}

TEST_F(Limits, ConcurrentRunsIntoOneFolderEachWinWholeOrFail) {
  const std::string out = work + "/shared";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<runtest::ProcessResult> results(6);
    std::vector<std::thread> runs;
    for (int i = 0; i < 6; ++i)
      runs.emplace_back([&, i] {
        results[i] = Run({FMLHOST_EXE, "run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tick", "0.2", "--digits", "1",
                          "--tz", "CST-8", "--quiet", "--param", "FastLength=" + std::to_string(3 + i), "--out", out},
                         "log" + std::to_string(i));
      });
    for (auto& t : runs) t.join();
    int won = 0;
    for (const auto& r : results) {
      if (r.Status == 0) {
        ++won;
        continue;
      }
      EXPECT_EQ(r.Status, 4) << r.Err;
      EXPECT_NE(r.Err.find("another run holds the output folder " + out), std::string::npos) << r.Err;
    }
    EXPECT_GE(won, 1);
    // Whatever run came last, its files are all there and belong together.
    const std::string summary = ReadText(out + "/summary.json"), trades = ReadText(out + "/trades.csv");
    const std::size_t at = summary.find("\"trades_hash\": \"");
    ASSERT_NE(at, std::string::npos) << summary;
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : trades) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(summary.substr(at + 16, 16), hex);
    for (const char* f : {"equity.csv", "report.html", ".fmlhost"}) EXPECT_TRUE(fs::exists(out + "/" + f)) << f;
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(work)) beside.insert(e.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"good.csv", "shared"})) << "a lock or a fresh folder left behind";
  }
}

}  // namespace
