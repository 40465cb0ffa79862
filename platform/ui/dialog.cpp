// The dialog manager: dialog windows from templates, the dialog class's default procedure,
// keyboard navigation and modal loops.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/capture.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/window_internal.h"

namespace kv::ui {
bool ThreadHasTimers();  // window.cpp
}

namespace {

struct DialogState {
  bool ended = false;
  INT_PTR result = 0;
  int defId = 0;
  HFONT font = nullptr;
  bool ownsFont = false;
  SIZE base{6, 13};
  HWND savedFocus = nullptr;
  bool inModalLoop = false;
};

kv::ui::ControlStates<DialogState>& Dialogs() {
  static auto* s = new kv::ui::ControlStates<DialogState>;
  return *s;
}

kv::ui::testing::ModalDriver& Driver() {
  static kv::ui::testing::ModalDriver d;
  return d;
}

std::atomic<bool> g_modalLoopsEnd{false};

SIZE BaseUnitsOf(HFONT font) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE s{0, 0};
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32A(dc, kAlphabet, 52, &s);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  SIZE base{(s.cx / 26 + 1) / 2, tm.tmHeight};
  if (base.cx <= 0) base.cx = 6;
  if (base.cy <= 0) base.cy = 13;
  return base;
}

HFONT SystemDialogFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

UINT DlgCode(HWND h, const MSG* msg) {
  return static_cast<UINT>(SendMessageA(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

bool IsCandidate(HWND h) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The dialog's controls in tab order: children in Z order, descending into control parents
// (property pages, child dialogs).
void CollectControls(HWND parent, std::vector<HWND>& out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    DWORD ex = static_cast<DWORD>(GetWindowLongA(c, GWL_EXSTYLE));
    DWORD style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
    if ((ex & WS_EX_CONTROLPARENT) && (style & WS_VISIBLE)) CollectControls(c, out);
    else out.push_back(c);
  }
}

void SetDialogFocus(HWND dialog, HWND control) {
  if (!control) return;
  if (DlgCode(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
  SetFocus(control);
  if (DialogState* d = Dialogs().Get(dialog)) d->savedFocus = control;
}

void RestoreFocus(HWND dialog) {
  DialogState* d = Dialogs().Get(dialog);
  HWND f = d ? d->savedFocus : nullptr;
  if (!f || !IsWindow(f) || !IsChild(dialog, f) || !IsCandidate(f)) f = GetNextDlgTabItem(dialog, nullptr, FALSE);
  if (f && GetFocus() != f) SetDialogFocus(dialog, f);
}

HWND FindDefaultButton(HWND dialog) {
  std::vector<HWND> all;
  CollectControls(dialog, all);
  for (HWND c : all)
    if (DlgCode(c, nullptr) & DLGC_DEFPUSHBUTTON) return c;
  return nullptr;
}

// The control whose text holds "&c" (case-insensitive), after `from` in tab order.
HWND FindMnemonic(HWND dialog, UINT ch) {
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  std::vector<HWND> all;
  CollectControls(dialog, all);
  for (HWND c : all) {
    if (!IsCandidate(c)) continue;
    char text[256];
    GetWindowTextA(c, text, sizeof text);
    for (const char* p = text; *p; ++p) {
      if (*p != '&') continue;
      if (p[1] == '&') {
        ++p;
        continue;
      }
      UINT m = static_cast<unsigned char>(p[1]);
      if (m >= 'A' && m <= 'Z') m += 'a' - 'A';
      if (m == ch) return c;
      break;
    }
  }
  return nullptr;
}

void ActivateMnemonic(HWND dialog, HWND c) {
  UINT code = DlgCode(c, nullptr);
  if (code & DLGC_STATIC) {
    // A label moves the focus to the control after it.
    HWND next = GetWindow(c, GW_HWNDNEXT);
    while (next && !(IsCandidate(next) && (GetWindowLongA(next, GWL_STYLE) & WS_TABSTOP))) next = GetWindow(next, GW_HWNDNEXT);
    if (next) SetDialogFocus(dialog, next);
    return;
  }
  SetDialogFocus(dialog, c);
  if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) SendMessageA(c, BM_CLICK, 0, 0);
}

}  // namespace

// ---- the dialog class --------------------------------------------------------------------------

LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
  if (proc && message != WM_NCCREATE) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(hwnd, message, wParam, lParam);
    if (r) {
      switch (message) {
        case WM_INITDIALOG: case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM:
        case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
          return r;
        default:
          return IsWindow(hwnd) ? GetWindowLongPtrA(hwnd, DWLP_MSGRESULT) : 0;
      }
    }
    if (!IsWindow(hwnd)) return 0;
  }
  switch (message) {
    case WM_INITDIALOG: return proc ? FALSE : TRUE;  // a procedure that declined set the focus itself
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageA(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, brush);
      return 1;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (DialogState* d = Dialogs().Get(hwnd); d && f && IsChild(hwnd, f)) d->savedFocus = f;
      } else {
        RestoreFocus(hwnd);
      }
      return 0;
    case WM_SETFOCUS: RestoreFocus(hwnd); return 0;
    case WM_SHOWWINDOW:
      if (wParam) {
        HWND f = GetFocus();
        if (!f || !IsChild(hwnd, f)) RestoreFocus(hwnd);
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_NEXTDLGCTL: {
      HWND target;
      if (LOWORD(lParam)) target = reinterpret_cast<HWND>(wParam);
      else target = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
      SetDialogFocus(hwnd, target);
      return 0;
    }
    case DM_GETDEFID: {
      DialogState* d = Dialogs().Get(hwnd);
      int id = d ? d->defId : 0;
      if (!id) {
        if (HWND b = FindDefaultButton(hwnd)) id = GetDlgCtrlID(b);
      }
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      DialogState* d = Dialogs().Get(hwnd);
      if (!d) return FALSE;
      HWND old = FindDefaultButton(hwnd);
      d->defId = static_cast<int>(wParam);
      HWND now = GetDlgItem(hwnd, static_cast<int>(wParam));
      if (old && old != now) SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (now && (DlgCode(now, nullptr) & DLGC_UNDEFPUSHBUTTON)) SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_GETFONT: {
      DialogState* d = Dialogs().Get(hwnd);
      return reinterpret_cast<LRESULT>(d ? d->font : nullptr);
    }
    case WM_SETFONT: {
      if (DialogState* d = Dialogs().Get(hwnd)) {
        if (d->ownsFont && d->font != reinterpret_cast<HFONT>(wParam)) DeleteObject(d->font);
        d->font = reinterpret_cast<HFONT>(wParam);
        d->ownsFont = false;
      }
      return 0;
    }
    case WM_NCDESTROY: {
      if (DialogState* d = Dialogs().Get(hwnd); d && d->ownsFont) DeleteObject(d->font);
      Dialogs().Drop(hwnd);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

namespace kv::ui {

namespace {
LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(h, m, w, l); }
}  // namespace

void RegisterDialogClass() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DialogClassProc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_DIALOG;
  RegisterClassA(&wc);
}

void CentreOver(HWND window, HWND around) {
  RECT me, area, work;
  GetWindowRect(window, &me);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  if (!around || !IsWindowVisible(around) || IsIconic(around) || !GetWindowRect(around, &area)) area = work;
  const int w = me.right - me.left, h = me.bottom - me.top;
  int x = area.left + ((area.right - area.left) - w) / 2;
  int y = area.top + ((area.bottom - area.top) - h) / 2;
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kv::ui

// ---- creation ---------------------------------------------------------------------------------------

HWND CreateDialogIndirectParamA(HINSTANCE instance, const kv::ui::DialogTemplate* tpl, HWND owner, DLGPROC proc, LPARAM param) {
  if (!tpl) return nullptr;
  kv::ui::EnsureSystemClasses();
  HFONT font = SystemDialogFont();
  bool ownsFont = false;
  if (tpl->style & DS_SETFONT) {
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int height = -MulDiv(tpl->pointSize ? tpl->pointSize : 8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    DeleteDC(dc);
    if (HFONT f = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, tpl->fontFace.c_str())) {
      font = f;
      ownsFont = true;
    }
  }
  SIZE base = BaseUnitsOf(font);
  auto px = [&](int v, bool horz) { return MulDiv(v, horz ? base.cx : base.cy, horz ? 4 : 8); };

  DWORD style = tpl->style & ~WS_VISIBLE;
  DWORD ex = tpl->exStyle;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTROL) ex |= WS_EX_CONTROLPARENT;
  bool child = (style & WS_CHILD) != 0;
  int x = px(tpl->x, true), y = px(tpl->y, false), w = px(tpl->cx, true), h = px(tpl->cy, false);
  if (!child && owner && !(style & DS_ABSALIGN)) {
    POINT o{x, y};
    ClientToScreen(owner, &o);
    x = o.x, y = o.y;
  }
  LPCSTR cls = tpl->className.empty() ? WC_DIALOG : tpl->className.c_str();
  HWND dlg = CreateWindowExA(ex, cls, tpl->caption.c_str(), style, x, y, w, h, owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
  if (!dlg) {
    if (ownsFont) DeleteObject(font);
    return nullptr;
  }
  DialogState* st = Dialogs().Make(dlg);
  st->font = font;
  st->ownsFont = ownsFont;
  st->base = base;
  if (proc) SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The template gives the client size.
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;
  if (fw || fh) SetWindowPos(dlg, nullptr, 0, 0, w + fw, h + fh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  for (const auto& item : tpl->items) {
    DWORD cs = item.style | WS_CHILD;
    HWND c = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), cs, px(item.x, true), px(item.y, false),
                             px(item.cx, true), px(item.cy, false), dlg,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<int>(item.id))), instance, nullptr);
    if (!IsWindow(dlg)) return nullptr;
    if (!c) {
      if (!(tpl->style & DS_NOFAILCREATE)) {
        DestroyWindow(dlg);
        return nullptr;
      }
      continue;
    }
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // A top-level dialog whose template gives no place stands over its owner.
  const bool centred = !child && !(style & DS_CONTROL) && ((tpl->style & DS_CENTER) || (tpl->x == 0 && tpl->y == 0));
  RECT placed{};
  HWND around = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  if (centred) {
    kv::ui::CentreOver(dlg, around);
    GetWindowRect(dlg, &placed);
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (Dialogs().Get(dlg)) Dialogs().Get(dlg)->savedFocus = first;
  LRESULT r = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  if (r) {
    if (DialogState* d = Dialogs().Get(dlg)) d->savedFocus = GetNextDlgTabItem(dlg, nullptr, FALSE);
  } else if (HWND f = GetFocus(); f && IsChild(dlg, f)) {
    if (DialogState* d = Dialogs().Get(dlg)) d->savedFocus = f;
  }
  if (centred) {
    RECT now;
    GetWindowRect(dlg, &now);
    // Its own initialisation may have placed it; a size it changed is centred anew.
    if (now.left == placed.left && now.top == placed.top) kv::ui::CentreOver(dlg, around);
  }
  if (tpl->style & WS_VISIBLE) {
    ShowWindow(dlg, SW_SHOW);
    if (r) RestoreFocus(dlg);
    UpdateWindow(dlg);
  }
  return dlg;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return CreateDialogIndirectParamA(instance, kv::ui::FindDialogTemplate(instance, name), owner, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* d = Dialogs().Get(dialog);
  if (!d) return FALSE;
  d->ended = true;
  d->result = result;
  // The owner gets the activation back before the dialog goes.
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner && d->inModalLoop) EnableWindow(owner, TRUE);
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

namespace kv::ui {

bool DialogEnded(HWND dialog, INT_PTR* result) {
  DialogState* d = Dialogs().Get(dialog);
  if (!d) return true;
  if (result) *result = d->result;
  return d->ended;
}

void ResetDialogEnded(HWND dialog) {
  if (DialogState* d = Dialogs().Get(dialog)) d->ended = false, d->result = 0;
}

void SetInModalLoop(HWND dialog, bool on) {
  if (DialogState* d = Dialogs().Get(dialog)) d->inModalLoop = on;
}

void RunModalLoop(HWND modal, HWND owner, UINT idleCode, const std::function<bool()>& ended,
                  const std::function<BOOL(MSG&)>& pretranslate, const std::function<void()>& cancel) {
  EnsureUiThread();
  MSG msg;
  while (!ended()) {
    if (ModalLoopsEnd()) {
      cancel();
      break;
    }
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        cancel();
        break;
      }
      NoteRetrievedMessage(msg);
      if (!pretranslate || !pretranslate(msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    PresentAll();
    if (owner && IsWindow(owner)) SendMessageA(owner, WM_ENTERIDLE, idleCode, reinterpret_cast<LPARAM>(modal));
    if (ended()) break;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) continue;
    testing::ModalDriver driver = Driver();
    if (driver) {
      if (!driver(modal)) cancel();
      continue;
    }
    if (std::strcmp(BackendName(), "headless") == 0 && !ThreadHasTimers()) {
      // No display and nothing that could ever end the wait.
      cancel();
      continue;
    }
    WaitMessage();
  }
}

void EndModalLoops(DWORD uiThread) {
  g_modalLoopsEnd.store(true);
  // A loop waiting for input looks again.
  PostThreadMessageA(uiThread, WM_NULL, 0, 0);
}

bool ModalLoopsEnd() { return g_modalLoopsEnd.load(); }

}  // namespace kv::ui

namespace kv::ui::testing {
void SetModalDriver(ModalDriver driver) { Driver() = std::move(driver); }
void ResetModalLoopsEnd() { g_modalLoopsEnd.store(false); }
}  // namespace kv::ui::testing

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const kv::ui::DialogTemplate* tpl, HWND owner, DLGPROC proc, LPARAM param) {
  if (!tpl) return -1;
  kv::ui::DialogTemplate t = *tpl;
  t.style &= ~WS_VISIBLE;
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  bool disabled = false;
  if (top && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    disabled = true;
  }
  HWND dlg = CreateDialogIndirectParamA(instance, &t, top, proc, param);
  if (!dlg) {
    if (disabled) EnableWindow(top, TRUE);
    return -1;
  }
  kv::ui::SetInModalLoop(dlg, true);
  INT_PTR result = 0;
  if (!kv::ui::DialogEnded(dlg, &result)) {
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    kv::ui::RunModalLoop(
        dlg, top, MSGF_DIALOGBOX, [dlg] { return !IsWindow(dlg) || kv::ui::DialogEnded(dlg, nullptr); },
        [dlg](MSG& m) { return IsDialogMessageA(dlg, &m); }, [dlg] { EndDialog(dlg, IDCANCEL); });
  }
  kv::ui::DialogEnded(dlg, &result);
  if (disabled) EnableWindow(top, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (top && IsWindow(top) && IsWindowVisible(top)) SetActiveWindow(top);
  return result;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  return DialogBoxIndirectParamA(instance, kv::ui::FindDialogTemplate(instance, name), owner, proc, param);
}

// ---- navigation -------------------------------------------------------------------------------------

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all;
  CollectControls(dialog, all);
  if (all.empty()) return nullptr;
  int n = static_cast<int>(all.size());
  int start = -1;
  for (int i = 0; i < n; ++i)
    if (all[i] == control) start = i;
  int step = previous ? -1 : 1;
  if (start < 0) start = previous ? 0 : n - 1;
  for (int k = 1; k <= n; ++k) {
    HWND c = all[static_cast<size_t>(((start + step * k) % n + n) % n)];
    if (IsCandidate(c) && (GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP)) return c;
  }
  return nullptr;
}

HWND GetNextDlgGroupItem(HWND, HWND control, BOOL previous) {
  if (!control) return nullptr;
  HWND parent = GetParent(control);
  std::vector<HWND> sibs;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) sibs.push_back(c);
  int n = static_cast<int>(sibs.size());
  int at = static_cast<int>(std::find(sibs.begin(), sibs.end(), control) - sibs.begin());
  if (at >= n) return nullptr;
  // The group: from the nearest WS_GROUP at or before the control to just before the next one.
  int first = at;
  while (first > 0 && !(GetWindowLongA(sibs[static_cast<size_t>(first)], GWL_STYLE) & WS_GROUP)) --first;
  int last = at + 1;
  while (last < n && !(GetWindowLongA(sibs[static_cast<size_t>(last)], GWL_STYLE) & WS_GROUP)) ++last;
  int size = last - first;
  for (int k = 1; k < size; ++k) {
    int i = first + (((at - first) + (previous ? -k : k)) % size + size) % size;
    if (IsCandidate(sibs[static_cast<size_t>(i)])) return sibs[static_cast<size_t>(i)];
  }
  return control;
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  // A dialog that is a control of another (a property page) navigates as part of that one.
  while ((GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) && (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) && GetParent(dialog))
    dialog = GetParent(dialog);
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND target = msg->hwnd;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = DlgCode(target, msg);
      if (code & DLGC_WANTALLKEYS) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          SetDialogFocus(dialog, GetNextDlgTabItem(dialog, target, shift ? TRUE : FALSE));
          return TRUE;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dialog, target, back ? TRUE : FALSE);
          if (next && next != target) {
            SetDialogFocus(dialog, next);
            if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessageA(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          int id;
          UINT fc = DlgCode(target, nullptr);
          if (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            id = GetDlgCtrlID(target);
          } else {
            LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
            id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          }
          HWND button = GetDlgItem(dialog, id);
          if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        default: break;
      }
      break;
    }
    case WM_CHAR: {
      UINT code = DlgCode(target, msg);
      if (code & DLGC_WANTALLKEYS) break;
      UINT ch = static_cast<UINT>(msg->wParam);
      if (ch == '\t' && !(code & DLGC_WANTTAB)) return TRUE;
      if (ch == '\r' || ch == 0x1B) return TRUE;
      if (code & DLGC_WANTCHARS) break;
      if (ch > ' ') {
        if (HWND c = FindMnemonic(dialog, ch)) ActivateMnemonic(dialog, c);
        return TRUE;
      }
      break;
    }
    case WM_SYSCHAR: {
      if (HWND c = FindMnemonic(dialog, static_cast<UINT>(msg->wParam))) {
        ActivateMnemonic(dialog, c);
        return TRUE;
      }
      break;
    }
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!rect) return FALSE;
  DialogState* d = Dialogs().Get(dialog);
  SIZE b = d ? d->base : BaseUnitsOf(SystemDialogFont());
  rect->left = MulDiv(rect->left, b.cx, 4);
  rect->right = MulDiv(rect->right, b.cx, 4);
  rect->top = MulDiv(rect->top, b.cy, 8);
  rect->bottom = MulDiv(rect->bottom, b.cy, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  static SIZE b = BaseUnitsOf(SystemDialogFont());
  return MAKELONG(b.cx, b.cy);
}

// ---- items ------------------------------------------------------------------------------------------

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, text, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char buf[32];
  if (isSigned) std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else std::snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(dialog, id, buf);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char buf[64];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (isSigned && *p == '-') neg = true, ++p;
  if (*p < '0' || *p > '9') return 0;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0xFFFFFFFFull) return 0;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (isSigned && (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool any = false;
  for (int id = first; id <= last; ++id) {
    if (HWND c = GetDlgItem(dialog, id)) {
      SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
      any = true;
    }
  }
  return any ? TRUE : FALSE;
}
