#include "automation/connection_group.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "automation/connection_groups.h"
#include "automation/connections.h"
#include "automation/enumerator.h"
#include "automation/server.h"
#include "automation/stored_name.h"
#include "automation/stream_block.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/win/sync.h"

namespace {

constexpr LONGLONG kTimeMax = 0x7FFFFFFFFFFFFFFFll;
constexpr INT kDefaultTimeoutMs = 750;

bool SameObject(IUnknown* a, IUnknown* b) {
  kv::ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IID_IUnknown, ua.AsOut())) || FAILED(b->QueryInterface(IID_IUnknown, ub.AsOut())))
    return a == b;
  return ua.Get() == ub.Get();
}

_MP_ENVELOPE_SEGMENT JumpSegment(LONGLONG t, double v) {
  _MP_ENVELOPE_SEGMENT s{};
  s.rtStart = t;
  s.rtEnd = t;
  s.valStart = static_cast<FLOAT>(v);
  s.valEnd = static_cast<FLOAT>(v);
  s.iCurve = MP_CURVE_JUMP;
  s.flags = 0;
  return s;
}

// Makes sure a task-allocated segment buffer has room for at least one segment.
HRESULT EnsureOneSegment(ULONG* count, _MP_ENVELOPE_SEGMENT** buffer) {
  if (*buffer != nullptr && *count >= 1) return S_OK;
  void* p = CoTaskMemRealloc(*buffer, sizeof(_MP_ENVELOPE_SEGMENT));
  if (p == nullptr) return E_OUTOFMEMORY;
  *buffer = static_cast<_MP_ENVELOPE_SEGMENT*>(p);
  *count = 1;
  return S_OK;
}

// Pops the entry a guarded call pushed, on every way out.
class GuardEntry {
 public:
  GuardEntry(std::vector<GUID>& list) : list_(list) {}
  ~GuardEntry() {
    if (pushed_) list_.pop_back();
  }
  GuardEntry(const GuardEntry&) = delete;
  GuardEntry& operator=(const GuardEntry&) = delete;
  // E_FAIL when the ID is under way already; E_OUTOFMEMORY.
  HRESULT Enter(const GUID& id) {
    if (std::find(list_.begin(), list_.end(), id) != list_.end()) return E_FAIL;
    try {
      list_.push_back(id);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    pushed_ = true;
    return S_OK;
  }

 private:
  std::vector<GUID>& list_;
  bool pushed_ = false;
};

// Interlocked decrement that stops at zero.
void DecrementToZero(LONG volatile* counter) {
  for (;;) {
    LONG seen = *counter;
    if (seen <= 0) return;
    if (InterlockedCompareExchange(counter, seen - 1, seen) == seen) return;
  }
}

}  // namespace

CConnectionGroup::CConnectionGroup()
    : ComObject(nullptr, &AutomationModule()), CAutomationPersist(1, 3, 1) {
  SetPersistLock(&m_csData);
}

HRESULT CConnectionGroup::FinalConstruct() {
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
}

HRESULT CConnectionGroup::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IPersistStream) return Hand(static_cast<IPersistStream*>(this), ppv);
  if (iid == IID_IPersistStreamInit || iid == IID_IPersist) return Hand(static_cast<IPersistStreamInit*>(this), ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

void CConnectionGroup::FinalRelease() {
  CConnectionGroups* owner = nullptr;
  bool counted = false;
  {
    CCritSecLock lock(m_csData);
    for (auto& [id, connection] : m_connections) connection->Release();
    m_connections.clear();
    owner = m_pOwner;
    counted = m_ownerCounted;
    m_pOwner = nullptr;
    if (owner) {
      for (auto& [id, key] : m_attributes) (void)owner->UnregisterKey(key, this);
      if (m_countedRecord) owner->CountRecordEnabled(false);
      if (m_countedOffset) owner->CountOffsetMode(false);
    }
    m_countedRecord = m_countedOffset = false;
  }
  if (owner) {
    owner->Forget(this);
    if (counted) owner->Release();
  }
}

CConnectionGroup::~CConnectionGroup() {
  CoTaskMemFree(m_pResend);
  if (m_pTimeoutConn) m_pTimeoutConn->Release();
  if (m_pGang) m_pGang->Release();
  if (m_pEnvelope) m_pEnvelope->Release();
  if (m_pMarshaler) m_pMarshaler->Release();
}

// ---- helpers ---------------------------------------------------------------------------------

HRESULT CConnectionGroup::GetDoc(IAutomationDoc** doc) {
  *doc = nullptr;
  CCritSecLock lock(m_csData);
  if (m_pOwner == nullptr) return E_UNEXPECTED;
  return m_pOwner->GetDocument(doc);
}

HRESULT CConnectionGroup::GetTimeServer(ITimeConvert** server) {
  *server = nullptr;
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  hr = doc->GetTimeServer(server);
  if (FAILED(hr)) return hr;
  return *server ? S_OK : E_UNEXPECTED;
}

HRESULT CConnectionGroup::GetNow(IAutomationDoc* doc, LONGLONG* now) {
  kv::ComPtr<ITimeConvert> server;
  HRESULT hr = doc->GetTimeServer(&server);
  if (FAILED(hr)) return hr;
  if (!server) return E_UNEXPECTED;
  return server->GetMidiRefTime(now);
}

HRESULT CConnectionGroup::GetNow(LONGLONG* now) {
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  return GetNow(doc.Get(), now);
}

std::vector<CConnectionGroup::Member> CConnectionGroup::Members() {
  std::vector<Member> out;
  out.reserve(m_connections.size());
  for (auto& [id, connection] : m_connections) out.push_back(Member{id, kv::ComPtr<IParamConnection>(connection)});
  return out;
}

HRESULT CConnectionGroup::IdOf(IParamConnection* pConn, GUID* id) {
  *id = GUID_NULL;
  if (pConn == nullptr) return S_OK;
  return SUCCEEDED(pConn->GetID(id)) ? S_OK : E_FAIL;
}

IParamConnection* CConnectionGroup::FindMember(const GUID& id) {
  auto it = m_connections.find(id);
  return it == m_connections.end() ? nullptr : it->second;
}

bool CConnectionGroup::IsEnvelopeType(const CConnectionKey& key) const {
  static const WORD envelope = GuidToIndex(CONNTYPE_ENVELOPE);
  return key.wTypeIndex == envelope;
}

bool CConnectionGroup::HasNoRecordMember() const {
  static const WORD norecord = GuidToIndex(CONNTYPE_NORECORD);
  for (auto& [id, key] : m_attributes)
    if (id != GUID_NULL && key.wTypeIndex == norecord) return true;
  return false;
}

// ---- identity and name -----------------------------------------------------------------------

HRESULT CConnectionGroup::GetID(GUID* pID) {
  if (pID == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *pID = m_guidID;
  return S_OK;
}

HRESULT CConnectionGroup::SetGroupID(const GUID* id) {
  if (id == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  m_guidID = *id;
  return S_OK;
}

HRESULT CConnectionGroup::GetName(LPWSTR* ppwsz) {
  if (ppwsz == nullptr) return E_POINTER;
  *ppwsz = nullptr;
  CCritSecLock lock(m_csData);
  if (m_hasName && !m_name.empty()) {
    *ppwsz = TaskCopy(m_name);
    return *ppwsz ? S_OK : E_OUTOFMEMORY;
  }
  LPWSTR built = nullptr;
  HRESULT hr = BuildDefaultName(&built);
  if (hr == S_OK && built) {
    *ppwsz = built;
    return S_OK;
  }
  CoTaskMemFree(built);
  *ppwsz = TaskCopy(u"");
  return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT CConnectionGroup::SetName(LPWSTR pwsz) {
  if (pwsz == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  try {
    m_name = pwsz;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_hasName = true;
  SetDirty();
  return S_OK;
}

HRESULT CConnectionGroup::BuildDefaultName(LPWSTR* ppwsz) {
  if (ppwsz == nullptr) return E_POINTER;
  *ppwsz = nullptr;
  CCritSecLock lock(m_csData);
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;

  static const WORD filter = GuidToIndex(CONNTYPE_FILTER);
  static const WORD midi = GuidToIndex(CONNTYPE_MIDI_EXTERNAL);
  static const WORD control = GuidToIndex(CONNTYPE_CONTROL);
  static const WORD norecord = GuidToIndex(CONNTYPE_NORECORD);
  static const WORD remote = GuidToIndex(CONNTYPE_REMOTE);
  // Ranks: 0 filter, 1 MIDI, 2 control, 3 remote; a rank is taken by a non-empty name.
  bool taken[4] = {false, false, false, false};
  LPWSTR name = nullptr;
  WORD containerIndex = 0;
  INT containerHandle = kAnyContainer;
  bool walked = false;
  for (auto& [id, key] : m_attributes) {
    IParamConnection* member = FindMember(id);
    if (id == GUID_NULL || member == nullptr) break;
    int rank = -1;
    bool ask = false;
    if (key.wTypeIndex == filter) {
      rank = 0, ask = true;
    } else if (key.wTypeIndex == midi) {
      rank = 1, ask = !taken[0];
    } else if (key.wTypeIndex == control || key.wTypeIndex == norecord) {
      rank = 2, ask = !taken[0] && !taken[1];
    } else if (key.wTypeIndex == remote) {
      rank = 3, ask = !taken[0] && !taken[1] && !taken[2];
    } else {
      ask = !taken[0] && !taken[1] && !taken[2] && !taken[3];
    }
    walked = true;
    containerIndex = key.wContainerIndex;
    containerHandle = key.hContainer;
    if (!ask) continue;
    LPWSTR asked = nullptr;
    HRESULT got = member->GetParameterName(&asked);
    CoTaskMemFree(name);
    name = asked;
    if (got == S_OK && asked && asked[0] != 0 && rank >= 0) taken[rank] = true;
  }
  if (name == nullptr || name[0] == 0) {
    CoTaskMemFree(name);
    return S_FALSE;
  }
  std::u16string result = name;
  CoTaskMemFree(name);

  if (walked) {
    // The container's display name from the named GUIDs, and its number from the document.
    std::u16string containerName;
    kv::ComPtr<IClassFactory> factory;
    kv::ComPtr<INamedGuids> named;
    if (SUCCEEDED(AutomationServer().GetClassObject(CLSID_NamedGuids, IID_IClassFactory, factory.AsOut())) &&
        SUCCEEDED(factory->CreateInstance(nullptr, IID_INamedGuids, named.AsOut()))) {
      GUID containerID = IndexToGuid(containerIndex);
      kv::ComPtr<INamedGuid> entry;
      LPWSTR display = nullptr;
      if (named->Find(&containerID, &entry) == S_OK && SUCCEEDED(entry->GetName(&display)) && display) {
        containerName = display;
      }
      CoTaskMemFree(display);
    }
    if (!containerName.empty()) {
      GUID containerID = IndexToGuid(containerIndex);
      INT number = kAnyContainer;
      (void)doc->GetContainerNumber(&containerID, containerHandle, &number);
      std::string digits = std::to_string(static_cast<long long>(number) + 1);
      result += u' ';
      result += containerName;
      result += u' ';
      for (char c : digits) result += static_cast<char16_t>(c);
    }
  }
  *ppwsz = TaskCopy(result);
  return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

// ---- membership ------------------------------------------------------------------------------

HRESULT CConnectionGroup::Advise(IParamConnection* pConn) {
  if (pConn == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pConn->GetID(&id);
  if (FAILED(hr)) return hr;

  {
    kv::ComPtr<IParamConnectionGroup> old;
    hr = pConn->GetConnectionGroup(&old);
    if (FAILED(hr)) return hr;
    if (old) {
      if (SameObject(old.Get(), static_cast<IParamConnectionGroup*>(this))) return S_OK;
      hr = old->Unadvise(pConn);
      if (FAILED(hr)) return hr;
    }
  }

  CConnectionKey key;
  ConnectionAttributes raw;
  hr = ReadConnectionKey(pConn, &key, &raw);
  if (FAILED(hr)) return hr;
  if (raw.type == GUID_NULL || raw.containerID == GUID_NULL || raw.categoryID == GUID_NULL ||
      (raw.categoryID == CATEGORY_UNKNOWN && raw.categoryClsid == GUID_NULL) ||
      (raw.containerNum == kAnyContainer && raw.containerGUID == GUID_NULL))
    return E_INVALIDARG;
  const bool envelopeType = raw.type == CONNTYPE_ENVELOPE;

  CCritSecLock lock(m_csData);
  if (m_pOwner == nullptr) return E_UNEXPECTED;
  double current = m_dValue;
  hr = GetCurrentValue(&current);
  if (FAILED(hr)) return hr;

  if (envelopeType) {
    for (auto& [memberId, memberKey] : m_attributes)
      if (memberId != GUID_NULL && IsEnvelopeType(memberKey)) return E_UNEXPECTED;
  }
  // The same ID twice would break the one-key-per-member rule.
  if (m_connections.count(id) != 0 || id == GUID_NULL) return E_INVALIDARG;

  // A placeholder of a former member that matches gives way; it comes back if Advise is undone.
  bool hadPlaceholder = false;
  CConnectionKey placeholder;
  {
    auto range = m_attributes.equal_range(GUID_NULL);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.Matches(key)) {
        placeholder = it->second;
        (void)m_pOwner->UnregisterKey(it->second, this);
        m_attributes.erase(it);
        hadPlaceholder = true;
        break;
      }
    }
  }
  auto restorePlaceholder = [&] {
    if (!hadPlaceholder) return;
    try {
      m_attributes.emplace(GUID_NULL, placeholder);
      if (FAILED(m_pOwner->RegisterKey(placeholder, this))) {
        auto range = m_attributes.equal_range(GUID_NULL);
        for (auto it = range.first; it != range.second; ++it) {
          if (it->second.Matches(placeholder)) {
            m_attributes.erase(it);
            break;
          }
        }
      }
    } catch (const std::bad_alloc&) {
    }
  };

  std::multimap<GUID, CConnectionKey, GuidLess>::iterator keyIt;
  try {
    keyIt = m_attributes.emplace(id, key);
    try {
      m_connections.emplace(id, pConn);
    } catch (const std::bad_alloc&) {
      m_attributes.erase(keyIt);
      throw;
    }
  } catch (const std::bad_alloc&) {
    restorePlaceholder();
    return E_OUTOFMEMORY;
  }
  auto removeEntries = [&] {
    m_connections.erase(id);
    m_attributes.erase(keyIt);
  };
  if (FAILED(m_pOwner->RegisterKey(key, this))) {
    removeEntries();
    restorePlaceholder();
    return E_OUTOFMEMORY;
  }
  const HRESULT joined = pConn->SetConnectionGroup(this);
  Stamp();
  if (FAILED(joined)) {
    (void)m_pOwner->UnregisterKey(key, this);
    removeEntries();
    restorePlaceholder();
    return E_FAIL;
  }
  pConn->AddRef();
  SetDirty();

  bool releasedStart = false;
  if (envelopeType) {
    IParamConnectionEnvelope* envelope = nullptr;
    if (SUCCEEDED(pConn->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope))) &&
        envelope) {
      {
        CCritSecLock value(m_csValue);
        if (m_pEnvelope) m_pEnvelope->Release();
        m_pEnvelope = envelope;
      }
      // A new envelope is newer than the group's starting value, whatever the times say: held at
      // the stopped position, that value would win over the envelope's point there. A value that
      // was set or saved stays held, and a running punch keeps its value.
      if (m_bStartValue && m_eValueState == VALUE_HELD && m_nPunchCount == 0) {
        m_eValueState = VALUE_RELEASED;
        releasedStart = true;
      }
      // The value the envelope hears is the group's with the envelope in it.
      double now = current;
      if (GetCurrentValue(&now) == S_OK) current = now;
      if (!m_bEnabled) (void)EnableGroupLocked(TRUE, m_csData);
    }
  }

  std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    hr = members[i].connection->OnAdvise(pConn);
    if (FAILED(hr)) {
      for (size_t j = 0; j < i; ++j) (void)members[j].connection->OnUnadvise(pConn);
      (void)m_pOwner->UnregisterKey(key, this);
      removeEntries();
      restorePlaceholder();
      if (envelopeType) {
        CCritSecLock value(m_csValue);
        if (m_pEnvelope) m_pEnvelope->Release();
        m_pEnvelope = nullptr;
      }
      if (releasedStart) m_eValueState = VALUE_HELD;
      (void)pConn->SetConnectionGroup(nullptr);
      Stamp();
      pConn->Release();
      return hr;
    }
  }

  HRESULT result = S_OK;
  if (m_pGang && FAILED(pConn->OnGangAdvise(this, m_pGang))) result = S_FALSE;
  if (FAILED(pConn->OnEnableGroup(m_bEnabled))) result = S_FALSE;
  if (FAILED(pConn->OnModeChange(m_bOffsetMode))) result = S_FALSE;
  if (FAILED(pConn->OnEnableRecord(m_bRecordEnabled))) result = S_FALSE;

  kv::ComPtr<IAutomationDoc> doc;
  hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  if (m_nPunchCount > 0) {
    LONGLONG now = 0;
    hr = GetNow(doc.Get(), &now);
    if (FAILED(hr)) return hr;
    if (FAILED(pConn->OnPunchIn(now, PUNCH_NOW))) result = S_FALSE;
  }
  AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
  if (FAILED(doc->GetAutomationMode(&mode))) return S_FALSE;
  if (m_bEnabled) {
    const double value = (mode == AUTOMATION_MODE_LIVE && m_eValueState == VALUE_HELD) ? m_dValue : current;
    LONGLONG now = 0;
    hr = GetNow(doc.Get(), &now);
    if (FAILED(hr)) return hr;
    if (m_nPunchCount == 0) {
      if (FAILED(pConn->OnPunchIn(now, PUNCH_NOW))) result = S_FALSE;
      if (FAILED(pConn->OnNotify(value))) result = S_FALSE;
      if (FAILED(pConn->OnPunchOut(now, PUNCH_NOW))) result = S_FALSE;
    } else if (FAILED(pConn->OnNotify(value))) {
      result = S_FALSE;
    }
  }
  return result;
}

HRESULT CConnectionGroup::Unadvise(IParamConnection* pConn) {
  if (pConn == nullptr) return E_POINTER;
  // The last member leaving may end the last hold on this group.
  kv::ComPtr<IParamConnectionGroup> self(this);

  kv::ComPtr<IParamConnection> timeoutHolder;
  bool pending = false;
  {
    CCritSecLock lock(m_csData);
    if (m_pTimeoutConn != nullptr && m_pTimeoutConn == pConn) {
      timeoutHolder.Attach(m_pTimeoutConn);
      m_pTimeoutConn = nullptr;
      m_nTimeoutMs = kDefaultTimeoutMs;
      pending = InterlockedCompareExchange(&m_nTimerPending, 0, 0) > 0;
    }
  }
  if (pending) {
    kv::ComPtr<ITimeConvert> server;
    HRESULT hr = GetTimeServer(&server);
    if (FAILED(hr)) return hr;
    (void)PunchOut(pConn, 0, PUNCH_NOW);
    (void)server->SetTimer(this, pConn, -1);
    DecrementToZero(&m_nTimerPending);
  }

  GUID id = GUID_NULL;
  if (FAILED(pConn->GetID(&id))) return E_FAIL;
  CConnectionGroups* owner = nullptr;
  bool empty = false;
  GUID groupID = GUID_NULL;
  {
    CCritSecLock lock(m_csData);
    auto member = m_connections.find(id);
    if (member == m_connections.end()) return E_INVALIDARG;
    IParamConnection* leaving = member->second;
    if (m_nPunchCount > 0) (void)leaving->OnPunchOut(0, PUNCH_NOW);

    auto keyIt = m_attributes.find(id);
    if (keyIt != m_attributes.end() && IsEnvelopeType(keyIt->second)) {
      CCritSecLock value(m_csValue);
      if (m_pEnvelope) m_pEnvelope->Release();
      m_pEnvelope = nullptr;
    }
    for (auto& other : Members())
      if (other.id != id) (void)other.connection->OnUnadvise(leaving);

    (void)leaving->SetConnectionGroup(nullptr);
    Stamp();
    m_connections.erase(id);
    leaving->Release();
    SetDirty();
    keyIt = m_attributes.find(id);
    if (keyIt != m_attributes.end()) {
      if (m_pOwner) (void)m_pOwner->UnregisterKey(keyIt->second, this);
      m_attributes.erase(keyIt);
    }
    empty = m_connections.empty();
    owner = m_pOwner;
    groupID = m_guidID;
    if (empty && owner) (void)owner->ReleaseHeldGroup(&groupID);
  }
  return S_OK;
}

HRESULT CConnectionGroup::MergeFrom(IParamConnectionGroup* pGroup) {
  if (pGroup == nullptr) return E_POINTER;
  if (SameObject(pGroup, static_cast<IParamConnectionGroup*>(this))) return E_INVALIDARG;
  kv::ComPtr<IEnumParamConnections> members;
  HRESULT hr = pGroup->EnumParamConnections(&members);
  if (FAILED(hr)) return hr;
  for (;;) {
    kv::ComPtr<IParamConnection> connection;
    hr = members->Next(1, &connection, nullptr);
    if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
    hr = Advise(connection.Get());
    if (FAILED(hr)) return hr;
  }
}

HRESULT CConnectionGroup::GetConnectionCount(ULONG* pulConnections) {
  if (pulConnections == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *pulConnections = static_cast<ULONG>(m_connections.size());
  return S_OK;
}

HRESULT CConnectionGroup::EnumParamConnections(IEnumParamConnections** ppEnum) {
  return HandOutSnapshot<IEnumParamConnections, IParamConnection>(
      m_csData, ppEnum, [&](std::vector<IParamConnection*>& snapshot) {
        for (auto& [id, connection] : m_connections) snapshot.push_back(connection);
        return S_OK;
      });
}

HRESULT CConnectionGroup::FindAttributes(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                         GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                         GUID* pParameterType, ULONG dwParameterNum,
                                         CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) {
  if (pConnectionType == nullptr || pContainerID == nullptr || pContainerGUID == nullptr || pCategoryID == nullptr ||
      pCategoryClsid == nullptr || pParameterType == nullptr || (ppAttributes == nullptr && pulCount == nullptr))
    return E_POINTER;
  if (ppAttributes) *ppAttributes = nullptr;
  if (pulCount) *pulCount = 0;
  CCritSecLock lock(m_csData);
  if (m_attributes.empty()) return S_FALSE;
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  INT handle = kAnyContainer;
  hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
  if (FAILED(hr)) return hr;

  std::vector<CONNECTION_ATTRIBUTES> found;
  try {
    const CConnectionKey query(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID,
                               *pCategoryClsid, *pParameterType, dwParameterNum, nullptr, 0);
    for (auto& [id, key] : m_attributes) {
      if (!key.Matches(query)) continue;
      CONNECTION_ATTRIBUTES a{};
      a.guidTypeID = IndexToGuid(key.wTypeIndex);
      a.guidContainerID = IndexToGuid(key.wContainerIndex);
      a.guidContainerGUID = key.guidContainerGUID;
      a.guidCategoryID = IndexToGuid(key.wCategoryIndex);
      a.guidCategoryClsid = key.guidCategoryClsid;
      a.guidParameterType = IndexToGuid(key.wParameterTypeIndex);
      a.dwParameterNum = key.dwParameterNum;
      a.nContainerNum = kAnyContainer;
      GUID containerID = a.guidContainerID;
      (void)doc->GetContainerNumber(&containerID, key.hContainer, &a.nContainerNum);
      found.push_back(a);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (found.empty()) return S_FALSE;
  if (ppAttributes) {
    auto* copy = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(found.size() * sizeof(CONNECTION_ATTRIBUTES)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, found.data(), found.size() * sizeof(CONNECTION_ATTRIBUTES));
    *ppAttributes = copy;
  }
  if (pulCount) *pulCount = static_cast<ULONG>(found.size());
  return S_OK;
}

HRESULT CConnectionGroup::SetOwner(CConnectionGroups* owner) {
  if (owner == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  owner->AddRef();
  if (m_pOwner && m_ownerCounted) m_pOwner->Release();
  m_pOwner = owner;
  m_ownerCounted = true;
  return S_OK;
}

void CConnectionGroup::SetOwnerCounted(bool counted) {
  CCritSecLock lock(m_csData);
  if (m_pOwner == nullptr || m_ownerCounted == counted) return;
  if (counted) m_pOwner->AddRef();
  else m_pOwner->Release();
  m_ownerCounted = counted;
}

void CConnectionGroup::OwnerGone() {
  CCritSecLock lock(m_csData);
  m_pOwner = nullptr;
  m_ownerCounted = false;
  m_countedRecord = m_countedOffset = false;
}

HRESULT CConnectionGroup::HasMatchingConnection(const CConnectionKey& key) {
  CCritSecLock lock(m_csData);
  for (auto& [id, stored] : m_attributes)
    if (!stored.IsDisabled() && stored.Matches(key)) return S_OK;
  return S_FALSE;
}

HRESULT CConnectionGroup::CollectMatchingConnections(const CConnectionKey& key,
                                                     std::vector<IParamConnection*>* found) {
  CCritSecLock lock(m_csData);
  try {
    for (auto& [id, stored] : m_attributes) {
      if (stored.IsDisabled() || !stored.Matches(key)) continue;
      if (IParamConnection* member = FindMember(id)) found->push_back(member);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---- gang link -------------------------------------------------------------------------------

HRESULT CConnectionGroup::GetGang(IParamGang** ppGang) {
  if (ppGang == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *ppGang = m_pGang;
  if (m_pGang) m_pGang->AddRef();
  return S_OK;
}

HRESULT CConnectionGroup::SetGang(IParamGang* pGang) {
  CCritSecLock lock(m_csData);
  if (pGang) pGang->AddRef();
  if (m_pGang) m_pGang->Release();
  m_pGang = pGang;
  return S_OK;
}

HRESULT CConnectionGroup::GetMappedMin(double* pdMin) {
  if (pdMin == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *pdMin = m_dMappedMin;
  return S_OK;
}

HRESULT CConnectionGroup::SetMappedMin(double dMin) {
  if (!(dMin >= 0.0 && dMin <= 1.0)) return E_INVALIDARG;
  CCritSecLock lock(m_csData);
  m_dMappedMin = dMin;
  SetDirty();
  return S_OK;
}

HRESULT CConnectionGroup::GetMappedMax(double* pdMax) {
  if (pdMax == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *pdMax = m_dMappedMax;
  return S_OK;
}

HRESULT CConnectionGroup::SetMappedMax(double dMax) {
  if (!(dMax >= 0.0 && dMax <= 1.0)) return E_INVALIDARG;
  CCritSecLock lock(m_csData);
  m_dMappedMax = dMax;
  SetDirty();
  return S_OK;
}

HRESULT CConnectionGroup::OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
  CCritSecLock lock(m_csData);
  std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    HRESULT hr = members[i].connection->OnGangAdvise(pGroup, pGang);
    if (FAILED(hr)) {
      for (size_t j = 0; j < i; ++j) (void)members[j].connection->OnGangUnadvise(pGroup, pGang);
      return hr;
    }
  }
  return S_OK;
}

HRESULT CConnectionGroup::OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
  CCritSecLock lock(m_csData);
  for (auto& member : Members()) (void)member.connection->OnGangUnadvise(pGroup, pGang);
  return S_OK;
}

HRESULT CConnectionGroup::PunchPrologue(IParamConnection* pConn, GUID* id, IAutomationDoc** doc,
                                        ITimeConvert** server) {
  HRESULT hr = IdOf(pConn, id);
  if (FAILED(hr)) return hr;
  hr = GetDoc(doc);
  if (FAILED(hr)) return hr;
  hr = (*doc)->GetTimeServer(server);
  if (FAILED(hr)) return hr;
  return *server ? S_OK : E_UNEXPECTED;
}

void CConnectionGroup::QueueGangCall(GangCalls* calls, GangCall::Kind kind, double value, LONGLONG time,
                                     PUNCH_TYPE punch) {
  if (m_pGang == nullptr) return;
  try {
    calls->push_back(GangCall{kind, kv::ComPtr<IParamGang>(m_pGang), value, time, punch});
  } catch (const std::bad_alloc&) {
    // The gang misses one change; the group itself stays consistent.
  }
}

void CConnectionGroup::RunGangCalls(IParamConnectionGroup* self, GangCalls& calls) {
  for (auto& call : calls) {
    kv::ComPtr<IParamGangInternal> internal;
    if (FAILED(call.gang->QueryInterface(IID_IParamGangInternal, internal.AsOut())) || !internal) continue;
    switch (call.kind) {
      case GangCall::kValue:
        (void)internal->PropagateValue(self, call.value);
        break;
      case GangCall::kPunchIn:
        (void)internal->PropagatePunchIn(self, call.time, call.punch);
        break;
      case GangCall::kPunchOut:
        (void)internal->PropagatePunchOut(self, call.time, call.punch);
        break;
    }
  }
  calls.clear();
}

// ---- values ----------------------------------------------------------------------------------

HRESULT CConnectionGroup::GetValue(double* pdValue) {
  if (pdValue == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  LONGLONG now = 0;
  HRESULT hr = GetNow(&now);
  if (FAILED(hr)) return hr;
  return GetValueAt(now, pdValue);
}

HRESULT CConnectionGroup::GetOffsetValue(double* pdValue) {
  if (pdValue == nullptr) return E_POINTER;
  CCritSecLock value(m_csValue);
  if (m_dInitialOffset < 0.0) return S_FALSE;
  *pdValue = m_dOffsetValue;
  return S_OK;
}

HRESULT CConnectionGroup::GetCurrentValue(double* pdValue) {
  if (pdValue == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  return m_bOffsetMode ? GetOffsetValue(pdValue) : GetValue(pdValue);
}

IParamConnectionEnvelope* CConnectionGroup::FirstEnvelope() {
  // Placeholders stand for members still to come back: they have no envelope to ask.
  for (auto& [id, key] : m_attributes) {
    if (id == GUID_NULL || !IsEnvelopeType(key)) continue;
    IParamConnection* member = FindMember(id);
    if (member == nullptr) return nullptr;
    IParamConnectionEnvelope* envelope = nullptr;
    if (FAILED(member->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope))))
      return nullptr;
    return envelope;
  }
  return nullptr;
}

HRESULT CConnectionGroup::GetAutomationValueAt(LONGLONG* prt, double* pdValue) {
  if (prt == nullptr || pdValue == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  kv::ComPtr<IParamConnectionEnvelope> envelope;
  envelope.Attach(FirstEnvelope());
  if (!envelope) return S_NO_ENVELOPE;
  LONGLONG t = *prt;
  double v = 0.0;
  HRESULT hr = envelope->GetValueAt(&t, &v);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    if (t >= 0) {
      *prt = t;
      *pdValue = v;
      return S_OK;
    }
    *prt = kTimeMax;
    *pdValue = 0.0;
    return S_FALSE;
  }
  if (hr == S_FALSE) {
    *prt = t;
    *pdValue = t == kTimeMax ? 0.0 : v;
    return S_FALSE;
  }
  return S_NO_ENVELOPE;
}

HRESULT CConnectionGroup::GetValueAt(LONGLONG rt, double* pdValue) {
  if (pdValue == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
  hr = doc->GetAutomationMode(&mode);
  if (FAILED(hr)) return hr;
  const bool held = m_eValueState == VALUE_HELD;

  if (mode != AUTOMATION_MODE_LIVE && m_bRendered) {
    if (m_nPunchCount > 0) {
      *pdValue = held ? m_dValue : m_dPunchValue;
      return S_OK;
    }
    if (m_bLoop && rt < m_rtValue && held) {
      // The transport looped back past the held value's time.
      LONGLONG t = m_rtValue;
      double v = 0.0;
      hr = GetAutomationValueAt(&t, &v);
      if (FAILED(hr)) return hr;
      if (hr != S_OK || t < rt) {
        *pdValue = m_dValue;
        return S_OK;
      }
      LONGLONG t2 = rt;
      double v2 = m_dValue;
      hr = GetAutomationValueAt(&t2, &v2);
      if (FAILED(hr)) return hr;
      *pdValue = v2;
      m_eValueState = VALUE_RELEASED;
      return S_OK;
    }
    if (rt == m_rtValue && held) {
      *pdValue = m_dValue;
      return S_OK;
    }
    LONGLONG t = rt;
    double v = 0.0;
    hr = GetAutomationValueAt(&t, &v);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
      *pdValue = (held && m_rtValue >= t) ? m_dValue : v;
      return S_OK;
    }
    if (hr == S_FALSE) {
      *pdValue = (held && m_rtValue <= t) ? m_dValue : v;
      return S_OK;
    }
  }
  if (held) {
    *pdValue = m_dValue;
    return S_OK;
  }
  return GetLiveValue(pdValue);
}

HRESULT CConnectionGroup::GetLiveValue(double* pdValue) {
  if (pdValue == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  static const WORD filter = GuidToIndex(CONNTYPE_FILTER);
  static const WORD midi = GuidToIndex(CONNTYPE_MIDI_EXTERNAL);
  static const WORD control = GuidToIndex(CONNTYPE_CONTROL);
  static const WORD norecord = GuidToIndex(CONNTYPE_NORECORD);
  static const WORD remote = GuidToIndex(CONNTYPE_REMOTE);
  bool have[3] = {false, false, false};  // MIDI, control, remote
  double values[3] = {0.0, 0.0, 0.0};
  for (auto& [id, key] : m_attributes) {
    IParamConnection* member = FindMember(id);
    if (id == GUID_NULL || member == nullptr) break;
    int rank = -1;
    if (key.wTypeIndex == filter) {
      double v = 0.0;
      if (member->GetNeutralValue(&v) == S_OK) {
        *pdValue = v;
        return S_OK;
      }
      continue;
    }
    if (key.wTypeIndex == midi) rank = 0;
    else if (key.wTypeIndex == control || key.wTypeIndex == norecord) rank = 1;
    else if (key.wTypeIndex == remote) rank = 2;
    if (rank < 0 || have[rank]) continue;
    double v = 0.0;
    if (member->GetNeutralValue(&v) == S_OK) {
      values[rank] = v;
      have[rank] = true;
    }
  }
  for (int rank = 0; rank < 3; ++rank) {
    if (have[rank]) {
      *pdValue = values[rank];
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CConnectionGroup::HasEnvelope() {
  CCritSecLock value(m_csValue);
  return m_pEnvelope ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) {
  return WithGangCalls([&](GangCalls* gang) -> HRESULT {
    if (m_bOffsetMode) return S_OK;
    double vPrev = 0.0;
    HRESULT hr = GetValueAt(refTimePrev, &vPrev);
    if (hr != S_OK) return hr;
    LONGLONG t = refTimeNow;
    double vNow = 0.0;
    const HRESULT r = GetAutomationValueAt(&t, &vNow);
    if (FAILED(r)) return r;
    double send = vPrev;
    if (refTimePrev <= refTimeNow) {
      if (r == S_OK && m_bRendered && refTimePrev <= t && t <= refTimeNow && refTimePrev != refTimeNow) send = vNow;
    } else if (r != S_NO_ENVELOPE && m_bRendered) {
      if (r == S_FALSE) {
        if (refTimePrev >= t) send = vNow;
      } else if (r == S_OK) {
        LONGLONG t2 = refTimePrev;
        double v2 = 0.0;
        hr = GetAutomationValueAt(&t2, &v2);
        if (FAILED(hr)) return hr;
        if (t2 >= refTimeNow) send = vNow;
      }
    }
    return NotifyLocked(nullptr, send, gang);
  });
}

HRESULT CConnectionGroup::Notify(IParamConnection* pConn, double dValue) {
  return WithGangCalls([&](GangCalls* gang) { return NotifyLocked(pConn, dValue, gang); });
}

HRESULT CConnectionGroup::NotifyLocked(IParamConnection* pConn, double dValue, GangCalls* gang) {
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  kv::ComPtr<ITimeConvert> server;
  hr = doc->GetTimeServer(&server);
  if (FAILED(hr)) return hr;
  if (!server) return E_UNEXPECTED;

  if (pConn == kTouchWithoutConnection && m_pTimeoutConn != nullptr) {
    // The marker stands for "no connection" only while nobody holds the time-out punch.
    return E_INVALIDARG;
  }

  if (!m_bEnabled) {
    LONGLONG now = 0;
    hr = server->GetMidiRefTime(&now);
    if (FAILED(hr)) return hr;
    m_eValueState = VALUE_HELD;
    m_bStartValue = m_attributes.empty();
    m_rtValue = now;
    if (m_bOffsetMode) {
      CCritSecLock value(m_csValue);
      m_dOffsetValue = dValue;
      Stamp();
    } else {
      m_dValue = dValue;
    }
    SetDirty();
    return S_FALSE;
  }

  const bool touch = pConn == kTouchWithoutConnection;
  if (touch) pConn = nullptr;
  const bool holder = touch || (pConn != nullptr && pConn == m_pTimeoutConn);
  if (holder && m_pOwner && m_pOwner->GetTimeoutPunchEnable(nullptr) == S_OK) {
    (void)server->SetTimer(this, pConn, m_nTimeoutMs);
    if (InterlockedCompareExchange(&m_nTimerPending, 0, 0) == 0) {
      (void)PunchInLocked(pConn, 0, PUNCH_NOW, gang);
      InterlockedIncrement(&m_nTimerPending);
    }
  }

  if (m_bRecordEnabled && m_nPunchCount == 0) {
    kv::ComPtr<IAutomationRenderer> renderer;
    hr = doc->QueryInterface(IID_IAutomationRenderer, renderer.AsOut());
    if (FAILED(hr)) return hr;
    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_DISABLED;
    hr = doc->GetRecordMode(&recordMode);
    if (FAILED(hr)) return hr;
    if (renderer->IsRendering() == S_OK && recordMode != AUTOMATION_RECORDMODE_DISABLED) return S_FALSE;
  }

  GUID id = GUID_NULL;
  hr = IdOf(pConn, &id);
  if (FAILED(hr)) return hr;
  GuardEntry guard(m_notifyGuard);
  hr = guard.Enter(id);
  if (FAILED(hr)) return hr;

  double previous = 0.0;
  if (m_bOffsetMode) {
    CCritSecLock value(m_csValue);
    previous = m_dOffsetValue;
  } else {
    LONGLONG now = 0;
    hr = server->GetMidiRefTime(&now);
    if (FAILED(hr)) return hr;
    m_rtValue = now;
    previous = m_dValue;
  }
  auto store = [&] {
    if (m_bOffsetMode) {
      CCritSecLock value(m_csValue);
      m_dOffsetValue = dValue;
      if (m_dInitialOffset < 0.0) m_dInitialOffset = dValue;
      Stamp();
    } else {
      m_dValue = dValue;
      m_eValueState = VALUE_HELD;
      m_bStartValue = m_attributes.empty();
    }
  };
  if (!(m_eValueState == VALUE_HELD && previous == dValue)) {
    store();
    const bool momentary = !m_bOffsetMode && m_nPunchCount == 0;
    const LONGLONG stamp = m_rtValue;
    for (auto& member : Members()) {
      if (member.id == id) continue;
      if (momentary) {
        (void)member.connection->OnPunchIn(stamp, PUNCH_NOW);
        (void)member.connection->OnNotify(dValue);
        (void)member.connection->OnPunchOut(stamp, PUNCH_NOW);
      } else {
        (void)member.connection->OnNotify(dValue);
      }
    }
    if (pConn != nullptr) QueueGangCall(gang, GangCall::kValue, dValue, 0, PUNCH_REFTIME);
  }
  store();
  SetDirty();
  return S_OK;
}

HRESULT CConnectionGroup::NotifyEx(IParamConnection* pConn, double dValue, double dValueOffset) {
  CCritSecLock lock(m_csData);
  {
    CCritSecLock value(m_csValue);
    if (m_bOffsetMode) {
      if (dValue != m_dValue && dValueOffset == m_dOffsetValue) m_dOffsetValue = dValueOffset + 0.000001;
      m_dValue = dValue;
    } else {
      if (dValueOffset != m_dOffsetValue && dValue == m_dValue) m_dValue = dValue + 0.000001;
      m_dOffsetValue = dValueOffset;
    }
    Stamp();
  }
  return Notify(pConn, m_bOffsetMode ? dValueOffset : dValue);
}

HRESULT CConnectionGroup::Reset(IParamConnection* pConn) {
  CCritSecLock lock(m_csData);
  if (!m_bEnabled) return S_FALSE;
  GUID id = GUID_NULL;
  HRESULT hr = IdOf(pConn, &id);
  if (FAILED(hr)) return hr;
  GuardEntry guard(m_resetGuard);
  hr = guard.Enter(id);
  if (FAILED(hr)) return hr;
  for (auto& member : Members())
    if (member.id != id) (void)member.connection->OnReset();
  if (m_eValueState != VALUE_RESET) {
    m_eValueState = VALUE_RESET;
    SetDirty();
  }
  return S_OK;
}

void CConnectionGroup::SetOffsetFlag(bool on) {
  if (static_cast<bool>(m_bOffsetMode) == on) return;
  m_bOffsetMode = on ? 1 : 0;
  if (m_pOwner && m_countedOffset != on) {
    m_pOwner->CountOffsetMode(on);
    m_countedOffset = on;
  }
}

void CConnectionGroup::SetRecordFlag(bool on) {
  m_bRecordEnabled = on ? 1 : 0;
  if (m_pOwner && m_countedRecord != on) {
    m_pOwner->CountRecordEnabled(on);
    m_countedRecord = on;
  }
}

HRESULT CConnectionGroup::SetNotifyMode(LONG bIsOffsetMode) {
  CCritSecLock lock(m_csData);
  const bool wanted = bIsOffsetMode != 0;
  if (m_bRecordEnabled) {
    m_bOffsetModeWanted = wanted ? 1 : 0;
    if (wanted) return S_FALSE;
  }
  if (static_cast<bool>(m_bOffsetMode) != wanted) {
    SetOffsetFlag(wanted);
    SetDirty();
  }
  for (auto& member : Members()) (void)member.connection->OnModeChange(m_bOffsetMode);
  return S_OK;
}

HRESULT CConnectionGroup::GetNotifyMode(LONG* pbIsOffsetMode) {
  if (pbIsOffsetMode == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  *pbIsOffsetMode = m_bOffsetMode ? 1 : 0;
  return S_OK;
}

HRESULT CConnectionGroup::SetInitialOffset(double dValue) {
  if (!(dValue >= 0.0 && dValue <= 1.0)) return E_INVALIDARG;
  return WithGangCalls([&](GangCalls* gang) -> HRESULT {
    CCritSecLock value(m_csValue);
    if (m_dInitialOffset >= 0.0) return S_FALSE;
    m_dInitialOffset = dValue;
    if (m_bOffsetMode) {
      (void)NotifyLocked(nullptr, dValue, gang);
    } else {
      m_dOffsetValue = dValue;
    }
    Stamp();
    SetDirty();
    return S_OK;
  });
}

// ---- rendering -------------------------------------------------------------------------------

HRESULT CConnectionGroup::EnableGroup(LONG bEnabled) {
  CCritSecLock lock(m_csData);
  return EnableGroupLocked(bEnabled, m_csData);
}

HRESULT CConnectionGroup::EnableGroupLocked(LONG bEnabled, CCritSec& lock) {
  const BYTE flag = bEnabled ? 1 : 0;
  if (m_bEnabled == flag) return S_OK;
  m_bEnabled = flag;
  SetDirty();

  if (!flag && m_pGang) {
    // The gang holds its own lock while it calls its groups: it is called without ours.
    kv::ComPtr<IParamGang> gang(m_pGang);
    lock.Leave();
    (void)gang->Unadvise(this);
    lock.Enter();
  }

  std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (FAILED(members[i].connection->OnEnableGroup(flag))) {
      for (size_t j = 0; j < i; ++j) (void)members[j].connection->OnEnableGroup(FALSE);
      m_bEnabled = 0;
      return E_FAIL;
    }
  }
  if (flag) {
    double value = 0.0;
    if (GetCurrentValue(&value) == S_OK) {
      const std::int32_t saved = m_eValueState;
      const bool startValue = m_bStartValue;
      m_eValueState = VALUE_NONE;  // so the value goes out even when it equals the held one
      GangCalls none;
      (void)NotifyLocked(nullptr, value, &none);
      m_eValueState = saved;
      m_bStartValue = startValue;
    }
  } else if (m_eRenderState == RENDER_ACTIVE) {
    // A disabled group refuses FlushEnvelope itself, so the members are told directly.
    (void)FlushMembers(GUID_NULL, 0, kTimeMax);
  }
  return S_OK;
}

HRESULT CConnectionGroup::IsGroupEnabled() {
  CCritSecLock lock(m_csData);
  return m_bEnabled ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::InitRender() {
  CCritSecLock lock(m_csData);
  if (!m_bEnabled) return S_FALSE;
  if (m_eRenderState != RENDER_IDLE) return E_UNEXPECTED;
  kv::ComPtr<IParamConnectionEnvelope> envelope;
  {
    CCritSecLock value(m_csValue);
    envelope = kv::ComPtr<IParamConnectionEnvelope>(m_pEnvelope);
  }
  if (!envelope) return S_FALSE;
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  AUTOMATION_RENDERMODE mode = AUTOMATION_RENDERMODE_ALL;
  hr = doc->GetRenderMode(&mode);
  if (FAILED(hr)) return hr;
  m_bRendered = 0;

  if (mode != AUTOMATION_RENDERMODE_ALL) {
    GUID containerID = GUID_NULL, containerGUID = GUID_NULL;
    INT number = kAnyContainer;
    hr = envelope->GetContainerAttributes(&containerID, &number, &containerGUID);
    if (FAILED(hr)) return hr;
    std::int32_t bit = 0;
    if (containerID == CONTAINER_CLIP) bit = AUTOMATION_RENDERMODE_CLIP;
    else if (containerID == CONTAINER_TRACK) bit = AUTOMATION_RENDERMODE_TRACK;
    else if (containerID == CONTAINER_AUX) bit = AUTOMATION_RENDERMODE_AUX;
    else if (containerID == CONTAINER_MAIN) bit = AUTOMATION_RENDERMODE_MAIN;
    if (bit == 0 || (mode & bit) == 0) return S_FALSE;

    const std::int32_t both = AUTOMATION_RENDERMODE_EFFECTS | AUTOMATION_RENDERMODE_MIXER;
    if ((mode & both) != both) {
      for (auto& member : Members()) {
        GUID type = GUID_NULL;
        hr = member.connection->GetConnectionType(&type);
        if (FAILED(hr)) return hr;
        if (type != CONNTYPE_FILTER) continue;
        GUID category = GUID_NULL, clsid = GUID_NULL;
        hr = member.connection->GetCategoryAttributes(&category, &clsid);
        if (FAILED(hr)) return hr;
        const std::int32_t need = category == CATEGORY_MIXER ? AUTOMATION_RENDERMODE_MIXER : AUTOMATION_RENDERMODE_EFFECTS;
        if ((mode & need) == 0) return S_FALSE;
      }
    }
  }

  m_bRendered = 1;
  hr = doc->GetLoopProperties(&m_bLoop, &m_rtLoopStart, &m_rtLoopEnd);
  if (FAILED(hr)) return hr;
  m_bLoopJump = false;
  if (m_bLoop) {
    LONGLONG t = m_rtLoopStart;
    double v = 0.0;
    hr = GetAutomationValueAt(&t, &v);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) m_dLoopStartValue = v;
    if (hr == S_FALSE) {
      m_bLoopJump = true;
    } else if (hr == S_OK && t != m_rtLoopStart) {
      // No jump when no point lies inside the loop: the value does not change across the wrap.
      LONGLONG tEnd = m_rtLoopEnd;
      double vEnd = 0.0;
      const HRESULT atEnd = GetAutomationValueAt(&tEnd, &vEnd);
      if (FAILED(atEnd)) return atEnd;
      m_bLoopJump = !(atEnd == S_OK && tEnd == t);
    }
  }
  m_eRenderState = RENDER_ACTIVE;
  return S_OK;
}

HRESULT CConnectionGroup::EndRender() {
  CCritSecLock lock(m_csData);
  m_bRendered = 1;
  m_eRenderState = RENDER_ENDING;
  m_bLoop = 0;
  m_rtLoopStart = m_rtLoopEnd = 0;
  m_bLoopJump = false;
  m_dLoopStartValue = 0.0;
  m_rtSentStart = m_rtSentEnd = 0;
  LONGLONG now = 0;
  HRESULT hr = GetNow(&now);
  if (FAILED(hr)) return hr;
  double value = m_dValue;
  hr = GetValue(&value);
  if (FAILED(hr)) return hr;
  m_dValue = value;
  m_rtValue = now;
  m_eValueState = VALUE_HELD;
  m_bStartValue = false;
  m_eRenderState = RENDER_IDLE;
  return S_OK;
}

HRESULT CConnectionGroup::SendSegments(IParamConnection* pConn, ULONG count, _MP_ENVELOPE_SEGMENT* segments,
                                       LONGLONG start, LONGLONG end) {
  if (pConn) return pConn->OnAddEnvelope(count, segments, start, end);
  return AddEnvelope(nullptr, count, segments, start, end);
}

HRESULT CConnectionGroup::AddEnvelope(IParamConnection* pConn, ULONG cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                                      LONGLONG refTimeStart, LONGLONG refTimeEnd) {
  CCritSecLock lock(m_csData);
  if (!m_bEnabled) return S_FALSE;
  if (cPoints == 0) return S_OK;
  GUID id = GUID_NULL;
  HRESULT hr = IdOf(pConn, &id);
  if (FAILED(hr)) return hr;
  GuardEntry guard(m_addGuard);
  hr = guard.Enter(id);
  if (FAILED(hr)) return hr;
  for (auto& member : Members())
    if (member.id != id) (void)member.connection->OnAddEnvelope(cPoints, pEnvelope, refTimeStart, refTimeEnd);
  return S_OK;
}

HRESULT CConnectionGroup::FlushMembers(const GUID& except, LONGLONG start, LONGLONG end) {
  for (auto& member : Members())
    if (member.id != except) (void)member.connection->OnFlushEnvelope(start, end);
  return S_OK;
}

HRESULT CConnectionGroup::FlushEnvelope(IParamConnection* pConn, LONGLONG refTimeStart, LONGLONG refTimeEnd) {
  CCritSecLock lock(m_csData);
  if (!m_bEnabled) return S_FALSE;
  GUID id = GUID_NULL;
  HRESULT hr = IdOf(pConn, &id);
  if (FAILED(hr)) return hr;
  GuardEntry guard(m_flushGuard);
  hr = guard.Enter(id);
  if (FAILED(hr)) return hr;
  return FlushMembers(id, refTimeStart, refTimeEnd);
}

HRESULT CConnectionGroup::SendEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd, ULONG* pcPoints,
                                       _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType) {
  if (pcPoints == nullptr || ppEnvelope == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  if (m_eRenderState != RENDER_ACTIVE) return E_UNEXPECTED;
  if (!m_bEnabled) return S_FALSE;
  if (eSendType == LOOP && !m_bLoop) return E_UNEXPECTED;
  kv::ComPtr<IParamConnectionEnvelope> envelope;
  {
    CCritSecLock value(m_csValue);
    envelope = kv::ComPtr<IParamConnectionEnvelope>(m_pEnvelope);
  }
  if (!envelope) {
    m_rtSentStart = refTimeStart;
    m_rtSentEnd = refTimeEnd;
    return S_FALSE;
  }

  ULONG lead = 0;
  if (eSendType == PREROLL) {
    LONGLONG t = refTimeStart;
    double v = 0.0;
    HRESULT hr = GetAutomationValueAt(&t, &v);
    if (FAILED(hr)) return hr;
    if (hr == S_OK && t != refTimeStart) {
      // The value in force at the start is set before the stretch.
      hr = EnsureOneSegment(pcPoints, ppEnvelope);
      if (FAILED(hr)) return hr;
      (*ppEnvelope)[0] = JumpSegment(t, v);
      lead = 1;
    }
  } else if (eSendType == LOOP && m_bLoopJump) {
    HRESULT hr = EnsureOneSegment(pcPoints, ppEnvelope);
    if (FAILED(hr)) return hr;
    (*ppEnvelope)[0] = JumpSegment(m_rtLoopStart, m_dLoopStartValue);
    lead = 1;
  }

  HRESULT hr = envelope->GetEnvelope(refTimeStart, refTimeEnd, pcPoints, ppEnvelope, lead);
  if (FAILED(hr)) return hr;
  hr = AddEnvelope(envelope.Get(), *pcPoints, *ppEnvelope, refTimeStart, refTimeEnd);
  if (FAILED(hr)) return hr;
  m_rtSentStart = refTimeStart;
  m_rtSentEnd = refTimeEnd;
  return S_OK;
}

HRESULT CConnectionGroup::ResendEnvelope(IParamConnection* pConn, LONGLONG refTimeStart) {
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  // The renderer calls back into the group from AddRenderGroup while holding its render lock:
  // it is asked without the group's lock.
  kv::ComPtr<IAutomationRenderer> renderer;
  hr = doc->QueryInterface(IID_IAutomationRenderer, renderer.AsOut());
  if (FAILED(hr)) return hr;
  if (renderer->IsRendering() != S_OK) return S_FALSE;
  bool active = false;
  {
    CCritSecLock lock(m_csData);
    active = m_eRenderState == RENDER_ACTIVE;
  }
  if (!active && renderer->AddRenderGroup(this) != S_OK) return S_FALSE;

  CCritSecLock lock(m_csData);
  kv::ComPtr<IParamConnectionEnvelope> envelope;
  {
    CCritSecLock value(m_csValue);
    envelope = kv::ComPtr<IParamConnectionEnvelope>(m_pEnvelope);
  }
  if (!envelope) return S_FALSE;
  if (refTimeStart <= m_rtSentEnd) {
    ULONG count = m_cResend;
    hr = envelope->GetEnvelope(refTimeStart, m_rtSentEnd, &count, &m_pResend, 0);
    if (FAILED(hr)) return hr;
    m_cResend = count > m_cResend ? count : m_cResend;
    hr = SendSegments(pConn, count, m_pResend, refTimeStart, m_rtSentEnd);
    return FAILED(hr) ? hr : S_OK;
  }
  // The last stretch sent began after a wrap at the loop end.
  ULONG count = m_cResend;
  hr = envelope->GetEnvelope(refTimeStart, m_rtLoopEnd, &count, &m_pResend, 0);
  if (FAILED(hr)) return hr;
  m_cResend = count > m_cResend ? count : m_cResend;
  hr = SendSegments(pConn, count, m_pResend, refTimeStart, m_rtLoopEnd);
  if (FAILED(hr)) return hr;
  ULONG lead = 0;
  count = m_cResend;
  if (m_bLoopJump) {
    hr = EnsureOneSegment(&count, &m_pResend);
    if (FAILED(hr)) return hr;
    m_cResend = count > m_cResend ? count : m_cResend;
    m_pResend[0] = JumpSegment(m_rtLoopStart, m_dLoopStartValue);
    lead = 1;
  }
  hr = envelope->GetEnvelope(m_rtLoopStart, m_rtSentEnd, &count, &m_pResend, lead);
  if (FAILED(hr)) return hr;
  m_cResend = count > m_cResend ? count : m_cResend;
  hr = SendSegments(pConn, count, m_pResend, m_rtLoopStart, m_rtSentEnd);
  return FAILED(hr) ? hr : S_OK;
}

// ---- recording -------------------------------------------------------------------------------

HRESULT CConnectionGroup::EnableRecord(LONG bEnabled) {
  CCritSecLock lock(m_csData);
  if (HasNoRecordMember()) return S_FALSE;
  const bool on = bEnabled != 0;
  if (static_cast<bool>(m_bRecordEnabled) == on) return S_OK;
  if (!m_bEnabled) {
    HRESULT hr = EnableGroupLocked(TRUE, m_csData);
    if (FAILED(hr)) return hr;
  }
  SetRecordFlag(on);
  SetDirty();
  std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (FAILED(members[i].connection->OnEnableRecord(on))) {
      for (size_t j = 0; j < i; ++j) (void)members[j].connection->OnEnableRecord(FALSE);
      SetRecordFlag(false);
      return E_FAIL;
    }
  }
  if (on) {
    // Recording is absolute: the notify mode in use is restored when recording is disarmed.
    const BYTE previous = m_bOffsetMode;
    (void)SetNotifyMode(FALSE);
    m_bOffsetModeWanted = previous;
  } else {
    (void)SetNotifyMode(m_bOffsetModeWanted);
  }
  return S_OK;
}

HRESULT CConnectionGroup::IsRecordEnabled() {
  CCritSecLock lock(m_csData);
  return m_bRecordEnabled ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::InitRecord() {
  CCritSecLock lock(m_csData);
  if (!m_bRecordEnabled) return E_UNEXPECTED;
  std::vector<Member> members = Members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (FAILED(members[i].connection->OnInitRecord())) {
      for (size_t j = 0; j < i; ++j) (void)members[j].connection->OnEndRecord();
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT CConnectionGroup::EndRecord() {
  CCritSecLock lock(m_csData);
  if (!m_bRecordEnabled) return E_UNEXPECTED;
  bool recorded = false;
  for (auto& member : Members()) {
    const HRESULT hr = member.connection->OnEndRecord();
    if (hr != S_OK) continue;
    kv::ComPtr<IParamConnectionEnvelope> envelope;
    if (SUCCEEDED(member.connection->QueryInterface(IID_IParamConnectionEnvelope, envelope.AsOut())) && envelope)
      recorded = true;
  }
  return recorded ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::PunchIn(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch) {
  return WithGangCalls([&](GangCalls* gang) { return PunchInLocked(pConn, refTimeStart, ePunch, gang); });
}

HRESULT CConnectionGroup::PunchInLocked(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch,
                                        GangCalls* gang) {
  if (m_bOffsetMode) return S_FALSE;
  GUID id = GUID_NULL;
  kv::ComPtr<IAutomationDoc> doc;
  kv::ComPtr<ITimeConvert> server;
  HRESULT hr = PunchPrologue(pConn, &id, &doc, &server);
  if (FAILED(hr)) return hr;

  ++m_nPunchCount;
  LONGLONG now = refTimeStart;
  if (FAILED(server->GetMidiRefTime(&now))) now = refTimeStart;
  if (m_nPunchCount == 1) {
    if (m_eValueState != VALUE_HELD) {
      LONGLONG t = now;
      double v = m_dPunchValue;
      if (SUCCEEDED(GetAutomationValueAt(&t, &v))) {
        m_dPunchValue = v;
        m_dValue = v;
      }
    }
    m_rtValue = now;
    m_eValueState = VALUE_HELD;
    m_bStartValue = false;
    // A punch at "now" carries the current time; one at a given time carries that time, so that
    // the transport's automatic punch bounds the stretch that is recorded.
    const LONGLONG punchTime = (ePunch & PUNCH_NOW) ? now : refTimeStart;
    for (auto& member : Members())
      if (member.id != id) (void)member.connection->OnPunchIn(punchTime, ePunch);
  }
  if (pConn != nullptr) QueueGangCall(gang, GangCall::kPunchIn, 0.0, refTimeStart, ePunch);
  return S_OK;
}

HRESULT CConnectionGroup::PunchOut(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) {
  return WithGangCalls([&](GangCalls* gang) { return PunchOutLocked(pConn, refTimeEnd, ePunch, gang); });
}

HRESULT CConnectionGroup::PunchOutLocked(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch,
                                         GangCalls* gang) {
  if (m_bOffsetMode) return S_FALSE;
  GUID id = GUID_NULL;
  kv::ComPtr<IAutomationDoc> doc;
  kv::ComPtr<ITimeConvert> server;
  HRESULT hr = PunchPrologue(pConn, &id, &doc, &server);
  if (FAILED(hr)) return hr;
  AUTOMATION_MODE mode = AUTOMATION_MODE_READWRITE;
  if (FAILED(doc->GetAutomationMode(&mode))) mode = AUTOMATION_MODE_READWRITE;

  if (m_nPunchCount > 0) --m_nPunchCount;
  LONGLONG now = refTimeEnd;
  if (FAILED(server->GetMidiRefTime(&now))) now = refTimeEnd;
  if (m_nPunchCount == 0) {
    const LONGLONG punchTime = (ePunch & PUNCH_NOW) ? now : refTimeEnd;
    for (auto& member : Members())
      if (member.id != id) (void)member.connection->OnPunchOut(punchTime, ePunch);
    m_rtValue = now;
    if (mode != AUTOMATION_MODE_LIVE) {
      LONGLONG t = now;
      double v = 0.0;
      if (GetAutomationValueAt(&t, &v) == S_OK && t == now) m_eValueState = VALUE_RELEASED;
    }
  }
  if (pConn != nullptr) QueueGangCall(gang, GangCall::kPunchOut, 0.0, refTimeEnd, ePunch);
  return S_OK;
}

HRESULT CConnectionGroup::SetTimeoutPunch(IParamConnection* pConn, LONG bState, INT nTimeoutMilisecs) {
  CCritSecLock lock(m_csData);
  if (bState) {
    const bool heldBefore = m_pTimeoutConn != nullptr;
    m_nTimeoutMs = nTimeoutMilisecs;
    if (pConn) pConn->AddRef();
    if (m_pTimeoutConn) m_pTimeoutConn->Release();
    m_pTimeoutConn = pConn;
    return heldBefore ? S_FALSE : S_OK;
  }
  if (m_pTimeoutConn != nullptr && m_pTimeoutConn == pConn) {
    m_pTimeoutConn->Release();
    m_pTimeoutConn = nullptr;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CConnectionGroup::GetTimeoutPunch(IParamConnection* pConn, LONG* pbState, INT* pnTimeoutMilisecs) {
  if (pbState == nullptr || pnTimeoutMilisecs == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  if (m_pTimeoutConn != nullptr && m_pTimeoutConn == pConn) {
    *pbState = 1;
    *pnTimeoutMilisecs = m_nTimeoutMs;
  } else {
    *pbState = 0;
  }
  return S_OK;
}

HRESULT CConnectionGroup::TimeExpired(void* vpCookie) {
  kv::ComPtr<IParamConnection> holder;
  bool matches = false;
  {
    CCritSecLock lock(m_csData);
    // The cookie is only compared: it is used as a connection only when it is the holder.
    matches = static_cast<void*>(m_pTimeoutConn) == vpCookie;
    if (matches) holder = kv::ComPtr<IParamConnection>(m_pTimeoutConn);
  }
  if (matches) (void)PunchOut(holder.Get(), 0, PUNCH_NOW);
  DecrementToZero(&m_nTimerPending);
  return S_OK;
}

HRESULT CConnectionGroup::Snapshot() {
  std::vector<kv::ComPtr<IParamConnectionEnvelope>> envelopes;
  {
    kv::ComPtr<IEnumParamConnections> members;
    HRESULT hr = EnumParamConnections(&members);
    if (FAILED(hr)) return hr;
    for (;;) {
      kv::ComPtr<IParamConnection> connection;
      if (members->Next(1, &connection, nullptr) != S_OK) break;
      GUID type = GUID_NULL, containerID = GUID_NULL, containerGUID = GUID_NULL;
      INT number = kAnyContainer;
      if (FAILED(connection->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) continue;
      if (FAILED(connection->GetContainerAttributes(&containerID, &number, &containerGUID))) continue;
      if (containerID != CONTAINER_TRACK && containerID != CONTAINER_AUX && containerID != CONTAINER_MAIN) continue;
      kv::ComPtr<IParamConnectionEnvelope> envelope;
      if (FAILED(connection->QueryInterface(IID_IParamConnectionEnvelope, envelope.AsOut())) || !envelope) continue;
      envelopes.push_back(envelope);
    }
  }
  if (envelopes.empty()) return S_OK;

  const LONG wasArmed = IsRecordEnabled() == S_OK;
  CCritSecLock lock(m_csData);
  HRESULT hr = EnableRecord(TRUE);
  if (hr != S_OK) return hr;
  hr = InitRecord();
  if (SUCCEEDED(hr)) hr = PunchIn(nullptr, 0, PUNCH_NOW);
  if (FAILED(hr)) {
    (void)EnableRecord(wasArmed);
    return hr;
  }
  for (auto& envelope : envelopes) (void)envelope->OnNotify(m_dValue);
  (void)PunchOut(nullptr, 0, PUNCH_NOW);
  hr = EndRecord();
  if (FAILED(hr)) {
    (void)EnableRecord(wasArmed);
    return hr;
  }
  return EnableRecord(wasArmed);
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CConnectionGroup::GetClassID(CLSID*) { return E_NOTIMPL; }

namespace {

// Builds a record in memory, little-endian.
struct RecordWriter {
  std::vector<BYTE> bytes;
  void Put(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n); }
  void U8(BYTE v) { bytes.push_back(v); }
  void U32(DWORD v) {
    BYTE b[4];
    kv::le::Put32(b, v);
    Put(b, 4);
  }
  void U64(ULONGLONG v) {
    BYTE b[8];
    kv::le::Put64(b, v);
    Put(b, 8);
  }
  void F64(double v) {
    ULONGLONG bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
  }
  void Guid(const GUID& g) {
    BYTE b[16];
    kv::le::PutGuid(b, g);
    Put(b, 16);
  }
};

// Reads the fields of one chunk, counting what it takes and never more than the chunk holds.
class RecordReader {
 public:
  RecordReader(IStream* stream, ULONGLONG limit) : stream_(stream), limit_(limit) {}
  ULONGLONG used = 0;
  ULONGLONG Remaining() const { return limit_ - used; }

  HRESULT Raw(void* dest, ULONG cb, bool prefixed) {
    const ULONGLONG need = cb + (prefixed ? 4u : 0u);
    if (need > Remaining()) return STG_E_READFAULT;
    ULONG read = 0;
    HRESULT hr = ReadStreamBlock(stream_, cb, dest, &read, prefixed ? TRUE : FALSE);
    used += read;
    return hr;
  }
  HRESULT U8(BYTE* v, bool prefixed = false) { return Raw(v, 1, prefixed); }
  HRESULT U32(DWORD* v, bool prefixed = false) {
    BYTE b[4];
    HRESULT hr = Raw(b, 4, prefixed);
    if (SUCCEEDED(hr)) *v = kv::le::Get32(b);
    return hr;
  }
  HRESULT I64(LONGLONG* v, bool prefixed = false) {
    BYTE b[8];
    HRESULT hr = Raw(b, 8, prefixed);
    if (SUCCEEDED(hr)) *v = static_cast<LONGLONG>(kv::le::Get64(b));
    return hr;
  }
  HRESULT F64(double* v, bool prefixed = false) {
    BYTE b[8];
    HRESULT hr = Raw(b, 8, prefixed);
    if (SUCCEEDED(hr)) {
      const ULONGLONG bits = kv::le::Get64(b);
      std::memcpy(v, &bits, 8);
    }
    return hr;
  }
  HRESULT Guid(GUID* g, bool prefixed = false) {
    BYTE b[16];
    HRESULT hr = Raw(b, 16, prefixed);
    if (SUCCEEDED(hr)) *g = kv::le::GetGuid(b);
    return hr;
  }
  IStream* Stream() const { return stream_; }

 private:
  IStream* stream_;
  ULONGLONG limit_;
};

// The smallest stored connection key: form 3 has 23 fixed bytes, form 1 more.
constexpr ULONGLONG kMinKeyBytes = 23;

}  // namespace

HRESULT CConnectionGroup::GetSizeMaxVersion(DWORD tag, ULONGLONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = 0;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version == 1 || version == 2) return S_OK;
  if (version != 3) return STG_E_INVALIDPARAMETER;
  CCritSecLock lock(m_csData);
  if (m_connections.empty()) return S_OK;
  ULONGLONG total = 64;
  if (m_hasName && !m_name.empty()) total += 2 * (m_name.size() + 1);
  if (m_pGang) total += 16;
  for (auto& [id, key] : m_attributes) {
    ULONGLONG one = 0;
    HRESULT hr = const_cast<CConnectionKey&>(key).GetSizeMax(&one, 3);
    if (FAILED(hr)) return hr;
    total += one;
  }
  *size = total;
  return S_OK;
}

HRESULT CConnectionGroup::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL /*clearDirty*/) {
  if (stream == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  *written = 0;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  if (version == 1 || version == 2) return S_OK;
  if (version != 3) return STG_E_INVALIDPARAMETER;
  CCritSecLock lock(m_csData);
  if (m_connections.empty()) return S_OK;

  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDoc(&doc);
  if (FAILED(hr)) return hr;
  RecordWriter head;
  double offsetValue, initialOffset;
  {
    CCritSecLock value(m_csValue);
    offsetValue = m_dOffsetValue;
    initialOffset = m_dInitialOffset;
  }
  try {
    head.U32(static_cast<DWORD>(m_eValueState));
    head.F64(m_dValue);
    head.U64(static_cast<ULONGLONG>(m_rtValue));
    head.F64(m_dMappedMin);
    head.F64(m_dMappedMax);
    head.U8(m_pGang ? 1 : 0);
    if (m_pGang) {
      GUID gangID = GUID_NULL;
      hr = m_pGang->GetID(&gangID);
      if (FAILED(hr)) return hr;
      head.Guid(gangID);
    }
    head.U8(m_bEnabled);
    head.U8(m_bRecordEnabled);
    if (m_hasName && !m_name.empty()) {
      head.U32(static_cast<DWORD>(2 * (m_name.size() + 1)));
      for (char16_t c : m_name) {
        head.U8(static_cast<BYTE>(c));
        head.U8(static_cast<BYTE>(c >> 8));
      }
      head.U8(0);
      head.U8(0);
    } else {
      head.U32(0);
    }
    head.U32(static_cast<DWORD>(m_attributes.size()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG n = 0;
  hr = WriteStreamBlock(stream, static_cast<ULONG>(head.bytes.size()), head.bytes.data(), &n, FALSE);
  *written += n;
  if (FAILED(hr)) return hr;
  for (auto& [id, key] : m_attributes) {
    ULONGLONG before = 0, after = 0;
    hr = StreamPosition(stream, &before);
    if (FAILED(hr)) return hr;
    doc->AddRef();  // the key's Save takes this reference over
    hr = const_cast<CConnectionKey&>(key).Save(doc.Get(), stream, 3);
    if (FAILED(hr)) return hr;
    hr = StreamPosition(stream, &after);
    if (FAILED(hr)) return hr;
    *written += after - before;
  }
  RecordWriter tail;
  try {
    tail.U8(m_bOffsetMode);
    tail.F64(offsetValue);
    tail.F64(initialOffset);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = WriteStreamBlock(stream, static_cast<ULONG>(tail.bytes.size()), tail.bytes.data(), &n, FALSE);
  *written += n;
  return hr;
}

HRESULT CConnectionGroup::LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  const WORD version = static_cast<WORD>(tag & 0xFFFF);
  CCritSecLock lock(m_csData);
  if (version <= 1 || version == 3) return LoadLayoutAC(version, stream, remaining);
  if (version == 2) return LoadLayoutB(stream, remaining);
  return STG_E_INVALIDPARAMETER;
}

HRESULT CConnectionGroup::LoadName(IStream* stream, ULONGLONG* used, ULONGLONG remaining) {
  RecordReader in(stream, remaining);
  DWORD count = 0;
  HRESULT hr = in.U32(&count);
  *used = in.used;
  if (FAILED(hr)) return hr;
  m_name.clear();
  m_hasName = false;
  if (count == 0) return S_OK;
  // A stored name is whole UTF-16 units ending in a zero; anything else is a damaged record.
  if (count % 2 != 0 || count < 2) return STG_E_INVALIDHEADER;
  if (count > in.Remaining()) return STG_E_READFAULT;
  std::vector<BYTE> raw;
  try {
    raw.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = in.Raw(raw.data(), count, false);
  *used = in.used;
  if (FAILED(hr)) return hr;
  hr = DecodeStoredName(raw.data(), count, &m_name);
  if (FAILED(hr)) return hr;
  m_hasName = !m_name.empty();
  return S_OK;
}

HRESULT CConnectionGroup::LoadLayoutAC(WORD version, IStream* stream, ULONGLONG remaining) {
  const bool prefixed = version < 3;
  RecordReader in(stream, remaining);
  DWORD state = 0;
  HRESULT hr = in.U32(&state, prefixed);
  if (FAILED(hr)) return hr;
  m_eValueState = static_cast<std::int32_t>(state);
  m_bStartValue = false;
  if (FAILED(hr = in.F64(&m_dValue, prefixed))) return hr;
  if (FAILED(hr = in.I64(&m_rtValue, prefixed))) return hr;
  if (FAILED(hr = in.F64(&m_dMappedMin, prefixed))) return hr;
  if (FAILED(hr = in.F64(&m_dMappedMax, prefixed))) return hr;

  GUID gangID = GUID_NULL;
  if (prefixed) {
    if (FAILED(hr = in.Guid(&gangID, true))) return hr;
  } else {
    BYTE hasGang = 0;
    if (FAILED(hr = in.U8(&hasGang))) return hr;
    if (hasGang == 1 && FAILED(hr = in.Guid(&gangID))) return hr;
  }
  if (gangID != GUID_NULL) {
    kv::ComPtr<IAutomationDoc> doc;
    hr = GetDoc(&doc);
    if (FAILED(hr)) return hr;
    kv::ComPtr<IParamGangs> gangs;
    hr = doc->QueryInterface(IID_IParamGangs, gangs.AsOut());
    if (FAILED(hr)) return hr;
    kv::ComPtr<IParamGang> gang;
    hr = gangs->Find(&gangID, &gang);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !gang) return E_FAIL;
    hr = gang->Attach(this);
    if (FAILED(hr)) return hr;
  }

  if (prefixed) {
    DWORD flag = 0;
    if (version == 1) {
      if (FAILED(hr = in.U32(&flag, true))) return hr;
      m_bEnabled = flag ? 1 : 0;
    }
    if (FAILED(hr = in.U32(&flag, true))) return hr;
    SetRecordFlag(flag != 0);
  } else {
    BYTE flag = 0;
    if (FAILED(hr = in.U8(&flag))) return hr;
    m_bEnabled = flag ? 1 : 0;
    if (FAILED(hr = in.U8(&flag))) return hr;
    SetRecordFlag(flag != 0);
  }

  ULONGLONG nameBytes = 0;
  hr = LoadName(stream, &nameBytes, in.Remaining());
  in.used += nameBytes;
  if (FAILED(hr)) return hr;

  DWORD keyCount = 0;
  if (FAILED(hr = in.U32(&keyCount, prefixed))) return hr;
  if (static_cast<ULONGLONG>(keyCount) * kMinKeyBytes > in.Remaining()) return STG_E_READFAULT;
  if (keyCount > 0) {
    kv::ComPtr<IAutomationDoc> doc;
    hr = GetDoc(&doc);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < keyCount; ++i) {
      ULONGLONG before = 0, after = 0;
      if (FAILED(hr = StreamPosition(stream, &before))) return hr;
      CConnectionKey key;
      doc->AddRef();  // the key's Load takes this reference over
      hr = key.Load(doc.Get(), stream, version);
      if (FAILED(hr)) return hr;
      if (FAILED(hr = StreamPosition(stream, &after))) return hr;
      in.used += after - before;
      if (in.used > remaining) return STG_E_UNKNOWN;
      try {
        auto it = m_attributes.emplace(GUID_NULL, key);
        if (m_pOwner == nullptr || FAILED(m_pOwner->RegisterKey(key, this))) {
          m_attributes.erase(it);
          return E_OUTOFMEMORY;
        }
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
  }

  if (!prefixed) {
    BYTE offsetMode = 0;
    if (FAILED(hr = in.U8(&offsetMode))) return hr;
    SetOffsetFlag(offsetMode != 0);
    CCritSecLock value(m_csValue);
    const StampOnExit stamp{this};
    if (FAILED(hr = in.F64(&m_dOffsetValue))) return hr;
    if (FAILED(hr = in.F64(&m_dInitialOffset))) return hr;
  }
  return in.used == remaining ? S_OK : STG_E_UNKNOWN;
}

HRESULT CConnectionGroup::LoadLayoutB(IStream* stream, ULONGLONG remaining) {
  RecordReader in(stream, remaining);
  DWORD offsetMode = 0;
  HRESULT hr = in.U32(&offsetMode, true);
  if (FAILED(hr)) return hr;
  SetOffsetFlag(offsetMode != 0);
  CCritSecLock value(m_csValue);
  const StampOnExit stamp{this};
  if (FAILED(hr = in.F64(&m_dOffsetValue, true))) return hr;
  if (FAILED(hr = in.F64(&m_dInitialOffset, true))) return hr;
  return in.used == remaining ? S_OK : STG_E_UNKNOWN;
}
