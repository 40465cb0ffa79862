#include "edit/combos/controllercombos.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "app/properties/property.h"
#include "base/kvcomptr.h"
#include "base/strres.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"

namespace kv::ctrlcombo {

namespace {
constexpr UINT kKindStrings[] = {17193, 16729, 16728, 16726, 16991, 16992};
constexpr UINT kAllChannels = 18079;
constexpr UINT kChannelFormat = 17194;

CString Text(UINT id, const char* fallback) {
  auto text = kv::FindStringResource(nullptr, id);
  return CString(text ? text->c_str() : fallback);
}

// Redrawing stays off while a box is refilled, and comes back with a repaint.
class CNoRedraw {
 public:
  explicit CNoRedraw(CWnd* box) : m_pBox(box) { m_pBox->SendMessage(WM_SETREDRAW, FALSE); }
  ~CNoRedraw() {
    m_pBox->SendMessage(WM_SETREDRAW, TRUE);
    m_pBox->Invalidate();
  }
  CNoRedraw(const CNoRedraw&) = delete;
  CNoRedraw& operator=(const CNoRedraw&) = delete;

 private:
  CWnd* m_pBox;
};
}  // namespace

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{17193, "Tonstärke"}, {16729, "Wheel"},       {16728, "ChanAft"},
                                                {16726, "Control"},   {16991, "RPN"},         {16992, "NRPN"},
                                                {18079, "Alle Kanäle"}, {17194, "Kanal %d"}};
    for (const StringTableEntry& entry : kStrings) {
      // A text the program registered already stays.
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
  });
}

CNameList* NameListOf(CTrack* track, int kind) {
  if (track == nullptr) return nullptr;
  IInstrument* instrument = track->GetStrip().GetInstrument();
  if (instrument == nullptr) return nullptr;
  KVComPtr<CNameList> list;
  if (kind == kControl) instrument->GetControllerNames(list);
  else if (kind == kRpn) instrument->GetRpnNames(list);
  else if (kind == kNrpn) instrument->GetNrpnNames(list);
  return list.Detach();
}

int ParseNumber(CTrack* track, int kind, const char* text) {
  KVComPtr<CNameList> list;
  list.Attach(NameListOf(track, kind));
  if (list.Get() != nullptr) {
    int number = -1;
    if (list->FindNumber(text, number)) return number;
  }
  CSeq* seq = track != nullptr ? track->GetSeq() : nullptr;
  if (kind == kControl) {
    CPropInt value(0, 0, 127);
    return value.Parse(text, seq) ? value.m_value : -1;
  }
  CPropRPN value(0, 0);
  return value.Parse(text, seq) ? value.m_value : -1;
}

CString NumberText(CTrack* track, int kind, int number) {
  KVComPtr<CNameList> list;
  list.Attach(NameListOf(track, kind));
  int position = -1;
  int entry = 0;
  CString name;
  while (list.Get() != nullptr && list->GetNext(position, entry, name)) {
    if (entry == number) return name;
  }
  CString text;
  CSeq* seq = track != nullptr ? track->GetSeq() : nullptr;
  if (kind == kControl) CPropInt(number).Format(text, seq);
  else CPropRPN(number).Format(text, seq);
  return text;
}

}  // namespace kv::ctrlcombo

using namespace kv::ctrlcombo;

// ---- kinds ----------------------------------------------------------------------------------------

void CControllerTypeComboBox::FillTypes() {
  RegisterStrings();
  ResetContent();
  for (int kind = m_bWithVelocity ? kVelocity : kWheel; kind <= kNrpn; ++kind) {
    static const char* const kFallback[] = {"Tonstärke", "Wheel", "ChanAft", "Control", "RPN", "NRPN"};
    AddString(Text(kKindStrings[kind], kFallback[kind]));
  }
}

int CControllerTypeComboBox::GetSelectedType() const {
  const int index = GetCurSel();
  if (index < 0) return m_bWithVelocity ? -1 : 0;
  return m_bWithVelocity ? index : index + 1;
}

void CControllerTypeComboBox::SetSelectedType(int kind) {
  const int index = m_bWithVelocity ? kind : kind - 1;
  if (index >= 0 && index < GetCount()) SetCurSel(index);
}

LRESULT CControllerTypeComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CComboBox::WindowProc(message, wParam, lParam);
  if (message == WM_CREATE && result != -1) {
    FillTypes();
    return 0;
  }
  return result;
}

// ---- numbers --------------------------------------------------------------------------------------

CControllerComboBox::CControllerComboBox(CKorvantaDoc* document, CTrack* track) : m_pDocument(document), m_pTrack(track) {}

void CControllerComboBox::SetType(int kind, int number) {
  CNoRedraw quiet(this);
  ResetContent();
  m_nType = kind;
  if (kind < kVelocity || kind > kNrpn) return;
  if (kind < kControl) {
    EnableWindow(FALSE);
    SetWindowText("");
    return;
  }
  EnableWindow(TRUE);
  KVComPtr<CNameList> list;
  list.Attach(NameListOf(m_pTrack, kind));
  if (list.Get() == nullptr) return;
  int position = -1;
  int entry = 0;
  CString name;
  while (list->GetNext(position, entry, name)) {
    const int item = AddString(name);
    if (item >= 0) SetItemData(item, static_cast<DWORD_PTR>(entry));
    if (number < 0 ? GetCount() == 1 : entry == number) SetCurSel(item);
  }
  CString text;
  if (GetCurSel() >= 0) {
    GetLBText(GetCurSel(), text);
  } else {
    text = NumberText(m_pTrack, kind, std::max(0, number));
  }
  SetWindowText(text);
}

int CControllerComboBox::GetNumber() const {
  CString text;
  GetWindowText(text);
  return ParseNumber(m_pTrack, m_nType, text);
}

// ---- channels -------------------------------------------------------------------------------------

void CControllerChannelComboBox::Fill(BOOL enable) {
  RegisterStrings();
  CNoRedraw quiet(this);
  ResetContent();
  if (!enable) {
    EnableWindow(FALSE);
    return;
  }
  EnableWindow(TRUE);
  if (m_bWithAllChannels) AddString(Text(kAllChannels, "Alle Kanäle"));
  const CString format = Text(kChannelFormat, "Kanal %d");
  for (int channel = 1; channel <= 16; ++channel) {
    CString entry;
    entry.Format(format, channel);
    AddString(entry);
  }
  SetCurSel(0);
}

int CControllerChannelComboBox::GetSelectedChannel() const {
  const int index = GetCurSel();
  return m_bWithAllChannels ? index - 1 : index;
}
