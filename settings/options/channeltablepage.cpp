#include "settings/options/channeltablepage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/afxdlg.h"

namespace {

constexpr int kChannels = 16;

UINT ChannelTableTemplate() {
  using P = CChannelTablePropPage;
  const auto label = [](const char* text, int x, int y, int cx) {
    return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, 10);
  };
  std::vector<kv::ui::DialogItemTemplate> items{
      MakeDialogItem(P::kIdEnable, "BUTTON", "&Zuordnung für Aufnahme aktivieren", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7,
                     200, 10)};
  // Two columns of eight channels, each with its own "Kanal"/"Spur" heading.
  for (int column = 0; column < 2; ++column) {
    const int x = 7 + column * 110;
    items.push_back(label("Kanal", x, 24, 40));
    items.push_back(label("Spur", x + 45, 24, 40));
  }
  for (int i = 0; i < kChannels; ++i) {
    const int x = 7 + (i / 8) * 110;
    const int y = 38 + (i % 8) * 16;
    items.push_back(label(std::to_string(i + 1).c_str(), x, y + 2, 40));
    items.push_back(MakeDialogItem(P::kFirstEditId + i, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, x + 45, y,
                                   50, 12));
  }
  items.push_back(MakeDialogItem(P::kIdFill, "BUTTON", "&Füllen", BS_PUSHBUTTON | WS_TABSTOP, 7, 170, 50, 14));
  RegisterDialogTemplateOnce(P::kTemplateId, "Kanalzuordnung", 230, 192, std::move(items));
  return P::kTemplateId;
}

}  // namespace

IMPLEMENT_DYNCREATE(CChannelTablePropPage, CPropertyPage)

CChannelTablePropPage::CChannelTablePropPage() : CGenPropertyPage(ChannelTableTemplate()) {
  AddProperty(kIdEnable, &m_enabled);
  for (int i = 0; i < kChannels; ++i) {
    m_tracks[i].SetRange(1, kMaxTrack);
    m_tracks[i].m_value = i + 1;
    AddProperty(kFirstEditId + i, &m_tracks[i]);
  }
}

BOOL CChannelTablePropPage::OnInitDialog() {
  const BOOL result = CGenPropertyPage::OnInitDialog();
  EnableEdits();
  return result;
}

BOOL CChannelTablePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id >= kFirstEditId && id <= kLastEditId && code == EN_SETFOCUS) m_lastEdit = id;
  if (id == kIdFill && code == BN_CLICKED) {
    Fill();
    return TRUE;
  }
  const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
  if (id == kIdEnable && code == BN_CLICKED) EnableEdits();
  return handled;
}

void CChannelTablePropPage::EnableEdits() {
  const BOOL on = IsDlgButtonChecked(kIdEnable) == BST_CHECKED ? TRUE : FALSE;
  for (int id = kFirstEditId; id <= kLastEditId; ++id) {
    if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(on);
  }
  if (CWnd* fill = GetDlgItem(kIdFill)) fill->EnableWindow(on);
}

void CChannelTablePropPage::Fill() {
  // Text that does not read keeps the user in that field, with nothing filled.
  if (!UpdateData(TRUE)) return;
  const int first = std::clamp(m_lastEdit, static_cast<int>(kFirstEditId), static_cast<int>(kLastEditId)) - kFirstEditId;
  const int start = m_tracks[first].m_value;
  for (int c = first; c < kChannels; ++c) {
    m_tracks[c].m_value = std::min(start + (c - first), kMaxTrack);
  }
  UpdateData(FALSE);
  if (CWnd* edit = GetDlgItem(m_lastEdit)) edit->SetFocus();
}
