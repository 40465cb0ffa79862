#include "audio/engine/core32.h"

#include "audio/engine/coreks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio/base/inifile.h"
#include "audio/base/lockedmem.h"
#include "platform/win/profile.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"

namespace {

constexpr DWORD kPage = 4096;
constexpr std::size_t Align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// Forwards a message of the interface to the completion accounting of the block's core.
void CoreCallback(void*, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  auto* block = reinterpret_cast<WaveCoreBlock*>(instance);
  if (block == nullptr || block->core == nullptr) return;
  auto* header = reinterpret_cast<WAVEHDR*>(param1);
  if (message == WOM_DONE) block->core->OnWaveOutDone(message, block, header);
  if (message == WIM_DATA) block->core->OnWaveInData(message, block, header);
}

bool Valid(const WaveCoreBlock* block, int index) { return block != nullptr && index >= 0 && index < block->count; }

void FillCaps(WaveDevCaps* caps, const char* name, DWORD support, WORD mid, WORD pid, DWORD version) {
  *caps = WaveDevCaps{};
  caps->kind = 1;
  std::snprintf(caps->name, sizeof caps->name, "%s", name);
  caps->support = support;
  caps->manufacturer = mid;
  caps->product = pid;
  caps->version = version;
  caps->granularity = kv::media::WaveDevicePeriod();
}

}  // namespace

int CoreDeviceName(IDXWaveCore& core, bool output, int device, char* buffer, int size) {
  WaveDevCaps caps;
  const MMRESULT r = output ? core.WaveOutGetDevCaps(static_cast<UINT>(device), &caps)
                            : core.WaveInGetDevCaps(static_cast<UINT>(device), &caps);
  if (device < 0 || r == MMSYSERR_BADDEVICEID) return 2;
  if (r != MMSYSERR_NOERROR) return 6;
  if (buffer == nullptr || size <= static_cast<int>(std::strlen(caps.name))) return 7;
  std::memcpy(buffer, caps.name, std::strlen(caps.name) + 1);
  return 0;
}

HRESULT CAudCoreAdvise::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IAudCoreAdvise) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

CCore32::CCore32() = default;

CCore32::~CCore32() {
  if (m_hOwnBufferEvent != nullptr) CloseHandle(m_hOwnBufferEvent);
  if (m_hOwnRunGate != nullptr) CloseHandle(m_hOwnRunGate);
}

BOOL CCore32::Initialize() {
  if (m_hOwnBufferEvent == nullptr) m_hOwnBufferEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (m_hOwnRunGate == nullptr) m_hOwnRunGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_hOwnBufferEvent == nullptr || m_hOwnRunGate == nullptr) return FALSE;
  if (m_hBufferEvent == nullptr) m_hBufferEvent = m_hOwnBufferEvent;
  if (m_hRunGate == nullptr) m_hRunGate = m_hOwnRunGate;
  return TRUE;
}

BOOL CCore32::Advise::RequestStart() {
  m_pCore->m_sync.startRequest.store(1);
  return m_pCore->m_hRunGate != nullptr ? SetEvent(m_pCore->m_hRunGate) : FALSE;
}

CoreSyncRecord* CCore32::Advise::SetSyncValue(DWORD value) {
  m_pCore->m_sync.syncValue = value;
  return &m_pCore->m_sync;
}

int CCore32::GetOutputDeviceName(int device, char* buffer, int size) {
  return CoreDeviceName(*this, true, device, buffer, size);
}
int CCore32::GetInputDeviceName(int device, char* buffer, int size) {
  return CoreDeviceName(*this, false, device, buffer, size);
}

BOOL CCore32::AddOpenRef() {
  if (m_nOpen == 0) m_done.firstOpen = 0;
  ++m_nOpen;
  return TRUE;
}

BOOL CCore32::ReleaseOpenRef() {
  if (m_nOpen < 1) return FALSE;
  --m_nOpen;
  return TRUE;
}

WaveCoreBlock* CCore32::AllocWaveBuffers(int count, SHORT active, DWORD bytes) {
  if (count < 1 || count > 0x7FFF || bytes < 1) return nullptr;
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t headersAt = Align8(sizeof(WaveCoreBlock));
  const std::size_t valuesAt = headersAt + n * sizeof(WAVEHDR);
  const std::size_t dataAt = Align8(valuesAt + n * sizeof(DWORD));
  const std::size_t blockBytes = dataAt + n * sizeof(BYTE*);
  const std::size_t rounded = (std::size_t{bytes} + kPage - 1) / kPage * kPage;
  if (rounded * n > 0x7FFFFFFF) return nullptr;

  auto* blockMem = new (std::nothrow) CLockedMemBuf();
  if (blockMem == nullptr) return nullptr;
  if (!blockMem->Alloc(static_cast<ULONG>(blockBytes), AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
    delete blockMem;
    return nullptr;
  }
  auto* dataMem = new (std::nothrow) CLockedMemBuf();
  if (dataMem == nullptr || !dataMem->Alloc(static_cast<ULONG>(rounded * n), AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
    delete dataMem;
    delete blockMem;
    return nullptr;
  }
  auto* base = static_cast<BYTE*>(blockMem->GetData());
  auto* block = new (base) WaveCoreBlock();
  block->core = this;
  block->active = active;
  block->count = static_cast<SHORT>(count);
  block->sync = &m_sync;
  block->done = &m_done;
  block->headers = reinterpret_cast<WAVEHDR*>(base + headersAt);
  block->values = reinterpret_cast<DWORD*>(base + valuesAt);
  block->data = reinterpret_cast<BYTE**>(base + dataAt);
  auto* data = static_cast<BYTE*>(dataMem->GetData());
  for (std::size_t i = 0; i < n; ++i) {
    BYTE* p = data + i * rounded;
    block->headers[i] = WAVEHDR{reinterpret_cast<LPSTR>(p), bytes, 0, 0, 0, 0, nullptr, 0};
    block->data[i] = p;
  }
  block->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  return block;
}

void CCore32::FreeWaveBuffers(WaveCoreBlock* block) {
  if (block == nullptr) return;
  delete CLockedMemBuf::FromPtr(block->headers[0].lpData);
  CLockedMemBuf* blockMem = CLockedMemBuf::FromPtr(block);
  block->~WaveCoreBlock();
  delete blockMem;
}

BOOL CCore32::SetBufferEvents(HANDLE bufferEvent, HANDLE runGate) {
  m_hBufferEvent = bufferEvent;
  m_hRunGate = runGate;
  return TRUE;
}

DWORD CCore32::MostFrequent(DWORD* values, int count) {
  if (count <= 0) return 0;
  std::sort(values, values + count);
  DWORD best = values[0];
  int bestRun = 0;
  for (int i = 0; i < count;) {
    int j = i;
    while (j < count && values[j] == values[i]) ++j;
    if (j - i > bestRun) {
      bestRun = j - i;
      best = values[i];
    }
    i = j;
  }
  return best;
}

DWORD CCore32::MeasureDmaBlockSize(WaveCoreBlock* block) {
  if (block == nullptr || block->count < 1) return 0;
  const bool mono = block->format.nChannels == 1;
  const DWORD elem = mono ? 2 : 4;
  const BYTE* start = block->data[0];
  // The scan stays inside the data area, however small the buffers are.
  const std::size_t area = static_cast<std::size_t>(block->count) *
                           ((std::size_t{block->headers[0].dwBufferLength} + kPage - 1) / kPage * kPage);
  DWORD budget = static_cast<DWORD>(std::min<std::size_t>(64512, area));
  const DWORD deadline = timeGetTime() + 3000;
  DWORD measured[8] = {};
  int slot = 0;
  while (static_cast<LONG>(timeGetTime() - deadline) < 0) {
    DWORD d = 0;
    for (DWORD off = 0; off + elem <= budget; off += elem) {
      d = off;
      const BYTE* p = start + off;
      const bool marker = mono ? (p[0] == 0x7F && p[1] == 0x7F) : (p[0] == 0x7F && p[1] == 0x7F && p[2] == 0x7F && p[3] == 0x7F);
      if (marker) break;
    }
    if (d != measured[slot]) {
      measured[slot++] = d;
      start += d;
      budget = d > budget ? 0 : budget - d;
      if (slot == 8 || block->queued.load() == 0 || budget == 0) break;
    } else if (slot + 1 < 8) {
      measured[slot + 1] = 0;
    }
  }
  return MostFrequent(measured, slot);
}

UINT CCore32::WaveOutGetNumDevs() { return waveOutGetNumDevs(); }
UINT CCore32::WaveInGetNumDevs() { return waveInGetNumDevs(); }

MMRESULT CCore32::WaveOutGetDevCaps(UINT device, WaveDevCaps* caps) {
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  WAVEOUTCAPSA c{};
  const MMRESULT r = waveOutGetDevCapsA(device, &c, sizeof c);
  if (r == MMSYSERR_NOERROR) FillCaps(caps, c.szPname, c.dwSupport, c.wMid, c.wPid, c.vDriverVersion);
  return r;
}

MMRESULT CCore32::WaveInGetDevCaps(UINT device, WaveDevCaps* caps) {
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  WAVEINCAPSA c{};
  const MMRESULT r = waveInGetDevCapsA(device, &c, sizeof c);
  if (r == MMSYSERR_NOERROR) FillCaps(caps, c.szPname, 0, c.wMid, c.wPid, c.vDriverVersion);
  return r;
}

MMRESULT CCore32::Open(bool output, WaveCoreBlock* block, UINT device, DWORD flags) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  DWORD_PTR callback = 0;
  DWORD kind = CALLBACK_NULL;
  HANDLE event = nullptr;
  if (flags == CALLBACK_FUNCTION) {
    callback = reinterpret_cast<DWORD_PTR>(&CoreCallback);
    kind = CALLBACK_FUNCTION;
  } else if (flags == CALLBACK_EVENT) {
    event = GetBufferEvent(block);
    callback = reinterpret_cast<DWORD_PTR>(event);
    kind = CALLBACK_EVENT;
  }
  block->handle = nullptr;
  block->openFlags = flags;
  void* handle = nullptr;
  const auto instance = reinterpret_cast<DWORD_PTR>(block);
  const UINT id = device & 0xFFFF;
  const MMRESULT r = output ? waveOutOpen(reinterpret_cast<HWAVEOUT*>(&handle), id, &block->format, callback, instance, kind)
                            : waveInOpen(reinterpret_cast<HWAVEIN*>(&handle), id, &block->format, callback, instance, kind);
  if (r != MMSYSERR_NOERROR) return r;
  block->handle = handle;
  if (kind == CALLBACK_EVENT && WaitForSingleObject(event, 1000) != WAIT_OBJECT_0) {
    if (output) {
      waveOutClose(static_cast<HWAVEOUT>(handle));
    } else {
      waveInClose(static_cast<HWAVEIN>(handle));
    }
    block->handle = nullptr;
    return MMSYSERR_ERROR;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT CCore32::Close(bool output, WaveCoreBlock* block) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  const MMRESULT r =
      output ? waveOutClose(static_cast<HWAVEOUT>(block->handle)) : waveInClose(static_cast<HWAVEIN>(block->handle));
  if (r != MMSYSERR_NOERROR) return r;  // still open (buffers queued): the handle stays to close it later
  if (block->openFlags == CALLBACK_EVENT) WaitForSingleObject(GetBufferEvent(block), 1000);
  block->handle = nullptr;
  return r;
}

MMRESULT CCore32::WaveOutOpen(WaveCoreBlock* block, UINT device, DWORD flags) { return Open(true, block, device, flags); }
MMRESULT CCore32::WaveInOpen(WaveCoreBlock* block, UINT device, DWORD flags) { return Open(false, block, device, flags); }
MMRESULT CCore32::WaveOutClose(WaveCoreBlock* block) { return Close(true, block); }
MMRESULT CCore32::WaveInClose(WaveCoreBlock* block) { return Close(false, block); }

namespace {
HWAVEOUT Out(WaveCoreBlock* b) { return static_cast<HWAVEOUT>(b->handle); }
HWAVEIN In(WaveCoreBlock* b) { return static_cast<HWAVEIN>(b->handle); }
}  // namespace

MMRESULT CCore32::WaveOutPrepareHeader(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  return waveOutPrepareHeader(Out(b), &b->headers[i], sizeof(WAVEHDR));
}
MMRESULT CCore32::WaveOutUnprepareHeader(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  if ((b->headers[i].dwFlags & WHDR_PREPARED) == 0) return MMSYSERR_NOERROR;
  return waveOutUnprepareHeader(Out(b), &b->headers[i], sizeof(WAVEHDR));
}
MMRESULT CCore32::WaveOutWrite(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  WAVEHDR& h = b->headers[i];
  h.dwFlags &= ~WHDR_DONE;
  h.lpNext = nullptr;
  // Counted before the write: the buffer can come back before the write returns.
  b->queued.fetch_add(1);
  b->submitted.fetch_add(1);
  const MMRESULT r = waveOutWrite(Out(b), &h, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) {
    b->queued.fetch_sub(1);
    b->submitted.fetch_sub(1);
  }
  return r;
}
MMRESULT CCore32::WaveOutPause(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveOutPause(Out(b)); }
MMRESULT CCore32::WaveOutRestart(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveOutRestart(Out(b)); }
MMRESULT CCore32::WaveOutReset(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveOutReset(Out(b)); }
DWORD CCore32::WaveOutGetPosition(WaveCoreBlock* b) {
  MMTIME t{TIME_SAMPLES, 0};
  if (b != nullptr) waveOutGetPosition(Out(b), &t, sizeof t);
  return t.sample;
}

MMRESULT CCore32::WaveInPrepareHeader(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  return waveInPrepareHeader(In(b), &b->headers[i], sizeof(WAVEHDR));
}
MMRESULT CCore32::WaveInUnprepareHeader(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  if ((b->headers[i].dwFlags & WHDR_PREPARED) == 0) return MMSYSERR_NOERROR;
  return waveInUnprepareHeader(In(b), &b->headers[i], sizeof(WAVEHDR));
}
MMRESULT CCore32::WaveInAddBuffer(WaveCoreBlock* b, int i) {
  if (!Valid(b, i)) return MMSYSERR_INVALPARAM;
  WAVEHDR& h = b->headers[i];
  h.dwFlags &= ~WHDR_DONE;
  h.lpNext = nullptr;
  h.dwBytesRecorded = 0;
  b->queued.fetch_add(1);
  b->submitted.fetch_add(1);
  const MMRESULT r = waveInAddBuffer(In(b), &h, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) {
    b->queued.fetch_sub(1);
    b->submitted.fetch_sub(1);
  }
  return r;
}
MMRESULT CCore32::WaveInStart(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveInStart(In(b)); }
MMRESULT CCore32::WaveInStop(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveInStop(In(b)); }
MMRESULT CCore32::WaveInReset(WaveCoreBlock* b) { return b == nullptr ? MMSYSERR_INVALPARAM : waveInReset(In(b)); }
DWORD CCore32::WaveInGetPosition(WaveCoreBlock* b) {
  MMTIME t{TIME_SAMPLES, 0};
  if (b != nullptr) waveInGetPosition(In(b), &t, sizeof t);
  return t.sample;
}

void CCore32::OnWaveOutDone(UINT message, WaveCoreBlock* b, WAVEHDR*) {
  if (message != WOM_DONE || b == nullptr) return;
  // A nested call only leaves the count raised; the outer call's loop counts it.
  if (b->reentry.fetch_add(1) + 1 != 1) return;
  do {
    b->queued.fetch_sub(1);
    b->completed.fetch_add(1);
    const DWORD now = timeGetTime();
    b->backToBack = b->armed != 0 && static_cast<WORD>(now - b->lastDoneMs) <= 5 ? 1 : 0;
    b->lastDoneMs = now;
    b->armed = 0;
    if (b->timingSink != 0 || b->externalClock != 0) {
      m_done.doneCount.fetch_add(1);
      m_done.lastDoneMs = now;
    }
    if (b->storeTimes != 0) b->values[b->doneIndex] = now;
  } while (b->reentry.fetch_sub(1) - 1 > 0);
}

void CCore32::OnWaveInData(UINT message, WaveCoreBlock* b, WAVEHDR*) {
  if (message != WIM_DATA || b == nullptr) return;
  if (b->reentry.fetch_add(1) + 1 != 1) return;
  do {
    b->queued.fetch_sub(1);
    b->completed.fetch_add(1);
    const int i = b->doneIndex;
    const DWORD now = timeGetTime();
    b->consumeMs = now;
    b->lastDoneMs = now;
    b->positionBase += static_cast<LONG>(b->values[i]);
    b->consumed += static_cast<LONG>(b->values[i]);
    b->doneIndex = static_cast<SHORT>(i + 1 >= b->count ? 0 : i + 1);
    if (b->storeTimes != 0) b->values[i] = now;
  } while (b->reentry.fetch_sub(1) - 1 > 0);
}

void ConsumeOutBuffer(WaveCoreBlock* b, WAVEHDR*) {
  if (b == nullptr) return;
  const int i = b->doneIndex;
  b->doneIndex = static_cast<SHORT>(i + 1 >= b->count ? 0 : i + 1);
  b->consumeMs = timeGetTime();
  b->consumed += static_cast<LONG>(b->values[i]);
}

namespace {
std::string WaveKey(const char* key) {
  char value[512] = {};
  GetPrivateProfileStringA("Wave", key, "", value, sizeof value, kAudIniName);
  return value;
}
}  // namespace

void SelectConfiguredWaveDevices() {
  using kv::media::WaveBackendSetup;
  WaveBackendSetup setup;
  setup.outputs = static_cast<int>(GetPrivateProfileIntA("Wave", "DeviceOutputs", 1, kAudIniName));
  setup.inputs = static_cast<int>(GetPrivateProfileIntA("Wave", "DeviceInputs", 1, kAudIniName));
  setup.server = WaveKey("JackServer");
  if (const std::string pcm = WaveKey("AlsaDevice"); !pcm.empty()) setup.alsaDevice = pcm;
  const std::string devices = WaveKey("Devices");
  if (devices.empty()) {
    // Devices a caller chose stay; otherwise a JACK server that answers, else a sound card.
    kv::media::SelectDefaultWaveBackend(setup);
    return;
  }
  if (devices == "jack") {
    setup.kind = WaveBackendSetup::Kind::kJack;
  } else if (devices == "alsa") {
    setup.kind = WaveBackendSetup::Kind::kAlsa;
  } else if (devices == "null") {
    setup.kind = WaveBackendSetup::Kind::kNull;
    const int input = static_cast<int>(GetPrivateProfileIntA("Wave", "NullInput", 0, kAudIniName));
    setup.input = static_cast<kv::media::NullInput>(std::clamp(input, 0, 3));
  } else if (devices == "wavefile") {
    setup.kind = WaveBackendSetup::Kind::kWavFile;
    setup.outputFile = WaveKey("WaveOutFile");
    setup.inputFile = WaveKey("WaveInFile");
  }
  kv::media::SelectWaveBackend(setup);
}

IDXWaveCore* MakeHardwareCore(DWORD mode) {
  switch (mode) {
    case 32:
      SelectConfiguredWaveDevices();
      return new (std::nothrow) CCore32();
    case 16: return new (std::nothrow) CNullWaveCore(FALSE);
    case 2000: return new (std::nothrow) CCoreKS();
    default: return nullptr;
  }
}
