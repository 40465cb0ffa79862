#include "audio/engine/deviceset.h"
#include "audio/engine/waveprof.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <cstring>

#include "audio/base/audext.h"
#include "audio/base/auddocument.h"
#include "audio/base/dxconfig.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/recorder.h"
#include "audio/engine/wavedev.h"
#include "audio/base/auduser.h"
#include "platform/win/profile.h"
#include "platform/ui/wndapi.h"
#include "audio/base/lockedmem.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/blocklength.h"
#include "audio/engine/coreks.h"
#include "audio/mix/dither.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"
#include "platform/media/mediaapi.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"

namespace {
std::atomic<BOOL> g_scrubbing{FALSE};
std::atomic<int> g_streamState{0};
std::atomic<LONG> g_sampleRate{0};
std::atomic<int> g_bits{0};
std::atomic<LONG> g_bufferLength{0};

HRESULT CoreCode(MMRESULT r) { return static_cast<HRESULT>(0x8CA00000u | r); }
}  // namespace

BOOL CDXDeviceSet::IsScrubbing() { return g_scrubbing.load(std::memory_order_relaxed); }
void CDXDeviceSet::SetScrubbing(BOOL on) { g_scrubbing.store(on ? TRUE : FALSE, std::memory_order_relaxed); }

int CDXDeviceSet::GetStreamState() { return g_streamState.load(std::memory_order_relaxed); }
LONG CDXDeviceSet::GetSampleRate() { return g_sampleRate.load(std::memory_order_relaxed); }
int CDXDeviceSet::GetBitsPerSample() { return g_bits.load(std::memory_order_relaxed); }
LONG CDXDeviceSet::GetBufferLength() { return g_bufferLength.load(std::memory_order_relaxed); }
void CDXDeviceSet::SetStreamFigures(int state, LONG sampleRate, int bits, LONG bufferLength) {
  g_sampleRate.store(sampleRate, std::memory_order_relaxed);
  g_bits.store(bits, std::memory_order_relaxed);
  g_bufferLength.store(bufferLength, std::memory_order_relaxed);
  g_streamState.store(state, std::memory_order_relaxed);
}

CDXDeviceSet& CDXDeviceSet::Get() {
  static CDXDeviceSet set;
  return set;
}

HRESULT CDXDeviceSet::CreateOutputs(int count) {
  if (count < 0) return E_INVALIDARG;
  if (m_nState != 0) StopStreaming();
  CloseOutputs();
  m_nOutputIndex = -1;
  std::scoped_lock lock(m_first, m_second);
  m_outputs.clear();
  for (int i = 0; i < count; ++i) m_outputs.push_back(std::make_unique<CWaveOutDev>());
  m_enabled.assign(static_cast<std::size_t>(count), FALSE);
  m_writeOffset.assign(static_cast<std::size_t>(count), 0);
  m_devicePosition.assign(static_cast<std::size_t>(count), 0);
  m_nEnabled = 0;
  m_nOpened = 0;
  m_nDropped = 0;
  return S_OK;
}

HRESULT CDXDeviceSet::SetOutputEnabled(int output, BOOL enabled) {
  if (output < 0 || output >= GetOutputCount()) return _theAudHR = E_INVALIDARG;
  BOOL& flag = m_enabled[static_cast<std::size_t>(output)];
  enabled = enabled ? TRUE : FALSE;
  if (flag == enabled) return S_OK;
  flag = enabled;
  m_nEnabled += enabled ? 1 : -1;
  return S_OK;
}

HRESULT CDXDeviceSet::OpenOutputs(int* last) {
  std::scoped_lock lock(m_first, m_second);
  m_nOpened = 0;
  if (m_nDriverId == -1) return S_OK;
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return E_FAIL;
  const int count = GetOutputCount();
  int timing = -1;
  if (m_bSingleDriver) {
    timing = m_nDriverId;
  } else {
    for (int i = 0; i < count; ++i) {
      if (!m_enabled[static_cast<std::size_t>(i)]) continue;
      timing = i;
      if (i == m_nDriverId) break;
    }
  }
  m_nTimingOutput = timing;
  const int kind = CAudExtension::GetRoot() != nullptr ? CAudExtension::GetRoot()->GetCoreKind() : 1;
  HRESULT hr = S_OK;
  for (int i = 0; i < count; ++i) {
    if (!m_enabled[static_cast<std::size_t>(i)]) continue;
    WaveCoreBlock* block = GetOutput(i)->GetBlock();
    const int port = m_bSingleDriver ? m_nDriverId : i;
    DWORD callback = CALLBACK_NULL;
    if (i == timing || m_bSingleDriver) callback = kind == 1 ? CALLBACK_EVENT : kind == 0 ? CALLBACK_FUNCTION : CALLBACK_NULL;
    const int id = m_table.GetOutputDeviceId(port);
    GetOutput(i)->m_nId = id;
    const MMRESULT r = core->WaveOutOpen(block, static_cast<UINT>(id), callback);
    if (r != MMSYSERR_NOERROR) hr = CoreCode(r);
    if (FAILED(hr) || block == nullptr || block->handle == nullptr) continue;
    if (last != nullptr) *last = m_bSingleDriver ? 0 : i;
    const MMRESULT p = core->WaveOutPause(block);
    if (p != MMSYSERR_NOERROR) hr = CoreCode(p);
    ++m_nOpened;
  }
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

HRESULT CDXDeviceSet::PrepareOutputs() {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return E_FAIL;
  // Room for the longest block the stretch accepts, made here and not on the audio thread.
  const auto scratch = static_cast<ULONG>(std::max<LONG>(m_nFramesPerBuffer, kBlockLengthScratchFrames) * 2 * 2 * sizeof(float));
  if (m_scratchBufs[0].GetSize() < scratch || m_scratchBufs[0].GetData() == nullptr) {
    if (!m_scratchBufs[0].Alloc(scratch, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) return _theAudHR = E_OUTOFMEMORY;
  }
  HRESULT hr = S_OK;
  const DWORD now = timeGetTime();
  for (int i = 0; i < GetOutputCount(); ++i) {
    WaveCoreBlock* b = GetOutput(i)->GetBlock();
    if (b == nullptr || b->handle == nullptr) continue;
    b->queued.store(0);
    b->doneIndex = 0;
    b->fillIndex = 0;
    b->completed.store(0);
    b->submitted.store(0);
    b->prepareCleared = 0;
    b->running = 1;
    b->armed = 1;
    b->timingSink = 0;
    b->externalClock = 0;
    b->backToBack = 0;
    b->consumeMs = b->lastDoneMs = b->prepareMs = now;
    b->positionBase = m_nPosition;
    // More outputs than inputs: an output's index names no input.
    if (static_cast<std::size_t>(i) < m_inputPosition.size()) m_inputPosition[static_cast<std::size_t>(i)] = m_nPosition;
    m_nInputLoopPasses = 0;
    b->consumed = 0;
    b->recBufFill = m_nRecBufFill;
    m_devicePosition[static_cast<std::size_t>(i)] = m_nPosition;
    m_writeOffset[static_cast<std::size_t>(i)] = 0;
    if (i == m_nTimingOutput) {
      b->timingSink = m_pTimeAdvise != nullptr ? 1 : 0;
      b->externalClock = m_pTimeMaster != nullptr || IsScrubbing() ? 1 : 0;
    }
    for (int k = 0; k < b->count; ++k) {
      b->headers[k].dwBufferLength = static_cast<DWORD>(b->format.nBlockAlign) * static_cast<DWORD>(m_nFramesPerBuffer);
      const MMRESULT r = core->WaveOutPrepareHeader(b, k);
      if (r != MMSYSERR_NOERROR) hr = CoreCode(r);
    }
  }
  CLockedMemBuf::TouchAll();
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

bool CDXDeviceSet::StretchMode() const {
  return IsScrubbing() || (m_pTimeMaster != nullptr && m_bSyncFlag && m_nSmpteMode != 0);
}

HRESULT CDXDeviceSet::DeliverOutputBlock(int output, IMediaSample* sample) {
  if (sample == nullptr) return S_FALSE;
  const LONG samples = sample->GetActualDataLength() / 4;
  if (IsDeferredZerofill(sample)) return DeliverOutputBlock(output, nullptr, samples, TRUE);
  BYTE* data = nullptr;
  const HRESULT hr = GetMediaSamplePointer(sample, &data);
  if (FAILED(hr)) return _theAudHR = hr;
  return DeliverOutputBlock(output, reinterpret_cast<float*>(data), samples, FALSE);
}

HRESULT CDXDeviceSet::DeliverOutputBlock(int output, float* data, LONG samples, BOOL silence) {
  std::lock_guard lock(m_first);
  if (output < 0 || output >= GetOutputCount()) return S_OK;
  CWaveOutDev* device = GetOutput(output);
  WaveCoreBlock* block = device->GetBlock();
  if (block == nullptr || block->handle == nullptr) return S_OK;
  if (data == nullptr && !silence) return S_FALSE;
  if (block->running == 0) return S_OK;
  const int port = m_bSingleDriver ? m_nDriverId : output;
  const bool monoFold = m_table.OutputPhysical(port).channels == 1;
  const int channels = std::max<int>(block->format.nChannels, 1);
  const int bytes = block->format.nBlockAlign / channels;
  // A stereo pair of a wider kernel-streaming pin writes its two channels into the pin's frames.
  int stride = channels;
  int firstChannel = 0;
  if (const KsStereoPair* wide = WideKsPair(block)) {
    stride = wide->channels;
    firstChannel = wide->firstChannel;
  }
  const int bits = std::min<int>(block->format.wBitsPerSample, 24);
  LONG frames = samples / channels;
  const LONG perBuffer = m_nFramesPerBuffer;
  const bool stretch = StretchMode();
  if (stretch) {
    block->positionBase += frames - perBuffer;
    block->consumed += frames - perBuffer;
  }
  if (silence || frames == 0) {
    silence = TRUE;
    if (stretch) frames = perBuffer;
  } else if (stretch) {
    const std::size_t need = static_cast<std::size_t>(std::max(frames, perBuffer)) * static_cast<std::size_t>(channels);
    auto* scratch = static_cast<float*>(m_scratchBufs[0].GetData());
    if (scratch != nullptr && need <= m_scratchBufs[0].GetSize() / sizeof(float)) {
      if (IsScrubbing() && m_dScrubSpeed < 0) {
        WaveMix_Reverse(channels * 32, scratch, data, frames);
      } else {
        std::memcpy(scratch, data, static_cast<std::size_t>(frames) * channels * sizeof(float));
      }
      if (frames != perBuffer) AdjustBlockLengthFloat(output, channels, scratch, frames, perBuffer - frames);
      data = scratch;
      frames = perBuffer;
    }
  }
  if (!silence) {
    if (m_bDither) AudDither(data, static_cast<int>(frames * channels), 24 - bits);
    if (monoFold && channels == 2) {
      for (LONG f = 0; f < frames; ++f) data[2 * f] = data[2 * f + 1] = (data[2 * f] + data[2 * f + 1]) * 0.5f;
    }
  }

  // Each buffer is filled up to its length and submitted; what is left goes to the next. A buffer
  // still at the driver is never written: the rest of the block is dropped and counted.
  const double scale = static_cast<double>(1 << (bits - 1));
  const DWORD frameBytes = static_cast<DWORD>(bytes * stride);
  LONG done = 0;
  while (done < frames) {
    const int current = block->fillIndex;
    if ((block->headers[current].dwFlags & WHDR_INQUEUE) != 0) {
      ++m_nDropped;
      return S_OK;
    }
    DWORD& offset = m_writeOffset[static_cast<std::size_t>(output)];
    const LONG room = perBuffer - static_cast<LONG>(offset / frameBytes);
    const LONG n = std::min(frames - done, room);
    BYTE* dest = block->data[current] + offset + static_cast<std::ptrdiff_t>(bytes) * firstChannel;
    const int count = static_cast<int>(n * channels);
    if (silence && stride > channels) {
      switch (bytes) {
        case 2: ZeroFillStereoInt16(reinterpret_cast<short*>(dest), static_cast<int>(n), static_cast<int>(frameBytes)); break;
        case 3: ZeroFillStereoInt24(reinterpret_cast<LONG*>(dest), static_cast<int>(n), static_cast<int>(frameBytes)); break;
        case 4: ZeroFillStereoInt32(reinterpret_cast<LONG*>(dest), static_cast<int>(n), static_cast<int>(frameBytes)); break;
        default: break;
      }
    } else if (silence) {
      std::memset(dest, 0, static_cast<std::size_t>(n) * frameBytes);
    } else {
      float* source = data + static_cast<std::ptrdiff_t>(done) * channels;
      const int rowBytes = static_cast<int>(frameBytes);
      switch (bytes) {
        case 2: CopyFloatToInt16Clip(reinterpret_cast<short*>(dest), source, count, scale, channels, rowBytes); break;
        case 3: {
          // The packed kernel works four samples a step: the last part goes through a local group
          // so that nothing past the block is read or written (the next buffer may be queued).
          const int bulk = count & ~3;
          CopyFloatToInt24Clip(reinterpret_cast<LONG*>(dest), source, bulk, scale, channels, rowBytes);
          if (bulk < count) {
            float tail[4] = {};
            std::memcpy(tail, source + bulk, static_cast<std::size_t>(count - bulk) * sizeof(float));
            LONG packed[3];
            CopyFloatToInt24Clip(packed, tail, 4, scale, channels, channels * 3);
            // In a wider pin's frames the rest is one pair, at its own frame.
            BYTE* at = stride > channels ? dest + static_cast<std::ptrdiff_t>(bulk / channels) * rowBytes
                                         : dest + static_cast<std::ptrdiff_t>(bulk) * 3;
            std::memcpy(at, packed, static_cast<std::size_t>(count - bulk) * 3);
          }
          break;
        }
        case 4: {
          auto* words = reinterpret_cast<LONG*>(dest);
          CopyFloatToInt32Clip(words, source, count, scale, channels, rowBytes);
          if (m_nPacking == 2 || m_nPacking == 4) {
            for (int k = 0; k < count; ++k) {
              LONG& word = words[k / channels * stride + k % channels];
              word = static_cast<LONG>(static_cast<DWORD>(word) << (32 - bits));
            }
          }
          break;
        }
        default: break;
      }
    }
    done += n;
    if (static_cast<LONG>(offset / frameBytes) + n < perBuffer) {
      offset += static_cast<DWORD>(n) * frameBytes;
      break;
    }
    offset = 0;
    const HRESULT hr = Submit(output, device, block, perBuffer);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CDXDeviceSet::Submit(int output, CWaveOutDev* device, WaveCoreBlock* block, LONG frames) {
  LONG& position = m_devicePosition[static_cast<std::size_t>(output)];
  position += IsScrubbing() && m_dScrubSpeed < 0 ? -frames : frames;
  // The scrub's position is what GetPosition reports while scrubbing.
  if (IsScrubbing()) device->m_nScrubPos = position;
  const int current = block->fillIndex;
  // The first buffer of a run has nothing before it, and a scrub or the start's burst returns
  // buffers unevenly.
  if (output == m_nOutputIndex && block->submitted.load() != 0 && !IsScrubbing() && block->backToBack == 0 &&
      device->IsOutBufferPending((current + block->count - 1) % block->count) == 0) {
    m_bRanDry.store(true, std::memory_order_relaxed);
  }
  block->values[current] = static_cast<DWORD>(frames);
  HRESULT hr = S_OK;
  const MMRESULT r = device->WriteBuffer(current);
  if (r != MMSYSERR_NOERROR) hr = _theAudHR = CoreCode(r);
  block->fillIndex = static_cast<SHORT>(current + 1 >= block->count ? 0 : current + 1);
  return hr;
}

HRESULT CDXDeviceSet::CloseOutputs() {
  std::scoped_lock lock(m_first, m_second);
  IDXWaveCore* core = CAudExtension::GetCore();
  for (int i = 0; i < GetOutputCount(); ++i) {
    m_writeOffset[static_cast<std::size_t>(i)] = 0;
    WaveCoreBlock* b = GetOutput(i)->GetBlock();
    if (b == nullptr || core == nullptr) continue;
    const SHORT doneIndex = b->doneIndex;
    if (b->handle != nullptr) {
      MMRESULT r = core->WaveOutReset(b);
      if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
      for (int k = 0; k < b->count; ++k) core->WaveOutUnprepareHeader(b, k);
      r = core->WaveOutClose(b);
      if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
      --m_nOpened;
    }
    b->doneIndex = doneIndex;
  }
  return S_OK;
}

// ---- streaming state, position, synchronisation ------------------------------------------------

namespace {
// a × b / c rounded half away from zero; -1 for c = 0.
LONG MulDivRound(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  return static_cast<LONG>(std::llround(static_cast<double>(a) * b / c));
}
LONG& Running(CoreSyncRecord* r, int i) { return reinterpret_cast<LONG&>(r->running[i]); }
}  // namespace

HRESULT CDXDeviceSet::CreateInputs(int count) {
  if (count < 0) return E_INVALIDARG;
  CloseInputs();
  m_nInputIndex = -1;
  std::scoped_lock lock(m_first, m_second);
  m_inputDevs.clear();
  for (int i = 0; i < count; ++i) m_inputDevs.push_back(std::make_unique<CWaveInDev>());
  m_inputUsed.assign(static_cast<std::size_t>(count), FALSE);
  m_inputPosition.assign(static_cast<std::size_t>(count), 0);
  return S_OK;
}

CRecorder* CDXDeviceSet::GetRecorder() const { return m_pRecorder != nullptr ? m_pRecorder : CRecorder::GetActive(); }

HRESULT CDXDeviceSet::EnableInputDevice(int index, BOOL on) { return SetInputUsed(index, on); }

int CDXDeviceSet::GetEnabledInputCount() const {
  return static_cast<int>(std::count(m_inputUsed.begin(), m_inputUsed.end(), TRUE));
}

LONG CDXDeviceSet::GetInputPosition(int device) const {
  return device >= 0 && device < static_cast<int>(m_inputPosition.size()) ? m_inputPosition[static_cast<std::size_t>(device)]
                                                                          : 0;
}

HRESULT CDXDeviceSet::ProcessInputBuffer(int device, int buffer) {
  CRecorder* recorder = GetRecorder();
  if (m_nState != 2 || recorder == nullptr || recorder->GetState() != 2) return S_OK;
  if (device < 0 || device >= GetInputDeviceCount()) return E_INVALIDARG;
  WaveCoreBlock* b = GetInputDevice(device)->GetBlock();
  if (b == nullptr || buffer < 0 || buffer >= b->count || b->format.nBlockAlign == 0) return E_INVALIDARG;
  const int align = b->format.nBlockAlign;
  auto* data = reinterpret_cast<BYTE*>(b->headers[buffer].lpData);
  const DWORD full = static_cast<DWORD>(align) * static_cast<DWORD>(std::max<LONG>(m_nFramesPerBuffer, 0));
  DWORD bytes = GetInputDevice(device)->GetBytesRecorded(buffer);
  DWORD room = b->headers[buffer].dwBufferLength;
  if (const KsStereoPair* wide = WideKsPair(b)) {
    // A pair of a wider pin reads its two channels out of the pin's frames.
    auto* pairs = static_cast<BYTE*>(m_scratchBufs[1].GetData());
    room = m_scratchBufs[1].GetSize();
    if (pairs == nullptr || data == nullptr) return E_UNEXPECTED;
    const int sample = align / 2;
    const int frames = static_cast<int>(std::min(bytes, room) / static_cast<DWORD>(align));
    BYTE* from = data + static_cast<std::ptrdiff_t>(wide->firstChannel) * sample;
    const int stride = wide->channels * sample;
    switch (sample) {
      case 2: ExtractStereoInt16(reinterpret_cast<short*>(pairs), reinterpret_cast<short*>(from), frames, stride); break;
      case 3: ExtractStereoInt24(reinterpret_cast<LONG*>(pairs), reinterpret_cast<LONG*>(from), frames, stride); break;
      case 4: ExtractStereoInt32(reinterpret_cast<LONG*>(pairs), reinterpret_cast<LONG*>(from), frames, stride); break;
      default: return E_UNEXPECTED;
    }
    data = pairs;
    bytes = static_cast<DWORD>(frames) * static_cast<DWORD>(align);
  }
  if (b->running != 0 && bytes < full && full <= room) {
    // A short buffer keeps pace with playback as silence; at the stop it holds the take's last
    // frames, and only those.
    std::memset(data + bytes, 0, full - bytes);
    bytes = full;
  }
  const LONG frames = static_cast<LONG>(bytes / static_cast<DWORD>(align));
  // The device's first record port: a stereo device has three, a mono one one.
  int first = 0;
  for (int d = 0; d < device && !m_bSingleDriver; ++d) first += m_table.GetInputPortCount(d);
  const int bits = b->format.wBitsPerSample;
  const int deviceBits = bits > 16 && align / std::max<int>(b->format.nChannels, 1) == 4 ? 32 : bits;
  LONG& position = m_inputPosition[static_cast<std::size_t>(device)];
  return recorder->ProcessInput(device, first, data, frames, 0, deviceBits, align, &position, &m_nInputLoopPasses);
}

HRESULT CDXDeviceSet::SetInputUsed(int input, BOOL used) {
  if (input < 0 || input >= GetInputDeviceCount()) return _theAudHR = E_INVALIDARG;
  m_inputUsed[static_cast<std::size_t>(input)] = used ? TRUE : FALSE;
  return S_OK;
}

HRESULT CDXDeviceSet::OpenInputs(int* last) {
  std::scoped_lock lock(m_first, m_second);
  m_nOpenedInputs = 0;
  if (m_nWaveInId == -1) return S_OK;
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return E_FAIL;
  HRESULT hr = S_OK;
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    if (!m_inputUsed[static_cast<std::size_t>(i)]) continue;
    CWaveInDev* device = GetInputDevice(i);
    WaveCoreBlock* b = device->GetBlock();
    if (b == nullptr) continue;
    device->m_nId = m_table.GetInputDeviceId(m_bSingleDriver ? m_nWaveInId : i);
    // Its buffers are serviced by the pass that the playback device wakes.
    const MMRESULT r = core->WaveInOpen(b, static_cast<UINT>(device->m_nId), CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) hr = CoreCode(r);
    if (FAILED(hr) || b->handle == nullptr) continue;
    if (last != nullptr) *last = m_bSingleDriver ? 0 : i;
    ++m_nOpenedInputs;
  }
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

HRESULT CDXDeviceSet::PrimeInputBuffers() {
  std::scoped_lock lock(m_first, m_second);
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return S_OK;
  HRESULT hr = S_OK;
  ULONG pairBytes = 0;
  int buffers = 0;
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
    if (b == nullptr || b->handle == nullptr) continue;
    buffers = std::max<int>(buffers, b->count);
    if (const KsStereoPair* wide = WideKsPair(b)) {
      // The pair's share of its pin's buffer, at least a whole period.
      const auto* pin = static_cast<const CKsPin*>(b->ksPin);
      const ULONG share = pin != nullptr ? pin->m_bufferSize * 2u / static_cast<ULONG>(wide->channels) : 0;
      const ULONG period = static_cast<ULONG>(b->format.nBlockAlign) * static_cast<ULONG>(std::max<LONG>(m_nFramesPerBuffer, 0));
      pairBytes = std::max({pairBytes, share, period});
    }
    if (static_cast<std::size_t>(i) < m_inputPosition.size()) m_inputPosition[static_cast<std::size_t>(i)] = m_nPosition;
    b->queued.store(0);
    b->doneIndex = b->fillIndex = 0;
    b->completed.store(0);
    b->submitted.store(0);
    b->running = 1;
    b->positionBase = m_nPosition;
    b->consumed = 0;
    b->recBufFill = m_nRecBufFill;
    for (int k = 0; k < b->count; ++k) {
      b->headers[k].dwBufferLength = static_cast<DWORD>(b->format.nBlockAlign) * static_cast<DWORD>(m_nFramesPerBuffer);
      b->values[k] = static_cast<DWORD>(m_nFramesPerBuffer);
      const MMRESULT q = core->WaveInPrepareHeader(b, k);
      if (q != MMSYSERR_NOERROR) hr = CoreCode(q);
    }
  }
  // Made here, not on the audio thread that reads the pairs out into it.
  if (pairBytes > m_scratchBufs[1].GetSize() || (pairBytes > 0 && m_scratchBufs[1].GetData() == nullptr)) {
    if (!m_scratchBufs[1].Alloc(pairBytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) return _theAudHR = E_OUTOFMEMORY;
  }
  // Buffer by buffer across the devices: the pairs of one pin submit a buffer once each handed it over.
  for (int k = 0; k < buffers; ++k) {
    for (int i = 0; i < GetInputDeviceCount(); ++i) {
      WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
      if (b == nullptr || b->handle == nullptr || k >= b->count) continue;
      const MMRESULT q = GetInputDevice(i)->AddInBuffer(k);
      if (q != MMSYSERR_NOERROR) hr = CoreCode(q);
    }
  }
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

const CDeviceProfile& CDXDeviceSet::GetDeviceConfig(int index) const {
  static const CDeviceProfile kDefault;
  CDXConfig* config = CAudExtension::GetConfig();
  if (config == nullptr) return kDefault;
  const int count = config->GetProfileCount();
  if (index < 0 || count == 0) return config->GetProfile(0);
  return config->GetProfile(index % count + 1);
}

HRESULT CDXDeviceSet::CloseInputs() {
  std::scoped_lock lock(m_first, m_second);
  IDXWaveCore* core = CAudExtension::GetCore();
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
    if (b == nullptr || core == nullptr || b->handle == nullptr) continue;
    MMRESULT r = core->WaveInReset(b);
    if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
    for (int k = 0; k < b->count; ++k) core->WaveInUnprepareHeader(b, k);
    r = core->WaveInClose(b);
    if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
    b->running = 0;
    --m_nOpenedInputs;
  }
  return S_OK;
}

HRESULT CDXDeviceSet::ChooseDevices() {
  std::lock_guard lock(m_second);
  int lastOut = -1;
  int lastIn = -1;
  HRESULT hr = S_OK;
  // Both sides open before either is prepared: with both chosen the period is computed again, and
  // every buffer must be sized to the period that delivers into it.
  if (m_bOpenInputFirst) {
    hr = OpenInputs(&lastIn);
    if (SUCCEEDED(hr)) hr = OpenOutputs(&lastOut);
  } else {
    hr = OpenOutputs(&lastOut);
    if (SUCCEEDED(hr)) hr = OpenInputs(&lastIn);
  }
  if (FAILED(hr)) return hr;
  auto opened = [](const CWaveDev* d) { return d->GetBlock() != nullptr && d->GetBlock()->handle != nullptr; };
  int out = -1;
  if (m_nOpened > 0) {
    if (m_bSingleDriver) {
      out = 0;
    } else if (m_nTimingOutput >= 0 && m_nTimingOutput < GetOutputCount() && opened(GetOutput(m_nTimingOutput))) {
      out = m_nTimingOutput;
    } else {
      out = lastOut;
    }
  }
  int in = -1;
  if (m_nOpenedInputs > 0) {
    const int configured = m_bSingleDriver ? 0 : m_nWaveInId;
    in = configured >= 0 && configured < GetInputDeviceCount() && opened(GetInputDevice(configured)) ? configured : lastIn;
  }
  m_nOutputIndex = out;
  m_nInputIndex = in;
  const bool both = out >= 0 && in >= 0;
  if (both) ComputePeriod();
  hr = PrepareOutputs();
  const HRESULT primed = PrimeInputBuffers();
  if (SUCCEEDED(hr)) hr = primed;
  if (FAILED(hr)) return _theAudHR = hr;
  return both ? S_OK : S_FALSE;
}

HRESULT CDXDeviceSet::Prepare(BOOL withRecord) {
  (void)withRecord;  // the recorder prepares its takes when it joins
  if (m_nState == 1) return S_OK;
  if (m_nState == 2) return _theAudHR = E_UNEXPECTED;
  PrepareSync();
  const HRESULT hr = ChooseDevices();
  if (FAILED(hr)) return hr;
  if (m_nOpened > 0 || m_nOpenedInputs > 0) {
    if (CAudExtension* root = CAudExtension::GetRoot()) {
      if (CAudioThread* thread = root->GetAudioThread()) thread->Resume();
    }
  }
  m_nState = 1;
  return S_OK;
}

void CDXDeviceSet::StartBlock(CWaveDev* device, BOOL notify, DWORD now) {
  WaveCoreBlock* b = device->GetBlock();
  b->consumeMs = b->lastDoneMs = b->prepareMs = now;
  b->engineFlag = notify ? 1 : 0;
  device->m_nStartCount = 0;
}

HRESULT CDXDeviceSet::StartStreaming(BOOL notify) {
  if (m_nState == 2) return S_OK;
  if (m_nState != 1) return _theAudHR = E_UNEXPECTED;
  IDXWaveCore* core = CAudExtension::GetCore();
  CWaveOutDev* out = m_nOutputIndex >= 0 && m_nOutputIndex < GetOutputCount() ? GetOutput(m_nOutputIndex) : nullptr;
  WaveCoreBlock* timing = out != nullptr ? out->GetBlock() : nullptr;
  if (timing != nullptr && timing->handle != nullptr) {
    timing->externalClock = m_pTimeMaster != nullptr || IsScrubbing() ? 1 : 0;
    // The timing device counts its returned buffers whether or not a sequencer listens: that count
    // is what the audio thread refills, so without it playback would end after the pre-roll. The
    // time notices still go only to a sink that is there.
    timing->timingSink = 1;
  }
  CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
  const bool synchronising = sync != nullptr && m_pTimeMaster != nullptr && m_bSyncFlag && m_nSmpteMode != 0;
  if (synchronising) {
    Running(sync, 0) = m_nPosition;
    Running(sync, 1) = Running(sync, 2) = 0;
    std::fill(std::begin(sync->ring), std::end(sync->ring), 0u);
    sync->ringSum = 0;
    sync->writeIndex = sync->readIndex = sync->counted = 0;
    sync->lastClock = m_pTimeMaster->GetClockCount();
  }
  const DWORD now = timeGetTime();
  bool firstStarted = true;
  if (core != nullptr) {
    for (int i = 0; i < GetInputDeviceCount(); ++i) {
      CWaveInDev* device = GetInputDevice(i);
      WaveCoreBlock* b = device->GetBlock();
      if (b == nullptr || b->handle == nullptr) continue;
      StartBlock(device, notify, now);
      const MMRESULT r = core->WaveInStart(b);
      if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
      if (firstStarted && synchronising) sync->lastClock = m_pTimeMaster->GetClockCount();
      firstStarted = false;
      device->m_nStartCount = static_cast<LONG>(device->GetPosition());
    }
  }
  if (timing != nullptr && timing->handle != nullptr && core != nullptr) {
    for (int i = 0; i < GetOutputCount(); ++i) {
      WaveCoreBlock* b = GetOutput(i)->GetBlock();
      if (b == nullptr || b->handle == nullptr) continue;
      StartBlock(GetOutput(i), notify, now);
      const MMRESULT r = core->WaveOutRestart(b);
      if (r != MMSYSERR_NOERROR) return _theAudHR = CoreCode(r);
      if (firstStarted && synchronising) sync->lastClock = m_pTimeMaster->GetClockCount();
      firstStarted = false;
      GetOutput(i)->m_nStartCount = static_cast<LONG>(GetOutput(i)->GetPosition());
    }
  }
  if (notify && m_pTimeAdvise != nullptr) m_pTimeAdvise->OnStart(m_nPosition);
  m_bNotifyAtStart = notify;
  if ((m_nOpened > 0 || m_nOpenedInputs > 0) && core != nullptr) {
    if (HANDLE gate = core->GetRunGate()) SetEvent(gate);
    core->ResetDoneCount(static_cast<DWORD>(MulDivRound(m_nBufferLength, 1000, m_nSampleRate)));
  }
  m_nState = 2;
  return S_OK;
}

HRESULT CDXDeviceSet::StopNotify() {
  CWaveOutDev* out = m_nOutputIndex >= 0 && m_nOutputIndex < GetOutputCount() ? GetOutput(m_nOutputIndex) : nullptr;
  if (out != nullptr && out->GetBlock() != nullptr && out->GetBlock()->handle != nullptr) {
    out->GetBlock()->engineFlag = 0;
    if (m_pTimeAdvise != nullptr) m_pTimeAdvise->OnStop();
    m_bNotifyAtStart = FALSE;
  }
  return S_OK;
}

HRESULT CDXDeviceSet::StopStreaming() {
  if (CAudExtension* root = CAudExtension::GetRoot()) {
    if (CAudioThread* thread = root->GetAudioThread()) thread->Park();
  }
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core != nullptr) core->OnStreamingStopped();
  for (int i = 0; i < GetOutputCount(); ++i) {
    if (WaveCoreBlock* b = GetOutput(i)->GetBlock()) b->timingSink = b->externalClock = b->running = 0;
  }
  // The inputs stop first and hand back every buffer, the one being filled with what it holds:
  // everything recorded up to the stop reaches the take files, the recorder's stop position cuts
  // it, and no buffer goes back to a device.
  HRESULT hr = S_OK;
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
    if (b == nullptr) continue;
    b->timingSink = b->externalClock = b->running = 0;
    if (core == nullptr || b->handle == nullptr || m_nState != 2) continue;
    const MMRESULT r = core->WaveInReset(b);
    if (r != MMSYSERR_NOERROR && SUCCEEDED(hr)) hr = _theAudHR = CoreCode(r);
  }
  if (m_nState == 2) ServiceInputs();
  // The devices belong to one streaming session: the next Prepare opens them again.
  if (m_nState != 0) {
    const HRESULT inputs = CloseInputs();
    if (SUCCEEDED(hr)) hr = inputs;
    const HRESULT closed = CloseOutputs();
    if (SUCCEEDED(hr)) hr = closed;
  }
  m_nState = 0;
  return hr;
}

HRESULT CDXDeviceSet::SetLoop(LONG from, LONG thru) {
  if (from != -1 && thru != -1 && from >= thru) return _theAudHR = E_INVALIDARG;
  m_nLoopFrom = from;
  m_nLoopThru = thru;
  return S_OK;
}

HRESULT CDXDeviceSet::GetLoop(LONG* from, LONG* thru) const {
  if (from == nullptr || thru == nullptr) return E_POINTER;
  *from = m_nLoopFrom;
  *thru = m_nLoopThru;
  return S_OK;
}

void CDXDeviceSet::SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                                      DWORD masterCompanion, BOOL sync) {
  m_pTimeAdvise = advise;
  m_dwAdviseCompanion = adviseCompanion;
  m_pTimeMaster = master;
  m_dwMasterCompanion = masterCompanion;
  m_bSyncFlag = sync;
}

void CDXDeviceSet::SetPosition(LONG position) {
  std::lock_guard lock(m_second);
  m_nPosition = position;
  m_nPassPosition = 0;
  for (int i = 0; i < GetOutputCount(); ++i) {
    m_devicePosition[static_cast<std::size_t>(i)] = position;
    GetOutput(i)->m_nScrubPos = position;
    if (WaveCoreBlock* b = GetOutput(i)->GetBlock()) b->positionBase = position;
  }
  // The inputs' next frames are recorded at the new position too.
  for (LONG& input : m_inputPosition) input = position;
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    if (WaveCoreBlock* b = GetInputDevice(i)->GetBlock()) b->positionBase = position;
  }
}

LONG CDXDeviceSet::GetPosition() {
  std::lock_guard lock(m_second);
  if (m_nState == 2 && m_nOutputIndex >= 0 && m_nOutputIndex < GetOutputCount()) {
    CWaveOutDev* out = GetOutput(m_nOutputIndex);
    WaveCoreBlock* b = out->GetBlock();
    if (b != nullptr && b->handle != nullptr) {
      if (IsScrubbing()) return out->m_nScrubPos;
      m_nPosition = b->positionBase + (static_cast<LONG>(out->GetPosition()) - out->m_nStartCount);
    }
  }
  return m_nPosition;
}

void CDXDeviceSet::PrepareSync() {
  if (m_nBufferLength == m_nSyncBufferLength || m_nBufferLength <= 0) return;
  m_nSyncBufferLength = m_nBufferLength;
  m_nPassesPerMeasurement =
      std::clamp(static_cast<int>(((m_nSampleRate + m_nBufferLength - 1) / m_nBufferLength + 3) / 4), 1, 8);
  m_nRateNumerator = m_nRateDenominator = m_nPassesPerMeasurement * m_nBufferLength * 8;
  m_bBurstSeen = FALSE;
  m_nLastCorrection = 0;
  m_nLastDrift = 0;
  if (IDXWaveCore* core = CAudExtension::GetCore()) {
    if (CoreSyncRecord* sync = core->GetSyncRecord()) sync->perPeriod = static_cast<WORD>(m_nPassesPerMeasurement);
  }
}

HRESULT CDXDeviceSet::ServiceInputs(BOOL failIfStopped) {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return S_OK;
  HRESULT result = S_OK;
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
    // A device still taking its buffers back while the set no longer streams.
    if (failIfStopped && b != nullptr && b->handle != nullptr && b->running != 0 && m_nState != 2)
      return _theAudHR = E_FAIL;
  }
  // One buffer of each device a round: the pairs of one pin each read a buffer before the last of
  // them hands it back, and the pin fills it again.
  for (int round = 0; round < m_nWaveInBuffers; ++round) {
    bool any = false;
    for (int i = 0; i < GetInputDeviceCount(); ++i) {
      CWaveInDev* device = GetInputDevice(i);
      WaveCoreBlock* b = device->GetBlock();
      if (b == nullptr || b->handle == nullptr) continue;
      const int filled = b->doneIndex;
      if (b->queued.load() <= 0 || device->IsInBufferReady(filled) != 1) continue;
      const HRESULT hr = ProcessInputBuffer(i, filled);
      if (FAILED(hr)) result = _theAudHR = hr;
      core->OnWaveInData(WIM_DATA, b, &b->headers[filled]);
      // Back to the device for its next fill while it runs.
      if (b->running != 0) {
        const MMRESULT r = device->AddInBuffer(filled);
        if (r != MMSYSERR_NOERROR) result = _theAudHR = CoreCode(r);
      }
      any = true;
    }
    if (!any) break;
  }
  return result;
}

void CDXDeviceSet::PassBegin() {
  IDXWaveCore* core = CAudExtension::GetCore();
  m_bRanDry.store(false, std::memory_order_relaxed);
  if (core == nullptr) return;
  BOOL burst = FALSE;
  for (int i = 0; i < GetOutputCount(); ++i) {
    WaveCoreBlock* b = GetOutput(i)->GetBlock();
    if (b == nullptr || b->handle == nullptr) continue;
    int serviced = 0;
    while (b->queued.load() > 0 && GetOutput(i)->IsOutBufferPending(b->doneIndex) == 0 &&
           serviced < m_nOutputBufferCount) {
      WAVEHDR* h = &b->headers[b->doneIndex];
      core->OnWaveOutDone(WOM_DONE, b, h);
      ConsumeOutBuffer(b, h);
      if (b->backToBack != 0) burst = TRUE;
      ++serviced;
    }
  }
  ServiceInputs();
  m_bBurstSeen = m_bBurstSeen || burst ? TRUE : FALSE;
}

void CDXDeviceSet::PassEnd() {
  if (m_nOutputIndex < 0 || m_nOutputIndex >= GetOutputCount()) return;
  CWaveOutDev* out = GetOutput(m_nOutputIndex);
  WaveCoreBlock* b = out->GetBlock();
  LONG devPos = 0;
  {
    // A stop closes the devices under this lock while a parked pass may still be ending here.
    std::lock_guard lock(m_second);
    if (b == nullptr || b->handle == nullptr) return;
    devPos = static_cast<LONG>(out->GetPosition()) - out->m_nStartCount;
  }
  const LONG passesPerSecond = m_nBufferLength > 0 ? m_nSampleRate / m_nBufferLength : 0;
  const auto offset = static_cast<LONG>(m_nSampleRate * m_fTimingOffsetMsec * 0.001);
  IDXWaveCore* core = CAudExtension::GetCore();
  CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
  if (m_pTimeMaster != nullptr && m_bSyncFlag && m_nSmpteMode != 0 && b->externalClock != 0 && sync != nullptr) {
    sync->ringSum -= sync->ring[sync->readIndex];
    sync->readIndex = static_cast<WORD>((sync->readIndex + 1) % 8);
    Running(sync, 2) = Running(sync, 1) - static_cast<LONG>(sync->ringSum);
    if (++sync->counted >= m_nPassesPerMeasurement) {
      sync->counted = 0;
      const DWORD now = m_pTimeMaster->GetClockCount();
      const DWORD perSec = m_pTimeMaster->GetClocksPerSec();
      const LONG samples = MulDivRound(static_cast<LONG>(now - sync->lastClock), m_nSampleRate, static_cast<LONG>(perSec));
      sync->lastClock = now;
      Running(sync, 0) += samples;
      Running(sync, 1) = Running(sync, 0) - (devPos + b->positionBase);
    }
    m_nPassPosition = devPos;
    return;
  }
  if (b->timingSink != 0) {
    devPos += b->positionBase;
    if (++m_nTicks > passesPerSecond / 4) {
      if (b->engineFlag != 0 && m_pTimeAdvise != nullptr) m_pTimeAdvise->OnNewTime(devPos, offset, timeGetTime());
      m_nTicks = 0;
    }
  }
  m_nPassPosition = devPos;
}

void CDXDeviceSet::GetRateCorrection(LONG blockLength, LONG* extra, LONG* drift, BOOL perPass) {
  LONG e = 0;
  LONG d = 0;
  IDXWaveCore* core = CAudExtension::GetCore();
  CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
  if (IsScrubbing()) {
    const LONG at = m_nOutputIndex >= 0 && m_nOutputIndex < GetOutputCount()
                        ? m_devicePosition[static_cast<std::size_t>(m_nOutputIndex)]
                        : m_nPosition;
    const double speed = std::clamp(static_cast<double>(m_nScrubTarget - at) / m_nSampleRate, -1.0, 1.0);
    m_dScrubSpeed = speed;
    // At least one frame a block: a scrub standing on its target still queues a buffer, without
    // which no pass comes back to follow the next target.
    e = std::max<LONG>(static_cast<LONG>(std::ceil(std::fabs(speed) * blockLength)), 1) - blockLength;
  } else if (m_pTimeMaster != nullptr && m_bSyncFlag && m_nSmpteMode != 0 && sync != nullptr) {
    if (m_bBurstSeen) {
      m_bBurstSeen = FALSE;
      if (extra != nullptr) *extra = m_nLastCorrection;
      if (drift != nullptr) *drift = m_nLastDrift;
      return;
    }
    if (m_nState == 2) {
      d = Running(sync, 2) / std::max(m_nSyncDivisor, 1);
      if (std::labs(d) >= MulDivRound(m_nSampleRate, m_nSyncMaxDriftMsec, 1000)) {
        m_nRateNumerator += MulDivRound(d, m_nRateDenominator, m_nSampleRate * 8);
      }
    }
    e = MulDivRound(blockLength, m_nRateNumerator, m_nRateDenominator) + d - blockLength;
    if (perPass) {
      e /= m_nPassesPerMeasurement;
      d /= m_nPassesPerMeasurement;
      const LONG limit = m_nBufferLength / 4;
      e = std::clamp(e, -limit, limit);
    }
  }
  m_nLastCorrection = e;
  m_nLastDrift = d;
  if (extra != nullptr) *extra = e;
  if (drift != nullptr) *drift = d;
}

void CDXDeviceSet::AddDriftSample(LONG samples) {
  if (m_pTimeMaster == nullptr || !m_bSyncFlag || m_nSmpteMode == 0) return;
  IDXWaveCore* core = CAudExtension::GetCore();
  CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
  if (sync == nullptr) return;
  sync->ringSum += static_cast<DWORD>(samples);
  sync->ring[sync->writeIndex] = static_cast<DWORD>(samples);
  sync->writeIndex = static_cast<WORD>((sync->writeIndex + 1) % 8);
}

// ---- opening, formats, buffer sizes -------------------------------------------------------------

namespace {
constexpr HRESULT kNoDevice = static_cast<HRESULT>(0x8CA00006);
constexpr HRESULT kBadFormat = static_cast<HRESULT>(0x8CA00020);

void ShowMessage(UINT id) { kv::audio::AudMessageBox(DeviceString(id), DeviceString(151), MB_OK | MB_ICONEXCLAMATION); }

// Opens and closes one device with the format: 0 or the interface's code.
MMRESULT TryOpen(IDXWaveCore* core, WaveCoreBlock* test, bool output, int id, const WAVEFORMATEX& format) {
  test->format = format;
  const MMRESULT r = output ? core->WaveOutOpen(test, static_cast<UINT>(id), CALLBACK_NULL)
                            : core->WaveInOpen(test, static_cast<UINT>(id), CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) return r;
  if (output) {
    core->WaveOutClose(test);
  } else {
    core->WaveInClose(test);
  }
  return MMSYSERR_NOERROR;
}

int RateCode(LONG rate) {
  for (int i = 0; i < 5; ++i) {
    if (kAudSampleRates[i] == rate) return i;
  }
  return 2;
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
         a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
}
}  // namespace

LONG CDXDeviceSet::GetLatencyMsec(int output) const {
  if (output == -1 || GetOutputCount() == 0) return 1;
  return std::max(m_nLatencyMsec, 1);
}

void CDXDeviceSet::SetFormat(LONG rate, int bits) {
  m_nSampleRate = rate;
  m_nBits = bits;
}

HRESULT CDXDeviceSet::TestFormat(LONG rate, int bits, BOOL monoFallback, BOOL* switched) {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr || m_pTestBlock == nullptr) return E_FAIL;
  WaveCoreBlock* test = m_pTestBlock;
  HRESULT result = S_OK;
  auto check = [&](bool output, const std::vector<CWaveDeviceTable::MapEntry>& map, std::vector<int>& bad) {
    std::vector<int> seen;
    for (const auto& entry : map) {
      if (std::find(seen.begin(), seen.end(), entry.physical) != seen.end()) continue;
      seen.push_back(entry.physical);
      if (std::find(bad.begin(), bad.end(), entry.id) != bad.end()) continue;
      PhysicalDevice& card = m_table.m_physical[static_cast<std::size_t>(entry.physical - 1)];
      MMRESULT r = TryOpen(core, test, output, entry.id, DeviceWaveFormat(card, rate, bits));
      if (r != MMSYSERR_NOERROR && card.channels == 2 && monoFallback) {
        card.channels = 1;
        r = TryOpen(core, test, output, entry.id, DeviceWaveFormat(card, rate, bits));
        if (r == MMSYSERR_NOERROR && switched != nullptr) *switched = TRUE;
        if (r != MMSYSERR_NOERROR) card.channels = 2;
      }
      if (r != MMSYSERR_NOERROR) {
        bad.push_back(entry.id);
        result = r == WAVERR_BADFORMAT ? kBadFormat : E_FAIL;
      }
    }
  };
  check(false, m_table.m_inputs, m_badInputs);
  check(true, m_table.m_outputs, m_badOutputs);
  return result;
}

HRESULT CDXDeviceSet::CheckFormats() {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr || m_pTestBlock == nullptr) return E_FAIL;
  m_badOutputs.clear();
  m_badInputs.clear();
  BOOL mono = FALSE;
  TestFormat(m_nSampleRate, m_nBits, TRUE, &mono);
  if (m_badOutputs.empty() && m_badInputs.empty()) {
    if (mono) ShowMessage(159);
    return S_OK;
  }
  std::vector<std::string> names;
  WaveDevCaps caps;
  for (int id : m_badOutputs) {
    if (core->WaveOutGetDevCaps(static_cast<UINT>(id), &caps) == MMSYSERR_NOERROR) names.emplace_back(caps.name);
  }
  for (int id : m_badInputs) {
    if (core->WaveInGetDevCaps(static_cast<UINT>(id), &caps) == MMSYSERR_NOERROR) names.emplace_back(caps.name);
  }
  if (kv::audio::AskBadFormats(names) != 1) return S_OK;
  if (CDXConfig* config = CAudExtension::GetConfig()) {
    for (int id : m_badOutputs) {
      if (id >= 0 && id < 128) config->m_bOutputEnabled[id] = 0;
    }
    for (int id : m_badInputs) {
      if (id >= 0 && id < 128) config->m_bInputEnabled[id] = 0;
    }
    config->UpdateData(TRUE);
  }
  m_badOutputs.clear();
  m_badInputs.clear();
  return 1;
}

void CDXDeviceSet::ComputeBufferSize(LONG* bytes, int* minimumBuffers) {
  int largestAlign = 2;
  int smallestAlign = 8;
  int channels = 2;
  LONG granule = 1;
  for (const PhysicalDevice& card : m_table.m_physical) {
    const int align = DeviceWaveFormat(card, m_nSampleRate, m_nBits).nBlockAlign;
    largestAlign = std::max(largestAlign, align);
    smallestAlign = std::min(smallestAlign, align);
    channels = std::max(channels, card.channels);
    for (int code = 0; code < 10; ++code) {
      granule = std::max({granule, card.Granularity(code, 16), card.Granularity(code, 24)});
    }
  }
  const long long latency = static_cast<long long>(m_nSampleRate) * m_nLatencyMsec / 1000 * largestAlign;
  const long long step = static_cast<long long>(largestAlign) * granule;
  const long long frames = (latency + step - 1) / step * step / largestAlign;
  if (bytes != nullptr) *bytes = static_cast<LONG>((frames / 4 + frames) * (m_nBits <= 16 ? 2 : 4) * channels);
  if (minimumBuffers != nullptr) *minimumBuffers = smallestAlign;
  ComputePeriod();
}

void CDXDeviceSet::ComputePeriod() {
  const PhysicalDevice& card = m_table.OutputPhysical(m_bSingleDriver ? m_nDriverId : 0);
  const LONG granule = card.Granularity(RateCode(m_nSampleRate), m_nBits);
  const LONG latency = static_cast<LONG>(static_cast<long long>(m_nSampleRate) * GetLatencyMsec(0) / 1000);
  m_nBufferLength = std::max(granule, latency / granule * granule);
  // A pass's block stays below a sixth of the disk thread's cache buffer.
  const LONG sixth = CDosFileSys::GetCacheBufSize() / 6;
  if (sixth > 0 && m_nBufferLength >= sixth) m_nBufferLength = std::max(granule, sixth / granule * granule);
  m_nFramesPerBuffer = m_nBufferLength;
  m_nPassesPerQuarter = std::clamp(static_cast<int>(((m_nSampleRate + m_nBufferLength - 1) / m_nBufferLength + 3) / 4), 1, 8);
  SetStreamFigures(GetStreamState(), m_nSampleRate, m_nBits, m_nBufferLength);
}

HRESULT CDXDeviceSet::AllocateBuffers() {
  ComputeBufferSize(&m_nBufferBytes, &m_nMinimumBuffers);
  for (int i = 0; i < GetOutputCount(); ++i) {
    // A new size means new blocks.
    m_outputs[static_cast<std::size_t>(i)] = std::make_unique<CWaveOutDev>();
    const HRESULT hr = GetOutput(i)->AllocBuffers(m_nOutputBufferCount, 2, static_cast<DWORD>(m_nBufferBytes));
    if (FAILED(hr)) return _theAudHR = hr;
    // Unformatted until ApplyFormat tests and writes the set's format.
    GetOutput(i)->GetBlock()->format = WAVEFORMATEX{};
  }
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    m_inputDevs[static_cast<std::size_t>(i)] = std::make_unique<CWaveInDev>();
    const HRESULT hr = GetInputDevice(i)->AllocBuffers(std::max(m_nWaveInBuffers, 1), 0, static_cast<DWORD>(m_nBufferBytes));
    if (FAILED(hr)) return _theAudHR = hr;
    GetInputDevice(i)->GetBlock()->format = WAVEFORMATEX{};
  }
  const auto scratch = static_cast<ULONG>(m_nBufferBytes / std::max(m_nMinimumBuffers, 1) * 8);
  for (CLockedMemBuf& buffer : m_scratchBufs) {
    if (!buffer.Alloc(scratch, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) return _theAudHR = E_OUTOFMEMORY;
  }
  m_nOutputIndex = -1;
  m_nInputIndex = -1;
  return S_OK;
}

HRESULT CDXDeviceSet::ApplyFormat(LONG rate, int bits) {
  bool same = true;
  for (int i = 0; i < GetOutputCount(); ++i) {
    const WaveCoreBlock* b = GetOutput(i)->GetBlock();
    if (b != nullptr && !SameFormat(b->format, DeviceWaveFormat(m_table.OutputPhysical(i), rate, bits))) same = false;
  }
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    const WaveCoreBlock* b = GetInputDevice(i)->GetBlock();
    if (b != nullptr && !SameFormat(b->format, DeviceWaveFormat(m_table.InputPhysical(i), rate, bits))) same = false;
  }
  if (same) return S_OK;
  if (rate != m_nSampleRate) m_nRateNumerator = m_nRateDenominator;
  const bool streaming = m_nState == 2;
  if (streaming) StopStreaming();
  Close();
  const HRESULT tested = TestFormat(rate, bits, FALSE, nullptr);
  if (SUCCEEDED(tested)) SetFormat(rate, bits);
  const HRESULT hr = AllocateBuffers();
  if (FAILED(hr)) return hr;
  for (int i = 0; i < GetOutputCount(); ++i) GetOutput(i)->GetBlock()->format = DeviceWaveFormat(m_table.OutputPhysical(i), rate, bits);
  for (int i = 0; i < GetInputDeviceCount(); ++i) {
    GetInputDevice(i)->GetBlock()->format = DeviceWaveFormat(m_table.InputPhysical(i), rate, bits);
  }
  if (streaming) {
    m_nState = 0;
    Prepare(TRUE);
    StartStreaming(FALSE);
  }
  if (FAILED(tested)) _theAudHR = tested;
  return tested;
}

HRESULT CDXDeviceSet::OpenDefaultDevices() {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return E_FAIL;
  if (m_nDriverId == -1 || m_table.m_outputs.empty()) return kNoDevice;
  WaveDevCaps caps;
  MMRESULT r = core->WaveOutGetDevCaps(static_cast<UINT>(m_table.GetOutputDeviceId(m_nDriverId)), &caps);
  if (r != MMSYSERR_NOERROR) return CoreCode(r);
  if ((caps.support & WAVECAPS_SYNC) != 0) {
    // A device that blocks while it plays cannot stream.
    if (CDXConfig* config = CAudExtension::GetConfig()) {
      config->m_nDriverID = -1;
      config->UpdateData(TRUE);
    }
    return kNoDevice;
  }
  if (m_nWaveInId == -1) return kNoDevice;
  if (!m_table.m_inputs.empty()) {
    r = core->WaveInGetDevCaps(static_cast<UINT>(m_table.GetInputDeviceId(m_nWaveInId)), &caps);
    if (r != MMSYSERR_NOERROR) return CoreCode(r);
  }
  HRESULT hr = ApplyFormat(m_nSampleRate, m_nBits);
  if (hr == kBadFormat) {
    if (m_nSampleRate <= 44100 && m_nBits <= 16) return hr;
    m_badInputs.clear();
    m_badOutputs.clear();
    if (FAILED(ApplyFormat(44100, 16))) {
      ShowMessage(157);
      return kNoDevice;
    }
    if (CDXConfig* config = CAudExtension::GetConfig()) {
      config->m_nFs = 2;
      config->m_nBitsPerSample = 16;
    }
    ShowMessage(156);
  } else if (FAILED(hr)) {
    return hr;
  }
  PhysicalDevice& card = m_table.OutputPhysical(m_nDriverId);
  const int id = m_table.GetOutputDeviceId(m_nDriverId);
  r = TryOpen(core, m_pTestBlock, true, id, DeviceWaveFormat(card, m_nSampleRate, m_nBits));
  if (r == WAVERR_BADFORMAT && card.channels == 2) {
    card.channels = 1;
    r = TryOpen(core, m_pTestBlock, true, id, DeviceWaveFormat(card, m_nSampleRate, m_nBits));
  }
  if (r == MMSYSERR_NOERROR) return S_OK;
  if (r == WAVERR_BADFORMAT || r == MMSYSERR_ALLOCATED) return kNoDevice;
  return CoreCode(r);
}

HRESULT CDXDeviceSet::Open() {
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return _theAudHR = E_FAIL;
  Terminate();
  if (core->GetSyncRecord() == nullptr || core->GetDoneRecord() == nullptr) return _theAudHR = kNoDevice;
  m_pTestBlock = core->AllocWaveBuffers(1, 1, 1024);
  if (m_pTestBlock == nullptr) return _theAudHR = E_OUTOFMEMORY;
  CDXConfig* config = CAudExtension::GetConfig();
  const int kind = CAudExtension::GetRoot() != nullptr ? CAudExtension::GetRoot()->GetCoreKind() : 1;
  // Without a configured rate the devices' own one (a JACK server's) is the configured rate.
  const bool noRate = GetPrivateProfileIntA("Wave", "Fs", -1, kAudIniName) == static_cast<UINT>(-1);
  auto ownRate = [&] {
    const DWORD own = kv::media::PreferredWaveRate();
    for (int i = 0; noRate && config != nullptr && i < 5; ++i) {
      if (static_cast<DWORD>(kAudSampleRates[i]) == own) config->m_nFs = i;
    }
  };
  auto readConfig = [&] {
    if (config == nullptr) return;
    ownRate();
    SetFormat(kAudSampleRates[((config->m_nFs % 5) + 5) % 5], config->m_nBitsPerSample);
    m_nDriverId = config->m_nDriverID;
    m_nWaveInId = config->m_nWaveInID;
    m_nLatencyMsec = config->m_nLatencyMsec;
    m_nAuxBuses = config->m_nNumAuxBusses;
    m_nVirtualMains = config->m_nNumVirtualMains;
    m_nOutputBufferCount = std::max(kind == 2 ? config->m_nWaveOutBuffersKS : config->m_nWaveOutBuffersMME, 2);
    m_nWaveInBuffers = config->m_nWaveInBuffers;
    m_bOpenInputFirst = config->m_bOpenInputFirst != 0 ? TRUE : FALSE;
    m_nSmpteMode = config->m_nSmpteMode;
    m_nSyncDivisor = config->m_nSyncDivisor;
    m_nSyncMaxDriftMsec = config->m_nSyncMaxDriftMsec;
    m_fTimingOffsetMsec = config->m_fTimingOffsetMsec;
    m_nRecBufFill = static_cast<WORD>(config->m_nRecBufFill);
    m_bDither = theAudCfg.m_bDither;
  };
  readConfig();
  m_bSingleDriver = AudGetMaxDrivers() == 1 ? TRUE : FALSE;
  bool askNextStart = false;
  for (;;) {
    std::vector<bool> useOut(128, true);
    std::vector<bool> useIn(128, true);
    if (config != nullptr) {
      for (int i = 0; i < 128; ++i) {
        useOut[static_cast<std::size_t>(i)] = config->m_bOutputEnabled[i] != 0;
        useIn[static_cast<std::size_t>(i)] = config->m_bInputEnabled[i] != 0;
      }
    }
    HRESULT hr = m_table.PairDevices(core);
    if (FAILED(hr)) return _theAudHR = hr;
    hr = m_table.EnumerateDevices(core, useOut, useIn);
    if (FAILED(hr)) return _theAudHR = hr;
    m_table.m_nSingleOut = m_bSingleDriver ? m_nDriverId : -1;
    m_table.m_nSingleIn = m_bSingleDriver ? m_nWaveInId : -1;
    hr = CreateOutputs(m_bSingleDriver ? 1 : static_cast<int>(m_table.m_outputs.size()));
    if (SUCCEEDED(hr)) hr = CreateInputs(m_bSingleDriver ? 1 : static_cast<int>(m_table.m_inputs.size()));
    if (FAILED(hr)) return _theAudHR = hr;
    for (int i = 0; i < GetOutputCount(); ++i) GetOutput(i)->m_nId = m_table.GetOutputDeviceId(m_bSingleDriver ? m_nDriverId : i);
    for (int i = 0; i < GetInputDeviceCount(); ++i) {
      GetInputDevice(i)->m_nId = m_table.GetInputDeviceId(m_bSingleDriver ? m_nWaveInId : i);
    }
    if (m_nDriverId == -1) return _theAudHR = kNoDevice;
    const bool profiled = config == nullptr || askNextStart || (kind == 2 ? config->m_bProfiledKS : config->m_bProfiledMME) != 0;
    if (profiled) {
      hr = CheckFormats();
      if (FAILED(hr)) return _theAudHR = hr;
      if (hr == S_OK) {
        // Devices used in spite of a refusal are tested again by the fall-back to 44.1 kHz / 16.
        m_badOutputs.clear();
        m_badInputs.clear();
        hr = AllocateBuffers();
        if (SUCCEEDED(hr)) hr = OpenDefaultDevices();
        if (FAILED(hr)) _theAudHR = hr;
        return hr;
      }
      // The user disabled devices: enumerate again.
    } else {
      const bool ranProfiler = core->WaveOutGetNumDevs() > 0 || core->WaveInGetNumDevs() > 0;
      if (ranProfiler) RunWaveProfiler(TRUE, nullptr);
      // A stop ended the question unanswered: nothing is stored, the next start asks again.
      askNextStart = ranProfiler && WaveProfilerQuestionStopped();
      if (askNextStart) {
        Close();
        continue;
      }
      config->UpdateData(FALSE);
      ownRate();
      (kind == 2 ? config->m_bProfiledKS : config->m_bProfiledMME) = 1;
      if (ranProfiler) {
        config->m_nNumVirtualMains = std::min(static_cast<int>(core->WaveOutGetNumDevs()), AudGetMaxVMains());
        m_nVirtualMains = config->m_nNumVirtualMains;
      }
      config->UpdateData(TRUE);
      readConfig();
    }
    Close();
  }
}

HRESULT CDXDeviceSet::Close() {
  CloseOutputs();
  CloseInputs();
  // A device object gives its block back as it goes.
  for (auto& out : m_outputs) out = std::make_unique<CWaveOutDev>();
  for (auto& in : m_inputDevs) in = std::make_unique<CWaveInDev>();
  for (CLockedMemBuf& buffer : m_scratchBufs) buffer.Free();
  return S_OK;
}

void CDXDeviceSet::Terminate() {
  if (m_nState != 0) StopStreaming();
  Close();
  CreateOutputs(0);
  CreateInputs(0);
  if (m_pTestBlock != nullptr) {
    if (IDXWaveCore* core = CAudExtension::GetCore()) core->FreeWaveBuffers(m_pTestBlock);
    m_pTestBlock = nullptr;
  }
}

HRESULT CDXDeviceSet::ApplyConfiguration() {
  if (m_nState != 0) return _theAudHR = E_UNEXPECTED;
  CDXConfig* config = CAudExtension::GetConfig();
  if (config == nullptr || m_pTestBlock == nullptr) return S_OK;
  const int kind = CAudExtension::GetRoot() != nullptr ? CAudExtension::GetRoot()->GetCoreKind() : 1;
  m_nLatencyMsec = config->m_nLatencyMsec;
  m_nWaveInBuffers = config->m_nWaveInBuffers;
  m_bOpenInputFirst = config->m_bOpenInputFirst != 0 ? TRUE : FALSE;
  LONG bytes = 0;
  int minimum = 0;
  ComputeBufferSize(&bytes, &minimum);
  const int count = std::max(kind == 2 ? config->m_nWaveOutBuffersKS : config->m_nWaveOutBuffersMME, 2);
  if (bytes != m_nBufferBytes || minimum != m_nMinimumBuffers || count != m_nOutputBufferCount) {
    m_nOutputBufferCount = count;
    Close();
    const HRESULT hr = AllocateBuffers();
    if (FAILED(hr)) return hr;
  }
  CheckFormats();
  const LONG rate = kAudSampleRates[((config->m_nFs % 5) + 5) % 5];
  const HRESULT hr = ApplyFormat(rate, config->m_nBitsPerSample);
  if (CAudDocument* document = CAudTransport::GetPlayDocument()) {
    document->SetBitDepth(config->m_nFileBitDepth, 0);
    document->SetSampleRate(static_cast<int>(rate), 0);
  }
  return hr;
}

namespace {
WAVEFORMATEX g_defaultFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
}  // namespace

void SetDefaultWaveFormat(LONG rate, int channels, int bits, int bytesPerSample) {
  const auto align = static_cast<WORD>(bytesPerSample * channels);
  g_defaultFormat = {WAVE_FORMAT_PCM, static_cast<WORD>(channels), static_cast<DWORD>(rate),
                     static_cast<DWORD>(rate) * align, align, static_cast<WORD>(bits), 0};
  CDXDeviceSet& set = CDXDeviceSet::Get();
  set.SetFormat(rate, bits);
  if (align > 0) set.m_nFramesPerBuffer = 64512 / align;
}

const WAVEFORMATEX& GetDefaultWaveFormat() { return g_defaultFormat; }
