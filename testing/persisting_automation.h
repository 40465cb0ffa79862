// An automation document whose stored form is a 4-byte marker, for sequences that are saved and
// loaded without an engine. With a delegate set, every other interface is asked of it (a test's
// document with groups, so envelope connections bind).
#pragma once

#include "platform/com/stream.h"
#include "testing/automation_stubs.h"

namespace kvtest {

class PersistingAutomation final : public AutomationDocStub, public IPersistStream {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IPersistStream) {
      *ppv = static_cast<IPersistStream*>(this);
      return S_OK;
    }
    if (delegate != nullptr) return delegate->QueryInterface(iid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  IUnknown* delegate = nullptr;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    ULONG read = 0;
    DWORD marker = 0;
    if (FAILED(stream->Read(&marker, 4, &read)) || read != 4 || marker != kMarker) return E_FAIL;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override { return stream->Write(&kMarker, 4, nullptr); }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

 private:
  static constexpr DWORD kMarker = 0xA070D0C0;
};

}  // namespace kvtest
