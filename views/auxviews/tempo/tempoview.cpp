#include "views/auxviews/tempo/tempoview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/controls/zoomfader.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/ruler/flagdrops.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/transport/timeruler.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/gdi.h"
#include "platform/ui/splitter.h"
#include "platform/ui/wndapi.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "views/auxviews/tempo/tempotools.h"

namespace kv::tempoview {

bool VScrollStep(UINT code, int pos, int page, std::int32_t& top) {
  const int line = page / 5;
  std::int32_t next = top;
  switch (code) {
    case SB_LINEUP:
      if (top >= kTopTempo) return false;
      next = std::min(kTopTempo, top + line);
      break;
    case SB_LINEDOWN:
      if (top <= page + 1) return false;
      next = std::max(0, top - line);
      break;
    case SB_PAGEUP:
      next = top + page > kTopTempo ? kTopTempo : top + page;
      break;
    case SB_PAGEDOWN:
      if (top <= page + 1) return false;
      next = top - page < page + 1 ? page + 1 : top - page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      next = kTopTempo - pos;
      break;
    case SB_TOP:
      next = kTopTempo;
      break;
    case SB_BOTTOM:
      next = page + 1;
      break;
    default:
      return false;
  }
  if (next == top) return false;
  top = next;
  return true;
}

int ZoomInUnits(int units, bool shift) { return shift ? 1 : std::max(1, static_cast<int>(units * 0.8)); }

int ZoomOutUnits(int units, bool shift) {
  if (shift) return 100;
  if (units <= 1) return 2;
  return std::min(100, static_cast<int>(std::ceil(units * 1.25)));
}

}  // namespace kv::tempoview

using namespace kv::tempoview;

namespace {
constexpr COLORREF kBelowGrid = RGB(0xC0, 0xC0, 0xC0);

// The time as the program shows times, a line break and, from 8.00 up, the tempo.
std::string TimeTempoText(CSeq* seq, int tick, std::int32_t tempo) {
  CString time;
  CPropTime(tick, 0, 0x7fffffff).Format(time, seq);
  std::string text = std::string(time.GetString()) + "\n";
  if (tempo >= kLowestGridTempo) {
    CString value;
    CPropIntFix100(tempo).Format(value, seq);
    text += value.GetString();
  }
  return text;
}
}  // namespace

IMPLEMENT_DYNCREATE(CTempoView, CView)
BEGIN_MESSAGE_MAP(CTempoView, CView)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_WM_ERASEBKGND()
ON_COMMAND_RANGE(32810, 32815, OnToolCommand)
ON_UPDATE_COMMAND_UI_RANGE(32810, 32815, OnUpdateToolCommand)
ON_COMMAND(33119, OnZoomTool)
ON_UPDATE_COMMAND_UI(33119, OnUpdateZoomTool)
ON_COMMAND(32942, OnZoomIn)
ON_COMMAND(32943, OnZoomOut)
ON_UPDATE_COMMAND_UI(32942, OnUpdateZoomIn)
ON_UPDATE_COMMAND_UI(32943, OnUpdateZoomOut)
END_MESSAGE_MAP()

CKorvantaDoc* CTempoView::GetKorvantaDoc() const { return dynamic_cast<CKorvantaDoc*>(GetDocument()); }

CSeq* CTempoView::GetSeq() const {
  auto* doc = dynamic_cast<CBaseDocument*>(GetDocument());
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

void CTempoView::SetPanes(CTimeRulerView* ruler, CTempoLabelView* scale) {
  m_pRuler = ruler;
  m_pScale = scale;
  if (m_pScale != nullptr) {
    m_pScale->SetGraph(this);
    m_pScale->SetTopTempo(m_nTopTempo);
  }
}

int CTempoView::XOfTick(int tick) const { return m_pRuler != nullptr ? m_pRuler->TicksToPixels(tick - m_nLeftTick) : 0; }

int CTempoView::TickOfX(int x) const {
  return m_pRuler != nullptr ? m_nLeftTick + m_pRuler->PixelsToTicks(std::max(0, x)) : 0;
}

int CTempoView::ClientHeight() const {
  if (m_hWnd == nullptr) return 0;
  CRect client;
  GetClientRect(&client);
  return client.Height();
}

int CTempoView::RightTick() const {
  if (m_pRuler == nullptr || m_hWnd == nullptr) return m_nLeftTick;
  CRect client;
  GetClientRect(&client);
  return m_nLeftTick + m_pRuler->PixelsToTicks(client.Width());
}

void CTempoView::OnInitialUpdate() {
  if (m_pRuler == nullptr) {
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent())) {
      SetPanes(dynamic_cast<CTimeRulerView*>(splitter->GetPane(0, 1)), dynamic_cast<CTempoLabelView*>(splitter->GetPane(1, 0)));
    }
  }
  CSeq* seq = GetSeq();
  m_nNowTick = seq != nullptr ? seq->GetNow() : 0;
  m_nTopTempo = kTopTempo;
  if (m_pScale != nullptr) m_pScale->SetTopTempo(m_nTopTempo);
  CRect client;
  GetClientRect(&client);
  const int width = m_pRuler != nullptr ? m_pRuler->PixelsToTicks(client.Width()) : 0;
  m_nLeftTick = std::max(0, m_nNowTick - width / 2);
  CView::OnInitialUpdate();
  UpdateVScrollBar();
}

void CTempoView::OnUpdate(CView*, LPARAM hint, CObject* object) {
  if (m_hWnd == nullptr) return;
  switch (hint) {
    case 1:
    case 2:
    case 3:
    case 12:
    case 15:
    case 24:
      Invalidate();
      return;
    case 13: {
      const auto* payload = dynamic_cast<CHintObject*>(object);
      const LONG* ticks = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
      if (ticks == nullptr) return;
      const int tick = static_cast<int>(*ticks);
      const int right = RightTick();
      const bool oldShown = m_nLeftTick <= m_nNowTick && m_nNowTick <= right;
      const bool newShown = m_nLeftTick <= tick && tick <= right;
      if (oldShown || newShown) {
        CClientDC dc(this);
        if (oldShown) DrawNowLine(&dc, m_nNowTick);
        if (newShown) DrawNowLine(&dc, tick);
      }
      m_nNowTick = tick;
      return;
    }
    default:
      return;
  }
}

void CTempoView::DrawNowLine(CDC* dc, int tick) {
  const int x = XOfTick(tick);
  const int old = dc->SetROP2(R2_NOT);
  dc->MoveTo(x, 0);
  dc->LineTo(x, ClientHeight());
  dc->SetROP2(old);
}

void CTempoView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int right = m_nLeftTick + (m_pRuler != nullptr ? m_pRuler->PixelsToTicks(client.Width()) : 0);
  CRect clip;
  dc->GetClipBox(&clip);
  const int zeroRow = YOfTempo(0);
  clip.bottom = std::min<int>(clip.bottom, zeroRow + 1);
  dc->FillSolidRect(&clip, GetScreenColor(0));
  // Below the lowest tempo a change can have the graph is grey.
  const int lowestRow = YOfTempo(kLowestGridTempo);
  if (lowestRow < client.bottom) {
    CRect band(client.left, std::max(0, lowestRow), client.right, std::min<int>(zeroRow, client.bottom));
    if (band.bottom > band.top) dc->FillSolidRect(&band, kBelowGrid);
  }
  // The grid's one-pixel lines in the colours of the grid and measure pens, as fills.
  const COLORREF gridColour = GetScreenColor(2);
  auto hline = [&](int y, COLORREF c) { dc->FillSolidRect(clip.left, y, clip.Width(), 1, c); };
  auto vline = [&](int x, COLORREF c) { dc->FillSolidRect(x, clip.top, 1, clip.Height(), c); };
  const std::int32_t step = 20 * m_nUnits;
  for (std::int32_t t = m_nTopTempo / step * step; t >= kLowestGridTempo; t -= step) hline(YOfTempo(t), gridColour);
  hline(zeroRow, gridColour);
  CSeq* seq = GetSeq();
  CMeterMap* meter = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meter != nullptr && m_pRuler != nullptr) {
    if (m_pRuler->PixelsToTicks(1) <= 120) {
      TIME t = 0;
      meter->GetNextBeatTick(std::max(0, m_nLeftTick - 1), &t);
      for (TIME previous = -1; t <= right && t > previous; previous = t, meter->GetNextBeatTick(t, &t)) vline(XOfTick(t), gridColour);
    }
    const COLORREF measureColour = GetScreenColor(3);
    TIME t = 0;
    meter->GetNextMeasureTick(std::max(0, m_nLeftTick - 1), &t);
    for (TIME previous = -1; t <= right && t > previous; previous = t, meter->GetNextMeasureTick(t, &t)) {
      vline(XOfTick(t), measureColour);
    }
  }
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map != nullptr && map->GetCount() > 0) {
    CPen curve;
    curve.CreatePen(PS_SOLID, 2, GetScreenColor(4));
    CPen* old = dc->SelectObject(&curve);
    int i = map->FindIndexAtTick(m_nLeftTick);
    const TempoEntry& first = map->GetEntry(i);
    // One polyline; the steps that fall into one pixel column become its span (entry, lowest,
    // highest, exit), which covers the same pixels as every step in it.
    std::vector<POINT> points;
    auto add = [&points](int x, int y) {
      if (points.empty() || points.back().x != x || points.back().y != y) points.push_back(POINT{x, y});
    };
    int y = YOfTempo(first.tempo);
    add(0, y);
    int column = INT32_MIN;
    int entry = 0;
    int low = 0;
    int high = 0;
    auto flush = [&] {
      if (column == INT32_MIN) return;
      add(column, entry);
      add(column, low);
      add(column, high);
      add(column, y);
    };
    for (++i; i < map->GetCount(); ++i) {
      const TempoEntry& e = map->GetEntry(i);
      if (e.tick > right) break;
      const int x = XOfTick(e.tick);
      if (x != column) {
        flush();
        column = x;
        entry = low = high = y;
      }
      y = YOfTempo(e.tempo);
      low = std::min(low, y);
      high = std::max(high, y);
    }
    flush();
    add(client.right, y);
    if (points.size() == 1) points.push_back(POINT{client.right, y});
    dc->Polyline(points.data(), static_cast<int>(points.size()));
    dc->SelectObject(old);
    if (first.tick >= m_nLeftTick) {
      CRect mark(-1, YOfTempo(first.tempo) - 1, 2, YOfTempo(first.tempo) + 2);
      dc->FillSolidRect(&mark, RGB(0, 0, 0));
    }
  }
  CDocSelection* holder = nullptr;
  if (m_bDragging) {
    const int a = std::clamp(XOfTick(m_nDragFrom), -1, client.right + 1);
    const int b = std::clamp(XOfTick(m_nDragTo), -1, client.right + 1);
    if (a != b) dc->PatBlt(a, clip.top, b - a, clip.Height(), DSTINVERT);
  } else if (CTrkEvtSelection* selection = kv::ruler::DocumentSelection(GetKorvantaDoc(), &holder)) {
    CXTime from(seq != nullptr ? seq->GetTimeServer() : nullptr);
    CXTime thru(seq != nullptr ? seq->GetTimeServer() : nullptr);
    selection->GetStartTime(from);
    selection->GetEndTime(thru);
    const int a = std::clamp(XOfTick(UTicksToTicks(from.GetUTicks())), -1, client.right + 1);
    const int b = std::clamp(XOfTick(UTicksToTicks(thru.GetUTicks())), -1, client.right + 1);
    if (a != b) dc->PatBlt(std::min(a, b), clip.top, std::abs(b - a), clip.Height(), DSTINVERT);
  }
  if (m_nLeftTick <= m_nNowTick && m_nNowTick <= right) DrawNowLine(dc, m_nNowTick);
}

BOOL CTempoView::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CTempoView::VScrollTempo(UINT code, int pos, BOOL doScroll, std::int32_t& top) {
  std::int32_t next = top;
  if (!VScrollStep(code, pos, Page(), next)) return FALSE;
  if (doScroll) top = next;
  return TRUE;
}

BOOL CTempoView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  bool changed = false;
  if ((scrollCode & 0xFF) != 0xFF && m_pRuler != nullptr) {
    // The ruler has already taken the step: the graph follows its left edge.
    const int left = m_pRuler->GetLeft();
    if (left != m_nLeftTick) {
      changed = true;
      if (doScroll) m_nLeftTick = left;
    }
  }
  const UINT vertical = (scrollCode >> 8) & 0xFF;
  if (vertical != 0xFF) {
    std::int32_t top = m_nTopTempo;
    if (VScrollTempo(vertical, static_cast<int>(pos), doScroll, top)) {
      changed = true;
      if (doScroll) {
        m_nTopTempo = top;
        if (m_pScale != nullptr) m_pScale->SetTopTempo(top);
      }
    }
  }
  if (changed && doScroll && m_hWnd != nullptr) {
    RedrawGraphAndScale();
    UpdateVScrollBar();
  }
  return changed ? TRUE : FALSE;
}

void CTempoView::OnHScroll(UINT code, UINT pos, CScrollBar*) {
  if (m_pRuler == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(SB_HORZ, &info);
  const int at = (code & 0xFF) == SB_THUMBTRACK ? info.nTrackPos : (code & 0xFF) == SB_THUMBPOSITION ? static_cast<int>(pos) : info.nPos;
  if (auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent())) {
    splitter->ScrollViewTo(m_pRuler, static_cast<int>(code & 0xFF), -1, at, TRUE);
  } else {
    m_pRuler->OnScroll((code & 0xFF) | 0xFF00, static_cast<UINT>(at), TRUE);
    OnScroll((code & 0xFF) | 0xFF00, static_cast<UINT>(at), TRUE);
  }
}

void CTempoView::OnVScroll(UINT code, UINT pos, CScrollBar*) {
  OnScroll(0xFF | ((code & 0xFF) << 8), pos, TRUE);
}

void CTempoView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateVScrollBar();
}

void CTempoView::UpdateVScrollBar() {
  if (m_hWnd == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = kTopTempo;
  info.nPage = static_cast<UINT>(std::max(0, Page()));
  info.nPos = kTopTempo - m_nTopTempo;
  SetScrollInfo(SB_VERT, &info, TRUE);
}

void CTempoView::RedrawGraphAndScale() {
  if (m_hWnd != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  if (m_pScale != nullptr && m_pScale->GetSafeHwnd() != nullptr) {
    m_pScale->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  }
}

void CTempoView::AfterVerticalChange() {
  if (m_pScale != nullptr) m_pScale->SetTopTempo(m_nTopTempo);
  UpdateVScrollBar();
  RedrawGraphAndScale();
}

void CTempoView::PushHistory() { m_history.push_back(ZoomStep{m_nTopTempo, m_nUnits}); }

BOOL CTempoView::SetVerticalZoom(float units) {
  if (!(units >= 1.0f && units <= 100.0f)) return FALSE;
  PushHistory();
  const int height = ClientHeight();
  const std::int32_t centre = m_nTopTempo - height * m_nUnits / 2;
  m_nUnits = static_cast<int>(units);
  m_nTopTempo = std::min(kTopTempo, centre + height * m_nUnits / 2);
  AfterVerticalChange();
  return TRUE;
}

void CTempoView::ZoomIn(bool shift) {
  if (SetVerticalZoom(static_cast<float>(ZoomInUnits(m_nUnits, shift)))) {
    if (CZoomFader* fader = GetFader(33124)) fader->SetPos(static_cast<float>(m_nUnits), FALSE);
  }
}

void CTempoView::ZoomOut(bool shift) {
  if (SetVerticalZoom(static_cast<float>(ZoomOutUnits(m_nUnits, shift)))) {
    if (CZoomFader* fader = GetFader(33124)) fader->SetPos(static_cast<float>(m_nUnits), FALSE);
  }
}

CZoomFader* CTempoView::GetFader(UINT id) const {
  CWnd* parent = m_hWnd != nullptr ? GetParent() : nullptr;
  return parent != nullptr ? dynamic_cast<CZoomFader*>(parent->GetDlgItem(static_cast<int>(id))) : nullptr;
}

namespace {
// A fader of the frame as automation sees it: 1 to 100, a value set with notification.
class FaderZoom final : public kv::docauto::IZoomControl {
 public:
  FaderZoom(CTempoView* graph, UINT id) : m_pGraph(graph), m_nId(id) {}
  float GetLower() const override { return 1.0f; }
  float GetUpper() const override { return 100.0f; }
  float GetValue() const override {
    CZoomFader* fader = m_pGraph->GetFader(m_nId);
    return fader != nullptr ? fader->GetPos() : 1.0f;
  }
  void SetValueNotify(float value) override {
    if (CZoomFader* fader = m_pGraph->GetFader(m_nId)) fader->SetPos(std::clamp(value, 1.0f, 100.0f), TRUE);
  }

 private:
  CTempoView* m_pGraph;
  UINT m_nId;
};
}  // namespace

kv::docauto::IZoomControl* CTempoView::GetZoomControl(int which) {
  if (which != 0 && which != 1) return nullptr;
  if (m_zooms[which] == nullptr) m_zooms[which] = std::make_unique<FaderZoom>(this, which == 0 ? 33125u : 33124u);
  return m_zooms[which].get();
}

std::string CTempoView::GetTimeTempoDisplay() {
  if (m_hWnd == nullptr) return {};
  POINT p{};
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  const int tick = TickOfX(std::max<int>(0, p.x));
  const std::int32_t tempo = TempoOfY(p.y);
  return TimeTempoText(GetSeq(), tick, tempo);
}
void CTempoView::OnZoomIn() { ZoomIn((::GetKeyState(VK_SHIFT) & 0x8000) != 0); }
void CTempoView::OnZoomOut() { ZoomOut((::GetKeyState(VK_SHIFT) & 0x8000) != 0); }
void CTempoView::OnUpdateZoomIn(CCmdUI* ui) { ui->Enable(m_nUnits > 1); }
void CTempoView::OnUpdateZoomOut(CCmdUI* ui) { ui->Enable(m_nUnits < 100); }

void CTempoView::SetTopFromCenter(std::int32_t tempo) {
  m_nTopTempo = std::min(kTopTempo, tempo + ClientHeight() / 2 * m_nUnits);
  AfterVerticalChange();
}

void CTempoView::ZoomToTempoRange(std::int32_t viewTop, std::int32_t viewBottom, std::int32_t rangeTop,
                                  std::int32_t rangeBottom) {
  if (rangeTop <= 0 || viewTop <= viewBottom) return;
  rangeBottom = std::max(0, rangeBottom);
  PushHistory();
  const long long units = static_cast<long long>(m_nUnits) * (rangeTop - rangeBottom) / (viewTop - viewBottom);
  m_nUnits = static_cast<int>(std::clamp<long long>(units, 1, 100));
  m_nTopTempo = std::min(kTopTempo, rangeTop);
  AfterVerticalChange();
}

void CTempoView::UndoZoom() {
  if (m_pRuler != nullptr) m_pRuler->ZoomBack();
  if (m_history.empty()) return;
  const ZoomStep step = m_history.back();
  m_history.pop_back();
  m_nTopTempo = step.top;
  m_nUnits = step.units;
  AfterVerticalChange();
}

void CTempoView::SetUnitsPerPixel(int units) {
  m_nUnits = std::clamp(units, 1, 100);
  AfterVerticalChange();
}

void CTempoView::SetTopTempo(std::int32_t top) {
  m_nTopTempo = std::clamp(top, 0, kTopTempo);
  AfterVerticalChange();
}

void CTempoView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const bool captured = ::GetCapture() == m_hWnd && m_hWnd != nullptr;
  auto vertical = [&](UINT code) {
    if (captured) {
      ::MessageBeep(0);
      return;
    }
    OnScroll(0xFF | (code << 8), 0, TRUE);
  };
  auto horizontal = [&](UINT code) {
    if (captured) {
      ::MessageBeep(0);
      return;
    }
    if (m_pRuler == nullptr) return;
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent())) {
      splitter->ScrollViewTo(m_pRuler, static_cast<int>(code), -1, 0, TRUE);
    }
  };
  switch (key) {
    case VK_ESCAPE:
      if (captured && m_pTool != nullptr) m_pTool->OnLButtonUp(this, kToolCancel, CPoint(0, 0));
      return;
    case 'Z':
      if (!m_bZHeld) {
        m_bZHeld = true;
        SetZoomTool(true);
      }
      return;
    case VK_PRIOR: return vertical(SB_PAGEUP);
    case VK_NEXT: return vertical(SB_PAGEDOWN);
    case VK_HOME: return vertical(SB_TOP);
    case VK_END: return vertical(SB_BOTTOM);
    case VK_UP: return vertical(SB_LINEUP);
    case VK_DOWN: return vertical(SB_LINEDOWN);
    case VK_LEFT: return horizontal(SB_LINELEFT);
    case VK_RIGHT: return horizontal(SB_LINERIGHT);
    case VK_DELETE:
      if (captured && m_pTool != nullptr) {
        m_pTool->OnLButtonUp(this, kToolCancelDelete, CPoint(0, 0));
      } else if (AfxGetMainWnd() != nullptr) {
        AfxGetMainWnd()->PostMessage(WM_COMMAND, 32800, 0);
      }
      return;
    case 'G':
      if (m_pRuler != nullptr) m_pRuler->CenterTime(m_nNowTick);
      return;
    case 'U':
      UndoZoom();
      return;
    default:
      CView::OnKeyDown(key, repeat, flags);
  }
}


// ---- tools ------------------------------------------------------------------------------------

namespace {
int ToolOfCommand(UINT id) {
  switch (id) {
    case 32810: return 5;
    case 32814: return 6;
    case 32813: return 7;
    case 32815: return 8;
    default: return 0;
  }
}
std::unique_ptr<CTool> MakeTool(int number) {
  switch (number) {
    case 6: return std::make_unique<CTempoToolFreeDraw>();
    case 7: return std::make_unique<CTempoToolErase>();
    case 8: return std::make_unique<CTempoToolLineDraw>();
    default: return std::make_unique<CGridToolSelect>();
  }
}
}  // namespace

CTempoView::CTempoView() : m_pTool(std::make_unique<CGridToolSelect>()) {}
CTempoView::~CTempoView() = default;

void CTempoView::SetTool(int number) {
  if (number < 5 || number > 8) number = 5;
  if (m_pTool != nullptr && ::GetCapture() == m_hWnd && m_hWnd != nullptr) m_pTool->OnCancel(this);
  // The old tool goes before the new one is made.
  m_pTool.reset();
  m_pTool = MakeTool(number);
}

int CTempoView::GetTool() const { return m_pTool != nullptr ? m_pTool->Number() : 5; }

void CTempoView::OnToolCommand(UINT id) {
  if (const int number = ToolOfCommand(id)) SetTool(number);
}

void CTempoView::OnUpdateToolCommand(CCmdUI* ui) {
  const int number = ToolOfCommand(ui->m_nID);
  ui->Enable(number != 0);
  ui->SetCheck(number != 0 && GetTool() == number ? 1 : 0);
}

void CTempoView::SetZoomTool(bool on) {
  if (on == m_bZoomTool) return;
  if (on) {
    m_nSavedTool = GetTool();
    SetTool(5);
  } else {
    SetTool(m_nSavedTool);
  }
  m_bZoomTool = on;
}

void CTempoView::OnZoomTool() { SetZoomTool(!m_bZoomTool); }
void CTempoView::OnUpdateZoomTool(CCmdUI* ui) { ui->SetCheck(m_bZoomTool ? 1 : 0); }

void CTempoView::SetDragRange(bool dragging, int from, int to) {
  m_bDragging = dragging;
  m_nDragFrom = std::min(from, to);
  m_nDragTo = std::max(from, to);
}

void CTempoView::DrawLasso() {
  if (m_hWnd == nullptr) return;
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  CRect r(std::min(m_lasso.left, m_lasso.right), std::min(m_lasso.top, m_lasso.bottom), std::max(m_lasso.left, m_lasso.right),
          std::max(m_lasso.top, m_lasso.bottom));
  if (!m_bZoomTool) {
    dc.InvertRect(&r);
    return;
  }
  CPen pen;
  pen.CreatePen(PS_DOT, 2, RGB(0, 0, 0));
  CPen* old = dc.SelectObject(&pen);
  const int rop = dc.SetROP2(R2_NOT);
  auto line = [&](int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
  };
  if (m_nLassoMode == 2) {
    line(r.left, 0, r.left, client.bottom);
    line(r.right, 0, r.right, client.bottom);
  } else if (m_nLassoMode == 1) {
    line(0, r.top, client.right, r.top);
    line(0, r.bottom, client.right, r.bottom);
  } else {
    line(r.left, r.top, r.right, r.top);
    line(r.right, r.top, r.right, r.bottom);
    line(r.right, r.bottom, r.left, r.bottom);
    line(r.left, r.bottom, r.left, r.top);
    line(0, r.top, 10, r.top);
    line(0, r.bottom, 10, r.bottom);
    line(r.left, 0, r.left, 10);
    line(r.right, 0, r.right, 10);
  }
  dc.SetROP2(rop);
  dc.SelectObject(old);
}

void CTempoView::ShowCursorTimeTempo(int tick, std::int32_t tempo) {
  static int lastTick = -1;
  static std::int32_t lastTempo = -1;
  if (tick == lastTick && tempo == lastTempo) return;
  lastTick = tick;
  lastTempo = tempo;
  auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
  CWnd* corner = splitter != nullptr ? splitter->GetPane(0, 0) : nullptr;
  if (corner == nullptr) return;
  const std::string text = TimeTempoText(GetSeq(), tick, tempo);
  corner->SetWindowText(text.c_str());
  corner->Invalidate();
}

void CTempoView::OnLButtonDown(UINT flags, CPoint point) {
  m_bLeftDown = true;
  if (m_pTool != nullptr) m_pTool->OnLButtonDown(this, flags, point);
}

void CTempoView::OnMouseMove(UINT flags, CPoint point) {
  ShowCursorTimeTempo(TickOfX(point.x), TempoOfY(point.y));
  if (m_pTool == nullptr) return;
  // A captured mouse gets no cursor question.
  ::SetCursor(m_pTool->Cursor(this));
  m_pTool->OnMouseMove(this, flags, point);
}

BOOL CTempoView::OnSetCursor(CWnd* wnd, UINT hit, UINT message) {
  if (hit != HTCLIENT || m_pTool == nullptr) return CView::OnSetCursor(wnd, hit, message);
  ::SetCursor(m_pTool->Cursor(this));
  return TRUE;
}

void CTempoView::OnTimer(UINT_PTR id) {
  if (id != CGridToolSelect::kRepeatTimer) return;
  if (auto* select = dynamic_cast<CGridToolSelect*>(m_pTool.get())) {
    select->OnRepeat(this);
  } else {
    KillTimer(id);
  }
}

void CTempoView::OnLButtonUp(UINT flags, CPoint point) {
  m_bLeftDown = false;
  if (m_pTool != nullptr) m_pTool->OnLButtonUp(this, flags, point);
}

void CTempoView::OnRButtonDown(UINT flags, CPoint point) {
  if (m_bZoomTool && m_bLeftDown && m_pTool != nullptr) m_pTool->OnRButtonDown(this, flags, point);
}

void CTempoView::OnCancelMode() {
  if (m_pTool != nullptr) m_pTool->OnCancel(this);
}

void CTempoView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (key == 'Z' && m_bZHeld) {
    m_bZHeld = false;
    if (!m_bLeftDown) SetZoomTool(false);
    return;
  }
  CView::OnKeyUp(key, repeat, flags);
}

// ---- the tempo scale -------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CTempoLabelView, CView)
BEGIN_MESSAGE_MAP(CTempoLabelView, CView)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CTempoLabelView::OnInitialUpdate() {
  if (m_pGraph == nullptr) {
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent())) m_pGraph = dynamic_cast<CTempoView*>(splitter->GetPane(1, 1));
  }
  CView::OnInitialUpdate();
}

void CTempoLabelView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  if (m_pGraph == nullptr) return;
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc->SetBkColor(::GetSysColor(COLOR_BTNFACE));
  CFont* oldFont = dc->SelectObject(&g_fontNormal);
  const int units = m_pGraph->GetUnitsPerPixel();
  auto row = [&](std::int32_t t) { return (m_nTopTempo - t) / units; };
  auto label = [&](std::int32_t t, int y) {
    dc->MoveTo(client.left, y);
    dc->LineTo(client.right, y);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%3d.%02d", t / 100, t % 100);
    dc->TextOut(0, y + 1, text, n);
  };
  const std::int32_t step = 20 * units;
  const int zeroRow = row(0);
  for (std::int32_t t = m_nTopTempo / step * step; t > 0; t -= step) {
    const int y = row(t);
    if (y > client.bottom || y >= zeroRow) break;
    label(t, y);
  }
  if (zeroRow <= client.bottom) label(0, zeroRow);
  dc->SelectObject(oldFont);
}

BOOL CTempoLabelView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const UINT vertical = (scrollCode >> 8) & 0xFF;
  if (vertical == 0xFF || m_pGraph == nullptr) return FALSE;
  std::int32_t top = m_nTopTempo;
  if (!m_pGraph->VScrollTempo(vertical, static_cast<int>(pos), doScroll, top)) return FALSE;
  if (doScroll) {
    m_nTopTempo = top;
    if (m_hWnd != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  }
  return TRUE;
}

void CTempoLabelView::OnVScroll(UINT code, UINT pos, CScrollBar*) {
  if (auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent())) {
    splitter->ScrollViewTo(this, -1, static_cast<int>(code & 0xFF), static_cast<int>(pos), TRUE);
  } else {
    OnScroll(0xFF | ((code & 0xFF) << 8), pos, TRUE);
  }
}
