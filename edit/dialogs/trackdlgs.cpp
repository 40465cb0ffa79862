#include "edit/dialogs/trackdlgs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsNewTrack = 26755;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;

void RegisterStrings() {
  static const bool once = [] {
    static const StringTableEntry kStrings[] = {{kIdsNewTrack, "<neu>"}};
    for (const StringTableEntry& entry : kStrings) {
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
    return true;
  }();
  (void)once;
}

CString NewTrackText() {
  RegisterStrings();
  const auto text = kv::FindStringResource(nullptr, kIdsNewTrack);
  return text ? CString(text->c_str()) : CString("<neu>");
}

void RegisterPickerTemplate(UINT id, const char* caption, DWORD selection) {
  RegisterDialogTemplateOnce(
      id, caption, 190, 114,
      {MakeDialogItem(CTrackPickerDlg::kListId, "LISTBOX", "",
                      LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | selection | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                      7, 7, 120, 100),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 133, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 133, 24, 50, 14),
       MakeDialogItem(CTrackPickerDlg::kHelpButtonId, "BUTTON", "Hilfe", kButton, 133, 41, 50, 14)});
}

void RegisterStripTemplate() {
  RegisterDialogTemplateOnce(
      CStripCheckListDlg::kTemplateId, "Spur-Manager", 236, 170,
      {MakeDialogItem(CStripCheckListDlg::kListId, "LISTBOX", "",
                      LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                          WS_BORDER | WS_TABSTOP,
                      7, 7, 140, 130),
       MakeDialogItem(0xFFFF, "STATIC", "Verwenden Sie die Leertaste, um mehrere angewählte zu aktivieren oder deaktivieren.",
                      SS_LEFT, 7, 141, 222, 22),
       MakeDialogItem(CStripCheckListDlg::kMidiButton, "BUTTON", "&Midi an-/abwählen", kButton, 153, 7, 76, 14),
       MakeDialogItem(CStripCheckListDlg::kAudioButton, "BUTTON", "&Audio an-/abwählen", kButton, 153, 24, 76, 14),
       MakeDialogItem(CStripCheckListDlg::kAuxButton, "BUTTON", "Aux-&Busse an-/abwählen", kButton, 153, 41, 76, 14),
       MakeDialogItem(CStripCheckListDlg::kMainsButton, "BUTTON", "&Summen an-/abwählen", kButton, 153, 58, 76, 14),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 153, 89, 76, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 153, 106, 76, 14),
       MakeDialogItem(CStripCheckListDlg::kHelpButtonId, "BUTTON", "Hilfe", kButton, 153, 123, 76, 14)});
}

void RegisterSortTemplate() {
  RegisterDialogTemplateOnce(
      CSortTracksDlg::kTemplateId, "Spuren sortieren", 180, 120,
      {MakeDialogItem(0xFFFF, "BUTTON", "Sortieren nach:", BS_GROUPBOX, 7, 7, 80, 106),
       MakeDialogItem(CSortTracksDlg::kByName, "BUTTON", "&Name", kRadio | WS_GROUP, 13, 19, 70, 10),
       MakeDialogItem(1434, "BUTTON", "&Stumm", kRadio, 13, 32, 70, 10),
       MakeDialogItem(1435, "BUTTON", "&Archiviert", kRadio, 13, 45, 70, 10),
       MakeDialogItem(1436, "BUTTON", "A&usgewählt", kRadio, 13, 58, 70, 10),
       MakeDialogItem(1187, "BUTTON", "Gr&öße", kRadio, 13, 71, 70, 10),
       MakeDialogItem(1425, "BUTTON", "Aus&gang", kRadio, 13, 84, 70, 10),
       MakeDialogItem(1197, "BUTTON", "&Kanal", kRadio, 13, 97, 70, 10),
       MakeDialogItem(0xFFFF, "BUTTON", "Reihenfolge:", BS_GROUPBOX | WS_GROUP, 93, 7, 80, 40),
       MakeDialogItem(CSortTracksDlg::kDescending, "BUTTON", "A&bsteigend", kRadio | WS_GROUP, 99, 19, 70, 10),
       MakeDialogItem(1438, "BUTTON", "Au&fsteigend", kRadio, 99, 32, 70, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 93, 60, 80, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 93, 77, 80, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", kButton, 93, 94, 80, 14)});
}

int AverageCharWidth(HDC dc) {
  if (g_nAvgCharWidth > 0) return g_nAvgCharWidth;
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  return std::max<int>(1, tm.tmAveCharWidth);
}

}  // namespace

// ---- the pickers ---------------------------------------------------------------------------------

void TrackPickerDrawItem(LPDRAWITEMSTRUCT item, CSeq* seq) {
  if (item == nullptr || item->hDC == nullptr || static_cast<int>(item->itemID) < 0) return;
  HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF background = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const RECT row = item->rcItem;
  HBRUSH brush = ::CreateSolidBrush(background);
  ::FillRect(dc, &row, brush);
  ::DeleteObject(brush);
  const COLORREF oldText = ::SetTextColor(dc, text);
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = ::SelectObject(dc, g_fontNormal.GetSafeHandle() != nullptr ? g_fontNormal.GetSafeHandle()
                                                                                : ::GetStockObject(DEFAULT_GUI_FONT));
  const int w = AverageCharWidth(dc);
  SIZE x{};
  ::GetTextExtentPoint32A(dc, "X", 1, &x);
  const int y = row.top + (row.bottom - row.top - x.cy) / 2;
  const std::string number = std::to_string(item->itemID + 1);
  ::TextOutA(dc, row.left + w / 2, y, number.c_str(), static_cast<int>(number.size()));
  CTrack* track = seq != nullptr ? seq->GetTrack(static_cast<int>(item->itemID)) : nullptr;
  RECT name = row;
  name.left = row.left + 5 * w;
  if (track != nullptr) {
    const char* label = track->GetName();
    ::ExtTextOutA(dc, name.left, y, ETO_CLIPPED, &name, label, static_cast<UINT>(std::strlen(label)), nullptr);
  } else {
    if (g_fontAnsi.GetSafeHandle() != nullptr) ::SelectObject(dc, g_fontAnsi.GetSafeHandle());
    const CString label = NewTrackText();
    ::ExtTextOutA(dc, name.left, y, ETO_CLIPPED, &name, label.GetString(), static_cast<UINT>(label.GetLength()), nullptr);
  }
  ::SelectObject(dc, oldFont);
  ::SetBkMode(dc, oldMode);
  ::SetTextColor(dc, oldText);
  if (item->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &row);
}

int CTrackPickerList::RowHeight() {
  int line = g_nLineHeight;
  if (line <= 0) {
    HDC dc = ::GetDC(nullptr);
    TEXTMETRICA tm{};
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::GetTextMetricsA(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    line = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
  }
  return line + 2;
}

void CTrackPickerList::DrawItem(LPDRAWITEMSTRUCT item) { TrackPickerDrawItem(item, GetActiveSeq()); }

void CTrackPickerList::MeasureItem(LPMEASUREITEMSTRUCT item) {
  item->itemHeight = static_cast<UINT>(RowHeight());
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  item->itemWidth = static_cast<UINT>(client.right);
}

CTrackPickerDlg::CTrackPickerDlg(UINT templateId, int rowCount, CWnd* parent)
    : CGenDialog(templateId, parent), m_nRowCount(std::max(0, rowCount)) {}

BOOL CTrackPickerDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_list.SubclassDlgItem(kListId, this);
  m_list.SetItemHeight(0, static_cast<UINT>(CTrackPickerList::RowHeight()));
  for (int i = 0; i <= m_nRowCount; ++i) m_list.AddString(nullptr);
  SelectRows();
  OnSelectionChanged();
  m_list.SetFocus();
  return FALSE;
}

BOOL CTrackPickerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kListId) {
    if (HIWORD(wParam) == LBN_DBLCLK) {
      OnOK();
      return TRUE;
    }
    if (HIWORD(wParam) == LBN_SELCHANGE) OnSelectionChanged();
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

CPickTrackDlg::CPickTrackDlg(int rowCount, int* track, CWnd* parent)
    : CTrackPickerDlg((RegisterPickerTemplate(kTemplateId, "Spur auswählen", 0), kTemplateId), rowCount, parent), m_pTrack(track) {}

void CPickTrackDlg::SelectRows() {
  if (m_pTrack != nullptr) m_list.SetCurSel(*m_pTrack);
}

void CPickTrackDlg::OnOK() {
  const int row = m_list.GetCurSel();
  if (m_pTrack != nullptr && row >= 0) *m_pTrack = row;
  CGenDialog::OnOK();
}

CPickTracksDlg::CPickTracksDlg(int rowCount, CSet<int>* tracks, CWnd* parent)
    : CTrackPickerDlg((RegisterPickerTemplate(kTemplateId, "Spuren auswählen", LBS_EXTENDEDSEL), kTemplateId), rowCount,
                      parent),
      m_pTracks(tracks) {}

void CPickTracksDlg::SelectRows() {
  if (m_pTracks == nullptr) return;
  for (int i = 0; i < m_pTracks->GetCount(); ++i) m_list.SetSel(m_pTracks->GetAt(i), TRUE);
}

void CPickTracksDlg::OnSelectionChanged() {
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_list.GetSelCount() > 0);
}

void CPickTracksDlg::OnOK() {
  const int count = m_list.GetSelCount();
  if (count <= 0) {
    ::MessageBeep(0);
    return;
  }
  std::vector<int> rows(static_cast<std::size_t>(count));
  m_list.GetSelItems(count, rows.data());
  if (m_pTracks != nullptr) {
    m_pTracks->RemoveAll();
    for (int row : rows) m_pTracks->Add(row);
  }
  CGenDialog::OnOK();
}

// ---- the strip lists -----------------------------------------------------------------------------

void CheckListToggleSpace(CCheckListBox& list) {
  const int count = list.GetSelCount();
  if (count <= 0) return;
  std::vector<int> rows(static_cast<std::size_t>(count));
  list.GetSelItems(count, rows.data());
  const bool anyUnchecked = std::any_of(rows.begin(), rows.end(), [&](int row) { return list.GetCheck(row) == 0; });
  for (int row : rows) list.SetCheck(row, anyUnchecked ? 1 : 0);
}

LRESULT CConsoleCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_SPACE) {
    CheckListToggleSpace(*this);
    return 0;
  }
  if (message == WM_CHAR && wParam == ' ') return 0;
  return CCheckListBox::WindowProc(message, wParam, lParam);
}

CStripCheckListDlg::CStripCheckListDlg(CConsoleCheckListBox* list, BOOL hideButtons, CWnd* parent)
    : CGenDialog((RegisterStripTemplate(), kTemplateId), parent), m_pList(list), m_bHideButtons(hideButtons) {}

BOOL CStripCheckListDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_bHideButtons) {
    for (int id = kMidiButton; id <= kMainsButton; ++id) {
      if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
    }
  }
  m_pList->SubclassDlgItem(kListId, this);
  FillRows();
  m_pList->SetFocus();
  return FALSE;
}

BOOL CStripCheckListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && id >= kMidiButton && id <= kMainsButton) {
    int& toggle = m_toggles[id - kMidiButton];
    const int type = ButtonType(id);
    for (int row = 0; row < m_pList->GetCount(); ++row) {
      if (RowType(row) == type) m_pList->SetSel(row, toggle == 1);
    }
    toggle = toggle == 1 ? 0 : 1;
    m_pList->SetFocus();
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

CManageTracksDlg::CManageTracksDlg(CConsoleStripList* strips, CWnd* parent, BOOL hideButtons)
    : CStripCheckListDlg(&m_check, hideButtons, parent), m_pStrips(strips) {}

void CManageTracksDlg::FillRows() {
  if (m_pStrips == nullptr) return;
  for (CConsoleStripEntry& entry : *m_pStrips) {
    const int row = m_check.AddString(entry.strip != nullptr ? entry.strip->GetName().GetString() : "");
    m_check.SetItemDataPtr(row, &entry);
    m_check.SetCheck(row, entry.shown ? 1 : 0);
  }
}

int CManageTracksDlg::RowType(int row) const {
  const auto* entry = static_cast<const CConsoleStripEntry*>(m_check.GetItemDataPtr(row));
  return entry != nullptr && entry->strip != nullptr ? entry->strip->GetType() : -1;
}

int CManageTracksDlg::ButtonType(int button) const {
  static constexpr int kTypes[] = {CManagedConsoleStrip::kMidi, CManagedConsoleStrip::kAudio, CManagedConsoleStrip::kAuxBus,
                                   CManagedConsoleStrip::kMains};
  return kTypes[button - kMidiButton];
}

void CManageTracksDlg::OnOK() {
  for (int row = 0; row < m_check.GetCount(); ++row) {
    auto* entry = static_cast<CConsoleStripEntry*>(m_check.GetItemDataPtr(row));
    if (entry == nullptr) continue;
    entry->shown = m_check.GetCheck(row) != 0 ? TRUE : FALSE;
    if (entry->strip == nullptr) continue;
    if (entry->shown) {
      entry->strip->Show();
    } else {
      entry->strip->Hide();
    }
  }
  CGenDialog::OnOK();
}

CShowTracksDlg::CShowTracksDlg(CTrackList* tracks, CWnd* parent, BOOL hideButtons)
    : CStripCheckListDlg(&m_check, hideButtons, parent), m_pTracks(tracks) {}

void CShowTracksDlg::FillRows() {
  if (m_pTracks == nullptr) return;
  for (CTrackListEntry& entry : *m_pTracks) {
    const int row = m_check.AddString(entry.name.GetString());
    m_check.SetItemDataPtr(row, &entry);
    m_check.SetCheck(row, entry.shown ? 1 : 0);
    if (entry.selected) m_check.SetSel(row, TRUE);
  }
}

int CShowTracksDlg::RowType(int row) const {
  const auto* entry = static_cast<const CTrackListEntry*>(m_check.GetItemDataPtr(row));
  return entry != nullptr ? entry->type : -1;
}

int CShowTracksDlg::ButtonType(int button) const {
  static constexpr int kTypes[] = {1, 2, 4, 3};
  return kTypes[button - kMidiButton];
}

void CShowTracksDlg::OnOK() {
  for (int row = 0; row < m_check.GetCount(); ++row) {
    if (auto* entry = static_cast<CTrackListEntry*>(m_check.GetItemDataPtr(row))) entry->shown = m_check.GetCheck(row) != 0 ? TRUE : FALSE;
  }
  CGenDialog::OnOK();
}

// ---- sorting -----------------------------------------------------------------------------------

CSortTracksDlg::CSortTracksDlg(CProperty* sortKey, CProperty* order, CWnd* parent)
    : CGenDialog((RegisterSortTemplate(), kTemplateId), parent) {
  AddProperty(kByName, sortKey);
  AddProperty(kDescending, order);
}

namespace {
// The note views show tracks 0 to 2047.
constexpr int kMaxShownTrackIndex = 2047;
}  // namespace

bool PickShownTracks(CSeq* seq, const std::vector<int>& shown, CWnd* parent, std::vector<int>* chosen) {
  if (seq == nullptr) return false;
  CSet<int> picked(16);
  for (int index : shown) picked.Add(index);
  int rows = 0;
  for (int index = 0; index < kMaxShownTrackIndex; ++index) {
    if (seq->GetTrack(index) != nullptr) rows = index + 1;
  }
  CPickTracksDlg dialog(rows, &picked, parent);
  if (dialog.DoModal() != IDOK) return false;
  chosen->clear();
  for (int i = 0; i < picked.GetCount(); ++i) {
    const int index = picked.GetAt(i);
    if (index < 0 || index > kMaxShownTrackIndex) continue;
    if (seq->GetTrack(index) == nullptr) CTrack::Create(seq, index, 0);
    if (seq->GetTrack(index) != nullptr) chosen->push_back(index);
  }
  std::sort(chosen->begin(), chosen->end());
  return true;
}
