// The media detector over the media-file back end, the system device enumerator (no devices on
// this system yet) and the property frame hook of the window layer.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/media/baseclasses.h"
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

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  CSystemDeviceEnum() : CUnknown("system device enumerator", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT CreateClassEnumerator(REFGUID /*category*/, IEnumMoniker** out, DWORD /*flags*/) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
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
