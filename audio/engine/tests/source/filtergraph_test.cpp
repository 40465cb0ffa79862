#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/loopremix.h"
#include "audio/engine/readplan.h"
#include "audio/engine/tests/datafolderdoc.h"
#include "audio/engine/tests/source/docenv.h"
#include "audio/engine/tests/source/graphdoc.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tracksource.h"
#include "audio/engine/tracksrcstream.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/tests/graphfixtures.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace graphtest {
namespace {

using srctest::DocEnv;

class FadeClip final : public kvtest::ExtentClip {
 public:
  FadeClip() : ExtentClip(-0x40000000, 0x40000000) {
    fades = true;
    duration = 400;
    fadeIn = 100;
  }
};

CAudioFileRenderer* FileRendererOf(CAudFilterGraph* graph, int destination) {
  return dynamic_cast<CAudioFileRenderer*>(graph->GetFileRenderer(destination));
}

class GraphTest : public ::testing::Test, protected GraphDoc {
 protected:
  void SetUp() override {
    Up();
    if (HasFatalFailure()) return;
    // The test's automation document has no bus containers to bind the mixers' parameters to.
    graph->SetParamRefreshSuppressed(1);
  }
  void TearDown() override { Down(); }
  // A clip of a new mono 16-bit file of 400 frames.
  CAudClip* Clip(const std::string& name) {
    std::vector<unsigned char> bytes(800, 0x10);
    const std::string path = env->DataDir() + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, 44100, 16), bytes));
    return env->OpenClip(doc, path);
  }
  // A track with one clip on the virtual bus.
  CAudEngineTrack* Track(int number, int bus, IClip* sequencerClip = nullptr, LONG start = 0) {
    CAudEngineTrack* track = doc->GetTrack(number, TRUE);
    track->SetOutputChannel(bus);
    track->Add(start, Clip("t" + std::to_string(number) + ".wav"), sequencerClip, nullptr, FALSE);
    return track;
  }
  FakeChain& InsertChain(int track) {
    return static_cast<FakeInsert*>(doc->GetFxInsert(track, TRUE))->chain;
  }
  bool HasFilter(const char16_t* name) {
    IBaseFilter* filter = nullptr;
    if (graph->GetFilterGraphManager()->FindFilterByName(name, &filter) != S_OK) return false;
    filter->Release();
    return true;
  }

  FadeClip fades;
};

// ---- the graph object ----

TEST_F(GraphTest, NewGraphWithoutDocumentStaysUnbuilt) {
  IAudFilterGraph* other = nullptr;
  ASSERT_EQ(CAudFilterGraphFactory::Create(&other), S_OK);
  auto* g = static_cast<CAudFilterGraph*>(other);
  IAudFilterGraph* asked = nullptr;
  EXPECT_EQ(other->QueryInterface(IID_IAudFilterGraph, reinterpret_cast<void**>(&asked)), S_OK);
  EXPECT_EQ(asked, other);
  asked->Release();
  EXPECT_EQ(g->Invalidate(), S_OK);
  EXPECT_EQ(g->GetBuildState(), GraphInvalid);
  EXPECT_EQ(g->Invalidate(), S_OK);
  EXPECT_TRUE(g->IsDisconnected());
  // Without document nothing is built.
  EXPECT_EQ(g->Connect(), S_OK);
  EXPECT_TRUE(g->IsDisconnected());
  IEnumFilters* filters = nullptr;
  ASSERT_EQ(g->GetFilterGraphManager()->EnumFilters(&filters), S_OK);
  IBaseFilter* filter = nullptr;
  EXPECT_NE(filters->Next(1, &filter, nullptr), S_OK);
  filters->Release();
  EXPECT_TRUE(g->IsRealTime());
  other->Release();
}

TEST_F(GraphTest, OfflineRenderOffRestoresTheDefaultFormat) {
  ASSERT_TRUE(doc->SetSampleRate(48000, TRUE));
  COfflineRender* offline = graph->GetOfflineRender();
  WAVEFORMATEX mono = kvtest::WaveFormat(WAVE_FORMAT_PCM, 1, 96000, 16);
  ASSERT_EQ(offline->SetOfflineFormat(&mono, 3), S_OK);
  ASSERT_EQ(offline->EnableOfflineBus(0, TRUE, FALSE), S_OK);
  EXPECT_FALSE(graph->IsRealTime());
  EXPECT_EQ(graph->GetOfflineChannels(), 1);
  EXPECT_FALSE(graph->IsRenderPerVirtualBus());
  EXPECT_EQ(graph->SetOfflineRender(FALSE), S_OK);
  EXPECT_EQ(graph->GetOfflineChannels(), 2);
  EXPECT_EQ(graph->GetOfflineSampleRate(), 44100);
  EXPECT_EQ(graph->GetOfflineMode(), 1);
  EXPECT_TRUE(graph->IsRenderPerVirtualBus());
}

TEST_F(GraphTest, DocumentChangesInvalidateTheConnectedGraph) {
  Track(1, 0);
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_EQ(graph->GetBuildState(), GraphConnected);
  EXPECT_TRUE(HasFilter(u"TrackSource"));
  doc->GetTrack(1, FALSE)->SetOutputChannel(1);
  EXPECT_EQ(graph->GetBuildState(), GraphInvalid);
  EXPECT_FALSE(HasFilter(u"TrackSource"));
  // The next connect builds the new routing.
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_NE(graph->GetMainMixer(1), nullptr);
  EXPECT_NE(graph->GetMainMixer(1)->FindInputPin(1), nullptr);
}

TEST_F(GraphTest, PreviewStreamsCountTheReservedOne) {
  long id = 0;
  EXPECT_EQ(graph->AddPreviewStream(4, &id), E_INVALIDARG);
  EXPECT_EQ(graph->AddPreviewStream(0, nullptr), E_INVALIDARG);
  ASSERT_EQ(graph->AddPreviewStream(0, &id), S_OK);
  long count = 0;
  EXPECT_EQ(graph->GetStreamCount(0, &count), S_OK);
  EXPECT_EQ(count, 2);
  CString name;
  EXPECT_EQ(graph->GetStreamName(id, name), S_FALSE);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(graph->GetStreamName(99, name), E_INVALIDARG);
  EXPECT_EQ(graph->SetStreamFile(id, std::string(260, 'a').c_str()), E_INVALIDARG);
  EXPECT_EQ(graph->RemoveStream(id), S_OK);
  EXPECT_EQ(graph->GetStreamCount(0, &count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(graph->GetReservedPreviewStream(), 0);
}

TEST_F(GraphTest, PreviewWhileRecordingIsRefusedButCounted) {
  ASSERT_EQ(graph->GetRecorder()->Start(), S_OK);
  EXPECT_EQ(graph->BeginPreview(), E_ACCESSDENIED);
  EXPECT_EQ(graph->GetPreviewNesting(), 1);
  EXPECT_EQ(graph->EndPreview(), S_OK);
  EXPECT_EQ(graph->GetPreviewNesting(), 0);
}

TEST_F(GraphTest, NestedPreviewsStopAtTheLastEnd) {
  long id = 0;
  ASSERT_EQ(graph->AddPreviewStream(0, &id), S_OK);
  ASSERT_EQ(graph->BeginPreview(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.state, 2);
  ASSERT_EQ(graph->BeginPreview(), S_OK);
  EXPECT_EQ(graph->EndPreview(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.state, 2);
  EXPECT_TRUE(graph->IsPreviewOpen());
  EXPECT_EQ(graph->EndPreview(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 0);
  EXPECT_EQ(devices.state, 0);
  EXPECT_FALSE(graph->IsPreviewOpen());
}

TEST_F(GraphTest, PreviewLeavesStreamingThatRanBefore) {
  Track(1, 0);
  ASSERT_EQ(graph->PreRollGraph(0, TRUE), S_OK);
  ASSERT_EQ(graph->StartGraph(), S_OK);
  const int stops = devices.stops;
  ASSERT_EQ(graph->BeginPreview(), S_OK);
  ASSERT_EQ(graph->EndPreview(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.stops, stops);
}

TEST_F(GraphTest, StarvationCountsOnTheDocument) {
  const unsigned before = doc->GetStarved();
  graph->SetStarved(TRUE);
  EXPECT_EQ(doc->GetStarved(), before + 1);
  EXPECT_TRUE(graph->IsStarved());
  graph->SetStarved(FALSE);
  EXPECT_FALSE(graph->IsStarved());
  // A starvation the document counted raises the graph's flag.
  doc->SetStarved(TRUE);
  EXPECT_TRUE(graph->IsStarved());
  // A dropout the play went on through moves the count the dropout check reads, and starves
  // nothing.
  doc->SetStarved(FALSE);
  graph->SetStarved(FALSE);
  const unsigned seen = doc->GetStarved();
  graph->CountDropout();
  EXPECT_EQ(doc->GetStarved(), seen + 1);
  EXPECT_FALSE(doc->IsStarved());
  EXPECT_FALSE(graph->IsStarved());
}

TEST_F(GraphTest, ActivationMakesTheGraphCurrent) {
  Track(1, 0);
  InsertChain(1).AddEffect(graph, false);
  EXPECT_TRUE(graph->IsInactive());
  ASSERT_EQ(graph->Activate(TRUE, TRUE), S_OK);
  EXPECT_EQ(CAudFilterGraph::GetCurrent(), graph);
  EXPECT_FALSE(graph->IsInactive());
  EXPECT_EQ(devices.passGraph, static_cast<IAudPassGraph*>(graph));
  EXPECT_EQ(graph->GetBuildState(), GraphConnected);
  EXPECT_EQ(graph->GetRunState(), 0);
  // A rebuild of the current graph runs it for live playback and starts the prepared devices.
  ASSERT_EQ(graph->Invalidate(), S_OK);
  EXPECT_EQ(CAudFilterGraph::GetCurrent(), graph);
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.state, 2);
  EXPECT_EQ(InsertChain(1).input->GetActiveOutput(), 1);
  // Running for live input only, the transport does not play.
  EXPECT_TRUE(graph->IsStopped());
  ASSERT_EQ(graph->Activate(FALSE, FALSE), S_OK);
  EXPECT_EQ(CAudFilterGraph::GetCurrent(), nullptr);
  EXPECT_EQ(devices.passGraph, nullptr);
  EXPECT_EQ(graph->GetRunState(), 0);
}

TEST_F(GraphTest, RoutedVirtualBusNeedsAHardwareOutput) {
  int bus = -2;
  EXPECT_EQ(graph->FindRoutedVirtualBus(nullptr, &bus), E_POINTER);
  ASSERT_EQ(doc->SetVirtualBusHardwareDestHr(1, -1), S_OK);
  Track(1, 1);
  EXPECT_EQ(graph->FindRoutedVirtualBus(doc, &bus), S_FALSE);
  Track(2, 3);
  Track(3, 2);
  EXPECT_EQ(graph->FindRoutedVirtualBus(doc, &bus), S_OK);
  EXPECT_EQ(bus, 3);
  EXPECT_EQ(graph->GetUsedVirtualBus(&bus), S_OK);
  graph->SetOfflineRender(TRUE);
  EXPECT_EQ(graph->FindRoutedVirtualBus(doc, &bus), E_ACCESSDENIED);
}

// ---- building ----

TEST_F(GraphTest, ArchivedAndUnroutedTracksGetNothing) {
  Track(1, 0)->SetArchive(TRUE);
  Track(2, 0);
  doc->GetTrack(2, FALSE)->SetOutputChannel(-1);
  Track(3, 0);
  ASSERT_EQ(graph->Connect(), S_OK);
  for (int k : {1, 2}) {
    EXPECT_EQ(graph->GetTrackStream(k), nullptr) << k;
    EXPECT_EQ(graph->GetMainMixer(0)->FindInputPin(k), nullptr) << k;
    EXPECT_EQ(graph->GetRoutingMap().TrackFlags(k), 0) << k;
  }
  ASSERT_NE(graph->GetTrackStream(3), nullptr);
  EXPECT_TRUE(graph->GetTrackStream(3)->IsConnected());
  EXPECT_EQ(graph->GetSubmixSend(3), nullptr);
}

TEST_F(GraphTest, EmptyTrackJoinsOnlyWithASoftSynth) {
  struct Case {
    bool effect;
    bool synth;
    BYTE flags;
  };
  const Case cases[] = {
      {false, false, 0},
      {true, false, 0},
      {true, true, RouteUsed | RouteHasEffects | RouteLive},
  };
  for (const Case& c : cases) {
    doc->GetTrack(5, TRUE)->SetOutputChannel(0);
    FakeChain& chain = InsertChain(5);
    if (c.effect) chain.AddEffect(graph, c.synth);
    RoutingMap map{};
    ASSERT_EQ(graph->BuildRoutingMap(&map, doc), S_OK);
    EXPECT_EQ(map.TrackFlags(5), c.flags) << c.effect << c.synth;
    EXPECT_EQ((map.VirtualBusFlags(0) & RouteUsed) != 0, c.synth);
    doc->DestroyTrack(5);
  }
}

TEST_F(GraphTest, RoutingMapRefusesNumbersItCannotHold) {
  RoutingMap map{};
  ClearRoutingMap(&map);
  *map.Track(-1) = RouteUsed;
  EXPECT_EQ(map.TrackFlags(128), 0);
  EXPECT_EQ(map.TrackFlags(-1), RouteUsed);
  EXPECT_EQ(map.Track(2048), nullptr);
  EXPECT_EQ(map.Aux(16), nullptr);
  EXPECT_EQ(map.HardwareBus(-2), nullptr);
  Track(2048, 0);
  EXPECT_EQ(graph->BuildRoutingMap(&map, doc), E_INVALIDARG);
  EXPECT_EQ(graph->Connect(), E_INVALIDARG);
  EXPECT_TRUE(graph->IsStarved());
}

TEST_F(GraphTest, HardwareBusMixersGetEveryVirtualBus) {
  ASSERT_EQ(doc->SetVirtualBusHardwareDestHr(2, 1), S_OK);
  ASSERT_EQ(doc->SetVirtualBusHardwareDestHr(3, -1), S_OK);
  Track(1, 2);
  Track(2, 3);
  ASSERT_EQ(graph->Connect(), S_OK);
  for (int h : {1, -1}) {
    CMainBusMixer* bus = graph->GetHardwareBusMixer(h);
    ASSERT_NE(bus, nullptr) << h;
    EXPECT_EQ(bus->Inputs().size(), 4u) << h;
    for (int u = 0; u < 4; ++u) EXPECT_NE(bus->FindInputPin(u), nullptr) << u;
    EXPECT_TRUE(bus->OutputPin()->IsConnected()) << h;
  }
  // Only the routed ones are connected.
  EXPECT_TRUE(graph->GetHardwareBusMixer(1)->FindInputPin(2)->IsConnected());
  EXPECT_FALSE(graph->GetHardwareBusMixer(1)->FindInputPin(3)->IsConnected());
  EXPECT_TRUE(graph->GetHardwareBusMixer(-1)->FindInputPin(3)->IsConnected());
  EXPECT_EQ(graph->GetHardwareBusMixer(0), nullptr);
}

TEST_F(GraphTest, EmptyDocumentStillHasTheDefaultBusMixer) {
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_NE(graph->GetHardwareBusMixer(-1), nullptr);
  EXPECT_EQ(graph->GetHardwareBusMixerAt(1), nullptr);
  EXPECT_EQ(graph->GetMainMixerAt(0), nullptr);
}

TEST_F(GraphTest, WithoutOutputsTracksPlayToTheDefaultBusMixer) {
  devices.outputs = 0;
  ASSERT_EQ(CDXDeviceSet::Get().CreateOutputs(0), S_OK);
  ASSERT_EQ(doc->SetVirtualBusHardwareDestHr(0, -1), S_OK);
  for (const bool effect : {false, true}) {
    Track(1, 0);
    if (effect) InsertChain(1).AddEffect(graph, false);
    ASSERT_EQ(graph->Connect(), S_OK) << effect;
    EXPECT_EQ(graph->GetBuildState(), GraphConnected) << effect;
    EXPECT_EQ(graph->GetHardwareBusMixer(0), nullptr) << effect;
    ASSERT_NE(graph->GetHardwareBusMixer(-1), nullptr) << effect;
    EXPECT_TRUE(graph->GetHardwareBusMixer(-1)->FindInputPin(0)->IsConnected()) << effect;
    EXPECT_TRUE(graph->GetHardwareBusMixer(-1)->OutputPin()->IsConnected()) << effect;
    EXPECT_EQ(HasFilter(u"XformInsert"), effect);
    doc->DestroyTrack(1);
  }
}

TEST_F(GraphTest, AuxReturnAloneBringsItsVirtualBus) {
  fx.loops[0]->output = 3;
  Track(1, 0)->SetUseAuxBus(0, TRUE);
  ASSERT_EQ(graph->Connect(), S_OK);
  const RoutingMap& map = graph->GetRoutingMap();
  EXPECT_EQ(map.AuxDest(0), 3);
  EXPECT_NE(map.VirtualBusFlags(3) & RouteUsed, 0);
  ASSERT_NE(graph->GetMainMixer(3), nullptr);
  EXPECT_TRUE(graph->GetMainMixer(3)->FindInputPin(-1)->IsConnected());
  ASSERT_NE(graph->GetHardwareBusMixer(doc->GetVirtualBusHardwareDest(3)), nullptr);
  EXPECT_TRUE(graph->GetHardwareBusMixer(doc->GetVirtualBusHardwareDest(3))->FindInputPin(3)->IsConnected());
  CSubmixSend* send = graph->GetSubmixSend(1);
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(send->FindOutputPin(0)->IsConnected());
  EXPECT_TRUE(graph->GetAuxMixer(0)->FindInputPin(1)->IsConnected());
  EXPECT_EQ(graph->GetAuxMixer(1), nullptr);
}

TEST_F(GraphTest, ScrubbingLeavesEffectChainsOut) {
  Track(1, 0);
  InsertChain(1).AddEffect(graph, false);
  devices.scrubbing = TRUE;
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_FALSE(HasFilter(u"MergeSwitchInsert"));
  EXPECT_FALSE(HasFilter(u"XformInsert"));
  devices.scrubbing = FALSE;
  ASSERT_EQ(graph->Invalidate(), S_OK);
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_TRUE(HasFilter(u"MergeSwitchInsert"));
  EXPECT_TRUE(HasFilter(u"XformInsert"));
  // The buffer-matching insert does not exist here: the chain goes on without it.
  EXPECT_FALSE(HasFilter(u"BufMatch"));
  EXPECT_TRUE(InsertChain(1).output->GetOutputPin(0)->IsConnected());
  EXPECT_TRUE(InsertChain(1).input->GetOutputPin(1)->IsConnected());
}

TEST_F(GraphTest, BufferMatchingInsertsFollowTheirChains) {
  BufMatchFactory factory;
  factory.graph = graph;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_BufMatch, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  Track(1, 0)->SetUseAuxBus(0, TRUE);
  InsertChain(1).AddEffect(graph, false);
  fx.loops[0]->output = 1;
  fx.loops[0]->chain.AddEffect(graph, false);
  ASSERT_EQ(graph->Connect(), S_OK);
  ASSERT_EQ(factory.made.size(), 2u);
  for (BufMatchFilter* insert : factory.made) {
    EXPECT_TRUE(insert->m_in.IsConnected());
    EXPECT_TRUE(insert->m_out.IsConnected());
  }
  IUnknown* trackInsert = graph->GetTrackInsert(1);
  ASSERT_NE(trackInsert, nullptr);
  trackInsert->Release();
  EXPECT_EQ(graph->GetTrackInsert(2), nullptr);
  // Only the aux bus's insert hears of the block; the track's own comes from its stream.
  graph->NotifyBusInserts(100);
  int told = 0;
  for (BufMatchFilter* insert : factory.made) {
    if (!insert->told.empty()) {
      EXPECT_EQ(insert->told, (std::vector<LONG>{800}));
      ++told;
    }
  }
  EXPECT_EQ(told, 1);
  devices.scrubbing = TRUE;
  graph->NotifyBusInserts(100);
  graph->Terminate();
  CoRevokeClassObject(cookie);
}

TEST_F(GraphTest, StereoOnlyPlugInMakesTheTrackStereo) {
  CAudEngineTrack* track = Track(1, 0);
  track->SetPlaybackInterleaveMode(0);
  InsertChain(1).AddEffect(graph, false, 2);
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_EQ(track->GetPlaybackInterleave(), 2);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(InsertChain(1).filters[0]->m_in.CurrentMediaType().Format());
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->nChannels, 2);
}

TEST_F(GraphTest, OfflineWithoutDestinationsBuildsNothing) {
  Track(1, 0);
  graph->SetOfflineRender(TRUE);
  EXPECT_EQ(graph->Connect(), S_FALSE);
  EXPECT_EQ(graph->GetBuildState(), GraphInvalid);
  EXPECT_EQ(graph->GetFileRenderer(0), nullptr);
}

TEST_F(GraphTest, OfflineBuildsRenderTheirDestinationsToFiles) {
  long id = 0;
  ASSERT_EQ(graph->AddPreviewStream(0, &id), S_OK);
  Track(1, 0);
  Track(2, 1);
  COfflineRender* offline = graph->GetOfflineRender();
  WAVEFORMATEX stereo = kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  ASSERT_EQ(offline->SetOfflineFormat(&stereo, 1), S_OK);
  ASSERT_EQ(offline->EnableOfflineBus(0, TRUE, TRUE), S_OK);
  ASSERT_EQ(graph->Connect(), S_OK);
  // Each virtual bus has its own mixer and renderer; only the one in the render set reaches its
  // file, and the offline part hands out the same renderer the graph built.
  ASSERT_NE(graph->GetVirtualMainBusMixer(0), nullptr);
  ASSERT_NE(graph->GetVirtualMainBusMixer(1), nullptr);
  for (int d : {0, 1}) {
    ASSERT_NE(FileRendererOf(graph, d), nullptr) << d;
    EXPECT_EQ(FileRendererOf(graph, d)->GetKey(), d);
    EXPECT_EQ(FileRendererOf(graph, d)->GetDocument(), doc);
  }
  CAudioFileRenderer* handed = nullptr;
  ASSERT_EQ(offline->GetFileRenderer(0, &handed), S_OK);
  EXPECT_EQ(handed, FileRendererOf(graph, 0));
  EXPECT_TRUE(FileRendererOf(graph, 0)->GetPin(0)->IsConnected());
  EXPECT_FALSE(FileRendererOf(graph, 1)->GetPin(0)->IsConnected());
  const auto* wave =
      reinterpret_cast<const WAVEFORMATEX*>(FileRendererOf(graph, 0)->GetPin(0)->CurrentMediaType().Format());
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->nSamplesPerSec, 48000u);
  EXPECT_EQ(FileRendererOf(graph, 0)->GetDestWaveFormat()->nSamplesPerSec, 48000u);
  EXPECT_TRUE(graph->GetTrackStream(1)->IsFloatOutput());
  EXPECT_FALSE(graph->GetTrackSource()->FindStream(static_cast<int>(id))->IsConnected());
  EXPECT_EQ(graph->GetHardwareBusMixer(0), nullptr);
  // Rendering the hardware buses instead: their mixers take the files.
  const int hardware = doc->GetVirtualBusHardwareDest(0);
  ASSERT_EQ(offline->EnableOfflineBus(0, FALSE, TRUE), S_OK);
  EXPECT_EQ(graph->GetVirtualMainBusMixer(0), nullptr);
  ASSERT_EQ(offline->EnableOfflineBus(hardware, TRUE, FALSE), S_OK);
  ASSERT_EQ(offline->SetOfflineFormat(&stereo, 1), S_OK);
  ASSERT_EQ(graph->Connect(), S_OK);
  CMainBusMixer* bus = graph->GetHardwareBusMixer(hardware);
  ASSERT_NE(bus, nullptr);
  IPin* peer = nullptr;
  ASSERT_EQ(bus->OutputPin()->ConnectedTo(&peer), S_OK);
  ASSERT_NE(FileRendererOf(graph, hardware), nullptr);
  EXPECT_EQ(peer, FileRendererOf(graph, hardware)->GetPin(0));
  peer->Release();
  graph->Terminate();
}

TEST_F(GraphTest, AnOfflineBlockReachesTheFile) {
  Track(1, 0);
  COfflineRender* offline = graph->GetOfflineRender();
  WAVEFORMATEX stereo = kvtest::WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
  ASSERT_EQ(offline->SetOfflineFormat(&stereo, FALSE), S_OK);
  ASSERT_EQ(offline->EnableOfflineBus(0, TRUE, TRUE), S_OK);
  ASSERT_EQ(graph->PreRollGraph(0, TRUE), S_OK);
  EXPECT_EQ(graph->StartGraph(), S_OK);
  EXPECT_EQ(devices.starts, 0);
  ASSERT_EQ(graph->GetTrackSource()->Pump(TRUE, 256), S_OK);
  CAudioFileRenderer* renderer = FileRendererOf(graph, 0);
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(renderer->IsStreaming());
  ASSERT_EQ(graph->StopGraph(), S_OK);
  char* name = nullptr;
  ASSERT_EQ(renderer->GetFileName(0, &name), S_OK);
  const std::vector<std::int16_t> samples = WaveShorts(name);
  CoTaskMemFree(name);
  // The mixed block itself, not silence; its gains are the unbound parameters' of this test.
  ASSERT_EQ(samples.size(), 512u);
  EXPECT_EQ(samples[0], samples[1]);
  graph->Terminate();
}

TEST_F(GraphTest, PlainTracksStreamSixteenBits) {
  Track(1, 0);
  Track(2, 0, &fades);
  CAudEngineTrack* armed = Track(3, 0);
  armed->SetArm(TRUE);
  ASSERT_EQ(graph->Connect(), S_OK);
  EXPECT_FALSE(graph->GetTrackStream(1)->IsFloatOutput());
  EXPECT_FALSE(graph->GetMainMixer(0)->FindInputPin(1)->IsFloatInput());
  EXPECT_TRUE(graph->GetTrackStream(2)->IsFloatOutput());
  EXPECT_TRUE(graph->GetMainMixer(0)->FindInputPin(2)->IsFloatInput());
  EXPECT_TRUE(graph->GetTrackStream(3)->IsFloatOutput());
  // Deeper documents and offline rendering stream floats for every track.
  EXPECT_TRUE(graph->TrackNeedsFloat(doc->GetTrack(1, FALSE)) == FALSE);
  graph->SetOfflineRender(TRUE);
  EXPECT_TRUE(graph->TrackNeedsFloat(doc->GetTrack(1, FALSE)));
  graph->SetOfflineRender(FALSE);
  ASSERT_TRUE(doc->SetBitDepth(24, TRUE));
  EXPECT_TRUE(graph->TrackNeedsFloat(doc->GetTrack(1, FALSE)));
}

// ---- run control ----

TEST_F(GraphTest, StartNeedsAPreRoll) {
  Track(1, 0);
  EXPECT_EQ(graph->StartGraph(), E_FAIL);
  ASSERT_EQ(graph->PreRollGraph(100, TRUE), S_OK);
  EXPECT_TRUE(graph->IsPreRolled());
  EXPECT_EQ(graph->GetRunState(), 2);
  EXPECT_EQ(devices.state, 1);
  EXPECT_EQ(graph->StartGraph(), S_OK);
  EXPECT_EQ(devices.state, 2);
  EXPECT_EQ(graph->StopNow(), S_OK);
  EXPECT_EQ(graph->GetRunState(), 0);
  EXPECT_FALSE(graph->IsPreRolled());
  EXPECT_EQ(graph->StartGraph(), E_FAIL);
}

TEST_F(GraphTest, RecordStartBeforePreRollHappensDuringIt) {
  Track(1, 0);
  EXPECT_EQ(graph->StartRecording(), S_OK);
  EXPECT_TRUE(graph->IsRecordPending());
  EXPECT_FALSE(graph->IsRecorderRecording());
  ASSERT_EQ(graph->PreRollGraph(0, FALSE), S_OK);
  EXPECT_FALSE(graph->IsRecordPending());
  EXPECT_TRUE(graph->IsRecorderRecording());
  EXPECT_EQ(graph->StopRecording(), S_OK);
  EXPECT_FALSE(graph->IsRecorderRecording());
}

TEST_F(GraphTest, SeekWhileRunningLeavesTheReadingAlone) {
  // The clip lies beyond the first cache fills, so only a seek moves the reading past it.
  CAudTrackImp* reading = Track(1, 0, nullptr, 400000)->GetImp();
  Track(2, 1)->SetUseAuxBus(0, TRUE);
  ASSERT_EQ(graph->PreRollGraph(0, TRUE), S_OK);
  CTrackSource* source = graph->GetTrackSource();
  ASSERT_EQ(reading->GetReadIndex(), 0);
  ASSERT_EQ(graph->SetGraphPosition(44100), S_OK);
  EXPECT_EQ(graph->GetStartPosition(), 44100);
  EXPECT_EQ(devices.position, 44100);
  EXPECT_EQ(source->GetStreamPosition(), 44100);
  ASSERT_EQ(graph->SetGraphPosition(500000), S_OK);
  EXPECT_EQ(reading->GetReadIndex(), 0);
  EXPECT_EQ(graph->GetRunState(), 2);
  ASSERT_EQ(graph->SetGraphPosition(44100), S_OK);
  EXPECT_EQ(graph->GetRecorder()->GetPosition(), 44100);
  for (int v : {0, 1}) EXPECT_EQ(graph->GetMainMixer(v)->GetStreamTime(), 10000000) << v;
  EXPECT_EQ(graph->GetHardwareBusMixer(0)->GetStreamTime(), 10000000);
  EXPECT_EQ(graph->GetAuxMixer(0)->GetStreamTime(), 10000000);
  // Paused, the reading moves too.
  ASSERT_EQ(graph->StopGraph(), S_OK);
  ASSERT_EQ(graph->PauseGraph(0), S_OK);
  ASSERT_EQ(graph->SetGraphPosition(500000), S_OK);
  EXPECT_EQ(reading->GetReadIndex(), 1);
}

TEST_F(GraphTest, FlushBypassesChainsOfTracksWithoutLiveSource) {
  Track(1, 0);
  InsertChain(1).AddEffect(graph, false);
  doc->GetTrack(2, TRUE)->SetOutputChannel(0);
  InsertChain(2).AddEffect(graph, true);
  ASSERT_EQ(graph->Connect(), S_OK);
  ASSERT_EQ(graph->SetMergeSwitches(FALSE), S_OK);
  EXPECT_EQ(InsertChain(1).input->GetActiveOutput(), 0);
  EXPECT_EQ(InsertChain(2).input->GetActiveOutput(), 0);
  ASSERT_EQ(graph->SetMergeSwitches(TRUE), S_OK);
  EXPECT_EQ(InsertChain(1).input->GetActiveOutput(), 1);
  EXPECT_EQ(InsertChain(2).input->GetActiveOutput(), 0);
}

TEST_F(GraphTest, ThePreviewStreamCannotBeSwitchedOff) {
  long id = 0;
  ASSERT_EQ(graph->AddPreviewStream(0, &id), S_OK);
  ASSERT_EQ(graph->Connect(), S_OK);
  const long reserved = graph->GetReservedPreviewStream();
  CBaseSourceStream* stream = graph->GetTrackSource()->FindStream(static_cast<int>(reserved));
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->IsEnabled());
  EXPECT_EQ(graph->SetStreamEnabled(reserved, FALSE, FALSE), S_OK);
  EXPECT_TRUE(stream->IsEnabled());
  // Another stream switches, and without data it stays off.
  EXPECT_EQ(graph->SetStreamEnabled(id, TRUE, TRUE), S_OK);
  EXPECT_FALSE(graph->GetTrackSource()->FindStream(static_cast<int>(id))->IsEnabled());
  EXPECT_EQ(graph->SetStreamEnabled(id, TRUE, FALSE), S_OK);
  EXPECT_TRUE(graph->GetTrackSource()->FindStream(static_cast<int>(id))->IsEnabled());
  EXPECT_TRUE(graph->GetMainMixer(0)->FindPreviewInput(static_cast<int>(id))->IsEnabled());
  EXPECT_EQ(graph->SetStreamEnabled(77, TRUE, FALSE), E_INVALIDARG);
}

}  // namespace
}  // namespace graphtest
