#include <gtest/gtest.h>

#include <cstring>

#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipplacement.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/audtransport.h"

namespace {

using kvtest::ExtentClip;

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
