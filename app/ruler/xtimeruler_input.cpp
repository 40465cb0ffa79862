// The time ruler's mouse, key and command handling: dragging markers, loop and punch points in the
// flag row, selecting a time range or setting the now time in the scale row.
#include <algorithm>
#include <cstdlib>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/ruler/xtimeruler.h"

#include "app/ruler/flagdrops.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/prunemenu.h"
#include "app/shell/splitterex.h"
#include "app/shell/transportflags.h"
#include "base/ui/drawhelpers.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

void Beep() { ::MessageBeep(0); }

bool CtrlHeld() { return ::GetKeyState(VK_CONTROL) < 0; }

}  // namespace

void (*CXTimeRulerView::s_beep)() = Beep;

CRulerSite* CXTimeRulerView::GetSite() const {
  for (CWnd* w = GetParent(); w != nullptr; w = w->GetParent()) {
    if (auto* site = dynamic_cast<CRulerSite*>(w)) return site;
  }
  return nullptr;
}

CTrkEvtSelection* CXTimeRulerView::CurrentSelection(CDocSelection** holder) const {
  return kv::ruler::DocumentSelection(GetKorvantaDoc(), holder);
}

bool CXTimeRulerView::SelectionRange(LONGLONG* from, LONGLONG* thru) const {
  CTrkEvtSelection* selection = CurrentSelection();
  if (selection == nullptr) return false;
  CXTime start;
  CXTime end;
  selection->GetStartTime(start);
  selection->GetEndTime(end);
  *from = start.GetUTicks();
  *thru = end.GetUTicks();
  return true;
}

LONGLONG CXTimeRulerView::SnappedTimeAt(int x) {
  const LONGLONG t = m_tLeft + XToTime(x);
  return m_grid.SnapTime(t < 0 ? 0 : t);
}

// ---- hit tests ----------------------------------------------------------------------------------

BOOL CXTimeRulerView::HitMarker(CPoint point) {
  if (point.y / LineHeight() != 0) return FALSE;
  CSeq* seq = GetSeq();
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr) return FALSE;
  const LONGLONG t = m_tLeft + XToTime(point.x);
  if (t < m_tLeft || t > m_tLeft + XToTime(ClientWidth())) return FALSE;
  const LONGLONG reach = XToTime(2 * g_nAvgCharWidth);
  for (int i = 0; i < markers->GetCount(); ++i) {
    const LONGLONG m = markers->GetMarkerTime(markers->GetAt(i));
    if (m > t) break;
    if (t <= m + reach) return TRUE;
  }
  return FALSE;
}

BOOL CXTimeRulerView::HitLoop(CPoint point) {
  m_nDragEnd = 0;
  CSeq* seq = GetSeq();
  if (seq == nullptr || point.y / LineHeight() != 0) return FALSE;
  const LONGLONG t = m_tLeft + XToTime(point.x);
  if (t < m_tLeft || t > m_tLeft + XToTime(ClientWidth())) return FALSE;
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (shuttle.m_bStopAtEnd == 0 && shuttle.m_bEndlessLoop == 0) return FALSE;
  const LONGLONG h = XToTime(2 * g_nAvgCharWidth);
  if (shuttle.m_llLoopStart <= t && t <= shuttle.m_llLoopStart + h) {
    m_nDragEnd = 1;
  } else if (shuttle.m_llLoopEnd - h / 2 <= t && t <= shuttle.m_llLoopEnd + h / 2) {
    m_nDragEnd = 2;
  }
  return m_nDragEnd != 0;
}

BOOL CXTimeRulerView::HitPunch(CPoint point) {
  m_nDragEnd = 0;
  CSeq* seq = GetSeq();
  if (seq == nullptr || point.y / LineHeight() != 0 || seq->m_bAutoPunch == 0) return FALSE;
  const LONGLONG t = m_tLeft + XToTime(point.x);
  if (t < m_tLeft || t > m_tLeft + XToTime(ClientWidth())) return FALSE;
  const LONGLONG h = XToTime(g_nAvgCharWidth);
  if (seq->m_punchIn - h <= t && t <= seq->m_punchIn + h) {
    m_nDragEnd = 1;
  } else if (seq->m_punchOut - h <= t && t <= seq->m_punchOut + h) {
    m_nDragEnd = 2;
  }
  return m_nDragEnd != 0;
}

// ---- edits --------------------------------------------------------------------------------------

void CXTimeRulerView::MoveMarkerTo(LONGLONG t) { kv::ruler::MoveMarker(GetSeq(), m_nDragMarker, t); }

void CXTimeRulerView::CopyMarkerTo(LONGLONG t) { kv::ruler::CopyMarker(GetSeq(), m_nDragMarker, t); }

void CXTimeRulerView::MoveLoopPoint(LONGLONG t) { kv::ruler::DropLoopFlag(GetSeq(), m_nDragEnd, t, 1); }

void CXTimeRulerView::MovePunchPoint(LONGLONG t) { kv::ruler::DropPunchFlag(GetSeq(), m_nDragEnd, t); }

void CXTimeRulerView::SelectRange(LONGLONG from, LONGLONG thru) {
  CRulerSite* site = GetSite();
  CDocSelection* holder = nullptr;
  CTrkEvtSelection* selection = CurrentSelection(&holder);
  if (site == nullptr || selection == nullptr) return;
  std::vector<int> tracks;
  site->GetSelectedTracks(&tracks);
  if (tracks.empty()) return;
  selection->DeselectAll();
  ITimeConvert* converter = GetSeq()->GetTimeServer();
  const CXTime a(converter, XTimeUTicks{from});
  const CXTime b(converter, XTimeUTicks{thru});
  selection->SetTimeRange(&a, &b, FALSE);
  for (int track : tracks) selection->SelectTrack(track, TRUE);
  holder->NotifyChanged(this);
}

void CXTimeRulerView::SelectAround(int x) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  CMarkerMap* markers = seq->GetMarkerMap();
  const LONGLONG t = m_tLeft + XToTime(x);
  const LONGLONG end = static_cast<LONGLONG>(seq->GetEndTime(0).GetTIME()) * kUTicksPerTick;
  const int count = markers != nullptr ? markers->GetCount() : 0;
  const int i = markers != nullptr ? markers->IndexAtTicks(UTicksToTicks(t)) : 0;
  LONGLONG from = 0;
  LONGLONG thru = end;
  const bool haveMarkers = i < count;
  if (haveMarkers) {
    from = markers->GetMarkerTime(markers->GetAt(i));
    thru = i + 1 < count ? markers->GetMarkerTime(markers->GetAt(i + 1)) : end;
    if (i == 0 && t < from) {
      thru = from;
      from = 0;
    }
    if (thru < from) thru = from;
  }
  bool region = false;
  auto take = [&](LONGLONG a, LONGLONG b, bool on) {
    if (on && a < t && t < b && (from < a || (from == a && b <= thru))) {
      from = a;
      thru = b;
      region = true;
    }
  };
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  take(shuttle.m_llLoopStart, shuttle.m_llLoopEnd, shuttle.m_bStopAtEnd != 0 || shuttle.m_bEndlessLoop != 0);
  take(seq->m_punchIn, seq->m_punchOut, seq->m_bAutoPunch != 0);
  if (!haveMarkers && !region) {
    s_beep();
    return;
  }
  CDocSelection* holder = nullptr;
  CTrkEvtSelection* selection = CurrentSelection(&holder);
  if (selection == nullptr) return;
  const CXTime a(seq->GetTimeServer(), XTimeUTicks{from});
  const CXTime b(seq->GetTimeServer(), XTimeUTicks{thru});
  selection->SetTimeRange(&a, &b, FALSE);
  if (m_hWnd != nullptr) Invalidate();
  holder->NotifyChanged(this);
}

void CXTimeRulerView::CancelDrag() {
  m_nLineStepFactor = 1;
  if (m_hWnd != nullptr && GetCapture() == this) {
    ReleaseCapture();
    if (m_nDragState == kSelecting) {
      InvalidateBelowFlags();
    } else if (m_nDragState == kMarkerDragging || m_nDragState == kLoopDragging || m_nDragState == kPunchDragging) {
      DrawDragLine(m_xDragLine);
    }
    m_nDragState = kIdle;
    SetRulerCursor(::LoadCursor(nullptr, IDC_ARROW));
  }
  m_nDragState = kIdle;
  m_nDragEnd = 0;
  if (CWnd* frame = GetParentFrame()) frame->SetFocus();
}

BOOL CXTimeRulerView::RunSnapDialog(const POINT* point) {
  if (!m_grid.DoDialog(-1, -1, &m_nMoveMode, point, this)) return FALSE;
  m_grid.m_bOn = TRUE;
  return TRUE;
}

void CXTimeRulerView::SetRulerCursor(HCURSOR cursor) {
  m_hcurCurrent = cursor;
  ::SetCursor(cursor);
}

// ---- mouse ----------------------------------------------------------------------------------------

void CXTimeRulerView::OnLButtonDown(UINT flags, CPoint point) {
  Default();
  if (CRulerSite* site = GetSite()) {
    if (site->RulerPressToTool(this, flags, point)) return;
    if (site->GetSetNowOnLeftClick() && !g_bPlaying) {
      const LONGLONG t = SnappedTimeAt(point.x);
      CSeq* seq = GetSeq();
      if (seq != nullptr && UTicksToTicks(t) != seq->GetNow()) SetNow(t);
    }
  }
  m_grid.RebuildMarkerPoints();
  m_nLineStepFactor = 4;
  const int row = point.y / LineHeight();
  if (row == 1) {
    const LONGLONG t = SnappedTimeAt(point.x);
    if ((flags & (MK_SHIFT | MK_CONTROL)) == 0) {
      m_rcBand.left = m_rcBand.right = TimeToX(t - m_tLeft);
      m_nDragState = kSelecting;
      SetCapture();
      SetFocus();
      return;
    }
    LONGLONG from = 0;
    LONGLONG thru = 0;
    if (!SelectionRange(&from, &thru)) return;
    if (t <= (from + thru) / 2) {
      from = t;
    } else {
      thru = t;
    }
    SelectRange(from, thru);
    InvalidateBelowFlags();
    return;
  }
  if (row != 0) return;
  const BOOL ctrl = (flags & MK_CONTROL) != 0;
  if (HitMarker(point)) {
    CMarkerMap* markers = GetSeq()->GetMarkerMap();
    m_nDragMarker = markers->IndexAtTicks(UTicksToTicks(m_tLeft + XToTime(point.x)));
    m_nDragState = kMarkerPressed;
  } else if (HitLoop(point)) {
    m_nDragState = kLoopPressed;
  } else if (HitPunch(point)) {
    m_nDragState = kPunchPressed;
  } else if (ctrl) {
    m_nDragMarker = -1;
    m_nDragState = kMarkerPressed;
  } else {
    SelectAround(point.x);
    m_nDragMarker = -1;
    m_nDragState = kIdle;
    return;
  }
  SetCapture();
  SetFocus();
  m_xDragLine = m_xPress = point.x;
  SetRulerCursor(m_nDragMarker == -1 || ctrl ? m_hcurMarkerCopy : m_hcurMarkerDrag);
  UpdateWindow();
}

void CXTimeRulerView::OnMouseMove(UINT flags, CPoint point) {
  Default();
  CRulerSite* site = GetSite();
  if (site != nullptr) site->ShowTimeInStatusBar(m_tLeft + XToTime(point.x));
  if (GetCapture() != this) {
    if (HitMarker(point) || HitLoop(point) || HitPunch(point)) {
      SetRulerCursor(m_hcurMarkerMove);
    } else {
      SetRulerCursor(point.y / LineHeight() == 0 ? m_hcurFlagRow : ::LoadCursor(nullptr, IDC_ARROW));
    }
    m_nDragEnd = 0;
    return;
  }
  if (site != nullptr && site->RulerToolBusy()) {
    site->RulerMoveToTool(this, flags, point);
    return;
  }
  switch (m_nDragState) {
    case kSelecting:
      DrawDragBand(m_rcBand.left, m_rcBand.right, TRUE);
      break;
    case kMarkerPressed:
      SetRulerCursor((flags & MK_CONTROL) != 0 || m_nDragMarker == -1 ? m_hcurMarkerCopy : m_hcurMarkerDrag);
      if (std::abs(point.x - m_xPress) < 3) return;
      m_nDragState = kMarkerDragging;
      break;
    case kLoopPressed:
    case kPunchPressed:
      SetRulerCursor(m_hcurMarkerDrag);
      if (std::abs(point.x - m_xPress) < 3) return;
      m_nDragState = m_nDragState == kLoopPressed ? kLoopDragging : kPunchDragging;
      break;
    case kMarkerDragging:
    case kLoopDragging:
    case kPunchDragging:
      DrawDragLine(m_xDragLine);
      break;
    default:
      return;
  }
  // Past the edges the column scrolls a line (four while the button is held).
  const LONGLONG oldLeft = m_tLeft;
  CRect client;
  GetClientRect(&client);
  if (CSplitterWndEx* splitter = GetSplitter()) {
    if (m_tLeft > 0 && point.x < 0) {
      splitter->DoScroll(this, MAKEWORD(SB_LINELEFT, 0xFF), TRUE);
    } else if (point.x > client.right) {
      splitter->DoScroll(this, MAKEWORD(SB_LINERIGHT, 0xFF), TRUE);
    }
  }
  const int d = TimeToX(m_tLeft - oldLeft);
  if (m_nDragState == kSelecting) {
    m_rcBand.left -= d;
    m_rcBand.right = point.x;
    DrawDragBand(m_rcBand.left, m_rcBand.right, TRUE);
  } else {
    m_xDragLine = std::max<int>(0, point.x);
    DrawDragLine(m_xDragLine);
  }
  if (d != 0) DelayDragStart(this, nullptr, 100);
}

void CXTimeRulerView::OnLButtonUp(UINT flags, CPoint point) {
  m_nLineStepFactor = 1;
  if (GetCapture() != this) return;
  if (CRulerSite* site = GetSite()) {
    if (site->RulerToolBusy()) {
      site->RulerUpToTool(this, flags, point);
      return;
    }
  }
  const BOOL ctrl = (flags & MK_CONTROL) != 0;
  const int x = std::max<int>(0, point.x);
  switch (m_nDragState) {
    case kSelecting: {
      m_rcBand.NormalizeRect();
      const LONGLONG leftSum = m_tLeft + XToTime(m_rcBand.left);
      const LONGLONG s1 = leftSum > 0 ? m_grid.SnapTime(leftSum) : 0;
      const LONGLONG s2 = SnappedTimeAt(m_rcBand.right);
      DrawDragBand(m_rcBand.left, m_rcBand.right, TRUE);
      m_nDragState = kIdle;
      if (s1 == s2) {
        if (!g_bRecording && s1 != m_tNow) {
          CTransportEditGuard guard(GetSeq());
          SetNow(s1);
        }
      } else {
        SelectRange(s1, s2);
        InvalidateBelowFlags();
      }
      break;
    }
    case kMarkerPressed:
      m_nDragState = kIdle;
      if (ctrl || m_nDragMarker == -1) {
        ReleaseCapture();
        CopyMarkerTo(SnappedTimeAt(m_xPress));
      }
      break;
    case kMarkerDragging:
      m_nDragState = kIdle;
      DrawDragLine(m_xDragLine);
      if (ctrl || m_nDragMarker == -1) {
        ReleaseCapture();
        CopyMarkerTo(SnappedTimeAt(x));
      } else {
        MoveMarkerTo(SnappedTimeAt(x));
      }
      break;
    case kLoopDragging:
      m_nDragState = kIdle;
      DrawDragLine(m_xDragLine);
      MoveLoopPoint(SnappedTimeAt(x));
      break;
    case kPunchDragging:
      m_nDragState = kIdle;
      DrawDragLine(m_xDragLine);
      MovePunchPoint(SnappedTimeAt(x));
      break;
    default:
      m_nDragState = kIdle;
      break;
  }
  CancelDrag();
}

void CXTimeRulerView::OnCancelMode() { CancelDrag(); }

namespace {

// The ruler's context menu (resource 160): its formats and the frame's transport and grid entries.
void RegisterRulerMenu() {
  using Item = kv::ui::MenuTemplateItem;
  if (kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(CXTimeRulerView::kIdContextMenu)) != nullptr) return;
  const Item separator{};
  Item popup{"Zeitlineal", 0, 0, {}};
  popup.popup = {Item{"Mar&kierung einfügen...", 32895, 0, {}},
                 separator,
                 Item{"&Zeitlineal-Format", 0, 0,
                      {Item{"&T:S:T", CXTimeRulerView::kIdFormatMeasures, 0, {}}, Item{"S:&M:S:F (SMPTE)", CXTimeRulerView::kIdFormatSmpte, 0, {}},
                       Item{"&Samples", CXTimeRulerView::kIdFormatSamples, 0, {}}}},
                 separator,
                 Item{"S&chleife/Auto-Shuttle....", 32900, 0, {}},
                 Item{"Schlei&fenzeiten setzen", 33022, 0, {}},
                 Item{"Schleifenbereich aus&wählen", 33178, 0, {}},
                 Item{"&Schleife ein/aus", 32953, 0, {}},
                 separator,
                 Item{"Optionen für Auto&mationsaufnahme...", 33547, 0, {}},
                 Item{"&Aufnahmeoptionen...", 32901, 0, {}},
                 Item{"&Punch-Zeiten setzen", 32976, 0, {}},
                 Item{"P&unch-Bereich auswählen", 33179, 0, {}},
                 separator,
                 Item{"&Rastereigenschaften...", 33155, 0, {}},
                 separator,
                 Item{"Ansichts&optionen...", CXTimeRulerView::kIdViewOptions, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, CXTimeRulerView::kIdContextMenu, {popup});
}

}  // namespace

void CXTimeRulerView::OnContextMenu(CWnd*, CPoint screen) {
  if (GetCapture() == this) return;
  CPoint point = screen;
  ScreenToClient(&point);
  CSeq* seq = GetSeq();
  if (seq != nullptr && HitMarker(point)) {
    CMarkerMap* markers = seq->GetMarkerMap();
    const int index = markers->IndexAtTicks(UTicksToTicks(m_tLeft + XToTime(point.x)));
    if (index >= 0 && index < markers->GetCount()) {
      Marker edited(markers->GetAt(index));
      if (EditMarkerWithDialog(seq, edited)) CModifyMarker::ModifyUndoable(seq, index, edited, 0);
    }
    return;
  }
  CRulerSite* site = GetSite();
  if (!g_bPlaying && site != nullptr && site->GetSetNowOnRightClick() && seq != nullptr) {
    const LONGLONG t = SnappedTimeAt(point.x);
    if (UTicksToTicks(t) != seq->GetNow()) SetNow(t);
  }
  RegisterRulerMenu();
  CMenu menu;
  if (!menu.LoadMenu(kIdContextMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  CWnd* owner = AfxGetMainWnd() != nullptr ? AfxGetMainWnd() : this;
  if (popup != nullptr) PruneMenu(popup->GetSafeHmenu());
  if (popup != nullptr) popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, owner);
}

// ---- keys -----------------------------------------------------------------------------------------

void CXTimeRulerView::UpdateDragCursor(BOOL ctrl) {
  if (m_nDragState != kMarkerPressed && m_nDragState != kMarkerDragging) return;
  const HCURSOR wanted = !ctrl && m_nDragMarker != -1 ? m_hcurMarkerDrag : m_hcurMarkerCopy;
  if (wanted == m_hcurCurrent) return;
  SetRulerCursor(wanted);
  POINT p;
  if (::GetCursorPos(&p)) ::SetCursorPos(p.x, p.y);
}

void CXTimeRulerView::OnKeyDown(UINT key, UINT, UINT) {
  if (key == VK_CONTROL) {
    UpdateDragCursor(TRUE);
  } else if (key == VK_DELETE) {
    POINT p;
    if (::GetCursorPos(&p)) {
      ScreenToClient(&p);
      if (HitMarker(p)) {
        CSeq* seq = GetSeq();
        CRemoveMarker::RemoveUndoable(seq, seq->GetMarkerMap()->IndexAtTicks(UTicksToTicks(m_tLeft + XToTime(p.x))));
        CancelDrag();
      }
    }
  }
  Default();
}

void CXTimeRulerView::OnKeyUp(UINT key, UINT, UINT) {
  if (key == VK_CONTROL) {
    UpdateDragCursor(FALSE);
  } else if (key == VK_ESCAPE) {
    CancelDrag();
  }
  Default();
}

BOOL CXTimeRulerView::OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }

// ---- commands -------------------------------------------------------------------------------------

void CXTimeRulerView::OnSnap() {
  if (s_shiftHeld()) {
    RunSnapDialog(nullptr);
  } else {
    m_grid.m_bOn = m_grid.m_bOn ? FALSE : TRUE;
  }
}

void CXTimeRulerView::OnUpdateSnap(CCmdUI* ui) { ui->SetCheck(m_grid.m_bOn ? 1 : 0); }

void CXTimeRulerView::OnFormat(UINT id) {
  m_nDisplayFormat = id == kIdFormatSmpte ? 2 : id == kIdFormatSamples ? 1 : 0;
  InvalidateTimePanes();
}

void CXTimeRulerView::OnUpdateFormat(CCmdUI* ui) {
  const int format = ui->m_nID == kIdFormatSmpte ? 2 : ui->m_nID == kIdFormatSamples ? 1 : 0;
  ui->Enable(TRUE);
  ui->SetRadio(m_nDisplayFormat == format);
}

void CXTimeRulerView::OnViewOptions() {
  CSplitterWndEx* splitter = GetSplitter();
  int row = 0;
  int col = 0;
  if (splitter == nullptr || !splitter->IsChildPane(this, &row, &col) || splitter->GetRowCount() < 2) return;
  if (CWnd* clips = splitter->GetPane(1, col)) clips->SendMessage(WM_COMMAND, kIdViewOptions);
}
