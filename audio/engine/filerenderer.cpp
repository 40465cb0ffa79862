#include "audio/engine/filerenderer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audmemalloc.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/dither.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"
#include "platform/com/taskmem.h"
#include "platform/media/seeking.h"
#include "platform/win/path.h"

namespace {

// Name buffers of the older interface hold 259 characters and the terminator.
constexpr std::size_t kMaxName = 260;

CAudioFileRenderer::FileFactory g_fileFactory = nullptr;

IFile* NewWaveFile() {
  if (g_fileFactory != nullptr) return g_fileFactory();
  return new (std::nothrow) CRiffWaveFile();
}

HRESULT Store(HRESULT hr) {
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

LONG RoundUp4(LONG n) { return (n + 3) & ~LONG{3}; }

}  // namespace

// ---- the pin -------------------------------------------------------------------------------

CAudioFileRenderPin::CAudioFileRenderPin(CAudioFileRenderer* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("file renderer input", filter, lock, result, u"FileRenderer_IPin"), m_pRenderer(filter) {}

HRESULT CAudioFileRenderPin::CheckMediaType(const CMediaType* type) { return m_pRenderer->CheckMediaType(type); }

HRESULT CAudioFileRenderPin::GetMediaType(int position, CMediaType* type) {
  return m_pRenderer->GetMediaType(position, type);
}

HRESULT CAudioFileRenderPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(type);
}

HRESULT CAudioFileRenderPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  return m_pRenderer->CompleteConnect();
}

HRESULT CAudioFileRenderPin::BreakConnect() {
  const HRESULT hr = m_pRenderer->BreakConnect();
  if (hr != S_OK) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CAudioFileRenderPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_pAllocator == nullptr && m_pRenderer->m_pAllocator != nullptr) {
    m_pAllocator = m_pRenderer->m_pAllocator;
    m_pAllocator->AddRef();
  }
  return CBaseInputPin::GetAllocator(allocator);
}

HRESULT CAudioFileRenderPin::Receive(IMediaSample* sample) {
  const HRESULT hr = m_pRenderer->Receive(sample);
  if (FAILED(hr) && hr != E_POINTER) {
    CAutoLock lock(&m_pRenderer->m_csReceive);
    m_pRenderer->m_dwState |= CAudioFileRenderer::kReceiveFailed;
    m_bRunTimeError = true;
  }
  return hr;
}

HRESULT CAudioFileRenderPin::EndOfStream() {
  CAutoLock lock(m_pLock);
  CAutoLock receive(&m_pRenderer->m_csReceive);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->EndOfStream();
}

HRESULT CAudioFileRenderPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  CAutoLock receive(&m_pRenderer->m_csReceive);
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pRenderer->BeginFlush();
}

HRESULT CAudioFileRenderPin::EndFlush() {
  CAutoLock lock(m_pLock);
  CAutoLock receive(&m_pRenderer->m_csReceive);
  return CBaseInputPin::EndFlush();
}

HRESULT CAudioFileRenderPin::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) { return E_NOTIMPL; }

// ---- creation ------------------------------------------------------------------------------

CAudioFileRenderer::CAudioFileRenderer(int key, HRESULT* result)
    : CBaseFilter("file renderer", nullptr, &m_csFilter, CLSID_AudioFileRenderer),
      m_nKey(key),
      m_pin(this, &m_csFilter, result) {}

HRESULT CAudioFileRenderer::Create(CFilterGraph* /*graph*/, int key, IBaseFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) CAudioFileRenderer(key, &hr);
  if (filter == nullptr) return Store(E_OUTOFMEMORY);
  if (FAILED(hr)) {
    delete filter;
    return Store(hr);
  }
  filter->NonDelegatingAddRef();
  *out = filter;
  return S_OK;
}

CAudioFileRenderer::~CAudioFileRenderer() {
  StopStreaming();
  ResetRenderer(FALSE);
  if (m_pPosition != nullptr) m_pPosition->NonDelegatingRelease();
  CoTaskMemFree(m_pScratch);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void CAudioFileRenderer::SetFileFactoryForTesting(FileFactory factory) { g_fileFactory = factory; }

HRESULT CAudioFileRenderer::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) {
    CAutoLock lock(&m_csFilter);
    if (m_pPosition == nullptr) {
      HRESULT hr = S_OK;
      auto* pass = new (std::nothrow) CPosPassThru("file renderer position", GetOwner(), &hr, &m_pin);
      if (pass == nullptr) return E_OUTOFMEMORY;
      if (FAILED(hr)) {
        delete pass;
        return hr;
      }
      pass->NonDelegatingAddRef();
      m_pPosition = pass;
    }
    return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
}

CBasePin* CAudioFileRenderer::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

HRESULT CAudioFileRenderer::SetAllocator(IMemAllocator* allocator) {
  if (allocator != nullptr) allocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = allocator;
  return S_OK;
}

HRESULT CAudioFileRenderer::GetAllocator(IMemAllocator** out) {
  if (out == nullptr) return E_POINTER;
  *out = m_pAllocator;
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CAudioFileRenderer::GetMode(unsigned long* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = m_ulMode;
  return S_OK;
}

// ---- format and names ----------------------------------------------------------------------

HRESULT CAudioFileRenderer::SetOutputFormat(const WAVEFORMATEX* format, BOOL split) {
  if (IsDestFileCreated()) return E_FAIL;
  if (format == nullptr) return E_POINTER;
  // Split files are a left and a right one.
  if (split && format->nChannels > 2) return E_INVALIDARG;
  m_bSplit = split;
  std::memcpy(&m_wfxDest, format, sizeof m_wfxDest);
  m_wfxDest.cbSize = 0;
  m_nFormatChannels = format->nChannels;
  m_nFiles = split ? format->nChannels : 1;
  if (split && format->nChannels > 1) {
    m_wfxDest.nChannels = 1;
    m_wfxDest.nBlockAlign = CalcBlockAlign(&m_wfxDest);
    m_wfxDest.nAvgBytesPerSec = m_wfxDest.nSamplesPerSec * m_wfxDest.nBlockAlign;
  }
  m_names.assign(static_cast<std::size_t>(m_nFiles), FileName{});
  return S_OK;
}

HRESULT CAudioFileRenderer::SetFileName(int index, const char* name) {
  if (name == nullptr || index < 0 || index >= static_cast<int>(m_names.size())) return E_INVALIDARG;
  // The name and its terminator must fit the name buffers that older callers keep.
  if (std::strlen(name) >= kMaxName) return E_INVALIDARG;
  if (IsDestFileCreated()) return E_FAIL;
  FileName& entry = m_names[static_cast<std::size_t>(index)];
  entry = FileName{};
  entry.name = name;
  return S_OK;
}

HRESULT CAudioFileRenderer::GetFileName(int index, char** out) {
  if (out == nullptr || index < 0 || index >= static_cast<int>(m_names.size())) return E_INVALIDARG;
  *out = nullptr;
  if (IsError() || !IsDestFileCreated()) return AUDERR_FILEWRITE;
  if (static_cast<std::size_t>(index) < m_files.size() && m_files[static_cast<std::size_t>(index)]->IsOpen()) {
    return AUDERR_FILEWRITE;
  }
  // The owner takes the result: it must be where the name says.
  const HRESULT hr = CommitDestFiles();
  if (FAILED(hr)) return hr;
  const std::string& name = m_names[static_cast<std::size_t>(index)].name;
  auto* copy = static_cast<char*>(CoTaskMemAlloc(name.size() + 1));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  *out = copy;
  return S_OK;
}

HRESULT CAudioFileRenderer::GetCurrentPosition(REFERENCE_TIME* out) {
  std::lock_guard<std::mutex> lock(m_csPosition);
  if (out == nullptr) return E_POINTER;
  *out = m_rtPosition;
  return IsError() ? E_FAIL : S_OK;
}

void CAudioFileRenderer::setCurrentPosition(REFERENCE_TIME position) {
  std::lock_guard<std::mutex> lock(m_csPosition);
  m_rtPosition = position;
}

// ---- media types ---------------------------------------------------------------------------

HRESULT CAudioFileRenderer::GetMediaType(int position, CMediaType* type) {
  if (position < 0 || type == nullptr) return E_INVALIDARG;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  const bool isFloat = position == 0;
  return FillMediaType(type, m_pDocument, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, m_nFormatChannels,
                       static_cast<int>(m_wfxDest.nSamplesPerSec), isFloat ? 32 : 16);
}

HRESULT CAudioFileRenderer::CheckMediaType(const CMediaType* type) {
  if (type == nullptr || type->Format() == nullptr || type->FormatLength() < sizeof(WAVEFORMATEX)) {
    return E_INVALIDARG;
  }
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, type->Format(), sizeof wfx);
  if (wfx.nSamplesPerSec != m_wfxDest.nSamplesPerSec) return E_INVALIDARG;
  if (IsValidMediaType(type, WAVE_FORMAT_IEEE_FLOAT, 0) == S_OK) return S_OK;
  return IsValidMediaType(type, WAVE_FORMAT_PCM, 0);
}

HRESULT CAudioFileRenderer::SetMediaType(const CMediaType* type) {
  WAVEFORMATEX input;
  std::memcpy(&input, type->Format(), sizeof input);
  if (input.nChannels == m_wfxDest.nChannels * m_nFiles) return S_OK;
  // The input decides the channel count; the owner's format the word length and the split.
  WAVEFORMATEX dest = m_wfxDest;
  dest.nChannels = input.nChannels;
  dest.nBlockAlign = CalcBlockAlign(&dest);
  dest.nAvgBytesPerSec = dest.nSamplesPerSec * dest.nBlockAlign;
  return FAILED(SetOutputFormat(&dest, m_bSplit)) ? E_FAIL : S_OK;
}

HRESULT CAudioFileRenderer::CompleteConnect() {
  setCurrentPosition(0);
  CAutoLock receive(&m_csReceive);
  m_dwState = 0;
  return S_OK;
}

HRESULT CAudioFileRenderer::BreakConnect() {
  if (!m_pin.IsConnected()) return S_FALSE;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  CAutoLock receive(&m_csReceive);
  ResetEndOfStream();
  return S_OK;
}

// ---- files ---------------------------------------------------------------------------------

HRESULT CAudioFileRenderer::CreateDestFiles() {
  if (IsDestFileCreated()) return S_OK;
  ReleaseFiles();
  auto fail = [this](HRESULT hr, bool fileFailed) {
    if (fileFailed) m_dwState |= kWriteFailed;
    ResetRenderer(TRUE);
    return Store(hr);
  };
  for (int i = 0; i < m_nFiles; ++i) {
    IFile* file = NewWaveFile();
    if (file == nullptr) return fail(E_OUTOFMEMORY, false);
    file->AddRef();
    m_files.push_back(file);
    FileName& entry = m_names[static_cast<std::size_t>(i)];
    if (entry.name.empty()) {
      CString made;
      const HRESULT hr = m_pDocument != nullptr ? m_pDocument->MakeTempName(made, nullptr, nullptr, "MX")
                                                : AudMakeTempName(nullptr, made, nullptr, nullptr, "MX");
      if (FAILED(hr)) return fail(hr, false);
      entry.name = made.GetString();
      entry.madeName = true;
    }
    if (entry.madeName || m_ulMode != 1) {
      // Another mode opens the caller's existing file itself: not ours to delete.
      entry.work = entry.name;
      entry.ownsWork = entry.madeName;
    } else {
      // A caller's file is replaced only by a finished render: the data goes beside it first.
      const std::string folder = kv::path::FolderOf(kv::path::ToPosix(entry.name));
      std::string work;
      const HRESULT hr = kv::audio::MakeUniqueFileName(folder.empty() ? "." : folder.c_str(), "MX", nullptr, &work);
      if (FAILED(hr)) return fail(hr, true);
      entry.work = work;
      entry.ownsWork = true;
    }
    HRESULT hr = file->Open(entry.work.c_str(), m_ulMode == 1 ? AUDFILE_CREATE | AUDFILE_UNBUFFERED : AUDFILE_UNBUFFERED,
                            m_wfxDest.nBlockAlign, 0);
    if (SUCCEEDED(hr)) hr = file->SetWaveFormat(reinterpret_cast<const tWAVEFORMATEX*>(&m_wfxDest));
    if (FAILED(hr)) return fail(hr, true);
  }
  m_dwState |= kCreated;
  return S_OK;
}

HRESULT CAudioFileRenderer::CloseDestFiles() {
  if (!IsDestFileCreated() || m_files.empty()) return S_OK;
  HRESULT first = S_OK;
  for (IFile* file : m_files) {
    if (!file->IsOpen()) continue;
    const HRESULT hr = file->Close();
    if (FAILED(hr) && SUCCEEDED(first)) {
      m_dwState |= kCloseFailed;
      first = Store(hr);
    }
  }
  return first;
}

bool CAudioFileRenderer::AnyFileOpen() {
  for (IFile* file : m_files) {
    if (file->IsOpen()) return true;
  }
  return false;
}

HRESULT CAudioFileRenderer::CommitDestFiles() {
  CAutoLock lock(&m_csFilter);
  CAutoLock receive(&m_csReceive);
  if (!IsDestFileCreated()) return S_OK;
  if (IsError() || AnyFileOpen()) return Store(AUDERR_FILEWRITE);
  for (FileName& entry : m_names) {
    if (entry.committed || entry.work.empty() || entry.work == entry.name) continue;
    if (std::rename(entry.work.c_str(), kv::path::ToPosix(entry.name).c_str()) != 0) {
      m_dwState |= kCloseFailed;
      return Store(AUDERR_FILEWRITE);
    }
    entry.committed = true;
  }
  return S_OK;
}

void CAudioFileRenderer::ReleaseFiles() {
  for (IFile* file : m_files) file->Release();
  m_files.clear();
}

HRESULT CAudioFileRenderer::ResetRenderer(BOOL deleteFiles) {
  CAutoLock lock(&m_csFilter);
  CAutoLock receive(&m_csReceive);
  // A file that cannot be closed is no render to keep; the rest of the reset still runs so that
  // no temporary file stays behind.
  const HRESULT closed = CloseDestFiles();
  const bool clean = SUCCEEDED(closed) && !IsError();
  const bool keep = clean && !deleteFiles && IsDestFileCreated();
  HRESULT hr = keep ? CommitDestFiles() : S_OK;
  ReleaseFiles();
  if (!keep || FAILED(hr)) {
    for (const FileName& entry : m_names) {
      // Only what this renderer made: its temporary file, or what it moved into place.
      if (!entry.ownsWork) continue;
      const std::string& own = entry.committed ? entry.name : entry.work;
      std::remove(kv::path::ToPosix(own).c_str());
    }
  }
  m_names.clear();
  setCurrentPosition(0);
  m_dwState = 0;
  m_nFiles = 0;
  m_bSplit = FALSE;
  m_ulMode = 1;
  SetAllocator(nullptr);
  if (FAILED(closed)) return closed;
  return hr;
}

// ---- states --------------------------------------------------------------------------------

HRESULT CAudioFileRenderer::ApplyToPinAllocator(HRESULT (IMemAllocator::*step)()) {
  if (!m_pin.IsConnected()) return S_OK;
  IMemAllocator* allocator = nullptr;
  HRESULT hr = m_pin.GetAllocator(&allocator);
  if (FAILED(hr)) return hr;
  hr = (allocator->*step)();
  allocator->Release();
  return hr;
}

HRESULT CAudioFileRenderer::CommitAllocators() { return ApplyToPinAllocator(&IMemAllocator::Commit); }

HRESULT CAudioFileRenderer::DecommitAllocators() { return ApplyToPinAllocator(&IMemAllocator::Decommit); }

HRESULT CAudioFileRenderer::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Paused) return S_OK;
  if (!IsDestFileCreated()) {
    const HRESULT hr = CreateDestFiles();
    if (FAILED(hr)) {
      m_dwState |= kCreateFailed;
      return Store(hr);
    }
  }
  for (IFile* file : m_files) {
    if (!file->IsOpen()) return Store(E_UNEXPECTED);
  }
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return Store(hr);
  {
    CAutoLock receive(&m_csReceive);
    StopStreaming();
  }
  hr = CommitAllocators();
  if (FAILED(hr)) return Store(hr);
  return S_OK;
}

HRESULT CAudioFileRenderer::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_csFilter);
  CAutoLock receive(&m_csReceive);
  if (m_State == State_Running) return S_OK;
  const HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return Store(hr);
  StartStreaming();
  // A source that ran dry while the graph was only paused has already delivered its end.
  SendEndOfStream();
  return S_OK;
}

HRESULT CAudioFileRenderer::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // The files close whatever else fails: a stopped render is over.
  HRESULT hr = CBaseFilter::Stop();
  if (hr == VFW_E_NO_ALLOCATOR) hr = S_OK;  // a pin without an allocator has nothing to stop
  const HRESULT decommitted = DecommitAllocators();
  if (SUCCEEDED(hr)) hr = decommitted;
  CAutoLock receive(&m_csReceive);
  StopStreaming();
  ResetEndOfStream();
  CloseDestFiles();
  return Store(hr);
}

// ---- streaming -----------------------------------------------------------------------------

HRESULT CAudioFileRenderer::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  CAutoLock receive(&m_csReceive);
  const HRESULT streaming = m_pin.CheckStreaming();
  if (streaming == S_FALSE) return S_FALSE;  // flushing: dropped
  if (streaming != S_OK || (m_dwState & kEndOfStream) != 0) return Store(E_UNEXPECTED);
  sample->AddRef();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
  if (timed) setCurrentPosition(start);
  const HRESULT hr = writeSamples(sample);
  if (timed && end > 0) setCurrentPosition(end);
  sample->Release();
  return hr == E_OUTOFMEMORY ? hr : Store(hr);
}

HRESULT CAudioFileRenderer::GrowScratch(std::size_t bytes) {
  if (bytes <= m_cbScratch) return S_OK;
  void* grown = CoTaskMemRealloc(m_pScratch, bytes);
  if (grown == nullptr) return E_OUTOFMEMORY;
  m_pScratch = static_cast<BYTE*>(grown);
  m_cbScratch = bytes;
  return S_OK;
}

HRESULT CAudioFileRenderer::writeSamples(IMediaSample* sample) {
  if (m_files.empty()) return E_UNEXPECTED;
  const CMediaType& type = m_pin.CurrentMediaType();
  if (type.Format() == nullptr) return E_UNEXPECTED;
  WAVEFORMATEX in;
  std::memcpy(&in, type.Format(), sizeof in);
  const int ci = in.nChannels;
  const int bi = in.wBitsPerSample;
  const int ai = in.nBlockAlign;
  const int bd = m_wfxDest.wBitsPerSample;
  const int n = m_nFiles;
  if (ai <= 0 || ci <= 0) return E_UNEXPECTED;
  const LONG frames = sample->GetActualDataLength() / ai;
  if (frames <= 0) return S_OK;
  if (n == 2 && ci != 2) return E_UNEXPECTED;

  // Three areas of the scratch buffer, each wide enough for every layout of the block at four
  // bytes a sample with the kernels' groups of four: a work copy of the input, the converted
  // interleaved block and the split blocks.
  const std::size_t area = (static_cast<std::size_t>(RoundUp4(frames)) + 4) * static_cast<std::size_t>(ci) * 4;
  HRESULT hr = GrowScratch(area * 3);
  if (FAILED(hr)) return hr;
  BYTE* work = m_pScratch;
  BYTE* converted = m_pScratch + area;
  BYTE* split = m_pScratch + 2 * area;
  const std::size_t inputBytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(ai);

  // Silence still waiting for its fill is written as zeros; the payload is not touched.
  BYTE* payload = nullptr;
  if (IsDeferredZerofill(sample)) {
    std::memset(work, 0, area);
    payload = work;
  } else {
    hr = GetMediaSamplePointer(sample, &payload);
    if (FAILED(hr) || payload == nullptr) return FAILED(hr) ? hr : E_UNEXPECTED;
  }

  // The packed 24-bit split works in groups of four frames: the right block starts past the
  // left one's last group, or a short block's padding would run into it.
  const LONG stride = (bd + 7) / 8 == 3 ? RoundUp4(frames) : frames;
  const BYTE* data = payload;
  if (bd == bi) {
    if (n == 2) {
      if (payload != work) std::memcpy(work, payload, inputBytes);
      WaveMix_Deinterleave(bd, work, split, frames, stride);
      data = split;
    }
  } else if (bi == 32) {
    // Dither and conversion work on a copy: the sample stays as it came.
    if (payload != work) std::memcpy(work, payload, inputBytes);
    auto* floats = reinterpret_cast<float*>(work);
    const int count = ci * frames;
    if (theAudCfg.m_bDither) AudDither(floats, count, 24 - bd);
    const double scale = static_cast<double>(1LL << (bd - 1));
    const int bytes = m_wfxDest.nChannels > 0 ? m_wfxDest.nBlockAlign / m_wfxDest.nChannels : 0;
    switch (bytes) {
      case 2:
        CopyFloatToInt16Clip(reinterpret_cast<short*>(converted), floats, count, scale, ci, ci * 2);
        break;
      case 3:
        CopyFloatToInt24Clip(reinterpret_cast<LONG*>(converted), floats, count, scale, ci, ci * 3);
        break;
      case 4:
        CopyFloatToInt32Clip(reinterpret_cast<LONG*>(converted), floats, count, scale, ci, ci * 4);
        break;
      default:
        return E_NOTIMPL;
    }
    data = converted;
    if (n == 2) {
      WaveMix_Deinterleave(bd, converted, split, frames, stride);
      data = split;
    }
  } else if (bi == 16) {
    if (payload != work) std::memcpy(work, payload, inputBytes);
    WaveMix_Widen16(bd, work, ci * frames);
    data = work;
    if (n == 2) {
      WaveMix_Deinterleave(bd, work, split, frames, stride);
      data = split;
    }
  } else {
    return E_NOTIMPL;
  }

  const std::size_t pitch = bd == 16 ? 2 : 4;
  for (int i = 0; i < n; ++i) {
    const BYTE* from = data + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride) * pitch;
    if (m_files[static_cast<std::size_t>(i)]->Write(from, frames) < frames) {
      m_dwState |= kWriteFailed;
      return AUDERR_FILEWRITE;
    }
  }
  return S_OK;
}

HRESULT CAudioFileRenderer::EndOfStream() {
  if (IsStopped()) return S_OK;
  CAutoLock receive(&m_csReceive);
  m_dwState |= kEndOfStream;
  if (IsStreaming()) SendEndOfStream();
  return S_OK;
}

void CAudioFileRenderer::SendEndOfStream() {
  CAutoLock receive(&m_csReceive);
  if ((m_dwState & kEndOfStream) == 0 || (m_dwState & kEndOfStreamSent) != 0) return;
  m_dwState |= kEndOfStreamSent;
  NotifyEvent(EC_COMPLETE, 0, 0);
}

HRESULT CAudioFileRenderer::BeginFlush() {
  ResetEndOfStream();
  return S_OK;
}
