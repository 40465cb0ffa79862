// Load timers and meters on a manual performance counter.
#include <gtest/gtest.h>

#include "audio/base/audapi.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "platform/win/clock.h"

namespace {

struct TimerFixture : ::testing::Test {
  void SetUp() override { ResetAudTimers(); }
  void TearDown() override {
    ResetAudTimers();
    CDXDeviceSet::SetStreamFigures(0, 0, 0, 0);
    CCpuDiskMeters::SetEnginePresentSource(nullptr);
    CCpuDiskMeters::SetCacheBytesSource(nullptr);
  }
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting scoped{clock};
};

TEST_F(TimerFixture, ReadsTheLongestOnceAndRestarts) {
  CAudTimer& t = AudMixTimer();
  for (int ms : {3, 7, 5}) {
    CAudTimingScope scope(t);
    clock.Advance(ms);
  }
  EXPECT_DOUBLE_EQ(t.Read(), 0.007);
  // Nothing measured since: 0.
  EXPECT_DOUBLE_EQ(t.Read(), 0.0);
  // A new maximum starts after a read.
  {
    CAudTimingScope scope(t);
    clock.Advance(2);
  }
  EXPECT_DOUBLE_EQ(t.Read(), 0.002);
  t.Reset();
  EXPECT_DOUBLE_EQ(t.Read(), 0.0);
}

TEST_F(TimerFixture, InnerScopesAreLeftOutOfOuterOnes) {
  {
    CAudTimingScope outer(AudMixTimer());
    clock.Advance(1);
    {
      CAudTimingScope inner(AudDiskTimer());
      clock.Advance(2);
    }
    clock.Advance(2);
  }
  EXPECT_DOUBLE_EQ(AudDiskTimer().Read(), 0.002);
  EXPECT_DOUBLE_EQ(AudMixTimer().Read(), 0.003);
}

TEST_F(TimerFixture, ScopesClosedOutOfOrderRecordNothing) {
  auto* outer = new CAudTimingScope(AudMixTimer());
  clock.Advance(1);
  auto* inner = new CAudTimingScope(AudRecordTimer());
  clock.Advance(2);
  delete outer;  // before the inner one
  clock.Advance(2);
  delete inner;
  EXPECT_DOUBLE_EQ(AudMixTimer().Read(), 0.0);
  EXPECT_DOUBLE_EQ(AudRecordTimer().Read(), 0.0);
  // Properly nested scopes measure again afterwards.
  {
    CAudTimingScope scope(AudRecordTimer());
    clock.Advance(4);
  }
  EXPECT_DOUBLE_EQ(AudRecordTimer().Read(), 0.004);
}

TEST_F(TimerFixture, MetersAnswerZeroUnlessStreaming) {
  IAudProcessorMeter* cpu = AudGetProcessorMeter();
  IAudDiskMeter* disk = AudGetDiskMeter();
  ASSERT_NE(cpu, nullptr);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(cpu->GetProcessorLoad(nullptr), E_POINTER);
  EXPECT_EQ(disk->GetDiskLoad(nullptr), E_POINTER);
  {
    CAudTimingScope scope(AudMixTimer());
    clock.Advance(5);
  }
  float load = -1;
  // The engine present but the devices not streaming, then streaming without an engine.
  CCpuDiskMeters::SetEnginePresentSource([] { return true; });
  CDXDeviceSet::SetStreamFigures(1, 44100, 16, 441);
  EXPECT_EQ(cpu->GetProcessorLoad(&load), S_OK);
  EXPECT_EQ(load, 0.0f);
  CCpuDiskMeters::SetEnginePresentSource([] { return false; });
  CDXDeviceSet::SetStreamFigures(2, 44100, 16, 441);
  cpu->GetProcessorLoad(&load);
  EXPECT_EQ(load, 0.0f);
  // Streaming: 5 ms of a 10 ms buffer.
  CCpuDiskMeters::SetEnginePresentSource([] { return true; });
  cpu->GetProcessorLoad(&load);
  EXPECT_FLOAT_EQ(load, 0.5f);
  // 64 KiB of 16-bit frames at 44.1 kHz hold about 0.743 s.
  {
    CAudTimingScope scope(AudDiskTimer());
    clock.Advance(100);
  }
  CCpuDiskMeters::SetCacheBytesSource([] { return LONG{65536}; });
  disk->GetDiskLoad(&load);
  EXPECT_NEAR(load, 0.1 / (32768.0 / 44100), 1e-6);
  // A dropout since the last read shows as a full load, once.
  ResetAudDropouts();
  for (int dropouts : {1, 0}) {
    {
      CAudTimingScope scope(AudMixTimer());
      clock.Advance(5);
    }
    for (int i = 0; i < dropouts; ++i) CountAudDropout();
    cpu->GetProcessorLoad(&load);
    EXPECT_FLOAT_EQ(load, dropouts > 0 ? 1.0f : 0.5f) << dropouts;
  }
  EXPECT_EQ(AudDropoutCount(), 1);
  ResetAudDropouts();
  EXPECT_EQ(AudDropoutCount(), 0);
}

TEST(CpuDiskLoads, Figures) {
  struct {
    double mix, record;
    LONG length, rate;
    double load;
  } cpu[] = {{0.005, 0.001, 441, 44100, 0.5}, {0.001, 0.02, 441, 44100, 2.0}, {0.005, 0, 0, 44100, 0}, {0.005, 0, 441, 0, 0}};
  for (auto c : cpu) EXPECT_DOUBLE_EQ(CCpuDiskMeters::ProcessorLoad(c.mix, c.record, c.length, c.rate), c.load);
  struct {
    double seconds;
    LONG cache;
    int bits;
    LONG rate;
    double load;
  } disk[] = {{0.5, 88200, 16, 44100, 0.5}, {0.5, 132300, 24, 44100, 0.5}, {0.5, 0, 16, 44100, 0}, {0.5, 88200, 0, 44100, 0}};
  for (auto d : disk) EXPECT_DOUBLE_EQ(CCpuDiskMeters::DiskLoad(d.seconds, d.cache, d.bits, d.rate), d.load);
}

}  // namespace
