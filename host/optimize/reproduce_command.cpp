#include "reproduce_command.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "text_format.h"
#include "utf8_path.h"

namespace fmlhost::optimize {

namespace fs = std::filesystem;

std::string AbsoluteFile(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(FsPath(path), ec);
  return ec ? path : PathUtf8(p.lexically_normal());
}

std::vector<std::string> RunArguments(const SweepInputs& in, std::uint64_t id, std::size_t file) {
  const std::string self = SelfPath();
  std::vector<std::string> w = {self.empty() ? std::string("fmlhost") : self, "run", in.Plugin, "--bars",
                                in.Bars[file], "--out", "best-run"};
  w.insert(w.end(), in.MarketArgs.begin(), in.MarketArgs.end());
  const std::vector<double> v = in.Space.Values(id);
  for (std::size_t i = 0; i < v.size(); ++i) {
    w.push_back("--param");
    w.push_back(in.Space.Axes()[i].Name + "=" + ExactNumber(v[i]));
  }
  return w;
}

std::string PosixCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + ShellQuote(w);
  return line;
}

std::string PowerShellCommandLine(const std::vector<std::string>& words) {
  auto quoted = [](std::string_view w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  };
  // Plain: what PowerShell passes on as it stands. A comma makes an array,
  // a lone dash may start a parameter of its own, and $ @ ` ( ) { } ; & | < >
  // # quotes and spaces mean something to it.
  auto plain = [](std::string_view w) {
    if (w.empty() || (w.front() == '-' && w.rfind("--", 0) != 0)) return false;
    for (char c : w)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("_-+./:=\\").find(c) != std::string_view::npos))
        return false;
    return true;
  };
  // The call operator runs the program named by a quoted path.
  std::string line = words.empty() ? std::string() : "& " + quoted(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) line += " " + (plain(words[i]) ? words[i] : quoted(words[i]));
  return line;
}

std::string CommandLine(const std::vector<std::string>& words) {
#if defined(_WIN32)
  return PowerShellCommandLine(words);
#else
  return PosixCommandLine(words);
#endif
}

}  // namespace fmlhost::optimize
