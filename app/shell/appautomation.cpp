#include "app/shell/appautomation.h"

#include <utility>

#include "app/shell/transportflags.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

CKorvantaAppAutomation::CKorvantaAppAutomation(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.isPlaying) hooks_.isPlaying = [] { return g_bPlaying != FALSE; };
  if (!hooks_.play) hooks_.play = [] {};
  if (!hooks_.stop) hooks_.stop = [] {};
  if (!hooks_.mainWindow) hooks_.mainWindow = []() -> HWND {
      CWnd* main = AfxGetMainWnd();
      return main ? main->GetSafeHwnd() : nullptr;
    };
  if (!hooks_.activeProjectDocument) hooks_.activeProjectDocument = []() -> CDocument* {
      auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
      return frame ? frame->GetActiveDocument() : nullptr;
    };
}

BOOL CKorvantaAppAutomation::GetPlay() const { return hooks_.isPlaying() ? TRUE : FALSE; }

void CKorvantaAppAutomation::SetPlay(BOOL play) {
  const bool playing = hooks_.isPlaying();
  if (play && !playing) hooks_.play();
  else if (!play && playing) hooks_.stop();
}

void CKorvantaAppAutomation::Minimize() {
  if (HWND main = hooks_.mainWindow()) ShowWindow(main, SW_MINIMIZE);
}

void CKorvantaAppAutomation::Maximize() {
  if (HWND main = hooks_.mainWindow()) ShowWindow(main, SW_MAXIMIZE);
}

CDocument* CKorvantaAppAutomation::GetActiveDocument() const { return hooks_.activeProjectDocument(); }
