// CAutomationTransport: drives the render cycle of one automation document during playback
// (class AutomationTransport); may be aggregated.
//
// What is here so far: creation, aggregation and the free-threaded marshaler. The transport
// itself (preroll, the pump thread, recording) is still to come: until then every method of
// IAutomationTransport answers E_NOTIMPL.
#pragma once

#include "automation/automation.h"
#include "automation/module.h"
#include "platform/com/comobject.h"

class CAutomationTransport final : public kv::ComObject<IAutomationTransport> {
 public:
  explicit CAutomationTransport(IUnknown* outer) : ComObject(outer, &AutomationModule()) {}

  HRESULT SetDocument(IAutomationDoc*) override { return E_NOTIMPL; }
  HRESULT GetDocument(IAutomationDoc**) override { return E_NOTIMPL; }
  HRESULT Preroll(LONGLONG, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT Start() override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT PumpData() override { return E_NOTIMPL; }
  HRESULT GetRecordedCount(INT*) override { return E_NOTIMPL; }

 protected:
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 private:
  IUnknown* m_pMarshaler = nullptr;
};
