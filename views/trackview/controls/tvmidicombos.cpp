#include "views/trackview/controls/tvmidicombos.h"

#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/crunchstring.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/dialogs/patchbrowser.h"
#include "midi/InstrMgr/instrument.h"
#include "platform/com/taskmem.h"
#include "platform/ui/menu.h"
#include "app/framework/appregkey.h"
#include "views/trackview/controls/tvsettingundo.h"

namespace {

constexpr UINT kIdsChannelLabel = 16692;
constexpr UINT kIdsBankLabel = 16693;
constexpr UINT kIdsPatchLabel = 16694;
constexpr UINT kIdsChannelHint = 17385;
constexpr UINT kIdsBankHint = 17386;
constexpr UINT kIdsPatchHint = 17309;
constexpr UINT kIdsNoChannel = 17388;
constexpr UINT kIdsNoPatch = 17315;
constexpr UINT kIdsNoBank = 17314;
constexpr int kHintChannel = 7;
constexpr int kHintBank = 8;
constexpr int kHintPatch = 9;
constexpr int kMaxBank = 16383;

kv::trackview::PatchBrowser g_browser = nullptr;

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

CTrack* TrackAt(CKorvantaDoc* document, int index) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetTrack(index) : nullptr;
}

std::string Name(CTVControl* control) {
  CString label;
  control->GetLabel(label);
  return std::string(label.GetString());
}

// The name list of a bank of the instrument (a new reference), or null.
KVComPtr<CNameList> PatchList(IInstrument* instrument, int bank) {
  KVComPtr<CNameList> list;
  if (instrument != nullptr) instrument->GetPatchNames(list, static_cast<WORD>(bank));
  return list;
}

CString PatchName(CTrack* track, int patch) {
  KVComPtr<CNameList> list = PatchList(track->GetStrip().GetInstrument(), track->GetStrip().GetBank());
  CString name;
  if (list) return list->GetName(name, patch);
  name.Format("%d", patch);
  return name;
}

BOOL DefaultBrowser(IInstrument* instrument, CTrack* track, CWnd* parent, int* bank, int* patch) {
  CPatchBrowserDlg browser(instrument, track, parent);
  if (browser.DoModal() != IDOK) return FALSE;
  *bank = browser.GetBank();
  *patch = browser.GetPatch();
  return TRUE;
}

// ---- the stored settings, as the undo steps run them ----

template <void (CXStrip::*Set)(int)>
BOOL Store(CKorvantaDoc* document, int index, int value) {
  CTrack* track = TrackAt(document, index);
  if (track == nullptr) return FALSE;
  (track->GetStrip().*Set)(value);
  document->UpdateMidiEchoTrack(index);
  return TRUE;
}

const TrackSetting<int> kChannel{[](CTrack* t) { return t->GetStrip().GetChannel(); }, &Store<&CXStrip::SetChannel>,
                                 kHintChannel};
const TrackSetting<int> kBank{[](CTrack* t) { return t->GetStrip().GetBank(); }, &Store<&CXStrip::SetBank>, kHintBank};
const TrackSetting<int> kPatch{[](CTrack* t) { return t->GetStrip().GetPatch(); }, &Store<&CXStrip::SetPatch>,
                               kHintPatch};

}  // namespace

namespace kv::trackview {
void InstallPatchBrowser(PatchBrowser browser) { g_browser = browser; }

BOOL MultiColumnMenus() {
  CAppRegKey key("", FALSE);
  return !key.IsOpen() || key.GetDword("MultiCol Menus", 1) != 0 ? TRUE : FALSE;
}
}  // namespace kv::trackview

namespace {
// The browser over the instrument of the track's port and channel; TRUE with the choice.
BOOL Browse(CTVControlSite* site, CTrack* track, int* bank, int* patch) {
  if (site == nullptr || track == nullptr) return FALSE;
  CSeq* seq = track->GetSeq();
  IInstrument* instrument =
      seq != nullptr ? seq->GetInstrument(track->GetPort(), track->GetStrip().GetChannel()) : nullptr;
  kv::trackview::PatchBrowser browser = g_browser != nullptr ? g_browser : &DefaultBrowser;
  return browser(instrument, track, site->GetStripWindow(), bank, patch);
}
}  // namespace

// ---- CTVChannelControl ----

CTVChannelControl::CTVChannelControl(CTVControlSite* site) : CTVComboControl(site) {
  m_strLabel = Res(kIdsChannelLabel);
}

void CTVChannelControl::DropDown() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  int value = track->GetStrip().GetChannel() + 1;
  if (EditNumber(&value, 0, 16)) ApplyValue(value - 1);
}

void CTVChannelControl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int channel = track != nullptr ? track->GetStrip().GetChannel() : -1;
  menu->AppendMenu(MF_STRING | (channel == -1 ? MF_CHECKED : 0u), 1, "Kein");
  for (int c = 1; c <= 16; ++c) {
    CString text;
    text.Format("Kanal: %d", c);
    menu->AppendMenu(MF_STRING | (channel + 2 == c + 1 ? MF_CHECKED : 0u), static_cast<UINT_PTR>(c + 1), text);
  }
}

void CTVChannelControl::OnMenuChoice(UINT id) {
  ApplyValue(static_cast<int>(id) - 2);
  EndTracking();
}

CString CTVChannelControl::GetValueText() {
  CTrack* track = GetTrack();
  const int channel = track != nullptr ? track->GetStrip().GetChannel() : -1;
  if (channel == -1) return Res(kIdsNoChannel);
  CString text;
  text.Format("%d", channel + 1);
  return text;
}

void CTVChannelControl::SelectNext() {
  if (CTrack* track = GetTrack()) {
    const int channel = track->GetStrip().GetChannel() + 1;
    ApplyValue(channel > 15 ? 15 : channel);
  }
}

void CTVChannelControl::SelectPrevious() {
  if (CTrack* track = GetTrack()) {
    const int channel = track->GetStrip().GetChannel() - 1;
    ApplyValue(channel < -1 ? -1 : channel);
  }
}

void CTVChannelControl::GetHintText(CString& text) { text = Res(kIdsChannelHint) + " = " + GetValueText(); }

void CTVChannelControl::ApplyValue(int channel) {
  CTrack* track = GetTrack();
  if (track == nullptr || !ChangeTrackSetting<int>(m_pSite, kChannel, channel, Name(this))) return;
  m_pSite->SetDocumentModified();
  AfterChange(kHintChannel, track->GetTrackIndex(), TRUE);
}

// ---- CTVBankControl ----

CTVBankControl::CTVBankControl(CTVControlSite* site) : CTVComboControl(site) {
  m_strLabel = Res(kIdsBankLabel);
  UpdateTexts();
}

void CTVBankControl::UpdateTexts() {
  CTrack* track = GetTrack();
  const int bank = track != nullptr ? track->GetStrip().GetBank() : -1;
  if (bank == -1) {
    m_strFull = m_strShown = Res(kIdsNoBank);
    return;
  }
  m_strFull.Format("%d", bank);
  KVComPtr<CNameList> list = PatchList(track->GetStrip().GetInstrument(), bank);
  const CString name = list ? list->GetTitle() : CString();
  if (!name.IsEmpty()) m_strFull += "-" + name;
  const int average = GetAveCharWidth();
  const int room = average > 0 ? (m_rcValue.right - m_rcValue.left) / average : 0;
  if (m_strFull.GetLength() < room) {
    m_strShown = m_strFull;
  } else {
    CCrunchString crunched(name);
    crunched.Crunch();
    m_strShown = crunched.GetCrunched();
  }
}

void CTVBankControl::DropDown() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  int value = track->GetStrip().GetBank();
  if (EditNumber(&value, -1, kMaxBank)) ApplyValue(value);
}

void CTVBankControl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int current = track != nullptr ? track->GetStrip().GetBank() : -1;
  menu->AppendMenu(MF_STRING | (current == -1 ? MF_CHECKED : 0u), 1, Res(kIdsNoBank));
  IInstrument* instrument = track != nullptr ? track->GetStrip().GetInstrument() : nullptr;
  int* banks = nullptr;
  int count = 0;
  if (instrument == nullptr || !instrument->GetBanks(&banks, &count)) return;
  for (int i = 0; i < count; ++i) {
    const int bank = banks[i];
    if (bank < 0) continue;
    KVComPtr<CNameList> list = PatchList(instrument, bank);
    CString text;
    text.Format("%u-%s", static_cast<unsigned>(bank), list ? list->GetTitle().GetString() : "");
    menu->AppendMenu(MF_STRING | (current == bank ? MF_CHECKED : 0u), static_cast<UINT_PTR>(bank + 2), text);
  }
  CoTaskMemFree(banks);
}

void CTVBankControl::OnMenuChoice(UINT id) {
  ApplyValue(static_cast<int>(id) - 2);
  EndTracking();
}

void CTVBankControl::SelectNext() {
  if (CTrack* track = GetTrack()) {
    const int bank = track->GetStrip().GetBank() + 1;
    ApplyValue(bank > kMaxBank ? kMaxBank : bank);
  }
}

void CTVBankControl::SelectPrevious() {
  if (CTrack* track = GetTrack()) {
    const int bank = track->GetStrip().GetBank() - 1;
    ApplyValue(bank < -1 ? -1 : bank);
  }
}

void CTVBankControl::GetHintText(CString& text) { text.Format(Res(kIdsBankHint), m_strFull.GetString()); }

void CTVBankControl::ApplyValue(int bank) {
  CTrack* track = GetTrack();
  if (track == nullptr || !ChangeTrackSetting<int>(m_pSite, kBank, bank, Name(this))) return;
  UpdateTexts();
  m_pSite->SetDocumentModified();
  AfterChange(kHintBank, track->GetTrackIndex(), TRUE);
}

// A patch chosen in the browser from the bank field changes the patch, without status or hint.
void CTVBankControl::OnRButtonUp(UINT flags, const POINT* point) {
  CTrack* track = GetTrack();
  int bank = -1, patch = -1;
  if (Browse(m_pSite, track, &bank, &patch) &&
      ChangeTrackSetting<int>(m_pSite, kPatch, patch, Res(kIdsPatchLabel).GetString())) {
    m_pSite->UpdateControlsFromModel();
    m_pSite->InvalidateStrip();
    m_pSite->SetDocumentModified();
  }
  CTVComboControl::OnRButtonUp(flags, point);
}

// ---- CTVPatchControl ----

CTVPatchControl::CTVPatchControl(CTVControlSite* site) : CTVComboControl(site) { m_strLabel = Res(kIdsPatchLabel); }

void CTVPatchControl::DropDown() {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  int value = track->GetStrip().GetPatch();
  if (EditNumber(&value, -1, 127)) ApplyValue(value);
}

// With multiple columns, a column holds as many entries as the screen has menu rows; "keiner" is
// not counted.
void CTVPatchControl::BuildMenu(CMenu* menu) {
  CTrack* track = GetTrack();
  const int current = track != nullptr ? track->GetStrip().GetPatch() : -1;
  menu->AppendMenu(MF_STRING | (current == -1 ? MF_CHECKED : 0u), 1, Res(kIdsNoPatch));
  if (track == nullptr) return;
  const int itemHeight = ::GetSystemMetrics(SM_CYMENU);
  const int rows = kv::trackview::MultiColumnMenus() && itemHeight > 0 ? ::GetSystemMetrics(SM_CYSCREEN) / itemHeight : 0;
  KVComPtr<CNameList> list = PatchList(track->GetStrip().GetInstrument(), track->GetStrip().GetBank());
  int counter = 0;
  for (int p = 0; p < 128; ++p) {
    UINT flags = MF_STRING | (current == p ? MF_CHECKED : 0u);
    if (rows > 0 && counter == rows) {
      flags |= MF_MENUBARBREAK;
      counter = 0;
    }
    CString name;
    if (list) {
      list->GetName(name, p);
    } else {
      name.Format("%d", p);
    }
    menu->AppendMenu(flags, static_cast<UINT_PTR>(p + 2), name);
    ++counter;
  }
}

void CTVPatchControl::OnMenuChoice(UINT id) {
  ApplyValue(static_cast<int>(id) - 2);
  EndTracking();
}

CString CTVPatchControl::GetValueText() {
  CTrack* track = GetTrack();
  const int patch = track != nullptr ? track->GetStrip().GetPatch() : -1;
  if (patch == -1) return Res(kIdsNoPatch);
  return PatchName(track, patch);
}

void CTVPatchControl::SelectNext() {
  if (CTrack* track = GetTrack()) {
    const int patch = track->GetStrip().GetPatch() + 1;
    ApplyValue(patch > 127 ? 127 : patch);
  }
}

void CTVPatchControl::SelectPrevious() {
  if (CTrack* track = GetTrack()) {
    const int patch = track->GetStrip().GetPatch() - 1;
    ApplyValue(patch < -1 ? -1 : patch);
  }
}

void CTVPatchControl::GetHintText(CString& text) { text = Res(kIdsPatchHint) + GetValueText(); }

void CTVPatchControl::ApplyValue(int patch) {
  CTrack* track = GetTrack();
  if (track == nullptr || !ChangeTrackSetting<int>(m_pSite, kPatch, patch, Name(this))) return;
  m_pSite->SetDocumentModified();
  AfterChange(kHintPatch, track->GetTrackIndex(), TRUE);
}

void CTVPatchControl::OnRButtonUp(UINT flags, const POINT* point) {
  int bank = -1, patch = -1;
  if (Browse(m_pSite, GetTrack(), &bank, &patch)) ApplyValue(patch);
  CTVComboControl::OnRButtonUp(flags, point);
}
