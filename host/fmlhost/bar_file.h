// Bar files: CSV with a header naming the columns.
#pragma once

#include <string>
#include <vector>

#include "local_time.h"
#include "plugin_abi.h"

namespace fmlhost {

struct BarFile {
  std::vector<fmlabi::BarRecord> Bars;  // times in UTC seconds, strictly rising
};

// Reads a bar file. Times given as calendar text are read in the process's
// local zone (`clock`); Unix seconds are taken as they are. On failure returns
// false and `error` names the file, the line and what is wrong.
bool ReadBarFile(const std::string& path, LocalClock& clock, BarFile* out, std::string* error);
// The same over text already in memory; `name` stands for the file in messages.
bool ParseBars(const std::string& name, const char* text, std::size_t size, LocalClock& clock, BarFile* out,
               std::string* error);

}  // namespace fmlhost
