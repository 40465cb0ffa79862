// The loop manager opened through its factory: its frame saves the 92-byte record with its
// placement and the view's settings, and reads it back, an older record too; a record cut short
// changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/memfile.h"
#include "view_fixture.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/loopconstr/loopconstrview.h"

namespace {

class LoopFrameTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    factories_.Add(static_cast<int>(ID_VIEW_LOOPCONSTR), &GetLoopConstrViewFactory());
  }
  CLoopConstrViewMDIFrame* Open() {
    CBaseAppView* opened = GetLoopConstrViewFactory().CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CLoopConstrViewMDIFrame*>(opened);
  }
  static CLoopConstrView* ViewOf(CFrameWnd* frame) { return dynamic_cast<CLoopConstrView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST)); }
  static std::vector<BYTE> Saved(CLoopConstrViewMDIFrame* frame) { return kvtest::SavedViewData(frame); }
  static BOOL Restore(CLoopConstrViewMDIFrame* frame, const GUID& classId, const std::vector<BYTE>& record, DWORD size) {
    CMemFile file(64);
    file.Write(record.data(), static_cast<UINT>(record.size()));
    file.SeekToBegin();
    return frame->RestoreViewData(&file, &classId, size, TRUE);
  }
  // The frame of the document's loop manager.
  template <class Frame>
  Frame* FrameOfView() {
    for (CView* each : doc_->GetViews()) {
      if (auto* view = dynamic_cast<CLoopConstrView*>(each)) return dynamic_cast<Frame*>(view->GetParentFrame());
    }
    return nullptr;
  }
  static void PutZoom(std::vector<BYTE>& record, float zoom) { std::memcpy(record.data() + 52, &zoom, 4); }
};

TEST_F(LoopFrameTest, TheViewDataRoundTripsThroughTheFrameAndAShortRecordChangesNothing) {
  CLoopConstrViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CLoopConstrView* view = ViewOf(frame);
  ASSERT_NE(view, nullptr) << "the factory's frame holds the loop manager";
  CString title;
  frame->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc_->GetDocument()->GetTitle().GetString()) + " - Schleifen-Manager");
  std::vector<BYTE> bytes = Saved(frame);
  ASSERT_EQ(bytes.size(), 92u);
  std::uint32_t placementLength = 0;
  std::memcpy(&placementLength, bytes.data(), 4);
  EXPECT_EQ(placementLength, 44u);

  PutZoom(bytes, 1600.0f);
  ASSERT_TRUE(Restore(frame, CLSID_LoopConstrView, bytes, 92));
  EXPECT_EQ(view->Zoom().GetSamplesPerPixel(), 1600.0f);
  // An older record of 76 bytes under its own class id.
  std::vector<BYTE> older(bytes.begin(), bytes.begin() + 76);
  PutZoom(older, 800.0f);
  ASSERT_TRUE(Restore(frame, CLSID_LoopConstrViewV1, older, 76));
  EXPECT_EQ(view->Zoom().GetSamplesPerPixel(), 800.0f);
  EXPECT_FALSE(Restore(frame, CLSID_LoopConstrViewV1, older, 92)) << "the older class with another size";

  PutZoom(bytes, 50.0f);
  EXPECT_FALSE(Restore(frame, CLSID_LoopConstrView, std::vector<BYTE>(bytes.begin(), bytes.begin() + 60), 92));
  EXPECT_EQ(view->Zoom().GetSamplesPerPixel(), 800.0f) << "a short read leaves the view";
  frame->DestroyWindow();
  Pump();
}

TEST_F(LoopFrameTest, FloatingAndDockingCarryTheViewDataIntoAFrameOfTheOtherKind) {
  CLoopConstrViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  std::vector<BYTE> bytes = Saved(frame);
  PutZoom(bytes, 1600.0f);
  ASSERT_TRUE(Restore(frame, CLSID_LoopConstrView, bytes, 92));
  const HWND old = frame->GetSafeHwnd();
  frame->OnFloatRequest(RECT{40, 40, 900, 500});
  Pump();
  EXPECT_FALSE(::IsWindow(old)) << "the MDI frame is closed";
  auto* floating = FrameOfView<CLoopConstrViewFloatingFrame>();
  ASSERT_NE(floating, nullptr);
  ASSERT_NE(floating->GetLoopView(), nullptr);
  EXPECT_EQ(floating->GetLoopView()->Zoom().GetSamplesPerPixel(), 1600.0f);
  EXPECT_NE(floating->GetToolBar1().GetDlgItem(kv::loopconstr::kFieldBeats), nullptr) << "the new frame has its bars";
  floating->OnDockRequest();
  Pump();
  auto* docked = FrameOfView<CLoopConstrViewMDIFrame>();
  ASSERT_NE(docked, nullptr);
  ASSERT_NE(docked->GetLoopView(), nullptr);
  EXPECT_EQ(docked->GetLoopView()->Zoom().GetSamplesPerPixel(), 1600.0f);
  docked->DestroyWindow();
  Pump();
}

}  // namespace
