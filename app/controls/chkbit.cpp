#include "app/controls/chkbit.h"

#include "platform/ui/capture.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kRepeatDelayMs = 400;
constexpr UINT kRepeatMs = 100;

void RegisterChkBitClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = CChkBit::kClassName;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

BEGIN_MESSAGE_MAP(CChkBit, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_TIMER()
  ON_WM_ENABLE()
  ON_MESSAGE(BM_SETCHECK, OnSetCheck)
  ON_MESSAGE(BM_GETCHECK, OnGetCheck)
END_MESSAGE_MAP()

CChkBit::~CChkBit() = default;

BOOL CChkBit::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id, UINT bitmapId) {
  RegisterChkBitClass();
  m_dwKind = style & 0xF;
  m_bBorder = (style & WS_BORDER) != 0 ? TRUE : FALSE;
  if (bitmapId != 0) {
    HBITMAP bitmap = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId));
    if (bitmap != nullptr) m_bitmap.Attach(bitmap);
  }
  return CWnd::Create(kClassName, text != nullptr ? text : "", (style & ~(WS_BORDER | 0xFu)) | WS_CHILD, rect, parent, id);
}

void CChkBit::SetCheck(int state) {
  if (state == m_nCheck) return;
  m_nCheck = state;
  UpdateBlink();
  if (m_hWnd != nullptr) Invalidate();
}

LRESULT CChkBit::OnSetCheck(WPARAM wParam, LPARAM) {
  SetCheck(static_cast<int>(wParam));
  return 0;
}

LRESULT CChkBit::OnGetCheck(WPARAM, LPARAM) { return m_nCheck; }

void CChkBit::UpdateBlink() {
  if (m_hWnd == nullptr) return;
  const BOOL want = m_bBlink && m_nCheck != 0 ? TRUE : FALSE;
  if (want && !m_bBlinking) {
    SetTimer(kBlinkTimer, kBlinkMs, nullptr);
  } else if (!want && m_bBlinking) {
    KillTimer(kBlinkTimer);
  }
  m_bBlinking = want;
  m_bLit = TRUE;
}

void CChkBit::OnTimer(UINT_PTR id) {
  if (id == kBlinkTimer) {
    m_bLit = !m_bLit;
    Invalidate();
  } else if (id == kRepeatTimer) {
    SetTimer(kRepeatTimer, kRepeatMs, nullptr);
    if (m_bPressed) PostCommand();
  }
}

void CChkBit::OnEnable(BOOL) { Invalidate(); }

BOOL CChkBit::OnEraseBkgnd(CDC*) { return TRUE; }

void CChkBit::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  const bool down = m_bPressed || (m_nCheck != 0 && m_bLit);
  ::FillRect(dc.GetSafeHdc(), &r, GetSysColorBrush(down && m_nCheck != 0 ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
  if (m_bBorder) {
    CRect frame = r;
    dc.DrawEdge(&frame, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
  if (m_bitmap.GetSafeHandle() != nullptr) {
    BITMAP info{};
    m_bitmap.GetBitmap(&info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(m_bitmap.GetSafeHandle());
    const int offset = down ? 1 : 0;
    const int x = r.left + (r.Width() - info.bmWidth) / 2 + offset;
    const int y = r.top + (r.Height() - info.bmHeight) / 2 + offset;
    dc.BitBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    if (!IsWindowEnabled()) {
      // Greyed: a light veil over every other pixel.
      const COLORREF face = GetSysColor(COLOR_BTNFACE);
      for (int yy = 0; yy < info.bmHeight; ++yy)
        for (int xx = (yy & 1); xx < info.bmWidth; xx += 2) dc.SetPixel(x + xx, y + yy, face);
    }
  }
}

void CChkBit::OnLButtonDown(UINT, CPoint) {
  if (!IsWindowEnabled()) return;
  SetCapture();
  m_bTracking = TRUE;
  m_bPressed = TRUE;
  Invalidate();
  if (m_bAutoRepeat && !IsToggle()) {
    PostCommand();
    SetTimer(kRepeatTimer, kRepeatDelayMs, nullptr);
  }
}

void CChkBit::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CChkBit::OnMouseMove(UINT, CPoint point) {
  if (!m_bTracking) return;
  CRect r;
  GetClientRect(&r);
  const BOOL inside = r.PtInRect(point);
  if (inside != m_bPressed) {
    m_bPressed = inside;
    Invalidate();
  }
}

void CChkBit::OnLButtonUp(UINT, CPoint point) {
  if (!m_bTracking) return;
  m_bTracking = FALSE;
  KillTimer(kRepeatTimer);
  CRect r;
  GetClientRect(&r);
  const bool inside = r.PtInRect(point) != FALSE;
  m_bPressed = FALSE;
  if (GetCapture() == this) ReleaseCapture();
  Invalidate();
  if (!inside) return;
  if (IsToggle()) SetCheck(m_nCheck != 0 ? 0 : 1);
  if (!(m_bAutoRepeat && !IsToggle())) PostCommand();
}

void CChkBit::OnCancelMode() {
  m_bTracking = FALSE;
  m_bPressed = FALSE;
  KillTimer(kRepeatTimer);
  if (GetCapture() == this) ReleaseCapture();
  Invalidate();
}

void CChkBit::PostCommand() {
  CWnd* owner = GetOwner();
  if (owner == nullptr) owner = GetParent();
  if (owner != nullptr) owner->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}
