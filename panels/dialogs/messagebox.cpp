#include "panels/dialogs/messagebox.h"

#include <cstdio>
#include <strings.h>
#include <string>
#include <vector>

#include "base/strres.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/shellapi.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

constexpr int kIconId = 2704;
constexpr int kButtonPitch = 108;

struct Metrics {
  int aveWidth = 0;
  int height = 0;
};

Metrics& PanelMetrics() {
  static Metrics metrics;
  return metrics;
}

// One box at a time (boxes are not nested): the icon its control paints.
HICON& BoxIcon() {
  static HICON icon = nullptr;
  return icon;
}

struct ButtonSpec {
  UINT text;
  int id;
};

std::vector<ButtonSpec> ButtonSet(UINT style) {
  switch (style & 0xF) {
    case 0: return {{kIdsBoxOk, IDOK}};
    case 1: return {{kIdsBoxOk, IDOK}, {kIdsBoxCancel, IDCANCEL}};
    case 2: return {{kIdsBoxAbort, IDABORT}, {kIdsBoxRetry, IDRETRY}, {kIdsBoxIgnore, IDIGNORE}};
    case 3: return {{kIdsBoxYes, IDYES}, {kIdsBoxNo, IDNO}, {kIdsBoxCancel, IDCANCEL}};
    case 4: return {{kIdsBoxYes, IDYES}, {kIdsBoxNo, IDNO}};
    case 5: return {{kIdsBoxRetry, IDRETRY}, {kIdsBoxCancel, IDCANCEL}};
    case 14: return {{kIdsBoxYes, IDYES}, {kIdsBoxYesAll, kIdYesAll}, {kIdsBoxNo, IDNO}, {kIdsBoxNoAll, kIdNoAll}};
    default: return {};
  }
}

std::string Str(UINT id) { return PanelString(id); }

LRESULT CALLBACK IconProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    ::DrawIcon(dc, 0, 0, BoxIcon());
    ::EndPaint(hwnd, &ps);
  }
  return 0;
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    if (BoxIcon())
      if (HWND icon = ::GetDlgItem(dialog, kIconId))
        ::SetWindowLongPtrA(icon, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IconProc));
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      char cls[16] = {};
      ::GetClassNameA(child, cls, sizeof cls);
      if (::strcasecmp(cls, "Button") == 0 && (::GetWindowLongA(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) {
        // The box is not shown yet, so the focus also goes there once it is.
        ::SetFocus(child);
        ::PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(child), TRUE);
        break;
      }
    }
    return FALSE;
  }
  if (message == WM_COMMAND) {
    ::EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The text's extent in the system font, grown by the margins of the character metrics.
void MeasureText(const char* text, int* w, int* h) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(SYSTEM_FONT));
  RECT r{0, 0, 432, 0};
  ::DrawTextA(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  int aveWidth = tm.tmAveCharWidth;
  int height = tm.tmHeight + tm.tmExternalLeading;
  if (PanelMetrics().aveWidth > 0 && PanelMetrics().height > 0) {
    aveWidth = PanelMetrics().aveWidth;
    height = PanelMetrics().height;
  }
  *w = (r.right - r.left) + 3 * aveWidth;
  *h = (r.bottom - r.top) + height;
}

}  // namespace

std::string PanelString(UINT id) {
  RegisterPanelStrings();
  return std::string(static_cast<const char*>(LoadStringRing(nullptr, id)));
}

void ShowPanelWarning(HWND owner, UINT id) {
  RegisterPanelStrings();
  ::MessageBoxA(owner, Str(id).c_str(), Str(kIdsPanelError).c_str(), MB_ICONEXCLAMATION | MB_OK);
}

void SetPanelTextMetrics(int aveCharWidth, int charHeight) {
  PanelMetrics().aveWidth = aveCharWidth;
  PanelMetrics().height = charHeight;
}

std::int32_t CustomMessageBox(HWND owner, const char* text, const char* caption, UINT style, UINT extra, DWORD) {
  if (style == (MB_SYSTEMMODAL | MB_ICONHAND) && extra == 0) return ::MessageBoxA(owner, text, caption, style);
  RegisterPanelStrings();
  if (text == nullptr) text = "";
  int w = 0, h = 0;
  MeasureText(text, &w, &h);

  const int areaHeight = h + 36 < 70 ? 70 : h + 36;
  int width = w + 36;
  int left = 18;

  kv::ui::DialogTemplate tpl;
  tpl.style = 0x80C808C0 | ((style & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
  tpl.caption = caption ? caption : Str(kIdsBoxCaption);
  tpl.fontFace = Str(kIdsBoxFont);
  tpl.pointSize = 8;

  // Items in pixels first; converted to dialog units once the box's width is known.
  std::vector<kv::ui::DialogItemTemplate> items;
  LPCSTR iconName = nullptr;
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: iconName = IDI_HAND; break;
    case MB_ICONEXCLAMATION: iconName = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: iconName = IDI_ASTERISK; break;
    default: break;
  }
  BoxIcon() = iconName ? ::LoadIconA(nullptr, iconName) : nullptr;
  if (BoxIcon()) {
    const int cx = ::GetSystemMetrics(SM_CXICON);
    const int cy = ::GetSystemMetrics(SM_CYICON);
    items.push_back(kv::ui::MakeDialogItem(kIconId, "Static", "", SS_ICON, 18, (areaHeight - cy) / 2, cx, cy));
    left = 18 + cx + 18;
    width += left;
  }
  items.push_back(kv::ui::MakeDialogItem(static_cast<UINT>(IDC_STATIC), "Static", text, SS_LEFT, left, (areaHeight - h) / 2, w, h));

  std::vector<ButtonSpec> buttons = ButtonSet(style);
  if (extra & kBoxHelpButton) buttons.push_back({kIdsBoxHelp, kIdHelp});
  const int n = static_cast<int>(buttons.size());
  const int row = n * kButtonPitch - 8;
  if (row > width - left) width = left + row + 16;
  int defaultButton = 1;
  if (style & MB_DEFBUTTON2) defaultButton = 2;
  if (style & MB_DEFBUTTON3) defaultButton = 3;
  if (extra & kBoxDefaultFourth) defaultButton = 4;
  int x = (width - row) / 2;
  for (int i = 0; i < n; ++i, x += kButtonPitch) {
    const DWORD bs = WS_TABSTOP | (i + 1 == defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    items.push_back(kv::ui::MakeDialogItem(static_cast<UINT>(buttons[i].id), "Button", Str(buttons[i].text).c_str(), bs, x, areaHeight, 100, 28));
  }
  const int height = areaHeight + 38;

  const LONG units = ::GetDialogBaseUnits();
  const int baseX = LOWORD(units) ? LOWORD(units) : 1;
  const int baseY = HIWORD(units) ? HIWORD(units) : 1;
  for (auto& item : items) {
    item.x = item.x * 4 / baseX;
    item.cx = item.cx * 4 / baseX;
    item.y = item.y * 8 / baseY;
    item.cy = item.cy * 8 / baseY;
  }
  tpl.cx = width * 4 / baseX;
  tpl.cy = height * 8 / baseY;
  tpl.items = std::move(items);

  const INT_PTR result = ::DialogBoxIndirectParamA(nullptr, &tpl, owner, &BoxProc, 0);
  BoxIcon() = nullptr;
  return result < 0 ? 0 : static_cast<std::int32_t>(result);
}

int ShowValueError(HWND, int kind, int minimum, int maximum) {
  RegisterPanelStrings();
  char message[128];
  switch (kind) {
    case 1:
      std::snprintf(message, sizeof message, Str(kIdsRangeSigned).c_str(), minimum, maximum);
      break;
    case 5:
      std::snprintf(message, sizeof message, "%s", Str(kIdsBadPitch).c_str());
      break;
    case 9:
      std::snprintf(message, sizeof message, Str(kIdsRangeUnsigned).c_str(), static_cast<unsigned>(minimum), static_cast<unsigned>(maximum));
      break;
    case 10:
      std::snprintf(message, sizeof message, Str(kIdsRangeUnsigned).c_str(), static_cast<unsigned>(minimum / 100),
                    static_cast<unsigned>(maximum / 100));
      break;
    default:
      std::snprintf(message, sizeof message, "%s", Str(kIdsBadValue).c_str());
      break;
  }
  std::string text = std::string(message) + "\n" + Str(kIdsTryAgain);
  if (text.size() > 127) text.resize(127);
  return AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
}

}  // namespace kv::panels
