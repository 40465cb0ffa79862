#include "views/console/quadex/quaxvumeter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/win/clock.h"
#include "testing/quadex/quadex_fake.h"

namespace {

using kvtest::quadex::Item;
using kvtest::quadex::System;

float Db(float linear) { return 20.0f * std::log10(linear); }

class QuaxVUMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = system.AddBus("Bus 1", 1);
    bus->levels = {0.5f};
  }
  void TearDown() override {
    if (meter != nullptr) meter->Release();
  }
  IVUMeter* Make(DWORD flags) {
    meter = CQuaxVUMeter::Create(static_cast<IQuaxSystem*>(&system), bus);
    EXPECT_NE(meter, nullptr);
    EXPECT_EQ(meter->Enable(flags), S_OK);
    return meter;
  }
  HRESULT Read(VUMeterVal* out, int count = 1) { return meter->GetLevels(count, out); }

  kv::ManualClock clock{0};
  kv::ScopedClockForTesting useClock{clock};
  System system;
  Item* bus = nullptr;
  IVUMeter* meter = nullptr;
};

TEST_F(QuaxVUMeterTest, ReportsChangesOnlyAndAlwaysAClippingLevel) {
  Make(5);
  VUMeterVal v{};
  EXPECT_EQ(Read(&v), S_OK);
  EXPECT_EQ(v.time, -1);
  EXPECT_NEAR(v.peak, Db(0.5f), 1e-4);
  EXPECT_EQ(v.sum, kVUNoSignal);
  // Unchanged with threshold 0: the held record, not a new one.
  VUMeterVal again{};
  EXPECT_EQ(Read(&again), S_FALSE);
  EXPECT_NEAR(again.peak, Db(0.5f), 1e-4);
  EXPECT_NEAR(again.held, Db(0.5f), 1e-4);
  bus->levels = {0.5001f};
  EXPECT_EQ(Read(&v), S_OK);

  bus->levels = {0.999f};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(&v), S_OK) << i;
}

TEST_F(QuaxVUMeterTest, ThresholdHidesSmallChanges) {
  Make(1);
  EXPECT_EQ(meter->SetThreshold(-20.0f), S_OK);  // 0.1 linear
  float db = 0;
  EXPECT_EQ(meter->GetThreshold(&db), S_OK);
  EXPECT_NEAR(db, -20.0f, 1e-3);
  VUMeterVal v{};
  EXPECT_EQ(Read(&v), S_OK);
  bus->levels = {0.55f};
  EXPECT_EQ(Read(&v), S_FALSE);
  bus->levels = {0.75f};
  EXPECT_EQ(Read(&v), S_OK);
  EXPECT_EQ(meter->SetThreshold(kVUNoSignal), S_OK);
  EXPECT_EQ(meter->GetThreshold(&db), S_OK);
  EXPECT_EQ(db, kVUNoSignal);
  EXPECT_EQ(meter->GetThreshold(nullptr), E_POINTER);
}

TEST_F(QuaxVUMeterTest, HeldPeakFallsOnlyWithFlag4) {
  struct Case {
    DWORD flags;
    float at750, at1150, at10000;
  };
  const float peak = Db(0.5f);
  for (const Case& c : {Case{5, peak, peak - 10.0f, kVUNoSignal}, Case{1, peak, peak, peak}}) {
    SCOPED_TRACE(c.flags);
    clock.Set(0);
    bus->levels = {0.5f};
    Make(c.flags);
    VUMeterVal v{};
    ASSERT_EQ(Read(&v), S_OK);
    bus->levels = {0.01f};
    clock.Set(100);
    ASSERT_EQ(Read(&v), S_OK);
    EXPECT_NEAR(v.peak, Db(0.01f), 1e-3);
    EXPECT_NEAR(v.held, peak, 1e-3);
    clock.Set(750);
    Read(&v);
    EXPECT_NEAR(v.held, c.at750, 1e-3);
    clock.Set(1150);
    Read(&v);
    EXPECT_NEAR(v.held, c.at1150, 1e-3);
    clock.Set(10000);
    Read(&v);
    if (c.at10000 == kVUNoSignal) EXPECT_LT(v.held, -200.0f);
    else EXPECT_NEAR(v.held, c.at10000, 1e-3);
    // A higher level takes over the hold at once.
    bus->levels = {0.9f};
    Read(&v);
    EXPECT_NEAR(v.held, Db(0.9f), 1e-3);
    meter->Release();
    meter = nullptr;
  }
}

TEST_F(QuaxVUMeterTest, EveryChannelHasItsOwnHold) {
  // More than two channels: each channel starts without a held peak and keeps its own.
  bus->count = 3;
  bus->levels = {0.1f, 0.2f, 0.4f};
  Make(5);
  VUMeterVal v[5];
  for (VUMeterVal& r : v) r.held = 7.0f;
  ASSERT_EQ(Read(v, 5), S_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(v[i].peak, Db(bus->levels[static_cast<size_t>(i)]), 1e-3) << i;
    EXPECT_NEAR(v[i].held, v[i].peak, 1e-3) << i;
  }
  // Beyond the source's channels: no level, the caller's peak stays.
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(v[i].time, -1);
    EXPECT_EQ(v[i].peak, kVUNoSignal);
    EXPECT_EQ(v[i].sum, kVUNoSignal);
    EXPECT_EQ(v[i].held, 7.0f);
  }
  bus->levels = {0.01f, 0.01f, 0.01f};
  clock.Set(200);
  ASSERT_EQ(Read(v, 3), S_OK);
  EXPECT_NEAR(v[1].held, Db(0.2f), 1e-3);
  EXPECT_NEAR(v[2].held, Db(0.4f), 1e-3);
}

TEST_F(QuaxVUMeterTest, FlagsAndFailures) {
  Make(5);
  for (DWORD bad : {2u, 3u, 7u}) EXPECT_EQ(meter->Enable(bad), E_INVALIDARG) << bad;
  DWORD flags = 0;
  EXPECT_EQ(meter->IsEnabled(&flags), S_OK);
  EXPECT_EQ(flags, 5u);
  EXPECT_EQ(meter->IsEnabled(nullptr), E_POINTER);
  EXPECT_EQ(meter->GetLevels(1, nullptr), E_INVALIDARG);
  VUMeterVal v{};
  bus->failLevels = true;
  EXPECT_EQ(Read(&v), E_FAIL);
  bus->failLevels = false;
  EXPECT_EQ(meter->Enable(0), S_OK);
  const int reads = bus->levelReads;
  EXPECT_EQ(Read(&v), S_FALSE);
  EXPECT_EQ(bus->levelReads, reads);  // off: the hardware is not asked
}

TEST_F(QuaxVUMeterTest, MaximaAndReset) {
  Make(5);
  VUMeterVal v{};
  Read(&v);
  bus->levels = {0.25f};
  Read(&v);
  VUMeterVal max[2];
  ASSERT_EQ(meter->GetAccumulatedLevels(2, max), S_OK);
  EXPECT_NEAR(max[0].peak, Db(0.5f), 1e-3);
  EXPECT_EQ(max[1].peak, kVUNoSignal);
  EXPECT_EQ(max[1].time, -1);
  EXPECT_EQ(meter->GetAccumulatedLevels(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(meter->Reset(), S_OK);
  ASSERT_EQ(meter->GetAccumulatedLevels(1, max), S_OK);
  EXPECT_LT(max[0].peak, -200.0f);
  // After a reset the same level is new again and holds nothing older.
  ASSERT_EQ(Read(&v), S_OK);
  EXPECT_NEAR(v.held, Db(0.25f), 1e-3);
}

TEST_F(QuaxVUMeterTest, FormatFromTheSystemsSampleRate) {
  struct Case {
    bool properties;
    DWORD rate;
    int channels;
  };
  for (const Case& c : {Case{true, 48000, 2}, Case{false, 44100, 1}}) {
    system.answersProperties = c.properties;
    system.sampleRate = 48000;
    bus->count = c.channels;
    Make(1);
    WAVEFORMATEX f{};
    ASSERT_EQ(meter->GetFormat(&f), S_OK);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.wBitsPerSample, 32);
    EXPECT_EQ(f.nBlockAlign, c.channels * 4);
    EXPECT_EQ(f.nAvgBytesPerSec, c.rate * c.channels * 4);
    EXPECT_EQ(meter->GetFormat(nullptr), E_POINTER);
    meter->Release();
    meter = nullptr;
  }
}

TEST_F(QuaxVUMeterTest, WithoutItsObjectsTheMeterStaysOff) {
  IVUMeter* off = CQuaxVUMeter::Create(nullptr, bus);
  ASSERT_NE(off, nullptr);
  DWORD flags = 9;
  EXPECT_EQ(off->IsEnabled(&flags), S_OK);
  EXPECT_EQ(flags, 0u);
  VUMeterVal v{};
  EXPECT_EQ(off->GetLevels(1, &v), S_FALSE);
  EXPECT_EQ(off->Reset(), S_FALSE);
  EXPECT_EQ(off->ResetAccumulated(), S_FALSE);
  WAVEFORMATEX f{};
  EXPECT_EQ(off->GetFormat(&f), E_ACCESSDENIED);
  EXPECT_EQ(bus->refs.load(), 0);
  IVUMeter* same = nullptr;
  EXPECT_EQ(off->QueryInterface(IID_IVUMeter, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(same, off);
  same->Release();
  EXPECT_EQ(off->QueryInterface(IID_IVUMeter, nullptr), E_POINTER);
  off->Release();
}

}  // namespace
