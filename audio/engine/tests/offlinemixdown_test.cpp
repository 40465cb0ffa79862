// The offline mixdown over a stand-in of the document's graph: a test source plays the tracks'
// part and pushes a known signal into the real file renderer of the rendered bus, the transport
// calls run that graph, and a counting pump and automation renderer record what they are told.
#include "audio/engine/offlinemixdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audprogress.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/graphutils.h"
#include "audio/engine/softsynthpump.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/mix/tests/graphfixtures.h"
#include "platform/com/taskmem.h"
#include "testing/automation_stubs.h"
#include "testing/tempdir.h"

namespace {

using kv::test::EngineTestGraph;
using kv::test::TestSourceFilter;

constexpr LONG kRate = 44100;
constexpr LONGLONG kSecond = 10000000;

using Log = std::vector<std::string>;

class FakeAutomation final : public kvtest::AutomationDocStub, public kvtest::AutomationRendererStub {
 public:
  explicit FakeAutomation(Log* log) : m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IAutomationRenderer) {
      *ppv = static_cast<IAutomationRenderer*>(this);
    } else if (iid == IID_IUnknown || iid == IID_IAutomationDoc) {
      *ppv = static_cast<IAutomationDoc*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT Begin(LONGLONG start) override {
    m_log->push_back("automation begin " + std::to_string(start));
    return S_OK;
  }
  HRESULT End() override {
    m_log->push_back("automation end");
    return S_OK;
  }
  HRESULT Send(LONGLONG from, LONGLONG to, SEND_TYPE) override {
    sends.emplace_back(from, to);
    return S_OK;
  }
  long refs = 0;
  std::vector<std::pair<LONGLONG, LONGLONG>> sends;

 private:
  Log* m_log;
};

class FakePump final : public CSoftSynthPump {
 public:
  explicit FakePump(Log* log) : m_log(log) {}
  HRESULT Begin() override {
    m_log->push_back("pump begin");
    return S_OK;
  }
  HRESULT Reset() override {
    m_log->push_back("pump end");
    return S_OK;
  }
  HRESULT Pump(LONG samples) override {
    pumped.push_back(samples);
    return S_OK;
  }
  int IsSilent(LONG, LONG) override { return 1; }
  std::vector<LONG> pumped;

 private:
  Log* m_log;
};

using TestDoc = kvtest::DataFolderDoc;

// The sample a track of the stand-in plays at a position.
float Signal(LONG position, int channel) { return static_cast<float>(((position * 7 + channel * 3) % 2001) - 1000) / 1024.0f; }

// The document's graph and the device's transport in one: the tracks end at trackEnd.
class FakeGraph final : public COfflineRender::IGraph, public COfflineMixdown::IHost {
 public:
  FakeGraph(CAudDocument* document, Log* log) : m_document(document), m_log(log) {
    CMediaType type;
    FillMediaType(&type, nullptr, WAVE_FORMAT_IEEE_FLOAT, 2, kRate, 32);
    source = new TestSourceFilter(&engine, type, kBlock * 8);
    engine.Add(source, u"tracks");
  }
  ~FakeGraph() {
    engine.Control(&IMediaControl::Stop);
    offline.ReleaseFileRenderers();
  }

  // ---- the graph
  CAudDocument* GetDocument() override { return m_document; }
  BOOL IsStarted() override { return started || stuck; }
  HRESULT FinalStop() override {
    m_log->push_back("final stop");
    engine.Control(&IMediaControl::Stop);
    started = false;
    return S_OK;
  }
  HRESULT Invalidate() override {
    m_log->push_back("invalidate");
    return S_OK;
  }
  HRESULT TearDown() override {
    m_log->push_back("tear down");
    engine.Control(&IMediaControl::Stop);
    engine.manager->Disconnect(&source->m_pin);
    for (auto& [bus, filter] : renderers) engine.manager->Disconnect(static_cast<CBaseFilter*>(filter)->GetPin(0));
    return S_OK;
  }
  // Makes the renderers of the rendered buses, as graph building does.
  HRESULT Prepare() override {
    m_log->push_back("prepare");
    for (int bus : offline.GetRenderSet()) {
      if (renderers.count(bus) != 0) continue;
      IBaseFilter* filter = nullptr;
      HRESULT hr = offline.MakeFileRenderer(bus, &engine, engine.allocator, &filter);
      if (FAILED(hr)) return hr;
      renderers[bus] = filter;
      engine.Add(filter, u"files");
      filter->Release();
    }
    return S_OK;
  }
  void ReleaseVirtualMainBusMixer(int bus) override { m_log->push_back("release mixer " + std::to_string(bus)); }
  int GetPlaybackDeviceCount() override { return 4; }
  int GetDriverID() override { return 2; }

  // ---- the transport
  CAudDocument* GetPlayDocument() override { return m_document; }
  COfflineRender* GetOfflineRender() override { return &offline; }
  LONG GetTransportPosition() override { return transportPosition; }
  HRESULT PreRoll(LONG at, BOOL) override {
    m_log->push_back("preroll " + std::to_string(at));
    position = at;
    if (renderers.empty()) return E_UNEXPECTED;
    IBaseFilter* filter = renderers.begin()->second;
    HRESULT hr = engine.Connect(&source->m_pin, static_cast<CBaseFilter*>(filter)->GetPin(0));
    if (SUCCEEDED(hr)) hr = engine.allocator->AllocSamples();
    if (SUCCEEDED(hr)) hr = engine.Control(&IMediaControl::Pause);
    started = SUCCEEDED(hr);
    return hr;
  }
  HRESULT Start() override {
    m_log->push_back("start");
    return engine.Control(&IMediaControl::Run);
  }
  HRESULT Stop(BOOL) override {
    m_log->push_back("stop");
    started = false;
    return engine.Control(&IMediaControl::Stop);
  }
  HRESULT GetPosition(LONG* out) override {
    *out = position;
    return S_OK;
  }
  LONG GetBufferLength() override { return kBlock; }
  HRESULT PrepareSyncRead() override { return S_OK; }
  BOOL IsBeforeEnd(LONG* at, LONG* end) override {
    if (!started) return FALSE;
    if (*end < trackEnd) *end = trackEnd;
    *at = position < *end ? position : *end;
    return position < *end ? TRUE : FALSE;
  }
  HRESULT RenderBlock(LONG samples) override {
    rendered.emplace_back(position, samples);
    const HRESULT hr = source->Push(
        [&](BYTE* p, LONG) {
          auto* f = reinterpret_cast<float*>(p);
          for (LONG i = 0; i < samples; ++i) {
            f[2 * i] = Signal(position + i, 0);
            f[2 * i + 1] = Signal(position + i, 1);
          }
        },
        samples * 8);
    position += samples;
    return hr;
  }
  HRESULT DoPendingReads() override { return S_OK; }
  HRESULT EndAllStreams() override {
    m_log->push_back("end of stream");
    return source->m_pin.DeliverEndOfStream();
  }

  static constexpr LONG kBlock = 4410;
  EngineTestGraph engine;
  TestSourceFilter* source;
  COfflineRender offline{this};
  std::map<int, IBaseFilter*> renderers;  // held by the offline part
  bool started = false;
  bool stuck = false;  // a graph that will not stop
  LONG transportPosition = 0;
  LONG position = 0;
  LONG trackEnd = 3 * kRate;
  std::vector<std::pair<LONG, LONG>> rendered;

 private:
  CAudDocument* m_document;
  Log* m_log;
};

// Cancels at the nth report of the mixdown.
class CancellingSink final : public CAudProgressAdvise {
 public:
  explicit CancellingSink(int at) : m_at(at) {}
  int OnProgress(LONG done, LONG total, const char* caption, int) override {
    if (done == 0 && total == 0) return 1;
    EXPECT_STREQ(caption, "Mische Audio ab");
    return ++calls == m_at ? 0 : 1;
  }
  int calls = 0;

 private:
  int m_at;
};

WAVEFORMATEX Pcm16Stereo() { return kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, kRate, 16); }

class Mixdown : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDither = theAudCfg.m_bDither;
    theAudCfg.m_bDither = 0;
  }
  void TearDown() override {
    AudSetProgressAdvise(nullptr);
    theAudCfg.m_bDither = savedDither;
  }
  // Bus 0 of the virtual mains rendered as 16-bit stereo into "mine.wav", which holds a file of
  // the user's.
  void EnableBusZero() {
    ASSERT_EQ(mixdown.EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
    WAVEFORMATEX format = Pcm16Stereo();
    ASSERT_EQ(mixdown.SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), 0), S_OK);
    std::ofstream(mine, std::ios::binary) << "the user's file";
    ASSERT_EQ(mixdown.SetOfflineMixdownFiles(0, mine.c_str(), nullptr), S_OK);
  }
  std::vector<std::string> FilesInDir() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) out.push_back(entry.path().filename());
    return out;
  }

  int savedDither = 1;
  kvtest::TempDir dir;
  std::string mine = dir.File("mine.wav");
  Log log;
  FakeAutomation automation{&log};
  TestDoc doc{dir.Path(), &automation};
  FakeGraph graph{&doc, &log};
  FakePump pump{&log};
  COfflineMixdown mixdown{&graph};
};

TEST_F(Mixdown, RendersTheGraphIntoTheNamedFileWithAutomationAhead) {
  EnableBusZero();
  EXPECT_EQ(mixdown.IsOfflineMixdownEnabled(), S_OK);
  graph.transportPosition = 0;
  ASSERT_EQ(mixdown.DoOfflineMixdown(2 * kRate, &pump, kSecond, TRUE), S_OK);

  // The tracks are longer than asked: the mixdown follows them to their end.
  ASSERT_FALSE(graph.rendered.empty());
  EXPECT_EQ(graph.rendered.back().first + graph.rendered.back().second, 3 * kRate);
  for (const auto& [at, samples] : graph.rendered) EXPECT_LE(samples, FakeGraph::kBlock);

  // Automation: the first second ahead, then one more second each time a pumped second is
  // crossed, always sent past the block rendered plus the lead, in one unbroken run.
  ASSERT_GE(automation.sends.size(), 4u);
  EXPECT_EQ(automation.sends[0], std::make_pair(LONGLONG{0}, kSecond));
  for (std::size_t i = 1; i < automation.sends.size(); ++i) {
    EXPECT_EQ(automation.sends[i].first, automation.sends[i - 1].second);
  }
  // The lead, then one send per pumped second: the pump keeps a second ahead, so four for three.
  EXPECT_EQ(automation.sends.size(), 5u);
  std::size_t sent = 0;
  LONGLONG covered = kSecond;
  for (const auto& [at, samples] : graph.rendered) {
    // Sends due at this block come after it: what was sent before must cover it by the lead.
    EXPECT_GE(covered, LONGLONG{at} * kSecond / kRate + kSecond) << at;
    while (sent + 1 < automation.sends.size() && LONGLONG{at} * kSecond / kRate + kSecond >= covered) {
      covered = automation.sends[++sent].second;
    }
  }
  // The pump is a second ahead of what is rendered.
  LONG pumped = 0;
  for (LONG n : pump.pumped) pumped += n;
  EXPECT_GE(pumped, 3 * kRate);
  EXPECT_EQ(pump.pumped.front(), kRate);

  const Log expectedOrder = {"final stop", "invalidate", "prepare", "pump begin", "automation begin 0",
                             "preroll 0",  "start",      "end of stream", "stop", "pump end", "automation end"};
  EXPECT_EQ(log, expectedOrder);

  // The user's file is replaced by the render, which holds what the tracks played.
  char* left = nullptr;
  char* right = reinterpret_cast<char*>(1);
  ASSERT_EQ(mixdown.GetOfflineMixdownFiles(0, &left, &right), S_OK);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(std::string(left), mine);
  EXPECT_EQ(right, nullptr);
  CoTaskMemFree(left);
  CRiffWaveFile file;
  ASSERT_EQ(file.Open(mine.c_str(), AUDFILE_READ, 0, 0), S_OK);
  ASSERT_EQ(file.GetDuration(), 3 * kRate);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(3 * kRate) * 2);
  ASSERT_EQ(file.Read(0, 0, samples.data(), 3 * kRate), 3 * kRate);
  for (LONG i = 0; i < 3 * kRate; i += 997) {
    EXPECT_EQ(samples[2 * i], static_cast<std::int16_t>(std::nearbyint(Signal(i, 0) * 32768.0))) << i;
    EXPECT_EQ(samples[2 * i + 1], static_cast<std::int16_t>(std::nearbyint(Signal(i, 1) * 32768.0))) << i;
  }
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"mine.wav"});
}

// Cancelling at the first report, or later while rendering: S_FALSE, the render and its
// temporary file are gone, the offline render is off and the user's file stays.
class MixdownCancel : public Mixdown, public ::testing::WithParamInterface<int> {};

TEST_P(MixdownCancel, DeletesWhatItWroteAndKeepsTheUsersFile) {
  EnableBusZero();
  CancellingSink sink(GetParam());
  AudSetProgressAdvise(&sink);
  EXPECT_EQ(mixdown.DoOfflineMixdown(2 * kRate, &pump, kSecond, FALSE), S_FALSE);
  EXPECT_EQ(sink.calls, GetParam());
  EXPECT_EQ(mixdown.IsOfflineMixdownEnabled(), S_FALSE);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"mine.wav"});
  std::ifstream in(mine, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the user's file");
  // The pump hears its end once, also when cancelled before its begin; the graph is torn down.
  EXPECT_EQ(std::count(log.begin(), log.end(), "pump end"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "tear down"), 1);
  if (GetParam() == 1) {
    EXPECT_TRUE(graph.rendered.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "pump begin"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AtReport, MixdownCancel, ::testing::Values(1, 3));

TEST_F(Mixdown, WithoutAutomationDocumentItEndsAfterThePumpsBegin) {
  TestDoc bare(dir.Path(), nullptr);
  FakeGraph bareGraph(&bare, &log);
  COfflineMixdown bareMixdown(&bareGraph);
  ASSERT_EQ(bareMixdown.EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
  WAVEFORMATEX format = Pcm16Stereo();
  ASSERT_EQ(bareMixdown.SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), 0), S_OK);
  log.clear();
  EXPECT_EQ(bareMixdown.DoOfflineMixdown(kRate, &pump, kSecond, FALSE), S_OK);
  const Log expected = {"pump begin", "tear down", "pump end"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(bareGraph.rendered.empty());
  EXPECT_EQ(bareMixdown.IsOfflineMixdownEnabled(), S_FALSE);
}

TEST_F(Mixdown, EventsOfARendererThatWroteNothing) {
  EnableBusZero();
  CAudEvent* left = reinterpret_cast<CAudEvent*>(1);
  CAudEvent* right = reinterpret_cast<CAudEvent*>(1);
  EXPECT_EQ(mixdown.GetOfflineMixdownEvents(0, &left, &right), S_FALSE);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(right, nullptr);
  EXPECT_EQ(mixdown.GetOfflineMixdownEvents(-1, &left, &right), E_INVALIDARG);
  // A bus that renders nothing has no renderer.
  EXPECT_EQ(mixdown.GetOfflineMixdownEvents(1, &left, &right), S_FALSE);
  char* name = reinterpret_cast<char*>(1);
  EXPECT_EQ(mixdown.GetOfflineMixdownFiles(1, &name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(mixdown.SetOfflineMixdownFiles(-1, "x.wav", nullptr), E_INVALIDARG);
}

TEST_F(Mixdown, FailedRenderIsReportedAndItsFilesGo) {
  EnableBusZero();
  // The renderer cannot create its files in a folder that does not exist.
  ASSERT_EQ(mixdown.SetOfflineMixdownFiles(0, dir.File("missing/out.wav").c_str(), nullptr), S_OK);
  const HRESULT hr = mixdown.DoOfflineMixdown(kRate, &pump, kSecond, FALSE);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(mixdown.IsOfflineMixdownEnabled(), S_FALSE);
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"mine.wav"});
}

struct BusCase {
  const char* name;
  int bus;
  BOOL virtualMains;
  HRESULT result;
  int rendered;  // the bus in the render set, -1 none
};

class MixdownBuses : public Mixdown, public ::testing::WithParamInterface<BusCase> {};

TEST_P(MixdownBuses, MapsBusNumbers) {
  const BusCase c = GetParam();
  EXPECT_EQ(mixdown.EnableOfflineMixdown(c.bus, TRUE, c.virtualMains), c.result);
  if (c.rendered < 0) {
    EXPECT_TRUE(graph.offline.GetRenderSet().empty());
    return;
  }
  EXPECT_EQ(graph.offline.GetRenderSet(), std::set<int>{c.rendered});
  EXPECT_EQ(graph.offline.IsRenderPerVirtualBus(), c.virtualMains);
  EXPECT_EQ(mixdown.IsOfflineMixdownEnabled(), S_OK);
  // Off again: torn down, and with the last bus the graph renders in real time.
  log.clear();
  EXPECT_EQ(mixdown.EnableOfflineMixdown(c.bus, FALSE, c.virtualMains), S_OK);
  EXPECT_TRUE(graph.offline.GetRenderSet().empty());
  EXPECT_EQ(mixdown.IsOfflineMixdownEnabled(), S_FALSE);
  Log expected = {"final stop", "tear down"};
  if (c.virtualMains) expected.push_back("release mixer " + std::to_string(c.rendered));
  EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(Buses, MixdownBuses,
                         ::testing::Values(BusCase{"NegativeHardwareIsTheDriver", -1, FALSE, S_OK, 2},
                                           BusCase{"Hardware3", 3, FALSE, S_OK, 3},
                                           BusCase{"HardwareOutOfRange", 4, FALSE, E_INVALIDARG, -1},
                                           BusCase{"Virtual2", 2, TRUE, S_OK, 2},
                                           BusCase{"VirtualOutOfRange", 3, TRUE, E_INVALIDARG, -1},
                                           BusCase{"NegativeVirtual", -1, TRUE, E_INVALIDARG, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mixdown, StartedGraphRefusesOfflineChanges) {
  graph.stuck = true;
  EXPECT_EQ(mixdown.EnableOfflineMixdown(0, TRUE, TRUE), E_ACCESSDENIED);
  WAVEFORMATEX format = Pcm16Stereo();
  EXPECT_EQ(mixdown.SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), 0), E_ACCESSDENIED);
  EXPECT_EQ(mixdown.SetOfflineMixdownFormat(nullptr, 0), E_POINTER);
  graph.stuck = false;
  ASSERT_EQ(mixdown.EnableOfflineMixdown(0, TRUE, TRUE), S_OK);
  graph.stuck = true;
  EXPECT_EQ(mixdown.AbortOfflineMixdown(), E_ACCESSDENIED);
  graph.stuck = false;
  EXPECT_EQ(mixdown.AbortOfflineMixdown(), S_OK);
  EXPECT_EQ(mixdown.AbortOfflineMixdown(), S_OK);  // real time: nothing to do
}

TEST_F(Mixdown, RealTimeBringsBackTheDefaultOfflineFormat) {
  WAVEFORMATEX format = Pcm16Stereo();
  format.nChannels = 1;
  format.nSamplesPerSec = 48000;
  ASSERT_EQ(mixdown.EnableOfflineMixdown(0, TRUE, FALSE), S_OK);
  ASSERT_EQ(mixdown.SetOfflineMixdownFormat(reinterpret_cast<tWAVEFORMATEX*>(&format), 1), S_OK);
  EXPECT_EQ(graph.offline.GetOfflineChannels(), 1);
  EXPECT_EQ(graph.offline.GetOfflineSampleRate(), 48000);
  EXPECT_EQ(graph.offline.SetOfflineRender(FALSE), S_OK);
  EXPECT_EQ(graph.offline.GetOfflineChannels(), 2);
  EXPECT_EQ(graph.offline.GetOfflineSampleRate(), 44100);
  EXPECT_EQ(graph.offline.GetOfflineMode(), 1);
  EXPECT_TRUE(graph.offline.IsRenderPerVirtualBus());
}

}  // namespace
