#include "bars_frame.h"

#include "app/framework/activeseq.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "base/threadmsg.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"

namespace kvtest {

BOOL BarsTestFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  commands.push_back(LOWORD(wParam));
  return CMDIFrameWnd::OnCommand(wParam, lParam);
}

void BarsTest::SetUp() {
  UiTest::SetUp();
  kv::app::InstallUiServices();
  kv::app::ResetSettings();
  SetUserInterfaceThread(TRUE);
  CreateAppFonts(8, 0, 600);
  g_bPlaying = FALSE;
  g_bRecording = FALSE;
  frame = new BarsTestFrame;
  ASSERT_TRUE(frame->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 900, 500)));
  app.m_pMainWnd = frame;
  doc = std::make_unique<CKorvantaDoc>();
  seq = doc->GetSeq();
  ASSERT_NE(seq, nullptr);
  SetActiveSeq(seq);
}

void BarsTest::TearDown() {
  g_bPlaying = FALSE;
  g_bRecording = FALSE;
  SetActiveSeq(nullptr);
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->DestroyWindow();
  Pump();
  app.m_pMainWnd = nullptr;
  doc.reset();
  kv::app::ResetSettings();
  UiTest::TearDown();
}

std::string BarsTest::TextOf(CWnd* wnd) {
  if (wnd == nullptr) return "<none>";
  CString text;
  wnd->GetWindowText(text);
  return text.GetString();
}

}  // namespace kvtest
