// The common controls: up-down (spin) buttons, trackbars, progress bars and tab controls.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/internal/controls.h"

namespace kv::ui {

LRESULT SendNotify(HWND from, NMHDR& hdr, UINT code) {
  hdr.hwndFrom = from;
  hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
  hdr.code = code;
  return SendMessageA(GetParent(from), WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

int FontHeight(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, font ? font : DefaultControlFont());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return tm.tmHeight;
}

void RegisterControlClass(LPCSTR name, WNDPROC proc, UINT style) {
  WNDCLASSA wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

int WheelRows(int top, WPARAM wParam, int rows) {
  int delta = static_cast<short>(HIWORD(wParam));
  return std::clamp(top - delta / WHEEL_DELTA * 3, 0, std::max(0, rows - 1));
}

namespace {

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

// ---- up-down ----------------------------------------------------------------------------------------

struct UpDown {
  int lower = 100, upper = 0;  // the default range runs backwards
  int pos = 0;
  HWND buddy = nullptr;
  int base = 10;
  std::vector<UDACCEL> accel{{0, 1}};
  int pressed = 0;  // 1 up, 2 down
};

ControlStates<UpDown>& UpDowns() {
  static auto* s = new ControlStates<UpDown>;
  return *s;
}

void ShowBuddyValue(HWND h, UpDown& u) {
  if (!u.buddy || !(StyleOf(h) & UDS_SETBUDDYINT)) return;
  char buf[32];
  if (u.base == 16) std::snprintf(buf, sizeof buf, "0x%04X", u.pos);
  else std::snprintf(buf, sizeof buf, "%d", u.pos);
  SetWindowTextA(u.buddy, buf);
}

// Reads the buddy's number into pos; false when the text is not one.
bool ReadBuddy(HWND h, UpDown& u) {
  if (!u.buddy || !(StyleOf(h) & UDS_SETBUDDYINT)) return true;
  char buf[64];
  GetWindowTextA(u.buddy, buf, sizeof buf);
  std::string s;
  for (char* p = buf; *p; ++p)
    if (*p != '.' && *p != ',') s += *p;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, u.base == 16 ? 16 : 10);
  if (s.empty() || (end && *end)) return false;
  u.pos = static_cast<int>(v);
  return true;
}

void Step(HWND h, UpDown& u, int direction) {
  ReadBuddy(h, u);
  int lo = std::min(u.lower, u.upper), hi = std::max(u.lower, u.upper);
  // "Up" moves towards the upper bound, whichever way the range runs.
  int delta = direction * static_cast<int>(u.accel.empty() ? 1 : u.accel[0].nInc) * (u.upper >= u.lower ? 1 : -1);
  NMUPDOWN nm{};
  nm.iPos = u.pos;
  nm.iDelta = delta;
  if (SendNotify(h, nm.hdr, UDN_DELTAPOS)) return;
  delta = nm.iDelta;
  int next = u.pos + delta;
  if (next > hi) next = (StyleOf(h) & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (StyleOf(h) & UDS_WRAP) ? hi : lo;
  if (next == u.pos) return;
  u.pos = next;
  ShowBuddyValue(h, u);
  UINT msg = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  SendMessageA(GetParent(h), msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(u.pos)), reinterpret_cast<LPARAM>(h));
  SendMessageA(GetParent(h), msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(u.pos)), reinterpret_cast<LPARAM>(h));
}

void PlaceAtBuddy(HWND h, UpDown& u) {
  DWORD style = StyleOf(h);
  if (!u.buddy || !(style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT))) return;
  RECT br, me;
  GetWindowRect(u.buddy, &br);
  GetWindowRect(h, &me);
  HWND parent = GetParent(h);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&br), 2);
  int w = me.right - me.left;
  // The buddy narrows to make room.
  if (style & UDS_ALIGNRIGHT) {
    MoveWindow(u.buddy, br.left, br.top, (br.right - br.left) - w, br.bottom - br.top, TRUE);
    MoveWindow(h, br.right - w, br.top, w, br.bottom - br.top, TRUE);
  } else {
    MoveWindow(u.buddy, br.left + w, br.top, (br.right - br.left) - w, br.bottom - br.top, TRUE);
    MoveWindow(h, br.left, br.top, w, br.bottom - br.top, TRUE);
  }
}

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  UpDown* u = UpDowns().ForMessage(h, m);
  if (!u) return DefWindowProcA(h, m, w, l);
  bool horz = StyleOf(h) & UDS_HORZ;
  switch (m) {
    case WM_CREATE:
      if (StyleOf(h) & UDS_AUTOBUDDY) {
        u->buddy = GetWindow(h, GW_HWNDPREV);
        PlaceAtBuddy(h, *u);
      }
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      RECT a = r, b = r;
      UINT inactive = IsWindowEnabled(h) ? 0 : DFCS_INACTIVE;
      if (horz) {
        a.right = b.left = (r.left + r.right) / 2;
        DrawFrameControl(dc, &a, DFC_SCROLL, DFCS_SCROLLLEFT | inactive | (u->pressed == 2 ? DFCS_PUSHED : 0));
        DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLRIGHT | inactive | (u->pressed == 1 ? DFCS_PUSHED : 0));
      } else {
        a.bottom = b.top = (r.top + r.bottom) / 2;
        DrawFrameControl(dc, &a, DFC_SCROLL, DFCS_SCROLLUP | inactive | (u->pressed == 1 ? DFCS_PUSHED : 0));
        DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLDOWN | inactive | (u->pressed == 2 ? DFCS_PUSHED : 0));
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      RECT r;
      GetClientRect(h, &r);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      bool up = horz ? p.x >= (r.left + r.right) / 2 : p.y < (r.top + r.bottom) / 2;
      u->pressed = up ? 1 : 2;
      InvalidateRect(h, nullptr, FALSE);
      if (u->buddy) SetFocus(u->buddy);
      Step(h, *u, up ? 1 : -1);
      SetCapture(h);
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == h) ReleaseCapture();
      u->pressed = 0;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (w == VK_UP || w == VK_RIGHT) Step(h, *u, 1);
      else if (w == VK_DOWN || w == VK_LEFT) Step(h, *u, -1);
      return 0;
    case UDM_SETRANGE: u->upper = static_cast<SHORT>(LOWORD(l)), u->lower = static_cast<SHORT>(HIWORD(l)); return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(u->upper), static_cast<WORD>(u->lower));
    case UDM_SETRANGE32: u->lower = static_cast<int>(w), u->upper = static_cast<int>(l); return 0;
    case UDM_GETRANGE32:
      if (w) *reinterpret_cast<int*>(w) = u->lower;
      if (l) *reinterpret_cast<int*>(l) = u->upper;
      return 0;
    case UDM_SETPOS: case UDM_SETPOS32: {
      int old = u->pos;
      int lo = std::min(u->lower, u->upper), hi = std::max(u->lower, u->upper);
      u->pos = std::clamp(m == UDM_SETPOS ? static_cast<int>(static_cast<SHORT>(LOWORD(l))) : static_cast<int>(l), lo, hi);
      ShowBuddyValue(h, *u);
      return old;
    }
    case UDM_GETPOS: {
      bool ok = ReadBuddy(h, *u);
      return MAKELONG(static_cast<WORD>(u->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
      bool ok = ReadBuddy(h, *u);
      if (l) *reinterpret_cast<BOOL*>(l) = ok ? FALSE : TRUE;
      return u->pos;
    }
    case UDM_SETBUDDY: {
      HWND old = u->buddy;
      u->buddy = reinterpret_cast<HWND>(w);
      PlaceAtBuddy(h, *u);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u->buddy);
    case UDM_SETBASE: {
      int old = u->base;
      if (w == 10 || w == 16) u->base = static_cast<int>(w);
      else return 0;
      return old;
    }
    case UDM_GETBASE: return u->base;
    case UDM_SETACCEL: {
      auto* a = reinterpret_cast<const UDACCEL*>(l);
      if (!a || !w) return FALSE;
      u->accel.assign(a, a + w);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* a = reinterpret_cast<UDACCEL*>(l);
      size_t n = std::min<size_t>(w, u->accel.size());
      for (size_t i = 0; a && i < n; ++i) a[i] = u->accel[i];
      return static_cast<LRESULT>(u->accel.size());
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

// ---- trackbars ------------------------------------------------------------------------------------

struct Track {
  int min = 0, max = 100, pos = 0;
  int line = 1, page = 20;
  int freq = 1;
  std::vector<int> tics;
  int selStart = 0, selEnd = 0;
  bool dragging = false;
  int grab = 0;
  bool focus = false;
};

ControlStates<Track>& Tracks() {
  static auto* s = new ControlStates<Track>;
  return *s;
}

bool TVert(HWND h) { return StyleOf(h) & TBS_VERT; }

RECT Channel(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  int thumbHalf = 5;
  if (TVert(h)) {
    int x = (r.left + r.right) / 2;
    return RECT{x - 2, r.top + thumbHalf + 3, x + 2, r.bottom - thumbHalf - 3};
  }
  int y = (r.top + r.bottom) / 2;
  return RECT{r.left + thumbHalf + 3, y - 2, r.right - thumbHalf - 3, y + 2};
}

int PixelOf(HWND h, const Track& t, int pos) {
  RECT c = Channel(h);
  int len = TVert(h) ? c.bottom - c.top : c.right - c.left;
  int span = std::max(1, t.max - t.min);
  int off = MulDiv(len, pos - t.min, span);
  return (TVert(h) ? c.top : c.left) + off;
}

int PosAt(HWND h, const Track& t, int pixel) {
  RECT c = Channel(h);
  int start = TVert(h) ? c.top : c.left, len = std::max(1, TVert(h) ? c.bottom - c.top : c.right - c.left);
  return std::clamp(t.min + MulDiv(pixel - start, t.max - t.min, len), t.min, t.max);
}

RECT Thumb(HWND h, const Track& t) {
  RECT r;
  GetClientRect(h, &r);
  int p = PixelOf(h, t, t.pos);
  if (TVert(h)) return RECT{r.left + 2, p - 5, r.right - 2, p + 5};
  return RECT{p - 5, r.top + 2, p + 5, r.bottom - 2};
}

void TrackNotify(HWND h, UINT code, int pos) {
  SendMessageA(GetParent(h), TVert(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
}

void MoveTo(HWND h, Track& t, int pos, UINT code) {
  pos = std::clamp(pos, t.min, t.max);
  if (pos != t.pos) {
    t.pos = pos;
    InvalidateRect(h, nullptr, TRUE);
  }
  TrackNotify(h, code, t.pos);
}

LRESULT CALLBACK TrackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Track* t = Tracks().ForMessage(h, m);
  if (!t) return DefWindowProcA(h, m, w, l);
  auto redraw = [&](LPARAM r) {
    t->pos = std::clamp(t->pos, t->min, std::max(t->min, t->max));
    if (r) InvalidateRect(h, nullptr, TRUE);
  };
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH bg = ControlColours(h, dc, WM_CTLCOLORSTATIC);
      FillRect(dc, &r, bg);
      RECT c = Channel(h);
      DrawEdge(dc, &c, EDGE_SUNKEN, BF_RECT);
      DWORD style = StyleOf(h);
      if ((style & TBS_AUTOTICKS) && !(style & TBS_NOTICKS) && t->freq > 0) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        HGDIOBJ old = SelectObject(dc, pen);
        for (int v = t->min; v <= t->max; v += t->freq) {
          int p = PixelOf(h, *t, v);
          if (TVert(h)) MoveToEx(dc, r.right - 4, p, nullptr), LineTo(dc, r.right - 1, p);
          else MoveToEx(dc, p, r.bottom - 4, nullptr), LineTo(dc, p, r.bottom - 1);
          if (v > t->max - t->freq) break;
        }
        SelectObject(dc, old);
        DeleteObject(pen);
      }
      if (!(style & TBS_NOTHUMB)) {
        RECT th = Thumb(h, *t);
        DrawEdge(dc, &th, EDGE_RAISED, BF_RECT | BF_MIDDLE);
      }
      if (t->focus) {
        RECT f = r;
        DrawFocusRect(dc, &f);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETFOCUS: t->focus = true; InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KILLFOCUS: t->focus = false; InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT th = Thumb(h, *t);
      int along = TVert(h) ? p.y : p.x;
      if (PtInRect(&th, p)) {
        t->dragging = true;
        t->grab = along - PixelOf(h, *t, t->pos);
        SetCapture(h);
        return 0;
      }
      bool before = along < PixelOf(h, *t, t->pos);
      MoveTo(h, *t, t->pos + (before ? -t->page : t->page), before ? TB_PAGEUP : TB_PAGEDOWN);
      TrackNotify(h, TB_ENDTRACK, t->pos);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (t->dragging) {
        int along = TVert(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l);
        MoveTo(h, *t, PosAt(h, *t, along - t->grab), TB_THUMBTRACK);
      }
      return 0;
    case WM_LBUTTONUP:
      if (t->dragging) {
        t->dragging = false;
        ReleaseCapture();
        TrackNotify(h, TB_THUMBPOSITION, t->pos);
        TrackNotify(h, TB_ENDTRACK, t->pos);
      }
      return 0;
    case WM_KEYDOWN: {
      switch (w) {
        case VK_LEFT: case VK_UP: MoveTo(h, *t, t->pos - t->line, TB_LINEUP); break;
        case VK_RIGHT: case VK_DOWN: MoveTo(h, *t, t->pos + t->line, TB_LINEDOWN); break;
        case VK_PRIOR: MoveTo(h, *t, t->pos - t->page, TB_PAGEUP); break;
        case VK_NEXT: MoveTo(h, *t, t->pos + t->page, TB_PAGEDOWN); break;
        case VK_HOME: MoveTo(h, *t, t->min, TB_TOP); break;
        case VK_END: MoveTo(h, *t, t->max, TB_BOTTOM); break;
        default: return 0;
      }
      TrackNotify(h, TB_ENDTRACK, t->pos);
      return 0;
    }
    case TBM_GETPOS: return t->pos;
    case TBM_SETPOS: t->pos = static_cast<int>(l); redraw(static_cast<LPARAM>(w)); return 0;
    case TBM_GETRANGEMIN: return t->min;
    case TBM_GETRANGEMAX: return t->max;
    case TBM_SETRANGE: t->min = static_cast<SHORT>(LOWORD(l)), t->max = static_cast<SHORT>(HIWORD(l)); redraw(static_cast<LPARAM>(w)); return 0;
    case TBM_SETRANGEMIN: t->min = static_cast<int>(l); redraw(static_cast<LPARAM>(w)); return 0;
    case TBM_SETRANGEMAX: t->max = static_cast<int>(l); redraw(static_cast<LPARAM>(w)); return 0;
    case TBM_SETTIC: t->tics.push_back(static_cast<int>(l)); return TRUE;
    case TBM_GETTIC: return static_cast<int>(w) < static_cast<int>(t->tics.size()) ? t->tics[w] : -1;
    case TBM_CLEARTICS: t->tics.clear(); if (w) InvalidateRect(h, nullptr, TRUE); return 0;
    case TBM_GETNUMTICS: return t->freq > 0 ? (t->max - t->min) / t->freq + 1 : 2;
    case TBM_SETTICFREQ: t->freq = std::max(1, static_cast<int>(w)); InvalidateRect(h, nullptr, TRUE); return 0;
    case TBM_SETPAGESIZE: { int old = t->page; t->page = static_cast<int>(l); return old; }
    case TBM_GETPAGESIZE: return t->page;
    case TBM_SETLINESIZE: { int old = t->line; t->line = static_cast<int>(l); return old; }
    case TBM_GETLINESIZE: return t->line;
    case TBM_SETSEL: t->selStart = static_cast<SHORT>(LOWORD(l)), t->selEnd = static_cast<SHORT>(HIWORD(l)); if (w) InvalidateRect(h, nullptr, TRUE); return 0;
    case TBM_SETSELSTART: t->selStart = static_cast<int>(l); return 0;
    case TBM_SETSELEND: t->selEnd = static_cast<int>(l); return 0;
    case TBM_GETSELSTART: return t->selStart;
    case TBM_GETSELEND: return t->selEnd;
    case TBM_CLEARSEL: t->selStart = t->selEnd = 0; return 0;
    case TBM_GETTHUMBRECT: if (l) *reinterpret_cast<RECT*>(l) = Thumb(h, *t); return 0;
    case TBM_GETCHANNELRECT: if (l) *reinterpret_cast<RECT*>(l) = Channel(h); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return DefWindowProcA(h, m, w, l);
  }
}

// ---- progress bars ---------------------------------------------------------------------------------

struct Progress {
  int low = 0, high = 100, pos = 0, step = 10;
  COLORREF bar = CLR_INVALID, back = CLR_INVALID;
};

ControlStates<Progress>& Progresses() {
  static auto* s = new ControlStates<Progress>;
  return *s;
}

LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Progress* p = Progresses().ForMessage(h, m);
  if (!p) return DefWindowProcA(h, m, w, l);
  auto set = [&](int v) {
    int old = p->pos;
    p->pos = std::clamp(v, std::min(p->low, p->high), std::max(p->low, p->high));
    if (old != p->pos) InvalidateRect(h, nullptr, TRUE);
    return old;
  };
  switch (m) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH back = p->back == CLR_INVALID ? GetSysColorBrush(COLOR_3DFACE) : CreateSolidBrush(p->back);
      FillRect(dc, &r, back);
      if (p->back != CLR_INVALID) DeleteObject(back);
      int span = p->high - p->low;
      RECT f = r;
      if (span > 0) {
        if (StyleOf(h) & PBS_VERTICAL) f.top = r.bottom - MulDiv(r.bottom - r.top, p->pos - p->low, span);
        else f.right = r.left + MulDiv(r.right - r.left, p->pos - p->low, span);
        HBRUSH bar = p->bar == CLR_INVALID ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(p->bar);
        FillRect(dc, &f, bar);
        if (p->bar != CLR_INVALID) DeleteObject(bar);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case PBM_SETRANGE: {
      LRESULT old = MAKELONG(p->low, p->high);
      p->low = LOWORD(l), p->high = HIWORD(l);
      set(p->pos);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = MAKELONG(p->low, p->high);
      p->low = static_cast<int>(w), p->high = static_cast<int>(l);
      set(p->pos);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case PBM_GETRANGE: {
      if (auto* r = reinterpret_cast<PBRANGE*>(l)) r->iLow = p->low, r->iHigh = p->high;
      return w ? p->low : p->high;
    }
    case PBM_SETPOS: return set(static_cast<int>(w));
    case PBM_DELTAPOS: return set(p->pos + static_cast<int>(w));
    case PBM_SETSTEP: { int old = p->step; p->step = static_cast<int>(w); return old; }
    case PBM_STEPIT: {
      int next = p->pos + p->step;
      if (next > std::max(p->low, p->high)) next = p->low + (next - std::max(p->low, p->high));
      return set(next);
    }
    case PBM_GETPOS: return p->pos;
    case PBM_SETBARCOLOR: { COLORREF old = p->bar; p->bar = static_cast<COLORREF>(l); InvalidateRect(h, nullptr, TRUE); return old; }
    case PBM_SETBKCOLOR: { COLORREF old = p->back; p->back = static_cast<COLORREF>(l); InvalidateRect(h, nullptr, TRUE); return old; }
    default: return DefWindowProcA(h, m, w, l);
  }
}

// ---- tab controls -----------------------------------------------------------------------------------

struct Tab {
  struct Entry {
    std::string text;
    LPARAM param = 0;
  };
  std::vector<Entry> items;
  int cur = -1;
  HFONT font = nullptr;
  bool focus = false;
};

ControlStates<Tab>& Tabs() {
  static auto* s = new ControlStates<Tab>;
  return *s;
}

int TabHeight(const Tab& t) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, t.font ? t.font : DefaultControlFont());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, o);
  DeleteDC(dc);
  return tm.tmHeight + 8;
}

std::vector<RECT> TabRects(const Tab& t) {
  std::vector<RECT> out;
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, t.font ? t.font : DefaultControlFont());
  int x = 2, h = TabHeight(t);
  for (const auto& e : t.items) {
    RECT calc{0, 0, 0, 0};
    DrawTextA(dc, e.text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    int w = (calc.right - calc.left) + 12;
    out.push_back(RECT{x, 2, x + w, h});
    x += w;
  }
  SelectObject(dc, o);
  DeleteDC(dc);
  return out;
}

bool Select(HWND h, Tab& t, int i, bool notify) {
  if (i == t.cur || i < 0 || i >= static_cast<int>(t.items.size())) return false;
  NMHDR hdr{};
  if (notify && SendNotify(h, hdr, TCN_SELCHANGING)) return false;
  t.cur = i;
  InvalidateRect(h, nullptr, TRUE);
  if (notify) SendNotify(h, hdr, TCN_SELCHANGE);
  return true;
}

LRESULT CALLBACK TabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Tab* t = Tabs().ForMessage(h, m);
  if (!t) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: t->font = reinterpret_cast<HFONT>(w); if (l) InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(t->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
      int th = TabHeight(*t);
      RECT body{r.left, r.top + th, r.right, r.bottom};
      DrawEdge(dc, &body, EDGE_RAISED, BF_RECT | BF_SOFT);
      HGDIOBJ old = SelectObject(dc, t->font ? t->font : DefaultControlFont());
      SetBkMode(dc, TRANSPARENT);
      auto rects = TabRects(*t);
      auto drawTab = [&](size_t i) {
        const bool selected = static_cast<int>(i) == t->cur;
        RECT tr = rects[i];
        // The selected one stands out: larger, joined to the page.
        if (selected) InflateRect(&tr, 2, 2), tr.bottom += 1;
        RECT fill = tr;
        FillRect(dc, &fill, GetSysColorBrush(COLOR_3DFACE));
        DrawEdge(dc, &tr, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
        RECT text = tr;
        DrawTextA(dc, t->items[i].text.c_str(), -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        if (t->focus && selected) {
          InflateRect(&text, -3, -3);
          DrawFocusRect(dc, &text);
        }
      };
      // The others sit behind the selected one, so it comes last.
      for (size_t i = 0; i < rects.size(); ++i)
        if (static_cast<int>(i) != t->cur) drawTab(i);
      if (t->cur >= 0 && t->cur < static_cast<int>(rects.size())) drawTab(static_cast<size_t>(t->cur));
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETFOCUS: t->focus = true; InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KILLFOCUS: t->focus = false; InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      auto rects = TabRects(*t);
      for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) {
          if (GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
          Select(h, *t, static_cast<int>(i), true);
          break;
        }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      NMHDR hdr{};
      SendNotify(h, hdr, m == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
      return 0;
    }
    case WM_KEYDOWN: {
      // The parent hears of every key first.
      struct {
        NMHDR hdr;
        WORD wVKey;
        UINT flags;
      } kd{};
      kd.wVKey = static_cast<WORD>(w);
      kd.flags = static_cast<UINT>(l >> 16);
      SendNotify(h, kd.hdr, TCN_KEYDOWN);
      t = Tabs().Get(h);
      if (!t) return 0;
      if (w == VK_LEFT) Select(h, *t, t->cur - 1, true);
      else if (w == VK_RIGHT) Select(h, *t, t->cur + 1, true);
      return 0;
    }
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(t->items.size());
    case TCM_INSERTITEMA: {
      auto* it = reinterpret_cast<const TCITEMA*>(l);
      if (!it) return -1;
      int at = std::clamp(static_cast<int>(w), 0, static_cast<int>(t->items.size()));
      Tab::Entry e;
      if ((it->mask & TCIF_TEXT) && it->pszText) e.text = it->pszText;
      if (it->mask & TCIF_PARAM) e.param = it->lParam;
      t->items.insert(t->items.begin() + at, e);
      if (t->cur < 0) t->cur = 0;
      else if (t->cur >= at && t->items.size() > 1) ++t->cur;
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case TCM_SETITEMA: case TCM_GETITEMA: {
      auto* it = reinterpret_cast<TCITEMA*>(l);
      int i = static_cast<int>(w);
      if (!it || i < 0 || i >= static_cast<int>(t->items.size())) return FALSE;
      auto& e = t->items[static_cast<size_t>(i)];
      if (m == TCM_SETITEMA) {
        if ((it->mask & TCIF_TEXT) && it->pszText) e.text = it->pszText;
        if (it->mask & TCIF_PARAM) e.param = it->lParam;
        InvalidateRect(h, nullptr, TRUE);
      } else {
        if ((it->mask & TCIF_TEXT) && it->pszText && it->cchTextMax > 0) {
          size_t n = std::min(e.text.size(), static_cast<size_t>(it->cchTextMax - 1));
          std::memcpy(it->pszText, e.text.data(), n);
          it->pszText[n] = 0;
        }
        if (it->mask & TCIF_PARAM) it->lParam = e.param;
      }
      return TRUE;
    }
    case TCM_DELETEITEM: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= static_cast<int>(t->items.size())) return FALSE;
      t->items.erase(t->items.begin() + i);
      if (t->cur >= static_cast<int>(t->items.size())) t->cur = static_cast<int>(t->items.size()) - 1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS: t->items.clear(); t->cur = -1; InvalidateRect(h, nullptr, TRUE); return TRUE;
    case TCM_GETITEMRECT: {
      auto rects = TabRects(*t);
      int i = static_cast<int>(w);
      if (!l || i < 0 || i >= static_cast<int>(rects.size())) return FALSE;
      *reinterpret_cast<RECT*>(l) = rects[static_cast<size_t>(i)];
      return TRUE;
    }
    case TCM_GETCURSEL: case TCM_GETCURFOCUS: return t->cur;
    case TCM_SETCURSEL: case TCM_SETCURFOCUS: {
      int old = t->cur;
      int i = static_cast<int>(w);
      if (i < 0 || i >= static_cast<int>(t->items.size())) return -1;
      t->cur = i;
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(l);
      if (!info) return -1;
      auto rects = TabRects(*t);
      for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], info->pt)) return static_cast<LRESULT>(i);
      return -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return 0;
      int th = TabHeight(*t);
      if (w) {  // display rectangle -> window rectangle
        r->left -= 4, r->right += 4, r->bottom += 4, r->top -= th + 4;
      } else {
        r->left += 4, r->right -= 4, r->bottom -= 4, r->top += th + 4;
      }
      return 0;
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

void RegisterCommonControlClasses() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpfnWndProc = UpDownProc;
  wc.lpszClassName = UPDOWN_CLASS;
  RegisterClassA(&wc);
  wc.lpfnWndProc = TrackProc;
  wc.lpszClassName = TRACKBAR_CLASS;
  RegisterClassA(&wc);
  wc.lpfnWndProc = ProgressProc;
  wc.lpszClassName = PROGRESS_CLASS;
  RegisterClassA(&wc);
  wc.lpfnWndProc = TabProc;
  wc.lpszClassName = WC_TABCONTROL;
  RegisterClassA(&wc);
}

}  // namespace kv::ui
