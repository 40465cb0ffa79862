// The global options from the main frame: the SMPTE box turns the time ruler of every open
// project's track view, and clearing it turns the rulers back.
#include <gtest/gtest.h>

#include <string>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/ruler/xtimeruler.h"
#include "app/zarvost/tests/project_fixture.h"
#include "views/trackview/trackviewfactory.h"
#include "ui_test_util.h"

namespace {

class GlobalOptionsFrameTest : public ZarvostProjectTest {};

TEST_F(GlobalOptionsFrameTest, TheSmpteBoxTurnsEveryTrackViewsRuler) {
  kvtest::RecordingService service;
  ASSERT_NE(OpenFrame(), nullptr);
  std::vector<CXTimeRulerView*> rulers;
  for (const char* name : {"one.mid", "two.mid"}) {
    CKorvantaDocTemplate::SuspendSingleDocMode(TRUE);
    const std::string path = WriteTrackFile(root_ / name, 2);
    auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
    ASSERT_NE(doc, nullptr);
    kv::ui::testing::PumpMessages();
    auto* view = dynamic_cast<CTrackViewFrame*>(GetTrackViewFactory().LookupView(doc));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetTimeRuler(), nullptr);
    rulers.push_back(view->GetTimeRuler());
  }
  CKorvantaDocTemplate::SuspendSingleDocMode(FALSE);
  auto toggle = [&] {
    kvtest::ModalScript script({[](HWND sheet) {
      auto* propertySheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
      ::SendDlgItemMessageA(propertySheet->GetActivePage()->GetSafeHwnd(), 1615, BM_CLICK, 0, 0);
      ::SendMessageA(sheet, WM_COMMAND, IDOK, 0);
    }});
    frame->RunOptionsCommand(CMainFrame::kCmdGlobalOptions);
    kv::ui::testing::PumpMessages();
  };
  toggle();
  for (CXTimeRulerView* ruler : rulers) EXPECT_EQ(ruler->m_nDisplayFormat, 2);
  EXPECT_FALSE(kv::app::Settings().displayTimeMBT);
  toggle();
  for (CXTimeRulerView* ruler : rulers) EXPECT_EQ(ruler->m_nDisplayFormat, 0);
  EXPECT_TRUE(kv::app::Settings().displayTimeMBT);
  for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) doc->SetModifiedFlag(FALSE);
  CloseFrame();
}

}  // namespace
