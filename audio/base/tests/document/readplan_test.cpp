#include <string>
#include <utility>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/tests/document/doc_fixture.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/readplan.h"

namespace doctest {
namespace {

using Span = std::pair<int, int>;

class ReadPlanTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc = NewDoc(44100, 16);
    ASSERT_NE(doc, nullptr);
    CDosFileSys::InitAlignment();
    unit = CDosFileSys::GetDiskReadAlignment();
    window = GetPlanCacheBufSize() / 2;
    extra = theAudCfg.m_nExtraDiskBuffers;
  }
  void TearDown() override {
    CDXDeviceSet::Get().SetLoop(-1, -1);
    CDXDeviceSet::SetScrubbing(FALSE);
    NewReadPlan();
    for (CAudEvent* clip : clips) CAudEvent::Destroy(clip);
    DocTest::TearDown();
  }
  // A clip over the whole of a new silent file.
  CAudClip* FileClip(const std::string& name, int channels, LONG frames) {
    const std::string path = data + "/" + name;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * channels * 2, 0);
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(channels, 44100, 16), bytes));
    CRegion region;
    EXPECT_TRUE(region.Init(doc, path.c_str()));
    return ClipOf(region);
  }
  CAudClip* ClipOf(const CRegion& region) {
    CAudClip* clip = CAudClip::CreateClip();
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    clips.push_back(clip);
    return clip;
  }
  void Place(int track, LONG at, CAudClip* clip) {
    EXPECT_TRUE(doc->GetTrack(track, TRUE)->Add(at, clip, nullptr, nullptr, FALSE) >= 0);
  }
  void ReadFrom(LONG at) {
    for (const auto& [number, track] : doc->GetTracks()) track->GetImp()->SetReadPosition(at);
  }
  static CRiffWaveFile* FileOf(CAudClip* clip) {
    return dynamic_cast<CRiffWaveFile*>(clip->GetImp()->GetRegion(0)->GetFileRef()->GetFile());
  }
  std::vector<Span> Ranges(CRiffWaveFile* file) {
    std::vector<Span> out;
    const CRangeSet* set = GetPlanRanges(file);
    if (set != nullptr) {
      for (int i = 0; i < set->GetCount(); ++i) out.emplace_back(set->GetRange(i).start, set->GetRange(i).end);
    }
    return out;
  }
  // Read units [first, end) of frames [from, to) of a 16-bit mono file.
  Span Units(LONG from, LONG to) const {
    const LONG seek = CDosFileSys::GetDiskSeekAlignment();
    return {from * 2 / seek * seek / unit, (to * 2 + unit - 1) / unit};
  }

  CAudEngineDocument* doc = nullptr;
  std::vector<CAudEvent*> clips;
  LONG unit = 0;
  LONG window = 0;
  int extra = 0;
};

TEST_F(ReadPlanTest, CacheSizeCountsChannelStreamsWithHalfAWindowOfMargin) {
  // One mono clip.
  Place(1, 0, FileClip("a.wav", 1, 10000));
  EXPECT_EQ(CalcCacheSize(doc), extra + 1);
  EXPECT_EQ(GetPlanWindow(), window);

  // A second file a whole window after the first ends never plays beside it; closer, the half
  // windows before and after the regions overlap.
  struct Case {
    LONG gap;
    int peak;
  };
  for (const Case& c : {Case{window, 1}, Case{window - 1, 2}, Case{0, 2}}) {
    doc = NewDoc(44100, 16);
    Place(1, 0, FileClip("a" + std::to_string(c.gap) + ".wav", 1, 10000));
    Place(2, 10000 + c.gap, FileClip("b" + std::to_string(c.gap) + ".wav", 1, 10000));
    EXPECT_EQ(CalcCacheSize(doc), extra + c.peak) << c.gap;
  }
}

TEST_F(ReadPlanTest, StereoClipsTogetherTakeTwoBuffersEach) {
  Place(1, 0, FileClip("a.wav", 2, 10000));
  Place(2, 500, FileClip("b.wav", 2, 10000));
  EXPECT_EQ(CalcCacheSize(doc), extra + 4);
  // An archived track plays nothing.
  doc->GetTrack(2, FALSE)->SetArchive(TRUE);
  EXPECT_EQ(CalcCacheSize(doc), extra + 2);
}

TEST_F(ReadPlanTest, HalvesOfOneRecordingShareAStreamAndACopyElsewhereCountsAgain) {
  CAudClip* whole = FileClip("rec.wav", 1, 20000);
  CRegion first = *whole->GetImp()->GetRegion(0);
  first.SetLength(8000);
  CRegion second = *whole->GetImp()->GetRegion(0);
  second.Indent(8000);
  Place(1, 0, ClipOf(first));
  Place(2, 8000, ClipOf(second));
  EXPECT_EQ(CalcCacheSize(doc), extra + 1);
  // The same recording again, out of step with the first.
  Place(3, 3000, ClipOf(second));
  EXPECT_EQ(CalcCacheSize(doc), extra + 2);
}

TEST_F(ReadPlanTest, LoopNeedsBothWrapWindowsAtOnce) {
  Place(1, 0, FileClip("a.wav", 1, 400000));
  EXPECT_EQ(CalcCacheSize(doc), extra + 1);
  ASSERT_EQ(CDXDeviceSet::Get().SetLoop(1000, 300000), S_OK);
  // Each window of one cache buffer spans parts of two cache-sized reads at worst; both count.
  CDict<int, int> atStart;
  CDict<int, int> atEnd;
  NewReadPlan();
  CountReads(doc, 999, window, 0, atStart);
  CountReads(doc, 300000 - window + 1, window, 0, atEnd);
  int a = 0;
  int b = 0;
  ASSERT_TRUE(atStart.Lookup(1, &a));
  ASSERT_TRUE(atEnd.Lookup(1, &b));
  EXPECT_GE(a, 1);
  EXPECT_GE(b, 1);
  EXPECT_EQ(CalcCacheSize(doc), extra + a + b);
  // Scrubbing never loops.
  CDXDeviceSet::SetScrubbing(TRUE);
  EXPECT_EQ(CalcCacheSize(doc), extra + 1);
}

TEST_F(ReadPlanTest, PlanListsAlignedMergedRangesOfEachFile) {
  CAudClip* a = FileClip("a.wav", 1, 200000);
  CAudClip* b = FileClip("b.wav", 1, 200000);
  Place(1, 0, a);
  Place(2, 50000, b);
  // The same file once more right after the first, its data far behind: a range of its own.
  CRegion later = *a->GetImp()->GetRegion(0);
  later.Indent(150000);
  Place(3, 30000, ClipOf(later));
  ReadFrom(20000);
  LONG next = 0;
  BOOL wrapped = TRUE;
  CRiffWaveFile* head = GetReadPlan(doc, 20000, 40000, 0, &next, &wrapped);
  EXPECT_EQ(next, 60000);
  EXPECT_FALSE(wrapped);
  std::vector<CRiffWaveFile*> files;
  for (CRiffWaveFile* f = head; f != nullptr; f = f->GetNext()) files.push_back(f);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(Ranges(FileOf(a)), (std::vector<Span>{Units(20000, 60000), Units(150000, 180000)}));
  EXPECT_EQ(Ranges(FileOf(b)), (std::vector<Span>{Units(0, 10000)}));

  // The read cursors stand where the next plan starts: it continues without repositioning.
  head = GetReadPlan(doc, next, 1000, 0, &next, &wrapped);
  EXPECT_EQ(Ranges(FileOf(b)), (std::vector<Span>{Units(10000, 11000)}));
  EXPECT_EQ(next, 61000);
}

TEST_F(ReadPlanTest, PlanReachingTheLoopEndContinuesAtTheLoopStart) {
  CAudClip* a = FileClip("a.wav", 1, 200000);
  Place(1, 0, a);
  ASSERT_EQ(CDXDeviceSet::Get().SetLoop(10000, 60000), S_OK);
  ReadFrom(55000);
  LONG next = 0;
  BOOL wrapped = FALSE;
  ASSERT_EQ(GetReadPlan(doc, 55000, 10000, 0, &next, &wrapped), FileOf(a));
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(next, 15000);
  std::vector<Span> expected{Units(10000, 15000), Units(55000, 60000)};
  if (expected[0].second >= expected[1].first) expected = {{expected[0].first, expected[1].second}};
  EXPECT_EQ(Ranges(FileOf(a)), expected);
}

TEST_F(ReadPlanTest, GenerationWrapsToZeroAndOlderPlansAreForgotten) {
  CAudClip* a = FileClip("a.wav", 1, 20000);
  Place(1, 0, a);
  ReadFrom(0);
  GetReadPlan(doc, 0, 1000, 0, nullptr, nullptr);
  ASSERT_EQ(Ranges(FileOf(a)).size(), 1u);
  SetPlanGenerationForTesting(0x7FFFFFFF - 1);
  NewReadPlan();
  EXPECT_EQ(GetPlanGeneration(), 0x7FFFFFFF);
  EXPECT_EQ(GetPlanRanges(FileOf(a)), nullptr);
  NewReadPlan();
  EXPECT_EQ(GetPlanGeneration(), 0);
}

}  // namespace
}  // namespace doctest
