#include "app/undo/eventundo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/tests/test_events.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {

using kvtest::Note;

class EventUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    track = CTrack::Create(seq, 0, 0);
    stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t : {0, 480}) {
      CEvent note = Note(t, 60);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    stream->SetStart(CXTime(seq->GetTimeServer(), static_cast<TIME>(1920)));
    stream->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(960)));
    doc->RebuildTrackMap();
  }
  void TearDown() override { doc.reset(); }
  std::vector<TIME> Times(CStream* s) {
    std::vector<TIME> times;
    for (int i = 0; i < s->GetEventCount(); ++i) times.push_back(s->GetEventCopy(i).GetTime());
    return times;
  }
  TIME Start(CStream* s) { return CXTime(s->GetStart()).GetTIME(); }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
};

TEST_F(EventUndoTest, NoteBeforeTheClipStartIsTakenBackWithTheClipsBounds) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* linked = stream->Duplicate(other, 1, 1, nullptr);
  ASSERT_NE(linked, nullptr);
  linked->SetStart(CXTime(seq->GetTimeServer(), static_cast<TIME>(3840)));
  const LONGLONG length = CXTime(stream->GetLength()).GetUTicks();
  const LONGLONG linkedLength = CXTime(linked->GetLength()).GetUTicks();

  // Event times as read here are absolute: the others stay where they were.
  ASSERT_TRUE(CInsertEvent::InsertUndoable(stream, 0, Note(-960, 62), nullptr));
  EXPECT_EQ(Start(stream), 960);
  EXPECT_EQ(Times(stream), (std::vector<TIME>{960, 1920, 2400}));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Start(stream), 1920);
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920, 2400}));
  EXPECT_EQ(CXTime(stream->GetLength()).GetUTicks(), length);
  EXPECT_EQ(Start(linked), 3840);
  EXPECT_EQ(CXTime(linked->GetLength()).GetUTicks(), linkedLength);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Start(stream), 960);
  EXPECT_EQ(Times(stream), (std::vector<TIME>{960, 1920, 2400}));
}

TEST_F(EventUndoTest, RemovingOneOfTwoEventsComesBack) {
  CSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_TRUE(CRemoveEvent::RemoveUndoable(stream, 1, selection));
  auto* action = dynamic_cast<CRemoveEvent*>(History().GetAt(0));
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->UsesCommandPath());
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920}));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920, 2400}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920}));
}

TEST_F(EventUndoTest, RemovingTheOnlyEventTakesTheClipAndUndoBringsItBack) {
  stream->RemoveEvents(1, 1, 0);
  CSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_TRUE(CRemoveEvent::RemoveUndoable(stream, 0, selection));
  auto* action = dynamic_cast<CRemoveEvent*>(History().GetAt(0));
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->UsesCommandPath());
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  ASSERT_TRUE(History().Undo());
  ASSERT_EQ(track->GetStreams()->GetCount(), 1);
  EXPECT_EQ(track->GetStreams()->GetItem(0), stream);
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(track->GetStreams()->GetCount(), 0);
  History().Undo();
}

TEST_F(EventUndoTest, ModifiedEventIsResortedAndPutBack) {
  int index = -1;
  ASSERT_TRUE(CModifyEvent::ModifyUndoable(stream, 0, nullptr, Note(720, 64), nullptr, &index, nullptr));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Times(stream), (std::vector<TIME>{2400, 2640}));
  EXPECT_EQ(History().GetAt(0)->GetName(), "Event modifizieren");
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Times(stream), (std::vector<TIME>{1920, 2400}));
  EXPECT_EQ(stream->GetEventCopy(0).GetDataByte(0), 60);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Times(stream), (std::vector<TIME>{2400, 2640}));
  // In place: the same time keeps the index.
  ASSERT_TRUE(CModifyEvent::ModifyUndoable(stream, 0, nullptr, Note(480, 67), nullptr, &index, "Tonhöhe"));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(History().GetAt(1)->GetName(), "Tonhöhe");
  History().Undo();
  EXPECT_EQ(stream->GetEventCopy(0).GetDataByte(0), 60);
}

}  // namespace
