#include "platform/ui/bars.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/afxcmn.h"
#include "platform/ui/app.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/window_internal.h"
#include "platform/ui/resource.h"
#include "platform/win/registry.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CToolBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)
IMPLEMENT_DYNAMIC(CDockBar, CControlBar)
IMPLEMENT_DYNCREATE(CMiniDockFrameWnd, CFrameWnd)

namespace {

// ---- the tool bar control -----------------------------------------------------------------------

constexpr int kSeparatorWidth = 8;
constexpr int kDropArrowWidth = 14;

struct ToolButton {
  TBBUTTON b{};
  std::string text;
  int cx = 0;  // TBIF_SIZE width, 0: the default
};

struct ToolState {
  std::vector<ToolButton> buttons;
  SIZE buttonSize{23, 22};
  SIZE bitmapSize{16, 15};
  std::vector<HBITMAP> bitmaps;  // not owned; images side by side, numbered across all
  std::vector<int> bitmapCounts;
  DWORD exStyle = 0;
  int pressed = -1;      // index of the button held down
  bool pressedIn = false;
  int hot = -1;
};

kv::ui::ControlStates<ToolState>& ToolStates() {
  static auto* s = new kv::ui::ControlStates<ToolState>;
  return *s;
}

bool HasDropArrow(const ToolState& s, const TBBUTTON& b) {
  return (b.fsStyle & BTNS_WHOLEDROPDOWN) || ((b.fsStyle & TBSTYLE_DROPDOWN) && (s.exStyle & TBSTYLE_EX_DRAWDDARROWS));
}

int ButtonWidth(const ToolState& s, const ToolButton& tb) {
  const TBBUTTON& b = tb.b;
  if (b.fsState & TBSTATE_HIDDEN) return 0;
  if (b.fsStyle & TBSTYLE_SEP) return b.iBitmap > 0 ? b.iBitmap : kSeparatorWidth;
  int w = tb.cx > 0 ? tb.cx : s.buttonSize.cx;
  if (HasDropArrow(s, b) && !(b.fsStyle & BTNS_WHOLEDROPDOWN)) w += kDropArrowWidth;
  return w;
}

// Button rectangles in one row, or one per row when `vertical`.
std::vector<RECT> ToolRects(const ToolState& s, bool vertical) {
  std::vector<RECT> out;
  int x = 0, y = 0;
  for (const ToolButton& tb : s.buttons) {
    int w = ButtonWidth(s, tb);
    if (vertical) {
      bool sep = tb.b.fsStyle & TBSTYLE_SEP;
      int h = (tb.b.fsState & TBSTATE_HIDDEN) ? 0 : sep ? w : s.buttonSize.cy;
      out.push_back(RECT{0, y, sep ? s.buttonSize.cx : w, y + h});
      y += h;
    } else {
      out.push_back(RECT{x, 0, x + w, s.buttonSize.cy});
      x += w;
    }
  }
  return out;
}

bool Vertical(HWND h) { return (::GetWindowLongA(h, GWL_STYLE) & 0x80) != 0; }  // CCS_VERT

int IndexOfCommand(const ToolState& s, int id) {
  for (size_t i = 0; i < s.buttons.size(); ++i)
    if (s.buttons[i].b.idCommand == id && !(s.buttons[i].b.fsStyle & TBSTYLE_SEP)) return static_cast<int>(i);
  for (size_t i = 0; i < s.buttons.size(); ++i)
    if (s.buttons[i].b.idCommand == id) return static_cast<int>(i);
  return -1;
}

void DrawImage(HDC dc, const ToolState& s, int image, int x, int y, bool disabled) {
  if (image < 0) return;
  int base = 0;
  for (size_t i = 0; i < s.bitmaps.size(); ++i) {
    if (image < base + s.bitmapCounts[i]) {
      HDC mem = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(mem, s.bitmaps[i]);
      int sx = (image - base) * s.bitmapSize.cx;
      // Images are drawn over the button face; the light grey of older bitmaps is the face.
      ::BitBlt(dc, x, y, s.bitmapSize.cx, s.bitmapSize.cy, mem, sx, 0, SRCCOPY);
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
      if (disabled) {
        // A disabled image is washed out towards the face colour.
        for (int yy = 0; yy < s.bitmapSize.cy; yy += 2)
          for (int xx = (yy / 2) % 2; xx < s.bitmapSize.cx; xx += 2) ::SetPixel(dc, x + xx, y + yy, ::GetSysColor(COLOR_BTNFACE));
      }
      return;
    }
    base += s.bitmapCounts[i];
  }
}

void PaintToolBar(HWND h, ToolState& s) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(h, &ps);
  RECT client;
  ::GetClientRect(h, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  bool flat = (::GetWindowLongA(h, GWL_STYLE) & TBSTYLE_FLAT) != 0;
  auto rects = ToolRects(s, Vertical(h));
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    const TBBUTTON& b = s.buttons[i].b;
    RECT r = rects[i];
    if (b.fsState & TBSTATE_HIDDEN) continue;
    if (b.fsStyle & TBSTYLE_SEP) {
      if (flat && b.idCommand == 0) {
        RECT line = r;
        if (Vertical(h)) line.top = (r.top + r.bottom) / 2 - 1, line.bottom = line.top + 2;
        else line.left = (r.left + r.right) / 2 - 1, line.right = line.left + 2;
        ::DrawEdge(dc, &line, EDGE_ETCHED, Vertical(h) ? 0x0002 /* BF_TOP */ : 0x0001 /* BF_LEFT */);
      }
      continue;
    }
    bool down = (b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0 ||
                (static_cast<int>(i) == s.pressed && s.pressedIn);
    bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
    RECT face = r;
    bool arrow = HasDropArrow(s, b) && !(b.fsStyle & BTNS_WHOLEDROPDOWN);
    if (arrow) face.right -= kDropArrowWidth;
    if (down) ::DrawEdge(dc, &face, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
    else if (!flat) ::DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
    else if (static_cast<int>(i) == s.hot && enabled) ::DrawEdge(dc, &face, BDR_RAISEDINNER, BF_RECT);
    int ix = face.left + (face.right - face.left - s.bitmapSize.cx) / 2 + (down ? 1 : 0);
    int iy = face.top + (face.bottom - face.top - s.bitmapSize.cy) / 2 + (down ? 1 : 0);
    DrawImage(dc, s, b.iBitmap, ix, iy, !enabled);
    if (arrow || (b.fsStyle & BTNS_WHOLEDROPDOWN)) {
      RECT ar = arrow ? RECT{face.right, r.top, r.right, r.bottom} : RECT{r.right - kDropArrowWidth, r.top, r.right, r.bottom};
      if (arrow && (down || static_cast<int>(i) == s.hot || !flat)) ::DrawEdge(dc, &ar, flat ? BDR_RAISEDINNER : EDGE_RAISED, BF_RECT);
      int cx = (ar.left + ar.right) / 2, cy = (ar.top + ar.bottom) / 2;
      HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
      for (int row = 0; row < 3; ++row) {
        RECT t{cx - 2 + row, cy - 1 + row, cx + 3 - row, cy + row};
        ::FillRect(dc, &t, black);
      }
    }
  }
  ::EndPaint(h, &ps);
}

void FillNotify(HWND h, const ToolState& s, int index, NMTOOLBARA& nm, UINT code) {
  nm = NMTOOLBARA{};
  nm.hdr.hwndFrom = h;
  nm.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(h));
  nm.hdr.code = code;
  nm.iItem = s.buttons[index].b.idCommand;
  nm.tbButton = s.buttons[index].b;
  nm.rcButton = ToolRects(s, Vertical(h))[index];
}

int HitButton(HWND h, const ToolState& s, POINT p) {
  auto rects = ToolRects(s, Vertical(h));
  for (size_t i = 0; i < rects.size(); ++i)
    if (!(s.buttons[i].b.fsState & TBSTATE_HIDDEN) && ::PtInRect(&rects[i], p)) return static_cast<int>(i);
  return -1;
}

void ApplyInfo(ToolButton& tb, const TBBUTTONINFOA* info) {
  if (info->dwMask & TBIF_COMMAND) tb.b.idCommand = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) tb.b.iBitmap = info->iImage;
  if (info->dwMask & TBIF_STATE) tb.b.fsState = info->fsState;
  if (info->dwMask & TBIF_STYLE) tb.b.fsStyle = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) tb.b.dwData = info->lParam;
  if (info->dwMask & TBIF_SIZE) tb.cx = info->cx;
  if ((info->dwMask & TBIF_TEXT) && info->pszText) tb.text = info->pszText;
}

LRESULT CALLBACK ToolBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ToolState* s = ToolStates().ForMessage(h, m);
  if (!s) return ::DefWindowProcA(h, m, w, l);
  auto redraw = [&] { ::InvalidateRect(h, nullptr, TRUE); };
  auto byId = [&](WPARAM id) { return IndexOfCommand(*s, static_cast<int>(id)); };
  auto setState = [&](WPARAM id, BYTE bit, bool on) -> LRESULT {
    int i = byId(id);
    if (i < 0) return FALSE;
    BYTE& st = s->buttons[i].b.fsState;
    BYTE old = st;
    st = on ? (st | bit) : (st & ~bit);
    if (st != old) redraw();
    return TRUE;
  };
  switch (m) {
    case WM_PAINT: PaintToolBar(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case TB_BUTTONSTRUCTSIZE: return 0;
    case TB_SETSTYLE: ::SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(l)); redraw(); return 0;
    case TB_GETSTYLE: return ::GetWindowLongA(h, GWL_STYLE);
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = s->exStyle;
      s->exStyle = static_cast<DWORD>(l);
      redraw();
      return old;
    }
    case TB_GETEXTENDEDSTYLE: return s->exStyle;
    case TB_SETBITMAPSIZE:
      s->bitmapSize = SIZE{LOWORD(l), HIWORD(l)};
      return TRUE;
    case TB_SETBUTTONSIZE:
      s->buttonSize = SIZE{LOWORD(l), HIWORD(l)};
      redraw();
      return TRUE;
    case TB_GETBUTTONSIZE: return MAKELONG(s->buttonSize.cx, s->buttonSize.cy);
    case TB_ADDBITMAP: {
      auto* ab = reinterpret_cast<const TBADDBITMAP*>(l);
      if (!ab) return -1;
      int first = 0;
      for (int c : s->bitmapCounts) first += c;
      HBITMAP bmp = ab->hInst ? ::LoadBitmapA(ab->hInst, MAKEINTRESOURCEA(ab->nID)) : reinterpret_cast<HBITMAP>(ab->nID);
      if (!bmp) return -1;
      s->bitmaps.push_back(bmp);
      s->bitmapCounts.push_back(static_cast<int>(w));
      redraw();
      return first;
    }
    case TB_ADDBUTTONSA:
    case TB_INSERTBUTTONA: {
      int count = m == TB_ADDBUTTONSA ? static_cast<int>(w) : 1;
      auto* bs = reinterpret_cast<const TBBUTTON*>(l);
      if (!bs || count < 0) return FALSE;
      size_t at = m == TB_ADDBUTTONSA ? s->buttons.size() : std::min<size_t>(static_cast<size_t>(std::max<int>(0, static_cast<int>(w))), s->buttons.size());
      for (int i = 0; i < count; ++i) {
        ToolButton tb;
        tb.b = bs[i];
        // String pointers are copied: the caller's text need not outlive the call.
        if (tb.b.iString && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(tb.b.iString))) tb.text = reinterpret_cast<LPCSTR>(tb.b.iString);
        tb.b.iString = 0;
        s->buttons.insert(s->buttons.begin() + static_cast<std::ptrdiff_t>(at + i), tb);
      }
      s->pressed = -1;
      redraw();
      return TRUE;
    }
    case TB_DELETEBUTTON:
      if (w >= s->buttons.size()) return FALSE;
      s->buttons.erase(s->buttons.begin() + static_cast<std::ptrdiff_t>(w));
      s->pressed = s->hot = -1;
      redraw();
      return TRUE;
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(s->buttons.size());
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(l);
      if (w >= s->buttons.size() || !out) return FALSE;
      *out = s->buttons[w].b;
      return TRUE;
    }
    case TB_COMMANDTOINDEX: return byId(w);
    case TB_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(l);
      if (w >= s->buttons.size() || !out) return FALSE;
      *out = ToolRects(*s, Vertical(h))[w];
      return TRUE;
    }
    case TB_GETRECT: {
      int i = byId(w);
      auto* out = reinterpret_cast<RECT*>(l);
      if (i < 0 || !out) return FALSE;
      *out = ToolRects(*s, Vertical(h))[i];
      return TRUE;
    }
    case TB_HITTEST: {
      auto* p = reinterpret_cast<POINT*>(l);
      if (!p) return -1;
      int i = HitButton(h, *s, *p);
      if (i < 0) return -1;
      // Separators answer with their index negated, as for a miss after the last button.
      return (s->buttons[i].b.fsStyle & TBSTYLE_SEP) ? -1 - i : i;
    }
    case TB_ENABLEBUTTON: return setState(w, TBSTATE_ENABLED, LOWORD(l) != 0);
    case TB_CHECKBUTTON: return setState(w, TBSTATE_CHECKED, LOWORD(l) != 0);
    case TB_PRESSBUTTON: return setState(w, TBSTATE_PRESSED, LOWORD(l) != 0);
    case TB_HIDEBUTTON: return setState(w, TBSTATE_HIDDEN, LOWORD(l) != 0);
    case TB_ISBUTTONENABLED: { int i = byId(w); return i >= 0 && (s->buttons[i].b.fsState & TBSTATE_ENABLED); }
    case TB_ISBUTTONCHECKED: { int i = byId(w); return i >= 0 && (s->buttons[i].b.fsState & TBSTATE_CHECKED); }
    case TB_ISBUTTONPRESSED: { int i = byId(w); return i >= 0 && (s->buttons[i].b.fsState & TBSTATE_PRESSED); }
    case TB_ISBUTTONHIDDEN: { int i = byId(w); return i >= 0 && (s->buttons[i].b.fsState & TBSTATE_HIDDEN); }
    case TB_GETSTATE: { int i = byId(w); return i < 0 ? -1 : s->buttons[i].b.fsState; }
    case TB_SETSTATE: {
      int i = byId(w);
      if (i < 0) return FALSE;
      s->buttons[i].b.fsState = static_cast<BYTE>(LOWORD(l));
      redraw();
      return TRUE;
    }
    case TB_SETCMDID:
      if (w >= s->buttons.size()) return FALSE;
      s->buttons[w].b.idCommand = static_cast<int>(l);
      return TRUE;
    case TB_GETBUTTONINFOA:
    case TB_SETBUTTONINFOA: {
      auto* info = reinterpret_cast<TBBUTTONINFOA*>(l);
      if (!info || info->cbSize < sizeof(TBBUTTONINFOA)) return -1;
      int i = (info->dwMask & TBIF_BYINDEX) ? (w < s->buttons.size() ? static_cast<int>(w) : -1) : byId(w);
      if (i < 0) return m == TB_GETBUTTONINFOA ? -1 : FALSE;
      ToolButton& tb = s->buttons[i];
      if (m == TB_SETBUTTONINFOA) {
        ApplyInfo(tb, info);
        redraw();
        return TRUE;
      }
      if (info->dwMask & TBIF_COMMAND) info->idCommand = tb.b.idCommand;
      if (info->dwMask & TBIF_IMAGE) info->iImage = tb.b.iBitmap;
      if (info->dwMask & TBIF_STATE) info->fsState = tb.b.fsState;
      if (info->dwMask & TBIF_STYLE) info->fsStyle = tb.b.fsStyle;
      if (info->dwMask & TBIF_LPARAM) info->lParam = tb.b.dwData;
      if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(ButtonWidth(*s, tb));
      if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
        size_t n = std::min<size_t>(tb.text.size(), static_cast<size_t>(info->cchText - 1));
        std::copy_n(tb.text.data(), n, info->pszText);
        info->pszText[n] = 0;
      }
      return i;
    }
    case TB_AUTOSIZE: return 0;
    case WM_MOUSEMOVE: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      int hit = HitButton(h, *s, p);
      if (s->pressed >= 0) {
        bool in = hit == s->pressed;
        if (in != s->pressedIn) s->pressedIn = in, redraw();
      } else if (hit != s->hot) {
        s->hot = hit;
        redraw();
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
        ::TrackMouseEvent(&t);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (s->hot >= 0) s->hot = -1, redraw();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      int i = HitButton(h, *s, p);
      if (i < 0) return 0;
      TBBUTTON& b = s->buttons[i].b;
      if ((b.fsStyle & TBSTYLE_SEP) || !(b.fsState & TBSTATE_ENABLED)) return 0;
      RECT r = ToolRects(*s, Vertical(h))[i];
      bool onArrow = (b.fsStyle & BTNS_WHOLEDROPDOWN) ||
                     (HasDropArrow(*s, b) && p.x >= r.right - kDropArrowWidth) ||
                     ((b.fsStyle & TBSTYLE_DROPDOWN) && !HasDropArrow(*s, b));
      if (onArrow) {
        b.fsState |= TBSTATE_PRESSED;
        redraw();
        ::UpdateWindow(h);
        NMTOOLBARA nm;
        FillNotify(h, *s, i, nm, TBN_DROPDOWN);
        ::SendMessageA(::GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
        if (::IsWindow(h)) {
          if (ToolState* again = ToolStates().Get(h); again && i < static_cast<int>(again->buttons.size()))
            again->buttons[i].b.fsState &= ~TBSTATE_PRESSED;
          redraw();
        }
        return 0;
      }
      s->pressed = i;
      s->pressedIn = true;
      ::SetCapture(h);
      redraw();
      return 0;
    }
    case WM_LBUTTONUP: {
      if (s->pressed < 0) return 0;
      int i = s->pressed;
      bool in = s->pressedIn;
      s->pressed = -1;
      s->pressedIn = false;
      if (::GetCapture() == h) ::ReleaseCapture();
      redraw();
      if (!in || i >= static_cast<int>(s->buttons.size())) return 0;
      TBBUTTON& b = s->buttons[i].b;
      if (b.fsStyle & TBSTYLE_CHECK) {
        if ((b.fsStyle & TBSTYLE_GROUP)) {
          // A group button stays down; its neighbours in the group come up.
          int lo = i, hi = i;
          while (lo > 0 && (s->buttons[lo - 1].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) --lo;
          while (hi + 1 < static_cast<int>(s->buttons.size()) && (s->buttons[hi + 1].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) ++hi;
          for (int k = lo; k <= hi; ++k) s->buttons[k].b.fsState &= ~TBSTATE_CHECKED;
          b.fsState |= TBSTATE_CHECKED;
        } else {
          b.fsState ^= TBSTATE_CHECKED;
        }
      }
      ::SendMessageA(::GetParent(h), WM_COMMAND, MAKEWPARAM(b.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(h));
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (s->pressed >= 0 && reinterpret_cast<HWND>(l) != h) s->pressed = -1, s->pressedIn = false, redraw();
      return 0;
    default: break;
  }
  return ::DefWindowProcA(h, m, w, l);
}

struct ToolBarResources {
  std::mutex mu;
  std::map<std::pair<HMODULE, UINT>, std::vector<std::uint8_t>> data;
};
ToolBarResources& TbRes() {
  static auto* r = new ToolBarResources;
  return *r;
}

// ---- bar state in the registry ----------------------------------------------------------------

std::string AppKeyPath() {
  CWinApp* app = AfxGetApp();
  std::string path = "Software\\";
  if (app && app->m_pszRegistryKey && *app->m_pszRegistryKey) path += std::string(app->m_pszRegistryKey) + "\\";
  path += app && app->m_pszProfileName ? app->m_pszProfileName : app && app->m_pszAppName ? app->m_pszAppName : "Korvanta";
  return path;
}

void WriteDword(HKEY key, const char* name, LONG value) {
  DWORD v = static_cast<DWORD>(value);
  ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

bool ReadDword(HKEY key, const char* name, LONG& value) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS || type != REG_DWORD ||
      size != sizeof v)
    return false;
  value = static_cast<LONG>(v);
  return true;
}

}  // namespace

namespace kv::ui {

void RegisterBarClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = ToolBarProc;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = TOOLBARCLASSNAMEA;
    ::RegisterClassA(&wc);
  });
}

void RegisterToolBarResource(HMODULE module, UINT id, std::vector<std::uint8_t> data) {
  std::lock_guard lock(TbRes().mu);
  TbRes().data[{module, id}] = std::move(data);
}

const std::vector<std::uint8_t>* FindToolBarResource(HMODULE module, UINT id) {
  std::lock_guard lock(TbRes().mu);
  auto it = TbRes().data.find({module, id});
  if (it == TbRes().data.end() && module) it = TbRes().data.find({nullptr, id});
  return it == TbRes().data.end() ? nullptr : &it->second;
}

}  // namespace kv::ui

// ---- CControlBar -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CControlBar::CControlBar() = default;

CControlBar::~CControlBar() {
  if (m_pDockBar) m_pDockBar->RemoveControlBar(this);
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

void CControlBar::AttachToFrame(CWnd* parent) {
  CFrameWnd* frame = dynamic_cast<CFrameWnd*>(parent);
  if (!frame && parent) frame = parent->GetParentFrame();
  m_pDockSite = frame;
  if (frame) {
    frame->AddControlBar(this);
    SetOwner(frame);
  }
}

CSize CControlBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  CSize size(0, 0);
  if (stretch) {
    if (horz) size.cx = 32767;
    else size.cy = 32767;
  }
  return size;
}

CSize CControlBar::CalcDynamicLayout(int, DWORD mode) {
  return CalcFixedLayout((mode & 0x10) != 0 /* LM_STRETCH */, (mode & 0x04) != 0 /* LM_HORZ */);
}

void CControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

void CControlBar::EnableDocking(DWORD dockStyle) {
  m_dwDockStyle = dockStyle & (CBRS_ALIGN_ANY | CBRS_FLOAT_MULTI);
}

void CControlBar::SetBarStyle(DWORD style) {
  if (m_dwStyle == style) return;
  m_dwStyle = style;
  if (m_hWnd) Invalidate();
}

BOOL CControlBar::IsFloating() const { return m_pDockBar && m_pDockBar->m_bFloating; }

BOOL CControlBar::IsVisible() const { return m_hWnd && (GetStyle() & WS_VISIBLE); }

CFrameWnd* CControlBar::GetDockingFrame() const {
  if (IsFloating()) return m_pDockBar->GetParentFrame();
  return m_pDockSite;
}

void CControlBar::SetBorders(int left, int top, int right, int bottom) {
  m_cxLeftBorder = left, m_cyTopBorder = top, m_cxRightBorder = right, m_cyBottomBorder = bottom;
}

void CControlBar::CalcInsideRect(CRect& rect, BOOL horz) const {
  DWORD s = m_dwStyle;
  if (s & CBRS_BORDER_LEFT) rect.left += 1;
  if (s & CBRS_BORDER_TOP) rect.top += 1;
  if (s & CBRS_BORDER_RIGHT) rect.right -= 1;
  if (s & CBRS_BORDER_BOTTOM) rect.bottom -= 1;
  if (horz) {
    rect.left += m_cxLeftBorder, rect.top += m_cyTopBorder, rect.right -= m_cxRightBorder, rect.bottom -= m_cyBottomBorder;
  } else {
    rect.left += m_cyTopBorder, rect.top += m_cxLeftBorder, rect.right -= m_cyBottomBorder, rect.bottom -= m_cxRightBorder;
  }
}

void CControlBar::DelayShow(BOOL show) {
  if (m_pDockSite) m_pDockSite->ShowControlBar(this, show, TRUE);
  else ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (OnWndMsg(message, wParam, lParam, &result)) return result;
  // What the bar's own controls send and the bar leaves alone goes to the owner (the frame).
  if (message == WM_COMMAND || message == WM_NOTIFY || message == WM_DRAWITEM || message == WM_MEASUREITEM ||
      message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ||
      message == WM_HSCROLL || message == WM_VSCROLL) {
    if (CWnd* owner = GetOwner(); owner && owner->m_hWnd && owner->m_hWnd != m_hWnd) return owner->SendMessage(message, wParam, lParam);
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* lp = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  if (!lp) return 0;
  DWORD align = m_dwStyle & CBRS_ALIGN_ANY;
  if (!(GetStyle() & WS_VISIBLE) || align == 0) return 0;
  CRect avail(lp->rect);
  BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
  CSize size = CalcFixedLayout(lp->bStretch, horz);
  size.cx = std::min<LONG>(size.cx, avail.Width());
  size.cy = std::min<LONG>(size.cy, avail.Height());
  CRect r = avail;
  if (horz) {
    lp->sizeTotal.cy += size.cy;
    lp->sizeTotal.cx = std::max(lp->sizeTotal.cx, size.cx);
    if (align & CBRS_ALIGN_TOP) {
      r.bottom = r.top + size.cy;
      lp->rect.top += size.cy;
    } else {
      r.top = r.bottom - size.cy;
      lp->rect.bottom -= size.cy;
    }
    if (!lp->bStretch) r.right = r.left + size.cx;
  } else {
    lp->sizeTotal.cx += size.cx;
    lp->sizeTotal.cy = std::max(lp->sizeTotal.cy, size.cy);
    if (align & CBRS_ALIGN_LEFT) {
      r.right = r.left + size.cx;
      lp->rect.left += size.cx;
    } else {
      r.left = r.right - size.cx;
      lp->rect.right -= size.cx;
    }
    if (!lp->bStretch) r.bottom = r.top + size.cy;
  }
  CRect now;
  GetWindowRect(&now);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&now);
  if (now != r) {
    ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
  }
  if (IsDockBar()) static_cast<CDockBar*>(this)->StretchRows(horz ? r.Width() : r.Height());
  return 0;
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  if (!(GetStyle() & WS_VISIBLE)) return 0;
  CFrameWnd* target = dynamic_cast<CFrameWnd*>(GetOwner());
  if (!target) target = m_pDockSite;
  if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
  return 0;
}

void CControlBar::DrawBorders(CDC* dc, CRect& rect) {
  DWORD s = m_dwStyle;
  if (!(s & CBRS_BORDER_ANY)) return;
  CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc->SelectObject(&shadow);
  if (s & CBRS_BORDER_TOP) dc->MoveTo(rect.left, rect.top), dc->LineTo(rect.right, rect.top);
  if (s & CBRS_BORDER_LEFT) dc->MoveTo(rect.left, rect.top), dc->LineTo(rect.left, rect.bottom);
  if (s & CBRS_BORDER_BOTTOM) dc->MoveTo(rect.left, rect.bottom - 1), dc->LineTo(rect.right, rect.bottom - 1);
  if (s & CBRS_BORDER_RIGHT) dc->MoveTo(rect.right - 1, rect.top), dc->LineTo(rect.right - 1, rect.bottom);
  dc->SelectObject(old);
}

void CControlBar::DoPaint(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  DrawBorders(dc, r);
}

void CControlBar::OnPaint() {
  CPaintDC dc(this);
  DoPaint(&dc);
}

BOOL CControlBar::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  ::FillRect(dc->m_hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
  return TRUE;
}

void CControlBar::OnDestroy() {
  if (m_pDockBar) m_pDockBar->RemoveControlBar(this);
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
  m_pDockSite = nullptr;
  CWnd::OnDestroy();
}

void CControlBar::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

// ---- CStatusBar ----------------------------------------------------------------------------------

namespace {
UINT WithFlags(UINT style, UINT clear, UINT set) { return (style & ~clear) | set; }

// Updates of status panes: enabling shows the text, checking pops the pane out.
class CStatusCmdUI : public CCmdUI {
 public:
  CStatusBar* bar = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    int i = static_cast<int>(m_nIndex);
    bar->SetPaneStyle(i, WithFlags(bar->GetPaneStyle(i), SBPS_DISABLED, on ? 0 : SBPS_DISABLED));
  }
  void SetCheck(int check) override {
    int i = static_cast<int>(m_nIndex);
    bar->SetPaneStyle(i, WithFlags(bar->GetPaneStyle(i), SBPS_POPOUT, check ? SBPS_POPOUT : 0));
  }
  void SetText(LPCSTR text) override { bar->SetPaneText(static_cast<int>(m_nIndex), text); }
};
constexpr int kPaneGap = 2;
constexpr int kPaneBorder = 2;  // edge and padding on each side of a pane's text
}  // namespace

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
ON_WM_SIZE()
ON_MESSAGE(WM_SETFONT, OnSetFontMsg)
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, id); }

BOOL CStatusBar::CreateEx(CWnd* parent, DWORD, DWORD style, UINT id) {
  m_dwStyle = style & CBRS_ALL;
  SetBorders(0, 2, 0, 0);
  DWORD ws = (style & ~CBRS_ALL) | WS_CHILD | WS_CLIPSIBLINGS;
  if (!CWnd::CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW)), nullptr, ws, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  AttachToFrame(parent);
  return TRUE;
}

LRESULT CStatusBar::OnSetFontMsg(WPARAM wParam, LPARAM lParam) {
  font_ = reinterpret_cast<HFONT>(wParam);
  if (lParam) Invalidate();
  return 0;
}

int CStatusBar::TextHeight() const {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : static_cast<HGDIOBJ>(kv::ui::DefaultControlFont()));
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  return tm.tmHeight;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  panes_.clear();
  BOOL ok = TRUE;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : static_cast<HGDIOBJ>(kv::ui::DefaultControlFont()));
  for (int i = 0; i < count; ++i) {
    Pane p;
    p.id = ids[i];
    if (p.id != ID_SEPARATOR) {
      p.text = kv::ui::LoadResString(p.id);
      if (p.text.IsEmpty()) ok = FALSE;  // an indicator without its text
      SIZE sz{};
      ::GetTextExtentPoint32A(dc, p.text, p.text.GetLength(), &sz);
      p.width = sz.cx;
    }
    if (i == 0 && p.id == ID_SEPARATOR) p.style = SBPS_NOBORDERS | SBPS_STRETCH;
    panes_.push_back(p);
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  Invalidate();
  return ok;
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? panes_[index].id : 0;
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (panes_[i].id == id) return i;
  return -1;
}

std::vector<CRect> CStatusBar::PaneRects() const {
  CRect client;
  GetClientRect(&client);
  CRect inside = client;
  const_cast<CStatusBar*>(this)->CalcInsideRect(inside, TRUE);
  std::vector<CRect> out(panes_.size());
  int fixed = 0, stretch = -1;
  for (size_t i = 0; i < panes_.size(); ++i) {
    if ((panes_[i].style & SBPS_STRETCH) && stretch < 0) stretch = static_cast<int>(i);
    else fixed += panes_[i].width + 2 * kPaneBorder;
    if (i > 0) fixed += kPaneGap;
  }
  int extra = std::max(0, inside.Width() - fixed);
  int x = inside.left;
  for (size_t i = 0; i < panes_.size(); ++i) {
    int w = static_cast<int>(i) == stretch ? extra : panes_[i].width + 2 * kPaneBorder;
    out[i] = CRect(x, inside.top, x + w, inside.bottom);
    x += w + kPaneGap;
  }
  return out;
}

void CStatusBar::GetItemRect(int index, RECT* rect) const {
  if (!rect) return;
  if (index < 0 || index >= GetCount()) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  *rect = PaneRects()[index];
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = panes_[index];
  p.id = id, p.style = style, p.width = std::max(0, width);
  Invalidate();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || index >= GetCount()) {
    id = 0, style = 0, width = 0;
    return;
  }
  id = panes_[index].id, style = panes_[index].style, width = panes_[index].width;
}

UINT CStatusBar::GetPaneStyle(int index) const { return index >= 0 && index < GetCount() ? panes_[index].style : 0; }

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount() || panes_[index].style == style) return;
  panes_[index].style = style;
  RECT r;
  GetItemRect(index, &r);
  InvalidateRect(&r);
}

BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
  if (index < 0 || index >= GetCount()) return FALSE;
  CString t = text ? text : "";
  if (panes_[index].text == t) return TRUE;
  panes_[index].text = t;
  if (update && m_hWnd) {
    RECT r;
    GetItemRect(index, &r);
    InvalidateRect(&r);
  }
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const { return index >= 0 && index < GetCount() ? panes_[index].text : CString(); }

void CStatusBar::DrawItem(LPDRAWITEMSTRUCT) {}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  CSize size = CControlBar::CalcFixedLayout(stretch, horz);
  CRect r(0, 0, 0, 0);
  CalcInsideRect(r, TRUE);
  // The text, the panes' edges and padding.
  size.cy = TextHeight() + 2 * kPaneBorder + 2 - r.Height();
  if (!stretch) {
    int w = 0;
    for (const Pane& p : panes_) w += p.width + 2 * kPaneBorder + kPaneGap;
    size.cx = w;
  }
  return size;
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  Invalidate();
}

void CStatusBar::DoPaint(CDC* dc) {
  CControlBar::DoPaint(dc);
  auto rects = PaneRects();
  HGDIOBJ oldFont = ::SelectObject(dc->m_hDC, font_ ? static_cast<HGDIOBJ>(font_) : static_cast<HGDIOBJ>(kv::ui::DefaultControlFont()));
  ::SetBkMode(dc->m_hDC, TRANSPARENT);
  ::SetTextColor(dc->m_hDC, ::GetSysColor(COLOR_BTNTEXT));
  for (size_t i = 0; i < panes_.size(); ++i) {
    const Pane& p = panes_[i];
    CRect r = rects[i];
    if (!(p.style & SBPS_NOBORDERS)) ::DrawEdge(dc->m_hDC, &r, (p.style & SBPS_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    CRect inside = r;
    inside.DeflateRect(kPaneBorder, 1);
    if (p.style & SBT_OWNERDRAW) {
      DRAWITEMSTRUCT dis{};
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.hwndItem = m_hWnd;
      dis.hDC = dc->m_hDC;
      dis.rcItem = CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
      int saved = ::SaveDC(dc->m_hDC);
      DrawItem(&dis);
      ::RestoreDC(dc->m_hDC, saved);
      continue;
    }
    if (!(p.style & SBPS_DISABLED) && !p.text.IsEmpty())
      ::DrawTextA(dc->m_hDC, p.text, p.text.GetLength(), &inside, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  ::SelectObject(dc->m_hDC, oldFont);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CStatusCmdUI state;
  state.bar = this;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = panes_[state.m_nIndex].id;
    if (state.m_nID == ID_SEPARATOR) continue;
    state.DoUpdate(target, disableIfNoHandler);
  }
}

// ---- CToolBar ----------------------------------------------------------------------------------

BOOL CToolBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  kv::ui::RegisterBarClasses();
  return CWnd::Create(TOOLBARCLASSNAMEA, nullptr, style, rect, parent, id);
}

int CToolBarCtrl::AddBitmap(int count, HBITMAP bitmap) {
  TBADDBITMAP ab{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
  return static_cast<int>(SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
}

namespace {
class CToolCmdUI : public CCmdUI {
 public:
  CToolBar* bar = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    int i = static_cast<int>(m_nIndex);
    bar->SetButtonStyle(i, WithFlags(bar->GetButtonStyle(i), TBBS_DISABLED, on ? 0 : TBBS_DISABLED));
  }
  void SetCheck(int check) override {
    int i = static_cast<int>(m_nIndex);
    UINT set = TBBS_CHECKBOX | (check == 1 ? TBBS_CHECKED : check == 2 ? TBBS_INDETERMINATE : 0);
    bar->SetButtonStyle(i, WithFlags(bar->GetButtonStyle(i), TBBS_CHECKED | TBBS_INDETERMINATE, set));
  }
  void SetText(LPCSTR) override {}
};
}  // namespace

CToolBar::CToolBar() { SetBorders(1, 1, 1, 1); }

CToolBar::~CToolBar() {
  if (bitmap_) ::DeleteObject(bitmap_);
  delete tips_;
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, CRect(1, 1, 1, 1), id); }

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect borders, UINT id) {
  kv::ui::RegisterBarClasses();
  m_dwStyle = style & CBRS_ALL;
  SetBorders(borders.left, borders.top, borders.right, borders.bottom);
  DWORD ws = (style & ~CBRS_ALL) | ctrlStyle | WS_CHILD | WS_CLIPSIBLINGS;
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEA, nullptr, ws, CRect(0, 0, 0, 0), parent, id)) return FALSE;
  ctrl_.m_hWnd = m_hWnd;
  AttachToFrame(parent);
  SetSizes(sizeButton_, sizeImage_);
  return TRUE;
}

void CToolBar::RelayToTips(UINT message, WPARAM wParam, LPARAM lParam) {
  int count = GetCount();
  if ((m_dwStyle & CBRS_TOOLTIPS) && (!tips_ || tipTools_ != count)) {
    if (!tips_) {
      tips_ = new CToolTipCtrl;
      if (!tips_->Create(this)) {
        delete tips_;
        tips_ = nullptr;
        return;
      }
    }
    // One tool per button, named by its command.
    for (UINT old : tipIds_) tips_->DelTool(this, old);
    tipIds_.clear();
    for (int i = 0; i < count; ++i) {
      if (GetButtonStyle(i) & TBBS_SEPARATOR) continue;
      CRect r;
      GetItemRect(i, &r);
      tips_->AddTool(this, LPSTR_TEXTCALLBACKA, &r, GetItemID(i));
      tipIds_.push_back(GetItemID(i));
    }
    tipTools_ = count;
  }
  if (tips_ && tips_->m_hWnd) {
    MSG msg{m_hWnd, message, wParam, lParam, 0, {}};
    tips_->RelayEvent(&msg);
  }
  if (!(m_dwStyle & CBRS_FLYBY)) return;
  // The frame the bar belongs to: a docked bar's parent is a dock bar, a floating one's a small
  // frame without a message line.
  CFrameWnd* frame = m_pDockSite != nullptr ? m_pDockSite : dynamic_cast<CFrameWnd*>(GetOwner());
  if (!frame) return;
  UINT id = 0;
  if (message == WM_MOUSEMOVE) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int hit = static_cast<int>(::SendMessageA(m_hWnd, TB_HITTEST, 0, reinterpret_cast<LPARAM>(&p)));
    if (hit >= 0) id = GetItemID(hit);
  }
  if (id == flyby_) return;
  flyby_ = id;
  frame->SetMessageText(id ? id : AFX_IDS_IDLEMESSAGE);
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT || message == WM_ERASEBKGND) return DefWindowProc(message, wParam, lParam);
  if ((message == WM_MOUSEMOVE || message == WM_MOUSELEAVE || message == WM_LBUTTONDOWN) && (m_dwStyle & (CBRS_TOOLTIPS | CBRS_FLYBY)))
    RelayToTips(message, wParam, lParam);
  if (message == WM_NCDESTROY && tips_) {
    if (tips_->m_hWnd) tips_->DestroyWindow();
    delete tips_;
    tips_ = nullptr;
  }
  return CControlBar::WindowProc(message, wParam, lParam);
}

void CToolBar::SetBarStyle(DWORD style) {
  CControlBar::SetBarStyle(style);
  // Tips switched off after they were made show no more (they watch the bar themselves).
  if (tips_ && tips_->m_hWnd) tips_->Activate((style & CBRS_TOOLTIPS) != 0);
  // Left and right dock bars stack the buttons.
  if (m_hWnd) {
    bool vert = (style & CBRS_ORIENT_VERT) && !(style & CBRS_ORIENT_HORZ);
    ModifyStyle(vert ? 0 : 0x80, vert ? 0x80 : 0);
  }
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  sizeButton_ = button, sizeImage_ = image;
  if (!m_hWnd) return;
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(button.cx, button.cy));
  Invalidate();
}

void CToolBar::SetHeight(int height) {
  sizeButton_.cy = height;
  SetSizes(sizeButton_, sizeImage_);
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
  if (!m_hWnd || !bitmap) return FALSE;
  BITMAP bm{};
  if (!::GetObjectA(bitmap, sizeof bm, &bm)) return FALSE;
  ToolState* s = ToolStates().Get(m_hWnd);
  if (!s) return FALSE;
  if (bitmap_ && bitmap_ != bitmap) ::DeleteObject(bitmap_);
  bitmap_ = bitmap;
  s->bitmaps.assign(1, bitmap);
  s->bitmapCounts.assign(1, sizeImage_.cx > 0 ? bm.bmWidth / sizeImage_.cx : 0);
  Invalidate();
  return TRUE;
}

BOOL CToolBar::LoadBitmap(UINT id) {
  HBITMAP b = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  if (!b) return FALSE;
  if (!SetBitmap(b)) {
    ::DeleteObject(b);
    return FALSE;
  }
  return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id) {
  const auto* data = kv::ui::FindToolBarResource(AfxGetResourceHandle(), id);
  if (!data || data->size() < 8) return FALSE;
  auto word = [&](size_t i) { return static_cast<UINT>((*data)[2 * i] | ((*data)[2 * i + 1] << 8)); };
  UINT version = word(0), width = word(1), height = word(2), count = word(3);
  if (version != 1 || width == 0 || height == 0 || width > 1000 || height > 1000 || data->size() < 8 + 2 * static_cast<size_t>(count)) return FALSE;
  std::vector<UINT> ids(count);
  for (UINT i = 0; i < count; ++i) ids[i] = word(4 + i);
  // Buttons are the image plus 7 by 6 pixels of edge.
  SetSizes(CSize(static_cast<int>(width) + 7, static_cast<int>(height) + 6), CSize(static_cast<int>(width), static_cast<int>(height)));
  if (!SetButtons(ids.data(), static_cast<int>(count))) return FALSE;
  return LoadBitmap(id);
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (!m_hWnd || count < 0) return FALSE;
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON b{};
    b.fsState = TBSTATE_ENABLED;
    if (ids) {
      b.idCommand = static_cast<int>(ids[i]);
      if (ids[i] == ID_SEPARATOR) b.fsStyle = TBSTYLE_SEP;
      else b.iBitmap = image++;
    } else {
      b.fsStyle = TBSTYLE_SEP;
    }
    SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
  }
  return TRUE;
}

int CToolBar::GetCount() const { return m_hWnd ? static_cast<int>(::SendMessageA(m_hWnd, TB_BUTTONCOUNT, 0, 0)) : 0; }

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON b{};
  if (!::SendMessageA(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return (b.fsStyle & TBSTYLE_SEP) && b.idCommand == 0 ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

int CToolBar::CommandToIndex(UINT id) const { return static_cast<int>(::SendMessageA(m_hWnd, TB_COMMANDTOINDEX, id, 0)); }

void CToolBar::GetItemRect(int index, RECT* rect) const {
  if (!rect) return;
  if (!::SendMessageA(m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect))) *rect = RECT{0, 0, 0, 0};
  else {
    CRect inside(0, 0, 0, 0);
    const_cast<CToolBar*>(this)->CalcInsideRect(inside, TRUE);
    ::OffsetRect(rect, inside.left, inside.top);
  }
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  TBBUTTON b{};
  if (!::SendMessageA(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) {
    id = 0, style = 0, image = 0;
    return;
  }
  id = static_cast<UINT>(b.idCommand);
  style = GetButtonStyle(index);
  image = b.iBitmap;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_IMAGE | TBIF_STYLE | TBIF_STATE;
  info.idCommand = static_cast<int>(id);
  info.iImage = image;
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  info.fsState = static_cast<BYTE>(((style >> 8) & 0xFF) ^ TBSTATE_ENABLED);
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
  if (m_pDockSite && (style & TBBS_SEPARATOR)) m_pDockSite->RecalcLayout();
}

UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON b{};
  if (!::SendMessageA(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b))) return 0;
  return b.fsStyle | (static_cast<UINT>(b.fsState ^ TBSTATE_ENABLED) << 8);
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (GetButtonStyle(index) == style) return;
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_STYLE | TBIF_STATE;
  info.fsStyle = static_cast<BYTE>(style & 0xFF);
  info.fsState = static_cast<BYTE>(((style >> 8) & 0xFF) ^ TBSTATE_ENABLED);
  SendMessage(TB_SETBUTTONINFO, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  ToolState* s = m_hWnd ? ToolStates().Get(m_hWnd) : nullptr;
  CRect inside(0, 0, 0, 0);
  CalcInsideRect(inside, horz);
  CSize extra(-inside.Width(), -inside.Height());
  CSize size(0, 0);
  if (s) {
    auto rects = ToolRects(*s, !horz);
    for (const RECT& r : rects) size.cx = std::max<LONG>(size.cx, r.right), size.cy = std::max<LONG>(size.cy, r.bottom);
    if (rects.empty()) size = horz ? CSize(0, s->buttonSize.cy) : CSize(s->buttonSize.cx, 0);
  }
  size += extra;
  if (stretch) {
    if (horz) size.cx = 32767;
    else size.cy = 32767;
  }
  return size;
}

CSize CToolBar::CalcDynamicLayout(int, DWORD mode) { return CalcFixedLayout(FALSE, (mode & 0x04) != 0 || !(m_dwStyle & CBRS_ORIENT_VERT)); }

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CToolCmdUI state;
  state.bar = this;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    UINT style = GetButtonStyle(static_cast<int>(state.m_nIndex));
    if (style & TBBS_SEPARATOR) continue;
    state.m_nID = GetItemID(static_cast<int>(state.m_nIndex));
    // Commands of the system menu's range are never greyed for want of a handler.
    state.DoUpdate(target, disableIfNoHandler && state.m_nID < 0xF000);
  }
}

// ---- CDialogBar ---------------------------------------------------------------------------------

BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id) { return Create(parent, MAKEINTRESOURCEA(templateId), style, id); }

BOOL CDialogBar::Create(CWnd* parent, LPCSTR templateName, UINT style, UINT id) {
  const kv::ui::DialogTemplate* found = kv::ui::FindDialogTemplate(AfxGetResourceHandle(), templateName);
  if (!found || !parent) return FALSE;
  kv::ui::DialogTemplate tpl = *found;
  tpl.style = (tpl.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE)) | WS_CHILD | (style & WS_VISIBLE);
  tpl.exStyle &= ~(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
  m_dwStyle = style & CBRS_ALL;
  kv::ui::SetCreateHookForThread([this](HWND h) {
    Attach(h);
    BindProc(h);
  });
  HWND h = ::CreateDialogIndirectParamA(AfxGetResourceHandle(), &tpl, parent->m_hWnd, nullptr, 0);
  kv::ui::SetCreateHookForThread(nullptr);
  if (!h) return FALSE;
  ::SetWindowLongPtrA(h, GWLP_ID, static_cast<LONG_PTR>(id));
  CRect r;
  GetWindowRect(&r);
  sizeDefault_ = r.Size();
  AttachToFrame(parent);
  if (style & WS_VISIBLE) ShowWindow(SW_SHOWNA);
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  if (!stretch) return sizeDefault_;
  return horz ? CSize(32767, sizeDefault_.cy) : CSize(sizeDefault_.cx, 32767);
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  // Each child control with a command id is enabled by its update handler.
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    CCmdUI state;
    state.m_nID = static_cast<UINT>(::GetDlgCtrlID(c));
    if (state.m_nID == 0 || state.m_nID == 0xFFFF) continue;
    state.m_pOther = CWnd::FromHandle(c);
    state.DoUpdate(target, FALSE && disableIfNoHandler);
  }
}

// ---- CDockBar ----------------------------------------------------------------------------------

CDockBar::CDockBar(BOOL floating) : m_bFloating(floating) { SetBorders(0, 0, 0, 0); }

BOOL CDockBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwStyle = style & CBRS_ALL;
  DWORD ws = (style & ~CBRS_ALL) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!CWnd::CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW)), nullptr, ws, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  if (!m_bFloating) AttachToFrame(parent);
  else if (CFrameWnd* f = dynamic_cast<CFrameWnd*>(parent)) SetOwner(f);
  return TRUE;
}

int CDockBar::FindRow(const CControlBar* bar) const {
  for (size_t r = 0; r < m_rows.size(); ++r)
    if (std::find(m_rows[r].begin(), m_rows[r].end(), bar) != m_rows[r].end()) return static_cast<int>(r);
  return -1;
}

BOOL CDockBar::RemoveControlBar(CControlBar* bar) {
  int row = FindRow(bar);
  if (row < 0) return FALSE;
  auto& r = m_rows[row];
  r.erase(std::remove(r.begin(), r.end(), bar), r.end());
  if (r.empty()) m_rows.erase(m_rows.begin() + row);
  if (bar->m_pDockBar == this) bar->m_pDockBar = nullptr;
  return TRUE;
}

void CDockBar::DockControlBarAt(CControlBar* bar, int row, int pos) {
  if (!bar) return;
  if (bar->m_pDockBar) bar->m_pDockBar->RemoveControlBar(bar);
  if (row < 0) {
    m_rows.insert(m_rows.begin(), std::vector<CControlBar*>());
    row = 0;
  } else if (row >= static_cast<int>(m_rows.size())) {
    m_rows.emplace_back();
    row = static_cast<int>(m_rows.size()) - 1;
  }
  bool horz = IsHorz();
  if (horz) bar->m_ptDock = CPoint(std::max(0, pos), 0);
  else bar->m_ptDock = CPoint(0, std::max(0, pos));
  auto& r = m_rows[row];
  auto at = std::find_if(r.begin(), r.end(), [&](CControlBar* b) { return (horz ? b->m_ptDock.x : b->m_ptDock.y) > pos; });
  r.insert(at, bar);
  bar->m_pDockBar = this;
  DWORD align = m_bFloating ? CBRS_ALIGN_TOP : (m_dwStyle & CBRS_ALIGN_ANY);
  DWORD style = (bar->GetBarStyle() & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | align | (m_bFloating ? CBRS_FLOATING : 0);
  bar->SetBarStyle(style);
  if (bar->m_hWnd && ::GetParent(bar->m_hWnd) != m_hWnd) ::SetParent(bar->m_hWnd, m_hWnd);
}

void CDockBar::DockControlBar(CControlBar* bar, const RECT* rect) {
  if (!bar) return;
  if (!rect) {
    DockControlBarAt(bar, static_cast<int>(m_rows.size()), 0);
    return;
  }
  CRect r(*rect);
  ScreenToClient(&r);
  bool horz = IsHorz();
  int across = horz ? r.top : r.left;
  int along = horz ? r.left : r.top;
  // Bring the row spans up to date without the bar that moves.
  if (bar->m_pDockBar) bar->m_pDockBar->RemoveControlBar(bar);
  CalcFixedLayout(FALSE, horz);
  int row = static_cast<int>(m_rows.size());
  if (!m_rows.empty() && across < rowStart_.front()) row = -1;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (across >= rowStart_[i] && across < rowStart_[i] + std::max(1, rowSize_[i])) {
      row = static_cast<int>(i);
      break;
    }
  }
  DockControlBarAt(bar, row, along);
}

int CDockBar::GetDockedVisibleCount() const {
  int n = 0;
  for (const auto& r : m_rows)
    for (CControlBar* b : r)
      if (b->IsVisible()) ++n;
  return n;
}

CSize CDockBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  horz = IsHorz();
  rowStart_.clear();
  rowSize_.clear();
  int across = 0, longest = 0;
  for (size_t ri = 0; ri < m_rows.size(); ++ri) {
    int along = 0, thick = 0;
    rowStart_.push_back(across);
    for (size_t bi = 0; bi < m_rows[ri].size(); ++bi) {
      CControlBar* b = m_rows[ri][bi];
      if (!b->m_hWnd || !(b->GetStyle() & WS_VISIBLE)) continue;
      CSize sz = b->CalcFixedLayout(FALSE, horz);
      int want = horz ? b->m_ptDock.x : b->m_ptDock.y;
      int at = std::max(along, want);
      if (along > 0 && BreakRowBefore(at)) {
        std::vector<CControlBar*> rest(m_rows[ri].begin() + static_cast<std::ptrdiff_t>(bi), m_rows[ri].end());
        m_rows[ri].erase(m_rows[ri].begin() + static_cast<std::ptrdiff_t>(bi), m_rows[ri].end());
        for (CControlBar* moved : rest) moved->m_ptDock = CPoint(0, 0);
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(ri) + 1, std::move(rest));
        break;
      }
      if (horz) ::SetWindowPos(b->m_hWnd, nullptr, at, across, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      else ::SetWindowPos(b->m_hWnd, nullptr, across, at, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      along = at + (horz ? sz.cx : sz.cy);
      thick = std::max<int>(thick, horz ? sz.cy : sz.cx);
    }
    rowSize_.push_back(thick);
    across += thick;
    longest = std::max(longest, along);
  }
  CSize size = horz ? CSize(longest, across) : CSize(across, longest);
  if (stretch && !m_bFloating) {
    if (horz) size.cx = 32767;
    else size.cy = 32767;
  }
  return size;
}

void CDockBar::StretchRows(int length) {
  bool horz = IsHorz();
  for (auto& row : m_rows) {
    for (CControlBar* b : row) {
      if (!b->m_hWnd || !(b->GetStyle() & WS_VISIBLE) || !b->StretchesInDockBar()) continue;
      CRect r;
      b->GetWindowRect(&r);
      ScreenToClient(&r);
      if (horz) r.right = std::max<LONG>(r.left, length);
      else r.bottom = std::max<LONG>(r.top, length);
      ::SetWindowPos(b->m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

void CDockBar::DoPaint(CDC*) {}

// ---- CMiniDockFrameWnd ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CMiniDockFrameWnd::CMiniDockFrameWnd() : m_wndDockBar(TRUE) {}

BOOL CMiniDockFrameWnd::Create(CWnd* parent, DWORD) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  if (!CreateEx(WS_EX_TOOLWINDOW, nullptr, "", style, 0, 0, 10, 10, parent ? parent->m_hWnd : nullptr, nullptr)) return FALSE;
  if (!m_wndDockBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_FLOAT)) return FALSE;
  m_wndDockBar.SetOwner(parent);
  return TRUE;
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
  if (!m_wndDockBar.m_hWnd) return;
  CSize size = m_wndDockBar.CalcFixedLayout(FALSE, TRUE);
  ::SetWindowPos(m_wndDockBar.m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  CRect client;
  GetClientRect(&client);
  if (client.Width() != size.cx || client.Height() != size.cy) {
    CRect w;
    GetWindowRect(&w);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, w.Width() - client.Width() + size.cx, w.Height() - client.Height() + size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CMiniDockFrameWnd::OnClose() {
  // Closing a floating frame hides its bars; the frame stays for the next show.
  for (const auto& row : m_wndDockBar.m_rows)
    for (CControlBar* b : row)
      if (b->m_pDockSite) b->m_pDockSite->ShowControlBar(b, FALSE, FALSE);
  ShowWindow(SW_HIDE);
}

// ---- docking in the frame -----------------------------------------------------------------------

namespace {
constexpr struct {
  DWORD align;
  UINT id;
} kDockBars[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                 {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                 {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                 {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};

CDockBar* FindDockBar(const CFrameWnd* frame, UINT id) {
  return dynamic_cast<CDockBar*>(frame->GetControlBar(id));
}
}  // namespace

void CFrameWnd::EnableDocking(DWORD dockStyle) {
  if (!m_pFloatingFrameClass) m_pFloatingFrameClass = RUNTIME_CLASS(CMiniDockFrameWnd);
  for (const auto& d : kDockBars) {
    if (!(dockStyle & d.align) || FindDockBar(this, d.id)) continue;
    auto* bar = new CDockBar;
    bar->m_bAutoDelete = TRUE;
    if (!bar->Create(this, WS_CHILD | WS_VISIBLE | d.align, d.id)) {
      delete bar;
      continue;
    }
  }
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, const RECT* rect) {
  CDockBar* dock = nullptr;
  if (dockBarId) dock = FindDockBar(this, dockBarId);
  for (const auto& d : kDockBars) {
    if (dock) break;
    if (bar && (bar->m_dwDockStyle & d.align)) dock = FindDockBar(this, d.id);
  }
  if (!dock) return;
  DockControlBar(bar, dock, rect);
}

void CFrameWnd::DockControlBar(CControlBar* bar, CDockBar* dockBar, const RECT* rect) {
  if (!bar || !dockBar) return;
  CDockBar* old = bar->m_pDockBar;
  CFrameWnd* oldFloat = old && old->m_bFloating ? old->GetParentFrame() : nullptr;
  dockBar->DockControlBar(bar, rect);
  if (oldFloat && old->m_rows.empty()) oldFloat->DestroyWindow();
  RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style) {
  if (!bar || !bar->m_hWnd) return;
  const CRuntimeClass* cls = m_pFloatingFrameClass ? m_pFloatingFrameClass : RUNTIME_CLASS(CMiniDockFrameWnd);
  CMiniDockFrameWnd* mini = nullptr;
  if (bar->IsFloating()) {
    mini = dynamic_cast<CMiniDockFrameWnd*>(bar->m_pDockBar->GetParentFrame());
  } else {
    CObject* o = cls->CreateObject();
    mini = dynamic_cast<CMiniDockFrameWnd*>(o);
    if (!mini) {
      delete o;
      return;
    }
    kv::ui::WndDeletionWatch watch(mini);
    if (!mini->Create(this, style)) {
      if (!watch.Deleted()) delete mini;  // a frame may have deleted itself in PostNcDestroy
      return;
    }
    mini->m_wndDockBar.DockControlBarAt(bar, 0, 0);
    // The floating frame is named after its bar, as its caption shows it.
    char title[256] = {};
    ::GetWindowTextA(bar->m_hWnd, title, sizeof title);
    mini->SetWindowText(title);
  }
  bar->SetBarStyle((bar->GetBarStyle() & ~CBRS_ALIGN_ANY) | (style & CBRS_ALIGN_ANY) | CBRS_FLOATING);
  mini->RecalcLayout();
  ::SetWindowPos(mini->m_hWnd, nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (bar->GetStyle() & WS_VISIBLE) mini->ShowWindow(SW_SHOWNA);
  RecalcLayout();
}

void CFrameWnd::SaveBarState(LPCSTR profile) const {
  if (!profile) return;
  std::string base = AppKeyPath() + "\\" + profile;
  // Old entries go first, so bars saved before and gone now leave nothing behind.
  HKEY app = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, AppKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &app, nullptr) == ERROR_SUCCESS) {
    for (int i = 0;; ++i) {
      std::string sub = std::string(profile) + "-Bar" + std::to_string(i);
      if (::RegDeleteKeyA(app, sub.c_str()) != ERROR_SUCCESS) break;
    }
    ::RegCloseKey(app);
  }
  int n = 0;
  for (CControlBar* bar : m_listControlBars) {
    if (bar->IsDockBar() || !bar->m_hWnd) continue;
    HKEY key = nullptr;
    std::string path = base + "-Bar" + std::to_string(n);
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) continue;
    WriteDword(key, "BarID", bar->GetDlgCtrlID());
    WriteDword(key, "Visible", (bar->GetStyle() & WS_VISIBLE) ? 1 : 0);
    WriteDword(key, "Floating", bar->IsFloating() ? 1 : 0);
    if (bar->IsFloating()) {
      CRect r;
      bar->m_pDockBar->GetParentFrame()->GetWindowRect(&r);
      WriteDword(key, "XPos", r.left);
      WriteDword(key, "YPos", r.top);
    } else if (bar->m_pDockBar) {
      // A shown bar is stored where it stands (it may have been pushed on by its neighbours).
      CPoint at = bar->m_ptDock;
      if (bar->GetStyle() & WS_VISIBLE) {
        CRect r;
        bar->GetWindowRect(&r);
        bar->m_pDockBar->ScreenToClient(&r);
        at = bar->m_pDockBar->IsHorz() ? CPoint(r.left, 0) : CPoint(0, r.top);
      }
      WriteDword(key, "XPos", at.x);
      WriteDword(key, "YPos", at.y);
      WriteDword(key, "DockBarID", bar->m_pDockBar->GetDlgCtrlID());
      WriteDword(key, "Row", bar->m_pDockBar->FindRow(bar));
    }
    ::RegCloseKey(key);
    ++n;
  }
  HKEY summary = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, (base + "-Summary").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &summary, nullptr) == ERROR_SUCCESS) {
    WriteDword(summary, "Bars", n);
    ::RegCloseKey(summary);
  }
}

void CFrameWnd::LoadBarState(LPCSTR profile) {
  if (!profile) return;
  std::string base = AppKeyPath() + "\\" + profile;
  HKEY summary = nullptr;
  LONG count = 0;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, (base + "-Summary").c_str(), 0, KEY_READ, &summary) != ERROR_SUCCESS) return;
  bool ok = ReadDword(summary, "Bars", count);
  ::RegCloseKey(summary);
  if (!ok || count < 0) return;
  count = std::min<LONG>(count, 256);  // a damaged count must not make us read forever
  struct Entry {
    CControlBar* bar;
    LONG visible, floating, x, y, dockId, row;
  };
  std::vector<Entry> entries;
  for (LONG i = 0; i < count; ++i) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, (base + "-Bar" + std::to_string(i)).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    Entry e{nullptr, 1, 0, 0, 0, 0, 0};
    LONG id = 0;
    bool have = ReadDword(key, "BarID", id);
    ReadDword(key, "Visible", e.visible);
    ReadDword(key, "Floating", e.floating);
    ReadDword(key, "XPos", e.x);
    ReadDword(key, "YPos", e.y);
    ReadDword(key, "DockBarID", e.dockId);
    ReadDword(key, "Row", e.row);
    ::RegCloseKey(key);
    // A bar that no longer exists is dropped.
    e.bar = have ? GetControlBar(static_cast<UINT>(id)) : nullptr;
    if (e.bar && !e.bar->IsDockBar()) entries.push_back(e);
  }
  // Docked bars go in row by row, each row in order along it.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.dockId != b.dockId) return a.dockId < b.dockId;
    if (a.row != b.row) return a.row < b.row;
    return a.x + a.y < b.x + b.y;
  });
  for (const Entry& e : entries) {
    if (e.bar->m_pDockBar) e.bar->m_pDockBar->RemoveControlBar(e.bar);
  }
  std::map<LONG, std::map<LONG, int>> rowMap;  // dock bar -> saved row -> new row
  for (const Entry& e : entries) {
    e.bar->ShowWindow(e.visible ? SW_SHOWNA : SW_HIDE);
    if (e.floating) {
      FloatControlBar(e.bar, CPoint(e.x, e.y), CBRS_ALIGN_TOP);
      continue;
    }
    CDockBar* dock = FindDockBar(this, static_cast<UINT>(e.dockId));
    if (!dock) continue;
    auto& rows = rowMap[e.dockId];
    if (!rows.count(e.row)) rows[e.row] = static_cast<int>(dock->m_rows.size());
    dock->DockControlBarAt(e.bar, rows[e.row], e.x + e.y);
  }
  RecalcLayout();
}
