// CParamConnection<T>: the base of the program's parameter connections (IParamConnection).
//
// A connection binds something that produces or consumes a parameter value (a control, a MIDI
// message, an envelope) to one automatable parameter that its attributes name. It keeps an
// interlocked reference count (or defers to an outer object), the attributes, its names and
// neutral value, and, once registered with an automation document, that document's connection
// and group collections; BindToConnectionGroup puts it into the group its attributes select (the
// group answers with SetConnectionGroup). Containers are kept as the document's handles, so a
// track keeps its connections when tracks move; a number given before registration waits until
// Register turns it into a handle.
//
// Every getter and setter holds the connection's own lock for the copy only, never across a call
// into the server, except the three container calls, which ask the document under it. The
// automation server calls the On... events from its threads as well as the user-interface thread.
//
// Header-only: the audio engine's, the sequencer core's and the MIDI engine's connections derive
// from it, so none of them links another for it.
#pragma once

#include <climits>
#include <new>
#include <string>

#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "base/threadmsg.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/win/sync.h"

// The connection types, containers, categories and parameter types the connections and their
// binding use, under the names the program uses; the server's table holds the same values.
inline constexpr const GUID& CONNTYPE_EXTERNAL_MIDI = CONNTYPE_MIDI_EXTERNAL;
inline constexpr const GUID& CONNTYPE_HOST_ENVELOPE = CONNTYPE_ENVELOPE;
inline constexpr const GUID& CONNTYPE_REMOTE_CONTROL = CONNTYPE_REMOTE;
inline constexpr const GUID& CONNTYPE_CONSOLE_ONLY = CONNTYPE_NORECORD;
inline constexpr const GUID& CATID_UNKNOWN = CATEGORY_UNKNOWN;
inline constexpr const GUID& CATID_MIXER = CATEGORY_MIXER;
inline constexpr const GUID& PARAMTYPE_EXTERNAL_MIDI_CC = GUID_ConnTypeMidiController;
inline constexpr const GUID& PARAMTYPE_GAIN = GUID_ParamGain;
inline constexpr const GUID& PARAMTYPE_PAN = GUID_ParamPan;
inline constexpr const GUID& PARAMTYPE_AUX_SEND_GAIN = GUID_ParamAuxSendGain;
inline constexpr const GUID& PARAMTYPE_INPUT_GAIN = GUID_ParamInputGain;

// No container: the handle and number of a connection that lives in none.
inline constexpr INT kConnNoContainer = INT_MIN;
inline constexpr ULONG kConnAnyParameter = 0xFFFFFFFFu;

template <class T>
class CParamConnection : public IParamConnection {
 public:
  CParamConnection() = default;
  virtual ~CParamConnection() {
    if (m_pGroup != nullptr) m_pGroup->Release();
    if (m_pConnections != nullptr) m_pConnections->Remove(Primary());
    if (m_pGroups != nullptr) m_pGroups->Release();
    if (m_pConnections != nullptr) m_pConnections->Release();
  }
  CParamConnection(const CParamConnection&) = delete;
  CParamConnection& operator=(const CParamConnection&) = delete;

  // The class's own set-up after registration.
  virtual HRESULT Initialize() { return S_OK; }

  // The creation sequence every factory shares: the object with its defaults, the outer object
  // when one is given, one reference (the outer object's when there is one), registration under a
  // new id, then Initialize when asked. Any failure destroys the object at once and is returned;
  // *out is written only on success.
  template <class Derived>
  static HRESULT CreateInstance(Derived** out, IAutomationDoc* document, IUnknown* outer, bool initialize) {
    if (out == nullptr || document == nullptr) return E_POINTER;
    auto* connection = new (std::nothrow) Derived();
    if (connection == nullptr) return E_OUTOFMEMORY;
    connection->m_pOuter = outer;
    connection->AddRef();
    HRESULT hr = connection->Register(GUID_NULL, document);
    if (SUCCEEDED(hr) && initialize) hr = connection->Initialize();
    if (FAILED(hr)) {
      if (outer != nullptr) outer->Release();  // gives back the reference taken for the object
      delete connection;
      return hr;
    }
    *out = connection;
    return hr;
  }

  // The first call after construction: takes the document's connection and group collections
  // (E_FAIL when either is missing), the id (a new one for GUID_NULL), turns a container number
  // given earlier into the document's handle, and files the connection in the document; the
  // result of that filing is returned.
  HRESULT Register(const GUID& id, IAutomationDoc* document) {
    if (document == nullptr) return E_POINTER;
    if (m_pConnections == nullptr && m_pGroups == nullptr) {
      IParamConnections* connections = nullptr;
      IParamConnectionGroups* groups = nullptr;
      HRESULT hr = document->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections));
      if (FAILED(hr)) return hr;
      hr = document->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
      if (FAILED(hr)) {
        if (connections != nullptr) connections->Release();
        return hr;
      }
      Guard guard(this);
      m_pConnections = connections;
      m_pGroups = groups;
      m_pDocument = document;
    }
    if (m_pConnections == nullptr || m_pGroups == nullptr) return E_FAIL;
    GUID newId = id;
    if (newId == GUID_NULL && FAILED(CoCreateGuid(&newId))) return E_FAIL;
    {
      Guard guard(this);
      m_id = newId;
      if (m_bNumberPending) {
        m_bNumberPending = false;
        const INT number = m_hContainer;
        m_hContainer = kConnNoContainer;
        HandleFor(number);
      }
    }
    return m_pConnections->Add(Primary());
  }

  bool IsRegistered() const { return m_pConnections != nullptr; }
  IParamConnection* Primary() { return static_cast<IParamConnection*>(this); }
  IUnknown* GetOuter() const { return m_pOuter; }

  // ---- IUnknown ----
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IParamConnection) {
      *ppv = Primary();
      AddRef();
      return S_OK;
    }
    if (m_pOuter != nullptr) return m_pOuter->QueryInterface(iid, ppv);
    if (iid == IID_IUnknown) {
      *ppv = Primary();
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    if (m_pOuter != nullptr) return m_pOuter->AddRef();
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
  }
  ULONG Release() override {
    if (m_pOuter != nullptr) return m_pOuter->Release();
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
    return Assign(&m_name, pwsz);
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
    if (m_nLock == 0) return E_FAIL;
    m_attributes.guidTypeID = *pType;
    return S_OK;
  }
  // The number comes from the document's handle: INT_MIN and S_FALSE for no container.
  HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) override {
    if (pContainerID == nullptr || pnContainerNum == nullptr) return E_POINTER;
    Guard guard(this);
    *pContainerID = m_attributes.guidContainerID;
    if (pID != nullptr) *pID = m_attributes.guidContainerGUID;
    return NumberLocked(pnContainerNum);
  }
  HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum, INT* phHandle,
                                           GUID* pID) override {
    if (pContainerID == nullptr || phHandle == nullptr) return E_POINTER;
    Guard guard(this);
    *pContainerID = m_attributes.guidContainerID;
    *phHandle = m_bNumberPending ? kConnNoContainer : m_hContainer;
    if (pID != nullptr) *pID = m_attributes.guidContainerGUID;
    if (pnContainerNum == nullptr) return S_OK;
    return NumberLocked(pnContainerNum);
  }
  // Finds or makes the document's handle of the container number (INT_MIN: none); the container
  // GUID is reset unless one is given. The last document call's result is returned.
  HRESULT SetContainerAttributes(GUID* pContainerID, INT nContainerNum, GUID* pID) override {
    Guard guard(this);
    if (m_nLock == 0) return E_FAIL;
    if (pContainerID == nullptr) return E_POINTER;
    m_attributes.guidContainerID = *pContainerID;
    m_attributes.guidContainerGUID = GUID_NULL;
    m_bNumberPending = false;
    HRESULT hr = S_OK;
    if (nContainerNum == kConnNoContainer) {
      m_hContainer = kConnNoContainer;
    } else if (m_pDocument == nullptr) {
      // Not registered yet: Register turns the number into a handle.
      m_hContainer = nContainerNum;
      m_bNumberPending = true;
    } else {
      hr = HandleFor(nContainerNum);
    }
    if (pID != nullptr) m_attributes.guidContainerGUID = *pID;
    return hr;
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
    if (m_nLock == 0) return E_FAIL;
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
    if (m_nLock == 0) return E_FAIL;
    m_attributes.guidParameterType = *pParameterType;
    m_attributes.dwParameterNum = dwParameterNum;
    return S_OK;
  }
  HRESULT SetParameterName(LPWSTR pwsz) override {
    if (pwsz == nullptr) return E_POINTER;
    Guard guard(this);
    if (m_nLock == 0) return E_FAIL;
    return Assign(&m_parameterName, pwsz);
  }
  // TRUE opens a group of attribute changes (E_ACCESSDENIED when one is open), FALSE closes it
  // and has the document re-file the connection under its new attributes; FALSE on an unlocked
  // connection does nothing. A refusal of the document gives E_FAIL.
  HRESULT Lock(LONG bLock) override {
    IParamConnections* connections = nullptr;
    {
      Guard guard(this);
      if (bLock != 0 && m_nLock != 0) return E_ACCESSDENIED;
      if (bLock == 0 && m_nLock == 0) return S_OK;
      connections = m_pConnections;
      if (connections != nullptr) connections->AddRef();
    }
    HRESULT hr = S_OK;
    if (connections != nullptr) {
      hr = bLock != 0 ? connections->UpdateLock(Primary()) : connections->Update(Primary());
      connections->Release();
    }
    Guard guard(this);
    m_nLock = bLock != 0 ? 1 : 0;
    return FAILED(hr) ? E_FAIL : S_OK;
  }

  // ---- the group ----
  HRESULT BindToConnectionGroup() override { return BindToGroup(); }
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
    HRESULT hr = GetNeutralValue(&neutral);
    if (FAILED(hr)) return hr;
    IParamConnectionGroup* group = nullptr;
    if (GetConnectionGroup(&group) != S_OK || group == nullptr) {
      *pdValue = neutral;
      return S_OK;
    }
    double value = 0.0;
    hr = group->GetCurrentValue(&value);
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
    if (pGroup != nullptr) pGroup->AddRef();
    IParamConnectionGroup* old = nullptr;
    {
      Guard guard(this);
      old = m_pGroup;
      m_pGroup = pGroup;
    }
    if (old != nullptr) old->Release();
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
    HRESULT hr = m_pDocument->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&own));
    if (SUCCEEDED(hr)) hr = pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
    const bool same = SUCCEEDED(hr) && own != nullptr && own == other;
    if (own != nullptr) own->Release();
    if (other != nullptr) other->Release();
    if (FAILED(hr)) return hr;
    return same ? S_OK : S_FALSE;
  }

  LONG GetRefCount() const { return m_refs; }

 protected:
  // Enters the connection's lock for its lifetime.
  class Guard {
   public:
    explicit Guard(CParamConnection* c) : m_c(c) { EnterCriticalSection(m_c->m_cs); }
    ~Guard() { LeaveCriticalSection(m_c->m_cs); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CParamConnection* m_c;
  };

  // Joins the group the attributes select, making one when none matches.
  HRESULT BindToGroup();

  IAutomationDoc* Document() const { return m_pDocument; }

  // The parameter's description for GetParamInfo: the type and unit given, range 0..1, the
  // neutral value, the name cut to the field as the label; GetName's answer.
  HRESULT FillParamInfo(_MP_PARAMINFO* info, _MP_Type type, const std::u16string& unit) {
    double neutral = 0.5;
    GetNeutralValue(&neutral);
    info->mpType = type;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    info->mpdNeutralValue = static_cast<float>(neutral);
    CopyText(info->szUnitText, unit);
    LPWSTR name = nullptr;
    const HRESULT hr = GetName(&name);
    CopyText(info->szLabel, name != nullptr ? std::u16string(name) : std::u16string());
    if (name != nullptr) CoTaskMemFree(name);
    return hr;
  }

 private:
  // Under the lock: the number of the kept handle.
  HRESULT NumberLocked(INT* number) {
    if (m_bNumberPending) {
      *number = m_hContainer;
      return S_OK;
    }
    if (m_attributes.guidContainerID == GUID_NULL || m_hContainer == kConnNoContainer) {
      *number = kConnNoContainer;
      return S_FALSE;
    }
    if (m_pDocument == nullptr) {
      *number = kConnNoContainer;
      return E_UNEXPECTED;
    }
    GUID container = m_attributes.guidContainerID;
    return m_pDocument->GetContainerNumber(&container, m_hContainer, number);
  }
  // Under the lock: the document's handle of a number, made when it has none yet.
  HRESULT HandleFor(INT number) {
    GUID container = m_attributes.guidContainerID;
    INT handle = kConnNoContainer;
    HRESULT hr = m_pDocument->GetContainerHandle(&container, number, &handle);
    if (hr == S_FALSE) hr = m_pDocument->CreateContainerHandle(&container, number, &handle);
    m_hContainer = SUCCEEDED(hr) ? handle : kConnNoContainer;
    return hr;
  }

  static void CopyText(WCHAR (&field)[32], const std::u16string& text) {
    const std::size_t n = text.size() < 31 ? text.size() : 31;
    text.copy(field, n);
    field[n] = 0;
  }

  static HRESULT Assign(std::u16string* field, LPCWSTR text) {
    try {
      field->assign(text);
    } catch (const std::bad_alloc&) {
      field->clear();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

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

  CHeapCriticalSection m_cs;
  volatile LONG m_refs = 0;
  GUID m_id = GUID_NULL;
  std::u16string m_name;
  double m_neutral = 0.5;
  CONNECTION_ATTRIBUTES m_attributes{CONNTYPE_DISABLED, GUID_NULL, kConnNoContainer, GUID_NULL,
                                     GUID_NULL,         GUID_NULL, GUID_NULL,          kConnAnyParameter};
  INT m_hContainer = kConnNoContainer;
  bool m_bNumberPending = false;  // m_hContainer holds a number until Register
  std::u16string m_parameterName;
  LONG m_nLock = 0;
  IUnknown* m_pOuter = nullptr;          // not counted
  IAutomationDoc* m_pDocument = nullptr;  // not counted: the document outlives its connections
  IParamConnections* m_pConnections = nullptr;
  IParamConnectionGroups* m_pGroups = nullptr;
  IParamConnectionGroup* m_pGroup = nullptr;
};

// A connection's description inside an open Lock: type, container (number and GUID), category,
// parameter and its name, each set only after the one before succeeded; the first failure is
// returned.
struct ConnectionDescription {
  GUID type;
  GUID container;
  INT containerNum;
  GUID containerGuid;
  GUID category;
  GUID categoryClsid;
  GUID parameter;
  ULONG parameterNum;
  const char* parameterName;  // UTF-8; null for none
};

inline HRESULT DescribeConnection(IParamConnection* connection, ConnectionDescription d) {
  std::u16string parameterName = kv::Utf8ToUtf16(d.parameterName != nullptr ? d.parameterName : "");
  HRESULT hr = connection->SetConnectionType(&d.type);
  if (SUCCEEDED(hr)) hr = connection->SetContainerAttributes(&d.container, d.containerNum, &d.containerGuid);
  if (SUCCEEDED(hr)) hr = connection->SetCategoryAttributes(&d.category, &d.categoryClsid);
  if (SUCCEEDED(hr)) hr = connection->SetParameterAttributes(&d.parameter, d.parameterNum);
  if (SUCCEEDED(hr)) hr = connection->SetParameterName(parameterName.data());
  return hr;
}

namespace kv::detail {

// The first group of an enumeration, or, among several, the first that holds connections.
inline IParamConnectionGroup* ChooseGroup(IEnumParamConnectionGroups* found, ULONG count) {
  IParamConnectionGroup* first = nullptr;
  if (found->Next(1, &first, nullptr) != S_OK || first == nullptr) return nullptr;
  ULONG members = 0;
  if (count <= 1 || (SUCCEEDED(first->GetConnectionCount(&members)) && members > 0)) return first;
  IParamConnectionGroup* next = nullptr;
  while (found->Next(1, &next, nullptr) == S_OK && next != nullptr) {
    members = 0;
    if (SUCCEEDED(next->GetConnectionCount(&members)) && members > 0) {
      first->Release();
      return next;
    }
    next->Release();
    next = nullptr;
  }
  return first;
}

// Whether one of the group's connections is an effect filter's.
inline bool HoldsFilterConnection(IParamConnectionGroup* group) {
  IEnumParamConnections* members = nullptr;
  if (FAILED(group->EnumParamConnections(&members)) || members == nullptr) return false;
  bool holds = false;
  IParamConnection* member = nullptr;
  while (!holds && members->Next(1, &member, nullptr) == S_OK && member != nullptr) {
    GUID type = GUID_NULL;
    holds = SUCCEEDED(member->GetConnectionType(&type)) && type == CONNTYPE_FILTER;
    member->Release();
    member = nullptr;
  }
  members->Release();
  return holds;
}

// The controllers whose group starts disabled: volume, pan, reverb and chorus send.
inline bool StartsDisabled(const GUID& parameterType, ULONG number) {
  return parameterType == PARAMTYPE_EXTERNAL_MIDI_CC && (number == 7 || number == 10 || number == 91 || number == 93);
}

}  // namespace kv::detail

template <class T>
HRESULT CParamConnection<T>::BindToGroup() {
  double neutral = 0.5;
  HRESULT hr = GetNeutralValue(&neutral);
  if (FAILED(hr)) return hr;
  IParamConnectionGroups* groups = nullptr;
  CONNECTION_ATTRIBUTES a{};
  INT number = kConnNoContainer;
  {
    Guard guard(this);
    if (m_pGroups == nullptr || m_pGroup != nullptr) return E_UNEXPECTED;
    a = m_attributes;
    if (!m_bNumberPending && m_hContainer != kConnNoContainer) {
      if (m_pDocument == nullptr) return E_UNEXPECTED;
      GUID container = a.guidContainerID;
      hr = m_pDocument->GetContainerNumber(&container, m_hContainer, &number);
      if (FAILED(hr)) return hr;
    }
    groups = m_pGroups;
    groups->AddRef();
  }
  const GUID type = a.guidTypeID;
  const GUID category = a.guidCategoryID;
  GUID anyType = GUID_NULL;
  if (type == CONNTYPE_FILTER && a.guidCategoryID == CATID_MIXER) {
    a.guidCategoryID = GUID_NULL;
    a.guidCategoryClsid = GUID_NULL;
  } else if (type == CONNTYPE_CONTROL || type == CONNTYPE_EXTERNAL_MIDI || type == CONNTYPE_REMOTE_CONTROL ||
             type == CONNTYPE_HOST_ENVELOPE) {
    if (a.guidContainerID == GUID_NULL) hr = E_FAIL;
  } else if (type == CONNTYPE_DISABLED) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr)) {
    groups->Release();
    return hr;
  }

  IParamConnectionGroup* group = nullptr;
  for (;;) {
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    hr = groups->FindByAttribute(&anyType, &a.guidContainerID, number, &a.guidContainerGUID, &a.guidCategoryID,
                                 &a.guidCategoryClsid, &a.guidParameterType, a.dwParameterNum, nullptr, &found,
                                 &count);
    if (hr == S_OK && found != nullptr) group = kv::detail::ChooseGroup(found, count);
    if (found != nullptr) found->Release();
    if (FAILED(hr)) {
      groups->Release();
      return hr;
    }
    if (group != nullptr) break;
    // An effect filter of a known category may still find its parameter under any class id.
    if (type == CONNTYPE_FILTER && category != CATID_UNKNOWN && a.guidCategoryClsid != GUID_NULL) {
      a.guidCategoryClsid = GUID_NULL;
      continue;
    }
    GUID none = GUID_NULL;
    hr = groups->Create(&none, nullptr, &group);
    if (SUCCEEDED(hr) && group == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr) && kv::detail::StartsDisabled(a.guidParameterType, a.dwParameterNum)) {
      hr = group->EnableGroup(FALSE);
    }
    if (SUCCEEDED(hr)) hr = group->Notify(nullptr, neutral);
    if (FAILED(hr)) {
      if (group != nullptr) group->Release();
      groups->Release();
      return hr;
    }
    break;
  }
  groups->Release();
  // A group holds at most one effect filter's connection.
  if (type == CONNTYPE_FILTER && category != CATID_MIXER && kv::detail::HoldsFilterConnection(group)) {
    group->Release();
    return E_UNEXPECTED;
  }
  // The group answers with SetConnectionGroup.
  hr = group->Advise(Primary());
  group->Release();
  return hr;
}
