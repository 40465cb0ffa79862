#include "audio/engine/coreks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/base/audapi.h"
#include "audio/engine/deviceset.h"
#include "platform/win/clock.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

// The largest channel count among a pin's audio ranges of a wave-format-tag sub-format.
int PinChannels(CKsFilter* filter, CKsPin* pin) {
  KSMULTIPLE_ITEM* item = nullptr;
  if (!filter->GetPinPropertyMulti(pin->m_pinId, KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, &item)) return 0;
  int channels = 0;
  KsForEachRange(item, [&](const KSDATARANGE_AUDIO& range, ULONG) {
    if (range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_AUDIO && KsIsWaveTagSubFormat(range.DataRange.SubFormat) &&
        static_cast<int>(range.MaximumChannels) > channels)
      channels = static_cast<int>(range.MaximumChannels);
  });
  std::free(item);
  return channels;
}

bool Valid(const WaveCoreBlock* block, int index) { return block != nullptr && index >= 0 && index < block->count; }

// The block counters change only on the audio thread (writes, polled completions) or while the
// device set holds the block stopped; a plain store avoids a locked read-modify-write per buffer.
void Bump(std::atomic<SHORT>& counter, int by) {
  counter.store(static_cast<SHORT>(counter.load(std::memory_order_relaxed) + by), std::memory_order_release);
}

KsStereoPair* PairOf(WaveCoreBlock* block) { return static_cast<KsStereoPair*>(block->ksPair); }
CKsPin* PinOf(WaveCoreBlock* block) { return static_cast<CKsPin*>(block->ksPin); }

// The time a block's buffer at its done index came back. The pairs of one pin get each buffer
// back together, so the first of them to take it reads the clock and the others take that time;
// once all have, the next take reads it again.
DWORD CompletionTime(WaveCoreBlock* block) {
  CKsPin* pin = PinOf(block);
  const int index = block->doneIndex;
  if (pin == nullptr || pin->m_openCount <= 1 || pin->m_records == nullptr || index < 0 || index >= pin->m_bufferCount)
    return timeGetTime();
  KsBufferRecord& record = pin->m_records[index];
  if (record.doneTaken <= 0 || record.doneTaken >= pin->m_openCount) {
    record.doneMs = timeGetTime();
    record.doneTaken = 0;
  }
  ++record.doneTaken;
  return record.doneMs;
}

}  // namespace

const KsStereoPair* WideKsPair(const WaveCoreBlock* block) {
  if (block == nullptr || block->format.nChannels != 2 || block->ksPair == nullptr) return nullptr;
  const auto* pair = static_cast<const KsStereoPair*>(block->ksPair);
  return pair->channels > 2 ? pair : nullptr;
}

CCoreKS::CCoreKS() = default;

CCoreKS::~CCoreKS() {
  FreePairs();
  StopKs();
  if (m_hRunGate != nullptr) CloseHandle(m_hRunGate);
}

BOOL CCoreKS::CCoreKSAdvise::RequestStart() {
  m_pCore->m_sync.startRequest.store(1);
  return m_pCore->m_hRunGate != nullptr ? SetEvent(m_pCore->m_hRunGate) : FALSE;
}

CoreSyncRecord* CCoreKS::CCoreKSAdvise::SetSyncValue(DWORD value) {
  m_pCore->m_sync.syncValue = value;
  return &m_pCore->m_sync;
}

BOOL CCoreKS::Initialize() {
  if (m_hRunGate == nullptr) m_hRunGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_hRunGate == nullptr) return FALSE;
  return SUCCEEDED(Start()) ? TRUE : FALSE;
}

HRESULT CCoreKS::Start() {
  FreePairs();
  if (!AudInitializeKS()) return S_FALSE;
  CKsFilterList* render = nullptr;
  CKsFilterList* capture = nullptr;
  HRESULT hr = GetKsFilterLists(&render, &capture);
  if (FAILED(hr)) return hr;
  for (int i = 0; render != nullptr && i < render->m_filters.GetCount(); ++i) {
    CKsFilter* filter = render->m_filters.GetItem(i);
    if (FAILED(hr = AddPairs(filter->m_renderSinkPins, filter, m_renderPairs))) return hr;
  }
  for (int i = 0; capture != nullptr && i < capture->m_filters.GetCount(); ++i) {
    CKsFilter* filter = capture->m_filters.GetItem(i);
    if (FAILED(hr = AddPairs(filter->m_capturePins, filter, m_capturePairs))) return hr;
  }
  return S_OK;
}

HRESULT CCoreKS::AddPairs(KVArray<CKsPin*>& pins, CKsFilter* filter, KVArray<KsStereoPair*>& pairs) {
  int channels = 0;
  for (int i = 0; i < pins.GetCount() && channels <= 0; ++i) channels = PinChannels(filter, pins.GetItem(i));
  for (int first = 0; first < channels; first += 2) {
    auto* pair = new (std::nothrow) KsStereoPair{filter, first, channels};
    if (pair == nullptr) return E_OUTOFMEMORY;
    if (!pairs.InsertAt(-1, pair)) {
      delete pair;
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

void CCoreKS::FreePairs() {
  for (KVArray<KsStereoPair*>* list : {&m_renderPairs, &m_capturePairs}) {
    for (int i = 0; i < list->GetCount(); ++i) delete list->GetItem(i);
    list->RemoveAll();
  }
}

int CCoreKS::GetOutputDeviceName(int device, char* buffer, int size) {
  return CoreDeviceName(*this, true, device, buffer, size);
}
int CCoreKS::GetInputDeviceName(int device, char* buffer, int size) {
  return CoreDeviceName(*this, false, device, buffer, size);
}

MMRESULT CCoreKS::GetCaps(KVArray<KsStereoPair*>& pairs, UINT device, WaveDevCaps* caps, DWORD support) {
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  if (device >= static_cast<UINT>(pairs.GetCount())) return MMSYSERR_BADDEVICEID;
  KsStereoPair* pair = pairs.GetItem(static_cast<int>(device));
  if (pair == nullptr || pair->filter == nullptr) return MMSYSERR_ERROR;
  *caps = WaveDevCaps{};
  caps->kind = 2;
  caps->support = support;
  const char* name = pair->filter->GetFriendlyName();
  if (pair->channels >= 3)
    std::snprintf(caps->name, sizeof caps->name, "%s %d/%d", name, pair->firstChannel + 1, pair->firstChannel + 2);
  else
    std::snprintf(caps->name, sizeof caps->name, "%s", name);
  // Cut to the record's room and terminated.
  std::snprintf(caps->devicePath, sizeof caps->devicePath, "%s", pair->filter->GetDevicePath());
  return MMSYSERR_NOERROR;
}

int CCoreKS::CaptureChannels(UINT device) {
  if (device >= static_cast<UINT>(m_capturePairs.GetCount())) return 2;
  return m_capturePairs.GetItem(static_cast<int>(device))->channels;
}

MMRESULT CCoreKS::WaveOutGetDevCaps(UINT device, WaveDevCaps* caps) { return GetCaps(m_renderPairs, device, caps, 32); }
MMRESULT CCoreKS::WaveInGetDevCaps(UINT device, WaveDevCaps* caps) { return GetCaps(m_capturePairs, device, caps, 0); }

WaveCoreBlock* CCoreKS::AllocWaveBuffers(int count, SHORT active, DWORD bytes) {
  if (count < 1 || count > 0x7FFF || bytes < 1) return nullptr;
  auto* block = new (std::nothrow) WaveCoreBlock();
  if (block == nullptr) return nullptr;
  const auto n = static_cast<std::size_t>(count);
  block->headers = new (std::nothrow) WAVEHDR[n]();
  block->values = new (std::nothrow) DWORD[n]();
  block->data = new (std::nothrow) BYTE*[n]();
  if (block->headers == nullptr || block->values == nullptr || block->data == nullptr) {
    FreeWaveBuffers(block);
    return nullptr;
  }
  block->core = this;
  block->active = active;
  block->count = static_cast<SHORT>(count);
  block->sync = &m_sync;
  block->done = &m_done;
  block->ksBytes = bytes;
  for (std::size_t i = 0; i < n; ++i) block->headers[i].dwBufferLength = bytes;
  block->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  return block;
}

void CCoreKS::FreeWaveBuffers(WaveCoreBlock* block) {
  if (block == nullptr) return;
  delete[] block->headers;
  delete[] block->values;
  delete[] block->data;
  delete block;
}

HANDLE CCoreKS::GetBufferEvent(WaveCoreBlock* block) {
  if (block == nullptr || block->ksPair == nullptr || PinOf(block) == nullptr) return nullptr;
  CKsPin* pin = PinOf(block);
  const int index = block->doneIndex;
  if (index < 0 || index >= pin->m_bufferCount || pin->m_records == nullptr) return nullptr;
  return pin->m_records[index].overlapped.hEvent;
}

DWORD CCoreKS::MeasureDmaBlockSize(WaveCoreBlock* block) {
  if (block == nullptr || PinOf(block) == nullptr) return 0;
  return PinOf(block)->GetFramingSize();
}

MMRESULT CCoreKS::Open(bool output, WaveCoreBlock* block, UINT device) {
  KVArray<KsStereoPair*>& pairs = output ? m_renderPairs : m_capturePairs;
  if (device >= static_cast<UINT>(pairs.GetCount())) return MMSYSERR_BADDEVICEID;
  if (block == nullptr) return MMSYSERR_ERROR;
  if (block->ksPin != nullptr) return MMSYSERR_ALLOCATED;
  KsStereoPair* pair = pairs.GetItem(static_cast<int>(device));
  block->ksPair = pair;
  auto* filter = dynamic_cast<CPCMAudioFilter*>(pair->filter);
  if (filter == nullptr) return MMSYSERR_INVALHANDLE;
  CKsPin*& chosen = output ? filter->m_renderPin : filter->m_capturePin;
  if (chosen == nullptr) {
    WAVEFORMATEX format = block->format;
    if (format.nChannels == 2) {
      format.nChannels = static_cast<WORD>(pair->channels);
      format.nBlockAlign = static_cast<WORD>(block->format.nBlockAlign / 2 * pair->channels);
      format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    }
    const int blockFrames = block->format.nBlockAlign != 0 ? static_cast<int>(block->ksBytes / block->format.nBlockAlign) : 0;
    const int engineFrames = static_cast<int>(CDXDeviceSet::GetBufferLength());
    const BOOL made = output ? filter->CreateRenderPin(&format, block->count, engineFrames, blockFrames, FALSE, 0)
                             : filter->CreateCapturePin(&format, block->count, engineFrames, blockFrames, 0);
    if (!made) {
      if (chosen != nullptr) chosen->Close();
      chosen = nullptr;
      return WAVERR_BADFORMAT;
    }
  }
  CKsPin* pin = chosen;
  block->ksPin = pin;
  ++pin->m_openCount;
  for (int i = 0; i < block->count && i < pin->m_bufferCount; ++i) {
    block->headers[i].lpData = reinterpret_cast<LPSTR>(pin->m_records[i].data);
    block->headers[i].dwBufferLength = pin->m_bufferSize;
    block->data[i] = pin->m_records[i].data;
  }
  block->handle = reinterpret_cast<void*>(1);
  return MMSYSERR_NOERROR;
}

MMRESULT CCoreKS::Close(bool output, WaveCoreBlock* block) {
  if (block == nullptr || block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOERROR;
  CKsPin* pin = PinOf(block);
  --pin->m_openCount;
  pin->m_writeRound = 0;
  if (pin->m_openCount > 0) {
    block->ksPin = nullptr;
    block->handle = nullptr;
    return MMSYSERR_NOERROR;
  }
  pin->Close();
  CKsFilter* filter = PairOf(block)->filter;
  if (filter != nullptr) (output ? filter->m_renderPin : filter->m_capturePin) = nullptr;
  block->ksPin = nullptr;
  block->ksPair = nullptr;
  block->handle = nullptr;
  Sleep(100);
  return MMSYSERR_NOERROR;
}

MMRESULT CCoreKS::WaveOutOpen(WaveCoreBlock* block, UINT device, DWORD) { return Open(true, block, device); }
MMRESULT CCoreKS::WaveInOpen(WaveCoreBlock* block, UINT device, DWORD) { return Open(false, block, device); }
MMRESULT CCoreKS::WaveOutClose(WaveCoreBlock* block) { return Close(true, block); }
MMRESULT CCoreKS::WaveInClose(WaveCoreBlock* block) { return Close(false, block); }

namespace {
MMRESULT Prepare(WaveCoreBlock* block, int index, bool prepared) {
  if (!Valid(block, index)) return MMSYSERR_INVALPARAM;
  if (prepared)
    block->headers[index].dwFlags |= WHDR_PREPARED;
  else
    block->headers[index].dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT CCoreKS::WaveOutPrepareHeader(WaveCoreBlock* b, int i) { return Prepare(b, i, true); }
MMRESULT CCoreKS::WaveOutUnprepareHeader(WaveCoreBlock* b, int i) { return Prepare(b, i, false); }
MMRESULT CCoreKS::WaveInPrepareHeader(WaveCoreBlock* b, int i) { return Prepare(b, i, true); }
MMRESULT CCoreKS::WaveInUnprepareHeader(WaveCoreBlock* b, int i) { return Prepare(b, i, false); }

MMRESULT CCoreKS::Write(bool output, WaveCoreBlock* block, int index) {
  if (block == nullptr || block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOTENABLED;
  CKsPin* pin = PinOf(block);
  if (++pin->m_writeRound >= pin->m_openCount) {
    pin->m_writeRound = 0;
    if (!(output ? pin->WriteData(index) : pin->ReadData(index))) return MMSYSERR_ERROR;
  }
  Bump(block->queued, 1);
  Bump(block->submitted, 1);
  return MMSYSERR_NOERROR;
}

MMRESULT CCoreKS::WaveOutWrite(WaveCoreBlock* b, int i) { return Write(true, b, i); }
MMRESULT CCoreKS::WaveInAddBuffer(WaveCoreBlock* b, int i) { return Write(false, b, i); }

MMRESULT CCoreKS::Pause(WaveCoreBlock* block) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  if (block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOTENABLED;
  CKsPin* pin = PinOf(block);
  if (pin->m_state == KSSTATE_PAUSE) return MMSYSERR_NOERROR;
  if (!pin->SetState(KSSTATE_ACQUIRE) || !pin->SetState(KSSTATE_PAUSE)) return MMSYSERR_ERROR;
  return MMSYSERR_NOERROR;
}

MMRESULT CCoreKS::Run(WaveCoreBlock* block) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  if (block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOTENABLED;
  CKsPin* pin = PinOf(block);
  if (pin->m_state == KSSTATE_RUN) return MMSYSERR_NOERROR;
  return pin->SetState(KSSTATE_RUN) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT CCoreKS::WaveOutPause(WaveCoreBlock* b) { return Pause(b); }
MMRESULT CCoreKS::WaveInPause(WaveCoreBlock* b) { return Pause(b); }
MMRESULT CCoreKS::WaveOutRestart(WaveCoreBlock* b) { return Run(b); }
MMRESULT CCoreKS::WaveInStart(WaveCoreBlock* b) { return Run(b); }

MMRESULT CCoreKS::WaveOutReset(WaveCoreBlock* block) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  if (block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOTENABLED;
  return PinOf(block)->SetState(KSSTATE_STOP) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT CCoreKS::WaveInStop(WaveCoreBlock* block) {
  const MMRESULT r = WaveOutReset(block);
  if (r == MMSYSERR_NOERROR || r == MMSYSERR_ERROR) block->queued.store(0);
  return r;
}

DWORD CCoreKS::Position(WaveCoreBlock* block) {
  if (block == nullptr) return MMSYSERR_INVALPARAM;
  if (block->ksPair == nullptr || PinOf(block) == nullptr) return MMSYSERR_NOTENABLED;
  auto* pin = static_cast<CPCMAudioPin*>(PinOf(block));
  KSAUDIO_POSITION position{};
  if (!pin->GetAudioPosition(&position)) return MMSYSERR_ERROR;
  DWORD frame = block->format.nBlockAlign;
  if (const KsStereoPair* wide = WideKsPair(block)) frame = block->format.nBlockAlign / 2 * static_cast<DWORD>(wide->channels);
  if (frame == 0) return MMSYSERR_ERROR;
  return static_cast<DWORD>(position.PlayOffset / frame);
}

DWORD CCoreKS::WaveOutGetPosition(WaveCoreBlock* b) { return Position(b); }
DWORD CCoreKS::WaveInGetPosition(WaveCoreBlock* b) { return Position(b); }

void CCoreKS::OnWaveOutDone(UINT message, WaveCoreBlock* b, WAVEHDR*) {
  if (message != WOM_DONE || b == nullptr) return;
  Bump(b->queued, -1);
  Bump(b->completed, 1);
  const DWORD now = CompletionTime(b);
  b->lastDoneMs = now;
  b->backToBack = 0;
  b->armed = 0;
  if (b->timingSink != 0 || b->externalClock != 0) {
    m_done.doneCount.fetch_add(1);
    m_done.lastDoneMs = now;
  }
}

void CCoreKS::OnWaveInData(UINT message, WaveCoreBlock* b, WAVEHDR*) {
  if (message != WIM_DATA || b == nullptr) return;
  Bump(b->queued, -1);
  Bump(b->completed, 1);
  const DWORD now = CompletionTime(b);
  const int i = b->doneIndex;
  b->doneIndex = static_cast<SHORT>(i + 1 >= b->count ? 0 : i + 1);
  b->lastDoneMs = now;
  b->consumeMs = now;
}
