#include "views/trackview/trackpropsdlg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "audio/base/audchannels.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/dialogs/patchbrowser.h"
#include "edit/dialogs/trackportdlg.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/InstrMgr/ui/assigndlg.h"
#include "core/audiobus.h"
#include "midi/midiports.h"
#include "platform/com/taskmem.h"
#include "platform/ui/resource.h"
#include "views/trackview/trackview.h"

namespace {

constexpr const char* kNone = "-none-";

void RegisterPropsResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr DWORD kOwnerList = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kEditList = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    RegisterDialogTemplateOnce(
        CTrackPropsDlg::kTemplateId, "Spureigenschaften", 270, 200,
        {MakeDialogItem(CTrackPropsDlg::kTitleId, "STATIC", "", SS_LEFT, 7, 7, 200, 9),
         MakeDialogItem(0xFFFF, "STATIC", "&Eingang:", SS_LEFT, 7, 22, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kInputId, "COMBOBOX", "", kOwnerList, 80, 20, 120, 120),
         MakeDialogItem(0xFFFF, "STATIC", "&Ausgang:", SS_LEFT, 7, 38, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kOutputId, "COMBOBOX", "", kOwnerList, 80, 36, 120, 120),
         MakeDialogItem(1054, "STATIC", "&Kanal:", SS_LEFT, 7, 54, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kChannelId, "COMBOBOX", "", kList, 80, 52, 120, 120),
         MakeDialogItem(2067, "STATIC", "Bank-Aus&wahlmethode:", SS_LEFT, 7, 70, 72, 9),
         MakeDialogItem(CTrackPropsDlg::kMethodId, "COMBOBOX", "", kOwnerList, 80, 68, 120, 120),
         MakeDialogItem(2066, "STATIC", "&Bank:", SS_LEFT, 7, 86, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kBankId, "COMBOBOX", "", kEditList, 80, 84, 120, 120),
         MakeDialogItem(2068, "STATIC", "Patc&h:", SS_LEFT, 7, 102, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kPatchId, "COMBOBOX", "", kEditList, 80, 100, 104, 120),
         MakeDialogItem(CTrackPropsDlg::kBrowseId, "BUTTON", ">", kButton, 186, 100, 14, 12),
         MakeDialogItem(2069, "STATIC", "&Note+:", SS_LEFT, 7, 118, 70, 9),
         MakeDialogItem(CTrackPropsDlg::kKeyId, "EDIT", "", kEdit, 80, 116, 40, 12),
         MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 213, 7, 50, 14),
         MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 213, 24, 50, 14),
         MakeDialogItem(CTrackPropsDlg::kInstrumentsId, "BUTTON", "&Instrumente...", kButton, 213, 41, 50, 14),
         MakeDialogItem(57670, "BUTTON", "Hilfe", kButton, 213, 58, 50, 14),
         MakeDialogItem(0xFFFF, "BUTTON", "Beschreibung", BS_GROUPBOX, 7, 134, 193, 44),
         MakeDialogItem(CTrackPropsDlg::kNameId, "EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP,
                        13, 145, 181, 28),
         MakeDialogItem(2070, "STATIC", "Zeit+:", SS_LEFT, 127, 118, 30, 9),
         MakeDialogItem(CTrackPropsDlg::kTimeId, "EDIT", "", kEdit, 160, 116, 40, 12),
         MakeDialogItem(0xFFFF, "STATIC", "Events:", SS_LEFT, 7, 184, 40, 9),
         MakeDialogItem(CTrackPropsDlg::kEventsId, "STATIC", "", SS_LEFT, 50, 184, 60, 9)});
    static const StringTableEntry kStrings[] = {{16683, "Spur %d - "},   {16571, "Normal"},
                                                {16573, "Controller 0"}, {16572, "Controller 32"},
                                                {16574, "Patch 100.."},  {18064, "Klänge suchen"}};
    kv::RegisterStringTable(nullptr, kStrings);
    RegisterBrowseBitmap();
  });
}

CString Text(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

// The leading number of a text, -1 when it does not begin with a digit, at most `limit`.
int LeadingNumber(const CString& text, int limit) {
  if (text.IsEmpty() || !std::isdigit(static_cast<unsigned char>(text.GetString()[0]))) return -1;
  const long value = std::strtol(text.GetString(), nullptr, 10);
  return static_cast<int>(std::min<long>(value, limit));
}

int AddItem(CComboBox& box, const char* text, DWORD_PTR data) {
  const int at = box.AddString(text);
  if (at >= 0) box.SetItemData(at, data);
  return at;
}

}  // namespace

CTrackPropsDlg::CTrackPropsDlg(CKorvantaDoc* document, CTrack* track, CTrackView* pane, CWnd* parent)
    : CGenDialog((RegisterPropsResources(), kTemplateId), parent), m_pDoc(document), m_pTrack(track), m_pPane(pane) {
  RegisterTrackPortBitmaps();
  AddProperty(kTimeId, &m_timeOffset);
  AddProperty(kKeyId, &m_keyOffset);
  AddProperty(kNameId, &m_name);
}

CTrackPropsDlg::~CTrackPropsDlg() {
  delete m_pToolTip;
  if (m_hBrowseBitmap != nullptr) ::DeleteObject(m_hBrowseBitmap);
}

void CTrackPropsDlg::Echo() {
  if (m_pDoc != nullptr && m_pTrack != nullptr) m_pDoc->UpdateMidiEchoTrack(m_pTrack->GetId());
}

BOOL CTrackPropsDlg::OnInitDialog() {
  m_bFilling = true;
  CGenDialog::OnInitDialog();
  m_bFilling = false;
  CString count;
  count.Format("%d", m_pTrack->GetEventCount());
  SetDlgItemText(kEventsId, count);
  m_output.Attach(GetDlgItem(kOutputId)->GetSafeHwnd());
  m_channel.Attach(GetDlgItem(kChannelId)->GetSafeHwnd());
  m_method.Attach(GetDlgItem(kMethodId)->GetSafeHwnd());
  m_bank.Attach(GetDlgItem(kBankId)->GetSafeHwnd());
  m_patch.Attach(GetDlgItem(kPatchId)->GetSafeHwnd());
  m_input.Attach(GetDlgItem(kInputId)->GetSafeHwnd());
  m_browse.Attach(GetDlgItem(kBrowseId)->GetSafeHwnd());
  CString title;
  title.Format(Text(16683, "Spur %d - ").GetString(), (m_pDoc != nullptr ? m_pDoc->GetCurrentTrack() : 0) + 1);
  title += m_pTrack->GetName();
  SetDlgItemText(kTitleId, title);
  FillPatchList(m_nPort, m_nChannel, m_nBank, m_nPatch + 1);

  CSeq* seq = m_pTrack->GetSeq();
  const bool audio = m_pTrack->IsAudio() != 0;
  if (audio) {
    const int outputs = GetAudioBusPortSetting();
    for (int i = 0; i < outputs; ++i) AddItem(m_output, GetPortName(-1 - i, seq), static_cast<DWORD_PTR>(-1 - i));
  } else {
    CSeqPorts ports(seq);
    for (int p = 0; p < ports.GetCount(); ++p) AddItem(m_output, ports.GetPortName(p), static_cast<DWORD_PTR>(p));
  }
  int selected = -1;
  if (m_nPort < 0) {
    selected = -1 - m_nPort;
  } else if (m_nPort < m_output.GetCount()) {
    selected = m_nPort;
  } else {
    selected = AddItem(m_output, "", static_cast<DWORD_PTR>(m_nPort));
  }
  m_output.SetCurSel(selected);
  m_nPrevOutput = selected;

  if (m_nPort >= 0) {
    m_method.EnableWindow(TRUE);
    AddItem(m_method, Text(16571, "Normal"), 0);
    AddItem(m_method, Text(16573, "Controller 0"), 1);
    AddItem(m_method, Text(16572, "Controller 32"), 2);
    AddItem(m_method, Text(16574, "Patch 100.."), 3);
    if (m_nBankSelMethod != -1) m_method.SetCurSel(m_nBankSelMethod);
  } else {
    for (int id : {static_cast<int>(kMethodId), static_cast<int>(kBrowseId), static_cast<int>(kKeyId),
                   static_cast<int>(kTimeId), 2066, 2067, 2068, 1054, 2070, 2069})
      if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  }
  FillBankList(m_nPort, m_nChannel, m_nBank);
  if (m_nPort >= 0) {
    m_channel.AddString(kNone);
    for (int c = 1; c <= 16; ++c) {
      CString n;
      n.Format("%d", c);
      m_channel.AddString(n);
    }
    m_channel.SetCurSel(m_nChannel + 1);
  } else {
    m_channel.EnableWindow(FALSE);
  }
  AddItem(m_input, kNone, 3);
  if (audio) {
    for (int i = 0; i < CAudChannels::GetInputCount(); ++i) AddItem(m_input, CAudChannels::GetInputDescription(i), 0);
    m_input.SetCurSel(m_nInput == -1 ? 0 : m_nInput + 1);
  } else {
    AddItem(m_input, "MIDI Omni", 2);
    for (int c = 1; c <= 16; ++c) {
      CString n;
      n.Format("MIDI Channel %d", c);
      AddItem(m_input, n, 1);
    }
    int pick = 0;
    const auto flags = static_cast<std::uint32_t>(m_nInputFlags);
    if (flags == 0x80000000u) {
      pick = 1;
    } else if (flags != 0 && (flags & 0xFFFF0000u) == 0 && (flags & (flags - 1)) == 0) {
      int bit = 0;
      while ((flags >> bit) != 1u) ++bit;
      pick = bit + 2;
    }
    m_input.SetCurSel(pick);
  }
  if (g_bPlaying) {
    m_input.EnableWindow(FALSE);
    if (audio) m_output.EnableWindow(FALSE);
  }
  m_hBrowseBitmap = static_cast<HBITMAP>(
      ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kBrowseBitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  if (m_hBrowseBitmap != nullptr) m_browse.SetBitmap(m_hBrowseBitmap);
  m_pToolTip = new CToolTipCtrl();
  if (m_pToolTip->Create(this)) {
    m_pToolTip->AddTool(&m_browse, Text(18064, "Klänge suchen").GetString());
    m_pToolTip->Activate(TRUE);
  }
  if (CWnd* focus = GetDlgItem(m_nFocusControl)) focus->SetFocus();
  return FALSE;
}

BOOL CTrackPropsDlg::PreTranslateMessage(MSG* msg) {
  if (m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->RelayEvent(msg);
  return CGenDialog::PreTranslateMessage(msg);
}

// ---- the lists -----------------------------------------------------------------------------------

void CTrackPropsDlg::FillPatchList(int port, int channel, int bank, int selection) {
  if (m_patch.GetSafeHwnd() == nullptr) return;
  if (m_nPort < 0) {
    m_patch.EnableWindow(FALSE);
    return;
  }
  m_patch.EnableWindow(TRUE);
  if (selection == -1) selection = m_patch.GetCurSel();
  m_patch.SetRedraw(FALSE);
  m_patch.ResetContent();
  m_patch.AddString(kNone);
  CSeq* seq = m_pTrack->GetSeq();
  IInstrument* instrument = seq != nullptr ? seq->GetInstrument(port, channel) : nullptr;
  KVComPtr<CNameList> names;
  if (instrument != nullptr) instrument->GetPatchNames(names, static_cast<WORD>(bank < 0 ? IInstrument::kAny : bank));
  for (int p = 0; p < 128; ++p) {
    CString name;
    if (names.Get() != nullptr) names->GetName(name, p);
    if (name.IsEmpty()) name.Format("%d", p);
    m_patch.AddString(name);
  }
  m_patch.SetRedraw(TRUE);
  m_patch.Invalidate();
  m_patch.SetCurSel(std::clamp(selection, 0, m_patch.GetCount() - 1));
}

void CTrackPropsDlg::FillBankList(int, int, int bank) {
  if (m_bank.GetSafeHwnd() == nullptr) return;
  if (m_nPort < 0) {
    m_bank.EnableWindow(FALSE);
    return;
  }
  m_bank.ResetContent();
  int selected = -1;
  if (AddItem(m_bank, kNone, static_cast<DWORD_PTR>(-1)) >= 0 && bank == -1) selected = 0;
  IInstrument* instrument = m_pTrack->GetStrip().GetInstrument();
  int* banks = nullptr;
  int count = 0;
  if (instrument != nullptr && instrument->GetBanks(&banks, &count)) {
    KVComPtr<CNameList> names;
    for (int i = 0; i < count; ++i) {
      if (banks[i] < 0) continue;
      instrument->GetPatchNames(names, static_cast<WORD>(banks[i]));
      CString item;
      item.Format("%u-%s", static_cast<unsigned>(banks[i]),
                  names.Get() != nullptr ? names->GetTitle().GetString() : "");
      const int at = AddItem(m_bank, item, static_cast<DWORD_PTR>(banks[i]));
      if (banks[i] == bank) selected = at;
    }
  }
  if (banks != nullptr) ::CoTaskMemFree(banks);
  m_bank.SetCurSel(selected);
  CString text;
  if (selected >= 0) {
    m_bank.GetLBText(selected, text);
  } else if (bank == -1) {
    text = kNone;
  } else {
    text.Format("%u", static_cast<unsigned>(bank));
  }
  m_bank.SetWindowText(text);
}

int CTrackPropsDlg::ReadBank() {
  CString text;
  m_bank.GetWindowText(text);
  return LeadingNumber(text, 16383);
}

int CTrackPropsDlg::ReadPatch() {
  CString text;
  m_patch.GetWindowText(text);
  return LeadingNumber(text, 127);
}

// ---- live changes --------------------------------------------------------------------------------

void CTrackPropsDlg::OnOutputChanged() {
  const int index = m_output.GetCurSel();
  if (index < 0) return;
  const int port = static_cast<int>(m_output.GetItemData(index));
  if (g_bPlaying && port < 0) {
    ::MessageBeep(static_cast<UINT>(-1));
    m_output.SetCurSel(m_nPrevOutput);
    return;
  }
  m_nPrevOutput = index;
  m_pTrack->SetPort(port);
  m_method.Invalidate();
  const int bank = ReadBank();
  m_pTrack->GetStrip().SetBank(bank);
  Echo();
  FillPatchList(port, m_channel.GetCurSel() - 1, bank, -1);
  FillBankList(port, m_channel.GetCurSel() - 1, bank);
  m_method.SetCurSel(m_pTrack->GetStrip().GetBankSelMethod());
}

void CTrackPropsDlg::OnChannelChanged() {
  const int channel = m_channel.GetCurSel() - 1;
  m_pTrack->GetStrip().SetChannel(channel);
  m_method.Invalidate();
  const int bank = ReadBank();
  m_pTrack->GetStrip().SetBank(bank);
  Echo();
  const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
  FillPatchList(port, channel, bank, -1);
  FillBankList(port, channel, bank);
  m_output.Invalidate();
  m_method.SetCurSel(m_pTrack->GetStrip().GetBankSelMethod());
}

void CTrackPropsDlg::OnMethodChanged() {
  const int index = m_method.GetCurSel();
  if (index >= 0) m_pTrack->GetStrip().SetBankSelMethod(static_cast<int>(m_method.GetItemData(index)));
}

void CTrackPropsDlg::OnBankSelected() {
  const int index = m_bank.GetCurSel();
  if (index < 0) return;
  CString text;
  m_bank.GetLBText(index, text);
  m_bank.SetWindowText(text);
  const int bank = ReadBank();
  m_pTrack->GetStrip().SetBank(bank);
  const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
  FillPatchList(port, m_channel.GetCurSel() - 1, bank, -1);
}

void CTrackPropsDlg::OnBankEdited() {
  static bool busy = false;
  if (busy) return;
  busy = true;
  const int bank = ReadBank();
  CString text;
  m_bank.GetWindowText(text);
  if (bank == -1 && text == kNone) {
    m_bank.SetWindowText(kNone);
    m_bank.SetEditSel(0, -1);
  }
  m_pTrack->GetStrip().SetBank(bank);
  const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
  FillPatchList(port, m_channel.GetCurSel() - 1, ReadBank(), -1);
  busy = false;
}

void CTrackPropsDlg::OnPatchChanged() { m_pTrack->GetStrip().SetPatch(m_patch.GetCurSel() - 1); }

void CTrackPropsDlg::OnKeyChanged() {
  // While the fields are being filled the ones after it may still be empty: the key shown is the
  // member's, and reading every field back would refuse the empty ones.
  if (!m_bFilling) UpdateData(TRUE);
  m_pTrack->GetStrip().SetKeyOffset(m_keyOffset.m_value);
  Echo();
}

BOOL CTrackPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == CBN_SELCHANGE) {
    switch (id) {
      case kOutputId: OnOutputChanged(); return TRUE;
      case kChannelId: OnChannelChanged(); return TRUE;
      case kMethodId: OnMethodChanged(); return TRUE;
      case kBankId: OnBankSelected(); return TRUE;
      case kPatchId: OnPatchChanged(); return TRUE;
      default: break;
    }
  }
  if (code == CBN_EDITCHANGE && id == kBankId) {
    OnBankEdited();
    return TRUE;
  }
  if (code == EN_CHANGE && id == kKeyId) {
    OnKeyChanged();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kInstrumentsId) {
    const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
    const int channel = m_channel.GetCurSel() - 1;
    const int bank = channel >= 0 ? ReadBank() : -1;
    CAssignInstrumentsDlg dialog(std::max(port, 0), std::max(channel, 0), this);
    dialog.DoModal();
    m_bank.SetFocus();
    m_output.Invalidate();
    FillPatchList(port, channel, bank, -1);
    FillBankList(port, channel, bank);
    m_method.Invalidate();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kBrowseId) {
    m_patch.SetFocus();
    const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
    const int channel = m_channel.GetCurSel() - 1;
    CSeq* seq = m_pTrack->GetSeq();
    CPatchBrowserDlg browser(seq != nullptr ? seq->GetInstrument(port, channel) : nullptr, m_pTrack, this);
    if (browser.DoModal() == IDOK) {
      FillBankList(port, channel, browser.GetBank());
      FillPatchList(port, channel, browser.GetBank(), browser.GetPatch() + 1);
      m_patch.SetCurSel(browser.GetPatch() + 1);
    }
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CTrackPropsDlg::OnOK() {
  if (m_output.GetCurSel() >= 0) m_nPort = static_cast<int>(m_output.GetItemData(m_output.GetCurSel()));
  m_nChannel = m_channel.GetCurSel() - 1;
  m_nBank = ReadBank();
  m_nPatch = m_patch.GetCurSel() >= 0 ? m_patch.GetCurSel() - 1 : ReadPatch();
  const int s = m_input.GetCurSel();
  if (s == 0) {
    m_nInput = -1;
    m_nInputFlags = 0;
  } else if (s == 1) {
    m_nInput = 0;
    m_nInputFlags = static_cast<int>(0x80000000u);
  } else if (s >= 2) {
    m_nInput = s - 1;
    m_nInputFlags = 1 << (s - 2);
  }
  if (m_method.GetCurSel() >= 0) m_nBankSelMethod = static_cast<int>(m_method.GetItemData(m_method.GetCurSel()));
  CSeq* seq = m_pTrack->GetSeq();
  if (!g_bPlaying && seq != nullptr && seq->GetClock() == CSeq::kClockInternal && (m_nInput != -1 || m_nPort < 0)) {
    seq->SetClock(CSeq::kClockAudio);
    if (m_pDoc != nullptr) m_pDoc->SetModifiedFlag(TRUE);
  }
  CGenDialog::OnOK();
}

void CTrackPropsDlg::OnCancel() {
  CGenDialog::OnCancel();
  CXStrip& strip = m_pTrack->GetStrip();
  m_pTrack->SetPort(m_nPort);
  strip.SetChannel(m_nChannel);
  strip.SetBank(m_nBank);
  strip.SetPatch(m_nPatch);
  strip.SetKeyOffset(m_keyOffset.m_value);
  strip.SetBankSelMethod(m_nBankSelMethod);
  Echo();
}

// ---- owner-drawn items ---------------------------------------------------------------------------

int CTrackPropsDlg::DefaultMethod() {
  const int port = m_output.GetCurSel() >= 0 ? static_cast<int>(m_output.GetItemData(m_output.GetCurSel())) : m_nPort;
  CSeq* seq = m_pTrack->GetSeq();
  IInstrument* instrument = seq != nullptr ? seq->GetInstrument(port, m_channel.GetCurSel() - 1) : nullptr;
  return instrument != nullptr ? static_cast<int>(instrument->GetBankSelMethod()) : -1;
}

LRESULT CTrackPropsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool ours = wParam == static_cast<WPARAM>(kOutputId) || wParam == static_cast<WPARAM>(kInputId) ||
                    wParam == static_cast<WPARAM>(kMethodId);
  if (message == WM_MEASUREITEM && ours) {
    MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
  }
  if (message == WM_DRAWITEM && ours) {
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  return CGenDialog::WindowProc(message, wParam, lParam);
}

void CTrackPropsDlg::DrawItem(DRAWITEMSTRUCT* item) {
  if (item == nullptr || m_pPane == nullptr) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  const CRect r(item->rcItem);
  if (static_cast<int>(item->itemID) < 0) {
    if (!m_pTrack->IsAudio() && (item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
    return;
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  dc->FillSolidRect(&r, back);
  dc->SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  dc->SetBkColor(back);
  auto* box = dynamic_cast<CComboBox*>(item->CtlID == static_cast<UINT>(kOutputId)  ? &m_output
                                       : item->CtlID == static_cast<UINT>(kInputId) ? &m_input
                                                                                    : &m_method);
  CString text;
  box->GetLBText(static_cast<int>(item->itemID), text);
  const auto data = static_cast<int>(item->itemData);
  const char* bitmapName = nullptr;
  bool marked = false;
  if (item->CtlID == static_cast<UINT>(kInputId)) {
    bitmapName = data == 0 ? "DESTAUDIO" : (data == 3 ? nullptr : "DESTMIDI");
  } else if (item->CtlID == static_cast<UINT>(kOutputId)) {
    if (data < 0) {
      bitmapName = "DESTAUDIO";
    } else {
      bitmapName = "DESTMIDI";
      m_pPane->FormatPortName(data, m_channel.GetCurSel() - 1, text);
    }
  } else {
    marked = data == DefaultMethod();
  }
  const int left = r.left + (bitmapName != nullptr ? DrawPortBitmap(dc, bitmapName, r.left + 2, r.top + 1) : 0);
  CFont* old = dc->SelectObject(&g_fontNormal);
  dc->TextOut(left, r.top, text.GetString(), text.GetLength());
  if (marked) {
    dc->SelectObject(&g_fontBold);
    const CSize width = dc->GetTextExtent(text.GetString(), text.GetLength());
    dc->TextOut(left + width.cx, r.top, "*", 1);
  }
  if (old != nullptr) dc->SelectObject(old);
  if ((item->itemState & ODS_FOCUS) != 0) dc->DrawFocusRect(&r);
}

void CTrackPropsDlg::MeasureItem(MEASUREITEMSTRUCT* item) {
  if (item != nullptr) item->itemHeight = static_cast<UINT>(PortItemHeight(m_pPane != nullptr));
}
