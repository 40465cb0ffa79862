#include "automation/connections.h"

#include <new>
#include <vector>

#include "automation/enumerator.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

HRESULT ReadConnectionKey(IParamConnection* connection, CConnectionKey* key, ConnectionAttributes* raw) {
  ConnectionAttributes a;
  LPWSTR name = nullptr;
  HRESULT hr = connection->GetConnectionType(&a.type);
  if (FAILED(hr)) return hr;
  hr = connection->GetContainerAttributesWithHandle(&a.containerID, &a.containerNum, &a.handle, &a.containerGUID);
  if (FAILED(hr)) return hr;
  hr = connection->GetCategoryAttributes(&a.categoryID, &a.categoryClsid);
  if (FAILED(hr)) return hr;
  hr = connection->GetParameterAttributes(&a.parameterType, &a.parameterNum);
  if (FAILED(hr)) return hr;
  hr = connection->GetParameterName(&name);
  if (FAILED(hr)) return hr;
  try {
    // The number is not kept: keys hold the document's stable handle.
    *key = CConnectionKey(a.type, a.containerID, a.handle, a.containerGUID, a.categoryID, a.categoryClsid,
                          a.parameterType, a.parameterNum, name, 0);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  CoTaskMemFree(name);
  if (FAILED(hr)) return hr;
  if (raw) *raw = a;
  return S_OK;
}

HRESULT CConnections::FinalConstruct() {
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
}

HRESULT CConnections::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}

CConnections::~CConnections() {
  if (m_pMarshaler) m_pMarshaler->Release();
}

HRESULT CConnections::Add(IParamConnection* pObject) {
  if (pObject == nullptr) return E_POINTER;
  kv::ComPtr<IParamConnection> connection;
  if (FAILED(pObject->QueryInterface(IID_IParamConnection, connection.AsOut()))) return E_INVALIDARG;
  GUID id = GUID_NULL;
  HRESULT hr = connection->GetID(&id);
  if (FAILED(hr)) return hr;
  if (id == GUID_NULL) return E_INVALIDARG;

  CCritSecLock lock(m_csData);
  if (m_connections.count(id) != 0) return E_INVALIDARG;
  CConnectionKey key;
  hr = ReadConnectionKey(connection.Get(), &key);
  if (FAILED(hr)) return hr;

  IParamConnectionEnvelope* envelope = nullptr;
  if (SUCCEEDED(connection->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope))) &&
      envelope) {
    envelope->Release();  // the collection holds no references
  } else {
    envelope = nullptr;
  }
  try {
    m_connections.emplace(id, connection.Get());
    m_keys.emplace(id, key);
    if (envelope) m_envelopes.emplace(id, envelope);
  } catch (const std::bad_alloc&) {
    m_envelopes.erase(id);
    m_keys.erase(id);
    m_connections.erase(id);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CConnections::Enum(IEnumParamConnections** ppEnum) {
  return HandOutSnapshot<IEnumParamConnections, IParamConnection>(
      m_csData, ppEnum, [&](std::vector<IParamConnection*>& snapshot) {
        for (auto& [id, key] : m_keys) {
          if (!Searchable(key)) continue;
          auto it = m_connections.find(id);
          if (it == m_connections.end()) return E_FAIL;
          snapshot.push_back(it->second);
        }
        return S_OK;
      });
}

HRESULT CConnections::Find(GUID* pID, IParamConnection** ppObject) {
  if (pID == nullptr || ppObject == nullptr) return E_POINTER;
  CCritSecLock lock(m_csData);
  auto it = m_connections.find(*pID);
  if (it == m_connections.end()) return S_FALSE;
  it->second->AddRef();
  *ppObject = it->second;
  return S_OK;
}

HRESULT CConnections::FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                      GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                      GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                      IEnumParamConnections** ppEnum, ULONG* pulCount) {
  if (pConnectionType == nullptr || pContainerID == nullptr || pContainerGUID == nullptr || pCategoryID == nullptr ||
      pCategoryClsid == nullptr || pParameterType == nullptr || ppEnum == nullptr)
    return E_POINTER;
  *ppEnum = nullptr;
  if (pulCount) *pulCount = 0;

  // Stored keys hold the document's container handles, never numbers.
  INT handle = kAnyContainer;
  if (nContainerNum != kAnyContainer) {
    kv::ComPtr<IAutomationDoc> doc;
    HRESULT hr = GetControllingUnknown()->QueryInterface(IID_IAutomationDoc, doc.AsOut());
    if (FAILED(hr)) return hr;
    hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
    if (FAILED(hr)) return hr;
  }

  CEnumeratorBuilder<IEnumParamConnections, IParamConnection> builder;
  HRESULT hr = builder.Prepare();
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  {
    CCritSecLock lock(m_csData);
    std::vector<IParamConnection*> found;
    try {
      const CConnectionKey query(*pConnectionType, *pContainerID, handle, *pContainerGUID, *pCategoryID,
                                 *pCategoryClsid, *pParameterType, dwParameterNum, pwszParameterName, 0);
      for (auto& [id, key] : m_keys) {
        if (!Searchable(key) || !key.Matches(query)) continue;
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return E_FAIL;
        found.push_back(it->second);
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (found.empty()) return S_FALSE;
    hr = builder.Fill(found);
    count = static_cast<ULONG>(found.size());
  }
  if (FAILED(hr)) return hr;
  if (pulCount) *pulCount = count;
  return builder.Hand(ppEnum);
}

HRESULT CConnections::Remove(IParamConnection* pObject) {
  if (pObject == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pObject->GetID(&id);
  if (FAILED(hr)) return hr;
  CCritSecLock lock(m_csData);
  auto it = m_connections.find(id);
  if (it == m_connections.end()) return E_INVALIDARG;
  m_envelopes.erase(id);
  m_keys.erase(id);
  m_connections.erase(it);
  return S_OK;
}

namespace {

// A connection that already belongs to a group has fixed attributes.
HRESULT CheckNotInGroup(IParamConnection* connection) {
  IParamConnectionGroup* group = nullptr;
  HRESULT hr = connection->GetConnectionGroup(&group);
  if (FAILED(hr)) return hr;
  if (group != nullptr) {
    group->Release();
    return E_UNEXPECTED;
  }
  return S_OK;
}

}  // namespace

HRESULT CConnections::UpdateLock(IParamConnection* pObject) {
  if (pObject == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pObject->GetID(&id);
  if (FAILED(hr)) return hr;
  hr = CheckNotInGroup(pObject);
  if (FAILED(hr)) return hr;
  CCritSecLock lock(m_csData);
  auto it = m_keys.find(id);
  if (it == m_keys.end()) return E_INVALIDARG;
  if (it->second.bLocked) return E_UNEXPECTED;
  it->second.bLocked = 1;
  return S_OK;
}

HRESULT CConnections::Update(IParamConnection* pObject) {
  if (pObject == nullptr) return E_POINTER;
  GUID id = GUID_NULL;
  HRESULT hr = pObject->GetID(&id);
  if (FAILED(hr)) return hr;
  if (id == GUID_NULL) return E_INVALIDARG;
  hr = CheckNotInGroup(pObject);
  if (FAILED(hr)) return hr;
  CCritSecLock lock(m_csData);
  auto connection = m_connections.find(id);
  if (connection == m_connections.end()) return E_INVALIDARG;
  auto it = m_keys.find(id);
  if (it == m_keys.end()) return E_FAIL;
  if (!it->second.bLocked) return E_UNEXPECTED;
  CConnectionKey key;
  hr = ReadConnectionKey(connection->second, &key);
  if (FAILED(hr)) return hr;  // the old key stays, still locked
  it->second = key;
  return S_OK;
}

HRESULT CConnections::Enum(IEnumParamConnectionEnvelopes** ppEnum) {
  return HandOutSnapshot<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>(
      m_csData, ppEnum, [&](std::vector<IParamConnectionEnvelope*>& snapshot) {
        for (auto& [id, envelope] : m_envelopes) {
          auto key = m_keys.find(id);
          if (key == m_keys.end()) return E_FAIL;
          if (Searchable(key->second)) snapshot.push_back(envelope);
        }
        return S_OK;
      });
}
