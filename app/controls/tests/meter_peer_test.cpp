// A tone made by sox, fed through the engine's meter server: the meter shows the peak and RMS
// levels that sox measures in the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/controls/meterctrl.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/vumeter.h"
#include "meter_peer.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace {

using metertest::EngineMeter;
using metertest::MakeTone;
using metertest::SoxLevels;

TEST(MeterPeer, TheMeterShowsTheLevelsSoxMeasures) {
  kvtest::TempDir dir;
  const std::string wav = dir.File("t.wav");
  std::string why;
  if (!MakeTone(wav, &why)) KV_MISSING_PEER(why);
  double peakDb = 0.0, rmsDb = 0.0;
  ASSERT_TRUE(SoxLevels(wav, &peakDb, &rmsDb));
  EngineMeter engine;
  ASSERT_TRUE(engine.FeedMiddleFrame(wav));

  HWND top = ::CreateWindowExA(0, "STATIC", "meter", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 200, 260, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  {
    CVerticalMeterCtrl meter(nullptr, &engine);
    ASSERT_TRUE(meter.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 26, 201}, CWnd::FromHandle(top), 1202));
    kv::ui::testing::PumpMessages();
    meter.Update();
    const CMeterCtrl::Shown shown = meter.GetShown();
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(shown.peak[c], meter.LevelToPixelNow(static_cast<float>(peakDb)), 1) << c;
      EXPECT_NEAR(shown.peak[c], meter.LevelToPixelNow(-6.0f), 1) << "on the -6 dB mark";
      EXPECT_NEAR(shown.rms[c], meter.LevelToPixelNow(static_cast<float>(rmsDb)), 1) << c;
    }
    EXPECT_NE(shown.rms[0], shown.peak[0]);
  }
  ::DestroyWindow(top);
}

}  // namespace
