// The audio renderer that rendering a file puts in: it takes PCM and plays nothing, and reports
// the end of its stream so that the graph completes.
#include <new>

#include "platform/media/ffmpeg/ffmpegfilters.h"

namespace {

class CNullAudioRenderer;

class CNullAudioPin final : public CBaseInputPin {
 public:
  CNullAudioPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr)
      : CBaseInputPin("null audio input", filter, lock, hr, u"Audio Input pin (rendered)") {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx) return S_FALSE;
    return type->subtype == MEDIASUBTYPE_PCM || type->subtype == MEDIASUBTYPE_IEEE_FLOAT ? S_OK : S_FALSE;
  }
  HRESULT EndOfStream() override {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
};

class CNullAudioRenderer final : public CBaseFilter {
 public:
  CNullAudioRenderer()
      : CBaseFilter("null audio renderer", nullptr, &m_lock, CLSID_NullAudioRenderer), m_pin(this, &m_lock, &m_hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  HRESULT m_hr = S_OK;

 private:
  CCritSec m_lock;
  CNullAudioPin m_pin;
};

}  // namespace

HRESULT CreateNullAudioRenderer(IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  auto* r = new (std::nothrow) CNullAudioRenderer();
  if (r == nullptr) return E_OUTOFMEMORY;
  r->NonDelegatingAddRef();
  *out = r;
  return S_OK;
}
