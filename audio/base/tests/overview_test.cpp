#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/pathlist.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"

namespace {

using kvtest::Pcm;

class PlayState final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return playing; }
  int playing = 0;
};

class OverviewTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    EngineFilesTest::SetUp();
    pic = dir.File("pic");
    kv::audio::SetAudPlayState(&play);
  }
  void TearDown() override {
    CFileRef::OnExit();
    kv::audio::SetAudPlayState(nullptr);
    EngineFilesTest::TearDown();
  }
  CFileRef* Ref(const std::string& name, const tWAVEFORMATEX& f, LONG frames) {
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, f, std::vector<unsigned char>(static_cast<std::size_t>(frames) * f.nBlockAlign, 1)));
    return CFileRef::CreateExisting(nullptr, path.c_str(), 0);
  }
  void Aged(const std::string& path, long size, long age) {
    kvtest::PutBytes(path, std::vector<unsigned char>(static_cast<std::size_t>(size), 0));
    struct utimbuf t;
    t.actime = t.modtime = std::time(nullptr) - age;
    ::utime(path.c_str(), &t);
  }
  std::string pic;
  PlayState play;
};

TEST_F(OverviewTest, NamesFormatsAndEntryCounts) {
  struct Name {
    std::string audio;
    long long size;
    std::string want;
  } names[] = {
      {data + "/Take 1.wav", 0x1234, pic + "/Take-1-1234.WOV"},
      {"/else/where/a.wav", 0, pic + "/-else-where-a-0.WOV"},
  };
  for (const Name& n : names) EXPECT_EQ(CFileRef::MakeOverviewFileName(n.audio.c_str(), n.size), n.want);
  const std::string longName = CFileRef::MakeOverviewFileName((data + "/" + std::string(400, 'x') + ".wav").c_str(), 0xabcdef);
  EXPECT_EQ(longName.size(), 252u);
  EXPECT_EQ(longName.substr(longName.size() - 10), "abcdef.WOV");

  struct Form {
    int channels, bits;
    int width;
  } forms[] = {{1, 16, 2}, {2, 24, 2}, {1, 24, 4}, {2, 16, 2}};
  for (const Form& f : forms) {
    const tWAVEFORMATEX o = CFileRef::OverviewFormat(Pcm(f.channels, 48000, f.bits));
    EXPECT_EQ(o.wBitsPerSample, 8 * f.width) << f.channels << "x" << f.bits;
    EXPECT_EQ(o.nChannels, f.channels);
    EXPECT_EQ(o.nBlockAlign, f.width * f.channels);
    EXPECT_EQ(o.nSamplesPerSec, 48000u);
  }
  struct Count {
    LONG frames;
    LONG entries;
  } counts[] = {{1000000, 7812}, {255, 1}, {256, 2}, {2, 1}, {1, 1}, {0, 0}};
  for (const Count& c : counts) EXPECT_EQ(CFileRef::OverviewEntryCount(c.frames, 128), c.entries) << c.frames;

  struct Start {
    int channels, bytes;
    LONG first, second;
  } starts[] = {{1, 2, static_cast<LONG>(0x80007FFFu), 0x11},
                {1, 3, 0x7FFFFFFF, static_cast<LONG>(0x80000000u)},
                {1, 4, 0x7FFFFFFF, static_cast<LONG>(0x80000000u)},
                {2, 2, 0x7FFF7FFF, static_cast<LONG>(0x80008000u)}};
  for (const Start& s : starts) {
    LONG entry[2] = {0x11, 0x11};
    CFileRef::InitializeMinMax(s.channels, entry, s.bytes);
    EXPECT_EQ(entry[0], s.first);
    EXPECT_EQ(entry[1], s.second);
  }
  CFileRef::InitializeMinMax(1, nullptr, 2);
}

TEST_F(OverviewTest, BeginCreatesTheMappedFileAndEndDeletesAnUnfinishedOne) {
  CFileRef* ref = Ref("long.wav", Pcm(1, 44100, 16), 1000000);
  ASSERT_NE(ref, nullptr);
  CFileRef::GetRenderer().Stop();
  play.playing = 1;
  EXPECT_EQ(ref->GetOverview(), 0);
  EXPECT_EQ(ref->GetOverviewEntryCount(), 7812);
  EXPECT_EQ(ref->GetOverview(), 1);  // the scan state is made once
  EXPECT_TRUE(CFileRef::IsRendering(ref));
  CFileRef::GetRenderer().Stop();
  EXPECT_EQ(CFileRef::GetRenderer().Run(), 0);  // waits while the transport plays
  EXPECT_FALSE(ref->IsRendering());
  EXPECT_NE(::access(ref->GetOverviewName(), F_OK), 0);
  play.playing = 0;
  EXPECT_EQ(CFileRef::GetRenderer().Run(), 0);
  ASSERT_TRUE(ref->IsRendering());
  {
    CRiffWaveFile wov(ref->GetOverviewName(), 1, 0, 0);
    ASSERT_TRUE(wov.IsOpen());
    EXPECT_EQ(wov.GetDuration(), 15624);
    EXPECT_EQ(wov.GetWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wov.GetDataOffset(), CDosFileSys::GetPageSize());
    std::int32_t first = 0;
    EXPECT_EQ(wov.Read(0, 0, &first, 2), 2);  // the first entry: its minimum and maximum frames
    EXPECT_EQ(static_cast<std::uint32_t>(first), 0x80007FFFu);
  }
  if (kvtest::HaveSox()) {
    // Other programs read the overview as a plain wave file of 2 x M frames.
    std::string frames;
    kvtest::Run("sox --i -s '" + std::string(ref->GetOverviewName()) + "' 2>/dev/null", &frames);
    EXPECT_EQ(frames, "15624\n");
  }
  const std::string name = ref->GetOverviewName();
  EXPECT_EQ(ref->Release(), 0);  // an unfinished overview goes with its reference
  EXPECT_NE(::access(name.c_str(), F_OK), 0);
  EXPECT_FALSE(CFileRef::GetRenderer().HasThread());
}

TEST_F(OverviewTest, StereoAndShortFiles) {
  CFileRef* stereo = Ref("st.wav", Pcm(2, 44100, 24), 1000);
  CFileRef::GetRenderer().Stop();
  EXPECT_EQ(stereo->GetOverview(), 0);
  CFileRef::GetRenderer().Stop();
  ASSERT_EQ(stereo->BeginBkRender(), 0);
  {
    CRiffWaveFile wov(stereo->GetOverviewName(), 1, 0, 0);
    EXPECT_EQ(wov.GetWaveFormat()->nChannels, 2);
    EXPECT_EQ(wov.GetWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(wov.GetDuration(), 2 * (1000 / 128));
  }
  stereo->EndBkRender(TRUE);
  CFileRef* one = Ref("one.wav", Pcm(1, 44100, 16), 1);
  EXPECT_EQ(one->GetOverview(), 0);
  EXPECT_EQ(one->GetOverviewEntryCount(), 1);
  EXPECT_FALSE(CFileRef::IsRendering(one));  // a single frame needs no overview
  stereo->Release();
  one->Release();
}

TEST_F(OverviewTest, ExistingOverviewIsReusedAndTouched) {
  CFileRef* ref = Ref("again.wav", Pcm(1, 44100, 16), 5000);
  const std::string name = CFileRef::MakeOverviewFileName(ref->GetFileName(), 4096 + 10000);
  ASSERT_TRUE(kvtest::MakeWave(name, Pcm(1, 44100, 16), std::vector<unsigned char>(4 * 39, 0)));
  struct utimbuf t;
  t.actime = t.modtime = std::time(nullptr) - 100000;
  ASSERT_EQ(::utime(name.c_str(), &t), 0);
  EXPECT_EQ(ref->GetOverview(), 1);
  EXPECT_EQ(ref->GetOverviewEntryCount(), 39);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, std::time(nullptr) - 100);
  EXPECT_FALSE(CFileRef::IsRendering(ref));
  ref->Release();
}

TEST_F(OverviewTest, TrimmingDeletesTheOldestUntilTheFolderFits) {
  theAudCfg.m_nPicCacheMB = 1;
  Aged(pic + "/old.WOV", 614400, 300);
  Aged(pic + "/older.WOV", 614400, 400);
  Aged(pic + "/new.WOV", 614400, 200);
  Aged(pic + "/other.txt", 900000, 500);
  CFileRef* ref = Ref("small.wav", Pcm(1, 44100, 16), 5000);
  CFileRef::GetRenderer().Stop();
  ref->GetOverview();
  CFileRef::GetRenderer().Stop();
  ASSERT_EQ(ref->BeginBkRender(), 0);
  EXPECT_NE(::access((pic + "/older.WOV").c_str(), F_OK), 0);
  EXPECT_NE(::access((pic + "/old.WOV").c_str(), F_OK), 0);
  EXPECT_EQ(::access((pic + "/new.WOV").c_str(), F_OK), 0);
  EXPECT_EQ(::access((pic + "/other.txt").c_str(), F_OK), 0);
  ref->Release();
}

TEST(PathPieces, FoldersNamesAndExtensions) {
  using namespace kv::audio;
  struct Case {
    std::string path, folder, name;
  } cases[] = {{"/a/b.wav", "/a/", "b.wav"}, {"/a/", "/a/", ""}, {"C:x.wav", "C:", "x.wav"}, {"x.wav", "", "x.wav"},
               {"c:\\p\\q.WOV", "c:\\p\\", "q.WOV"}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(GetPathFileName(c.path), c.name) << c.path;
  }
  EXPECT_EQ(AddBackslash(""), "/");
  EXPECT_EQ(AddBackslash("/a"), "/a/");
  EXPECT_EQ(AddBackslash("/a/"), "/a/");
  EXPECT_EQ(SetPathFileName("/a/b.wav", "c.WOV"), "/a/c.WOV");
  std::string p = "/a.b/c.wav", old;
  EXPECT_TRUE(SetPathExtension(p, "WOV", &old));
  EXPECT_EQ(p, "/a.b/c.WOV");
  EXPECT_EQ(old, ".wav");
  p = "/a.b/c";
  EXPECT_TRUE(SetPathExtension(p, ".WOV", &old));
  EXPECT_EQ(p, "/a.b/c.WOV");
  EXPECT_EQ(old, "");
  for (std::string bad : {"", "C:", "/a/"}) EXPECT_FALSE(SetPathExtension(bad, ".x")) << bad;
}

}  // namespace
