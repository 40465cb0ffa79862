#include "platform/ui/afxlist.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/internal/controls.h"
#include "platform/win/thread.h"

IMPLEMENT_DYNAMIC(CCheckListBox, CListBox)
IMPLEMENT_DYNAMIC(CDragListBox, CListBox)
IMPLEMENT_DYNCREATE(CEditView, CView)

// ---- carets -----------------------------------------------------------------------------------

namespace {

struct Caret {
  HWND hwnd = nullptr;
  int width = 1, height = 1;
  POINT pos{0, 0};
  int hidden = 1;    // ShowCaret counts it down to 0
  bool on = false;   // drawn (inverted) now
  UINT_PTR timer = 0;
};

std::mutex& CaretMu() {
  static std::mutex m;
  return m;
}
std::map<DWORD, Caret>& Carets() {
  static std::map<DWORD, Caret> c;
  return c;
}
UINT g_blink = 530;

Caret* Mine() {
  auto it = Carets().find(GetCurrentThreadId());
  return it == Carets().end() ? nullptr : &it->second;
}

// Inverts the caret's block (drawing it twice takes it away).
void Toggle(Caret& c) {
  if (!IsWindow(c.hwnd)) return;
  HDC dc = GetDC(c.hwnd);
  RECT r{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
  InvertRect(dc, &r);
  ReleaseDC(c.hwnd, dc);
  c.on = !c.on;
}

void CALLBACK Blink(HWND, UINT, UINT_PTR, DWORD) {
  Caret copy;
  {
    std::lock_guard lock(CaretMu());
    Caret* c = Mine();
    if (!c || c->hidden > 0) return;
    Toggle(*c);
  }
}

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!IsWindow(hwnd)) return FALSE;
  DestroyCaret();
  std::lock_guard lock(CaretMu());
  Caret& c = Carets()[GetCurrentThreadId()];
  c = Caret{};
  c.hwnd = hwnd;
  c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  c.timer = SetTimer(nullptr, 0, g_blink, Blink);
  return TRUE;
}

BOOL DestroyCaret() {
  std::lock_guard lock(CaretMu());
  Caret* c = Mine();
  if (!c) return FALSE;
  if (c->on) Toggle(*c);
  if (c->timer) KillTimer(nullptr, c->timer);
  Carets().erase(GetCurrentThreadId());
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  std::lock_guard lock(CaretMu());
  Caret* c = Mine();
  if (!c || (hwnd && hwnd != c->hwnd) || c->hidden == 0) return FALSE;
  if (--c->hidden == 0 && !c->on) Toggle(*c);
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  std::lock_guard lock(CaretMu());
  Caret* c = Mine();
  if (!c || (hwnd && hwnd != c->hwnd)) return FALSE;
  if (c->hidden++ == 0 && c->on) Toggle(*c);
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  std::lock_guard lock(CaretMu());
  Caret* c = Mine();
  if (!c) return FALSE;
  bool was = c->on;
  if (was) Toggle(*c);
  c->pos = POINT{x, y};
  if (was || c->hidden == 0) Toggle(*c);
  return TRUE;
}

BOOL GetCaretPos(POINT* point) {
  std::lock_guard lock(CaretMu());
  Caret* c = Mine();
  if (!c || !point) return FALSE;
  *point = c->pos;
  return TRUE;
}

UINT GetCaretBlinkTime() { return g_blink; }

BOOL SetCaretBlinkTime(UINT ms) {
  if (ms < 10) return FALSE;
  g_blink = ms;
  return TRUE;
}

// ---- CCheckListBox --------------------------------------------------------------------------

namespace {
int BoxSize() { return 13; }
}  // namespace

BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CListBox::Create(style | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, rect, parent, id);
}

void CCheckListBox::SetCheck(int index, int check) {
  if (index < 0 || index >= static_cast<int>(states_.size())) return;
  states_[static_cast<size_t>(index)].check = std::clamp(check, 0, 2);
  RECT r;
  if (GetItemRect(index, &r) != LB_ERR) InvalidateRect(&r);
}

int CCheckListBox::GetCheck(int index) const {
  return index >= 0 && index < static_cast<int>(states_.size()) ? states_[static_cast<size_t>(index)].check : 0;
}

void CCheckListBox::Enable(int index, BOOL enable) {
  if (index < 0 || index >= static_cast<int>(states_.size())) return;
  states_[static_cast<size_t>(index)].enabled = enable != 0;
  Invalidate();
}

BOOL CCheckListBox::IsEnabled(int index) const {
  return index >= 0 && index < static_cast<int>(states_.size()) && states_[static_cast<size_t>(index)].enabled;
}

void CCheckListBox::Toggle(int index) {
  if (!IsEnabled(index)) return;
  int c = GetCheck(index);
  bool three = (checkStyle_ & 0x0F) == 0x0006 || (checkStyle_ & 0x0F) == 0x0005;  // BS_AUTO3STATE, BS_3STATE
  SetCheck(index, three ? (c + 1) % 3 : !c);
  ::SendMessageA(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) { mis->itemHeight = std::max<UINT>(mis->itemHeight, BoxSize() + 3); }

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (static_cast<int>(dis->itemID) < 0) return;
  int index = static_cast<int>(dis->itemID);
  RECT r = dis->rcItem;
  bool selected = dis->itemState & ODS_SELECTED;
  FillRect(dis->hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  int top = r.top + (r.bottom - r.top - BoxSize()) / 2;
  RECT box{r.left + 2, top, r.left + 2 + BoxSize(), top + BoxSize()};
  UINT state = DFCS_BUTTONCHECK | (GetCheck(index) ? DFCS_CHECKED : 0) | (IsEnabled(index) ? 0 : DFCS_INACTIVE);
  DrawFrameControl(dis->hDC, &box, DFC_BUTTON, state);
  CString text;
  GetText(index, text);
  RECT tr{box.right + 4, r.top, r.right, r.bottom};
  SetBkMode(dis->hDC, TRANSPARENT);
  SetTextColor(dis->hDC, GetSysColor(!IsEnabled(index) ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(dis->hDC, text, text.GetLength(), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &r);
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      LRESULT at = CListBox::WindowProc(message, wParam, lParam);
      if (at >= 0) states_.insert(states_.begin() + std::min<LRESULT>(at, static_cast<LRESULT>(states_.size())), State{});
      return at;
    }
    case LB_DELETESTRING: {
      LRESULT r = CListBox::WindowProc(message, wParam, lParam);
      if (r >= 0 && wParam < states_.size()) states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(wParam));
      return r;
    }
    case LB_RESETCONTENT: states_.clear(); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      BOOL outside = TRUE;
      UINT index = ItemFromPoint(p, outside);
      LRESULT r = CListBox::WindowProc(message, wParam, lParam);
      if (!outside && p.x < BoxSize() + 4) Toggle(static_cast<int>(index));
      return r;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && GetCurSel() >= 0) {
        Toggle(GetCurSel());
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == ' ') return 0;
      break;
    default: break;
  }
  return CListBox::WindowProc(message, wParam, lParam);
}

// ---- CDragListBox ----------------------------------------------------------------------------------

int CDragListBox::ItemFromPt(CPoint p, BOOL) const {
  RECT client;
  GetClientRect(&client);
  if (!::PtInRect(&client, p)) return -1;
  int count = GetCount();
  for (int i = GetTopIndex(); i < count; ++i) {
    RECT r;
    if (GetItemRect(i, &r) == LB_ERR) break;
    if (p.y < (r.top + r.bottom) / 2) return i;
    if (r.top > client.bottom) break;
  }
  return count;  // after the last item
}

BOOL CDragListBox::BeginDrag(CPoint) { return TRUE; }

UINT CDragListBox::Dragging(CPoint p) {
  int at = ItemFromPt(p);
  DrawInsert(at);
  return at < 0 ? DL_STOPCURSOR : DL_MOVECURSOR;
}

void CDragListBox::CancelDrag(CPoint) { DrawInsert(-1); }

void CDragListBox::Dropped(int src, CPoint p) {
  int at = ItemFromPt(p);
  DrawInsert(-1);
  if (src < 0 || at < 0 || at == src || at == src + 1) return;
  CString text;
  GetText(src, text);
  DWORD_PTR data = GetItemData(src);
  DeleteString(static_cast<UINT>(src));
  if (at > src) --at;
  int now = InsertString(at, text);
  SetItemData(now, data);
  SetCurSel(now);
}

void CDragListBox::DrawSingle(int index) {
  if (index < 0) return;
  RECT r;
  int count = GetCount();
  if (index < count) GetItemRect(index, &r);
  else if (count > 0) GetItemRect(count - 1, &r), r.top = r.bottom;
  else GetClientRect(&r), r.bottom = r.top;
  RECT line{r.left, r.top - 1, r.right, r.top + 1};
  CClientDC dc(this);
  ::InvertRect(dc.m_hDC, &line);
}

void CDragListBox::DrawInsert(int index) {
  if (index == lastInsert_) return;
  DrawSingle(lastInsert_);  // inverted twice: gone
  lastInsert_ = index;
  DrawSingle(index);
}

LRESULT CDragListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_LBUTTONDOWN: {
      LRESULT r = CListBox::WindowProc(message, wParam, lParam);
      BOOL outside = TRUE;
      UINT index = ItemFromPoint(p, outside);
      if (!outside && BeginDrag(p)) {
        dragIndex_ = static_cast<int>(index);
        lastInsert_ = -1;
        SetCapture();
      }
      return r;
    }
    case WM_MOUSEMOVE:
      if (dragIndex_ >= 0 && GetCapture() == this) {
        Dragging(p);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (dragIndex_ >= 0) {
        int src = dragIndex_;
        dragIndex_ = -1;
        if (GetCapture() == this) ReleaseCapture();
        Dropped(src, p);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && dragIndex_ >= 0) {
        dragIndex_ = -1;
        if (GetCapture() == this) ReleaseCapture();
        CancelDrag(p);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      if (dragIndex_ >= 0 && reinterpret_cast<HWND>(lParam) != m_hWnd) {
        dragIndex_ = -1;
        CancelDrag(p);
      }
      break;
    default: break;
  }
  return CListBox::WindowProc(message, wParam, lParam);
}

// ---- CEditView ---------------------------------------------------------------------------------

CEditView::CEditView() = default;

BOOL CEditView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = "EDIT";
  cs.style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL;
  return TRUE;
}

CEdit& CEditView::GetEditCtrl() const {
  edit_.m_hWnd = m_hWnd;
  return edit_;
}

LRESULT CEditView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The edit control paints itself.
  if (message == WM_PAINT || message == WM_ERASEBKGND) return DefWindowProc(message, wParam, lParam);
  return CView::WindowProc(message, wParam, lParam);
}
