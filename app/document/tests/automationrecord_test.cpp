#include "app/undo/automationrecord.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "app/framework/activeseq.h"
#include "app/shell/valuehelpers.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace {

// The gain envelopes of tracks 1 and 2 in groups of the real automation server.
class AutomationRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    audio = kvtest::AttachServer(doc->GetSeq());
    ASSERT_TRUE(doc->InitNewAutomation());
    for (int index : {1, 2}) envelopes[index] = kvtest::BoundGainEnvelope(doc->GetSeq(), index, index, 0x200);
    doc->RebuildTrackMap();
    SetActiveSeq(doc->GetSeq());
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    doc.reset();
  }
  int Streams(int index) { return doc->GetSeq()->GetTrack(index)->GetStreams()->GetCount(); }
  void Write(int index) {
    CEvent node(CEvent::kShape);
    node.SetXTime(0);
    envelopes[index]->InsertEventAt(0, &node);
  }

  std::unique_ptr<CKorvantaDoc> doc;
  kvtest::ServerAudDocument* audio = nullptr;
  CStream* envelopes[3] = {};
};

TEST_F(AutomationRecordTest, APassThatWroteNothingLeavesNoEmptyEnvelope) {
  auto* action = new CUndoAutomationRecord();
  ASSERT_EQ(action->Begin(doc.get(), FALSE), S_OK);
  Write(1);
  ASSERT_EQ(action->End(FALSE), S_OK);
  // Filed: the history owns it.
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Automationsaufnahme");
  EXPECT_EQ(Streams(1), 1);
  EXPECT_EQ(Streams(2), 0);
  // Undo gives the envelope its events from before the pass.
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(envelopes[1]->GetEventCount(), 0);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(envelopes[1]->GetEventCount(), 1);
}

TEST_F(AutomationRecordTest, ACancelledPassFilesNothing) {
  auto action = std::make_unique<CUndoAutomationRecord>();
  ASSERT_EQ(action->Begin(doc.get(), TRUE), S_OK);
  Write(2);
  EXPECT_EQ(action->End(TRUE), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(Streams(1), 0);
  EXPECT_EQ(Streams(2), 1);
}

TEST_F(AutomationRecordTest, WithoutAnAutomationDocumentNothingBegins) {
  CKorvantaDoc plain;
  SetActiveSeq(plain.GetSeq());
  CUndoAutomationRecord action;
  EXPECT_EQ(action.Begin(&plain, FALSE), E_FAIL);
  EXPECT_EQ(action.End(FALSE), 1);
  SetActiveSeq(doc->GetSeq());
}

}  // namespace
