// Stand-ins for the automation side of envelope streams: a connection that keeps its attributes,
// the factory that makes such connections, an automation document that does nothing, and an
// audio document that hands both out.
#pragma once

#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "core/envconnection.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "core/tests/audio_fakes.h"
#include "testing/automation_stubs.h"

namespace kvtest {

class FakeEnvelopeConnection final : public CParamConnectionEnvelope {
 public:
  explicit FakeEnvelopeConnection(CPCEDescendent* stream) : descendent(stream) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IParamConnection || iid == IID_IParamConnectionEnvelope) {
      *ppv = static_cast<IParamConnectionEnvelope*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override {
    const LONG left = --refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  CPCEDescendent* GetDescendent() const override { return descendent; }
  void SetDescendent(CPCEDescendent* stream) override { descendent = stream; }

  HRESULT GetConnectionType(GUID* p) override {
    *p = type;
    return S_OK;
  }
  HRESULT SetConnectionType(GUID* p) override {
    type = *p;
    return S_OK;
  }
  HRESULT GetContainerAttributes(GUID* kind, INT* number, GUID* id) override {
    *kind = containerKind;
    *number = containerNumber;
    *id = containerGuid;
    return S_OK;
  }
  HRESULT SetContainerAttributes(GUID* kind, INT number, GUID* id) override {
    containerKind = *kind;
    containerNumber = number;
    containerGuid = *id;
    return S_OK;
  }
  HRESULT GetCategoryAttributes(GUID* category, GUID* clsid) override {
    *category = categoryId;
    *clsid = categoryClsid;
    return S_OK;
  }
  HRESULT SetCategoryAttributes(GUID* category, GUID* clsid) override {
    categoryId = *category;
    categoryClsid = *clsid;
    return S_OK;
  }
  HRESULT GetParameterAttributes(GUID* type_, ULONG* number) override {
    *type_ = parameterType;
    *number = parameterNumber;
    return S_OK;
  }
  HRESULT SetParameterAttributes(GUID* type_, ULONG number) override {
    parameterType = *type_;
    parameterNumber = number;
    return S_OK;
  }
  HRESULT GetParameterName(LPWSTR* name) override {
    *name = kv::TaskStrDupUtf8("Gain");
    return S_OK;
  }
  HRESULT SetParameterName(LPWSTR text) override {
    name = text != nullptr ? std::u16string(text) : std::u16string();
    return S_OK;
  }
  HRESULT Lock(LONG on) override {
    locks.push_back(on);
    return S_OK;
  }
  HRESULT BindToConnectionGroup() override {
    ++binds;
    return S_OK;
  }
  HRESULT GetConnectionGroup(IParamConnectionGroup** out) override {
    *out = group;
    if (group == nullptr) return S_FALSE;
    group->AddRef();
    return S_OK;
  }

  // Not used by the streams.
  HRESULT GetID(GUID*) override { return E_NOTIMPL; }
  HRESULT SetID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
  HRESULT GetContainerAttributesWithHandle(GUID*, INT*, INT*, GUID*) override { return E_NOTIMPL; }
  HRESULT GetNeutralValue(double*) override { return E_NOTIMPL; }
  HRESULT SetNeutralValue(double) override { return E_NOTIMPL; }
  HRESULT GetCurrentValue(double*) override { return E_NOTIMPL; }
  HRESULT SetConnectionGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT GetParamInfo(_MP_PARAMINFO*) override { return E_NOTIMPL; }
  HRESULT OnAdvise(IParamConnection*) override { return E_NOTIMPL; }
  HRESULT OnUnadvise(IParamConnection*) override { return E_NOTIMPL; }
  HRESULT OnNotify(double) override { return E_NOTIMPL; }
  HRESULT OnModeChange(LONG) override { return S_OK; }
  HRESULT OnReset() override { return E_NOTIMPL; }
  HRESULT OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT OnFlushEnvelope(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT OnEnableGroup(LONG) override { return S_OK; }
  HRESULT OnEnableRecord(LONG) override { return S_OK; }
  HRESULT OnInitRecord() override { return E_NOTIMPL; }
  HRESULT OnEndRecord() override { return E_NOTIMPL; }
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
  HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
  HRESULT IsEqualDoc(IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, ULONG) override { return E_NOTIMPL; }
  HRESULT GetValueAt(LONGLONG*, double*) override { return E_NOTIMPL; }

  LONG refs = 0;
  CPCEDescendent* descendent;
  GUID type = CONNTYPE_FILTER;
  GUID containerKind = GUID_NULL;
  INT containerNumber = 0;
  GUID containerGuid = GUID_NULL;
  GUID categoryId = GUID_NULL;
  GUID categoryClsid = GUID_NULL;
  GUID parameterType = GUID_NULL;
  ULONG parameterNumber = 0;
  std::u16string name;  // as handed over
  std::vector<LONG> locks;
  int binds = 0;
  // The group the connection reports (none unless a test sets one; not owned).
  IParamConnectionGroup* group = nullptr;

 private:
  ~FakeEnvelopeConnection() = default;
};

class FakeConnectionFactory final : public kv::IEnvelopeConnectionFactory {
 public:
  FakeConnectionFactory() { kv::SetEnvelopeConnectionFactory(this); }
  ~FakeConnectionFactory() override { kv::SetEnvelopeConnectionFactory(nullptr); }
  HRESULT Create(CParamConnectionEnvelope** out, IAutomationDoc*, CPCEDescendent* stream) override {
    auto* connection = new FakeEnvelopeConnection(stream);
    connection->AddRef();
    made.push_back(connection);
    *out = connection;
    return S_OK;
  }
  std::vector<FakeEnvelopeConnection*> made;
};

class NullAutomationDoc final : public AutomationDocStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Owned by the sequence once installed (the sequence deletes its document).
class FakeAudDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<NullAutomationDoc*>(&automation));
  }
  NullAutomationDoc automation;
  CountingGraph graph;
};

}  // namespace kvtest
