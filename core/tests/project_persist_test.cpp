// A whole sequence through its stored form: tracks, maps, banks, texts and linked clips saved to a
// memory stream, reloaded into a fresh sequence and saved again byte for byte; and the damaged,
// truncated and foreign inputs that must end in a clear error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mix/fxbus.h"
#include "core/markermap.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/stream_fixture.h"
#include "platform/com/stream.h"
#include "projfile/seqrecords.h"
#include "testing/persisting_automation.h"

namespace {

using kvtest::kTick;
using kvtest::PersistingAutomation;

class PersistingDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<PersistingAutomation*>(&automation));
  }
  PersistingAutomation automation;
  kvtest::CountingGraph graph;
};

// An engine with an effect factory and no configured buses: each bus block is its end marker.
class NoBuses final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  NoBuses() { kv::audio::SetFxBusServices(this); }
  ~NoBuses() override { kv::audio::SetFxBusServices(nullptr); }
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 0; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
};

class ProjectPersistTest : public ::testing::Test {
 protected:
  // The engine's last error is process-wide: start from none.
  void SetUp() override { AudGetLastError(nullptr, nullptr); }
  void TearDown() override {
    for (CSeq* seq : made) CSeq::Destroy(seq);
  }

  CSeq* NewSeq() {
    CSeq* seq = CSeq::Create(nullptr);
    EXPECT_NE(seq, nullptr);
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new PersistingDocument();
    if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
    made.push_back(seq);
    return seq;
  }

  static CStream* NotesStream(CTrack* track, std::initializer_list<TIME> ticks) {
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t : ticks) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      note.SetDuration(120);
      EXPECT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &note));
    }
    return stream;
  }

  // A sequence with tracks 0 and 5, maps, markers, a bank, bags, texts and a now time.
  CSeq* Populated() {
    CSeq* seq = NewSeq();
    CTrack* t0 = CTrack::Create(seq, 0, 0);
    CTrack* t5 = CTrack::Create(seq, 5, 1);
    t0->SetName("Bass");
    t5->m_description = "Lead line";
    t5->m_nStaffClef = 2;
    NotesStream(t0, {0, 480, 960})->SetName("riff");
    NotesStream(t5, {240});
    seq->m_nClock = CSeq::kClockMidiSync;
    seq->m_title = "Titel";
    seq->m_author = "Autor";
    seq->m_bRecordReplace = 1;
    seq->m_punchIn = 10 * kTick;
    seq->m_punchOut = 20 * kTick;
    TempoEntry tempo;
    tempo.tempo = 12000;
    tempo.tick = 1920;
    seq->GetTempoMap()->AddTempo(seq, tempo, nullptr);
    Marker marker;
    marker.time = 960 * kTick;
    marker.SetName("Refrain");
    seq->GetMarkerMap()->Add(marker);
    CSysxBank::Create(seq, 3);
    seq->SetNowTime(CXTime(seq->GetTimeServer(), TIME{777}));
    return seq;
  }

  static std::vector<BYTE> Save(CSeq* seq, HRESULT* result = nullptr) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    const HRESULT hr = seq->Save(stream, FALSE);
    if (result != nullptr) *result = hr;
    std::vector<BYTE> bytes = ReadAll(stream);
    stream->Release();
    return bytes;
  }

  static HRESULT Load(CSeq* seq, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    const HRESULT hr = seq->Load(stream);
    stream->Release();
    return hr;
  }

  static std::vector<BYTE> ReadAll(IStream* stream) {
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
  }

  NoBuses buses;
  std::vector<CSeq*> made;
};

TEST_F(ProjectPersistTest, AWholeSequenceReloadsEqualAndSavesTheSameBytes) {
  CSeq* original = Populated();
  HRESULT hr = E_FAIL;
  const std::vector<BYTE> first = Save(original, &hr);
  ASSERT_EQ(hr, S_OK);

  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, first), S_OK);
  ASSERT_EQ(copy->m_tracks.GetCount(), 2);
  ASSERT_NE(copy->GetTrack(0), nullptr);
  ASSERT_NE(copy->GetTrack(5), nullptr);
  EXPECT_STREQ(copy->GetTrack(0)->GetName(), "Bass");
  EXPECT_STREQ(copy->GetTrack(5)->m_description.GetString(), "Lead line");
  EXPECT_EQ(copy->GetTrack(5)->m_nStaffClef, 2);
  EXPECT_EQ(copy->GetTrack(0)->m_nStaffClef, CTrack::kNoClef);
  EXPECT_EQ(copy->GetTrack(0)->GetPercLayout(), nullptr);
  ASSERT_EQ(copy->GetTrack(0)->GetStreams()->GetCount(), 1);
  CStream* riff = copy->GetTrack(0)->GetStreams()->GetItem(0);
  EXPECT_STREQ(riff->GetName(), "riff");
  EXPECT_EQ(riff->GetEventCount(), 3);
  EXPECT_EQ(copy->m_nClock, CSeq::kClockMidiSync);
  EXPECT_STREQ(copy->m_title.GetString(), "Titel");
  EXPECT_STREQ(copy->m_author.GetString(), "Autor");
  EXPECT_EQ(copy->m_bRecordReplace, 1);
  EXPECT_EQ(copy->m_punchIn, 10 * kTick);
  EXPECT_EQ(copy->m_punchOut, 20 * kTick);
  EXPECT_NE(copy->GetSysxBank(3), nullptr);
  EXPECT_EQ(copy->GetNowTime().GetTIME(), 777);
  // The file version text is the program's, not the stream's.
  EXPECT_STREQ(copy->m_fileVersion.GetString(), "not available");

  EXPECT_EQ(Save(copy), first);
}

TEST_F(ProjectPersistTest, LinkedClipsStoreTheirEventsOnceAndShareOneStoreAgain) {
  CSeq* seq = NewSeq();
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* a = NotesStream(track, {0, 480});
  CStream* b = a->Duplicate(track, 1, 1, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->GetEventCount(), 2);

  const std::vector<BYTE> bytes = Save(seq);
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, bytes), S_OK);
  KVArray<CStream*>* streams = copy->GetTrack(0)->GetStreams();
  ASSERT_EQ(streams->GetCount(), 2);
  CStream* first = streams->GetItem(0);
  CStream* second = streams->GetItem(1);
  EXPECT_EQ(second->GetEventCount(), 2);
  // One store: an event inserted through one stream is seen by the other.
  CEvent note(CEvent::kNote);
  note.SetXTime(TIME{960});
  ASSERT_TRUE(first->InsertEventAt(first->GetEventCount(), &note));
  EXPECT_EQ(second->GetEventCount(), 3);
}

TEST_F(ProjectPersistTest, ALongTrackNameIsStoredWhole) {
  CSeq* seq = NewSeq();
  CTrack* track = CTrack::Create(seq, 0, 0);
  const std::string name(300, 'n');
  track->SetName(name.c_str());
  NotesStream(track, {0})->SetName(name.c_str());
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, Save(seq)), S_OK);
  // The track's name is a counted string; the stream's container name is capped at 255.
  EXPECT_EQ(std::string(copy->GetTrack(0)->GetName()), name);
  EXPECT_EQ(std::string(copy->GetTrack(0)->GetStreams()->GetItem(0)->GetName()), name.substr(0, 255));
}

TEST_F(ProjectPersistTest, DamagedInputEndsInAClearErrorAndLeavesNoStoreLinks) {
  CSeq* seq = Populated();
  const std::vector<BYTE> bytes = Save(seq);
  ASSERT_GT(bytes.size(), 100u);

  // Every cut of the stream fails cleanly, never succeeds and never crashes.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    CSeq* target = NewSeq();
    const std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_TRUE(FAILED(Load(target, part))) << cut;
    EXPECT_EQ(CStream::FindStoreLink(1), nullptr) << cut;
    EXPECT_EQ(target->m_discardSet.GetCount(), 0) << cut;
    made.pop_back();
    CSeq::Destroy(target);
  }
}

TEST_F(ProjectPersistTest, AClipRecordForAnUnknownGuidFails) {
  CSeq* seq = NewSeq();
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* stream = NotesStream(track, {0});
  std::vector<BYTE> bytes = Save(seq);
  GUID id{};
  stream->GetClipId(&id);
  // The clip table's only entry is the last GUID-sized run equal to the clip's id.
  size_t at = std::string::npos;
  for (size_t i = 0; i + sizeof(GUID) <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, &id, sizeof(GUID)) == 0) at = i;
  }
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0xFF;
  CSeq* copy = NewSeq();
  EXPECT_EQ(Load(copy, bytes), E_FAIL);
}

TEST_F(ProjectPersistTest, StoringVersionZeroWritesNothingAndAnUnknownVersionIsRefused) {
  CSeq* seq = NewSeq();
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    CPersistArchive archive(stream, TRUE, FALSE);
    EXPECT_EQ(seq->Persist(MakePersistId(CSeq::kClassId, 0), &archive), S_OK);
    EXPECT_EQ(seq->Persist(MakePersistId(CSeq::kClassId, 2), &archive), PERSIST_E_UNKNOWNVERSION);
  }
  EXPECT_TRUE(ReadAll(stream).empty());
  stream->Release();
}

TEST_F(ProjectPersistTest, AVersionZeroBodyLoads) {
  CSeq* seq = Populated();
  const std::vector<BYTE> saved = Save(seq);
  // The stored form is the outer chunk holding one nested version-1 chunk; the same body under a
  // plain version-0 header is what older programs wrote.
  ASSERT_GT(saved.size(), 24u);
  std::vector<BYTE> old(saved.begin() + 12, saved.end());
  const ULONGLONG length = old.size();
  const DWORD id = MakePersistId(CSeq::kClassId, 0);
  std::memcpy(old.data(), &length, 8);
  std::memcpy(old.data() + 8, &id, 4);
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, old), S_OK);
  EXPECT_EQ(copy->m_tracks.GetCount(), 2);
}

TEST_F(ProjectPersistTest, AnAudioTrackBeyondTheLimitLoadsOnPortZeroWhenEmpty) {
  CSeq* seq = NewSeq();
  for (int i = 0; i < 9; ++i) CTrack::Create(seq, i, -1 - i);
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, Save(seq)), S_OK);
  int audio = 0;
  for (int i = 0; i < 9; ++i) audio += copy->GetTrack(i)->IsAudio();
  EXPECT_EQ(audio, 8);
  EXPECT_EQ(copy->GetTrack(8)->GetPort(), 0);
}

}  // namespace

// Without an effect factory the bus blocks hold only their end markers; the loader must read
// them so that everything behind them reads back in step.
TEST_F(ProjectPersistTest, ASaveWithoutEffectFactoryReloads) {
  kv::audio::SetFxBusServices(nullptr);
  CSeq* original = Populated();
  HRESULT hr = E_FAIL;
  const std::vector<BYTE> bytes = Save(original, &hr);
  ASSERT_EQ(hr, S_OK);
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, bytes), S_OK);
  EXPECT_EQ(copy->m_tracks.GetCount(), 2);
  EXPECT_EQ(copy->m_punchIn, 10 * kTick);
  EXPECT_EQ(copy->m_punchOut, 20 * kTick);
  EXPECT_EQ(copy->GetNow(), 777);  // the last item, read after the bus blocks
  kv::audio::SetFxBusServices(&buses);
}
