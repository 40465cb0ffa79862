// Import of the sound of any media file: the file's source and the decoders the graph inserts
// feed the engine's file writer; the graph runs without a clock, as fast as it decodes.
#include <memory>
#include <string>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/engine/filerenderer.h"
#include "audio/engine/graphutils.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/media/seeking.h"

namespace {

constexpr LPCWSTR kWriterName = u"WAVFileWriter";

HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted, IPin** out) {
  *out = nullptr;
  kv::ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted) {
      *out = pin;
      return S_OK;
    }
    pin->Release();
  }
  return VFW_E_NOT_FOUND;
}

bool IsAudioConnection(IPin* pin) {
  AM_MEDIA_TYPE type{};
  if (FAILED(pin->ConnectionMediaType(&type))) return false;
  const bool audio = type.majortype == MEDIATYPE_Audio;
  FreeMediaType(type);
  return audio;
}

// The fallback: the file rendered whole, its sound taken from the renderer to the writer.
HRESULT ConnectThroughRendering(IGraphBuilder* graph, const std::u16string& file, IBaseFilter* writer,
                                IPin* writerIn) {
  HRESULT hr = CGraphUtils::DisconnectAndRemoveAllFilters(graph);
  if (FAILED(hr)) return hr;
  hr = graph->RenderFile(file.c_str(), nullptr);
  if (hr == VFW_E_INVALIDMEDIATYPE || hr == MakeHresult(0x80040248) || hr == VFW_S_AUDIO_NOT_RENDERED ||
      hr == VFW_E_CANNOT_CONNECT) {
    return AUDERR_BADWAVEFILE;
  }
  if (FAILED(hr)) return hr;
  kv::ComPtr<IBaseFilter> source;
  hr = graph->FindFilterByName(file.c_str(), &source);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IBaseFilter> splitter;
  hr = CGraphUtils::FindSplitterFilter(source.Get(), &splitter);
  if (FAILED(hr)) return hr;
  CGraphUtils::SelectOutputStream(graph, MEDIATYPE_Audio, splitter.Get(), nullptr);
  kv::ComPtr<IEnumPins> pins;
  hr = splitter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IPin> audio;
  IPin* raw = nullptr;
  while (!audio && pins->Next(1, &raw, nullptr) == S_OK) {
    kv::ComPtr<IPin> pin;
    pin.Attach(raw);
    PIN_DIRECTION dir;
    kv::ComPtr<IPin> peer;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    if (IsAudioConnection(pin.Get())) {
      graph->Disconnect(peer.Get());
      graph->Disconnect(pin.Get());
      audio = pin;
    }
  }
  // Rendered, but no sound came out of it.
  if (!audio) return AUDERR_BADWAVEFILE;
  hr = graph->AddFilter(writer, kWriterName);
  if (FAILED(hr)) return hr;
  kv::ComPtr<IBaseFilter> device;
  if (SUCCEEDED(graph->FindFilterByName(u"Default DirectSound Device", &device))) graph->RemoveFilter(device.Get());
  hr = graph->Connect(audio.Get(), writerIn);
  return hr == VFW_E_CANNOT_CONNECT ? AUDERR_BADWAVEFILE : hr;
}

}  // namespace

HRESULT CAudClip::ImportMediaFile(CAudDocument* document, const char* path, CAudEvent* second, int, int,
                                  LONGLONG* stop) {
  if (path == nullptr) return _theAudHR = E_POINTER;
  const std::u16string file = kv::Utf8ToUtf16(path);
  // A name cut to fit would name another file.
  if (file.size() >= 260) return _theAudHR = E_INVALIDARG;
  CAudProgress progress(IDS_AUD_IMPORTING, kAudProgressCancel);
  kv::ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateGraphBuilder(&graph);
  if (FAILED(hr)) return _theAudHR = hr;
  kv::ComPtr<IBaseFilter> source;
  hr = graph->AddSourceFilter(file.c_str(), u"Audio source", &source);
  if (FAILED(hr)) return _theAudHR = hr;
  kv::ComPtr<IBaseFilter> writerFilter;
  hr = CAudioFileRenderer::Create(nullptr, 0, &writerFilter);
  if (FAILED(hr)) return _theAudHR = E_OUTOFMEMORY;
  auto* writer = static_cast<CAudioFileRenderer*>(writerFilter.Get());
  writer->SetDocument(document);
  // Every way out leaves the writer without files of its own (kept ones are the clips' now).
  struct Reset {
    CAudioFileRenderer* writer;
    ~Reset() { writer->ResetRenderer(FALSE); }
  } reset{writer};
  CMediaType format;
  hr = FillMediaType(&format, document, WAVE_FORMAT_PCM, 0, document != nullptr ? document->GetSampleRate() : 44100, 0);
  if (FAILED(hr)) return _theAudHR = hr;
  hr = writer->SetOutputFormat(reinterpret_cast<const WAVEFORMATEX*>(format.Format()), second != nullptr);
  if (FAILED(hr)) return _theAudHR = hr;
  hr = graph->AddFilter(writerFilter.Get(), kWriterName);
  if (FAILED(hr)) return _theAudHR = hr;
  kv::ComPtr<IPin> writerIn;
  hr = FirstPin(writerFilter.Get(), PINDIR_INPUT, &writerIn);
  if (FAILED(hr)) return _theAudHR = hr;
  kv::ComPtr<IPin> sourceOut;
  hr = FirstPin(source.Get(), PINDIR_OUTPUT, &sourceOut);
  hr = SUCCEEDED(hr) ? graph->Connect(sourceOut.Get(), writerIn.Get()) : VFW_E_CANNOT_CONNECT;
  if (hr == VFW_E_CANNOT_CONNECT) {
    sourceOut = nullptr;
    source = nullptr;
    hr = ConnectThroughRendering(graph.Get(), file, writerFilter.Get(), writerIn.Get());
  }
  if (FAILED(hr)) return _theAudHR = hr;

  kv::ComPtr<IMediaControl> control;
  kv::ComPtr<IMediaSeeking> seeking;
  kv::ComPtr<IMediaEvent> events;
  if (FAILED(hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
      FAILED(hr = writerFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) ||
      FAILED(hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)))) {
    return _theAudHR = hr;
  }
  LONGLONG duration = 0;
  if (FAILED(seeking->GetDuration(&duration))) {
    double seconds = 0;
    duration = SUCCEEDED(CGraphUtils::GetStreamDuration(file.c_str(), MEDIATYPE_Audio, &seconds))
                   ? static_cast<LONGLONG>(seconds * 1000) * 10000
                   : 0;
  }
  if (stop != nullptr) {
    LONGLONG start = 0;
    LONGLONG end = *stop;
    if (SUCCEEDED(
            seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning))) {
      duration = *stop;
    }
  }
  if (FAILED(hr = control->Pause()) || FAILED(hr = control->Run())) {
    control->Stop();
    writer->ResetRenderer(TRUE);
    return _theAudHR = hr;
  }
  HRESULT status = S_OK;
  LONG code = 0;
  for (;;) {
    REFERENCE_TIME position = 0;
    hr = writer->GetCurrentPosition(&position);
    if (FAILED(hr)) {
      status = hr;
      break;
    }
    const LONG percent = duration > 0 ? static_cast<LONG>(std::min<LONGLONG>(position * 100 / duration, 100)) : 50;
    if (!progress.Update(percent, 100)) {
      status = E_ABORT;
      break;
    }
    LONG_PTR p1 = 0, p2 = 0;
    if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 100))) {
      events->FreeEventParams(code, p1, p2);
      break;
    }
  }
  hr = control->Stop();
  if (SUCCEEDED(status) && FAILED(hr)) status = hr;
  if (SUCCEEDED(status) && code != EC_COMPLETE) status = E_FAIL;
  if (SUCCEEDED(status) && !progress.Update(1, 1)) status = E_ABORT;
  if (FAILED(status)) {
    writer->ResetRenderer(TRUE);
    return _theAudHR = status;
  }
  // Both regions first, so that a failure changes neither clip.
  CAudEvent* const clips[2] = {this, second};
  CRegion regions[2];
  bool made[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (clips[i] == nullptr) continue;
    char* name = nullptr;
    if (FAILED(writer->GetFileName(i, &name)) || name == nullptr || name[0] == 0) {
      CoTaskMemFree(name);
      continue;
    }
    const bool ok = regions[i].Init(document, name) != FALSE;
    CoTaskMemFree(name);
    if (!ok) {
      for (CRegion& r : regions) r.MakeSilent();
      writer->ResetRenderer(TRUE);
      return _theAudHR = AUDERR_FILEOPEN;
    }
    regions[i].GetFileRef()->SetExternal(FALSE);
    made[i] = true;
  }
  for (int i = 0; i < 2; ++i) {
    CAudClip* clip = CAudClip::From(clips[i]);
    if (!made[i] || clip == nullptr) continue;
    if (!clip->GetImp()->PasteRegion(regions[i], 0)) return _theAudHR = E_FAIL;
  }
  return S_OK;
}
