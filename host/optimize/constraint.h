// A condition on a combination's parameter values, e.g.
// `FastLength < SlowLength && (StopPoint <= 50 || WinPoint > 2 * StopPoint)`:
// comparisons (< <= > >= == !=) of sums and products of names and numbers,
// joined by && and || and negated by !. Written by hand: Debian has no
// expression library that also builds for the Windows cross target.
#pragma once

#include <string>
#include <vector>

namespace fmlhost::optimize {

class Constraint {
 public:
  // `names`: the parameters in the order Holds gets their values. An unknown
  // name is refused with the valid ones; an expression that is not a
  // condition (`FastLength + 1`) is refused too.
  bool Parse(const std::string& text, const std::vector<std::string>& names, std::string* error);
  bool Holds(const std::vector<double>& values) const;
  const std::string& Text() const { return text_; }

 private:
  enum class Op { Number, Name, Neg, Not, Add, Sub, Mul, Div, Lt, Le, Gt, Ge, Eq, Ne, And, Or };
  struct Node {
    Op Kind;
    double Value = 0;  // Number
    int Index = 0;     // Name: which value; otherwise unused
    int A = -1, B = -1;
  };
  double Eval(int node, const std::vector<double>& values) const;
  friend class ConstraintParser;
  std::string text_;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace fmlhost::optimize
