#include "automation/connection_groups.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <memory>
#include <set>

#include "automation/connection_group.h"
#include "automation/enumerator.h"
#include "automation/stream_block.h"
#include "platform/com/guid.h"
#include "platform/com/runtime.h"

namespace {

// The smallest stored group: its GUID block (20 bytes) and a chunk header (12).
constexpr ULONGLONG kMinGroupBytes = 32;

}  // namespace

bool CConnectionGroups::IndexKey::operator<(const IndexKey& o) const {
  if (container != o.container) return container < o.container;
  if (handle != o.handle) return handle < o.handle;
  if (category != o.category) return category < o.category;
  if (parameterType != o.parameterType) return parameterType < o.parameterType;
  if (parameterNum != o.parameterNum) return parameterNum < o.parameterNum;
  return std::memcmp(&containerGUID, &o.containerGUID, sizeof(GUID)) < 0;
}

CConnectionGroups::IndexKey CConnectionGroups::MakeIndexKey(const CConnectionKey& key) {
  return IndexKey{key.wContainerIndex, key.hContainer, key.wCategoryIndex, key.wParameterTypeIndex,
                  key.dwParameterNum, key.guidContainerGUID};
}

void CConnectionGroups::Step(std::atomic<LONG>& counter, bool up) {
  if (up) {
    ++counter;
    return;
  }
  LONG seen = counter.load();
  while (seen > 0 && !counter.compare_exchange_weak(seen, seen - 1)) {
  }
}

CConnectionGroups::CConnectionGroups(IUnknown* outer)
    : ComObject(outer, &AutomationModule()), CAutomationPersist(1, 0, 0) {
  SetPersistLock(&m_csPersist);
}

HRESULT CConnectionGroups::FinalConstruct() {
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
}

HRESULT CConnectionGroups::QueryExtraInterface(REFIID iid, void** ppv) {
  // Reached only through the inner unknown: the document saves and loads the collection.
  if (iid == IID_IPersistStreamInit) return Hand(static_cast<IPersistStreamInit*>(this), ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

CConnectionGroups::~CConnectionGroups() {
  std::vector<CConnectionGroup*> listed, held;
  {
    CCritSecLock lock(m_csData);
    for (auto& [id, group] : m_groups) listed.push_back(group);
    for (CConnectionGroup* group : m_delisted) listed.push_back(group);
    for (auto& [id, group] : m_heldGroups) held.push_back(group);
    m_groups.clear();
    m_delisted.clear();
    m_heldGroups.clear();
    m_keyIndex.clear();
  }
  // Groups that outlive the collection forget it rather than calling it again.
  for (CConnectionGroup* group : listed) group->OwnerGone();
  for (CConnectionGroup* group : held) group->Release();
  if (m_pMarshaler) m_pMarshaler->Release();
}

HRESULT CConnectionGroups::GetDocument(IAutomationDoc** doc) {
  return GetControllingUnknown()->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(doc));
}

// ---- creation and listing --------------------------------------------------------------------

HRESULT CConnectionGroups::CreateGroup(const GUID* id, LPWSTR name, kv::ComPtr<CConnectionGroup>* out) {
  if (out == nullptr) return E_POINTER;
  out->Reset();
  if (id != nullptr && *id != GUID_NULL) {
    CCritSecLock lock(m_csData);
    if (m_groups.count(*id) != 0) return E_INVALIDARG;
  }
  CConnectionGroup* raw = nullptr;
  HRESULT hr = kv::NewComObject(&raw);
  if (FAILED(hr)) return hr;
  kv::ComPtr<CConnectionGroup> group;
  group.Attach(raw);
  hr = group->SetOwner(this);
  if (FAILED(hr)) return hr;
  GUID groupID = GUID_NULL;
  if (id != nullptr && *id != GUID_NULL) {
    groupID = *id;
  } else {
    hr = CoCreateGuid(&groupID);
    if (FAILED(hr)) return hr;
  }
  (void)group->SetGroupID(&groupID);
  if (name != nullptr) {
    hr = group->SetName(name);
    if (FAILED(hr)) return hr;
  }
  {
    CCritSecLock lock(m_csData);
    if (m_groups.count(groupID) != 0) return E_INVALIDARG;
    try {
      m_groups.emplace(groupID, group.Get());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  SetDirty();
  *out = group;
  return S_OK;
}

HRESULT CConnectionGroups::Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) {
  if (ppObject == nullptr) return E_POINTER;
  *ppObject = nullptr;
  kv::ComPtr<CConnectionGroup> group;
  HRESULT hr = CreateGroup(pID, pwsz, std::addressof(group));
  if (FAILED(hr)) return hr;
  return group->QueryInterface(IID_IParamConnectionGroup, reinterpret_cast<void**>(ppObject));
}

HRESULT CConnectionGroups::Delete(IParamConnectionGroup* pObject) {
  if (pObject == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pObject->GetID(&id);
  if (FAILED(hr)) return hr;
  CConnectionGroup* held = nullptr;
  {
    CCritSecLock lock(m_csData);
    auto it = m_groups.find(id);
    if (it == m_groups.end() || it->second->GetGroupInterface() != pObject) return E_FAIL;
    CConnectionGroup* removed = it->second;
    m_groups.erase(it);
    try {
      // It may live on (in a gang, say); the teardown still reaches it.
      m_delisted.push_back(removed);
    } catch (const std::bad_alloc&) {
      m_groups.emplace(id, removed);
      return E_OUTOFMEMORY;
    }
    auto hold = m_heldGroups.find(id);
    if (hold != m_heldGroups.end() && hold->second == removed) {
      held = hold->second;
      m_heldGroups.erase(hold);
    }
  }
  if (held) held->Release();
  SetDirty();
  return S_OK;
}

void CConnectionGroups::Forget(CConnectionGroup* group) {
  GUID id = GUID_NULL;
  const bool named = SUCCEEDED(group->GetID(&id));
  bool listed = false;
  {
    CCritSecLock lock(m_csData);
    // Listed under its own ID as a rule; the walk finds one listed under another.
    auto it = named ? m_groups.find(id) : m_groups.end();
    if (it == m_groups.end() || it->second != group) {
      it = std::find_if(m_groups.begin(), m_groups.end(), [group](const auto& entry) { return entry.second == group; });
    }
    if (it != m_groups.end()) {
      m_groups.erase(it);
      listed = true;
    }
    m_delisted.erase(std::remove(m_delisted.begin(), m_delisted.end(), group), m_delisted.end());
  }
  if (listed) SetDirty();
}

HRESULT CConnectionGroups::TakeGroups(std::vector<kv::ComPtr<CConnectionGroup>>* groups) {
  CCritSecLock lock(m_csData);
  try {
    groups->reserve(m_groups.size());
    for (auto& [id, group] : m_groups) groups->emplace_back(group);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CConnectionGroups::Enum(IEnumParamConnectionGroups** ppEnum) {
  return HandOutSnapshot<IEnumParamConnectionGroups, IParamConnectionGroup>(
      m_csData, ppEnum, [&](std::vector<IParamConnectionGroup*>& snapshot) {
        snapshot.reserve(m_groups.size());
        for (auto& [id, group] : m_groups) snapshot.push_back(group->GetGroupInterface());
        return S_OK;
      });
}

HRESULT CConnectionGroups::EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  CEnumeratorBuilder<IEnumParamConnectionGroups, IParamConnectionGroup> builder;
  HRESULT hr = builder.Prepare();
  if (FAILED(hr)) return hr;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;
  std::vector<IParamConnectionGroup*> armed;
  try {
    for (auto& group : groups)
      if (group->IsRecordEnabled() == S_OK) armed.push_back(group->GetGroupInterface());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = builder.Fill(armed);
  if (FAILED(hr)) return hr;
  hr = builder.Hand(ppEnum);
  if (FAILED(hr)) return hr;
  return armed.empty() ? S_FALSE : S_OK;
}

HRESULT CConnectionGroups::GetRecordEnabledCount(ULONG* pulRecordEnabled) {
  if (pulRecordEnabled == nullptr) return E_POINTER;
  *pulRecordEnabled = static_cast<ULONG>(m_nRecordEnabled.load());
  return S_OK;
}

HRESULT CConnectionGroups::GetOffsetModeCount(ULONG* pulOffsetModeCount) {
  if (pulOffsetModeCount == nullptr) return E_POINTER;
  *pulOffsetModeCount = static_cast<ULONG>(m_nOffsetMode.load());
  return S_OK;
}

HRESULT CConnectionGroups::Find(GUID* pID, IParamConnectionGroup** ppObject) {
  if (pID == nullptr || ppObject == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  auto it = m_groups.find(*pID);
  if (it == m_groups.end()) return S_FALSE;
  IParamConnectionGroup* group = it->second->GetGroupInterface();
  group->AddRef();
  *ppObject = group;
  return S_OK;
}

// ---- attribute searches ----------------------------------------------------------------------

HRESULT CConnectionGroups::MakeQueryKey(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                        GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                        GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                        CConnectionKey* query) {
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDocument(&doc);
  if (FAILED(hr)) return hr;
  INT handle = kAnyContainer;
  hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
  if (FAILED(hr)) return hr;
  try {
    *query = CConnectionKey(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID, *pCategoryClsid,
                            *pParameterType, dwParameterNum, pwszParameterName, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Calls fn(entry) for every index entry that can match the query, in index order: the entries of
// a stored wildcard container, then those of the query's container (all of them when the query
// names no handle; else a stored wildcard handle and the query's handle).
template <class Fn>
void CConnectionGroups::WalkCandidates(const CConnectionKey& query, Fn&& fn) {
  auto walk = [&](KeyIndex::iterator from, KeyIndex::iterator to) {
    for (auto it = from; it != to; ++it) fn(it->second);
  };
  auto lower = [&](WORD container, INT handle) {
    return m_keyIndex.lower_bound(IndexKey{container, handle, 0, 0, 0, GUID_NULL});
  };
  // The first entry past every entry of (container, handle).
  auto past = [&](WORD container, INT handle) {
    if (handle != INT_MAX) return lower(container, handle + 1);
    if (container != 0xFFFF) return lower(static_cast<WORD>(container + 1), INT_MIN);
    return m_keyIndex.end();
  };
  auto pastContainer = [&](WORD container) {
    return container == 0xFFFF ? m_keyIndex.end() : lower(static_cast<WORD>(container + 1), INT_MIN);
  };

  const WORD container = query.wContainerIndex;
  if (container == 0) {
    walk(m_keyIndex.begin(), m_keyIndex.end());
    return;
  }
  walk(lower(0, INT_MIN), pastContainer(0));
  if (query.hContainer == kAnyContainer) {
    walk(lower(container, INT_MIN), pastContainer(container));
    return;
  }
  walk(lower(container, kAnyContainer), past(container, kAnyContainer));
  if (query.hContainer != kAnyContainer) walk(lower(container, query.hContainer), past(container, query.hContainer));
}

HRESULT CConnectionGroups::FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                           GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                           GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                           IEnumParamConnectionGroups** ppEnum, ULONG* pulCount) {
  if (pConnectionType == nullptr || pContainerID == nullptr || pContainerGUID == nullptr || pCategoryID == nullptr ||
      pCategoryClsid == nullptr || pParameterType == nullptr || ppEnum == nullptr)
    return E_POINTER;
  *ppEnum = nullptr;
  if (pulCount) *pulCount = 0;
  CConnectionKey query;
  HRESULT hr = MakeQueryKey(pConnectionType, pContainerID, nContainerNum, pContainerGUID, pCategoryID,
                            pCategoryClsid, pParameterType, dwParameterNum, pwszParameterName, &query);
  if (FAILED(hr)) return hr;

  CEnumeratorBuilder<IEnumParamConnectionGroups, IParamConnectionGroup> builder;
  std::vector<IParamConnectionGroup*> found;
  {
    CCritSecLock lock(m_csData);
    try {
      std::set<CConnectionGroup*> seen;
      WalkCandidates(query, [&](const IndexEntry& entry) {
        if (!entry.key.Matches(query)) return;
        if (seen.insert(entry.group).second) found.push_back(entry.group->GetGroupInterface());
      });
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (found.empty()) return S_FALSE;
    hr = builder.Prepare();
    if (SUCCEEDED(hr)) hr = builder.Fill(found);
  }
  if (FAILED(hr)) return hr;
  if (pulCount) *pulCount = static_cast<ULONG>(found.size());
  return builder.Hand(ppEnum);
}

HRESULT CConnectionGroups::FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                                      GUID* pContainerGUID, GUID* pCategoryID,
                                                      GUID* pCategoryClsid, GUID* pParameterType,
                                                      ULONG dwParameterNum, LPWSTR pwszParameterName,
                                                      IEnumParamConnections** ppEnum, ULONG* pulCount) {
  if (pConnectionType == nullptr || pContainerID == nullptr || pContainerGUID == nullptr || pCategoryID == nullptr ||
      pCategoryClsid == nullptr || pParameterType == nullptr || (ppEnum == nullptr && pulCount == nullptr))
    return E_POINTER;
  if (ppEnum) *ppEnum = nullptr;
  if (pulCount) *pulCount = 0;
  CConnectionKey query;
  HRESULT hr = MakeQueryKey(pConnectionType, pContainerID, nContainerNum, pContainerGUID, pCategoryID,
                            pCategoryClsid, pParameterType, dwParameterNum, pwszParameterName, &query);
  if (FAILED(hr)) return hr;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;
  // The members found are plain pointers: each group is held, and the enumerator adds references.
  std::vector<IParamConnection*> found;
  for (auto& group : groups) {
    hr = group->CollectMatchingConnections(query, &found);
    if (FAILED(hr)) return hr;
  }
  if (found.empty()) return S_FALSE;
  if (pulCount) *pulCount = static_cast<ULONG>(found.size());
  if (ppEnum == nullptr) return S_OK;
  CEnumeratorBuilder<IEnumParamConnections, IParamConnection> builder;
  hr = builder.Prepare();
  if (SUCCEEDED(hr)) hr = builder.Fill(found);
  if (FAILED(hr)) return hr;
  return builder.Hand(ppEnum);
}

// ---- passing on ------------------------------------------------------------------------------

HRESULT CConnectionGroups::SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) {
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDocument(&doc);
  if (FAILED(hr)) return hr;
  AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
  hr = doc->GetAutomationMode(&mode);
  if (FAILED(hr)) return hr;
  if (mode == AUTOMATION_MODE_LIVE) return S_OK;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;
  for (auto& group : groups) (void)group->SetNow(refTimePrev, refTimeNow);
  return S_OK;
}

HRESULT CConnectionGroups::Snapshot(SNAPSHOT_TYPE eSnapshotType) {
  kv::ComPtr<IEnumParamConnectionGroups> groups;
  HRESULT hr;
  if (eSnapshotType == SNAPSHOT_ALL) {
    hr = Enum(&groups);
  } else if (eSnapshotType == SNAPSHOT_ENABLED) {
    hr = EnumRecordEnabled(&groups);
  } else {
    return E_FAIL;
  }
  if (FAILED(hr)) return hr;
  for (;;) {
    kv::ComPtr<IParamConnectionGroup> group;
    if (groups->Next(1, &group, nullptr) != S_OK) break;
    (void)group->Snapshot();
  }
  return S_OK;
}

HRESULT CConnectionGroups::GetTimeoutPunchEnable(LONG* pbEnableState) {
  const LONG on = m_bTimeoutPunchEnable.load();
  if (pbEnableState) *pbEnableState = on;
  return on ? S_OK : S_FALSE;
}

HRESULT CConnectionGroups::SetTimeoutPunchEnable(LONG bEnableState) {
  m_bTimeoutPunchEnable.store(bEnableState);
  return S_OK;
}

HRESULT CConnectionGroups::SetDefaultOffsetMode(LONG bOffsetDefault) {
  m_bDefaultOffsetMode.store(bOffsetDefault);
  return S_OK;
}

HRESULT CConnectionGroups::GetDefaultOffsetMode(LONG* pbOffsetDefault) {
  if (pbOffsetDefault == nullptr) return E_POINTER;
  if (m_nOffsetMode.load() >= 1) {
    *pbOffsetDefault = TRUE;
    return S_OK;
  }
  bool empty;
  {
    CCritSecLock lock(m_csData);
    empty = m_groups.empty();
  }
  *pbOffsetDefault = (empty && m_bDefaultOffsetMode.load()) ? TRUE : FALSE;
  return S_OK;
}

// ---- the key index ---------------------------------------------------------------------------

HRESULT CConnectionGroups::RegisterKey(const CConnectionKey& key, CConnectionGroup* group) {
  CCritSecLock lock(m_csData);
  try {
    m_keyIndex.emplace(MakeIndexKey(key), IndexEntry{key, group});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CConnectionGroups::UnregisterKey(const CConnectionKey& key, CConnectionGroup* group) {
  CCritSecLock lock(m_csData);
  auto range = m_keyIndex.equal_range(MakeIndexKey(key));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.group == group && it->second.key.Matches(key)) {
      m_keyIndex.erase(it);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CConnectionGroups::ReleaseHeldGroup(const GUID* groupID) {
  if (groupID == nullptr) return E_POINTER;
  CConnectionGroup* held = nullptr;
  {
    CCritSecLock lock(m_csData);
    auto it = m_heldGroups.find(*groupID);
    if (it != m_heldGroups.end()) {
      held = it->second;
      m_heldGroups.erase(it);
    }
  }
  // The group stays listed and keeps no hold on the document: a group that is a gang's member
  // would otherwise keep the document through the gang the document holds. The collection's
  // teardown reaches it.
  if (held) held->Release();
  return S_OK;
}

// ---- persistence -----------------------------------------------------------------------------

HRESULT CConnectionGroups::IsDirty() {
  if (Dirty()) return S_OK;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  HRESULT hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;
  for (auto& group : groups)
    if (group->IsDirty() == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CConnectionGroups::ShouldSave(CConnectionGroup* group, IAutomationDoc* doc) {
  // Parameters inside clips are stored with their clips.
  const CConnectionKey clipKey(GUID_NULL, CONTAINER_CLIP, kAnyContainer, GUID_NULL, GUID_NULL, GUID_NULL, GUID_NULL,
                               kAnyParameter, nullptr, 0);
  if (group->HasMatchingConnection(clipKey) == S_OK) return S_FALSE;
  ULONG count = 0;
  HRESULT hr = group->GetConnectionCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return S_FALSE;
  if (count > 1) return S_OK;

  kv::ComPtr<IEnumParamConnections> members;
  hr = group->EnumParamConnections(&members);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IParamConnection> only;
  hr = members->Next(1, &only, nullptr);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || !only) return S_OK;
  GUID containerID = GUID_NULL, containerGUID = GUID_NULL;
  INT number = kAnyContainer, handle = kAnyContainer;
  hr = only->GetContainerAttributesWithHandle(&containerID, &number, &handle, &containerGUID);
  if (FAILED(hr)) return hr;
  // Its container must still exist; a handle the document does not know counts as gone.
  if (doc->HandleExists(&containerID, handle) != S_OK) return S_FALSE;
  // A parameter alone in its group has nothing to keep.
  GUID filter = CONNTYPE_FILTER, null = GUID_NULL;
  ULONG found = 0;
  hr = group->FindAttributes(&filter, &null, kAnyContainer, &null, &null, &null, &null, kAnyParameter, nullptr,
                             &found);
  if (FAILED(hr)) return hr;
  return hr == S_FALSE ? S_OK : S_FALSE;
}

HRESULT CConnectionGroups::SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) {
  if (stream == nullptr || written == nullptr) return STG_E_INVALIDPOINTER;
  *written = 0;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDocument(&doc);
  if (FAILED(hr)) return hr;
  CRecordCollector records;
  hr = records.Init();
  if (FAILED(hr)) return hr;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;

  DWORD count = 0;
  for (auto& group : groups) {
    hr = ShouldSave(group.Get(), doc.Get());
    if (FAILED(hr)) return hr;
    if (hr != S_OK) continue;
    GUID id = GUID_NULL;
    (void)group->GetID(&id);
    bool added = false;
    hr = records.Add(id, TRUE, [&](IStream* one) { return group->Save(one, clearDirty); }, &added);
    if (FAILED(hr)) return hr;
    if (added) ++count;
  }
  return records.WriteTo(stream, count, TRUE, written);
}

HRESULT CConnectionGroups::GetSizeMaxVersion(DWORD tag, ULONGLONG* size) {
  if (size == nullptr) return E_POINTER;
  *size = 0;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  kv::ComPtr<IAutomationDoc> doc;
  HRESULT hr = GetDocument(&doc);
  if (FAILED(hr)) return hr;
  std::vector<kv::ComPtr<CConnectionGroup>> groups;
  hr = TakeGroups(&groups);
  if (FAILED(hr)) return hr;
  ULONGLONG total = 8;
  for (auto& group : groups) {
    hr = ShouldSave(group.Get(), doc.Get());
    if (FAILED(hr)) return hr;
    if (hr != S_OK) continue;
    ULARGE_INTEGER one{};
    hr = group->GetSizeMax(&one);
    if (FAILED(hr)) return hr;
    if (one.QuadPart != 0) total += one.QuadPart + 20;
  }
  *size = total;
  return S_OK;
}

HRESULT CConnectionGroups::LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) {
  if (stream == nullptr) return STG_E_INVALIDPOINTER;
  if ((tag & 0xFFFF) != 0) return STG_E_INVALIDPARAMETER;
  {
    CCritSecLock lock(m_csData);
    if (!m_heldGroups.empty()) return E_UNEXPECTED;
  }
  if (remaining < 8) return STG_E_READFAULT;
  BYTE countBytes[4];
  HRESULT hr = ReadStreamBlock(stream, sizeof(countBytes), countBytes, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  remaining -= 8;
  const DWORD count = kv::le::Get32(countBytes);
  if (static_cast<ULONGLONG>(count) * kMinGroupBytes > remaining) return STG_E_READFAULT;

  for (DWORD i = 0; i < count; ++i) {
    ULONGLONG start = 0;
    hr = StreamPosition(stream, &start);
    if (FAILED(hr)) return hr;
    if (remaining < 20) return STG_E_READFAULT;
    BYTE raw[16];
    hr = ReadStreamBlock(stream, sizeof(raw), raw, nullptr, TRUE);
    if (FAILED(hr)) return hr;
    const GUID id = kv::le::GetGuid(raw);
    kv::ComPtr<CConnectionGroup> group;
    hr = CreateGroup(&id, nullptr, std::addressof(group));
    if (FAILED(hr)) return hr;
    {
      CCritSecLock lock(m_csData);
      try {
        m_heldGroups.emplace(id, group.Get());
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      group->AddRef();
    }
    group->SetOwnerCounted(false);
    hr = group->LoadWithin(stream, remaining - 20);
    if (FAILED(hr)) return hr;
    ULONGLONG end = 0;
    hr = StreamPosition(stream, &end);
    if (FAILED(hr)) return hr;
    if (end - start > remaining) return STG_E_UNKNOWN;
    remaining -= end - start;
  }
  if (remaining != 0) return STG_E_UNKNOWN;
  // What was just read matches the stream: an untouched project does not ask to be saved.
  SetDirty(false);
  return S_OK;
}
