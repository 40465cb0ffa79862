#include "platform/ui/copyprogress.h"

#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"
#include "platform/win/msgqueue.h"

namespace kv::ui {

namespace {

void RegisterTemplate() {
  static const bool registered = [] {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    t.cx = 260;
    t.cy = 62;
    t.items = {MakeDialogItem(CopyProgress::kTextId, "STATIC", "", SS_LEFT | SS_NOPREFIX, 7, 7, 246, 18),
               MakeDialogItem(CopyProgress::kBarId, PROGRESS_CLASS, "", PBS_SMOOTH, 7, 27, 246, 10),
               MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 105, 42, 50, 14)};
    RegisterDialogTemplate(nullptr, CopyProgress::kTemplateId, t);
    return true;
  }();
  (void)registered;
}

}  // namespace

CopyProgress::CopyProgress(HWND owner, const std::string& title, const std::string& text) {
  RegisterTemplate();
  m_window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kTemplateId), owner, &Proc, reinterpret_cast<LPARAM>(this));
  if (m_window == nullptr) return;
  SetWindowTextA(m_window, title.c_str());
  SetDlgItemTextA(m_window, kTextId, text.c_str());
  SendDlgItemMessageA(m_window, kBarId, PBM_SETRANGE32, 0, 1000);
  ShowWindow(m_window, SW_SHOW);
  UpdateWindow(m_window);
}

CopyProgress::~CopyProgress() {
  if (m_window != nullptr) DestroyWindow(m_window);
}

bool CopyProgress::Step(std::uint64_t done, std::uint64_t total) {
  if (m_window != nullptr) {
    const auto permille = total == 0 ? 1000 : static_cast<WPARAM>(done >= total ? 1000 : done * 1000 / total);
    SendDlgItemMessageA(m_window, kBarId, PBM_SETPOS, permille, 0);
    // The window's own messages, and the rest of the thread's, while the copy runs.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (IsDialogMessageA(m_window, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return !m_cancelled;
}

INT_PTR CopyProgress::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    return TRUE;
  }
  auto* self = reinterpret_cast<CopyProgress*>(GetWindowLongPtrA(window, DWLP_USER));
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && self != nullptr) {
    self->m_cancelled = true;
    EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
    return TRUE;
  }
  return FALSE;
}

}  // namespace kv::ui
