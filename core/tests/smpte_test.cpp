#include "core/smpte.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "audio/engine/transport_services.h"
#include "core/tempomap.h"
#include "core/timeserver.h"

namespace {

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  CTimeServer* operator->() const { return p; }
  operator CTimeServer*() const { return p; }
  CTimeServer* p;
};

std::string Smpte(const CTempoMap& map, TIME tick) {
  char text[32];
  map.FormatSmpte(tick, text, sizeof text);
  return text;
}

std::string Hmsf(const CTempoMap& map, std::int32_t frames) {
  int h = -1;
  int m = -1;
  int s = -1;
  int f = -1;
  map.FramesToHMSF(frames, &h, &m, &s, &f);
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", h, m, s, f);
  return text;
}

class RecordingAudioTransport final : public kv::audio::IAudTransportServices {
 public:
  RecordingAudioTransport() { kv::audio::SetAudTransportServices(this); }
  ~RecordingAudioTransport() override { kv::audio::SetAudTransportServices(nullptr); }
  int SetSmpteFormat(int frameRate) override {
    formats.push_back(frameRate);
    return 1;
  }
  int SetSmpteOffset(int h, int m, int s, int f, int sub) override {
    offsets.emplace_back(h, m, s, f, sub);
    return 1;
  }
  std::vector<int> formats;
  std::vector<std::tuple<int, int, int, int, int>> offsets;
};

TEST(SmpteTest, FormatCodesGiveRatesAndTimeCodeBits) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  EXPECT_EQ(map.GetSmpteFormat(), 3);
  struct Case {
    int code;
    int fps100;
    BYTE bits;
  };
  const Case cases[] = {{0, 2400, 0x00}, {1, 2500, 0x20}, {2, 2997, 0x40}, {3, 3000, 0x60}, {7, 3000, 0x60}, {-1, 3000, 0x60}};
  for (const Case& c : cases) {
    map.SetSmpteFormat(c.code);
    EXPECT_EQ(map.GetSmpteFps100(), c.fps100) << c.code;
    EXPECT_EQ(map.GetMtcRateBits(), c.bits) << c.code;
  }
}

TEST(SmpteTest, SettingsReachTheAudioTransport) {
  RecordingAudioTransport audio;
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  map.SetSmpteFormat(1);
  map.SetSmpteOffset(90000 + 25 * 61 + 7);  // 01:01:01:07 at 25 fps
  EXPECT_EQ(audio.formats, std::vector<int>{1});
  EXPECT_EQ(audio.offsets, (std::vector<std::tuple<int, int, int, int, int>>{{1, 1, 1, 7, 0}}));
}

TEST(SmpteTest, TicksToTimeCode) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  // 30 fps, offset 0, 100 BPM: tick 960 is 0.6 s, frame 18.
  EXPECT_EQ(map.TicksToFrames(960), 18);
  EXPECT_EQ(Smpte(map, 960), "00:00:00:18");
  // Halves round up: tick 80 is 0.05 s, a frame and a half.
  EXPECT_EQ(map.TicksToFrames(80), 2);
  EXPECT_EQ(map.TicksToFrames(79), 1);

  map.SetSmpteFormat(1);
  map.SetSmpteOffset(90000);  // one hour at 25 fps
  EXPECT_EQ(Smpte(map, 0), "01:00:00:00");
  EXPECT_EQ(map.HMSFToFrames(0, 59, 0, 0, 1), 90000);
  EXPECT_EQ(map.HMSFToFrames(0, 59, 0, 0, 0), 88500);
}

TEST(SmpteTest, DropFrameCounting) {
  struct Case {
    std::int32_t real;
    std::int32_t label;
  };
  const Case cases[] = {{0, 0},         {1799, 1799},   {1800, 1802},   {3597, 3599},  {3598, 3602},
                        {17981, 17999}, {17982, 18000}, {19782, 19802}, {-1, -1},      {179820, 180000}};
  for (const Case& c : cases) {
    EXPECT_EQ(DropFrameRealToLabel(c.real), c.label) << c.real;
    EXPECT_EQ(DropFrameLabelToReal(c.label), c.real) << c.label;
  }
  // The skipped labels of a minute map onto the frames that follow them.
  EXPECT_EQ(DropFrameLabelToReal(1800), 1800);
  EXPECT_EQ(DropFrameLabelToReal(1801), 1801);
  EXPECT_EQ(DropFrameRealToLabel(1801), 1803);
  // Every real frame of an hour round-trips.
  for (std::int32_t f = 0; f < 107892; ++f) ASSERT_EQ(DropFrameLabelToReal(DropFrameRealToLabel(f)), f) << f;
}

TEST(SmpteTest, FramesToHoursMinutesSecondsFrames) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  EXPECT_EQ(Hmsf(map, 30 * 3600 * 24), "00:00:00:00");  // hours wrap at 24
  EXPECT_EQ(Hmsf(map, 30 * 3661 + 29), "01:01:01:29");
  map.SetSmpteFormat(2);
  EXPECT_EQ(Hmsf(map, 1800), "00:01:00:02");
  EXPECT_EQ(Hmsf(map, 17982), "00:10:00:00");
  EXPECT_EQ(Hmsf(map, 1799), "00:00:59:29");
  EXPECT_EQ(map.HMSFToFrames(0, 1, 0, 2, 0), 1800);
  EXPECT_EQ(map.HMSFToFrames(0, 10, 0, 0, 0), 17982);
  map.SetSmpteFormat(0);
  EXPECT_EQ(Hmsf(map, 24 * 60 + 23), "00:01:00:23");
}

TEST(SmpteTest, ParseTimeCodeText) {
  Server server;
  const CTempoMap& map = *server->GetTempoMap();
  struct Case {
    const char* text;
    int h, m, s, f;
  };
  const Case cases[] = {
      {"1:2:3:4", 1, 2, 3, 4},  {"1 2 3 4", 1, 2, 3, 4},  {"1.2.3.4", 1, 2, 3, 4}, {"1|2|3|4", 1, 2, 3, 4},
      {"123456:1:1:1", 0, 1, 1, 1}, {"99:0:0:0", 23, 0, 0, 0}, {"-2:5", -2, 5, 0, 0}, {"", 0, 0, 0, 0},
      {"1:x:3", 1, 0, 3, 0},    {"1:2:3:4:5", 1, 2, 3, 4},
  };
  for (const Case& c : cases) {
    int h = -9;
    int m = -9;
    int s = -9;
    int f = -9;
    map.ParseHMSF(c.text, &h, &m, &s, &f);
    EXPECT_EQ(std::make_tuple(h, m, s, f), std::make_tuple(c.h, c.m, c.s, c.f)) << c.text;
  }
}

TEST(SmpteTest, FramesToTicksRoundingModes) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  // At 30 fps and 100 BPM a frame is 53.33 ticks.
  EXPECT_EQ(map.FramesToTicks(1, 0), 53);
  EXPECT_EQ(map.FramesToTicks(1, 1), 53);
  EXPECT_EQ(map.FramesToTicks(1, 2), 54);
  EXPECT_EQ(map.FramesToTicks(2, 1), 107);  // 106.67
  EXPECT_EQ(map.FramesToTicks(18, 0), 960);
}

TEST(SmpteTest, FrameOfATickRoundTripsAcrossRatesOffsetsAndTempos) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  TempoEntry fast;
  fast.tempo = 17500;
  fast.tick = 3000;
  map.AddTempo(nullptr, fast, nullptr);
  for (int format : {0, 1, 2, 3}) {
    for (std::int32_t offset : {0, 90000, 107892}) {
      map.SetSmpteFormat(format);
      map.SetSmpteOffset(offset);
      for (TIME t = 0; t < 20000; t += 37) {
        const std::int32_t frame = map.TicksToFrames(t);
        ASSERT_EQ(map.TicksToFrames(map.FramesToTicks(frame, 1)), frame) << format << " " << offset << " " << t;
      }
    }
  }
}

TEST(SmpteTest, TextToMeasureBeatTick) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  int m = 0;
  int b = 0;
  int t = 0;
  map.SmpteTextToMBT("00:00:02:12", &m, &b, &t);  // 2.4 s = 4 quarters at 100 BPM
  EXPECT_EQ(std::make_tuple(m, b, t), std::make_tuple(2, 1, 0));
  map.SetSmpteOffset(300);  // before the offset clamps to tick 0
  map.SmpteTextToMBT("0:0:0:0", &m, &b, &t);
  EXPECT_EQ(std::make_tuple(m, b, t), std::make_tuple(1, 1, 0));
}

TEST(SmpteTest, ReferenceTimeAndSamplesToFrames) {
  Server server;
  CTempoMap& map = *server->GetTempoMap();
  EXPECT_EQ(map.RefTimeToFrames(10000000), 30);
  EXPECT_EQ(map.FramesToRefTime(30), 10000000);
  EXPECT_EQ(map.SamplesToFrames(44100), 30);
  map.SetSmpteFormat(2);
  // Reference time counts labels at 30 per second: 60 s is the skipped label 1800, read as real 1800.
  EXPECT_EQ(map.RefTimeToFrames(600000000), 1800);
  EXPECT_EQ(map.RefTimeToFrames(600666667), 1800);  // label 1802
  EXPECT_EQ(map.FramesToRefTime(1800), 600666666);   // real 1800 is label 1802
  EXPECT_EQ(map.SamplesToFrames(44100 * 70), 2098);  // label 2100
  map.SetSmpteFormat(0);
  EXPECT_EQ(map.FramesToRefTime(1), 416666);
}

}  // namespace
