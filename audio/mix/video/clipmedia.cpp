// Measuring a video clip through the media file's source: duration, frames and media types.
#include <string>

#include "audio/engine/graphutils.h"
#include "audio/mix/video/videoclip.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/media/compressapi.h"
#include "platform/media/seeking.h"

namespace {

// The first output pin whose first type has the major type; null when none.
kv::ComPtr<IPin> StreamPin(IBaseFilter* source, const GUID& major, CMediaType* type) {
  kv::ComPtr<IEnumPins> pins;
  if (FAILED(source->EnumPins(&pins))) return {};
  IPin* raw = nullptr;
  while (pins->Next(1, &raw, nullptr) == S_OK) {
    kv::ComPtr<IPin> pin;
    pin.Attach(raw);
    kv::ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types))) continue;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1) continue;
    const bool match = mt->majortype == major;
    if (match && type != nullptr) *type = *mt;
    DeleteMediaType(mt);
    if (match) return pin;
  }
  return {};
}

}  // namespace

HRESULT CVideoPlayer::GetClipMediaProperties(CVideoClip* clip) {
  if (clip == nullptr) return E_POINTER;
  if (clip->IsNull()) return S_OK;
  const std::u16string file = kv::Utf8ToUtf16(clip->GetClipFileName());
  kv::ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateGraphBuilder(&graph);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IBaseFilter> source;
  hr = graph->AddSourceFilter(file.c_str(), file.c_str(), &source);
  if (FAILED(hr)) return hr;
  CMediaType video, audio;
  kv::ComPtr<IPin> videoPin = StreamPin(source.Get(), MEDIATYPE_Video, &video);
  StreamPin(source.Get(), MEDIATYPE_Audio, &audio);
  kv::ComPtr<IPin> timed = videoPin ? videoPin : StreamPin(source.Get(), MEDIATYPE_Audio, nullptr);
  kv::ComPtr<IMediaSeeking> seeking;
  if (!timed || FAILED(timed->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
    return E_NOINTERFACE;
  }
  LONGLONG duration = 0;
  if (FAILED(seeking->GetDuration(&duration))) {
    double seconds = 0;
    hr = CGraphUtils::GetStreamDuration(file.c_str(), MEDIATYPE_Video, &seconds);
    if (FAILED(hr)) return hr;
    duration = static_cast<LONGLONG>(seconds * 1000) * 10000;
  }
  LONGLONG frames = 0;
  GUID saved = TIME_FORMAT_MEDIA_TIME;
  seeking->GetTimeFormat(&saved);
  if (SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    seeking->GetDuration(&frames);
    seeking->SetTimeFormat(&saved);
  } else {
    double rate = 0;
    hr = CGraphUtils::GetFrameRate(file.c_str(), &rate);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    frames = static_cast<LONGLONG>(static_cast<double>(duration) * 1e-7 * rate);
  }
  // The file itself is a stream of bytes; its pictures and sound are what the source splits off.
  CMediaType stream(&MEDIATYPE_Stream);
  if (clip->GetClipType() == 2) stream.subtype = MEDIASUBTYPE_MPEG1System;
  clip->SetMediaTypes(stream, video, audio);
  clip->SetDuration(duration, FALSE);
  clip->SetFrameCount(static_cast<LONG>(frames));
  return S_OK;
}
