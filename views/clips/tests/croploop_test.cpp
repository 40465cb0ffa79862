// Trimming a looped clip's start edge with the crop tool: its events are numbered over the loops,
// so the selected ones are renumbered by whole loops as the start offset moves, and stay selected.
#include <gtest/gtest.h>

#include "app/undo/undohistory.h"
#include "clipspane_fixture.h"
#include "views/clips/cliptools.h"

namespace {

using CropLoopTest = ClipsPaneTest;

TEST_F(CropLoopTest, TrimmingALoopedClipsStartByMouseKeepsItsSelectedEventsSelected) {
  constexpr TIME kLoopTicks = 4 * 960;
  struct Case {
    double loops;  // how far the start edge is dragged, in loops (right positive)
    int first;     // the first selected index afterwards
  } cases[] = {{-1.0, 6}, {0.5, 4}, {2.0, 2}, {2.5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    ASSERT_NO_FATAL_FAILURE(Open({0}));
    // 24 pixels a beat, 96 a loop; the clip of four loops starts two loops into the pane.
    pane->GetRuler()->SetZoom(24.0f);
    pane->m_tOrigin = 6 * kLoopTicks * kU;
    CStream* s = Clip(0, "Loop", 8 * kLoopTicks, kLoopTicks, 0);
    for (TIME at : {TIME{0}, TIME{960}}) {
      CEvent note(CEvent::kNote);
      note.SetXTime(at);
      note.SetDuration(1);
      ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &note));
    }
    s->CreateLoopRemix();
    s->GetLoopRemix()->SetBeats(4);
    s->GetLoopRemix()->SetLoopEnabled(1);
    s->SetLength(CXTime(seq->GetTimeConverter(), 4 * kLoopTicks));
    ASSERT_EQ(s->GetEventCount(), 8);
    CRangeSet picked;
    picked.AddRange(4, 6);
    ASSERT_TRUE(selection->GetEvtSel(s)->CopyRangesFrom(picked));
    CRect box;
    pane->GetClipRect(0, s, &box);
    const int x0 = box.left + 1, y = box.CenterPoint().y;
    const int x1 = box.left + static_cast<int>(c.loops * 96);
    pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
    ASSERT_EQ(dynamic_cast<CCropTool*>(pane->GetTool(CMouseTool::kCrop))->GetMode(), CCropTool::kTrimStart);
    pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0 + (x1 > x0 ? 3 : -3), y));
    pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y));
    pane->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x1, y));
    ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
    // The visible start moved by the drag, the end stayed.
    EXPECT_EQ(s->GetOffsetStart().GetUTicks(), static_cast<LONGLONG>((8 + c.loops) * kLoopTicks) * kU);
    EXPECT_EQ(s->GetEnd().GetUTicks(), static_cast<LONGLONG>(12 * kLoopTicks) * kU);
    const CEvtSel* events = selection->FindEvtSel(s);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->GetFirstIndex(), c.first);
    EXPECT_EQ(events->GetLastIndex(), c.first + 1);
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
  }
}

}  // namespace
