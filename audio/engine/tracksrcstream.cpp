// The track stream and its float rendering of clips (see tracksrcstream.h).
#include "audio/engine/tracksrcstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audtrackimp.h"
#include "audio/base/clipimp.h"
#include "audio/base/lockedmem.h"
#include "audio/base/seqclip.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/blocklength.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/sourcegraph.h"
#include "audio/engine/tracksource.h"
#include "audio/mix/audmixer.h"
#include "audio/mix/audparamcollection.h"
#include "audio/mix/floatmix.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/vumeter.h"
#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/engine/graphutils.h"

namespace {

// Scratch of all track streams, made when buffers are decided so that the audio thread never
// allocates: the 24-bit conversion of the float mixing, the work area of tempo-following clips
// and the faded copy of a piece. Each holds g_scratchFrames stereo float frames and some spare.
CLockedMemBuf g_scratchA;
CLockedMemBuf g_scratchStretch;
CLockedMemBuf g_scratchFade;
// Live input brought to another length (twice the others: frames + adjustment may exceed them).
CLockedMemBuf g_scratchLive;
LONG g_scratchFrames = 0;
int g_streamCount = 0;
// The voice mixers of the 16-bit path, entry c - 1 for c channels, built for g_voiceBytes.
std::unique_ptr<CAudMixer> g_voiceMixers[8];
int g_voiceBytes = 0;

// Rebuilds the voice mixers for a sample size (0 frees them); E_OUTOFMEMORY.
HRESULT SetVoiceMixers(int bytes) {
  if (bytes == g_voiceBytes) return S_OK;
  g_voiceBytes = bytes;
  for (auto& mixer : g_voiceMixers) mixer.reset();
  if (bytes == 0) return S_OK;
  for (int c = 1; c <= 8; ++c) {
    auto mixer = std::make_unique<CAudMixer>(c, 16, 1, bytes, 1);
    if (mixer->GetMaxVoices() == 0) {
      g_voiceBytes = 0;
      return E_OUTOFMEMORY;
    }
    mixer->SetForcedVol(127);
    g_voiceMixers[c - 1] = std::move(mixer);
  }
  return S_OK;
}

LONG ScratchBytes(LONG frames) { return frames * 8 + 64; }

void FreeScratch() {
  g_scratchA.Free();
  g_scratchStretch.Free();
  g_scratchFade.Free();
  g_scratchLive.Free();
  g_scratchFrames = 0;
}

// What a placement's pieces are mixed with.
struct RenderRecord : FLATTENINFO {
  IClip* clip = nullptr;
  IAudParamCollection* collection = nullptr;  // null while scrubbing
  float gain = 1.0f;
  BOOL accumulate = FALSE;
  HRESULT hr = S_OK;
};

// One fade curve: gain, slope and constant curvature at x for L frames.
struct FadeRamp {
  double gain;
  double slope;
  double curve;
};

double FadeValue(int kind, bool in, double x, double g) {
  switch (kind) {
    case 2:
      return in ? g * (1.0 - (x - 1.0) * (x - 1.0)) : g * (1.0 - x) * (1.0 - x);
    case -2:
      return in ? g * x * x : g * (1.0 - x * x);
    default:
      return in ? g * x : g * (1.0 - x);
  }
}

FadeRamp MakeFade(int kind, bool in, double x0, LONG length, double g) {
  const double step = 1.0 / length;
  FadeRamp r{};
  r.gain = FadeValue(kind, in, x0, g);
  r.slope = FadeValue(kind, in, x0 + step, g) - r.gain;
  const double second = 2.0 * g * step * step;
  if (kind == 2) r.curve = in ? -second : second;
  if (kind == -2) r.curve = in ? second : -second;
  return r;
}

void MixPart(float* destination, const char* source, LONG frames, double g0, double g1, int width, int sourceChannels,
             int destinationChannels, int accumulate) {
  FloatMixParams params;
  params.destination = destination;
  params.source = source;
  params.frames = static_cast<DWORD>(frames);
  params.gain[0] = g0;
  params.gain[1] = g1;
  MixIntoFloatBuf(params, width, sourceChannels, destinationChannels, accumulate, g_scratchA);
}

}  // namespace

CTrackSrcStream::CTrackSrcStream(CTrackSource* filter, int track, HRESULT* result)
    : CBaseSourceStream("SourceStream", filter, 0, result), m_nTrack(track) {
  ++g_streamCount;
  CSourceGraph* graph = filter->Graph();
  CAudDocument* document = graph != nullptr ? graph->GetDocument() : nullptr;
  m_wfx.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  m_wfx.nChannels = 1;
  m_wfx.wBitsPerSample = 32;
  m_wfx.nSamplesPerSec = document != nullptr ? static_cast<DWORD>(document->GetSampleRate()) : 44100;
  m_wfx.nBlockAlign = 4;
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_wfx.nSamplesPerSec;
  if (document == nullptr && result != nullptr && SUCCEEDED(*result)) *result = E_FAIL;
  int frameMs = 40;
  if (CDXConfig* config = CAudExtension::GetConfig()) frameMs = config->m_nMeterFrameSizeMS;
  for (CVUMeterServer** meter : {&m_pLevelMeter, &m_pInputMeter}) {
    HRESULT hr = S_OK;
    *meter = new (std::nothrow) CVUMeterServer(static_cast<DWORD>(frameMs * 10000), 0, TIME_FORMAT_MEDIA_TIME, nullptr, &hr);
    if (*meter == nullptr) hr = E_OUTOFMEMORY;
    if (*meter != nullptr) (*meter)->NonDelegatingAddRef();
    if (FAILED(hr) && result != nullptr && SUCCEEDED(*result)) *result = hr;
  }
}

HRESULT CTrackSrcStream::ResetMeters() {
  for (CVUMeterServer* meter : {m_pLevelMeter, m_pInputMeter}) {
    if (meter != nullptr && meter->HasClock() && meter->GetChannels() > 0) {
      const HRESULT hr = meter->Reset();
      if (FAILED(hr)) return _theAudHR = hr;
    }
  }
  return S_OK;
}

HRESULT CTrackSrcStream::Active() {
  HRESULT hr = CBaseSourceStream::Active();
  if (FAILED(hr)) return _theAudHR = hr;
  for (CVUMeterServer* meter : {m_pLevelMeter, m_pInputMeter}) {
    hr = AttachMeterClock(m_pSource, meter);
    if (FAILED(hr)) return _theAudHR = hr;
  }
  return S_OK;
}

HRESULT CTrackSrcStream::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseSourceStream::SetMediaType(type);
  if (FAILED(hr)) return _theAudHR = hr;
  for (CVUMeterServer* meter : {m_pLevelMeter, m_pInputMeter}) {
    if (meter != nullptr && FAILED(hr = meter->SetMediaType(type))) return _theAudHR = hr;
  }
  return S_OK;
}

CTrackSrcStream::~CTrackSrcStream() {
  for (CVUMeterServer* meter : {m_pLevelMeter, m_pInputMeter}) {
    if (meter != nullptr) meter->NonDelegatingRelease();
  }
  if (--g_streamCount == 0) {
    FreeScratch();
    SetVoiceMixers(0);
  }
}

LONG CTrackSrcStream::GetScratchFramesForTesting() { return g_scratchFrames; }

CAudEngineTrack* CTrackSrcStream::GetTrack() const {
  CSourceGraph* graph = m_pSource->Graph();
  CAudEngineDocument* doc = graph != nullptr ? CAudEngineDocument::From(graph->GetDocument()) : nullptr;
  return doc != nullptr ? doc->GetTrack(m_nTrack, FALSE) : nullptr;
}

int CTrackSrcStream::GetChannelCount() {
  CAudEngineTrack* track = GetTrack();
  if (track == nullptr) return 1;
  const int mode = track->GetPlaybackInterleaveMode();
  int channels = mode;
  if (mode == 0) {
    if (track->GetLength() != 0) {
      channels = track->GetMaxInterleave(0, -1);
    } else {
      CSourceGraph* graph = m_pSource->Graph();
      const int port = track->GetInputChannel();
      channels = port != -1 && graph != nullptr && graph->GetInputPortOffset(port) == 2 ? 2 : 1;
    }
  }
  channels = std::max(channels, 1);
  track->SetPlaybackInterleave(channels);
  return channels;
}

HRESULT CTrackSrcStream::SetStartSample(LONG sample) {
  CBaseSourceStream::SetStartSample(sample);
  if (CAudEngineTrack* track = GetTrack()) track->GetImp()->SetPlayPosition(sample);
  return S_OK;
}

HRESULT CTrackSrcStream::SetReadPosition(LONG sample) {
  if (CAudEngineTrack* track = GetTrack()) track->GetImp()->SetReadPosition(sample);
  return S_OK;
}

HRESULT CTrackSrcStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  HRESULT hr = CBaseSourceStream::DecideBufferSize(allocator, request);
  if (FAILED(hr)) return hr;
  CAutoLock lock(m_pSource->FilterLock());
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->GetProperties(&actual);
  if (FAILED(hr)) return _theAudHR = hr;
  // The most frames a sample of this size holds (a mono float stream), whatever the format.
  const LONG frames = std::max(actual.cbBuffer, request->cbBuffer) / 4 + 4;
  LONG voiceBytes = std::max(actual.cbBuffer, request->cbBuffer);
  const LONG unit = static_cast<LONG>(m_pSource->Graph() != nullptr ? m_pSource->Graph()->GetDeviceBufferBytes() /
                                                                          std::max<LONG>(m_pSource->Graph()->GetDeviceMinBuffers(), 1)
                                                                    : 4096) * 8;
  if (voiceBytes < 32768 && voiceBytes > unit && unit > 0) voiceBytes = voiceBytes / unit * unit;
  hr = SetVoiceMixers(voiceBytes);
  if (FAILED(hr)) return _theAudHR = hr;
  if (frames <= g_scratchFrames) return S_OK;
  const ULONG bytes = static_cast<ULONG>(ScratchBytes(frames));
  if (!g_scratchA.Realloc(bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE) ||
      !g_scratchStretch.Realloc(bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE) ||
      !g_scratchFade.Realloc(bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE) ||
      !g_scratchLive.Realloc(2 * bytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
    FreeScratch();
    return _theAudHR = E_OUTOFMEMORY;
  }
  g_scratchFrames = frames;
  return S_OK;
}

HRESULT CTrackSrcStream::FillSample(IMediaSample* sample, int frames, int adjustment) {
  if (sample == nullptr) return _theAudHR = E_POINTER;
  HRESULT hr = S_OK;
  CSourceGraph* graph = m_pSource->Graph();
  if (!m_pSource->IsTransportPlaying()) {
    hr = DeferZeroFill(sample);
    if (FAILED(hr)) return _theAudHR = hr;
    hr = ReadLiveInput(sample, frames, adjustment, TRUE, TRUE);
    if (FAILED(hr)) return hr;
    if (m_pInputMeter != nullptr) m_pInputMeter->Feed(sample);
    // Input that is only metered leaves the stream silent.
    if (hr == S_OK && !EchoesLiveInput()) {
      hr = DeferZeroFill(sample);
      if (FAILED(hr)) return _theAudHR = hr;
    }
  } else {
    IMediaSample* target = sample;
    IMediaSample* second = nullptr;
    const bool realTime = graph != nullptr && graph->IsRealTime();
    if (realTime && m_pInputMeter != nullptr && m_pInputMeter->IsInUse()) {
      hr = graph->GetDeliveryBuffer(&second);
      if (SUCCEEDED(hr) && second != nullptr) hr = DeferZeroFill(second);
      if (FAILED(hr)) {
        if (second != nullptr) second->Release();
        return _theAudHR = hr;
      }
      if (second != nullptr) target = second;
    }
    hr = m_bFloat ? RenderFloat(sample, frames, adjustment) : Render16(sample, frames, adjustment);
    if (SUCCEEDED(hr) && realTime) {
      hr = ReadLiveInput(target, frames, adjustment, FALSE, FALSE);
      // The metered input carries the time of the block it was heard with, not the next one's.
      REFERENCE_TIME at = 0;
      REFERENCE_TIME end = 0;
      if (second != nullptr && SUCCEEDED(sample->GetTime(&at, &end))) second->SetTime(&at, nullptr);
      if (SUCCEEDED(hr) && m_pInputMeter != nullptr) m_pInputMeter->Feed(target);
      if (hr == S_OK && second != nullptr && !IsDeferredZerofill(second) && EchoesLiveInput()) {
        BYTE* to = nullptr;
        BYTE* from = nullptr;
        hr = sample->GetPointer(&to);
        if (SUCCEEDED(hr)) hr = GetMediaSamplePointer(second, &from);
        if (SUCCEEDED(hr)) {
          FloatMixParams params;
          params.destination = reinterpret_cast<float*>(to);
          params.source = from;
          // Beyond stereo the channels are added as one long mono run.
          const int channels = std::max<int>(m_wfx.nChannels, 1);
          params.frames = static_cast<DWORD>((frames + adjustment) * (channels == 2 ? 1 : channels));
          params.gain[0] = params.gain[1] = 1.0;
          if (params.frames > 0) GetFloatMixKernel(32, channels == 2 ? 2 : 1, channels == 2 ? 2 : 1, 0, 0)(params);
        }
      }
    }
    if (second != nullptr) second->Release();
    if (FAILED(hr)) return _theAudHR = hr;
  }
  if (graph != nullptr && !graph->IsScrubbing()) return TellInsert(sample);
  return S_OK;
}

HRESULT CTrackSrcStream::TellInsert(IMediaSample* sample) {
  IUnknown* insert = m_pSource->Graph()->GetTrackInsert(m_nTrack);
  if (insert == nullptr) return S_OK;
  IBufMatchNotify* notify = nullptr;
  HRESULT hr = insert->QueryInterface(IID_IBufMatchNotify, reinterpret_cast<void**>(&notify));
  insert->Release();
  if (FAILED(hr)) return _theAudHR = hr;
  LONG bytes = sample->GetActualDataLength();
  const int own = m_wfx.nBlockAlign;
  if (m_nInsertBlockAlign > 0 && own > 0 && m_nInsertBlockAlign != own) {
    bytes = static_cast<LONG>(static_cast<LONGLONG>(bytes) * m_nInsertBlockAlign / own);
  }
  hr = notify->SetNextBlockBytes(bytes);
  notify->Release();
  if (FAILED(hr)) return _theAudHR = hr;
  return S_OK;
}

BOOL CTrackSrcStream::EchoesLiveInput() { return EchoesLiveInput(m_pSource->Graph(), GetTrack()); }

BOOL CTrackSrcStream::EchoesLiveInput(CSourceGraph* graph, CAudEngineTrack* track) {
  if (graph == nullptr || track == nullptr || graph->IsScrubbing() || !track->GetArm()) return FALSE;
  const int port = track->GetInputChannel();
  return port != -1 && graph->IsInputEnabled(port) && track->GetInputMonitorEnabled() ? TRUE : FALSE;
}

HRESULT CTrackSrcStream::ReadLiveInput(IMediaSample* target, int frames, int adjustment, BOOL advance, BOOL stamp) {
  if (target == nullptr) return _theAudHR = E_POINTER;
  const LONG n = frames + adjustment;
  HRESULT hr = target->SetActualDataLength(n * m_wfx.nBlockAlign);
  if (FAILED(hr)) return _theAudHR = hr;
  const LONG entryStart = m_lStartSample;
  REFERENCE_TIME entryTime = m_rtStart;
  const HRESULT result = [&]() -> HRESULT {
    CSourceGraph* graph = m_pSource->Graph();
    CAudEngineTrack* track = GetTrack();
    if (graph == nullptr || track == nullptr || graph->IsScrubbing()) return 1;
    const bool metered = m_pInputMeter != nullptr && m_pInputMeter->IsInUse();
    if (!EchoesLiveInput(graph, track) && !(track->GetArm() && metered)) return 1;
    if (!m_bFloat) return _theAudHR = E_FAIL;
    LiveInputDevice input;
    const int port = track->GetInputChannel();
    if (port == -1 || !graph->GetLiveInput(port, &input)) return 1;
    WaveCoreBlock* block = input.block;
    if (block == nullptr || block->handle == nullptr || block->count <= 0 || input.monitor == nullptr) return S_OK;
    if (frames <= 0 || n > g_scratchFrames || frames > g_scratchFrames) return _theAudHR = E_OUTOFMEMORY;

    // The buffer the driver returned last: the one at the index, or the one before it once
    // monitoring has fallen behind.
    CWaveInDev::MonitorRead& state = *input.monitor;
    const int count = block->count;
    const auto before = [count](int i) { return i == 0 ? count - 1 : i - 1; };
    int buffer = ((state.buffer % count) + count) % count;
    if (state.wrapped) buffer = before(buffer);
    if (buffer == block->doneIndex) {
      state.wrapped = TRUE;
      buffer = before(((state.buffer % count) + count) % count);
    }
    const int channels = std::max<int>(input.channels, 1);
    const int bits = input.bits;
    const LONG frameBytes = block->format.nBlockAlign > 0 ? block->format.nBlockAlign : channels * ((bits + 7) / 8);
    const auto* source = reinterpret_cast<const char*>(block->headers[buffer].lpData);
    const DWORD capacity = block->headers[buffer].dwBufferLength;
    const LONG offset = state.partial ? 0 : state.partialOffset;
    if (source == nullptr || static_cast<DWORD>(offset) + static_cast<DWORD>(frameBytes * frames) > capacity) return S_OK;
    source += offset;
    // A block split at the loop end reads its second part from where the first ended.
    if (frames < graph->GetBlockSize() && (state.partial || state.partialOffset == 0)) {
      state.partialOffset = frameBytes * frames;
      state.partial = TRUE;
    }
    int width = frameBytes / channels;
    bool isFloat = false;
    if (bits > 16 && input.wordKind != 0) {
      const double scale = input.wordKind == 2 || input.wordKind == 4 ? std::ldexp(1.0, -31) : std::ldexp(1.0, -(bits - 1));
      CopyInt32ToFloat(g_scratchA, const_cast<char*>(source), frames * channels, scale);
      source = g_scratchA;
      width = 4;
      isFloat = true;
    }
    if (adjustment != 0) {
      if (width == 3) {
        // Packed samples are brought to float before their length changes.
        CopyInt24ToFloat(g_scratchA, const_cast<char*>(source), frames * channels, std::ldexp(1.0, -(bits - 1)));
        source = g_scratchA;
        width = 4;
        isFloat = true;
      }
      char* live = g_scratchLive;
      std::memcpy(live, source, static_cast<std::size_t>(frames) * channels * width);
      if (width == 4) {
        AdjustBlockLengthFloat(input.device, channels, reinterpret_cast<float*>(live), frames, adjustment);
      } else {
        AdjustBlockLength16(input.device, channels, reinterpret_cast<short*>(live), frames, adjustment);
      }
      source = live;
    }
    double g = track->GetTrim() * (isFloat ? 1.0 : std::ldexp(1.0, -(bits - 1)));
    if (!track->GetInPhase()) g = -g;
    // A stereo device's side port takes its channel at twice the gain, which the mean of a stereo
    // source into a mono stream halves again; a mono device's one port is taken as it stands.
    double gains[2] = {g, g};
    if (channels == 2 && input.portOffset == 0) gains[0] = 2 * g, gains[1] = 0;
    if (channels == 2 && input.portOffset == 1) gains[0] = 0, gains[1] = 2 * g;
    BYTE* data = nullptr;
    hr = target->GetPointer(&data);
    if (FAILED(hr)) return _theAudHR = hr;
    FloatMixParams params;
    params.destination = reinterpret_cast<float*>(data);
    params.source = source;
    params.frames = static_cast<DWORD>(n);
    params.gain[0] = gains[0];
    params.gain[1] = gains[1];
    MixIntoFloatBuf(params, width, channels, std::max<int>(m_wfx.nChannels, 1), 1, g_scratchA);
    return S_OK;
  }();
  if (stamp) target->SetTime(&entryTime, nullptr);
  if (advance) CBaseSourceStream::SetStartSample(entryStart + n);
  return result;
}

HRESULT CTrackSrcStream::BeginBlock(IMediaSample* sample, int frames, int adjustment, BlockState* block) {
  CSourceGraph* graph = m_pSource->Graph();
  block->n = frames + adjustment;
  block->scrubbing = graph != nullptr && graph->IsScrubbing();
  block->backwards = block->scrubbing && graph->GetScrubRate() < 0.0;
  block->entryStart = m_lStartSample;
  block->entryTime = m_rtStart;
  // A backward scrub renders the frames before the start, forwards.
  block->p = block->backwards ? m_lStartSample - block->n : m_lStartSample;
  const HRESULT hr = sample->SetActualDataLength(block->n * m_wfx.nBlockAlign);
  if (FAILED(hr)) return _theAudHR = hr;
  block->looping = m_pSource->IsLooping() && graph->GetLoopRange(&block->loopFrom, &block->loopThru);
  return S_OK;
}

void CTrackSrcStream::EndBlock(IMediaSample* sample, const BlockState& block, LONG end) {
  CBaseSourceStream::SetStartSample(block.backwards ? block.entryStart - block.n : end);
  REFERENCE_TIME at = block.entryTime;
  sample->SetTime(&at, nullptr);
}

HRESULT CTrackSrcStream::Render16(IMediaSample* sample, int frames, int adjustment) {
  BlockState block;
  HRESULT hr = BeginBlock(sample, frames, adjustment, &block);
  if (FAILED(hr)) return hr;
  const LONG n = block.n;
  LONG p = block.p;
  const bool looping = block.looping;
  const LONG loopThru = block.loopThru;
  // Up to three ranges; a range that repeats exactly counts its repetitions.
  CAudMixer::Range ranges[3] = {};
  int current = 0;
  for (LONG r = n; r > 0;) {
    LONG s = r;
    if (looping && p + s > loopThru) s = std::max<LONG>(loopThru - p, 0);
    CAudMixer::Range& range = ranges[current];
    if (range.repeat != 0 && range.start == p && range.end == p + s) {
      ++range.repeat;
    } else if (range.repeat == 0) {
      range = {p, p + s, 1};
    } else {
      if (++current >= 3) return _theAudHR = E_OUTOFMEMORY;
      ranges[current] = {p, p + s, 1};
    }
    r -= s;
    p += s;
    if (looping && p >= loopThru) break;
  }
  const int count = ranges[current].repeat != 0 ? current + 1 : current;
  CAudEngineTrack* track = GetTrack();
  const int channels = std::clamp<int>(m_wfx.nChannels, 1, 8);
  CAudMixer* mixer = g_voiceMixers[channels - 1].get();
  bool sounded = false;
  if (track != nullptr && mixer != nullptr && count > 0) {
    if (block.scrubbing) track->GetImp()->SetPlayPosition(ranges[0].start);
    const CAudMixer::TrackDict tracks{{0, track}};
    hr = mixer->Flatten(0, tracks, nullptr, ranges, count, 0, 1);
    if (FAILED(hr)) return _theAudHR = hr;
    sounded = mixer->GetNumVoices(0) > 0;
  }
  if (!sounded) {
    hr = DeferZeroFill(sample);
    if (FAILED(hr)) return _theAudHR = hr;
  } else {
    BYTE* raw = nullptr;
    hr = GetMediaSamplePointer(sample, &raw);
    if (FAILED(hr)) return _theAudHR = hr;
    hr = mixer->Mix(reinterpret_cast<ULONG*>(raw), 0);
    if (FAILED(hr)) return _theAudHR = hr;
  }
  EndBlock(sample, block, p);
  return S_OK;
}

HRESULT CTrackSrcStream::RenderFloat(IMediaSample* sample, int frames, int adjustment) {
  CSourceGraph* graph = m_pSource->Graph();
  BlockState block;
  HRESULT hr = BeginBlock(sample, frames, adjustment, &block);
  if (FAILED(hr)) return hr;
  const LONG n = block.n;
  const bool scrubbing = block.scrubbing;
  LONG p = block.p;
  const int channels = std::max<int>(m_wfx.nChannels, 1);
  const bool looping = block.looping;
  const LONG loopThru = block.loopThru;

  CAudEngineTrack* track = GetTrack();
  CAudTrackImp* imp = track != nullptr ? track->GetImp() : nullptr;
  float* data = nullptr;
  HRESULT result = S_OK;
  LONG r = n;
  LONG d = 0;
  while (r > 0) {
    LONG s = r;
    if (looping && p + s > loopThru) s = std::max<LONG>(loopThru - p, 0);
    if (imp != nullptr) {
      if (scrubbing) imp->SetPlayPosition(p);
      if (!imp->doPreparePoly(p, p + s, imp->PlayStack(), imp->PlayNodes(), 1)) return _theAudHR = E_FAIL;
    }
    const CAudTrackImp::CFlatNodes* nodes = imp != nullptr ? &imp->GetPlayNodes() : nullptr;
    const int k = nodes != nullptr ? nodes->GetCount() : 0;
    if (track != nullptr && !track->IsArchive() && track->GetLength() != 0 && !track->IsOverMute() && k >= 1) {
      if (data == nullptr) {
        BYTE* raw = nullptr;
        hr = GetMediaSamplePointer(sample, &raw);
        if (FAILED(hr)) return _theAudHR = hr;
        data = reinterpret_cast<float*>(raw);
        ZeroFillFloatBuf(data, d * channels);
      }
      float* segment = data + static_cast<std::ptrdiff_t>(d) * channels;
      if (k > 1) {
        ZeroFillFloatBuf(segment, s * channels);
      } else if ((*nodes)[0].from > p) {
        ZeroFillFloatBuf(segment, ((*nodes)[0].from - p) * channels);
      }
      float gain = track->GetTrim();
      if (!track->GetInPhase()) gain = -gain;
      for (int e = 0; e < k; ++e) {
        const AudFlatNode& node = (*nodes)[e];
        const CAudEventInTrack& placement = imp->GetAt(node.index);
        const LONG origin = placement.GetStartSample();
        const int pitch = graph->GetPitchAt((node.from + node.to) / 2);
        hr = RenderPlacement(placement, node.from - origin, node.to - origin,
                             segment + static_cast<std::ptrdiff_t>(node.from - p) * channels, e == 0 ? FALSE : TRUE,
                             gain, channels, pitch);
        if (FAILED(hr)) return _theAudHR = hr;
      }
      if (k == 1 && (*nodes)[0].to < p + s) {
        ZeroFillFloatBuf(segment + static_cast<std::ptrdiff_t>((*nodes)[0].to - p) * channels,
                         (p + s - (*nodes)[0].to) * channels);
      }
    } else if (data != nullptr) {
      ZeroFillFloatBuf(data + static_cast<std::ptrdiff_t>(d) * channels, s * channels);
    }
    r -= s;
    d += s;
    p += s;
    if (looping && p >= loopThru && r > 0) {
      result = E_UNEXPECTED;
      break;
    }
  }
  if (data == nullptr) {
    hr = DeferZeroFill(sample);
    if (FAILED(hr)) return _theAudHR = hr;
  }
  EndBlock(sample, block, p);
  if (FAILED(result)) _theAudHR = result;
  return result;
}

HRESULT CTrackSrcStream::RenderPlacement(const CAudEventInTrack& placement, LONG from, LONG to, float* destination,
                                         BOOL accumulate, float gain, int channels, int pitch) {
  CAudClip* clip = CAudClip::From(placement.GetEvent());
  if (clip == nullptr || clip->GetImp() == nullptr) return _theAudHR = E_FAIL;
  CSourceGraph* graph = m_pSource->Graph();
  if (graph == nullptr || graph->GetDocument() == nullptr) return _theAudHR = E_FAIL;
  char* work = nullptr;
  if (clip->GetStretchable()) {
    if (to - from > g_scratchFrames) return _theAudHR = E_OUTOFMEMORY;
    work = g_scratchStretch;
  }
  RenderRecord record;
  placement.GetClip(&record.clip);
  record.lBasePos = placement.GetStartSample();
  record.accumulate = accumulate;
  tWAVEFORMATEX format{};
  clip->GetWaveFormat(&format, sizeof(format));
  // The pieces come in the clip file's depth (the document's, for files made by it).
  record.nBits = format.wBitsPerSample != 0 ? format.wBitsPerSample : graph->GetDocument()->GetBitDepth();
  record.gain = gain;
  record.nSrcChannels = static_cast<LONG>(std::max(clip->GetInterleave(), 1u));
  record.nOutChannels = channels;
  if (record.clip != nullptr && !graph->IsScrubbing() && record.clip->GetParamCollection(&record.collection) == S_OK &&
      record.collection != nullptr) {
    record.collection->SetSampleTime(static_cast<LONGLONG>(record.lBasePos) + from, FALSE);
  }
  const int ok = clip->GetImp()->StreamWaveData(from, to, reinterpret_cast<char*>(destination), work,
                                                 CAudEventImp::kStream, &CTrackSrcStream::MixGathered, &record, 4,
                                                 placement.GetDuration(TRUE), pitch);
  if (record.collection != nullptr) record.collection->Release();
  if (record.clip != nullptr) record.clip->Release();
  if (FAILED(record.hr)) return _theAudHR = record.hr;
  if (!ok) return _theAudHR = E_FAIL;
  return S_OK;
}

int CTrackSrcStream::MixGathered(GATHERINFO* info) {
  auto* g = static_cast<CLIPGATHERINFO*>(info);
  auto* record = static_cast<RenderRecord*>(g->pFlatten);
  const LONG count = g->cFramesPiece;
  if (record == nullptr || count <= 0 || g->pSamples == nullptr || g->pBuffer1 == nullptr) return 0;
  // Pieces read from a file count from the region's start; computed loop pieces carry their own.
  const LONG first = g->lOutputPos - record->lBasePos + (g->pSource != nullptr ? g->cFramesDone : 0);
  const int bits = record->nBits;
  double G = bits == 32 ? record->gain : record->gain * std::ldexp(1.0, -(bits - 1));
  int width = (bits + 7) / 8;
  int sourceChannels = std::max<int>(record->nSrcChannels, 1);
  const int destinationChannels = std::max<int>(record->nOutChannels, 1);
  const int mixChannels = std::max(sourceChannels, destinationChannels);
  float* destination = reinterpret_cast<float*>(g->pBuffer1) + static_cast<std::ptrdiff_t>(g->cFramesDone) * destinationChannels;
  const char* source = g->pSamples;

  // Fades.
  LONG fadeInEnd = 0;
  LONG fadeOutStart = 0x7FFFFFFF;
  LONG fadeIn = 0;
  LONG fadeOut = 0;
  LONG kindIn = 1;
  LONG kindOut = 1;
  if (record->clip != nullptr) {
    record->clip->GetFadeTimes(&fadeInEnd, &fadeOutStart);
    record->clip->GetFades(&fadeIn, &fadeOut);
    record->clip->GetFadeCurves(&kindIn, &kindOut);
  }
  const LONG end = first + count;
  if (!(fadeInEnd <= first && fadeOutStart >= end)) {
    if (count > g_scratchFrames) {
      record->hr = E_OUTOFMEMORY;
      return 0;
    }
    float* scratch = g_scratchFade;
    fadeInEnd = std::max(fadeInEnd, first);
    fadeOutStart = std::min(fadeOutStart, end);
    const std::ptrdiff_t frameBytes = static_cast<std::ptrdiff_t>(sourceChannels) * width;
    LONG done = 0;
    auto region = [&](LONG frames, const FadeRamp& ramp) {
      FloatMixParams params;
      params.destination = scratch + static_cast<std::ptrdiff_t>(done) * mixChannels;
      params.source = source + done * frameBytes;
      params.frames = static_cast<DWORD>(frames);
      params.gain[0] = params.gain[1] = ramp.gain;
      params.slope[0] = params.slope[1] = ramp.slope;
      params.curve[0] = params.curve[1] = ramp.curve;
      MixIntoFloatBuf(params, width, sourceChannels, mixChannels, 0, g_scratchA);
      done += frames;
    };
    if (fadeInEnd > first) {
      const LONG frames = std::min(fadeInEnd - first, count);
      if (fadeIn > 0) {
        region(frames, MakeFade(kindIn, true, static_cast<double>(first - (fadeInEnd - fadeIn)) / fadeIn, fadeIn, G));
      } else {
        region(frames, FadeRamp{G, 0.0, 0.0});
      }
    }
    if (done < count && fadeOutStart > fadeInEnd) {
      region(std::min(fadeOutStart - std::max(fadeInEnd, first + done), count - done), FadeRamp{G, 0.0, 0.0});
    }
    if (done < count) {
      const LONG at = first + done;
      if (fadeOut > 0 && fadeOutStart < end) {
        region(count - done, MakeFade(kindOut, false, static_cast<double>(at - fadeOutStart) / fadeOut, fadeOut, G));
      } else {
        region(count - done, FadeRamp{G, 0.0, 0.0});
      }
    }
    source = reinterpret_cast<const char*>(scratch);
    width = 4;
    sourceChannels = mixChannels;
    G = 1.0;
  }

  IAudParamCollection* collection = record->collection;
  const BOOL balance = sourceChannels == 2 ? TRUE : FALSE;
  if (collection == nullptr) {
    MixPart(destination, source, count, G, G, width, sourceChannels, destinationChannels, record->accumulate);
    return 0;
  }
  const auto constantOver = [&](LONG frames) {
    if (collection->GetNextChangeTime() - collection->GetSampleTime() >= frames) return true;
    return false;
  };
  const bool volumeFlat = collection->IsParamFixed(0) || (collection->IsParamSteady(0) && constantOver(count));
  const bool panFlat = collection->IsParamFixed(1) || (collection->IsParamSteady(1) && constantOver(count));
  if (volumeFlat && panFlat) {
    double left = 1.0;
    double right = 1.0;
    collection->GetChannelGains(0, 1, -1, balance, &left, &right);
    MixPart(destination, source, count, G * left, G * right, width, sourceChannels, destinationChannels,
            record->accumulate);
    collection->SetSampleTime(count, TRUE);
    return 0;
  }
  const std::ptrdiff_t frameBytes = static_cast<std::ptrdiff_t>(sourceChannels) * width;
  LONG done = 0;
  while (done < count) {
    const LONG ahead = collection->GetNextChangeTime() - collection->GetSampleTime();
    const LONG frames = std::clamp<LONG>(ahead, 1, count - done);
    double gains[2] = {1.0, 1.0};
    double slopes[2] = {0.0, 0.0};
    double curves[2] = {0.0, 0.0};
    collection->GetChannelGains(0, 1, -1, balance, &gains[0], &gains[1]);
    collection->GetChannelGainSlopes(0, 1, -1, balance, &slopes[0], &slopes[1], &curves[0], &curves[1], frames);
    FloatMixParams params;
    params.destination = destination + static_cast<std::ptrdiff_t>(done) * destinationChannels;
    params.source = source + done * frameBytes;
    params.frames = static_cast<DWORD>(frames);
    for (int c = 0; c < 2; ++c) {
      params.gain[c] = gains[c] * G;
      params.slope[c] = slopes[c] * G;
      params.curve[c] = curves[c] * G;
    }
    MixIntoFloatBuf(params, width, sourceChannels, destinationChannels, record->accumulate, g_scratchA);
    collection->SetSampleTime(frames, TRUE);
    done += frames;
  }
  return 0;
}
