// A small automation server for the track's mixer-connection tests: a document whose connection
// and group collections match groups by attributes as the server does, groups that record what
// they are told, and a named-GUID object registered by class id.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/stream.h"
#include "platform/com/taskmem.h"
#include "testing/automation_stubs.h"

namespace kvtest {

#define KVT_NOTIMPL(sig) \
  HRESULT sig override { return E_NOTIMPL; }

// Stack- or member-owned objects: reference counting is not what these tests look at.
template <class I>
class Unowned : public I {
 public:
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// An effect whose persisted state is its name.
class NamedEffect final : public kvtest::Unowned<IPersistStream> {
 public:
  explicit NamedEffect(std::string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = iid == IID_IPersistStream || iid == IID_IUnknown ? static_cast<IPersistStream*>(this) : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    char buffer[64] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer - 1, &read);
    state.assign(buffer, read);
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return stream->Write(name.data(), static_cast<ULONG>(name.size()), &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  std::string name;
  std::string state;
};

template <class Enum, class Item>
class VectorEnum final : public Enum {
 public:
  explicit VectorEnum(std::vector<Item*> items) : m_items(std::move(items)) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Next(ULONG, Item** out, ULONG* fetched) override {
    if (m_pos >= m_items.size()) {
      *out = nullptr;
      if (fetched != nullptr) *fetched = 0;
      return S_FALSE;
    }
    *out = m_items[m_pos++];
    (*out)->AddRef();
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    m_pos = 0;
    return S_OK;
  }
  HRESULT Clone(Enum**) override { return E_NOTIMPL; }

 private:
  std::vector<Item*> m_items;
  std::size_t m_pos = 0;
  ULONG m_refs = 1;
};

inline bool Matches(const GUID& want, const GUID& have) { return want == GUID_NULL || want == have; }

inline CONNECTION_ATTRIBUTES AttributesOf(IParamConnection* c) {
  CONNECTION_ATTRIBUTES a{};
  c->GetConnectionType(&a.guidTypeID);
  c->GetContainerAttributes(&a.guidContainerID, &a.nContainerNum, &a.guidContainerGUID);
  c->GetCategoryAttributes(&a.guidCategoryID, &a.guidCategoryClsid);
  c->GetParameterAttributes(&a.guidParameterType, &a.dwParameterNum);
  return a;
}

class FakeGroup final : public Unowned<IParamConnectionGroup> {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Advise(IParamConnection* c) override {
    if (members.empty()) attributes = AttributesOf(c);
    members.push_back(c);
    ++advises;
    return c->SetConnectionGroup(this);
  }
  HRESULT Unadvise(IParamConnection* c) override {
    members.erase(std::remove(members.begin(), members.end(), c), members.end());
    ++unadvises;
    return c->SetConnectionGroup(nullptr);
  }
  HRESULT GetConnectionCount(ULONG* n) override {
    *n = extraMembers + static_cast<ULONG>(members.size());
    return S_OK;
  }
  HRESULT EnumParamConnections(IEnumParamConnections** out) override {
    *out = new VectorEnum<IEnumParamConnections, IParamConnection>(members);
    return S_OK;
  }
  HRESULT FindAttributes(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, CONNECTION_ATTRIBUTES** out,
                         ULONG* n) override {
    *out = static_cast<CONNECTION_ATTRIBUTES*>(CoTaskMemAlloc(sizeof(CONNECTION_ATTRIBUTES)));
    **out = attributes;
    *n = 1;
    return S_OK;
  }
  HRESULT GetValue(double* v) override {
    *v = value;
    return S_OK;
  }
  HRESULT GetOffsetValue(double* v) override {
    *v = offset;
    return S_OK;
  }
  HRESULT GetCurrentValue(double* v) override {
    *v = value;
    return S_OK;
  }
  HRESULT EnableGroup(LONG on) override {
    enabled = on;
    return S_OK;
  }
  HRESULT IsGroupEnabled() override { return enabled ? S_OK : S_FALSE; }
  HRESULT Notify(IParamConnection*, double v) override {
    value = v;
    notifies.push_back(v);
    return S_OK;
  }
  HRESULT NotifyEx(IParamConnection*, double v, double o) override {
    value = v;
    offset = o;
    notifyExs.push_back({v, o});
    return S_OK;
  }
  HRESULT SetNotifyMode(LONG mode) override {
    notifyMode = mode;
    return S_OK;
  }
  HRESULT GetNotifyMode(LONG* mode) override {
    *mode = notifyMode;
    return S_OK;
  }
  HRESULT SetInitialOffset(double v) override {
    initialOffset = v;
    return S_OK;
  }
  KVT_NOTIMPL(GetID(GUID*))
  KVT_NOTIMPL(GetName(LPWSTR*))
  KVT_NOTIMPL(SetName(LPWSTR))
  KVT_NOTIMPL(MergeFrom(IParamConnectionGroup*))
  KVT_NOTIMPL(GetValueAt(LONGLONG, double*))
  KVT_NOTIMPL(GetAutomationValueAt(LONGLONG*, double*))
  KVT_NOTIMPL(SetNow(LONGLONG, LONGLONG))
  KVT_NOTIMPL(InitRender())
  KVT_NOTIMPL(EndRender())
  KVT_NOTIMPL(Reset(IParamConnection*))
  KVT_NOTIMPL(AddEnvelope(IParamConnection*, ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG))
  KVT_NOTIMPL(FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG))
  KVT_NOTIMPL(SendEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE))
  KVT_NOTIMPL(ResendEnvelope(IParamConnection*, LONGLONG))
  KVT_NOTIMPL(EnableRecord(LONG))
  KVT_NOTIMPL(IsRecordEnabled())
  KVT_NOTIMPL(InitRecord())
  KVT_NOTIMPL(EndRecord())
  KVT_NOTIMPL(PunchIn(IParamConnection*, LONGLONG, PUNCH_TYPE))
  KVT_NOTIMPL(PunchOut(IParamConnection*, LONGLONG, PUNCH_TYPE))
  KVT_NOTIMPL(SetTimeoutPunch(IParamConnection*, LONG, INT))
  KVT_NOTIMPL(GetTimeoutPunch(IParamConnection*, LONG*, INT*))
  KVT_NOTIMPL(Snapshot())
  KVT_NOTIMPL(GetGang(IParamGang**))
  KVT_NOTIMPL(SetGang(IParamGang*))
  KVT_NOTIMPL(GetMappedMin(double*))
  KVT_NOTIMPL(SetMappedMin(double))
  KVT_NOTIMPL(GetMappedMax(double*))
  KVT_NOTIMPL(SetMappedMax(double))
  KVT_NOTIMPL(OnGangAdvise(IParamConnectionGroup*, IParamGang*))
  KVT_NOTIMPL(OnGangUnadvise(IParamConnectionGroup*, IParamGang*))
  KVT_NOTIMPL(HasEnvelope())

  CONNECTION_ATTRIBUTES attributes{};
  std::vector<IParamConnection*> members;
  ULONG extraMembers = 0;
  double value = 0.0;
  double offset = 0.0;
  LONG enabled = 1;
  LONG notifyMode = -1;
  double initialOffset = -1.0;
  int advises = 0;
  int unadvises = 0;
  std::vector<double> notifies;
  std::vector<std::pair<double, double>> notifyExs;
};

// The automation document with its connection and group collections.
class FakeAutomation final : public Unowned<IAutomationDoc>,
                             public Unowned<IParamConnections>,
                             public Unowned<IParamConnectionGroups> {
 public:
  ~FakeAutomation() {
    for (FakeGroup* g : groups) delete g;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IParamConnections) *ppv = static_cast<IParamConnections*>(this);
    if (iid == IID_IParamConnectionGroups && hasGroups) *ppv = static_cast<IParamConnectionGroups*>(this);
    if (iid == IID_IAutomationDoc || iid == IID_IUnknown) *ppv = static_cast<IAutomationDoc*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // The groups whose first member's attributes match (the container number -1 wildcard too).
  std::vector<FakeGroup*> Find(const GUID& type, const GUID& container, INT number, const GUID& category,
                               const GUID& parameter, ULONG parameterNumber) {
    std::vector<FakeGroup*> out;
    for (FakeGroup* g : groups) {
      const CONNECTION_ATTRIBUTES& a = g->attributes;
      if (Matches(type, a.guidTypeID) && Matches(container, a.guidContainerID) &&
          (number == kAnyContainer || number == a.nContainerNum) && Matches(category, a.guidCategoryID) &&
          Matches(parameter, a.guidParameterType) &&
          (parameterNumber == kAnyParameter || parameterNumber == a.dwParameterNum)) {
        out.push_back(g);
      }
    }
    return out;
  }
  FakeGroup* AddGroup(const GUID& parameter, ULONG number, INT container) {
    auto* g = new FakeGroup();
    g->attributes.guidTypeID = CONNTYPE_CONTROL;
    g->attributes.guidContainerID = CONTAINER_TRACK;
    g->attributes.nContainerNum = container;
    g->attributes.guidCategoryID = CATEGORY_MIXER;
    g->attributes.guidParameterType = parameter;
    g->attributes.dwParameterNum = number;
    groups.push_back(g);
    return g;
  }

  // ---- IParamConnections ----
  HRESULT Add(IParamConnection* c) override {
    if (refuseAddAfter >= 0 && static_cast<int>(connections.size()) >= refuseAddAfter) return E_OUTOFMEMORY;
    connections.push_back(c);
    return S_OK;
  }
  HRESULT Remove(IParamConnection* c) override {
    connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
    return S_OK;
  }
  HRESULT Update(IParamConnection*) override { return S_OK; }
  HRESULT UpdateLock(IParamConnection*) override { return S_OK; }
  HRESULT Enum(IEnumParamConnections**) override { return E_NOTIMPL; }
  HRESULT Find(GUID*, IParamConnection**) override { return E_NOTIMPL; }
  HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR, IEnumParamConnections**,
                          ULONG*) override {
    return E_NOTIMPL;
  }

  // ---- IParamConnectionGroups ----
  HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup** out) override {
    auto* g = new FakeGroup();
    groups.push_back(g);
    *out = g;
    return S_OK;
  }
  HRESULT FindByAttribute(GUID* type, GUID* container, INT number, GUID*, GUID* category, GUID*, GUID* parameter,
                          ULONG parameterNumber, LPWSTR, IEnumParamConnectionGroups** out, ULONG* count) override {
    std::vector<FakeGroup*> found = Find(*type, *container, number, *category, *parameter, parameterNumber);
    *count = static_cast<ULONG>(found.size());
    *out = new VectorEnum<IEnumParamConnectionGroups, IParamConnectionGroup>(
        std::vector<IParamConnectionGroup*>(found.begin(), found.end()));
    return S_OK;
  }
  HRESULT GetOffsetModeCount(ULONG* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetDefaultOffsetMode(LONG* mode) override {
    *mode = defaultOffsetMode;
    return S_OK;
  }
  KVT_NOTIMPL(Delete(IParamConnectionGroup*))
  KVT_NOTIMPL(Enum(IEnumParamConnectionGroups**))
  KVT_NOTIMPL(GetRecordEnabledCount(ULONG*))
  KVT_NOTIMPL(EnumRecordEnabled(IEnumParamConnectionGroups**))
  KVT_NOTIMPL(Find(GUID*, IParamConnectionGroup**))
  KVT_NOTIMPL(FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                                         IEnumParamConnections**, ULONG*))
  KVT_NOTIMPL(PunchIn(LONGLONG, PUNCH_TYPE))
  KVT_NOTIMPL(PunchOut(LONGLONG, PUNCH_TYPE))
  KVT_NOTIMPL(SetNow(LONGLONG, LONGLONG))
  KVT_NOTIMPL(Snapshot(SNAPSHOT_TYPE))
  KVT_NOTIMPL(GetTimeoutPunchEnable(LONG*))
  KVT_NOTIMPL(SetTimeoutPunchEnable(LONG))
  KVT_NOTIMPL(SetDefaultOffsetMode(LONG))

  // ---- IAutomationDoc ----
  HRESULT GetContainerHandle(GUID*, INT number, INT* handle) override { return handles.Get(number, handle); }
  HRESULT CreateContainerHandleAs(GUID*, INT number, INT handle) override {
    ++handlesCreated;
    return handles.CreateAs(number, handle);
  }
  HRESULT CreateContainerHandle(GUID*, INT number, INT* handle) override { return handles.Create(number, handle); }
  HRESULT GetContainerNumber(GUID*, INT handle, INT* number) override { return handles.Number(handle, number); }
  KVT_NOTIMPL(SetAutomationMode(AUTOMATION_MODE))
  KVT_NOTIMPL(GetAutomationMode(AUTOMATION_MODE*))
  KVT_NOTIMPL(SetRenderMode(AUTOMATION_RENDERMODE))
  KVT_NOTIMPL(GetRenderMode(AUTOMATION_RENDERMODE*))
  KVT_NOTIMPL(SetLoopProperties(LONG, LONGLONG, LONGLONG))
  KVT_NOTIMPL(GetLoopProperties(LONG*, LONGLONG*, LONGLONG*))
  KVT_NOTIMPL(SetRecordMode(AUTOMATION_RECORDMODE))
  KVT_NOTIMPL(GetRecordMode(AUTOMATION_RECORDMODE*))
  KVT_NOTIMPL(SetPunchIn(LONGLONG))
  KVT_NOTIMPL(SetPunchOut(LONGLONG))
  KVT_NOTIMPL(GetPunchIn(LONGLONG*))
  KVT_NOTIMPL(GetPunchOut(LONGLONG*))
  KVT_NOTIMPL(SetTimeServer(ITimeConvert*))
  KVT_NOTIMPL(GetTimeServer(ITimeConvert**))
  KVT_NOTIMPL(SwapContainers(GUID*, SHORT*, INT))
  KVT_NOTIMPL(DeleteContainers(GUID*, INT, INT))
  KVT_NOTIMPL(InsertContainers(GUID*, INT, INT))
  KVT_NOTIMPL(HandleExists(GUID*, INT))
  KVT_NOTIMPL(ContainerExists(GUID*, INT))
  KVT_NOTIMPL(GetHandleMapSize(GUID*, UINT*))
  KVT_NOTIMPL(GetHandleMapPair(GUID*, UINT, INT*, INT*))

  std::vector<FakeGroup*> groups;
  std::vector<IParamConnection*> connections;
  bool hasGroups = true;
  int refuseAddAfter = -1;
  LONG defaultOffsetMode = 1;
  int handlesCreated = 0;
  ContainerHandleTable handles;
};

// An audio document that hands out the fake automation document; the sequence deletes it.
class MixerAudDocument final : public CAudDocument {
 public:
  explicit MixerAudDocument(FakeAutomation* automation) : m_automation(automation) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(static_cast<IAutomationDoc*>(m_automation));
  }

 private:
  FakeAutomation* m_automation;
};

// The named-GUID object, answering every GUID with "name"; registered by class id for its life.
class FakeNamedGuids final : public Unowned<INamedGuids>, public Unowned<INamedGuid>, public Unowned<IClassFactory> {
 public:
  FakeNamedGuids() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoRegisterClassObject(CLSID_NamedGuids, static_cast<IClassFactory*>(this), CLSCTX_ALL, REGCLS_MULTIPLEUSE,
                          &m_cookie);
  }
  ~FakeNamedGuids() {
    CoRevokeClassObject(m_cookie);
    CoUninitialize();
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IClassFactory || iid == IID_IUnknown) *ppv = static_cast<IClassFactory*>(this);
    if (iid == IID_INamedGuids) *ppv = static_cast<INamedGuids*>(this);
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override { return QueryInterface(iid, ppv); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT Find(GUID* id, INamedGuid** out) override {
    ++lookups;
    if (failOnLookup >= 0 && lookups > failOnLookup) return E_FAIL;
    m_last = *id;
    *out = static_cast<INamedGuid*>(this);
    return S_OK;
  }
  HRESULT GetName(LPWSTR* out) override {
    *out = kv::TaskStrDupUtf8("name");
    return S_OK;
  }
  KVT_NOTIMPL(Create(GUID*, LPWSTR, INamedGuid**))
  KVT_NOTIMPL(Delete(INamedGuid*))
  KVT_NOTIMPL(Enum(IEnumNamedGuids**))
  KVT_NOTIMPL(GetID(GUID*))
  KVT_NOTIMPL(SetName(LPWSTR))

  int lookups = 0;
  int failOnLookup = -1;

 private:
  DWORD m_cookie = 0;
  GUID m_last{};
};

}  // namespace kvtest
