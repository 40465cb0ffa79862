#include "core/markermap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/metermap.h"
#include "core/pitchmarkers.h"
#include "core/tempomap.h"
#include "core/tests/record_streams.h"
#include "core/timeserver.h"
#include "platform/mfc/cstring.h"

namespace {

using kvtest::Bytes;

constexpr LONGLONG kTick = kUTicksPerTick;

// One sequence with its own time server, reached as the sequence services reach it.
class SeqWithTimeServer final : public ISeqTimeServices {
 public:
  SeqWithTimeServer() : server(CreateTimeServer()) { SetSeqTimeServices(this); }
  ~SeqWithTimeServer() override {
    SetSeqTimeServices(nullptr);
    server->Release();
  }
  CTimeServer* GetSeqTimeServer(CSeq* s) override { return s == seq ? server : nullptr; }
  int GetSeqClock(CSeq*) override { return 0; }
  void OnSeqTempoMapChanged(CSeq*) override {}

  int anchor = 0;
  CSeq* seq = reinterpret_cast<CSeq*>(&anchor);
  CTimeServer* server;
};

struct MapDeleter {
  void operator()(CMarkerMap* m) const { CMarkerMap::Destroy(m); }
};
using MapPtr = std::unique_ptr<CMarkerMap, MapDeleter>;

Marker MakeMarker(LONGLONG ticks, const char* name, int pitch = -1, int format = kMarkerMusical) {
  Marker m;
  m.time = ticks * kTick;
  m.format = format;
  m.SetName(name);
  m.pitch = pitch;
  return m;
}

// "name@tick" for each marker, in map order.
std::vector<std::string> Layout(const CMarkerMap& map) {
  std::vector<std::string> out;
  for (int i = 0; i < map.GetCount(); ++i) {
    const Marker& m = map.GetAt(i);
    out.push_back(std::string(m.GetName()) + "@" + std::to_string(UTicksToTicks(map.GetMarkerTime(m))));
  }
  return out;
}

class MarkerMapTest : public ::testing::Test {
 protected:
  MapPtr NewMap() { return MapPtr(CMarkerMap::Create(seq.seq)); }
  void Fill(CMarkerMap& map, std::initializer_list<std::pair<LONGLONG, const char*>> markers) {
    for (auto [ticks, name] : markers) ASSERT_EQ(map.Add(MakeMarker(ticks, name)), 1);
  }
  SeqWithTimeServer seq;
};

TEST_F(MarkerMapTest, MarkersAtOneTimeKeepTheirOrderOfAddition) {
  MapPtr map = NewMap();
  Fill(*map, {{960, "first"}, {0, "zero"}, {960, "second"}, {480, "mid"}});
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"zero@0", "mid@480", "first@960", "second@960"}));
  EXPECT_EQ(map->FindIndexAt(960 * kTick), 3);
  EXPECT_EQ(map->FindIndexAt(959 * kTick), 1);
  EXPECT_EQ(map->FindIndexAt(-5), 0);
  EXPECT_EQ(map->IndexAtTicks(5000), 3);
  EXPECT_EQ(map->FindMarker(MakeMarker(960, "second")), 3);
  EXPECT_EQ(map->FindMarker(MakeMarker(960, "first")), 2);
  EXPECT_EQ(map->FindMarker(MakeMarker(960, "First")), -1);
  EXPECT_EQ(map->FindMarker(MakeMarker(0, "zero")), 0);
  MapPtr empty = NewMap();
  EXPECT_EQ(empty->FindIndexAt(100), 0);
  EXPECT_EQ(empty->FindMarker(MakeMarker(0, "x")), -1);
}

TEST_F(MarkerMapTest, SetAtAndSortReorderByTime) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "a"}, {100, "b"}, {200, "c"}, {300, "d"}, {400, "e"}});
  map->SetAt(0, MakeMarker(350, "a"), FALSE);
  EXPECT_EQ(Layout(*map)[0], "a@350");
  map->Sort();
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"b@100", "c@200", "d@300", "a@350", "e@400"}));
  map->SetAt(4, MakeMarker(50, "e"), TRUE);
  EXPECT_EQ(Layout(*map).front(), "e@50");
  map->SetAt(9, MakeMarker(1, "out of range"), TRUE);
  EXPECT_EQ(map->GetCount(), 5);
  EXPECT_EQ(map->RemoveAt(5), 0);
  ASSERT_EQ(map->RemoveAt(0), 1);
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"b@100", "c@200", "d@300", "a@350"}));
}

TEST_F(MarkerMapTest, EachFormatKeepsItsOwnKindOfPosition) {
  MapPtr map = NewMap();
  Marker musical = MakeMarker(0, "bar", -1, kMarkerMusical);
  Marker smpte = MakeMarker(0, "frame", -1, kMarkerSmpte);
  Marker absolute = MakeMarker(0, "sample", -1, kMarkerAbsolute);
  for (Marker* m : {&musical, &smpte, &absolute}) map->SetMarkerTime(*m, 960 * kTick);
  EXPECT_EQ(musical.time, 960 * kTick);
  EXPECT_EQ(absolute.time, 26460);  // 0.6 s at 44100 Hz
  EXPECT_EQ(map->GetMarkerSamples(absolute), 26460);
  const LONGLONG frame = smpte.time;
  for (Marker* m : {&musical, &smpte, &absolute}) EXPECT_EQ(UTicksToTicks(map->GetMarkerTime(*m)), 960) << m->GetName();

  TempoEntry slow;
  slow.tempo = 5000;  // half the speed: 0.6 s is now half a quarter
  ASSERT_TRUE(seq.server->GetTempoMap()->ResetToTempo(nullptr, slow));
  EXPECT_EQ(UTicksToTicks(map->GetMarkerTime(musical)), 960);
  EXPECT_EQ(UTicksToTicks(map->GetMarkerTime(absolute)), 480);
  EXPECT_EQ(UTicksToTicks(map->GetMarkerTime(smpte)), 480);
  EXPECT_EQ(smpte.time, frame);
  EXPECT_EQ(map->GetMarkerSamples(musical), 52920);
}

TEST_F(MarkerMapTest, AutomaticNamesRunByLetterGroups) {
  MapPtr map = NewMap();
  CString name;
  for (const char* expected : {"A1", "A2", "A3", "A4", "A5"}) {
    map->MakeAutoName(&name);
    EXPECT_STREQ(name, expected);
  }
  map->NextNameGroup();
  map->MakeAutoName(&name);
  EXPECT_STREQ(name, "B1");
  map->MakeAutoName(nullptr);  // does nothing, not even count
  map->MakeAutoName(&name);
  EXPECT_STREQ(name, "B2");
  for (int i = 0; i < 24; ++i) {
    map->NextNameGroup();
    map->NextNameGroup();  // a group without names does not advance
    map->MakeAutoName(&name);
  }
  EXPECT_STREQ(name, "Z1");
  map->NextNameGroup();
  map->MakeAutoName(&name);
  EXPECT_STREQ(name, "A1");
}

TEST_F(MarkerMapTest, PitchNamesAndDefaultPitch) {
  Marker m;
  for (auto [pitch, text] :
       {std::pair{3, "C"}, std::pair{0, "A"}, std::pair{11, "G#"}, std::pair{-1, ""}, std::pair{12, ""}}) {
    m.pitch = pitch;
    EXPECT_STREQ(CMarkerMap::GetPitchName(m), text) << pitch;
  }
  EXPECT_EQ(NewMap()->GetDefaultPitch(), 3);
  for (auto [key, pitch] : {std::pair{2, 5}, std::pair{-5, 10}, std::pair{-3, 0}}) {
    MeterKeyEntry first = seq.server->GetMeterMap()->GetEntry(0);
    first.keySignature = key;
    ASSERT_TRUE(seq.server->GetMeterMap()->SetEntry(0, first, 0));
    EXPECT_EQ(NewMap()->GetDefaultPitch(), pitch) << key;
  }
  MapPtr noSeq(CMarkerMap::Create(nullptr));
  EXPECT_EQ(noSeq->GetDefaultPitch(), 3);
}

TEST_F(MarkerMapTest, CutRangeNeverRemovesTheFirstMarker) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "start"}, {960, "verse"}});
  MapPtr cut = NewMap();
  int notEmpty = 0;
  ASSERT_EQ(map->CutRange(cut.get(), 0, 1920 * kTick, FALSE, &notEmpty), 1);
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"start@0"}));
  EXPECT_EQ(Layout(*cut), (std::vector<std::string>{"start@0", "verse@960"}));
  EXPECT_EQ(notEmpty, 1);
}

TEST_F(MarkerMapTest, CutRangeWithShiftClosesTheGap) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "a"}, {960, "b"}, {3000, "c"}});
  MapPtr cut = NewMap();
  ASSERT_EQ(map->CutRange(cut.get(), 480 * kTick, 1440 * kTick, TRUE, nullptr), 1);
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"a@0", "c@2040"}));
  // The marker in effect at the start comes along at 0.
  EXPECT_EQ(Layout(*cut), (std::vector<std::string>{"a@0", "b@480"}));

  int notEmpty = 1;
  ASSERT_EQ(map->CutRange(nullptr, 100 * kTick, 200 * kTick, FALSE, &notEmpty), 1);
  EXPECT_EQ(notEmpty, 0);
  EXPECT_EQ(map->GetCount(), 2);
}

TEST_F(MarkerMapTest, CopyRangeLeavesTheSourceAlone) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "a"}, {960, "b"}, {1920, "c"}});
  MapPtr copy = NewMap();
  int notEmpty = 0;
  ASSERT_EQ(map->CopyRangeTo(copy.get(), 480 * kTick, 1920 * kTick, &notEmpty), 1);
  EXPECT_EQ(Layout(*copy), (std::vector<std::string>{"b@480"}));
  EXPECT_EQ(notEmpty, 1);
  EXPECT_EQ(map->GetCount(), 3);
  ASSERT_EQ(map->CopyRangeTo(copy.get(), 100 * kTick, 200 * kTick, &notEmpty), 1);
  EXPECT_EQ(notEmpty, 0);
  ASSERT_EQ(map->CopyRangeTo(map.get(), 0, 961 * kTick, nullptr), 1);  // into itself
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"a@0", "a@0", "b@960", "b@960", "c@1920"}));
}

TEST_F(MarkerMapTest, PasteRangeReplacesOrMakesRoom) {
  MapPtr source = NewMap();
  Fill(*source, {{0, "S"}, {100, "T"}});
  struct Row {
    int insert;
    std::vector<std::string> layout;
  };
  const Row rows[] = {
      {FALSE, {"a@0", "S@960", "T@1060", "S@1460", "T@1560", "c@2000"}},
      {TRUE, {"a@0", "S@960", "T@1060", "S@1460", "T@1560", "b@1960", "c@3000"}},
  };
  for (const Row& r : rows) {
    MapPtr map = NewMap();
    Fill(*map, {{0, "a"}, {960, "b"}, {2000, "c"}});
    ASSERT_EQ(map->PasteRange(source.get(), 960 * kTick, 2, 500 * kTick, r.insert), 1);
    EXPECT_EQ(Layout(*map), r.layout) << r.insert;
  }
  // The first marker stays even when the paste lands on it.
  MapPtr map = NewMap();
  Fill(*map, {{0, "a"}, {50, "b"}});
  ASSERT_EQ(map->PasteRange(source.get(), 0, 1, 200 * kTick, FALSE), 1);
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"a@0", "S@0", "T@100"}));
  ASSERT_EQ(map->PasteRange(map.get(), 1000 * kTick, 1, 0, TRUE), 1);  // from itself
  EXPECT_EQ(map->GetCount(), 6);
}

TEST_F(MarkerMapTest, StoredMapsReloadEqual) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "Intro"}, {960, ""}, {1920, "Chorus"}});
  Marker frame = MakeMarker(0, "frame", 7, kMarkerSmpte);
  map->SetMarkerTime(frame, 2880 * kTick);
  ASSERT_EQ(map->Add(frame), 1);
  map->GetAt(0).pitch = 3;
  CString name;
  map->MakeAutoName(&name);
  map->NextNameGroup();
  map->MakeAutoName(&name);

  const Bytes chunk = kvtest::SaveChunk(map.get());
  const Bytes body = kvtest::BodyOf(chunk);
  // Default pitch, letter, number and count, then time, format, name and pitch per marker.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 16), (Bytes{3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(body.size(), 16u + (20 + 6) + (20 + 1) + (20 + 7) + (20 + 6));

  MapPtr loaded = NewMap();
  ASSERT_EQ(kvtest::LoadChunk(loaded.get(), chunk), S_OK);
  EXPECT_EQ(loaded->Differs(*map), 0);
  loaded->MakeAutoName(&name);
  EXPECT_STREQ(name, "B2");
  loaded->GetAt(1).pitch = 2;
  EXPECT_EQ(loaded->Differs(*map), 1);

  for (std::size_t cut = 12 + 16; cut < chunk.size(); cut += 3) {
    MapPtr partial = NewMap();
    EXPECT_TRUE(FAILED(kvtest::LoadChunk(
        partial.get(), kvtest::ChunkOf(CMarkerMap::kClassId, Bytes(body.begin(), body.begin() + (cut - 12))))))
        << cut;
  }
}

TEST_F(MarkerMapTest, DamagedCountsAreRefused) {
  for (auto [count, hr] : {std::pair{0xFFFFFFFFu, PERSIST_E_BADCONTENT}, std::pair{1000u, STG_E_READFAULT}}) {
    Bytes body;
    kvtest::Put(body, 3, 4);
    kvtest::Put(body, 0, 4);
    kvtest::Put(body, 0, 4);
    kvtest::Put(body, count, 4);
    MapPtr map = NewMap();
    EXPECT_EQ(kvtest::LoadChunk(map.get(), kvtest::ChunkOf(CMarkerMap::kClassId, body)), hr) << count;
    EXPECT_EQ(map->GetCount(), 0);
  }
  MapPtr map = NewMap();
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(map->Persist(MakePersistId(CMarkerMap::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);
  Marker m;
  EXPECT_EQ(m.Persist(1, &archive), PERSIST_E_UNKNOWNVERSION);
}

TEST_F(MarkerMapTest, CloneAndSwap) {
  MapPtr map = NewMap();
  Fill(*map, {{0, "a"}, {10, "b"}});
  CString name;
  map->MakeAutoName(&name);
  MeterKeyEntry first = seq.server->GetMeterMap()->GetEntry(0);
  first.keySignature = 4;
  seq.server->GetMeterMap()->SetEntry(0, first, 0);
  MapPtr clone(map->Clone(seq.seq));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Differs(*map), 0);
  EXPECT_EQ(clone->GetDefaultPitch(), 3);  // the source's, not the meter map's
  clone->MakeAutoName(&name);
  EXPECT_STREQ(name, "A1");  // automatic names start afresh

  MapPtr other = NewMap();
  Fill(*other, {{5, "x"}});
  map->Swap(*other);
  EXPECT_EQ(Layout(*map), (std::vector<std::string>{"x@5"}));
  EXPECT_EQ(Layout(*other), (std::vector<std::string>{"a@0", "b@10"}));
  EXPECT_EQ(map->GetSeq(), seq.seq);

  ASSERT_EQ(map->SetSize(3), 1);  // new slots hold empty markers
  EXPECT_EQ(map->GetAt(2), Marker());
  ASSERT_EQ(map->SetSize(0), 1);
  EXPECT_EQ(map->GetCount(), 0);
}

// ---- pitch markers ----

TEST_F(MarkerMapTest, PitchAtATimeFollowsTheMarkersBeforeIt) {
  MapPtr map = NewMap();
  CPitchMarkers* pitches = nullptr;
  ASSERT_EQ(CPitchMarkers::Create(&pitches, map.get()), S_OK);
  int pitch = -2;
  ASSERT_EQ(pitches->GetPitchAt(2000, &pitch), S_OK);
  EXPECT_EQ(pitch, 3);  // the map's default
  ASSERT_EQ(map->Add(MakeMarker(0, "p", 5)), 1);
  ASSERT_EQ(map->Add(MakeMarker(960, "none", -1)), 1);
  ASSERT_EQ(pitches->GetPitchAt(2000, &pitch), S_OK);
  EXPECT_EQ(pitch, 5);
  ASSERT_EQ(pitches->GetPitchAt(0, &pitch), S_OK);
  EXPECT_EQ(pitch, 3);
  ASSERT_EQ(map->Add(MakeMarker(1500, "q", 8)), 1);
  ASSERT_EQ(pitches->GetPitchAt(1500, &pitch), S_OK);
  EXPECT_EQ(pitch, 5);
  ASSERT_EQ(pitches->GetPitchAt(1501, &pitch), S_OK);
  EXPECT_EQ(pitch, 8);
  EXPECT_EQ(pitches->GetPitchAt(0, nullptr), E_POINTER);
  EXPECT_EQ(pitches->Release(), 0u);
}

TEST(PitchMarkers, AnswersOnlyItsOwnInterfaces) {
  CPitchMarkers* pitches = nullptr;
  ASSERT_EQ(CPitchMarkers::Create(&pitches, nullptr), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(pitches->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pitches->AddRef(), 2u);  // the failed query added nothing
  EXPECT_EQ(pitches->Release(), 1u);
  for (const GUID* iid : {&IID_IUnknown, &IID_IPitchMarkers}) {
    ASSERT_EQ(pitches->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IPitchMarkers*>(pitches));
    EXPECT_EQ(pitches->Release(), 1u);
  }
  EXPECT_EQ(pitches->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CPitchMarkers::Create(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(pitches->Release(), 0u);  // deletes it
}

}  // namespace
