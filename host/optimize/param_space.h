// The parameter space of a sweep: for each of the plug-in's parameters, in
// its own order, the values tried (its default alone when not named). A
// combination is a number: the positions of its values read as digits of a
// mixed radix, the last parameter the fastest; the sweep's order is this
// number's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmlhost::optimize {

struct ParamAxis {
  std::string Name;
  std::vector<double> Values;  // ascending, distinct
};

class ParamSpace {
 public:
  // `names` and `defaults`: the plug-in's parameters. `assignments`: NAME=START:STOP:STEP
  // (inclusive), NAME=V1,V2,... or NAME=V. An unknown name, an empty range, a
  // step of 0 or a name given twice is refused with the valid names.
  bool Build(const std::vector<std::string>& names, const std::vector<double>& defaults,
             const std::vector<std::string>& assignments, std::string* error);
  // The same space from its axes (a shard result read back).
  void Assign(std::vector<ParamAxis> axes);

  const std::vector<ParamAxis>& Axes() const { return axes_; }
  std::vector<std::string> Names() const;
  std::uint64_t Size() const { return size_; }
  // The value positions of a combination, and back.
  std::vector<int> Positions(std::uint64_t id) const;
  std::uint64_t Id(const std::vector<int>& positions) const;
  std::vector<double> Values(std::uint64_t id) const;

 private:
  std::vector<ParamAxis> axes_;
  std::uint64_t size_ = 1;
};

// Shortest text that reads back as the same double ("inf", "-inf", "nan" aside).
std::string ExactNumber(double v);
// Reads a whole text as a finite double.
bool ReadNumber(const std::string& text, double* v);

}  // namespace fmlhost::optimize
