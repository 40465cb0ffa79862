#include "views/staff/staffruler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/flagdrops.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/ruler/rulercursors.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "core/xtime.h"
#include "base/ui/drawhelpers.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

namespace {
// The status line tells that a selection made here takes every kind of event.
void ShowSelectionHint() {
  CWnd* main = AfxGetMainWnd();
  if (auto* frame = dynamic_cast<CFrameWnd*>(main)) frame->SetMessageText(kv::ui::LoadResString(16894));
}
int LineH() { return std::max(8, g_nLineHeight); }
int CharW() { return std::max(1, g_nAvgCharWidth); }
HCURSOR RulerCursor(const char* name) {
  RegisterRulerCursors();
  return ::LoadCursor(AfxGetResourceHandle(), name);
}
bool LoopShown(CSeq* seq) {
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  return shuttle.m_bStopAtEnd != 0 || shuttle.m_bEndlessLoop != 0;
}
// A flag pointing right (start) or left (end) from x at the top, with its line down the band.
void DrawFlag(HDC h, int x, int top, int lineTop, int bottom, bool start, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  HPEN pen = ::CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = ::SelectObject(h, brush);
  HGDIOBJ oldPen = ::SelectObject(h, pen);
  const POINT flag[3] = {{x, top}, {x, top + 10}, {start ? x + 10 : x - 10, top}};
  ::Polygon(h, flag, 3);
  ::MoveToEx(h, x, lineTop, nullptr);
  ::LineTo(h, x, bottom);
  ::SelectObject(h, oldBrush);
  ::SelectObject(h, oldPen);
  ::DeleteObject(brush);
  ::DeleteObject(pen);
}
}  // namespace

BEGIN_MESSAGE_MAP(CStaffTimeRulerWnd, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_RBUTTONDOWN()
ON_WM_CONTEXTMENU()
ON_WM_CANCELMODE()
ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
END_MESSAGE_MAP()

BOOL CStaffTimeRulerWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  const char* cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr);
  return CWnd::Create(cls, "", style, rect, parent, id);
}

int CStaffTimeRulerWnd::GetHeight() {
  return LineH() * 3 / 2 + LineH() * 5 / 4 + 2 * ::GetSystemMetrics(SM_CYBORDER);
}

int CStaffTimeRulerWnd::FlagBandHeight() { return LineH() * 5 / 4; }

LRESULT CStaffTimeRulerWnd::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  const int h = GetHeight();
  RECT r = layout->rect;
  r.bottom = std::min<LONG>(r.bottom, r.top + h);
  MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  layout->rect.top = r.bottom;
  layout->sizeTotal.cy += h;
  return 0;
}

TIME CStaffTimeRulerWnd::TickAt(int x, bool snap) const {
  TIME t = 0;
  if (m_view == nullptr) return 0;
  // Between one measure's last column and the next one's first (and right of the last) the
  // time is the measure's end; the page's hit test finds no column there.
  const int last = std::min<int>(m_view->measureCount, kMeasureSlots - 1);
  for (int slot = 0; slot <= last; ++slot) {
    const MeasureSlot& m = m_view->measures[slot];
    if (m.pxPerWhole <= 0) continue;
    const int x0 = m.startX + m_view->noteUnit / 2 - m_view->scrollOrigin[0];
    const int end = x0 + ((m.Length32() * m.pxPerWhole + 16) >> 5);
    const int next = slot < last ? m_view->measures[slot + 1].startX + m_view->noteUnit / 2 - m_view->scrollOrigin[0] : INT32_MAX;
    if (x >= end && x < next) {
      m_view->XToTime(&t, x0, false);
      return std::max<TIME>(0, t + m.LengthTicks());
    }
  }
  m_view->XToTime(&t, x, snap && m_view->snapEnabled != 0);
  return std::max<TIME>(0, t);
}

int CStaffTimeRulerWnd::XOfTick(TIME tick) const {
  if (m_view == nullptr) return kNoX;
  const std::int32_t x = m_view->TimeToX(tick, false);
  return x == kNoX ? kNoX : x - m_view->scrollOrigin[0];
}

int CStaffTimeRulerWnd::HitMarker(int x) const {
  CSeq* seq = Seq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr) return -1;
  const int w = CharW();
  for (int i = std::max(0, map->IndexAtTicks(m_view->layoutStartTick)); i < map->GetCount(); ++i) {
    const int mx = XOfTick(static_cast<TIME>(map->GetAt(i).time / kUTicksPerTick));
    if (mx == kNoX) {
      if (map->GetAt(i).time / kUTicksPerTick < m_view->layoutStartTick) continue;
      break;
    }
    if (mx > x) break;
    if (x <= mx + 2 * w) return i;
  }
  return -1;
}

int CStaffTimeRulerWnd::UsableWidth() const {
  CRect client;
  GetClientRect(&client);
  return client.Width() - ::GetSystemMetrics(SM_CXVSCROLL) - ::GetSystemMetrics(SM_CXFRAME);
}

int CStaffTimeRulerWnd::FlagX(LONGLONG uticks) const {
  const int x = XOfTick(static_cast<TIME>(uticks / kUTicksPerTick));
  return x == kNoX || x < 0 || x > UsableWidth() ? kNoX : x;
}

int CStaffTimeRulerWnd::HitLoopFlag(int x) const {
  CSeq* seq = Seq();
  if (seq == nullptr || !LoopShown(seq)) return 0;
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  const int w = CharW();
  const int s = FlagX(shuttle.m_llLoopStart);
  const int e = FlagX(shuttle.m_llLoopEnd);
  if (s != kNoX && s <= x && x <= s + 2 * w) return 1;
  if (e != kNoX && e - w <= x && x <= e + w) return 2;
  return 0;
}

int CStaffTimeRulerWnd::HitPunchFlag(int x) const {
  CSeq* seq = Seq();
  if (seq == nullptr || seq->m_bAutoPunch == 0) return 0;
  const int w = CharW();
  const int in = FlagX(seq->m_punchIn);
  const int out = FlagX(seq->m_punchOut);
  if (in != kNoX && std::abs(x - in) <= w) return 1;
  if (out != kNoX && std::abs(x - out) <= w) return 2;
  return 0;
}

void CStaffTimeRulerWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const HDC h = dc.GetSafeHdc();
  const int band = FlagBandHeight();
  const int lineH = LineH();
  ::SetBkColor(h, ::GetSysColor(COLOR_BTNFACE));
  ::SetTextColor(h, ::GetSysColor(COLOR_BTNTEXT));
  ::SelectObject(h, g_fontSmall.GetSafeHandle());
  RECT flags{client.left, client.top, client.right, client.top + band};
  ::DrawEdge(h, &flags, EDGE_SUNKEN, BF_RECT);
  if (m_view == nullptr) return;
  CSeq* seq = Seq();
  // The markers: a flag, the name beside it and a line through the band.
  if (CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr) {
    const int top = client.top + lineH / 3;
    for (int i = std::max(0, map->IndexAtTicks(m_view->layoutStartTick)); i < map->GetCount(); ++i) {
      const Marker& marker = map->GetAt(i);
      const int x = XOfTick(static_cast<TIME>(marker.time / kUTicksPerTick));
      if (x == kNoX || x < 0) {
        if (marker.time / kUTicksPerTick < m_view->layoutStartTick || x < 0) continue;
        break;
      }
      if (x > UsableWidth()) break;
      DrawFlag(h, x, top, top, band, true, GetScreenColor(marker.pitch == -1 ? 18 : 19));
      const char* name = marker.GetName();
      ::TextOutA(h, x + 12, top - CharW() / 3, name, static_cast<int>(std::strlen(name)));
    }
  }
  // The loop's flags, then the punch flags.
  if (seq != nullptr) {
    const int top = client.top + lineH / 3;
    const auto flag = [&](LONGLONG uticks, bool start, int color) {
      if (const int x = FlagX(uticks); x != kNoX)
        DrawFlag(h, x, top, std::max(top, lineH / 2), band, start, GetScreenColor(color));
    };
    if (LoopShown(seq)) {
      flag(seq->GetShuttleProps().m_llLoopStart, true, 20);
      flag(seq->GetShuttleProps().m_llLoopEnd, false, 20);
    }
    if (seq->m_bAutoPunch != 0) {
      flag(seq->m_punchIn, true, 21);
      flag(seq->m_punchOut, false, 21);
    }
  }
  // The measures laid out on the page: their numbers, beat ticks and brackets.
  const int base = client.bottom - ::MulDiv(lineH, 4, 10);
  HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
  HPEN light = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ oldPen = ::SelectObject(h, shadow);
  const int first = m_view->FirstShownMeasure();
  for (int slot = 0; slot <= m_view->measureCount && slot < kMeasureSlots; ++slot) {
    const int number = first - 1 + slot;
    if (number == 0) continue;
    const MeasureSlot& m = m_view->measures[slot];
    const int x0 = m.startX + m_view->noteUnit / 2 - m_view->scrollOrigin[0];
    const auto offset = [&](int n32) { return (n32 * m.pxPerWhole + 16) >> 5; };
    for (int n = m.beatLength32; n < m.beatsPerMeasure * m.beatLength32; n += std::max<int>(1, m.beatLength32)) {
      const int x = x0 + offset(n);
      for (int k = 0; k < 2; ++k) {
        ::SelectObject(h, k == 0 ? shadow : light);
        ::MoveToEx(h, x + k, base + 1, nullptr);
        ::LineTo(h, x + k, client.bottom);
      }
    }
    const int end = x0 + offset(m.beatsPerMeasure * m.beatLength32);
    char text[16];
    std::snprintf(text, sizeof text, " %u", static_cast<unsigned>(number));
    RECT r{x0, base - lineH, end, base};
    ::DrawTextA(h, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    for (int k = 0; k < 2; ++k) {
      ::SelectObject(h, k == 0 ? shadow : light);
      ::MoveToEx(h, x0 + 2, base - 1 + k, nullptr);
      ::LineTo(h, end - m_view->noteUnit / 2, base - 1 + k);
      ::MoveToEx(h, x0 + k, base - lineH + lineH / 3, nullptr);
      ::LineTo(h, x0 + k, client.bottom);
    }
  }
  ::SelectObject(h, oldPen);
  ::DeleteObject(shadow);
  ::DeleteObject(light);
  // The range: the one being dragged, else the document's selection.
  TIME from = m_rangeStart, to = m_rangeEnd;
  if (!m_rangeDragging) {
    from = to = 0;
    auto* doc = m_view->document;
    if (CBaseSelection* selection = doc != nullptr ? doc->GetSelection() : nullptr) {
      CXTime a, b;
      from = static_cast<TIME>(selection->GetStartTime(a).GetUTicks() / kUTicksPerTick);
      to = static_cast<TIME>(selection->GetEndTime(b).GetUTicks() / kUTicksPerTick);
    }
  }
  InvertRange(&dc, from, to);
}

void CStaffTimeRulerWnd::InvertRange(CDC* dc, TIME from, TIME to) {
  if (m_view == nullptr) return;
  if (to < from) std::swap(from, to);
  if (from == to) return;
  CRect client;
  GetClientRect(&client);
  const int x1 = m_view->TimeToXClamped(from) - m_view->scrollOrigin[0];
  const int x2 = m_view->TimeToXClamped(to) - m_view->scrollOrigin[0];
  if (x2 < 0 || x1 > client.Width() || x1 >= x2) return;
  RECT r{std::max(0, x1), client.bottom - LineH() * 3 / 2, std::min<int>(client.Width(), x2), client.bottom};
  ::InvertRect(dc->GetSafeHdc(), &r);
}

void CStaffTimeRulerWnd::DrawDragLine(int x) {
  CWnd* frame = GetParent();
  if (frame == nullptr || m_view == nullptr) return;
  if (m_view->snapEnabled != 0) {
    const int snapped = XOfTick(TickAt(x, true));
    if (snapped != kNoX) x = snapped;
  }
  CClientDC dc(frame);
  CRect mine, area;
  GetWindowRect(&mine);
  frame->ScreenToClient(&mine);
  frame->GetClientRect(&area);
  ::SetROP2(dc.GetSafeHdc(), R2_NOT);
  ::MoveToEx(dc.GetSafeHdc(), mine.left + x, mine.top, nullptr);
  ::LineTo(dc.GetSafeHdc(), mine.left + x, area.bottom);
}

void CStaffTimeRulerWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (m_view == nullptr) return;
  CStaffView& v = *m_view;
  if (HWND focus = ::GetFocus(); focus != nullptr && focus != m_hWnd && GetParent() != nullptr && ::IsChild(GetParent()->m_hWnd, focus)) {
    ::SendMessageA(focus, WM_CANCELMODE, 0, 0);
  }
  SetFocus();
  const bool ctrl = (flags & MK_CONTROL) != 0;
  m_ctrlAtPress = ctrl;
  m_scrolled = false;
  if (point.y <= FlagBandHeight()) {
    if (const int marker = HitMarker(point.x); marker >= 0) {
      v.rulerDragMarker = marker;
      v.rulerDragKind = 1;
    } else if (const int loop = HitLoopFlag(point.x); loop != 0) {
      v.rulerDragMarker = 0;
      v.rulerDragKind = 3;
      m_flagSide = loop;
    } else if (const int punch = HitPunchFlag(point.x); punch != 0) {
      v.rulerDragMarker = 0;
      v.rulerDragKind = 5;
      m_flagSide = punch;
    } else if (ctrl) {
      v.rulerDragMarker = -1;
      v.rulerDragKind = 1;
    } else {
      SelectSpanAt(point.x);
      return;
    }
    SetCapture();
    v.rulerPressX = v.rulerDragX = point.x;
    ::SetCursor(DragCursor(ctrl));
    UpdateWindow();
    return;
  }
  if ((flags & (MK_SHIFT | MK_CONTROL)) != 0) {
    // The nearer end of the selection moves to the tick.
    const TIME t = TickAt(point.x, true);
    TIME a = 0, b = 0;
    if (CBaseSelection* selection = v.document != nullptr ? v.document->GetSelection() : nullptr) {
      CXTime s, e;
      a = static_cast<TIME>(selection->GetStartTime(s).GetUTicks() / kUTicksPerTick);
      b = static_cast<TIME>(selection->GetEndTime(e).GetUTicks() / kUTicksPerTick);
    }
    if (b < a) std::swap(a, b);
    if (t < a) {
      a = t;
    } else if (t > b) {
      b = t;
    } else if (t - a <= b - t) {
      a = t;
    } else {
      b = t;
    }
    SelectRange(a, b);
    return;
  }
  SetCapture();
  // The pointer stays within the ruler's height, free across the screens.
  CRect mine;
  GetWindowRect(&mine);
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const RECT band{left, mine.top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), mine.bottom};
  ::ClipCursor(&band);
  m_rangeDragging = false;
  m_pressX = point.x;
  m_rangeStart = m_rangeEnd = TickAt(point.x, true);
  OnMouseMove(flags, point);
}

HCURSOR CStaffTimeRulerWnd::DragCursor(bool ctrl) const {
  const bool copy = ctrl || (m_view != nullptr && m_view->rulerDragKind <= 2 && m_view->rulerDragMarker == -1);
  return RulerCursor(copy ? "MARKERCOPY" : "MARKERDRAG");
}

bool CStaffTimeRulerWnd::AutoScroll(int* x) {
  CRect client;
  GetClientRect(&client);
  CStaffView& v = *m_view;
  CMeterMap* meters = Seq() != nullptr ? Seq()->GetMeterMap() : nullptr;
  if (meters == nullptr || (*x >= 0 && *x < client.Width())) return false;
  const TIME before = v.layoutStartTick;
  int shift = 0;
  if (*x < 0) {
    *x = 0;
    if (!v.ScrollHorz(0, 0)) return false;
    // The old start lies one beat into the new page.
    const int old = XOfTick(before), now = XOfTick(v.layoutStartTick);
    if (old != kNoX && now != kNoX) shift = old - now;
  } else {
    *x = client.Width() - 1;
    TIME next = before;
    meters->GetNextBeatTick(before, &next);
    const int old = XOfTick(before), then = XOfTick(next);
    if (!v.ScrollHorz(1, 0)) return false;
    if (old != kNoX && then != kNoX) shift = old - then;
  }
  v.rulerPressX += shift;
  m_pressX += shift;
  // The page and this ruler painted anew before the drag draws on them again.
  if (CWnd* frame = GetParent()) frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return true;
}

void CStaffTimeRulerWnd::OnMouseMove(UINT flags, CPoint point) {
  if (m_view == nullptr) return;
  if (::GetCapture() != m_hWnd) {
    // The time at the pointer.
    m_view->ShowNoteInfo(TickAt(point.x, false), 0, -1);
    if (point.y <= FlagBandHeight()) {
      const bool onFlag = HitMarker(point.x) >= 0 || HitLoopFlag(point.x) != 0 || HitPunchFlag(point.x) != 0;
      ::SetCursor(RulerCursor(onFlag ? "MARKERMOVE" : "TABLETOP"));
    } else {
      ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    }
    return;
  }
  CStaffView& v = *m_view;
  int x = point.x;
  const bool scrolled = AutoScroll(&x);
  m_scrolled = m_scrolled || scrolled;
  switch (v.rulerDragKind) {
    case 1: case 3: case 5:
      ::SetCursor(DragCursor((flags & MK_CONTROL) != 0));
      if (std::abs(x - v.rulerPressX) >= 3) {
        ++v.rulerDragKind;
        DrawDragLine(x);
        v.rulerDragX = x;
      }
      break;
    case 2: case 4: case 6:
      // A repaint after a scroll took the old line away already.
      if (!scrolled) DrawDragLine(v.rulerDragX);
      v.rulerDragX = x;
      DrawDragLine(x);
      m_view->ShowNoteInfo(TickAt(x, true), 0, -1);
      break;
    default: {
      if (!m_rangeDragging) {
        if (std::abs(x - m_pressX) < 3 && !m_scrolled) break;
        m_rangeDragging = true;
        ShowSelectionHint();
      }
      const TIME t = TickAt(x, true);
      if (t != m_rangeEnd) {
        m_rangeEnd = t;
        Invalidate(TRUE);
        m_view->ShowNoteInfo(t, 0, -1);
      }
      break;
    }
  }
  // Held past an edge, the page goes on scrolling.
  if (scrolled) DelayDragStart(this, nullptr, 100);
}

void CStaffTimeRulerWnd::OnLButtonUp(UINT flags, CPoint point) {
  if (::GetCapture() != m_hWnd) return;
  EndDrag(flags, point.x);
}

void CStaffTimeRulerWnd::ReleaseDrag() {
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  ::ClipCursor(nullptr);
}

void CStaffTimeRulerWnd::EndDrag(UINT flags, int x) {
  if (m_view == nullptr) return;
  CStaffView& v = *m_view;
  const int kind = v.rulerDragKind;
  const bool ctrl = (flags & MK_CONTROL) != 0 && flags < 0xFFFE;
  if (kind == 2 || kind == 4 || kind == 6) DrawDragLine(v.rulerDragX);
  v.rulerDragKind = 0;
  ReleaseDrag();
  if (flags >= 0xFFFE) {
    if (m_rangeDragging) {
      m_rangeDragging = false;
      Invalidate(TRUE);
    }
    return;
  }
  CSeq* seq = Seq();
  const LONGLONG at = static_cast<LONGLONG>(TickAt(x, true)) * kUTicksPerTick;
  if (kind == 1) {
    if (ctrl || m_ctrlAtPress || v.rulerDragMarker == -1) AddMarkerAt(TickAt(v.rulerPressX, true));
    return;
  }
  if (kind == 2) {
    const TIME t = TickAt(x, true);
    if (!ctrl && !m_ctrlAtPress && v.rulerDragMarker >= 0) {
      MoveMarkerTo(t);
    } else {
      AddMarkerAt(t);
    }
    return;
  }
  if (kind == 4) {
    kv::ruler::DropLoopFlag(seq, m_flagSide, at, kUTicksPerTick);
    m_flagSide = 0;
    Invalidate(TRUE);
    return;
  }
  if (kind == 6) {
    kv::ruler::DropPunchFlag(seq, m_flagSide, at);
    m_flagSide = 0;
    Invalidate(TRUE);
    return;
  }
  // A flag pressed without a drag ends as a click in the time band would.
  m_flagSide = 0;
  if (!m_rangeDragging) {
    if (seq != nullptr) {
      CTransportEditGuard guard(seq);
      seq->SetNow(m_rangeStart);
    }
    return;
  }
  m_rangeDragging = false;
  SelectRange(std::min(m_rangeStart, m_rangeEnd), std::max(m_rangeStart, m_rangeEnd));
}

void CStaffTimeRulerWnd::SelectRange(TIME from, TIME to) {
  CKorvantaDoc* doc = m_view != nullptr ? m_view->document : nullptr;
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection != nullptr && Seq() != nullptr) {
    selection->DeselectAll();
    for (int e = 0; e < m_view->trackEntryCount; ++e) selection->SelectTrack(m_view->trackEntries[e].track, TRUE);
    CXTime a(Seq()->GetTimeServer(), from), b(Seq()->GetTimeServer(), to);
    selection->SelectTimeRange(&a, &b);
    holder->NotifyChanged(nullptr);
    ShowSelectionHint();
  }
  Invalidate(TRUE);
}

void CStaffTimeRulerWnd::SelectSpanAt(int x) {
  int from = 0, thru = 0;
  if (!kv::ruler::SpanAroundTick(Seq(), TickAt(x, false), &from, &thru)) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  SelectRange(from, thru);
}

void CStaffTimeRulerWnd::OnCancelMode() {
  m_flagSide = 0;
  if (m_view != nullptr && ::GetCapture() == m_hWnd && m_view->rulerDragKind != 0) {
    const int kind = m_view->rulerDragKind;
    if (kind == 2 || kind == 4 || kind == 6) DrawDragLine(m_view->rulerDragX);
    m_view->rulerDragKind = 0;
    ReleaseDrag();
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  EndDrag(0xFFFE, 0);
}

void CStaffTimeRulerWnd::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_CONTROL) {
    if (m_view != nullptr && (m_view->rulerDragKind == 1 || m_view->rulerDragKind == 2)) ::SetCursor(DragCursor(true));
  } else if (key == VK_ESCAPE) {
    OnCancelMode();
  } else if (key == VK_DELETE) {
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    if (at.y <= FlagBandHeight()) {
      const int marker = HitMarker(at.x);
      if (marker >= 0) DeleteMarker(marker);
    }
    OnCancelMode();
  }
}

void CStaffTimeRulerWnd::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL && m_view != nullptr && (m_view->rulerDragKind == 1 || m_view->rulerDragKind == 2))
    ::SetCursor(DragCursor(false));
}

bool CStaffTimeRulerWnd::EditMarkerAt(int x) {
  CSeq* seq = Seq();
  const int index = HitMarker(x);
  if (seq == nullptr || index < 0) return false;
  Marker copy(seq->GetMarkerMap()->GetAt(index));
  if (EditMarkerWithDialog(seq, copy)) CModifyMarker::ModifyUndoable(seq, index, copy, 0);
  Invalidate(TRUE);
  return true;
}

void CStaffTimeRulerWnd::OnRButtonDown(UINT, CPoint point) {
  // The context menu that follows the release has been answered by this edit.
  m_editedOnPress = ::GetCapture() != m_hWnd && point.y <= FlagBandHeight() && EditMarkerAt(point.x);
}

void CStaffTimeRulerWnd::OnContextMenu(CWnd*, CPoint screen) {
  if (std::exchange(m_editedOnPress, false) || ::GetCapture() == m_hWnd) return;
  CPoint point = screen;
  ScreenToClient(&point);
  if (point.y <= FlagBandHeight() && EditMarkerAt(point.x)) return;
  kv::ruler::RegisterTimeRulerMenu();
  CMenu menu;
  if (!menu.LoadMenu(kv::ruler::kTimeRulerMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  PruneMenu(popup->GetSafeHmenu());
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : this);
}

void CStaffTimeRulerWnd::AddMarkerAt(TIME tick) {
  CSeq* seq = Seq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr) return;
  const int pressed = m_view->rulerDragMarker;
  const Marker base = pressed >= 0 && pressed < map->GetCount() ? map->GetAt(pressed) : Marker();
  m_view->rulerDragMarker = -1;
  InsertMarkerAt(seq, base, static_cast<LONGLONG>(tick) * kUTicksPerTick);
  Invalidate(TRUE);
}

void CStaffTimeRulerWnd::MoveMarkerTo(TIME tick) {
  CSeq* seq = Seq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  const int pressed = m_view->rulerDragMarker;
  if (map == nullptr || pressed < 0 || pressed >= map->GetCount()) return;
  Marker moved = map->GetAt(pressed);
  map->SetMarkerTime(moved, static_cast<LONGLONG>(tick) * kUTicksPerTick);
  CModifyMarker::ModifyUndoable(seq, pressed, moved, 0);
  Invalidate(TRUE);
}

void CStaffTimeRulerWnd::DeleteMarker(int index) {
  CSeq* seq = Seq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return;
  CRemoveMarker::RemoveUndoable(seq, index);
  Invalidate(TRUE);
}
