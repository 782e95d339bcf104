#include "cgraph.h"

#include "../boundary/double_to_int.h"

int CGraph::ColorFromIndex(double colourIndex) {
  static constexpr int kTable[15] = {0x000000, 0xFF0000, 0x9EE000, 0x1D2B49, 0x8B8B00,
                                     0xA9A9A9, 0x006400, 0x8B008B, 0x000064, 0x00FF00,
                                     0xD3D3D3, 0xFF00FF, 0x0000FF, 0xFFFFFF, 0x00FFFF};
  const int i = TruncToInt(colourIndex);
  if (i >= 0 && i < 15) return kTable[i];
  if (i == -1) return 0x0000FF;
  return i;
}

double CGraph::PlotValue(const String& name, double value, int colourIndex, int option) {
  const int colour = colourIndex == -1 ? kDefaultPlotColour : ColorFromIndex(colourIndex);
  if (IHostEnv* host = GetHostEnv()) host->PlotLine(name.Text(), option, value, colour);
  return value;
}

int CGraph::ShowTextMark(int option, double price, String text) {
  if (text.FirstToken().IsEmpty() && price != kClearingPrice) return 1;
  if (IHostEnv* host = GetHostEnv()) host->DrawChartText(option, price, text.Text());
  return 1;
}

int CGraph::ClearTextMark() {
  ShowTextMark(0, kClearingPrice, String(""));
  return 1;
}
