// Push buttons, check boxes, radio buttons, group boxes, owner-drawn buttons and static controls;
// the helpers every control shares; registration of the control classes.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ui/commctrl.h"
#include "platform/ui/shellapi.h"
#include "platform/ui/internal/controls.h"

namespace kv::ui {

void RegisterEditClass();
void RegisterListClasses();
void RegisterScrollBarClass();
void RegisterCommonControlClasses();
void RegisterMenuClass();

LRESULT NotifyParent(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

HBRUSH ControlColours(HWND control, HDC dc, UINT msg) {
  HWND parent = GetParent(control);
  HBRUSH b = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)))
                    : nullptr;
  if (!b) b = reinterpret_cast<HBRUSH>(DefWindowProcA(control, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  return b;
}

HFONT DefaultControlFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

int Utf8Prev(const std::string& s, int pos) {
  if (pos <= 0) return 0;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(s[static_cast<size_t>(pos)]) & 0xC0) == 0x80) --pos;
  return pos;
}

int Utf8Next(const std::string& s, int pos) {
  int n = static_cast<int>(s.size());
  if (pos >= n) return n;
  ++pos;
  while (pos < n && (static_cast<unsigned char>(s[static_cast<size_t>(pos)]) & 0xC0) == 0x80) ++pos;
  return pos;
}

std::string Utf8FromCodePoint(std::uint32_t ch) {
  std::string u;
  if (ch < 0x80) u += static_cast<char>(ch);
  else if (ch < 0x800) u += static_cast<char>(0xC0 | (ch >> 6)), u += static_cast<char>(0x80 | (ch & 0x3F));
  else if (ch < 0x10000)
    u += static_cast<char>(0xE0 | (ch >> 12)), u += static_cast<char>(0x80 | ((ch >> 6) & 0x3F)), u += static_cast<char>(0x80 | (ch & 0x3F));
  else
    u += static_cast<char>(0xF0 | (ch >> 18)), u += static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
        u += static_cast<char>(0x80 | ((ch >> 6) & 0x3F)), u += static_cast<char>(0x80 | (ch & 0x3F));
  return u;
}

namespace {

// ---- buttons ------------------------------------------------------------------------------------

struct Button {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool tracking = false;
  bool focus = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
};

ControlStates<Button>& Buttons() {
  static auto* s = new ControlStates<Button>;
  return *s;
}

DWORD TypeOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK; }

bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }

void PaintButton(HWND h, Button& b, HDC dc) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  DWORD type = style & BS_TYPEMASK;
  RECT r;
  GetClientRect(h, &r);
  bool enabled = IsWindowEnabled(h);
  HGDIOBJ oldFont = SelectObject(dc, b.font ? b.font : DefaultControlFont());
  char text[512];
  GetWindowTextA(h, text, sizeof text);
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (b.pushed ? ODS_SELECTED : 0) | (b.focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = r;
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    SelectObject(dc, oldFont);
    return;
  }
  bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON || (style & BS_PUSHLIKE);
  HBRUSH bg = ControlColours(h, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  UINT dt = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  if (push) {
    RECT f = r;
    if (type == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &f, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      InflateRect(&f, -1, -1);
    }
    bool down = b.pushed || ((style & BS_PUSHLIKE) && b.check == BST_CHECKED);
    DrawFrameControl(dc, &f, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    RECT t = f;
    if (down) OffsetRect(&t, 1, 1);
    DWORD align = style & BS_CENTER;
    UINT h2 = align == BS_LEFT ? DT_LEFT : align == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    if (!(style & BS_MULTILINE)) h2 |= DT_VCENTER;
    if (b.image && (style & BS_BITMAP)) {
      BITMAP bm{};
      GetObjectA(b.image, sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ o = SelectObject(mem, b.image);
      BitBlt(dc, t.left + ((t.right - t.left) - bm.bmWidth) / 2, t.top + ((t.bottom - t.top) - bm.bmHeight) / 2, bm.bmWidth,
             bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, o);
      DeleteDC(mem);
    } else {
      DrawTextA(dc, text, -1, &t, h2 | dt);
    }
    if (b.focus) {
      RECT fr = f;
      InflateRect(&fr, -3, -3);
      DrawFocusRect(dc, &fr);
    }
  } else if (type == BS_GROUPBOX) {
    FillRect(dc, &r, bg);
    SIZE ts{0, 0};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &ts);
    RECT frame = r;
    frame.top += ts.cy / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (text[0]) {
      RECT tr{r.left + 8, r.top, r.left + 8 + ts.cx + 4, r.top + ts.cy};
      FillRect(dc, &tr, bg);
      tr.left += 2;
      DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_LEFT | DT_TOP);
    }
  } else {
    FillRect(dc, &r, bg);
    int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    RECT br{leftText ? r.right - box : r.left, r.top + ((r.bottom - r.top) - box) / 2, 0, 0};
    br.right = br.left + box;
    br.bottom = br.top + box;
    UINT state = IsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (b.check) state |= DFCS_CHECKED;
    if (b.pushed) state |= DFCS_PUSHED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &br, DFC_BUTTON, state);
    if (b.check == BST_INDETERMINATE) {
      RECT in{br.left + 3, br.top + 3, br.right - 3, br.bottom - 3};
      FillRect(dc, &in, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    RECT t = r;
    if (leftText) t.right -= box + 4;
    else t.left += box + 4;
    DrawTextA(dc, text, -1, &t, DT_VCENTER | dt | (leftText ? DT_RIGHT : DT_LEFT));
    if (b.focus && text[0]) {
      RECT calc = t;
      DrawTextA(dc, text, -1, &calc, DT_CALCRECT | dt);
      RECT fr{t.left - 1, t.top + ((t.bottom - t.top) - (calc.bottom - calc.top)) / 2 - 1, t.left + (calc.right - calc.left) + 1, 0};
      fr.bottom = fr.top + (calc.bottom - calc.top) + 2;
      DrawFocusRect(dc, &fr);
    }
  }
  SelectObject(dc, oldFont);
}

void SetCheckOf(HWND h, UINT check) {
  Button* b = Buttons().Get(h);
  if (!b || b->check == check) return;
  b->check = check;
  // A checked radio button is the one tab stop of its group.
  DWORD type = TypeOf(h);
  if (IsRadio(type)) {
    LONG style = GetWindowLongA(h, GWL_STYLE);
    SetWindowLongA(h, GWL_STYLE, check ? (style | WS_TABSTOP) : (style & ~static_cast<LONG>(WS_TABSTOP)));
  }
  InvalidateRect(h, nullptr, FALSE);
}

void Clicked(HWND h) {
  DWORD type = TypeOf(h);
  Button* b = Buttons().Get(h);
  if (!b) return;
  if (type == BS_AUTOCHECKBOX) SetCheckOf(h, b->check ? BST_UNCHECKED : BST_CHECKED);
  else if (type == BS_AUTO3STATE) SetCheckOf(h, (b->check + 1) % 3);
  else if (type == BS_AUTORADIOBUTTON) {
    // Checks this one and clears the other automatic radio buttons of its group.
    HWND parent = GetParent(h);
    HWND first = h;
    for (HWND p = h; p; p = GetWindow(p, GW_HWNDPREV)) {
      first = p;
      if (GetWindowLongA(p, GWL_STYLE) & WS_GROUP) break;
    }
    for (HWND s = first; s; s = GetWindow(s, GW_HWNDNEXT)) {
      if (s != first && (GetWindowLongA(s, GWL_STYLE) & WS_GROUP)) break;
      if (s != h && GetParent(s) == parent && TypeOf(s) == BS_AUTORADIOBUTTON && Buttons().Get(s)) SetCheckOf(s, BST_UNCHECKED);
    }
    SetCheckOf(h, BST_CHECKED);
  }
  NotifyParent(h, BN_CLICKED);
}

void SetPushed(HWND h, Button& b, bool on) {
  if (b.pushed == on) return;
  b.pushed = on;
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Button* b = Buttons().ForMessage(h, m);
  if (!b) return DefWindowProcA(h, m, w, l);
  DWORD type = TypeOf(h);
  switch (m) {
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON: case BS_USERBUTTON: case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_SETFONT:
      b->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(b->font);
    case WM_NCHITTEST:
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(h, m, w, l);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintButton(h, *b, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: case WM_ENABLE: {
      LRESULT r = DefWindowProcA(h, m, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_SETFOCUS:
      b->focus = true;
      InvalidateRect(h, nullptr, FALSE);
      if (GetWindowLongA(h, GWL_STYLE) & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      b->focus = false;
      if (b->tracking) {
        b->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      SetPushed(h, *b, false);
      InvalidateRect(h, nullptr, FALSE);
      if (IsWindow(h) && (GetWindowLongA(h, GWL_STYLE) & BS_NOTIFY)) NotifyParent(h, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON || type == BS_OWNERDRAW || (GetWindowLongA(h, GWL_STYLE) & BS_NOTIFY)) {
        NotifyParent(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetCapture(h);
      b->tracking = true;
      SetFocus(h);
      SetPushed(h, *b, true);
      return 0;
    case WM_MOUSEMOVE:
      if (b->tracking) {
        RECT r;
        GetClientRect(h, &r);
        SetPushed(h, *b, PtInRect(&r, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}));
      }
      return 0;
    case WM_LBUTTONUP:
      if (b->tracking) {
        b->tracking = false;
        bool inside = b->pushed;
        SetPushed(h, *b, false);
        ReleaseCapture();
        if (inside) Clicked(h);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (b->tracking && reinterpret_cast<HWND>(l) != h) {
        b->tracking = false;
        SetPushed(h, *b, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (w == VK_SPACE && type != BS_GROUPBOX) {
        SetPushed(h, *b, true);
        return 0;
      }
      if (IsRadio(type) || IsCheck(type)) {
        if (w == VK_ADD || w == VK_OEM_PLUS) {
          if (type != BS_AUTORADIOBUTTON || !b->check) Clicked(h);
          return 0;
        }
      }
      return DefWindowProcA(h, m, w, l);
    case WM_KEYUP:
      if (w == VK_SPACE && b->pushed) {
        SetPushed(h, *b, false);
        Clicked(h);
        return 0;
      }
      return DefWindowProcA(h, m, w, l);
    case WM_CHAR: return 0;
    case BM_GETCHECK: return b->check;
    case BM_SETCHECK:
      if (IsCheck(type) || IsRadio(type) || (GetWindowLongA(h, GWL_STYLE) & BS_PUSHLIKE))
        SetCheckOf(h, static_cast<UINT>(w) > 2 ? BST_CHECKED : static_cast<UINT>(w));
      return 0;
    case BM_GETSTATE: return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(h, *b, w != 0); return 0;
    case BM_SETSTYLE: {
      LONG style = GetWindowLongA(h, GWL_STYLE);
      SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(style) & ~0xFFFFu) | (w & 0xFFFF)));
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (IsWindowEnabled(h) && type != BS_GROUPBOX) Clicked(h);
      return 0;
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(b->image);
    case BM_SETIMAGE: {
      HANDLE old = b->image;
      b->image = reinterpret_cast<HANDLE>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

// ---- static controls ------------------------------------------------------------------------------

struct Static {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  HICON ownIcon = nullptr;  // loaded by the control from its text; destroyed with it
};

ControlStates<Static>& Statics() {
  static auto* s = new ControlStates<Static>;
  return *s;
}

void PaintStatic(HWND h, Static& s, HDC dc) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  DWORD type = style & SS_TYPEMASK;
  RECT r;
  GetClientRect(h, &r);
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_STATIC;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = r;
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  HBRUSH bg = ControlColours(h, dc, WM_CTLCOLORSTATIC);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  FillRect(dc, &r, bg);
  if (type == SS_BITMAP) {
    if (!s.image) return;
    BITMAP bm{};
    GetObjectA(s.image, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ o = SelectObject(mem, s.image);
    int x = 0, y = 0;
    if (style & SS_CENTERIMAGE) x = ((r.right - r.left) - bm.bmWidth) / 2, y = ((r.bottom - r.top) - bm.bmHeight) / 2;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, o);
    DeleteDC(mem);
    return;
  }
  if (type == SS_ICON) {
    if (s.image) DrawIcon(dc, 0, 0, static_cast<HICON>(s.image));
    return;
  }
  char text[2048];
  GetWindowTextA(h, text, sizeof text);
  HGDIOBJ old = SelectObject(dc, s.font ? s.font : DefaultControlFont());
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  UINT fmt = 0;
  switch (type) {
    case SS_CENTER: fmt = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: fmt = DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: case SS_LEFTNOWORDWRAP: fmt = DT_LEFT | DT_SINGLELINE; break;
    default: fmt = DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  if (style & SS_ENDELLIPSIS) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_END_ELLIPSIS;
  if (style & SS_PATHELLIPSIS) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_PATH_ELLIPSIS;
  DrawTextA(dc, text, -1, &r, fmt);
  SelectObject(dc, old);
}

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Static* s = Statics().Get(h);
  switch (m) {
    case WM_NCCREATE: {
      Statics().Make(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      // A bitmap static names its picture by resource: the text is not shown.
      if (cs && (static_cast<DWORD>(cs->style) & SS_TYPEMASK) == SS_BITMAP && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) &&
          cs->lpszName[0])
        Statics().Get(h)->image = LoadBitmapA(cs->hInstance, cs->lpszName);
      // An icon static likewise, at the standard icon size.
      if (cs && (static_cast<DWORD>(cs->style) & SS_TYPEMASK) == SS_ICON && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) &&
          cs->lpszName[0])
        Statics().Get(h)->image = Statics().Get(h)->ownIcon = kv::ui::LoadIconResource(cs->hInstance, cs->lpszName, 32, 32);
      return DefWindowProcA(h, m, w, l);
    }
    case WM_NCDESTROY:
      if (s != nullptr && s->ownIcon != nullptr) kv::ui::DestroyIcon(s->ownIcon);
      Statics().Drop(h);
      return DefWindowProcA(h, m, w, l);
    default: break;
  }
  if (!s) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintStatic(h, *s, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: case WM_ENABLE: {
      LRESULT r = DefWindowProcA(h, m, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_LBUTTONDOWN:
      if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
      return 0;
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case STM_SETIMAGE: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ButtonProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "BUTTON";
    RegisterClassA(&wc);
    wc.lpfnWndProc = StaticProc;
    wc.lpszClassName = "STATIC";
    RegisterClassA(&wc);
    RegisterDialogClass();
    RegisterEditClass();
    RegisterListClasses();
    RegisterScrollBarClass();
    RegisterViewClasses();
    RegisterCommonControlClasses();
    RegisterMenuClass();
  });
}

}  // namespace kv::ui
