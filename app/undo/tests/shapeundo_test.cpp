#include "app/undo/shapeundo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/tests/test_events.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

// Nodes of the edited stream; only their values matter here.
CEvent Node(TIME tick, int value) { return kvtest::Note(tick, value); }

class ShapeUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    stream = CStream::Create(CTrack::Create(doc->GetSeq(), 0, 0), 1, CStream::kClipStream);
    for (TIME t : {0, 480}) {
      CEvent node = Node(t, 10);
      stream->InsertEventAt(stream->GetEventCount(), &node);
    }
  }
  std::vector<int> Values() {
    std::vector<int> values;
    for (int i = 0; i < stream->GetEventCount(); ++i) values.push_back(stream->GetChildAt(i)->GetDataByte(0));
    return values;
  }
  std::unique_ptr<CKorvantaDoc> doc;
  CStream* stream = nullptr;
};

TEST_F(ShapeUndoTest, UndoAndRedoExchangeTheSavedEvents) {
  ASSERT_TRUE(CInsertShapeEvent::InsertUndoable(doc.get(), stream, 1, Node(240, 20), nullptr));
  ASSERT_TRUE(CModifyShapeEvent::ModifyUndoable(doc.get(), stream, 0, Node(0, 30), nullptr));
  EXPECT_EQ(Values(), (std::vector<int>{30, 20, 10}));
  CUndoHistory& history = doc->GetUndoHistory();
  EXPECT_EQ(history.GetAt(0)->GetName(), "Event einfügen");
  EXPECT_EQ(history.GetAt(1)->GetName(), "Event modifizieren");
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Values(), (std::vector<int>{10, 20, 10}));
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Values(), (std::vector<int>{10, 10}));
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Values(), (std::vector<int>{30, 20, 10}));
  // A node that is not there changes nothing and files nothing.
  EXPECT_FALSE(CModifyShapeEvent::ModifyUndoable(doc.get(), stream, 7, Node(0, 1), nullptr));
  EXPECT_EQ(history.GetCount(), 2);
  // The plain edit saves without changing; its own state guards undo and redo.
  std::unique_ptr<CUndoShapeEdit> plain(CUndoShapeEdit::Create(doc.get(), stream, nullptr, FALSE));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->Redo());
  stream->RemoveEvents(0, 1, 0);
  ASSERT_TRUE(plain->Undo());
  EXPECT_EQ(Values(), (std::vector<int>{30, 20, 10}));
  EXPECT_FALSE(plain->Undo());
}

}  // namespace
