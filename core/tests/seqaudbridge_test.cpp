// The audio bridge against a small fake engine, the effect bus blocks, and the sequence's
// timebase, file-version and audio-track operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "audio/mix/fxbus.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/tempomap.h"
#include "core/tests/stream_fixture.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/audiobus.h"
#include "platform/mfc/memfile.h"
#include "core/model_records.h"
#include "testing/fxchain_fake.h"

namespace {

// ---- a fake engine ----

class FakeTrack final : public CAudTrack {
 public:
  struct Placement {
    LONG sample;
    CAudEvent* event;
  };
  int Add(LONG sample, CAudEvent* event, IClip*, int*, int) override {
    if (refuseAdds) return 0;
    placements.push_back({sample, event});
    return 1;
  }
  int Remove(LONG sample, CAudEvent* event, IClip*) override {
    for (auto it = placements.begin(); it != placements.end(); ++it) {
      if (it->sample == sample && it->event == event) {
        placements.erase(it);
        return 1;
      }
    }
    return 0;
  }
  void RemoveAll() override { placements.clear(); }
  void DestroyAndRemoveAll() override {
    for (auto& p : placements) CAudEvent::Destroy(p.event);
    placements.clear();
  }
  int GetLength() override { return static_cast<int>(placements.size()); }
  void GetAt(int index, LONG* sample, CAudEvent** event) override {
    *sample = placements[static_cast<std::size_t>(index)].sample;
    *event = placements[static_cast<std::size_t>(index)].event;
  }
  void SetOverMute(int flag) override { overMute = flag; }
  void SetArm(int flag) override { arm = flag; }
  int SetInputChannel(int value) override {
    input = value;
    return 1;
  }
  void SetSolo(int flag) override { solo = flag; }
  int SetOutputChannel(int output) override {
    this->output = output;
    return 1;
  }
  int GetOutputChannel() override { return output; }
  int SetUserInterleaveMode(int, int) override { return ++interleaveResets; }
  void SetPostFaderSend(int, int) override {}
  int GetPostFaderSend(int) override { return 0; }

  std::vector<Placement> placements;
  bool refuseAdds = false;
  int overMute = -1;
  int solo = -1;
  int output = -2;
  int input = -2;
  int arm = -1;
  int interleaveResets = 0;
};

class NullGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
};

class FakeChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return count; }
  HRESULT Insert(int, FxInsertInfo*) override { return S_OK; }
  BOOL GetEffectInfo(int, FxInsertInfo*) override { return TRUE; }
  void SetDocument(CAudDocument* document) override { bound = document; }
  int count = 0;
  CAudDocument* bound = nullptr;
};

class FakeLoop final : public IFxLoop {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override {
    const int left = --refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD value) override { state = value; }
  DWORD GetState() override { return state; }
  void SetOutput(int value) override { output = value; }
  int GetOutput() override { return output; }
  void SetIndex(int value) override { index = value; }
  int refs = 1;
  FakeChain chain;
  DWORD state = 0;
  int output = 0;
  int index = -1;
};

class FakeDocument final : public CAudDocument {
 public:
  ~FakeDocument() override {
    for (auto& [i, loop] : loops) loop->Release();
  }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  void GetTrackIndexes(CArray<int, int>& out) override {
    out.RemoveAll();
    for (auto& [i, t] : tracks) out.Add(i);
  }
  IFxLoop* GetFxLoop(int index) override {
    auto it = loops.find(index);
    return it != loops.end() ? it->second : nullptr;
  }
  void SetFxLoop(int index, IFxLoop* loop) override {
    if (auto it = loops.find(index); it != loops.end()) it->second->Release();
    loops[index] = static_cast<FakeLoop*>(loop);
  }
  void SetLoop(LONG from, LONG thru) override { loop = {from, thru}; }
  // The document takes the new track and lets go of the old one.
  void SetTrack(int index, CAudTrack* track) override { tracks[index].reset(static_cast<FakeTrack*>(track)); }

  std::map<int, std::unique_ptr<FakeTrack>> tracks;
  std::map<int, FakeLoop*> loops;
  std::pair<LONG, LONG> loop{0, 0};
  NullGraph graph;
};

class FakeEngine final : public kv::audio::IAudDocumentServices,
                         public kv::audio::IFxBusServices,
                         public kv::audio::IAudChannelServices,
                         public IFxFactory {
 public:
  FakeEngine() {
    kv::audio::SetAudDocumentServices(this);
    kv::audio::SetFxBusServices(this);
    kv::audio::SetAudChannelServices(this);
  }
  ~FakeEngine() override {
    kv::audio::SetAudDocumentServices(nullptr);
    kv::audio::SetFxBusServices(nullptr);
    kv::audio::SetAudChannelServices(nullptr);
  }
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    *out = &graph;
    return S_OK;
  }
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return new FakeDocument; }
  void SetGraphDocument(IAudFilterGraph*, CAudDocument*) override {}
  CAudDocument* CreateCopy(const CAudDocument*) override { return new FakeDocument; }
  LONG GetSampleRate(const CAudDocument*) override { return 44100; }
  int GetBitDepth(const CAudDocument*) override { return 24; }
  void SetTimeConverter(CAudDocument*, ITimeConvert*) override {}
  void SetPitchMarkers(CAudDocument*, IPitchMarkers*) override {}
  HRESULT AdviseSoftSynth(CAudDocument*, kv::audio::ISoftSynthAdvise*, int) override { return S_OK; }
  void CopyPropsTo(const CAudDocument*, CAudDocument*) override {}
  void SwapPropsWith(CAudDocument*, CAudDocument*) override {}
  CAudTrack* GetTrack(CAudDocument* document, int index, int create) override {
    auto& tracks = static_cast<FakeDocument*>(document)->tracks;
    auto it = tracks.find(index);
    if (it != tracks.end()) return it->second.get();
    if (create == 0) return nullptr;
    return (tracks[index] = std::make_unique<FakeTrack>()).get();
  }
  void SortTrack(CAudTrack* track) override { sorted.push_back(track); }
  CAudTrack* CreateTrack() override {
    auto* track = new FakeTrack;
    track->refuseAdds = refuseNewTracks;
    return track;
  }
  bool refuseNewTracks = false;

  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return loopCount; }
  int GetFxMasterCount() override { return 2; }
  int GetAuxBusCount() override { return loopCount; }
  int CreateFxLoop(IFxLoop** out) override {
    *out = new FakeLoop;
    return 1;
  }
  int CreateFxMaster(IFxMaster**) override { return 0; }

  int GetInputCount() override { return static_cast<int>(recordings.size()); }
  int GetRecordEvents(int input, CAudTrack* track) override {
    for (LONG position : recordings[static_cast<std::size_t>(input)]) {
      track->Add(position, new kvtest::AudioClip(1000), nullptr, nullptr, 0);
    }
    return 1;
  }

  NullGraph graph;
  std::vector<CAudTrack*> sorted;
  int loopCount = 4;
  std::vector<std::vector<LONG>> recordings;
};

// A chain record is one int32: the chain's effect count.
class ChainRecords final : public kv::projfile::IModelRecordServices {
 public:
  ChainRecords() { kv::projfile::SetModelRecordServices(this); }
  ~ChainRecords() override { kv::projfile::SetModelRecordServices(nullptr); }
  int SaveFxChain(CFile* file, IFxChain* chain, int) override {
    const std::int32_t count = chain != nullptr ? chain->GetCount() : 0;
    file->Write(&count, 4);
    return 1;
  }
  int LoadFxChain(CFile* file, IFxChain* chain, int, int) override {
    std::int32_t count = 0;
    if (file->Read(&count, 4) != 4) return 4;
    static_cast<FakeChain*>(chain)->count = count;
    return 21;
  }
  HRESULT PersistMainBusConfig(CMainBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
  HRESULT PersistAuxBusConfig(CAuxBusConfig*, DWORD, CPersistArchive*) override { return E_NOTIMPL; }
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(seq->m_pAudBridge, nullptr);
    bridge = seq->m_pAudBridge;
    document = static_cast<FakeDocument*>(seq->m_pAudDoc);
  }
  void TearDown() override {
    kv::midi::RecordStreams().RemoveAll();
    CSeq::Destroy(seq);
  }
  FakeTrack* EngineTrack(int index) {
    auto it = document->tracks.find(index);
    return it != document->tracks.end() ? it->second.get() : nullptr;
  }

  FakeEngine engine;
  CSeq* seq = nullptr;
  CSeqAudBridge* bridge = nullptr;
  FakeDocument* document = nullptr;
};

TEST_F(BridgeTest, NewEngineTrackOfSoloMutedStripStartsMutedButUpdateMuteIgnoresSolo) {
  CTrack* soloed = CTrack::Create(seq, 1, -1);
  CTrack* other = CTrack::Create(seq, 2, -2);
  ASSERT_NE(soloed, nullptr);
  ASSERT_NE(other, nullptr);
  soloed->GetStrip().SetSolo(1);
  document->tracks.erase(2);  // made again below, from a solo-muted strip

  ASSERT_EQ(bridge->GetOrCreateAudTrack(other), 1);
  EXPECT_EQ(EngineTrack(2)->overMute, 1);
  EXPECT_EQ(EngineTrack(2)->output, 1);  // port -2 is audio bus 1
  bridge->UpdateMute(other);
  EXPECT_EQ(EngineTrack(2)->overMute, 0);

  // An existing engine track is left alone.
  EngineTrack(2)->overMute = 7;
  EXPECT_EQ(bridge->GetOrCreateAudTrack(other), 1);
  EXPECT_EQ(EngineTrack(2)->overMute, 7);
}

TEST_F(BridgeTest, AudioEventsArePlacedAtTheirSampleAndRemoved) {
  CTrack* track = CTrack::Create(seq, 3, -1);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(stream, nullptr);
  kvtest::AudioClip clip(44100);
  CEvent audio(clip);
  audio.GetAudEvent()->SetHotSpot(500);  // would begin before sample 0
  audio.SetTimeUTicks(0);
  ASSERT_TRUE(stream->InsertEventAt(0, &audio));

  FakeTrack* engineTrack = EngineTrack(3);
  ASSERT_NE(engineTrack, nullptr);
  ASSERT_EQ(engineTrack->GetLength(), 1);
  EXPECT_EQ(engineTrack->placements[0].sample, 0);
  EXPECT_EQ(engineTrack->placements[0].event->GetHotSpot(), 0);
  EXPECT_EQ(bridge->HasAudioEvents(), 1);
  EXPECT_TRUE(seq->HasAudio());

  stream->RemoveEvents(0, 1, 0);
  EXPECT_EQ(engineTrack->GetLength(), 0);
  EXPECT_EQ(bridge->HasAudioEvents(), 0);  // the engine track exists but is empty
}

TEST_F(BridgeTest, ThreeTakesAtOnePositionGetTakeNumbersInOrder) {
  CTrack* track = CTrack::Create(seq, 1, -1);
  track->GetStrip().SetInput(0);
  track->GetStrip().SetArm(1);
  engine.recordings = {{22050, 22050, 22050, 44100}};

  EXPECT_EQ(CSeqAudBridge::TakeRecordedAudio(seq, 0), 1);
  auto& streams = kv::midi::RecordStreams();
  ASSERT_EQ(streams.GetSize(), 4);
  std::vector<int> takes;
  for (INT_PTR i = 0; i < streams.GetSize(); ++i) takes.push_back(streams.GetAt(i)->GetRecordPass());
  EXPECT_EQ(takes, (std::vector<int>{0, 1, 2, 0}));
  LONGLONG uticks = 0;
  CEvent* first = streams.GetAt(0)->GetEventAtUTicks(0, &uticks);
  ASSERT_NE(first, nullptr);
  CXTime at(seq->GetTimeConverter(), XTimeUTicks{uticks});
  // The hot spot absorbs the rounding through UTicks.
  EXPECT_EQ(at.GetSamples(nullptr, 0) - first->GetAudEvent()->GetHotSpot(), 22050);
}

TEST_F(BridgeTest, LoopRangeFollowsTheShuttleLoop) {
  CSeqShuttleProps props;
  props.m_bStopAtEnd = 1;
  props.m_bEndlessLoop = 1;
  props.m_llLoopStart = 0;
  props.m_llLoopEnd = 960LL * 65536;  // one quarter at the default 100 BPM: 0.6 s
  bridge->SetLoopFromShuttleProps(props);
  EXPECT_EQ(document->loop, (std::pair<LONG, LONG>{0, 26460}));
  props.m_bEndlessLoop = 0;
  bridge->SetLoopFromShuttleProps(props);
  EXPECT_EQ(document->loop, (std::pair<LONG, LONG>{-1, -1}));
}

TEST_F(BridgeTest, FxLookupsRefuseBadIndexesAndLeaveOutputsAlone) {
  IFxLoop* loop = reinterpret_cast<IFxLoop*>(0x1);
  IFxChain* chain = reinterpret_cast<IFxChain*>(0x1);
  EXPECT_EQ(bridge->GetFxLoop(-1, &loop, &chain), 0);
  EXPECT_EQ(bridge->GetFxMaster(2, nullptr, &chain), 0);  // equal to the master count
  EXPECT_EQ(loop, reinterpret_cast<IFxLoop*>(0x1));
  EXPECT_EQ(chain, reinterpret_cast<IFxChain*>(0x1));
}

// ---- effect bus blocks ----

std::vector<std::int32_t> Ints(CMemFile& file) {
  const auto length = static_cast<std::size_t>(file.GetLength());
  std::vector<std::int32_t> out(length / 4);
  file.SeekToBegin();
  file.Read(out.data(), static_cast<UINT>(length));
  return out;
}

TEST_F(BridgeTest, EmptyBusBlocksAreJustTheirEndMarkers) {
  ChainRecords records;
  CMemFile file;
  EXPECT_EQ(bridge->SaveFxMasters(&file, 0), 1);
  EXPECT_EQ(bridge->SaveFxLoops(&file, 0), 1);
  EXPECT_EQ(Ints(file), (std::vector<std::int32_t>{0x7FFFFFFF, 0x7FFFFFFF}));
}

TEST_F(BridgeTest, LoopRecordBeyondTheConfiguredLoopsWarnsOnlyWithEffects) {
  ChainRecords records;
  struct Case {
    std::int32_t effects;
    int status;
  } cases[] = {{2, 8}, {0, 21}};
  for (const Case& c : cases) {
    seq->m_loadMessage.Empty();
    CMemFile file;
    const std::int32_t block[] = {1, 0, 1, 0, 5, 0, 1, c.effects, 0x7FFFFFFF};
    file.Write(block, sizeof block);
    file.SeekToBegin();
    EXPECT_EQ(bridge->LoadFxLoops(&file, 1), c.status) << c.effects;
    ASSERT_NE(document->GetFxLoop(1), nullptr);
    EXPECT_EQ(static_cast<FakeLoop*>(document->GetFxLoop(1))->index, 1);  // named when made here
    EXPECT_EQ(document->loops.count(5), 0u);
    EXPECT_EQ(std::string(seq->m_loadMessage.GetString()),
              c.status == 8 ? "Das Projekt verwendet mehr Aux-Busse (2) als momentan konfiguriert sind (4).\n" : "");
  }
}

TEST_F(BridgeTest, LoopsRoundTripAndACutBlockIsAClearError) {
  ChainRecords records;
  auto* loop = new FakeLoop;
  loop->chain.count = 3;
  loop->output = 2;
  document->SetFxLoop(0, loop);
  CMemFile file;
  ASSERT_EQ(bridge->SaveFxLoops(&file, 0), 1);
  EXPECT_EQ(Ints(file), (std::vector<std::int32_t>{0, 0, 2, 3, 0x7FFFFFFF}));

  loop->chain.count = 0;
  file.SeekToBegin();
  EXPECT_EQ(bridge->LoadFxLoops(&file, 1), 21);
  EXPECT_EQ(loop->chain.count, 3);  // the existing loop was reused

  const std::int32_t cut[] = {0, 0};
  CMemFile shortFile;
  shortFile.Write(cut, sizeof cut);
  shortFile.SeekToBegin();
  EXPECT_EQ(bridge->LoadFxLoops(&shortFile, 1), kLoadStatusCannotRead);
}

// An audio track with one clip per given time (ticks) in its own stream.
CTrack* AudioTrackWithClips(CSeq* seq, int index, std::initializer_list<TIME> ticks) {
  CTrack* track = CTrack::Create(seq, index, -1);
  for (TIME t : ticks) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    kvtest::AudioClip clip(1000);
    CEvent audio(clip);
    audio.SetXTime(t);
    EXPECT_TRUE(stream->InsertEventAt(0, &audio));
  }
  return track;
}

std::vector<LONG> Samples(const FakeTrack* track) {
  std::vector<LONG> out;
  for (const auto& p : track->placements) out.push_back(p.sample);
  return out;
}

// One quarter at the default 100 BPM and 44100 Hz.
constexpr LONG kQuarterSamples = 26460;

TEST_F(BridgeTest, ResyncRebuildsEveryEngineTrackFromTheModel) {
  AudioTrackWithClips(seq, 1, {960, 0});
  FakeTrack* engineTrack = EngineTrack(1);
  ASSERT_NE(engineTrack, nullptr);
  engineTrack->placements.clear();  // the engine lost its placements
  engineTrack->placements.push_back({999, nullptr});

  bridge->ResyncAudTracks(0);
  std::vector<LONG> samples = Samples(engineTrack);
  std::sort(samples.begin(), samples.end());
  EXPECT_EQ(samples, (std::vector<LONG>{0, kQuarterSamples}));
}

TEST_F(BridgeTest, RebuildAllReplacesTracksAndKeepsThemWhenTheEngineRefuses) {
  AudioTrackWithClips(seq, 1, {0, 960});
  FakeTrack* old = EngineTrack(1);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->GetLength(), 2);

  bridge->RebuildAllAudTracks();
  FakeTrack* fresh = EngineTrack(1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->GetLength(), 2);

  // A refused add leaves the engine's track as it was.
  engine.refuseNewTracks = true;
  bridge->RebuildAllAudTracks();
  EXPECT_EQ(EngineTrack(1), fresh);
  EXPECT_EQ(fresh->GetLength(), 2);
}

TEST_F(BridgeTest, FixUpAfterLoadSortsEveryEngineTrack) {
  AudioTrackWithClips(seq, 1, {0});
  AudioTrackWithClips(seq, 4, {});
  engine.sorted.clear();
  bridge->FixUpAfterLoad(1);
  std::vector<CAudTrack*> expected = {EngineTrack(1), EngineTrack(4)};
  std::sort(expected.begin(), expected.end());
  std::sort(engine.sorted.begin(), engine.sorted.end());
  EXPECT_EQ(engine.sorted, expected);
}

TEST_F(BridgeTest, UpdatePortFollowsTheStripBetweenBusesAndMidi) {
  CTrack* track = CTrack::Create(seq, 2, -1);
  track->GetStrip().SetInput(0);
  track->GetStrip().SetArm(1);
  const int input = track->GetStrip().GetInput();
  FakeTrack* engineTrack = EngineTrack(2);
  ASSERT_NE(engineTrack, nullptr);

  struct Case {
    int port;
    int output;
    bool audio;
  } cases[] = {{-3, 2, true}, {0, -1, false}, {-1, 0, true}};
  for (const Case& c : cases) {
    track->GetStrip().SetPort(c.port);
    bridge->UpdatePort(track);
    EXPECT_EQ(engineTrack->output, c.output) << c.port;
    EXPECT_EQ(engineTrack->input, c.audio ? input : -1) << c.port;
    EXPECT_EQ(engineTrack->arm, c.audio ? 1 : 0) << c.port;
  }

  // A MIDI track without an engine track gets none.
  CTrack* midi = CTrack::Create(seq, 6, 0);
  document->tracks.erase(6);
  bridge->UpdatePort(midi);
  EXPECT_EQ(EngineTrack(6), nullptr);
}

}  // namespace

// ---- sequence operations ----

TEST(SeqTimebaseTest, NormalizeTimebaseFollowsTheAllowedSteps) {
  struct Case {
    int in;
    int out;
  } cases[] = {{250, 240}, {384, 384}, {400, 480}, {500, 600}, {700, 720}, {800, 960},
               {11, 48},   {5000, 960}, {360, 360}, {-100, 48}, {960, 960}};
  for (const Case& c : cases) EXPECT_EQ(CSeq::NormalizeTimebase(c.in), c.out) << c.in;
}

TEST(SeqTimebaseTest, FileVersionSplitsAtDots) {
  struct Case {
    const char* text;
    int numbers[4];
  } cases[] = {{"10.5", {10, -1, -1, 5}}, {"9.1.2.7", {9, 1, 2, 7}}, {"", {-1, -1, -1, 0}}};
  for (const Case& c : cases) {
    CSeq* seq = CSeq::Create(nullptr);
    seq->SetFileVersion(c.text);
    EXPECT_EQ(std::string(seq->GetFileVersion().GetString()), c.text);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(seq->m_fileVersionNumbers[i], c.numbers[i]) << c.text << " " << i;
    CSeq::Destroy(seq);
  }
}

class ChangeTimebaseTest : public kvtest::ModelTest {};

TEST_F(ChangeTimebaseTest, HalvingScalesEventsClipsTemposAndMusicalMarkersOnce) {
  CStream* stream = NewStream();
  AddNotesAt(stream, {0, 960, 1920}, 480);
  stream->SetStart(Ticks(3840));
  CStream* linked = NewStream();
  ASSERT_TRUE(linked->LinkToStoreOf(stream));
  linked->SetStart(Ticks(7680));

  TempoEntry change;
  change.tempo = 6000;
  change.tick = 1920;
  ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, change, nullptr));
  Marker musical;
  musical.time = 1920LL * kvtest::kTick;
  Marker smpte;
  smpte.format = kMarkerSmpte;
  smpte.time = 1234;
  seq->GetMarkerMap()->Add(musical);
  seq->GetMarkerMap()->Add(smpte);

  seq->ChangeTimebase(480, TRUE);

  EXPECT_EQ(seq->m_nTimebase, 480);
  EXPECT_EQ(RelTicks(stream), (std::vector<TIME>{0, 480, 960}));
  EXPECT_EQ(stream->GetChildAt(1)->GetDuration(), 240);
  EXPECT_EQ(stream->GetStart().GetTIME(), 1920);
  EXPECT_EQ(linked->GetStart().GetTIME(), 3840);
  EXPECT_EQ(seq->GetTempoMap()->GetEntry(1).tick, 960);
  bool sawMusical = false;
  bool sawSmpte = false;
  for (int i = 0; i < seq->GetMarkerMap()->GetCount(); ++i) {
    const Marker& m = seq->GetMarkerMap()->GetAt(i);
    if (m.format == kMarkerMusical) sawMusical = m.time == 960LL * kvtest::kTick;
    if (m.format == kMarkerSmpte) sawSmpte = m.time == 1234;
  }
  EXPECT_TRUE(sawMusical);
  EXPECT_TRUE(sawSmpte);
}

// Envelope nodes scale with their starts when their lengths are ticks; a work file's pending
// clip envelopes, waiting in a holder sequence outside the tracks, scale with the rest, and one
// already in a track only once.
TEST_F(ChangeTimebaseTest, HalvingScalesNodeLengthsInTicksAndPendingClipEnvelopes) {
  CStream* envelope = NewStream();
  CEvent inTicks = Segment(960, 480, 0.0, 1.0);
  CEvent inSeconds = kvtest::ShapeEvent(Converter(), Ticks(1920), Seconds(0.25), 1.0, 0.0, kCurveLinear);
  ASSERT_TRUE(envelope->InsertEventAt(0, &inTicks));
  ASSERT_TRUE(envelope->InsertEventAt(1, &inSeconds));
  CSeq* holder = seq->New();
  ASSERT_NE(holder, nullptr);
  CTrack* holderTrack = CTrack::Create(holder, 0, 0);
  ASSERT_NE(holderTrack, nullptr);
  CStream* pending = CStream::Create(holderTrack, 1, CStream::kClipStream);
  ASSERT_NE(pending, nullptr);
  CEvent node = Segment(1920, 960, 0.5, 1.0);
  ASSERT_TRUE(pending->InsertEventAt(0, &node));
  pending->SetStart(Ticks(3840));
  const int clipA = 0, clipB = 0;
  seq->m_audEventStreams.SetAt(&clipA, pending);
  seq->m_audEventStreams.SetAt(&clipB, envelope);

  seq->ChangeTimebase(480, TRUE);

  EXPECT_EQ(RelTicks(envelope), (std::vector<TIME>{480, 960}));
  EXPECT_EQ(ShapeAt(envelope, 0)->GetStoredDuration().GetUTicks(), 240 * kvtest::kTick);
  ASSERT_TRUE(ShapeAt(envelope, 1)->GetStoredDuration().IsSeconds());
  EXPECT_DOUBLE_EQ(ShapeAt(envelope, 1)->GetStoredDuration().GetSeconds(), 0.25);
  EXPECT_EQ(pending->GetStart().GetTIME(), 1920);
  EXPECT_EQ(RelTicks(pending), std::vector<TIME>{960});
  EXPECT_EQ(ShapeAt(pending, 0)->GetStoredDuration().GetUTicks(), 480 * kvtest::kTick);
  seq->m_audEventStreams.RemoveAll();
  CSeq::Destroy(holder);
}

TEST_F(ChangeTimebaseTest, AudioTrackLimitIsEight) {
  for (int i = 1; i <= 7; ++i) ASSERT_NE(CTrack::Create(seq, i, -1), nullptr);
  EXPECT_TRUE(seq->CanAddAudioTrack());
  ASSERT_NE(CTrack::Create(seq, 8, -1), nullptr);
  EXPECT_EQ(seq->CountAudioTracks(), 8);
  EXPECT_FALSE(seq->CanAddAudioTrack());
}
