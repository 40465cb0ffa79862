// The repairs after a load: gap tracks, the hidden track, repeated work file tracks, legacy audio
// levels, the timebase, the automation reset, and what a project stream load leaves alone.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/metermap.h"
#include "projfile/formats.h"
#include "projfile/loadflags.h"
#include "projfile/postload.h"
#include "core/seqhost.h"
#include "core/strip_services.h"
#include "core/transport_services.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

constexpr TIME kMeasure = 3840;  // 4/4 at 960 ticks per quarter

class BodyReaders final : public kv::projfile::IFileFormatReaders {
 public:
  BodyReaders() { kv::projfile::SetFileFormatReaders(this); }
  ~BodyReaders() override { kv::projfile::SetFileFormatReaders(nullptr); }
  void PreScanWorkFile(CFile*, CSeq*, int*) override {}
  void ReadWorkFile(CFile*, CSeq* seq, int* status) override {
    if (body) body(seq, status);
  }
  void ReadStandardMidiFile(CFile*, CSeq* seq, int* status) override {
    if (body) body(seq, status);
  }
  std::function<void(CSeq*, int*)> body;
};

const std::vector<BYTE> kMidiHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1};
const std::vector<BYTE> kWorkHeader = {'K', 'O', 'R', 'V', 'A', 'N', 'T', 'A', 0x1A, 0x00, 0x03};

CStream* StreamWith(CTrack* track, std::initializer_list<TIME> ticks) {
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  for (TIME t : ticks) {
    CEvent note(CEvent::kNote);
    note.SetXTime(t);
    note.SetDuration(10);
    stream->InsertEventAt(stream->GetEventCount(), &note);
  }
  return stream;
}

std::vector<TIME> StartTicks(CTrack* track) {
  std::vector<TIME> starts;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    starts.push_back(UTicksToTicks(streams->GetItem(i)->GetStart().GetUTicks()));
  }
  return starts;
}

class PostLoadTest : public ::testing::Test {
 protected:
  kvtest::FakeProjectEngine engine;
  BodyReaders readers;
};

TEST_F(PostLoadTest, GapsBelowTheHighestTrackAreFilledOnTheNextTracksPort) {
  readers.body = [](CSeq* seq, int*) {
    CTrack::Create(seq, 0, 1);
    CTrack::Create(seq, 3, 2);
    CTrack::Create(seq, 5, 4);
    CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
    hidden->SetHidden(1);
  };
  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(seq, kMidiHeader), 21);
  std::vector<int> ports;
  for (int index = 0; index <= 5; ++index) {
    CTrack* track = seq->GetTrack(index);
    ASSERT_NE(track, nullptr) << index;
    ports.push_back(track->GetPort());
  }
  EXPECT_EQ(ports, (std::vector<int>{1, 2, 2, 2, 4, 4}));
  // Nothing is made between the last ordinary track and the hidden one.
  EXPECT_EQ(seq->m_tracks.GetCount(), 7);
  EXPECT_TRUE(seq->GetTrack(CTrack::kHiddenIndex)->IsHidden());
  EXPECT_EQ(engine.Doc(seq)->automation.initNewCalls, 1);
}

TEST_F(PostLoadTest, OfTwoHiddenTracksTheLowerBecomesTheHiddenTrackAndTheOtherAnOrdinaryOne) {
  readers.body = [](CSeq* seq, int*) {
    // The hidden flag travels with a track's stored record, whatever index it is read into.
    CTrack* source = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
    source->SetHidden(1);
    source->SetName("Mains");
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(source->Save(stream, FALSE), S_OK);
    CTrack::Destroy(source);
    for (int index : {1, 4}) {
      LARGE_INTEGER zero{};
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      ASSERT_EQ(CTrack::Create(seq, index, 0)->Load(stream), S_OK);
      ASSERT_TRUE(seq->GetTrack(index)->IsHidden());
    }
    stream->Release();
    CTrack::Create(seq, 0, 2);
    CTrack::Create(seq, 6, 5);
  };
  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(seq, kMidiHeader), 21);
  CTrack* hidden = seq->GetTrack(CTrack::kHiddenIndex);
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(hidden->IsHidden());
  EXPECT_STREQ(hidden->GetName(), "Mains");
  CTrack* former = seq->GetTrack(4);
  ASSERT_NE(former, nullptr);
  EXPECT_FALSE(former->IsHidden());
  EXPECT_STREQ(former->GetName(), "");
  std::vector<int> ports;
  for (int index = 0; index <= 6; ++index) {
    ASSERT_NE(seq->GetTrack(index), nullptr) << index;
    ports.push_back(seq->GetTrack(index)->GetPort());
  }
  EXPECT_EQ(ports, (std::vector<int>{2, 0, 0, 0, 0, 5, 5}));
  EXPECT_EQ(seq->m_tracks.GetCount(), 8);
}

TEST_F(PostLoadTest, RepeatedWorkFileTracksAreWrittenOutAsCopiesOfTheirClip) {
  struct Case {
    int repeat;
    TIME clipEnd;  // last event of the clip, relative
    TIME songEnd;  // last event of the song
    size_t streams;
    TIME step;
    bool warning;
  } const cases[] = {
      {4, 2 * kMeasure + 5, 99 * kMeasure + 5, 4, 3 * kMeasure, false},
      {9999, kMeasure + 5, 9 * kMeasure + 5, 125, 2 * kMeasure, false},
      {200, kMeasure + 5, 9 * kMeasure + 5, 125, 2 * kMeasure, true},
      {1, kMeasure + 5, 9 * kMeasure + 5, 1, 0, false},
  };
  for (const Case& c : cases) {
    CTrack* looped = nullptr;
    readers.body = [&](CSeq* seq, int*) {
      looped = CTrack::Create(seq, 0, 0);
      CStream* clip = StreamWith(looped, {0, c.clipEnd});
      CXTime start(clip->GetTimeConverter());
      start.SetUTicks(100 * kUTicksPerTick + kUTicksPerTick / 2);  // 100.5 ticks: rounds to 101
      clip->SetStart(start);
      StreamWith(CTrack::Create(seq, 1, 0), {c.songEnd});
      kv::projfile::CurrentLoad().loopTable->Add(looped, c.repeat);
    };
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::LoadBytes(seq, kWorkHeader), 21) << c.repeat;
    const std::vector<TIME> starts = StartTicks(looped);
    ASSERT_EQ(starts.size(), c.streams) << c.repeat;
    for (size_t k = 1; k < starts.size(); ++k) EXPECT_EQ(starts[k], 101 + static_cast<TIME>(k) * c.step) << k;
    EXPECT_EQ(seq->GetLoadWarnings().Contains(13) != 0, c.warning) << c.repeat;
    EXPECT_EQ(seq->GetLoadFormat(), 0);
  }
}

TEST(LegacyLevelTest, TrackVolumeAndOffsetMoveIntoTheVelocity) {
  struct Case {
    int e, v, o, expected;
  } const cases[] = {
      {127, 127, 0, 111}, {100, 127, 0, 104}, {4, 127, 0, 79}, {3, 127, 0, 0},
      {100, 64, 10, 82},  {0, 64, 10, 69},   {127, 127, -20, 126}, {50, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LegacyLevelToVelocity(c.e, c.v, c.o), c.expected) << c.e << " " << c.v << " " << c.o;
}

TEST_F(PostLoadTest, AudioEventsOfOtherFormatsAreConvertedOncePerSharedClip) {
  CTrack* track = nullptr;
  readers.body = [&](CSeq* seq, int*) {
    track = CTrack::Create(seq, 0, -1);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (int velocity : {100, 100 | 128}) {
      kvtest::SampleClip clip(100);
      CEvent audio(clip);
      audio.SetNoteVel(velocity);
      stream->InsertEventAt(stream->GetEventCount(), &audio);
    }
    stream->Duplicate(track, 1, 1, nullptr);  // a linked copy shares the events
    track->GetStrip().SetVelocityOffset(-20);
  };
  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(seq, kMidiHeader), 21);
  // Without automation groups the track volume reads 0: v = 0, o = -20 gives 20, and a second
  // pass over the shared events would not change it, so the flag bit tells a lost flag apart.
  CStream* stream = track->GetStreams()->GetItem(0);
  EXPECT_EQ(stream->GetChildAt(0)->GetNoteVel(), 20);
  EXPECT_EQ(stream->GetChildAt(1)->GetNoteVel(), 20 | 128);
}

TEST_F(PostLoadTest, WithoutAnAudioBridgeTheLevelStepIsSkipped) {
  readers.body = [](CSeq* seq, int*) { StreamWith(CTrack::Create(seq, 0, 0), {0, 480}); };
  CSeq* seq = engine.NewSeq();
  CSeqAudBridge::Destroy(seq->m_pAudBridge);
  seq->m_pAudBridge = nullptr;
  EXPECT_EQ(kvtest::LoadBytes(seq, kMidiHeader), 21);
  EXPECT_EQ(seq->GetTrack(0)->GetEventCount(), 2);
}

TEST_F(PostLoadTest, TimesAreScaledTo960OnlyWhenTheyAreInAnotherTimebase) {
  struct Case {
    bool readerScales;  // the reader delivers 960-tick times itself
    TIME stored;
    TIME expected;
  } const cases[] = {{true, 960, 960}, {false, 480, 960}};
  for (const Case& c : cases) {
    for (bool midiOnly : {false, true}) {
      CStream* stream = nullptr;
      readers.body = [&](CSeq* seq, int*) {
        seq->m_nFileTimebase = 480;
        if (!c.readerScales) seq->m_nTimebase = 480;
        stream = StreamWith(CTrack::Create(seq, 0, 0), {c.stored});
      };
      CSeq* seq = engine.NewSeq();
      std::vector<BYTE> bytes = kMidiHeader;
      CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
      ASSERT_EQ(midiOnly ? seq->LoadMidiFile(&file) : seq->LoadFile(&file, nullptr), 21);
      TIME tick = 0;
      stream->GetEventAtTicks(0, &tick);
      EXPECT_EQ(tick, c.expected) << c.readerScales << midiOnly;
      EXPECT_EQ(seq->m_nTimebase, 960);
    }
  }
}

TEST_F(PostLoadTest, AProjectStreamLoadKeepsItsNumberingAutomationAndLevels) {
  CSeq* source = engine.NewSeq();
  CTrack* audioTrack = CTrack::Create(source, 0, -1);
  CStream* stream = CStream::Create(audioTrack, 1, CStream::kClipStream);
  kvtest::SampleClip clip(100);
  CEvent audio(clip);
  stream->InsertEventAt(0, &audio);
  StreamWith(CTrack::Create(source, 5, 0), {0});
  int status = 0;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(source, &status);
  ASSERT_EQ(status, 21);

  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(seq, bytes), 21);
  EXPECT_EQ(seq->m_tracks.GetCount(), 2);
  EXPECT_EQ(engine.Doc(seq)->automation.initNewCalls, 0);
  // The engine's record gives the velocity (103 in the fake); a conversion would change it.
  CTrack* reloaded = seq->GetTrack(0);
  EXPECT_EQ(reloaded->GetStreams()->GetItem(0)->GetChildAt(0)->GetNoteVel(), 103);
}

TEST_F(PostLoadTest, AnAutomationDocumentThatCannotBeEmptiedFailsTheLoad) {
  struct Case {
    HRESULT initNew;
    int status;
  } const cases[] = {{S_OK, 21}, {E_UNEXPECTED, 21}, {E_FAIL, 1}};
  readers.body = [](CSeq* seq, int*) {
    CTrack::Create(seq, 0, 0);
    CTrack::Create(seq, 2, 0);
  };
  for (const Case& c : cases) {
    CSeq* seq = engine.NewSeq();
    engine.Doc(seq)->automation.initNewResult = c.initNew;
    EXPECT_EQ(kvtest::LoadBytes(seq, kMidiHeader), c.status);
    EXPECT_EQ(seq->GetTrack(1) != nullptr, c.status == 21);  // no renumbering after the failure
  }
}

// A transport whose active sequence the test chooses, two hardware ports, and a log of the events
// sent to the ports at once.
class ActiveTransport final : public kv::midi::ITransportServices, public kv::midi::ITransportControl {
 public:
  ActiveTransport() {
    kv::midi::SetTransportServices(this);
    kv::midi::SetTransportControl(this);
  }
  ~ActiveTransport() override {
    kv::midi::SetTransportServices(nullptr);
    kv::midi::SetTransportControl(nullptr);
  }
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  void SetActiveSeq(CSeq* seq, int) override { active = seq; }
  int GetMidiOutDeviceCount() override { return 2; }
  CSeq* active = nullptr;
};

class PreviewLog final : public kv::midi::IStripMidiServices {
 public:
  int GetPortBankSelMethod(int, int) override { return 0; }
  void SetPortBankSelMethod(int, int, int) override {}
  void SendLiveTrackState(CTrack*) override {}
  void RefreshLiveTracks(CSeq*) override {}
  BOOL GetSoftSynthClassId(CSeq*, int, GUID*) override { return FALSE; }
  void SendLiveNote(int, int, int, int) override {}
  void SendLiveKeyAftertouch(int, int, int, int) override {}
  void SendLiveController(int, int, int, int) override {}
  void SendLiveRpn(int, int, int, int) override {}
  void SendLiveNrpn(int, int, int, int) override {}
  void SendLiveWheel(int, int, int) override {}
  void SendLiveChannelAftertouch(int, int, int) override {}
  PreviewLog() { kv::midi::SetStripMidiServices(this); }
  ~PreviewLog() override { kv::midi::SetStripMidiServices(nullptr); }
  void PreviewMidiEvent(CTrack* track, CEvent* event, int, int) override {
    sent.push_back(std::to_string(track->GetTrackIndex()) + ": " + std::to_string(event->GetKind()) + " " +
                   std::to_string(event->GetDataByte(0)) + " " + std::to_string(event->GetDataByte(1)) + " " +
                   std::to_string(static_cast<short>(event->GetDataWord2())));
  }
  std::vector<std::string> sent;
};

TEST_F(PostLoadTest, ThePlayingSequenceSendsThePatchesOfItsHardwarePortTracks) {
  ActiveTransport transport;
  PreviewLog log;
  for (bool playing : {true, false}) {
    log.sent.clear();
    readers.body = [&](CSeq* seq, int*) {
      struct TrackSetup {
        int index, port, patch, bank, method;
      } const setups[] = {{0, 0, 5, 300, 1}, {1, 1, -1, 0, 0}, {2, 2, 7, 0, 0}, {3, -1, 9, 0, 0}, {4, 1, 12, -1, 2}};
      for (const TrackSetup& setup : setups) {
        CXStrip& strip = CTrack::Create(seq, setup.index, setup.port)->GetStrip();
        strip.SetBankSelMethod(setup.method);
        strip.SetBank(setup.bank);
        strip.SetPatch(setup.patch);
      }
      CTrack::Create(seq, CTrack::kHiddenIndex, 0)->SetHidden(1);
      seq->GetTrack(CTrack::kHiddenIndex)->GetStrip().SetPatch(3);
      transport.active = playing ? seq : nullptr;
      log.sent.clear();
    };
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::LoadBytes(seq, kMidiHeader), 21);
    const std::vector<std::string> expected =
        playing ? std::vector<std::string>{"0: 192 5 1 300", "4: 192 12 2 -1"} : std::vector<std::string>{};
    EXPECT_EQ(log.sent, expected) << playing;
    transport.active = nullptr;
  }
}

}  // namespace
