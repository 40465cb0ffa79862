#include "platform/ui/app.h"

#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/docview.h"

#include "platform/ui/internal/window_internal.h"
#include "platform/ui/wnd.h"
#include "platform/win/thread.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_app = nullptr;
thread_local CWinThread* t_thread = nullptr;
}  // namespace

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return t_thread ? t_thread : g_app; }
CWnd* AfxGetMainWnd() {
  CWinThread* t = AfxGetThread();
  return t ? t->GetMainWnd() : nullptr;
}

CWinThread::CWinThread() {
  m_nThreadID = GetCurrentThreadId();
  if (!t_thread) t_thread = this;
}

CWinThread::~CWinThread() {
  if (t_thread == this) t_thread = nullptr;
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::DispatchThreadMessageEx(MSG* msg) {
  using kv::ui::EntryKind;
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      bool match = (e->kind == EntryKind::ThreadMessage && e->nMessage == msg->message) ||
                   (e->kind == EntryKind::RegisteredThread && e->pRegMsg && *e->pRegMsg == msg->message && msg->message != 0);
      if (!match) continue;
      kv::ui::MsgCall call{msg->message, msg->wParam, msg->lParam, 0, 0, 0, nullptr};
      if (e->pfn(this, call)) return TRUE;
    }
  }
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd) return DispatchThreadMessageEx(msg);
  CWnd* main = GetMainWnd();
  if (CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg)) return TRUE;
  // Modeless windows outside the main window still get the main window's translation.
  if (main && main->m_hWnd) {
    HWND top = ::GetAncestor(msg->hwnd, GA_ROOT);
    if (top && top != main->m_hWnd) return main->PreTranslateMessage(msg);
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  BOOL r = ::GetMessageA(&m_msgCur, nullptr, 0, 0);
  if (r == 0 || r == -1) return FALSE;
  kv::ui::NoteRetrievedMessage(m_msgCur);
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Messages that come often and change nothing on screen do not start idle work again.
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    bool same = lastMouseMsg_ == msg->message && lastMousePos_.x == msg->pt.x && lastMousePos_.y == msg->pt.y;
    lastMouseMsg_ = msg->message;
    lastMousePos_ = msg->pt;
    return same ? FALSE : TRUE;
  }
  return msg->message != WM_PAINT && msg->message != 0x0118;  // 0x0118: the caret's blink timer
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    CWnd* main = GetMainWnd();
    if (main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) {
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
      // Floating bars sit in windows of their own, outside the main window's children.
      if (auto* frame = dynamic_cast<CFrameWnd*>(main)) {
        const std::vector<CControlBar*> bars = frame->GetControlBars();
        for (CControlBar* bar : bars) {
          if (bar == nullptr || bar->m_hWnd == nullptr || !bar->IsFloating()) continue;
          bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
          bar->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
      }
    }
  } else if (count == 1) {
    kv::ui::DeleteTempMaps();
  }
  return count < 1;
}

BOOL CWinThread::ProcessMessageFilter(int, LPMSG) { return FALSE; }

int CWinThread::Run() {
  kv::ui::EnsureUiThread();
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

CWinApp::CWinApp(LPCSTR appName) {
  if (appName) {
    appName_ = appName;
    m_pszAppName = appName_;
  }
  g_app = this;
}

void CWinApp::SetRegistryKey(LPCSTR key) {
  registryKey_ = key ? key : "";
  m_pszRegistryKey = registryKey_;
  if (!m_pszProfileName) m_pszProfileName = m_pszAppName;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

int CWinApp::Run() { return CWinThread::Run(); }

BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = instance;
  app->m_lpCmdLine = cmdLine;
  app->m_nCmdShow = cmdShow;
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}
