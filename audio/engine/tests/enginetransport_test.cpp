#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/enginetransport.h"
#include "audio/engine/tests/fakewavedevice.h"

namespace {

using kvtest::FakeDevice;

// A graph that is not the engine's: it only tells and takes its document.
class DocumentGraph final : public IAudFilterGraph {
 public:
  CAudDocument* document = nullptr;
  HRESULT getResult = S_OK;
  HRESULT setResult = S_OK;
  int sets = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  HRESULT GetDocument(CAudDocument** out) override {
    *out = document;
    return getResult;
  }
  HRESULT SetDocument(CAudDocument* doc) override {
    ++sets;
    if (SUCCEEDED(setResult)) document = doc;
    return setResult;
  }
};

// A document, with a graph or none, counting what the transport asks of it.
class PlainDocument final : public CAudDocument {
 public:
  int soloScans = 0;
  DocumentGraph* graph = nullptr;
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(graph); }
  int GetSampleRate() const override { return 48000; }
  int GetBitDepth() const override { return 24; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int ScanForSoloTracks() override { return ++soloScans, 0; }
};

class EngineTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport.Install();
    transport.SetDevice(&device, &device);
  }
  void TearDown() override { transport.Uninstall(); }
  void Loop(LONG from, LONG thru) {
    ASSERT_TRUE(CAudTransport::EnableLoopPlay(from, thru));
    device.calls.clear();
  }

  FakeDevice device;
  CAudEngineTransport transport;
};

TEST_F(EngineTransportTest, NegativePositionIsRefusedUntouched) {
  EXPECT_FALSE(CAudTransport::SetPosition(-1));
  EXPECT_TRUE(device.calls.empty());
  EXPECT_TRUE(CAudTransport::SetPosition(0));
  EXPECT_EQ(device.calls, std::vector<std::string>{"SetPosition 0"});
}

TEST_F(EngineTransportTest, PositionWrapsIntoTheLoop) {
  Loop(1000, 5000);
  EXPECT_TRUE(CAudTransport::SetPosition(6000));
  EXPECT_EQ(device.position, 1000);
  EXPECT_TRUE(CAudTransport::SetPosition(5000));
  EXPECT_EQ(device.position, 5000);

  struct Case {
    LONG device, expected;
  };
  for (const Case& c : {Case{5300, 1300}, Case{5000, 5000}, Case{9000, 1000}, Case{13500, 1500}, Case{200, 200}}) {
    device.position = c.device;
    EXPECT_EQ(CAudTransport::GetPosition(), c.expected) << c.device;
  }
  // The reference clock reads the device's own position and adds the passes itself.
  device.position = 5300;
  EXPECT_EQ(kv::audio::AudClockState().GetPosition(), 5300);
  device.failing = {"GetPosition"};
  EXPECT_EQ(CAudTransport::GetPosition(), -1);
}

TEST_F(EngineTransportTest, EmptyLoopHoldsAtItsStart) {
  Loop(5000, 5000);
  for (LONG at : {5001, 7000, 123456}) {
    device.position = at;
    EXPECT_EQ(CAudTransport::GetPosition(), 5000);
  }
}

TEST_F(EngineTransportTest, NoWrapWhileScrubbing) {
  Loop(1000, 5000);
  ASSERT_TRUE(CAudTransport::EnableScrubbing(TRUE, 0));
  device.position = 5300;
  EXPECT_EQ(CAudTransport::GetPosition(), 5300);
  ASSERT_TRUE(CAudTransport::EnableScrubbing(FALSE, 0));
  EXPECT_EQ(CAudTransport::GetPosition(), 1300);
}

TEST_F(EngineTransportTest, ScrubPositionsPastTheDevicesRangeFailInsteadOfWrapping) {
  ASSERT_TRUE(CAudTransport::EnableScrubbing(TRUE, 0x7FFFFFFFLL));
  device.calls.clear();
  // 2^32 + 10 would reach the device as 10 if it were cut to 32 bits.
  for (LONGLONG at : {0x100000000LL + 10, 0x80000000LL}) {
    EXPECT_FALSE(CAudTransport::ScrubTo(at)) << at;
    EXPECT_FALSE(CAudTransport::EnableScrubbing(TRUE, at)) << at;
  }
  EXPECT_TRUE(device.calls.empty());
  EXPECT_TRUE(CAudTransport::ScrubTo(0x7FFFFFFFLL));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"ScrubTo 2147483647"}));
  ASSERT_TRUE(CAudTransport::EnableScrubbing(FALSE, 0));
}

TEST_F(EngineTransportTest, FailedScrubStartKeepsWrapping) {
  Loop(1000, 5000);
  device.failing = {"ScrubOn"};
  EXPECT_FALSE(CAudTransport::EnableScrubbing(TRUE, 0));
  device.position = 5300;
  EXPECT_EQ(CAudTransport::GetPosition(), 1300);
}

TEST_F(EngineTransportTest, LoopPointsAreKeptOnlyWhenTheDeviceTakesThem) {
  device.failing = {"EnableLoopPlay"};
  EXPECT_FALSE(CAudTransport::EnableLoopPlay(1000, 5000));
  EXPECT_EQ(CAudTransport::GetLoopFrom(), -1);
  device.failing.clear();
  EXPECT_TRUE(CAudTransport::EnableLoopPlay(1000, 5000));
  EXPECT_EQ(CAudTransport::GetLoopFrom(), 1000);
  EXPECT_EQ(kv::audio::AudLoopState().GetTransportLoopThru(), 5000);
  EXPECT_TRUE(kv::audio::AudClockState().IsLoopEnabled());
}

TEST_F(EngineTransportTest, DisableLoopPlayClearsThePointsWhenTheDeviceFails) {
  Loop(1000, 5000);
  device.failing = {"DisableLoopPlay"};
  EXPECT_FALSE(CAudTransport::DisableLoopPlay());
  EXPECT_FALSE(CAudTransport::IsLoopPlayEnabled());
  EXPECT_EQ(CAudTransport::GetLoopFrom(), -1);
  EXPECT_EQ(CAudTransport::GetLoopThru(), -1);
  device.position = 5300;
  EXPECT_EQ(CAudTransport::GetPosition(), 5300);
}

TEST_F(EngineTransportTest, NullPlayDocumentReturnsBeforeRefreshing) {
  PlainDocument document;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(&document, FALSE));
  EXPECT_EQ(CAudTransport::GetPlayDocument(), &document);
  EXPECT_EQ(document.soloScans, 1);
  EXPECT_EQ(device.calls, std::vector<std::string>{"ApplySampleRate 48000 24"});
  device.calls.clear();

  EXPECT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  EXPECT_EQ(CAudTransport::GetPlayDocument(), nullptr);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(document.soloScans, 1);
  EXPECT_EQ(CAudTransport::GetAudioDuration(), 0);
}

TEST_F(EngineTransportTest, PlayDocumentBecomesItsGraphsDocument) {
  DocumentGraph graph;
  PlainDocument document;
  document.graph = &graph;
  ASSERT_TRUE(CAudTransport::SetPlayDocument(&document, FALSE));
  EXPECT_EQ(graph.document, &document);
  EXPECT_EQ(graph.sets, 1);
  // A graph that already plays the document is not told again.
  ASSERT_TRUE(CAudTransport::SetPlayDocument(&document, FALSE));
  EXPECT_EQ(graph.sets, 1);

  // A graph that cannot tell or take its document refuses the switch, before anything changes.
  PlainDocument other;
  DocumentGraph otherGraph;
  other.graph = &otherGraph;
  for (HRESULT DocumentGraph::*failing : {&DocumentGraph::getResult, &DocumentGraph::setResult}) {
    otherGraph.*failing = E_FAIL;
    device.calls.clear();
    EXPECT_FALSE(CAudTransport::SetPlayDocument(&other, FALSE));
    EXPECT_EQ(CAudTransport::GetPlayDocument(), &document);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(other.soloScans, 0);
    otherGraph.*failing = S_OK;
  }
  CAudTransport::SetPlayDocument(nullptr, FALSE);
}

TEST_F(EngineTransportTest, TimingCallbacksReachTheDeviceUnchanged) {
  CAudTransport::SetTimingCallbacks(nullptr, 7, nullptr, 9, TRUE);
  EXPECT_EQ(device.calls, std::vector<std::string>{"SetTimingCallbacks 7 9 1"});
}

class EngineTransportStopTest : public EngineTransportTest {
 protected:
  void SetUp() override {
    EngineTransportTest::SetUp();
    ASSERT_TRUE(CAudTransport::SetPlayDocument(&document, FALSE));
    device.recording = TRUE;
    CAudTransport::BeginStartRecord();
    ASSERT_TRUE(CAudTransport::IsRecordEnabled());
    device.calls.clear();
  }
  void TearDown() override {
    CAudTransport::SetPlayDocument(nullptr, FALSE);
    EngineTransportTest::TearDown();
  }
  PlainDocument document;
};

TEST_F(EngineTransportStopTest, KeepingTakesNeitherStopsRecordingNorMakesClips) {
  EXPECT_TRUE(CAudTransport::Stop(FALSE, TRUE));
  EXPECT_EQ(device.calls, std::vector<std::string>{"Stop"});
  EXPECT_FALSE(CAudTransport::IsRecordEnabled());
}

TEST_F(EngineTransportStopTest, StopEndsRecordingAndMakesClips) {
  EXPECT_TRUE(CAudTransport::Stop(FALSE, FALSE));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"StopRecord", "Stop", "MakeRecordedClips"}));
  EXPECT_FALSE(CAudTransport::IsRecordEnabled());
}

TEST_F(EngineTransportStopTest, FailedStopClearsTheArming) {
  for (const char* failing : {"Stop", "MakeRecordedClips"}) {
    CAudTransport::BeginStartRecord();
    device.failing = {failing};
    device.calls.clear();
    EXPECT_FALSE(CAudTransport::Stop(FALSE, FALSE)) << failing;
    EXPECT_FALSE(CAudTransport::IsRecordEnabled()) << failing;
  }
  // A failed device stop makes no clips of the takes.
  device.failing = {"Stop"};
  device.calls.clear();
  CAudTransport::Stop(FALSE, FALSE);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"StopRecord", "Stop"}));
}

TEST_F(EngineTransportTest, WithoutPlayDocumentStopOnlyDisarms) {
  CAudTransport::BeginStartRecord();
  EXPECT_TRUE(CAudTransport::Stop(FALSE, FALSE));
  EXPECT_TRUE(device.calls.empty());
  EXPECT_FALSE(CAudTransport::IsRecordEnabled());
  EXPECT_FALSE(CAudTransport::PreRoll(0, FALSE));
}

TEST_F(EngineTransportStopTest, DeviceFailuresBecomeFalse) {
  EXPECT_TRUE(CAudTransport::PreRoll(300, FALSE));
  EXPECT_TRUE(CAudTransport::Start());
  device.failing = {"PreRoll", "Start", "StartRecord", "StopRecord", "EnableAutoPunch", "DisableAutoPunch", "ScrubTo"};
  EXPECT_FALSE(CAudTransport::PreRoll(300, FALSE));
  EXPECT_FALSE(CAudTransport::Start());
  EXPECT_FALSE(CAudTransport::StartRecord());
  EXPECT_FALSE(CAudTransport::StopRecord());
  EXPECT_FALSE(CAudTransport::EnableAutoPunch(0, 10));
  EXPECT_FALSE(CAudTransport::DisableAutoPunch());
  EXPECT_FALSE(CAudTransport::ScrubTo(10));
}

TEST_F(EngineTransportStopTest, RecordingKeepsTheAudioGoingPastItsEnd) {
  // The document holds no audio, so only recording keeps the transport asking for more.
  struct Case {
    BOOL playing, recording;
    int expected;
  };
  for (const Case& c : {Case{FALSE, TRUE, TRUE}, Case{TRUE, FALSE, FALSE}, Case{FALSE, FALSE, FALSE}}) {
    device.playing = c.playing;
    device.recording = c.recording;
    EXPECT_EQ(CAudTransport::IsMoreAudioRemaining(), c.expected) << c.playing << c.recording;
  }
  device.playing = TRUE;
  EXPECT_TRUE(CAudTransport::IsPlaying());
}

TEST(EngineTransportNoDeviceTest, DeviceRequestsSucceedSilently) {
  CAudEngineTransport transport;
  transport.Install();
  EXPECT_TRUE(CAudTransport::StartRecord());
  EXPECT_TRUE(CAudTransport::EnableAutoPunch(0, 10));
  EXPECT_TRUE(CAudTransport::Start());
  EXPECT_TRUE(CAudTransport::PumpData());
  EXPECT_FALSE(CAudTransport::EnableScrubbing(TRUE, 0));
  EXPECT_EQ(CAudTransport::GetPosition(), 0);
  EXPECT_FALSE(CAudTransport::IsMoreAudioRemaining());
  transport.Uninstall();
}

}  // namespace
