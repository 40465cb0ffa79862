// Live input of a track stream: what of a record device's buffers a monitored track hears, at which
// gain, from which buffer, and what the buffer-matching insert is told of each block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audext.h"
#include "audio/base/filesys.h"
#include "audio/base/pitchmarkers.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/faketime.h"
#include "audio/engine/tests/source/testgraph.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/engine/wavecore.h"
#include "audio/mix/tests/graphfixtures.h"
#include "audio/mix/vumeter.h"
#include "platform/media/filtergraph.h"
#include "platform/media/waveapi.h"

namespace srctest {
namespace {

constexpr int kBuffers = 4;
constexpr LONG kFrames = 2048;

// Frame f of buffer b: the left channel counts up from the buffer's base, the right one down.
std::int16_t Left(int buffer, LONG frame) { return static_cast<std::int16_t>(1000 * (buffer + 1) + frame); }
std::int16_t Right(int buffer, LONG frame) { return static_cast<std::int16_t>(-2000 * (buffer + 1) - 3 * frame); }

// A 16-bit record device of one or two channels with filled buffers, as the core leaves them.
class FakeInputDevice {
 public:
  explicit FakeInputDevice(int channels) : m_data(kBuffers), m_headers(kBuffers) {
    for (int b = 0; b < kBuffers; ++b) {
      for (LONG f = 0; f < kFrames; ++f) {
        m_data[b].push_back(Left(b, f));
        if (channels == 2) m_data[b].push_back(Right(b, f));
      }
      m_headers[b].lpData = reinterpret_cast<char*>(m_data[b].data());
      m_headers[b].dwBufferLength = static_cast<DWORD>(m_data[b].size() * 2);
    }
    block.count = kBuffers;
    block.headers = m_headers.data();
    block.handle = this;
    block.format.nChannels = static_cast<WORD>(channels);
    block.format.wBitsPerSample = 16;
    block.format.nBlockAlign = static_cast<WORD>(2 * channels);
    // The buffer at the driver lies behind the ones monitoring reads first.
    block.doneIndex = kBuffers - 1;
    input.block = &block;
    input.monitor = &monitor;
    input.channels = channels;
    input.bits = 16;
  }
  WaveCoreBlock block;
  CWaveInDev::MonitorRead monitor;
  LiveInputDevice input;

 private:
  std::vector<std::vector<std::int16_t>> m_data;
  std::vector<WAVEHDR> m_headers;
};

// Counts what the buffer-matching insert is told.
class FakeInsert final : public IBufMatchNotify {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IBufMatchNotify) {
      *ppv = static_cast<IBufMatchNotify*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT SetNextBlockBytes(LONG bytes) override {
    told.push_back(bytes);
    return S_OK;
  }
  int refs = 1;
  std::vector<LONG> told;
};

// The engine is open over null devices with two stereo inputs (record ports 0 .. 5), so that
// tracks keep the ports the tests give them; the tests' own graph answers the live input.
class LiveInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new DocEnv;
    kv::media::WaveBackendSetup devices;
    devices.kind = kv::media::WaveBackendSetup::Kind::kNull;
    devices.stepped = true;
    devices.outputs = 1;
    devices.inputs = 2;
    kv::media::SelectWaveBackend(devices);
    kv::audio::SetAudPlayState(nullptr);
    AudClose();
    CAudExtension::SetCoreFactory(&MakeHardwareCore);
    ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64), kAudOk);
    ASSERT_EQ(CAudChannels::GetInputCount(), 6);
    doc = env->NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(CDosFileSys::SetCacheSize(24));
    Fresh();
  }
  void TearDown() override {
    delete source;
    delete graph;
    CDosFileSys::FreeCacheMemory();
    NewReadPlan();
    delete env;
    kv::media::SelectWaveBackend({});
  }
  // A new graph and track source over the document (for each case of a table).
  void Fresh() {
    delete source;
    delete graph;
    source = nullptr;
    graph = new SourceTestGraph;
    graph->document = doc;
    HRESULT hr = E_FAIL;
    source = new CTrackSource(graph, &hr);
    ASSERT_EQ(hr, S_OK);
  }
  // The input device's ports start at 3 (a device before it holds 0 .. 2).
  void Attach(FakeInputDevice* device) {
    graph->input = device->input;
    graph->inputFirstPort = 3;
  }
  // Track 1 armed on a port, monitored or not, connected as float with the channel count.
  CTrackSrcStream* Track(int port, int channels, bool monitored = true) {
    track = doc->GetTrack(1, TRUE);
    track->SetInputChannel(port);
    track->SetArm(TRUE);
    track->SetInputMonitorEnabled(monitored ? TRUE : FALSE);
    track->SetTrimDB(0.0f);
    track->SetInPhase(TRUE);
    EXPECT_EQ(track->GetInputChannel(), port);
    EXPECT_EQ(source->AddStream(1), S_OK);
    CTrackSrcStream* stream = source->GetStream(1);
    stream->SetFloatOutput(TRUE);
    CMediaType type;
    EXPECT_EQ(FillMediaType(&type, doc, WAVE_FORMAT_IEEE_FLOAT, channels, 44100, 0), S_OK);
    EXPECT_EQ(stream->SetMediaType(&type), S_OK);
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(stream->DecideBufferSize(graph->allocator, &request), S_OK);
    return stream;
  }

  DocEnv* env = nullptr;
  SourceTestGraph* graph = nullptr;
  CTrackSource* source = nullptr;
  CAudEngineDocument* doc = nullptr;
  CAudEngineTrack* track = nullptr;
};

constexpr double kUnit = 1.0 / 32768.0;

// Each port of a device into a mono or stereo stream, stopped and playing: a side port of a
// stereo device gives its own channel alone, the stereo port both (their mean into mono), and the
// one port of a mono device its channel once, at the trim gain and with the phase.
TEST_F(LiveInputTest, EachPortGivesItsChannelsAtTheTrimGain) {
  struct Case {
    const char* name;
    int deviceChannels;
    int portOffset;
    int streamChannels;
    bool inPhase;
    // Expected samples of frame f (buffer 0) before the gain, per output channel.
    double (*left)(LONG);
    double (*right)(LONG);
  };
  const Case cases[] = {
      {"right port, mono track", 2, 1, 1, true, [](LONG f) { return double{Right(0, f)}; }, nullptr},
      {"left port, mono track", 2, 0, 1, true, [](LONG f) { return double{Left(0, f)}; }, nullptr},
      {"left port out of phase", 2, 0, 1, false, [](LONG f) { return -double{Left(0, f)}; }, nullptr},
      {"stereo port, mono track", 2, 2, 1, true, [](LONG f) { return (double{Left(0, f)} + Right(0, f)) / 2; }, nullptr},
      {"stereo port, stereo track", 2, 2, 2, true, [](LONG f) { return double{Left(0, f)}; },
       [](LONG f) { return double{Right(0, f)}; }},
      {"mono device, mono track", 1, 0, 1, true, [](LONG f) { return double{Left(0, f)}; }, nullptr},
      {"mono device, stereo track", 1, 0, 2, true, [](LONG f) { return double{Left(0, f)}; },
       [](LONG f) { return double{Left(0, f)}; }},
  };
  for (const Case& c : cases) {
    for (const bool playing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (playing ? ", playing" : ", stopped"));
      Fresh();
      FakeInputDevice device(c.deviceChannels);
      Attach(&device);
      CTrackSrcStream* stream = Track(3 + c.portOffset, c.streamChannels);
      track->SetTrimDB(-6.0f);
      track->SetInPhase(c.inPhase ? TRUE : FALSE);
      const double gain = track->GetTrim();
      source->SetTransportPlaying(playing ? TRUE : FALSE);
      source->SetPosition(500);
      const std::vector<float> out = graph->Fill(stream, 64, S_OK);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(64 * c.streamChannels));
      for (LONG f = 0; f < 64; ++f) {
        const std::size_t at = static_cast<std::size_t>(f * c.streamChannels);
        ASSERT_NEAR(out[at], c.left(f) * gain * kUnit, 1e-6) << f;
        if (c.right != nullptr) ASSERT_NEAR(out[at + 1], c.right(f) * gain * kUnit, 1e-6) << f;
      }
      // Stopped, the input moves the stream on; playing, the render did.
      EXPECT_EQ(stream->GetStartSample(), 564);
    }
  }
}

// Live input is heard only where it is monitored: without monitoring, with the device switched
// off in the configuration or while scrubbing the track stays silent; without an open device,
// nothing is read.
TEST_F(LiveInputTest, UnmonitoredInputLeavesTheTrackSilent) {
  struct Case {
    const char* name;
    bool monitored;
    bool enabled;
    bool scrubbing;
    bool open;
  };
  const Case cases[] = {
      {"not monitored", false, true, false, true},
      {"device disabled", true, false, false, true},
      {"scrubbing", true, true, true, true},
      {"device not open", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    FakeInputDevice device(2);
    if (!c.open) device.block.handle = nullptr;
    Attach(&device);
    graph->inputEnabled = c.enabled ? TRUE : FALSE;
    CTrackSrcStream* stream = Track(4, 1, c.monitored);
    if (c.scrubbing) graph->SetScrubRate(1.0);
    source->SetTransportPlaying(FALSE);
    EXPECT_TRUE(graph->Fill(stream, 64, S_OK).empty()) << "silent";
    source->SetTransportPlaying(TRUE);
    EXPECT_TRUE(graph->Fill(stream, 64, S_OK).empty()) << "silent while playing";
  }
}

// An armed track without monitoring whose input meter has a client: the meter shows the input at
// the block's time, the track's output carries only its clips (here none), stopped or playing.
TEST_F(LiveInputTest, TheInputMeterShowsUnmonitoredInput) {
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    Fresh();
    FakeInputDevice device(2);
    Attach(&device);
    CTrackSrcStream* stream = Track(3, 1, false);
    // Room for the second sample that carries the metered input while playing.
    ALLOCATOR_PROPERTIES more{2, 8 * kFrames, 16, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(graph->allocator->SetProperties(&more, &actual), S_OK);
    auto* clock = new kv::test::TestClock;
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = clock->Interface();
    CVUMeterServer* meter = stream->GetInputMeter();
    meter->SetClock(rc);
    rc->Release();
    IVUMeter* client = nullptr;
    ASSERT_EQ(meter->CreateClient(&client), S_OK);
    client->Enable(VUMETER_RMS);
    ASSERT_TRUE(meter->IsInUse());

    source->SetTransportPlaying(playing ? TRUE : FALSE);
    source->SetPosition(0);
    EXPECT_TRUE(graph->Fill(stream, kFrames, S_OK).empty()) << "the output stays silent";
    clock->now = 10000;
    VUMeterVal v[1];
    ASSERT_EQ(meter->LookupFrame(-1, 1, v), S_OK);
    EXPECT_EQ(v[0].time, 0) << "metered at the block's time";
    const LONG last = meter->GetFrameSamples() - 1;
    EXPECT_NEAR(v[0].peak, std::pow(Left(0, last) * kUnit, 2), 1e-9);
    client->Release();
    meter->SetClock(nullptr);
    clock->NonDelegatingRelease();
  }
}

// Each pass reads the buffer after the last one; a prefill starts over at the first. Once the
// buffer to read is the one still at the driver, monitoring falls one buffer behind and stays.
TEST_F(LiveInputTest, EachPassReadsTheNextFilledBuffer) {
  FakeInputDevice device(2);
  Attach(&device);
  graph->blockSize = 64;
  CTrackSrcStream* stream = Track(3, 1);
  source->SetTransportPlaying(FALSE);
  auto firstLeft = [&] {
    const std::vector<float> out = graph->Fill(stream, 64, S_OK);
    return out.empty() ? -1 : static_cast<int>(std::lround(out[0] / kUnit));
  };
  // The graph's renderer wants no data: a pump only moves the input reads on.
  device.block.doneIndex = 2;
  EXPECT_EQ(firstLeft(), Left(0, 0));
  ASSERT_EQ(source->Pump(TRUE, -1), S_OK);
  EXPECT_EQ(firstLeft(), Left(1, 0));
  ASSERT_EQ(source->Pump(TRUE, -1), S_OK);
  EXPECT_EQ(device.monitor.buffer, 2);
  EXPECT_EQ(firstLeft(), Left(1, 0)) << "buffer 2 is at the driver: the one before it";
  EXPECT_TRUE(device.monitor.wrapped);
  device.block.doneIndex = 0;
  ASSERT_EQ(source->Pump(TRUE, -1), S_OK);
  EXPECT_EQ(firstLeft(), Left(2, 0)) << "behind by one from now on";
  ASSERT_EQ(source->Pump(FALSE, -1), S_OK);
  EXPECT_EQ(device.monitor.buffer, 0);
  EXPECT_FALSE(device.monitor.wrapped);
  device.block.doneIndex = 3;
  EXPECT_EQ(firstLeft(), Left(0, 0)) << "a prefill starts over";
}

// A block the loop end splits reads its first part from the buffer's start and the second from
// where the first ended; the next pass reads the next buffer from its start.
TEST_F(LiveInputTest, ABlockSplitAtTheLoopEndReadsOnInTheSameBuffer) {
  FakeInputDevice device(2);
  Attach(&device);
  graph->blockSize = 128;
  CTrackSrcStream* stream = Track(3, 1);
  source->SetTransportPlaying(FALSE);
  std::vector<float> first = graph->Fill(stream, 100, S_OK);
  graph->AdvanceInputReads(TRUE);
  std::vector<float> second = graph->Fill(stream, 28, S_OK);
  graph->AdvanceInputReads(TRUE);
  std::vector<float> next = graph->Fill(stream, 128, S_OK);
  ASSERT_EQ(first.size(), 100u);
  ASSERT_EQ(second.size(), 28u);
  ASSERT_EQ(next.size(), 128u);
  EXPECT_NEAR(first[0], Left(0, 0) * kUnit, 1e-7);
  EXPECT_NEAR(first[99], Left(0, 99) * kUnit, 1e-7);
  EXPECT_NEAR(second[0], Left(0, 100) * kUnit, 1e-7);
  EXPECT_NEAR(second[27], Left(0, 127) * kUnit, 1e-7);
  EXPECT_NEAR(next[0], Left(1, 0) * kUnit, 1e-7);
}

// Through the track source: a playing block that crosses the loop end is delivered in two
// samples, the second from the loop start; the monitored input goes on in the same device buffer
// across the two, and the next block reads the next buffer.
TEST_F(LiveInputTest, TheTrackSourceSplitsInputAtTheLoopEnd) {
  FakeInputDevice device(2);
  Attach(&device);
  graph->blockSize = 128;
  kv::ComPtr<IGraphBuilder> manager;
  ASSERT_EQ(CreateFilterGraphManager(&manager), S_OK);
  // The fixture deletes the source; the manager only borrows it.
  source->AddRef();
  ASSERT_EQ(manager->AddFilter(source, u"source"), S_OK);
  ASSERT_EQ(source->SetDocument(doc), S_OK);
  CTrackSrcStream* stream = Track(3, 1);
  auto* sink = new kv::test::TestSinkFilter(graph);
  ASSERT_EQ(manager->AddFilter(sink, u"sink"), S_OK);
  std::vector<std::vector<float>> blocks;
  sink->m_pin.onSample = [&](IMediaSample* sample) {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    const auto* f = reinterpret_cast<const float*>(p);
    blocks.emplace_back(f, f + sample->GetActualDataLength() / 4);
    return S_OK;
  };
  ASSERT_EQ(manager->ConnectDirect(stream, &sink->m_pin, nullptr), S_OK);
  ASSERT_EQ(graph->allocator->AllocSamples(), S_OK);
  graph->allocated = true;
  kv::ComPtr<IMediaControl> control;
  manager->QueryInterface(IID_IMediaControl, control.AsOut());
  graph->SetLoop(1000, 2000);
  source->SetTransportPlaying(TRUE);
  source->SetPosition(1900);
  ASSERT_EQ(control->Pause(), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  graph->AdvanceInputReads(FALSE);
  blocks.clear();
  ASSERT_EQ(source->ProduceBlock(128), S_OK);
  graph->AdvanceInputReads(TRUE);
  ASSERT_EQ(source->ProduceBlock(128), S_OK);
  control->Stop();
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_EQ(blocks[0].size(), 100u);
  ASSERT_EQ(blocks[1].size(), 28u);
  ASSERT_EQ(blocks[2].size(), 128u);
  EXPECT_NEAR(blocks[0][0], Left(0, 0) * kUnit, 1e-7);
  EXPECT_NEAR(blocks[1][0], Left(0, 100) * kUnit, 1e-7) << "on where the first part ended";
  EXPECT_NEAR(blocks[1][27], Left(0, 127) * kUnit, 1e-7);
  EXPECT_NEAR(blocks[2][0], Left(1, 0) * kUnit, 1e-7) << "the next buffer from its start";
  CGraphUtils::DisconnectAndRemoveAllFilters(manager.Get());
}

// Pitch markers that answer one pitch (or fail) and remember the time asked.
class FakePitchMarkers final : public IPitchMarkers {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = iid == IID_IUnknown || iid == IID_IPitchMarkers ? static_cast<IPitchMarkers*>(this) : nullptr;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetPitchAt(TIME ticks, int* out) override {
    asked = ticks;
    *out = pitch;
    return fail ? E_FAIL : S_OK;
  }
  int refs = 1;
  int pitch = 7;
  bool fail = false;
  TIME asked = -1;
};

// The engine's graph over the open devices (two stereo inputs): each record port's device, its
// place there and the device's block; and the pitch of the play document's markers at a sample.
TEST_F(LiveInputTest, TheEngineGraphFindsEachPortsDeviceAndThePitch) {
  IAudFilterGraph* iface = nullptr;
  ASSERT_EQ(CAudFilterGraphFactory::Create(&iface), S_OK);
  auto* engine = static_cast<CAudFilterGraph*>(iface);
  struct Case {
    int port;
    BOOL found;
    int device;
    int offset;
  };
  const Case cases[] = {{0, TRUE, 0, 0}, {1, TRUE, 0, 1}, {2, TRUE, 0, 2}, {3, TRUE, 1, 0},
                        {4, TRUE, 1, 1}, {5, TRUE, 1, 2}, {6, FALSE, 0, 0}, {-1, FALSE, 0, 0}};
  CDXDeviceSet& set = CDXDeviceSet::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    LiveInputDevice input;
    ASSERT_EQ(engine->GetLiveInput(c.port, &input), c.found);
    EXPECT_EQ(engine->GetInputPortOffset(c.port), c.offset);
    if (!c.found) continue;
    EXPECT_EQ(input.device, c.device);
    EXPECT_EQ(input.portOffset, c.offset);
    EXPECT_EQ(input.channels, 2);
    EXPECT_EQ(input.bits, 16);
    EXPECT_EQ(input.wordKind, 0);
    EXPECT_EQ(input.block, set.GetInputDevice(c.device)->GetBlock());
    EXPECT_EQ(input.monitor, &set.GetInputDevice(c.device)->m_monitor);
  }

  CAudEngineDocument* played = env->NewDocOn(iface, 44100, 16);
  ASSERT_NE(played, nullptr);
  ASSERT_EQ(engine->SetDocument(played), S_OK);
  FakeTime time;
  played->SetTimeConverter(&time);
  EXPECT_EQ(engine->GetPitchAt(44100), -1) << "no markers";
  FakePitchMarkers markers;
  played->SetPitchMarkers(&markers);
  EXPECT_EQ(engine->GetPitchAt(44100), 7);
  EXPECT_EQ(markers.asked, 1920) << "a second at 120 beats a minute of 960 ticks";
  markers.fail = true;
  EXPECT_EQ(engine->GetPitchAt(44100), -1);
  played->SetPitchMarkers(nullptr);
  played->SetTimeConverter(nullptr);
  engine->Terminate();
  iface->Release();
}

// The engine graph's block adjustment: while scrubbing, the device set's rate correction for the
// block (half speed: half the frames); nothing while the transport stands and nothing scrubs.
TEST_F(LiveInputTest, TheEngineGraphAdjustsBlocksWhileScrubbing) {
  IAudFilterGraph* iface = nullptr;
  ASSERT_EQ(CAudFilterGraphFactory::Create(&iface), S_OK);
  auto* engine = static_cast<CAudFilterGraph*>(iface);
  CDXDeviceSet& set = CDXDeviceSet::Get();
  set.SetPosition(0);
  set.SetScrubTarget(set.m_nSampleRate / 2);
  EXPECT_EQ(engine->GetBlockAdjustment(1024), 0) << "stopped, not scrubbing";
  CDXDeviceSet::SetScrubbing(TRUE);
  EXPECT_EQ(engine->GetBlockAdjustment(1024), -512);
  EXPECT_DOUBLE_EQ(engine->GetScrubRate(), 0.5);
  CDXDeviceSet::SetScrubbing(FALSE);
  set.SetScrubTarget(0);
  engine->Terminate();
  iface->Release();
}

// The insert after the track's effect chain hears each block's byte length in its own frame size;
// nothing while scrubbing.
TEST_F(LiveInputTest, TheBufferMatchingInsertHearsEachBlockLength) {
  struct Case {
    const char* name;
    int insertAlign;
    bool scrubbing;
    std::vector<LONG> told;
  };
  const Case cases[] = {
      {"same frame size", 0, false, {64 * 4}},
      {"stereo after the chain", 8, false, {64 * 8}},
      {"scrubbing", 8, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    FakeInsert insert;
    graph->insert = &insert;
    CTrackSrcStream* stream = Track(-1, 1);
    stream->SetInsertBlockAlign(c.insertAlign);
    if (c.scrubbing) graph->SetScrubRate(1.0);
    source->SetTransportPlaying(TRUE);
    graph->Fill(stream, 64, S_OK);
    EXPECT_EQ(insert.told, c.told);
    EXPECT_EQ(insert.refs, 1) << "every reference given back";
    graph->insert = nullptr;
  }
}

// A block brought to another length for rate correction carries the input over all its frames.
TEST_F(LiveInputTest, InputFollowsTheBlockAdjustment) {
  FakeInputDevice device(1);
  Attach(&device);
  CTrackSrcStream* stream = Track(3, 1);
  source->SetTransportPlaying(FALSE);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(graph->allocator->AllocSamples(), S_OK);
  graph->allocated = true;
  ASSERT_EQ(graph->allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(stream->FillSample(sample, 200, 8), S_OK);
  ASSERT_EQ(sample->GetActualDataLength(), 208 * 4);
  BYTE* p = nullptr;
  ASSERT_EQ(sample->GetPointer(&p), S_OK);
  const auto* out = reinterpret_cast<const float*>(p);
  // Stretched, the rising input keeps rising from its first to its last value.
  EXPECT_NEAR(out[0], Left(0, 0) * kUnit, 1e-6);
  EXPECT_NEAR(out[207], Left(0, 199) * kUnit, 2e-5);
  for (int i = 1; i < 208; ++i) ASSERT_GE(out[i], out[i - 1]) << i;
  sample->Release();
  EXPECT_EQ(stream->GetStartSample(), 208);
}

}  // namespace
}  // namespace srctest
