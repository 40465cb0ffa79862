// The meter/key view among the project's frames: activated, it brings the project's other frames
// in front of other projects' and stays the active one itself.
#include <gtest/gtest.h>

#include <vector>

#include "view_fixture.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/meterkey/meterkeyview.h"

namespace {

class MeterKeyFramesTest : public kvtest::ViewTest {
 protected:
  CFrameWnd* OpenFor(CBaseAppViewFactory& factory, CBaseDocument* doc) {
    CBaseAppView* opened = factory.CreateView(doc, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return opened != nullptr ? opened->GetParentFrame() : nullptr;
  }
  // The MDI children, top first.
  std::vector<HWND> Order() {
    std::vector<HWND> out;
    for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      out.push_back(child);
    }
    return out;
  }
};

TEST_F(MeterKeyFramesTest, ActivatingTheViewBringsTheProjectsFramesForwardAndKeepsItActive) {
  CFrameWnd* meter = OpenFor(GetMeterKeyViewFactory(), doc_);
  CFrameWnd* markers = OpenFor(GetMarkersViewFactory(), doc_);
  kvtest::TestDoc other;
  other.m_bAutoDelete = FALSE;
  other.m_template = template_;
  kvtest::NoteFactory notes(GUID{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}}, FALSE, 0b111);
  kvtest::NoteFactory::Current() = &notes;
  CFrameWnd* foreign = OpenFor(notes, &other);
  ASSERT_NE(meter, nullptr);
  ASSERT_NE(markers, nullptr);
  ASSERT_NE(foreign, nullptr);
  ASSERT_EQ(Order(), (std::vector<HWND>{foreign->m_hWnd, markers->m_hWnd, meter->m_hWnd}));

  ::SendMessageA(main_->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(meter->m_hWnd), 0);
  Pump();
  EXPECT_EQ(Order(), (std::vector<HWND>{meter->m_hWnd, markers->m_hWnd, foreign->m_hWnd}));
  EXPECT_EQ(main_->MDIGetActive(), meter);
  foreign->DestroyWindow();
  Pump();
}

}  // namespace
