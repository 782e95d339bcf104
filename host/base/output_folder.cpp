#include "output_folder.h"

#include "message_text.h"
#include "output_files.h"
#include "system_error.h"
#include "utf8_path.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace fmlhost {
namespace {

namespace fs = std::filesystem;


// The folder as an absolute path without a trailing separator, through any
// symbolic links of the part that exists (the swap happens where the files are).
fs::path Resolve(const std::string& dir, std::error_code& ec) {
  fs::path p = fs::weakly_canonical(fs::absolute(FsPath(dir), ec), ec);
  if (ec) return {};
  p = p.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p;
}

bool Replaceable(const fs::path& p, const std::string& shown, const OutputSet& set, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (!fs::exists(st)) return true;
  if (!fs::is_directory(st)) {
    *error = "the output folder " + shown + " exists and is not a folder";
    return false;
  }
  // Marked or not, the folder holds only what a run writes: a user's file
  // put into an earlier run's folder (notes.txt) is never swapped away.
  std::vector<std::string> foreign;
  fs::directory_iterator it(p, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = PathUtf8(it->path().filename());
    bool known = false;
    for (const std::string& f : set.Names) known = known || name == f;
    if (!known) foreign.push_back(name);
  }
  if (ec) {
    *error = "cannot read the output folder " + shown + ": " + ec.message();
    return false;
  }
  if (!foreign.empty()) {
    std::sort(foreign.begin(), foreign.end());
    std::string names;
    for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) names += (i ? ", " : "") + EscapeForMessage(foreign[i]);
    if (foreign.size() > 5) names += " and " + std::to_string(foreign.size() - 5) + " more";
    *error = "the output folder " + shown + " holds files fmlhost " + set.Command + " does not write (such as " +
             names + "); the folder is replaced as a whole, so move them or give a new or an earlier " + set.Command +
             "'s folder";
    return false;
  }
  return true;
}

// A name beside `dir` that no other process picks: the process id and a
// clock reading, and a counter for several within one process.
std::string UniqueSibling(const fs::path& dir, const char* kind) {
  static unsigned counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string name = "." + PathUtf8(dir.filename()) + "." + kind + "-" + std::to_string(ProcessId()) + "-" +
                           std::to_string(static_cast<unsigned long long>(now) % 1000000007ull) + "-" +
                           std::to_string(++counter);
  return PathUtf8(dir.parent_path() / FsPath(name));
}

// Only the lock's holder makes folders beside `dir` and it removes them
// before letting go: any found under the lock are a killed run's.
void RemoveLeftovers(const fs::path& dir) {
  const std::string stale = "." + PathUtf8(dir.filename()) + ".";
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathUtf8(it->path().filename());
    if (name.rfind(stale + "new-", 0) == 0 || name.rfind(stale + "old-", 0) == 0) leftovers.push_back(it->path());
  }
  for (const fs::path& l : leftovers) fs::remove_all(l, ec);
}

// The fresh folder beside `dir`, created; empty when none could be (with
// the reason in `ec` when the system gave one).
std::string CreateFreshFolder(const fs::path& dir, std::error_code& ec) {
  ec.clear();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string s = UniqueSibling(dir, "new");
    if (fs::create_directory(FsPath(s), ec)) return s;
    if (ec) break;
  }
  return {};
}

OutputFolder* g_open = nullptr;  // folders opened and not yet committed or abandoned

}  // namespace

const OutputSet& RunOutputSet() {
  // A folder holding only these (from a version that wrote no marker) counts
  // as an earlier run's.
  static const OutputSet set{"run", {"trades.csv", "equity.csv", "daily.csv", "summary.json", "report.html",
                                     kOutputMarker}};
  return set;
}

bool CheckOutputFolder(const std::string& dir, std::string* error) {
  return CheckOutputFolder(dir, RunOutputSet(), error);
}

bool CheckOutputFolder(const std::string& dir, const OutputSet& set, std::string* error) {
  std::error_code ec;
  const fs::path p = Resolve(dir, ec);
  if (ec || p.empty() || p == p.root_path() || !p.has_parent_path()) {
    *error = "cannot use '" + dir + "' as the output folder" + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  // The folder is swapped away as a whole: never the one a process works in.
  std::error_code cwdError;
  const fs::path cwd = fs::weakly_canonical(fs::current_path(cwdError), cwdError);
  const fs::path inside = cwd.lexically_relative(p);
  if (!cwdError && !inside.empty() && *inside.begin() != "..") {
    *error = "the output folder " + dir + " is or holds the current folder; give a folder of its own";
    return false;
  }
  return Replaceable(p, dir, set, error);
}

OutputFolder::~OutputFolder() { Abandon(); }

bool OutputFolder::Open(const std::string& dir, std::string* error) { return Open(dir, RunOutputSet(), error); }

bool OutputFolder::Open(const std::string& dir, const OutputSet& set, std::string* error) {
  if (!staging_.empty()) {
    *error = "the output folder " + dir_ + " is open already";
    return false;
  }
  set_ = set;
  if (!CheckOutputFolder(dir, set_, error)) return false;
  std::error_code ec;
  const fs::path p = Resolve(dir, ec);
  fs::create_directories(p.parent_path(), ec);
  if (ec) {
    *error = "cannot create the folder " + PathUtf8(p.parent_path()) + ": " + ec.message();
    return false;
  }
  dir_ = PathUtf8(p);
  lock_ = PathUtf8(p.parent_path() / FsPath("." + PathUtf8(p.filename()) + ".lock"));
  if (!TakeLock(dir, error)) return false;
  nextOpen_ = g_open;
  g_open = this;
  // Under the lock no other run changes the folder; check it once more.
  if (!CheckOutputFolder(dir, set_, error)) {
    Abandon();
    return false;
  }
  RemoveLeftovers(p);
  staging_ = CreateFreshFolder(p, ec);
  if (staging_.empty()) {
    *error = "cannot create a folder beside " + dir_ + (ec ? ": " + ec.message() : std::string());
    Abandon();
    return false;
  }
  return Add(kOutputMarker, "written by fmlhost; replaced as a whole by the next run into this folder\n", error);
}

bool OutputFolder::TakeLock(const std::string& shown, std::string* error) {
  const std::string busy = (set_.Command == "run" ? "another run" : "another fmlhost " + set_.Command) +
                           " holds the output folder " + shown + " (its lock " + lock_ +
                           " is taken); wait for it to finish or choose another --out";
#if defined(_WIN32)
  // No sharing: a second opener fails until this handle closes, which the
  // system does at exit too; the file goes with the handle.
  HANDLE h = CreateFileW(WidePath(lock_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    *error = why == ERROR_SHARING_VIOLATION || why == ERROR_ACCESS_DENIED ? busy
                                                                          : "cannot create " + lock_ + ": " + LastError();
    return false;
  }
  lockHandle_ = h;
  return true;
#else
  // flock is released by the system when the process ends, however it ends.
  // The holder removes the file before it lets go, so after taking the lock
  // make sure the file is still the one under the name.
  for (;;) {
    const int fd = open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = "cannot create " + lock_ + ": " + LastError();
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      close(fd);
      *error = why == EWOULDBLOCK ? busy : "cannot lock " + lock_ + ": " + std::strerror(why);
      return false;
    }
    struct stat held{}, named{};
    if (fstat(fd, &held) == 0 && stat(lock_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lockFd_ = fd;
      return true;
    }
    close(fd);
  }
#endif
}

// Only the set's names: a file the check would refuse next time is never written.
bool OutputFolder::Known(const std::string& name, std::string* error) const {
  const fs::path top = *FsPath(name).begin();
  for (const std::string& n : set_.Names)
    if (PathUtf8(top) == n) return true;
  *error = "internal error: " + name + " is not one of fmlhost " + set_.Command + "'s outputs";
  return false;
}

bool OutputFolder::AddFolder(const std::string& name, std::string* error) {
  if (!Known(name, error)) return false;
  const std::string path = PathUtf8(FsPath(staging_) / FsPath(name));
  std::error_code ec;
  if (!staging_.empty() && fs::create_directories(FsPath(path), ec)) return true;
  *error = "cannot create " + path + ": " + (staging_.empty() ? std::string("the folder is not open") : ec.message());
  return false;
}

bool OutputFolder::AddStreamed(const std::string& name, const std::function<bool(std::FILE*)>& write,
                               std::string* error) {
  if (!Known(name, error)) return false;
  const std::string path = PathUtf8(FsPath(staging_) / FsPath(name));
  std::FILE* f = staging_.empty() ? nullptr : OpenUtf8(path, "wb");
  if (!f) {
    *error = "cannot create " + path + ": " + (staging_.empty() ? std::string("the folder is not open") : LastError());
    return false;
  }
  bool ok = write(f) && std::ferror(f) == 0;
  std::string why = ok ? std::string() : LastError();
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = LastError();
  }
  if (!ok) *error = "cannot write " + path + ": " + why;
  return ok;
}

bool OutputFolder::Add(const std::string& name, std::string_view content, std::string* error) {
  return AddStreamed(
      name, [&](std::FILE* f) { return std::fwrite(content.data(), 1, content.size(), f) == content.size(); },
      error);
}

bool OutputFolder::Commit(std::string* error) {
  if (staging_.empty()) {
    *error = "the output folder is not open";
    return false;
  }
  std::error_code ec;
  const fs::path dir = FsPath(dir_), fresh = FsPath(staging_);
  std::string old;  // where the previous set went, to be removed
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    fs::rename(fresh, dir, ec);
    if (ec) {
      *error = "cannot rename " + staging_ + " to " + dir_ + ": " + ec.message();
      return false;
    }
  } else {
#if !defined(_WIN32)
    // One step where the file system can: the two folders trade places.
    if (renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, dir_.c_str(), RENAME_EXCHANGE) == 0) old = staging_;
#endif
    if (old.empty()) {
      // Two steps: the old set aside, the new one in (and the old one back
      // if that fails).
      old = UniqueSibling(dir, "old");
      fs::rename(dir, FsPath(old), ec);
      if (ec) {
        *error = "cannot move the previous outputs " + dir_ + " aside: " + ec.message();
        return false;
      }
      fs::rename(fresh, dir, ec);
      if (ec) {
        std::error_code back;
        fs::rename(FsPath(old), dir, back);
        *error = "cannot rename " + staging_ + " to " + dir_ + ": " + ec.message();
        return false;
      }
    }
  }
  // The new set is in place; an old one that stays beside it (a file the
  // system will not let go) is said, not left for the user to find.
  fs::remove_all(FsPath(old), ec);
  staging_.clear();
  Abandon();  // releases the lock
  if (ec) {
    *error = "the new outputs are in " + dir_ + ", but the previous set could not be removed from " + old + ": " +
             ec.message() + " (remove it by hand; the next run into this folder tries again)";
    return false;
  }
  return true;
}

void OutputFolder::Abandon() {
  if (!staging_.empty()) {
    // On a failure path the outputs' other threads may still be creating
    // files in the fresh folder, and a file that appears while the folder is
    // emptied keeps it. Once the folder is gone none can appear: it is
    // removed until it is (a few passes at most, one for each writer).
    std::error_code ec;
    for (int pass = 0; fs::remove_all(FsPath(staging_), ec) == static_cast<std::uintmax_t>(-1) && pass < 100; ++pass)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    staging_.clear();
  }
#if defined(_WIN32)
  if (lockHandle_) {
    CloseHandle(static_cast<HANDLE>(lockHandle_));
    lockHandle_ = nullptr;
  }
#else
  if (lockFd_ >= 0) {
    unlink(lock_.c_str());  // before letting go: see Open
    close(lockFd_);
    lockFd_ = -1;
  }
#endif
  for (OutputFolder** p = &g_open; *p; p = &(*p)->nextOpen_) {
    if (*p == this) {
      *p = nextOpen_;
      break;
    }
  }
  nextOpen_ = nullptr;
}

void RemoveUnfinishedOutputs() {
  while (g_open) g_open->Abandon();
  RemoveUnfinishedFiles();
}

}  // namespace fmlhost
