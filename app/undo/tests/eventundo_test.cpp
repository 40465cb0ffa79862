#include "app/undo/eventundo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/tests/test_events.h"
#include "core/clip.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/tests/stream_fixture.h"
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

namespace {

TEST_F(EventUndoTest, TheSnapOffsetOfAnAudioClipIsExchangedBackAndForth) {
  CStream* audio = CStream::Create(CTrack::Create(seq, 1, 0), 1, CStream::kClipStream);
  kvtest::AudioClip material(44100);
  CEvent event(material);
  ASSERT_TRUE(audio->InsertEventAt(0, &event));
  CXTime start(seq->GetTimeServer());
  start.SetSeconds(1.0);
  audio->SetStart(start);
  CXTime length(seq->GetTimeServer());
  length.SetSeconds(0.5);
  audio->SetLength(length);
  auto offset = [&] {
    LONG samples = 1;
    audio->GetClipPtr()->GetContentOffset(&samples);
    return samples;
  };

  CModifySnapOffset* action = CModifySnapOffset::Create(doc.get(), audio, -4410, nullptr);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetName(), "Ankerpunkt modifizieren");
  EXPECT_EQ(offset(), -4410);
  EXPECT_NEAR(audio->GetOffsetStart().GetSeconds(), 1.0, 1e-9);  // the window stays
  EXPECT_EQ(action->GetState(), CUndoAction::kDone);
  EXPECT_FALSE(action->Redo());
  ASSERT_TRUE(action->Undo());
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(action->GetState(), CUndoAction::kUndone);
  ASSERT_TRUE(action->Redo());
  EXPECT_EQ(offset(), -4410);
  delete action;

  // A MIDI clip has no snap offset; a place before time zero is refused; no stream, no action.
  EXPECT_EQ(CModifySnapOffset::Create(doc.get(), stream, 10, nullptr), nullptr);
  EXPECT_EQ(CModifySnapOffset::Create(doc.get(), audio, -441000, nullptr), nullptr);
  EXPECT_EQ(offset(), -4410);
  EXPECT_EQ(CModifySnapOffset::Create(doc.get(), nullptr, 0, nullptr), nullptr);
}

}  // namespace
