// An envelope as the sequencer keeps it: a connection of the envelope kind in a parameter's
// connection group that hands the group, window by window, the segments overlapping the window.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "automation/automation.h"
#include "automation/guids.h"
#include "platform/com/taskmem.h"
#include "testing/automation_stubs.h"

namespace kvtest {

class SegmentEnvelope final : public ParamConnectionStub {
 public:
  // Whose parameter the envelope names: container kind and number, category and its class,
  // parameter type and number.
  struct Target {
    GUID container;
    INT number;
    GUID category;
    GUID categoryClsid;
    GUID parameterType;
    ULONG parameterNumber;
  };
  SegmentEnvelope(std::vector<MP_ENVELOPE_SEGMENT> segments, const Target& target)
      : m_segments(std::move(segments)), m_target(target) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IParamConnection || iid == IID_IParamConnectionEnvelope) {
      *ppv = static_cast<IParamConnectionEnvelope*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the test: the count is kept but frees nothing.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT GetID(GUID* id) override {
    *id = {0x5EAF0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    return S_OK;
  }
  HRESULT GetConnectionType(GUID* type) override {
    *type = CONNTYPE_ENVELOPE;
    return S_OK;
  }
  HRESULT GetContainerAttributes(GUID* container, INT* number, GUID* id) override {
    INT handle = 0;
    return GetContainerAttributesWithHandle(container, number, &handle, id);
  }
  HRESULT GetContainerAttributesWithHandle(GUID* container, INT* number, INT* handle, GUID* id) override {
    *container = m_target.container;
    *number = m_target.number;
    *handle = 0;
    *id = GUID_NULL;
    return S_OK;
  }
  HRESULT GetCategoryAttributes(GUID* category, GUID* clsid) override {
    *category = m_target.category;
    *clsid = m_target.categoryClsid;
    return S_OK;
  }
  HRESULT GetParameterAttributes(GUID* type, ULONG* number) override {
    *type = m_target.parameterType;
    *number = m_target.parameterNumber;
    return S_OK;
  }
  HRESULT GetParameterName(LPWSTR* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT GetConnectionGroup(IParamConnectionGroup** group) override {
    *group = m_group;
    if (m_group != nullptr) m_group->AddRef();
    return S_OK;
  }
  HRESULT SetConnectionGroup(IParamConnectionGroup* group) override {
    m_group = group;
    return S_OK;
  }
  // The segments that overlap the window, after `lead` kept ones.
  HRESULT GetEnvelope(LONGLONG from, LONGLONG to, ULONG* count, MP_ENVELOPE_SEGMENT** segments, ULONG lead) override {
    std::vector<MP_ENVELOPE_SEGMENT> picked;
    for (const MP_ENVELOPE_SEGMENT& segment : m_segments) {
      if (segment.rtEnd >= from && segment.rtStart < to) picked.push_back(segment);
    }
    const ULONG need = lead + static_cast<ULONG>(picked.size());
    if (need > *count) {
      auto* grown = static_cast<MP_ENVELOPE_SEGMENT*>(CoTaskMemRealloc(*segments, need * sizeof(MP_ENVELOPE_SEGMENT)));
      if (grown == nullptr) return E_OUTOFMEMORY;
      *segments = grown;
    }
    std::copy(picked.begin(), picked.end(), *segments + lead);
    *count = need;
    return S_OK;
  }
  HRESULT GetValueAt(LONGLONG* time, double* value) override {
    *value = m_segments.front().valStart;
    for (const MP_ENVELOPE_SEGMENT& segment : m_segments) {
      if (segment.rtStart <= *time) *value = segment.valEnd;
    }
    return S_OK;
  }

 private:
  std::vector<MP_ENVELOPE_SEGMENT> m_segments;
  Target m_target;
  IParamConnectionGroup* m_group = nullptr;
  ULONG m_refs = 1;
};

// The envelope advised to the parameter's group and added to the automation document's
// connections, sent ahead through its renderer for `ahead` (100-ns units) from 0 while `play` runs;
// everything undone afterwards. False when a step is refused.
template <class Play>
bool PlayWithEnvelope(IAutomationDoc* automation, IParamConnectionGroup* group, SegmentEnvelope* envelope,
                      LONGLONG ahead, Play play) {
  if (group->Advise(envelope) != S_OK) return false;
  IParamConnections* connections = nullptr;
  IAutomationRenderer* renderer = nullptr;
  bool ok = automation->QueryInterface(IID_IParamConnections, reinterpret_cast<void**>(&connections)) == S_OK &&
            connections->Add(envelope) == S_OK &&
            automation->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer)) == S_OK &&
            renderer->Begin(0) == S_OK && renderer->Send(0, ahead, SEND) == S_OK;
  if (ok) play();
  if (renderer != nullptr) {
    ok = renderer->End() == S_OK && ok;
    renderer->Release();
  }
  if (connections != nullptr) {
    connections->Remove(envelope);
    connections->Release();
  }
  group->Unadvise(envelope);
  return ok;
}

}  // namespace kvtest
