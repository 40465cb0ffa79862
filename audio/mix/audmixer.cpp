#include "audio/mix/audmixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/fileref.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audtransport.h"
#include "audio/mix/sampleconv.h"

namespace {

constexpr LONG kClipVolume = 0x67CF;  // a clip's volume: unity through the gain steps
constexpr int kAllocUnit = 4096;

LONG MulDiv(LONG a, LONG b, LONG c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  // Rounded to nearest, halves away from zero.
  const long long q = (p >= 0) == (c > 0) ? (p + (c > 0 ? c : -c) / 2) / c : (p - (c > 0 ? c : -c) / 2) / c;
  return static_cast<LONG>(q);
}

// Offline gain index 0..127 of a volume 0..127 (unity at 127 for 16-bit voices).
int OfflineGain(int volume, int wide) {
  LONG vol = wide ? volume : MulDiv(kClipVolume, volume, 127);
  vol = std::min<LONG>(vol, 0x7FFF);
  if (wide) return static_cast<int>(vol);
  return static_cast<int>(vol * 127 / 32767);
}

}  // namespace

CAudMixer::CAudMixer(int channels, int voices, int mixes, int bytesPerVoice, int poly) : m_poly(poly) {
  Realloc(channels, voices, mixes, bytesPerVoice);
}

CAudMixer::~CAudMixer() { Free(); }

void CAudMixer::Free() {
  FreeVoiceMemory(&m_voiceMem);
  m_voicePtrs.clear();
  m_ranges.clear();
  m_recordMem.Free();
  m_records = nullptr;
  m_scratch = nullptr;
  m_mixes = 0;
  m_voices = 0;
  m_voiceBytes = 0;
}

CLockedMemBuf* CAudMixer::AllocVoiceMemory(int count, int bytes, int* rounded) {
  const int unit = ((bytes + kAllocUnit - 1) / kAllocUnit) * kAllocUnit;
  if (rounded != nullptr) *rounded = unit;
  auto* buffer = new (std::nothrow) CLockedMemBuf();
  if (buffer == nullptr) return nullptr;
  if (!buffer->Alloc(static_cast<ULONG>(count) * static_cast<ULONG>(unit), AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

BOOL CAudMixer::FreeVoiceMemory(CLockedMemBuf** buffer) {
  if (buffer != nullptr) {
    delete *buffer;
    *buffer = nullptr;
  }
  return TRUE;
}

HRESULT CAudMixer::Realloc(int channels, int voices, int mixes, int bytesPerVoice) {
  std::lock_guard<std::mutex> hold(m_lock);
  Free();
  if (AudGetMaxTracks() != 0x7FFFFFFF) voices = std::min(voices, 2 * std::max(AudGetMaxTracks(), 0));
  // The record holds 64 voice words, whatever the track limit.
  voices = std::clamp(voices, 0, kMaxVoices);
  mixes = std::max(mixes, 0);
  m_channels = channels == 1 ? 1 : 2;
  m_voices = voices;
  m_mixes = mixes;
  m_voicePtrs.assign(static_cast<std::size_t>(mixes), nullptr);
  if (bytesPerVoice > 0) {
    int rounded = 0;
    m_voiceMem = AllocVoiceMemory(mixes * voices + 2, bytesPerVoice, &rounded);
    if (m_voiceMem == nullptr) {
      Free();
      _theAudHR = E_OUTOFMEMORY;
      return E_OUTOFMEMORY;
    }
    m_voiceBytes = rounded;
    char* base = *m_voiceMem;
    for (int m = 0; m < mixes; ++m) m_voicePtrs[static_cast<std::size_t>(m)] = base + static_cast<std::ptrdiff_t>(m) * voices * rounded;
    m_scratch = base + static_cast<std::ptrdiff_t>(mixes) * voices * rounded;
  }
  m_kernel = m_channels == 1 ? &WaveMix_Mono : &WaveMix_Stereo;
  if (mixes > 0 && !m_recordMem.Alloc(static_cast<ULONG>(sizeof(WaveMix) * static_cast<std::size_t>(mixes)), AUD_MEM_COMMIT,
                                      AUD_PAGE_READWRITE)) {
    Free();
    _theAudHR = E_OUTOFMEMORY;
    return E_OUTOFMEMORY;
  }
  m_records = static_cast<WaveMix*>(m_recordMem.GetData());
  m_ranges.assign(static_cast<std::size_t>(voices), VoiceRange{0, 0});
  m_lock.unlock();
  Reset();
  m_lock.lock();
  return S_OK;
}

HRESULT CAudMixer::SetVoiceMemory(int mix, char* memory, int bytes) {
  if (mix < 0 || mix >= m_mixes) return E_INVALIDARG;
  if (m_voiceMem != nullptr) {
    FreeVoiceMemory(&m_voiceMem);
    std::fill(m_voicePtrs.begin(), m_voicePtrs.end(), nullptr);
    m_scratch = nullptr;
  }
  m_voicePtrs[static_cast<std::size_t>(mix)] = memory;
  m_voiceBytes = bytes;
  Record(mix).voiceStride = bytes;
  return S_OK;
}

void CAudMixer::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_lastVoices = -1;
  m_subMixVoices = 0;
  std::memset(m_gains, 0, sizeof(m_gains));
  for (int m = 0; m < m_mixes; ++m) {
    WaveMix& r = Record(m);
    std::memset(&r, 0, sizeof(r));
    for (LONG& word : r.voiceTracks) word = -1;
    r.kernelEntry = reinterpret_cast<void*>(m_kernel);
    r.gains = m_gains;
    r.voiceStride = m_voiceBytes;
    if (m_voicePtrs[static_cast<std::size_t>(m)] != nullptr && m_voiceBytes > 0)
      std::memset(m_voicePtrs[static_cast<std::size_t>(m)], 0, static_cast<std::size_t>(m_voices) * static_cast<std::size_t>(m_voiceBytes));
  }
}

BOOL CAudMixer::ReserveMoreSubMixVoices(int track, int count) {
  std::lock_guard<std::mutex> hold(m_lock);
  const int target = std::min(m_voices, m_subMixVoices + std::max(count, 0));
  for (int v = m_subMixVoices; v < target; ++v) {
    for (int m = 0; m < m_mixes; ++m)
      Record(m).voiceTracks[v] = static_cast<LONG>((static_cast<ULONG>(0x7FFF) << 16) | (static_cast<ULONG>(track) & 0xFFFFu));
  }
  m_subMixVoices = target;
  return TRUE;
}

DWORD CAudMixer::PanGains(int volume, int pan) {
  int left = volume;
  int right = volume;
  if (pan >= 64)
    left = (128 - pan) * volume / 64;
  else
    right = pan * volume / 64;
  return (static_cast<DWORD>(std::min(left, 127)) << 16) | static_cast<DWORD>(std::min(right, 127));
}

double CAudMixer::VolumeFactor(int volume) {
  const double g = volume / 127.0;
  if (g >= 0.7951756 && g <= 0.7953756) return 1.0;
  const double v = 127.0 * g;
  if (g > 58.0 / 127.0) return std::pow(2.0, (v - 101.0) / 26.0);
  if (g > 35.0 / 127.0) return std::pow(2.0, (v - 80.0) / 13.6);
  if (g > 14.0 / 127.0) return std::pow(2.0, (v - 56.0) / 6.3);
  if (g > 0.0) return std::pow(2.0, (v - 30.0) / 2.4);
  return 0.0;
}

void CAudMixer::PanFactors(int pan, double* left, double* right) {
  const double q = pan <= 64 ? pan / 128.0 : pan / 127.0;
  if (q >= 0.4999 && q <= 0.5001) {
    *left = *right = 1.0;
  } else if (q >= 0.9999) {
    *left = 0.0;
    *right = std::sqrt(2.0);
  } else if (q <= 0.0001) {
    *left = std::sqrt(2.0);
    *right = 0.0;
  } else {
    *left = std::sqrt(2.0) * std::cos(q * M_PI / 2);
    *right = std::sqrt(2.0) * std::sin(q * M_PI / 2);
  }
}

bool CAudMixer::ReadNode(const CAudEventInTrack& placement, LONG from, LONG to, char* dest, int wide) {
  const CAudClip* clip = CAudClip::From(placement.GetEvent());
  if (clip == nullptr || from < 0 || to > clip->GetDuration() || from >= to) return false;
  const int clipChannels = clip->GetInterleave() >= 2 ? 2 : 1;
  const LONG frames = to - from;
  const int sample = wide ? 4 : 2;
  // A clip of another channel count is read into the scratch buffers and converted.
  char* target = clipChannels == m_channels ? dest : m_scratch;
  if (target == nullptr) return false;
  tWAVEFORMATEX format{};
  clip->GetWaveFormat(&format, sizeof(format));
  const CAudEventImp* imp = clip->GetImp();
  if (wide) {
    if (!imp->GetWaveData(from, to, target, CAudEventImp::kLong, m_open, m_openContext)) return false;
  } else if (format.wBitsPerSample == 16) {
    if (!imp->GetWaveData(from, to, target, CAudEventImp::kNative, m_open, m_openContext)) return false;
  } else {
    // A deeper clip in a 16-bit mix keeps its upper 16 bits.
    std::vector<LONG> wideData(static_cast<std::size_t>(frames) * static_cast<std::size_t>(clipChannels));
    if (!imp->GetWaveData(from, to, reinterpret_cast<char*>(wideData.data()), CAudEventImp::kLong, m_open,
                          m_openContext))
      return false;
    auto* out = reinterpret_cast<short*>(target);
    for (std::size_t i = 0; i < wideData.size(); ++i) out[i] = static_cast<short>(wideData[i] >> 16);
  }
  if (clipChannels == 2 && m_channels == 1) WaveMix_Stereo2Mono(sample * 8, target, dest, frames);
  if (clipChannels == 1 && m_channels == 2) WaveMix_Mono2Stereo(sample * 8, dest, target, frames);
  return true;
}

HRESULT CAudMixer::Flatten(int mix, const TrackDict& tracks, const std::set<int>* trackSet, const Range* ranges,
                           int rangeCount, int wide, int /*streamed*/) {
  if (mix < 0 || mix >= m_mixes) return E_INVALIDARG;
  const int sampleBytes = wide ? 4 : 2;
  const int frameBytes = sampleBytes * m_channels;
  long long total = 0;
  for (int k = 0; k < rangeCount; ++k) total += static_cast<long long>(ranges[k].end - ranges[k].start) * ranges[k].repeat;
  const long long bytes = total * frameBytes;
  if (bytes == 0) return S_OK;
  if (bytes < 0 || bytes > m_voiceBytes || m_voicePtrs[static_cast<std::size_t>(mix)] == nullptr) return E_INVALIDARG;

  WaveMix& record = Record(mix);
  bool changed = false;
  int voice = m_subMixVoices;
  int laid = 0;
  const int maxTracks = AudGetMaxTracks();
  const int volume = m_forcedVol == -1 ? 127 : m_forcedVol;
  const int pan = m_forcedVol == -1 || m_forcedPan == -1 ? 64 : m_forcedPan;
  const bool realtime = m_volPan != nullptr;
  const LONG velocity = realtime ? kClipVolume : MulDiv(kClipVolume, 127, 0x7FFF);
  CAudEngineDocument* playDoc = realtime ? CAudEngineDocument::From(CAudTransport::GetPlayDocument()) : nullptr;

  std::vector<CAudEngineTrack*> order;
  if (trackSet != nullptr) {
    for (int number : *trackSet) {
      auto it = tracks.find(number);
      order.push_back(it != tracks.end() ? it->second : nullptr);
    }
  } else {
    for (const auto& [number, track] : tracks) order.push_back(track);
  }

  for (CAudEngineTrack* track : order) {
    if (voice >= m_voices) break;
    if (laid >= maxTracks || track == nullptr || track->GetOutputChannel() < 0 || track->IsArchive() ||
        track->GetLength() == 0)
      continue;
    ++laid;
    CAudTrackImp* imp = track->GetImp();
    const bool poly = m_poly && track->IsPolyphonic();
    long long rangeOffset = 0;
    for (int k = 0; k < rangeCount && voice < m_voices; ++k) {
      const LONG a = ranges[k].start - track->GetOffset();
      const LONG b = ranges[k].end - track->GetOffset();
      const long long areaBytes = static_cast<long long>(b - a) * frameBytes;
      const LONG repeat = std::max<LONG>(ranges[k].repeat, 1);
      if (k > 0) imp->SetPlayPosition(a);
      if (!(poly ? imp->PreparePolyPlay(a, b) : imp->PrepareMonoPlay(a, b))) return E_OUTOFMEMORY;
      const CAudTrackImp::CFlatNodes& nodes = imp->GetPlayNodes();
      const long long areaStart = rangeOffset;
      const long long areaEnd = rangeOffset + areaBytes * repeat;
      // In real time a track with an effect insert keeps a voice for its effects' tails.
      const bool keepsVoice = realtime && playDoc != nullptr && playDoc->GetFxInserts().count(track->GetTrackNumber()) != 0;
      if (nodes.GetCount() == 0 && keepsVoice) {
        char* silent = GetVoiceBufPtr(mix, voice);
        std::memset(silent, 0, static_cast<std::size_t>(bytes));
        const bool clipBefore = imp->GetLength() > 0 && imp->GetAt(0).GetCroppedStartSample() < b;
        const LONG word = static_cast<LONG>((static_cast<ULONG>(clipBefore ? kClipVolume : 0) << 16) |
                                            (static_cast<ULONG>(track->GetTrackNumber()) & 0xFFFFu));
        if (record.voiceTracks[voice] != word) changed = true;
        record.voiceTracks[voice] = word;
        m_ranges[static_cast<std::size_t>(voice)] = {static_cast<LONG>(areaStart), static_cast<LONG>(areaEnd)};
        ++voice;
      }
      char* buffer = nullptr;
      long long cursor = 0;
      for (int n = 0; n < nodes.GetCount() && voice < m_voices; ++n) {
        const AudFlatNode& node = nodes[n];
        int vol = 0;
        if (!realtime) {
          vol = OfflineGain(wide ? MulDiv(volume, 101, 127) : volume, wide);
          if (vol == 0 || track->IsOverMute()) continue;
        }
        const long long at = static_cast<long long>(node.from - a) * frameBytes + rangeOffset;
        const long long end = at + static_cast<long long>(node.to - node.from) * frameBytes;
        if (buffer == nullptr) {
          buffer = GetVoiceBufPtr(mix, voice);
          std::memset(buffer, 0, static_cast<std::size_t>(at));
          m_ranges[static_cast<std::size_t>(voice)].start = static_cast<LONG>(keepsVoice ? areaStart : at);
          const LONG word = static_cast<LONG>((static_cast<ULONG>(velocity) << 16) |
                                              (static_cast<ULONG>(track->GetTrackNumber()) & 0xFFFFu));
          if (record.voiceTracks[voice] != word) changed = true;
          record.voiceTracks[voice] = word;
          if (!realtime) {
            const DWORD gain = m_channels == 2 && !wide
                                   ? PanGains(vol, pan)
                                   : (static_cast<DWORD>(vol) << 16) | static_cast<DWORD>(m_channels == 2 ? pan : 64);
            if (m_gains[voice] != gain) changed = true;
            m_gains[voice] = gain;
          }
        } else {
          std::memset(buffer + cursor, 0, static_cast<std::size_t>(at - cursor));
        }
        const CAudEventInTrack& placement = imp->GetAt(node.index);
        const LONG s = placement.GetStartSample();
        if (!ReadNode(placement, node.from - s, node.to - s, buffer + at, wide))
          std::memset(buffer + at, 0, static_cast<std::size_t>(end - at));
        for (LONG r = 1; r < repeat; ++r) {
          const long long copyAt = at + r * areaBytes;
          if (copyAt + (end - at) <= m_voiceBytes) std::memcpy(buffer + copyAt, buffer + at, static_cast<std::size_t>(end - at));
        }
        cursor = end + (repeat - 1) * areaBytes;
        const bool continues = n + 1 < nodes.GetCount() && nodes[n + 1].from >= node.to;
        if (!continues) {
          m_ranges[static_cast<std::size_t>(voice)].end = static_cast<LONG>(keepsVoice ? areaEnd : cursor);
          std::memset(buffer + cursor, 0, static_cast<std::size_t>(bytes - cursor));
          buffer = nullptr;
          cursor = 0;
          ++voice;
        }
      }
      rangeOffset += areaBytes * repeat;
    }
  }

  std::lock_guard<std::mutex> hold(m_lock);
  for (int v = voice; v < kMaxVoices; ++v) record.voiceTracks[v] = -1;
  record.frames = static_cast<LONG>(total);
  record.voiceStride = m_voiceBytes;
  if (voice != m_lastVoices) changed = true;
  record.changed = changed ? 1 : 0;
  record.voices = voice;
  m_lastVoices = voice;
  record.source = voice > 0 ? GetVoiceBufPtr(mix, voice - 1) : nullptr;
  return S_OK;
}

HRESULT CAudMixer::SetVoiceTrkVel(int mix, const LONG* values, int count) {
  if (mix < 0 || mix >= m_mixes) return E_INVALIDARG;
  if (m_volPan == nullptr) return E_UNEXPECTED;
  std::lock_guard<std::mutex> hold(m_lock);
  count = std::clamp(count, 0, m_voices);
  WaveMix& record = Record(mix);
  bool changed = false;
  for (int v = 0; v < count; ++v) {
    if (record.voiceTracks[v] != values[v]) changed = true;
    record.voiceTracks[v] = values[v];
  }
  record.frames = m_voiceBytes / (m_channels * 2);
  record.voices = count;
  record.source = count > 0 ? GetVoiceBufPtr(mix, count - 1) : nullptr;
  record.changed = changed || count != m_lastVoices ? 1 : 0;
  m_lastVoices = count;
  return S_OK;
}

HRESULT CAudMixer::Mix(ULONG* out, int mix, LONG offset, LONG frames) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (mix < 0 || mix >= m_mixes || offset < 0 || frames < 0 ||
      static_cast<long long>(offset + frames) * m_channels * 2 > m_voiceBytes)
    return E_INVALIDARG;
  WaveMix& record = Record(mix);
  if (record.voices <= 0) {
    std::memset(out, 0, static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(frames) * 2);
    return S_FALSE;
  }
  const WaveMix saved = record;
  record.frames = frames;
  record.source = GetVoiceBufPtr(mix, static_cast<int>(record.voices) - 1) +
                  static_cast<std::ptrdiff_t>(offset + frames - 1) * m_channels * 2;
  record.destination = out;
  if (!record.changed && m_mixes > 1) record.kernelState = m_kernelState;
  if (m_volPan != nullptr) {
    CAudDocument* play = CAudTransport::GetPlayDocument();
    CAudEngineDocument* doc = CAudEngineDocument::From(play);
    for (int v = 0; v < record.voices; ++v) {
      const LONG word = record.voiceTracks[v];
      DWORD gain = 0;
      const int number = static_cast<short>(word & 0xFFFF);
      if (word != -1 && number >= 0) {
        LONG velocity = static_cast<LONG>(static_cast<ULONG>(word) >> 16);
        if (doc != nullptr) {
          auto it = doc->GetTracks().find(number);
          if (it != doc->GetTracks().end() && doc->HasSoloTracks() && !it->second->GetSolo()) velocity = 0;
        }
        const VolPan& vp = m_volPan[number];
        LONG vol = std::min<LONG>(MulDiv(velocity, vp.volume, 127), 0x7FFF);
        vol = vol * 127 / 32767;
        gain = PanGains(static_cast<int>(vol), m_channels == 2 ? vp.pan : 64);
        if (m_channels == 1) gain = (std::min<DWORD>(static_cast<DWORD>(vol), 127) << 16) | 64;
      }
      if (gain != m_gains[v]) record.changed = 1;
      m_gains[v] = gain;
    }
  }
  m_kernel(&record);
  m_kernelState = record.kernelState;
  record.frames = saved.frames;
  record.source = saved.source;
  record.changed = 0;
  return S_OK;
}

HRESULT CAudMixer::Mix(float* out, int mix) {
  if (mix < 0 || mix >= m_mixes) return E_INVALIDARG;
  WaveMix& record = Record(mix);
  const LONG frames = record.frames;
  std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames) * static_cast<std::size_t>(m_channels));
  for (int v = static_cast<int>(record.voices) - 1; v >= 0; --v) {
    const int volume = static_cast<int>(m_gains[v] >> 16);
    const double factor = VolumeFactor(volume) / 8388608.0;
    double left = 1.0, right = 1.0;
    if (m_channels == 2) PanFactors(static_cast<int>(m_gains[v] & 0xFFFF), &left, &right);
    const auto* samples = reinterpret_cast<const LONG*>(GetVoiceBufPtr(mix, v));
    if (m_channels == 2) {
      const float gl = static_cast<float>(factor * left);
      const float gr = static_cast<float>(factor * right);
      for (LONG f = 0; f < frames; ++f) {
        out[2 * f] += static_cast<float>(samples[2 * f] >> 8) * gl;
        out[2 * f + 1] += static_cast<float>(samples[2 * f + 1] >> 8) * gr;
      }
    } else {
      const float g = static_cast<float>(factor);
      for (LONG f = 0; f < frames; ++f) out[f] += static_cast<float>(samples[f] >> 8) * g;
    }
  }
  return S_OK;
}

// ---- the offline mix of tracks into a file ----

namespace {

// The offline mix reads each audio file through a buffered descriptor of its own: the file
// references' descriptors bypass the page cache for streaming, and their read-ahead serves one
// file at a time, which a mix of many tracks would throw away block after block.
class BufferedFiles {
 public:
  ~BufferedFiles() {
    for (auto& [name, file] : m_files) {
      if (file != nullptr) {
        file->Close();
        file->Release();
      }
    }
  }
  static IFile* Open(const CRegion* region, void* context) {
    return static_cast<BufferedFiles*>(context)->Find(region);
  }

 private:
  IFile* Find(const CRegion* region) {
    CFileRef* ref = region->GetFileRef();
    IFile* own = ref->GetFile();
    if (own != nullptr && !own->IsOpen() && FAILED(own->Open(ref->GetFileName(), 9, 2, 0))) return nullptr;
    auto it = m_files.find(ref->GetFileName());
    if (it == m_files.end()) {
      auto* file = new (std::nothrow) CRiffWaveFile(ref->GetFileName(), AUDFILE_READ, 0, 0);
      if (file != nullptr) file->AddRef();
      // Only a file that reads as the reference's own does (its wave form at the start) is used.
      const tWAVEFORMATEX* mine = file != nullptr && file->IsOpen() ? file->GetWaveFormat() : nullptr;
      const tWAVEFORMATEX* theirs = own != nullptr && own->IsOpen() ? own->GetWaveFormat() : nullptr;
      if (mine == nullptr || theirs == nullptr || std::memcmp(mine, theirs, sizeof(tWAVEFORMATEX)) != 0 ||
          file->GetDuration() != own->GetDuration()) {
        if (file != nullptr) {
          file->Close();
          file->Release();
        }
        file = nullptr;
      }
      it = m_files.emplace(ref->GetFileName(), file).first;
    }
    return it->second != nullptr ? it->second : own;
  }
  std::map<std::string, CRiffWaveFile*> m_files;
};

}  // namespace

int CAudTrackImp::Mix(IFile* file, const std::map<int, CAudEngineTrack*>& tracks, LONG from, LONG to, int mixFlag,
                      int mono) {
  if (file == nullptr || to < from) return FALSE;
  file->AddRef();
  constexpr LONG kBlock = 8192;
  const int channels = mono ? 1 : 2;
  CAudMixer mixer(channels, 32, 1, 65536, mixFlag);
  BufferedFiles files;
  mixer.SetFileOpener(&BufferedFiles::Open, &files);
  tWAVEFORMATEX format{};
  const bool deep = SUCCEEDED(file->GetWaveFormat(&format, sizeof(format))) && format.wBitsPerSample > 16;
  CLockedMemBuf block;
  int ok = mixer.GetNumChannels() > 0 && block.Alloc(65536, AUD_MEM_COMMIT, AUD_PAGE_READWRITE) ? TRUE : FALSE;
  std::vector<float> floats(deep ? static_cast<std::size_t>(kBlock) * channels : 0);
  if (ok) {
    for (const auto& [number, track] : tracks) {
      if (track == nullptr) continue;
      track->GetImp()->SetPlayPosition(from - track->GetOffset());
      track->GetImp()->SetReadPosition(from - track->GetOffset());
    }
  }
  CAudProgress progress(IDS_AUD_PROCESSING, 0);
  for (LONG at = from; ok && at < to;) {
    const LONG n = std::min(kBlock, to - at);
    if (!progress.Update(at - from, to - from)) {
      _theAudHR = E_ABORT;
      ok = FALSE;
      break;
    }
    const CAudMixer::Range range{at, at + n, 1};
    if (FAILED(mixer.Flatten(0, tracks, nullptr, &range, 1, deep ? 1 : 0, 0))) {
      ok = FALSE;
      break;
    }
    if (deep) {
      mixer.Mix(floats.data(), 0);
      CopyFloatToInt24Clip(static_cast<LONG*>(block), floats.data(), static_cast<int>(n) * channels, 8388608.0,
                           channels, 3 * channels);
    } else {
      mixer.Mix(static_cast<ULONG*>(block), 0, 0, n);
    }
    if (file->Write(block.GetData(), n) < n) ok = FALSE;
    at += n;
  }
  file->Release();
  return ok;
}
