#include "views/auxviews/loopconstr/looppanes.h"

#include <cstdlib>

#include "core/loopmarkers.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wndapi.h"
#include "views/auxviews/loopconstr/loopconstrview.h"

namespace {
// Paints through the view into a bitmap of the window's size, copied in one block.
template <class Draw>
void PaintOffscreen(CWnd* wnd, Draw draw) {
  CPaintDC dc(wnd);
  CRect client;
  wnd->GetClientRect(&client);
  if (client.Width() <= 0 || client.Height() <= 0) return;
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
  CBitmap* old = memory.SelectObject(&bitmap);
  draw(&memory, client);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}
}  // namespace

// ---- the waveform pane ----

BEGIN_MESSAGE_MAP(CLoopConstrPaneWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

BOOL CLoopConstrPaneWnd::Create(CWnd* parent, UINT id, DWORD style) {
  return CWnd::Create(AfxRegisterWndClass(CS_DBLCLKS), "", style, CRect(0, 0, 0, 0), parent, id);
}

void CLoopConstrPaneWnd::OnPaint() {
  // A paint that comes while one runs is dropped.
  if (m_bPainting) {
    ValidateRect(nullptr);
    return;
  }
  m_bPainting = true;
  PaintOffscreen(this, [&](CDC* dc, const CRect& client) { m_pView->DrawPane(dc, client); });
  m_bPainting = false;
}

BOOL CLoopConstrPaneWnd::OnEraseBkgnd(CDC*) { return TRUE; }
void CLoopConstrPaneWnd::OnLButtonDown(UINT, CPoint point) { m_pView->PaneButtonDown(point); }
void CLoopConstrPaneWnd::OnMouseMove(UINT, CPoint point) { m_pView->PaneMouseMove(point); }
void CLoopConstrPaneWnd::OnLButtonUp(UINT, CPoint point) { m_pView->PaneButtonUp(point); }

// ---- the ruler ----

BEGIN_MESSAGE_MAP(CLoopConstrRulerWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

BOOL CLoopConstrRulerWnd::Create(CWnd* parent, UINT id) {
  return CWnd::Create(AfxRegisterWndClass(CS_DBLCLKS), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), parent, id);
}

void CLoopConstrRulerWnd::OnPaint() {
  // "B888" is measured in the font the ruler's own DC has.
  int textWidth = 0;
  {
    CClientDC own(this);
    textWidth = own.GetTextExtent("B888", 4).cx;
  }
  PaintOffscreen(this, [&](CDC* dc, const CRect& client) { m_pView->DrawRuler(dc, client, textWidth); });
}

BOOL CLoopConstrRulerWnd::OnEraseBkgnd(CDC*) { return TRUE; }

int CLoopConstrRulerWnd::HitMarker(int x, int y) const {
  CLoopMarkerManager* markers = m_pView->GetMarkers();
  if (!m_pView->IsGroove() || markers == nullptr) return -1;
  if (std::abs(y - CLoopConstrView::MarkerBand() / 2) >= 5) return -1;
  const double ups = m_pView->UTicksPerSample();
  CLoopZoomState& zoom = m_pView->Zoom();
  const auto from = static_cast<LONGLONG>(static_cast<double>(zoom.UnitAt(x - 5)) * ups);
  const auto to = static_cast<LONGLONG>(static_cast<double>(zoom.UnitAt(x + 5)) * ups);
  return markers->FindMarkerInRange(from, to);
}

void CLoopConstrRulerWnd::OnLButtonDown(UINT, CPoint point) {
  if (!m_pView->IsGroove()) return;
  SetCapture();
  const int hit = HitMarker(point.x, point.y);
  if (hit < 0) return;
  m_nMarker = hit;
  if (m_pView->GetTool() == CLoopConstrView::kSelect) {
    m_bDragging = true;
    m_nLastX = point.x;
    m_pView->InvertDragLine(point.x);
    m_pView->SetRulerGesture(hit, point.x);
  } else {
    m_bErasing = true;
    m_pView->SetRulerGesture(hit, -1);
  }
  Invalidate(FALSE);
}

void CLoopConstrRulerWnd::OnMouseMove(UINT, CPoint point) {
  m_pView->PaneMouseMove(point);
  if (!m_bDragging) return;
  m_pView->InvertDragLine(m_nLastX);
  m_nLastX = point.x;
  m_pView->InvertDragLine(point.x);
  m_pView->SetRulerGesture(m_nMarker, point.x);
  Invalidate(FALSE);
}

void CLoopConstrRulerWnd::OnLButtonUp(UINT, CPoint point) {
  m_pView->PaneButtonUp(point);
  EndGesture();
}

void CLoopConstrRulerWnd::EndGesture() {
  m_bDragging = m_bErasing = false;
  m_nMarker = -1;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Invalidate(FALSE);
}

void CLoopConstrRulerWnd::OnLButtonDblClk(UINT, CPoint point) {
  if (point.y <= CLoopConstrView::MarkerBand()) {
    if (m_pView->IsGroove()) {
      const int hit = HitMarker(point.x, point.y);
      if (hit >= 0) {
        m_pView->EnableMarker(hit);
      } else {
        m_pView->AddMarkerAt(point.x);
      }
    } else {
      ::MessageBeep(0);
    }
  } else if (m_pView->GetRulerMode() == CLoopConstrView::kRulerBeats) {
    m_pView->SetRulerMode(CLoopConstrView::kRulerSamples);
  } else if (m_pView->GetRulerMode() == CLoopConstrView::kRulerSamples) {
    m_pView->SetRulerMode(CLoopConstrView::kRulerBeats);
  }
  m_pView->SetTool(CLoopConstrView::kSelect);
  Invalidate(FALSE);
  if (m_pView->GetPane() != nullptr) m_pView->GetPane()->Invalidate(FALSE);
}
