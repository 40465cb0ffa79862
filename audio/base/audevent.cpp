// The engine's time stretching, pitch detection and transient list of clips: a range is played
// through the time-stretch filter in a private graph (source -> "Stretch" -> render) and, for a
// stretch, the result written to the bracket's shared "FX" file is put in place of the range.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/fileref.h"
#include "audio/base/inifile.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/offlinefilters.h"
#include "audio/timestretch/timestretchcontrol.h"

namespace {

constexpr long kBufferBytes = 32768;
constexpr int kNotStretchable = 13;
constexpr int kVoice = 12;

LPCWSTR Name(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// The engine-wide bracket of stretches: two files (mono, stereo) shared by every stretch inside.
class PolyStretch final : public kv::audio::IAudStretchServices {
 public:
  PolyStretch() { kv::audio::SetAudStretchServices(this); }
  ~PolyStretch() override {
    if (&kv::audio::AudStretchServices() == this) kv::audio::SetAudStretchServices(nullptr);
  }

  int BeginPolyStretch(CAudDocument* document) override {
    if (++m_count > 1) return TRUE;
    for (int i = 0; i < 2; ++i) {
      CString name;
      const HRESULT hr = document != nullptr ? document->MakeTempName(name, nullptr, nullptr, "FX") : E_POINTER;
      CFileRef* file = SUCCEEDED(hr) ? CFileRef::CreateNew(name.GetString(), 2, -1, FALSE) : nullptr;
      if (file == nullptr) {
        if (FAILED(hr)) _theAudHR = hr;
        Drop();
        --m_count;
        return FALSE;
      }
      m_files[i] = file;
    }
    m_used[0] = m_used[1] = false;
    return TRUE;
  }

  // Without an open bracket nothing changes.
  int EndPolyStretch() override {
    if (m_count <= 0) return FALSE;
    if (--m_count > 0) return TRUE;
    int result = TRUE;
    for (int i = 0; i < 2; ++i) {
      CFileRef* file = m_files[i];
      if (file == nullptr) continue;
      IFile* io = file->GetFile();
      HRESULT hr = S_OK;
      if (io != nullptr && io->IsOpen()) hr = io->Close();
      if (SUCCEEDED(hr) && m_used[i] && io != nullptr) hr = io->Open(file->GetFileName(), 9, 2, 0);
      if (FAILED(hr)) {
        _theAudHR = hr;
        result = FALSE;
      }
    }
    Drop();
    return result;
  }

  int Count() const { return m_count; }
  CFileRef* File(int index) const { return m_files[index]; }
  bool Used(int index) const { return m_used[index]; }
  void SetUsed(int index) { m_used[index] = true; }

 private:
  // The bracket's references go; a file no region holds goes with it.
  void Drop() {
    for (CFileRef*& file : m_files) {
      if (file != nullptr) file->Release();
      file = nullptr;
    }
  }

  int m_count = 0;
  CFileRef* m_files[2] = {nullptr, nullptr};
  bool m_used[2] = {false, false};
};
PolyStretch g_polyStretch;

// A clip as a source that ends: the render filter must hear the end of the range, also of a loop
// clip, or the filter never delivers what it kept.
class ClipRange final : public CAudioSource {
 public:
  explicit ClipRange(CAudEvent* clip) : m_clip(clip, -1) { length = m_clip.length; }
  BOOL GetWaveData(long from, long to, char* out) override { return m_clip.GetWaveData(from, to, out); }
  BOOL GetWaveDataFloat(long from, long to, float* out) override { return m_clip.GetWaveDataFloat(from, to, out); }
  int GetNumChannels() const override { return m_clip.GetNumChannels(); }

 private:
  CAudioEventSource m_clip;
};

class Counter final : public ISourceAdvise {
 public:
  void OnFramesPushed(long frames) override { done += frames; }
  long done = 0;
};

// The effective material type: modulo 14, 0 the clip's own.
int Material(const CAudEvent* clip, int materialType) {
  const int t = materialType % 14;
  return t == 0 ? clip->GetMaterialType() : t;
}

// One run of a range through the filter: the graph, its ends and their clean-up.
class StretchRun {
 public:
  StretchRun(CAudDocument* document, IUnknown* filter) : m_document(document), m_filterUnknown(filter) {}
  ~StretchRun() {
    if (m_graph != nullptr) {
      if (m_control != nullptr) m_control->Stop();
      CGraphUtils::DisconnectAndRemoveAllFilters(m_graph);
    }
    for (IUnknown* p : {static_cast<IUnknown*>(m_in), static_cast<IUnknown*>(m_out),
                        static_cast<IUnknown*>(m_filter), static_cast<IUnknown*>(m_events),
                        static_cast<IUnknown*>(m_control), static_cast<IUnknown*>(m_graph)})
      if (p != nullptr) p->Release();
    if (m_src != nullptr) m_src->Release();
    if (m_dst != nullptr) m_dst->Release();
  }
  StretchRun(const StretchRun&) = delete;
  StretchRun& operator=(const StretchRun&) = delete;

  // The graph on the working type; the render filter writes at bits.
  HRESULT Build(WAVEFORMATEX* working, int bits) {
    CMediaType type;
    HRESULT hr = SetWaveMediaType(&type, working);
    if (FAILED(hr)) return hr;
    long result = S_OK;
    m_src = new (std::nothrow) CPlugInSrc(nullptr, &result, working, kBufferBytes);
    if (m_src == nullptr) return E_OUTOFMEMORY;
    m_src->AddRef();
    if (FAILED(result)) return result;
    m_src->GetStream()->SetAdvise(&m_counter);
    m_dst = new (std::nothrow) CPlugInDst(nullptr, &result, m_document);
    if (m_dst == nullptr) return E_OUTOFMEMORY;
    m_dst->AddRef();
    if (FAILED(result)) return result;
    m_dst->SetMediaType(&type);
    m_dst->SetOutBitDepth(bits);
    hr = CoCreateGraphBuilder(&m_graph);
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
    if (SUCCEEDED(hr)) hr = m_filterUnknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_filter));
    if (SUCCEEDED(hr)) hr = m_filter->FindPin(Name(u"In"), &m_in);
    if (SUCCEEDED(hr)) hr = m_filter->FindPin(Name(u"Out"), &m_out);
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_src, Name(u"Src"));
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_dst, Name(u"Dst"));
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_filter, Name(u"Stretch"));
    if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(m_src->GetPin(0), m_in, &type);
    if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(m_out, m_dst->GetPin(0), &type);
    if (SUCCEEDED(hr)) m_src->GetStream()->SetConnected(TRUE);
    return hr;
  }

  // Pushes [start, end) of the source through; E_ABORT after a cancel.
  HRESULT Run(CAudioSource* source, long start, long end, CAudProgress* progress) {
    m_src->GetStream()->SetSourceData(source, start, end);
    // Everything the filter delivers is the range's: no effect tail to lay over what follows.
    m_dst->SetSourceData(source, start, std::numeric_limits<long>::max());
    HRESULT hr = RunOfflineGraph(m_src, progress, m_control, m_events, &m_counter.done, end - start);
    if (progress->IsAborted()) hr = E_ABORT;
    m_src->GetStream()->SetSourceData(nullptr, 0, 0);
    m_dst->SetSourceData(nullptr, 0, 0);
    return hr;
  }

  CPlugInDst* Dst() const { return m_dst; }

 private:
  CAudDocument* m_document;
  IUnknown* m_filterUnknown;
  Counter m_counter;
  CPlugInSrc* m_src = nullptr;
  CPlugInDst* m_dst = nullptr;
  IGraphBuilder* m_graph = nullptr;
  IMediaControl* m_control = nullptr;
  IMediaEvent* m_events = nullptr;
  IBaseFilter* m_filter = nullptr;
  IPin* m_in = nullptr;
  IPin* m_out = nullptr;
};

// The working type of a clip format: as it is, or 32-bit float above 16 bits.
WAVEFORMATEX WorkingFormat(const tWAVEFORMATEX& clip) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = clip.nChannels;
  f.nSamplesPerSec = clip.nSamplesPerSec;
  f.wBitsPerSample = clip.wBitsPerSample;
  f.nBlockAlign = clip.nBlockAlign;
  f.nAvgBytesPerSec = clip.nAvgBytesPerSec;
  if (clip.wBitsPerSample > 16) {
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.wBitsPerSample = 32;
    f.nBlockAlign = static_cast<WORD>(4 * clip.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  }
  return f;
}

// Closes the bracket Stretch opened on every way out.
struct Bracket {
  ~Bracket() { CAudEvent::EndPolyStretch(); }
};

}  // namespace

int CAudClip::Stretch(CAudDocument* document, LONG start, LONG end, double timeFactor, double pitchShift,
                      int materialType, IVariTimeStretch* vari) {
  if (start < 0 || end <= start || end > GetDuration() || !(timeFactor > 0.0 && std::isfinite(timeFactor)) ||
      !std::isfinite(pitchShift)) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  if (!BeginPolyStretch(document)) return FALSE;
  Bracket bracket;
  ITimeStretchControl* control = nullptr;
  IUnknown* filter = AudGetTimeStretchFilter(&control);
  if (filter == nullptr || control == nullptr) return FALSE;
  const long n = end - start;
  const int t = Material(this, materialType);
  if (t == kNotStretchable) {
    CAudProgress progress(IDS_AUD_PROCESSING, 0);
    progress.Update(0, n);
    progress.Update(n, n);
    return TRUE;
  }
  control->SetMaterialType(t);
  control->SetTimeFactor(timeFactor);
  control->SetPitchShift(pitchShift);
  control->SetVariTimeStretch(vari);
  control->SetPitchOnly(timeFactor == 1.0 && vari == nullptr && t == kVoice ? 1 : 0);
  control->SetPitchAdviseSink(nullptr);
  // The kept range goes beside the document's audio (the engine's data folder for other documents).
  CAudEngineDocument* engineDoc = CAudEngineDocument::From(document);
  control->SetWorkFolder(engineDoc != nullptr ? engineDoc->GetDataPath().GetString() : theAudCfg.m_szDataDir);
  tWAVEFORMATEX own{};
  if (!GetWaveFormat(&own, sizeof own) || own.nChannels < 1 || own.nChannels > 2 || own.nSamplesPerSec == 0)
    return FALSE;
  WAVEFORMATEX working = WorkingFormat(own);
  const int index = own.nChannels - 1;
  HRESULT status = E_FAIL;
  {
    StretchRun run(document, filter);
    CAudProgress progress(IDS_AUD_PROCESSING, kAudProgressCancel);
    ClipRange source(this);
    status = run.Build(&working, own.wBitsPerSample);
    CFileRef* files[2] = {g_polyStretch.File(0), g_polyStretch.File(1)};
    if (SUCCEEDED(status)) {
      // The render filter gives its references back when it goes.
      files[0]->AddRef();
      files[1]->AddRef();
      status = run.Dst()->InitFileRefs(files[0], files[1]);
    }
    CFileRef* file = files[index];
    if (SUCCEEDED(status) && !g_polyStretch.Used(index)) {
      status = file->GetFile()->SetWaveFormat(&own);
      if (FAILED(status)) status = static_cast<HRESULT>(0x8CA00106);
      if (SUCCEEDED(status)) g_polyStretch.SetUsed(index);
    }
    LONG p0 = 0;
    if (SUCCEEDED(status)) p0 = file->GetFile()->Seek(0, 1);
    if (SUCCEEDED(status)) status = run.Run(&source, start, end, &progress);
    if (SUCCEEDED(status)) status = run.Dst()->FlushFileRefs();
    if (SUCCEEDED(status)) {
      const LONG p1 = file->GetFile()->Seek(0, 1);
      CRegion region;
      region.SetFileRef(file);
      region.SetOffset(p0);
      region.SetLength(p1 - p0);
      if (!Delete(start, end) || (region.GetLength() > 0 && !GetImp()->PasteRegion(region, start)))
        status = E_OUTOFMEMORY;
      else
        status = S_OK;
    }
  }
  _theAudHR = status;
  return status >= 0 ? TRUE : FALSE;
}

int CAudClip::PitchDetect(CAudDocument* document, LONG start, LONG end, double detect1, double detect2,
                          IPitchAdviseSink* sink, int materialType) {
  ITimeStretchControl* control = nullptr;
  IUnknown* filter = AudGetTimeStretchFilter(&control);
  if (filter == nullptr || control == nullptr) return FALSE;
  if (start < 0 || end <= start || end > GetDuration()) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  control->SetMaterialType(Material(this, materialType));
  control->SetTimeFactor(1.0);
  control->SetPitchShift(0.0);
  control->SetPitchOnly(1);
  control->SetDetectParams(detect1, detect2);
  control->SetPitchAdviseSink(sink);
  tWAVEFORMATEX own{};
  if (!GetWaveFormat(&own, sizeof own) || own.nChannels < 1 || own.nChannels > 2 || own.nSamplesPerSec == 0) {
    control->SetPitchAdviseSink(nullptr);
    return FALSE;
  }
  if (own.nChannels == 2) {
    own.nChannels = 1;
    own.nBlockAlign /= 2;
    own.nAvgBytesPerSec /= 2;
  }
  WAVEFORMATEX working = WorkingFormat(own);
  HRESULT status = E_FAIL;
  {
    StretchRun run(document, filter);
    CAudProgress progress(IDS_AUD_PROCESSING, kAudProgressCancel);
    ClipRange source(this);
    status = run.Build(&working, working.wBitsPerSample);
    if (SUCCEEDED(status)) status = run.Run(&source, start, end, &progress);
  }
  // The sink is the caller's only for this run.
  control->SetPitchAdviseSink(nullptr);
  _theAudHR = status;
  return status >= 0 ? TRUE : FALSE;
}

void CAudClip::BuildTransientList(CArray<LONG, LONG>& positions, CArray<float, float>& strengths) {
  if (GetRegionCount() == 0) return;
  const CRegion* region = GetRegion(0);
  CFileRef* file = region->GetFileRef();
  const tWAVEFORMATEX* format = file != nullptr ? region->GetWaveFormat() : nullptr;
  if (format == nullptr || format->nSamplesPerSec == 0) return;
  LONG loaded = 0, first = 0;
  const char* memory = file->GetWaveMemPtr(region->GetOffset(), &loaded, &first);
  if (memory == nullptr) return;
  const LONG length = std::min<LONG>(region->GetLength(), first + loaded - region->GetOffset());
  const int channels = format->nChannels;
  const bool isFloat = format->wBitsPerSample >= 24;
  const std::size_t frameBytes = static_cast<std::size_t>(channels) * (isFloat ? 4 : 2);
  const char* base = memory + static_cast<std::size_t>(region->GetOffset() - first) * frameBytes;

  const int W = static_cast<int>(static_cast<float>(format->nSamplesPerSec) * 0.05f);
  if (W <= 0) return;
  int M = 1;
  while (M <= 2 * W) M <<= 1;
  std::unique_ptr<float[]> ring(new (std::nothrow) float[static_cast<std::size_t>(M)]());
  if (!ring) return;
  CAudProgress progress("Erzeuge \xC3\x9C" "bergangsliste", 0);
  float xPrev = 0.0f, yPrev = 0.0f;
  double A = 1e-9, B = 1e-9;
  float peak = 0.0f;
  int peakPosition = 0;
  bool pending = false;
  for (LONG i = 0; i < length; i += 2) {
    const int n = static_cast<int>(i / 2);
    if (length > 500000 && i % 20000 == 0) progress.Update(i, length);
    const char* frame = base + static_cast<std::size_t>(i) * frameBytes;
    float x = 0.0f;
    if (isFloat) {
      const auto* f = reinterpret_cast<const float*>(frame);
      x = channels == 1 ? f[0] : channels == 2 ? (f[0] + f[1]) * 0.5f : 0.0f;
    } else {
      const auto* s = reinterpret_cast<const short*>(frame);
      x = channels == 1   ? static_cast<float>(s[0]) * (1.0f / 32768.0f)
          : channels == 2 ? static_cast<float>(s[0] + s[1]) * (1.0f / 65536.0f)
                          : 0.0f;
    }
    const float y = 0.9431472f * x - 0.97f * xPrev + 0.858f * yPrev;
    yPrev = y;
    const float e = std::fabs(y);
    ring[static_cast<std::size_t>(n % M)] = e;
    xPrev = x;
    if (n < W) {
      A += static_cast<double>(e) / W;
      continue;
    }
    const double older = ring[static_cast<std::size_t>((n - W) % M)];
    A += (e - older) / W;
    B += n < 2 * W ? older / W : (older - ring[static_cast<std::size_t>((n - 2 * W) % M)]) / W;
    const double r = A / B;
    if (r > 1.08 && A - B > 0.001) {
      if (r > peak) {
        peak = static_cast<float>(r);
        peakPosition = n - W;
      }
      pending = true;
    } else if (r < 1.0 && pending) {
      positions.Add(2 * peakPosition);
      strengths.Add(std::min(50.0f * std::log10(peak), 100.0f));
      peak = 0.0f;
      pending = false;
    }
  }
}
