#include "app/ruler/xtimeruler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/rulercursors.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wndapi.h"
#include "app/controls/zoomfader.h"

namespace {

int Clamp16(double v) {
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<int>(v);
}

BOOL ScrollLockToggled() { return (GetKeyState(VK_SCROLL) & 1) != 0 ? TRUE : FALSE; }
BOOL ShiftDown() { return GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE; }

}  // namespace

BOOL (*CXTimeRulerView::s_scrollLocked)() = ScrollLockToggled;
BOOL (*CXTimeRulerView::s_shiftHeld)() = ShiftDown;

IMPLEMENT_DYNCREATE(CXTimeRulerView, CView)

BEGIN_MESSAGE_MAP(CXTimeRulerView, CView)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
  ON_WM_CONTEXTMENU()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETCURSOR()
  ON_COMMAND(CXTimeRulerView::kIdSnap, OnSnap)
  ON_UPDATE_COMMAND_UI(CXTimeRulerView::kIdSnap, OnUpdateSnap)
  ON_COMMAND_RANGE(CXTimeRulerView::kIdFormatMeasures, CXTimeRulerView::kIdFormatSamples, OnFormat)
  ON_UPDATE_COMMAND_UI_RANGE(CXTimeRulerView::kIdFormatMeasures, CXTimeRulerView::kIdFormatSamples, OnUpdateFormat)
  ON_COMMAND(CXTimeRulerView::kIdViewOptions, OnViewOptions)
  ON_COMMAND(CXTimeRulerView::kIdZoomIn, OnZoomIn)
  ON_COMMAND(CXTimeRulerView::kIdZoomOut, OnZoomOut)
  ON_UPDATE_COMMAND_UI(CXTimeRulerView::kIdZoomIn, OnUpdateZoomIn)
  ON_UPDATE_COMMAND_UI(CXTimeRulerView::kIdZoomOut, OnUpdateZoomOut)
END_MESSAGE_MAP()

CXTimeRulerView::CXTimeRulerView() {
  RecalcScale();
  RegisterRulerCursors();
  HINSTANCE resources = AfxGetResourceHandle();
  m_hcurFlagRow = ::LoadCursor(resources, "TABLETOP");
  m_hcurMarkerDrag = ::LoadCursor(resources, "MARKERDRAG");
  m_hcurMarkerCopy = ::LoadCursor(resources, "MARKERCOPY");
  m_hcurMarkerMove = ::LoadCursor(resources, "MARKERMOVE");
}

CXTimeRulerView::~CXTimeRulerView() = default;

CKorvantaDoc* CXTimeRulerView::GetKorvantaDoc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CXTimeRulerView::GetSeq() const {
  CKorvantaDoc* doc = GetKorvantaDoc();
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

CSplitterWndEx* CXTimeRulerView::GetSplitter() const { return dynamic_cast<CSplitterWndEx*>(GetParent()); }

int CXTimeRulerView::ClientWidth() const {
  if (m_hWnd == nullptr) return 0;
  CRect r;
  GetClientRect(&r);
  return r.Width();
}

// ---- conversions ----------------------------------------------------------------------------

void CXTimeRulerView::RecalcScale() {
  // The product of two single-precision values, kept as a double.
  m_dPixelsPerUTick = static_cast<double>(m_fZoom) * static_cast<double>(kPixelsPerUTickAtOne);
}

int CXTimeRulerView::TimeToX(LONGLONG distance) const { return Clamp16(std::trunc(static_cast<double>(distance) * m_dPixelsPerUTick)); }

int CXTimeRulerView::TimeToXRounded(LONGLONG distance) const {
  return Clamp16(std::trunc(static_cast<double>(distance) * m_dPixelsPerUTick + 0.5));
}

LONGLONG CXTimeRulerView::TimeToPixel(LONGLONG t) const {
  const double v = static_cast<double>(t) * m_dPixelsPerUTick;
  return kv::TruncToInt64(t >= 0 ? v + 0.5 : v - 0.5);
}

LONGLONG CXTimeRulerView::XToTime(int x) const {
  if (m_dPixelsPerUTick <= 0.0) return 0;
  return kv::TruncToInt64(static_cast<double>(x) / m_dPixelsPerUTick + 0.5);
}

int CXTimeRulerView::TicksToPixels(int ticks) const {
  const double v = std::floor(static_cast<double>(m_fZoom) * ticks * (1.0 / 960.0) + 0.5);
  return v > 32767.0 ? 32767 : static_cast<int>(v);
}

int CXTimeRulerView::PixelsToTicks(int pixels) const {
  return static_cast<int>(std::floor(static_cast<double>(pixels) * 960.0 / m_fZoom + 0.5));
}

float CXTimeRulerView::SamplesPerPixelAt(LONGLONG t) const {
  CSeq* seq = GetSeq();
  CTempoMap* tempo = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (tempo == nullptr) return 1.0f;
  const int index = tempo->FindIndexAtTick(UTicksToTicks(t));
  if (index < 0 || index >= static_cast<int>(m_samplesPerPixel.size())) return 1.0f;
  return m_samplesPerPixel[static_cast<std::size_t>(index)];
}

void CXTimeRulerView::RebuildSamplesPerPixel() {
  CSeq* seq = GetSeq();
  CTempoMap* tempo = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (tempo == nullptr) return;
  ITimeConvert* converter = seq->GetTimeServer();
  m_samplesPerPixel.clear();
  for (int i = 0; i < tempo->GetCount(); ++i) {
    const LONGLONG start = static_cast<LONGLONG>(tempo->GetEntry(i).tick) * kUTicksPerTick;
    LONGLONG length = kUTicksPerQuarter;
    if (i + 1 < tempo->GetCount()) {
      const LONGLONG gap = static_cast<LONGLONG>(tempo->GetEntry(i + 1).tick) * kUTicksPerTick - start;
      if (gap < length) length = gap;
    }
    const double pixels = static_cast<double>(length) / (static_cast<double>(kUTicksPerQuarter) / m_fZoom);
    const CXTime from(converter, XTimeUTicks{start});
    const CXTime to(converter, XTimeUTicks{start + length});
    const LONGLONG samples = to.GetSamples(nullptr, 0) - from.GetSamples(nullptr, 0);
    m_samplesPerPixel.push_back(pixels > 0.0 ? static_cast<float>(static_cast<double>(samples) / pixels) : 1.0f);
  }
}

// ---- zoom and range -----------------------------------------------------------------------------

bool CXTimeRulerView::NowVisible() const { return m_tLeft <= m_tNow && m_tNow <= m_tLeft + XToTime(ClientWidth()); }

void CXTimeRulerView::SetZoom(float zoom) {
  if (zoom < kMinZoom || zoom > m_fMaxZoom || zoom == m_fZoom) return;
  const bool visible = NowVisible();
  m_fZoom = zoom;
  RecalcScale();
  RebuildSamplesPerPixel();
  if (visible) m_tLeft = std::max<LONGLONG>(0, m_tNow - XToTime(ClientWidth() / 2));
  if (CRulerSite* site = GetSite()) site->SetViewState(m_fZoom, m_tLeft);
  SyncPanes();
  UpdateScrollBar();
}

void CXTimeRulerView::SetVisibleRange(LONGLONG start, LONGLONG end) {
  if (end == start) return;
  const LONGLONG ticks = (end - start) >> 16;
  const float zoom = static_cast<float>(static_cast<float>(ClientWidth()) * 960.0f) / static_cast<float>(ticks);
  if (!(zoom >= kMinZoom && zoom <= m_fMaxZoom)) return;
  m_fZoom = zoom;
  RecalcScale();
  RebuildSamplesPerPixel();
  if (CRulerSite* site = GetSite()) site->SetViewState(m_fZoom, m_tLeft);
  if (CSplitterWndEx* splitter = GetSplitter()) {
    splitter->ScrollViewTo(this, SB_THUMBPOSITION, -1, UTicksToTicks(start), TRUE);
  }
  if (m_hWnd != nullptr) Invalidate();
}

void CXTimeRulerView::RestoreZoom() {
  CRulerSite* site = GetSite();
  if (site == nullptr) return;
  const float zoom = site->GetViewStateZoom();
  if (zoom < kMinZoom || zoom > m_fMaxZoom) return;  // no view state to take
  const bool visible = NowVisible();
  if (zoom != m_fZoom) {
    m_fZoom = zoom;
    RecalcScale();
    RebuildSamplesPerPixel();
  }
  if (visible) m_tLeft = std::max<LONGLONG>(0, m_tNow - XToTime(ClientWidth() / 2));
  SyncPanes();
  UpdateScrollBar();
}

void CXTimeRulerView::CenterTime(LONGLONG t) {
  MoveLeftTime(std::max<LONGLONG>(0, t - XToTime(ClientWidth()) / 2));
}

// ---- now time -------------------------------------------------------------------------------------

void CXTimeRulerView::SetNow(LONGLONG t) {
  m_bSettingNow = FALSE;
  ShowNow(t);
  m_bSettingNow = TRUE;
  if (CSeq* seq = GetSeq()) seq->SetNowTime(CXTime(seq->GetTimeServer(), XTimeUTicks{t}));
  if (CKorvantaDoc* doc = GetKorvantaDoc()) doc->NotifyViews(this, 13, static_cast<LONG>(UTicksToTicks(t)));
  if (CWinApp* app = AfxGetApp()) app->OnIdle(0);
  m_bSettingNow = FALSE;
}

void CXTimeRulerView::ShowNow(LONGLONG t) {
  if (m_bSettingNow) return;
  const LONGLONG w = XToTime(ClientWidth());
  const LONGLONG margin = static_cast<LONGLONG>(std::floor(static_cast<double>(w) * m_fRightMargin + 0.5));
  const LONGLONG visibleEnd = m_tLeft + w - (g_bPlaying ? margin : 0);
  if (m_tLeft <= t && t < visibleEnd) {
    if (TimeToPixel(m_tNow) != TimeToPixel(t)) {
      InvertNowLine(m_tNow);
      InvertNowLine(t);
    }
    m_tNow = t;
    return;
  }
  if (m_tLeft <= m_tNow && m_tNow < visibleEnd) {
    InvertNowLine(m_tNow);
    InvertNowLine(t);
  }
  m_tNow = t;
  if (s_scrollLocked()) return;
  const LONGLONG left = std::max<LONGLONG>(0, t - static_cast<LONGLONG>(std::floor(static_cast<double>(w) * m_fLeftMargin + 0.5)));
  if (CSplitterWndEx* splitter = GetSplitter()) {
    splitter->ScrollViewTo(this, SB_THUMBPOSITION, -1, UTicksToTicks(left), TRUE);
  }
}

// ---- scrolling ------------------------------------------------------------------------------------

LONGLONG CXTimeRulerView::LineStep() const {
  LONGLONG step = std::min<LONGLONG>(XToTime(ClientWidth()) / 16, kUTicksPerQuarter);
  step = XToTime(TimeToX(step));
  return step * m_nLineStepFactor;
}

bool CXTimeRulerView::ScrollsColumn(UINT code, UINT pos) {
  LONGLONG left = m_tLeft;
  return (code & 0xFF) != 0xFF && ScrollTime(static_cast<int>(code & 0xFF), static_cast<int>(pos), FALSE, &left);
}

BOOL CXTimeRulerView::ScrollTime(int code, int pos, BOOL apply, LONGLONG* t) {
  const LONGLONG left = *t;
  const LONGLONG w = XToTime(ClientWidth());
  LONGLONG next = left;
  bool moves = false;
  auto sequenceEnd = [this]() -> LONGLONG {
    CSeq* seq = GetSeq();
    return seq != nullptr ? static_cast<LONGLONG>(seq->GetEndTime(0).GetTIME()) * kUTicksPerTick : 0;
  };
  switch (code & 0xFF) {
    case SB_LINELEFT:
      if (left > 0) {
        next = std::max<LONGLONG>(0, left - LineStep());
        moves = true;
      }
      break;
    case SB_LINERIGHT:
      next = left + LineStep();
      moves = true;
      break;
    case SB_PAGELEFT:
      if (left < w) {
        if (left > 0) {
          next = 0;
          moves = true;
        }
      } else {
        next = left - w;
        moves = true;
      }
      break;
    case SB_PAGERIGHT:
      next = left + w;
      moves = true;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      next = static_cast<LONGLONG>(pos) * kUTicksPerTick;
      if (CSeq* seq = GetSeq()) {
        const CXTime at(seq->GetTimeServer(), XTimeUTicks{next});
        CXTime back(seq->GetTimeServer());
        back.SetSamples(at.GetSamples(nullptr, 0), 0);
        next = back.GetUTicks();
      }
      moves = next != left;
      break;
    }
    case SB_LEFT:
      if (left > 0) {
        next = 0;
        moves = true;
      }
      break;
    case SB_RIGHT:
      next = sequenceEnd();
      moves = next != left;
      break;
    default:
      break;
  }
  if (next < 0) next = 0;
  if (moves && apply) *t = next;
  return moves ? TRUE : FALSE;
}

BOOL CXTimeRulerView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  if ((scrollCode & 0xFF) == 0xFF) return FALSE;
  LONGLONG left = m_tLeft;
  const BOOL moved = ScrollTime(static_cast<int>(scrollCode & 0xFF), static_cast<int>(pos), doScroll, &left);
  if (moved && doScroll) MoveLeftTime(left);
  return moved;
}

void CXTimeRulerView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  // The message holds 16 bits of the thumb's position; the bar dragging it holds all of them.
  if (bar != nullptr && ((code & 0xFF) == SB_THUMBTRACK || (code & 0xFF) == SB_THUMBPOSITION)) {
    SCROLLINFO info{};
    if (bar->GetScrollInfo(&info, SIF_TRACKPOS) && (static_cast<UINT>(info.nTrackPos) & 0xFFFFu) == pos)
      pos = static_cast<UINT>(info.nTrackPos);
  }
  OnScroll(0xFF00 | (code & 0xFF), pos, TRUE);
}

void CXTimeRulerView::MoveLeftTime(LONGLONG left) {
  if (left == m_tLeft) return;
  const LONGLONG old = m_tLeft;
  m_tLeft = left;
  ScrollContents(old, left);
  SyncPanes();
}

void CXTimeRulerView::ScrollContents(LONGLONG oldLeft, LONGLONG newLeft) {
  if (m_hWnd == nullptr) return;
  CRect r;
  GetClientRect(&r);
  r.InflateRect(1, 0);
  const LONGLONG dx = TimeToPixel(oldLeft) - TimeToPixel(newLeft);
  const int shift = dx > 32767 ? 32767 : (dx < -32768 ? -32768 : static_cast<int>(dx));
  ScrollWindow(shift, 0, &r, &r);
  UpdateWindow();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS;
  info.nPos = UTicksToTicks(newLeft);
  SetBar(&info);
}

void CXTimeRulerView::SetBar(SCROLLINFO* info) {
  // In a splitter the column's bar is the splitter's.
  if (CScrollBar* bar = GetScrollBarCtrl(SB_HORZ)) {
    bar->SetScrollInfo(info, TRUE);
  } else {
    SetScrollInfo(SB_HORZ, info, TRUE);
  }
}

void CXTimeRulerView::SyncPanes() {
  if (CWnd* parent = GetParent()) {
    if (auto* fader = dynamic_cast<CZoomFader*>(parent->GetDlgItem(kIdZoomFader))) fader->SetPos(m_fZoom, TRUE);
  }
  CSplitterWndEx* splitter = GetSplitter();
  if (splitter == nullptr) return;
  int row = 0;
  int col = 0;
  if (!splitter->IsChildPane(this, &row, &col)) return;
  splitter->SetColumnScrollPos(this, SB_HORZ, UTicksToTicks(m_tLeft));
  for (int r = 0; r < splitter->GetRowCount(); ++r) {
    CWnd* pane = splitter->GetPane(r, col);
    if (pane == nullptr) continue;
    if (auto* follower = dynamic_cast<CRulerFollower*>(pane)) follower->SetTimeOrigin(m_tLeft);
    // Painted at once: a mouse tool draws its inverted feedback again right after a scroll.
    pane->Invalidate();
    pane->UpdateWindow();
  }
}

void CXTimeRulerView::UpdateScrollBar() {
  if (m_hWnd == nullptr) return;
  if (CScrollBar* vertical = GetScrollBarCtrl(SB_VERT)) {
    if (vertical->IsWindowEnabled()) {
      vertical->SetScrollRange(0, 0, TRUE);
      vertical->EnableWindow(FALSE);
    }
  }
  CSeq* seq = GetSeq();
  const int end = seq != nullptr ? seq->GetEndTime(0).GetTIME() : 0;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_POS;
  info.nMin = 0;
  info.nMax = end + UTicksToTicks(XToTime(ClientWidth()) / 2);
  info.nPos = UTicksToTicks(m_tLeft);
  SetBar(&info);
}

void CXTimeRulerView::InvalidateTimePanes() {
  CSplitterWndEx* splitter = GetSplitter();
  int row = 0;
  int col = 0;
  if (splitter == nullptr || !splitter->IsChildPane(this, &row, &col)) {
    if (m_hWnd != nullptr) Invalidate();
    return;
  }
  for (int r = 0; r < splitter->GetRowCount(); ++r) {
    if (CWnd* pane = splitter->GetPane(r, col)) pane->Invalidate();
  }
}

void CXTimeRulerView::InvalidateBelowFlags() {
  if (m_hWnd == nullptr) return;
  CRect r;
  GetClientRect(&r);
  r.top = LineHeight();
  InvalidateRect(&r, TRUE);
}

// ---- framework ------------------------------------------------------------------------------------

void CXTimeRulerView::OnInitialUpdate() {
  CSeq* seq = GetSeq();
  m_tNow = seq != nullptr ? static_cast<LONGLONG>(seq->GetNow()) * kUTicksPerTick : 0;
  m_tLeft = std::max<LONGLONG>(0, m_tNow - XToTime(ClientWidth()) / 2);
  m_grid.SetDocument(GetKorvantaDoc());
  if (m_grid.m_bOn && m_grid.m_nResolution == -1) m_grid.m_nResolution = 3840;
  RebuildSamplesPerPixel();
  UpdateScrollBar();
  CView::OnInitialUpdate();
}

void CXTimeRulerView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  (void)sender;
  auto redrawAll = [this] {
    if (m_hWnd != nullptr) InvalidateRect(nullptr, TRUE);
  };
  const auto* payload = dynamic_cast<CHintObject*>(hintObject);
  switch (hint) {
    case 0:
      RebuildSamplesPerPixel();
      return;
    case 1:
    case 2:
      if (CSeq* seq = GetSeq()) {
        if (CMarkerMap* markers = seq->GetMarkerMap()) markers->Sort();
      }
      RebuildSamplesPerPixel();
      redrawAll();
      return;
    case 12: {
      const auto* change = payload != nullptr
                               ? std::get_if<std::shared_ptr<const kv::hint::SelectionChange>>(&payload->GetPayload())
                               : nullptr;
      if (change == nullptr || *change == nullptr || m_hWnd == nullptr) {
        redrawAll();
        return;
      }
      CRect client;
      GetClientRect(&client);
      auto band = [&](const kv::hint::SelectionState& s) {
        const LONGLONG base = TimeToPixel(m_tLeft);
        const LONGLONG l = std::max<LONGLONG>(0, TimeToPixel(s.start) - base);
        const LONGLONG r = std::min<LONGLONG>(client.right, TimeToPixel(s.end) - base);
        return CRect(static_cast<int>(std::min<LONGLONG>(l, client.right)), LineHeight(), static_cast<int>(std::max<LONGLONG>(r, 0)),
                     client.bottom);
      };
      const CRect before = band((*change)->oldState);
      const CRect after = band((*change)->newState);
      for (const CRect* r : {&before, &after}) {
        const CRect& other = r == &before ? after : before;
        CRgn area;
        area.CreateRectRgnIndirect(r);
        CRgn overlap;
        overlap.CreateRectRgnIndirect(&other);
        const int kind = area.CombineRgn(&area, &overlap, RGN_DIFF);
        if (kind == NULLREGION || kind == ERROR) {
          RedrawWindow(r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        } else {
          RedrawWindow(nullptr, &area, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
      }
      return;
    }
    case 13: {
      const LONG* ticks = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
      if (ticks != nullptr) ShowNow(static_cast<LONGLONG>(*ticks) * kUTicksPerTick);
      return;
    }
    case 14:
    case 18:
    case 19:
      UpdateScrollBar();
      return;
    case 15:
      redrawAll();
      return;
    case 3:
    case 4:
    case 23:
    case 24:
    case 25:
    case 26:
      UpdateScrollBar();
      redrawAll();
      return;
    default:
      if (hint > 29) {
        UpdateScrollBar();
        redrawAll();
      }
      return;
  }
}

void CXTimeRulerView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateScrollBar();
}

BOOL CXTimeRulerView::OnEraseBkgnd(CDC*) { return TRUE; }

void CXTimeRulerView::OnZoomIn() {
  if (CRulerSite* site = GetSite()) site->PushUndo();
  if (m_fZoom >= m_fMaxZoom) return;
  const float zoom = s_shiftHeld() ? m_fMaxZoom : std::min(m_fZoom * 1.25f, m_fMaxZoom);
  SetZoom(zoom);
}

void CXTimeRulerView::OnZoomOut() {
  if (CRulerSite* site = GetSite()) site->PushUndo();
  if (m_fZoom <= kMinZoom) return;
  const float zoom = s_shiftHeld() ? kMinZoom : std::max(m_fZoom * 0.8f, kMinZoom);
  SetZoom(zoom);
}

void CXTimeRulerView::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(m_fZoom < m_fMaxZoom); }

void CXTimeRulerView::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(m_fZoom > kMinZoom); }

