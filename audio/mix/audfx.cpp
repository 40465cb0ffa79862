#include "audio/mix/audfx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audstrings.h"
#include "audio/base/clipplacement.h"
#include "audio/base/fileref.h"
#include "audio/base/seqclip.h"
#include "audio/mix/eqdesign.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"

namespace {

constexpr LONG kChunk = 32768;
LONG g_writeLimit = -1;
LONG g_written = 0;

// ---- stock sets ----

constexpr AudFadeParams kFade0[] = {{1, 14142, 14142, 10000}, {0, 0, 0, 0}};
constexpr AudFadeParams kFade1[] = {{1, 7071, 7071, 10000}, {0, 0, 0, 0}};
constexpr AudFadeParams kFade2[] = {{1, 0, 100, 100}, {0, 0, 0, 0}};
constexpr AudFadeParams kFade3[] = {{1, 100, 0, 100}, {0, 0, 0, 0}};
constexpr AudFadeParams kFade4[] = {{1, 0, 1, 256},    {1, 1, 2, 256},    {1, 2, 4, 256},
                                    {1, 4, 8, 256},    {1, 8, 16, 256},   {1, 16, 32, 256},
                                    {1, 32, 64, 256},  {1, 64, 128, 256}, {1, 128, 256, 256},
                                    {0, 0, 0, 0}};
constexpr AudFadeParams kFade5[] = {{1, 256, 128, 256}, {1, 128, 64, 256}, {1, 64, 32, 256},
                                    {1, 32, 16, 256},   {1, 16, 8, 256},   {1, 8, 4, 256},
                                    {1, 4, 2, 256},     {1, 2, 1, 256},    {1, 1, 0, 256},
                                    {0, 0, 0, 0}};
constexpr AudFadeParams kFade6[] = {{1, 0, 128, 256},   {1, 128, 192, 256}, {1, 192, 224, 256},
                                    {1, 224, 240, 256}, {1, 240, 248, 256}, {1, 248, 252, 256},
                                    {1, 252, 254, 256}, {1, 254, 255, 256}, {1, 255, 256, 256},
                                    {0, 0, 0, 0}};
constexpr AudFadeParams kFade7[] = {{1, 256, 255, 256}, {1, 255, 254, 256}, {1, 254, 252, 256},
                                    {1, 252, 248, 256}, {1, 248, 240, 256}, {1, 240, 224, 256},
                                    {1, 224, 192, 256}, {1, 192, 128, 256}, {1, 128, 0, 256},
                                    {0, 0, 0, 0}};
constexpr const AudFadeParams* kFades[] = {kFade0, kFade1, kFade2, kFade3, kFade4, kFade5, kFade6, kFade7};
constexpr AudGateParams kStockGate{-48, -48, 0, 0, 0, 10};
constexpr AudPulseParams kStockPulse{-48, 120};

double DbToGain(std::int32_t db) { return std::pow(10.0, db * 0.05); }
LONG MsToSamples(LONG rate, std::int32_t ms) {
  return static_cast<LONG>(static_cast<LONGLONG>(rate) * ms / 1000);
}

const tWAVEFORMATEX* ChunkFormat(DOvCtx* ctx) {
  return ctx->sourceBuffer != nullptr ? ctx->sourceBuffer->GetWaveFormat() : nullptr;
}

double ReadScale(const tWAVEFORMATEX& f) { return f.wBitsPerSample == 16 ? 1.0 / 32768.0 : std::ldexp(1.0, 1 - f.wBitsPerSample); }

// Chunk samples [first, first + frames) x channels to floats at the scale.
void ToFloat(DOvCtx* ctx, const tWAVEFORMATEX& f, LONG first, LONG frames, double scale) {
  const int samples = static_cast<int>(frames) * f.nChannels;
  char* src = ctx->sourceBuffer->GetData() + static_cast<std::ptrdiff_t>(first) * f.nBlockAlign;
  if (f.wBitsPerSample == 16)
    CopyInt16ToFloat(ctx->floatBuffer, src, samples, scale);
  else
    CopyInt24ToFloat(ctx->floatBuffer, src, samples, scale);
}

}  // namespace

// ---- stock parameter sets ------------------------------------------------------------------

const AudFadeParams* AudGetStockFade(AudFadeType type) {
  return type >= 0 && type < 8 ? kFades[type] : nullptr;
}
const AudGateParams& AudGetStockGate(AudGateType) { return kStockGate; }
const AudPulseParams& AudGetStockPulse(AudPulseType) { return kStockPulse; }

// ---- buffers and context -------------------------------------------------------------------

BOOL CFileBuf::Alloc(LONG frames) {
  Free();
  imp = new (std::nothrow) Imp;
  if (imp == nullptr) return FALSE;
  const std::size_t bytes = static_cast<std::size_t>(frames) * 8 + 32;
  imp->memory.reset(new (std::nothrow) char[bytes]);
  if (!imp->memory) {
    delete imp;
    imp = nullptr;
    return FALSE;
  }
  std::memset(imp->memory.get(), 0, bytes);
  imp->size = static_cast<LONG>(bytes);
  capacity = frames;
  shared = FALSE;
  return TRUE;
}

void CFileBuf::Share(CFileBuf& other) {
  Free();
  imp = other.imp;
  capacity = other.capacity;
  shared = TRUE;
}

void CFileBuf::Free() {
  if (!shared) delete imp;
  imp = nullptr;
  shared = FALSE;
  capacity = 0;
}

const tWAVEFORMATEX* CFileBuf::GetWaveFormat() const {
  if (fileRef != nullptr && fileRef->GetFile() != nullptr) return fileRef->GetFile()->GetWaveFormat();
  return silentFormat;
}

BOOL DOvCtx::AllocBuffers(CAudFxImp* fx) {
  const LONG n = fx->GetOutputLength(kChunk);
  const LONG source = (fx->ProcessesInPlace() || fx->IsAnalysisOnly()) && n >= kChunk ? n : kChunk;
  sourceBuffer = &buffers[0];
  outputBuffers[0] = &buffers[1];
  outputBuffers[1] = &buffers[2];
  if (!sourceBuffer->Alloc(source)) return FALSE;
  for (CFileBuf* out : outputBuffers) {
    if (fx->ProcessesInPlace())
      out->Share(*sourceBuffer);
    else if (!out->Alloc(n))
      return FALSE;
  }
  // The conversion kernels work in groups of four samples.
  const std::size_t floats = static_cast<std::size_t>(std::max(source, n)) * 2 + 8;
  floatMemory.reset(new (std::nothrow) float[floats]);
  floatBuffer = floatMemory.get();
  return floatBuffer != nullptr ? TRUE : FALSE;
}

BOOL DOvCtx::CreateOutputFile(CAudFxImp* fx, const tWAVEFORMATEX* format) {
  const LONG length = fx->GetOutputLength(total);
  if (fx->IsAnalysisOnly() || length <= 0) return TRUE;
  if (format == nullptr || format->nChannels < 1 || format->nChannels > 2 || document == nullptr) return FALSE;
  CString name;
  if (FAILED(document->MakeTempName(name, nullptr, nullptr, "MX"))) return FALSE;
  CFileRef* ref = CFileRef::CreateNew(name.GetString(), format->nBlockAlign, length, 0);
  if (ref == nullptr) return FALSE;
  if (ref->GetFile() == nullptr || FAILED(ref->GetFile()->SetWaveFormat(format))) {
    ref->Release();
    return FALSE;
  }
  CFileBuf* out = outputBuffers[format->nChannels - 1];
  if (out->fileRef != nullptr) out->fileRef->Release();
  out->fileRef = ref;
  return TRUE;
}

CFileBuf* DOvCtx::OutputFor(int channels) const {
  if (channels == 2) return outputBuffers[1];
  if (channels == 1) return outputBuffers[0];
  if ((clipChannels == 1 || clipChannels == 2) && outputBuffers[clipChannels - 1] != nullptr &&
      outputBuffers[clipChannels - 1]->fileRef != nullptr)
    return outputBuffers[clipChannels - 1];
  if (outputBuffers[1] != nullptr && outputBuffers[1]->fileRef != nullptr &&
      (outputBuffers[0] == nullptr || outputBuffers[0]->fileRef == nullptr))
    return outputBuffers[1];
  return outputBuffers[0];
}

BOOL DOvCtx::Finish() {
  BOOL ok = TRUE;
  for (CFileBuf*& out : outputBuffers) {
    if (out == nullptr || out->fileRef == nullptr) continue;
    CFileRef* ref = out->fileRef;
    IFile* file = ref->GetFile();
    HRESULT hr = S_OK;
    if (file != nullptr && file->IsOpen()) hr = file->Close();
    if (SUCCEEDED(hr) && file != nullptr) hr = file->Open(ref->GetFileName(), 9, 2, 0);
    if (FAILED(hr)) {
      _theAudHR = hr;
      ok = FALSE;
    } else if (loopPass && file != nullptr) {
      if (!ref->LoadToMem(0, file->GetDuration())) ok = FALSE;
      file->Close();
    }
    out->fileRef = nullptr;
    ref->Release();
  }
  // Outputs that share the source's memory go first.
  buffers[1].Free();
  buffers[2].Free();
  buffers[0].Free();
  sourceBuffer = nullptr;
  outputBuffers[0] = outputBuffers[1] = nullptr;
  floatMemory.reset();
  floatBuffer = nullptr;
  return ok;
}

void DOvCtx::SetWriteLimitForTesting(LONG frames) {
  g_writeLimit = frames;
  g_written = 0;
}

BOOL DOvCtx::WriteOutput(CFileBuf* buffer) {
  if (buffer == nullptr || buffer->fileRef == nullptr) return FALSE;
  LONG frames = buffer->GetCount();
  if (frames <= 0) return TRUE;
  LONG allowed = frames;
  if (g_writeLimit >= 0) allowed = std::clamp<LONG>(g_writeLimit - g_written, 0, frames);
  const LONG written = allowed > 0 ? buffer->fileRef->Write(buffer->GetData(), allowed) : 0;
  if (written > 0) g_written += written;
  return written == frames ? TRUE : FALSE;
}

// ---- conversions ---------------------------------------------------------------------------

LONG AudFxToFloat(DOvCtx* ctx, LONG firstFrame, LONG frames) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  if (f == nullptr || frames <= 0) return 0;
  ToFloat(ctx, *f, firstFrame, frames, ReadScale(*f));
  return frames * f->nChannels;
}

void AudFxFromFloat(DOvCtx* ctx, LONG firstFrame, LONG frames) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  if (f == nullptr || frames <= 0) return;
  const int ch = f->nChannels;
  const int samples = static_cast<int>(frames) * ch;
  char* dst = ctx->sourceBuffer->GetData() + static_cast<std::ptrdiff_t>(firstFrame) * f->nBlockAlign;
  if (f->wBitsPerSample == 16) {
    CopyFloatToInt16Clip(reinterpret_cast<short*>(dst), ctx->floatBuffer, samples, 32768.0, ch, 2 * ch);
    return;
  }
  // The 24-bit store writes whole groups of four samples: keep what follows the frames.
  char keep[12];
  char* end = dst + static_cast<std::ptrdiff_t>(samples) * 3;
  std::memcpy(keep, end, sizeof keep);
  CopyFloatToInt24Clip(reinterpret_cast<LONG*>(dst), ctx->floatBuffer, samples, std::ldexp(1.0, f->wBitsPerSample - 1),
                       ch, 3 * ch);
  std::memcpy(end, keep, sizeof keep);
}

BOOL CAudFxImp::IsFormatSupported(const tWAVEFORMATEX* format) const {
  return format != nullptr && format->wFormatTag == 1 && format->nChannels == 1 && format->wBitsPerSample == 16
             ? TRUE
             : FALSE;
}

// ---- fade ----------------------------------------------------------------------------------

CFadeFx::CFadeFx(const AudFadeParams* curve) {
  for (const AudFadeParams* s = curve; s != nullptr && s->weight != 0; ++s) {
    m_segments.push_back(*s);
    m_weights += s->weight;
  }
  m_count = static_cast<LONG>(m_segments.size());
}

BOOL CFadeFx::Process(DOvCtx* ctx) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  const LONG count = ctx->sourceBuffer->GetCount();
  if (f == nullptr || m_count == 0 || m_weights <= 0 || count <= 0) return TRUE;
  const LONGLONG range = static_cast<LONGLONG>(ctx->to) - ctx->from;
  const int ch = f->nChannels;
  LONG p = ctx->position;
  LONG left = count;
  LONGLONG sum = 0;
  LONG segStart = ctx->from;
  for (const AudFadeParams& s : m_segments) {
    sum += s.weight;
    const LONG segEnd = static_cast<LONG>(ctx->from + range * sum / m_weights);
    const LONG start = segStart;
    segStart = segEnd;
    if (segEnd < p) continue;
    if (start > p) break;
    const LONG length = segEnd - start;
    if (length == 0) continue;
    const LONG t = p - start;
    const LONG m = std::min(left, length - t);
    if (m > 0) {
      const LONG first = p - ctx->position;
      AudFxToFloat(ctx, first, m);
      const LONGLONG delta = static_cast<LONGLONG>(s.endNumerator) - s.startNumerator;
      for (LONG i = 0; i < m; ++i) {
        const double g = static_cast<double>(s.startNumerator + delta * (t + i) / length);
        for (int c = 0; c < ch; ++c) {
          float& x = ctx->floatBuffer[static_cast<std::size_t>(i) * ch + c];
          x = static_cast<float>(x * g / s.denominator);
        }
      }
      AudFxFromFloat(ctx, first, m);
      left -= m;
    }
    if (left <= 0) return TRUE;
    p = segEnd;
  }
  return TRUE;
}

// ---- normalize -----------------------------------------------------------------------------

namespace {
// The key of a placement's clip: the sequencer's clip object, or the engine clip without one.
IClip* PeakKey(const CAudEventInTrack* placement, bool* ok) {
  IClip* clip = nullptr;
  const HRESULT hr = placement->GetClip(&clip);
  *ok = SUCCEEDED(hr);
  if (clip == nullptr) return reinterpret_cast<IClip*>(placement->GetEvent());
  clip->Release();
  return clip;
}
}  // namespace

BOOL CNormalizeFx::BeginEvent(LONG, const CAudEventInTrack* placement, LONG fromInClip, LONG toInClip) {
  if (placement == nullptr) return FALSE;
  bool ok = false;
  IClip* key = PeakKey(placement, &ok);
  if (!ok) return FALSE;
  if (!m_scanning) {
    auto at = m_peaks.find(key);
    m_peak = at != m_peaks.end() ? at->second : 0;
    return TRUE;
  }
  const CAudClip* clip = CAudClip::From(placement->GetEvent());
  LONG lo = 0, hi = 0;
  if (clip == nullptr || !clip->GetMinMax(fromInClip, toInClip, &lo, &hi)) return FALSE;
  const LONGLONG a = std::llabs(static_cast<LONGLONG>(lo));
  const LONGLONG b = std::llabs(static_cast<LONGLONG>(hi));
  const LONG peak = static_cast<LONG>(std::min<LONGLONG>(std::max(a, b), 0x7FFFFFFF));
  auto [at, fresh] = m_peaks.emplace(key, peak);
  if (!fresh) at->second = std::max(at->second, peak);
  return TRUE;
}

BOOL CNormalizeFx::Process(DOvCtx* ctx) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  const LONG count = ctx->sourceBuffer->GetCount();
  if (m_scanning || m_peak <= 0 || f == nullptr || count <= 0) return TRUE;
  // The peak as a fraction of full scale on the 32-bit scale, all of its bits kept.
  const double fraction = m_peak * std::ldexp(1.0, -31);
  ToFloat(ctx, *f, 0, count, ReadScale(*f) / fraction);
  AudFxFromFloat(ctx, 0, count);
  return TRUE;
}

// ---- reverse -------------------------------------------------------------------------------

BOOL CReverseFx::Process(DOvCtx* ctx) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  const int channels = f != nullptr ? f->nChannels : 0;
  CFileBuf* out = ctx->sourceBuffer->fileRef != nullptr ? ctx->OutputFor(channels) : ctx->outputBuffers[0];
  if (out == nullptr || f == nullptr) return FALSE;
  const LONG count = ctx->sourceBuffer->GetCount();
  if (count > out->capacity) return FALSE;
  out->SetCount(count);
  if (f->nBlockAlign == 3) {
    // The kernel takes packed 24-bit mono in groups of four frames; a chunk need not fill one.
    const char* src = ctx->sourceBuffer->GetData();
    char* dst = out->GetData();
    for (LONG i = 0; i < count; ++i) std::memcpy(dst + 3 * i, src + 3 * (count - 1 - i), 3);
  } else {
    WaveMix_Reverse(f->nBlockAlign * 8, out->GetData(), ctx->sourceBuffer->GetData(), count);
  }
  return TRUE;
}

// ---- gate ----------------------------------------------------------------------------------

CGateFx::CGateFx(LONG rate, const AudGateParams& params) {
  m_params = params;
  m_openLevel = DbToGain(params.openLevelDb);
  m_closeLevel = DbToGain(params.closeLevelDb);
  m_holdSamples = MsToSamples(rate, params.holdMs);
  m_releaseSamples = MsToSamples(rate, params.releaseMs);
  m_lookAheadSamples = std::max<LONG>(MsToSamples(rate, params.lookAheadMs), 0);
  m_attackCoef = std::pow(0.001, 1.0 / ((params.attackMs + 0.3) * rate * 0.001));
  m_releaseCoef = std::pow(0.001, 1.0 / ((params.releaseMs + 0.3) * rate * 0.001));
  m_envelopeCoef = std::pow(0.001, 1.0 / (rate * 0.04));
  Reset(0, 1);
}

void CGateFx::Reset(LONG position, int channels) {
  m_state = kClosed;
  m_gain = 0.0;
  m_holdCounter = m_releaseCounter = 0;
  m_channels = std::max(channels, 1);
  m_delay.assign(static_cast<std::size_t>(m_lookAheadSamples) * m_channels, 0.0);
  m_writeIndex = 0;
  m_firstFrame = TRUE;
  m_pending = FALSE;
  (void)position;
}

BOOL CGateFx::BeginEvent(LONG placementStart, const CAudEventInTrack* placement, LONG fromInClip, LONG) {
  const int channels = placement != nullptr && placement->GetEvent() != nullptr
                           ? static_cast<int>(placement->GetEvent()->GetInterleave())
                           : 1;
  Reset(placementStart + fromInClip, channels);
  return TRUE;
}

BOOL CGateFx::Process(DOvCtx* ctx) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  if (f == nullptr) return FALSE;
  if (m_pending && m_points.GetCount() >= 2) m_points.RemoveAt(m_points.GetCount() - 2, 2);
  const LONG count = ctx->sourceBuffer->GetCount();
  const int ch = f->nChannels;
  if (ch != m_channels) {
    m_channels = ch;
    m_delay.assign(static_cast<std::size_t>(m_lookAheadSamples) * ch, 0.0);
    m_writeIndex = 0;
  }
  AudFxToFloat(ctx, 0, count);
  float* x = ctx->floatBuffer;
  for (LONG i = 0; i < count; ++i) {
    const LONG P = ctx->position + i;
    for (int c = 0; c < ch; ++c) m_envelope = std::max(m_envelope, std::fabs(static_cast<double>(x[i * ch + c])));
    m_envelope *= m_envelopeCoef;
    enum { kNone, kOpened, kClosedEvent } event = kNone;
    switch (m_state) {
      case kClosed:
        if (m_envelope > m_openLevel) {
          m_state = kOpen;
          event = kOpened;
        }
        break;
      case kOpen:
        if (m_envelope < m_closeLevel) {
          m_state = kHold;
          m_holdCounter = m_holdSamples;
        } else {
          m_gain = (m_gain - 1.0) * m_attackCoef + 1.0;
        }
        break;
      case kHold:
        if (m_envelope > m_openLevel)
          m_state = kOpen;
        else if (m_holdCounter <= 0) {
          m_state = kRelease;
          m_releaseCounter = m_releaseSamples;
        } else
          --m_holdCounter;
        break;
      case kRelease:
        if (m_envelope > m_openLevel)
          m_state = kOpen;
        else if (m_releaseCounter <= 0) {
          m_state = kClosed;
          event = kClosedEvent;
        } else {
          m_gain *= m_releaseCoef;
          --m_releaseCounter;
        }
        break;
    }
    // A look-ahead of 0 frames is no delay at all.
    for (int c = 0; c < ch; ++c) {
      float& sample = x[i * ch + c];
      if (m_lookAheadSamples > 0) {
        double& slot = m_delay[static_cast<std::size_t>(m_writeIndex) * ch + c];
        const double delayed = slot;
        slot = sample;
        sample = static_cast<float>(m_gain * delayed);
      } else {
        sample = static_cast<float>(m_gain * sample);
      }
    }
    if (m_lookAheadSamples > 0 && ++m_writeIndex >= m_lookAheadSamples) m_writeIndex = 0;
    if (m_firstFrame) {
      m_silenceStart = ctx->position;
      m_firstFrame = FALSE;
    }
    if (event == kClosedEvent) {
      m_silenceStart = P;
    } else if (event == kOpened) {
      m_silenceEnd = P;
      if (m_silenceStart != m_silenceEnd) {
        m_points.InsertAt(-1, m_silenceStart);
        m_points.InsertAt(-1, m_silenceEnd);
      }
    }
  }
  AudFxFromFloat(ctx, 0, count);
  m_pending = FALSE;
  if (m_state == kClosed && m_silenceStart != m_silenceEnd) {
    m_points.InsertAt(-1, m_silenceStart);
    m_points.InsertAt(-1, ctx->position + count);
    m_pending = TRUE;
  }
  return TRUE;
}

// ---- pulse finder --------------------------------------------------------------------------

CFindPulseFx::CFindPulseFx(LONG rate, const AudPulseParams& params)
    : m_minLengthSamples(MsToSamples(rate, params.minLengthMs)), m_window(std::max<LONG>(rate / 100, 1)) {
  m_params = params;
  Reset(0);
}

void CFindPulseFx::Reset(LONG position) {
  m_lastPulse = position - m_minLengthSamples - 1;
  m_previousPeak = 0.0;
}

BOOL CFindPulseFx::BeginEvent(LONG placementStart, const CAudEventInTrack*, LONG fromInClip, LONG) {
  Reset(placementStart + fromInClip);
  return TRUE;
}

BOOL CFindPulseFx::Process(DOvCtx* ctx) {
  const tWAVEFORMATEX* f = ChunkFormat(ctx);
  if (f == nullptr) return FALSE;
  const double threshold = DbToGain(m_params.triggerLevelDb);
  const LONG count = ctx->sourceBuffer->GetCount();
  char* data = ctx->sourceBuffer->GetData();
  if (f->nChannels == 2 && f->wBitsPerSample == 16) {
    WaveMix_Stereo2Mono(16, data, data, count);
  } else if (f->nChannels == 2) {
    // Packed 24-bit pairs: the kernel folds 2- and 4-byte samples only.
    auto* b = reinterpret_cast<unsigned char*>(data);
    for (LONG i = 0; i < count; ++i) {
      auto get = [b](LONG at) {
        const std::int32_t v = b[at] | b[at + 1] << 8 | b[at + 2] << 16;
        return (v ^ 0x800000) - 0x800000;
      };
      const std::int32_t m = (get(6 * i) + get(6 * i + 3)) >> 1;
      b[3 * i] = static_cast<unsigned char>(m);
      b[3 * i + 1] = static_cast<unsigned char>(m >> 8);
      b[3 * i + 2] = static_cast<unsigned char>(m >> 16);
    }
  }
  if (f->wBitsPerSample == 16)
    CopyInt16ToFloat(ctx->floatBuffer, data, static_cast<int>(count), ReadScale(*f));
  else
    CopyInt24ToFloat(ctx->floatBuffer, data, static_cast<int>(count), ReadScale(*f));
  for (LONG start = 0; start < count; start += m_window) {
    const LONG end = std::min(start + m_window, count);
    double peak = 0.0;
    for (LONG i = start; i < end; ++i) peak = std::max(peak, std::fabs(static_cast<double>(ctx->floatBuffer[i])));
    const double rise = peak - m_previousPeak;
    m_previousPeak = peak;
    if (rise > threshold) {
      const LONG P = ctx->position + end;
      if (P - m_lastPulse > m_minLengthSamples) {
        m_points.InsertAt(-1, P);
        m_points.InsertAt(-1, static_cast<long>(rise * 32767));
      }
      m_lastPulse = P;
    }
  }
  return TRUE;
}

// ---- the exported effects ------------------------------------------------------------------

CAudFx::~CAudFx() { delete m_imp; }

BOOL CAudFx::Apply(CAudTrack* trackIn, long from, long to) {
  CAudProgress progress(IDS_AUD_PROCESSING, 0);
  DOvCtx ctx;
  ctx.progress = &progress;
  CAudEngineTrack* track = CAudEngineTrack::From(trackIn);
  if (m_imp == nullptr) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  if (track == nullptr) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  ctx.document = track->GetDocument();
  if (to == -1) to = track->GetDuration();
  if (from < 0 || from > to) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  if (from == to) return TRUE;
  tWAVEFORMATEX format{};
  if (!track->GetWaveFormat(&format, sizeof(format), from, to) || format.wFormatTag == 0) {
    _theAudHR = AUDERR_BADWAVEFILE;
    return FALSE;
  }
  const bool mixed = track->GetMaxInterleave(from, to) != track->GetMinInterleave(from, to);
  CAudTrackImp* imp = track->GetImp();
  LONG totals[2] = {0, 0};
  ctx.countOnly = TRUE;
  for (int loop = 0; loop < 2; ++loop) {
    ctx.loopClips = loop;
    ctx.total = 0;
    ctx.from = ctx.position = from;
    ctx.to = to;
    if (!imp->ApplyFx(m_imp, &ctx)) {
      _theAudHR = E_FAIL;
      return FALSE;
    }
    totals[loop] = ctx.total;
  }
  ctx.countOnly = FALSE;
  for (int loop = 0; loop < 2; ++loop) {
    ctx.loopClips = loop;
    ctx.loopPass = loop;
    ctx.total = totals[loop];
    if (!ctx.AllocBuffers(m_imp)) {
      ctx.Finish();
      _theAudHR = E_OUTOFMEMORY;
      return FALSE;
    }
    BOOL made = ctx.CreateOutputFile(m_imp, &format);
    if (mixed && made) {
      tWAVEFORMATEX mono = format;
      mono.nChannels = 1;
      mono.nAvgBytesPerSec /= 2;
      mono.nBlockAlign /= 2;
      made = ctx.CreateOutputFile(m_imp, &mono);
    }
    if (!made) {
      ctx.Finish();
      _theAudHR = AUDERR_FILEWRITE;
      return FALSE;
    }
    ctx.from = ctx.position = from;
    ctx.to = to;
    const BOOL walked = imp->ApplyFx(m_imp, &ctx);
    const BOOL finished = ctx.Finish();
    if (!walked || !finished) return FALSE;
  }
  return TRUE;
}

BOOL CAudFx::Apply(CAudDocument* document, long placementStart, const CAudEventInTrack* placement, long from,
                   long to) {
  if (m_imp == nullptr) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  if (placement == nullptr || placement->GetEvent() == nullptr) return FALSE;
  CAudProgress progress(IDS_AUD_PROCESSING, 0);
  DOvCtx ctx;
  ctx.progress = &progress;
  ctx.document = document;
  CAudEvent* clip = placement->GetEvent();
  from = std::max(from, placementStart);
  const long end = placementStart + clip->GetDuration();
  if (to == -1 || to > end) to = end;
  if (from >= to) return TRUE;
  tWAVEFORMATEX format{};
  if (!clip->GetWaveFormat(&format, sizeof(format)) || format.wFormatTag == 0) {
    const int bits = document != nullptr ? document->GetBitDepth() : 16;
    format = tWAVEFORMATEX{};
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = static_cast<DWORD>(document != nullptr ? document->GetSampleRate() : 44100);
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(bits / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  }
  if (!ctx.AllocBuffers(m_imp)) {
    ctx.Finish();
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  ctx.loopClips = clip->GetStretchable() != 0 ? TRUE : FALSE;
  ctx.loopPass = ctx.loopClips;
  for (int pass = 0; pass < 2; ++pass) {
    ctx.countOnly = pass == 0 ? TRUE : FALSE;
    if (pass == 1 && !ctx.CreateOutputFile(m_imp, &format)) {
      ctx.Finish();
      _theAudHR = AUDERR_FILEWRITE;
      return FALSE;
    }
    ctx.from = ctx.position = from;
    ctx.to = to;
    if (!CAudEventImp::ApplyFx(placementStart, placement, m_imp, &ctx)) {
      ctx.Finish();
      return FALSE;
    }
  }
  return ctx.Finish();
}

CAudFxFade::CAudFxFade(const AudFadeParams* curve) { m_imp = new (std::nothrow) CFadeFx(curve); }
CAudFxNormalize::CAudFxNormalize() { m_imp = new (std::nothrow) CNormalizeFx; }
CAudFxReverse::CAudFxReverse() { m_imp = new (std::nothrow) CReverseFx; }
CAudFxEq::CAudFxEq(long sampleRate, const EqParams* bands) { m_imp = new (std::nothrow) CEqFx(sampleRate, bands); }
CAudFxGate::CAudFxGate(long sampleRate, const AudGateParams& params) {
  m_imp = new (std::nothrow) CGateFx(sampleRate, params);
}
CAudFxFindPulse::CAudFxFindPulse(long sampleRate, const AudPulseParams& params) {
  m_imp = new (std::nothrow) CFindPulseFx(sampleRate, params);
}

namespace {
const KVArray<long>& NoPoints() {
  static const KVArray<long> none;
  return none;
}
}  // namespace

const KVArray<long>& CAudFxGate::GetTransitionPoints() const {
  return m_imp != nullptr ? static_cast<CGateFx*>(m_imp)->GetTransitionPoints() : NoPoints();
}
const KVArray<long>& CAudFxFindPulse::GetPulsePoints() const {
  return m_imp != nullptr ? static_cast<CFindPulseFx*>(m_imp)->GetPulsePoints() : NoPoints();
}

BOOL CAudFxNormalize::Apply(CAudTrack* trackIn, long from, long to) {
  auto* fx = static_cast<CNormalizeFx*>(m_imp);
  CAudEngineTrack* track = CAudEngineTrack::From(trackIn);
  if (fx == nullptr) {
    _theAudHR = E_OUTOFMEMORY;
    return FALSE;
  }
  if (track == nullptr || track->GetDocument() == nullptr) return FALSE;
  if (to == -1) to = track->GetDuration();
  if (from < 0 || from > to) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  if (from == to) return TRUE;
  fx->SetScanning(TRUE);
  fx->ClearPeaks();
  {
    CAudProgress progress(IDS_AUD_PROCESSING, 0);
    DOvCtx ctx;
    ctx.progress = &progress;
    ctx.document = track->GetDocument();
    ctx.countOnly = TRUE;
    for (int loop = 0; loop < 2; ++loop) {
      ctx.loopClips = loop;
      ctx.from = ctx.position = from;
      ctx.to = to;
      if (!track->GetImp()->ApplyFx(fx, &ctx)) {
        fx->SetScanning(FALSE);
        _theAudHR = E_FAIL;
        return FALSE;
      }
    }
  }
  fx->SetScanning(FALSE);
  if (!CAudFx::Apply(trackIn, from, to)) return FALSE;
  fx->ClearPeaks();
  return TRUE;
}
