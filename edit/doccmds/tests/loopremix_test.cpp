// The groove-clip command through its creators: looping builds the loop from the clip's length,
// stretching gives way to it, hidden audio goes, settings of a clip that is no groove clip change
// nothing, a clip without audio is refused; each run is one step that undo and redo exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/undo/undohistory.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/tests/stream_fixture.h"
#include "edit/doccmds/clipcmds.h"
#include "edit/doccmds/loopremix.h"
#include "edit/transforms/tests/transform_fixture.h"

namespace {

using kvtest::AudioClip;
using kvtest::kBar;

class LoopRemixTest : public kvtest::TransformTest {
 protected:
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  static bool Loops(CStream* clip) { return clip->GetLoopRemix() != nullptr && clip->IsLoopEnabled() != 0; }
  static bool Stretched(CStream* clip) { return clip->IsGrooveClip() != 0; }
  static const AudioClip* Audio(CStream* clip) { return dynamic_cast<const AudioClip*>(clip->GetChildAt(0)->GetAudEvent()); }
};

TEST_F(LoopRemixTest, LoopingBuildsPowerOfTwoBeatsWithTheMarkerParametersAndUndoTakesItBack) {
  // Two seconds at 44100 Hz.
  CStream* clip = AudioClipAt(track, 0, 2.0, 0.0, 2.0);
  const std::string before = State();
  ASSERT_TRUE(kv::clips::SetClipLooping(clip, TRUE, doc.get()));
  ASSERT_EQ(History().GetCount(), 1);
  EXPECT_EQ(History().GetUndoMenuText().find("Clip-Schleife") != std::string::npos, true) << History().GetUndoMenuText();
  ASSERT_TRUE(Loops(clip));
  CStreamLoopRemix* remix = clip->GetLoopRemix();
  EXPECT_EQ(remix->GetBeats(), 4u);
  EXPECT_NEAR(remix->GetOrigBPM(), 120.0, 1e-9);
  EXPECT_EQ(remix->GetSliceDivision(), 4);
  EXPECT_EQ(remix->GetTransientSensitivity(), 90);
  // The clip's events are the selection afterwards.
  EXPECT_TRUE(Sel().IsClipSelected(clip, FALSE));
  const std::string after = State();
  ASSERT_TRUE(History().Undo());
  EXPECT_FALSE(Loops(clip));
  EXPECT_EQ(State(), before);
  ASSERT_TRUE(History().Redo());
  EXPECT_TRUE(Loops(clip));
  EXPECT_EQ(State(), after);
}

TEST_F(LoopRemixTest, AllPropertiesAtOnceLoopWithTheGivenBeatsAndRenameTheClip) {
  CStream* clip = AudioClipAt(track, kBar, 2.0, 0.0, 2.0);
  LoopRemixParams p;
  p.loopOn = 1;
  p.beats = 8;
  p.pitchRatio = 1.0;
  p.name = "Schleife";
  p.color = -1;
  p.start = clip->GetOffsetStart().GetUTicks();
  p.length = clip->GetLength().GetUTicks();
  ASSERT_TRUE(kv::clips::SetGrooveClipProperties(clip, p, doc.get()));
  ASSERT_TRUE(Loops(clip));
  EXPECT_EQ(clip->GetLoopRemix()->GetBeats(), 8u);
  EXPECT_EQ(clip->GetLoopRemix()->GetSliceDivision(), 4);
  EXPECT_EQ(clip->GetLoopRemix()->GetTransientSensitivity(), 80);
  EXPECT_STREQ(clip->GetName(), "Schleife");
  EXPECT_EQ(clip->GetOffsetStart().GetUTicks(), p.start);
  ASSERT_TRUE(History().Undo());
  EXPECT_FALSE(Loops(clip));
}

TEST_F(LoopRemixTest, ADeletedAutomaticMarkerIsDisabledUntilTheDefaultsAndAUserMarkerMovedToZeroGoes) {
  CStream* clip = AudioClipAt(track, 0, 2.0, 0.0, 2.0);
  ASSERT_TRUE(kv::clips::SetClipLooping(clip, TRUE, doc.get()));
  auto markers = [&]() -> CLoopMarkerManager& { return clip->GetLoopRemix()->GetMarkers(); };
  const int count = markers().GetMarkerCount();
  ASSERT_GE(count, 3) << "the grid gives the loop its markers";
  ASSERT_EQ(markers().GetMarker(1).kind, CLoopMarkerManager::kAutomatic);
  ASSERT_TRUE(kv::clips::DeleteTimingMarker(clip, 1, doc.get()));
  ASSERT_EQ(markers().GetMarkerCount(), count);
  EXPECT_EQ(markers().GetMarker(1).deleted, 1);
  ASSERT_TRUE(kv::clips::EnableTimingMarker(clip, 1, doc.get()));
  EXPECT_EQ(markers().GetMarker(1).deleted, 0);
  ASSERT_TRUE(kv::clips::DisableTimingMarker(clip, 1, doc.get()));
  EXPECT_EQ(markers().GetMarker(1).deleted, 1);
  // The defaults: the disabled marker is an automatic one again.
  ASSERT_TRUE(kv::clips::SetDefaultTimingMarkers(clip, doc.get()));
  EXPECT_EQ(markers().GetMarkerCount(), count);
  EXPECT_EQ(markers().GetMarker(1).deleted, 0);
  // A user marker moved to 0 goes.
  ASSERT_TRUE(kv::clips::AddTimingMarker(clip, 1000, 0, doc.get()));
  ASSERT_EQ(markers().GetMarkerCount(), count + 1);
  int user = -1;
  for (int i = 0; i < markers().GetMarkerCount(); ++i)
    if (markers().GetMarker(i).kind == CLoopMarkerManager::kUser) user = i;
  ASSERT_GE(user, 0);
  ASSERT_TRUE(kv::clips::MoveTimingMarker(clip, user, 0, doc.get()));
  EXPECT_EQ(markers().GetMarkerCount(), count);
  // Each was one step; undo brings the marker back.
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(markers().GetMarkerCount(), count + 1);
}

TEST_F(LoopRemixTest, LoopingAStretchedClipTurnsStretchingOffAndHiddenAudioGoes) {
  struct Case {
    bool stretchFirst;
    double head, window;  // seconds of a four-second file
    std::vector<std::pair<LONG, LONG>> deletes;
    unsigned beats;  // of what the window shows
  };
  const Case cases[] = {{true, 0.0, 4.0, {}, 8}, {false, 1.0, 2.0, {{132300, 176400}, {0, 44100}}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretchFirst);
    CStream* clip = AudioClipAt(track, 0, 4.0, c.head, c.window);
    if (c.stretchFirst) {
      ASSERT_TRUE(kv::clips::SetClipStretching(clip, TRUE, doc.get()));
      ASSERT_TRUE(Stretched(clip));
      ASSERT_FALSE(Loops(clip));
      EXPECT_EQ(clip->GetLoopRemix()->GetSliceDivision(), 0);
    }
    ASSERT_TRUE(kv::clips::SetClipLooping(clip, TRUE, doc.get()));
    EXPECT_TRUE(Loops(clip));
    EXPECT_EQ(clip->GetLoopRemix()->GetBeats(), c.beats);
    ASSERT_NE(Audio(clip), nullptr);
    EXPECT_EQ(Audio(clip)->deletes, c.deletes);
    EXPECT_EQ(clip->GetStartOffset().GetUTicks(), 0);
    Sel().DeselectAll();
    CStream::Destroy(clip);
    History().Clear();
  }
}

TEST_F(LoopRemixTest, GrooveSettingsOfAPlainClipChangeNothingButAreRecordedAndAClipWithoutAudioIsRefused) {
  CStream* clip = AudioClipAt(track, 0, 2.0, 0.0, 2.0);
  const std::string before = State();
  ASSERT_TRUE(kv::clips::SetGrooveBeatsAndTempo(clip, 8, 90.0, doc.get()));
  EXPECT_EQ(State(), before);
  EXPECT_EQ(History().GetCount(), 1);
  EXPECT_EQ(clip->GetLoopRemix(), nullptr);

  // A groove clip takes its pitch.
  ASSERT_TRUE(kv::clips::SetClipLooping(clip, TRUE, doc.get()));
  ASSERT_TRUE(kv::clips::TransposeGrooveClip(clip, 2.0, doc.get()));
  EXPECT_DOUBLE_EQ(clip->GetLoopRemix()->GetFinePitch(), 2.0);
  ASSERT_TRUE(History().Undo());
  EXPECT_DOUBLE_EQ(clip->GetLoopRemix()->GetFinePitch(), 1.0);

  CStream* notes = NoteClip(track, 4 * kBar, kBar, {0}, 240);
  const int steps = History().GetCount();
  const std::string unchanged = State();
  EXPECT_FALSE(kv::clips::SetClipLooping(notes, TRUE, doc.get()));
  EXPECT_FALSE(kv::clips::RunLoopRemix(nullptr, LoopRemixParams{}, CCmdLoopRemix::kLooping, doc.get()));
  EXPECT_EQ(History().GetCount(), steps);
  EXPECT_EQ(State(), unchanged);
}

}  // namespace
