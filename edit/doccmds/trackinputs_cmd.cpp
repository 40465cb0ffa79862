#include "edit/doccmds/trackinputs.h"

#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "audio/base/audchannels.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/script/kal.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kNoneText = 16749;
constexpr UINT kTrackColumnText = 16698;
constexpr UINT kSourceColumnText = 16794;
constexpr UINT kRowText = 16683;
constexpr UINT kChannelsText = 17316;
constexpr UINT kOmniText = 17318;
constexpr std::int32_t kMixedInput = 0x7FFFFFFF;
constexpr int kChannelCount = 16;

void RegisterTrackInputsResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kNoneText, "-keiner-"},         {kTrackColumnText, "Spur"},
                                                {kSourceColumnText, "Quelle"},     {kRowText, "Spur %d - "},
                                                {kChannelsText, "MIDI-Kan."},      {kOmniText, "MIDI Omni"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
  constexpr DWORD kBox = BS_3STATE | WS_TABSTOP;
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(CTrackSourcesPropPage::kTrackListId, "SysListView32", "",
                     LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, 7, 7, 221, 92),
      MakeDialogItem(0xFFFF, "BUTTON", "Eingänge", BS_GROUPBOX, 7, 104, 221, 76),
      MakeDialogItem(0xFFFF, "STATIC", "Audio", SS_LEFT, 14, 118, 30, 9),
      MakeDialogItem(CTrackSourcesPropPage::kInputComboId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 46,
                     116, 120, 100)};
  for (int k = 0; k < kChannelCount; ++k) {
    const std::string label = std::to_string(k + 1);
    items.push_back(MakeDialogItem(static_cast<UINT>(CTrackSourcesPropPage::kFirstChannelId + k), "BUTTON",
                                   label.c_str(), kBox, 14 + (k % 8) * 26, 134 + (k / 8) * 13, 24, 10));
  }
  items.push_back(MakeDialogItem(CTrackSourcesPropPage::kOmniId, "BUTTON", "Omni", kBox, 14, 162, 40, 10));
  items.push_back(MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 68, 186, 50, 14));
  items.push_back(MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 123, 186, 50, 14));
  items.push_back(MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 178, 186, 50, 14));
  RegisterDialogTemplateOnce(CTrackSourcesPropPage::kTemplateId, "Spureingänge", 235, 207, std::move(items));
}

int ListedCount(CKorvantaDoc* doc) { return doc != nullptr ? static_cast<int>(doc->GetTrackMap().size()) : 0; }

}  // namespace

CTrackSourcesPropPage::CTrackSourcesPropPage(CKorvantaDoc* doc, CWnd* parent)
    : CGenDialog((RegisterTrackInputsResources(), kTemplateId), parent),
      m_inputs(static_cast<std::size_t>(ListedCount(doc)), -1),
      m_flags(static_cast<std::size_t>(ListedCount(doc)), 0),
      m_pDoc(doc) {}

CTrack* CTrackSourcesPropPage::TrackAt(int row) const {
  if (m_pSeq == nullptr || row < 0 || row >= static_cast<int>(m_inputs.size())) return nullptr;
  return m_pSeq->GetTrack(row);
}

void CTrackSourcesPropPage::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_Control(dx, kInputComboId, m_inputCombo);
  DDX_Control(dx, kTrackListId, m_trackList);
}

BOOL CTrackSourcesPropPage::OnInitDialog() {
  CGenDialog::OnInitDialog();
  kv::audio::IAudChannelServices& channels = kv::audio::AudChannelServices();
  m_inputCombo.InsertString(0, kv::ui::LoadResString(kNoneText).GetString());
  for (int i = 0; i < channels.GetInputCount(); ++i) {
    const char* name = channels.GetInputDescription(i);
    m_inputCombo.InsertString(i + 1, name != nullptr ? name : "");
  }

  CRect client;
  m_trackList.GetClientRect(&client);
  const int width = client.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
  const int first = width * 3 / 5;
  if (m_trackList.InsertColumn(0, kv::ui::LoadResString(kTrackColumnText).GetString(), LVCFMT_LEFT, first) < 0 ||
      m_trackList.InsertColumn(1, kv::ui::LoadResString(kSourceColumnText).GetString(), LVCFMT_LEFT, width - first) < 0) {
    return FALSE;
  }
  const CString format = kv::ui::LoadResString(kRowText);
  for (int i = 0; i < static_cast<int>(m_inputs.size()); ++i) {
    CString text;
    text.Format(format.GetString(), i + 1);
    if (CTrack* track = TrackAt(i)) text += track->GetName();
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = i;
    item.pszText = const_cast<char*>(text.GetString());
    item.stateMask = LVIS_SELECTED;
    item.state = m_selectedRows.Contains(i) ? LVIS_SELECTED : 0;
    m_trackList.InsertItem(&item);
    UpdateRowText(i);
  }
  UpdateControls();
  return TRUE;
}

void CTrackSourcesPropPage::UpdateRowText(int row) {
  CTrack* track = TrackAt(row);
  CString text;
  if (track != nullptr && track->IsAudio()) {
    const std::int32_t input = m_inputs[static_cast<std::size_t>(row)];
    text = input == -1 ? kv::ui::LoadResString(kNoneText) : CString(kv::audio::AudChannelServices().GetInputDescription(input));
  } else if (track != nullptr) {
    const std::uint32_t flags = m_flags[static_cast<std::size_t>(row)];
    if ((flags & kOmni) != 0) {
      text = kv::ui::LoadResString(kOmniText);
    } else if (flags != 0) {
      text = kv::ui::LoadResString(kChannelsText);
      for (int k = 0; k < kChannelCount; ++k) {
        if ((flags & (1u << k)) == 0) continue;
        CString channel;
        channel.Format(" %d,", k + 1);
        text += channel;
      }
      text = text.Left(text.GetLength() - 1);
    } else {
      text = kv::ui::LoadResString(kNoneText);
    }
  } else {
    text = kv::ui::LoadResString(kNoneText);
  }
  m_trackList.SetItemText(row, 1, text.GetString());
}

void CTrackSourcesPropPage::GetSelectedKinds(BOOL* hasAudio, BOOL* hasMidi) {
  *hasAudio = FALSE;
  *hasMidi = FALSE;
  for (int i = 0; i < m_selectedRows.GetCount() && !(*hasAudio && *hasMidi); ++i) {
    CTrack* track = TrackAt(m_selectedRows.GetAt(i));
    if (track == nullptr) continue;
    if (track->IsAudio()) *hasAudio = TRUE;
    else *hasMidi = TRUE;
  }
}

void CTrackSourcesPropPage::EnableControls(BOOL hasAudio, BOOL hasMidi) {
  m_inputCombo.EnableWindow(hasAudio);
  for (int k = 0; k < kChannelCount; ++k) {
    if (CWnd* box = GetDlgItem(kFirstChannelId + k)) box->EnableWindow(hasMidi);
  }
  if (CWnd* omni = GetDlgItem(kOmniId)) omni->EnableWindow(hasMidi);
}

int CTrackSourcesPropPage::CheckState(int id) { return static_cast<int>(IsDlgButtonChecked(id)); }

void CTrackSourcesPropPage::SetCheckState(int id, int state) { CheckDlgButton(id, static_cast<UINT>(state)); }

void CTrackSourcesPropPage::UpdateControls() {
  BOOL hasAudio = FALSE, hasMidi = FALSE;
  GetSelectedKinds(&hasAudio, &hasMidi);
  EnableControls(hasAudio, hasMidi);

  std::int32_t common = -1;
  std::uint32_t all = 0xFFFFFFFFu, any = 0;
  auto stateOf = [&](std::uint32_t bit) { return (all & bit) != 0 ? BST_CHECKED : (any & bit) != 0 ? BST_INDETERMINATE : BST_UNCHECKED; };
  for (int i = 0; i < m_selectedRows.GetCount(); ++i) {
    const int row = m_selectedRows.GetAt(i);
    CTrack* track = TrackAt(row);
    if (track == nullptr) continue;
    if (!track->IsAudio()) {
      all &= m_flags[static_cast<std::size_t>(row)];
      any |= m_flags[static_cast<std::size_t>(row)];
      for (int k = 0; k < kChannelCount; ++k) SetCheckState(kFirstChannelId + k, stateOf(1u << k));
      SetCheckState(kOmniId, stateOf(kOmni));
    } else {
      const std::int32_t input = m_inputs[static_cast<std::size_t>(row)];
      if (common < 0) common = input;
      else if (input != common) common = kMixedInput;
      m_inputCombo.SetCurSel(common == kMixedInput ? -1 : common + 1);
    }
  }
}

LRESULT CTrackSourcesPropPage::OnItemChanged(const NMLISTVIEW* change) {
  if (change == nullptr || change->iItem < 0) return 0;
  const bool now = (change->uNewState & LVIS_SELECTED) != 0;
  if (now != ((change->uOldState & LVIS_SELECTED) != 0)) {
    if (now) m_selectedRows.Add(change->iItem);
    else m_selectedRows.Remove(change->iItem);
    UpdateControls();
  }
  return 0;
}

void CTrackSourcesPropPage::OnInputSelChange() {
  const int position = m_inputCombo.GetCurSel();
  for (int i = 0; i < m_selectedRows.GetCount(); ++i) {
    const int row = m_selectedRows.GetAt(i);
    m_inputs[static_cast<std::size_t>(row)] = position - 1;
    UpdateRowText(row);
  }
}

void CTrackSourcesPropPage::OnChannelClicked(UINT id) {
  const int k = static_cast<int>(id) - kFirstChannelId;
  if (k < 0 || k >= kChannelCount) return;
  const bool wasUnchecked = CheckState(static_cast<int>(id)) == BST_UNCHECKED;
  if (wasUnchecked) SetCheckState(kOmniId, BST_UNCHECKED);
  for (int i = 0; i < m_selectedRows.GetCount(); ++i) {
    const int row = m_selectedRows.GetAt(i);
    std::uint32_t& flags = m_flags[static_cast<std::size_t>(row)];
    flags = wasUnchecked ? ((flags & ~kOmni) | (1u << k)) : (flags & ~(1u << k));
    UpdateRowText(row);
  }
  SetCheckState(static_cast<int>(id), wasUnchecked ? BST_CHECKED : BST_UNCHECKED);
}

void CTrackSourcesPropPage::OnOmniClicked() {
  const bool wasChecked = CheckState(kOmniId) != BST_UNCHECKED;
  if (!wasChecked) {
    for (int k = 0; k < kChannelCount; ++k) SetCheckState(kFirstChannelId + k, BST_UNCHECKED);
  }
  BOOL hasAudio = FALSE, hasMidi = FALSE;
  GetSelectedKinds(&hasAudio, &hasMidi);
  EnableControls(hasAudio, hasMidi);
  for (int i = 0; i < m_selectedRows.GetCount(); ++i) {
    const int row = m_selectedRows.GetAt(i);
    std::uint32_t& flags = m_flags[static_cast<std::size_t>(row)];
    flags = wasChecked ? (flags & ~kOmni) : kOmni;
    UpdateRowText(row);
  }
  SetCheckState(kOmniId, wasChecked ? BST_UNCHECKED : BST_CHECKED);
}

LRESULT CTrackSourcesPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == static_cast<UINT_PTR>(kTrackListId) && header->code == LVN_ITEMCHANGED) {
      return OnItemChanged(reinterpret_cast<const NMLISTVIEW*>(lParam));
    }
  } else if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kInputComboId && code == CBN_SELCHANGE) {
      OnInputSelChange();
      return 0;
    }
    if (code == BN_CLICKED && id >= kFirstChannelId && id < kFirstChannelId + kChannelCount) {
      OnChannelClicked(static_cast<UINT>(id));
      return 0;
    }
    if (code == BN_CLICKED && id == kOmniId) {
      OnOmniClicked();
      return 0;
    }
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

void RunTrackInputsDialog(CKorvantaDoc* doc) {
  if (doc == nullptr) return;
  CSeq* seq = doc->GetSeq();
  CTrackSourcesPropPage dialog(doc);
  dialog.m_pSeq = seq;
  dialog.m_pDoc = doc;
  const int listed = static_cast<int>(dialog.m_inputs.size());
  for (int i = 0; i < listed && seq != nullptr; ++i) {
    if (CTrack* track = seq->GetTrack(i)) {
      dialog.m_inputs[static_cast<std::size_t>(i)] = track->GetStrip().GetInput();
      dialog.m_flags[static_cast<std::size_t>(i)] = track->GetStrip().GetInputFlags();
    }
  }
  if (dialog.DoModal() != IDOK) return;
  for (int i = 0; i < listed && seq != nullptr; ++i) {
    CTrack* track = seq->GetTrack(i);
    if (track == nullptr) continue;
    CXStrip& strip = track->GetStrip();
    const std::int32_t input = dialog.m_inputs[static_cast<std::size_t>(i)];
    const std::uint32_t flags = dialog.m_flags[static_cast<std::size_t>(i)];
    if (input != strip.GetInput() || flags != strip.GetInputFlags()) {
      ScriptEcho("(SettingsChannelTable70 %d %d %lu)", i, input, static_cast<unsigned long>(flags));
    }
    if (track->IsAudio()) strip.SetInput(input);
    else strip.ChangeInputFlags(flags, 0xFFFFFFFFu);
  }
  doc->NotifyViews(nullptr, kv::hint::kTrackChanged, LONG{-1});
}
