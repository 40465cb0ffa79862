// The envelope tool engaged by its own command (E): both panes' tools follow the command and the
// other tool commands, and only the engaged tool lassoes nodes on empty room and starts a drag
// after the hold time; an effects hint makes the tool read its tip's parameter again.
#include <gtest/gtest.h>

#include <string>

#include "clipspane_fixture.h"

#include "app/document/hints.h"
#include "app/shell/valuehelpers.h"
#include "automation/guids.h"
#include "core/shape.h"
#include "platform/ui/testing.h"
#include "views/trackview/envelopetool.h"
#include "views/trackview/mainsdataview.h"

namespace {

class EngagedEnvelopeToolTest : public ClipEditPreviewTest {
 protected:
  // One track whose volume envelope rises from 0.25 at 1 s to 0.75 at 3 s, drawn once so that
  // the row holds its nodes.
  void OpenWithEnvelope() {
    ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
    pane->m_tOrigin = 0;
    tool = dynamic_cast<CEnvelopeTool*>(pane->GetTool(CMouseTool::kEnvelope));
    ASSERT_NE(tool, nullptr);
    envelope = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
    Aim(kv::param::kGainA);
    envelope->SetShown(1);
    CEvent shape = kvtest::ShapeEvent(seq->GetTimeConverter(), Seconds(1.0), Seconds(2.0), 0.25, 0.75, kCurveLinear);
    ASSERT_TRUE(envelope->InsertEventAt(0, &shape));
    Draw();
  }
  void Aim(const GUID& parameter) {
    ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &parameter, 0, &CATEGORY_MIXER, &GUID_NULL,
                                          FALSE),
              S_OK);
  }
  int X(double seconds) { return pane->GetRuler()->TimeToX(Seconds(seconds).GetUTicks() - pane->m_tOrigin); }
  CMouseTool* BusTool() {
    auto* buses = dynamic_cast<CMainsDataView*>(frame->GetMainsDataView());
    return buses != nullptr ? buses->GetTool() : nullptr;
  }
  void Send(UINT message, UINT flags, int x, int y) { pane->SendMessage(message, flags, MAKELPARAM(x, y)); }

  ServerConnections connections;
  CEnvelopeTool* tool = nullptr;
  CStream* envelope = nullptr;
};

TEST_F(EngagedEnvelopeToolTest, TheToolCommandsEngageAndReleaseTheToolOfBothPanes) {
  ASSERT_NO_FATAL_FAILURE(OpenWithEnvelope());
  ASSERT_NE(BusTool(), nullptr);
  struct Case {
    const char* what;
    std::vector<UINT> commands;
    BOOL engaged;
  } cases[] = {
      {"E", {33450}, TRUE},
      {"E twice", {33450, 33450}, FALSE},
      {"E, then the split tool", {33450, 32811}, FALSE},
      {"E, then the scrub tool", {33450, 32812}, FALSE},
      {"E, then select", {33450, 32810}, FALSE},
      {"the split tool, then E", {32811, 33450}, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame->SendMessage(WM_COMMAND, 32810, 0);
    for (UINT command : c.commands) frame->SendMessage(WM_COMMAND, command, 0);
    EXPECT_EQ(tool->m_bEngaged, c.engaged);
    EXPECT_EQ(BusTool()->m_bEngaged, c.engaged);
    EXPECT_EQ(pane->GetEnvelopeSticky(), c.engaged);
  }
}

TEST_F(EngagedEnvelopeToolTest, OnlyTheEngagedToolLassoesNodesAndStartsADragAfterTheHoldTime) {
  ASSERT_NO_FATAL_FAILURE(OpenWithEnvelope());
  const CRect row = Row(0);
  const int first = X(1.0), last = X(3.0), y = pane->ValueToY(0, 0.25);
  ASSERT_LT(last + 40, pane->m_rcClient.right);
  for (BOOL engaged : {FALSE, TRUE}) {
    SCOPED_TRACE(engaged);
    frame->SendMessage(WM_COMMAND, 32810, 0);
    if (engaged) frame->SendMessage(WM_COMMAND, 33450, 0);
    selection->DeselectAll();
    Draw();
    // A box from empty room over both nodes.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, first - 40, row.top + 3);
    EXPECT_EQ(tool->GetDragMode(), engaged ? CEnvelopeTool::kLasso : CEnvelopeTool::kIdle);
    Send(WM_MOUSEMOVE, MK_LBUTTON, (first + last) / 2, row.bottom - 3);
    Send(WM_MOUSEMOVE, MK_LBUTTON, last + 40, row.bottom - 3);
    Send(WM_LBUTTONUP, 0, last + 40, row.bottom - 3);
    EXPECT_EQ(selection->IsEventSelected(envelope, 0) != FALSE, engaged != FALSE);
    Draw();
    int selected = 0;
    if (CShapeCache* cache = pane->FindShapeCache(envelope))
      for (const CShapeCacheItem& node : cache->m_nodes) selected += node.m_selected != 0 ? 1 : 0;
    EXPECT_EQ(selected, engaged ? 2 : 0);

    // A press held still on the first node: the hold time starts the drag only when engaged.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, first, y);
    ASSERT_EQ(tool->GetDragMode(), CEnvelopeTool::kPressed);
    pane->SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(tool->GetDragMode(), engaged ? CEnvelopeTool::kDragging : CEnvelopeTool::kPressed);
    Send(WM_LBUTTONUP, 0, first, y);
    EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kIdle);
  }
}

TEST_F(EngagedEnvelopeToolTest, TheEngagedToolShowsItsCursorOnEmptyRoomAndLeavesAltPressesToThePane) {
  ASSERT_NO_FATAL_FAILURE(OpenWithEnvelope());
  const CRect row = Row(0);
  const int x = X(1.0) - 40, y = row.top + 3;
  for (BOOL engaged : {FALSE, TRUE}) {
    SCOPED_TRACE(engaged);
    frame->SendMessage(WM_COMMAND, 32810, 0);
    if (engaged) frame->SendMessage(WM_COMMAND, 33450, 0);
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    Send(WM_MOUSEMOVE, 0, x, y);
    EXPECT_EQ(kv::ui::testing::ShownCursorName() == "ARROWENVELOPE", engaged != FALSE);
  }
  // Alt held: the press goes to the pane's range selection, which takes the track and the range;
  // the tool starts no lasso.
  selection->DeselectAll();
  kv::ui::testing::PressKey(VK_MENU);
  kv::ui::testing::PumpMessages();
  ASSERT_NE(::GetKeyState(VK_MENU) & 0x8000, 0);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kIdle);
  Send(WM_MOUSEMOVE, MK_LBUTTON, X(3.0) + 40, row.bottom - 3);
  Send(WM_LBUTTONUP, 0, X(3.0) + 40, row.bottom - 3);
  kv::ui::testing::ReleaseKey(VK_MENU);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(selection->IsTrackSelected(0));
  CXTime from, thru;
  EXPECT_LE(selection->GetStartTime(from).GetUTicks(), Seconds(1.0).GetUTicks());
  EXPECT_GE(selection->GetEndTime(thru).GetUTicks(), Seconds(3.0).GetUTicks());
}

TEST_F(EngagedEnvelopeToolTest, AnEffectsHintMakesTheTipReadItsParameterAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenWithEnvelope());
  const int x = X(1.0), y = pane->ValueToY(0, 0.25);
  Send(WM_MOUSEMOVE, 0, x, y);
  const std::string volume = tool->GetValueTip().GetText();
  ASSERT_FALSE(volume.empty());
  // The envelope is aimed at the pan now; the hint says the parameters changed.
  Aim(kv::param::kPanA);
  doc->NotifyViews(nullptr, 22, kv::hint::Payload{});
  Send(WM_MOUSEMOVE, 0, x + 1, y);
  const std::string pan = tool->GetValueTip().GetText();
  EXPECT_FALSE(pan.empty());
  EXPECT_NE(pan, volume);
}

}  // namespace
