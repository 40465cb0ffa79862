// Apply trimming on clips that carry their own envelopes: an envelope whose segment runs across the
// visible part keeps that part, cut at the window's edges, and plays it at the times it played
// before, over the same notes and the same audio; undo brings the hidden segments back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "automation/guids.h"
#include "core/shape.h"
#include "core/tests/stream_fixture.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/transforms/tests/transform_fixture.h"

namespace {

using kvtest::kBar;
using kvtest::kQuarter;

class ApplyTrimmingEnvelopeTest : public kvtest::TransformTest {
 protected:
  // An envelope of the clip's own (a clip parameter), one linear segment from the clip's start
  // over `length` ticks rising from 0 to 1.
  CStream* ClipEnvelope(CStream* clip, TIME length) {
    if (seq->m_pAudDoc == nullptr) seq->m_pAudDoc = new kvtest::AutomatedAudDocument();
    // The segment goes in first: an event put into a clip's stream widens the clip's window.
    CStream* envelope = NewStream(track);
    CEvent segment = Segment(0, length, 0.0, 1.0);
    EXPECT_TRUE(envelope->InsertEventAt(0, &segment));
    const CXTime offset(clip->GetStartOffset()), window(clip->GetLength());
    EXPECT_EQ(envelope->SetClip(clip->GetClipPtr()), S_OK);
    EXPECT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE),
              S_OK);
    // The clip's window holds for each of its streams.
    EXPECT_EQ(envelope->SetStart(clip->GetStart()), S_OK);
    EXPECT_EQ(envelope->SetStartOffset(offset), S_OK);
    EXPECT_EQ(envelope->SetLength(window), S_OK);
    EXPECT_EQ(clip->GetStartOffset().GetUTicks(&clip->GetStart()), offset.GetUTicks(&clip->GetStart()));
    return envelope;
  }
  // The envelope's value as the engine pulls it, at absolute ticks.
  static std::vector<double> Values(CStream* envelope, const std::vector<TIME>& at) {
    std::vector<double> out;
    for (TIME t : at) {
      LONGLONG rt = CXTime(envelope->GetTimeConverter(), t).GetRefTime();
      double v = -1.0;
      EXPECT_EQ(envelope->GetValueAt(&rt, &v), S_OK) << t;
      out.push_back(std::round(v * 1e4) / 1e4);
    }
    return out;
  }
  bool OnTrack(CStream* stream) const {
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i)
      if (track->GetStreams()->GetItem(i) == stream) return true;
    return false;
  }
};

TEST_F(ApplyTrimmingEnvelopeTest, AClipsEnvelopeAcrossTheWindowIsCutAtItsEdgesAndStaysInLine) {
  // Each clip starts at a bar and shows its second and third bars; its envelope rises over four
  // bars from the clip's start, one segment across the whole window.
  // Selected or not, the envelope keeps its times; selected, it keeps only the visible part.
  struct Case {
    const char* name;
    bool audio;
    bool envelopeSelected;
  };
  const Case cases[] = {
      {"audio", true, true}, {"notes", false, true}, {"audio alone", true, false}, {"notes alone", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double bar = CXTime(Converter(), kBar).GetSeconds();
    CStream* clip = nullptr;
    if (c.audio) {
      clip = AudioClipAt(track, kBar, 4 * bar, bar, 2 * bar);
    } else {
      clip = NoteClip(track, kBar, 2 * kBar, {0, kQuarter, kBar, kBar + kQuarter, 3 * kBar}, kQuarter / 2);
      ASSERT_EQ(clip->SetStartOffset(Ticks(kBar)), S_OK);
    }
    CStream* envelope = ClipEnvelope(clip, 4 * kBar);
    CXTime t0, t1;
    clip->GetTimeRange(&t0, &t1, 1);
    ASSERT_EQ(t0.GetUTicks(), Ticks(2 * kBar).GetUTicks());
    const std::vector<TIME> probes{2 * kBar, 2 * kBar + kQuarter, 2 * kBar + 2 * kQuarter, 2 * kBar + 3 * kQuarter};
    const std::vector<double> before = Values(envelope, probes);
    ASSERT_EQ(before, (std::vector<double>{0.25, 0.3125, 0.375, 0.4375}));
    SelectAll(clip, 0, 16 * kBar);
    if (c.envelopeSelected) SelectAll(envelope, 0, 16 * kBar);
    CCmdApplyTrimming command;
    ExecuteUndoRedo(command);
    ASSERT_TRUE(OnTrack(envelope)) << "the envelope went with what it hid";
    EXPECT_EQ(Values(envelope, probes), before);
    ASSERT_EQ(envelope->GetEventCount(), 1);
    CXTime at(Converter());
    const CShapeEvent* shape = envelope->GetEventAt(0, &at)->GetShape();
    ASSERT_NE(shape, nullptr);
    CXTime end(at);
    end.Add(shape->GetDuration());
    // Selected, one segment over the window is left, its values kept; otherwise all of it.
    EXPECT_EQ(at.GetUTicks(), c.envelopeSelected ? t0.GetUTicks() : Ticks(kBar).GetUTicks());
    EXPECT_NEAR(end.GetSeconds(), c.envelopeSelected ? t1.GetSeconds() : Ticks(5 * kBar).GetSeconds(), 1e-6);
    EXPECT_NEAR(shape->GetStartValue(), c.envelopeSelected ? 0.25 : 0.0, 1e-9);
    EXPECT_NEAR(shape->GetEndValue(), c.envelopeSelected ? 0.75 : 1.0, 1e-9);
    if (c.audio) {
      // The left-trimmed audio sounds from t0 still, where the envelope's kept part begins.
      int s0 = 0;
      ASSERT_NE(clip->GetEventSampleRange(0, &s0, nullptr), nullptr);
      EXPECT_EQ(s0, t0.GetSamples(nullptr, 0));
    }
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(envelope->GetEventCount(), 1);
    EXPECT_EQ(Values(envelope, probes), before);
    Sel().DeselectAll();
    CStream::Destroy(envelope);
    CStream::Destroy(clip);
  }
}

}  // namespace
