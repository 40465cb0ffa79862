#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audarchive.h"
#include "audio/base/tests/archive_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

using kvtest::ClipPtr;
using Bytes = std::vector<unsigned char>;

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void AppendU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void AppendString(Bytes& b, const std::string& s) {
  AppendU32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// The stored names of the table of a chunk that starts at 0.
std::vector<std::string> TableNames(const Bytes& b) {
  const std::size_t table = 4 + U32(b, 4);
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(table), b.begin() + static_cast<long>(table) + 4), "fref");
  std::vector<std::string> names;
  std::size_t at = table + 8;
  for (std::uint32_t i = 0; i < U32(b, table + 4); ++i) {
    const std::uint32_t n = U32(b, at);
    names.emplace_back(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 4 + n);
    at += 4 + n;
    at += 4 + U32(b, at);
  }
  return names;
}

class AudioChunkTest : public kvtest::ArchiveTestBase {
 protected:
  void TearDown() override {
    CAudArchive::Close();
    kv::ui::testing::SetModalDriver(nullptr);
    kvtest::ArchiveTestBase::TearDown();
  }
  // Saves a chunk of the clips and, behind it, one clip record per entry of records.
  Bytes Save(const std::vector<CAudClip*>& chunk, const std::vector<CAudClip*>& records) {
    CMemFile file;
    EXPECT_TRUE(CAudArchive::CreateChunk(file));
    for (CAudClip* clip : chunk) EXPECT_TRUE(CAudArchive::AddToChunk(clip));
    EXPECT_TRUE(CAudArchive::SaveChunk());
    for (CAudClip* clip : records) EXPECT_TRUE(CAudArchive::Write(file, clip));
    return Contents(file);
  }
  // Reads the chunk at 0 and n clip records behind it.
  std::vector<ClipPtr> Load(const Bytes& bytes, int n, std::vector<int>* volumes = nullptr) {
    Bytes copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    std::vector<ClipPtr> clips;
    if (CAudArchive::ReadChunk(&doc, file)) {
      for (int i = 0; i < n; ++i) {
        CAudEvent* clip = nullptr;
        int volume = 0;
        EXPECT_TRUE(CAudArchive::Read(file, &clip, &volume));
        clips.emplace_back(CAudClip::From(clip) != nullptr ? const_cast<CAudClip*>(CAudClip::From(clip)) : nullptr);
        if (volumes != nullptr) volumes->push_back(volume);
      }
    }
    file.Detach();
    return clips;
  }
  // Reads a damaged chunk: it must be refused with the damage code.
  void ExpectRefusedAsDamaged(Bytes& bytes) {
    AudGetLastError(nullptr, nullptr);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_FALSE(CAudArchive::ReadChunk(&doc, file));
    LONG hr = 0;
    AudGetLastError(nullptr, &hr);
    EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00109u);
    file.Detach();
  }
  // Answers every missing-file question with the button.
  static void AnswerMissing(int button) {
    kv::ui::testing::SetModalDriver([button](HWND modal) {
      PostMessageA(modal, WM_COMMAND, static_cast<WPARAM>(button), 0);
      return true;
    });
  }
};

TEST_F(AudioChunkTest, AProjectWithoutClipsWritesAnEmptyChunk) {
  const Bytes bytes = Save({}, {});
  const Bytes expected = {'a', 'u', 'd', '1', 8, 0, 0, 0, 0, 0, 0, 0, 'f', 'r', 'e', 'f', 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(Load(bytes, 0).empty());
}

TEST_F(AudioChunkTest, ImplementationsAndFilesAreWrittenOnceAndReadAsSeparateCopies) {
  const std::string a = Ramp("a.wav", 1, 16, 5000);
  ClipPtr first = PartClip(a, 100, 400, "erster");
  ClipPtr second = PartClip(a, 1000, 200, "zweiter");
  first->SetHotSpot(17);
  // The first clip twice in the chunk and twice as a record: one implementation record.
  const Bytes bytes = Save({first.get(), first.get(), second.get()}, {first.get(), first.get(), second.get()});
  EXPECT_EQ(U32(bytes, 8), 2u);
  EXPECT_EQ(TableNames(bytes), std::vector<std::string>{"a.wav"});
  const std::vector<LONG> original = Samples(*first);
  first.reset();
  second.reset();
  std::vector<int> volumes;
  std::vector<ClipPtr> clips = Load(bytes, 3, &volumes);
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(volumes, (std::vector<int>{103, 103, 103}));
  EXPECT_STREQ(clips[0]->GetName(), "erster");
  EXPECT_EQ(clips[0]->GetHotSpot(), 17);
  EXPECT_STREQ(clips[2]->GetName(), "zweiter");
  EXPECT_NE(clips[0]->GetImp(), clips[1]->GetImp());
  EXPECT_EQ(Samples(*clips[0]), original);
  EXPECT_EQ(Samples(*clips[1]), original);
  const CRegion* r0 = clips[0]->GetImp()->GetRegion(0);
  const CRegion* r2 = clips[2]->GetImp()->GetRegion(0);
  EXPECT_EQ(r0->GetOffset(), 100);
  EXPECT_EQ(r0->GetLength(), 400);
  EXPECT_EQ(r2->GetOffset(), 1000);
  // One file, one reference, shared by all three clips.
  EXPECT_EQ(r0->GetFileRef(), r2->GetFileRef());
  EXPECT_EQ(r0->GetFileRef(), clips[1]->GetImp()->GetRegion(0)->GetFileRef());
  EXPECT_TRUE(r0->GetFileRef()->IsArchived());
  EXPECT_FALSE(r0->GetFileRef()->IsExternal());
}

TEST_F(AudioChunkTest, RecordsAreFoundByTheirKeysInAnyOrder) {
  const std::string a = Ramp("a.wav", 1, 16, 5000);
  ClipPtr first = PartClip(a, 100, 400, "erster");
  ClipPtr second = PartClip(a, 1000, 200, "zweiter");
  const Bytes good = Save({first.get(), second.get()}, {first.get(), second.get()});
  first.reset();
  second.reset();
  // Each record: key, -1 marker, region count, one region of 16 bytes, the loop flag.
  const std::size_t firstKey = 12, secondKey = firstKey + 4 + 8 + 16 + 1;
  ASSERT_EQ(U32(good, 8), 2u);
  ASSERT_EQ(U32(good, secondKey + 4), 0xFFFFFFFFu);
  const std::uint32_t k1 = U32(good, firstKey), k2 = U32(good, secondKey);
  ASSERT_LT(k1, k2);
  {
    SCOPED_TRACE("keys in falling order");
    Bytes bytes = good;
    PutU32(bytes, firstKey, k2);
    PutU32(bytes, secondKey, k1);
    std::vector<ClipPtr> clips = Load(bytes, 2);
    ASSERT_EQ(clips.size(), 2u);
    // The clip records name the keys: each clip now gets the other's regions.
    EXPECT_EQ(clips[0]->GetImp()->GetRegion(0)->GetOffset(), 1000);
    EXPECT_EQ(clips[0]->GetImp()->GetRegion(0)->GetLength(), 200);
    EXPECT_EQ(clips[1]->GetImp()->GetRegion(0)->GetOffset(), 100);
    EXPECT_EQ(clips[1]->GetImp()->GetRegion(0)->GetLength(), 400);
    clips.clear();
    CAudArchive::Close();
  }
  for (const std::uint32_t twice : {k1, k2}) {
    SCOPED_TRACE(twice);
    Bytes bytes = good;
    PutU32(bytes, firstKey, twice);
    PutU32(bytes, secondKey, twice);
    ExpectRefusedAsDamaged(bytes);
    EXPECT_EQ(CFileRef::GetFirst(), nullptr);
    CAudArchive::Close();
  }
}

// Clips read take copies of their records' regions: once the chunk is closed they play and edit
// on lists of their own (a list left in the chunk's storage fails here under the address
// sanitizer).
TEST_F(AudioChunkTest, ClipsReadOutliveTheChunk) {
  const std::string a = Ramp("a.wav", 1, 16, 5000);
  ClipPtr first = PartClip(a, 100, 400, "erster");
  ClipPtr second = PartClip(a, 1000, 200, "zweiter");
  const std::vector<LONG> original = Samples(*first);
  const Bytes bytes = Save({first.get(), second.get()}, {first.get(), second.get()});
  first.reset();
  second.reset();
  std::vector<ClipPtr> clips = Load(bytes, 2);
  ASSERT_EQ(clips.size(), 2u);
  CAudArchive::Close();
  EXPECT_EQ(Samples(*clips[0]), original);
  CAudEventImp* imp = clips[0]->GetImp();
  ASSERT_EQ(imp->InsertAtSample(150, 2), 1);
  ASSERT_EQ(imp->GetCount(), 4);
  EXPECT_EQ(imp->GetRegion(0)->GetOffset(), 100);
  EXPECT_EQ(imp->GetRegion(0)->GetLength(), 150);
  EXPECT_EQ(imp->GetRegion(3)->GetOffset(), 250);
  EXPECT_EQ(imp->GetRegion(3)->GetLength(), 250);
  EXPECT_EQ(imp->GetRegion(3)->GetFileRef(), clips[1]->GetImp()->GetRegion(0)->GetFileRef());
  ASSERT_EQ(clips[1]->GetImp()->SetLength(0), 1);
  EXPECT_EQ(imp->GetRegion(0)->GetFileRef()->GetRefCount(), 2);
}

TEST_F(AudioChunkTest, OlderChunkVersionsReadTheirClipRecords) {
  const std::string a = Ramp("a.wav", 1, 16, 1000);
  ClipPtr clip = PartClip(a, 0, 1000, "alt");
  const Bytes chunk = Save({clip.get()}, {});
  const LONG key = clip->GetImp()->GetArchiveKey();
  clip.reset();
  struct Case {
    const char* tag;
    bool volume;
    bool material;
    bool extra;
    int expectedVolume;
    int expectedMaterial;
  } cases[] = {{"evnt", false, false, false, 103, 1},
               {"aud1", true, false, false, 103, 1},
               {"aud2", true, true, false, 64, 5},
               {"aud3", true, false, true, 64, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Bytes bytes = chunk;
    std::memcpy(bytes.data(), c.tag, 4);
    AppendU32(bytes, 0);
    AppendU32(bytes, 0);
    AppendString(bytes, "alt");
    if (c.volume) AppendU32(bytes, std::string(c.tag) == "aud1" ? 26575 : 16512);
    if (c.material) AppendU32(bytes, 5);
    AppendU32(bytes, static_cast<std::uint32_t>(key));
    if (c.extra) AppendU32(bytes, 99);
    std::vector<int> volumes;
    std::vector<ClipPtr> clips = Load(bytes, 1, &volumes);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(volumes[0], c.expectedVolume);
    EXPECT_EQ(clips[0]->GetMaterialType(), c.expectedMaterial);
    EXPECT_EQ(clips[0]->GetDuration(), 1000);
    clips.clear();
    CAudArchive::Close();
  }
}

TEST_F(AudioChunkTest, DamagedChunksAreRefusedWithNothingRead) {
  const std::string a = Ramp("a.wav", 1, 16, 1000);
  ClipPtr clip = PartClip(a, 0, 1000);
  const Bytes good = Save({clip.get()}, {});
  clip.reset();
  ASSERT_EQ(CFileRef::GetFirst(), nullptr);
  const std::size_t table = 4 + U32(good, 4);
  // key, -1 marker, region count, then the region's file number.
  const std::size_t regionCount = 12 + 8, fileNumber = 12 + 12;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"unknown chunk tag", [](Bytes& b) { std::memcpy(b.data(), "aud9", 4); }},
      {"unknown table tag", [&](Bytes& b) { std::memcpy(b.data() + table, "frex", 4); }},
      {"table beyond the file", [](Bytes& b) { PutU32(b, 4, 0x7FFFFFF0); }},
      {"table inside the header", [](Bytes& b) { PutU32(b, 4, 4); }},
      {"more table entries than bytes", [&](Bytes& b) { PutU32(b, table + 4, 0x10000000); }},
      {"more records than bytes", [](Bytes& b) { PutU32(b, 8, 0x01000000); }},
      {"more regions than the chunk holds", [&](Bytes& b) { PutU32(b, regionCount, 0x00100000); }},
      {"regions reaching into the table", [&](Bytes& b) { PutU32(b, regionCount, 2); }},
      {"a region past the end of its file", [&](Bytes& b) { PutU32(b, fileNumber + 12, 999999); }},
      {"a name longer than the file", [&](Bytes& b) { PutU32(b, table + 8, 0x00FFFFFF); }},
      {"cut in the table", [&](Bytes& b) { b.resize(table + 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    c.damage(bytes);
    ExpectRefusedAsDamaged(bytes);
    // Nothing half-read: no clip can be made and no file reference stays.
    Bytes record;
    AppendU32(record, 0);
    AppendU32(record, 0);
    AppendString(record, "x");
    AppendU32(record, 26575);
    AppendU32(record, U32(good, 12));
    CMemFile recordFile(record.data(), static_cast<UINT>(record.size()));
    CAudEvent* made = nullptr;
    EXPECT_FALSE(CAudArchive::Read(recordFile, &made, nullptr));
    EXPECT_EQ(made, nullptr);
    recordFile.Detach();
    EXPECT_EQ(CFileRef::GetFirst(), nullptr);
    CAudArchive::Close();
  }
}

TEST_F(AudioChunkTest, ExternalFilesKeepTheirPathAndDataFilesFollowTheDataFolder) {
  const std::string outside = dir.File("outside");
  ::mkdir(outside.c_str(), 0755);
  const std::string ext = Ramp(outside + "/ext.wav", 2, 16, 300);
  const std::string own = Ramp("own.wav", 1, 16, 300);
  ClipPtr a = PartClip(ext, 0, 300);
  a->GetImp()->GetRegion(0)->GetFileRef()->SetExternal(TRUE);
  ClipPtr b = PartClip(own, 10, 200);
  const Bytes bytes = Save({a.get(), b.get()}, {a.get(), b.get()});
  std::vector<std::string> names = TableNames(bytes);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"*" + ext, "own.wav"}));
  a.reset();
  b.reset();
  // The project's data moved to another folder.
  const std::string moved = dir.File("moved");
  ::mkdir(moved.c_str(), 0755);
  ASSERT_EQ(::rename(own.c_str(), (moved + "/own.wav").c_str()), 0);
  kv::audio::CopyText(theAudCfg.m_szDataDir, sizeof(theAudCfg.m_szDataDir), moved.c_str());
  std::vector<ClipPtr> clips = Load(bytes, 2);
  ASSERT_EQ(clips.size(), 2u);
  for (const ClipPtr& clip : clips) {
    const CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
    ASSERT_NE(ref->GetFile(), nullptr);
    if (clip->GetInterleave() == 2) {
      EXPECT_EQ(std::string(ref->GetFileName()), ext);
      EXPECT_TRUE(ref->IsExternal());
    } else {
      EXPECT_EQ(std::string(ref->GetFileName()), moved + "/own.wav");
      EXPECT_FALSE(ref->IsExternal());
    }
  }
  // The listing resolves the same names and makes no reference.
  clips.clear();
  CAudArchive::Close();
  ASSERT_EQ(CFileRef::GetFirst(), nullptr);
  Bytes copy = bytes;
  CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
  std::vector<std::string> paths, extras;
  ASSERT_TRUE(CAudArchive::GetFileRefs(file, &paths, &extras));
  file.Detach();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{moved + "/own.wav", ext}));
  EXPECT_EQ(extras, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(CFileRef::GetFirst(), nullptr);
}

TEST_F(AudioChunkTest, NamesSavedOnWindowsSplitAtBackslashes) {
  Ramp("w.wav", 1, 16, 10);
  Bytes bytes = {'a', 'u', 'd', '1'};
  AppendU32(bytes, 8);
  AppendU32(bytes, 0);
  bytes.insert(bytes.end(), {'f', 'r', 'e', 'f'});
  AppendU32(bytes, 2);
  AppendString(bytes, "Audio\\Alt\\w.wav");
  AppendString(bytes, "");
  AppendString(bytes, "*C:\\Musik\\x.wav");
  AppendString(bytes, "");
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  std::vector<std::string> paths, extras;
  ASSERT_TRUE(CAudArchive::GetFileRefs(file, &paths, &extras));
  EXPECT_EQ(paths, (std::vector<std::string>{data + "/w.wav", "C:\\Musik\\x.wav"}));
  // Loaded, the data file is found; the other system's path is a missing file.
  file.SeekToBegin();
  std::vector<std::string> asked;
  kv::ui::testing::SetModalDriver([&asked](HWND modal) {
    char text[300] = {0};
    ::GetDlgItemTextA(modal, 1003, text, sizeof(text));
    asked.push_back(text);
    PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  AudGetLastError(nullptr, nullptr);
  ASSERT_TRUE(CAudArchive::ReadChunk(&doc, file));
  LONG hr = 0;
  AudGetLastError(nullptr, &hr);
  EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00101u);
  EXPECT_EQ(asked, std::vector<std::string>{"'C:\\Musik\\x.wav'"});
  file.Detach();
}

// A plain file opens at once; a link, a folder reached through a link and a file that is no wave
// take the full path; none of them is a missing file.
TEST_F(AudioChunkTest, EntriesAreOpenedUnderTheirCanonicalNames) {
  const std::string outside = dir.File("outside");
  ::mkdir(outside.c_str(), 0755);
  ClipPtr plain = PartClip(Ramp("plain.wav", 1, 16, 100), 0, 100, "plain");
  ClipPtr linked = PartClip(Ramp("linked.wav", 1, 16, 100), 0, 100, "linked");
  ClipPtr text = PartClip(Ramp("text.wav", 1, 16, 100), 0, 100, "text");
  const Bytes bytes = Save({plain.get(), linked.get(), text.get()}, {plain.get(), linked.get(), text.get()});
  plain.reset();
  linked.reset();
  text.reset();
  ASSERT_EQ(::rename((data + "/linked.wav").c_str(), (outside + "/target.wav").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target.wav").c_str(), (data + "/linked.wav").c_str()), 0);
  std::ofstream(data + "/text.wav", std::ios::trunc) << "no wave";
  ASSERT_EQ(::symlink(data.c_str(), dir.File("via").c_str()), 0);
  kv::audio::CopyText(theAudCfg.m_szDataDir, sizeof(theAudCfg.m_szDataDir), dir.File("via").c_str());
  int asked = 0;
  kv::ui::testing::SetModalDriver([&asked](HWND modal) {
    ++asked;
    PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  AudGetLastError(nullptr, nullptr);
  std::vector<ClipPtr> clips = Load(bytes, 3);
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(asked, 0);
  LONG hr = 0;
  AudGetLastError(nullptr, &hr);
  EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00101u);  // the text file
  for (const ClipPtr& clip : clips) {
    const CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
    ASSERT_NE(ref, nullptr);
    const std::string name = clip->GetName();
    if (name == "plain") {
      EXPECT_EQ(std::string(ref->GetFileName()), data + "/plain.wav");
      EXPECT_NE(ref->GetFile(), nullptr);
    } else if (name == "linked") {
      EXPECT_EQ(std::string(ref->GetFileName()), outside + "/target.wav");
      EXPECT_NE(ref->GetFile(), nullptr);
      EXPECT_EQ(Samples(*clip)[99], RampValue(16, 99, 0) << 16);
    } else {
      EXPECT_EQ(std::string(ref->GetFileName()), data + "/text.wav");
      EXPECT_EQ(ref->GetFile(), nullptr);
    }
  }
}

TEST_F(AudioChunkTest, AMissingFileKeepsItsClipSilentAndItsName) {
  const std::string a = Ramp("gone.wav", 1, 16, 400);
  ClipPtr clip = PartClip(a, 50, 300, "stumm");
  const Bytes bytes = Save({clip.get()}, {clip.get()});
  clip.reset();
  ASSERT_EQ(::unlink(a.c_str()), 0);
  AnswerMissing(IDCANCEL);  // "Nein"
  AudGetLastError(nullptr, nullptr);
  std::vector<ClipPtr> clips = Load(bytes, 1);
  ASSERT_EQ(clips.size(), 1u);
  LONG hr = 0;
  AudGetLastError(nullptr, &hr);
  EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00101u);
  EXPECT_STREQ(clips[0]->GetName(), "stumm");
  EXPECT_EQ(clips[0]->GetDuration(), 300);
  EXPECT_EQ(clips[0]->GetImp()->GetRegion(0)->GetOffset(), 50);
  EXPECT_EQ(Samples(*clips[0]), std::vector<LONG>(300, 0));
  CAudArchive::Close();
  // Saved again, the name is still there for the day the file comes back.
  const Bytes again = Save({clips[0].get()}, {clips[0].get()});
  EXPECT_EQ(TableNames(again), std::vector<std::string>{"gone.wav"});
}

TEST_F(AudioChunkTest, BundleNamesResolveOnlyDuringTheirLoad) {
  const std::string a = Ramp("a.wav", 1, 16, 100);
  ClipPtr clip = PartClip(a, 0, 100);
  clip->GetImp()->GetRegion(0)->GetFileRef()->SetBundle(TRUE);
  const Bytes bytes = Save({clip.get()}, {});
  EXPECT_EQ(TableNames(bytes), std::vector<std::string>{"**"});
  clip.reset();
  Bytes copy = bytes;
  CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
  std::vector<std::string> paths, extras;
  ASSERT_TRUE(CAudArchive::GetFileRefs(file, &paths, &extras));
  EXPECT_EQ(paths, std::vector<std::string>{"**"});
  file.Detach();
}

}  // namespace
