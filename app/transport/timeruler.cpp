#include "app/transport/timeruler.h"

#include "base/ui/drawhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/ruler/flagdrops.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/ruler/rulercursors.h"
#include "app/ruler/xtimeruler.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wndapi.h"
#include "app/controls/zoomfader.h"

namespace {

BOOL ScrollLockToggled() { return (GetKeyState(VK_SCROLL) & 1) != 0 ? TRUE : FALSE; }
BOOL ShiftDown() { return GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE; }
bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The flag width: two average characters.
int FlagPixels() { return 2 * std::max(g_nAvgCharWidth, 1); }

int Ticks(LONGLONG uticks) { return UTicksToTicks(uticks); }
LONGLONG UTicks(int ticks) { return static_cast<LONGLONG>(ticks) * kUTicksPerTick; }

}  // namespace

BOOL (*CTimeRulerView::s_scrollLocked)() = ScrollLockToggled;
BOOL (*CTimeRulerView::s_shiftHeld)() = ShiftDown;

IMPLEMENT_DYNCREATE(CTimeRulerView, CView)

BEGIN_MESSAGE_MAP(CTimeRulerView, CView)
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_CONTEXTMENU()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_HSCROLL()
  ON_WM_SETCURSOR()
  ON_COMMAND(CTimeRulerView::kIdZoomIn, OnZoomIn)
  ON_COMMAND(CTimeRulerView::kIdZoomOut, OnZoomOut)
  ON_UPDATE_COMMAND_UI(CTimeRulerView::kIdZoomIn, OnUpdateZoomIn)
  ON_UPDATE_COMMAND_UI(CTimeRulerView::kIdZoomOut, OnUpdateZoomOut)
  ON_COMMAND(CTimeRulerView::kIdSnap, OnSnap)
  ON_UPDATE_COMMAND_UI(CTimeRulerView::kIdSnap, OnUpdateSnap)
END_MESSAGE_MAP()

CTimeRulerView::CTimeRulerView() {
  RegisterRulerCursors();
  HINSTANCE resources = AfxGetResourceHandle();
  m_hcurTabletop = ::LoadCursor(resources, "TABLETOP");
  m_hcurMarkerDrag = ::LoadCursor(resources, "MARKERDRAG");
  m_hcurMarkerCopy = ::LoadCursor(resources, "MARKERCOPY");
  m_hcurMarkerMove = ::LoadCursor(resources, "MARKERMOVE");
}

// The cursors are the shared pictures of the resource table: nothing to free.
CTimeRulerView::~CTimeRulerView() = default;

CKorvantaDoc* CTimeRulerView::GetKorvantaDoc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CTimeRulerView::GetSeq() const {
  CKorvantaDoc* doc = GetKorvantaDoc();
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

CSplitterWndEx* CTimeRulerView::GetSplitter() const { return dynamic_cast<CSplitterWndEx*>(GetParent()); }

int CTimeRulerView::LineHeight() { return CXTimeRulerView::LineHeight(); }

int CTimeRulerView::TicksToPixels(int ticks) const { return static_cast<int>(static_cast<LONGLONG>(ticks) * m_nZoom / 960); }

int CTimeRulerView::PixelsToTicks(int pixels) const { return static_cast<int>(static_cast<LONGLONG>(pixels) * 960 / m_nZoom); }

int CTimeRulerView::ClientWidth() const {
  if (m_hWnd == nullptr) return 0;
  CRect r;
  GetClientRect(&r);
  return r.Width();
}

// ---- zoom and scrolling -----------------------------------------------------------------------------

void CTimeRulerView::PushHistory() { m_history.InsertAt(0, CZoomHistoryStep{m_nZoom, m_nLeft}); }

void CTimeRulerView::SetZoom(int zoom) {
  if (zoom < 1 || zoom > m_nMaxZoom || zoom == m_nZoom) return;
  PushHistory();
  const bool visible = m_nLeft <= m_nNow && m_nNow <= m_nLeft + WidthInTicks();
  m_nZoom = zoom;
  int left = m_nLeft;
  if (visible) left = std::max(0, m_nNow - WidthInTicks() / 2);
  ScrollTo(left);
}

void CTimeRulerView::ZoomToRange(int from, int to) {
  if (from == to) return;
  const int zoom = static_cast<int>(static_cast<LONGLONG>(ClientWidth()) * 960 / (to - from));
  if (zoom < 1 || zoom > m_nMaxZoom) return;
  PushHistory();
  m_nZoom = zoom;
  ScrollColumnTo(from);
  if (m_hWnd != nullptr) Invalidate();
}

void CTimeRulerView::CenterTime(int tick) {
  const int width = WidthInTicks();
  const int from = std::max(0, tick - width / 2);
  ZoomToRange(from, from + width);
}

void CTimeRulerView::ZoomBack() {
  if (m_history.GetSize() == 0) return;
  const CZoomHistoryStep step = m_history[0];
  m_history.RemoveAt(0);
  m_nZoom = step.zoom;
  ScrollTo(step.left);
}

void CTimeRulerView::ScrollTo(int left) {
  if (CWnd* parent = GetParent()) {
    if (auto* fader = dynamic_cast<CZoomFader*>(parent->GetDlgItem(kIdZoomFader))) fader->SetPos(static_cast<float>(m_nZoom), TRUE);
  }
  CSplitterWndEx* splitter = GetSplitter();
  int row = 0;
  int col = 0;
  if (splitter != nullptr && splitter->IsChildPane(this, &row, &col)) {
    for (int r = 0; r < splitter->GetRowCount(); ++r) {
      if (CWnd* pane = splitter->GetPane(r, col)) pane->Invalidate();
    }
  } else if (m_hWnd != nullptr) {
    Invalidate();
  }
  ScrollColumnTo(left);
}

void CTimeRulerView::ScrollColumnTo(int left) {
  if (CSplitterWndEx* splitter = GetSplitter(); splitter != nullptr && splitter->ScrollViewTo(this, SB_THUMBPOSITION, -1, left, TRUE)) {
    return;
  }
  // Outside a splitter the ruler scrolls alone.
  OnScroll(SB_THUMBPOSITION | 0xFF00, static_cast<UINT>(left), TRUE);
}

BOOL CTimeRulerView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  if ((scrollCode & 0xFF) == 0xFF) return FALSE;
  const int width = WidthInTicks();
  int left = m_nLeft;
  CSeq* seq = GetSeq();
  switch (scrollCode & 0xFF) {
    case SB_LINELEFT:
      if (left == 0) return FALSE;
      left = std::max(0, left - m_nLineStep * 960);
      break;
    case SB_LINERIGHT:
      left += m_nLineStep * 960;
      break;
    case SB_PAGELEFT:
      left = width > left ? 0 : left - width;
      break;
    case SB_PAGERIGHT:
      left += width;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      left = static_cast<int>(pos);
      break;
    case SB_LEFT:
      left = 0;
      break;
    case SB_RIGHT:
      left = seq != nullptr ? seq->GetEndTick(0) : 0;
      break;
    default:
      return FALSE;
  }
  if (left == m_nLeft) return FALSE;
  if (!doScroll) return TRUE;
  const int dx = TicksToPixels(m_nLeft) - TicksToPixels(left);
  m_nLeft = left;
  if (m_hWnd != nullptr) {
    ScrollWindow(dx, 0);
    UpdateWindow();
    SetScrollPos(SB_HORZ, m_nLeft, TRUE);
  }
  return TRUE;
}

void CTimeRulerView::OnHScroll(UINT code, UINT, CScrollBar*) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(SB_HORZ, &info);
  const int pos = (code & 0xFF) == SB_THUMBTRACK ? info.nTrackPos : info.nPos;
  if (CSplitterWndEx* splitter = GetSplitter(); splitter != nullptr) {
    splitter->ScrollViewTo(this, static_cast<int>(code & 0xFF), -1, pos, TRUE);
  } else {
    OnScroll((code & 0xFF) | 0xFF00, static_cast<UINT>(pos), TRUE);
  }
}

void CTimeRulerView::UpdateScrollBar() {
  if (m_hWnd == nullptr) return;
  if (CScrollBar* vertical = GetScrollBarCtrl(SB_VERT)) {
    if (vertical->IsWindowEnabled()) {
      vertical->SetScrollRange(0, 0, TRUE);
      vertical->EnableWindow(FALSE);
    }
  }
  CSeq* seq = GetSeq();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_POS;
  info.nMin = 0;
  info.nMax = (seq != nullptr ? seq->GetEndTick(0) : 0) + WidthInTicks();
  info.nPos = m_nLeft;
  SetScrollInfo(SB_HORZ, &info, TRUE);
}

void CTimeRulerView::OnZoomIn() {
  if (m_nZoom >= m_nMaxZoom) return;
  SetZoom(s_shiftHeld() ? m_nMaxZoom : static_cast<int>(std::ceil(std::min<double>(m_nMaxZoom, m_nZoom * 1.25))));
}

void CTimeRulerView::OnZoomOut() {
  if (m_nZoom < 2) return;
  SetZoom(s_shiftHeld() ? 1 : static_cast<int>(std::floor(std::max(1.0, m_nZoom * 0.8))));
}

void CTimeRulerView::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(m_nZoom < m_nMaxZoom); }

void CTimeRulerView::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(m_nZoom >= 2); }

void CTimeRulerView::OnSnap() {
  if (!s_shiftHeld()) {
    m_grid.m_bOn = m_grid.m_bOn ? FALSE : TRUE;
  } else {
    SnapProperties();
  }
}

BOOL CTimeRulerView::SnapProperties() {
  if (!m_grid.DoDialog(-1, -1, &m_nSnapDialogValue, nullptr, this)) return FALSE;
  m_grid.m_bOn = TRUE;
  return TRUE;
}

void CTimeRulerView::OnUpdateSnap(CCmdUI* ui) { ui->SetCheck(m_grid.m_bOn ? 1 : 0); }

int CTimeRulerView::SnapTick(int tick) { return m_grid.Snap(std::max(tick, 0)); }

// ---- framework ------------------------------------------------------------------------------------

void CTimeRulerView::OnInitialUpdate() {
  CSeq* seq = GetSeq();
  m_nNow = seq != nullptr ? seq->GetNow() : 0;
  m_nLeft = std::max(0, m_nNow - WidthInTicks() / 2);
  m_grid.SetDocument(GetKorvantaDoc());
  if (m_grid.m_bOn && m_grid.m_nResolution == -1) m_grid.m_nResolution = 3840;
  UpdateScrollBar();
  CView::OnInitialUpdate();
}

void CTimeRulerView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  const auto* payload = dynamic_cast<CHintObject*>(hintObject);
  switch (hint) {
    case 1:
    case 2:
      if (CSeq* seq = GetSeq()) {
        if (CMarkerMap* markers = seq->GetMarkerMap()) markers->Sort();
      }
      if (m_hWnd != nullptr) Invalidate();
      return;
    case 12: {
      const auto* change = payload != nullptr ? std::get_if<std::shared_ptr<const kv::hint::SelectionChange>>(&payload->GetPayload())
                                              : nullptr;
      if (m_hWnd == nullptr) return;
      // A change without its record (the envelopes-with-clips command sends none) redraws the
      // whole scale row.
      if (change == nullptr || *change == nullptr) {
        RedrawScaleRow();
        return;
      }
      CRect client;
      GetClientRect(&client);
      auto band = [&](const kv::hint::SelectionState& s) {
        const int l = std::clamp(TicksToPixels(Ticks(s.start) - m_nLeft), -1, client.right + 1);
        const int r = std::clamp(TicksToPixels(Ticks(s.end) - m_nLeft), -1, client.right + 1);
        return CRect(std::min(l, r), LineHeight(), std::max(l, r), client.bottom);
      };
      const CRect before = band((*change)->oldState);
      const CRect after = band((*change)->newState);
      for (const auto& [r, other] : {std::pair{before, after}, std::pair{after, before}}) {
        CRgn area;
        area.CreateRectRgnIndirect(&r);
        CRgn overlap;
        overlap.CreateRectRgnIndirect(&other);
        const int kind = area.CombineRgn(&area, &overlap, RGN_DIFF);
        if (kind != NULLREGION && kind != ERROR) RedrawWindow(nullptr, &area, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      }
      return;
    }
    case 13: {
      const LONG* ticks = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
      if (ticks != nullptr) ShowNowMoved(static_cast<int>(*ticks));
      return;
    }
    case 14:
    case 18:
    case 19:
      UpdateScrollBar();
      return;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 16:
    case 17:
    case 20:
    case 21:
    case 22:
    case 27:
    case 28:
    case 29:
      return;
    default:
      UpdateScrollBar();
      if (m_hWnd != nullptr) Invalidate();
      return;
  }
}

void CTimeRulerView::RedrawScaleRow() {
  CRect r;
  GetClientRect(&r);
  r.top = LineHeight();
  r.bottom = std::min<int>(r.bottom, 2 * LineHeight());
  RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CTimeRulerView::ShowNowMoved(int tick) {
  const int width = WidthInTicks();
  const int right = m_nLeft + width - (g_bPlaying ? Round(width * m_fFollowLead) : 0);
  if (m_nLeft <= tick && tick < right) {
    if (TicksToPixels(tick - m_nLeft) != TicksToPixels(m_nNow - m_nLeft)) {
      InvertNowLine(m_nNow);
      InvertNowLine(tick);
    }
    m_nNow = tick;
    return;
  }
  if (m_nLeft <= m_nNow && m_nNow < right) InvertNowLine(m_nNow);
  m_nNow = tick;
  if (s_scrollLocked()) return;
  ScrollColumnTo(std::max(0, tick - Round(width * m_fFollowMargin)));
}

void CTimeRulerView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateScrollBar();
}

BOOL CTimeRulerView::OnEraseBkgnd(CDC*) { return TRUE; }

// ---- drawing ----------------------------------------------------------------------------------------

void CTimeRulerView::InvertNowLine(int tick) {
  if (m_hWnd == nullptr || !Visible(tick)) return;
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int x = TicksToPixels(tick - m_nLeft);
  const int old = dc.SetROP2(R2_NOT);
  dc.MoveTo(x, 0);
  dc.LineTo(x, client.bottom);
  dc.SetROP2(old);
}

void CTimeRulerView::InvertBand(int x1, int x2) {
  if (m_hWnd == nullptr || x1 == x2) return;
  CClientDC dc(this);
  const int l = LineHeight();
  CRect r(std::min(x1, x2), l, std::max(x1, x2), 2 * l);
  dc.InvertRect(&r);
}

void CTimeRulerView::InvertFeedback(int x) {
  if (m_hWnd == nullptr) return;
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int old = dc.SetROP2(R2_NOT);
  dc.MoveTo(x, 0);
  dc.LineTo(x, client.bottom);
  dc.SetROP2(old);
}

void CTimeRulerView::DrawFlag(CDC* dc, int x, COLORREF colour) {
  CBrush brush(colour);
  CPen pen(PS_SOLID, 0, colour);
  CBrush* oldBrush = dc->SelectObject(&brush);
  CPen* oldPen = dc->SelectObject(&pen);
  const POINT points[3] = {{x, 2}, {x, 12}, {x + 10, 2}};
  dc->Polygon(points, 3);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

void CTimeRulerView::DrawMarkers(CDC* dc, const CRect& client) {
  CSeq* seq = GetSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || markers->GetCount() == 0) return;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
  for (int i = markers->FindIndexAt(UTicks(m_nLeft)); i < markers->GetCount(); ++i) {
    const Marker& marker = markers->GetAt(i);
    const int x = TicksToPixels(Ticks(markers->GetMarkerTime(marker)) - m_nLeft);
    if (x > client.right) break;
    DrawFlag(dc, x, GetScreenColor(marker.pitch == -1 ? kColorMarkerNoPitch : kColorMarkerPitch));
    const std::string label = CXTimeRulerView::MarkerLabel(marker);
    if (!label.empty()) dc->TextOut(x + 12, 1, label.c_str(), static_cast<int>(label.size()));
  }
}

void CTimeRulerView::DrawLoopAndPunch(CDC* dc) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  auto flag = [&](LONGLONG t, int colour) {
    const int tick = Ticks(t);
    if (Visible(tick)) DrawFlag(dc, TicksToPixels(tick - m_nLeft), GetScreenColor(colour));
  };
  if (shuttle.m_bStopAtEnd != 0 || shuttle.m_bEndlessLoop != 0) {
    flag(shuttle.m_llLoopStart, kColorLoop);
    flag(shuttle.m_llLoopEnd, kColorLoop);
  }
  if (seq->m_bAutoPunch != 0) {
    flag(seq->m_punchIn, kColorPunch);
    flag(seq->m_punchOut, kColorPunch);
  }
}

void CTimeRulerView::DrawScale(CDC* dc, const CRect& client) {
  CSeq* seq = GetSeq();
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return;
  const int l = LineHeight();
  dc->SelectObject(&g_fontNormal);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  const int measurePixels = std::max(1, TicksToPixels(3840));
  const int k = std::max(1, (static_cast<int>(dc->GetTextExtent("0000").cx) + measurePixels) / measurePixels);
  const int m = meters->TicksToMeasure(m_nLeft);
  int measure = std::max(1, ((m - 1) / k) * k + 1);
  CPen shadow(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc->SelectObject(&shadow);
  for (;;) {
    TIME start = 0;
    TIME next = 0;
    meters->MBTToTicks(&start, measure, 1, 0);
    meters->MBTToTicks(&next, measure + k, 1, 0);
    const int x1 = TicksToPixels(start - m_nLeft);
    if (x1 > client.right || next <= start) break;
    const int x2 = TicksToPixels(next - m_nLeft);
    dc->Draw3dRect(CRect(x1, l, x2, 2 * l), ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    char label[16];
    const int n = std::snprintf(label, sizeof label, "%d", measure);
    dc->TextOut(x1 + 1, l, label, n);
    for (int between = 1; between < k; ++between) {
      TIME t = 0;
      meters->MBTToTicks(&t, measure + between, 1, 0);
      const int x = TicksToPixels(t - m_nLeft);
      dc->MoveTo(x, l + l / 2);
      dc->LineTo(x, 2 * l);
    }
    measure += k;
  }
  dc->SelectObject(old);
}

void CTimeRulerView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int l = LineHeight();
  dc->FillSolidRect(0, 0, client.Width(), 2 * l, ::GetSysColor(COLOR_BTNFACE));
  DrawMarkers(dc, client);
  DrawLoopAndPunch(dc);
  DrawScale(dc, client);
  if (m_nDragState != kSelecting) {
    if (CTrkEvtSelection* selection = CurrentSelection()) {
      CXTime from;
      CXTime thru;
      selection->GetStartTime(from);
      selection->GetEndTime(thru);
      const int a = std::clamp(TicksToPixels(Ticks(from.GetUTicks()) - m_nLeft), -1, client.right + 1);
      const int b = std::clamp(TicksToPixels(Ticks(thru.GetUTicks()) - m_nLeft), -1, client.right + 1);
      if (a != b) {
        CRect band(std::min(a, b), l, std::max(a, b), 2 * l);
        dc->InvertRect(&band);
      }
    }
  }
  if (Visible(m_nNow)) {
    const int x = TicksToPixels(m_nNow - m_nLeft);
    const int old = dc->SetROP2(R2_NOT);
    dc->MoveTo(x, 0);
    dc->LineTo(x, client.bottom);
    dc->SetROP2(old);
  }
}

// ---- hit tests ----------------------------------------------------------------------------------------

int CTimeRulerView::HitMarker(CPoint point) const {
  CSeq* seq = GetSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || point.y / LineHeight() != 0) return -1;
  const int t = TickAt(point.x);
  if (!Visible(t)) return -1;
  const int width = PixelsToTicks(FlagPixels());
  for (int i = 0; i < markers->GetCount(); ++i) {
    const int m = Ticks(markers->GetMarkerTime(markers->GetAt(i)));
    if (m > t) break;
    if (t <= m + width) return i;
  }
  return -1;
}

BOOL CTimeRulerView::HitLoop(CPoint point) {
  CSeq* seq = GetSeq();
  if (seq == nullptr || point.y / LineHeight() != 0) return FALSE;
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (shuttle.m_bStopAtEnd == 0 && shuttle.m_bEndlessLoop == 0) return FALSE;
  const int t = TickAt(point.x);
  if (!Visible(t)) return FALSE;
  const int width = PixelsToTicks(FlagPixels());
  const int s = Ticks(shuttle.m_llLoopStart);
  const int e = Ticks(shuttle.m_llLoopEnd);
  if (s <= t && t <= s + width) {
    m_nFlagEnd = 1;
  } else if (std::abs(t - e) <= width / 2) {
    m_nFlagEnd = 2;
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL CTimeRulerView::HitPunch(CPoint point) {
  CSeq* seq = GetSeq();
  if (seq == nullptr || point.y / LineHeight() != 0 || seq->m_bAutoPunch == 0) return FALSE;
  const int t = TickAt(point.x);
  if (!Visible(t)) return FALSE;
  const int d = PixelsToTicks(std::max(g_nAvgCharWidth, 1));
  if (std::abs(t - Ticks(seq->m_punchIn)) <= d) {
    m_nFlagEnd = 1;
  } else if (std::abs(t - Ticks(seq->m_punchOut)) <= d) {
    m_nFlagEnd = 2;
  } else {
    return FALSE;
  }
  return TRUE;
}

// ---- selection ----------------------------------------------------------------------------------------

CTrkEvtSelection* CTimeRulerView::CurrentSelection(CDocSelection** holder) const {
  return kv::ruler::DocumentSelection(GetKorvantaDoc(), holder);
}

void CTimeRulerView::ApplyHostTracks(CTrkEvtSelection* selection) {
  CFrameWnd* frame = GetParentFrame();
  auto* host = dynamic_cast<CBaseAppView*>(frame);
  if (host == nullptr && frame != nullptr) host = dynamic_cast<CBaseAppView*>(frame->GetActiveView());
  // The track view frame keeps its own track choice.
  if (host == nullptr || !host->CanFloat()) return;
  selection->DeselectAll();
  for (int track : host->GetTrackIds()) selection->SelectTrack(track, TRUE);
}

void CTimeRulerView::SelectRange(int from, int thru, bool hostTracks) {
  CSeq* seq = GetSeq();
  CDocSelection* holder = nullptr;
  CTrkEvtSelection* selection = CurrentSelection(&holder);
  if (seq == nullptr || selection == nullptr) return;
  if (hostTracks) ApplyHostTracks(selection);
  const CXTime a(seq->GetTimeServer(), XTimeUTicks{UTicks(from)});
  const CXTime b(seq->GetTimeServer(), XTimeUTicks{UTicks(thru)});
  selection->SetTimeRange(&a, &b, FALSE);
  holder->NotifyChanged(this);
  if (m_hWnd != nullptr) RedrawScaleRow();
}

void CTimeRulerView::SelectSpanAround(int tick) {
  int from = 0;
  int thru = 0;
  if (GetSeq() == nullptr || GetSeq()->GetMarkerMap() == nullptr) return;
  kv::ruler::SpanAroundTick(GetSeq(), tick, &from, &thru);
  SelectRange(from, thru, false);
}

// ---- mouse and keys ------------------------------------------------------------------------------------

void CTimeRulerView::OnLButtonDown(UINT flags, CPoint point) {
  m_nLineStep = 4;
  const bool ctrl = (flags & MK_CONTROL) != 0;
  const bool shift = (flags & MK_SHIFT) != 0;
  const int row = point.y / LineHeight();
  if (row == 1) {
    const int t = SnapTick(TickAt(point.x));
    if (!ctrl && !shift) {
      m_nDragState = kSelecting;
      m_xAnchor = m_xCurrent = TicksToPixels(t - m_nLeft);
      RedrawScaleRow();
      SetCapture();
      return;
    }
    CTrkEvtSelection* selection = CurrentSelection();
    if (selection == nullptr) return;
    CXTime from;
    CXTime thru;
    selection->GetStartTime(from);
    selection->GetEndTime(thru);
    int a = Ticks(from.GetUTicks());
    int b = Ticks(thru.GetUTicks());
    if (t > a + (b - a) / 2) {
      b = t;
    } else {
      a = t;
    }
    SelectRange(a, b, true);
    return;
  }
  if (row != 0) return;
  const int t = TickAt(point.x);
  if (const int marker = HitMarker(point); marker >= 0) {
    m_nMarker = marker;
    m_nDragState = kMarkerPressed;
  } else if (HitLoop(point)) {
    m_nDragState = kLoopPressed;
  } else if (HitPunch(point)) {
    m_nDragState = kPunchPressed;
  } else if (ctrl) {
    m_nMarker = -1;
    m_nDragState = kMarkerPressed;
  } else {
    SelectSpanAround(t);
    return;
  }
  SetCapture();
  m_xPress = m_xFeedback = point.x;
  ::SetCursor(m_nDragState == kMarkerPressed && (ctrl || m_nMarker < 0) ? m_hcurMarkerCopy : m_hcurMarkerDrag);
}

void CTimeRulerView::OnMouseMove(UINT flags, CPoint point) {
  if (GetCapture() != this) return;
  CRect client;
  GetClientRect(&client);
  int x = point.x;
  const bool ctrl = (flags & MK_CONTROL) != 0;
  if (m_nDragState == kMarkerPressed || m_nDragState == kLoopPressed || m_nDragState == kPunchPressed) {
    if (std::abs(x - m_xPress) < 3) return;
    ++m_nDragState;
    ::SetCursor(m_nDragState == kMarkerDragged && (ctrl || m_nMarker < 0) ? m_hcurMarkerCopy : m_hcurMarkerDrag);
    InvertFeedback(m_xFeedback);
  }
  // Beyond the edges the column follows a line at a time.
  bool scrolled = false;
  if ((x < 0 && m_nLeft >= 1) || x > client.right) {
    const int before = m_nLeft;
    if (CSplitterWndEx* splitter = GetSplitter()) {
      splitter->ScrollViewTo(this, x < 0 ? SB_LINELEFT : SB_LINERIGHT, -1, 0, TRUE);
    }
    const int shift = TicksToPixels(m_nLeft) - TicksToPixels(before);
    m_xAnchor -= shift;
    m_xPress -= shift;
    m_xFeedback -= shift;
    scrolled = shift != 0;
  }
  x = std::max(0, std::min<int>(x, client.right));
  if (m_nDragState == kSelecting) {
    InvertBand(m_xCurrent, x);
    m_xCurrent = x;
  } else if (m_nDragState == kMarkerDragged || m_nDragState == kLoopDragged || m_nDragState == kPunchDragged) {
    InvertFeedback(m_xFeedback);
    m_xFeedback = x;
    InvertFeedback(m_xFeedback);
  }
  // With the button held the column keeps scrolling: the move repeats after 100 ms.
  if (scrolled) DelayDragStart(this, nullptr, 100);
}

void CTimeRulerView::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() != this) {
    CancelMode();
    return;
  }
  const bool ctrl = (flags & MK_CONTROL) != 0;
  CSeq* seq = GetSeq();
  const int at = SnapTick(TickAt(std::max(0, static_cast<int>(point.x))));
  switch (m_nDragState) {
    case kSelecting: {
      const int anchor = TickAt(m_xAnchor);
      const int a = anchor > 0 ? SnapTick(anchor) : 0;
      const int b = at;
      InvertBand(m_xAnchor, m_xCurrent);
      m_nDragState = kIdle;
      if (a == b) {
        if (!g_bRecording && seq != nullptr && seq->GetNow() != a) {
          CTransportEditGuard guard(seq);
          seq->SetNowTime(CXTime(seq->GetTimeServer(), XTimeUTicks{UTicks(a)}));
          if (CKorvantaDoc* doc = GetKorvantaDoc()) doc->NotifyViews(nullptr, 13, static_cast<LONG>(a));
        }
      } else {
        SelectRange(std::min(a, b), std::max(a, b), true);
      }
      break;
    }
    case kMarkerPressed:
      if (ctrl || m_nMarker < 0) kv::ruler::CopyMarker(seq, m_nMarker, UTicks(SnapTick(TickAt(m_xPress))));
      break;
    case kMarkerDragged:
      InvertFeedback(m_xFeedback);
      if (!ctrl && m_nMarker >= 0) {
        kv::ruler::MoveMarker(seq, m_nMarker, UTicks(at));
      } else {
        kv::ruler::CopyMarker(seq, m_nMarker, UTicks(at));
      }
      break;
    case kLoopDragged:
      InvertFeedback(m_xFeedback);
      kv::ruler::DropLoopFlag(seq, m_nFlagEnd, UTicks(at), kUTicksPerTick);
      break;
    case kPunchDragged:
      InvertFeedback(m_xFeedback);
      kv::ruler::DropPunchFlag(seq, m_nFlagEnd, UTicks(at));
      break;
    default:
      break;
  }
  m_nDragState = kIdle;
  CancelMode();
}

void CTimeRulerView::CancelMode() {
  m_nLineStep = 1;
  if (m_hWnd != nullptr && GetCapture() == this) {
    ReleaseCapture();
    if (m_nDragState == kSelecting) {
      InvertBand(m_xAnchor, m_xCurrent);
    } else if (m_nDragState == kMarkerDragged || m_nDragState == kLoopDragged || m_nDragState == kPunchDragged) {
      InvertFeedback(m_xFeedback);
    }
    m_nDragState = kIdle;
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  }
  m_nDragState = kIdle;
  m_nFlagEnd = 0;
  if (CFrameWnd* frame = GetParentFrame()) frame->SetFocus();
}

void CTimeRulerView::OnCancelMode() { CancelMode(); }

BOOL CTimeRulerView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (GetCapture() == this) return TRUE;
  POINT p;
  if (!::GetCursorPos(&p)) return CView::OnSetCursor(wnd, hitTest, message);
  ScreenToClient(&p);
  const CPoint point(p);
  if (point.y / LineHeight() == 0) {
    const int end = m_nFlagEnd;
    const bool onFlag = HitMarker(point) >= 0 || HitLoop(point) || HitPunch(point);
    m_nFlagEnd = end;
    ::SetCursor(onFlag ? m_hcurMarkerMove : m_hcurTabletop);
    return TRUE;
  }
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  return TRUE;
}

void CTimeRulerView::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_CONTROL) {
    if (m_nDragState == kMarkerDragged) ::SetCursor(m_hcurMarkerCopy);
  } else if (key == VK_DELETE) {
    POINT p;
    if (::GetCursorPos(&p)) {
      ScreenToClient(&p);
      if (const int marker = HitMarker(CPoint(p)); marker >= 0) CRemoveMarker::RemoveUndoable(GetSeq(), marker);
    }
    CancelMode();
  }
}

void CTimeRulerView::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL) {
    if (m_nDragState == kMarkerDragged && m_nMarker >= 0) ::SetCursor(m_hcurMarkerDrag);
  } else if (key == VK_ESCAPE) {
    CancelMode();
  }
}

void CTimeRulerView::OnContextMenu(CWnd*, CPoint point) {
  if (GetCapture() == this) return;
  CPoint client = point;
  ScreenToClient(&client);
  if (const int index = HitMarker(client); index >= 0) {
    CSeq* seq = GetSeq();
    Marker copy(seq->GetMarkerMap()->GetAt(index));
    if (EditMarkerWithDialog(seq, copy)) CModifyMarker::ModifyUndoable(seq, index, copy, 0);
    return;
  }
  kv::ruler::RegisterTimeRulerMenu();
  CMenu menu;
  if (!menu.LoadMenu(kMenuId)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  PruneMenu(popup->GetSafeHmenu());
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : this);
}
