#include "app/controls/modalloop.h"

#include "platform/ui/resource.h"
#include "platform/win/msgqueue.h"
#include "platform/win/thread.h"

namespace kv::ctl {

namespace {
std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

bool RepeatSchedule::Due(DWORD now) {
  if (static_cast<LONG>(now - m_due) < 0) return false;
  m_due = now + (m_steps == 0 ? 500 : 50);
  ++m_steps;
  return true;
}

bool PumpWaitingMessages() {
  MSG msg;
  bool quit = false;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      quit = true;
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  if (Hook()) {
    Hook()();
  } else {
    ::Sleep(5);
  }
  return !quit;
}

void SetModalLoopHookForTesting(std::function<void()> hook) { Hook() = std::move(hook); }

LPCSTR RegisterControlClass(LPCSTR className, UINT style, HCURSOR cursor, HBRUSH background) {
  HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSA wc{};
  if (::GetClassInfoA(instance, className, &wc)) return className;
  wc = WNDCLASSA{};
  wc.style = style;
  wc.lpfnWndProc = ::DefWindowProcA;
  wc.hInstance = instance;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  // A class that cannot be registered leaves the control's Create to fail.
  return ::RegisterClassA(&wc) != 0 ? className : nullptr;
}

CWnd* OwnerOrParent(CWnd* wnd) {
  CWnd* owner = wnd->GetOwner();
  return owner != nullptr ? owner : wnd->GetParent();
}

void NotifyCommand(CWnd* from, CWnd* to, UINT code, BOOL post) {
  if (from == nullptr || from->m_hWnd == nullptr || to == nullptr || to->m_hWnd == nullptr) return;
  const WPARAM wp = MAKEWPARAM(from->GetDlgCtrlID(), code);
  const LPARAM lp = reinterpret_cast<LPARAM>(from->m_hWnd);
  if (post) {
    to->PostMessage(WM_COMMAND, wp, lp);
  } else {
    to->SendMessage(WM_COMMAND, wp, lp);
  }
}

}  // namespace kv::ctl
