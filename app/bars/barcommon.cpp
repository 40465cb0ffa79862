#include "app/bars/barcommon.h"

#include <cstdlib>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "app/properties/propeditctrl.h"
#include "app/shell/transportflags.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "midi/transport.h"
#include "platform/ui/app.h"
#include "platform/ui/cmdtarget.h"

BOOL g_bHighContrast = FALSE;

CSeq* GetTransportSeq() { return g_bPlaying ? CTransport::GetTransportSeq() : GetActiveSeq(); }

BEGIN_MESSAGE_MAP(CNonFloatingToolBar, CToolBar)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CNonFloatingToolBar::OnLButtonDown(UINT, CPoint) { Default(); }
void CNonFloatingToolBar::OnLButtonDblClk(UINT, CPoint) { Default(); }

namespace kv::bars {

HBRUSH DisplayFieldColor(CDC* dc, UINT ctlColor, HBRUSH base, COLORREF text) {
  if (ctlColor != CTLCOLOR_EDIT || g_bHighContrast) return base;
  dc->SetTextColor(text);
  dc->SetBkColor(RGB(0, 0, 0));
  return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

void UpdateOwnControls(CWnd* bar) {
  for (HWND child = ::GetWindow(bar->m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    CCmdUI state;
    state.m_nID = static_cast<UINT>(::GetDlgCtrlID(child));
    if (state.m_nID == 0 || state.m_nID == 0xFFFF) continue;
    state.m_pOther = CWnd::FromHandle(child);
    state.DoUpdate(bar, FALSE);
  }
}

void FocusMainWindow() {
  if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->m_hWnd != nullptr) main->SetFocus();
}

BOOL EditFieldInPlace(CWnd* bar, UINT fieldId, CCellPropEditCtrl& editor, CSeq* seq, UINT* endKey) {
  CWnd* field = bar->GetDlgItem(fieldId);
  if (field == nullptr) return FALSE;
  CRect r;
  field->GetWindowRect(&r);
  bar->ScreenToClient(&r);
  // F + 4 pixels high, centred on the field.
  const int grow = 2 - (r.Height() - g_nLineHeight) / 2;
  r.top -= grow;
  r.bottom += grow;
  if (editor.m_pSeq == nullptr) editor.m_pSeq = seq;
  field->ShowWindow(SW_HIDE);
  const BOOL accepted = editor.EditInPlace(bar, r, WS_BORDER | ES_AUTOHSCROLL, 0, 1, &g_fontNormal, 1);
  if (endKey != nullptr) *endKey = editor.m_exitKey;
  if (::IsWindow(field->m_hWnd)) field->ShowWindow(SW_SHOW);
  FocusMainWindow();
  return accepted;
}

BOOL EditFieldInPlace(CWnd* bar, UINT fieldId, CProperty& property, CSeq* seq, UINT* endKey) {
  CCellPropEditCtrl editor(CKorvantaDoc::FromSeq(seq), &property);
  return EditFieldInPlace(bar, fieldId, editor, seq, endKey);
}

int NowSliderLimit(CSeq* seq) {
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr) return 2;
  const int limit = meters->TicksToMeasure(seq->GetLastTick());
  return limit < 2 ? 2 : limit;
}

int NowSliderPos(CSeq* seq, TIME now, int limit) {
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  const int measure = meters != nullptr ? meters->TicksToMeasure(now) : 1;
  return measure > limit ? limit : measure;
}

SliderMove NowForSliderCode(CSeq* seq, UINT code, UINT pos, TIME* now) {
  CMeterMap* meters = seq->GetMeterMap();
  if (meters == nullptr) return SliderMove::kNothing;
  const TIME current = seq->GetNow();
  TIME next = current;
  switch (code) {
    case TB_LINEUP: meters->GetPrevBeatTick(current, &next); break;
    case TB_LINEDOWN: meters->GetNextBeatTick(current, &next); break;
    case TB_PAGEUP: meters->GetPrevMeasureTick(current, &next); break;
    case TB_PAGEDOWN: meters->GetNextMeasureTick(current, &next); break;
    case TB_THUMBTRACK: meters->MBTToTicks(&next, static_cast<int>(pos), 1, 0); break;
    case TB_TOP: return SliderMove::kRewind;
    case TB_BOTTOM: next = seq->GetLastTick(); break;
    default: return SliderMove::kNothing;
  }
  *now = next;
  return SliderMove::kSetNow;
}

CRect SetToolBarSeparator(CToolBar& bar, int index, UINT id, int width) {
  bar.SetButtonInfo(index, id, TBBS_SEPARATOR, width);
  CRect rect;
  bar.GetItemRect(index, &rect);
  return rect;
}

}  // namespace kv::bars
