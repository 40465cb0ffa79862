// The loop-remix preview stream (see loopremix.h).
#include "audio/engine/loopremix.h"

#include <algorithm>
#include <cmath>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/clipimp.h"
#include "audio/base/mvxtempomap.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksource.h"
#include "audio/mix/floatmix.h"
#include "audio/mix/sampleconv.h"
#include "automation/timeconvert.h"

namespace {

constexpr const char* kEventList = "#EventList#";
constexpr double kUnitsPerBeatMinute = 1048576.0;  // units a second at one beat a minute

struct SliceRecord : FLATTENINFO {
  float gain = 1.0f;
  float* convert = nullptr;
};

bool IsLoop(const CAudClip* clip) { return clip != nullptr && clip->GetStretchable() != 0; }

}  // namespace

CLoopRemixStream::CLoopRemixStream(CTrackSource* filter, int id, int virtualBus, HRESULT* result)
    : CBaseSourceStream("LoopRemixStream", filter, 1, result), m_id(id), m_bus(virtualBus) {
  CSourceGraph* graph = filter->Graph();
  m_pDoc = graph != nullptr ? CAudEngineDocument::From(graph->GetDocument()) : nullptr;
  m_wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  m_wfx.nChannels = 2;
  m_wfx.wBitsPerSample = 32;
  m_wfx.nSamplesPerSec = m_pDoc != nullptr ? static_cast<DWORD>(m_pDoc->GetSampleRate()) : 44100;
  m_wfx.nBlockAlign = 8;
  m_wfx.nAvgBytesPerSec = 8 * m_wfx.nSamplesPerSec;
  m_wfx.cbSize = 0;
  if (m_pDoc == nullptr && result != nullptr && SUCCEEDED(*result)) *result = E_FAIL;
}

CLoopRemixStream::~CLoopRemixStream() { ClearSlices(); }

void CLoopRemixStream::ClearSlices() {
  for (Slice& slice : m_slices) CAudEvent::Destroy(slice.clip);
  m_slices.clear();
  m_bPlain = FALSE;
  m_lLoopLength = 0;
}

HRESULT CLoopRemixStream::SetFile(const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  if (wanted == m_name) return S_FALSE;
  m_name = wanted;
  ClearSlices();
  if (!m_name.empty()) LoadFile();
  return S_OK;
}

HRESULT CLoopRemixStream::LoadFile() {
  CAudClip* clip = CAudClip::CreateClip();
  LONGLONG maxDuration = 30000;
  if (clip == nullptr || !clip->ImportRiffWave(m_pDoc, m_name.c_str(), nullptr, 0, 0, 1, &maxDuration)) {
    CAudEvent::Destroy(clip);
    m_name.clear();
    return S_FALSE;
  }
  // Loops play from memory.
  if (!clip->IsLoadedToMem()) clip->LoadToMem(0);
  InsertSlice(0, clip);
  SliceLoop();
  return S_OK;
}

HRESULT CLoopRemixStream::SetEvents(const std::vector<CAudClip*>& clips) {
  if (clips.empty()) return S_FALSE;
  ClearSlices();
  m_name = kEventList;
  if (!IsLoop(clips[0])) {
    auto* loop = CAudClip::From(clips[0]->CreateClone());
    if (loop == nullptr) return _theAudHR = E_OUTOFMEMORY;
    loop->SetStretchable(1);
    loop->SetTransposable(0);
    loop->SetBeats(0);
    loop->LoadToMem(0);
    InsertSlice(0, loop);
    m_bPlain = TRUE;
    m_lLoopLength = loop->GetDuration();
    return S_OK;
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    auto* copy = clips[i] != nullptr ? CAudClip::From(clips[i]->CreateClone()) : nullptr;
    if (copy == nullptr) continue;
    if (!copy->IsLoadedToMem()) copy->LoadToMem(0);
    InsertSlice(static_cast<LONG>(i), copy);
  }
  if (!m_slices.empty()) m_lLoopLength = m_slices.front().clip->GetDuration();
  return S_OK;
}

void CLoopRemixStream::InsertSlice(LONG position, CAudClip* clip) {
  const auto at = std::find_if(m_slices.begin(), m_slices.end(), [position](const Slice& s) { return s.position >= position; });
  m_slices.insert(at, Slice{clip, position, position, position + clip->GetDuration()});
}

void CLoopRemixStream::SliceLoop() {
  if (m_slices.empty()) return;
  CAudClip* clip = m_slices.front().clip;
  if (!IsLoop(clip) || m_bPlain) return;
  const LONG duration = clip->GetDuration();
  m_lLoopLength = duration;
  // A loop that knows no beats has no tempo-relative places: it repeats at its own length.
  if (clip->GetImp()->GetBeats() == 0 || clip->GetUTicksPerSample() <= 0.0) {
    m_bPlain = TRUE;
    return;
  }
  CArray<LONG, LONG>& transients = *clip->GetTransientArray();
  if (transients.GetSize() == 0 && !clip->HasStretchHeader()) {
    const LONGLONG q = static_cast<LONGLONG>(clip->GetImp()->GetBeats()) * 4;
    for (LONGLONG k = 1; k < q; ++k) transients.Add(static_cast<LONG>(duration * k / q));
  }
  const double unitsPerSample = clip->GetUTicksPerSample();
  for (INT_PTR i = transients.GetSize() - 1; i >= 0; --i) {
    const LONG p = transients[i];
    if (p < 1 || p >= clip->GetDuration()) continue;
    auto* piece = CAudClip::From(clip->CreateClone());
    if (piece == nullptr) continue;
    const LONG end = clip->GetDuration();
    piece->Delete(0, p);
    clip->Delete(p, end);
    piece->SetRelStartUTicks(static_cast<LONGLONG>(unitsPerSample * p));
    if (!piece->IsLoadedToMem()) piece->LoadToMem(0);
    InsertSlice(p, piece);
  }
  clip->ClearTransientArray();
}

int CLoopRemixStream::TempoNow() const {
  ITimeConvert* converter = m_pDoc != nullptr ? m_pDoc->GetTimeConverter() : nullptr;
  if (converter == nullptr) return 0;
  IMvxTempoMap* map = nullptr;
  if (FAILED(converter->QueryInterface(IID_IMvxTempoMap, reinterpret_cast<void**>(&map))) || map == nullptr) return 0;
  LONG ticks = 0;
  LONG tempo = 0;
  if (FAILED(map->GetTempoEntry(0, &ticks, &tempo))) tempo = 0;
  map->Release();
  return static_cast<int>(tempo);
}

LONGLONG CLoopRemixStream::SecondsToUnits(double seconds) const {
  ITimeConvert* converter = m_pDoc != nullptr ? m_pDoc->GetTimeConverter() : nullptr;
  if (kv::audio::AudPlayState().IsPlaying() && converter != nullptr) return converter->ToUTicks(seconds, 0.0);
  return static_cast<LONGLONG>(seconds * TempoNow() * 0.01 * kUnitsPerBeatMinute);
}

double CLoopRemixStream::UnitsToSeconds(LONGLONG units) const {
  ITimeConvert* converter = m_pDoc != nullptr ? m_pDoc->GetTimeConverter() : nullptr;
  if (kv::audio::AudPlayState().IsPlaying() && converter != nullptr) return converter->ToSeconds(units, 0);
  const int tempo = TempoNow();
  if (tempo <= 0) return 0.0;
  return static_cast<double>(units) * 9.5367431640625e-07 / (tempo * 0.01);
}

int CLoopRemixStream::FindSlice(LONG position) {
  if (m_name.empty() || m_slices.empty() || !IsLoop(m_slices.front().clip)) return -1;
  Slice& first = m_slices.front();
  if (m_bPlain) {
    const LONG d = first.clip->GetDuration();
    if (d <= 0) return -1;
    first.start = static_cast<LONG>(std::floor(static_cast<double>(position) / d) * d);
    first.end = first.start + d;
    return 0;
  }
  const double rate = m_wfx.nSamplesPerSec;
  const LONGLONG units = SecondsToUnits(position / rate);
  const auto loop = static_cast<LONGLONG>(first.clip->GetUTicksPerSample() * m_lLoopLength);
  if (loop <= 0) return -1;
  const auto repetition = static_cast<LONGLONG>(static_cast<double>(units) / static_cast<double>(loop) + 0.0002);
  const LONGLONG base = repetition * loop;
  const LONGLONG u = units - base + 10000;
  int index = -1;
  for (std::size_t i = 0; i < m_slices.size(); ++i) {
    if (m_slices[i].clip->GetImp()->GetRelStartUTicks() > u) break;
    index = static_cast<int>(i);
  }
  if (index < 0) return -1;
  Slice& slice = m_slices[static_cast<std::size_t>(index)];
  const LONGLONG next = static_cast<std::size_t>(index) + 1 < m_slices.size()
                            ? m_slices[static_cast<std::size_t>(index) + 1].clip->GetImp()->GetRelStartUTicks() + base
                            : first.clip->GetImp()->GetRelStartUTicks() + base + loop;
  slice.start = static_cast<LONG>(UnitsToSeconds(slice.clip->GetImp()->GetRelStartUTicks() + base) * rate);
  slice.end = static_cast<LONG>(UnitsToSeconds(next) * rate);
  return index;
}

HRESULT CLoopRemixStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  HRESULT hr = CBaseSourceStream::DecideBufferSize(allocator, request);
  if (FAILED(hr)) return hr;
  CAutoLock lock(m_pSource->FilterLock());
  const LONG frames = request->cbBuffer / 8 + 4;
  if (frames <= m_lScratchFrames) return S_OK;
  const auto bytes = static_cast<ULONG>(frames * 8 + 64);
  if (!m_work.Realloc(bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE) ||
      !m_convert.Realloc(bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
    m_lScratchFrames = 0;
    return _theAudHR = E_OUTOFMEMORY;
  }
  m_lScratchFrames = frames;
  return S_OK;
}

HRESULT CLoopRemixStream::FillSample(IMediaSample* sample, int frames, int adjustment) {
  if (sample == nullptr) return _theAudHR = E_POINTER;
  const LONG total = frames + adjustment;
  HRESULT hr = sample->SetActualDataLength(total * m_wfx.nBlockAlign);
  if (FAILED(hr)) return _theAudHR = hr;
  BYTE* raw = nullptr;
  hr = GetMediaSamplePointer(sample, &raw);
  if (FAILED(hr)) return _theAudHR = hr;
  auto* out = reinterpret_cast<float*>(raw);
  CSourceGraph* graph = m_pSource->Graph();
  LONG loopFrom = -1;
  LONG loopThru = -1;
  const bool looping = graph != nullptr && !graph->IsScrubbing() && graph->GetLoopRange(&loopFrom, &loopThru) &&
                       loopFrom >= 0 && loopThru > loopFrom;
  // With no other stream to share the output, the stream plays at full level.
  const int sharing = std::max(m_pSource->CountPreviewStreams(1), 1);
  const auto gain = static_cast<float>(std::sqrt(1.0 / sharing));
  const bool playing = kv::audio::AudPlayState().IsPlaying() != 0;
  const REFERENCE_TIME entryTime = m_rtStart;
  LONG p = m_lStartSample;
  LONG n = total;
  LONG done = 0;
  HRESULT result = S_OK;
  while (n > 0) {
    LONG cut = n;
    if (looping && p + cut > loopThru) cut = loopThru - p;
    const int index = cut > 0 ? FindSlice(p) : -1;
    LONG s = 0;
    LONG e = 0;
    if (index >= 0) {
      const Slice& slice = m_slices[static_cast<std::size_t>(index)];
      s = slice.start;
      e = slice.end;
      if (p < s) {
        e -= s - p;
        s = p;
      }
    }
    if (index < 0 || e <= p) {
      // Nothing to play from here on: what was rendered stays, the rest is silence.
      if (done == 0) {
        hr = DeferZeroFill(sample);
        if (FAILED(hr)) return _theAudHR = hr;
      } else {
        ZeroFillFloatBuf(out + static_cast<std::ptrdiff_t>(done) * 2, n * 2);
      }
      p += n;
      break;
    }
    cut = std::min(cut, e - p);
    const int pitch = graph != nullptr ? graph->GetPitchAt(playing ? p + cut / 2 : 0) : -1;
    ZeroFillFloatBuf(out + static_cast<std::ptrdiff_t>(done) * 2, cut * 2);
    hr = RenderSlice(m_slices[static_cast<std::size_t>(index)], p - s, p - s + cut,
                     out + static_cast<std::ptrdiff_t>(done) * 2, gain, pitch);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    p += cut;
    done += cut;
    n -= cut;
    if (looping && p >= loopThru && n > 0) {
      result = E_UNEXPECTED;
      break;
    }
  }
  CBaseSourceStream::SetStartSample(p);
  REFERENCE_TIME at = entryTime;
  sample->SetTime(&at, nullptr);
  if (FAILED(result)) _theAudHR = result;
  return result;
}

HRESULT CLoopRemixStream::RenderSlice(const Slice& slice, LONG from, LONG to, float* output, float gain, int pitch) {
  if (to < from) return _theAudHR = E_INVALIDARG;
  if (output == nullptr) return _theAudHR = E_POINTER;
  if (to - from > m_lScratchFrames) return _theAudHR = E_OUTOFMEMORY;
  SliceRecord record;
  record.lBasePos = slice.start;
  tWAVEFORMATEX format{};
  slice.clip->GetWaveFormat(&format, sizeof(format));
  record.nBits = format.wBitsPerSample != 0 ? format.wBitsPerSample : (m_pDoc != nullptr ? m_pDoc->GetBitDepth() : 16);
  record.gain = gain;
  record.nSrcChannels = static_cast<LONG>(std::max(slice.clip->GetInterleave(), 1u));
  record.nOutChannels = 2;
  record.convert = m_convert;
  const LONG length = m_bPlain ? slice.clip->GetDuration() : slice.end - slice.start;
  if (!slice.clip->GetImp()->StreamWaveData(from, to, reinterpret_cast<char*>(output), m_work, CAudEventImp::kStream,
                                            &CLoopRemixStream::MixSlice, &record, 4, length, pitch)) {
    return _theAudHR = E_FAIL;
  }
  return S_OK;
}

int CLoopRemixStream::MixSlice(GATHERINFO* info) {
  auto* g = static_cast<CLIPGATHERINFO*>(info);
  auto* record = static_cast<SliceRecord*>(g->pFlatten);
  if (record == nullptr || g->cFramesPiece <= 0 || g->pSamples == nullptr || g->pBuffer1 == nullptr) return 0;
  const int bits = record->nBits;
  const double gain = bits == 32 ? record->gain : record->gain * std::ldexp(1.0, -(bits - 1));
  FloatMixParams params;
  params.destination = reinterpret_cast<float*>(g->pBuffer1) + static_cast<std::ptrdiff_t>(g->cFramesDone) * 2;
  params.source = g->pSamples;
  params.frames = static_cast<DWORD>(g->cFramesPiece);
  params.gain[0] = params.gain[1] = gain;
  MixIntoFloatBuf(params, (bits + 7) / 8, std::max<int>(record->nSrcChannels, 1), 2, 1, record->convert);
  return 0;
}
