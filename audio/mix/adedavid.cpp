#include "audio/mix/adedavid.h"

#include <algorithm>
#include <new>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audstrings.h"
#include "audio/base/fileref.h"
#include "audio/engine/fxchain.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/offlinefilters.h"
#include "platform/media/plugin/plugin.h"

namespace {
constexpr long kBufferBytes = 32768;
LPCWSTR Name(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
}  // namespace

class CAudADEdavidImp final : public ISourceAdvise {
 public:
  CAudADEdavidImp(CAudDocument* document, IBaseFilter* plugIn, IFxChain* chain)
      : m_plugIn(plugIn), m_chain(chain), m_document(document) {
    m_rate = document != nullptr ? document->GetSampleRate() : 44100;
    if (m_plugIn != nullptr) {
      m_plugIn->AddRef();
      if (SUCCEEDED(m_plugIn->QueryInterface(IID_IOfflinePasses, reinterpret_cast<void**>(&m_passes))) &&
          m_passes != nullptr)
        m_passCount = std::max(m_passes->GetPassCount(), 1);
    }
  }
  ~CAudADEdavidImp() { ReleaseGraph(); }

  void OnFramesPushed(long frames) override { m_done += frames; }

  HRESULT Apply(CDict<int, CAudTrack*>* sources, CDict<int, CAudTrack*>* destinations, long from, long to,
                EADEdavidMixMode mode);
  HRESULT ApplyFilters(CAudTrack* track);
  HRESULT CheckPlugins(int channels);

 private:
  HRESULT BuildGraph(int sourceChannels, int processChannels, int bits);
  HRESULT BuildChainGraph(int sourceChannels, int processChannels, int bits, IFxChain* chain);
  HRESULT MakeEnds(const WAVEFORMATEX* format, const CMediaType* type, int bits);
  HRESULT ReconnectSource(int channels);
  HRESULT ProcessTrack(CAudEngineTrack* track, long from, long to);
  HRESULT RunOnce(CAudioSource* source, long from, long to);
  HRESULT ReplaceClipAudio(CAudEvent* clip, long fileStart, long written, long a, long b, BOOL mono);
  HRESULT ProcessStereoMix(CDict<int, CAudTrack*>* sources, CDict<int, CAudTrack*>* destinations, long from,
                           long to);
  HRESULT Finish(bool askLoaded);
  // Ends the writing so that the clips done keep playable audio; the failure stays the result.
  HRESULT Fail(HRESULT hr) {
    if (m_dst != nullptr) m_dst->ReopenFileRefs();
    return _theAudHR = hr;
  }
  bool Cancelled() const { return m_progress != nullptr && m_progress->IsAborted(); }
  void ReleaseGraph();

  IGraphBuilder* m_graph = nullptr;
  CPlugInSrc* m_src = nullptr;
  CPlugInDst* m_dst = nullptr;
  IBaseFilter* m_plugIn = nullptr;
  IFxChain* m_chain = nullptr;
  IOfflinePasses* m_passes = nullptr;
  IPin* m_srcPin = nullptr;
  IPin* m_dstPin = nullptr;
  IPin* m_plugInPins[2] = {nullptr, nullptr};
  int m_inputIndex = 0;
  IMediaControl* m_control = nullptr;
  IMediaEvent* m_events = nullptr;
  BOOL m_built = FALSE;
  CAudProgress* m_progress = nullptr;
  long m_total = 0;
  long m_done = 0;
  int m_passCount = 1;
  BOOL m_counting = FALSE;
  long m_rate = 44100;
  int m_bits = 16;
  CAudDocument* m_document;
  CSet<CAudEvent*> m_loopClips;
};

// ---- graphs --------------------------------------------------------------------------------

HRESULT CAudADEdavidImp::MakeEnds(const WAVEFORMATEX* format, const CMediaType* type, int bits) {
  HRESULT hr = CoCreateGraphBuilder(&m_graph);
  if (FAILED(hr)) return hr;
  hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
  if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
  if (FAILED(hr)) return hr;
  long result = S_OK;
  m_src = new (std::nothrow) CPlugInSrc(nullptr, &result, const_cast<WAVEFORMATEX*>(format), kBufferBytes);
  if (m_src == nullptr) return E_OUTOFMEMORY;
  m_src->AddRef();
  if (FAILED(result)) return result;
  m_srcPin = m_src->GetPin(0);
  m_src->GetStream()->SetAdvise(this);
  m_dst = new (std::nothrow) CPlugInDst(nullptr, &result, m_document);
  if (m_dst == nullptr) return E_OUTOFMEMORY;
  m_dst->AddRef();
  if (FAILED(result)) return result;
  m_dst->SetMediaType(type);
  m_dst->SetOutBitDepth(bits);
  m_dstPin = m_dst->GetPin(0);
  return S_OK;
}

namespace {
// The filter's first two pins and which of them takes input.
HRESULT TwoPins(IBaseFilter* filter, IPin* pins[2], int* inputIndex) {
  IEnumPins* e = nullptr;
  HRESULT hr = filter->EnumPins(&e);
  if (FAILED(hr)) return hr;
  ULONG fetched = 0;
  hr = e->Next(2, pins, &fetched);
  e->Release();
  if (fetched != 2) {
    for (ULONG i = 0; i < fetched; ++i) pins[i]->Release();
    pins[0] = pins[1] = nullptr;
    return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
  }
  PIN_DIRECTION dir = PINDIR_INPUT;
  hr = pins[0]->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  *inputIndex = dir == PINDIR_INPUT ? 0 : 1;
  return S_OK;
}
}  // namespace

HRESULT CAudADEdavidImp::ReconnectSource(int channels) {
  IPin* input = m_plugInPins[m_inputIndex];
  m_graph->Disconnect(m_srcPin);
  m_graph->Disconnect(input);
  CMediaType type;
  WAVEFORMATEX format{};
  HRESULT hr = InitMediaTypeForBits(m_rate, channels, m_bits, &type, &format);
  if (FAILED(hr)) return hr;
  m_src->GetStream()->SetWaveFormat(&format);
  return m_graph->ConnectDirect(m_srcPin, input, &type);
}

HRESULT CAudADEdavidImp::BuildGraph(int sourceChannels, int processChannels, int bits) {
  if (m_built) return S_OK;
  m_bits = bits;
  CMediaType typeA, typeB;
  WAVEFORMATEX formatA{}, formatB{};
  HRESULT hr = InitMediaTypeForBits(m_rate, sourceChannels, bits, &typeA, &formatA);
  if (SUCCEEDED(hr)) hr = InitMediaTypeForBits(m_rate, processChannels, bits, &typeB, &formatB);
  if (SUCCEEDED(hr)) hr = MakeEnds(&formatA, &typeA, bits);
  if (SUCCEEDED(hr)) hr = TwoPins(m_plugIn, m_plugInPins, &m_inputIndex);
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_dst, Name(u"PlugIn render"));
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_plugIn, Name(u"PlugIn xform"));
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_src, Name(u"PlugIn source"));
  if (FAILED(hr)) return hr;
  IPin* input = m_plugInPins[m_inputIndex];
  IPin* output = m_plugInPins[1 - m_inputIndex];
  int inputChannels = sourceChannels;
  // The plug-in sees the source's channels, or else the other count (the stream converts).
  if (FAILED(m_graph->ConnectDirect(m_srcPin, input, &typeA))) {
    inputChannels = 3 - sourceChannels;
    hr = ReconnectSource(inputChannels);
    if (FAILED(hr)) return hr;
  }
  // It delivers the process channels, or else the other count (the render filter converts back).
  if (FAILED(m_graph->ConnectDirect(output, m_dstPin, &typeB))) {
    m_graph->Disconnect(output);
    m_graph->Disconnect(m_dstPin);
    bool done = false;
    if (inputChannels == 1 && processChannels == 2) {
      hr = ReconnectSource(2);
      if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(output, m_dstPin, &typeB);
      if (SUCCEEDED(hr)) {
        done = true;
      } else {
        m_graph->Disconnect(output);
        m_graph->Disconnect(m_dstPin);
        hr = ReconnectSource(1);
        if (FAILED(hr)) return hr;
      }
    }
    if (!done) {
      CMediaType other;
      WAVEFORMATEX otherFormat{};
      hr = InitMediaTypeForBits(m_rate, 3 - processChannels, bits, &other, &otherFormat);
      if (FAILED(hr)) return hr;
      m_dst->SetChannelConvert(TRUE);
      hr = m_graph->ConnectDirect(output, m_dstPin, &other);
      if (FAILED(hr)) return hr;
    }
  }
  m_src->GetStream()->SetConnected(TRUE);
  m_built = TRUE;
  for (IPin*& pin : m_plugInPins) {
    if (pin != nullptr) pin->Release();
    pin = nullptr;
  }
  return S_OK;
}

HRESULT CAudADEdavidImp::BuildChainGraph(int sourceChannels, int, int bits, IFxChain* chain) {
  if (m_built) return S_OK;
  m_bits = bits;
  CMediaType type;
  WAVEFORMATEX format{};
  HRESULT hr = InitMediaType32Float(m_rate, sourceChannels, &type, &format);
  if (SUCCEEDED(hr)) hr = MakeEnds(&format, &type, bits);
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_dst, Name(u"PlugIn render"));
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_src, Name(u"PlugIn source"));
  if (FAILED(hr)) return hr;
  // The chain's plug-ins leave the real-time graph first.
  auto* own = dynamic_cast<DOvChain*>(chain);
  if (own != nullptr) own->TearDownGraph();
  IPin* previous = m_srcPin;
  for (int i = 0; i < chain->GetCount(); ++i) {
    IBaseFilter* filter = own != nullptr ? own->GetEffectFilter(i) : nullptr;
    if (filter != nullptr) {
      filter->AddRef();
    } else {
      IUnknown* effect = nullptr;
      if (!chain->GetEffect(i, &effect) || effect == nullptr) return E_NOINTERFACE;
      hr = effect->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
      effect->Release();
      if (FAILED(hr)) return hr;
    }
    IPin* pins[2] = {nullptr, nullptr};
    int inputIndex = 0;
    hr = TwoPins(filter, pins, &inputIndex);
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(filter, Name(u"PlugIn xform"));
    if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(previous, pins[inputIndex], &type);
    filter->Release();
    if (previous != m_srcPin) previous->Release();
    previous = pins[1 - inputIndex];
    if (pins[inputIndex] != nullptr) pins[inputIndex]->Release();
    if (FAILED(hr)) {
      if (previous != nullptr) previous->Release();
      return hr;
    }
  }
  hr = m_graph->ConnectDirect(previous, m_dstPin, &type);
  if (previous != m_srcPin) previous->Release();
  if (FAILED(hr)) return hr;
  m_src->GetStream()->SetConnected(TRUE);
  m_built = TRUE;
  return S_OK;
}

void CAudADEdavidImp::ReleaseGraph() {
  if (m_graph != nullptr) {
    if (m_control != nullptr) m_control->Stop();
    const HRESULT hr = CGraphUtils::DisconnectAndRemoveAllFilters(m_graph);
    if (FAILED(hr)) _theAudHR = hr;
  }
  if (m_events != nullptr) m_events->Release();
  if (m_control != nullptr) m_control->Release();
  if (m_graph != nullptr) m_graph->Release();
  m_events = nullptr;
  m_control = nullptr;
  m_graph = nullptr;
  m_built = FALSE;
  for (IPin*& pin : m_plugInPins) {
    if (pin != nullptr) pin->Release();
    pin = nullptr;
  }
  if (m_passes != nullptr) m_passes->Release();
  if (m_plugIn != nullptr) m_plugIn->Release();
  m_passes = nullptr;
  m_plugIn = nullptr;
  delete m_progress;
  m_progress = nullptr;
  if (m_src != nullptr) m_src->Release();
  if (m_dst != nullptr) m_dst->Release();
  m_src = nullptr;
  m_dst = nullptr;
  m_loopClips.RemoveAll();
}

// ---- clips ---------------------------------------------------------------------------------

HRESULT CAudADEdavidImp::RunOnce(CAudioSource* source, long from, long to) {
  m_src->GetStream()->SetSourceData(source, from, to);
  m_dst->SetSourceData(source, from, to);
  if (m_progress == nullptr) m_progress = new (std::nothrow) CAudProgress(IDS_AUD_PROCESSING, 0);
  const HRESULT hr = RunOfflineGraph(m_src, m_progress, m_control, m_events, &m_done, m_total);
  m_src->GetStream()->SetSourceData(nullptr, 0, 0);
  m_dst->SetSourceData(nullptr, 0, 0);
  return hr;
}

HRESULT CAudADEdavidImp::ProcessTrack(CAudEngineTrack* track, long from, long to) {
  for (int i = 0; i < track->GetLength() && !Cancelled(); ++i) {
    const long start = track->GetStartSample(i);
    if (start > to) break;
    CAudEvent* clip = track->GetAt(i);
    if (clip == nullptr) continue;
    const long duration = clip->GetDuration();
    long a = std::max(from, start) - start;
    long b = std::min(to, start + duration) - start;
    if (a >= b) continue;
    if (clip->GetStretchable()) {
      a = 0;
      b = duration;
    }
    if (m_counting) {
      m_total += (b - a) * m_passCount;
      continue;
    }
    const auto index = m_dst->GetEventChannels() == 1 ? CPlugInDst::kMono : CPlugInDst::kStereo;
    const long before = m_dst->GetWriteCount(index);
    for (int k = 0; k < m_passCount && !Cancelled(); ++k) {
      if (m_passes != nullptr) m_passes->BeginPass(k, std::max(from, start), b - a);
      CAudioEventSource source(clip, -1);
      const HRESULT hr = RunOnce(&source, a, b);
      if (FAILED(hr)) return _theAudHR = hr;
    }
    if (Cancelled()) return S_OK;
    const long written = m_dst->GetWriteCount(index) - before;
    const HRESULT hr = ReplaceClipAudio(clip, before, written, a, b, index == CPlugInDst::kMono);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CAudADEdavidImp::ReplaceClipAudio(CAudEvent* event, long fileStart, long written, long a, long b,
                                          BOOL mono) {
  CAudClip* clip = CAudClip::From(event);
  if (clip == nullptr) return _theAudHR = E_OUTOFMEMORY;
  const long duration = clip->GetDuration();
  const bool loop = clip->GetStretchable() != 0;
  CRegion region;
  region.SetFileRef(m_dst->GetFileRef(mono ? CPlugInDst::kMono : CPlugInDst::kStereo));
  region.SetOffset(fileStart);
  long end = b;
  if (loop) {
    region.SetLength(duration);
    a = 0;
    end = duration;
  } else {
    region.SetLength(written);
    if (written > b - a) end = a + written;
    end = std::min(end, duration);
  }
  if (!clip->Delete(a, end)) return _theAudHR = E_OUTOFMEMORY;
  if (region.GetLength() > 0 && !clip->GetImp()->PasteRegion(region, a)) return _theAudHR = E_OUTOFMEMORY;
  if (loop) m_loopClips.Add(event);
  return S_OK;
}

HRESULT CAudADEdavidImp::ProcessStereoMix(CDict<int, CAudTrack*>* sources, CDict<int, CAudTrack*>* destinations,
                                          long from, long to) {
  m_total = (to - from) * m_passCount;
  const long before = m_dst->GetWriteCount(CPlugInDst::kStereo);
  for (int k = 0; k < m_passCount && !Cancelled(); ++k) {
    if (m_passes != nullptr) m_passes->BeginPass(k, from, to - from);
    for (int i = 0; i < sources->GetCount(); ++i) {
      if (CAudEngineTrack* track = CAudEngineTrack::From(sources->GetItem(i))) {
        track->GetImp()->SetPlayPosition(from - track->GetOffset());
        track->GetImp()->SetReadPosition(from - track->GetOffset());
      }
    }
    std::unique_ptr<CAudioStereoMixSource> mix(new (std::nothrow)
                                                   CAudioStereoMixSource(sources, from, to, kBufferBytes));
    if (!mix) return E_OUTOFMEMORY;
    const HRESULT hr = RunOnce(mix.get(), from, to);
    if (FAILED(hr)) return hr;
  }
  if (Cancelled()) return E_ABORT;
  const long written = m_dst->GetWriteCount(CPlugInDst::kStereo) - before;
  CAudTrack* destination = destinations != nullptr && destinations->GetCount() > 0 ? destinations->GetItem(0) : nullptr;
  if (destination == nullptr) return E_OUTOFMEMORY;
  CAudClip* clip = CAudClip::CreateClip();
  if (clip == nullptr) return E_OUTOFMEMORY;
  CRegion region;
  region.SetFileRef(m_dst->GetFileRef(CPlugInDst::kStereo));
  region.SetOffset(before);
  region.SetLength(written);
  clip->SetHotSpot(0);
  if (!clip->GetImp()->PasteRegion(region, 0)) {
    CAudEvent::Destroy(clip);
    return E_OUTOFMEMORY;
  }
  clip->SetAnchorPoint(0);
  if (!destination->Add(from, clip, nullptr, nullptr, TRUE)) {
    CAudEvent::Destroy(clip);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CAudADEdavidImp::Finish(bool askLoaded) {
  // The clips done so far play from these files also after a cancel or a failure.
  const HRESULT reopened = m_dst != nullptr ? m_dst->ReopenFileRefs() : S_OK;
  if (Cancelled()) return _theAudHR = E_ABORT;
  if (FAILED(reopened)) return _theAudHR = reopened;
  for (int i = 0; i < m_loopClips.GetCount(); ++i) {
    CAudEvent* clip = m_loopClips.GetAt(i);
    if (askLoaded && clip->IsLoadedToMem()) continue;
    if (!clip->LoadToMem(0)) return _theAudHR = E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CAudADEdavidImp::Apply(CDict<int, CAudTrack*>* sources, CDict<int, CAudTrack*>* destinations, long from,
                               long to, EADEdavidMixMode mode) {
  if (sources == nullptr || sources->GetCount() == 0) return S_FALSE;
  if (m_plugIn == nullptr || from < 0 || to < from) return _theAudHR = E_INVALIDARG;
  const int channels = mode == kADEdavidMono ? 1 : 2;
  CAudEngineTrack* first = CAudEngineTrack::From(sources->GetItem(0));
  tWAVEFORMATEX format{};
  if (first == nullptr || !first->GetWaveFormat(&format, sizeof format, 0, -1)) return _theAudHR = AUDERR_BADWAVEFILE;
  const int bits = format.wBitsPerSample;
  m_done = m_total = 0;
  HRESULT hr = S_OK;
  if (mode == kADEdavidStereoMix) {
    hr = BuildGraph(2, 2, bits);
    if (SUCCEEDED(hr)) hr = m_dst->InitFileRefs(nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = ProcessStereoMix(sources, destinations, from, to);
    if (FAILED(hr)) return Fail(hr);
    return Finish(true);
  }
  int sourceChannels = 0;
  CAudEngineDocument* engineDoc = CAudEngineDocument::From(m_document);
  for (int t = 0; t < sources->GetCount(); ++t) {
    CAudEngineTrack* track = CAudEngineTrack::From(sources->GetItem(t));
    for (int i = 0; track != nullptr && i < track->GetLength(); ++i) {
      const long start = track->GetStartSample(i);
      if (start >= to) break;
      CAudEvent* clip = track->GetAt(i);
      if (clip == nullptr || start + clip->GetDuration() <= from) continue;
      if (static_cast<int>(clip->GetInterleave()) != channels &&
          (start < from || start + clip->GetDuration() > to)) {
        // A clip reaching outside the range changes its channels as a whole first.
        if (engineDoc != nullptr) track->SetDocument(engineDoc);
        track->SetEventInterleave(i, static_cast<unsigned short>(channels));
      }
      sourceChannels = std::max(sourceChannels, static_cast<int>(clip->GetInterleave()));
    }
  }
  // No clip in the range: nothing to build, nothing changes.
  if (sourceChannels == 0) return S_OK;
  for (int pass = 0; pass < 2 && !Cancelled(); ++pass) {
    m_counting = pass == 0;
    if (!m_counting) {
      hr = BuildGraph(sourceChannels, channels, bits);
      if (SUCCEEDED(hr)) hr = m_dst->InitFileRefs(nullptr, nullptr);
      if (FAILED(hr)) return _theAudHR = hr;
    }
    for (int t = 0; t < sources->GetCount() && !Cancelled(); ++t) {
      CAudEngineTrack* track = CAudEngineTrack::From(sources->GetItem(t));
      if (track == nullptr || track->GetLength() == 0) continue;
      hr = ProcessTrack(track, from, to);
      if (FAILED(hr)) return Fail(hr);
    }
  }
  return Finish(true);
}

HRESULT CAudADEdavidImp::ApplyFilters(CAudTrack* trackIn) {
  CAudEngineTrack* track = CAudEngineTrack::From(trackIn);
  if (track == nullptr || track->GetLength() == 0) return S_FALSE;
  if (m_chain == nullptr) return _theAudHR = E_INVALIDARG;
  m_passCount = 1;
  tWAVEFORMATEX format{};
  if (!track->GetWaveFormat(&format, sizeof format, 0, -1)) return _theAudHR = AUDERR_BADWAVEFILE;
  m_done = m_total = 0;
  for (int pass = 0; pass < 2 && !Cancelled(); ++pass) {
    m_counting = pass == 0;
    HRESULT hr = S_OK;
    if (!m_counting) {
      const int channels = track->GetPlaybackInterleave();
      hr = BuildChainGraph(channels, channels, format.wBitsPerSample, m_chain);
      if (SUCCEEDED(hr)) hr = m_dst->InitFileRefs(nullptr, nullptr);
      if (FAILED(hr)) return _theAudHR = hr;
    }
    hr = ProcessTrack(track, 0, track->GetDuration());
    if (FAILED(hr)) return Fail(hr);
  }
  return Finish(false);
}

HRESULT CAudADEdavidImp::CheckPlugins(int channels) {
  if (m_chain == nullptr || m_chain->GetCount() == 0) return S_OK;
  return BuildChainGraph(channels, channels, 32, m_chain);
}

// ---- handle --------------------------------------------------------------------------------

CAudADEdavid::CAudADEdavid(CAudDocument* document, IBaseFilter* plugIn)
    : m_imp(new (std::nothrow) CAudADEdavidImp(document, plugIn, nullptr)) {}

CAudADEdavid::CAudADEdavid(CAudDocument* document, IFxChain* chain)
    : m_imp(new (std::nothrow) CAudADEdavidImp(document, nullptr, chain)) {}

CAudADEdavid::~CAudADEdavid() = default;

BOOL CAudADEdavid::Apply(CDict<int, CAudTrack*>* sourceTracks, CDict<int, CAudTrack*>* destinationTracks, long from,
                         long to, EADEdavidMixMode mode) {
  if (!m_imp) return FALSE;
  const HRESULT hr = m_imp->Apply(sourceTracks, destinationTracks, from, to, mode);
  m_imp.reset();
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CAudADEdavid::ApplyFilters(CAudTrack* track, BOOL) {
  if (!m_imp) return FALSE;
  const HRESULT hr = m_imp->ApplyFilters(track);
  m_imp.reset();
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CAudADEdavid::CheckPlugins(int channels) {
  if (!m_imp) return FALSE;
  const HRESULT hr = m_imp->CheckPlugins(channels);
  m_imp.reset();
  return SUCCEEDED(hr) ? TRUE : FALSE;
}
