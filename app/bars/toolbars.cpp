#include "app/bars/toolbars.h"

#include "app/bars/barcommon.h"
#include "app/bars/barres.h"
#include "app/bars/transportbar.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/shell/prunemenu.h"
#include "app/shell/transportflags.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/markertempo.h"
#include "base/ui/drawhelpers.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/ui/app.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"

using namespace kv::bars;

const CString g_noteNames[13] = {"None", "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

namespace kv::bars {

CRect InsertFieldSeparator(CToolBar& bar, int index, int width) {
  TBBUTTON b{};
  b.iBitmap = width;
  b.fsStyle = TBSTYLE_SEP;
  b.fsState = 0;
  bar.GetToolBarCtrl().InsertButton(index, &b);
  CRect r;
  bar.GetItemRect(index, &r);
  return r;
}

BOOL CreateDisplayField(CFakeEdit& field, CWnd* bar, const RECT& rect, UINT id, LPCSTR text, CFont& font) {
  if (!field.Create(WS_EX_CLIENTEDGE, text, WS_CHILD | WS_VISIBLE | ES_RIGHT, rect, bar, id)) return FALSE;
  field.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), FALSE);
  return TRUE;
}

int FieldUnits(int normal, int japanese) {
  return (kv::app::Settings().IsJapanese() ? japanese : normal) * g_nAvgCharWidth;
}

}  // namespace kv::bars

// ---- field bars ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFieldBar, CFlatBar)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CFieldBar::BeginBar(UINT resource) {
  RegisterBarResources();
  // The creation runs inside WM_CREATE, before CreateEx binds the control object.
  ctrl_.m_hWnd = m_hWnd;
  if (!LoadToolBar(resource)) return FALSE;
  return m_tips.Create(this, TTS_ALWAYSTIP);
}

void CFieldBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  CFlatBar::OnUpdateCmdUI(target, disableIfNoHandler);
  UpdateOwnControls(this);
}

HBRUSH CFieldBar::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  return CTransportBar::TimeFieldColor(dc, ctlColor, CWnd::OnCtlColor(dc, wnd, ctlColor));
}

namespace {

CRect LeftHalf(const CRect& r) { return CRect(r.left, r.top, r.left + r.Width() / 2, r.bottom); }
CRect RightHalf(const CRect& r) { return CRect(r.left + r.Width() / 2, r.top, r.right, r.bottom); }

}  // namespace

// ---- time field pairs ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimePairBar, CFieldBar)
  ON_UPDATE_COMMAND_UI(kIdFirst, OnUpdateFirst)
  ON_UPDATE_COMMAND_UI(kIdSecond, OnUpdateSecond)
  ON_CONTROL(0, kIdFirst, OnFirstClicked)
  ON_CONTROL(0, kIdSecond, OnSecondClicked)
END_MESSAGE_MAP()

BOOL CTimePairBar::CreateFields(int index, UINT firstTip, UINT secondTip) {
  const CRect r = InsertFieldSeparator(*this, index, 2 * FieldUnits(11, 13));
  if (!CreateDisplayField(m_first, this, LeftHalf(r), kIdFirst, "1:1:000", g_fontNormal)) return FALSE;
  if (!CreateDisplayField(m_second, this, RightHalf(r), kIdSecond, "1:1:000", g_fontNormal)) return FALSE;
  m_tips.AddToolText(&m_first, firstTip);
  m_tips.AddToolText(&m_second, secondTip);
  return TRUE;
}

void CTimePairBar::UpdateField(CCmdUI* cmd, int which) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(FieldsEnabled(seq));
  LONGLONG pair[2] = {0, 0};
  if (seq == nullptr || !GetPair(seq, &pair[0], &pair[1])) return;
  const int mode = kv::app::Settings().displayTimeMBT ? 1 : 0;
  // The extended times compare in UTicks; tick times in whole ticks.
  const LONGLONG value = UsesXTime() ? pair[which] : kv::props::RoundToTicks(pair[which]);
  if (value == m_shown[which] && mode == m_shownMode[which]) return;
  m_shown[which] = value;
  m_shownMode[which] = mode;
  if (UsesXTime()) {
    CPropXTime time(CXTime(seq->GetTimeServer(), XTimeUTicks{pair[which]}));
    time.Format(m_text, seq);
  } else {
    CPropTime time(static_cast<TIME>(value), kMinTick, kMaxTick);
    time.Format(m_text, seq);
  }
  cmd->SetText(m_text);
}

void CTimePairBar::ClickField(int which) {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr || !ClicksTaken(seq)) return;
  LONGLONG pair[2] = {0, 0};
  if (!GetPair(seq, &pair[0], &pair[1])) return;
  UINT endKey = 0;
  UINT* wantKey = which == 0 ? &endKey : nullptr;
  const UINT id = which == 0 ? kIdFirst : kIdSecond;
  LONGLONG value = 0;
  if (UsesXTime()) {
    CPropXTime time(CXTime(seq->GetTimeServer(), XTimeUTicks{pair[which]}));
    if (!EditFieldInPlace(this, id, time, seq, wantKey)) return;
    value = time.GetTime().GetUTicks();
  } else {
    CPropTime time(static_cast<TIME>(kv::props::RoundToTicks(pair[which])), kMinTick, kMaxTick);
    if (!EditFieldInPlace(this, id, time, seq, wantKey)) return;
    value = static_cast<LONGLONG>(time.m_value) << 16;
  }
  // Keep the pair ordered: the edited end wins.
  if (which == 0) {
    pair[0] = value;
    if (pair[1] < value) pair[1] = value;
  } else {
    pair[1] = value;
    if (pair[0] > value) pair[0] = value;
  }
  StorePair(seq, pair[0], pair[1]);
  if (which == 0 && endKey == VK_TAB) {
    CFrameWnd* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    OnUpdateCmdUI(main, FALSE);
    ClickField(1);
  }
}

// ---- loop ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarLoop, CTimePairBar)
  ON_WM_CREATE()
END_MESSAGE_MAP()

int CToolBarLoop::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarLoop)) return -1;
  return CreateFields(1, kIdsLoopFrom, kIdsLoopThru) ? 0 : -1;
}

BOOL CToolBarLoop::FieldsEnabled(CSeq* seq) const { return seq != nullptr && !g_bRecording; }

BOOL CToolBarLoop::GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) {
  *first = seq->GetShuttleProps().m_llLoopStart;
  *second = seq->GetShuttleProps().m_llLoopEnd;
  return TRUE;
}

void CToolBarLoop::ApplyShuttleProps(CSeq* seq, const CSeqShuttleProps& props) {
  if (seq->HasAudio()) {
    CTransportEditGuard guard(seq);
    seq->SetShuttleProps(props);
  } else {
    seq->SetShuttleProps(props);
  }
}

void CToolBarLoop::StorePair(CSeq* seq, LONGLONG first, LONGLONG second) {
  CSeqShuttleProps props = seq->GetShuttleProps();
  props.m_llLoopStart = first;
  props.m_llLoopEnd = second;
  ApplyShuttleProps(seq, props);
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(nullptr, 1, static_cast<LONG>(-1));
}

// ---- record ---------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarRecord, CTimePairBar)
  ON_WM_CREATE()
  ON_WM_CTLCOLOR()
  ON_UPDATE_COMMAND_UI(kIdMode, OnUpdateMode)
  ON_CONTROL(CBN_SELCHANGE, kIdMode, OnModeChanged)
  ON_CONTROL(CBN_CLOSEUP, kIdMode, OnCloseUp)
END_MESSAGE_MAP()

int CToolBarRecord::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarRecord)) return -1;
  if (!CreateFields(0, kIdsPunchIn, kIdsPunchOut)) return -1;
  // The combo sits before the options button (now at 4 after the inserted separator).
  CRect button;
  GetItemRect(4, &button);
  CRect r = InsertFieldSeparator(*this, 4, 5 * button.Width());
  r.bottom += 8 * g_nLineHeight;
  if (!m_mode.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, r, this, kIdMode)) return -1;
  m_mode.SetFont(&g_fontNormal);
  for (UINT id : {kIdsOverdub, kIdsReplace, kIdsAutoPunch}) m_mode.AddString(kv::ui::LoadResString(id));
  m_tips.AddToolText(&m_mode, kIdsRecordMode);
  return 0;
}

HBRUSH CToolBarRecord::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH base = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_EDIT || g_bHighContrast || dynamic_cast<CComboBox*>(wnd) != nullptr) return base;
  if (wnd != nullptr && wnd->m_hWnd == m_mode.m_hWnd) return base;
  return DisplayFieldColor(dc, ctlColor, base, GetDisplayColorCount() > 256 ? RGB(255, 128, 128) : RGB(255, 0, 0));
}

BOOL CToolBarRecord::FieldsEnabled(CSeq* seq) const { return seq != nullptr && !g_bRecording; }

BOOL CToolBarRecord::GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) {
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  *first = doc != nullptr ? doc->GetPunchIn() : seq->m_punchIn;
  *second = doc != nullptr ? doc->GetPunchOut() : seq->m_punchOut;
  return TRUE;
}

void CToolBarRecord::StorePair(CSeq* seq, LONGLONG first, LONGLONG second) {
  seq->SetPunchIn(first);
  seq->SetPunchOut(second);
  CKorvantaDoc::NotifyAllDocuments(1, static_cast<LONG>(-1));
}

void CToolBarRecord::OnUpdateMode(CCmdUI* cmd) {
  if (m_mode.m_hWnd == nullptr || m_mode.GetDroppedState()) return;
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr && !g_bPlaying);
  const int sel = seq == nullptr ? -1 : (seq->m_bAutoPunch != 0 ? 2 : (seq->m_bRecordReplace != 0 ? 1 : 0));
  if (m_mode.GetCurSel() != sel) m_mode.SetCurSel(sel);
}

void CToolBarRecord::OnModeChanged() {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr || g_bPlaying) return;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  const int sel = m_mode.GetCurSel();
  if (sel == 0 || sel == 1) {
    seq->m_bRecordReplace = sel;
    if (doc != nullptr) doc->SetModifiedFlag(TRUE);
    if (seq->m_bAutoPunch != 0) {
      if (doc != nullptr) doc->SetAutoPunch(FALSE);
      else seq->m_bAutoPunch = 0;
      CKorvantaDoc::NotifyAllDocuments(1, static_cast<LONG>(-1));
    }
  } else if (sel == 2) {
    if (doc != nullptr) doc->SetAutoPunch(TRUE);
    else seq->m_bAutoPunch = 1;
    seq->m_bRecordReplace = 1;
    if (doc != nullptr) doc->SetModifiedFlag(TRUE);
    // The punch range is what the two fields show; a text that does not read keeps its time.
    LONGLONG times[2] = {seq->m_punchIn, seq->m_punchOut};
    const UINT ids[2] = {kIdFirst, kIdSecond};
    for (int i = 0; i < 2; ++i) {
      CString text;
      if (CWnd* field = GetDlgItem(ids[i])) field->GetWindowText(text);
      CPropTime time(0, kMinTick, kMaxTick);
      if (time.Parse(text.GetString(), seq)) times[i] = static_cast<LONGLONG>(time.m_value) << 16;
    }
    seq->SetPunchIn(times[0]);
    seq->SetPunchOut(times[1]);
    CKorvantaDoc::NotifyAllDocuments(1, static_cast<LONG>(-1));
  }
}

void CToolBarRecord::OnCloseUp() { FocusMainWindow(); }

// ---- selection ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarSelect, CTimePairBar)
  ON_WM_CREATE()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

int CToolBarSelect::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarSelect)) return -1;
  return CreateFields(1, kIdsSelectFrom, kIdsSelectThru) ? 0 : -1;
}

HBRUSH CToolBarSelect::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH base = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_EDIT) return base;
  if (!g_bHighContrast) {
    dc->SetTextColor(RGB(0, 255, 0));
    dc->SetBkColor(RGB(0, 0, 0));
  }
  return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

namespace {
CTrkEvtSelection* SelectionOf(CSeq* seq) {
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}
}  // namespace

BOOL CToolBarSelect::GetPair(CSeq* seq, LONGLONG* first, LONGLONG* second) {
  CTrkEvtSelection* selection = SelectionOf(seq);
  if (selection == nullptr) return FALSE;
  CXTime start;
  CXTime end;
  *first = selection->GetStartTime(start).GetUTicks();
  *second = selection->GetEndTime(end).GetUTicks();
  return TRUE;
}

void CToolBarSelect::StorePair(CSeq* seq, LONGLONG first, LONGLONG second) {
  CTrkEvtSelection* selection = SelectionOf(seq);
  if (selection == nullptr) return;
  // A view other than the track view holding the focus lends the selection its tracks.
  selection->SelectTracksOfFocusView();
  const CXTime start(seq->GetTimeServer(), XTimeUTicks{first});
  const CXTime end(seq->GetTimeServer(), XTimeUTicks{second});
  selection->SetTimeRange(&start, &end, FALSE);
  CKorvantaDoc::FromSeq(seq)->GetDocSelection()->NotifyChanged(nullptr);
}

// ---- markers --------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarMarkers, CFieldBar)
  ON_WM_CREATE()
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
  ON_CONTROL(CBN_SELCHANGE, kIdMarkers, OnMarkerChosen)
  ON_CONTROL(CBN_SELCHANGE, kIdGroovePitch, OnPitchChosen)
  ON_CONTROL(CBN_CLOSEUP, kIdMarkers, OnCloseUp)
  ON_CONTROL(CBN_CLOSEUP, kIdGroovePitch, OnCloseUp)
END_MESSAGE_MAP()

int CToolBarMarkers::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarMarkers)) return -1;
  PruneToolBar(*this);
  CRect first;
  GetItemRect(0, &first);
  const int buttonWidth = first.Width();
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED;
  CRect r = InsertFieldSeparator(*this, 0, 6 * buttonWidth);
  r.bottom += 16 * g_nLineHeight;
  if (!m_markers.Create(style, r, this, kIdMarkers)) return -1;
  r = InsertFieldSeparator(*this, GetCount(), 3 * buttonWidth);
  r.bottom += 16 * g_nLineHeight;
  if (!m_pitch.Create(style, r, this, kIdGroovePitch)) return -1;
  for (int i = 0; i < 13; ++i) {
    const int index = m_pitch.AddString("");
    m_pitch.SetItemData(index, static_cast<DWORD_PTR>(i));
  }
  m_tips.AddToolText(&m_markers, kIdsCurrentMarker);
  m_tips.AddToolText(&m_pitch, kIdsGroovePitch);
  return 0;
}

void CToolBarMarkers::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  // The combos are enabled here, not through update handlers.
  CFlatBar::OnUpdateCmdUI(target, disableIfNoHandler);
  CSeq* seq = GetTransportSeq();
  for (CComboBox* combo : {&m_markers, &m_pitch}) {
    if (combo->m_hWnd == nullptr || combo->GetDroppedState()) continue;
    if ((combo->IsWindowEnabled() != FALSE) != (seq != nullptr)) combo->EnableWindow(seq != nullptr);
  }
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || m_markers.m_hWnd == nullptr) return;
  if (m_markers.GetCount() != map->GetCount()) {
    m_markers.SetRedraw(FALSE);
    m_markers.ResetContent();
    for (int i = 0; i < map->GetCount(); ++i) {
      const int index = m_markers.AddString("");
      m_markers.SetItemData(index, static_cast<DWORD_PTR>(i));
    }
    m_markers.SetRedraw(TRUE);
    m_markers.Invalidate();
  }
  if (!m_markers.GetDroppedState()) {
    const int index = map->GetCount() == 0 ? -1 : map->IndexAtTicks(seq->GetNow());
    if (m_markers.GetCurSel() != index) m_markers.SetCurSel(index);
    if (index != -1 && m_cachedName != map->GetAt(index).GetName()) {
      m_cachedName = map->GetAt(index).GetName();
      m_markers.Invalidate();
    }
  }
  if (m_pitch.m_hWnd != nullptr && !m_pitch.GetDroppedState()) {
    const int sel = map->GetDefaultPitch() + 1;
    if (m_pitch.GetCurSel() != sel) m_pitch.SetCurSel(sel);
  }
}

void CToolBarMarkers::OnMarkerChosen() {
  CSeq* seq = GetTransportSeq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || m_markers.GetCount() != map->GetCount()) return;
  const int sel = m_markers.GetCurSel();
  if (sel < 0 || sel >= map->GetCount()) return;
  CTransportEditGuard guard(seq);
  seq->SetNowTime(CXTime(seq->GetTimeServer(), XTimeUTicks{map->GetMarkerTime(map->GetAt(sel))}));
}

void CToolBarMarkers::OnPitchChosen() {
  CSeq* seq = GetTransportSeq();
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  const int sel = m_pitch.GetCurSel();
  if (map == nullptr || sel < 0 || sel >= 13) return;
  map->SetDefaultPitch(sel - 1);
}

void CToolBarMarkers::OnCloseUp() { FocusMainWindow(); }

void CToolBarMarkers::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  if (static_cast<UINT>(id) != kIdMarkers && static_cast<UINT>(id) != kIdGroovePitch) {
    CWnd::OnMeasureItem(id, mis);
    return;
  }
  mis->itemWidth = static_cast<UINT>(40 * g_nAvgCharWidth);
  mis->itemHeight = static_cast<UINT>(g_nLineHeight + 1);
}

CString CToolBarMarkers::ItemText(UINT comboId, CSeq* seq, int itemData) {
  CString text;
  if (seq == nullptr) return text;
  if (comboId == kIdMarkers) {
    CMarkerMap* map = seq->GetMarkerMap();
    if (map == nullptr || itemData < 0 || itemData >= map->GetCount()) return text;
    const Marker& marker = map->GetAt(itemData);
    text = marker.GetName()[0] != '\0' ? CString(marker.GetName()) : CString("<No name>");
    if (marker.pitch >= 0 && marker.pitch <= 11) {
      text += " (";
      text += g_noteNames[marker.pitch + 1];
      text += ")";
    }
  } else if (itemData >= 0 && itemData <= 12) {
    text = g_noteNames[itemData];
  }
  return text;
}

void CToolBarMarkers::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  if (static_cast<UINT>(id) != kIdMarkers && static_cast<UINT>(id) != kIdGroovePitch) {
    CWnd::OnDrawItem(id, dis);
    return;
  }
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (static_cast<int>(dis->itemID) >= 0) {
    const CString text = ItemText(static_cast<UINT>(id), GetTransportSeq(), static_cast<int>(dis->itemData));
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc->SetBkColor(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HGDIOBJ old = dc->SelectObject(g_fontNormal.GetSafeHandle());
    dc->ExtTextOut(dis->rcItem.left + 2, dis->rcItem.top, ETO_OPAQUE, &dis->rcItem, text.GetString(),
                   static_cast<UINT>(text.GetLength()), nullptr);
    dc->SelectObject(old);
  }
  if ((dis->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&dis->rcItem);
}

// ---- metronome ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarMetronome, CFieldBar)
  ON_WM_CREATE()
  ON_UPDATE_COMMAND_UI(kIdCountIn, OnUpdateCountIn)
  ON_CONTROL(0, kIdCountIn, OnCountInClicked)
END_MESSAGE_MAP()

int CToolBarMetronome::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarMetronome)) return -1;
  const CRect r = InsertFieldSeparator(*this, 0, FieldUnits(4, 5));
  if (!CreateDisplayField(m_countIn, this, r, kIdCountIn, "0", g_fontNormal)) return -1;
  m_tips.AddToolText(&m_countIn, kIdsCountIn);
  return 0;
}

void CToolBarMetronome::OnUpdateCountIn(CCmdUI* cmd) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr && !g_bPlaying);
  if (seq == nullptr) return;
  CString text;
  CPropInt(seq->m_metronome.m_nCountIn).Format(text, seq);
  cmd->SetText(text);
}

void CToolBarMetronome::OnCountInClicked() {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr) return;
  CPropInt value(seq->m_metronome.m_nCountIn, 0, 99);
  if (EditFieldInPlace(this, kIdCountIn, value, seq)) seq->m_metronome.m_nCountIn = value.m_value;
}

// ---- position -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarNow, CFieldBar)
  ON_WM_CREATE()
  ON_WM_HSCROLL()
  ON_UPDATE_COMMAND_UI(kIdMBT, OnUpdateMBT)
  ON_UPDATE_COMMAND_UI(kIdHMSF, OnUpdateHMSF)
  ON_UPDATE_COMMAND_UI(kIdSlider, OnUpdateSlider)
  ON_CONTROL(0, kIdMBT, OnMBTClicked)
  ON_CONTROL(0, kIdHMSF, OnHMSFClicked)
  ON_COMMAND(kCmdGoToTime, OnGoToTime)
END_MESSAGE_MAP()

CToolBarNow::CToolBarNow() : m_now(kIdMBT, kIdHMSF) { m_now.m_nLimit = 0; }

int CToolBarNow::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarNow)) return -1;
  const int mbtWidth = FieldUnits(14, 16);
  const CRect r = InsertFieldSeparator(*this, 0, mbtWidth + FieldUnits(11, 13));
  const CRect mbt(r.left, r.top, r.left + mbtWidth, r.bottom);
  const CRect hmsf(r.left + mbtWidth, r.top, r.right, r.bottom);
  if (!CreateDisplayField(m_now.m_mbt, this, mbt, kIdMBT, "", g_fontBold)) return -1;
  if (!CreateDisplayField(m_now.m_hmsf, this, hmsf, kIdHMSF, "", g_fontNormal)) return -1;
  const CRect s = InsertFieldSeparator(*this, 3, 16 * g_nAvgCharWidth);
  if (!m_now.m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS, s, this, kIdSlider)) return -1;
  m_now.m_slider.SetLineSize(1);
  m_now.m_slider.SetPageSize(1);
  m_tips.AddToolText(&m_now.m_mbt, kIdsNowMBTTip);
  m_tips.AddToolText(&m_now.m_hmsf, kIdsNowHMSFTip);
  m_tips.AddToolText(&m_now.m_slider, kIdsNowTip);
  return 0;
}

void CToolBarNow::UpdateNow(TIME now, CSeq* seq) { m_now.ShowNow(now, seq, false); }

void CToolBarNow::OnUpdateMBT(CCmdUI* cmd) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr);
  if (seq == nullptr) return;
  m_now.FormatMBT(seq->GetNow(), seq);
  cmd->SetText(m_now.m_text);
}

void CToolBarNow::OnUpdateHMSF(CCmdUI* cmd) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr);
  if (seq == nullptr) return;
  m_now.FormatHMSF(seq->GetNow(), seq);
  cmd->SetText(m_now.m_text);
}

void CToolBarNow::OnUpdateSlider(CCmdUI* cmd) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr && !g_bPlaying);
  if (seq == nullptr) {
    m_now.ResetSlider();
    return;
  }
  const DWORD t = GetTickCount();
  if (t - m_dwSliderRefresh < 101) return;
  m_dwSliderRefresh = t;
  m_now.SetSliderRange(seq, true);
  m_now.MoveSlider(seq, seq->GetNow());
}

void CToolBarNow::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  TIME now = 0;
  if (GetTransportSeq() != nullptr && !g_bPlaying && !CNowControls::Scroll(code, pos, &now)) return;
  CWnd::OnHScroll(code, pos, bar);
}

void CToolBarNow::OnMBTClicked() { CNowControls::EditNowMBT(this, kIdMBT); }

void CToolBarNow::OnHMSFClicked() { CNowControls::EditNowHMSF(this, kIdHMSF); }

void CToolBarNow::OnGoToTime() {
  if (!kv::app::Settings().displayTimeMBT) OnHMSFClicked();
  else OnMBTClicked();
}

// ---- tempo ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBarTempo, CFieldBar)
  ON_WM_CREATE()
  ON_WM_VSCROLL()
  ON_UPDATE_COMMAND_UI(kIdTempo, OnUpdateTempo)
  ON_CONTROL(0, kIdTempo, OnTempoClicked)
END_MESSAGE_MAP()

namespace {
constexpr int kTempoMin = 800;
constexpr int kTempoMax = 25000;
}  // namespace

int CToolBarTempo::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  if (!BeginBar(kToolBarTempo)) return -1;
  const CRect r = InsertFieldSeparator(*this, 0, FieldUnits(10, 12));
  if (!CreateDisplayField(m_tempo, this, r, kIdTempo, "", g_fontNormal)) return -1;
  m_tips.AddToolText(&m_tempo, kIdsTempo);
  return 0;
}

void CToolBarTempo::OnUpdateTempo(CCmdUI* cmd) {
  CSeq* seq = GetTransportSeq();
  cmd->Enable(seq != nullptr);
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr) return;
  const int index = map->FindIndexAtTick(seq->GetNow());
  if (index < 0) return;
  const int tempo = map->GetEntry(index).tempo;
  if (tempo == m_nLastTempo) return;
  m_nLastTempo = tempo;
  CString text;
  CPropIntFix100(tempo, kTempoMin, kTempoMax, 100, 1000).Format(text, seq);
  cmd->SetText(text);
}

void CToolBarTempo::OnTempoClicked() {
  CSeq* seq = GetTransportSeq();
  if (g_bRecording || seq == nullptr) return;
  CTempoMap* map = seq->GetTempoMap();
  if (map == nullptr) return;
  m_editNow = seq->GetNow();
  m_nEntryIndex = map->FindIndexAtTick(m_editNow);
  if (m_nEntryIndex < 0) return;
  m_entry = map->GetEntry(m_nEntryIndex);
  m_pEditSeq = seq;
  CPropIntFix100 value(m_entry.tempo, kTempoMin, kTempoMax, 100, 1000);
  CCellPropEditCtrl editor(CKorvantaDoc::FromSeq(seq), &value);
  editor.m_bNotifyParent = 1;
  m_pProperty = &value;
  m_pEditor = &editor;
  m_nLastApplied = m_entry.tempo;
  const BOOL accepted = EditFieldInPlace(this, kIdTempo, editor, seq);
  m_pEditor = nullptr;
  m_pProperty = nullptr;
  if (accepted) ApplyTempo(value.m_value);
  m_pEditSeq = nullptr;
}

void CToolBarTempo::OnVScroll(UINT, UINT, CScrollBar*) {
  if (g_bRecording || m_pEditor == nullptr || m_pProperty == nullptr || m_pEditor->m_hWnd == nullptr) return;
  CString text;
  m_pEditor->GetWindowText(text);
  if (!m_pProperty->Parse(text.GetString(), m_pEditSeq)) return;
  if (m_pProperty->m_value == m_nLastApplied) return;
  ApplyTempo(m_pProperty->m_value);
}

void CToolBarTempo::ApplyTempo(int tempo) {
  CSeq* seq = m_pEditSeq != nullptr ? m_pEditSeq : GetTransportSeq();
  if (seq == nullptr || m_nEntryIndex < 0) return;
  m_entry.tempo = tempo;
  m_nLastApplied = tempo;
  if (!CModifyTempo::ModifyUndoable(seq, m_nEntryIndex, m_entry, nullptr)) return;
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(nullptr, 2, static_cast<LONG>(m_editNow));
}
