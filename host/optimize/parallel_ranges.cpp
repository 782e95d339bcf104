#include "parallel_ranges.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace fmlhost::optimize {

void ForEachRange(std::size_t count, int threads, const std::function<void(std::size_t, std::size_t)>& work) {
  const std::size_t parts = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1)));
  if (parts <= 1) {
    if (count > 0) work(0, count);
    return;
  }
  std::vector<std::exception_ptr> failed(parts);
  auto run = [&](std::size_t part) {
    try {
      work(count * part / parts, count * (part + 1) / parts);
    } catch (...) {
      failed[part] = std::current_exception();
    }
  };
  std::vector<std::thread> started;
  std::vector<std::size_t> left;  // ranges no thread could be started for
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      started.emplace_back(run, part);
    } catch (const std::system_error&) {
      left.push_back(part);
    }
  }
  run(0);
  for (std::size_t part : left) run(part);
  for (std::thread& t : started) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace fmlhost::optimize
