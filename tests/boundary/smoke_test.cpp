#include <gtest/gtest.h>

#include "plugin_under_test.h"
#include "recording_host.h"

using namespace hosttest;

TEST(Smoke, StepsOneBarThroughTheInterface) {
  FormulaHandle f;
  RecordingHost host;
  host.Wire(*f);
  host.Bars.push_back(MakeBar(0, 1, 2, 0.5f, 1.5f));
  f->SetBarIndex(0);
  EXPECT_EQ(f->Step(), 0);
  EXPECT_EQ(f->Step(), -1);
  EXPECT_FALSE(host.CallsOf("PlotLine").empty()) << host.Log();
}
