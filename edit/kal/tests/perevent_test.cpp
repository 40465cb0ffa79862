#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/docfile.h"
#include "app/undo/undoaction.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "edit/kal/kal.h"
#include "edit/kal/tests/kal_fixture.h"

namespace {

struct NoteFields {
  TIME time;
  int key;
  int vel;
  int dur;
  int chan;
  bool operator==(const NoteFields&) const = default;
};

class KalPerEventTest : public kvtest::KalTest {
 protected:
  void SetUp() override {
    KalTest::SetUp();
    clip = NewStream();
    for (int i = 0; i < 3; ++i) {
      CEvent note(CEvent::kNote);
      note.SetXTime(i * 960);
      note.SetDataByte(0, static_cast<BYTE>(60 + i));
      note.SetNoteVel(100);
      note.SetDuration(960);
      ASSERT_TRUE(clip->InsertEventAt(clip->GetEventCount(), &note));
    }
    ASSERT_EQ(clip->SetLength(Ticks(4 * 960)), S_OK);
    Sel().SelectAllEvents(clip);
  }

  std::vector<NoteFields> Notes(CStream* s = nullptr) {
    s = s != nullptr ? s : clip;
    std::vector<NoteFields> out;
    for (int i = 0; i < s->GetEventCount(); ++i) {
      const CEvent* e = s->GetChildAt(i);
      out.push_back({e->GetTime(), e->GetDataByte(0) & 127, e->GetNoteVel(), e->GetDuration(), e->GetChannel()});
    }
    return out;
  }
  int Steps() { return doc->GetUndoHistory().GetCount(); }

  std::string ProjectBytes() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kal_bytes_" + std::to_string(::getpid()))).string();
    kv::doc::WriteSeqFile(seq, path.c_str(), CSeq::kFormatProject);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
  }

  CStream* clip = nullptr;
};

TEST_F(KalPerEventTest, TheSecondExpressionRunsPerEventAndTheFourthNever) {
  EXPECT_EQ(Run("(do (long visits) (long third) 0)\n(++ visits)\n(= third visits)\n(= third 999)"), "0 3 ");
  EXPECT_EQ(Steps(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "KAL (forEachEvent)");
}

TEST_F(KalPerEventTest, TheBodyChangesEveryFieldAsOneUndoStep) {
  const std::string before = ProjectBytes();
  Run("(do 0)\n(do (+= Note.Key 12) (= Note.Vel 90) (+= Event.Time 10) (= Event.Chan 3))");
  EXPECT_EQ(Notes(), (std::vector<NoteFields>{{10, 72, 90, 960, 3}, {970, 73, 90, 960, 3}, {1930, 74, 90, 960, 3}}));
  const std::string after = ProjectBytes();
  ASSERT_EQ(Steps(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(ProjectBytes(), before);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(ProjectBytes(), after);
}

TEST_F(KalPerEventTest, AFieldOutOfRangeEndsTheRunWithoutTouchingTheEvent) {
  const std::vector<NoteFields> before = Notes();
  Run("(do 0)\n\n(= Note.Key 128)");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "KAL Error 014 in Zeile 3:\n  Wert liegt außerhalb des Bereichs\nNote.Key");
  EXPECT_EQ(Notes(), before);
  EXPECT_EQ(Steps(), 0);
  errors.clear();
  Run("(do 0)\n(= Event.Chan 16)");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].substr(errors[0].rfind('\n') + 1), "Event.Chan");
  EXPECT_EQ(Notes(), before);
}

TEST_F(KalPerEventTest, ANegativeTimeBecomesTickZero) {
  Run("(do 0)\n(if (== Note.Key 61) (= Event.Time -5))");
  EXPECT_EQ(kv::kal::KalLastError(), 0);
  std::vector<TIME> times;
  for (const NoteFields& n : Notes()) times.push_back(n.time);
  EXPECT_EQ(times, (std::vector<TIME>{0, 0, 1920}));
}

TEST_F(KalPerEventTest, DeleteRemovesTheEventAndTheWalkGoesOn) {
  EXPECT_EQ(Run("(long seen)\n(do (+= seen Note.Key) (if (== Note.Key 60) (delete)))\nseen"), "0 183 ");
  EXPECT_EQ(Notes(), (std::vector<NoteFields>{{960, 61, 100, 960, 0}, {1920, 62, 100, 960, 0}}));
}

TEST_F(KalPerEventTest, EventWordsOutsideABodyRaiseError15) {
  Run("(index)");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].substr(errors[0].rfind('\n') + 1), "(index)");
  EXPECT_EQ(ErrorOf("(delete)"), kv::kal::kErrOnlyPerEvent);
  EXPECT_EQ(Run("(long sum)\n(+= sum (index))\nsum"), "0 3 ");
}

TEST_F(KalPerEventTest, InsertedNotesJoinTheClipAfterTheWalk) {
  EXPECT_EQ(Run("(long visits)\n(do (++ visits) (insert (+ Event.Time 480) 1 NOTE 40 100 480))\nvisits"), "0 3 ");
  const std::vector<NoteFields> notes = Notes();
  ASSERT_EQ(notes.size(), 6u);
  EXPECT_EQ(notes[1], (NoteFields{480, 40, 100, 480, 1}));
  EXPECT_EQ(notes[5], (NoteFields{2400, 40, 100, 480, 1}));
  EXPECT_EQ(ErrorOf("(do 0)\n(insert 0 0 99 1)"), kv::kal::kErrRange);
  EXPECT_EQ(kv::kal::KalLastErrorText().substr(kv::kal::KalLastErrorText().rfind('\n') + 1), "Event.Kind");
  EXPECT_EQ(ErrorOf("(do 0)\n(insert 0 0 NOTE 60)"), kv::kal::kErrArgCount);
}

TEST_F(KalPerEventTest, AnInsertOutsideABodyMakesTheClipOfTheCurrentTrack) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  ASSERT_NE(other, nullptr);
  doc->RebuildTrackMap();
  doc->SetCurrentTrack(1, FALSE);
  ASSERT_EQ(other->GetStreams()->GetCount(), 0);
  Run("(insert 0 0 PATCH 5)");
  EXPECT_EQ(kv::kal::KalLastError(), 0);
  ASSERT_EQ(other->GetStreams()->GetCount(), 1);
  CStream* made = other->GetStreams()->GetItem(0);
  ASSERT_EQ(made->GetEventCount(), 1);
  EXPECT_EQ(made->GetChildAt(0)->GetKind(), CEvent::kPatch);
  EXPECT_EQ(static_cast<std::int16_t>(made->GetChildAt(0)->GetDataWord2()), -1);
  EXPECT_EQ(Steps(), 1);
}

TEST_F(KalPerEventTest, DurationsFollowTheProjectTimebase) {
  ASSERT_EQ(seq->GetTimeServer()->SetTimebase(480), S_OK);
  EXPECT_EQ(Run("(long d)\n(= d Note.Dur)\nd"), "0 480 ");
  Run("(do 0)\n(= Note.Dur 240)");
  EXPECT_EQ(Notes()[0].dur, 480);
}

TEST_F(KalPerEventTest, AnEmptySelectionRunsTheThirdExpressionStill) {
  Sel().DeselectAll();
  EXPECT_EQ(Run("(long n)\n(++ n)\n(+ n 5)"), "0 5 ");
}

TEST_F(KalPerEventTest, MenuWordsAreRefusedInsideABody) {
  EXPECT_EQ(ErrorOf("(do 0)\n(EditCopy40)"), kv::kal::kErrNotPerEvent);
}

}  // namespace

namespace {
TEST_F(KalPerEventTest, SelectedTracksOverTheWholeSongAreWalked) {
  Sel().DeselectAll();
  EXPECT_EQ(Run("(do (TrackSelect 1 -1) (= From 0) (= Thru End) 0)\n(+= Note.Key 12)"), "0 ");
  EXPECT_EQ(Notes()[0].key, 72);
  EXPECT_EQ(Notes()[2].key, 74);
}
}  // namespace
