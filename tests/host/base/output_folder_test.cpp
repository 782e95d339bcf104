// The output folder on both targets: a set appears whole, replaces an earlier
// run's set, is refused over other files, and a second writer into the same
// folder fails while the first holds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "output_folder.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using fmlhost::OutputFolder;

#if !defined(_WIN32)
// Sets or clears a file's immutable attribute (as chattr +i does).
bool SetImmutable(const fs::path& p, bool on) {
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}
#endif

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("fmlhost_folder_" + std::string(::testing::UnitTest::GetInstance()
                                                                               ->current_test_info()
                                                                               ->name()));
    fs::remove_all(base);
    fs::create_directories(base);
    out = (base / "out").string();
  }
  void TearDown() override { fs::remove_all(base); }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::set<std::string> Beside() {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(base)) s.insert(e.path().filename().string());
    return s;
  }
  bool Write(const std::string& text) {
    OutputFolder f;
    std::string e;
    const bool ok = f.Open(out, &e) && f.Add("trades.csv", text, &e) && f.Add("summary.json", "{}", &e) && f.Commit(&e);
    EXPECT_TRUE(ok) << e;
    return ok;
  }
  fs::path base;
  std::string out;
};

TEST_F(Folder, ASetAppearsWholeAndReplacesTheEarlierOne) {
  {
    OutputFolder f;
    std::string e;
    ASSERT_TRUE(f.Open(out, &e)) << e;
    ASSERT_TRUE(f.Add("trades.csv", "first", &e)) << e;
    EXPECT_FALSE(fs::exists(out)) << "visible before the commit";
    ASSERT_TRUE(f.Commit(&e)) << e;
  }
  EXPECT_EQ(Read(fs::path(out) / "trades.csv"), "first");
  ASSERT_TRUE(Write("second"));
  EXPECT_EQ(Read(fs::path(out) / "trades.csv"), "second");
  EXPECT_TRUE(fs::exists(fs::path(out) / fmlhost::kOutputMarker));
  EXPECT_EQ(Beside(), std::set<std::string>{"out"}) << "the old set, a fresh folder or the lock left behind";

  // A set abandoned half-way leaves the previous one as it was.
  {
    OutputFolder f;
    std::string e;
    ASSERT_TRUE(f.Open(out, &e)) << e;
    ASSERT_TRUE(f.Add("trades.csv", "third", &e)) << e;
  }
  EXPECT_EQ(Read(fs::path(out) / "trades.csv"), "second");
  EXPECT_EQ(Beside(), std::set<std::string>{"out"});
}

TEST_F(Folder, AKilledRunsLeftoversGoWithTheNextRun) {
  fs::create_directories(base / ".out.new-999-1-1");
  std::ofstream(base / ".out.new-999-1-1" / "trades.csv") << "half";
  fs::create_directories(base / ".out.old-999-1-2");
  std::ofstream(base / ".out.lock") << "";
  std::ofstream(base / ".outer.new-1") << "not ours";
  ASSERT_TRUE(Write("whole"));
  EXPECT_EQ(Beside(), (std::set<std::string>{"out", ".outer.new-1"}));
}

TEST_F(Folder, ASecondWriterFailsWhileTheFirstHoldsTheFolder) {
  OutputFolder first, second;
  std::string e;
  ASSERT_TRUE(first.Open(out, &e)) << e;
  EXPECT_FALSE(second.Open(out, &e));
  EXPECT_NE(e.find("another run holds the output folder " + out), std::string::npos) << e;
  ASSERT_TRUE(first.Add("trades.csv", "mine", &e) && first.Commit(&e)) << e;
  ASSERT_TRUE(second.Open(out, &e)) << e;  // free again once the first is done
  ASSERT_TRUE(second.Commit(&e)) << e;
  EXPECT_EQ(Beside(), std::set<std::string>{"out"});
}

// The previous set cannot always be removed once the new one is in (a file
// the system holds on to): the commit says so and where it is, instead of
// leaving it beside the folder unsaid. Made here with an immutable file,
// which needs the right to set it; skipped without.
TEST_F(Folder, APreviousSetThatCannotBeRemovedIsReported) {
#if defined(_WIN32)
  GTEST_SKIP() << "an immutable file is a Linux attribute";
#else
  ASSERT_TRUE(Write("first"));
  const fs::path stuck = fs::path(out) / "report.html";
  std::ofstream(stuck) << "x";
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "cannot make a file immutable here (needs CAP_LINUX_IMMUTABLE)";
  OutputFolder f;
  std::string e;
  ASSERT_TRUE(f.Open(out, &e)) << e;
  ASSERT_TRUE(f.Add("trades.csv", "second", &e)) << e;
  const bool committed = f.Commit(&e);
  std::string leftover;
  for (const std::string& name : Beside())
    if (name.rfind(".out.", 0) == 0) leftover = name;
  if (!leftover.empty()) SetImmutable(base / leftover / "report.html", false);
  EXPECT_FALSE(committed);
  EXPECT_NE(e.find("the new outputs are in " + fs::weakly_canonical(out).string() +
                   ", but the previous set could not be removed from "),
            std::string::npos)
      << e;
  ASSERT_FALSE(leftover.empty()) << "the previous set is gone after all";
  EXPECT_NE(e.find(leftover), std::string::npos) << e;
  EXPECT_EQ(Read(fs::path(out) / "trades.csv"), "second") << "the new set is in place";
  // The next run into the folder removes it.
  ASSERT_TRUE(Write("third"));
  EXPECT_EQ(Beside(), std::set<std::string>{"out"});
#endif
}

TEST_F(Folder, OtherFilesAreNeverReplaced) {
  fs::create_directories(out);
  std::ofstream(fs::path(out) / "notes.txt") << "keep";
  std::string e;
  EXPECT_FALSE(fmlhost::CheckOutputFolder(out, &e));
  EXPECT_NE(e.find("holds files fmlhost run does not write (such as notes.txt)"), std::string::npos) << e;
  OutputFolder f;
  EXPECT_FALSE(f.Open(out, &e));
  EXPECT_EQ(Read(fs::path(out) / "notes.txt"), "keep");
  EXPECT_EQ(Beside(), std::set<std::string>{"out"});

  std::ofstream((base / "plain").string()) << "x";
  EXPECT_FALSE(fmlhost::CheckOutputFolder((base / "plain").string(), &e));
  EXPECT_NE(e.find("exists and is not a folder"), std::string::npos) << e;

  // Never the folder this process works in, or one above it, even empty.
  fs::create_directories(base / "here" / "deeper");
  const fs::path was = fs::current_path();
  fs::current_path(base / "here" / "deeper");
  for (const std::string& d : {std::string("."), (base / "here").string()}) {
    EXPECT_FALSE(fmlhost::CheckOutputFolder(d, &e)) << d;
    EXPECT_NE(e.find("is or holds the current folder"), std::string::npos) << e;
  }
  fs::current_path(was);
  EXPECT_FALSE(fmlhost::CheckOutputFolder("", &e));

  // An earlier run's folder, marker and all, into which the user put files of
  // their own: refused, naming them, and nothing of it changes.
  const std::string marked = (base / "marked").string();
  {
    OutputFolder earlier;
    ASSERT_TRUE(earlier.Open(marked, &e) && earlier.Add("trades.csv", "earlier", &e) && earlier.Commit(&e)) << e;
  }
  std::ofstream(fs::path(marked) / "notes.txt") << "keep";
  std::ofstream(fs::path(marked) / "draft.md") << "keep";
  EXPECT_FALSE(fmlhost::CheckOutputFolder(marked, &e));
  EXPECT_NE(e.find("holds files fmlhost run does not write (such as draft.md, notes.txt)"), std::string::npos) << e;
  OutputFolder over;
  EXPECT_FALSE(over.Open(marked, &e));
  EXPECT_EQ(Read(fs::path(marked) / "notes.txt"), "keep");
  EXPECT_EQ(Read(fs::path(marked) / "trades.csv"), "earlier");

  // An earlier version's outputs (no marker, only the run's files) are ours.
  fs::create_directories(base / "old");
  std::ofstream(base / "old" / "trades.csv") << "x";
  EXPECT_TRUE(fmlhost::CheckOutputFolder((base / "old").string(), &e)) << e;
}

// Each command's folder by its own list of names: another command's files
// are refused as a user's are, a name not on the list is never written, a
// folder on it is, and the lock's message names the command.
TEST_F(Folder, EachCommandsSetTakesOnlyItsOwnNames) {
  const fmlhost::OutputSet sweep{"optimize", {"results.csv", "shards", fmlhost::kOutputMarker}};
  std::string e;
  {
    OutputFolder f;
    ASSERT_TRUE(f.Open(out, sweep, &e)) << e;
    EXPECT_FALSE(f.Add("trades.csv", "x", &e));
    EXPECT_NE(e.find("trades.csv is not one of fmlhost optimize's outputs"), std::string::npos) << e;
    ASSERT_TRUE(f.AddFolder("shards", &e)) << e;
    ASSERT_TRUE(f.Add("shards/notes", "in a folder of the set", &e)) << e;
    OutputFolder second;
    EXPECT_FALSE(second.Open(out, sweep, &e));
    EXPECT_NE(e.find("another fmlhost optimize holds the output folder " + out), std::string::npos) << e;
    ASSERT_TRUE(f.Add("results.csv", "rows", &e) && f.Commit(&e)) << e;
  }
  EXPECT_EQ(Read(fs::path(out) / "shards" / "notes"), "in a folder of the set");
  // The sweep's folder is not a run's, nor a run's the sweep's.
  EXPECT_FALSE(fmlhost::CheckOutputFolder(out, &e));
  EXPECT_NE(e.find("holds files fmlhost run does not write (such as results.csv, shards)"), std::string::npos) << e;
  OutputFolder run;
  EXPECT_FALSE(run.Open(out, &e));
  EXPECT_EQ(Read(fs::path(out) / "results.csv"), "rows");
  fs::remove_all(out);
  ASSERT_TRUE(Write("a run"));
  EXPECT_FALSE(fmlhost::CheckOutputFolder(out, sweep, &e));
  EXPECT_NE(e.find("holds files fmlhost optimize does not write (such as summary.json, trades.csv)"),
            std::string::npos)
      << e;
}

}  // namespace

