// Small stand-ins for the server's neighbours: a connection as the sequencer or the engine makes
// one, and an automation document that owns container handles and aggregates the connections
// collection.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "automation/automation.h"
#include "automation/connections.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "testing/automation_stubs.h"

// Counts its references; never deletes itself (tests own it), so a test can check the balance.
class FakeConnection : public kvtest::ParamConnectionStub {
 public:
  explicit FakeConnection(const GUID& id, bool envelope = false) : id_(id), envelope_(envelope) {}
  virtual ~FakeConnection() = default;

  // Attributes, as the getters report them.
  GUID type = CONNTYPE_FILTER;
  GUID containerID = CONTAINER_TRACK;
  INT containerNum = 0;
  INT handle = 100000;
  GUID containerGUID = GUID_NULL;
  GUID categoryID = CATEGORY_MIXER;
  GUID categoryClsid = GUID_NULL;
  GUID parameterType = GUID_NULL;
  ULONG parameterNum = 0;
  std::u16string parameterName = u"Volume";
  IParamConnectionGroup* group = nullptr;  // what GetConnectionGroup reports (not counted)
  HRESULT failGetter = S_OK;               // returned by GetCategoryAttributes when set
  HRESULT failGetID = S_OK;

  LONG Refs() const { return refs_; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IParamConnection || (envelope_ && iid == IID_IParamConnectionEnvelope)) {
      *ppv = static_cast<IParamConnectionEnvelope*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT GetID(GUID* p) override {
    if (FAILED(failGetID)) return failGetID;
    *p = id_;
    return S_OK;
  }
  HRESULT SetID(GUID* p) override {
    id_ = *p;
    return S_OK;
  }
  HRESULT GetConnectionType(GUID* p) override {
    *p = type;
    return S_OK;
  }
  HRESULT GetContainerAttributesWithHandle(GUID* id, INT* num, INT* h, GUID* g) override {
    *id = containerID;
    *num = containerNum;
    *h = handle;
    *g = containerGUID;
    return S_OK;
  }
  HRESULT GetCategoryAttributes(GUID* id, GUID* clsid) override {
    if (FAILED(failGetter)) return failGetter;
    *id = categoryID;
    *clsid = categoryClsid;
    return S_OK;
  }
  HRESULT GetParameterAttributes(GUID* t, ULONG* n) override {
    *t = parameterType;
    *n = parameterNum;
    return S_OK;
  }
  HRESULT GetParameterName(LPWSTR* p) override {
    *p = static_cast<LPWSTR>(CoTaskMemAlloc((parameterName.size() + 1) * sizeof(WCHAR)));
    if (*p == nullptr) return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(*p, parameterName.c_str(), parameterName.size() + 1);
    return S_OK;
  }
  HRESULT GetConnectionGroup(IParamConnectionGroup** pp) override {
    *pp = group;
    if (group) group->AddRef();
    return group ? S_OK : S_FALSE;
  }

 private:
  GUID id_;
  bool envelope_;
  std::atomic<LONG> refs_{0};
};

// The container handles of tracks as the document hands them out (numbers 0..2047 to handles
// from 100000), and the aggregated connections collection. Other methods are not needed here.
class FakeDoc : public kvtest::AutomationDocStub {
 public:
  FakeDoc() {
    kv::CreateComInstance<CConnections>(this, IID_IUnknown, reinterpret_cast<void**>(&connections_));
  }
  virtual ~FakeDoc() {
    if (connections_) connections_->Release();
  }

  std::map<INT, INT> trackHandles;  // container number -> handle
  INT nextHandle = 100000;
  HRESULT failNumber = S_OK;  // returned by GetContainerNumber when set
  int createdHandles = 0;

  LONG Refs() const { return refs_; }
  IParamConnections* Connections() {
    IParamConnections* p = nullptr;
    QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&p));
    p->Release();  // the test holds the document
    return p;
  }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IAutomationDoc) {
      *ppv = static_cast<IAutomationDoc*>(this);
      AddRef();
      return S_OK;
    }
    if ((iid == IID_IParamConnections || iid == IID_IParamConnectionEnvelopes) && connections_)
      return connections_->QueryInterface(iid, ppv);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }

  HRESULT CreateContainerHandle(GUID* cat, INT n, INT* h) override {
    if (*cat != CONTAINER_TRACK) return E_INVALIDARG;
    if (trackHandles.count(n)) return E_INVALIDARG;
    *h = trackHandles[n] = nextHandle++;
    ++createdHandles;
    return S_OK;
  }
  HRESULT GetContainerHandle(GUID* cat, INT n, INT* h) override {
    if (n == kAnyContainer || *cat == GUID_NULL) {
      *h = kAnyContainer;
      return S_OK;
    }
    if (*cat != CONTAINER_TRACK) return E_INVALIDARG;
    auto it = trackHandles.find(n);
    if (it == trackHandles.end()) return S_FALSE;
    *h = it->second;
    return S_OK;
  }
  HRESULT GetContainerNumber(GUID* cat, INT h, INT* n) override {
    if (FAILED(failNumber)) return failNumber;
    if (h == kAnyContainer || *cat == GUID_NULL) {
      *n = kAnyContainer;
      return S_OK;
    }
    for (auto& [number, handle] : trackHandles) {
      if (handle == h) {
        *n = number;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }


 private:
  std::atomic<LONG> refs_{0};
  IUnknown* connections_ = nullptr;
};

// A group that only counts its references: what a connection reports as its group.
class FakeGroup : public kvtest::ConnectionGroupStub {
 public:
  LONG Refs() const { return refs_; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IParamConnectionGroup) return E_NOINTERFACE;
    *ppv = static_cast<IParamConnectionGroup*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }

 private:
  std::atomic<LONG> refs_{0};
};

inline GUID MakeGuid(DWORD first, BYTE last = 0) {
  return GUID{first, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, last}};
}
