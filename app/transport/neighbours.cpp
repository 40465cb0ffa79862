#include "app/transport/neighbours.h"

#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/ui/wndapi.h"

namespace kv::transportcmd {

void PostTransportState(int state, long nowTick) {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (main == nullptr || main->m_hWndMDIClient == nullptr) return;
  for (HWND child = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(child));
    CView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
    if (view != nullptr && view->GetSafeHwnd() != nullptr) {
      view->PostMessage(kMsgTransportState, static_cast<WPARAM>(state), static_cast<LPARAM>(nowTick));
    }
  }
}

namespace {
BOOL (*g_playList)(int) = nullptr;
}  // namespace

int PlayListNotify(int state) { return g_playList != nullptr ? g_playList(state) : 0; }

void SetPlayListHandler(BOOL (*handler)(int)) { g_playList = handler; }

namespace {
void (*g_consoleViews)(CKorvantaDoc*, BOOL) = nullptr;
}  // namespace

void SetConsoleViewTransportHandler(void (*handler)(CKorvantaDoc*, BOOL)) { g_consoleViews = handler; }

void NotifyConsoleViewsStopped(CKorvantaDoc* doc) {
  if (g_consoleViews != nullptr) g_consoleViews(doc, FALSE);
}

void NotifyConsoleViewsStarted(CKorvantaDoc* doc) {
  if (g_consoleViews != nullptr) g_consoleViews(doc, TRUE);
}

namespace {
void (*g_trackViewStarted)(CKorvantaDoc*) = nullptr;
void (*g_trackViewStopped)(CKorvantaDoc*) = nullptr;
}  // namespace

void SetTrackViewTransportHandlers(void (*started)(CKorvantaDoc*), void (*stopped)(CKorvantaDoc*)) {
  g_trackViewStarted = started;
  g_trackViewStopped = stopped;
}

void NotifyTrackViewStopped(CKorvantaDoc* doc) {
  if (g_trackViewStopped != nullptr) g_trackViewStopped(doc);
}

void NotifyTrackViewStarted(CKorvantaDoc* doc) {
  if (g_trackViewStarted != nullptr) g_trackViewStarted(doc);
}

void RefreshPanelWindows() {}

}  // namespace kv::transportcmd
