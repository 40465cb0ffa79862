#include "app/controls/zoomedfader.h"

#include <algorithm>
#include <cmath>

#include "app/controls/consoleres.h"
#include "app/controls/modalloop.h"
#include "app/controls/zoomfader.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/resource.h"

using namespace kv::ctl;

BEGIN_MESSAGE_MAP(CZoomPopup, CWnd)
  ON_WM_CREATE()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONUP()
  ON_WM_KEYDOWN()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
  ON_WM_DESTROY()
  ON_WM_ERASEBKGND()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CZoomPopup::CZoomPopup(CZoomFader* fader, bool jog) : m_pFader(fader), m_crBar(fader->m_crBar), m_bJog(jog) {
  m_bHorizontal = !fader->IsDragVertical();
  m_hCursor = ::LoadCursorA(nullptr, m_bHorizontal ? IDC_SIZEWE : IDC_SIZENS);
  RegisterConsoleResources();
  const CString face = kv::ui::LoadResString(kIdsZoomedFace);
  m_pLabelFont = new CFont;
  m_pLabelFont->CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face.GetString());
  m_pMarkingFont = new CFont;
  m_pMarkingFont->CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face.GetString());
  m_pLabelFont->GetLogFont(&m_lf);
  const int fontHeight = std::abs(static_cast<int>(m_lf.lfHeight));
  m_strCaption = fader->m_strText;
  if (m_bHorizontal) {
    m_nThickness = 40;
    m_nTrackLine = 20;
    m_nLabelLine = 27;
    m_nTrackStart = 16;
    m_nTrackLength = 168;
  } else {
    m_nThickness = std::max(50, (fontHeight / 2) * m_strCaption.GetLength());
    m_nTrackLine = 15;
    m_nLabelLine = 25;
    m_nTrackStart = fontHeight + 2;
    m_nTrackLength = 185 - 2 * (fontHeight + 2);
  }
}

CZoomPopup::~CZoomPopup() {
  if (m_hWnd != nullptr) DestroyWindow();
  delete m_pLabelFont;
  delete m_pMarkingFont;
}

BOOL CZoomPopup::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = RegisterControlClass(m_bJog ? CJogFader::kClassName : CZoomedFader::kClassName, CS_DBLCLKS, nullptr);
  return cs.lpszClass != nullptr;
}

BOOL CZoomPopup::Create(CZoomFader* owner, const RECT& rect, UINT id, DWORD style) {
  if (!CWnd::CreateEx(0, nullptr, "", style, rect, owner, id)) return FALSE;
  ShowWindow(SW_SHOWNOACTIVATE);
  return TRUE;
}

void CZoomPopup::Notify(UINT code) {
  if (m_pFader != nullptr && m_pFader->m_hWnd != nullptr)
    m_pFader->PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

int CZoomPopup::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CRect r;
  GetWindowRect(&r);
  r.right = r.left + (m_bHorizontal ? m_nLength : m_nThickness);
  r.bottom = r.top + (m_bHorizontal ? m_nThickness : m_nLength);
  CRect area;
  if (m_bJog) {
    area = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  } else {
    GetWorkArea(&area);
  }
  if (r.right > area.right) r.OffsetRect(area.right - r.right, 0);
  if (r.bottom > area.bottom) r.OffsetRect(0, area.bottom - r.bottom);
  if (r.left < area.left) r.OffsetRect(area.left - r.left, 0);
  if (r.top < area.top) r.OffsetRect(0, area.top - r.top);
  MoveWindow(&r, FALSE);
  m_rcWindow = r;
  SetCapture();
  SetFocus();
  Confine();
  m_bConfined = true;
  return 0;
}

// Frees the pointer and the capture once, and tells the zoom fader how the gesture ended.
void CZoomPopup::End(UINT code) {
  if (m_bEnded) return;
  m_bEnded = true;
  if (m_bConfined) ::ClipCursor(nullptr);
  m_bConfined = false;
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Notify(code);
}

void CZoomPopup::OnMouseMove(UINT, CPoint point) {
  if (m_bFirstPaint || m_bEnded) return;
  float value = 0.0f;
  if (ValueAt(point, &value)) {
    m_pFader->SetPos(value, TRUE);
    Notify(CZoomFader::kNotifyChanged);
  }
  Notify(CZoomFader::kNotifyMouseMove);
  Invalidate(TRUE);
}

void CZoomPopup::OnLButtonUp(UINT, CPoint) { End(CZoomFader::kNotifyDragEnd); }
void CZoomPopup::OnRButtonUp(UINT, CPoint) { End(CZoomFader::kNotifyDragEnd); }

void CZoomPopup::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_ESCAPE) End(CZoomFader::kNotifyCancel);
}

void CZoomPopup::OnCancelMode() { End(CZoomFader::kNotifyCancel); }

void CZoomPopup::OnCaptureChanged(CWnd* wnd) {
  if (wnd != this && !m_bEnded && !m_bFirstPaint) End(CZoomFader::kNotifyCancel);
}

void CZoomPopup::OnDestroy() {
  if (m_bConfined) ::ClipCursor(nullptr);
  m_bConfined = false;
  m_bEnded = true;
  CWnd::OnDestroy();
}

BOOL CZoomPopup::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CZoomPopup::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(m_hCursor);
  return TRUE;
}

void CZoomPopup::PaintFrameAndTrack(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const COLORREF hi = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF sh = ::GetSysColor(COLOR_BTNSHADOW);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  dc.Draw3dRect(&client, hi, sh);
  CRect inner = client;
  inner.DeflateRect(1, 1);
  dc.Draw3dRect(&inner, hi, sh);
  const double f = std::clamp(m_pFader->Fraction(m_pFader->m_fValue), 0.0, 1.0);
  HGDIOBJ oldFont = dc.SelectObject(m_pLabelFont->GetSafeHandle());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc.TextOut(5, 2, std::string(m_strCaption.GetString()));
  dc.SelectObject(oldFont);
  if (!m_bHorizontal) {
    dc.Draw3dRect(m_nTrackLine - 6, m_nTrackTop + m_nTrackStart - 2, 12, m_nTrackLength + 7, hi, sh);
    dc.Draw3dRect(m_nTrackLine - 4, m_nTrackTop + m_nTrackStart, 8, m_nTrackLength + 3, sh, hi);
    const int at = m_nTrackTop + m_nTrackStart + m_nTrackLength - static_cast<int>(f * m_nTrackLength);
    const int from = m_pFader->m_bBipolar ? m_nTrackTop + m_nTrackStart + m_nTrackLength / 2 : m_nTrackTop + m_nTrackStart + m_nTrackLength + 1;
    dc.FillSolidRect(m_nTrackLine - 3, std::min(at, from), 5, std::abs(from - at), m_crBar);
  } else {
    dc.Draw3dRect(m_nTrackStart - 3, m_nTrackLine - 6, m_nTrackLength + 7, 12, hi, sh);
    dc.Draw3dRect(m_nTrackStart - 1, m_nTrackLine - 4, m_nTrackLength + 3, 8, sh, hi);
    const int at = m_nTrackStart + static_cast<int>(f * m_nTrackLength) + 1;
    const int from = m_pFader->m_bBipolar ? m_nTrackStart + m_nTrackLength / 2 : m_nTrackStart;
    dc.FillSolidRect(std::min(at, from), m_nTrackLine - 3, std::abs(at - from), 5, m_crBar);
  }
}

// ---- CZoomedFader ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CZoomedFader, CZoomPopup)
  ON_WM_PAINT()
END_MESSAGE_MAP()

void CZoomedFader::Confine() { ::ClipCursor(&m_rcWindow); }

BOOL CZoomedFader::ValueAt(CPoint point, float* value) {
  if (m_nTrackLength <= 0) return FALSE;
  const int d = m_bHorizontal ? point.x - m_nTrackStart : m_rcWindow.Height() - m_nTrackStart - point.y;
  const double f = static_cast<double>(d) / m_nTrackLength;
  const float lo = std::min(m_pFader->m_fLowerLimit, m_pFader->m_fUpperLimit);
  const float hi = std::max(m_pFader->m_fLowerLimit, m_pFader->m_fUpperLimit);
  const float v = m_pFader->ValueOfFraction(f);
  *value = std::isnan(v) ? lo : std::clamp(v, lo, hi);
  return TRUE;
}

void CZoomedFader::OnPaint() {
  CPaintDC dc(this);
  if (m_bFirstPaint) {
    GetWindowRect(&m_rcWindow);
    const double f = std::clamp(m_pFader->Fraction(m_pFader->m_fValue), 0.0, 1.0);
    if (!m_bHorizontal) {
      ::SetCursorPos(m_rcWindow.left + m_nTrackLine, m_rcWindow.top + static_cast<int>(m_rcWindow.Height() - m_nTrackStart - f * m_nTrackLength));
    } else {
      ::SetCursorPos(m_rcWindow.left + static_cast<int>(f * m_nTrackLength + m_nTrackStart), m_rcWindow.top + m_nTrackLine);
    }
    m_markingPositions.clear();
    const float range = m_pFader->m_fMax - m_pFader->m_fMin;
    for (INT_PTR i = 0; i < m_pFader->GetSize(); ++i) {
      const double g = range != 0.0f ? (m_pFader->ElementAt(i).position - m_pFader->m_fMin) / range : 0.0;
      m_markingPositions.push_back(m_bHorizontal ? static_cast<int>(m_nTrackLength * g + m_nTrackStart)
                                                 : static_cast<int>(m_nLength - m_nTrackStart - g * m_nTrackLength));
    }
    m_bFirstPaint = FALSE;
  }
  CRect client;
  GetClientRect(&client);
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  PaintFrameAndTrack(picture);
  HGDIOBJ oldFont = picture.SelectObject(m_pMarkingFont->GetSafeHandle());
  const int half = std::abs(static_cast<int>(m_lf.lfHeight)) / 2;
  for (size_t i = 0; i < m_markingPositions.size() && static_cast<INT_PTR>(i) < m_pFader->GetSize(); ++i) {
    const int at = m_markingPositions[i];
    const std::string text = m_pFader->ElementAt(static_cast<INT_PTR>(i)).text.GetString();
    if (m_bHorizontal) {
      const CSize size = picture.GetTextExtent(text);
      picture.TextOut(at - size.cx / 2, m_nLabelLine, text);
      picture.MoveTo(at, m_nTrackLine - 5);
      picture.LineTo(at, m_nTrackLine - 3);
    } else {
      picture.TextOut(m_nLabelLine, at - half, text);
      picture.MoveTo(m_nTrackLine - 5, at);
      picture.LineTo(m_nTrackLine - 3, at);
    }
  }
  picture.SelectObject(oldFont);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
}

// ---- CJogFader ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CJogFader, CZoomPopup)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CRect CJogFader::Band() const {
  return CRect(m_rcWindow.left + m_nTrackLine - 3, m_rcWindow.top + m_nTrackTop + m_nTrackStart, m_rcWindow.left + m_nTrackLine + 3,
               m_rcWindow.bottom - m_nTrackStart);
}

void CJogFader::Confine() {
  const CRect band = Band();
  ::ClipCursor(&band);
  ::SetCursorPos(band.left, (band.top + band.bottom) / 2);
  m_bFirstPaint = FALSE;
}

// The band is vertical whatever the drag axis; on a horizontal axis it is empty and sets nothing.
BOOL CJogFader::ValueAt(CPoint, float* value) {
  const CRect band = Band();
  if (band.bottom <= band.top || m_bHorizontal) return FALSE;
  POINT p;
  ::GetCursorPos(&p);
  const double f = static_cast<double>(band.bottom - p.y) / (band.bottom - band.top);
  *value = static_cast<float>(m_pFader->m_fMin + f * (m_pFader->m_fMax - m_pFader->m_fMin));
  return TRUE;
}

void CJogFader::OnPaint() {
  CPaintDC dc(this);
  PaintFrameAndTrack(dc);
}
