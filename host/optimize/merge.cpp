#include "merge.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "exit_status.h"
#include "merge_checks.h"
#include "sweep.h"
#include "sweep_summary.h"
#include "utf8_path.h"

namespace fmlhost::optimize {
namespace {

using Json = nlohmann::ordered_json;

// The shards that could be read, each with its folder.
struct Shards {
  std::vector<ShardResult> Results;
  std::vector<std::string> Dirs;
};

Shards ReadShards(const std::vector<std::string>& dirs, std::vector<std::string>* problems) {
  Shards s;
  for (const std::string& dir : dirs) {
    ShardResult r;
    std::string error;
    if (!ReadShard(dir, &r, &error)) {
      problems->push_back(error);
      continue;
    }
    s.Results.push_back(std::move(r));
    s.Dirs.push_back(dir);
  }
  return s;
}

std::string SweepOf(const ShardResult& s) { return s.InputsJson.dump() + "/" + std::to_string(s.Count); }

// The shards to merge: those of the sweep most shards agree on, by index.
struct Agreed {
  const ShardResult* Ref = nullptr;  // one of them, for the sweep's inputs
  std::map<int, std::string> Seen;   // index: folder
};

// What makes `s` another sweep than `ref`'s, for the message.
std::string Difference(const ShardResult& s, const ShardResult& ref) {
  if (s.Count != ref.Count)
    return "the shard count (" + std::to_string(s.Count) + " against " + std::to_string(ref.Count) + ")";
  for (auto it = ref.InputsJson.begin(); it != ref.InputsJson.end(); ++it)
    if (!s.InputsJson.contains(it.key()) || s.InputsJson[it.key()] != it.value()) return it.key();
  return "the inputs";
}

// The sweep most shards agree on; any other sweep's shard is the odd one.
Agreed Majority(const Shards& shards, std::vector<std::string>* problems) {
  std::map<std::string, int> votes;
  for (const ShardResult& s : shards.Results) ++votes[SweepOf(s)];
  const std::string common =
      std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  Agreed a;
  for (const ShardResult& s : shards.Results)
    if (SweepOf(s) == common) a.Ref = &s;
  for (std::size_t i = 0; i < shards.Results.size(); ++i) {
    const ShardResult& s = shards.Results[i];
    if (SweepOf(s) != common)
      problems->push_back(shards.Dirs[i] + ": shard " + std::to_string(s.Index) + "/" + std::to_string(s.Count) +
                          " comes from other inputs than the rest (" + Difference(s, *a.Ref) + " differs)");
  }
  return a;
}

// Each of the agreed sweep's shards once, complete, and none missing.
void CheckIndexes(const Shards& shards, Agreed* a, std::vector<std::string>* problems) {
  const std::string common = SweepOf(*a->Ref);
  const int count = a->Ref->Count;
  auto name = [&](int index) { return std::to_string(index) + "/" + std::to_string(count); };
  for (std::size_t i = 0; i < shards.Results.size(); ++i) {
    const ShardResult& s = shards.Results[i];
    const std::string& dir = shards.Dirs[i];
    if (SweepOf(s) != common) continue;
    if (a->Seen.count(s.Index)) {
      problems->push_back("shard " + name(s.Index) + " is given twice (" + a->Seen[s.Index] + " and " + dir + ")");
      continue;
    }
    a->Seen[s.Index] = dir;
    if (!s.Incomplete) CheckShardCombinations(s, PathUtf8(FsPath(dir) / kShardFile), problems);
    if (s.Incomplete)
      problems->push_back(dir + ": shard " + name(s.Index) + " stopped early; run it again alone (sbatch --array=" +
                          std::to_string(s.Index) + " JOBSCRIPT) and merge again");
  }
  for (int k = 0; k < count; ++k)
    if (!a->Seen.count(k))
      problems->push_back("shard " + name(k) + " is missing or failed; run it again alone (sbatch --array=" +
                          std::to_string(k) + " JOBSCRIPT, or fmlhost optimize ... --shard " + name(k) +
                          ") and merge again");
}

// The agreed shards' rows, each combination once, ranked. Grid and random
// shards split the combinations; genetic islands may meet the same
// combination, which then has the same result.
std::vector<Row> CombineRows(const Shards& shards, const Agreed& a, std::vector<std::string>* problems) {
  const std::string common = SweepOf(*a.Ref);
  std::map<std::uint64_t, const Row*> rowsById;
  std::map<std::uint64_t, int> owner;
  for (const ShardResult& s : shards.Results) {
    if (SweepOf(s) != common || a.Seen.at(s.Index).empty()) continue;
    for (const Row& r : s.Rows) {
      auto it = owner.find(r.Id);
      if (it != owner.end() && it->second != s.Index && a.Ref->Inputs.Search != Method::Genetic) {
        problems->push_back("shards " + std::to_string(it->second) + " and " + std::to_string(s.Index) +
                            " overlap (combination " + std::to_string(r.Id) + " is in both)");
        break;
      }
      if (it == owner.end() || s.Index < it->second) {
        owner[r.Id] = s.Index;
        rowsById[r.Id] = &r;
      }
    }
  }
  std::vector<Row> rows;
  for (const auto& [id, r] : rowsById) rows.push_back(*r);
  SortRows(&rows, a.Ref->Inputs.MinTrades);
  return rows;
}

// Each shard's timings, as it ran.
Json ShardTimings(const Shards& shards) {
  Json per = Json::array();
  for (const ShardResult& s : shards.Results) per.push_back({{"shard", s.Index}, {"timings", s.Timings}});
  Json timings;
  timings["shards"] = per;
  return timings;
}

// The winner checks' threads: a merge has no workers of its own, so one a core.
int MergeThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

bool Write(const Shards& shards, const Agreed& a, const std::vector<Row>& rows, Language lang, const std::string& dir,
           Json* checks, std::string* error) {
  OutputFolder out;
  return out.Open(dir, MergeOutputSet(), error) &&
         WriteSweepOutputs(a.Ref->Inputs, rows, false, Json(), ShardTimings(shards), lang, out, error, checks,
                           MergeThreads()) &&
         out.Commit(error);
}

}  // namespace

int RunMerge(const MergeOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> problems;
  std::string refused;
  if (!CheckOutputFolder(o.Out, MergeOutputSet(), &refused)) {
    err << "fmlhost: " << refused << "\n";
    return kExitBadInput;
  }
  const Shards shards = ReadShards(o.Dirs, &problems);
  if (shards.Results.empty()) {
    for (const std::string& p : problems) err << "fmlhost: " << p << "\n";
    err << "fmlhost: merge: no shard result to merge\n";
    return kExitBadInput;
  }
  Agreed agreed = Majority(shards, &problems);
  CheckIndexes(shards, &agreed, &problems);
  const std::vector<Row> rows = CombineRows(shards, agreed, &problems);
  if (!problems.empty()) {
    for (const std::string& p : problems) err << "fmlhost: merge: " << p << "\n";
    return kExitBadInput;
  }
  std::string error;
  Json checks;
  if (!Write(shards, agreed, rows, o.Lang, o.Out, &checks, &error)) {
    err << "fmlhost: " << error << "\n";
    return kExitHostFailure;
  }
  out << "merged             " << shards.Results.size() << " shards\n";
  PrintSummary(agreed.Ref->Inputs, rows, false, out, &checks);
  PrintOutputs(o.Out, out);
  return kExitOk;
}

}  // namespace fmlhost::optimize
