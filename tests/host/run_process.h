// Runs fmlhost as a child process and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace runtest {

struct ProcessResult {
  int Status = -1;
  std::string Out, Err;
};

ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& scratchDir);
// A path the program under test can open (a drive path under wine).
std::string NativePath(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace runtest
