#include "settings/soundfonts/soundfontsdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "base/helpfile.h"
#include "core/seq.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "settings/soundfonts/soundfonts.h"

namespace {

constexpr int kHintOptionsChanged = 23;

kv::ui::DialogItemTemplate Button(int id, const char* text, int x, int y, bool isDefault = false) {
  return MakeDialogItem(id, "BUTTON", text, (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x, y, 60, 14);
}

void RegisterTemplate() {
  RegisterDialogTemplateOnce(
      CSoundFontsDlg::kTemplateId, "SoundFont-Bänke", 353, 170,
      {MakeDialogItem(CSoundFontsDlg::kListId, "LISTBOX", "",
                      LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 272, 156),
       Button(IDOK, "&Schließen", 286, 7, true), Button(CSoundFontsDlg::kAddId, "&Anfügen...", 286, 25),
       Button(CSoundFontsDlg::kRemoveId, "&Entfernen", 286, 43), Button(CSoundFontsDlg::kFoldersId, "Speicher&orte...", 286, 61),
       Button(CSoundFontsDlg::kHelpId, "Hilfe", 286, 149)});
}

}  // namespace

int CSoundFontList::RowHeight() { return std::max(8, g_nLineHeight > 0 ? g_nLineHeight : 13); }

void CSoundFontList::MeasureItem(LPMEASUREITEMSTRUCT item) {
  item->itemHeight = static_cast<UINT>(RowHeight());
  RECT client{};
  if (CWnd* dialog = GetParent()) ::GetClientRect(dialog->GetSafeHwnd(), &client);
  item->itemWidth = static_cast<UINT>(client.right);
}

void CSoundFontList::DrawItem(LPDRAWITEMSTRUCT item) {
  if (item == nullptr || item->hDC == nullptr || static_cast<int>(item->itemID) < 0) return;
  HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const RECT row = item->rcItem;
  HBRUSH brush = ::CreateSolidBrush(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ::FillRect(dc, &row, brush);
  ::DeleteObject(brush);
  const COLORREF oldText = ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = ::SelectObject(dc, g_fontNormal.GetSafeHandle() != nullptr ? g_fontNormal.GetSafeHandle()
                                                                                : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  ::GetTextMetricsA(dc, &tm);
  const int bank = static_cast<int>(item->itemData);
  char number[16];
  std::snprintf(number, sizeof number, "%3d", bank);
  ::TextOutA(dc, row.left, row.top, number, static_cast<int>(std::strlen(number)));
  const char* label = "<blank>";
  char* name = nullptr;
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  if (bank == 0) {
    label = "General MIDI";
  } else if (seq != nullptr && seq->m_soundFonts.GetBank(bank, &name) && name != nullptr) {
    label = name;
  }
  RECT text = row;
  text.left = row.left + 5 * std::max<int>(1, tm.tmAveCharWidth);
  ::ExtTextOutA(dc, text.left, row.top, ETO_CLIPPED, &text, label, static_cast<UINT>(std::strlen(label)), nullptr);
  ::SelectObject(dc, oldFont);
  ::SetBkMode(dc, oldMode);
  ::SetTextColor(dc, oldText);
  if (item->itemState & ODS_FOCUS) ::DrawFocusRect(dc, &row);
}

CSoundFontsDlg::CSoundFontsDlg(CKorvantaDoc* doc, CWnd* parent)
    : CGenDialog((RegisterTemplate(), kTemplateId), parent), m_pDoc(doc), m_list(doc) {}

BOOL CSoundFontsDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_list.SubclassDlgItem(kListId, this);
  m_list.SetItemHeight(0, static_cast<UINT>(CSoundFontList::RowHeight()));
  for (int i = 0; i < 128; ++i) {
    const int item = m_list.AddString(nullptr);
    m_list.SetItemData(item, static_cast<DWORD_PTR>(i));
  }
  m_list.SetCurSel(1);
  OnSelectionChanged();
  return TRUE;
}

void CSoundFontsDlg::OnSelectionChanged() {
  const bool bank = m_list.GetCurSel() != 0;
  if (CWnd* add = GetDlgItem(kAddId)) add->EnableWindow(bank ? TRUE : FALSE);
  if (CWnd* remove = GetDlgItem(kRemoveId)) remove->EnableWindow(bank ? TRUE : FALSE);
}

void CSoundFontsDlg::Browse() {
  const int bank = m_list.GetCurSel();
  if (bank <= 0 || m_pDoc == nullptr) return;
  BrowseSoundFontBank(m_pDoc->GetSeq(), bank);
  m_list.Invalidate();
  m_list.SetFocus();
}

BOOL CSoundFontsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id == kListId) {
    if (code == LBN_SELCHANGE) OnSelectionChanged();
    if (code == LBN_DBLCLK) Browse();
    if (code == LBN_SELCHANGE || code == LBN_DBLCLK) return TRUE;
  } else if (code == BN_CLICKED) {
    if (id == kAddId) {
      Browse();
      return TRUE;
    }
    if (id == kRemoveId) {
      const int bank = m_list.GetCurSel();
      if (bank > 0) RemoveSoundFontBank(bank);
      m_list.Invalidate();
      m_list.SetFocus();
      return TRUE;
    }
    if (id == kFoldersId) {
      EditSoundFontSearchFolders();
      m_list.SetFocus();
      return TRUE;
    }
    if (id == kHelpId) {
      kv::ShowDialogHelp(m_hWnd, kTemplateId);
      return TRUE;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void RunSoundFontsDlg(CKorvantaDoc* doc) {
  if (doc == nullptr) return;
  CSoundFontsDlg dialog(doc, AfxGetMainWnd());
  dialog.DoModal();
  doc->NotifyViews(nullptr, kHintOptionsChanged, LONG{0});
}
