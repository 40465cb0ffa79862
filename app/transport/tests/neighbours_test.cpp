// The transport state reaches the view of every MDI child frame as a posted message; the
// neighbours this build does not have answer as absent.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/transport/neighbours.h"
#include "platform/ui/mdi.h"
#include "ui_test_util.h"

namespace {

class StateView : public CView {
  DECLARE_DYNCREATE(StateView)
 public:
  void OnDraw(CDC*) override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kv::transportcmd::kMsgTransportState) heard.push_back({static_cast<int>(wParam), static_cast<long>(lParam)});
    return CView::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<int, long>> heard;
};
IMPLEMENT_DYNCREATE(StateView, CView)

using NeighboursTest = kvtest::UiTest;

TEST_F(NeighboursTest, TransportStateIsPostedToTheViewOfEveryChildFrame) {
  CBaseApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400)));
  app.m_pMainWnd = main;
  std::vector<StateView*> views;
  for (int i = 0; i < 2; ++i) {
    auto* child = new CMDIChildWnd;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(StateView);
    ASSERT_TRUE(child->Create(nullptr, "Noten", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 150), main, &context));
    auto* view = dynamic_cast<StateView*>(child->GetActiveView());
    if (view == nullptr) {
      view = dynamic_cast<StateView*>(child->GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE));
      ASSERT_NE(view, nullptr);
      child->SetActiveView(view);
    }
    views.push_back(view);
  }
  kv::transportcmd::PostTransportState(1, 3840);
  kv::transportcmd::PostTransportState(0, 7680);
  EXPECT_TRUE(views[0]->heard.empty()) << "posted, not sent";
  Pump();
  for (StateView* view : views) EXPECT_EQ(view->heard, (std::vector<std::pair<int, long>>{{1, 3840}, {0, 7680}}));
  EXPECT_EQ(kv::transportcmd::PlayListNotify(0), 0) << "no play list drives the transport";
  main->DestroyWindow();
  Pump();
  app.m_pMainWnd = nullptr;
}

}  // namespace
