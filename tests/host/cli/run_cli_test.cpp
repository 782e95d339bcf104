// fmlhost as a user runs it: info, parameters through the value pointers,
// and every kind of bad input ending in a clear message, a non-zero exit and
// no output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::ReadText;
using runtest::RunProgram;
using runtest::WriteText;

// Gives a test its own emptied folder holding good.csv, a small valid bar file. RunArgs builds a
// run command that works as it stands, With adds options to a copy of it, and Run starts the
// program; the bad-input cases change one thing in that working command, so a failure can be put
// down to that change.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/cli/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir + "/good.csv", runtest::kEightBars);
  }
  runtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), FMLHOST_EXE);
    return RunProgram(args, dir);
  }
  // Takes the list by value, so the caller's arguments stay as they were and one base command can
  // serve several cases.
  static std::vector<std::string> With(std::vector<std::string> a, std::initializer_list<const char*> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // The output folder is the same on each call. A test that runs more than once and then checks
  // that a file is missing has to remove it in between.
  std::vector<std::string> RunArgs(const std::string& plugin, const std::string& bars) {
    return {"run", plugin, "--bars", bars, "--tz", "CST-8", "--quiet", "--out", dir + "/out"};
  }
  std::string dir;
};

// Without --lang the summary and the report take the locale's language:
// Chinese for a zh locale (LC_ALL, then LC_MESSAGES, then LANG), else
// English; --lang wins over it, and names only zh or en.
TEST_F(Cli, LanguageFollowsTheLocaleUnlessGiven) {
  // The expected language of one locale setting. LC_ALL outranks LANG, so C with a zh LANG is
  // English and zh_TW with a C LANG is Chinese; a Given value outranks both.
  struct Case {
    const char *LcAll, *Lang;  // null: unset
    const char* Given;         // --lang, or null
    bool Chinese;
  } cases[] = {
      {nullptr, "zh_CN.UTF-8", nullptr, true},
      {nullptr, "C", nullptr, false},
      {nullptr, nullptr, nullptr, false},
      {"C", "zh_CN.UTF-8", nullptr, false},
      {"zh_TW.UTF-8", "C", nullptr, true},
      {nullptr, "zh_CN.UTF-8", "en", false},
      {nullptr, "C", "zh", true},
  };
  // The test's own environment, as it was, back after the cases.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The values are copied into strings because the pointers getenv returns may stop being valid
  // once setenv or unsetenv changes the environment. A variable that was not set gets no entry.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* n : names)
    if (const char* v = std::getenv(n)) saved.emplace_back(n, v);
  for (const Case& c : cases) {
    ::unsetenv("LC_MESSAGES");
    // A null value has to go to unsetenv, since setenv needs a string. LC_MESSAGES is cleared
    // above for each case, so a setting on the machine running the test cannot decide the
    // language.
    for (auto [name, value] : {std::pair{"LC_ALL", c.LcAll}, std::pair{"LANG", c.Lang}})
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    std::vector<std::string> args = RunArgs(PLUGIN_PATH, dir + "/good.csv");
    if (c.Given) args.insert(args.end(), {"--lang", c.Given});
    const auto r = Run(args);
    const std::string what = std::string("LC_ALL=") + (c.LcAll ? c.LcAll : "-") + " LANG=" + (c.Lang ? c.Lang : "-") +
                             " --lang " + (c.Given ? c.Given : "-");
    ASSERT_EQ(r.Status, 0) << what << "\n" << r.Err;
    // The leading newline and trailing space tie the match to a label at the start of a table row,
    // so the same word elsewhere in the output does not count. Both languages are looked for,
    // which makes a table that mixes them fail too.
    const bool zh = r.Out.find("\n\xE5\x87\x80\xE5\x88\xA9\xE6\xB6\xA6 ") != std::string::npos;  // 净利润
    const bool en = r.Out.find("\nnet profit ") != std::string::npos;
    EXPECT_EQ(zh, c.Chinese) << what << "\n" << r.Out;
    EXPECT_EQ(en, !c.Chinese) << what << "\n" << r.Out;
    EXPECT_NE(ReadText(dir + "/out/report.html").find(c.Chinese ? "<html lang=\"zh\">" : "<html lang=\"en\">"),
              std::string::npos)
        << what;
  }
  // Clearing the three first matters for a variable that was unset before the test: it has no
  // entry in saved, so the second loop would not remove the last case's value.
  for (const char* n : names) ::unsetenv(n);
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  const auto bad = Run(With(RunArgs(PLUGIN_PATH, dir + "/good.csv"), {"--lang", "cn"}));
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("--lang"), std::string::npos) << bad.Err;
}

TEST_F(Cli, InfoShowsVersionsParametersAndUtf8Labels) {
  auto r = Run({"info", PLUGIN_PATH});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // The labels are matched as UTF-8 bytes, so the check does not depend on the encoding this
  // source file is compiled with.
  for (const char* s : {"Version        7", "LibVersion     3023", "\xE5\x8F\x8C\xE5\x9D\x87\xE7\xBA\xBF", "FastLength",
                        "TradeUint", "\xE7\x9F\xAD\xE5\x91\xA8\xE6\x9C\x9F", "formula flag   1"})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
}

// One version, the build's project(VERSION), wherever fmlhost states it.
TEST_F(Cli, VersionIsStatedByTheProgramInfoAndTheSummary) {
  auto r = Run({"--version"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // rfind with position 0 can match at the start of the text alone, so this tests that the output
  // begins with the version line. The same idiom is used in the tests below.
  EXPECT_EQ(r.Out.rfind("fmlhost " FMLHOST_VERSION_EXPECTED "\n", 0), 0u) << r.Out;
  // These name the GNU compiler and a 32-bit Linux build, so the test holds for that build of the
  // program.
  for (const char* s : {"plug-in interface  Version 7, LibVersion 3023\n", "build              GNU ", " Linux i686, "})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
  r = Run({"info", PLUGIN_PATH});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("\nfmlhost        " FMLHOST_VERSION_EXPECTED "\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("file version"), std::string::npos) << "a .so has no version resource\n" << r.Out;
  r = Run(RunArgs(PLUGIN_PATH, dir + "/good.csv"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(ReadText(dir + "/out/summary.json").find("\"fmlhost_version\": \"" FMLHOST_VERSION_EXPECTED "\""),
            std::string::npos);
}

// --open hands the finished page to xdg-open; here a stand-in on PATH that
// records its argument (no browser in tests). Without one on PATH, or with
// one that fails, the run still succeeds and says why nothing opened.
TEST_F(Cli, OpenHandsTheFinishedPageToXdgOpen) {
  fs::create_directories(dir + "/bin");
  WriteText(dir + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" + dir + "/opened.txt\"\nexit \"${XDG_STATUS:-0}\"\n");
  fs::permissions(dir + "/bin/xdg-open", fs::perms::owner_all);
  fs::create_directories(dir + "/empty");
  // PATH is replaced, not extended, so a real xdg-open on the machine cannot be found. The script
  // still works under it: its interpreter has an absolute path, and printf and exit are built into
  // the shell.
  const std::string fake = "PATH=" + dir + "/bin", none = "PATH=" + dir + "/empty";
  // Builds "/usr/bin/env NAME=value ... program arguments". The variables are put in front first
  // and env before them, and the change stays within the started process.
  auto env = [](std::vector<std::string> a, std::initializer_list<std::string> vars) {
    a.insert(a.begin(), vars);
    a.insert(a.begin(), "/usr/bin/env");
    return a;
  };
  auto run = RunArgs(PLUGIN_PATH, dir + "/good.csv");
  // --open goes last so that pop_back can take it off again for the final run. The program's path
  // is inserted by hand because these commands go to RunProgram through env and not through Run.
  run.insert(run.end(), {"--open"});
  run.insert(run.begin(), FMLHOST_EXE);
  auto r = RunProgram(env(run, {fake}), dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(ReadText(dir + "/opened.txt"), dir + "/out/report.html\n");

  std::vector<std::string> sweep = {FMLHOST_EXE, "optimize", PLUGIN_PATH, "--bars", dir + "/good.csv", "--tz", "CST-8",
                                    "--param", "FastLength=2:3:1", "--quiet", "--jobs", "1", "--open",
                                    "--out", dir + "/sweep"};
  r = RunProgram(env(sweep, {fake}), dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Two lines, one per run: the first run's report is still recorded and the sweep added its own
  // page once.
  EXPECT_EQ(ReadText(dir + "/opened.txt"), dir + "/out/report.html\n" + dir + "/sweep/optimize.html\n");

  r = RunProgram(env(run, {none}), dir);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("fmlhost: --open: no xdg-open on PATH to open " + dir + "/out/report.html"), std::string::npos)
      << r.Err;
  r = RunProgram(env(run, {fake, "XDG_STATUS=3"}), dir);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("xdg-open could not open " + dir + "/out/report.html (status 3)"), std::string::npos) << r.Err;
  // Without --open nothing is opened.
  run.pop_back();
  // The earlier runs left this record. It has to go before the run without --open, or its absence
  // afterwards would prove nothing.
  fs::remove(dir + "/opened.txt");
  r = RunProgram(env(run, {fake}), dir);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_FALSE(fs::exists(dir + "/opened.txt"));
}

TEST_F(Cli, ParamsReachThePluginThroughItsValuePointers) {
  auto base = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tick", "0.2", "--digits", "1", "--tz", "CST-8",
                   "--quiet", "--out", dir + "/a"});
  // The same run with two parameters changed. TradeUint=1 shows up as a size of 1 in the trades,
  // where the plug-in's default is 5, as the warning of the run without trades further down shows.
  auto changed = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tick", "0.2", "--digits", "1", "--tz", "CST-8",
                      "--quiet", "--param", "FastLength=5", "--param", "TradeUint=1", "--out", dir + "/b"});
  ASSERT_EQ(base.Status, 0) << base.Err;
  ASSERT_EQ(changed.Status, 0) << changed.Err;
  EXPECT_NE(ReadText(dir + "/a/trades.csv"), ReadText(dir + "/b/trades.csv"));
  EXPECT_NE(ReadText(dir + "/b/trades.csv").find(",long,1,"), std::string::npos);
  EXPECT_NE(ReadText(dir + "/b/summary.json").find("\"FastLength\": 5.0"), std::string::npos);
  for (const char* f : {"trades.csv", "equity.csv", "summary.json"}) EXPECT_TRUE(fs::exists(dir + "/a/" + f)) << f;
  // --excel: the same CSV files behind a UTF-8 byte-order mark.
  auto excel = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tick", "0.2", "--digits", "1", "--tz", "CST-8",
                    "--quiet", "--excel", "--no-report", "--out", dir + "/excel"});
  ASSERT_EQ(excel.Status, 0) << excel.Err;
  // Whole files are compared, so the mark must be the sole difference between the two outputs.
  // EXPECT_TRUE keeps a failure from printing both files in full.
  for (const char* f : {"trades.csv", "equity.csv"})
    EXPECT_TRUE(ReadText(dir + "/excel/" + f) == "\xEF\xBB\xBF" + ReadText(dir + "/a/" + f)) << f;
  EXPECT_EQ(ReadText(dir + "/excel/summary.json").rfind("{", 0), 0u) << "JSON has no mark";
  // The values the run used are in its table; a run without a trade says so,
  // with them.
  EXPECT_NE(changed.Out.find("parameters         FastLength=5 SlowLength=10 StopPoint=30 WinPoint=100 "
                             "FlostStopStartPoint=50 FlostStopPoint=20 TradeUint=1\n"),
            std::string::npos)
      << changed.Out;
  EXPECT_EQ(changed.Out.find("no trades"), std::string::npos) << changed.Out;
  // With FastLength=0 the plug-in opens no position on the same bars. That is a valid result, so
  // the status stays 0 and the explanation comes as a warning in the table.
  auto none = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tick", "0.2", "--digits", "1", "--tz", "CST-8",
                   "--quiet", "--param", "FastLength=0", "--out", dir + "/none"});
  ASSERT_EQ(none.Status, 0) << none.Err;
  EXPECT_NE(none.Out.find("trades             0 (0 won, 0 lost, 0 even)\n"), std::string::npos) << none.Out;
  EXPECT_NE(none.Out.find("warning: no trades: the plug-in opened no position over the 36000 bars with "
                          "FastLength=0, SlowLength=10, StopPoint=30, WinPoint=100, FlostStopStartPoint=50, "
                          "FlostStopPoint=20, TradeUint=5\n"),
            std::string::npos)
      << none.Out;
}

TEST_F(Cli, BadInputFailsClearlyAndWritesNothing) {
  WriteText(dir + "/bad_line.csv", "date,time,open,high,low,close,volume\n2024-03-01,09:30:00,1,2,1,2,5\n"
                                   "2024-03-01,09:31:00,1,2,x,2,5\n");
  WriteText(dir + "/backwards.csv", "date,time,open,high,low,close,volume\n2024-03-01,09:30:00,1,2,1,2,5\n"
                                    "2024-03-01,09:31:00,1,2,1,2,5\n2024-03-01,09:20:00,1,2,1,2,5\n");
  WriteText(dir + "/not_a_plugin.so", "nothing here");
  // Headers alone: a 64-bit library of this system, and a library of the
  // other one (ELF class 2 is 64-bit; a PE's machine 0x8664 is x64, 0x14c x86).
  auto pe = [](unsigned machine) {
    // Offset 0x3c of a DOS header holds the offset of the PE header, here 0x80; the bytes above it
    // stay zero. The signature is built with an explicit length because a plain literal would end
    // at its first zero byte.
    std::string h(512, '\0');
    h[0] = 'M', h[1] = 'Z', h[0x3c] = '\x80';
    h.replace(0x80, 4, std::string("PE\0\0", 4));
    // The machine number follows the signature with its low byte first: 0x8664 is stored as 0x64
    // at 0x84 and 0x86 at 0x85.
    h[0x84] = static_cast<char>(machine & 0xff), h[0x85] = static_cast<char>(machine >> 8);
    return h;
  };
  // 4 + 1 + 2 + 57 bytes make 64, the size of a 64-bit ELF header. The literal is split after \x7f
  // because E is a hexadecimal digit and would be read as part of the escape.
  auto elf = [](char cls) { return std::string("\x7f" "ELF", 4) + cls + std::string("\x01\x01", 2) + std::string(57, '\0'); };
#ifdef _WIN32
  WriteText(dir + "/wide.so", pe(0x8664));
  WriteText(dir + "/other.so", elf('\x01'));
#else
  // The two roles swap with the platform: wide.so is this system's format with the wrong word
  // size, other.so is the other system's format in 32 bits. The names stay the same, so the cases
  // below can be shared.
  WriteText(dir + "/wide.so", elf('\x02'));
  WriteText(dir + "/other.so", pe(0x14c));
#endif
  const std::string good = dir + "/good.csv";
  // One command with a single fault, its exit status and a piece of the message. Status 2 covers
  // input the user can correct, including a plug-in that does not load; 3 covers a plug-in that
  // loaded and then crashed, exited or hung.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string expected;
  } cases[] = {
      {"malformed line", RunArgs(PLUGIN_PATH, dir + "/bad_line.csv"), 2, "bad_line.csv:3: low 'x' is not a number"},
      {"time goes back", RunArgs(PLUGIN_PATH, dir + "/backwards.csv"), 2,
       "backwards.csv:4: time 2024-03-01 09:20:00 goes back before the previous bar's 2024-03-01 09:31:00"},
      {"missing bar file", RunArgs(PLUGIN_PATH, dir + "/none.csv"), 2, "none.csv: cannot open"},
      {"unknown parameter", [&] {
         // Built in a lambda so that the case starts from the working command and adds the one
         // wrong option in place.
         auto a = RunArgs(PLUGIN_PATH, good);
         a.insert(a.end(), {"--param", "Fast=3"});
         return a;
       }(),
       2,
       "unknown parameter 'Fast'; the plug-in's parameters are: FastLength, SlowLength, StopPoint, WinPoint, "
       "FlostStopStartPoint, FlostStopPoint, TradeUint"},
      {"parameter value", [&] {
         auto a = RunArgs(PLUGIN_PATH, good);
         a.insert(a.end(), {"--param", "FastLength=fast"});
         return a;
       }(),
       2, "'fast' is not a number"},
      {"unknown zone", [&] {
         // Overwrites the value that follows --tz. This relies on RunArgs giving --tz with its
         // value right after it; were the option missing, find would return the end and the write
         // would land outside the list.
         auto a = RunArgs(PLUGIN_PATH, good);
         *(std::find(a.begin(), a.end(), "--tz") + 1) = "Mars/Olympus";
         return a;
       }(),
       2, "unknown time zone 'Mars/Olympus'"},
      {"bad extra", [&] {
         auto a = RunArgs(PLUGIN_PATH, good);
         a.insert(a.end(), {"--extra", "Y"});
         return a;
       }(),
       2, "--extra Y: expected SYMBOL=FILE"},
      {"bad --date-format", With(RunArgs(PLUGIN_PATH, good), {"--date-format", "ydm"}), 2,
       "--date-format 'ydm': expected ymd, dmy or mdy"},
      {"bad --columns", With(RunArgs(PLUGIN_PATH, good), {"--columns", "date,time,open,hi,low,close"}), 2,
       "--columns: 'hi' is not a column name"},
      {"--from after --to", With(RunArgs(PLUGIN_PATH, good), {"--from", "2024-03-02", "--to", "2024-03-01"}), 2,
       "--from 2024-03-02 is after --to 2024-03-01"},
      {"--to not a date", With(RunArgs(PLUGIN_PATH, good), {"--to", "yesterday"}), 2,
       "--to 'yesterday' is not a date"},
      {"--from after --to with --warmup",
       With(RunArgs(PLUGIN_PATH, good), {"--from", "2024-03-02", "--to", "2024-03-01", "--warmup", "5"}), 2,
       "--from 2024-03-02 is after --to 2024-03-01"},
      {"--from past the bars with --warmup",
       With(RunArgs(PLUGIN_PATH, good), {"--from", "2090-01-01", "--warmup", "5"}), 2,
       "good.csv: no bars between --from and --to"},
      {"negative --warmup", With(RunArgs(PLUGIN_PATH, good), {"--warmup", "-5"}), 2, "--warmup"},
      {"bad --sessions", With(RunArgs(PLUGIN_PATH, good), {"--sessions", "09:00-25:00"}), 2, "--sessions 09:00-25:00: "},
      {"bad --outside-sessions", With(RunArgs(PLUGIN_PATH, good), {"--outside-sessions", "skip"}), 2,
       "--outside-sessions"},
      {"bar outside the sessions refused",
       With(RunArgs(PLUGIN_PATH, good), {"--sessions", "13:30-15:00", "--outside-sessions", "refuse"}), 2,
       "is outside every session of --sessions 13:30-15:00"},
      {"--adjusted without the column", With(RunArgs(PLUGIN_PATH, good), {"--adjusted"}), 2,
       "--adjusted: the header has no adjusted-close column"},
      {"no such plug-in", RunArgs(dir + "/none.so", good), 2, "cannot load"},
      {"not a plug-in", RunArgs(dir + "/not_a_plugin.so", good), 2, "cannot load"},
      {"a 64-bit plug-in", RunArgs(dir + "/wide.so", good), 2, "load 32-bit x86 plug-ins; build it for 32 bits)"},
#ifdef _WIN32
      {"a Linux library", RunArgs(dir + "/other.so", good), 2, "(it is a Linux library; fmlhost.exe loads Windows DLLs"},
#else
      {"a Windows DLL", RunArgs(dir + "/other.so", good), 2, "(it is a Windows DLL; the Linux fmlhost loads .so plug-ins"},
#endif
      {"missing export", RunArgs(NOFREE_PLUGIN, good), 2, "lacks the export FreeFML"},
      {"crash in a step", RunArgs(CRASH_PLUGIN, good), 3, "the plug-in crashed (signal 11) at bar 5"},
      {"exit in a step", RunArgs(EXIT_PLUGIN, good), 3, "the plug-in ended the process (it called exit) at bar 5"},
      {"hang in a step", With(RunArgs(HANG_PLUGIN, good), {"--timeout", "0.5"}), 3,
       "the plug-in did not return from Step at bar 0 within 0.5 s; it was stopped (--timeout)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, so files found afterwards come from this case and not from an
    // earlier one.
    fs::remove_all(dir + "/out");
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    EXPECT_NE(r.Err.find(c.expected), std::string::npos) << r.Err;
    // The folder may exist as long as it is empty: a case can fail after the folder has been made,
    // but no partial result may remain in it.
    bool empty = !fs::exists(dir + "/out") || fs::is_empty(dir + "/out");
    EXPECT_TRUE(empty) << "outputs left behind";
  }
}

// The reader's options as the command line gives them: a header-less file
// read by --columns, limited by --from and --to, the bars left out counted.
TEST_F(Cli, BarReadOptionsReachTheRun) {
  // Nine days of 60 bars, 540 in all, with semicolons, no header and a one-digit hour. With days 1
  // to 9 in month 3 the dates would also read as month first, so the order has to be given with
  // --date-format.
  std::string text;
  for (int day = 1; day <= 9; ++day)
    for (int m = 0; m < 60; ++m) {
      char line[96];
      const double p = 100 + (m % 7) - (day % 3);
      std::snprintf(line, sizeof line, "%02d/03/2024;9:%02d;%.1f;%.1f;%.1f;%.1f\n", day, m, p, p + 1, p - 1, p);
      text += line;
    }
  WriteText(dir + "/headerless.csv", text);
  auto r = Run(With(RunArgs(PLUGIN_PATH, dir + "/headerless.csv"),
                    {"--columns", "date,time,open,high,low,close", "--date-format", "dmy", "--from", "2024-03-03",
                     "--to", "2024-03-05"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string summary = ReadText(dir + "/out/summary.json");
  // --from and --to are both inclusive: the 3rd, 4th and 5th make 3 * 60 = 180 bars, and the other
  // six days make the 360 left out.
  EXPECT_NE(summary.find("\"bars\": 180"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"outside_range\": 360"), std::string::npos) << summary;
  EXPECT_NE(r.Out.find("outside --from/to  360 bars not loaded"), std::string::npos) << r.Out;
  EXPECT_NE(ReadText(dir + "/out/equity.csv").find("2024-03-03T09:00:00+08:00"), std::string::npos);

  // --warmup keeps that many bars before --from (2 days of 60 are there),
  // steps them untraded: the period, its bars and the first equity row stay.
  const struct {
    // The bars counted as outside shrink by those kept for warm-up. Asking for 45 leaves 360 - 45
    // = 315; asking for 200 finds just the 120 of the 1st and 2nd, which leaves 240 and adds the
    // note about the short file.
    const char* warmup;
    int outside;
    const char* firstRow;
    const char* line;
  } warm[] = {
      {"45", 315, "45,2024-03-03T09:00:00+08:00,", "warmup             45 bars before the period stepped, their orders "
                                                   "not filled\n"},
      {"200", 240, "120,2024-03-03T09:00:00+08:00,",
       "warmup             120 bars before the period stepped, their orders not filled (of 200: the file has no more "
       "before --from)\n"},
  };
  for (const auto& w : warm) {
    SCOPED_TRACE(std::string("--warmup ") + w.warmup);
    fs::remove_all(dir + "/out");
    r = Run(With(RunArgs(PLUGIN_PATH, dir + "/headerless.csv"),
                 {"--columns", "date,time,open,high,low,close", "--date-format", "dmy", "--from", "2024-03-03", "--to",
                  "2024-03-05", "--warmup", w.warmup}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string s = ReadText(dir + "/out/summary.json");
    EXPECT_NE(s.find("\"bars\": 180"), std::string::npos) << s;
    EXPECT_NE(s.find("\"outside_range\": " + std::to_string(w.outside)), std::string::npos) << s;
    EXPECT_NE(r.Out.find("period             2024-03-03 09:00:00 to 2024-03-05 09:59:00"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(w.line), std::string::npos) << r.Out;
    const std::string equity = ReadText(dir + "/out/equity.csv");
    // Compares as many characters as the expected text has, right after the header. The row starts
    // with the bar's number, 45 or 120, so the warm-up bars are numbered from 0 but get no rows of
    // their own.
    EXPECT_EQ(equity.substr(equity.find('\n') + 1, std::strlen(w.firstRow)), w.firstRow);
  }

  // Volumes the record cannot hold are counted where the user reads results.
  WriteText(dir + "/big_volume.csv", "date,open,high,low,close,volume\n2024-03-01,1,2,1,2,3000000000\n"
                                     "2024-03-04,1,2,1,2,\"2,500,000,000\"\n2024-03-05,1,2,1,2,7\n");
  fs::remove_all(dir + "/out");
  r = Run(RunArgs(PLUGIN_PATH, dir + "/big_volume.csv"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  // 3000000000 and 2,500,000,000 both exceed 2147483647, the largest signed 32-bit value, and the
  // third volume of 7 does not, hence 2. The quotes in the file keep the thousands separators from
  // splitting the field.
  EXPECT_NE(r.Out.find("saturated volume   2 volumes or open interests above 2147483647"), std::string::npos)
      << r.Out;
  EXPECT_NE(ReadText(dir + "/out/summary.json").find("\"saturated\": 2"), std::string::npos);
}

// The habits of command-line programs: --version, a near miss of a command
// or option answered with the nearest one, every message naming the program,
// -q, and the exit statuses in every command's --help.
TEST_F(Cli, CommandLineHabits) {
  const std::string good = dir + "/good.csv";
  // A command with texts that must appear on standard output and on standard error. A list may
  // stay empty, and then just the status and the prefix on error lines are checked.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out;  // each in stdout
    std::vector<std::string> err;  // each in stderr
  } cases[] = {
      {"version", {"--version"}, 0,
       {"fmlhost " FMLHOST_VERSION "\n", "plug-in interface  Version 7, LibVersion 3023", "build ", "i686"}, {}},
      {"unknown command", {"rnu", PLUGIN_PATH}, 2, {}, {"fmlhost: unknown command 'rnu': did you mean 'run'?"}},
      {"far from every command", {"frobnicate"}, 2, {}, {"fmlhost: unknown command 'frobnicate'\n"}},
      {"unknown option", With(RunArgs(PLUGIN_PATH, good), {"--commision", "5"}), 2, {},
       {"fmlhost: unknown option '--commision': did you mean '--commission'?", "fmlhost: see 'fmlhost run --help'"}},
      {"unknown option with its value", With(RunArgs(PLUGIN_PATH, good), {"--tikc=0.2"}), 2, {},
       {"fmlhost: unknown option '--tikc': did you mean '--tick'?"}},
      {"unknown option of optimize", {"optimize", PLUGIN_PATH, "--bars", good, "--out", dir + "/o", "--sampels", "5"},
       2, {}, {"fmlhost: unknown option '--sampels': did you mean '--samples'?"}},
      {"CLI11's own message", {"run", PLUGIN_PATH, "--bars", good}, 2, {},
       {"fmlhost: --out is required", "fmlhost: see 'fmlhost run --help'"}},
      {"no command", {}, 2, {}, {"fmlhost: A subcommand is required"}},
      {"-q for --quiet", {"run", PLUGIN_PATH, "--bars", good, "--tz", "CST-8", "-q", "--out", dir + "/out"}, 0, {}, {}},
      {"-q for optimize's --quiet",
       {"optimize", PLUGIN_PATH, "--bars", good, "--param", "FastLength=2:3:1", "--jobs", "1", "-q", "--out",
        dir + "/optimized"},
       0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    for (const std::string& s : c.out) EXPECT_NE(r.Out.find(s), std::string::npos) << s << "\n" << r.Out;
    for (const std::string& s : c.err) EXPECT_NE(r.Err.find(s), std::string::npos) << s << "\n" << r.Err;
    // Every line of a message names the program.
    std::istringstream lines(r.Err);
    // A message of several lines needs the prefix on each of them, so that it can be told apart
    // when several programs write to one log. A run that prints no errors passes without entering
    // the loop.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("fmlhost:", 0), 0u) << line;
  }
  // The exit statuses are part of the help of these commands, as scripts depend on them; asking
  // for help is itself a success and ends in 0.
  for (const char* command : {"info", "check", "run", "optimize", "merge", "slurm"}) {
    SCOPED_TRACE(command);
    auto r = Run({command, "--help"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("Exit status: 0 done; 2 bad input"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("4 the host could not finish"), std::string::npos) << r.Out;
  }
}

// --colors sets the pages' default colours, red up (cn) unless intl is
// asked for; any other value is refused before anything runs.
TEST_F(Cli, ColoursChooseThePagesDefault) {
  // A sweep small enough for a test, writing to the same out folder as RunArgs so that the loop
  // below can treat both commands alike.
  const std::vector<std::string> sweep = {"optimize", PLUGIN_PATH, "--bars", dir + "/good.csv", "--tz", "CST-8",
                                          "--param", "FastLength=2:3:1", "--quiet", "--jobs", "1", "--out", dir + "/out"};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* page;  // written into DIR/out
    const char* has;   // in the page's data, or in the message
  } cases[] = {
      {RunArgs(PLUGIN_PATH, dir + "/good.csv"), 0, "report.html", "colors:\"cn\""},
      {With(RunArgs(PLUGIN_PATH, dir + "/good.csv"), {"--colors", "intl"}), 0, "report.html", "colors:\"intl\""},
      {sweep, 0, "optimize.html", "\"colors\":\"cn\""},
      {With(sweep, {"--colors", "intl"}), 0, "optimize.html", "\"colors\":\"intl\""},
      {With(RunArgs(PLUGIN_PATH, dir + "/good.csv"), {"--colors", "red"}), 2, "", "--colors: red not in {cn,intl}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The earlier cases fill this folder. Without the removal the refused case would find it there
    // and its check that nothing was written would fail.
    fs::remove_all(dir + "/out");
    auto r = Run(c.args);
    ASSERT_EQ(r.Status, c.status) << r.Err;
    // An accepted case is checked in the page it wrote. The refused one has no page, so its text
    // is sought in the error message and the output folder must not have been created.
    if (*c.page) {
      EXPECT_NE(ReadText(dir + "/out/" + c.page).find(c.has), std::string::npos) << c.page;
    } else {
      EXPECT_NE(r.Err.find(c.has), std::string::npos) << r.Err;
      EXPECT_FALSE(fs::exists(dir + "/out"));
    }
  }
}

// check's probes time out after --timeout, each hung probe on its own: the
// two that hang are both named with the limit, the rest pass.
// `fmlhost products` lists the table --product reads: the one shipped beside
// the program, with its dated notes, or a user's own; a bad table is named
// with its line.
TEST_F(Cli, ProductsListsTheTable) {
  // Sixteen columns, shared by both tables, so that the good and the bad one differ in their rows
  // and not in their layout.
  const std::string header =
      "product,name,exchange,tick,digits,multiplier,sessions,open_per_lot,open_pct,close_per_lot,close_pct,"
      "close_today_per_lot,close_today_pct,close_order,margin_pct,limit_pct\n";
  // The comment line above the header has to be accepted and shown again in the listing. The 0.01
  // % expected there is the close_today_pct of this row; the sessions are quoted because a list of
  // them contains commas.
  WriteText(dir + "/own.csv", "# my broker, 2026-11\n" + header +
                                  "zz,\xE6\xB5\x8B\xE8\xAF\x95,XX,0.5,1,20,\"09:00-15:00\",2,0,2,0,0,0.01,fifo,8,6\n");
  WriteText(dir + "/bad.csv", header + "zz,n,XX,0,1,20,\"09:00-15:00\",2,0,2,0,0,0.01,fifo,8,6\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;
  } cases[] = {
      {"the shipped table", {"products"}, 0,
       {"as known on 2026-12", "check with your broker", "\nrb ", "\xE8\x9E\xBA\xE7\xBA\xB9\xE9\x92\xA2",
        "21:00-23:00,09:00-10:15,10:30-11:30,13:30-15:00", "today-first"},
       {}},
      {"a table of one's own", {"products", "--products", dir + "/own.csv"}, 0,
       {"# my broker, 2026-11\n", "\nzz ", "0.01 %", "fifo"}, {}},
      {"a malformed table", {"products", "--products", dir + "/bad.csv"}, 2, {}, {"bad.csv:2: tick '0' must be above 0"}},
      {"no such table", {"products", "--products", dir + "/none.csv"}, 2, {}, {"none.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, c.status) << r.Err;
    for (const std::string& t : c.out) EXPECT_NE(r.Out.find(t), std::string::npos) << t << "\n" << r.Out;
    for (const std::string& t : c.err) EXPECT_NE(r.Err.find(t), std::string::npos) << t << "\n" << r.Err;
  }
}

TEST_F(Cli, CheckTakesItsTimeout) {
  // A failed check ends in status 1, apart from the 2 for bad input. The limit applies to a probe
  // and not to the whole command, so two probes can both run into it and the remaining ones still
  // get their verdict.
  auto r = Run({"check", HANG_PLUGIN, "--timeout", "0.5"});
  EXPECT_EQ(r.Status, 1) << r.Err;
  for (const char* line : {"FAIL step-bars: timed out after 0.5 s", "FAIL create-free: timed out after 0.5 s",
                           "PASS strings", "verdict: FAIL (2 of 14 checks failed)"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
  // A limit of 0 would leave a probe no time, so it is refused as a bad option before it can be
  // mistaken for a failing plug-in, which the status of 2 shows.
  r = Run({"check", HANG_PLUGIN, "--timeout", "0"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("fmlhost: --timeout: '0' must be a number of seconds above 0"), std::string::npos) << r.Err;
}

// The tick: --tick's, else the prices' own, said first in the table; prices
// off a given tick's grid are counted (here counted again from the file's
// text: the sample's prices have one decimal, so every one not ending in .0
// is off a tick of 1).
TEST_F(Cli, TheTickIsGivenOrReadFromThePricesAndSaid) {
  // Counts prices, not bars: one bar can add up to four.
  long long offWholeTicks = 0;
  std::istringstream lines(ReadText(SAMPLE_BARS));
  std::string line;
  std::getline(lines, line);  // date,time,open,high,low,close,...
  std::string firstOff, firstBar, lastBar;
  std::set<std::string> dates;
  while (std::getline(lines, line)) {
    // Date and time are two fields, ten and eight characters long, parted by the comma at position
    // 10. Joining them with a space gives the form the program prints.
    const std::string stamp = line.substr(0, 10) + " " + line.substr(11, 8);
    if (firstBar.empty()) firstBar = stamp;
    lastBar = stamp;
    dates.insert(line.substr(0, 10));
    std::istringstream fields(line);
    std::string f;
    // Columns 2 to 5 are open, high, low and close. The text is compared and not the number, so
    // binary rounding cannot disturb the count; firstOff keeps the first one in file order, which
    // the warning has to quote.
    for (int column = 0; std::getline(fields, f, ','); ++column)
      if (column >= 2 && column <= 5 && f.substr(f.size() - 2) != ".0") {
        ++offWholeTicks;
        if (firstOff.empty()) firstOff = f;
      }
  }
  // No --tick here, so the program has to derive 0.2 and one digit from the prices. The check
  // below uses rfind at 0 because the period and the tick must be the first two lines of the
  // table.
  auto fromData = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tz", "CST-8", "--quiet", "--no-report",
                       "--out", dir + "/data"});
  ASSERT_EQ(fromData.Status, 0) << fromData.Err;
  // Without --sessions the days are the file's calendar dates.
  EXPECT_EQ(fromData.Out.rfind("period             " + firstBar + " to " + lastBar + " (" +
                                   std::to_string(dates.size()) +
                                   " trading days, times in CST-8)\ntick               0.2, from the data (digits 1)\n",
                               0),
            0u)
      << fromData.Out;
  EXPECT_EQ(fromData.Out.find("off the tick grid"), std::string::npos) << fromData.Out;
  // The same trades as the golden run, which gives --tick 0.2 --digits 1.
  auto given = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tz", "CST-8", "--quiet", "--no-report", "--tick",
                    "0.2", "--digits", "1", "--out", dir + "/given"});
  ASSERT_EQ(given.Status, 0) << given.Err;
  EXPECT_NE(given.Out.find("\ntick               0.2, from --tick (digits 1)\n"), std::string::npos) << given.Out;
  // Identical trades show that the derived tick and digits act in the run just as the given ones
  // do, beyond being printed the same.
  EXPECT_EQ(ReadText(dir + "/data/trades.csv"), ReadText(dir + "/given/trades.csv"));

  // A tick of 1 does not fit these prices, yet the run goes on and ends in 0. The warning must
  // repeat the count and the first price found by the loop above, and place it at bar 0.
  auto whole = Run({"run", PLUGIN_PATH, "--bars", SAMPLE_BARS, "--tz", "CST-8", "--quiet", "--no-report", "--tick",
                    "1", "--out", dir + "/whole"});
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  EXPECT_NE(whole.Out.find("warning: " + std::to_string(offWholeTicks) + " prices (first " + firstOff +
                           " at bar 0, 2023-01-02 09:00:00) are not whole ticks of 1"),
            std::string::npos)
      << whole.Out;
}

// The completion script as bash takes it: sourced, it registers itself, and
// completes commands and each command's own options.
TEST_F(Cli, CompletionScriptCompletesCommandsAndOptions) {
  auto script = Run({"completion", "bash"});
  ASSERT_EQ(script.Status, 0) << script.Err;
  WriteText(dir + "/fmlhost.bash", script.Out);
  // Does by hand what bash does on the Tab key: sets the words and the index of the one being
  // completed, calls the function and prints the candidates one to a line. words goes into the
  // script unquoted so that the shell splits it, while the file's path is passed as $1 and needs
  // no quoting there.
  auto complete = [&](const std::string& words, int cword) {
    return RunProgram({"/bin/bash", "-c",
                       "source \"$1\" && complete -p fmlhost && COMP_WORDS=(" + words + ") && COMP_CWORD=" +
                           std::to_string(cword) + " && _fmlhost && printf '%s\\n' \"${COMPREPLY[@]}\"",
                       "bash", dir + "/fmlhost.bash"},
                      dir);
  };
  auto r = complete("fmlhost ru", 1);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("complete -o filenames -F _fmlhost fmlhost"), std::string::npos) << r.Out;
  // complete -p prints its line first, so a newline precedes even the first candidate, and the
  // closing newline keeps a longer word that starts with run from matching.
  EXPECT_NE(r.Out.find("\nrun\n"), std::string::npos) << r.Out;
  // The words count from 0, so --comm is number 3. The two options must come next to each other in
  // this order.
  r = complete("fmlhost run x.so --comm", 3);
  EXPECT_NE(r.Out.find("\n--commission\n--commission-pct\n"), std::string::npos) << r.Out;
  r = complete("fmlhost optimize x.so --sam", 3);
  EXPECT_NE(r.Out.find("\n--samples\n"), std::string::npos) << r.Out;
  EXPECT_EQ(Run({"completion", "fish"}).Status, 2);
  // zsh takes the bash completion through its own bashcompinit, so the script for it has to load
  // that function.
  auto zsh = Run({"completion", "zsh"});
  EXPECT_NE(zsh.Out.find("bashcompinit"), std::string::npos) << zsh.Out;
}

// A night session through the command line: daily.csv's rows are trading
// days (Monday night's bars open Tuesday's), summary.json names the sessions
// and the rule; without --sessions the summary points at the option.
TEST_F(Cli, SessionsGiveTradingDaysToEveryOutput) {
  // Monday night, Tuesday day, Tuesday night, Wednesday day.
  const std::string text =
      "date,time,open,high,low,close,volume\n"
         "2024-03-04,21:00,100,101,99,100,5\n2024-03-04,21:01,100,101,99,100,5\n"
         "2024-03-05,09:00,100,101,99,100,5\n2024-03-05,09:01,100,101,99,100,5\n"
         "2024-03-05,21:00,100,101,99,100,5\n2024-03-06,09:00,100,101,99,100,5\n";
  WriteText(dir + "/night.csv", text);
  // The sessions are listed with the night first, as the trading day begins with it. The six bars
  // fall into two days: Monday night with Tuesday's two bars, then Tuesday night with Wednesday's
  // one.
  auto r = Run(With(RunArgs(PLUGIN_PATH, dir + "/night.csv"), {"--sessions", "21:00-23:00,09:00-15:00"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Matches the whole file, so there is no row for the 4th, a date that has night bars but no day
  // session. Nothing is traded on these flat prices, and the equity stays at its starting
  // 1000000.00.
  EXPECT_EQ(ReadText(dir + "/out/daily.csv"),
            "trading_day,first_bar_time,last_bar_time,closed_profit,open_profit,equity,commission,lots_traded,margin,"
            "settlement_profit,settlement_equity\n"
            "2024-03-05,2024-03-04T21:00:00+08:00,2024-03-05T09:01:00+08:00,0.00,0.00,1000000.00,0.00,0,0.00,0.00,1000000.00\n"
            "2024-03-06,2024-03-05T21:00:00+08:00,2024-03-06T09:00:00+08:00,0.00,0.00,1000000.00,0.00,0,0.00,0.00,1000000.00\n");
  const std::string summary = ReadText(dir + "/out/summary.json");
  EXPECT_NE(summary.find("\"sessions\": \"21:00-23:00,09:00-15:00\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"rule\": \"keep\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"days\": 2"), std::string::npos) << summary;
  EXPECT_NE(r.Out.find("(days are trading days)"), std::string::npos) << r.Out;

  // The first run left a daily.csv here, which would defeat the check at the end that --no-equity
  // writes none.
  fs::remove_all(dir + "/out");
  r = Run(With(RunArgs(PLUGIN_PATH, dir + "/night.csv"), {"--no-equity"}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Without sessions the days are calendar dates, the 4th, 5th and 6th, so the count rises from 2
  // to 3. The three night bars are the two on the 4th and the one on the 5th at 21:00.
  EXPECT_NE(r.Out.find("night bars         3 bars after 18:00"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("give --sessions"), std::string::npos) << r.Out;
  EXPECT_NE(ReadText(dir + "/out/summary.json").find("\"days\": 3"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/out/daily.csv"));
}

// info loads the plug-in as run does, so an incomplete one is refused with the same message and
// status as in the bad-input cases above, even though nothing would be stepped.
TEST_F(Cli, InfoOfAPluginLackingAnExportNamesIt) {
  auto r = Run({"info", NOFREE_PLUGIN});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("lacks the export FreeFML"), std::string::npos) << r.Err;
}

}  // namespace
