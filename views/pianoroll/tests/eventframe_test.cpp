#include <gtest/gtest.h>

#include "core/stream.h"
#include "platform/mfc/memfile.h"
#include "view_fixture.h"
#include "views/pianoroll/eventframe.h"
#include "views/pianoroll/eventview.h"
#include "views/pianoroll/pianorollviews.h"

namespace {

class EventFrameTest : public kvtest::ViewTest {
 protected:
  CEventViewMDIFrame* OpenList() {
    CBaseAppView* opened = GetEventViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CEventViewMDIFrame*>(opened);
  }
};

TEST_F(EventFrameTest, TheFrameHoldsToolBarHeaderAndViewAndItsKeysComeFirst) {
  doc_->AddTracks(2);
  CStream* clip = CStream::Create(doc_->m_seq->GetTrack(1), 1, CStream::kClipStream);
  clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(100000)));
  for (int kind : {0x90, 0xB0}) {
    CEvent event(kind);
    clip->InsertEventAt(clip->GetEventCount(), &event);
  }
  CEventViewMDIFrame* frame = OpenList();
  ASSERT_NE(frame, nullptr);
  CEventView* view = frame->GetEventView();
  ASSERT_NE(view, nullptr);
  EXPECT_NE(frame->GetDlgItem(kEventListHeaderId), nullptr);
  const int dropDown = frame->GetToolBar().CommandToIndex(33217);
  ASSERT_GE(dropDown, 0);
  EXPECT_NE(frame->GetToolBar().GetButtonStyle(dropDown) & TBSTYLE_DROPDOWN, 0u);
  EXPECT_EQ(frame->GetToolBar().CommandToIndex(33427), 15);

  const int shown[] = {1};
  view->SetTracks(shown, 1);
  ASSERT_EQ(view->GetRowCount(), 2);
  CString title;
  frame->GetTitle(title);
  EXPECT_NE(std::string(title.GetString()).find("Event-Liste - Spur 2"), std::string::npos);

  // N toggles the notes through the frame's table before any other accelerator.
  MSG msg{};
  msg.hwnd = view->m_hWnd;
  msg.message = WM_KEYDOWN;
  msg.wParam = 'N';
  EXPECT_TRUE(frame->PreTranslateMessage(&msg));
  Pump();
  EXPECT_FALSE(view->GetCursor().IsKindShown(0x90));
  EXPECT_EQ(view->GetRowCount(), 1);

  // The view data of the frame carry its tracks into another frame.
  CMemFile file;
  ASSERT_TRUE(frame->SaveViewData(&file, TRUE));
  const DWORD size = static_cast<DWORD>(file.GetLength());
  EXPECT_EQ(size, 52u);
  CEventViewMDIFrame* second = OpenList();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, frame);
  file.SeekToBegin();
  ASSERT_TRUE(second->RestoreViewData(&file, nullptr, size, TRUE));
  ASSERT_EQ(second->GetEventView()->GetShownTracks().GetCount(), 1);
  EXPECT_EQ(second->GetEventView()->GetShownTracks().GetKeyAt(0), 1);
  // Each view has its own filter.
  EXPECT_EQ(second->GetEventView()->GetRowCount(), 2);

  // Shifting past the last track: +1 from track 1 finds none and falls back to track 0.
  frame->SendMessage(WM_COMMAND, 33315, 0);
  ASSERT_EQ(view->GetShownTracks().GetCount(), 1);
  EXPECT_EQ(view->GetShownTracks().GetKeyAt(0), 0);
}

}  // namespace
