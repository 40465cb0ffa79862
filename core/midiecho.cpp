#include "core/midiecho.h"

#include <atomic>
#include <new>
#include <string>

#include "automation/guids.h"
#include "core/seq.h"
#include "core/echo_services.h"
#include "base/kvcomptr.h"
#include "core/connection_services.h"
#include "core/seqhost.h"
#include "core/trackparamconnection.h"
#include "platform/com/olestr.h"
#include "platform/mfc/file.h"

namespace {

constexpr int kNoLocalOnPort = -1;
constexpr int kLoadOk = 21;
constexpr int kLoadShortRead = 4;
constexpr int kLoadNoConnection = 0;

// Process-wide: the output port that receives Local Control On, read once by the first echo.
std::atomic<int> g_localOnPort{kNoLocalOnPort};
std::atomic<bool> g_localOnPortRead{false};

int DeviceIdOf(int port) {
  kv::midi::IEchoMidiServices& midi = kv::midi::EchoMidiServices();
  int id = 0;
  if (!midi.GetMidiOutDeviceId(port, &id)) return 0;
  return id;
}

// Takes the connection out of its group, when it has one.
void UnadviseFromGroup(CMidiInConnection* connection) {
  IParamConnection* param = AsParamConnection(connection);
  IParamConnectionGroup* group = nullptr;
  if (param->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->Unadvise(param);
    group->Release();
  }
}

}  // namespace

// ---- CMidiEcho --------------------------------------------------------------------------------

CMidiEcho::CMidiEcho() : CQVSPersistObject(MakePersistId(kClassId, 0)) {
  if (!g_localOnPortRead.exchange(true)) {
    g_localOnPort = kv::midi::EchoMidiServices().GetSeqOptionInt("LocalOnPort", g_localOnPort.load());
  }
}

void CMidiEcho::SetPort(int port, int apply) {
  m_nPort = port;
  if (apply != 0) Apply();
}

void CMidiEcho::SetChannel(int channel, int apply) {
  m_nChannel = channel;
  if (apply != 0) Apply();
}

void CMidiEcho::SetMode(int mode, int apply) {
  m_nMode = mode;
  if (apply != 0) Apply();
}

void CMidiEcho::SetKeyOffset(int offset, int apply) {
  m_nKeyOffset = offset;
  if (apply != 0) Apply();
}

void CMidiEcho::SetVelocityOffset(int offset, int apply) {
  m_nVelocityOffset = offset;
  if (apply != 0) Apply();
}

void CMidiEcho::SetChannelMask(DWORD mask, int apply) {
  m_nChannelMask = static_cast<std::int32_t>(mask);
  if (apply != 0) Apply();
}

void CMidiEcho::SetLocalOnPort(int port, int apply) {
  g_localOnPort = port;
  if (apply != 0) Apply();
  kv::midi::EchoMidiServices().SetSeqOptionInt("LocalOnPort", port);
}

int CMidiEcho::GetLocalOnPort() { return g_localOnPort.load(); }

void CMidiEcho::ResetLocalOnPort() {
  g_localOnPort = kNoLocalOnPort;
  g_localOnPortRead = false;
}

void CMidiEcho::Apply() {
  kv::midi::IEchoMidiServices& midi = kv::midi::EchoMidiServices();
  const int echoId = m_nPort >= 0 && m_nPort < midi.GetMidiOutDeviceCount() ? DeviceIdOf(m_nPort) : 0;
  const int localOn = g_localOnPort.load();
  const int localOnId = localOn != kNoLocalOnPort ? DeviceIdOf(localOn) : 0;
  midi.SetMidiEcho(m_nMode, echoId, m_nChannel, m_nKeyOffset, m_nVelocityOffset, localOnId,
                   static_cast<DWORD>(m_nChannelMask));
}

HRESULT CMidiEcho::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  std::int32_t* fields[] = {&m_nMode, &m_nPort, &m_nChannel, &m_nKeyOffset, &m_nVelocityOffset, &m_nChannelMask};
  for (std::int32_t* field : fields) {
    const HRESULT hr = archive->Transfer(4, field);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- CRemoteControlMgr ------------------------------------------------------------------------

CRemoteControlMgr::~CRemoteControlMgr() {
  const int n = m_connections.GetCount();
  for (int i = 0; i < n; ++i) {
    CMidiInConnection* connection = m_connections.GetItem(i);
    if (connection == nullptr) continue;
    UnadviseFromGroup(connection);
    AsParamConnection(connection)->Release();
  }
  m_connections.RemoveAll();
}

HRESULT CRemoteControlMgr::Add(CMidiInConnection* connection) {
  if (connection == nullptr) return E_POINTER;
  if (!m_connections.InsertAt(-1, connection)) return E_OUTOFMEMORY;
  AsParamConnection(connection)->AddRef();
  return S_OK;
}

HRESULT CRemoteControlMgr::GetAt(int index, CMidiInConnection** out) const {
  if (out == nullptr) return E_POINTER;
  *out = index >= 0 && index < m_connections.GetCount() ? m_connections.GetItem(index) : nullptr;
  return *out != nullptr ? S_OK : E_FAIL;
}

HRESULT CRemoteControlMgr::RemoveAt(int index) {
  CMidiInConnection* connection = nullptr;
  if (GetAt(index, &connection) != S_OK) return E_FAIL;
  if (!m_connections.RemoveAt(index)) return E_FAIL;
  UnadviseFromGroup(connection);
  AsParamConnection(connection)->Release();
  return S_OK;
}

HRESULT CRemoteControlMgr::Remove(CMidiInConnection* connection) {
  if (connection == nullptr || m_connections.GetCount() == 0) return E_FAIL;
  int index = -1;
  if (!m_connections.Find(connection, index) || index < 0) return E_FAIL;
  return RemoveAt(index);
}

HRESULT CRemoteControlMgr::Save(CFile* file, void* context, int* status) {
  const std::uint32_t count = static_cast<std::uint32_t>(m_connections.GetCount());
  kv::midi::IMidiConnectionFactory* midi = kv::midi::MidiConnectionFactory();
  if (count > 0 && midi == nullptr) return E_FAIL;
  file->Write(&count, sizeof count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (CMidiInConnection* connection = m_connections.GetItem(static_cast<int>(i))) {
      const HRESULT hr = midi->SaveInConnection(connection, file, context, status);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

void CRemoteControlMgr::Load(CFile* file, CSeq* seq, int* status, void* /*context*/) {
  std::uint32_t count = 0;
  if (file->Read(&count, sizeof count) != sizeof count) {
    *status = kLoadShortRead;
    return;
  }
  CMidiAutomationHost* host = seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
  KVComPtr<IAutomationDoc> document = host != nullptr ? host->GetAutomationDocument() : nullptr;
  CMidiInConnectionMgr* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr;
  // Each record is read from the file as it comes, so a damaged count ends at the first record
  // that cannot be read rather than by allocating up front.
  for (std::uint32_t i = 0; i < count; ++i) {
    CMidiInConnection* connection = nullptr;
    if (FAILED(kv::midi::CreateInConnection(&connection, document.Get(), dispatcher, 0)) || connection == nullptr) {
      *status = kLoadNoConnection;
      return;
    }
    // The factory that made it is installed.
    kv::midi::IMidiConnectionFactory* midi = kv::midi::MidiConnectionFactory();
    const HRESULT hr = midi->LoadInConnection(connection, file, seq, status);
    if (FAILED(hr) || *status != kLoadOk) {
      // A record that could not be read is not kept half-made.
      AsParamConnection(connection)->Release();
      if (*status == kLoadOk) *status = kLoadShortRead;
      return;
    }
    Add(connection);
    midi->PutToWork(connection);
    AsParamConnection(connection)->Release();
  }
}

// ---- track parameter connections --------------------------------------------------------------

HRESULT CTrackParamConnection::Create(CTrackParamConnection** out, IAutomationDoc* document, CTrack* owner) {
  if (out == nullptr || document == nullptr) return E_POINTER;
  *out = nullptr;
  CTrackParamConnection* connection = nullptr;
  const HRESULT hr = CreateInstance(&connection, document, nullptr, true);
  if (FAILED(hr)) return hr;
  connection->SetOwner(owner);
  *out = connection;
  return hr;
}

HRESULT CreateTrackParamConnection(const char* name, double neutral, int containerNumber, const GUID* parameterType,
                                   const char* parameterName, ULONG parameterNumber, IAutomationDoc* document,
                                   CTrackParamConnection** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  CTrackParamConnection* connection = nullptr;
  HRESULT hr = CTrackParamConnection::Create(&connection, document, nullptr);
  if (FAILED(hr)) return hr;

  std::u16string wideName = kv::Utf8ToUtf16(name != nullptr ? name : "");
  hr = connection->SetName(wideName.data());
  if (SUCCEEDED(hr)) hr = connection->SetNeutralValue(neutral);
  if (SUCCEEDED(hr)) hr = connection->Lock(1);
  if (SUCCEEDED(hr)) {
    hr = DescribeConnection(connection, {CONNTYPE_CONTROL, CONTAINER_TRACK, containerNumber, GUID_NULL, CATEGORY_MIXER,
                                         GUID_NULL, parameterType != nullptr ? *parameterType : GUID_NULL,
                                         parameterNumber, parameterName});
  }
  connection->Lock(0);
  if (FAILED(hr)) {
    connection->Release();
    return hr;
  }
  *out = connection;
  return S_OK;
}
