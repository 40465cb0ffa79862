// The media layer's in-process server: the filter mapper and the media-object wrapper filter.
#include "platform/com/server.h"
#include "platform/media/plugin/plugin_base.h"

namespace {

HRESULT CreateMapper(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  IFilterMapper* m = nullptr;
  HRESULT hr = CreateFilterMapper(&m);
  if (FAILED(hr)) return hr;
  hr = m->QueryInterface(iid, ppv);
  m->Release();
  return hr;
}

const kv::ServerClass kClasses[] = {
    {&CLSID_FilterMapper, &CreateMapper, "Filter Mapper", nullptr, nullptr, "Both", nullptr},
    {&CLSID_DMOWrapperFilter, &CreateDMOWrapperFilter, "DMO Wrapper Filter", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
// Its objects are few and made by the host: the library stays loaded once used.
extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }
extern "C" HRESULT DllRegisterServer() { return Module().RegisterServer(); }
extern "C" HRESULT DllUnregisterServer() { return Module().UnregisterServer(); }
