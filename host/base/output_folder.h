// A run's output folder, replaced as a whole: the files are written into a
// fresh folder beside it, which is then swapped in for the old one, so that a
// reader sees either the previous run's set or the new one, never a mix.
// A lock beside the folder keeps concurrent runs into the same folder apart:
// the second one to arrive fails, saying another run holds it. Paths are
// UTF-8 on both targets.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fmlhost {

// Marks a folder as one that fmlhost wrote; such a folder is replaced whole.
inline constexpr const char* kOutputMarker = ".fmlhost";

// What one command writes into its output folder: every name a run of it
// may leave there (files and folders, the marker among them). A folder that
// holds any other name is not the command's to replace.
struct OutputSet {
  std::string Command;             // "run", "optimize", ... as the messages name it
  std::vector<std::string> Names;  // the marker included
};
// `fmlhost run`'s: trades.csv, equity.csv, daily.csv, summary.json, report.html.
const OutputSet& RunOutputSet();

// Checks, creating nothing, that `dir` may take a run's outputs: it is
// missing, an empty folder, or a folder an earlier run wrote (it holds the
// marker, or only the files a run writes). Anything else (a file, a folder
// of other files) is refused so that a mistyped --out never deletes them.
bool CheckOutputFolder(const std::string& dir, std::string* error);
// The same for the outputs of another command.
bool CheckOutputFolder(const std::string& dir, const OutputSet& set, std::string* error);

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();  // an uncommitted set is removed and the lock released
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Takes the folder's lock (creating the parent folders if missing) and
  // creates the fresh folder. Fails when another run holds the lock or when
  // `dir` may not be replaced (CheckOutputFolder).
  bool Open(const std::string& dir, std::string* error);  // run's outputs
  bool Open(const std::string& dir, const OutputSet& set, std::string* error);
  // Writes `name` (one of the set's names) in the fresh folder whole: `write` fills the file and
  // returns false on a failure of its own (then `error` says only that the
  // file could not be written).
  bool AddStreamed(const std::string& name, const std::function<bool(std::FILE*)>& write, std::string* error);
  bool Add(const std::string& name, std::string_view content, std::string* error);
  // Creates the folder `name` (one of the set's names) in the fresh folder.
  bool AddFolder(const std::string& name, std::string* error);
  // The fresh folder, for a caller that writes into a folder it added.
  const std::string& Staging() const { return staging_; }
  // Swaps the fresh folder in for `dir` and removes the old set.
  bool Commit(std::string* error);

 private:
  // Takes the lock file beside the folder (`shown`: the folder as the user
  // named it, for the message when another run holds it).
  bool TakeLock(const std::string& shown, std::string* error);
  void Abandon();
  friend void RemoveUnfinishedOutputs();

  bool Known(const std::string& name, std::string* error) const;

  OutputSet set_;
  std::string dir_;      // the folder the user named, absolute
  std::string staging_;  // the fresh folder beside it
  std::string lock_;     // the lock file beside it
#if defined(_WIN32)
  void* lockHandle_ = nullptr;
#else
  int lockFd_ = -1;
#endif
  OutputFolder* nextOpen_ = nullptr;
};

// Removes every open output folder's fresh folder and lock, and every
// OutputFiles set's temporaries: for the host's failure paths (out of
// memory, an uncaught exception) that skip destructors.
void RemoveUnfinishedOutputs();

}  // namespace fmlhost
