#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::Pcm;

class FakeDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  BOOL SetBitDepth(int, int) override { return TRUE; }
  BOOL SetSampleRate(int, int) override { return TRUE; }
  HRESULT MakeTempName(CString& out, const char* extension, const char*, const char* prefix) override {
    char name[260];
    const HRESULT hr = AudGetTempName(kv::audio::AudFileSys(), name, sizeof(name), prefix, extension);
    if (SUCCEEDED(hr)) out = name;
    return hr;
  }
};

struct ClipDeleter {
  void operator()(CAudEvent* clip) const { CAudEvent::Destroy(clip); }
};
using ClipPtr = std::unique_ptr<CAudClip, ClipDeleter>;

struct Shape {
  LONG position, offset, length;
  bool silent;
};

ClipPtr NewClip() { return ClipPtr(CAudClip::CreateClip()); }

class ClipTest : public kvtest::EngineFilesTest {
 protected:
  // A ramp file: every channel of frame i holds i (16-bit) or i * 256 + 7 (24-bit), negated on the
  // second channel.
  std::string Ramp(const std::string& name, int channels, int bits, LONG frames, LONG first = 0) {
    const tWAVEFORMATEX f = Pcm(channels, 44100, bits);
    std::vector<unsigned char> bytes;
    for (LONG i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        const std::int32_t v = RampValue(bits, first + i, c);
        for (int b = 0; b < bits / 8; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
      }
    }
    const std::string path = data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, f, bytes));
    return path;
  }
  static std::int32_t RampValue(int bits, LONG i, int channel) {
    const std::int32_t v = bits == 16 ? static_cast<std::int32_t>(i) : static_cast<std::int32_t>(i) * 256 + 7;
    return channel == 0 ? v : -v;
  }
  // A clip of the whole file.
  ClipPtr FileClip(const std::string& path) {
    ClipPtr clip = NewClip();
    CRegion region;
    EXPECT_TRUE(region.Init(&doc, path.c_str()));
    EXPECT_TRUE(clip->GetImp()->PasteRegion(region, 0));
    return clip;
  }
  static std::vector<Shape> Regions(const CAudClip& clip) {
    std::vector<Shape> out;
    for (int i = 0; i < clip.GetRegionCount(); ++i) {
      const CRegion* r = clip.GetImp()->GetRegion(i);
      out.push_back({r->GetPosition(), r->GetOffset(), r->GetLength(), r->GetFileRef() == nullptr});
    }
    return out;
  }
  FakeDocument doc;
};

bool operator==(const Shape& a, const Shape& b) {
  return a.position == b.position && a.offset == b.offset && a.length == b.length && a.silent == b.silent;
}
std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << "(" << s.position << ", " << s.offset << ", " << s.length << (s.silent ? ", silent)" : ")");
}

// ---- regions ------------------------------------------------------------------------------------

TEST_F(ClipTest, RegionSearchAndSplits) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  CAudEventImp& imp = *clip->GetImp();
  CFileRef* ref = imp.GetRegion(0)->GetFileRef();
  const LONG before = ref->GetRefCount();
  EXPECT_EQ(imp.IndexForSampleGE(0), 0);
  EXPECT_EQ(imp.IndexForSampleGE(999), 0);
  EXPECT_EQ(imp.IndexForSampleGE(1000), 1);
  // A boundary does not split.
  EXPECT_EQ(imp.InsertAtSample(0, 0), 0);
  EXPECT_EQ(imp.GetCount(), 1);
  // Inside splits, sharing the file; n 0 gives the second half at its position.
  EXPECT_EQ(imp.InsertAtSample(300, 0), 1);
  EXPECT_EQ(imp.GetCount(), 2);
  EXPECT_EQ(ref->GetRefCount(), before + 1);
  EXPECT_EQ(Regions(*clip), (std::vector<Shape>{{0, 0, 300, false}, {300, 300, 700, false}}));
  // Splits on many regions: every sample finds the region that holds it.
  for (LONG at : {700, 100, 850, 500}) imp.InsertAtSample(at, 0);
  ASSERT_EQ(imp.GetCount(), 6);
  for (LONG s = 0; s < 1000; s += 7) {
    const int idx = imp.IndexForSampleGE(s);
    ASSERT_LT(idx, imp.GetCount());
    EXPECT_TRUE(imp.GetRegion(idx)->GetPosition() <= s && s < imp.GetRegion(idx)->GetEndPos()) << s;
  }
  EXPECT_EQ(imp.IndexForSampleGE(1000), 6);
  // A region of silence pasted in the middle shifts what follows.
  CRegion silence;
  silence.SetLength(50);
  ASSERT_TRUE(imp.PasteRegion(silence, 650));
  EXPECT_EQ(imp.GetDuration(), 1050);
  EXPECT_EQ(imp.GetRegion(imp.IndexForSampleGE(650))->GetFileRef(), nullptr);
  EXPECT_EQ(imp.GetRegion(imp.GetCount() - 1)->GetPosition(), 900);
  // Dropping regions releases their references; the file lives while one region holds it.
  const int count = imp.GetCount();
  ASSERT_TRUE(imp.SetLength(1));
  EXPECT_EQ(ref->GetRefCount(), before);
  EXPECT_EQ(imp.GetRegion(0)->GetFileRef(), ref);
  EXPECT_GT(count, 1);
}

TEST_F(ClipTest, FormatsOfRegions) {
  ClipPtr clip = NewClip();
  tWAVEFORMATEX f{};
  f.wFormatTag = 9;
  EXPECT_TRUE(clip->GetWaveFormat(&f, sizeof(f)));
  EXPECT_EQ(f.wFormatTag, 0);
  ASSERT_TRUE(clip->InsertSilence(0, 100));
  EXPECT_TRUE(clip->GetWaveFormat(&f, sizeof(f)));
  EXPECT_EQ(f.nChannels, 0);
  ClipPtr stereo = FileClip(Ramp("s.wav", 2, 24, 200));
  ASSERT_TRUE(clip->Paste(100, stereo.get()));
  ASSERT_TRUE(clip->GetWaveFormat(&f, sizeof(f)));
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.wBitsPerSample, 24);
  EXPECT_EQ(clip->GetInterleave(), 2u);
  EXPECT_TRUE(clip->GetImp()->IsCompatibleFormat(&f));
  tWAVEFORMATEX extra = f;
  extra.cbSize = 2;
  EXPECT_FALSE(clip->GetImp()->IsCompatibleFormat(&extra));
  tWAVEFORMATEX none{};
  EXPECT_TRUE(clip->GetImp()->IsCompatibleFormat(&none));
}

// ---- records ------------------------------------------------------------------------------------

class ClipRecordTest : public ClipTest {
 protected:
  std::vector<BYTE> Write(const CAudClip& clip, std::vector<CFileRef*>* refs) {
    CMemFile file;
    CEventArchive archive(&file, &doc);
    EXPECT_TRUE(clip.GetImp()->WriteTo(&archive));
    *refs = archive.GetFileRefList();
    const auto size = static_cast<std::size_t>(file.GetLength());
    std::vector<BYTE> out(size);
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(size));
    return out;
  }
  BOOL Read(std::vector<BYTE> bytes, const std::vector<CFileRef*>& refs, CAudEventImp* imp) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CEventArchive archive(&file, &doc);
    archive.GetFileRefList() = refs;
    return imp->ReadFrom(&archive);
  }
};

TEST_F(ClipRecordTest, RoundTripWithLoopBlock) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  ASSERT_TRUE(clip->InsertSilence(400, 100));
  clip->SetStretchable(1);
  clip->SetUTicksPerSample(12.5);
  clip->SetRelStartUTicks(-77);
  clip->GetImp()->SetOrigRelStart(99);
  std::vector<CFileRef*> refs;
  const std::vector<BYTE> bytes = Write(*clip, &refs);
  ASSERT_EQ(refs.size(), 1u);
  ASSERT_EQ(bytes.size(), 8u + 3 * 16 + 25);
  EXPECT_EQ(kvtest::U32At({bytes.begin(), bytes.end()}, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bytes[8 + 16], 0);  // the silence writes number 0
  ClipPtr back = NewClip();
  ASSERT_TRUE(Read(bytes, refs, back->GetImp()));
  EXPECT_EQ(Regions(*back), Regions(*clip));
  EXPECT_EQ(back->GetImp()->GetUTicksPerSample(), 12.5);
  EXPECT_EQ(back->GetImp()->GetRelStartUTicks(), -77);
  EXPECT_EQ(back->GetImp()->GetOrigRelStart(), 99);
  // The short block carries no stretchable flag of its own.
  EXPECT_EQ(back->GetImp()->GetStretchable(), 0);
  CFileRef::AbortDeferLoadToMem();
}

TEST_F(ClipRecordTest, OlderRecordHasNoLoopBlock) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  std::vector<CFileRef*> refs{clip->GetImp()->GetRegion(0)->GetFileRef()};
  const std::vector<BYTE> older = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0x20, 0, 0, 0};
  ClipPtr back = NewClip();
  ASSERT_TRUE(Read(older, refs, back->GetImp()));
  EXPECT_EQ(Regions(*back), (std::vector<Shape>{{0, 10, 32, false}}));
  EXPECT_EQ(back->GetImp()->GetUTicksPerSample(), 0.0);
}

TEST_F(ClipRecordTest, DamagedRecordsLeaveTheClipEmpty) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  std::vector<CFileRef*> refs;
  const std::vector<BYTE> good = Write(*clip, &refs);
  auto with = [&](std::size_t at, LONG value) {
    std::vector<BYTE> b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"marker below -1", with(0, -2)},
      {"count beyond the bytes", with(4, 0x10000000)},
      {"negative position", with(12, -5)},
      {"negative offset", with(16, -1)},
      {"negative length", with(20, -1)},
      {"offset past the file", with(16, 990)},
      {"length past the file", with(20, 1001)},
      {"no loop block", std::vector<BYTE>(good.begin(), good.end() - 1)},
      {"short region", std::vector<BYTE>(good.begin(), good.begin() + 20)},
  };
  for (const Case& c : cases) {
    ClipPtr back = FileClip(data + "/a.wav");
    EXPECT_FALSE(Read(c.bytes, refs, back->GetImp())) << c.what;
    EXPECT_EQ(back->GetRegionCount(), 0) << c.what;
  }
  // Unknown numbers read as silence.
  ClipPtr back = NewClip();
  ASSERT_TRUE(Read(with(8, 7), refs, back->GetImp()));
  EXPECT_EQ(Regions(*back), (std::vector<Shape>{{0, 0, 1000, true}}));
}

TEST_F(ClipRecordTest, MutatedRecordsReadWholeOrNotAtAll) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  for (LONG at : {100, 300, 301, 800}) clip->InsertSilence(at, 20);
  clip->SetStretchable(1);
  std::vector<CFileRef*> refs;
  const std::vector<BYTE> good = Write(*clip, &refs);
  std::mt19937 rng(5611);
  for (int round = 0; round < 2000; ++round) {
    std::vector<BYTE> b = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= static_cast<BYTE>(1u << (rng() % 8));
    if (rng() % 5 == 0) b.resize(rng() % b.size());
    ClipPtr back = NewClip();
    if (Read(b, refs, back->GetImp())) {
      const CAudEventImp& imp = *back->GetImp();
      LONG end = 0;
      for (int i = 0; i < imp.GetCount(); ++i) {
        ASSERT_EQ(imp.GetRegion(i)->GetPosition(), end) << round;
        ASSERT_GE(imp.GetRegion(i)->GetLength(), 0) << round;
        end += imp.GetRegion(i)->GetLength();
      }
    } else {
      ASSERT_EQ(back->GetRegionCount(), 0) << round;
    }
  }
  CFileRef::AbortDeferLoadToMem();
}

TEST_F(ClipRecordTest, LoopBlocks) {
  ClipPtr clip = NewClip();
  {
    CMemFile file;
    ASSERT_TRUE(clip->SaveLoopRemixProps(file));
    ASSERT_EQ(file.GetLength(), 64u);
    std::vector<BYTE> b(64);
    file.SeekToBegin();
    file.Read(b.data(), 64);
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 52, b.begin() + 60), (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  }
  {
    CMemFile file;
    ASSERT_TRUE(clip->GetImp()->SaveLoopRemixProps(file, 1));
    EXPECT_EQ(file.GetLength(), 1u);
  }
  // A full block with three trailing values is read to its end.
  ClipPtr loop = FileClip(Ramp("l.wav", 1, 16, 500));
  loop->SetStretchable(1);
  loop->SetBeats(4);
  loop->SetOrigBPM(120.0);
  loop->SetRefPitch(3);
  CMemFile file;
  ASSERT_TRUE(loop->SaveLoopRemixProps(file));
  const std::uint32_t three = 3;
  file.Seek(60, CFile::begin);
  file.Write(&three, 4);
  const std::uint32_t trailing[4] = {1, 2, 3, 0xABCD};
  file.Write(trailing, sizeof(trailing));
  file.SeekToBegin();
  ClipPtr back = FileClip(data + "/l.wav");
  ASSERT_TRUE(CFileRef::BeginDeferLoadToMem());
  ASSERT_TRUE(back->LoadLoopRemixProps(file));
  EXPECT_EQ(file.GetPosition(), 76u);
  EXPECT_EQ(back->GetLoopProps().beats, 4u);
  EXPECT_EQ(back->GetLoopProps().origBpm, 120.0);
  EXPECT_EQ(back->GetStretchable(), 1);
  // The stretchable block queued the clip's range: ending the deferral loads it.
  EXPECT_FALSE(back->IsLoadedToMem());
  ASSERT_TRUE(CFileRef::EndDeferLoadToMem());
  EXPECT_TRUE(back->IsLoadedToMem());
  // A short block changes nothing.
  ClipPtr untouched = NewClip();
  file.SeekToBegin();
  CMemFile shortFile;
  std::vector<BYTE> head(40);
  file.Read(head.data(), 40);
  shortFile.Write(head.data(), 40);
  shortFile.SeekToBegin();
  EXPECT_FALSE(untouched->LoadLoopRemixProps(shortFile));
  EXPECT_EQ(untouched->GetStretchable(), 0);
  EXPECT_EQ(untouched->GetLoopProps().beats, 0u);
}

// ---- clips ----------------------------------------------------------------------------------------

TEST_F(ClipTest, NewClipAndProperties) {
  ClipPtr clip = NewClip();
  EXPECT_EQ(clip->GetDuration(), 0);
  EXPECT_EQ(clip->GetInterleave(), 1u);
  EXPECT_EQ(clip->GetMaterialType(), 1);
  EXPECT_EQ(clip->GetVolume(), 26575);
  EXPECT_EQ(clip->GetCreateDate(), clip->GetModifiedDate());
  EXPECT_EQ(clip->GetImp()->GetFinePitch(), 1.0);
  // The model's creation gives the engine's clip.
  CAudEvent* made = CAudEvent::Create();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(CAudClip::From(made), nullptr);
  CAudEvent::Destroy(made);

  char name[64];
  struct {
    int type;
    const char* name;
  } names[] = {{15, "Generisch"}, {-1, "---"}, {0, "Unbekannt"}, {13, "<Nicht dehnbar>"}, {14, "Unbekannt"}};
  for (const auto& n : names) {
    ASSERT_TRUE(CAudClip::GetMaterialTypeName(n.type, name, sizeof(name)));
    EXPECT_STREQ(name, n.name) << n.type;
  }

  ClipPtr file = FileClip(Ramp("a.wav", 1, 16, 1000));
  file->SetHotSpot(10);
  file->SetAnchorPoint(1000);
  EXPECT_EQ(file->GetAnchorPoint(), 1000 - 10 - 1);
  file->SetAnchorPoint(500);
  EXPECT_EQ(file->GetAnchorPoint(), 500);

  ASSERT_TRUE(file->InsertSilence(500, 10));
  file->SetIsSelected(0);
  file->GetImp()->GetRegion(1)->SetIsSelected(1);
  EXPECT_TRUE(file->GetIsSelected(0));
  EXPECT_FALSE(file->GetIsSelected(1));
  file->SetIsSelected(1);
  EXPECT_TRUE(file->GetIsSelected(1));
}

TEST_F(ClipTest, CloneSharesFilesAndEditsApart) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  clip->SetStretchable(1);
  clip->SetBeats(8);
  clip->GetTransientArray()->Add(40);
  CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
  const LONG refs = ref->GetRefCount();
  ClipPtr clone(CAudClip::From(clip->CreateClone()));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Regions(*clone), Regions(*clip));
  EXPECT_EQ(ref->GetRefCount(), refs + 1);
  EXPECT_EQ(clone->GetLoopProps().beats, 8u);
  EXPECT_EQ(clone->GetStretchable(), 1);
  EXPECT_EQ(clone->GetTransientArray()->GetSize(), 0);
  ASSERT_TRUE(clone->Delete(0, 500));
  EXPECT_EQ(clip->GetDuration(), 1000);
  EXPECT_EQ(clone->GetDuration(), 500);
  clone.reset();
  EXPECT_EQ(ref->GetRefCount(), refs);
}

// ---- editing ------------------------------------------------------------------------------------

TEST_F(ClipTest, CutCopyDelete) {
  const std::string path = Ramp("a.wav", 1, 16, 1000);
  ClipPtr clip = FileClip(path);
  ClipPtr dest = NewClip();
  ASSERT_TRUE(clip->Copy(100, 200, dest.get()));
  EXPECT_EQ(Regions(*dest), (std::vector<Shape>{{0, 100, 100, false}}));
  EXPECT_EQ(clip->GetRegionCount(), 1);
  ASSERT_TRUE(clip->Cut(100, 200, dest.get()));
  EXPECT_EQ(Regions(*clip), (std::vector<Shape>{{0, 0, 100, false}, {100, 200, 800, false}}));
  EXPECT_EQ(Regions(*dest), (std::vector<Shape>{{0, 100, 100, false}}));
  // Copy over several regions trims both ends.
  ASSERT_TRUE(clip->Copy(50, 150, dest.get()));
  EXPECT_EQ(Regions(*dest), (std::vector<Shape>{{0, 50, 50, false}, {50, 200, 50, false}}));
  // Delete of an empty range only splits.
  ASSERT_TRUE(clip->Delete(500, 500));
  EXPECT_EQ(clip->GetRegionCount(), 3);
  EXPECT_EQ(clip->GetDuration(), 900);
  struct Bad {
    LONG start, end;
  } bad[] = {{-1, 10}, {10, 5}, {0, 901}};
  for (const Bad& b : bad) {
    _theAudHR = 0;
    EXPECT_FALSE(clip->Cut(b.start, b.end, dest.get()));
    EXPECT_EQ(_theAudHR, E_INVALIDARG);
    EXPECT_FALSE(clip->Copy(b.start, b.end, dest.get()));
  }
  EXPECT_FALSE(clip->Cut(0, 10, clip.get()));
  EXPECT_FALSE(clip->Copy(0, 10, clip.get()));
  ASSERT_TRUE(clip->Cut(0, 900, nullptr));
  EXPECT_EQ(clip->GetRegionCount(), 0);
}

// A clip of two files, silence and an empty region: the regions of the delete tests.
class ClipDeleteTest : public ClipTest {
 protected:
  void SetUp() override {
    ClipTest::SetUp();
    source = FileClip(Ramp("a.wav", 1, 16, 1000));
    CAudEventImp& imp = *source->GetImp();
    imp.InsertAtSample(300, 0);
    imp.InsertAtSample(600, 0);
    CRegion silence;
    silence.SetLength(50);
    ASSERT_TRUE(imp.PasteRegion(silence, 600));
    ClipPtr b = FileClip(Ramp("b.wav", 1, 16, 300));
    ASSERT_TRUE(source->Paste(650, b.get()));
    ASSERT_TRUE(source->InsertSilence(650, 0));
    b.reset();
    ASSERT_EQ(Regions(*source), (std::vector<Shape>{{0, 0, 300, false},
                                                    {300, 300, 300, false},
                                                    {600, 0, 50, true},
                                                    {650, 0, 0, true},
                                                    {650, 0, 300, false},
                                                    {950, 600, 400, false}}));
    fileA = imp.GetRegion(0)->GetFileRef();
    fileB = imp.GetRegion(4)->GetFileRef();
  }
  void TearDown() override {
    source.reset();
    ClipTest::TearDown();
  }
  static LONG Holding(const CAudClip& clip, const CFileRef* ref) {
    LONG n = 0;
    for (int i = 0; i < clip.GetRegionCount(); ++i) n += clip.GetImp()->GetRegion(i)->GetFileRef() == ref ? 1 : 0;
    return n;
  }
  struct Range {
    LONG start, end;
  };
  // Edges at, inside and across regions, the empty ones and both ends.
  static constexpr Range kRanges[] = {{0, 0},     {0, 1350},   {0, 300},    {0, 1},      {100, 200},
                                      {100, 100}, {300, 300},  {299, 300},  {250, 350},  {250, 650},
                                      {600, 650}, {650, 650},  {640, 660},  {649, 651},  {100, 1300},
                                      {950, 1350}, {1349, 1350}, {1350, 1350}, {300, 950}};
  ClipPtr source;
  CFileRef* fileA = nullptr;
  CFileRef* fileB = nullptr;
};

// Deleting touches only the regions at the edges; the result must be what splitting at both
// edges and dropping the regions between gives, on a clip of two files, silence and an empty
// region, file references counted alike.
TEST_F(ClipDeleteTest, DeleteMatchesSplittingAndDropping) {
  const LONG refsA = fileA->GetRefCount();
  const LONG refsB = fileB->GetRefCount();
  const auto holding = &ClipDeleteTest::Holding;
  const LONG ownA = holding(*source, fileA);
  const LONG ownB = holding(*source, fileB);

  for (const Range& r : kRanges) {
    SCOPED_TRACE(testing::Message() << "[" << r.start << ", " << r.end << ")");
    ClipPtr walked(CAudClip::From(source->CreateClone()));
    CAudEventImp& w = *walked->GetImp();
    const int i = w.InsertAtSample(r.start, 0);
    const int j = w.InsertAtSample(r.end, 0);
    const int count = w.GetCount();
    ASSERT_TRUE(j == count || w.Copy(i, w, j, count));
    ASSERT_TRUE(w.SetLength(count - (j - i)));
    w.UpdateSampleOffsets(i);

    ClipPtr deleted(CAudClip::From(source->CreateClone()));
    ASSERT_TRUE(deleted->Delete(r.start, r.end));
    EXPECT_EQ(Regions(*deleted), Regions(*walked));
    EXPECT_EQ(deleted->GetDuration(), 1350 - (r.end - r.start));
    EXPECT_EQ(fileA->GetRefCount(), refsA + holding(*walked, fileA) + holding(*deleted, fileA));
    EXPECT_EQ(fileB->GetRefCount(), refsB + holding(*walked, fileB) + holding(*deleted, fileB));
    EXPECT_EQ(holding(*source, fileA), ownA);
    EXPECT_EQ(holding(*source, fileB), ownB);
  }
  EXPECT_EQ(fileA->GetRefCount(), refsA);
  EXPECT_EQ(fileB->GetRefCount(), refsB);
  EXPECT_EQ(source->GetDuration(), 1350);
}

// A delete that keeps what it takes leaves the list a plain delete leaves, and putting back
// gives the list as it was, file references counted exactly; twice over, as undo and redo do.
TEST_F(ClipDeleteTest, KeptDeletePutsBackExactly) {
  const LONG refsA = fileA->GetRefCount();
  const LONG refsB = fileB->GetRefCount();
  const std::vector<Shape> whole = Regions(*source);
  for (const Range& r : kRanges) {
    SCOPED_TRACE(testing::Message() << "[" << r.start << ", " << r.end << ")");
    ClipPtr deleted(CAudClip::From(source->CreateClone()));
    ASSERT_TRUE(deleted->Delete(r.start, r.end));
    ClipPtr kept(CAudClip::From(source->CreateClone()));
    CAudEventImp::DeletedRegions taken;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(kept->Delete(r.start, r.end, &taken));
      EXPECT_EQ(Regions(*kept), Regions(*deleted));
      // The pieces taken are held until they go back.
      EXPECT_EQ(fileA->GetRefCount(), refsA + Holding(*deleted, fileA) + Holding(*kept, fileA) +
                                          std::count_if(taken.held.begin(), taken.held.end(),
                                                        [&](const CRegion& h) { return h.GetFileRef() == fileA; }));
      ASSERT_TRUE(kept->PutBack(&taken));
      EXPECT_EQ(Regions(*kept), whole);
      EXPECT_TRUE(taken.held.empty());
      EXPECT_EQ(fileA->GetRefCount(), refsA + Holding(*deleted, fileA) + Holding(*source, fileA));
      EXPECT_EQ(fileB->GetRefCount(), refsB + Holding(*deleted, fileB) + Holding(*source, fileB));
    }
  }
  EXPECT_EQ(fileA->GetRefCount(), refsA);
  EXPECT_EQ(fileB->GetRefCount(), refsB);
  // What does not fit the list is refused, the list unchanged.
  CAudEventImp::DeletedRegions wrong;
  wrong.index = 5;
  wrong.count = 2;
  EXPECT_FALSE(source->PutBack(&wrong));
  EXPECT_FALSE(source->Delete(100, 1351, &wrong));
  EXPECT_EQ(Regions(*source), whole);
}

TEST_F(ClipTest, PasteAndSilence) {
  ClipPtr clip = FileClip(Ramp("a.wav", 1, 16, 1000));
  ASSERT_TRUE(clip->Delete(500, 500));
  ASSERT_TRUE(clip->Paste(500, clip.get()));
  EXPECT_EQ(Regions(*clip), (std::vector<Shape>{{0, 0, 500, false},
                                                {500, 0, 500, false},
                                                {1000, 500, 500, false},
                                                {1500, 500, 500, false}}));
  // Into itself at a point inside a region, then with another clip.
  ClipPtr other = FileClip(Ramp("b.wav", 1, 16, 300));
  ASSERT_TRUE(other->Paste(100, other.get()));
  EXPECT_EQ(Regions(*other), (std::vector<Shape>{
                                 {0, 0, 100, false}, {100, 0, 100, false}, {200, 100, 200, false}, {400, 100, 200, false}}));
  ASSERT_TRUE(clip->Paste(2000, other.get()));
  EXPECT_EQ(clip->GetDuration(), 2600);
  ClipPtr wide = FileClip(Ramp("c.wav", 1, 24, 100));
  _theAudHR = 0;
  EXPECT_FALSE(clip->Paste(0, wide.get()));
  EXPECT_EQ(static_cast<std::uint32_t>(_theAudHR), 0x8CA00020u);
  ClipPtr empty = NewClip();
  ASSERT_TRUE(empty->Paste(0, wide.get()));
  EXPECT_EQ(empty->GetDuration(), 100);
  ASSERT_TRUE(empty->InsertSilence(100, 500));
  EXPECT_EQ(Regions(*empty), (std::vector<Shape>{{0, 0, 100, false}, {100, 0, 500, true}}));
  EXPECT_FALSE(empty->InsertSilence(601, 5));
}

TEST_F(ClipTest, MergeOnlyWithinOneFile) {
  const std::string path = Ramp("take.wav", 1, 16, 1000);
  ClipPtr first = FileClip(path);
  ClipPtr second = FileClip(path);
  ASSERT_TRUE(first->Delete(400, 1000));
  ASSERT_TRUE(second->Delete(0, 400));
  ASSERT_TRUE(first->MergeAdjacentRegions(second.get()));
  EXPECT_EQ(Regions(*first), (std::vector<Shape>{{0, 0, 1000, false}}));
  // Same offsets in another file stay apart.
  ClipPtr a = FileClip(path);
  ClipPtr b = FileClip(Ramp("other.wav", 1, 16, 1000));
  ASSERT_TRUE(a->Delete(400, 1000));
  ASSERT_TRUE(b->Delete(0, 400));
  ASSERT_TRUE(a->MergeAdjacentRegions(b.get()));
  EXPECT_EQ(a->GetDuration(), 400);
}

// ---- reading ------------------------------------------------------------------------------------

// Three regions of one ramp file out of order, with silence between: clip sample -> ramp value
// (or nothing for silence).
class ClipReadTest : public ClipTest {
 protected:
  void Build(int channels, int bits) {
    clip.reset();
    path = Ramp("r" + std::to_string(channels) + "x" + std::to_string(bits) + ".wav", channels, bits, 3000);
    ClipPtr whole = FileClip(path);
    clip = NewClip();
    ClipPtr piece = NewClip();
    // clip = [2000, 2500) + silence 100 + [100, 900) + [2900, 3000)
    for (auto [from, to] : {std::pair<LONG, LONG>{2000, 2500}, {100, 900}, {2900, 3000}}) {
      ASSERT_TRUE(whole->Copy(from, to, piece.get()));
      ASSERT_TRUE(clip->Paste(clip->GetDuration(), piece.get()));
    }
    ASSERT_TRUE(clip->InsertSilence(500, 100));
    expect.clear();
    for (LONG i = 2000; i < 2500; ++i) expect.push_back(i);
    for (LONG i = 0; i < 100; ++i) expect.push_back(-1);
    for (LONG i = 100; i < 900; ++i) expect.push_back(i);
    for (LONG i = 2900; i < 3000; ++i) expect.push_back(i);
    ASSERT_EQ(clip->GetDuration(), static_cast<LONG>(expect.size()));
  }
  // Clips go before the engine closes (which ends every file reference).
  void TearDown() override {
    clip.reset();
    ClipTest::TearDown();
  }
  std::string path;
  ClipPtr clip;
  std::vector<LONG> expect;
};

TEST_F(ClipReadTest, RampAcrossRegionsInEveryForm) {
  for (int bits : {16, 24}) {
    for (int channels : {1, 2}) {
      Build(channels, bits);
      const LONG d = clip->GetDuration();
      // Every split point, and ranges that start and end inside regions.
      const std::pair<LONG, LONG> ranges[] = {{0, d}, {499, 601}, {250, 1450}, {1399, d}, {600, 601}, {d, d}};
      for (auto [s, e] : ranges) {
        const std::size_t n = static_cast<std::size_t>(e - s) * channels;
        std::vector<char> raw(n * 4 + 16);
        std::vector<LONG> longs(n + 4);
        std::vector<float> floats(n + 4);
        ASSERT_TRUE(clip->GetWaveData(s, e, raw.data()));
        ASSERT_TRUE(clip->GetWaveDataLong(s, e, longs.data()));
        ASSERT_TRUE(clip->GetWaveDataFloat(s, e, floats.data()));
        for (LONG f = 0; f < e - s; ++f) {
          for (int c = 0; c < channels; ++c) {
            const LONG x = expect[static_cast<std::size_t>(s + f)];
            const std::int32_t v = x < 0 ? 0 : RampValue(bits, x, c);
            const std::size_t k = static_cast<std::size_t>(f) * channels + c;
            std::int32_t native = 0;
            std::memcpy(&native, raw.data() + k * (bits / 8), static_cast<std::size_t>(bits / 8));
            native = static_cast<std::int32_t>(static_cast<std::uint32_t>(native) << (32 - bits)) >> (32 - bits);
            ASSERT_EQ(native, v) << bits << " " << channels << " at " << s + f;
            ASSERT_EQ(longs[k], static_cast<LONG>(static_cast<std::uint32_t>(v) << (32 - bits))) << s + f;
            ASSERT_EQ(floats[k], static_cast<float>(v / std::ldexp(1.0, bits - 1))) << s + f;
          }
        }
      }
      _theAudHR = 0;
      EXPECT_FALSE(clip->GetWaveData(0, d + 1, nullptr));
      EXPECT_EQ(_theAudHR, E_INVALIDARG);
    }
  }
}

TEST_F(ClipReadTest, RampMatchesAnOutsideReader) {
  if (!kvtest::HaveSoundfile()) GTEST_SKIP() << "python3 soundfile not installed";
  Build(1, 16);
  std::string out;
  ASSERT_EQ(kvtest::Run(kvtest::Python() + " -c \"import soundfile; d, r = soundfile.read('" + path +
                            "', dtype='int16'); print(' '.join(str(int(x)) for x in d))\"",
                        &out),
            0);
  std::vector<LONG> file;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t used = 0;
    file.push_back(std::stol(out.substr(at), &used));
    at += used;
    while (at < out.size() && (out[at] == ' ' || out[at] == '\n')) ++at;
  }
  ASSERT_EQ(file.size(), 3000u);
  std::vector<short> got(static_cast<std::size_t>(clip->GetDuration()));
  ASSERT_TRUE(clip->GetWaveData(0, clip->GetDuration(), reinterpret_cast<char*>(got.data())));
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], expect[i] < 0 ? 0 : file[static_cast<std::size_t>(expect[i])]) << i;
  }
}

TEST_F(ClipReadTest, ShortFormSaturatesAndIsBounded) {
  const tWAVEFORMATEX f = Pcm(1, 44100, 24);
  std::vector<unsigned char> bytes;
  for (LONG i = 0; i < 5000; ++i) {
    const std::int32_t v = i % 3 == 0 ? 8388607 : i % 3 == 1 ? -8388608 : 0x012345;
    for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
  }
  ASSERT_TRUE(kvtest::MakeWave(data + "/loud.wav", f, bytes));
  ClipPtr loud = FileClip(data + "/loud.wav");
  std::vector<short> out(4100);
  _theAudHR = 0;
  EXPECT_FALSE(loud->GetWaveDataShort(0, 4097, out.data()));
  EXPECT_EQ(_theAudHR, 0);
  ASSERT_TRUE(loud->GetWaveDataShort(1, 4097, out.data()));
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 0x0123);
  EXPECT_EQ(out[4095], -32768);
  // A 16-bit clip reads directly, of any length.
  Build(1, 16);
  std::vector<short> all(static_cast<std::size_t>(clip->GetDuration()));
  ASSERT_TRUE(clip->GetWaveDataShort(0, clip->GetDuration(), all.data()));
  EXPECT_EQ(all[0], 2000);
}

struct Gathered {
  std::vector<char> bytes;
  std::vector<const CLIPGATHERINFO*> calls;
  std::vector<LONG> filePositions, counts, outputs;
  std::vector<bool> hadFile;
};
Gathered* g_gathered = nullptr;

int Gather(GATHERINFO* info) {
  const auto* g = static_cast<const CLIPGATHERINFO*>(info);
  g_gathered->hadFile.push_back(g->pSource != nullptr);
  g_gathered->outputs.push_back(g->lOutputPos);
  if (g->pSamples != nullptr) {
    // Copy the piece to where it goes in the destination.
    const LONG frame = 2;
    std::memcpy(g->pBuffer1 + static_cast<std::size_t>(g->cFramesDone) * frame, g->pSamples,
                static_cast<std::size_t>(g->cFramesPiece) * frame);
  } else {
    g_gathered->filePositions.push_back(g->cFramesDone);
    g_gathered->counts.push_back(g->cFramesWanted);
  }
  return 0;
}

TEST_F(ClipReadTest, StreamFromTheCacheAndPlan) {
  Build(1, 16);
  // The whole file in the read cache, as the read-ahead would leave it.
  const LONG align = CDosFileSys::GetDiskReadAlignment();
  const auto fileBytes = kvtest::Bytes(path);
  const int pages = static_cast<int>((fileBytes.size() + align - 1) / align);
  ASSERT_TRUE(CDosFileSys::SetCacheSize(pages));
  CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
  auto* wave = static_cast<CRiffWaveFile*>(ref->GetFile());
  const int handle = wave->GetStreamingHandle();
  ASSERT_GE(handle, 0);
  for (int i = 1; i <= pages; ++i) {
    LONG got = 0;
    CRiffWaveFile::readFile(handle, static_cast<std::int64_t>(i - 1) * align, CDosFileSys::GetCacheFillBufPtr(i), align, &got);
    ASSERT_TRUE(CDosFileSys::SetCacheEntry(i, handle, (i - 1) * align, align));
  }
  CDosFileSys::SwapCacheBuffers();

  Gathered gathered;
  g_gathered = &gathered;
  FLATTENINFO flatten;
  flatten.lBasePos = 10000;
  flatten.nBits = 16;
  flatten.nSrcChannels = flatten.nOutChannels = 1;
  const LONG d = clip->GetDuration();
  for (auto [s, e] : {std::pair<LONG, LONG>{0, d}, {450, 1300}, {650, 651}}) {
    std::vector<short> out(static_cast<std::size_t>(e - s), 0x5555);
    ASSERT_TRUE(clip->GetImp()->StreamWaveData(s, e, reinterpret_cast<char*>(out.data()), nullptr,
                                               CAudEventImp::kStream, Gather, &flatten, 2, d, -1));
    for (LONG f = s; f < e; ++f) {
      const LONG x = expect[static_cast<std::size_t>(f)];
      ASSERT_EQ(out[static_cast<std::size_t>(f - s)], x < 0 ? 0 : x) << s << " at " << f;
    }
  }
  // Planning: one range per file region, none for the silence.
  gathered = Gathered();
  ASSERT_TRUE(clip->GetImp()->StreamWaveData(450, 1300, nullptr, nullptr, CAudEventImp::kPlan, Gather, nullptr, 4, d, -1));
  EXPECT_EQ(gathered.filePositions, (std::vector<LONG>{2450, 100}));
  EXPECT_EQ(gathered.counts, (std::vector<LONG>{50, 700}));
  EXPECT_EQ(gathered.outputs, (std::vector<LONG>{450, 600}));
  // A loop plays from memory: one call, no file.
  clip->SetStretchable(1);
  gathered = Gathered();
  ASSERT_TRUE(clip->GetImp()->StreamWaveData(0, 2 * d, nullptr, nullptr, CAudEventImp::kPlan, Gather, nullptr, 4, 2 * d, -1));
  EXPECT_EQ(gathered.hadFile, (std::vector<bool>{false}));
  g_gathered = nullptr;
}

// ---- pictures ------------------------------------------------------------------------------------

class PausedPlayback final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return playing; }
  int playing = 0;
};

class ClipPictureTest : public ClipReadTest {
 protected:
  void SetUp() override {
    ClipReadTest::SetUp();
    kv::audio::SetAudPlayState(&play);
  }
  void TearDown() override {
    clip.reset();
    CFileRef::OnExit();
    kv::audio::SetAudPlayState(nullptr);
    ClipReadTest::TearDown();
  }
  // The file's overview made to the end, so that no request waits.
  void Rendered() {
    CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
    LONG_PTR pending = 0;
    std::vector<LONG> one(2);
    ASSERT_TRUE(clip->GetWavePicture(0, 10, 1.0, one.data(), 1, &pending));
    CFileRef::GetRenderer().Stop();
    for (int i = 0; i < 100000 && CFileRef::IsRendering(ref); ++i) CFileRef::GetRenderer().Run();
    ASSERT_FALSE(CFileRef::IsRendering(ref));
  }
  // The extremes of the expected samples of [from, to) as a picture entry (silence is 0).
  std::pair<LONG, LONG> Column(LONG from, LONG to, int channels) const {
    std::int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    for (LONG x = from; x < to; ++x) {
      for (int c = 0; c < channels; ++c) {
        const std::int32_t v = expect[static_cast<std::size_t>(x)] < 0 ? 0 : RampValue(16, expect[static_cast<std::size_t>(x)], c);
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
      }
    }
    if (channels == 1) return {static_cast<LONG>(static_cast<std::uint32_t>(lo[0]) << 16), static_cast<LONG>(static_cast<std::uint32_t>(hi[0]) << 16)};
    const auto pack = [](std::int32_t a, std::int32_t b) {
      return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) |
                               static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16);
    };
    return {pack(lo[0], lo[1]), pack(hi[0], hi[1])};
  }
  PausedPlayback play;
};

// clip = ramp 2000..2499 | silence 100 | ramp 100..899 | ramp 2900..2999
TEST_F(ClipPictureTest, ColumnsAcrossRegionsAndSilence) {
  struct Case {
    LONG start, end;
    unsigned count;
  } cases[] = {
      {0, 1500, 15},   // every region boundary on a column boundary
      {500, 700, 2},   // silence, then the next file region
      {450, 650, 4},   // a region's tail, silence, a region's head
      {500, 600, 4},   // silence only
      {1390, 1410, 20},  // one frame a column across two regions of one file
      {1300, 1500, 1},  // one column over two regions
  };
  for (int channels : {1, 2}) {
    Build(channels, 16);
    Rendered();
    for (const Case& c : cases) {
      std::vector<LONG> got(2 * c.count + 1, 0x5A5A5A5A);  // the word past the picture stays
      LONG_PTR pending = 77;
      ASSERT_TRUE(clip->GetWavePicture(c.start, c.end, 1.0, got.data(), c.count, &pending)) << c.start;
      EXPECT_EQ(pending, 0);
      EXPECT_EQ(got.back(), 0x5A5A5A5A);
      const LONG width = (c.end - c.start) / static_cast<LONG>(c.count);
      for (unsigned k = 0; k < c.count; ++k) {
        const LONG from = c.start + static_cast<LONG>(k) * width;
        const auto [lo, hi] = Column(from, from + width, channels);
        EXPECT_EQ(got[2 * k], lo) << channels << " ch, [" << c.start << ", " << c.end << ") column " << k;
        EXPECT_EQ(got[2 * k + 1], hi) << channels << " ch, [" << c.start << ", " << c.end << ") column " << k;
      }
    }
  }
}

TEST_F(ClipPictureTest, ColumnsFromTheOverviewHoldTheirFrames) {
  Build(1, 16);
  Rendered();
  // Beyond the zoom served from the audio the overview's columns of the whole file answer: each
  // region's extremes to within one of them. Columns follow the regions: the silence falls in
  // the column of the ramp after it and brings its 0.
  const double zoom = 4.0 * theAudCfg.m_nPicCacheZoom;
  std::vector<LONG> got(6);
  ASSERT_TRUE(clip->GetWavePicture(0, 1500, zoom, got.data(), 3, nullptr));
  const LONG expected[3][2] = {{2000, 2499}, {0, 899}, {2900, 2999}};
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[2 * k] / 65536.0, expected[k][0], zoom) << k;
    EXPECT_NEAR(got[2 * k + 1] / 65536.0, expected[k][1], zoom) << k;
  }
  EXPECT_EQ(got[2], 0);
}

TEST_F(ClipPictureTest, WaitsWhileTheRendererHoldsTheFile) {
  Build(1, 16);
  CFileRef* ref = clip->GetImp()->GetRegion(0)->GetFileRef();
  play.playing = 1;  // the renderer thread waits while the transport plays
  std::vector<LONG> got(2 * 15, 0);
  LONG_PTR pending = 0;
  ASSERT_TRUE(clip->GetWavePicture(0, 1500, 1.0, got.data(), 15, &pending));
  CFileRef::GetRenderer().Stop();
  play.playing = 0;
  EXPECT_EQ(pending, reinterpret_cast<LONG_PTR>(ref));
  EXPECT_FALSE(CAudClip::IsPictureReady(pending));
  EXPECT_TRUE(CAudClip::IsPictureReady(0));
  for (int i = 0; i < 100000 && CFileRef::IsRendering(ref); ++i) CFileRef::GetRenderer().Run();
  EXPECT_TRUE(CAudClip::IsPictureReady(pending));
  ASSERT_TRUE(clip->GetWavePicture(0, 1500, 1.0, got.data(), 15, &pending));
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(got[0], 2000 * 65536);
  EXPECT_EQ(got[29], 2999 * 65536);
}

TEST_F(ClipPictureTest, BadArgumentsGiveFalse) {
  Build(1, 16);
  Rendered();
  const LONG d = clip->GetDuration();
  std::vector<LONG> got(8, 0);
  struct Case {
    LONG start, end;
    double zoom;
    LONG* entries;
    unsigned count;
    int result;
  } cases[] = {
      {-1, 10, 1.0, got.data(), 2, FALSE},
      {20, 10, 1.0, got.data(), 2, FALSE},
      {0, d + 1, 1.0, got.data(), 2, FALSE},
      {d, d, 1.0, got.data(), 2, FALSE},  // no region holds the end
      {10, 10, 1.0, got.data(), 2, TRUE},  // empty inside the clip
      {0, 10, 0.5, got.data(), 2, FALSE},  // zoom below one frame a column
      {0, 10, 1.0, nullptr, 2, FALSE},
      {0, 10, 1.0, got.data(), 0, FALSE},
  };
  for (const Case& c : cases) {
    LONG_PTR pending = 5;
    EXPECT_EQ(clip->GetWavePicture(c.start, c.end, c.zoom, c.entries, c.count, &pending), c.result)
        << c.start << " " << c.end << " " << c.zoom;
    EXPECT_EQ(pending, 0);
  }
  ClipPtr empty = NewClip();
  EXPECT_FALSE(empty->GetWavePicture(0, 0, 1.0, got.data(), 1, nullptr));
}

TEST_F(ClipPictureTest, MinimumAndMaximumFromOneColumn) {
  const auto up = [](LONG v, int shift) { return static_cast<LONG>(static_cast<std::uint32_t>(v) << shift); };
  for (int channels : {1, 2}) {
    Build(channels, 16);
    struct Case {
      LONG start, end, low, high;  // ramp values of channel 0
    } cases[] = {
        {100, 550, 0, 2499},    // a ramp piece and silence: 0 joins them
        {700, 800, 200, 299},   // inside one region
        {0, 1500, 0, 2999},     // every region in the one column
        {1399, 1401, 899, 2900},  // two frames of two regions
    };
    for (const Case& c : cases) {
      LONG lo = 0, hi = 0;
      ASSERT_TRUE(clip->GetMinMax(c.start, c.end, &lo, &hi)) << c.start;
      if (channels == 1) {
        EXPECT_EQ(lo, up(c.low, 16)) << c.start;
        EXPECT_EQ(hi, up(c.high, 16)) << c.start;
      } else {
        // The second channel is the negated ramp.
        EXPECT_EQ(lo, up(-c.high, 16)) << c.start;
        EXPECT_EQ(hi, up(c.high, 16) | 0xFFFF) << c.start;
      }
    }
    LONG lo = 0, hi = 0;
    _theAudHR = 0;
    EXPECT_FALSE(clip->GetMinMax(0, 10, nullptr, &hi));
    EXPECT_EQ(_theAudHR, E_INVALIDARG);
    EXPECT_FALSE(clip->GetMinMax(0, clip->GetDuration() + 1, &lo, &hi));
  }
  Build(1, 24);
  LONG lo = 0, hi = 0;
  ASSERT_TRUE(clip->GetMinMax(0, 10, &lo, &hi));
  EXPECT_EQ(lo, up(2000 * 256 + 7, 8));
  EXPECT_EQ(hi, up(2009 * 256 + 7, 8));
}

TEST_F(ClipPictureTest, MinimumAndMaximumDoNotWaitForeverForTheOverview) {
  for (int channels : {1, 2}) {
    Build(channels, 16);
    play.playing = 1;  // the renderer makes no progress while the transport plays
    LONG lo = 0, hi = 0;
    ASSERT_TRUE(clip->GetMinMax(100, 550, &lo, &hi));
    EXPECT_TRUE(CFileRef::IsRendering(clip->GetImp()->GetRegion(0)->GetFileRef()));
    if (channels == 1) {
      EXPECT_EQ(lo, 0);
      EXPECT_EQ(hi, 2499 << 16);
    } else {
      EXPECT_EQ(lo, static_cast<LONG>(static_cast<std::uint32_t>(-2499) << 16));
      EXPECT_EQ(hi, static_cast<LONG>(2499u << 16 | 0xFFFFu));
    }
    CFileRef::GetRenderer().Stop();
    play.playing = 0;
    clip.reset();
  }
}

struct LoopSink {
  std::vector<short> out;
  int calls = 0;
};
LoopSink* g_loop = nullptr;

int GatherLoop(GATHERINFO* info) {
  const auto* g = static_cast<const CLIPGATHERINFO*>(info);
  ++g_loop->calls;
  for (LONG f = 0; f < g->cFramesPiece; ++f) {
    const float v = g->pFlatten->nBits == 16 ? reinterpret_cast<const short*>(g->pSamples)[f] / 32768.0f
                                              : reinterpret_cast<const float*>(g->pSamples)[f];
    g_loop->out.at(static_cast<std::size_t>(g->lOutputPos - 10000 + f)) = static_cast<short>(std::lround(v * 32768.0f));
  }
  return 0;
}

TEST_F(ClipReadTest, LoopsStreamFromMemoryAtTheirStretchedLength) {
  ClipPtr loop = FileClip(Ramp("loop16.wav", 1, 16, 4000));
  loop->SetStretchable(1);
  const LONG d = 4000;
  const LONG l = 2 * d;
  LoopSink sink;
  sink.out.assign(static_cast<std::size_t>(l), 0x7777);
  g_loop = &sink;
  FLATTENINFO flatten;
  flatten.lBasePos = 10000;
  flatten.nBits = 16;
  flatten.nSrcChannels = flatten.nOutChannels = 1;
  std::vector<short> out(static_cast<std::size_t>(l), 0x5555);
  std::vector<float> work(static_cast<std::size_t>(l) + 8);
  // Not in memory: silence, nothing delivered.
  ASSERT_TRUE(loop->GetImp()->StreamWaveData(0, l, reinterpret_cast<char*>(out.data()), reinterpret_cast<char*>(work.data()),
                                             CAudEventImp::kStream, GatherLoop, &flatten, 2, l, -1));
  EXPECT_EQ(sink.calls, 0);
  EXPECT_EQ(out[100], 0);
  ASSERT_TRUE(loop->LoadToMem(0));
  // In two requests that meet inside the first crossfade.
  for (auto [s, e] : {std::pair<LONG, LONG>{0, 3000}, {3000, l}}) {
    flatten.nBits = 16;
    ASSERT_TRUE(loop->GetImp()->StreamWaveData(s, e, reinterpret_cast<char*>(out.data()), reinterpret_cast<char*>(work.data()),
                                               CAudEventImp::kStream, GatherLoop, &flatten, 2, l, -1));
  }
  g_loop = nullptr;
  // The ramp plays from its start; four copies a period of 1334 apart (the overlap 8000 / 3
  // truncated), so the last copy ends on frame 8000 - 1 - 3 x 1334.
  EXPECT_EQ(sink.out[0], 0);
  EXPECT_EQ(sink.out[10], 10);
  EXPECT_EQ(sink.out[static_cast<std::size_t>(l - 1)], 3997);
  // Every frame: the copies (period 1334, seams of min(P, 2Y/3) = 1334) faded quadratically.
  const LONG n = 4, y = 2666, p = 1334, x = 1334;
  for (LONG v = 0; v < l; ++v) {
    const LONG k = std::min((l - v - 1) / p, n - 1);
    const LONG b = l - k * p;
    const LONG t = v - (n - 1 - k) * p;
    double expected = t;
    if (k >= 1 && v >= b - x) {
      const double r = static_cast<double>(v - (b - x)) / x;
      expected = t * (1 - r * r) + (t - p) * (1 - (1 - r) * (1 - r));
    }
    ASSERT_NEAR(sink.out[static_cast<std::size_t>(v)], expected, 1.0) << v;
  }
  EXPECT_EQ(y, (n * d - l) / (n - 1));
}

// ---- import and export -----------------------------------------------------------------------------

std::vector<unsigned char> Le32(std::initializer_list<std::uint32_t> values) {
  std::vector<unsigned char> out;
  for (std::uint32_t v : values) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
  }
  return out;
}

class ClipImportTest : public ClipTest {
 protected:
  // A 16-bit wave file of the frames with an acid chunk (flags, root note, beats) and, when
  // given, a strc chunk.
  std::string Loop(const std::string& name, int channels, LONG frames, std::uint32_t flags, std::uint16_t root,
                   std::uint32_t beats, const std::vector<unsigned char>& strc = {}) {
    std::vector<unsigned char> acid = Le32({flags, root, 0, beats, 0x00040004u, 0x42F00000u});  // 120.0f
    std::vector<unsigned char> samples(static_cast<std::size_t>(frames) * 2 * channels);
    for (std::size_t i = 0; i < samples.size(); i += 2) samples[i] = static_cast<unsigned char>(i / 2);
    // The loop chunks follow the data.
    std::vector<kvtest::Chunk> chunks = {{"fmt ", kvtest::FmtContent(Pcm(channels, 44100, 16))}, {"data", samples},
                                         {"acid", acid}};
    if (!strc.empty()) chunks.push_back({"strc", strc});
    const std::string path = data + "/" + name;
    kvtest::PutBytes(path, kvtest::Riff(chunks));
    return path;
  }
};

TEST_F(ClipImportTest, AcidLoopsTakeTheirLoopData) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t root;
    int stretchable, transposable;
    unsigned refPitch;
  } cases[] = {{0, 60, 1, 0, 3}, {2, 60, 1, 1, 3}, {1, 57, 0, 0, 0}, {3, 11, 0, 1, 2}};
  for (const Case& c : cases) {
    const std::string path = Loop("loop.wav", 1, 88200, c.flags, c.root, 4);
    ClipPtr clip = NewClip();
    ASSERT_TRUE(clip->ImportRiffWave(&doc, path.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
    EXPECT_EQ(clip->GetDuration(), 88200);
    EXPECT_EQ(clip->GetRegionCount(), 1);
    EXPECT_EQ(clip->GetStretchable(), c.stretchable) << c.flags;
    EXPECT_EQ(clip->GetLoopProps().transposable, c.transposable) << c.flags;
    EXPECT_EQ(clip->GetLoopProps().refPitch, c.refPitch) << c.root;
    EXPECT_DOUBLE_EQ(clip->GetLoopProps().origBpm, 120.0);
    EXPECT_DOUBLE_EQ(clip->GetUTicksPerSample(), 4.0 / 88200 * 62914560.0);
    EXPECT_EQ(clip->HasStretchHeader(), 0);
    if (kvtest::HaveTool(kvtest::Python() + " -c 'import ctypes.util; assert ctypes.util.find_library(\"sndfile\")'")) {
      // libsndfile's reading of the same loop chunk.
      std::string out;
      ASSERT_EQ(kvtest::Run(kvtest::Python() + " - '" + path + R"(' <<'PY'
import ctypes, ctypes.util, sys
lib = ctypes.CDLL(ctypes.util.find_library('sndfile'))
class Info(ctypes.Structure):
    _fields_ = [('frames', ctypes.c_int64), ('samplerate', ctypes.c_int), ('channels', ctypes.c_int),
                ('format', ctypes.c_int), ('sections', ctypes.c_int), ('seekable', ctypes.c_int)]
class Loop(ctypes.Structure):
    _fields_ = [('num', ctypes.c_short), ('den', ctypes.c_short), ('mode', ctypes.c_int), ('beats', ctypes.c_int),
                ('bpm', ctypes.c_float), ('root', ctypes.c_int), ('future', ctypes.c_int * 6)]
lib.sf_open.restype = ctypes.c_void_p
info = Info()
f = lib.sf_open(sys.argv[1].encode(), 0x10, ctypes.byref(info))
loop = Loop()
ok = lib.sf_command(ctypes.c_void_p(f), 0x10E0, ctypes.byref(loop), ctypes.sizeof(loop))
print(ok, 0 if loop.mode == 800 else 1, loop.beats, loop.root, int(loop.bpm))
PY)",
                            &out),
                0);
      std::istringstream in(out);
      int ok = 0, looped = 0, beats = 0, root = 0, bpm = 0;
      in >> ok >> looped >> beats >> root >> bpm;
      ASSERT_EQ(ok, 1) << out;
      EXPECT_EQ(clip->GetStretchable(), looped) << c.flags;
      EXPECT_EQ(static_cast<int>(clip->GetLoopProps().beats), beats);
      // libsndfile names the root only when the chunk marks it set (-1 otherwise).
      if (root >= 0) EXPECT_EQ(static_cast<int>(clip->GetLoopProps().refPitch), (root + 3) % 12);
      EXPECT_EQ(root >= 0, (c.flags & 2u) != 0);
      EXPECT_EQ(static_cast<int>(clip->GetLoopProps().origBpm), bpm);
    }
  }
  // Forcing a loop of a one-shot.
  const std::string path = Loop("shot.wav", 1, 1000, 1, 60, 4);
  ClipPtr clip = NewClip();
  ASSERT_TRUE(clip->ImportRiffWave(&doc, path.c_str(), nullptr, 0, 0, 1, nullptr));
  EXPECT_EQ(clip->GetStretchable(), 1);
  EXPECT_EQ(clip->GetIsPseudoStretchable(), 1);
  EXPECT_EQ(clip->GetLoopProps().beats, 0u);
  EXPECT_EQ(clip->GetSamplesInPreview(), 1000);
  EXPECT_TRUE(clip->IsLoadedToMem());
}

TEST_F(ClipImportTest, StretchEntriesBoundedByTheirChunk) {
  // Two entries (one a transient), and a count that claims a thousand.
  std::vector<unsigned char> strc = Le32({0, 1000, 0, 0, 0, 0, 3});
  auto entry = [&](std::uint32_t type, std::uint32_t position, std::uint32_t further) {
    const auto e = Le32({type, 0, position, 0, further, 0, 0, 0});
    strc.insert(strc.end(), e.begin(), e.end());
  };
  entry(0, 22050, 5);
  entry(1, 30000, 5);
  ClipPtr clip = NewClip();
  ASSERT_TRUE(clip->ImportRiffWave(&doc, Loop("s.wav", 1, 88200, 0, 60, 4, strc).c_str(), nullptr, 0, 0, 0, nullptr));
  EXPECT_EQ(clip->HasStretchHeader(), 1);
  ASSERT_EQ(clip->GetTransientArray()->GetSize(), 1);
  EXPECT_EQ((*clip->GetTransientArray())[0], 22050);
  // No entries: the beats sliced at the resolution (2^(3-2) = 2 a beat), 0 left out.
  ClipPtr sliced = NewClip();
  ASSERT_TRUE(sliced->ImportRiffWave(&doc, Loop("t.wav", 1, 88200, 0, 60, 4, Le32({0, 0, 0, 0, 0, 0, 3})).c_str(),
                                     nullptr, 0, 0, 0, nullptr));
  ASSERT_EQ(sliced->GetTransientArray()->GetSize(), 7);
  EXPECT_EQ((*sliced->GetTransientArray())[0], 11025);
}

TEST_F(ClipImportTest, StereoIntoTwoClips) {
  const std::string path = Ramp("st.wav", 2, 16, 5000);
  ClipPtr left = NewClip();
  ClipPtr right = NewClip();
  ASSERT_TRUE(left->ImportRiffWave(&doc, path.c_str(), right.get(), 0, 0, 0, nullptr));
  ASSERT_EQ(left->GetRegionCount(), 1);
  ASSERT_EQ(right->GetRegionCount(), 1);
  EXPECT_EQ(left->GetInterleave(), 1u);
  EXPECT_EQ(right->GetInterleave(), 1u);
  EXPECT_EQ(left->GetDuration(), 5000);
  EXPECT_EQ(right->GetDuration(), 5000);
  EXPECT_NE(left->GetImp()->GetRegion(0)->GetFileRef(), right->GetImp()->GetRegion(0)->GetFileRef());
  short l = 0, r = 0;
  ASSERT_TRUE(left->GetWaveDataShort(1234, 1235, &l));
  ASSERT_TRUE(right->GetWaveDataShort(1234, 1235, &r));
  EXPECT_EQ(l, 1234);
  EXPECT_EQ(r, -1234);
  // Bad arguments.
  CAudEvent* const none[2] = {nullptr, nullptr};
  _theAudHR = 0;
  EXPECT_FALSE(CAudEventImp::Import(&doc, kv::audio::AudFileSys(), 0, path.c_str(), 0, none, 0, 0, nullptr));
  EXPECT_EQ(_theAudHR, E_INVALIDARG);
  ClipPtr missing = NewClip();
  EXPECT_FALSE(missing->ImportRiffWave(&doc, (data + "/none.wav").c_str(), nullptr, 0, 0, 0, nullptr));
  EXPECT_EQ(missing->GetRegionCount(), 0);
}

TEST_F(ClipImportTest, ExportsReadBackAsTheClip) {
  ClipPtr silence = NewClip();
  ASSERT_TRUE(silence->InsertSilence(0, 300));
  const std::string quiet = dir.File("quiet.wav");
  ASSERT_TRUE(silence->ExportRiffWave(22050, quiet.c_str(), 0));
  {
    CRiffWaveFile back(quiet.c_str(), 1, 0, 0);
    ASSERT_TRUE(back.IsOpen());
    const tWAVEFORMATEX* f = back.GetWaveFormat();
    EXPECT_EQ(f->nSamplesPerSec, 22050u);
    EXPECT_EQ(f->nChannels, 1);
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(back.GetDuration(), 300);
  }
  _theAudHR = 0;
  EXPECT_FALSE(silence->ExportRiffWave(22050, nullptr, 0));
  EXPECT_EQ(_theAudHR, E_INVALIDARG);

  // A 24-bit mono clip of three regions as stereo: two equal channels; and a stereo clip as mono.
  ClipPtr mono = FileClip(Ramp("m24.wav", 1, 24, 40000));
  ASSERT_TRUE(mono->Delete(100, 200));
  ASSERT_TRUE(mono->InsertSilence(1000, 50));
  const std::string wide = dir.File("wide.wav");
  ASSERT_TRUE(mono->ExportRiffWave(44100, wide.c_str(), 2));
  ClipPtr stereo = FileClip(Ramp("s16.wav", 2, 16, 1000));
  const std::string narrow = dir.File("narrow.wav");
  ASSERT_TRUE(stereo->ExportRiffWave(44100, narrow.c_str(), 1));
  const LONG d = mono->GetDuration();
  std::vector<LONG> expect(static_cast<std::size_t>(d));
  ASSERT_TRUE(mono->GetWaveDataLong(0, d, expect.data()));
  ClipPtr again = FileClip(wide);
  ASSERT_EQ(again->GetDuration(), d);
  ASSERT_EQ(again->GetInterleave(), 2u);
  std::vector<LONG> got(static_cast<std::size_t>(d) * 2);
  ASSERT_TRUE(again->GetWaveDataLong(0, d, got.data()));
  for (LONG i = 0; i < d; ++i) {
    ASSERT_EQ(got[2 * static_cast<std::size_t>(i)], expect[static_cast<std::size_t>(i)]) << i;
    ASSERT_EQ(got[2 * static_cast<std::size_t>(i) + 1], expect[static_cast<std::size_t>(i)]) << i;
  }
  ClipPtr folded = FileClip(narrow);
  ASSERT_EQ(folded->GetInterleave(), 1u);
  std::vector<short> mixed(1000);
  ASSERT_TRUE(folded->GetWaveDataShort(0, 1000, mixed.data()));
  for (short v : mixed) ASSERT_EQ(v, 0);  // i and -i

  // Other readers see the same samples.
  if (kvtest::HaveSoundfile()) {
    std::string out;
    ASSERT_EQ(kvtest::Run(kvtest::Python() + " -c \"import soundfile; d, r = soundfile.read('" + wide +
                              "', dtype='int32'); print(r, d.shape[0], d.shape[1], int(d[5000][0]), int(d[5000][1]), int(d[1020][1]))\"",
                          &out),
              0);
    EXPECT_EQ(out, "44100 " + std::to_string(d) + " 2 " + std::to_string(expect[5000]) + " " +
                       std::to_string(expect[5000]) + " 0\n");
  }
  if (kvtest::HaveSox()) {
    std::string out;
    for (const char* option : {"-c", "-r", "-b", "-s"}) {
      std::string one;
      ASSERT_EQ(kvtest::Run(std::string("sox --i ") + option + " " + wide, &one), 0);
      out += one;
    }
    EXPECT_EQ(out, "2\n44100\n24\n" + std::to_string(d) + "\n");
  }
}

}  // namespace
