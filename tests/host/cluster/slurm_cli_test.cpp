// `fmlhost slurm` as a user runs it: the scripts written with absolute paths
// that a shell accepts, and every file the shards would miss refused before
// anything reaches the cluster.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "run_process.h"

namespace {

namespace fs = std::filesystem;
using runtest::ReadText;
using runtest::RunProgram;
using runtest::WriteText;

class SlurmCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(SCRATCH_DIR) + "/slurm_cli/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  runtest::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {FMLHOST_EXE, "slurm"});
    return RunProgram(args, dir);
  }
  std::string dir;
};

TEST_F(SlurmCli, WritesScriptsWithAbsolutePathsThatTheShellAccepts) {
  fs::create_directories(dir + "/data");
  fs::copy_file(SAMPLE_BARS, dir + "/data/bars.csv");
  const fs::path before = fs::current_path();
  fs::current_path(dir);  // relative paths, as typed in a shell there
  auto r = Run({PLUGIN_PATH, "--bars", "data/bars.csv", "--shards", "3", "--cpus-per-task", "5", "--out", "sweep",
                "--sbatch=--exclusive", "--", "--param", "FastLength=2:6:2", "--extra", "IF=data/../data/bars.csv",
                "--commission-close-today", "4", "--commission-open-pct", "0.01", "--close-order", "today-first"});
  fs::current_path(before);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string shard = ReadText(dir + "/sweep/sweep.sbatch");
  for (const std::string& s : std::vector<std::string>{
           "#SBATCH --array=0-2\n", "#SBATCH --cpus-per-task=5\n", "#SBATCH --exclusive\n",
        "#SBATCH --chdir=" + dir + "/sweep\n", " --bars " + dir + "/data/bars.csv",
        " --extra IF=" + dir + "/data/bars.csv", "--shard \"$shard/3\"", "--out " + dir + "/sweep/shards/\"$shard\"",
        " --commission-close-today 4", " --commission-open-pct 0.01", " --close-order today-first"})
    EXPECT_NE(shard.find(s), std::string::npos) << s << "\n" << shard;
  EXPECT_TRUE(fs::is_directory(dir + "/sweep/logs"));  // sbatch opens its log there and creates no folder
  for (const char* f : {"sweep.sbatch", "merge.sbatch"})
    EXPECT_EQ(std::system(("bash -n " + dir + "/sweep/" + f).c_str()), 0) << f;
  EXPECT_EQ(std::system(("sh -n " + dir + "/sweep/submit.sh").c_str()), 0);
  EXPECT_NE(r.Out.find("submit with: sh " + dir + "/sweep/submit.sh"), std::string::npos) << r.Out;
}

TEST_F(SlurmCli, RefusesWhatTheShardsCouldNotRunAndWritesNothing) {
  fs::create_directories(dir + "/a_folder");
  WriteText(dir + "/dualma.dll", "MZ\x90");
  const std::string out = dir + "/sweep";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"missing plug-in", {dir + "/none.so", "--bars", SAMPLE_BARS, "--shards", "2", "--out", out},
       "plug-in " + dir + "/none.so: not found"},
      {"Windows plug-in", {dir + "/dualma.dll", "--bars", SAMPLE_BARS, "--shards", "2", "--out", out},
       "plug-in " + dir + "/dualma.dll: not a Linux shared library"},
      {"missing bars", {PLUGIN_PATH, "--bars", dir + "/none.csv", "--shards", "2", "--out", out},
       "bars " + dir + "/none.csv: not found"},
      {"bars a folder", {PLUGIN_PATH, "--bars", dir + "/a_folder", "--shards", "2", "--out", out},
       "bars " + dir + "/a_folder: not a file"},
      {"bars after --", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--bars=none.csv"},
       "bars " + fs::current_path().generic_string() + "/none.csv: not found"},
      {"missing extra history",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--extra", "IF=" + dir + "/x.csv"},
       "extra " + dir + "/x.csv: not found"},
      {"extra without symbol",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--extra", SAMPLE_BARS},
       "expected SYMBOL=FILE"},
      {"genetic, fewer islands than shards",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "4", "--out", out, "--", "--method", "genetic", "--islands=3"},
       "a genetic sweep is split by island: --islands 3 leaves shards without one"},
      {"genetic, one island by default",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--method=genetic"},
       "--islands 1 leaves shards without one"},
      {"walk-forward", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--walk-forward",
                        "2000:500"},
       "--walk-forward cannot be sharded"},
      {"no shards", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "0", "--out", out},
       "--shards must be at least 1"},
      {"own --out", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--out", "x"},
       "--out is set for each shard by the scripts"},
      {"own --shard", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--shard=1/2"},
       "--shard is set for each shard by the scripts"},
      {"own --jobs", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--jobs", "4"},
       "--jobs is set for each shard by the scripts"},
      {"one fee for all and one of the six",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--commission", "2",
        "--commission-open", "1"},
       "--commission sets every fee rate alike"},
      {"unknown product", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--", "--product", "zz"},
       "--product unknown product 'zz'"},
      {"out needs quoting", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", dir + "/a b"},
       "the batch scripts need a path of"},
      {"sbatch file pattern in out", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", dir + "/100%"},
       "the batch scripts need a path of"},
      {"partition with a space", {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--partition",
                                  "a b"},
       "cannot stand in an #SBATCH line"},
      {"fmlhost not there",
       {PLUGIN_PATH, "--bars", SAMPLE_BARS, "--shards", "2", "--out", out, "--fmlhost", dir + "/fmlhost"},
       "fmlhost " + dir + "/fmlhost: not executable"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.Status, 2) << c.name << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.expected), std::string::npos) << c.name << "\n" << r.Err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

}  // namespace
