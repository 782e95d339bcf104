// Output files that appear under their names only when complete: each is
// written beside its name under a temporary one, and all are renamed at the
// end. Paths are UTF-8 on both targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fmlhost {

class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();  // removes what was written but not renamed
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Writes `content` to `path` + ".tmp". On failure leaves nothing there and
  // says why in `error`.
  bool Add(const std::string& path, std::string_view content, std::string* error);
  // Renames every file written to its own name, replacing what was there.
  bool Commit(std::string* error);

 private:
  std::vector<std::string> pending_;  // final names, their temporaries written
};

}  // namespace fmlhost
