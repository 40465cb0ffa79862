#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/audapi.h"
#include "audio/base/wavefile.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "platform/win/clock.h"
#include "testing/tempdir.h"

namespace {

class NullOuter final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

class FileSysTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CDosFileSys::FreeCacheMemory();
    theAudCfg = CAudConfig();
  }
  NullOuter outer;
  CDosFileSys fs{&outer};
  kvtest::TempDir dir;
};

TEST_F(FileSysTest, DiskMeterWeighsReadTimeAgainstTheCacheBuffer) {
  kv::ManualClock clock{1000};
  kv::ScopedClockForTesting scoped{clock};
  ResetAudTimers();
  CCpuDiskMeters::SetEnginePresentSource([] { return true; });
  CDXDeviceSet::SetStreamFigures(2, 44100, 16, 441);
  IAudDiskMeter* disk = AudGetDiskMeter();
  ASSERT_NE(disk, nullptr);
  // Two cache sizes: the meter follows the one the file system holds now.
  for (int kb : {64, 256}) {
    theAudCfg.m_nDiskBufSize = kb;
    CDosFileSys::FreeCacheMemory();
    ASSERT_TRUE(CDosFileSys::SetCacheSize(2));
    {
      CAudTimingScope scope(AudDiskTimer());
      clock.Advance(100);
    }
    float load = -1;
    ASSERT_EQ(disk->GetDiskLoad(&load), S_OK);
    const LONG bytes = CDosFileSys::GetCacheBufSize();
    EXPECT_GE(bytes, kb * 1024);
    EXPECT_FLOAT_EQ(load, static_cast<float>(0.1 / (bytes / 2 / 44100.0))) << kb;
  }
  // Without a cache there is nothing to weigh against.
  CDosFileSys::FreeCacheMemory();
  {
    CAudTimingScope scope(AudDiskTimer());
    clock.Advance(100);
  }
  float load = -1;
  disk->GetDiskLoad(&load);
  EXPECT_EQ(load, 0.0f);
  CDXDeviceSet::SetStreamFigures(0, 0, 0, 0);
  CCpuDiskMeters::SetEnginePresentSource(nullptr);
  ResetAudTimers();
}

TEST_F(FileSysTest, AlignmentIsAWholeNumberOfFramesAndPages) {
  const LONG page = CDosFileSys::GetPageSize();
  const LONG align = CDosFileSys::GetDiskReadAlignment();
  EXPECT_EQ(align, CDosFileSys::GetDiskSeekAlignment());
  EXPECT_EQ(align % page, 0);
  for (int frame : {1, 2, 3, 4, 6, 12}) EXPECT_EQ(align % frame, 0) << frame;
  if (page == 4096) EXPECT_EQ(align, 12288);
}

TEST_F(FileSysTest, CacheSizeBuildsTablesOnceAndChecksEntries) {
  if (CDosFileSys::GetPageSize() != 4096) GTEST_SKIP() << "sizes below assume 4096-byte pages";
  for (int count : {0, 1, 2}) {
    CDosFileSys::FreeCacheMemory();
    ASSERT_TRUE(CDosFileSys::SetCacheSize(count));
    EXPECT_EQ(CDosFileSys::GetCacheSize(), 3);
  }
  EXPECT_EQ(CDosFileSys::GetCacheBufSize(), 73728);
  char* misc = CDosFileSys::GetMiscReadBufPtr();
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(CLockedMemBuf::FromPtr(misc)->GetSize(), 86048u);
  // The same count again keeps the very same buffers.
  EXPECT_TRUE(CDosFileSys::SetCacheSize(1));
  EXPECT_EQ(CDosFileSys::GetMiscReadBufPtr(), misc);
  EXPECT_EQ(CDosFileSys::GetCacheFillBufPtr(0), misc);
  EXPECT_EQ(CDosFileSys::GetCacheFillBufPtr(3), misc);
  EXPECT_NE(CDosFileSys::GetCacheFillBufPtr(1), misc);
  EXPECT_NE(CDosFileSys::GetScratchBufPtr(), misc);

  struct Case {
    int index;
    LONG offset;
    LONG size;
    BOOL ok;
  } cases[] = {
      {1, 100, 12288, FALSE},           // offset off a page
      {1, 0, 12288, TRUE},              //
      {1, 4096, 100, FALSE},            // size off the read alignment
      {3, 0, 12288, FALSE},             // index past the table
      {1, 0, 12288 + 73728 + 12288, FALSE},  // larger than a buffer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDosFileSys::SetCacheEntry(c.index, 9, c.offset, c.size), c.ok) << c.index << " " << c.offset;
  }
  ASSERT_TRUE(CDosFileSys::SetCacheEntry(2, 7, 4096, 12288));
  char* filled = CDosFileSys::GetCacheFillBufPtr(2);
  EXPECT_FALSE(CDosFileSys::CacheLookup(7, 5000, nullptr, nullptr, nullptr));  // not swapped in yet
  CDosFileSys::SwapCacheBuffers();
  char* data = nullptr;
  LONG offset = 0, size = 0;
  EXPECT_TRUE(CDosFileSys::CacheLookup(7, 4096, &data, &offset, &size));
  EXPECT_EQ(data, filled);
  EXPECT_EQ(offset, 4096);
  EXPECT_EQ(size, 12288);
  EXPECT_TRUE(CDosFileSys::CacheLookup(7, 4096 + 12287, &data, &offset, &size));
  EXPECT_FALSE(CDosFileSys::CacheLookup(7, 4096 + 12288, &data, &offset, &size));
  EXPECT_FALSE(CDosFileSys::CacheLookup(8, 5000, &data, &offset, &size));
  CDosFileSys::ResetCache();
  EXPECT_FALSE(CDosFileSys::CacheLookup(7, 5000, &data, &offset, &size));
}

TEST_F(FileSysTest, LargerDiskBufferRebuildsTheCache) {
  ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  theAudCfg.m_nDiskBufSize = 100;
  ASSERT_TRUE(CDosFileSys::SetCacheSize(1));
  const LONG align = CDosFileSys::GetDiskReadAlignment();
  EXPECT_EQ(CDosFileSys::GetCacheBufSize(), (102400 + align - 1) / align * align);
  CDosFileSys::FreeCacheMemory();
  EXPECT_EQ(CDosFileSys::GetCacheSize(), 0);
  EXPECT_EQ(CDosFileSys::GetMiscReadBufPtr(), nullptr);
  EXPECT_FALSE(CDosFileSys::SetCacheEntry(1, 7, 0, align));
}

TEST_F(FileSysTest, EnumeratorMarksEngineFilesInternal) {
  for (const char* name : {"a.wav", "b.WA~", "c.tmp", "d.txt"}) std::ofstream(dir.File(name)) << "x";
  ASSERT_EQ(fs.SetCurrentDir(dir.Path().c_str()), S_OK);
  CAudEnumFiles* e = nullptr;
  ASSERT_EQ(fs.CreateEnumerator(&e), S_OK);
  std::set<std::string> internal, other;
  for (BOOL more = e->First(); more; more = e->Next()) {
    if (e->IsDirectory()) continue;
    (e->IsInternal() ? internal : other).insert(e->GetName());
  }
  EXPECT_EQ(internal, (std::set<std::string>{"a.wav", "b.WA~", "c.tmp"}));
  EXPECT_EQ(other, (std::set<std::string>{"d.txt"}));
  EXPECT_FALSE(e->Next());
  EXPECT_EQ(fs.DestroyEnumerator(e), S_OK);
  EXPECT_EQ(fs.DestroyEnumerator(nullptr), E_INVALIDARG);
  EXPECT_EQ(fs.CreateEnumerator(nullptr), E_INVALIDARG);
  CDosEnumFiles empty("");
  EXPECT_FALSE(empty.First());
}

TEST_F(FileSysTest, CurrentFolderKeepsItsCaseAndOldValueOnFailure) {
  const std::string mixed = dir.File("Audio");
  ASSERT_EQ(::mkdir(mixed.c_str(), 0755), 0);
  ASSERT_EQ(fs.SetCurrentDir(mixed.c_str()), S_OK);
  EXPECT_EQ(fs.SetCurrentDir(dir.File("missing").c_str()), E_FAIL);
  EXPECT_EQ(_theAudHR, E_FAIL);
  char buf[300];
  ASSERT_EQ(fs.GetCurrentDir(buf, sizeof(buf)), S_OK);
  EXPECT_EQ(std::string(buf), mixed + "/");
  EXPECT_EQ(fs.GetCurrentDir(buf, static_cast<int>(mixed.size()) + 1), E_INVALIDARG);
}

TEST_F(FileSysTest, SplitPathChecksBothBuffers) {
  char folder[16], file[16];
  ASSERT_EQ(fs.SplitPath("/Audio/take.wav", folder, 8, file, 9), S_OK);
  EXPECT_STREQ(folder, "/Audio/");
  EXPECT_STREQ(file, "take.wav");
  std::strcpy(folder, "keep");
  EXPECT_EQ(fs.SplitPath("/Audio/take.wav", folder, 7, file, 9), E_INVALIDARG);
  EXPECT_EQ(fs.SplitPath("/Audio/take.wav", folder, 8, file, 8), E_INVALIDARG);
  EXPECT_STREQ(folder, "keep");
}

TEST_F(FileSysTest, CanonicalNamesResolveLinksAndRelativeParts) {
  const std::string real = dir.File("real.wav");
  std::ofstream(real) << "x";
  ASSERT_EQ(::symlink(real.c_str(), dir.File("link.wav").c_str()), 0);
  char a[300], b[300], c[300];
  ASSERT_EQ(fs.GetCanonName(dir.File("link.wav").c_str(), a, sizeof(a)), S_OK);
  ASSERT_EQ(fs.GetCanonName((dir.Path() + "/./sub/../real.wav").c_str(), b, sizeof(b)), S_OK);
  EXPECT_STREQ(a, b);
  // A name not made yet keeps its last part, behind the resolved folder.
  ASSERT_EQ(fs.GetCanonName(dir.File("new.wav").c_str(), c, sizeof(c)), S_OK);
  EXPECT_EQ(std::string(c).substr(std::string(c).size() - 8), "/new.wav");
  EXPECT_EQ(fs.GetCanonName(dir.File("x").c_str(), a, 3), E_FAIL);
  EXPECT_TRUE(fs.Exists(real.c_str()));
  EXPECT_FALSE(fs.Exists(dir.File("none").c_str()));
}

TEST_F(FileSysTest, AFolderScopeGivesEveryNameTheSameCanonicalForm) {
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("other").c_str(), 0755), 0);
  std::ofstream(dir.File("real/a.wav")) << "x";
  std::ofstream(dir.File("other/b.wav")) << "x";
  ASSERT_EQ(::symlink(dir.File("real").c_str(), dir.File("linked").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("other/b.wav").c_str(), dir.File("real/to-b.wav").c_str()), 0);
  const std::string names[] = {"linked/a.wav", "real/a.wav",       "linked/to-b.wav", "linked/new.wav",
                               "linked/.",     "real/sub/../a.wav", "linked/..",       "missing/deeper/c.wav"};
  std::vector<std::string> plain;
  for (const std::string& n : names) {
    char out[300];
    ASSERT_EQ(fs.GetCanonName(dir.File(n).c_str(), out, sizeof(out)), S_OK) << n;
    plain.push_back(out);
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[2].substr(plain[2].size() - 12), "/other/b.wav");  // the link in the last part followed
  for (int pass = 0; pass < 2; ++pass) {  // the second pass from the folders already resolved
    const CCanonFolderScope scope;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      char out[300];
      ASSERT_EQ(fs.GetCanonName(dir.File(names[i]).c_str(), out, sizeof(out)), S_OK) << names[i];
      EXPECT_EQ(out, plain[i]) << names[i] << " pass " << pass;
    }
  }
}

// One open answers for existence and the canonical name; whatever needs the full path gives
// S_FALSE with nothing opened and the last error untouched.
TEST_F(FileSysTest, OpenPlainOpensOnlyAPlainWaveFile) {
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0755), 0);
  ASSERT_TRUE(kvtest::MakeWave(dir.File("real/a.wav"), kvtest::Pcm(1, 44100, 16), std::vector<unsigned char>(20, 1)));
  ASSERT_EQ(::symlink(dir.File("real").c_str(), dir.File("linked").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("real/a.wav").c_str(), dir.File("real/to-a.wav").c_str()), 0);
  std::ofstream(dir.File("real/text.wav")) << "not a wave file at all";
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const struct {
    std::string name;
    bool opens;
  } cases[] = {{dir.File("real/a.wav"), true},      {dir.File("linked/a.wav"), true},
               {"real/../linked/./a.wav", true},    {dir.File("real/to-a.wav"), false},
               {dir.File("real/none.wav"), false},  {dir.File("real/text.wav"), false},
               {dir.File("real"), false},           {dir.File("real/."), false}};
  char expected[300];
  ASSERT_EQ(fs.GetCanonName(dir.File("real/a.wav").c_str(), expected, sizeof(expected)), S_OK);
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<CCanonFolderScope> scope(pass == 1 ? new CCanonFolderScope() : nullptr);
    for (const auto& c : cases) {
      _theAudHR = E_ABORT;
      char canon[300] = {0};
      IFile* file = reinterpret_cast<IFile*>(1);
      const HRESULT hr = fs.OpenPlain(c.name.c_str(), AUDFILE_READ | AUDFILE_UNBUFFERED, canon, sizeof(canon), &file);
      if (c.opens) {
        ASSERT_EQ(hr, S_OK) << c.name;
        EXPECT_STREQ(canon, expected) << c.name;
        EXPECT_TRUE(file->IsOpen());
        EXPECT_EQ(file->GetWaveFormat()->nChannels, 1);
        file->Release();
      } else {
        EXPECT_EQ(hr, S_FALSE) << c.name;
        EXPECT_EQ(file, nullptr) << c.name;
        EXPECT_EQ(_theAudHR, E_ABORT) << c.name;
      }
    }
  }
  // A last part that looks like a drive is a name like any other, in a scope's folder as well.
  ASSERT_TRUE(kvtest::MakeWave(dir.File("real/c:b.wav"), kvtest::Pcm(2, 44100, 16), std::vector<unsigned char>(20, 1)));
  char drive[300];
  ASSERT_EQ(fs.GetCanonName(dir.File("real/c:b.wav").c_str(), drive, sizeof(drive)), S_OK);
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<CCanonFolderScope> scope(pass == 1 ? new CCanonFolderScope() : nullptr);
    char canon[300] = {0};
    IFile* opened = nullptr;
    ASSERT_EQ(fs.OpenPlain(dir.File("real/c:b.wav").c_str(), AUDFILE_READ, canon, sizeof(canon), &opened), S_OK);
    EXPECT_STREQ(canon, drive);
    EXPECT_EQ(opened->GetWaveFormat()->nChannels, 2);
    opened->Release();
  }
  IFile* file = nullptr;
  char small[8];
  EXPECT_EQ(fs.OpenPlain(dir.File("real/a.wav").c_str(), AUDFILE_READ, small, sizeof(small), &file), S_FALSE);
  EXPECT_EQ(file, nullptr);
}

TEST_F(FileSysTest, OpenChecksModeAndReportsTheFilesFailure) {
  IFile* file = reinterpret_cast<IFile*>(1);
  EXPECT_EQ(fs.Open(dir.File("a.wav").c_str(), 16, 0, 0, &file), E_INVALIDARG);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(fs.Open(dir.File("missing.wav").c_str(), 1, 0, 0, &file), AUDERR_FILEOPEN);
  std::ofstream(dir.File("text.wav")) << "not a wave file at all";
  EXPECT_EQ(fs.Open(dir.File("text.wav").c_str(), 1, 0, 0, &file), AUDERR_BADWAVEFILE);
  EXPECT_EQ(_theAudHR, AUDERR_BADWAVEFILE);
  ASSERT_EQ(fs.Open(dir.File("new.wav").c_str(), 4, 2, 10, &file), S_OK);
  EXPECT_TRUE(file->IsOpen());
  file->Release();
  EXPECT_EQ(fs.Delete(dir.File("new.wav").c_str()), S_OK);
  EXPECT_EQ(fs.Delete(dir.File("new.wav").c_str()), E_FAIL);
}

TEST(AudFileSysFacade, AnswersNothingWithoutAnEngine) {
  char buf[64];
  EXPECT_FALSE(CAudFileSys::GetWaveFileDir(buf, sizeof(buf)));
  EXPECT_EQ(CAudFileSys::GetMaxFullName(), 0);
  EXPECT_FALSE(CAudFileSys::Exists("/"));
}

}  // namespace
