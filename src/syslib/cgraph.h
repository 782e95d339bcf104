// Chart output: named values per bar and text marks, sent to the host's
// IHostEnv. Holds no data; reaches the host only through GetHostEnv.
#pragma once

#include "../boundary/fml_string.h"
#include "../boundary/host_interfaces.h"

class CGraph {
 public:
  static constexpr int kDefaultPlotColour = static_cast<int>(0xEAC39786u);
  // The smallest positive normalised double: asks the host for an empty mark.
  static constexpr double kClearingPrice = 2.2250738585072014e-308;

  virtual ~CGraph() = default;
  virtual IHostEnv* GetHostEnv() = 0;

  double PlotValue(const String& name, double value, int colourIndex, int option);
  int ShowTextMark(int option, double price, String text);
  int ClearTextMark();
  static int ColorFromIndex(double colourIndex);
};
