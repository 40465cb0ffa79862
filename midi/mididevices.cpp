#include "midi/mididevices.h"

#include <cstring>

#include "midi/seqengine.h"

namespace {

std::string CapName(const char* name) {
  std::string text(name, strnlen(name, 31));
  return text;
}

}  // namespace

// ---- input devices ----------------------------------------------------------------------------------

CMidiInDev::CMidiInDev(int deviceNumber) : m_nDeviceNumber(deviceNumber) {
  if (ISeqCore* core = GetSeqCore()) {
    kv::seqcore::InputCaps caps{};
    if (core->GetInputCaps(deviceNumber, &caps)) m_name = CapName(caps.name);
  }
  if (KVList<CMidiInDev*>* list = GetMidiInDevList()) list->InsertAt(list->GetCount(), this);
}

CMidiInDev::~CMidiInDev() {
  Close();
  if (KVList<CMidiInDev*>* list = GetMidiInDevList()) list->Remove(this);
}

BOOL CMidiInDev::Open() {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return FALSE;
  if (m_handle != 0) return TRUE;
  DWORD handle = 0;
  if (core->OpenInput(&handle, static_cast<WORD>(m_nDeviceNumber)) != 0) return FALSE;
  m_handle = handle;
  Start();
  return TRUE;
}

void CMidiInDev::Close() {
  if (m_handle == 0) return;
  Stop();
  if (ISeqCore* core = GetSeqCore()) core->CloseInput(m_handle);
  m_handle = 0;
}

BOOL CMidiInDev::Start() {
  ISeqCore* core = GetSeqCore();
  return core != nullptr && core->StartInput(m_handle) == 0 ? TRUE : FALSE;
}

BOOL CMidiInDev::Stop() {
  ISeqCore* core = GetSeqCore();
  return core != nullptr && core->StopInput(m_handle) == 0 ? TRUE : FALSE;
}

// ---- hardware output devices --------------------------------------------------------------------------

CMidiOutHardware::CMidiOutHardware(int deviceNumber) {
  m_nDeviceNumber = deviceNumber;
  if (ISeqCore* core = GetSeqCore()) {
    kv::seqcore::OutputCaps caps{};
    if (core->GetOutputCaps(deviceNumber, &caps)) {
      m_bCaps = true;
      m_name = CapName(caps.name);
      m_technology = caps.technology;
      // The mapper never caches nor counts as an FM synthesizer, whatever it reports.
      const bool mapper = deviceNumber == -1;
      m_bCaching = !mapper && (caps.support & kv::seqcore::kSupportsCaching) != 0;
      m_bFm = !mapper && caps.technology == kv::seqcore::kTechFmSynth;
      m_nFmVoices = m_bFm ? caps.voices + caps.notes : 0;
    }
  }
  if (KVList<CMidiOutDev*>* list = GetMidiOutDevList()) list->InsertAt(list->GetCount(), this);
}

CMidiOutHardware::~CMidiOutHardware() {
  Close();
  if (KVList<CMidiOutDev*>* list = GetMidiOutDevList()) list->Remove(this);
}

BOOL CMidiOutHardware::Open() {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr) return FALSE;
  if (m_handle != 0) return TRUE;
  DWORD handle = 0;
  if (core->OpenOutput(&handle, static_cast<WORD>(m_nDeviceNumber)) != 0) return FALSE;
  m_handle = handle;
  return TRUE;
}

void CMidiOutHardware::Close() {
  if (m_handle == 0) return;
  if (ISeqCore* core = GetSeqCore()) core->CloseOutput(m_handle);
  m_handle = 0;
}

BOOL CMidiOutHardware::SendShort(DWORD message) {
  ISeqCore* core = GetSeqCore();
  return core != nullptr && core->SendShort(m_handle, message) == 0 ? TRUE : FALSE;
}

BOOL CMidiOutHardware::SendLong(const BYTE* bytes, DWORD length) {
  ISeqCore* core = GetSeqCore();
  return core != nullptr ? core->SendLong(m_handle, bytes, length) : FALSE;
}

BOOL CMidiOutHardware::Reset() {
  ISeqCore* core = GetSeqCore();
  return core != nullptr && core->ResetOutput(m_handle) == 0 ? TRUE : FALSE;
}

namespace {

// Best fit: the words the core handed back must match the request, bit 9 aside.
BOOL CachePatchTable(DWORD handle, UINT bank, WORD* table, UINT flags) {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || table == nullptr) return FALSE;
  if (flags != CMidiOutDev::kCacheBestFit) return core->CachePatches(handle, bank, table, flags) == 0 ? TRUE : FALSE;
  WORD requested[128];
  std::memcpy(requested, table, sizeof requested);
  core->CachePatches(handle, bank, table, flags);
  for (int i = 0; i < 128; ++i) {
    if ((table[i] & ~WORD{0x200}) != (requested[i] & ~WORD{0x200})) return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL CMidiOutHardware::CachePatches(UINT bank, WORD* patches, UINT flags) {
  return CachePatchTable(m_handle, bank, patches, flags);
}

BOOL CMidiOutHardware::CacheDrumPatches(UINT patch, WORD* keys, UINT flags) {
  ISeqCore* core = GetSeqCore();
  if (core == nullptr || keys == nullptr) return FALSE;
  return core->CacheDrumPatches(m_handle, patch, keys, flags) == 0 ? TRUE : FALSE;
}

void CMidiOutHardware::NotifyMute(WORD trackId, BYTE muted, BYTE notMuted) {
  if (ISeqCore* core = GetSeqCore()) core->NotifyMute(trackId, muted, notMuted);
}
void CMidiOutHardware::NotifyKeyOffsetNow(WORD trackId, BYTE value) {
  if (ISeqCore* core = GetSeqCore()) core->NotifyKeyOffsetNow(trackId, value);
}
void CMidiOutHardware::NotifyKeyOffset(WORD trackId, BYTE value) {
  if (ISeqCore* core = GetSeqCore()) core->NotifyKeyOffset(trackId, value);
}
void CMidiOutHardware::NotifyVelocityOffsetNow(WORD trackId, BYTE value) {
  if (ISeqCore* core = GetSeqCore()) core->NotifyVelocityOffsetNow(trackId, value);
}
void CMidiOutHardware::NotifyVelocityOffset(WORD trackId, BYTE value) {
  if (ISeqCore* core = GetSeqCore()) core->NotifyVelocityOffset(trackId, value);
}
