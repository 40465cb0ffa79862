#include "audio/engine/deviceset.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/base/audext.h"
#include "audio/base/lockedmem.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/blocklength.h"
#include "audio/mix/dither.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"
#include "platform/media/mediaapi.h"
#include "platform/win/clock.h"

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
  CloseOutputs();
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
  m_scratch.assign(static_cast<std::size_t>(std::max<LONG>(m_nFramesPerBuffer, kBlockLengthScratchFrames)) * 2 * 2, 0.0f);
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
    b->consumed = 0;
    b->recBufFill = m_nRecBufFill;
    m_devicePosition[static_cast<std::size_t>(i)] = m_nPosition;
    m_writeOffset[static_cast<std::size_t>(i)] = 0;
    if (i == m_nTimingOutput) {
      b->timingSink = m_bTimeAdviseSink ? 1 : 0;
      b->externalClock = m_bTimeMaster || IsScrubbing() ? 1 : 0;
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
  return IsScrubbing() || (m_bTimeMaster && m_bSyncFlag && m_nSmpteMode != 0);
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
  const int stride = channels;  // all channels of the device are the block's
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
    if (need <= m_scratch.size()) {
      if (IsScrubbing() && m_dScrubSpeed < 0) {
        WaveMix_Reverse(channels * 32, m_scratch.data(), data, frames);
      } else {
        std::memcpy(m_scratch.data(), data, static_cast<std::size_t>(frames) * channels * sizeof(float));
      }
      if (frames != perBuffer) AdjustBlockLengthFloat(output, channels, m_scratch.data(), frames, perBuffer - frames);
      data = m_scratch.data();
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
    BYTE* dest = block->data[current] + offset;
    const int count = static_cast<int>(n * channels);
    if (silence) {
      std::memset(dest, 0, static_cast<std::size_t>(n) * frameBytes);
    } else {
      float* source = data + static_cast<std::ptrdiff_t>(done) * channels;
      const int rowBytes = static_cast<int>(frameBytes);
      switch (bytes) {
        case 2: CopyFloatToInt16Clip(reinterpret_cast<short*>(dest), source, count, scale, channels, rowBytes); break;
        case 3: CopyFloatToInt24Clip(reinterpret_cast<LONG*>(dest), source, count, scale, channels, rowBytes); break;
        case 4: {
          auto* words = reinterpret_cast<LONG*>(dest);
          CopyFloatToInt32Clip(words, source, count, scale, channels, rowBytes);
          if (m_nPacking == 2 || m_nPacking == 4) {
            for (int k = 0; k < count; ++k) words[k] = static_cast<LONG>(static_cast<DWORD>(words[k]) << (32 - bits));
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
  const int current = block->fillIndex;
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
