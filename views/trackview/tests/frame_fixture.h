// A track view frame of 700 x 500 pixels on the view framework's test document, with the shared
// font metrics the panes are sized by.
#pragma once

#include "app/framework/baseapp.h"
#include "platform/ui/testing.h"
#include "view_fixture.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"

namespace kvtest {

class TrackFrameTest : public ViewTest {
 protected:
  // Before the frame opens, `prepare` may change the document's tracks.
  template <typename Prepare>
  void OpenFrame(int tracks, Prepare prepare) {
    g_nLineHeight = 16;
    g_nAvgCharWidth = 7;
    RegisterClipsPane();
    factories_.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    doc_->AddTracks(tracks);
    prepare();
    CBaseAppView* view = GetTrackViewFactory().CreateView(doc_, nullptr);
    frame = dynamic_cast<CTrackViewFrame*>(view);
    ASSERT_NE(frame, nullptr);
    view->ShowViewFrame(0);
    frame->SetWindowPos(nullptr, 0, 0, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
  }
  void OpenFrame(int tracks) {
    OpenFrame(tracks, [] {});
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    if (frame != nullptr && ::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
    Pump();
    g_nLineHeight = 0;
    g_nAvgCharWidth = 0;
    ViewTest::TearDown();
  }

  CTrackViewFrame* frame = nullptr;
};

}  // namespace kvtest
