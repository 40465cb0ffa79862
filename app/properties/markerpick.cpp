#include "app/properties/markerpick.h"

#include "app/framework/basedoc.h"
#include "app/properties/timeprops.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "platform/ui/resource.h"

namespace {

const char* const kRowTexts[9] = {"<Jetzt>",    "<Anfang>",    "<Ende>",           "<Von>",          "<Bis>",
                                  "<Punch-In>", "<Punch-Out>", "<Schleifenstart>", "<Schleifenende>"};

}  // namespace

void RegisterMarkerPickTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CMarkerPickDlg::kTemplateId)) != nullptr) return;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Markierungen";
  t.cx = 260, t.cy = 170;
  const DWORD list = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
  t.items = {MakeDialogItem(0xFFFF, "STATIC", "St:Mi:Se:Fr", SS_LEFT, 5, 5, 50, 9),
             MakeDialogItem(0xFFFF, "STATIC", "Ge", SS_LEFT, 55, 5, 15, 9),
             MakeDialogItem(0xFFFF, "STATIC", "Takt:Schl:Tick", SS_LEFT, 70, 5, 55, 9),
             MakeDialogItem(0xFFFF, "STATIC", "Name", SS_LEFT, 130, 5, 60, 9),
             MakeDialogItem(CMarkerPickDlg::kListId, "LISTBOX", "", list, 5, 16, 250, 128),
             MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 150, 50, 14),
             MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 205, 150, 50, 14)};
  kv::ui::RegisterDialogTemplate(nullptr, CMarkerPickDlg::kTemplateId, std::move(t));
}

CMarkerPickDlg::CMarkerPickDlg(CBaseDocument* document, CWnd* parent)
    : CGenDialog((RegisterMarkerPickTemplate(), kTemplateId), parent), m_pDocument(document) {}

BOOL CMarkerPickDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, kListId);
  if (list == nullptr) return TRUE;
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  m_rows.clear();
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  if (seq == nullptr) return TRUE;
  CBaseSelection* selection = m_pDocument->GetSelection();
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  CXTime selectionStart;
  CXTime selectionEnd;
  const LONGLONG fixed[9] = {
      seq->GetNowTime().GetUTicks(),
      0,
      seq->GetEndTime(0).GetUTicks(),
      selection != nullptr ? selection->GetStartTime(selectionStart).GetUTicks() : 0,
      selection != nullptr ? selection->GetEndTime(selectionEnd).GetUTicks() : 0,
      seq->m_punchIn,
      seq->m_punchOut,
      shuttle.m_llLoopStart,
      shuttle.m_llLoopEnd,
  };
  auto add = [&](const char* text, LONGLONG time, bool locked) {
    const auto index = ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(index), index);
    m_rows.push_back(Row{locked ? 1 : 0, time});
  };
  for (int i = 0; i < 9; ++i) {
    CString text = kv::ui::LoadResString(kFirstRowTextId + static_cast<UINT>(i));
    add(text.IsEmpty() ? kRowTexts[i] : text.GetString(), fixed[i], false);
  }
  if (const CMarkerMap* markers = seq->GetMarkerMap(); markers != nullptr) {
    for (int i = 0; i < markers->GetCount(); ++i) {
      const Marker& marker = markers->GetAt(i);
      add(marker.GetName(), markers->GetMarkerTime(marker), marker.format != kMarkerMusical);
    }
  }
  return TRUE;
}

void CMarkerPickDlg::OnOK() {
  if (HWND list = ::GetDlgItem(m_hWnd, kListId); list != nullptr) {
    const auto selected = ::SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected >= 0) {
      const auto row = static_cast<std::size_t>(::SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
      if (row < m_rows.size()) m_pickedTime = m_rows[row].time;
    }
  }
  CGenDialog::OnOK();
}

void CMarkerPickDlg::DrawRow(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  const auto row = static_cast<std::size_t>(item.itemData);
  if (row >= m_rows.size()) return;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, reinterpret_cast<HBRUSH>((selected ? COLOR_HIGHLIGHT : COLOR_WINDOW) + 1));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  const int w = GetDialogFontMetrics().averageCharWidth;
  const TIME tick = static_cast<TIME>(kv::props::RoundToTicks(m_rows[row].time));
  CString smpte;
  CPropHMSF(tick, 0, kMaxTick).Format(smpte, seq);
  CString mbt;
  CPropMBT(LONGLONG{tick} << 16).Format(mbt, seq);
  char name[256] = {0};
  SendDlgItemMessage(kListId, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(name));
  RECT r = item.rcItem;
  r.left = item.rcItem.left + w;
  DrawTextA(item.hDC, smpte.GetString(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  r.left = item.rcItem.left;
  r.right = item.rcItem.left + 27 * w;
  DrawTextA(item.hDC, mbt.GetString(), -1, &r, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  r.left = item.rcItem.left + 29 * w;
  r.right = item.rcItem.right;
  DrawTextA(item.hDC, name, -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

LRESULT CMarkerPickDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MEASUREITEM && wParam == kListId) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    measure->itemHeight = static_cast<UINT>(GetDialogFontMetrics().lineHeight);
    measure->itemWidth = static_cast<UINT>(71 * GetDialogFontMetrics().averageCharWidth);
    return TRUE;
  }
  if (message == WM_DRAWITEM && wParam == kListId) {
    DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}
