// A whole sequence through its stored form: tracks, maps, banks, texts and linked clips saved to a
// memory stream, reloaded into a fresh sequence and saved again byte for byte; and the damaged,
// truncated and foreign inputs that must end in a clear error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/mix/fxbus.h"
#include "core/markermap.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "automation/guids.h"
#include "core/tests/automation_doc_fake.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/stream_fixture.h"
#include "platform/com/stream.h"
#include "core/seqrecords.h"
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
  kvtest::FakeAutomationDoc groups;
  kvtest::CountingGraph graph;
};

// Envelope connections of the sequence bind to the groups of a small document.
void BindEnvelopes(CSeq* seq) {
  auto* document = static_cast<PersistingDocument*>(seq->m_pAudDoc);
  document->automation.delegate = &document->groups;
}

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

  // Populated, plus times in both forms: a note at 12.345 s, a clip whose start is in seconds and
  // an envelope of two segments.
  CSeq* WithTimesInBothForms() {
    CSeq* seq = Populated();
    ITimeConvert* converter = seq->GetTimeServer();
    CStream* notes = NotesStream(seq->GetTrack(5), {960});
    CEvent note(CEvent::kNote);
    CXTime seconds(converter);
    seconds.SetSeconds(kNoteSeconds);
    note.SetXTimeRaw(seconds);
    note.SetDuration(240);
    EXPECT_TRUE(notes->InsertEventAt(notes->GetEventCount(), &note));
    CXTime start(converter);
    start.SetSeconds(2.5);
    EXPECT_EQ(notes->SetStart(start), S_OK);
    CStream* envelope = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
    for (int i = 0; i < 2; ++i) {
      CShapeEvent* shape = CShapeEvent::Create(converter);
      shape->SetStart(CXTime(converter, TIME{i * 960}));
      shape->SetDuration(CXTime(converter, TIME{480}));
      shape->SetStartValue(0.2);
      shape->SetEndValue(0.8);
      CEvent segment(*shape);
      CShapeEvent::Destroy(shape);
      EXPECT_TRUE(envelope->InsertEventAt(i, &segment));
    }
    return seq;
  }

  // Reads every time of a loaded sequence in each form and rescales it twice, as the editors
  // do; a time that cannot be used shows as undefined behaviour under the sanitizers.
  static void UseEveryTime(CSeq* seq) {
    for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
      KVArray<CStream*>* streams = seq->m_tracks.GetItem(t)->GetStreams();
      for (int s = 0; s < streams->GetCount(); ++s) {
        CStream* stream = streams->GetItem(s);
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          LONGLONG uticks = 0;
          TIME ticks = 0;
          int first = 0, last = 0;
          CXTime at(stream->GetTimeConverter());
          stream->GetEventAtUTicks(i, &uticks);
          stream->GetEventAtTicks(i, &ticks);
          stream->GetEventAt(i, &at);
          at.GetSeconds();
          at.GetRefTime();
          at.GetTIME();
          stream->GetEventSampleRange(i, &first, &last);
        }
        stream->GetEndTime();
        stream->GetLastEventTick(1);
      }
    }
    seq->GetEndTime(0);
    seq->GetEndTime(1);
    seq->ChangeTimebase(480, TRUE);
    seq->ChangeTimebase(960, TRUE);
  }

  static constexpr double kNoteSeconds = 12.345;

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

// Markers in other formats than musical time are ordered through the tempo map and SMPTE format,
// which are stored after the markers: once loaded, the markers stand in the order of those maps.
TEST_F(ProjectPersistTest, MarkersOfEveryKindReloadInTimeOrderAndSaveTheSameBytes) {
  CSeq* seq = NewSeq();
  TempoEntry slow;
  slow.tempo = 6000;  // a quarter a second
  ASSERT_TRUE(seq->GetTempoMap()->ResetToTempo(seq, slow));
  seq->GetTempoMap()->SetSmpteFormat(1);
  CMarkerMap* markers = seq->GetMarkerMap();
  struct Made {
    const char* name;
    int format;
    double quarters;
  } made[] = {{"Anfang", kMarkerMusical, 0.0}, {"Auftakt", kMarkerSmpte, 3.0}, {"Café", kMarkerMusical, 4.0},
              {"Sprung", kMarkerAbsolute, 5.0}, {"Zugleich", kMarkerMusical, 5.0}, {"Schluss", kMarkerSmpte, 9.0}};
  for (const Made& m : made) {
    Marker marker;
    marker.SetName(m.name);
    marker.format = m.format;
    markers->SetMarkerTime(marker, static_cast<LONGLONG>(m.quarters * 960) * kTick);
    ASSERT_TRUE(markers->Add(marker));
  }
  std::vector<std::pair<std::string, LONGLONG>> expected;
  for (int i = 0; i < markers->GetCount(); ++i) {
    expected.emplace_back(markers->GetAt(i).GetName(), markers->GetMarkerTime(markers->GetAt(i)));
  }
  ASSERT_EQ(expected[1].first, "Auftakt");  // before "Café" at this tempo and frame rate
  const std::vector<BYTE> first = Save(seq);

  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, first), S_OK);
  CMarkerMap* loaded = copy->GetMarkerMap();
  std::vector<std::pair<std::string, LONGLONG>> got;
  for (int i = 0; i < loaded->GetCount(); ++i) {
    got.emplace_back(loaded->GetAt(i).GetName(), loaded->GetMarkerTime(loaded->GetAt(i)));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Save(copy), first);
}

TEST_F(ProjectPersistTest, AClipEnvelopeAimsAtItsClipAfterAReload) {
  CSeq* seq = NewSeq();
  BindEnvelopes(seq);
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* notes = NotesStream(track, {0, 480});
  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_EQ(envelope->SetClip(notes->GetClipPtr()), S_OK);
  CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeServer());
  shape->SetStart(CXTime(seq->GetTimeServer(), TIME{0}));
  shape->SetDuration(CXTime(seq->GetTimeServer(), TIME{960}));
  shape->SetStartValue(0.25);
  shape->SetEndValue(0.75);
  CEvent segment(*shape);
  CShapeEvent::Destroy(shape);
  ASSERT_TRUE(envelope->InsertEventAt(0, &segment));
  // Aimed as a load aims a clip envelope, so the stored target reads back as it was.
  const GUID none = GUID_NULL;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_CLIP, static_cast<int>(0x80000000u), &none, &GUID_ParamMidiOffset,
                                        0, &CATEGORY_MIXER, &none, TRUE),
            S_OK);
  GUID clipId{};
  notes->GetClipId(&clipId);

  // The container GUID the connection of the loaded envelope names, and the clip's own.
  auto aim = [](CSeq* in) -> std::pair<GUID, GUID> {
    KVArray<CStream*>* streams = in->GetTrack(0)->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CStream* s = streams->GetItem(i);
      if (!s->IsMidiOffsetEnvelope()) continue;
      GUID kind{}, container{}, clip{};
      INT number = 0;
      s->GetEnvelopeConnection()->GetContainerAttributes(&kind, &number, &container);
      s->GetClipId(&clip);
      return {container, clip};
    }
    ADD_FAILURE() << "no clip envelope";
    return {};
  };
  EXPECT_EQ(aim(seq), std::make_pair(clipId, clipId));

  const std::vector<BYTE> first = Save(seq);
  CSeq* copy = NewSeq();
  BindEnvelopes(copy);
  ASSERT_EQ(Load(copy, first), S_OK);
  ASSERT_EQ(copy->GetTrack(0)->GetStreams()->GetCount(), 2);
  EXPECT_EQ(aim(copy), std::make_pair(clipId, clipId));
  EXPECT_EQ(Save(copy), first);
}

// The solo-muted bit of a track is derived: a project whose tracks were made before or after a
// solo saves, loads and saves the same bytes.
TEST_F(ProjectPersistTest, AProjectWithASoloedTrackSavesTheSameBytesAgain) {
  struct Case {
    const char* what;
    void (*build)(CSeq* seq);
  };
  const Case cases[] = {
      {"track made after the solo",
       [](CSeq* seq) {
         CTrack::Create(seq, 0, 0)->GetStrip().SetSolo(1);
         CTrack::Create(seq, 1, 0);
       }},
      {"solo on the later track",
       [](CSeq* seq) {
         CTrack::Create(seq, 0, 0);
         CTrack::Create(seq, 1, 0)->GetStrip().SetSolo(1);
       }},
      {"solo taken back after a mute",
       [](CSeq* seq) {
         CTrack* soloist = CTrack::Create(seq, 0, 0);
         soloist->GetStrip().SetSolo(1);
         CTrack::Create(seq, 1, 0)->SetMute(1);
         soloist->GetStrip().SetSolo(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSeq* seq = NewSeq();
    c.build(seq);
    const std::vector<BYTE> first = Save(seq);
    CSeq* copy = NewSeq();
    ASSERT_EQ(Load(copy, first), S_OK);
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(copy->GetTrack(t)->GetStrip().GetSolo(), seq->GetTrack(t)->GetStrip().GetSolo()) << t;
      EXPECT_EQ(copy->GetTrack(t)->GetStrip().IsSoloMuted(), seq->GetTrack(t)->GetStrip().IsSoloMuted()) << t;
    }
    EXPECT_EQ(Save(copy), first);
  }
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

// Stored times are outside input: one that cannot be placed on the time line is refused.
TEST_F(ProjectPersistTest, ANoteAtAnUnusableTimeIsRefused) {
  const std::vector<BYTE> bytes = Save(WithTimesInBothForms());
  size_t at = std::string::npos;
  const double stored = kNoteSeconds;
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, &stored, 8) == 0) at = i;
  }
  ASSERT_NE(at, std::string::npos);
  CSeq* intact = NewSeq();
  ASSERT_EQ(Load(intact, bytes), S_OK);
  UseEveryTime(intact);

  const double unusable[] = {1e300, -1e300, 1e18, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  for (double seconds : unusable) {
    SCOPED_TRACE(seconds);
    std::vector<BYTE> damaged = bytes;
    std::memcpy(damaged.data() + at, &seconds, 8);
    CSeq* target = NewSeq();
    EXPECT_EQ(Load(target, damaged), PERSIST_E_BADCONTENT);
  }
}

// Seeded damage of a whole saved sequence: every damaged copy ends in a clear error or loads into
// a model whose times can all be used.
TEST_F(ProjectPersistTest, DamagedCopiesOfASavedSequenceFailCleanlyOrLoadUsableTimes) {
  const std::vector<BYTE> bytes = Save(WithTimesInBothForms());
  int loaded = 0;
  auto tryLoad = [&](const std::vector<BYTE>& damaged) {
    CSeq* target = NewSeq();
    if (SUCCEEDED(Load(target, damaged))) {
      ++loaded;
      UseEveryTime(target);
      Save(target);
    }
    made.pop_back();
    CSeq::Destroy(target);
  };

  // Extreme values over every place that may hold a time: seconds far out, and both ends of
  // the UTicks range. A time is 8 bytes in UTicks form or a double (0 seconds included).
  const std::uint64_t farOut = 0x7E37E43C8800759Cull;  // 1e300 seconds
  const std::uint64_t extremes[] = {farOut, 0xFFFF7FFFFFFFFFFFull, 0xFFFF800000000000ull};
  for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
    XTimeValue value;
    std::memcpy(&value.bits, bytes.data() + at, 8);
    const double magnitude = value.IsSeconds() ? std::fabs(value.Seconds()) : 0.0;
    const bool plausible = value.IsUTicks() || (magnitude >= 1e-6 && magnitude <= 1e9);
    if (!plausible && value.bits != 0) continue;
    for (std::uint64_t pattern : extremes) {
      // Zero bytes are mostly other fields: they get the far-out seconds only.
      if (!plausible && pattern != farOut) continue;
      std::vector<BYTE> damaged = bytes;
      std::memcpy(damaged.data() + at, &pattern, 8);
      tryLoad(damaged);
    }
  }

  // Bit flips, cuts and changed lengths at seeded places.
  std::mt19937 random(0x5EEDu);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 1500; ++round) {
    std::vector<BYTE> damaged = bytes;
    switch (round % 3) {
      case 0:
        for (int flips = 1 + static_cast<int>(pick(3)); flips > 0; --flips) {
          damaged[pick(damaged.size())] ^= static_cast<BYTE>(1u << pick(8));
        }
        break;
      case 1:
        damaged.resize(pick(damaged.size()));
        break;
      default: {
        const auto where = static_cast<std::ptrdiff_t>(pick(damaged.size()));
        const size_t count = 1 + pick(16);
        if (random() % 2 == 0) {
          damaged.insert(damaged.begin() + where, count, static_cast<BYTE>(random()));
        } else {
          damaged.erase(damaged.begin() + where,
                        damaged.begin() + std::min<std::ptrdiff_t>(where + static_cast<std::ptrdiff_t>(count),
                                                                   static_cast<std::ptrdiff_t>(damaged.size())));
        }
      }
    }
    tryLoad(damaged);
  }
  EXPECT_GT(loaded, 0) << "some damage leaves a loadable sequence whose times are then used";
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

// Streams of one clip on tracks far apart share one clip object again, the clip table holds each
// clip once under its GUID, and the project saves to the same bytes.
TEST_F(ProjectPersistTest, ClipsSharedAcrossManyTracksAreOneClipEachAfterAReload) {
  CSeq* seq = NewSeq();
  constexpr int kTracks = 40;
  constexpr int kClips = 7;
  std::vector<CStream*> owners;
  for (int t = 0; t < kTracks; ++t) {
    CStream* stream = NotesStream(CTrack::Create(seq, t, 0), {static_cast<TIME>(10 * t)});
    if (t < kClips) {
      owners.push_back(stream);
    } else {
      ASSERT_EQ(stream->SetClip(owners[static_cast<size_t>(t % kClips)]->GetClipPtr()), S_OK);
    }
  }
  const std::vector<BYTE> saved = Save(seq);
  CSeq* copy = NewSeq();
  ASSERT_EQ(Load(copy, saved), S_OK);
  auto clipOf = [copy](int t) { return copy->GetTrack(t)->GetStreams()->GetItem(0)->GetClipPtr(); };
  for (int t = 0; t < kTracks; ++t) {
    EXPECT_EQ(clipOf(t), clipOf(t % kClips)) << t;
    if (t > 0 && t < kClips) EXPECT_NE(clipOf(t), clipOf(t - 1)) << t;
  }
  EXPECT_EQ(copy->m_clips.GetCount(), kClips);
  for (int c = 0; c < kClips; ++c) {
    GUID id{};
    copy->GetTrack(c)->GetStreams()->GetItem(0)->GetClipId(&id);
    IClip* entered = nullptr;
    EXPECT_TRUE(copy->m_clips.Lookup(id, &entered)) << c;
    EXPECT_EQ(entered, clipOf(c)) << c;
  }
  EXPECT_EQ(Save(copy), saved);
}

// The limit counts the audio tracks loaded so far and those the sequence held before the load,
// wherever the MIDI tracks stand between them.
TEST_F(ProjectPersistTest, TheAudioTrackLimitCountsEveryAudioTrackBeforeTheOneLoading) {
  struct Case {
    int heldBefore;            // audio tracks 100, 101, ... in the loading sequence
    std::vector<int> ports;    // the saved tracks 0, 1, ...
    std::vector<int> wantPorts;
  };
  const std::vector<Case> cases = {
      {0, {-1, 0, -2, 1, -3, -4, -5, -6, -7, -8, -9, 2}, {-1, 0, -2, 1, -3, -4, -5, -6, -7, -8, 0, 2}},
      {3, {-1, -2, 3, -3, -4, -5, -6, -7}, {-1, -2, 3, -3, -4, -5, 0, 0}},
      {8, {-1, 4}, {0, 4}},
  };
  for (const Case& c : cases) {
    CSeq* seq = NewSeq();
    for (size_t i = 0; i < c.ports.size(); ++i) CTrack::Create(seq, static_cast<int>(i), c.ports[i]);
    CSeq* copy = NewSeq();
    for (int i = 0; i < c.heldBefore; ++i) CTrack::Create(copy, 100 + i, -1 - i);
    ASSERT_EQ(Load(copy, Save(seq)), S_OK) << c.heldBefore;
    std::vector<int> ports;
    for (size_t i = 0; i < c.ports.size(); ++i) ports.push_back(copy->GetTrack(static_cast<int>(i))->GetPort());
    EXPECT_EQ(ports, c.wantPorts) << c.heldBefore;
    for (int i = 0; i < c.heldBefore; ++i) EXPECT_EQ(copy->GetTrack(100 + i)->IsAudio(), 1);
  }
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
