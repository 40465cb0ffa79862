#include "app/bars/consolebar.h"

#include "app/bars/barres.h"
#include "app/bars/toolbars.h"
#include "app/framework/baseapp.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "app/controls/gaindb.h"

using namespace kv::bars;

BEGIN_MESSAGE_MAP(CToolBarConsole, CToolBar)
  ON_WM_CREATE()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CToolBarConsole::CToolBarConsole() = default;

CToolBarConsole::~CToolBarConsole() = default;

int CToolBarConsole::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  RegisterBarResources();
  ctrl_.m_hWnd = m_hWnd;
  SetBarStyle(GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  if (!LoadToolBar(m_nKind == 0 ? kToolBarConsole : kToolBarMixerConsole)) return -1;
  if (!m_tips.Create(this, TTS_ALWAYSTIP)) return -1;
  if (m_nKind == 0) {
    GetToolBarCtrl().SetExtendedStyle(GetToolBarCtrl().GetExtendedStyle() | TBSTYLE_EX_DRAWDDARROWS);
    for (UINT id : {33050u, 32990u, 33513u}) {
      TBBUTTONINFOA info{};
      info.cbSize = sizeof(info);
      info.dwMask = TBIF_STYLE;
      if (GetToolBarCtrl().GetButtonInfo(static_cast<int>(id), &info) < 0) continue;
      info.fsStyle = static_cast<BYTE>(info.fsStyle | TBSTYLE_DROPDOWN);
      GetToolBarCtrl().SetButtonInfo(static_cast<int>(id), &info);
    }
    HBITMAP mapped = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kConsoleButtonsBitmap));
    if (mapped != nullptr) {
      m_bitmap.Attach(mapped);
      SetBitmap(static_cast<HBITMAP>(m_bitmap.Detach()));
    }
  }
  SetFont(&g_fontNormal);
  CRect first;
  GetItemRect(0, &first);
  const int buttonWidth = first.Width();
  if (m_nKind == 0) {
    const int w = g_nAvgCharWidth;
    const CString labelText = kv::ui::LoadResString(kIdsValueLabel);
    const CRect label = InsertFieldSeparator(*this, 0, labelText.GetLength() * w);
    const CRect item = InsertFieldSeparator(*this, 1, 15 * w);
    const int top = label.top + (label.Height() - g_nLineHeight) / 2;
    CRect labelBox(label.left, top, label.right, top + g_nLineHeight);
    if (!m_label.Create(labelText, WS_CHILD | WS_VISIBLE | SS_RIGHT, labelBox, this, 0xFFFF)) return -1;
    m_label.SetFont(&g_fontNormal);
    CRect field(item.left + w, item.top, item.left + w + 13 * w, item.bottom);
    if (!CreateDisplayField(m_value, this, field, kIdValue, "0", g_fontNormal)) return -1;
    m_tips.AddToolText(&m_value, kIdsValueTip);
    m_nRequiredWidth += labelBox.Width() + field.Width();
  }
  m_nRequiredWidth += 11 * buttonWidth + 48;
  return 0;
}

CString CToolBarConsole::ShownControllerName(const CString& name, int controller) {
  CString shown;
  const int dash = name.Find('-');
  if (dash < 0) {
    shown.Format("CC#%d", controller);
    return shown;
  }
  shown = name.Mid(dash + 1);
  const int space = shown.Find(' ');
  if (space >= 0) shown = shown.Left(space);
  if (shown.GetLength() > 9) shown = shown.Left(9);
  return shown;
}

void CToolBarConsole::SetControllerValue(int value, int controller, int port, int channel) {
  CString name;
  if (m_pSeq != nullptr) {
    if (IInstrument* instrument = m_pSeq->GetInstrument(port, channel)) {
      KVComPtr<CNameList> names;
      if (instrument->GetControllerNames(names).Get() != nullptr) names->GetName(name, controller);
    }
  }
  CString text;
  text.Format("%s=%d", ShownControllerName(name, controller).GetString(), value);
  if (m_value.m_hWnd != nullptr) m_value.SetWindowText(text);
}

void CToolBarConsole::SetGain(float gain) {
  CString text;
  FormatGainDb(text, gain);
  if (m_value.m_hWnd != nullptr) m_value.SetWindowText(text);
}

int CToolBarConsole::GetClientWidth() const {
  CRect r;
  GetClientRect(&r);
  return r.Width();
}

HBRUSH CToolBarConsole::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH base = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor != CTLCOLOR_EDIT) return base;
  dc->SetTextColor(RGB(0, 255, 255));
  dc->SetBkColor(RGB(0, 0, 0));
  return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}
