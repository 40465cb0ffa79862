#include <gtest/gtest.h>

#include <cstring>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipplacement.h"
#include "audio/engine/audtransport.h"

namespace {

// A sequencer clip that only has an extent, a GUID and a reference count.
class ExtentClip final : public IClip {
 public:
  ExtentClip(LONG start, LONG end) : m_start(start), m_end(end) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetGuid(GUID* out) override {
    std::memset(out, 0x5A, sizeof(*out));
    return S_OK;
  }
  BOOL IsWithoutParamCollection() override { return TRUE; }
  HRESULT GetParamCollection(IAudParamCollection** out) override {
    *out = nullptr;
    return S_FALSE;
  }
  HRESULT CreateParamCollection(CAudDocument*) override { return E_NOTIMPL; }
  HRESULT SetExtent(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetExtent(LONG* start, LONG* end) override {
    *start = m_start;
    *end = m_end;
    return S_OK;
  }
  HRESULT SetFades(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetFadeTimes(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetFades(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT SetFadeCurves(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetFadeCurves(LONG*, LONG*) override { return E_NOTIMPL; }
  BOOL GetGrooveClip() override { return FALSE; }
  HRESULT SetGrooveClip(BOOL) override { return E_NOTIMPL; }
  HRESULT GetContentOffset(LONG*) override { return E_NOTIMPL; }
  HRESULT SetContentOffset(LONG) override { return E_NOTIMPL; }
  HRESULT AddStream(CStream*) override { return E_NOTIMPL; }
  HRESULT RemoveStream(CStream*) override { return E_NOTIMPL; }
  HRESULT CheckStreams(CTrack*) override { return E_NOTIMPL; }
  HRESULT GetStreamCount(int*) override { return E_NOTIMPL; }
  HRESULT GetStream(int, CStream**) override { return E_NOTIMPL; }
  HRESULT CopyExtentAndFadesTo(IClip*) override { return E_NOTIMPL; }
  HRESULT Duplicate(CTrack*, CTrack*, int, CDict<CStream*, CStream*>*) override { return E_NOTIMPL; }
  HRESULT SwapWith(IClip*) override { return E_NOTIMPL; }
  long refs = 0;

 private:
  LONG m_start, m_end;
};

class PlayingDocument final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return 1; }
  CAudDocument* GetPlayDocument() const override { return reinterpret_cast<CAudDocument*>(0x1000); }
};

struct ClipDeleter {
  void operator()(CAudEvent* clip) const { CAudEvent::Destroy(clip); }
};

TEST(ClipPlacementTest, ExtentsAndDurations) {
  std::unique_ptr<CAudClip, ClipDeleter> clip(CAudClip::CreateClip());
  ASSERT_TRUE(clip->InsertSilence(0, 1000));
  clip->SetAnchorPoint(100);
  CAudEventInTrack placed(5000, clip.get());
  EXPECT_EQ(placed.GetStartSample(), 4900);
  EXPECT_EQ(placed.GetEndSample(TRUE), 5900);
  LONG a = 0, b = 0;
  ASSERT_TRUE(placed.GetCroppedExtent(&a, &b));
  EXPECT_EQ(a, 4900);
  EXPECT_EQ(b, 5900);
  EXPECT_FALSE(placed.GetCroppedExtent(&a, nullptr));

  clip->SetStretchable(1);
  placed.SetSampsToNextEvtInStm(7000);
  // Nothing plays: the clip's own length.
  EXPECT_EQ(placed.GetDuration(TRUE), 1000);
  PlayingDocument playing;
  kv::audio::SetAudPlayState(&playing);
  EXPECT_EQ(placed.GetDuration(TRUE), 7000);
  EXPECT_EQ(placed.GetDuration(FALSE), 1000);
  kv::audio::SetAudPlayState(nullptr);
  placed.SetSampsToNextEvtInStm(0);

  // Sequencer extents: inside, wholly after, wholly before.
  struct {
    LONG c, d, a, b;
  } cases[] = {{5000, 5500, 5000, 5500}, {4000, 9000, 4900, 5900}, {6000, 7000, 6000, 6000}, {100, 4900, 4900, 4900}};
  for (const auto& c : cases) {
    ExtentClip seq(c.c, c.d);
    placed.SetClip(&seq);
    ASSERT_TRUE(placed.GetCroppedExtent(&a, &b));
    EXPECT_EQ(a, c.a) << c.c;
    EXPECT_EQ(b, c.b) << c.c;
    EXPECT_EQ(placed.GetCroppedStartSample(), c.a);
    placed.SetClip(nullptr);
    EXPECT_EQ(seq.refs, 0);
  }
}

TEST(ClipPlacementTest, SequencerClipReferences) {
  CAudEventInTrack empty;
  IClip* got = reinterpret_cast<IClip*>(1);
  EXPECT_EQ(empty.GetClip(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  IAudParamCollection* params = reinterpret_cast<IAudParamCollection*>(1);
  EXPECT_EQ(empty.GetAudParamCollection(&params), E_UNEXPECTED);
  EXPECT_EQ(params, nullptr);
  EXPECT_EQ(empty.GetClipGuid(), GUID{});

  ExtentClip seq(0, 10);
  {
    CAudEventInTrack placed(0, nullptr);
    placed.SetClip(&seq);
    placed = placed;
    EXPECT_EQ(seq.refs, 1);
    CAudEventInTrack copy(placed);
    EXPECT_EQ(seq.refs, 2);
    ASSERT_EQ(copy.GetClip(&got), S_OK);
    EXPECT_EQ(got, &seq);
    got->Release();
    GUID g = copy.GetClipGuid();
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&g)[7], 0x5A);
  }
  EXPECT_EQ(seq.refs, 0);
}

}  // namespace
