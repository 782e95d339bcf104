// Math mix-in of the function library; it has no operations of its own yet.
#pragma once

class CMath {
 public:
  virtual ~CMath() = default;
};
