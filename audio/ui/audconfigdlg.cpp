#include "audio/ui/audconfigdlg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ui/drawhelpers.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

HWND g_activeDialog = nullptr;
// While a modal engine dialog with the hook runs: the help key goes to the active dialog.
int g_helpHookDepth = 0;

// The help key as the hook sees it; TRUE when the message was swallowed.
BOOL HelpKeyFilter(const MSG& msg) {
  if (g_helpHookDepth == 0 || msg.message != WM_KEYDOWN || msg.wParam != VK_F1) return FALSE;
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 || (GetKeyState(VK_SHIFT) & 0x8000) != 0) return FALSE;
  if (g_activeDialog != nullptr) PostMessageA(g_activeDialog, WM_COMMAND, ID_AUD_HELPKEY, 0);
  return TRUE;
}

// Optional blanks, an optional sign, one or more digits and nothing else; the value within the
// range of LONG.
bool ParseNumber(const char* text, long long* value) {
  const char* p = text;
  while (*p == ' ') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p != 0) return false;
  errno = 0;
  const long long parsed = std::strtoll(start, nullptr, 10);
  if (errno == ERANGE || parsed < -2147483648LL || parsed > 2147483647LL) return false;
  *value = parsed;
  return true;
}

void CenterInWorkArea(HWND hwnd) {
  RECT area{};
  GetWorkArea(&area);
  RECT box{};
  GetWindowRect(hwnd, &box);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CAudConfigDialog::CAudConfigDialog(HINSTANCE instance, int templateId, HWND parent)
    : m_hInstance(instance), m_nTemplate(templateId), m_hParent(parent) {}

CAudConfigDialog::~CAudConfigDialog() {
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
}

HWND CAudConfigDialog::GetActiveDialog() { return g_activeDialog; }

INT_PTR CAudConfigDialog::SharedDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CAudConfigDialog*>(lParam);
    g_activeDialog = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, lParam);
    if (self == nullptr) return TRUE;
    self->m_hWnd = hwnd;
    CenterInWorkArea(hwnd);
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CAudConfigDialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (self == nullptr) return 0;
      if (LOWORD(wParam) == ID_AUD_HELPKEY) self->OnHelpKey();
      else self->OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_ENTERIDLE:
      if (HWND parent = GetParent(hwnd)) PostMessageA(parent, WM_ENTERIDLE, wParam, reinterpret_cast<LPARAM>(hwnd));
      return 0;
    default:
      return self != nullptr ? self->DialogProc(hwnd, message, wParam, lParam) : 0;
  }
}

INT_PTR CAudConfigDialog::DoModal(BOOL helpHook) {
  const HWND previousActive = g_activeDialog;
  HWND top = m_hParent != nullptr ? GetAncestor(m_hParent, GA_ROOT) : nullptr;
  const bool disabled = top != nullptr && IsWindowEnabled(top);
  if (disabled) EnableWindow(top, FALSE);
  m_bEnded = false;
  m_nResult = 0;
  HWND dialog = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(m_nTemplate), top, &CAudConfigDialog::SharedDialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr) {
    if (disabled) EnableWindow(top, TRUE);
    g_activeDialog = previousActive;
    return -1;
  }
  if (helpHook) ++g_helpHookDepth;
  if (!m_bEnded) {
    ShowWindow(dialog, SW_SHOW);
    kv::ui::RunModalLoop(
        dialog, top, MSGF_DIALOGBOX, [this, dialog] { return m_bEnded || !IsWindow(dialog); },
        [dialog](MSG& msg) { return HelpKeyFilter(msg) || IsDialogMessageA(dialog, &msg); },
        [this] { EndDialog(IDCANCEL); });
  }
  if (helpHook) --g_helpHookDepth;
  if (disabled) EnableWindow(top, TRUE);
  if (IsWindow(dialog)) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
    DestroyWindow(dialog);
  }
  m_hWnd = nullptr;
  g_activeDialog = previousActive;
  if (top != nullptr && IsWindow(top) && IsWindowVisible(top)) SetActiveWindow(top);
  return m_nResult;
}

HWND CAudConfigDialog::Create() {
  return CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(m_nTemplate), m_hParent, &CAudConfigDialog::SharedDialogProc,
                            reinterpret_cast<LPARAM>(this));
}

void CAudConfigDialog::EndDialog(INT_PTR result) {
  m_bEnded = true;
  m_nResult = result;
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

HWND CAudConfigDialog::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

void CAudConfigDialog::SetEditText(int id, const char* text) { SetDlgItemTextA(m_hWnd, id, text); }

void CAudConfigDialog::GetEditText(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = 0;
  GetDlgItemTextA(m_hWnd, id, buffer, size);
}

void CAudConfigDialog::SetCheck(int id, BOOL check) { CheckDlgButton(m_hWnd, id, check ? BST_CHECKED : BST_UNCHECKED); }

BOOL CAudConfigDialog::GetCheck(int id) { return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? TRUE : FALSE; }

void CAudConfigDialog::SetRadioGroup(int first, int last, int index) { CheckRadioButton(m_hWnd, first, last, first + index); }

int CAudConfigDialog::GetRadioGroup(int first, int last) {
  for (int id = first; id <= last; ++id) {
    if (IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id - first;
  }
  return -1;
}

void CAudConfigDialog::SetEditInt(int id, int value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d", value);
  SetDlgItemTextA(m_hWnd, id, text);
}

void CAudConfigDialog::SetEditLong(int id, LONG value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%ld", static_cast<long>(value));
  SetDlgItemTextA(m_hWnd, id, text);
}

BOOL CAudConfigDialog::GetEditInt(int id, int* value, int minimum, int maximum) {
  char text[32] = {0};
  GetDlgItemTextA(m_hWnd, id, text, sizeof(text));
  long long number = 0;
  if (!ParseNumber(text, &number) || number < minimum || number >= maximum) return OnBadData(id);
  if (value != nullptr) *value = static_cast<int>(number);
  return TRUE;
}

BOOL CAudConfigDialog::GetEditLong(int id, LONG* value, LONG minimum, LONG maximum) {
  char text[32] = {0};
  GetDlgItemTextA(m_hWnd, id, text, sizeof(text));
  long long number = 0;
  if (!ParseNumber(text, &number)) return OnBadData(id);
  if (value != nullptr) *value = static_cast<LONG>(number);
  if (number < minimum || number >= maximum) return OnBadData(id);
  return TRUE;
}

BOOL CAudConfigDialog::OnBadData(int id) {
  MessageBeep(0);
  if (HWND control = ::GetDlgItem(m_hWnd, id)) {
    SetFocus(control);
    SendMessageA(control, EM_SETSEL, 0, -1);
  }
  return FALSE;
}

void CAudConfigDialog::FillList(int id, char* list, UINT reset, UINT add) {
  SendDlgItemMessageA(m_hWnd, id, reset, 0, 0);
  if (list == nullptr || list[0] == 0) return;
  const char separator = list[0];
  char* item = list + 1;
  while (true) {
    char* end = std::strchr(item, separator);
    if (end != nullptr) *end = 0;
    SendDlgItemMessageA(m_hWnd, id, add, 0, reinterpret_cast<LPARAM>(item));
    if (end == nullptr) break;
    item = end + 1;
  }
}

void CAudConfigDialog::FillComboBox(int id, char* list) { FillList(id, list, CB_RESETCONTENT, CB_ADDSTRING); }

void CAudConfigDialog::FillListBox(int id, char* list) { FillList(id, list, LB_RESETCONTENT, LB_ADDSTRING); }
