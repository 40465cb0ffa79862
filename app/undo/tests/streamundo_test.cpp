#include "app/undo/streamundo.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/document/korvantadoc.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

class StreamUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    track = CTrack::Create(seq, 3, 0);
    doc->RebuildTrackMap();
  }
  CStream* NewStream(CTrack* on, int notes) {
    CStream* stream = CStream::Create(on, 1, CStream::kClipStream);
    for (int i = 0; i < notes; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(static_cast<TIME>(i * 480));
      note.SetDataByte(0, 60);
      note.SetVelocity(90);
      note.SetDuration(120);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    return stream;
  }
  bool OnTrack(CTrack* t, CStream* stream) {
    KVArray<CStream*>* streams = t->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      if (streams->GetItem(i) == stream) return true;
    }
    return false;
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
};

TEST_F(StreamUndoTest, CreatedStreamComesBackAsTheSameObjectWithTheSameClip) {
  CStream* stream = NewStream(track, 2);
  IClip* clip = stream->GetClipPtr();
  auto action = std::make_unique<CCreateStream>(stream);
  ASSERT_TRUE(action->Do(nullptr));
  ASSERT_TRUE(action->Undo());
  EXPECT_FALSE(OnTrack(track, stream));
  EXPECT_NE(stream->GetSeq(), seq);
  ASSERT_TRUE(action->Redo());
  EXPECT_TRUE(OnTrack(track, stream));
  EXPECT_EQ(stream->GetSeq(), seq);
  EXPECT_EQ(stream->GetClipPtr(), clip);
  EXPECT_EQ(stream->GetEventCount(), 2);
  // Undone and then dropped: the stream goes with the action.
  ASSERT_TRUE(action->Undo());
  action.reset();
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
}

TEST_F(StreamUndoTest, DestroyedStreamIsParkedUntilUndone) {
  CStream* stream = NewStream(track, 1);
  auto action = std::make_unique<CDestroyStream>(stream);
  ASSERT_TRUE(action->Do(nullptr));
  EXPECT_FALSE(OnTrack(track, stream));
  ASSERT_TRUE(action->Undo());
  EXPECT_TRUE(OnTrack(track, stream));
  EXPECT_FALSE(action->Undo());
  ASSERT_TRUE(action->Redo());
  EXPECT_FALSE(OnTrack(track, stream));
}

TEST_F(StreamUndoTest, RecordingRedoFailsWhenTheTrackIsGone) {
  CStream* first = NewStream(track, 3);
  CTrack* other = CTrack::Create(seq, 5, 0);
  CStream* second = NewStream(other, 2);
  doc->GetUndoHistory().Add(new CUndoRecording(doc.get(), {first, second}));
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Aufnehmen");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_FALSE(OnTrack(track, first));
  EXPECT_FALSE(OnTrack(other, second));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_TRUE(OnTrack(track, first));
  EXPECT_TRUE(OnTrack(other, second));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  CTrack::Destroy(other);
  EXPECT_FALSE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(doc->GetUndoHistory().GetPosition(), 0);
  EXPECT_FALSE(OnTrack(track, first));
}

}  // namespace
