// The media layer's in-process server: the filter mapper, the media-object wrapper filter and the
// FFmpeg decoders and compressors, which registration enters in the mapper.
#include <vector>

#include "platform/com/server.h"
#include "platform/media/ffmpeg/ffregister.h"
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

std::vector<kv::ServerClass> Classes() {
  std::vector<kv::ServerClass> classes = {
      {&CLSID_FilterMapper, &CreateMapper, "Filter Mapper", nullptr, nullptr, "Both", nullptr},
      {&CLSID_DMOWrapperFilter, &CreateDMOWrapperFilter, "DMO Wrapper Filter", nullptr, nullptr, "Both", nullptr},
  };
  for (const kv::media::FFmpegClass& c : kv::media::FFmpegClasses())
    classes.push_back({c.clsid, c.create, c.name, nullptr, nullptr, "Both", nullptr});
  return classes;
}

kv::ComModule& Module() {
  static const std::vector<kv::ServerClass> classes = Classes();
  static kv::ComModule module(classes);
  return module;
}

// The mapper's second face, made here rather than through the registry that is being written.
HRESULT WithMapper(HRESULT (*step)(IFilterMapper2*)) {
  IFilterMapper* mapper = nullptr;
  HRESULT hr = CreateFilterMapper(&mapper);
  if (FAILED(hr)) return hr;
  IFilterMapper2* mapper2 = nullptr;
  hr = mapper->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper2));
  mapper->Release();
  if (FAILED(hr)) return hr;
  hr = step(mapper2);
  mapper2->Release();
  return hr;
}

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  return Module().GetClassObject(clsid, iid, ppv);
}
// Its objects are few and made by the host: the library stays loaded once used.
extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }
// The class keys first: registering a class starts its key afresh, and the mapper's merit and
// pins live below it.
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = Module().RegisterServer();
  return FAILED(hr) ? hr : WithMapper(&kv::media::RegisterFFmpegFilters);
}
extern "C" HRESULT DllUnregisterServer() {
  HRESULT hr = WithMapper(&kv::media::UnregisterFFmpegFilters);
  HRESULT classes = Module().UnregisterServer();
  return FAILED(hr) ? hr : classes;
}
