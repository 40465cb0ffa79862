#include "midi/softinstrument.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

ISoftSynthMidi* MidiOf(IUnknown* synth) {
  ISoftSynthMidi* midi = nullptr;
  if (synth == nullptr || FAILED(synth->QueryInterface(IID_ISoftSynthMidi, reinterpret_cast<void**>(&midi))))
    return nullptr;
  return midi;
}

}  // namespace

// ---- instrument ------------------------------------------------------------------------------------

CSoftInstrument::CSoftInstrument(const char* name, IUnknown* synth) : m_name(name != nullptr ? name : ""), m_synth(synth) {
  if (m_synth != nullptr) m_synth->AddRef();
}

CSoftInstrument::~CSoftInstrument() {
  if (m_synth != nullptr) m_synth->Release();
}

void CSoftInstrument::Destroy(IInstrument* instrument) { delete static_cast<CSoftInstrument*>(instrument); }

BOOL CSoftInstrument::GetBanks(int** banks, int* count) {
  if (banks != nullptr) *banks = nullptr;
  if (count != nullptr) *count = 0;
  ISoftSynthMidi* midi = MidiOf(m_synth);
  if (midi == nullptr) return FALSE;
  static_assert(sizeof(LONG) == sizeof(int));
  const HRESULT hr = midi->GetBanks(reinterpret_cast<LONG**>(banks), reinterpret_cast<LONG*>(count));
  midi->Release();
  return hr == S_OK ? TRUE : FALSE;
}

int CSoftInstrument::IsDrum(WORD bank, WORD patch) {
  ISoftSynthMidi* midi = MidiOf(m_synth);
  if (midi == nullptr) return FALSE;
  const HRESULT hr = midi->IsDrumPatch(static_cast<SHORT>(bank), patch);
  midi->Release();
  return hr == S_OK ? TRUE : FALSE;
}

KVComPtr<CNameList>& CSoftInstrument::List(KVComPtr<CNameList>& out, int kind, int bank, int patch) {
  out = nullptr;
  if (CSoftNameList* list = CSoftNameList::Create(m_synth, kind, bank, patch)) {
    out = list;
    list->Release();
  }
  return out;
}

KVComPtr<CNameList>& CSoftInstrument::GetPatchNames(KVComPtr<CNameList>& out, WORD bank) {
  return List(out, CSoftNameList::kPatch, static_cast<SHORT>(bank), -1);
}

KVComPtr<CNameList>& CSoftInstrument::GetNoteNames(KVComPtr<CNameList>& out, WORD bank, WORD patch) {
  return List(out, CSoftNameList::kNote, static_cast<SHORT>(bank), patch);
}

KVComPtr<CNameList>& CSoftInstrument::GetControllerNames(KVComPtr<CNameList>& out) {
  return List(out, CSoftNameList::kController, -1, -1);
}

KVComPtr<CNameList>& CSoftInstrument::GetRpnNames(KVComPtr<CNameList>& out) {
  return List(out, CSoftNameList::kRpn, -1, -1);
}

KVComPtr<CNameList>& CSoftInstrument::GetNrpnNames(KVComPtr<CNameList>& out) {
  return List(out, CSoftNameList::kNrpn, -1, -1);
}

// ---- name list -------------------------------------------------------------------------------------

CSoftNameList* CSoftNameList::Create(IUnknown* synth, int kind, int bank, int patch) {
  auto* list = new (std::nothrow) CSoftNameList(synth, kind, bank, patch);
  if (list != nullptr) list->AddRef();
  return list;
}

CSoftNameList::CSoftNameList(IUnknown* synth, int kind, int bank, int patch)
    : CNameList("", nullptr),
      m_kind(kind),
      m_bank(kind == kPatch || kind == kNote ? bank : -1),
      m_patch(kind == kNote ? patch : -1) {
  m_synth = MidiOf(synth);
  if (m_synth == nullptr) return;
  HRESULT hr = E_FAIL;
  switch (kind) {
    case kPatch: hr = m_synth->GetPatchNames(m_bank, &m_list); break;
    case kNote: hr = m_synth->GetNoteNames(m_bank, m_patch, &m_list); break;
    case kController: hr = m_synth->GetControllerNames(&m_list); break;
    case kRpn: hr = m_synth->GetRpnNames(&m_list); break;
    case kNrpn: hr = m_synth->GetNrpnNames(&m_list); break;
    default: break;
  }
  if (hr != S_OK) {
    if (m_list != nullptr) m_list->Release();
    m_list = nullptr;
    return;
  }
  char title[256] = {};
  if (m_list != nullptr && m_list->GetTitle(title, sizeof title) == S_OK) {
    title[sizeof title - 1] = 0;
    SetTitle(title);
  }
}

CSoftNameList::~CSoftNameList() {
  if (m_list != nullptr) m_list->Release();
  if (m_synth != nullptr) m_synth->Release();
}

bool CSoftNameList::HasName(int number, bool) const {
  return m_list != nullptr && m_list->GetName(number, nullptr, 0) == S_OK;
}

bool CSoftNameList::HasNames(bool) const {
  LONG count = 0;
  return m_list != nullptr && m_list->GetCount(&count) == S_OK && count > 0;
}

bool CSoftNameList::IsDiatonic() const {
  return m_kind == kNote && m_synth != nullptr && m_synth->IsDiatonicNoteNames(m_bank, m_patch) == S_OK;
}

int CSoftNameList::GetCount() const {
  switch (m_kind) {
    case kNote:
    case kController: return 128;
    case kPatch:
    case kRpn:
    case kNrpn: return 16383;
    default: return 0;
  }
}

LPCSTR CSoftNameList::GetRawName(int number) const {
  m_text[0] = 0;
  if (m_list != nullptr && m_list->GetName(number, m_text, sizeof m_text) != S_OK) m_text[0] = 0;
  m_text[sizeof m_text - 1] = 0;
  return m_text;
}

bool CSoftNameList::FindNumber(LPCSTR text, int& number) const {
  LONG position = -1;
  if (m_list == nullptr || text == nullptr || m_list->GetFirst(&position) != S_OK) return false;
  char name[256];
  for (;;) {
    LONG found = 0;
    name[0] = 0;
    if (m_list->GetNext(&position, &found, name, sizeof name) != S_OK) return false;
    name[sizeof name - 1] = 0;
    if (strcasecmp(name, text) == 0) {
      number = found;
      return true;
    }
  }
}

bool CSoftNameList::GetNext(int& position, int& number, CString& text) const {
  if (m_list == nullptr) return false;
  LONG at = position;
  if (at == -1 && m_list->GetFirst(&at) != S_OK) return false;
  char name[256] = {};
  LONG found = 0;
  if (m_list->GetNext(&at, &found, name, sizeof name) != S_OK) return false;
  name[sizeof name - 1] = 0;
  position = at;
  number = found;
  text = name;
  return true;
}

bool CSoftNameList::IsSameSynthList(const CNameList* other) const {
  if (other == this) return true;
  const auto* soft = dynamic_cast<const CSoftNameList*>(other);
  return soft != nullptr && m_list != nullptr && soft->m_list == m_list;
}
