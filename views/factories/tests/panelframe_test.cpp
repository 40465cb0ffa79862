// The panel view's frame opened through its factory: a new view for every open, the frame sized
// to its panel, the title, and the question before a changed panel's view closes.
#include "app/views/appviews.h"
#include "panels/controls/cluster.h"
#include "panels/host/panelview.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/widget.h"
#include "views/factories/viewfactories.h"
#include "view_fixture.h"

namespace kvtest {
namespace {

class PanelFrameTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetPanelLibraryForTesting();
    ASSERT_TRUE(RegisterViewFactories());
  }
  void TearDown() override {
    ViewTest::TearDown();
    ResetPanelLibraryForTesting();
  }
  CPanelViewMDIFrame* Open() {
    auto* frame = dynamic_cast<CPanelViewMDIFrame*>(OnViewCommand(doc_, 32877));
    EXPECT_NE(frame, nullptr);
    if (frame != nullptr) EXPECT_NE(frame->GetPanelView(), nullptr);
    return frame;
  }
  RecordingService boxes;
};

TEST_F(PanelFrameTest, EveryOpenMakesANewViewWithItsOwnPanel) {
  CPanelViewMDIFrame* first = Open();
  CPanelViewMDIFrame* second = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->GetPanelView()->GetPanel(), second->GetPanelView()->GetPanel());
  CString title;
  first->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc_->GetTitle().GetString()) + " - Panel");
  // The caption shows it from the start.
  CString caption;
  first->GetWindowText(caption);
  EXPECT_EQ(std::string(caption.GetString()), std::string(title.GetString()));
}

TEST_F(PanelFrameTest, ANarrowPanelOpensEighteenCharactersWide) {
  CPanelViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CPanel* panel = frame->GetPanelView()->GetPanel();
  SetWidgetPosition(panel->GetRootCluster(), 0, 0, 10, 40);
  frame->LoadViewDataFromRegistry();
  RECT r{};
  frame->GetWindowRect(&r);
  EXPECT_GE(r.right - r.left, 18 * g_nAvgCharWidth);
  SetWidgetPosition(panel->GetRootCluster(), 0, 0, 600, 40);
  frame->LoadViewDataFromRegistry();
  frame->GetWindowRect(&r);
  EXPECT_GE(r.right - r.left, 600);
}

TEST_F(PanelFrameTest, AChangedPanelAsksBeforeItsViewClosesAndCancelKeepsIt) {
  CPanelViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->QueryClose());  // unchanged: no question
  EXPECT_TRUE(boxes.texts.empty());
  frame->GetPanelView()->GetPanel()->SetModified();
  boxes.answers.push_back(IDCANCEL);
  EXPECT_FALSE(frame->QueryClose());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("<unbenannt>"), std::string::npos) << boxes.texts[0];
  EXPECT_NE(boxes.texts[0].find("wurde verändert!"), std::string::npos);
  const HWND hwnd = frame->m_hWnd;
  boxes.answers.push_back(IDCANCEL);
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(::IsWindow(hwnd));
  boxes.answers.push_back(IDOK);
  frame->SendMessage(WM_CLOSE);
  Pump();
  EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace
}  // namespace kvtest
