// A small automation document for envelope tests: it answers the connection and group
// collections, keeps one group that records what it is told, and reports a settable record mode.
// An audio document hands it out, so a sequence's streams make real envelope connections.
#pragma once

#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/looprange.h"
#include "automation/automation.h"
#include "core/tests/audio_fakes.h"
#include "testing/automation_stubs.h"

namespace kvtest {

#define KV_TEST_NOTIMPL(sig) \
  HRESULT sig override { return E_NOTIMPL; }

class RecordingGroup final : public ConnectionGroupStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Advise(IParamConnection* c) override {
    members.push_back(c);
    return c->SetConnectionGroup(this);
  }
  HRESULT Unadvise(IParamConnection* c) override {
    ++unadvises;
    return c->SetConnectionGroup(nullptr);
  }
  HRESULT GetID(GUID* id) override {
    *id = kId;
    return S_OK;
  }
  HRESULT GetCurrentValue(double* v) override {
    *v = current;
    return S_OK;
  }
  HRESULT GetOffsetValue(double* v) override {
    *v = offset;
    return S_OK;
  }
  HRESULT GetNotifyMode(LONG* mode) override {
    *mode = offsetMode;
    return S_OK;
  }
  HRESULT Notify(IParamConnection*, double v) override {
    notified.push_back(v);
    return S_OK;
  }
  HRESULT NotifyEx(IParamConnection*, double v, double) override {
    notified.push_back(v);
    return S_OK;
  }
  HRESULT FlushEnvelope(IParamConnection*, LONGLONG start, LONGLONG) override {
    flushes.push_back(start);
    return S_OK;
  }
  HRESULT ResendEnvelope(IParamConnection*, LONGLONG start) override {
    resends.push_back(start);
    return S_OK;
  }

  static constexpr GUID kId{0x6E0C0A11, 0x5EED, 0x4C11, {0x9A, 1, 2, 3, 4, 5, 6, 7}};
  ULONG refs = 1;
  double current = 0.5;
  double offset = 0.0;
  LONG offsetMode = 0;
  int unadvises = 0;
  std::vector<IParamConnection*> members;
  std::vector<double> notified;
  std::vector<LONGLONG> flushes;
  std::vector<LONGLONG> resends;
};

// The document with its two collections; every binding lands in the one group.
class FakeAutomationDoc final : public AutomationDocStub {
 public:
  class Connections final : public IParamConnections {
   public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
      if (ppv != nullptr) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Add(IParamConnection* c) override {
      added.push_back(c);
      return addResult;
    }
    HRESULT Remove(IParamConnection* c) override {
      removed.push_back(c);
      return S_OK;
    }
    HRESULT Update(IParamConnection*) override {
      ++updates;
      return S_OK;
    }
    HRESULT UpdateLock(IParamConnection*) override { return S_OK; }
    KV_TEST_NOTIMPL(Enum(IEnumParamConnections**))
    KV_TEST_NOTIMPL(Find(GUID*, IParamConnection**))
    KV_TEST_NOTIMPL(FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                                    IEnumParamConnections**, ULONG*))
    std::vector<IParamConnection*> added;
    std::vector<IParamConnection*> removed;
    int updates = 0;
    HRESULT addResult = S_OK;
  };

  class Groups final : public IParamConnectionGroups {
   public:
    explicit Groups(RecordingGroup* group) : m_group(group) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
      if (ppv != nullptr) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                            IEnumParamConnectionGroups** e, ULONG* count) override {
      *e = nullptr;
      *count = 0;
      return S_FALSE;
    }
    HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup** out) override {
      m_group->AddRef();
      *out = m_group;
      return S_OK;
    }
    KV_TEST_NOTIMPL(Delete(IParamConnectionGroup*))
    KV_TEST_NOTIMPL(Enum(IEnumParamConnectionGroups**))
    KV_TEST_NOTIMPL(GetRecordEnabledCount(ULONG*))
    KV_TEST_NOTIMPL(GetOffsetModeCount(ULONG*))
    KV_TEST_NOTIMPL(EnumRecordEnabled(IEnumParamConnectionGroups**))
    KV_TEST_NOTIMPL(Find(GUID*, IParamConnectionGroup**))
    KV_TEST_NOTIMPL(FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                                               IEnumParamConnections**, ULONG*))
    KV_TEST_NOTIMPL(PunchIn(LONGLONG, PUNCH_TYPE))
    KV_TEST_NOTIMPL(PunchOut(LONGLONG, PUNCH_TYPE))
    KV_TEST_NOTIMPL(SetNow(LONGLONG, LONGLONG))
    KV_TEST_NOTIMPL(Snapshot(SNAPSHOT_TYPE))
    KV_TEST_NOTIMPL(GetTimeoutPunchEnable(LONG*))
    KV_TEST_NOTIMPL(SetTimeoutPunchEnable(LONG))
    KV_TEST_NOTIMPL(SetDefaultOffsetMode(LONG))
    KV_TEST_NOTIMPL(GetDefaultOffsetMode(LONG*))

   private:
    RecordingGroup* m_group;
  };

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IParamConnections && withCollections) {
      *ppv = static_cast<IParamConnections*>(&connections);
      return S_OK;
    }
    if (iid == IID_IParamConnectionGroups && withCollections) {
      *ppv = static_cast<IParamConnectionGroups*>(&groups);
      return S_OK;
    }
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetRecordMode(AUTOMATION_RECORDMODE* mode) override {
    *mode = recordMode;
    return S_OK;
  }
  HRESULT GetContainerHandle(GUID*, INT number, INT* handle) override { return handles.Get(number, handle); }
  HRESULT CreateContainerHandle(GUID*, INT number, INT* handle) override { return handles.Create(number, handle); }
  HRESULT GetContainerNumber(GUID*, INT handle, INT* number) override { return handles.Number(handle, number); }

  ContainerHandleTable handles;
  RecordingGroup group;
  Connections connections;
  Groups groups{&group};
  bool withCollections = true;
  AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
};

#undef KV_TEST_NOTIMPL

// Owned by the sequence once installed.
class AutomatedAudDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<FakeAutomationDoc*>(&automation));
  }
  FakeAutomationDoc automation;
  CountingGraph graph;
};

// The engine's loop ranges, in samples, installed for a test's lifetime.
class FixedLoop final : public kv::audio::IAudLoopState {
 public:
  FixedLoop(LONG from, LONG thru) : m_from(from), m_thru(thru) { kv::audio::SetAudLoopState(this); }
  ~FixedLoop() override { kv::audio::SetAudLoopState(nullptr); }
  LONG GetTransportLoopFrom() const override { return m_from; }
  LONG GetTransportLoopThru() const override { return m_thru; }
  LONG GetDocumentLoopFrom(const CAudDocument*) const override { return m_from; }
  LONG GetDocumentLoopThru(const CAudDocument*) const override { return m_thru; }

 private:
  LONG m_from;
  LONG m_thru;
};

}  // namespace kvtest
