#include "core/layouts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/tests/record_streams.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::Bytes;

struct PercDeleter {
  void operator()(CPercLayout* p) const { CPercLayout::Destroy(p); }
};
using PercPtr = std::unique_ptr<CPercLayout, PercDeleter>;
struct TabDeleter {
  void operator()(CTabLayout* p) const { CTabLayout::Destroy(p); }
};
using TabPtr = std::unique_ptr<CTabLayout, TabDeleter>;

std::vector<int> ReverseNotes(const CPercLayout& layout, int staff) {
  std::vector<int> notes;
  for (int i = 0; i < layout.GetReverseCount(staff); ++i)
    notes.push_back(layout.GetReverse(staff, i, nullptr, nullptr, nullptr));
  return notes;
}

std::vector<int> Tunings(const CTabLayout& layout) {
  std::vector<int> t;
  for (int i = 0; i < layout.GetStringCount(); ++i) t.push_back(layout.GetTuning(i));
  return t;
}

// ---- percussion ----

TEST(PercLayout, ReverseListsFollowTheMappings) {
  PercPtr p(CPercLayout::Create());
  ASSERT_EQ(p->SetMapping(38, 64, 1, 0, 0), 1);
  ASSERT_EQ(p->SetMapping(40, 64, 3, 0, 1), 1);
  EXPECT_EQ(ReverseNotes(*p, 64), (std::vector<int>{40, 38}));
  int notehead = 0, articulation = 0, circle = 0;
  EXPECT_EQ(p->GetReverse(64, 0, &notehead, &articulation, &circle), 40);
  EXPECT_EQ(notehead, 3);
  EXPECT_EQ(circle, 1);

  // Re-mapping 38 moves it to the list of 65 and leaves 40 where it was.
  ASSERT_EQ(p->SetMapping(38, 65, 2, 7, 0), 1);
  EXPECT_EQ(ReverseNotes(*p, 64), (std::vector<int>{40}));
  EXPECT_EQ(ReverseNotes(*p, 65), (std::vector<int>{38}));
  EXPECT_EQ(p->GetMapping(38, &notehead, &articulation, &circle), 65);
  EXPECT_EQ(articulation, 7);
  EXPECT_EQ(p->GetMappingCount(), 2);

  ASSERT_EQ(p->RemoveMapping(40), 1);
  EXPECT_EQ(p->IsOutputUsed(64), 0);  // the emptied list is gone
  EXPECT_EQ(p->GetReverseCount(64), 1);
  EXPECT_EQ(p->RemoveMapping(40), 0);
  EXPECT_EQ(p->HasMapping(38), 1);
  EXPECT_EQ(p->HasMapping(40), 0);
}

TEST(PercLayout, RefusesNotesOutsideTheMidiRange) {
  PercPtr p(CPercLayout::Create());
  ASSERT_EQ(p->SetMapping(36, 60, 1, 0, 0), 1);
  for (auto [midi, staff] : {std::pair{128, 60}, std::pair{36, -1}, std::pair{-1, 60}, std::pair{36, 128}}) {
    EXPECT_EQ(p->SetMapping(midi, staff, 2, 0, 0), 0) << midi << " " << staff;
  }
  EXPECT_EQ(p->GetMapping(36, nullptr, nullptr, nullptr), 60);
  EXPECT_EQ(p->GetMappingCount(), 1);
}

TEST(PercLayout, UnmappedNotesGetTheDefaults) {
  PercPtr p(CPercLayout::Create());
  int notehead = 0, articulation = -1, circle = -1;
  EXPECT_EQ(p->GetMapping(50, &notehead, &articulation, &circle), 60);
  EXPECT_EQ(notehead, 2);
  EXPECT_EQ(articulation, 0);
  EXPECT_EQ(circle, 0);
  EXPECT_EQ(p->GetReverse(70, 0, nullptr, nullptr, nullptr), 58);
  p->SetMapping(35, 70, 1, 1, 0);
  EXPECT_EQ(p->GetReverse(70, 5, &notehead, nullptr, nullptr), 58);  // beyond the list
  EXPECT_EQ(notehead, 2);
  p->SetDefault(44, 62, 4, 5, 1);
  EXPECT_EQ(p->GetDefault(&notehead, &articulation, &circle), 62);
  EXPECT_EQ(notehead, 4);
  EXPECT_EQ(articulation, 5);
  EXPECT_EQ(circle, 1);
  EXPECT_EQ(p->GetDefaultMidiNote(), 44);
}

TEST(PercLayout, PackedFormAndPersistence) {
  PercPtr empty(CPercLayout::Create());
  EXPECT_EQ(empty->GetPackedSize(), 7);
  EXPECT_EQ(kvtest::BodyOf(kvtest::SaveChunk(empty.get())), (Bytes{7, 0, 0, 0, 58, 60, 2, 0, 0, 0, 0}));

  PercPtr p(CPercLayout::Create());
  p->SetMapping(42, 67, 3, 1, 1);
  p->SetMapping(36, 64, 1, 0, 0);
  p->SetDefault(50, 61, 2, 0, 0);
  const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(p.get()));
  const Bytes expected{17, 0,  0, 0, 50, 61, 2, 0, 0, 2, 0,  // size, default note and mapping, count
                       36, 64, 1, 0, 0,                      // entries in ascending MIDI note order
                       42, 67, 3, 1, 1};
  EXPECT_EQ(body, expected);

  PercPtr loaded(CPercLayout::Create());
  loaded->SetMapping(10, 11, 0, 0, 0);  // replaced by the load
  ASSERT_EQ(kvtest::LoadChunk(loaded.get(), kvtest::SaveChunk(p.get())), S_OK);
  EXPECT_EQ(loaded->GetMappingCount(), 2);
  EXPECT_EQ(loaded->HasMapping(10), 0);
  int notehead = 0, articulation = 0, circle = 0;
  EXPECT_EQ(loaded->GetMapping(42, &notehead, &articulation, &circle), 67);
  EXPECT_EQ(notehead, 3);
  EXPECT_EQ(circle, 1);
  EXPECT_EQ(loaded->GetDefaultMidiNote(), 50);
  EXPECT_EQ(ReverseNotes(*loaded, 64), (std::vector<int>{36}));
}

TEST(PercLayout, DamagedPackedFormsLoadWhatTheyHold) {
  // The count claims three entries, the stored length holds one and a half.
  Bytes body{15, 0, 0, 0, 58, 60, 2, 0, 0, 3, 0, 36, 64, 1, 0, 0, 38, 65, 1};
  PercPtr p(CPercLayout::Create());
  ASSERT_EQ(kvtest::LoadChunk(p.get(), kvtest::ChunkOf(CPercLayout::kClassId, body)), S_OK);
  EXPECT_EQ(p->GetMappingCount(), 1);
  EXPECT_EQ(p->HasMapping(36), 1);

  // An entry with a MIDI note out of range stops the unpacking but not the load.
  Bytes bad{12, 0, 0, 0, 58, 60, 2, 0, 0, 1, 0, 200, 64, 0, 0, 0};
  ASSERT_EQ(kvtest::LoadChunk(p.get(), kvtest::ChunkOf(CPercLayout::kClassId, bad)), S_OK);
  EXPECT_EQ(p->GetMappingCount(), 0);

  Bytes tooLong{0xFF, 0xFF, 0, 0, 58};
  EXPECT_EQ(kvtest::LoadChunk(p.get(), kvtest::ChunkOf(CPercLayout::kClassId, tooLong)), STG_E_READFAULT);
  Bytes absurd{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(kvtest::LoadChunk(p.get(), kvtest::ChunkOf(CPercLayout::kClassId, absurd)), PERSIST_E_BADCONTENT);
}

TEST(PercLayout, CloneRebuildsTheMaps) {
  PercPtr p(CPercLayout::Create());
  p->SetMapping(38, 64, 1, 0, 0);
  p->SetMapping(40, 64, 3, 0, 1);
  p->SetDefault(45, 59, 0, 0, 0);
  PercPtr c(p->Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetMappingCount(), 2);
  EXPECT_EQ(c->GetReverseCount(64), 2);
  EXPECT_EQ(c->GetDefaultMidiNote(), 45);
  EXPECT_EQ(c->GetDefault(nullptr, nullptr, nullptr), 59);
  p->RemoveAll();
  EXPECT_EQ(c->GetMappingCount(), 2);
}

// ---- tablature ----

TEST(TabLayout, StringCountsAddAndRemoveHighStrings) {
  struct Row {
    int n;
    std::vector<int> tunings;
  };
  const Row rows[] = {
      {8, {90, 69, 64, 59, 55, 50, 45, 40}},
      {9, {90, 69, 64, 59, 55, 50, 45, 40}},
      {6, {64, 59, 55, 50, 45, 40}},
      {4, {55, 50, 45, 40}},
      {7, {69, 64, 59, 55, 50, 45, 40}},
      {0, {}},
      {-3, {}},
  };
  for (const Row& r : rows) {
    TabPtr t(CTabLayout::Create());
    t->SetStringCount(r.n);
    EXPECT_EQ(Tunings(*t), r.tunings) << r.n;
    EXPECT_EQ(t->GetStringCount(), static_cast<int>(r.tunings.size()));
  }
  TabPtr t(CTabLayout::Create());
  t->SetStringCount(4);
  t->SetTuning(0, 57);
  t->SetStringCount(6);  // the kept strings keep their tunings
  EXPECT_EQ(Tunings(*t), (std::vector<int>{64, 59, 57, 50, 45, 40}));
}

TEST(TabLayout, NotInUseStoresOneByte) {
  TabPtr t(CTabLayout::Create());
  EXPECT_EQ(kvtest::BodyOf(kvtest::SaveChunk(t.get())), (Bytes{0}));
  TabPtr loaded(CTabLayout::Create());
  loaded->m_method = 5;
  loaded->SetStringCount(3);
  ASSERT_EQ(kvtest::LoadChunk(loaded.get(), kvtest::SaveChunk(t.get())), S_OK);
  EXPECT_EQ(loaded->m_method, 5);
  EXPECT_EQ(loaded->GetStringCount(), 3);
}

TEST(TabLayout, InUseRoundTripsEveryStoredField) {
  TabPtr t(CTabLayout::Create());
  t->m_inUse = 1;
  t->m_option = 1;
  t->m_method = 1;
  t->m_span = 5;
  t->m_lowestFret = 2;
  t->m_frets = 24;
  t->m_firstChannel = 3;
  t->m_skipChannel10 = 1;
  t->m_extra = 9;
  t->SetStringCount(7);
  t->SetTuning(6, 38);
  const Bytes body = kvtest::BodyOf(kvtest::SaveChunk(t.get()));
  EXPECT_EQ(body.size(), 1u + 1 + 5 * 4 + 1 + 4 + 7 * 4);
  TabPtr loaded(CTabLayout::Create());
  ASSERT_EQ(kvtest::LoadChunk(loaded.get(), kvtest::SaveChunk(t.get())), S_OK);
  EXPECT_EQ(loaded->m_option, 1);
  EXPECT_EQ(loaded->m_method, 1);
  EXPECT_EQ(loaded->m_span, 5);
  EXPECT_EQ(loaded->m_lowestFret, 2);
  EXPECT_EQ(loaded->m_frets, 24);
  EXPECT_EQ(loaded->m_firstChannel, 3);
  EXPECT_EQ(loaded->m_skipChannel10, 1);
  EXPECT_EQ(loaded->m_extra, 0);  // not stored
  EXPECT_EQ(Tunings(*loaded), Tunings(*t));

  TabPtr clone(t->Clone());
  EXPECT_EQ(clone->m_extra, 9);
  EXPECT_EQ(Tunings(*clone), Tunings(*t));

  // A string count this program never writes is damage.
  Bytes bad = body;
  bad[23] = 9;
  EXPECT_EQ(kvtest::LoadChunk(loaded.get(), kvtest::ChunkOf(CTabLayout::kClassId, bad)), PERSIST_E_BADCONTENT);
  bad[23] = 7;
  bad.resize(bad.size() - 4);
  EXPECT_EQ(kvtest::LoadChunk(loaded.get(), kvtest::ChunkOf(CTabLayout::kClassId, bad)), STG_E_READFAULT);
}

TEST(TabLayout, LoadsTheLegacyRecord) {
  std::vector<std::int32_t> record{1, 1, 0, 3, 1, 19, 4, 1, 4, 60, 55, 50, 45};
  auto fileOf = [](std::vector<std::int32_t>& values, std::size_t count) {
    return std::make_unique<CMemFile>(reinterpret_cast<BYTE*>(values.data()), static_cast<UINT>(count * 4));
  };
  TabPtr t(CTabLayout::Create());
  int error = 21;
  auto file = fileOf(record, record.size());
  ASSERT_EQ(t->LoadLegacy(file.get(), &error), 1);
  EXPECT_EQ(error, 21);
  EXPECT_EQ(t->m_inUse, 1);
  EXPECT_EQ(t->m_span, 3);
  EXPECT_EQ(t->m_frets, 19);
  EXPECT_EQ(Tunings(*t), (std::vector<int>{60, 55, 50, 45}));

  for (std::size_t cut : {std::size_t{5}, std::size_t{11}}) {
    TabPtr shortOne(CTabLayout::Create());
    error = 21;
    auto truncated = fileOf(record, cut);
    EXPECT_EQ(shortOne->LoadLegacy(truncated.get(), &error), 0) << cut;
    EXPECT_EQ(error, 4);
  }
}

}  // namespace
