#include "core/seqsettings.h"

#include <cstring>
#include <new>

#include "core/striplinks.h"
#include "core/xtime.h"
#include "core/settings_services.h"
#include "core/transport_services.h"
#include "platform/mfc/cstring.h"
#include "core/model_records.h"

namespace {

bool IsActiveSeq(CSeq* seq) { return seq != nullptr && kv::midi::TransportServices().GetActiveSeq() == seq; }

}  // namespace

// ---- CSeqShuttleProps ---------------------------------------------------------------------------

CSeqShuttleProps::CSeqShuttleProps() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

void CSeqShuttleProps::SetProps(CSeqShuttleProps props) {
  m_bStopAtEnd = props.m_bStopAtEnd;
  m_bRewindOnStop = props.m_bRewindOnStop;
  m_bEndlessLoop = props.m_bEndlessLoop;
  m_llLoopStart = props.m_llLoopStart;
  m_llLoopEnd = props.m_llLoopEnd;
}

HRESULT CSeqShuttleProps::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->TransferBool(&m_bStopAtEnd))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bRewindOnStop))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bEndlessLoop))) return hr;
  if (FAILED(hr = archive->Transfer(8, &m_llLoopStart))) return hr;
  return archive->Transfer(8, &m_llLoopEnd);
}

// ---- CSeqInputProps -----------------------------------------------------------------------------

CSeqInputProps::CSeqInputProps() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

HRESULT CSeqInputProps::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->Transfer(4, &m_dwReceiveMask))) return hr;
  return archive->Transfer(4, &m_dwChannelMask);
}

// ---- CSeqOutputProps ----------------------------------------------------------------------------

CSeqOutputProps::CSeqOutputProps() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

HRESULT CSeqOutputProps::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->TransferBool(&m_bChaseBeforePlay))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bResetAfterStop))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bSongPosition))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bSyncSwitchA))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bSyncSwitchB))) return hr;

  // Older files wrote the port as a yes/no byte, so 0 and 1 must keep meaning ports 0 and 1; the
  // byte now carries the port itself, with 0xFF for none.
  BYTE syncPort = (m_nSyncPort >= 0 && m_nSyncPort < kSyncPortNoneByte) ? static_cast<BYTE>(m_nSyncPort)
                                                                          : kSyncPortNoneByte;
  if (FAILED(hr = archive->Transfer(1, &syncPort))) return hr;
  if (!archive->IsStoring()) m_nSyncPort = syncPort == kSyncPortNoneByte ? -1 : syncPort;

  if (FAILED(hr = archive->TransferBool(&m_bSendMmc))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_dwSyncDelay))) return hr;
  return archive->Transfer(4, &m_dwMmcDeviceId);
}

void CSeqOutputProps::Apply(CSeqOutputProps* props, CSeq* seq) {
  kv::midi::SettingsMidiServices().ApplyOutputProps(props, seq);
}

// ---- CSeqChan2Track -----------------------------------------------------------------------------

CSeqChan2Track::CSeqChan2Track() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

HRESULT CSeqChan2Track::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->TransferBool(&m_bEnabled))) return hr;
  return archive->Transfer(sizeof(m_abChannelTable), m_abChannelTable);
}

// ---- CSoundFontBanks ----------------------------------------------------------------------------

CSoundFontBanks::CSoundFontBanks()
    : CQVSPersistObject(MakePersistId(kClassId, 0)), m_pBanks(new (std::nothrow) CDict<int, char*>) {}

CSoundFontBanks::~CSoundFontBanks() {
  if (m_pBanks == nullptr) return;
  for (int i = 0; i < m_pBanks->GetCount(); ++i) delete[] m_pBanks->GetItem(i);
  delete m_pBanks;
}

BOOL CSoundFontBanks::GetBank(int bank, char** name) const {
  char* found = nullptr;
  if (m_pBanks == nullptr || !m_pBanks->Lookup(bank, &found)) return FALSE;
  if (name != nullptr) *name = found;
  return TRUE;
}

void CSoundFontBanks::SetBank(int bank, const char* name) {
  RemoveBank(bank);
  if (m_pBanks == nullptr || name == nullptr) return;
  const std::size_t length = std::strlen(name);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return;
  std::memcpy(copy, name, length + 1);
  if (!m_pBanks->Add(bank, copy)) delete[] copy;
}

BOOL CSoundFontBanks::RemoveBank(int bank) {
  char* old = nullptr;
  if (m_pBanks == nullptr || !m_pBanks->Lookup(bank, &old)) return FALSE;
  m_pBanks->RemoveKey(bank);
  delete[] old;
  return TRUE;
}

HRESULT CSoundFontBanks::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (m_pBanks == nullptr) return E_FAIL;
  HRESULT hr;
  if (archive->IsStoring()) {
    DWORD count = static_cast<DWORD>(m_pBanks->GetCount());
    if (FAILED(hr = archive->Transfer(4, &count))) return hr;
    for (int i = 0; i < m_pBanks->GetCount(); ++i) {
      std::int32_t bank = 0;
      char* name = nullptr;
      m_pBanks->GetEntryAt(i, &bank, &name);
      CString text(name);
      if (FAILED(hr = archive->Transfer(4, &bank))) return hr;
      if (FAILED(hr = archive->TransferString(&text))) return hr;
    }
    return S_OK;
  }

  DWORD count = 0;
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  // Each entry takes at least its bank number and a string length.
  if (FAILED(hr = archive->CheckCount(count, 8))) return hr;
  for (DWORD i = 0; i < count; ++i) {
    std::int32_t bank = 0;
    CString name;
    if (FAILED(hr = archive->Transfer(4, &bank))) return hr;
    if (FAILED(hr = archive->TransferString(&name))) return hr;
    SetBank(bank, name);
  }
  return S_OK;
}

// ---- bus configurations -------------------------------------------------------------------------

CMainBusConfig::CMainBusConfig(int count, CSeq* seq)
    : CQVSPersistObject(MakePersistId(kClassId, 0)), m_nCount(count), m_pSeq(seq) {}

HRESULT CMainBusConfig::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  return kv::projfile::ModelRecordServices().PersistMainBusConfig(this, persistId, archive);
}

CAuxBusConfig::CAuxBusConfig(int count, CSeq* seq)
    : CQVSPersistObject(MakePersistId(kClassId, 0)), m_nCount(count), m_pSeq(seq) {}

HRESULT CAuxBusConfig::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  return kv::projfile::ModelRecordServices().PersistAuxBusConfig(this, persistId, archive);
}

// ---- the sequence's setters ---------------------------------------------------------------------

void SetSeqShuttleProps(CSeq* seq, ISeqAudBridge* bridge, CSeqShuttleProps& stored, const CSeqShuttleProps& props) {
  const BOOL loopOn = props.IsLoopOn();
  stored.SetProps(props);
  if (IsActiveSeq(seq)) {
    kv::midi::SettingsMidiServices().SetCoreLoop(loopOn, UTicksToTicks(stored.m_llLoopStart),
                                                 UTicksToTicks(stored.m_llLoopEnd));
  }
  if (bridge != nullptr) bridge->SetLoopFromShuttleProps(stored);
}

void SetSeqInputProps(CSeq* seq, CSeqInputProps& stored, const CSeqInputProps& props) {
  stored = props;
  if (IsActiveSeq(seq)) kv::midi::SettingsMidiServices().SetCoreInputMasks(stored.m_dwReceiveMask, stored.m_dwChannelMask);
}

void SetSeqOutputProps(CSeq* seq, CSeqOutputProps& stored, const CSeqOutputProps& props) {
  stored = props;
  if (!IsActiveSeq(seq)) return;
  kv::midi::SettingsMidiServices().SendMmcReset(seq);
  kv::midi::SettingsMidiServices().SendMmcSetup(seq);
  CSeqOutputProps::Apply(&stored, seq);
}
