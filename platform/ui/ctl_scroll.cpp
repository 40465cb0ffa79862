// Scroll bars: the scroll-bar control and the bars of windows with WS_HSCROLL / WS_VSCROLL, with
// the geometry, drawing and mouse tracking they share.
#include <algorithm>

#include "platform/ui/internal/controls.h"

namespace kv::ui {

void ScrollState::Clamp() {
  if (max < min) max = min;
  page = std::min<UINT>(page, static_cast<UINT>(max - min + 1));
  pos = std::clamp(pos, min, MaxPos());
  trackPos = std::clamp(trackPos, min, MaxPos());
}

int ScrollState::MaxPos() const { return std::max(min, max - std::max(0, static_cast<int>(page) - 1)); }

namespace {

struct Geometry {
  int length;  // along the bar
  int arrow;
  int thumbStart, thumbLen;  // from the bar's start
};

Geometry GeometryOf(const RECT& r, bool vertical, const ScrollState& s) {
  Geometry g{};
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  g.length = len;
  g.arrow = std::min(thick, len / 2);
  int track = len - 2 * g.arrow;
  int range = s.max - s.min + 1;
  if (track <= 0 || range <= 0 || !s.enabled) {
    g.thumbStart = g.arrow;
    g.thumbLen = 0;
    return g;
  }
  g.thumbLen = s.page ? std::max(std::min(8, track), MulDiv(track, static_cast<int>(s.page), range)) : std::min(thick, track);
  g.thumbLen = std::min(g.thumbLen, track);
  int span = s.MaxPos() - s.min;
  int free = track - g.thumbLen;
  g.thumbStart = g.arrow + (span > 0 ? MulDiv(free, s.pos - s.min, span) : 0);
  return g;
}

RECT Part(const RECT& r, bool vertical, int a, int b) {
  return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
}

}  // namespace

void DrawScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollState& s, int pressed) {
  Geometry g = GeometryOf(r, vertical, s);
  UINT inactive = s.enabled && s.max > s.min ? 0 : DFCS_INACTIVE;
  RECT a1 = Part(r, vertical, 0, g.arrow), a2 = Part(r, vertical, g.length - g.arrow, g.length);
  DrawFrameControl(dc, &a1, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive | (pressed == 1 ? DFCS_PUSHED : 0));
  DrawFrameControl(dc, &a2, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive | (pressed == 5 ? DFCS_PUSHED : 0));
  RECT track = Part(r, vertical, g.arrow, g.length - g.arrow);
  FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  if (g.thumbLen > 0 && !inactive) {
    RECT thumb = Part(r, vertical, g.thumbStart, g.thumbStart + g.thumbLen);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

int ScrollBarHit(const RECT& r, bool vertical, const ScrollState& s, POINT p) {
  if (!PtInRect(&r, p)) return 0;
  Geometry g = GeometryOf(r, vertical, s);
  int at = vertical ? p.y - r.top : p.x - r.left;
  if (at < g.arrow) return 1;
  if (at >= g.length - g.arrow) return 5;
  if (g.thumbLen <= 0) return at < g.length / 2 ? 2 : 4;
  if (at < g.thumbStart) return 2;
  if (at < g.thumbStart + g.thumbLen) return 3;
  return 4;
}

void TrackScrollBar(HWND capture, HWND target, HWND control, UINT scrollMsg, const RECT& r, bool vertical, ScrollState& s, POINT p,
                    const std::function<POINT(POINT)>& toLocal, const std::function<void()>& redraw) {
  if (!s.enabled || s.max <= s.min) return;
  int part = ScrollBarHit(r, vertical, s, p);
  auto send = [&](UINT code, int pos) {
    SendMessageA(target, scrollMsg, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(control));
  };
  switch (part) {
    case 1: send(SB_LINEUP, 0); break;
    case 5: send(SB_LINEDOWN, 0); break;
    case 2: send(SB_PAGEUP, 0); break;
    case 4: send(SB_PAGEDOWN, 0); break;
    case 3: {
      Geometry g = GeometryOf(r, vertical, s);
      int grab = (vertical ? p.y - r.top : p.x - r.left) - g.thumbStart;
      int track = g.length - 2 * g.arrow - g.thumbLen;
      bool done = false;
      SetCapture(capture);
      s.trackPos = s.pos;
      RunModalLoop(
          capture, nullptr, MSGF_DIALOGBOX, [&] { return done; },
          [&](MSG& m) -> BOOL {
            if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
              POINT local = toLocal(m.pt);
              int at = (vertical ? local.y - r.top : local.x - r.left) - grab - g.arrow;
              int span = s.MaxPos() - s.min;
              int pos = track > 0 ? s.min + MulDiv(std::clamp(at, 0, track), span, track) : s.min;
              s.trackPos = pos;
              if (m.message == WM_MOUSEMOVE) {
                send(SB_THUMBTRACK, pos);
              } else {
                send(SB_THUMBPOSITION, pos);
                done = true;
              }
              return TRUE;
            }
            if (m.message == WM_CAPTURECHANGED || m.message == WM_KEYDOWN) {
              done = m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE ? true : done;
              return m.message == WM_KEYDOWN;
            }
            return FALSE;
          },
          [&] { done = true; });
      if (GetCapture() == capture) ReleaseCapture();
      break;
    }
    default: return;
  }
  send(SB_ENDSCROLL, 0);
  if (redraw) redraw();
}

// ---- windows' own bars -------------------------------------------------------------------------------

namespace {

struct WindowBars {
  ScrollState horz, vert;
};

ControlStates<WindowBars>& Bars() {
  static auto* s = new ControlStates<WindowBars>;
  return *s;
}

WindowBars& BarsOf(HWND h) {
  WindowBars* b = Bars().Get(h);
  if (!b) b = Bars().Make(h);
  return *b;
}

// The bars' rectangles in window coordinates.
void BarRects(HWND h, RECT* vert, RECT* horz) {
  RECT wr, cr;
  GetWindowRect(h, &wr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  GetClientRect(h, &cr);
  OffsetRect(&cr, o.x - wr.left, o.y - wr.top);
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  if (vert) *vert = (style & WS_VSCROLL) ? RECT{cr.right, cr.top, cr.right + GetSystemMetrics(SM_CXVSCROLL), cr.bottom} : RECT{};
  if (horz) *horz = (style & WS_HSCROLL) ? RECT{cr.left, cr.bottom, cr.right, cr.bottom + GetSystemMetrics(SM_CYHSCROLL)} : RECT{};
}

void RedrawBars(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN); }

ScrollState* StateOf(HWND h, int bar) {
  if (bar == SB_CTL) return nullptr;
  WindowBars& b = BarsOf(h);
  return bar == SB_VERT ? &b.vert : bar == SB_HORZ ? &b.horz : nullptr;
}

}  // namespace

void DrawWindowScrollBars(HWND h, HDC dc, const RECT&) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return;
  WindowBars& b = BarsOf(h);
  RECT v, hz;
  BarRects(h, &v, &hz);
  if (style & WS_VSCROLL) DrawScrollBar(dc, v, true, b.vert, 0);
  if (style & WS_HSCROLL) DrawScrollBar(dc, hz, false, b.horz, 0);
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    RECT corner{v.left, hz.top, v.right, hz.bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_3DFACE));
  }
}

void TrackWindowScrollBar(HWND h, int hit, POINT screen) {
  bool vertical = hit == HTVSCROLL;
  RECT v, hz;
  BarRects(h, &v, &hz);
  RECT wr;
  GetWindowRect(h, &wr);
  auto toLocal = [wr](POINT s) { return POINT{s.x - wr.left, s.y - wr.top}; };
  ScrollState& s = vertical ? BarsOf(h).vert : BarsOf(h).horz;
  TrackScrollBar(h, h, nullptr, vertical ? WM_VSCROLL : WM_HSCROLL, vertical ? v : hz, vertical, s, toLocal(screen), toLocal,
                 [h] { RedrawBars(h); });
}

void DropWindowBars(HWND h) { Bars().Drop(h); }

namespace {

// ---- the scroll-bar control --------------------------------------------------------------------------

struct Bar {
  ScrollState s;
  int pressed = 0;
};

ControlStates<Bar>& BarControls() {
  static auto* s = new ControlStates<Bar>;
  return *s;
}

bool Vertical(HWND h) { return GetWindowLongA(h, GWL_STYLE) & SBS_VERT; }

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Bar* b = BarControls().ForMessage(h, m);
  if (!b) return DefWindowProcA(h, m, w, l);
  auto info = [&](SCROLLINFO* si) {
    if (si->fMask & SIF_RANGE) si->nMin = b->s.min, si->nMax = b->s.max;
    if (si->fMask & SIF_PAGE) si->nPage = b->s.page;
    if (si->fMask & SIF_POS) si->nPos = b->s.pos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b->s.trackPos;
  };
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      ControlColours(h, dc, WM_CTLCOLORSCROLLBAR);
      ScrollState s = b->s;
      s.enabled = s.enabled && IsWindowEnabled(h);
      DrawScrollBar(dc, r, Vertical(h), s, b->pressed);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      if (GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      RECT r;
      GetClientRect(h, &r);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      TrackScrollBar(h, GetParent(h), h, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, r, Vertical(h), b->s, p,
                     [h](POINT s) {
                       ScreenToClient(h, &s);
                       return s;
                     },
                     [h] { InvalidateRect(h, nullptr, TRUE); });
      return 0;
    }
    case WM_KEYDOWN: {
      UINT code;
      switch (w) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
      }
      HWND parent = GetParent(h);
      UINT msg = Vertical(h) ? WM_VSCROLL : WM_HSCROLL;
      SendMessageA(parent, msg, code, reinterpret_cast<LPARAM>(h));
      SendMessageA(parent, msg, SB_ENDSCROLL, reinterpret_cast<LPARAM>(h));
      return 0;
    }
    case SBM_SETPOS: {
      int old = b->s.pos;
      b->s.pos = static_cast<int>(w);
      b->s.Clamp();
      if (l) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS: return b->s.pos;
    case SBM_SETRANGE: case SBM_SETRANGEREDRAW: {
      int old = b->s.pos;
      b->s.min = static_cast<int>(w);
      b->s.max = static_cast<int>(l);
      b->s.Clamp();
      if (m == SBM_SETRANGEREDRAW) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case SBM_GETRANGE:
      if (w) *reinterpret_cast<int*>(w) = b->s.min;
      if (l) *reinterpret_cast<int*>(l) = b->s.max;
      return 0;
    case SBM_ENABLE_ARROWS: b->s.enabled = w != ESB_DISABLE_BOTH; InvalidateRect(h, nullptr, TRUE); return TRUE;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(l);
      if (!si) return 0;
      if (si->fMask & SIF_RANGE) b->s.min = si->nMin, b->s.max = si->nMax;
      if (si->fMask & SIF_PAGE) b->s.page = si->nPage;
      if (si->fMask & SIF_POS) b->s.pos = si->nPos;
      b->s.Clamp();
      if (w) InvalidateRect(h, nullptr, TRUE);
      return b->s.pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(l);
      if (!si) return FALSE;
      info(si);
      return TRUE;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

void RegisterScrollBarClass() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = ScrollBarProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "SCROLLBAR";
  RegisterClassA(&wc);
}

}  // namespace kv::ui

// ---- the flat interface ---------------------------------------------------------------------------------

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info || !IsWindow(hwnd)) return 0;
  if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  kv::ui::ScrollState* s = kv::ui::StateOf(hwnd, bar);
  if (!s) return 0;
  if (info->fMask & SIF_RANGE) s->min = info->nMin, s->max = info->nMax;
  if (info->fMask & SIF_PAGE) s->page = info->nPage;
  if (info->fMask & SIF_POS) s->pos = info->nPos;
  s->Clamp();
  if (redraw) kv::ui::RedrawBars(hwnd);
  return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info || !IsWindow(hwnd)) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  kv::ui::ScrollState* s = kv::ui::StateOf(hwnd, bar);
  if (!s) return FALSE;
  if (info->fMask & SIF_RANGE) info->nMin = s->min, info->nMax = s->max;
  if (info->fMask & SIF_PAGE) info->nPage = s->page;
  if (info->fMask & SIF_POS) info->nPos = s->pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->trackPos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, bar, &old);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : (WS_VSCROLL | WS_HSCROLL);
  LONG style = GetWindowLongA(hwnd, GWL_STYLE);
  LONG next = show ? (style | static_cast<LONG>(bits)) : (style & ~static_cast<LONG>(bits));
  if (next != style) {
    SetWindowLongA(hwnd, GWL_STYLE, next);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
    if (kv::ui::ScrollState* s = kv::ui::StateOf(hwnd, b)) s->enabled = arrows != ESB_DISABLE_BOTH;
  }
  kv::ui::RedrawBars(hwnd);
  return TRUE;
}
