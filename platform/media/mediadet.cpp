// The media detector over the media-file back end, the system device enumerator (the entries
// registered under a category) and the property frame hook of the window layer.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/reg_util.h"
#include "platform/com/taskmem.h"
#include "platform/media/baseclasses.h"
#include "platform/media/cominit.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/mediafile.h"
#include "platform/win/registry.h"

namespace {

class CMediaDet final : public CUnknown, public IMediaDet {
 public:
  CMediaDet() : CUnknown("media detector", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IMediaDet) return GetInterface(static_cast<IMediaDet*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT put_Filename(LPCWSTR file) override {
    if (file == nullptr) return E_POINTER;
    m_streams.clear();
    m_current = 0;
    return kv::media::ProbeMediaFile(kv::Utf16ToUtf8(file), &m_streams);
  }
  HRESULT get_OutputStreams(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(m_streams.size());
    return S_OK;
  }
  HRESULT put_CurrentStream(LONG index) override {
    if (index < 0 || index >= static_cast<LONG>(m_streams.size())) return E_INVALIDARG;
    m_current = index;
    return S_OK;
  }
  HRESULT get_CurrentStream(LONG* index) override {
    if (index == nullptr) return E_POINTER;
    *index = m_current;
    return S_OK;
  }
  HRESULT get_StreamType(GUID* majorType) override {
    if (majorType == nullptr) return E_POINTER;
    if (m_streams.empty()) return E_INVALIDARG;
    *majorType = m_streams[m_current].majorType;
    return S_OK;
  }
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    if (m_streams.empty()) return E_INVALIDARG;
    const kv::media::MediaStreamInfo& s = m_streams[m_current];
    CMediaType mt(&s.majorType);
    mt.SetSubtype(&s.subtype);
    if (s.majorType == MEDIATYPE_Audio) {
      mt.SetFormatType(&FORMAT_WaveFormatEx);
      if (!mt.SetFormat(reinterpret_cast<const BYTE*>(&s.wave), sizeof(WAVEFORMATEX))) return E_OUTOFMEMORY;
      mt.SetSampleSize(s.wave.nBlockAlign);
    } else {
      mt.SetFormatType(&FORMAT_None);
    }
    return CopyMediaType(type, &mt);
  }
  HRESULT get_StreamLength(double* seconds) override {
    if (seconds == nullptr) return E_POINTER;
    if (m_streams.empty()) return E_INVALIDARG;
    *seconds = m_streams[m_current].seconds;
    return S_OK;
  }
  HRESULT get_FrameRate(double* fps) override {
    if (fps == nullptr) return E_POINTER;
    if (m_streams.empty() || m_streams[m_current].majorType != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
    *fps = m_streams[m_current].framesPerSecond;
    return S_OK;
  }

 private:
  std::vector<kv::media::MediaStreamInfo> m_streams;
  LONG m_current = 0;
};

// An entry of a category: its friendly name, and the class it makes (none: it binds to nothing).
class CCategoryMoniker final : public CUnknown, public IMoniker, public IPropertyBag {
 public:
  CCategoryMoniker(std::string name, const CLSID* clsid)
      : CUnknown("category moniker", nullptr), m_name(std::move(name)), m_hasClass(clsid != nullptr),
        m_clsid(clsid != nullptr ? *clsid : GUID_NULL) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), ppv);
    if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT BindToStorage(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
  HRESULT BindToObject(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!m_hasClass) return E_NOINTERFACE;
    const kv::media::CScopedObjectRuntime runtime;
    return CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
  }
  HRESULT ReadText(LPCSTR name, char* buffer, ULONG size) override {
    if (name == nullptr || buffer == nullptr) return E_POINTER;
    if (std::strcmp(name, "FriendlyName") != 0) return E_INVALIDARG;
    if (size == 0 || m_name.size() >= size) return E_OUTOFMEMORY;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return S_OK;
  }

 private:
  std::string m_name;
  bool m_hasClass;
  CLSID m_clsid;
};

class CMonikerEnum final : public CUnknown, public IEnumMoniker {
 public:
  CMonikerEnum() : CUnknown("moniker enumerator", nullptr) {}
  ~CMonikerEnum() override {
    for (IMoniker* m : m_monikers) m->Release();
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  bool Add(std::string name, const CLSID* clsid) {
    auto* moniker = new (std::nothrow) CCategoryMoniker(std::move(name), clsid);
    if (moniker == nullptr) return false;
    moniker->NonDelegatingAddRef();
    m_monikers.push_back(moniker);
    return true;
  }
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
    if (monikers == nullptr) return E_POINTER;
    ULONG n = 0;
    for (; n < count && m_next < m_monikers.size(); ++n, ++m_next) {
      monikers[n] = m_monikers[m_next];
      monikers[n]->AddRef();
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_next = 0;
    return S_OK;
  }
  bool Empty() const { return m_monikers.empty(); }

 private:
  std::vector<IMoniker*> m_monikers;
  std::size_t m_next = 0;
};

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  CSystemDeviceEnum() : CUnknown("system device enumerator", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT CreateClassEnumerator(REFGUID category, IEnumMoniker** out, DWORD /*flags*/) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // CLSID\{category}\Instance\<entry>: FriendlyName, CLSID; an entry without a name is not listed.
    const std::string root = "CLSID\\" + kv::GuidToString(category) + "\\Instance";
    std::vector<std::string> entries;
    if (kv::detail::ReadRegSubKeys(HKEY_CLASSES_ROOT, root, &entries) != ERROR_SUCCESS) return S_FALSE;
    auto* list = new (std::nothrow) CMonikerEnum();
    if (list == nullptr) return E_OUTOFMEMORY;
    list->NonDelegatingAddRef();
    bool made = true;
    for (const std::string& e : entries) {
      std::string name, text;
      if (kv::detail::ReadRegString(HKEY_CLASSES_ROOT, root + "\\" + e, "FriendlyName", &name) != ERROR_SUCCESS) continue;
      CLSID clsid{};
      const bool hasClass =
          kv::detail::ReadRegString(HKEY_CLASSES_ROOT, root + "\\" + e, "CLSID", &text) == ERROR_SUCCESS &&
          kv::GuidFromString(text, &clsid);
      made = made && list->Add(std::move(name), hasClass ? &clsid : nullptr);
    }
    if (!made || list->Empty()) {
      list->NonDelegatingRelease();
      return made ? S_FALSE : E_OUTOFMEMORY;
    }
    *out = list;
    return S_OK;
  }
};

std::atomic<PropertyFrameFunction> g_propertyFrame{nullptr};

}  // namespace

HRESULT CreateMediaDet(IMediaDet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* det = new (std::nothrow) CMediaDet();
  if (det == nullptr) return E_OUTOFMEMORY;
  return det->NonDelegatingQueryInterface(IID_IMediaDet, reinterpret_cast<void**>(out));
}

HRESULT CreateSystemDeviceEnum(ICreateDevEnum** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) CSystemDeviceEnum();
  if (e == nullptr) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_ICreateDevEnum, reinterpret_cast<void**>(out));
}

void SetPropertyFrameFunction(PropertyFrameFunction function) { g_propertyFrame.store(function); }

HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, LPCSTR caption, ULONG objectCount, IUnknown** objects,
                          ULONG pageCount, const CLSID* pages) {
  PropertyFrameFunction f = g_propertyFrame.load();
  if (f == nullptr) return E_NOTIMPL;
  return f(owner, x, y, caption, objectCount, objects, pageCount, pages);
}
