// CParamConnection<T>: the base of the program's parameter connections (IParamConnection).
//
// A connection binds something that produces or consumes a parameter value (a control, a MIDI
// message, an envelope) to one automatable parameter that its attributes name. It keeps a counted
// reference count, the attributes, its names and neutral value, and, once registered with an
// automation document, that document's connection and group collections; BindToConnectionGroup
// puts it into the group its attributes select (the group answers with SetConnectionGroup). A
// fresh object is unregistered. Container numbers are kept as given; the document's container
// handles are the MIDI engine's to add.
//
// Every getter and setter runs under the connection's own lock: a null out pointer gives
// E_POINTER, a setter outside Lock(TRUE) ... Lock(FALSE) gives E_FAIL. The On... events are the
// group's calls; the base answers S_OK and the concrete connections override what they handle.
// The automation server may call a connection from its threads; the model changes attributes on
// the user-interface thread.
//
// Header-only: the MIDI engine's connections derive from it, and the sequencer core makes the
// envelope connection of its streams on it without linking the automation server.
#pragma once

#include <new>
#include <string>

#include "automation/automation.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/win/sync.h"

template <class T>
class CParamConnection : public IParamConnection {
 public:
  CParamConnection() { InitializeCriticalSection(&m_cs); }
  virtual ~CParamConnection() {
    if (m_pGroup != nullptr) m_pGroup->Release();
    if (m_pConnections != nullptr) m_pConnections->Remove(Primary());
    if (m_pGroups != nullptr) m_pGroups->Release();
    if (m_pConnections != nullptr) m_pConnections->Release();
    DeleteCriticalSection(&m_cs);
  }
  CParamConnection(const CParamConnection&) = delete;
  CParamConnection& operator=(const CParamConnection&) = delete;

  // A hook for the concrete connection's set-up after construction.
  virtual HRESULT Initialize() { return S_OK; }

  // Queries the document for its connection and group collections (E_FAIL when either is
  // missing, and nothing is kept), takes the id (a new one for GUID_NULL) and adds the connection
  // to the document's connections; the result of that addition is returned.
  HRESULT Register(const GUID& id, IAutomationDoc* document) {
    if (document == nullptr) return E_POINTER;
    IParamConnections* connections = nullptr;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(document->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections))) ||
        connections == nullptr ||
        FAILED(document->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) ||
        groups == nullptr) {
      if (connections != nullptr) connections->Release();
      if (groups != nullptr) groups->Release();
      return E_FAIL;
    }
    GUID newId = id;
    if (newId == GUID_NULL && FAILED(CoCreateGuid(&newId))) {
      connections->Release();
      groups->Release();
      return E_FAIL;
    }
    EnterCriticalSection(&m_cs);
    if (m_pConnections != nullptr) m_pConnections->Release();
    if (m_pGroups != nullptr) m_pGroups->Release();
    m_pConnections = connections;
    m_pGroups = groups;
    m_pDocument = document;
    m_id = newId;
    LeaveCriticalSection(&m_cs);
    return connections->Add(Primary());
  }

  bool IsRegistered() const { return m_pConnections != nullptr; }
  IParamConnection* Primary() { return static_cast<IParamConnection*>(this); }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IParamConnection) {
      *ppv = Primary();
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
  ULONG Release() override {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // ---- identity and names ----
  HRESULT GetID(GUID* pID) override {
    if (pID == nullptr) return E_POINTER;
    Guard guard(this);
    *pID = m_id;
    return S_OK;
  }
  HRESULT SetID(GUID* pID) override {
    if (pID == nullptr) return E_POINTER;
    Guard guard(this);
    m_id = *pID;
    return S_OK;
  }
  HRESULT GetName(LPWSTR* ppwsz) override { return CopyOut(m_name, ppwsz); }
  HRESULT SetName(LPWSTR pwsz) override {
    if (pwsz == nullptr) return E_POINTER;
    Guard guard(this);
    m_name.assign(pwsz);
    return S_OK;
  }

  // ---- attributes ----
  HRESULT GetConnectionType(GUID* pType) override {
    if (pType == nullptr) return E_POINTER;
    Guard guard(this);
    *pType = m_attributes.guidTypeID;
    return S_OK;
  }
  HRESULT SetConnectionType(GUID* pType) override {
    if (pType == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock <= 0) return E_FAIL;
    m_attributes.guidTypeID = *pType;
    return S_OK;
  }
  HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) override {
    if (pContainerID == nullptr || pnContainerNum == nullptr || pID == nullptr) return E_POINTER;
    Guard guard(this);
    *pContainerID = m_attributes.guidContainerID;
    *pnContainerNum = m_attributes.nContainerNum;
    *pID = m_attributes.guidContainerGUID;
    return S_OK;
  }
  HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum, INT* phHandle,
                                           GUID* pID) override {
    if (phHandle == nullptr) return E_POINTER;
    const HRESULT hr = GetContainerAttributes(pContainerID, pnContainerNum, pID);
    if (FAILED(hr)) return hr;
    INT handle = -1;
    if (m_pDocument != nullptr && m_pDocument->GetContainerHandle(pContainerID, *pnContainerNum, &handle) != S_OK) {
      handle = -1;
    }
    *phHandle = handle;
    return S_OK;
  }
  HRESULT SetContainerAttributes(GUID* pContainerID, INT nContainerNum, GUID* pID) override {
    if (pContainerID == nullptr || pID == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock <= 0) return E_FAIL;
    m_attributes.guidContainerID = *pContainerID;
    m_attributes.nContainerNum = nContainerNum;
    m_attributes.guidContainerGUID = *pID;
    return S_OK;
  }
  HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
    if (pCategoryID == nullptr || pClsid == nullptr) return E_POINTER;
    Guard guard(this);
    *pCategoryID = m_attributes.guidCategoryID;
    *pClsid = m_attributes.guidCategoryClsid;
    return S_OK;
  }
  HRESULT SetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
    if (pCategoryID == nullptr || pClsid == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock <= 0) return E_FAIL;
    m_attributes.guidCategoryID = *pCategoryID;
    m_attributes.guidCategoryClsid = *pClsid;
    return S_OK;
  }
  HRESULT GetParameterAttributes(GUID* pParameterType, ULONG* pdwParameterNum) override {
    if (pParameterType == nullptr || pdwParameterNum == nullptr) return E_POINTER;
    Guard guard(this);
    *pParameterType = m_attributes.guidParameterType;
    *pdwParameterNum = m_attributes.dwParameterNum;
    return S_OK;
  }
  HRESULT GetParameterName(LPWSTR* ppwsz) override { return CopyOut(m_parameterName, ppwsz); }
  HRESULT SetParameterAttributes(GUID* pParameterType, ULONG dwParameterNum) override {
    if (pParameterType == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock <= 0) return E_FAIL;
    m_attributes.guidParameterType = *pParameterType;
    m_attributes.dwParameterNum = dwParameterNum;
    return S_OK;
  }
  HRESULT SetParameterName(LPWSTR pwsz) override {
    if (pwsz == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock <= 0) return E_FAIL;
    m_parameterName.assign(pwsz);
    return S_OK;
  }
  // TRUE opens a group of attribute changes (E_ACCESSDENIED when one is open), FALSE closes it
  // and has the document re-file the connection under its new attributes; FALSE on an unlocked
  // connection does nothing.
  HRESULT Lock(LONG bLock) override {
    IParamConnections* connections = nullptr;
    {
      Guard guard(this);
      if (bLock != 0 && m_nLock > 0) return E_ACCESSDENIED;
      if (bLock == 0 && m_nLock <= 0) return S_OK;
      m_nLock = bLock != 0 ? 1 : 0;
      connections = m_pConnections;
      if (connections != nullptr) connections->AddRef();
    }
    if (connections == nullptr) return S_OK;
    const HRESULT hr = bLock != 0 ? connections->UpdateLock(Primary()) : connections->Update(Primary());
    connections->Release();
    return FAILED(hr) ? E_FAIL : S_OK;
  }

  // ---- the group ----
  HRESULT BindToConnectionGroup() override {
    IParamConnectionGroups* groups = nullptr;
    CONNECTION_ATTRIBUTES a{};
    std::u16string parameterName;
    {
      Guard guard(this);
      if (m_pGroups == nullptr || m_pGroup != nullptr) return E_UNEXPECTED;
      groups = m_pGroups;
      groups->AddRef();
      a = m_attributes;
      parameterName = m_parameterName;
    }
    IParamConnectionGroup* group = nullptr;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    HRESULT hr = groups->FindByAttribute(&a.guidTypeID, &a.guidContainerID, a.nContainerNum, &a.guidContainerGUID,
                                         &a.guidCategoryID, &a.guidCategoryClsid, &a.guidParameterType,
                                         a.dwParameterNum, nullptr, &found, &count);
    if (SUCCEEDED(hr) && found != nullptr && count > 0) {
      ULONG fetched = 0;
      if (found->Next(1, &group, &fetched) != S_OK) group = nullptr;
    }
    if (found != nullptr) found->Release();
    if (group == nullptr) {
      GUID none = GUID_NULL;
      hr = groups->Create(&none, nullptr, &group);
      if (SUCCEEDED(hr) && group != nullptr) {
        double neutral = 0.0;
        GetNeutralValue(&neutral);
        hr = group->Notify(nullptr, neutral);
      }
      if (FAILED(hr) || group == nullptr) {
        if (group != nullptr) group->Release();
        groups->Release();
        return FAILED(hr) ? hr : E_FAIL;
      }
    }
    groups->Release();
    // The group answers with SetConnectionGroup.
    hr = group->Advise(Primary());
    group->Release();
    return hr;
  }
  HRESULT GetNeutralValue(double* pdValue) override {
    if (pdValue == nullptr) return E_POINTER;
    Guard guard(this);
    *pdValue = m_neutral;
    return S_OK;
  }
  HRESULT SetNeutralValue(double dValue) override {
    Guard guard(this);
    m_neutral = dValue;
    return S_OK;
  }
  // The group's current value; the neutral value while the connection is in no group or the
  // group has none (a failure of the group is returned with the neutral value).
  HRESULT GetCurrentValue(double* pdValue) override {
    if (pdValue == nullptr) return E_POINTER;
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    IParamConnectionGroup* group = nullptr;
    GetConnectionGroup(&group);
    if (group == nullptr) {
      *pdValue = neutral;
      return S_OK;
    }
    double value = 0.0;
    const HRESULT hr = group->GetCurrentValue(&value);
    group->Release();
    *pdValue = hr == S_OK ? value : neutral;
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT GetConnectionGroup(IParamConnectionGroup** ppGroup) override {
    if (ppGroup == nullptr) return E_POINTER;
    Guard guard(this);
    *ppGroup = m_pGroup;
    if (m_pGroup == nullptr) return S_FALSE;
    m_pGroup->AddRef();
    return S_OK;
  }
  // The group's own bookkeeping: null takes the connection out of its group.
  HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) override {
    Guard guard(this);
    if (pGroup != nullptr) pGroup->AddRef();
    if (m_pGroup != nullptr) m_pGroup->Release();
    m_pGroup = pGroup;
    return S_OK;
  }
  // Classes that describe their parameter override it.
  HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override { return pInfo == nullptr ? E_POINTER : E_NOTIMPL; }

  // ---- the group's events ----
  HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnNotify(double) override { return S_OK; }
  HRESULT OnModeChange(LONG) override { return S_OK; }
  HRESULT OnReset() override { return S_OK; }
  HRESULT OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT OnFlushEnvelope(LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT OnEnableGroup(LONG) override { return S_OK; }
  HRESULT OnEnableRecord(LONG) override { return S_OK; }
  HRESULT OnInitRecord() override { return S_OK; }
  HRESULT OnEndRecord() override { return S_OK; }
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
  HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
  HRESULT IsEqualDoc(IUnknown* pUnk) override {
    if (pUnk == nullptr) return E_POINTER;
    if (m_pDocument == nullptr) return S_FALSE;
    IUnknown* own = nullptr;
    IUnknown* other = nullptr;
    m_pDocument->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own));
    pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
    const bool same = own != nullptr && own == other;
    if (own != nullptr) own->Release();
    if (other != nullptr) other->Release();
    return same ? S_OK : S_FALSE;
  }

  LONG GetRefCount() const { return m_refs; }

 private:
  class Guard {
   public:
    explicit Guard(CParamConnection* c) : m_c(c) { EnterCriticalSection(&m_c->m_cs); }
    ~Guard() { LeaveCriticalSection(&m_c->m_cs); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CParamConnection* m_c;
  };

  HRESULT CopyOut(const std::u16string& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    Guard guard(this);
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    *out = copy;
    return S_OK;
  }

  CRITICAL_SECTION m_cs{};
  volatile LONG m_refs = 0;
  LONG m_nLock = 0;
  GUID m_id = GUID_NULL;
  std::u16string m_name;
  std::u16string m_parameterName;
  CONNECTION_ATTRIBUTES m_attributes{};
  double m_neutral = 0.0;
  IAutomationDoc* m_pDocument = nullptr;  // not counted: the document outlives its connections
  IParamConnections* m_pConnections = nullptr;
  IParamConnectionGroups* m_pGroups = nullptr;
  IParamConnectionGroup* m_pGroup = nullptr;
};
