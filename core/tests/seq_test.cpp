// The sequence: creation with and without an audio engine, New and Clone, settings copies and
// swaps, soft synths, the refusal to destroy a playing sequence; and clip fades with the
// automatic crossfade of overlapping audio clips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/markermap.h"
#include "core/tempomap.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/stream_fixture.h"
#include "core/seqhost.h"
#include "core/transport_services.h"
#include "testing/softsynth_fake.h"

namespace {

using kvtest::kTick;

// A transport that runs with a chosen active sequence, and a chosen number of hardware ports.
class FakeTransport final : public kv::midi::ITransportServices, public kv::midi::ITransportControl {
 public:
  FakeTransport() {
    kv::midi::SetTransportServices(this);
    kv::midi::SetTransportControl(this);
  }
  ~FakeTransport() override {
    kv::midi::SetTransportServices(nullptr);
    kv::midi::SetTransportControl(nullptr);
  }
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  void SetActiveSeq(CSeq* seq, int) override { active = seq; }
  int GetMidiOutDeviceCount() override { return hardwarePorts; }

  bool running = false;
  CSeq* active = nullptr;
  int hardwarePorts = 2;
};

using FakeSynth = kvtest::SoftSynthFake;

TEST(SeqTest, ANewSequenceHasItsDefaults) {
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  EXPECT_STREQ(seq->m_title.GetString(), "untitled");
  EXPECT_EQ(seq->m_nTimebase, 960);
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 960);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);
  EXPECT_EQ(seq->m_tracks.GetCount(), 0);
  EXPECT_STREQ(seq->m_fileVersion.GetString(), "not available");
  for (int number : seq->m_fileVersionNumbers) EXPECT_EQ(number, -1);
  EXPECT_TRUE(seq->GetStart().IsZero());
  EXPECT_EQ(seq->GetLength().GetTIME(), 0x7FFFFFFF);
  EXPECT_NE(seq->GetMarkerMap(), nullptr);
  EXPECT_NE(seq->GetPitchMarkers(), nullptr);
  EXPECT_NE(seq->GetMidiAutomationHost(), nullptr);
  EXPECT_NE(seq->GetMidiFxContext(), nullptr);
  // Without an audio engine the sequence has no audio.
  EXPECT_EQ(seq->m_pAudDoc, nullptr);
  EXPECT_EQ(seq->m_pAudBridge, nullptr);
  EXPECT_EQ(seq->SetStart(CXTime(seq->GetTimeServer(), TIME{5})), E_FAIL);
  EXPECT_EQ(seq->SetTimeConverter(seq->GetTimeServer()), S_FALSE);
  EXPECT_EQ(seq->SetTimeConverter(nullptr), E_INVALIDARG);
  EXPECT_EQ(CSeq::Destroy(seq), 1);
}

TEST(SeqTest, ACreatedSequenceBecomesActiveWhileTheTransportIsStopped) {
  FakeTransport transport;
  CSeq* first = CSeq::Create(nullptr);
  EXPECT_EQ(transport.active, first);
  CSeq* working = first->New();
  EXPECT_EQ(transport.active, first);
  transport.running = true;
  CSeq* second = CSeq::Create(nullptr);
  EXPECT_EQ(transport.active, first);
  transport.running = false;
  CSeq::Destroy(working);
  CSeq::Destroy(second);
  CSeq::Destroy(first);
}

TEST(SeqTest, NewSharesTheTimeServerAndCloneDoesNot) {
  CSeq* seq = CSeq::Create(nullptr);
  CTrack* track = CTrack::Create(seq, 3, 0);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  CEvent note(CEvent::kNote);
  note.SetXTime(TIME{480});
  ASSERT_TRUE(stream->InsertEventAt(0, &note));

  CSeq* working = seq->New();
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->GetTimeServer(), seq->GetTimeServer());
  EXPECT_EQ(working->GetMidiAutomationHost(), seq->GetMidiAutomationHost());
  EXPECT_EQ(working->m_tracks.GetCount(), 0);

  CSeq* clone = seq->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->GetTimeServer(), seq->GetTimeServer());
  EXPECT_EQ(clone->GetMidiAutomationHost(), seq->GetMidiAutomationHost());
  CTrack* copied = clone->GetTrack(3);
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->GetStreams()->GetCount(), 1);
  CStream* copiedStream = copied->GetStreams()->GetItem(0);
  EXPECT_EQ(copiedStream->GetEventCount(), 1);
  EXPECT_NE(copiedStream->GetImp(), stream->GetImp());

  // A tempo change through the clone leaves the source alone; through New it does not.
  const int tempo = seq->GetTempoMap()->GetEntry(0).tempo;
  clone->GetTempoMap()->SetSize(1);
  const_cast<TempoEntry&>(clone->GetTempoMap()->GetEntry(0)).tempo = tempo * 2;
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, tempo);
  EXPECT_EQ(working->GetTempoMap(), seq->GetTempoMap());

  CSeq::Destroy(clone);
  CSeq::Destroy(working);
  EXPECT_EQ(seq->GetTrack(3), track);
  CSeq::Destroy(seq);
}

TEST(SeqTest, CopySettingsLeavesSubtitleChannelTableAndPunchAlone) {
  CSeq* source = CSeq::Create(nullptr);
  CSeq* target = CSeq::Create(nullptr);
  source->m_title = "Lied";
  source->m_subtitle = "von der Quelle";
  source->m_author = "Autor";
  source->m_nClock = CSeq::kClockSmpte;
  source->m_chan2Track.m_bEnabled = 1;
  source->m_punchIn = 100;
  CSeqInputProps input;
  input.m_dwReceiveMask = 3;
  source->SetInputProps(input);
  target->m_subtitle = "bleibt";
  target->m_punchIn = 7;

  source->CopySettingsTo(target);
  EXPECT_STREQ(target->m_title.GetString(), "Lied");
  EXPECT_STREQ(target->m_author.GetString(), "Autor");
  EXPECT_EQ(target->m_nClock, CSeq::kClockSmpte);
  EXPECT_EQ(target->GetInputProps().m_dwReceiveMask, 3u);
  EXPECT_STREQ(target->m_subtitle.GetString(), "bleibt");
  EXPECT_EQ(target->m_chan2Track.m_bEnabled, 0);
  EXPECT_EQ(target->m_punchIn, 7);
  CSeq::Destroy(target);
  CSeq::Destroy(source);
}

TEST(SeqTest, SwapSettingsTwiceRestoresEverySetting) {
  CSeq* a = CSeq::Create(nullptr);
  CSeq* b = CSeq::Create(nullptr);
  a->m_title = "A";
  a->m_keywords = "ka";
  a->m_nClock = CSeq::kClockMidiSync;
  a->m_bOptionFlag = 1;
  a->m_metronome.m_nCountIn = 2;
  CSeqShuttleProps loop;
  loop.m_bStopAtEnd = 1;
  loop.m_bEndlessLoop = 1;
  loop.m_llLoopEnd = 960 * kTick;
  a->SetShuttleProps(loop);
  CSeqOutputProps output;
  output.m_nSyncPort = 5;
  a->SetOutputProps(output);
  a->SetNowTime(CXTime(a->GetTimeServer(), TIME{960}));
  b->m_title = "B";
  b->m_nTimebase = 480;
  b->SetNowTime(CXTime(b->GetTimeServer(), TIME{1920}));

  auto snapshot = [](CSeq* s) {
    return std::string(s->m_title.GetString()) + "|" + s->m_keywords.GetString() + "|" + std::to_string(s->m_nClock) +
           "|" + std::to_string(s->m_nTimebase) + "|" + std::to_string(s->m_bOptionFlag) + "|" +
           std::to_string(s->m_metronome.m_nCountIn) + "|" + std::to_string(s->GetShuttleProps().IsLoopOn()) + "|" +
           std::to_string(s->GetShuttleProps().m_llLoopEnd) + "|" + std::to_string(s->GetOutputProps().m_nSyncPort) +
           "|" + std::to_string(s->GetNowTime().GetTIME());
  };
  const std::string beforeA = snapshot(a);
  const std::string beforeB = snapshot(b);
  a->SwapSettings(b);
  EXPECT_EQ(snapshot(a), beforeB);
  EXPECT_EQ(snapshot(b), beforeA);
  a->SwapSettings(b);
  EXPECT_EQ(snapshot(a), beforeA);
  EXPECT_EQ(snapshot(b), beforeB);
  CSeq::Destroy(b);
  CSeq::Destroy(a);
}

TEST(SeqTest, DestroyIsRefusedWhileTheSequencePlays) {
  FakeTransport transport;
  CSeq* seq = CSeq::Create(nullptr);
  CTrack::Create(seq, 0, 0);
  transport.active = seq;
  transport.running = true;
  EXPECT_EQ(CSeq::Destroy(seq), 0);
  EXPECT_NE(seq->GetTrack(0), nullptr);
  transport.running = false;
  EXPECT_EQ(CSeq::Destroy(seq), 1);
}

TEST(SeqTest, SoftSynthsSwitchTheClockAndRenumberTheTracksBehindThem) {
  FakeTransport transport;  // two hardware ports: synths on ports 2, 3 and 4
  CSeq* seq = CSeq::Create(nullptr);
  FakeSynth synths[3];
  const GUID clsid{0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (auto& synth : synths) seq->OnSoftSynthCreated("Synth", &synth, clsid);
  EXPECT_EQ(seq->GetSoftSynthOutputs().GetCount(), 3);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockAudio);
  EXPECT_EQ(synths[0].context, seq->GetMidiFxContext());

  const int ports[] = {0, 1, 2, 3, 4};
  for (int i = 0; i < 5; ++i) CTrack::Create(seq, i, ports[i]);
  seq->OnSoftSynthDestroyed(&synths[1]);
  EXPECT_EQ(synths[1].context, nullptr);
  ASSERT_EQ(seq->GetSoftSynthOutputs().GetCount(), 2);
  EXPECT_EQ(seq->GetSoftSynthOutputs().GetItem(1)->GetSynth(), &synths[2]);
  const int expected[] = {0, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(seq->GetTrack(i)->GetPort(), expected[i]) << i;

  // Another clock source stays.
  seq->m_nClock = CSeq::kClockSmpte;
  FakeSynth more;
  seq->OnSoftSynthCreated("More", &more, clsid);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockSmpte);
  CSeq::Destroy(seq);
}

TEST(SeqTest, MidiEffectInserts) {
  CSeq* seq = CSeq::Create(nullptr);
  EXPECT_FALSE(seq->RekeyMidiFxInsert(4, 5));
  EXPECT_FALSE(seq->GetMidiFxInsert(5, nullptr, nullptr, FALSE));
  IFxInsert* insert = nullptr;
  ASSERT_TRUE(seq->GetMidiFxInsert(4, &insert, nullptr, TRUE));
  ASSERT_NE(insert, nullptr);
  insert->Release();
  IFxChain* chain = nullptr;
  EXPECT_FALSE(seq->GetMidiFxInsert(4, nullptr, &chain, FALSE));  // no chain yet
  insert = nullptr;
  EXPECT_FALSE(seq->GetMidiFxInsert(4, &insert, &chain, FALSE));
  EXPECT_EQ(insert, nullptr) << "a refusal hands out no reference to release";
  ASSERT_TRUE(seq->GetMidiFxInsert(6, nullptr, nullptr, TRUE));
  EXPECT_FALSE(seq->RekeyMidiFxInsert(4, 6));  // taken: the insert stays under 4
  EXPECT_TRUE(seq->GetMidiFxInsert(4, nullptr, nullptr, FALSE));
  EXPECT_TRUE(seq->RemoveMidiFxInsert(4));
  EXPECT_FALSE(seq->RemoveMidiFxInsert(4));
  CSeq::Destroy(seq);
}

TEST(SeqTest, LoadProblemsKeepOnlyWarnings) {
  CSeq* seq = CSeq::Create(nullptr);
  struct Case {
    int code;
    int result;
  } cases[] = {{21, 21}, {4, 4}, {11, 11}, {12, 21}, {15, 21}};
  for (const Case& c : cases) EXPECT_EQ(seq->ReportLoadProblem(c.code), c.result) << c.code;
  EXPECT_EQ(seq->m_loadProblems.GetCount(), 2);
  CSeq::Destroy(seq);
}

// ---- with an audio engine ----

class FakeBridge final : public CSeqAudBridge {
 public:
  explicit FakeBridge(std::vector<std::string>* log) : m_log(log) {}
  int AddAudioEvent(CStream*, CEvent*) override { return 1; }
  void RemoveAudioEvent(CStream*, CEvent*) override {}
  void RemoveStreamAudioEvents(CStream*) override {}
  void AddStreamAudioEvents(CStream*, const CXTime&) override {}
  void SortAudTrack(CStream*) override {}
  void RebuildAllAudTracks() override {}
  void EnsureAudTrack(CTrack* track) override { m_log->push_back("ensure " + std::to_string(track->GetId())); }
  void DestroyTrack(CTrack* track) override { m_log->push_back("destroy " + std::to_string(track->GetId())); }
  void RenumberTrack(int from, int to) override {
    m_log->push_back("renumber " + std::to_string(from) + " " + std::to_string(to));
  }

 private:
  std::vector<std::string>* m_log;
};

class FakeEngine final : public kv::audio::IAudDocumentServices {
 public:
  FakeEngine() {
    kv::audio::SetAudDocumentServices(this);
    CSeqAudBridge::SetFactory(&MakeBridge);
    s_log = &log;
  }
  ~FakeEngine() override {
    kv::audio::SetAudDocumentServices(nullptr);
    CSeqAudBridge::SetFactory(nullptr);
    s_log = nullptr;
  }
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    *out = failGraph ? nullptr : &graph;
    return failGraph ? E_FAIL : S_OK;
  }
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc* automation, LONG rate, int) override {
    log.push_back(std::string("document ") + (automation != nullptr ? "shared" : "own") + " " + std::to_string(rate));
    return new kvtest::FakeAudDocument();
  }
  void SetGraphDocument(IAudFilterGraph*, CAudDocument*) override { log.push_back("graph"); }
  CAudDocument* CreateCopy(const CAudDocument*) override { return new kvtest::FakeAudDocument(); }
  LONG GetSampleRate(const CAudDocument*) override { return 48000; }
  int GetBitDepth(const CAudDocument*) override { return 24; }
  void SetTimeConverter(CAudDocument*, ITimeConvert*) override {}
  void SetPitchMarkers(CAudDocument*, IPitchMarkers*) override {}
  HRESULT AdviseSoftSynth(CAudDocument*, kv::audio::ISoftSynthAdvise*, int advise) override {
    log.push_back(advise ? "advise" : "unadvise");
    return S_OK;
  }
  void CopyPropsTo(const CAudDocument*, CAudDocument*) override { log.push_back("copy props"); }
  void SwapPropsWith(CAudDocument*, CAudDocument*) override { log.push_back("swap props"); }
  CAudTrack* GetTrack(CAudDocument*, int, int) override { return nullptr; }
  void SortTrack(CAudTrack*) override {}

  static CSeqAudBridge* MakeBridge(CSeq*) { return failBridge ? nullptr : new FakeBridge(s_log); }

  std::vector<std::string> log;
  kvtest::CountingGraph graph;
  bool failGraph = false;
  static inline bool failBridge = false;
  static inline std::vector<std::string>* s_log = nullptr;
};

TEST(SeqEngineTest, CreateMakesTheDocumentAndBridgeAndTracksFollowThem) {
  FakeEngine engine;
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  ASSERT_NE(seq->m_pAudDoc, nullptr);
  ASSERT_NE(seq->m_pAudBridge, nullptr);
  EXPECT_EQ(seq->GetMidiAutomationHost()->GetAutomationDocument(),
            seq->m_pAudDoc->GetAutomationDocument().Get());

  CSeq* working = seq->New();
  ASSERT_NE(working, nullptr);
  CTrack* track = CTrack::Create(seq, 1, -1);
  ASSERT_EQ(track->SetId(4), S_OK);
  CTrack::Destroy(track);
  working->SwapSettings(seq);
  CSeq::Destroy(working);
  CSeq::Destroy(seq);
  const std::vector<std::string> expected = {
      "document own -1", "graph", "advise",                         // the first sequence
      "document shared 48000", "advise",                            // New: on the source's graph
      "ensure 1", "renumber 1 4", "destroy 4",                      // the track
      "copy props", "swap props",  // the swap: only the other sequence's copy has a document
      "unadvise", "unadvise"};
  EXPECT_EQ(engine.log, expected);
}

TEST(SeqEngineTest, CreationFailsWithoutGraphOrBridgeAndLeavesNothing) {
  FakeEngine engine;
  engine.failGraph = true;
  EXPECT_EQ(CSeq::Create(nullptr), nullptr);
  engine.failGraph = false;
  FakeEngine::failBridge = true;
  EXPECT_EQ(CSeq::Create(nullptr), nullptr);
  FakeEngine::failBridge = false;
  const std::vector<std::string> expected = {"document own -1", "graph"};
  EXPECT_EQ(engine.log, expected);  // the document of the second attempt was deleted, never advised
}

// ---- clip fades ----

class FadeTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    audioTrack = CTrack::Create(seq, 1, -1);
    ASSERT_NE(audioTrack, nullptr);
  }
  // An audio clip from `start` seconds lasting `length` seconds.
  CStream* AudioClipAt(double start, double length) {
    CStream* stream = NewStream(audioTrack);
    kvtest::AudioClip clip(static_cast<LONG>(length * 44100));
    CEvent audio(clip);
    EXPECT_TRUE(stream->InsertEventAt(0, &audio));
    stream->SetLength(Seconds(length));
    stream->SetStart(Seconds(start));
    return stream;
  }
  static std::pair<LONG, LONG> Fades(CStream* stream) {
    LONG in = -1;
    LONG out = -1;
    stream->GetClipPtr()->GetFades(&in, &out);
    return {in, out};
  }

  CTrack* audioTrack = nullptr;
};

TEST_F(FadeTest, OverlappingClipsGetCrossfadesOfTheOverlap) {
  CStream* earlier = AudioClipAt(0.0, 3.0);
  CStream* later = AudioClipAt(2.0, 3.0);
  EXPECT_EQ(earlier->HasCrossfadeOverlap(), 1);

  CStream* laterOut = nullptr;
  CStream* earlierOut = nullptr;
  int otherIn = -1;
  int otherOut = -1;
  later->CrossfadeOverlaps(2, 2, &laterOut, &earlierOut, nullptr, 0, &otherIn, &otherOut, nullptr);
  EXPECT_EQ(earlierOut, earlier);
  EXPECT_EQ(laterOut, nullptr);  // A itself is not reported
  EXPECT_EQ(otherIn, 0);
  EXPECT_EQ(otherOut, 0);
  EXPECT_EQ(Fades(earlier), std::make_pair(LONG{0}, LONG{44100}));
  EXPECT_EQ(Fades(later), std::make_pair(LONG{44100}, LONG{0}));
  LONG curveIn = 0;
  LONG curveOut = 0;
  earlier->GetClipPtr()->GetFadeCurves(&curveIn, &curveOut);
  EXPECT_EQ(curveOut, 2);
  // The stream's fade points follow: the fade-out of the earlier clip begins at 2 s.
  EXPECT_NEAR(earlier->GetFadeOutTime().GetSeconds(&earlier->GetStart()), 2.0, 1e-6);
}

TEST_F(FadeTest, ModeThreeOnlyReportsAndNestedOrEqualStartsGetNothing) {
  CStream* earlier = AudioClipAt(0.0, 3.0);
  CStream* later = AudioClipAt(2.0, 3.0);
  CStream* laterOut = nullptr;
  CStream* earlierOut = nullptr;
  earlier->CrossfadeOverlaps(2, 2, &laterOut, &earlierOut, nullptr, 3, nullptr, nullptr, nullptr);
  EXPECT_EQ(laterOut, later);
  EXPECT_EQ(Fades(earlier), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_EQ(Fades(later), std::make_pair(LONG{0}, LONG{0}));

  CTrack* other = CTrack::Create(seq, 2, -1);
  audioTrack = other;
  CStream* outer = AudioClipAt(0.0, 5.0);
  CStream* inner = AudioClipAt(1.0, 1.0);
  CStream* sameStart = AudioClipAt(0.0, 2.0);
  inner->CrossfadeOverlaps(2, 2, &laterOut, &earlierOut, nullptr, 0, nullptr, nullptr, nullptr);
  sameStart->CrossfadeOverlaps(2, 2, &laterOut, &earlierOut, nullptr, 0, nullptr, nullptr, nullptr);
  for (CStream* s : {outer, inner, sameStart}) EXPECT_EQ(Fades(s), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_EQ(inner->HasCrossfadeOverlap(), 0);
}

TEST_F(FadeTest, AClipOverlappedOnBothSidesGetsBothCrossfades) {
  AudioClipAt(0.0, 2.0);
  CStream* middle = AudioClipAt(1.5, 2.0);
  AudioClipAt(3.0, 2.0);
  middle->CrossfadeOverlaps(1, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Fades(middle), std::make_pair(LONG{22050}, LONG{22050}));
}

TEST_F(FadeTest, FadeLengthsRoundTripThroughTheClip) {
  CStream* stream = AudioClipAt(1.0, 2.0);
  EXPECT_EQ(stream->SetFadeLengths(Seconds(0.5), Seconds(0.25)), S_OK);
  EXPECT_EQ(Fades(stream), std::make_pair(LONG{22050}, LONG{11025}));
  CXTime in;
  CXTime out;
  EXPECT_EQ(stream->GetFadeLengths(&in, nullptr), E_POINTER);
  ASSERT_EQ(stream->GetFadeLengths(&in, &out), S_OK);
  EXPECT_NEAR(in.GetSeconds(), 0.5, 1e-6);
  EXPECT_NEAR(out.GetSeconds(), 0.25, 1e-6);
  stream->SyncFadesFromClip(1);
  EXPECT_NEAR(stream->GetFadeInTime().GetSeconds(&stream->GetStart()), 0.5, 1e-6);
  EXPECT_NEAR(stream->GetFadeOutTime().GetSeconds(&stream->GetStart()), 1.75, 1e-6);
}

}  // namespace
