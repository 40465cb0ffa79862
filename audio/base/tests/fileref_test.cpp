#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/base/auddocument.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/base/tests/wave_test_util.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::Pcm;

class FakeDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  BOOL SetBitDepth(int bits, int) override { return refuseBits == bits ? FALSE : TRUE; }
  BOOL SetSampleRate(int, int) override { return TRUE; }
  int refuseBits = 0;
};

class FileRefTest : public kvtest::EngineFilesTest {
 protected:
  std::string Wave(const std::string& name, const tWAVEFORMATEX& f, LONG frames) {
    const std::string path = data + "/" + name;
    samples = kvtest::Pattern(static_cast<std::size_t>(frames) * f.nBlockAlign);
    EXPECT_TRUE(kvtest::MakeWave(path, f, samples));
    return path;
  }
  std::vector<unsigned char> samples;
  FakeDocument doc;
};

TEST_F(FileRefTest, OneFileOneReferenceWhateverThePath) {
  const std::string path = Wave("a.wav", Pcm(1, 44100, 16), 10);
  ASSERT_EQ(::symlink(path.c_str(), (data + "/link.wav").c_str()), 0);
  CFileRef* first = CFileRef::CreateExisting(&doc, path.c_str(), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(::chdir(data.c_str()), 0);
  CFileRef* relative = CFileRef::CreateExisting(&doc, "./sub/../a.wav", 0);
  CFileRef* linked = CFileRef::CreateExisting(&doc, (data + "/link.wav").c_str(), 0);
  EXPECT_EQ(relative, first);
  EXPECT_EQ(linked, first);
  EXPECT_EQ(first->GetRefCount(), 3);
  EXPECT_EQ(CFileRef::GetFirst(), first);
  // Names differing in case are different files here.
  Wave("A.wav", Pcm(1, 44100, 16), 10);
  CFileRef* other = CFileRef::CreateExisting(&doc, (data + "/A.wav").c_str(), 0);
  EXPECT_NE(other, first);
  EXPECT_EQ(CFileRef::GetFirst(), other);
  EXPECT_EQ(other->GetNext(), first);
  char canon[260];
  EXPECT_EQ(CFileRef::Probe("link.wav", canon, sizeof(canon)), first);
  EXPECT_EQ(CFileRef::Probe((data + "/none.wav").c_str(), canon, sizeof(canon)), nullptr);
  EXPECT_EQ(CFileRef::CreateNew(path.c_str(), 2, 10, 0), nullptr);  // referenced already
  other->Release();
  first->Release();
  first->Release();
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(CFileRef::GetFirst(), nullptr);
}

TEST_F(FileRefTest, TheListAndTheLookupStayRightAsReferencesComeAndGo) {
  const std::string a = Wave("a.wav", Pcm(1, 44100, 16), 10);
  const std::string b = Wave("b.wav", Pcm(1, 44100, 16), 10);
  const std::string c = Wave("c.wav", Pcm(1, 44100, 16), 10);
  IFileSys* fs = kv::audio::AudFileSys();
  ASSERT_NE(fs, nullptr);
  CFileRef* ra = CFileRef::CreateExisting(&doc, a.c_str(), 0);
  CFileRef* rb = CFileRef::CreateExisting(&doc, b.c_str(), 0);
  CFileRef* rc = CFileRef::CreateExisting(&doc, c.c_str(), 0);
  char canon[260];
  ASSERT_EQ(fs->GetCanonName(b.c_str(), canon, sizeof(canon)), S_OK);
  // A second reference of one path, as a bundle's data file is made beside the one read.
  CFileRef* again = CFileRef::CreateOnFS(fs, canon, 2, 10, 0);
  ASSERT_NE(again, nullptr);
  auto listed = [] {
    std::vector<CFileRef*> refs;
    for (CFileRef* r = CFileRef::GetFirst(); r != nullptr; r = r->GetNext()) refs.push_back(r);
    return refs;
  };
  EXPECT_EQ(listed(), (std::vector<CFileRef*>{again, rc, rb, ra}));
  EXPECT_EQ(CFileRef::Probe(canon, nullptr, 0), again);  // the newest of the path
  again->Release();
  EXPECT_EQ(CFileRef::Probe(canon, nullptr, 0), rb);
  rb->Release();  // from the middle
  EXPECT_EQ(CFileRef::Probe(canon, nullptr, 0), nullptr);
  EXPECT_EQ(listed(), (std::vector<CFileRef*>{rc, ra}));
  ra->Release();  // the oldest
  EXPECT_EQ(listed(), (std::vector<CFileRef*>{rc}));
  char cc[260];
  ASSERT_EQ(fs->GetCanonName(c.c_str(), cc, sizeof(cc)), S_OK);
  EXPECT_EQ(CFileRef::Probe(cc, nullptr, 0), rc);
  // The older of two references of one path goes first: the newer is found by the path still.
  CFileRef* older = CFileRef::CreateExisting(&doc, b.c_str(), 0);
  CFileRef* newer = CFileRef::CreateOnFS(fs, canon, 2, 10, 0);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  older->Release();
  EXPECT_EQ(CFileRef::Probe(canon, nullptr, 0), newer);
  EXPECT_EQ(listed(), (std::vector<CFileRef*>{newer, rc}));
  newer->Release();
  EXPECT_EQ(CFileRef::Probe(canon, nullptr, 0), nullptr);
  rc->Release();
  EXPECT_EQ(CFileRef::GetFirst(), nullptr);
  EXPECT_EQ(CFileRef::Probe(cc, nullptr, 0), nullptr);
}

TEST_F(FileRefTest, FileSystemFacadeReachesTheOpenEngine) {
  char buf[300];
  ASSERT_TRUE(CAudFileSys::GetWaveFileDir(buf, sizeof(buf)));
  EXPECT_EQ(std::string(buf), data);
  EXPECT_EQ(CAudFileSys::GetMaxFullName(), 260);
  EXPECT_EQ(CAudFileSys::GetMaxShortName(), 14);
  EXPECT_TRUE(CAudFileSys::Exists(data.c_str()));
  EXPECT_TRUE(CAudFileSys::SetCurrentDir(data.c_str()));
  EXPECT_FALSE(CAudFileSys::SetCurrentDir((data + "/none").c_str()));
  ULONGLONG total = 0, free = 0;
  EXPECT_TRUE(CAudFileSys::GetDiskFree(&total, &free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_EQ(CDosFileSys::GetCacheSize(), 3);  // the engine's opening made the read cache
}

TEST_F(FileRefTest, MissingFilesAndRefusedFormats) {
  CFileRef* missing = CFileRef::CreateExisting(&doc, (data + "/gone.wav").c_str(), 1);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(_theAudHR, AUDERR_FILENOTFOUND);
  EXPECT_EQ(missing->GetFile(), nullptr);
  EXPECT_FALSE(missing->IsAutoDelete());
  EXPECT_EQ(missing->Read(0, 0, nullptr, 10), 0);
  EXPECT_EQ(CFileRef::CreateExisting(&doc, (data + "/gone.wav").c_str(), 1), missing);
  EXPECT_EQ(missing->GetRefCount(), 2);
  // A format of more channels than a track mixes opens as no file, and nothing loads from it.
  tWAVEFORMATEX many = Pcm(2, 44100, 16);
  many.nChannels = 65534;
  const std::string manyPath = data + "/many.wav";
  kvtest::PutBytes(manyPath, kvtest::Riff({{"fmt ", kvtest::FmtContent(many)}, {"data", kvtest::Pattern(7000)}}));
  CFileRef* refused = CFileRef::CreateExisting(&doc, manyPath.c_str(), 0);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->GetFile(), nullptr);
  EXPECT_FALSE(refused->LoadToMem(0, 1));
  refused->Release();
  const std::string path = Wave("deep.wav", Pcm(1, 44100, 24), 10);
  doc.refuseBits = 24;
  EXPECT_EQ(CFileRef::CreateExisting(&doc, path.c_str(), 0), nullptr);
  EXPECT_EQ(CFileRef::Probe(path.c_str(), nullptr, 0), nullptr);  // the new reference went again
}

TEST_F(FileRefTest, LastReleaseDeletesOnlyTheEnginesUnsavedFiles) {
  struct Case {
    BOOL archived;
    BOOL external;
    bool deleted;
  } cases[] = {{FALSE, FALSE, true}, {TRUE, FALSE, false}, {FALSE, TRUE, false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = data + "/new" + std::to_string(n++) + ".wav";
    CFileRef* ref = CFileRef::CreateNew(path.c_str(), 2, 100, 1);
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->IsAutoDelete());
    EXPECT_TRUE(AudIsChanged());
    const tWAVEFORMATEX f = Pcm(1, 44100, 16);
    ASSERT_EQ(ref->GetFile()->SetWaveFormat(&f), S_OK);
    ref->SetArchived(c.archived);
    ref->SetExternal(c.external);
    EXPECT_EQ(ref->Release(), 0);
    EXPECT_EQ(::access(path.c_str(), F_OK) != 0, c.deleted) << n;
  }
  EXPECT_FALSE(AudIsChanged());
}

TEST_F(FileRefTest, LoadToMemMergesRangesIntoOneBuffer) {
  const tWAVEFORMATEX f = Pcm(2, 44100, 16);
  const std::string path = Wave("mem.wav", f, 300);
  CFileRef* ref = CFileRef::CreateExisting(&doc, path.c_str(), 0);
  ASSERT_NE(ref, nullptr);
  ASSERT_TRUE(ref->LoadToMem(0, 100));
  ASSERT_TRUE(ref->LoadToMem(50, 200));
  EXPECT_TRUE(ref->IsLoadedToMem(20, 180));
  EXPECT_FALSE(ref->IsLoadedToMem(20, 201));
  LONG length = -1, start = -1;
  char* buf = ref->GetWaveMemPtr(150, &length, &start);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(length, 200);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ref->GetWaveMemPtr(0, &length, &start), buf);
  EXPECT_EQ(std::memcmp(buf, samples.data(), 200 * 4), 0);
  // The guard frame behind the range repeats the first frame read into its end.
  EXPECT_EQ(std::memcmp(buf + 200 * 4, samples.data() + 100 * 4, 4), 0);
  // Extending at the front keeps what was there.
  ASSERT_TRUE(ref->LoadToMem(250, 300));
  ASSERT_TRUE(ref->LoadToMem(220, 260));
  char* tail = ref->GetWaveMemPtr(299, &length, &start);
  EXPECT_EQ(start, 220);
  EXPECT_EQ(length, 80);
  EXPECT_EQ(std::memcmp(tail, samples.data() + 220 * 4, 80 * 4), 0);
  // One range that bridges both.
  ASSERT_TRUE(ref->LoadToMem(150, 250));
  buf = ref->GetWaveMemPtr(299, &length, &start);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(std::memcmp(buf, samples.data(), 300 * 4), 0);
  EXPECT_FALSE(ref->LoadToMem(0, 301));
  EXPECT_FALSE(ref->LoadToMem(300, 301));
  EXPECT_EQ(ref->GetWaveMemPtr(5, nullptr, &start), nullptr);
  ref->Release();
}

TEST_F(FileRefTest, DeepSamplesLoadAsFloatsBelowOne) {
  const tWAVEFORMATEX f = Pcm(1, 48000, 24);
  const std::string path = data + "/deep.wav";
  const std::vector<unsigned char> bytes = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(kvtest::MakeWave(path, f, bytes));
  CFileRef* ref = CFileRef::CreateExisting(&doc, path.c_str(), 0);
  ASSERT_TRUE(ref->LoadToMem(0, 5));
  LONG length = 0, start = 0;
  const auto* v = reinterpret_cast<const float*>(ref->GetWaveMemPtr(0, &length, &start));
  ASSERT_NE(v, nullptr);
  const float want[] = {-1.0f, 8388607.0f / 8388608.0f, 0.0f, 0.5f, -1.0f / 8388608.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(v[i], want[i]) << i;
  EXPECT_LT(v[1], 1.0f);
  ref->Release();
}

TEST_F(FileRefTest, DeepStereoAndMonoLoadAcrossReadsAndGrownRanges) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const LONG frames = 40001;
    std::vector<std::int32_t> values;
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames * channels; ++i) {
      const std::int32_t v = static_cast<std::int32_t>((i * 2654435761u) >> 8) - (1 << 23);
      values.push_back(v);
      for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
    }
    const std::string path = data + "/deep" + std::to_string(channels) + ".wav";
    ASSERT_TRUE(kvtest::MakeWave(path, Pcm(channels, 44100, 24), bytes));
    CFileRef* ref = CFileRef::CreateExisting(&doc, path.c_str(), 0);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetMemFrameSize(), 4 * channels);
    // The middle first, then the whole file: the range grows at both ends.
    ASSERT_TRUE(ref->LoadToMem(20000, 30000));
    ASSERT_TRUE(ref->LoadToMem(0, frames));
    LONG length = 0, start = -1;
    const auto* v = reinterpret_cast<const float*>(ref->GetWaveMemPtr(12345, &length, &start));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(start, 0);
    ASSERT_EQ(length, frames);
    for (LONG i = 0; i < frames * channels; ++i) ASSERT_EQ(v[i], static_cast<float>(values[i]) / 8388608.0f) << i;
    // The guard frame repeats the first frame read into the range's end.
    for (int c = 0; c < channels; ++c) EXPECT_EQ(v[frames * channels + c], v[30000 * channels + c]);
    ref->Release();
  }
}

TEST_F(FileRefTest, DeferredLoadsHappenAtTheEnd) {
  const std::string path = Wave("defer.wav", Pcm(1, 44100, 16), 1000);
  CFileRef* ref = CFileRef::CreateExisting(&doc, path.c_str(), 0);
  ASSERT_TRUE(CFileRef::BeginDeferLoadToMem());
  ref->DeferLoadToMem(0, 10);
  ref->DeferLoadToMem(500, 600);
  EXPECT_FALSE(ref->IsLoadedToMem(0, 10));
  ASSERT_EQ(ref->Close(), S_OK);
  EXPECT_TRUE(CFileRef::EndDeferLoadToMem());
  EXPECT_TRUE(ref->IsLoadedToMem(0, 10));
  EXPECT_TRUE(ref->IsLoadedToMem(500, 600));
  ref->DeferLoadToMem(900, 1001);
  EXPECT_FALSE(CFileRef::EndDeferLoadToMem());
  ref->Release();
}

class RecordTest : public FileRefTest {
 protected:
  // Writes the reference's record and reads it back after `between`.
  template <class F>
  CFileRef* RoundTrip(CFileRef* ref, F between) {
    CMemFile file;
    CEventArchive out(&file, &doc);
    ref->WriteTo(&out);
    between();
    file.SeekToBegin();
    CEventArchive in(&file, &doc);
    return CFileRef::ReadFrom(&in, 1);
  }
};

TEST_F(RecordTest, StoredNamesResolveByKind) {
  const std::string local = Wave("local.wav", Pcm(1, 44100, 16), 10);
  const std::string outside = dir.File("outside.wav");
  ASSERT_TRUE(kvtest::MakeWave(outside, Pcm(1, 44100, 16), kvtest::Pattern(20)));
  // A file in the data folder is found in the data folder current at reading time.
  CFileRef* ref = CFileRef::CreateExisting(&doc, local.c_str(), 0);
  const std::string moved = dir.File("moved");
  ::mkdir(moved.c_str(), 0755);
  ASSERT_TRUE(kvtest::MakeWave(moved + "/local.wav", Pcm(1, 44100, 16), kvtest::Pattern(20)));
  CFileRef* back = RoundTrip(ref, [&] { kv::audio::CopyText(theAudCfg.m_szDataDir, 260, moved.c_str()); });
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->GetFileName(), (moved + "/local.wav").c_str());
  EXPECT_TRUE(back->IsArchived());
  EXPECT_FALSE(back->IsExternal());
  EXPECT_EQ(back->GetRefCount(), 0);  // no reference for the reader
  ref->Release();
  // An external file keeps its full path.
  CFileRef* ext = CFileRef::CreateExisting(&doc, outside.c_str(), 0);
  ext->SetExternal(TRUE);
  EXPECT_EQ(RoundTrip(ext, [] {}), ext);
  EXPECT_TRUE(ext->IsExternal());
  EXPECT_EQ(ext->GetRefCount(), 1);
  ext->Release();
  CFileRef::OnExit();
}

TEST_F(RecordTest, BundleNamesResolveOnlyDuringABundleLoad) {
  const std::string bundleData = dir.File("bundle.dat");
  ASSERT_TRUE(kvtest::MakeWave(bundleData, Pcm(1, 44100, 16), kvtest::Pattern(20)));
  const std::string leftover = Wave("leftover.wav", Pcm(1, 44100, 16), 10);
  CFileRef* ref = CFileRef::CreateExisting(&doc, leftover.c_str(), 0);
  ref->SetBundle(TRUE);
  // Outside a bundle load "**" is a missing file: nothing resolves, nothing will be deleted.
  CFileRef* missing = RoundTrip(ref, [] {});
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing, ref);
  EXPECT_EQ(missing->GetFile(), nullptr);
  EXPECT_FALSE(missing->IsAutoDelete());
  missing->AddRef();
  missing->Release();
  EXPECT_EQ(::access(leftover.c_str(), F_OK), 0);
  kv::audio::SetBundleDataPaths(bundleData.c_str(), nullptr);
  CFileRef* loaded = RoundTrip(ref, [] {});
  kv::audio::ClearBundleDataPaths();
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->GetFileName(), bundleData.c_str());
  EXPECT_TRUE(loaded->IsAutoDelete());
  EXPECT_FALSE(loaded->IsArchived());
  ref->Release();
  CFileRef::OnExit();
  EXPECT_NE(::access(bundleData.c_str(), F_OK), 0);  // the loaded bundle's data file was the engine's
}

TEST_F(RecordTest, DamagedRecordsGiveNothing) {
  const std::vector<std::vector<unsigned char>> records = {
      {},
      {5, 0, 0, 0, 'a', 'b'},
      {0xFF, 0xFF, 0xFF, 0x7F, 'a'},
  };
  for (const auto& bytes : records) {
    std::vector<unsigned char> copy = bytes;
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CEventArchive in(&file, &doc);
    EXPECT_EQ(CFileRef::ReadFrom(&in, 1), nullptr);
    file.SeekToBegin();
    CString* a = nullptr;
    CString* b = nullptr;
    EXPECT_FALSE(CFileRef::GetFileRefs(&in, &a, &b));
  }
}

}  // namespace
