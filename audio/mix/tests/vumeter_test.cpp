// VU meters: frame timing, ring sizing, dB conversion, thresholds, peak hold, deferred zero
// fill, and the vector scan against the scalar one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floattype.h"
#include "audio/mix/vumeter.h"
#include "graphfixtures.h"
#include "platform/win/clock.h"

namespace {

using SetClock = kv::test::TestClock;

CMediaType WaveType(WORD tag, int channels, int rate) {
  CMediaType mt;
  FillMediaType(&mt, nullptr, tag, channels, rate, tag == 1 ? 16 : 32);
  return mt;
}

struct Meter {
  explicit Meter(const CMediaType& type, REFERENCE_TIME period = 100000, DWORD modes = VUMETER_RMS) {
    clock = new SetClock();
    clock->NonDelegatingAddRef();
    server = new CVUMeterServer(static_cast<DWORD>(period), static_cast<DWORD>(period >> 32), TIME_FORMAT_MEDIA_TIME,
                                nullptr, nullptr);
    server->NonDelegatingAddRef();
    EXPECT_EQ(server->SetMediaType(&type), S_OK);
    IReferenceClock* rc = clock->Interface();
    server->SetClock(rc);
    rc->Release();
    EXPECT_EQ(server->CreateClient(&client), S_OK);
    client->Enable(modes);
  }
  ~Meter() {
    client->Release();
    server->NonDelegatingRelease();
    clock->NonDelegatingRelease();
  }
  SetClock* clock;
  CVUMeterServer* server;
  IVUMeter* client = nullptr;
};

TEST(VUMeter, FrameSizesAndRing) {
  struct {
    int rate;
    REFERENCE_TIME period;
    LONG samples;
    int ring;
  } cases[] = {
      {44100, 100000, 441, 100},          // 10 ms frames
      {8000, 10000000, 8000, 5},          // one-second frames
      {48000, 400000, 1920, 25},          // the default 40 ms
      {44100, 864000000000LL, 0x7FFFFFFF, 5},  // a day or more is capped
      {44100, 10000, 44, 1002},           // 1 ms frames: the longest latency decides
  };
  for (auto c : cases) {
    Meter m(WaveType(3, 2, c.rate), c.period);
    EXPECT_EQ(m.server->GetFrameSamples(), c.samples) << c.rate << " " << c.period;
    EXPECT_EQ(m.server->GetRingCapacity(), c.ring) << c.rate << " " << c.period;
  }
  // Periods in samples give the period in time.
  auto* s = new CVUMeterServer(441, 0, TIME_FORMAT_SAMPLE, nullptr, nullptr);
  s->NonDelegatingAddRef();
  CMediaType t = WaveType(1, 2, 44100);
  ASSERT_EQ(s->SetMediaType(&t), S_OK);
  EXPECT_EQ(s->GetPeriod(), 100000);
  EXPECT_EQ(s->SetMediaType(nullptr), E_POINTER);
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_EQ(s->SetMediaType(&video), E_INVALIDARG);
  s->NonDelegatingRelease();
}

// Feeds one frame of a constant and returns the levels at the frame's time.
VUMeterVal LevelOf(Meter& m, const std::vector<float>& frame, HRESULT* hr = nullptr) {
  m.server->FeedBuffer(frame.data(), static_cast<LONG>(frame.size() / m.server->GetChannels()), 0, 0);
  m.clock->now = 1;
  VUMeterVal v[2];
  HRESULT r = m.client->GetLevels(m.server->GetChannels(), v);
  if (hr != nullptr) *hr = r;
  return v[0];
}

TEST(VUMeter, DecibelsOfFloatAndIntegerFrames) {
  {
    Meter m(WaveType(3, 1, 44100));
    VUMeterVal v = LevelOf(m, std::vector<float>(441, 0.5f));
    EXPECT_NEAR(v.peak, -6.0206, 1e-3);
    EXPECT_NEAR(v.sum, -6.0206, 1e-3);  // RMS of a constant is the constant
  }
  {
    Meter m(WaveType(3, 1, 44100));
    VUMeterVal v = LevelOf(m, std::vector<float>(441, 0.0f));
    EXPECT_FLOAT_EQ(v.peak, -5e29f);
    EXPECT_FLOAT_EQ(v.sum, -5e29f);
  }
  {
    Meter m(WaveType(1, 1, 44100));
    std::vector<short> full(441, 32767);
    m.server->FeedBuffer(full.data(), 441, 0, 0);
    m.clock->now = 1;
    VUMeterVal v[1];
    ASSERT_EQ(m.client->GetLevels(1, v), S_OK);
    EXPECT_NEAR(v[0].peak, 0.0, 1e-4);
    EXPECT_NEAR(v[0].sum, 0.0, 1e-4);
    // Channels beyond the meter's carry no signal.
    // Near full scale a frame is converted again even when it equals the last one.
    VUMeterVal two[2];
    EXPECT_EQ(m.client->GetLevels(2, two), S_OK);
    EXPECT_EQ(two[1].time, -1);
    EXPECT_EQ(two[1].peak, kVUNoSignal);
  }
}

TEST(VUMeter, EqualFramesAtThresholdZeroAreNotReconverted) {
  Meter m(WaveType(3, 1, 44100));
  HRESULT hr;
  LevelOf(m, std::vector<float>(441, 0.25f), &hr);
  EXPECT_EQ(hr, S_OK);
  // The same frame again, one frame later in stream time.
  m.server->FeedBuffer(std::vector<float>(441, 0.25f).data(), 441, 0, 0);
  m.clock->now = 100001;
  VUMeterVal v[1];
  EXPECT_EQ(m.client->GetLevels(1, v), S_FALSE);
  EXPECT_NEAR(v[0].peak, -12.04, 1e-2);
  // A threshold lets small changes pass unconverted, larger ones through.
  m.client->SetThreshold(-20.0f);  // 0.1 linear: squared 0.01
  float db = 0;
  m.client->GetThreshold(&db);
  EXPECT_NEAR(db, -20.0f, 1e-4);
  m.server->FeedBuffer(std::vector<float>(441, 0.26f).data(), 441, 0, 0);
  m.clock->now = 200001;
  EXPECT_EQ(m.client->GetLevels(1, v), S_FALSE);
  m.server->FeedBuffer(std::vector<float>(441, 0.5f).data(), 441, 0, 0);
  m.clock->now = 300001;
  EXPECT_EQ(m.client->GetLevels(1, v), S_OK);
  m.client->SetThreshold(kVUNoSignal);
  m.client->GetThreshold(&db);
  EXPECT_EQ(db, kVUNoSignal);
}

TEST(VUMeter, PeakHoldAndDecayPerChannel) {
  kv::ManualClock ms(1000);
  kv::ScopedClockForTesting scoped(ms);
  Meter m(WaveType(3, 2, 44100), 100000, VUMETER_RMS | VUMETER_HOLD);
  m.client->SetHoldTime(750);
  m.client->SetDecayRate(40);
  // Channel 0 at -3 dB, channel 1 at -12 dB, then silence on both.
  float a = static_cast<float>(std::pow(10.0, -3.0 / 20)), b = static_cast<float>(std::pow(10.0, -12.0 / 20));
  std::vector<float> loud;
  for (int i = 0; i < 441; ++i) {
    loud.push_back(a);
    loud.push_back(b);
  }
  m.server->FeedBuffer(loud.data(), 441, 0, 0);
  std::vector<float> quiet(882 * 20, 0.0f);
  m.server->FeedBuffer(quiet.data(), 441 * 20, 0, 0);
  VUMeterVal v[2];
  struct {
    std::uint64_t at;
    REFERENCE_TIME stream;
    float held0, held1;
  } steps[] = {{1000, 1, -3.0f, -12.0f},
               {1500, 100001, -3.0f, -12.0f},
               {1750, 200001, -3.0f, -12.0f},
               {2000, 300001, -9.25f, -18.25f}};
  for (auto s : steps) {
    ms.Set(s.at);
    m.clock->now = s.stream;
    m.client->GetLevels(2, v);
    EXPECT_NEAR(v[0].held, s.held0, 1e-3) << s.at;
    EXPECT_NEAR(v[1].held, s.held1, 1e-3) << s.at;
  }
}

TEST(VUMeter, DeferredZeroBlockIsSilenceAndUntouched) {
  CAudMemAllocator* allocator = nullptr;
  ASSERT_EQ(CreateAudMemAllocator(&allocator), S_OK);
  ALLOCATOR_PROPERTIES request{1, 441 * 4, 16, 0}, actual{};
  allocator->SetPropertiesFor(CLSID_AudMainMixer, &request, &actual);
  ASSERT_EQ(allocator->AllocSamples(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* p = nullptr;
  GetMediaSamplePointer(sample, &p);
  auto* f = reinterpret_cast<float*>(p);
  for (int i = 0; i < 441; ++i) f[i] = 0.9f;
  sample->SetActualDataLength(441 * 4);
  DeferZeroFill(sample);

  Meter m(WaveType(3, 1, 44100));
  ASSERT_EQ(m.server->Feed(sample), S_OK);
  EXPECT_TRUE(IsDeferredZerofill(sample));
  EXPECT_EQ(f[0], 0.9f);
  m.clock->now = 1;
  VUMeterVal v[1];
  m.client->GetLevels(1, v);
  EXPECT_LE(v[0].peak, -1e29f);
  sample->Release();
  allocator->FreeSamples();
  static_cast<IMemAllocator*>(allocator)->Release();
}

TEST(VUMeter, LookupFollowsTheClockAndAccumulatesWhatWasHeard) {
  Meter m(WaveType(3, 1, 44100));
  VUMeterVal v[1];
  // Nothing fed yet.
  EXPECT_EQ(m.server->LookupFrame(-1, 1, v), S_FALSE);
  std::vector<float> block;
  for (float level : {0.1f, 0.2f, 0.4f, 0.8f})
    for (int i = 0; i < 441; ++i) block.push_back(level);
  m.server->FeedBuffer(block.data(), 441 * 4, 0, 0);
  EXPECT_EQ(m.server->GetRingCount(), 4);
  // The frame audible at 25 ms is the third one.
  m.clock->now = 250000;
  ASSERT_EQ(m.server->LookupFrame(-1, 1, v), S_OK);
  EXPECT_FLOAT_EQ(v[0].peak, 0.4f * 0.4f);
  EXPECT_EQ(v[0].time, 200000);
  // The two frames heard before went into the accumulated levels.
  EXPECT_EQ(m.server->GetRingCount(), 2);
  VUMeterVal acc[1];
  ASSERT_EQ(m.client->GetAccumulatedLevels(1, acc), S_OK);
  EXPECT_NEAR(acc[0].peak, 20 * std::log10(0.2), 1e-3);
  double rms = std::sqrt((0.01 + 0.04) / 2);
  EXPECT_NEAR(acc[0].sum, 20 * std::log10(rms), 1e-3);
  // A time before every frame left in the ring finds none.
  EXPECT_EQ(m.server->LookupFrame(100, 1, v), S_FALSE);
}

TEST(VUMeter, AFullRingNeverGrowsWhileFeeding) {
  Meter m(WaveType(3, 1, 44100));
  int capacity = m.server->GetRingCapacity();
  // The clock stands still: nothing is heard, the ring fills and keeps its size.
  std::vector<float> block(441 * (capacity + 10), 0.5f);
  block[0] = 1.0f;  // the first frame's peak
  m.server->FeedBuffer(block.data(), static_cast<LONG>(block.size()), 0, 0);
  EXPECT_EQ(m.server->GetRingCapacity(), capacity);
  EXPECT_EQ(m.server->GetRingCount(), capacity);
  // The ten oldest frames were given up into the accumulated levels.
  VUMeterVal acc[1];
  ASSERT_EQ(m.client->GetAccumulatedLevels(1, acc), S_OK);
  EXPECT_NEAR(acc[0].peak, 0.0, 1e-4);
  // Silence of null data completes frames as well.
  m.server->FeedBuffer(nullptr, 441 * 3, 0, 0);
  EXPECT_EQ(m.server->GetRingCount(), capacity);
}

TEST(VUMeter, ClientsAndModes) {
  Meter m(WaveType(3, 2, 44100), 100000, 0);
  VUMeterVal v[2];
  EXPECT_EQ(m.client->GetLevels(2, v), S_FALSE);  // off
  EXPECT_EQ(m.client->GetAccumulatedLevels(2, nullptr), E_INVALIDARG);
  IVUMeter* second = nullptr;
  ASSERT_EQ(m.server->CreateClient(&second), S_OK);
  second->Enable(VUMETER_HOLD);
  EXPECT_EQ(m.server->GetModes(), VUMETER_HOLD);
  m.client->Enable(VUMETER_RMS);
  EXPECT_EQ(m.server->GetModes(), VUMETER_HOLD | VUMETER_RMS);
  WAVEFORMATEX wfx{};
  ASSERT_EQ(second->GetFormat(&wfx), S_OK);
  EXPECT_EQ(wfx.nChannels, 2);
  second->Release();
  EXPECT_EQ(m.server->GetModes(), VUMETER_RMS);
  EXPECT_EQ(m.server->CreateClient(nullptr), E_INVALIDARG);
}

TEST(VUMeter, VectorScanMatchesScalar) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> uf(-1.0f, 1.0f);
  std::uniform_int_distribution<int> ui(-32768, 32767);
  for (int channels : {1, 2}) {
    for (int frames : {0, 1, 3, 7, 8, 441, 4096, 4099}) {
      std::vector<float> f(frames * channels);
      std::vector<short> s(frames * channels);
      for (auto& x : f) x = uf(rng);
      for (auto& x : s) x = static_cast<short>(ui(rng));
      if (!s.empty()) s[s.size() / 2] = -32768;
      for (bool is16 : {false, true}) {
        VUMeterVal a[2] = {{0, FLT_MIN, 0, 0, 0}, {0, FLT_MIN, 0, 0, 0}};
        VUMeterVal b[2] = {{0, FLT_MIN, 0, 0, 0}, {0, FLT_MIN, 0, 0, 0}};
        const void* data = is16 ? static_cast<const void*>(s.data()) : f.data();
        CVUMeterServer::ScanScalar(data, frames, channels, is16, VUMETER_RMS, a);
        CVUMeterServer::ScanVector(data, frames, channels, is16, VUMETER_RMS, b);
        for (int c = 0; c < channels; ++c) {
          EXPECT_EQ(a[c].peak, b[c].peak) << channels << " " << frames << " " << is16;
          EXPECT_NEAR(a[c].sum, b[c].sum, 1e-4 * std::max(1.0f, a[c].sum)) << channels << " " << frames << " " << is16;
        }
      }
    }
  }
}

}  // namespace
