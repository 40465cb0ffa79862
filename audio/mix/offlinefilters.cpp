#include "audio/mix/offlinefilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/fileref.h"
#include "audio/engine/wavedevapi.h"
#include "audio/mix/sampleconv.h"
#include "audio/mix/wavemix.h"

namespace {

// Folds interleaved float pairs into their means, in place.
void FoldFloat(float* data, long frames) {
  for (long i = 0; i < frames; ++i) data[i] = (data[2 * i] + data[2 * i + 1]) * 0.5f;
}

}  // namespace

// ---- media types ---------------------------------------------------------------------------

HRESULT CheckMediaType(const CMediaType* type, BOOL allowFloat) {
  if (type == nullptr || type->Format() == nullptr || type->FormatLength() < sizeof(WAVEFORMATEX) ||
      *type->Type() != MEDIATYPE_Audio || type->IsTemporalCompressed() || !type->IsFixedSize())
    return E_INVALIDARG;
  WAVEFORMATEX f;
  std::memcpy(&f, type->Format(), sizeof f);
  if (allowFloat && f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32) return S_OK;
  if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16) return S_OK;
  return E_INVALIDARG;
}

HRESULT SetWaveMediaType(CMediaType* type, const WAVEFORMATEX* format) {
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(format->nBlockAlign);
  const ULONG bytes = sizeof(WAVEFORMATEX) + format->cbSize;
  if (!type->SetFormat(reinterpret_cast<const BYTE*>(format), bytes)) return E_OUTOFMEMORY;
  return S_OK;
}

namespace {
HRESULT InitType(long rate, int channels, WORD tag, int bytes, CMediaType* type, WAVEFORMATEX* format) {
  format->wFormatTag = tag;
  format->nChannels = static_cast<WORD>(channels);
  format->nSamplesPerSec = static_cast<DWORD>(rate);
  format->nBlockAlign = static_cast<WORD>(bytes * channels);
  format->nAvgBytesPerSec = format->nBlockAlign * format->nSamplesPerSec;
  format->wBitsPerSample = static_cast<WORD>(8 * bytes);
  format->cbSize = 0;
  return SetWaveMediaType(type, format);
}
}  // namespace

HRESULT InitMediaType16PCM(long rate, int channels, CMediaType* type, WAVEFORMATEX* format) {
  return InitType(rate, channels, WAVE_FORMAT_PCM, 2, type, format);
}
HRESULT InitMediaType32Float(long rate, int channels, CMediaType* type, WAVEFORMATEX* format) {
  return InitType(rate, channels, WAVE_FORMAT_IEEE_FLOAT, 4, type, format);
}
HRESULT InitMediaTypeForBits(long rate, int channels, int bits, CMediaType* type, WAVEFORMATEX* format) {
  return bits == 16 ? InitMediaType16PCM(rate, channels, type, format)
                    : InitMediaType32Float(rate, channels, type, format);
}

// ---- sources -------------------------------------------------------------------------------

namespace {
// Whether the installed device is of a class that mixes many voices.
bool IsMixingDeviceClass() {
  IWaveDev* device = AudIsHardwareInstalled() ? kv::audio::AudDevice() : nullptr;
  GUID id{};
  if (device == nullptr || device->GetClassID(&id) == nullptr) return false;
  return id == CLSID_WaveWindowsMM || id == CLSID_WaveDX;
}
}  // namespace

int CAudioSource::getHardwareVoices() {
  const LONG limit = AudGetMaxTracks();
  if (AudIsHardwareInstalled() && limit == 0x7FFFFFFF) return IsMixingDeviceClass() ? 32 : 1;
  // Twice the track limit, as far as the mixer's record holds voices.
  return static_cast<int>(std::clamp<LONGLONG>(2LL * limit, 1, CAudMixer::kMaxVoices));
}

int CAudioSource::getHardwarePolyphony() { return IsMixingDeviceClass() ? TRUE : FALSE; }

CAudioEventSource::CAudioEventSource(CAudEvent* clip, long length) : m_clip(clip) {
  this->length = length == -1 && clip != nullptr ? clip->GetDuration() : length;
}

BOOL CAudioEventSource::GetWaveData(long from, long to, char* out) {
  const CAudClip* clip = CAudClip::From(m_clip);
  if (clip == nullptr) return FALSE;
  tWAVEFORMATEX f{};
  clip->GetWaveFormat(&f, sizeof f);
  if (f.wBitsPerSample == 16 || f.wBitsPerSample == 0) return clip->GetWaveData(from, to, out) ? TRUE : FALSE;
  // Deeper clips through floats, saturated to 16 bits.
  const int ch = std::max<int>(f.nChannels, 1);
  std::unique_ptr<float[]> floats(new (std::nothrow) float[static_cast<std::size_t>(to - from) * ch + 4]);
  if (!floats || !clip->GetWaveDataFloat(from, to, floats.get())) return FALSE;
  CopyFloatToInt16Clip(reinterpret_cast<short*>(out), floats.get(), static_cast<int>((to - from) * ch), 32768.0, 1,
                       2);
  return TRUE;
}

BOOL CAudioEventSource::GetWaveDataFloat(long from, long to, float* out) {
  const CAudClip* clip = CAudClip::From(m_clip);
  return clip != nullptr && clip->GetWaveDataFloat(from, to, out) ? TRUE : FALSE;
}

int CAudioEventSource::GetNumChannels() const {
  return m_clip != nullptr ? static_cast<int>(m_clip->GetInterleave()) : 1;
}

CAudioStereoMixSource::CAudioStereoMixSource(CAudTrack* first, CAudTrack* second, long from, long to,
                                             long bufferBytes) {
  m_tracks.Add(0, first);
  m_tracks.Add(1, second);
  Make(from, to, bufferBytes);
}

CAudioStereoMixSource::CAudioStereoMixSource(CDict<int, CAudTrack*>* tracks, long from, long to, long bufferBytes) {
  for (int i = 0; tracks != nullptr && i < tracks->GetCount(); ++i) {
    int key = 0;
    CAudTrack* track = nullptr;
    tracks->GetEntryAt(i, &key, &track);
    m_tracks.Add(key, track);
  }
  Make(from, to, bufferBytes);
}

void CAudioStereoMixSource::Make(long from, long to, long bufferBytes) {
  start = from;
  end = to;
  length = to - from;
  m_bufferBytes = bufferBytes;
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    int key = 0;
    CAudTrack* track = nullptr;
    m_tracks.GetEntryAt(i, &key, &track);
    if (CAudEngineTrack* engine = CAudEngineTrack::From(track)) m_engineTracks[key] = engine;
  }
  m_mixer.reset(new (std::nothrow)
                    CAudMixer(2, getHardwareVoices(), 1, static_cast<int>(bufferBytes), getHardwarePolyphony()));
}

CAudioStereoMixSource::~CAudioStereoMixSource() = default;

BOOL CAudioStereoMixSource::GetWaveData(long from, long to, char* out) {
  if (from >= to) return TRUE;
  if (!m_mixer) return FALSE;
  const long piece = std::max<long>(m_bufferBytes / 4, 1);
  for (long at = from; at < to; at += piece) {
    const long n = std::min(piece, to - at);
    if (FAILED(m_mixer->Flatten(0, m_engineTracks, at, n, 0, 0))) return FALSE;
    if (FAILED(m_mixer->Mix(reinterpret_cast<ULONG*>(out + (at - from) * 4), 0, 0, n))) return FALSE;
  }
  return TRUE;
}

BOOL CAudioStereoMixSource::GetWaveDataFloat(long from, long to, float* out) {
  if (from >= to) return TRUE;
  if (!m_mixer) return FALSE;
  const long piece = std::max<long>(m_bufferBytes / 8, 1);
  for (long at = from; at < to; at += piece) {
    const long n = std::min(piece, to - at);
    if (FAILED(m_mixer->Flatten(0, m_engineTracks, at, n, 1, 0))) return FALSE;
    if (FAILED(m_mixer->Mix(out + (at - from) * 2, 0))) return FALSE;
  }
  return TRUE;
}

// ---- source filter -------------------------------------------------------------------------

CPlugInSrcStream::CPlugInSrcStream(HRESULT* result, CBaseFilter* filter, WAVEFORMATEX* format, long bufferBytes)
    : CBaseOutputPin("CPlugInSrcStream", filter, static_cast<CPlugInSrc*>(filter)->GetStateLock(), result,
                     reinterpret_cast<LPCWSTR>(u"Plug-in src")),
      m_bufferBytes(bufferBytes) {
  if (format != nullptr) m_format = *format;
}

void CPlugInSrcStream::SetWaveFormat(const WAVEFORMATEX* format) {
  if (format != nullptr) m_format = *format;
}

BOOL CPlugInSrcStream::GetChannelConvert() const {
  return m_source != nullptr && m_source->GetNumChannels() != m_format.nChannels ? TRUE : FALSE;
}

void CPlugInSrcStream::SetSourceData(CAudioSource* source, long from, long to) {
  CAutoLock lock(&m_streamLock);
  m_source = source;
  m_start = m_position = from;
  m_end = to;
  m_discontinuity = TRUE;
}

HRESULT CPlugInSrcStream::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pLock);
  const HRESULT hr = ::CheckMediaType(type, TRUE);
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  WAVEFORMATEX f;
  std::memcpy(&f, type->Format(), sizeof f);
  return f.nChannels == m_format.nChannels ? S_OK : E_INVALIDARG;
}

HRESULT CPlugInSrcStream::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(m_pLock);
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return SetWaveMediaType(type, &m_format);
}

HRESULT CPlugInSrcStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAutoLock lock(m_pLock);
  request->cBuffers = 2;
  request->cbBuffer = static_cast<LONG>(m_bufferBytes + 32);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPlugInSrcStream::BreakConnect() {
  CAutoLock lock(m_pLock);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CPlugInSrcStream::PushBuffer() {
  CAutoLock streamLock(&m_streamLock);
  CAutoLock stateLock(m_pLock);
  if (m_source == nullptr || m_position >= m_end) return S_FALSE;
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  sample->SetDiscontinuity(m_discontinuity);
  m_discontinuity = FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const int channels = m_format.nChannels;
  const int sourceChannels = m_source->GetNumChannels();
  const long block = m_format.nBlockAlign;
  const long frameBytes = channels == 1 && sourceChannels != channels ? 2 * block : block;
  const long maxFrames = m_bufferBytes / frameBytes;
  long frames = std::min(m_end - m_position, maxFrames);
  const bool isFloat = m_format.wBitsPerSample != 16;
  auto read = [&](long count) {
    return isFloat ? m_source->GetWaveDataFloat(m_position, m_position + count, reinterpret_cast<float*>(data))
                   : m_source->GetWaveData(m_position, m_position + count, reinterpret_cast<char*>(data));
  };
  BOOL ok = TRUE;
  if (sourceChannels == channels) {
    ok = read(frames);
  } else if (channels == 2) {
    ok = read(frames);
    if (ok) WaveMix_Mono2Stereo(isFloat ? 32 : 16, data, data, frames);
  } else {
    if (2 * frames > maxFrames) frames /= 2;
    ok = read(frames);
    if (ok && isFloat)
      FoldFloat(reinterpret_cast<float*>(data), frames);
    else if (ok)
      WaveMix_Stereo2Mono(16, data, data, frames);
  }
  if (!ok) {
    sample->Release();
    return E_FAIL;
  }
  sample->SetActualDataLength(static_cast<LONG>(block * frames));
  m_position += frames;
  if (m_advise != nullptr) m_advise->OnFramesPushed(frames);
  hr = Deliver(sample);
  sample->Release();
  return hr;
}

HRESULT CPlugInSrcStream::PushBuffer(IMediaSample* sample, short* scratch) {
  CAutoLock streamLock(&m_streamLock);
  CAutoLock stateLock(m_pLock);
  sample->SetDiscontinuity(m_discontinuity);
  m_discontinuity = FALSE;
  if (m_source == nullptr || m_source->GetNumChannels() == m_format.nChannels) return Deliver(sample);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const long bytes = sample->GetActualDataLength();
  const bool isFloat = m_format.wBitsPerSample != 16;
  if (m_format.nChannels == 1) {
    if (isFloat)
      FoldFloat(reinterpret_cast<float*>(data), bytes / 8);
    else
      WaveMix_Stereo2Mono(16, data, data, bytes / 4);
    return Deliver(sample);
  }
  WaveMix_Mono2Stereo(m_format.wBitsPerSample, scratch, data, bytes / (m_format.wBitsPerSample / 8));
  CBufMediaSample wide;
  wide.SetPointer(reinterpret_cast<BYTE*>(scratch), 2 * bytes);
  wide.SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  return Deliver(&wide);
}

CPlugInSrc::CPlugInSrc(IUnknown* outer, long* result, WAVEFORMATEX* format, long bufferBytes)
    : CBaseFilter("CPlugInSrc", outer, &m_stateLock, CLSID_AudPlugInSource) {
  HRESULT hr = S_OK;
  m_stream.reset(new (std::nothrow) CPlugInSrcStream(&hr, this, format, bufferBytes));
  if (result != nullptr) *result = !m_stream ? E_OUTOFMEMORY : hr;
}

CPlugInSrc::~CPlugInSrc() = default;

CBasePin* CPlugInSrc::GetPin(int n) { return n == 0 ? m_stream.get() : nullptr; }

// ---- render filter -------------------------------------------------------------------------

CPlugInDstPin::CPlugInDstPin(CPlugInDst* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("CPlugInDstPin", filter, lock, result, reinterpret_cast<LPCWSTR>(u"In")), m_owner(filter) {}

HRESULT CPlugInDstPin::CheckMediaType(const CMediaType* type) { return m_owner->CheckMediaType(type); }

HRESULT CPlugInDstPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (SUCCEEDED(hr)) hr = m_owner->SetMediaType(type);
  return hr;
}

HRESULT CPlugInDstPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_owner->DoRenderSample(sample);
}

HRESULT CPlugInDstPin::EndOfStream() {
  m_owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

CPlugInDst::CPlugInDst(IUnknown* outer, long* result, CAudDocument* document)
    : CBaseFilter("CPlugInDst", outer, &m_lock, CLSID_AudPlugInRender), m_document(document) {
  HRESULT hr = S_OK;
  m_pin.reset(new (std::nothrow) CPlugInDstPin(this, &m_lock, &hr));
  if (result != nullptr) *result = !m_pin ? E_OUTOFMEMORY : hr;
}

CPlugInDst::~CPlugInDst() { freeMemory(); }

CBasePin* CPlugInDst::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

HRESULT CPlugInDst::CheckMediaType(const CMediaType* type) { return ::CheckMediaType(type, TRUE); }

HRESULT CPlugInDst::SetMediaType(const CMediaType* type) {
  if (type == nullptr || type->Format() == nullptr || type->FormatLength() < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  WAVEFORMATEX f;
  std::memcpy(&f, type->Format(), sizeof f);
  SetWaveFormat(&f);
  return S_OK;
}

void CPlugInDst::SetSourceData(CAudioSource* source, long from, long to) {
  m_source = source;
  m_start = m_position = from;
  m_end = to;
}

HRESULT CPlugInDst::allocMemory() {
  if (!m_pin) return E_UNEXPECTED;
  IMemAllocator* allocator = nullptr;
  HRESULT hr = m_pin->GetAllocator(&allocator);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES props{};
  hr = allocator->GetProperties(&props);
  allocator->Release();
  if (FAILED(hr)) return hr;
  m_work1Bytes = static_cast<long>(props.cbBuffer) * 2;
  m_work1.reset(new (std::nothrow) char[static_cast<std::size_t>(m_work1Bytes) + 32]);
  if (!m_work1) return E_OUTOFMEMORY;
  if (m_format.wBitsPerSample > 16) {
    m_work2Bytes = static_cast<long>(props.cbBuffer) * 4 + 32;
    m_work2.reset(new (std::nothrow) char[static_cast<std::size_t>(m_work2Bytes)]);
    if (!m_work2) return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CPlugInDst::freeMemory() {
  m_work1.reset();
  m_work2.reset();
  m_pending[0].clear();
  m_pending[1].clear();
  for (CFileRef*& ref : m_files) {
    if (ref != nullptr) ref->Release();
    ref = nullptr;
  }
}

HRESULT CPlugInDst::InitFileRefs(CFileRef* mono, CFileRef* stereo) {
  HRESULT hr = allocMemory();
  if (FAILED(hr)) {
    _theAudHR = hr;
    return hr;
  }
  tWAVEFORMATEX formats[2]{};
  for (int i = 0; i < 2; ++i) {
    tWAVEFORMATEX& f = formats[i];
    f.wFormatTag = 1;
    f.nChannels = static_cast<WORD>(i + 1);
    f.nSamplesPerSec = m_format.nSamplesPerSec;
    f.wBitsPerSample = static_cast<WORD>(m_outBits);
    f.nBlockAlign = static_cast<WORD>(m_outBits / 8 * (i + 1));
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = m_format.cbSize;
  }
  CFileRef* given[2] = {mono, stereo};
  for (int i = 0; i < 2; ++i) {
    if (given[i] != nullptr) continue;
    CString name;
    hr = m_document != nullptr ? m_document->MakeTempName(name, nullptr, nullptr, "FX") : E_UNEXPECTED;
    if (FAILED(hr)) {
      _theAudHR = hr;
      return hr;
    }
    CFileRef* ref = CFileRef::CreateNew(name.GetString(), formats[i].nBlockAlign, -1, 0);
    if (ref == nullptr) return E_OUTOFMEMORY;
    hr = ref->GetFile()->SetWaveFormat(&formats[i]);
    if (FAILED(hr)) {
      ref->Release();
      _theAudHR = hr;
      return hr;
    }
    given[i] = ref;
  }
  for (int i = 0; i < 2; ++i) {
    if (m_files[i] != nullptr && m_files[i] != given[i]) m_files[i]->Release();
    m_files[i] = given[i];
    m_written[i] = 0;
    m_pending[i].clear();
  }
  return S_OK;
}

HRESULT CPlugInDst::FlushFileRefs() {
  for (int i = 0; i < 2; ++i) {
    if (m_files[i] != nullptr && !Append(i, nullptr, 0, true)) {
      _theAudHR = AUDERR_FILEWRITE;
      return AUDERR_FILEWRITE;
    }
  }
  return S_OK;
}

HRESULT CPlugInDst::ReopenFileRefs() {
  const HRESULT flushed = FlushFileRefs();
  if (FAILED(flushed)) return flushed;
  for (int i = 0; i < 2; ++i) {
    CFileRef* ref = m_files[i];
    if (ref == nullptr) continue;
    if (m_written[i] == 0) {
      ref->SetAutoDelete(TRUE);
      continue;
    }
    IFile* file = ref->GetFile();
    HRESULT hr = S_OK;
    if (file->IsOpen()) hr = file->Close();
    if (SUCCEEDED(hr) && !file->IsOpen()) hr = file->Open(ref->GetFileName(), 9, 2, 0);
    if (FAILED(hr)) {
      _theAudHR = hr;
      return hr;
    }
  }
  return S_OK;
}

HRESULT CPlugInDst::Abort(HRESULT hr) {
  NotifyEvent(EC_ERRORABORT, hr, hr);
  _theAudHR = hr;
  return hr;
}

HRESULT CPlugInDst::DoRenderSample(IMediaSample* sample) {
  CAutoLock lock(&m_renderLock);
  if (m_files[0] == nullptr) return S_OK;
  BYTE* raw = nullptr;
  sample->GetPointer(&raw);
  char* data = reinterpret_cast<char*>(raw);
  const long bytes = sample->GetActualDataLength();
  const long block = m_format.nBlockAlign;
  if (block <= 0) return S_OK;
  long frames = bytes / block;
  const bool isFloat = m_format.wBitsPerSample > 16;
  if (isFloat) {
    if (bytes > m_work2Bytes || !m_work2) return Abort(E_FAIL);
    std::memcpy(m_work2.get(), data, static_cast<std::size_t>(bytes));
    data = m_work2.get();
  }
  const long inRange = m_position >= m_end ? 0 : std::min(frames, m_end - m_position);
  long tail = frames - inRange;
  HRESULT hr = S_OK;
  if (inRange > 0 && FAILED(hr = convertAndWrite(data, inRange))) return hr;
  if (tail <= 0) return S_OK;
  char* rest = data + inRange * block;
  const long sourceLength = m_source != nullptr ? m_source->length : 0;
  const long n = std::min(m_position + tail, sourceLength) - m_position;
  if (n > 0) {
    // The effect's tail lies over the source audio that follows the range.
    const int sourceChannels = m_source->GetNumChannels();
    const int channels = m_format.nChannels;
    const BOOL read = isFloat ? m_source->GetWaveDataFloat(m_position, m_position + n,
                                                          reinterpret_cast<float*>(m_work1.get()))
                              : m_source->GetWaveData(m_position, m_position + n, m_work1.get());
    if (!read) return Abort(E_FAIL);
    const long samples = n * channels;
    if (isFloat) {
      auto* dst = reinterpret_cast<float*>(rest);
      const auto* src = reinterpret_cast<const float*>(m_work1.get());
      for (long i = 0; i < samples; ++i) {
        const long frame = i / channels;
        if (sourceChannels == channels)
          dst[i] += src[i];
        else if (channels == 1)
          dst[i] += (src[2 * frame] + src[2 * frame + 1]) * 0.5f;
        else
          dst[i] += src[frame];
      }
    } else {
      auto* dst = reinterpret_cast<short*>(rest);
      const auto* src = reinterpret_cast<const short*>(m_work1.get());
      for (long i = 0; i < samples; ++i) {
        const long frame = i / channels;
        int add = 0;
        if (sourceChannels == channels)
          add = src[i];
        else if (channels == 1)
          add = (src[2 * frame] + src[2 * frame + 1]) / 2;
        else
          add = src[frame];
        dst[i] = static_cast<short>(dst[i] + add);
      }
    }
    if (FAILED(hr = convertAndWrite(rest, n))) return hr;
    rest += n * block;
    tail -= n;
  }
  if (tail > 0 && FAILED(hr = convertAndWrite(rest, tail))) return hr;
  return S_OK;
}

HRESULT CPlugInDst::convertAndWrite(char* data, long frames) {
  const bool isFloat = m_format.wBitsPerSample != 16;
  const int events = GetEventChannels();
  char* p = data;
  if (m_channelConvert) {
    if (events == 2) {
      WaveMix_Mono2Stereo(isFloat ? 32 : 16, m_work1.get(), data, frames);
      p = m_work1.get();
    } else if (isFloat) {
      FoldFloat(reinterpret_cast<float*>(data), frames);
    } else {
      WaveMix_Stereo2Mono(16, data, data, frames);
    }
  }
  if (isFloat) {
    const int samples = static_cast<int>(frames * events);
    const double scale = std::ldexp(1.0, m_outBits - 1);
    if (m_outBits < 17)
      CopyFloatToInt16Clip(reinterpret_cast<short*>(p), reinterpret_cast<float*>(p), samples, scale, events,
                           2 * events);
    else
      CopyFloatToInt24Clip(reinterpret_cast<LONG*>(p), reinterpret_cast<float*>(p), samples, scale, events,
                           3 * events);
  }
  const int index = events == 2 ? kStereo : kMono;
  if (Append(index, p, frames, false)) {
    m_written[index] += frames;
    m_position += frames;
    return S_OK;
  }
  return Abort(AUDERR_FILEWRITE);
}

BOOL CPlugInDst::Append(int index, const char* data, long frames, bool flush) {
  constexpr std::size_t kBlock = 1 << 20;
  CFileRef* ref = m_files[index];
  IFile* file = ref != nullptr ? ref->GetFile() : nullptr;
  const tWAVEFORMATEX* format = file != nullptr ? file->GetWaveFormat() : nullptr;
  if (format == nullptr || format->nBlockAlign == 0) return frames == 0 ? TRUE : FALSE;
  std::vector<char>& pending = m_pending[index];
  if (frames > 0) pending.insert(pending.end(), data, data + static_cast<std::size_t>(frames) * format->nBlockAlign);
  if (pending.empty() || (!flush && pending.size() < kBlock)) return TRUE;
  const long count = static_cast<long>(pending.size() / format->nBlockAlign);
  const long written = ref->Write(pending.data(), count);
  pending.clear();
  return written == count ? TRUE : FALSE;
}

// ---- light sample --------------------------------------------------------------------------

HRESULT CBufMediaSample::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) {
    *ppv = static_cast<IMediaSample*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CBufMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = m_pointer;
  return S_OK;
}

HRESULT CBufMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  return S_OK;
}

HRESULT CBufMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type != nullptr) *type = nullptr;
  return S_FALSE;
}

HRESULT CBufMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  return S_OK;
}

// ---- run loop ------------------------------------------------------------------------------

HRESULT WaitGraphEvent(IMediaEvent* events, IMediaControl* control, long timeoutMs) {
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  const HRESULT hr = events->GetEvent(&code, &p1, &p2, static_cast<LONG>(timeoutMs));
  if (hr == E_ABORT) return 0;
  if (FAILED(hr)) return hr;
  events->FreeEventParams(code, p1, p2);
  if (code == EC_USERABORT || code == EC_ERRORABORT) {
    control->Stop();
    return static_cast<HRESULT>(p2);
  }
  return 0;
}

HRESULT RunOfflineGraph(CPlugInSrc* source, CAudProgress* progress, IMediaControl* control, IMediaEvent* events,
                        long* done, long total) {
  CPlugInSrcStream* stream = source->GetStream();
  HRESULT hr = control->Run();
  if (FAILED(hr)) return _theAudHR = hr;
  // The graph runs on this thread: whatever starting it posted is queued already.
  hr = WaitGraphEvent(events, control, 0);
  if (hr < 0) return _theAudHR = hr;
  bool reported = false;
  long last = 0;
  HRESULT push = 0;
  for (;;) {
    hr = WaitGraphEvent(events, control, 0);
    if (hr < 0) return _theAudHR = hr;
    if (!reported || *done != last) {
      reported = true;
      last = *done;
      if (progress != nullptr && !progress->Update(*done, total)) {
        hr = control->Stop();
        if (FAILED(hr)) return _theAudHR = hr;
        return push;
      }
    }
    push = stream->PushBuffer();
    if (push < 0) {
      hr = WaitGraphEvent(events, control, 0);
      if (hr < 0) return _theAudHR = hr;
      return _theAudHR = push;
    }
    if (push == S_FALSE) break;
  }
  // A loop keeps no tail: its audio wraps round.
  auto* clipSource = dynamic_cast<CAudioEventSource*>(stream->GetSource());
  const bool loop = clipSource != nullptr && clipSource->GetEvent() != nullptr && clipSource->GetEvent()->GetStretchable();
  if (!loop) {
    hr = stream->DeliverEndOfStream();
    if (FAILED(hr)) return _theAudHR = hr;
  }
  hr = control->Stop();
  if (FAILED(hr)) return _theAudHR = hr;
  return S_FALSE;
}
