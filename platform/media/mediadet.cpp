// The media detector over the media-file back end, the system device enumerator (the media
// library's compressors) and the property frame hook of the window layer.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/media/baseclasses.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/mediafile.h"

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

// A compressor: its friendly name, and the codec whose encoder it makes (0: none to make).
class CCompressorMoniker final : public CUnknown, public IMoniker, public IPropertyBag {
 public:
  CCompressorMoniker(const char* name, int codec) : CUnknown("compressor moniker", nullptr), m_name(name), m_codec(codec) {}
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
    if (m_codec == 0) return E_NOINTERFACE;
    IBaseFilter* encoder = nullptr;
    HRESULT hr = CreateFFmpegVideoEncoder(m_codec, &encoder);
    if (FAILED(hr)) return hr;
    hr = encoder->QueryInterface(iid, out);
    encoder->Release();
    return hr;
  }
  HRESULT ReadText(LPCSTR name, char* buffer, ULONG size) override {
    if (name == nullptr || buffer == nullptr) return E_POINTER;
    if (std::strcmp(name, "FriendlyName") != 0) return E_INVALIDARG;
    const std::size_t n = std::strlen(m_name);
    if (size == 0 || n >= size) return E_OUTOFMEMORY;
    std::memcpy(buffer, m_name, n + 1);
    return S_OK;
  }

 private:
  const char* m_name;
  int m_codec;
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
  bool Add(const char* name, int codec) {
    auto* moniker = new (std::nothrow) CCompressorMoniker(name, codec);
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
    if (category != CLSID_VideoCompressorCategory && category != CLSID_AudioCompressorCategory) return S_FALSE;
    auto* list = new (std::nothrow) CMonikerEnum();
    if (list == nullptr) return E_OUTOFMEMORY;
    list->NonDelegatingAddRef();
    bool made = true;
    if (category == CLSID_VideoCompressorCategory) {
      // The library's codec ids; an encoder the library lacks is not listed.
      const struct {
        const char* name;
        int codec;
      } encoders[] = {{"MJPEG Compressor", 7}, {"MPEG-4 Compressor", 12}, {"FFV1 Compressor", 33}};
      for (const auto& e : encoders) {
        IBaseFilter* probe = nullptr;
        if (FAILED(CreateFFmpegVideoEncoder(e.codec, &probe))) continue;
        probe->Release();
        made = made && list->Add(e.name, e.codec);
      }
    } else {
      made = list->Add("PCM", 0);
    }
    if (!made) {
      list->NonDelegatingRelease();
      return E_OUTOFMEMORY;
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
