#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audprogress.h"
#include "audio/base/compactor.h"
#include "audio/base/tests/archive_fixture.h"

namespace {

using kvtest::ClipPtr;

struct RegionState {
  CFileRef* ref;
  LONG offset;
  LONG length;
  bool operator==(const RegionState&) const = default;
};

std::vector<RegionState> RegionsOf(const std::vector<CAudClip*>& clips) {
  std::vector<RegionState> out;
  for (CAudClip* clip : clips) {
    for (int i = 0; i < clip->GetRegionCount(); ++i) {
      const CRegion* r = clip->GetImp()->GetRegion(i);
      out.push_back({r->GetFileRef(), r->GetOffset(), r->GetLength()});
    }
  }
  return out;
}

// A progress sink that cancels, or runs a step, at its n-th report.
class Sink final : public CAudProgressAdvise {
 public:
  int OnProgress(LONG done, LONG total, const char*, int) override {
    if (done == 0 && total == 0) return 1;
    if (++calls == at) {
      if (step) step();
      return cancel ? 0 : 1;
    }
    return 1;
  }
  int calls = 0;
  int at = -1;
  bool cancel = false;
  std::function<void()> step;
};

// Each case runs with the engine's default unbuffered files and with both caches on, where
// unconverted samples are copied inside the kernel.
class CompactorTest : public kvtest::ArchiveTestBase, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    kvtest::ArchiveTestBase::SetUp();
    theAudCfg.m_bReadCache = theAudCfg.m_bWriteCache = GetParam() ? TRUE : FALSE;
  }
  void TearDown() override {
    AudSetProgressAdvise(nullptr);
    CAudDataCompactor::Abort();
    kvtest::ArchiveTestBase::TearDown();
  }
  std::string Mono() const { return data + "/WRKmono.wav"; }
  std::string Stereo() const { return data + "/WRKstereo.wav"; }
  BOOL Compact(const std::vector<CAudClip*>& clips) {
    if (!CAudDataCompactor::CreateFiles(Mono().c_str(), FALSE, Stereo().c_str())) return FALSE;
    for (CAudClip* clip : clips) {
      if (!CAudDataCompactor::Write(clip)) return FALSE;
    }
    return CAudDataCompactor::Close();
  }
  static const tWAVEFORMATEX* FormatOf(CAudClip* clip) { return clip->GetImp()->GetWaveFormat(); }
};

TEST_P(CompactorTest, OverlappingPartsAreCopiedOnceAndTheRegionsFollow) {
  const std::string a = Ramp("a.wav", 1, 16, 10000);
  ClipPtr first = PartClip(a, 1000, 4000);
  ClipPtr second = PartClip(a, 3000, 5000);
  const std::vector<LONG> before1 = Samples(*first), before2 = Samples(*second);
  ASSERT_TRUE(Compact({first.get(), second.get()}));
  const CRegion* r1 = first->GetImp()->GetRegion(0);
  const CRegion* r2 = second->GetImp()->GetRegion(0);
  EXPECT_EQ(r1->GetFileRef(), r2->GetFileRef());
  EXPECT_EQ(std::string(r1->GetFileRef()->GetFileName()), Mono());
  EXPECT_EQ(r1->GetOffset(), 0);
  EXPECT_EQ(r2->GetOffset(), 2000);
  EXPECT_EQ(r1->GetFileRef()->GetFile()->GetDuration(), 7000);
  EXPECT_EQ(Samples(*first), before1);
  EXPECT_EQ(Samples(*second), before2);
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
}

TEST_P(CompactorTest, MonoAndStereoClipsGoToTheirOwnFiles) {
  const std::string m = Ramp("m.wav", 1, 16, 500);
  const std::string s = Ramp("s.wav", 2, 16, 700);
  ClipPtr mono = PartClip(m, 0, 500);
  ClipPtr stereo = PartClip(s, 100, 600);
  const std::vector<LONG> stereoBefore = Samples(*stereo);
  ASSERT_TRUE(Compact({mono.get(), stereo.get()}));
  EXPECT_EQ(std::string(mono->GetImp()->GetRegion(0)->GetFileRef()->GetFileName()), Mono());
  EXPECT_EQ(std::string(stereo->GetImp()->GetRegion(0)->GetFileRef()->GetFileName()), Stereo());
  EXPECT_EQ(FormatOf(stereo.get())->nChannels, 2);
  EXPECT_EQ(Samples(*stereo), stereoBefore);
  // Stereo clips alone make one file, on the first name.
  ClipPtr only = PartClip(s, 0, 700);
  mono.reset();
  stereo.reset();
  ::unlink(Mono().c_str());
  ::unlink(Stereo().c_str());
  ASSERT_TRUE(Compact({only.get()}));
  EXPECT_EQ(std::string(only->GetImp()->GetRegion(0)->GetFileRef()->GetFileName()), Mono());
  EXPECT_FALSE(FileExists(Stereo()));
}

TEST_P(CompactorTest, AProjectWithoutClipsWritesOneSilentFrame) {
  ASSERT_TRUE(Compact({}));
  CRiffWaveFile file(Mono().c_str(), AUDFILE_READ, 0, 0);
  ASSERT_TRUE(file.IsOpen());
  const tWAVEFORMATEX* f = file.GetWaveFormat();
  EXPECT_EQ(f->nSamplesPerSec, 44100u);
  EXPECT_EQ(f->nChannels, 1);
  EXPECT_EQ(f->wBitsPerSample, 16);
  EXPECT_EQ(file.GetDuration(), 1);
  short sample = 99;
  EXPECT_EQ(file.Read(0, 0, &sample, 1), 1);
  EXPECT_EQ(sample, 0);
}

TEST_P(CompactorTest, BitDepthConversionsWidenAndKeepTheUpperBits) {
  struct Case {
    int from, to;
  } cases[] = {{16, 24}, {24, 16}, {16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    const std::string path = Ramp("b" + std::to_string(c.from) + std::to_string(c.to) + ".wav", 2, c.from, 40000);
    ClipPtr clip = PartClip(path, 5, 39990);
    std::vector<LONG> expected = Samples(*clip);
    if (c.to == 16) {
      for (LONG& v : expected) v = static_cast<LONG>(static_cast<std::uint32_t>(v) & 0xFFFF0000u);
    }
    ASSERT_TRUE(CAudDataCompactor::CreateForBitDepth(Mono().c_str(), c.to, FALSE, Stereo().c_str()));
    ASSERT_TRUE(CAudDataCompactor::Write(clip.get()));
    ASSERT_TRUE(CAudDataCompactor::Close());
    EXPECT_EQ(FormatOf(clip.get())->wBitsPerSample, c.to);
    EXPECT_EQ(FormatOf(clip.get())->nBlockAlign, c.to / 8 * 2);
    EXPECT_EQ(Samples(*clip), expected);
    clip.reset();
    ::unlink(Mono().c_str());
    ::unlink(Stereo().c_str());
  }
}

TEST_P(CompactorTest, ASourceNeitherSixteenNorTwentyFourBitsIsRefusedBeforeCopying) {
  const std::string path = Ramp("eight.wav", 1, 8, 100);
  ClipPtr clip = PartClip(path, 0, 100);
  const auto regions = RegionsOf({clip.get()});
  const auto files = kvtest::FilesIn(data);
  ASSERT_TRUE(CAudDataCompactor::CreateForBitDepth(Mono().c_str(), 16, FALSE, Stereo().c_str()));
  ASSERT_TRUE(CAudDataCompactor::Write(clip.get()));
  EXPECT_FALSE(CAudDataCompactor::Close());
  LONG hr = 0;
  AudGetLastError(nullptr, &hr);
  EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00020u);
  EXPECT_EQ(RegionsOf({clip.get()}), regions);
  EXPECT_EQ(kvtest::FilesIn(data), files);
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
}

TEST_P(CompactorTest, ADestinationInUseIsRefused) {
  const std::string a = Ramp("a.wav", 1, 16, 100);
  ClipPtr clip = PartClip(a, 0, 100);
  // The same file by another spelling of its path.
  EXPECT_FALSE(CAudDataCompactor::CreateFiles((data + "/./a.wav").c_str(), FALSE, Stereo().c_str()));
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
  EXPECT_FALSE(CAudDataCompactor::Write(clip.get()));
  EXPECT_FALSE(CAudDataCompactor::CreateFiles(Mono().c_str(), FALSE, a.c_str()));
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
  // A second pass while one is prepared.
  ASSERT_TRUE(CAudDataCompactor::CreateFiles(Mono().c_str(), FALSE, Stereo().c_str()));
  EXPECT_FALSE(CAudDataCompactor::CreateFiles((data + "/other.wav").c_str(), FALSE, nullptr));
}

TEST_P(CompactorTest, AFailedOrCancelledCopyLeavesEveryRegionAndNoNewFile) {
  const std::string a = Ramp("a.wav", 1, 16, 100000);
  const std::string b = Ramp("b.wav", 1, 16, 100000);
  ClipPtr first = PartClip(a, 0, 90000);
  ClipPtr second = PartClip(b, 10, 80000);
  const auto regions = RegionsOf({first.get(), second.get()});
  const auto files = kvtest::FilesIn(data);
  struct Case {
    const char* what;
    bool cancel;
    unsigned code;
  } cases[] = {{"cancelled", true, 0x80004004u}, {"source cut short under the copy", false, 0x8CA00105u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sink sink;
    sink.at = 2;
    sink.cancel = c.cancel;
    if (!c.cancel) sink.step = [&] { ::truncate(a.c_str(), 4096 + 2 * 40000); };
    AudSetProgressAdvise(&sink);
    EXPECT_FALSE(Compact({first.get(), second.get()}));
    AudSetProgressAdvise(nullptr);
    LONG hr = 0;
    AudGetLastError(nullptr, &hr);
    if (c.cancel) EXPECT_EQ(static_cast<unsigned>(hr), c.code);
    else EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(RegionsOf({first.get(), second.get()}), regions);
    EXPECT_EQ(kvtest::FilesIn(data), files);
    EXPECT_FALSE(CAudDataCompactor::IsPrepared());
  }
}

TEST_P(CompactorTest, MissingAudioStopsThePassAfterTheMessage) {
  const std::string a = Ramp("a.wav", 1, 16, 100);
  ClipPtr clip(CAudClip::CreateClip());
  CRegion region;
  ASSERT_TRUE(region.Init(&doc, (data + "/nowhere.wav").c_str()));
  region.SetLength(100);
  ASSERT_TRUE(clip->GetImp()->PasteRegion(region, 0));
  ClipPtr fine = PartClip(a, 0, 100);
  const auto files = kvtest::FilesIn(data);
  EXPECT_FALSE(Compact({fine.get(), clip.get()}));
  LONG hr = 0;
  AudGetLastError(nullptr, &hr);
  EXPECT_EQ(static_cast<unsigned>(hr), 0x8CA00101u);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Bitte l\xC3\xB6schen Sie Events mit fehlenden Audiodaten, bevor Sie als Bundle speichern.");
  EXPECT_FALSE(CAudDataCompactor::IsPrepared());
  EXPECT_EQ(kvtest::FilesIn(data), files);
}

TEST_P(CompactorTest, PartsInMemoryAreLoadedAgainFromTheCopy) {
  const std::string a = Ramp("a.wav", 1, 16, 3000);
  ClipPtr clip = PartClip(a, 1000, 1500);
  ASSERT_TRUE(clip->LoadToMem(0));
  ASSERT_TRUE(clip->IsLoadedToMem());
  ASSERT_TRUE(Compact({clip.get()}));
  const CRegion* r = clip->GetImp()->GetRegion(0);
  EXPECT_EQ(std::string(r->GetFileRef()->GetFileName()), Mono());
  EXPECT_TRUE(r->GetFileRef()->IsLoadedToMem(0, 1500));
  LONG length = 0, start = -1;
  const char* memory = r->GetFileRef()->GetWaveMemPtr(0, &length, &start);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(reinterpret_cast<const short*>(memory)[0], RampValue(16, 1000, 0));
}

TEST_P(CompactorTest, ABundlePassPointsAtTheBundleUntilItEnds) {
  const std::string m = Ramp("m.wav", 1, 16, 500);
  const std::string s = Ramp("s.wav", 2, 16, 300);
  ClipPtr mono = PartClip(m, 100, 300);
  ClipPtr stereo = PartClip(s, 0, 300);
  const auto regions = RegionsOf({mono.get(), stereo.get()});
  const std::vector<LONG> monoBefore = Samples(*mono), stereoBefore = Samples(*stereo);
  const std::string bundle = dir.File("song.kvb");
  ASSERT_TRUE(CAudDataCompactor::CreateBundle(bundle.c_str()));
  const std::string work = CAudDataCompactor::GetBundleWorkPath();
  EXPECT_NE(work, bundle);
  ASSERT_TRUE(CAudDataCompactor::Write(mono.get()));
  ASSERT_TRUE(CAudDataCompactor::Write(stereo.get()));
  ASSERT_TRUE(CAudDataCompactor::Close());
  const CRegion* rm = mono->GetImp()->GetRegion(0);
  const CRegion* rs = stereo->GetImp()->GetRegion(0);
  EXPECT_EQ(rm->GetFileRef(), rs->GetFileRef());
  EXPECT_TRUE(rm->GetFileRef()->IsBundle());
  EXPECT_EQ(rm->GetTag(), 0);
  EXPECT_EQ(rs->GetTag(), -1);
  // What the project is saved with: the bundle's two names.
  CMemFile chunk;
  ASSERT_TRUE(CAudArchive::CreateChunk(chunk));
  ASSERT_TRUE(CAudArchive::AddToChunk(mono.get()));
  ASSERT_TRUE(CAudArchive::AddToChunk(stereo.get()));
  ASSERT_TRUE(CAudArchive::SaveChunk());
  const auto bytes = Contents(chunk);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("**Stereo Data"), std::string::npos);
  ASSERT_TRUE(CAudDataCompactor::EndBundle());
  EXPECT_EQ(RegionsOf({mono.get(), stereo.get()}), regions);
  EXPECT_EQ(Samples(*mono), monoBefore);
  EXPECT_EQ(Samples(*stereo), stereoBefore);
  // The saved bundle stays; the stereo audio is its appended take.
  ASSERT_TRUE(FileExists(work));
  CRiffWaveFile take(work.c_str(), AUDFILE_READ, 0, 0);
  ASSERT_TRUE(take.IsOpen());
  EXPECT_EQ(take.GetDuration(), 300);
  ASSERT_TRUE(take.GetListWave(work.c_str()));
  EXPECT_EQ(take.GetWaveFormat()->nChannels, 2);
  EXPECT_EQ(take.GetDuration(), 300);
  EXPECT_FALSE(CAudDataCompactor::EndBundle());
}

TEST_P(CompactorTest, CompactedClipsCompactAgain) {
  std::vector<ClipPtr> clips;
  std::vector<std::vector<LONG>> before;
  for (int f = 0; f < 8; ++f) {
    clips.push_back(PartClip(Ramp("w" + std::to_string(f) + ".wav", 2, 16, 3000 + f), 0, 3000 + f));
    before.push_back(Samples(*clips.back()));
  }
  std::vector<CAudClip*> raw;
  for (const ClipPtr& clip : clips) raw.push_back(clip.get());
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const std::string mono = data + "/m" + std::to_string(pass) + ".wav";
    const std::string stereo = data + "/s" + std::to_string(pass) + ".wav";
    ASSERT_TRUE(CAudDataCompactor::CreateFiles(mono.c_str(), FALSE, stereo.c_str()));
    for (CAudClip* clip : raw) ASSERT_TRUE(CAudDataCompactor::Write(clip));
    ASSERT_TRUE(CAudDataCompactor::Close());
    for (std::size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(Samples(*clips[i]), before[i]);
    EXPECT_EQ(std::string(raw[0]->GetImp()->GetRegion(0)->GetFileRef()->GetFileName()), mono);
  }
  // The files of earlier passes went with their last reference.
  EXPECT_FALSE(FileExists(data + "/m0.wav"));
  EXPECT_FALSE(FileExists(data + "/m1.wav"));
}

INSTANTIATE_TEST_SUITE_P(Files, CompactorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Cached" : "Unbuffered"; });

}  // namespace
