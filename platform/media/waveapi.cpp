#include "platform/media/waveapi.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/wavestream.h"
#include "platform/win/sync.h"

using kv::media::WaveStream;

namespace {

using kv::media::NullInput;
using kv::media::WaveBackendSetup;

// PCM samples sit in containers of nBlockAlign / nChannels bytes (24 bits may fill 4).
int ContainerBytes(const WAVEFORMATEX& f) { return f.nChannels > 0 ? f.nBlockAlign / f.nChannels : 0; }

bool FormatUsable(const WAVEFORMATEX* f) {
  if (f == nullptr || f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->nSamplesPerSec < 4000 || f->nSamplesPerSec > 192000) return false;
  if (f->nBlockAlign % f->nChannels != 0) return false;
  const int bytes = ContainerBytes(*f);
  const int bits = f->wBitsPerSample;
  if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return bits == 32 && bytes == 4;
  if (f->wFormatTag != WAVE_FORMAT_PCM || bits % 8 != 0) return false;
  return bytes >= 1 && bytes <= 4 && (bits == bytes * 8 || (bytes == 4 && bits == 24));
}

// One sample of value v (full scale ±1) in the format, little-endian.
void EncodeSample(double v, const WAVEFORMATEX& f, BYTE* out) {
  v = std::clamp(v, -1.0, 1.0);
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    const float x = static_cast<float>(v);
    std::memcpy(out, &x, 4);
    return;
  }
  const int bits = ContainerBytes(f) * 8;
  if (bits == 8) {
    out[0] = static_cast<BYTE>(std::lround(std::min(v * 128.0, 127.0)) + 128);
    return;
  }
  const double scale = std::ldexp(1.0, bits - 1);
  const auto x = static_cast<std::int64_t>(std::llround(std::min(v * scale, scale - 1)));
  for (int i = 0; i < bits / 8; ++i) out[i] = static_cast<BYTE>(static_cast<std::uint64_t>(x) >> (8 * i));
}

// The process-wide device list and the open streams.
struct WaveSystem {
  std::mutex mutex;
  WaveBackendSetup setup;
  std::set<WaveStream*> open;
  // Output files written since the devices were chosen.
  std::set<std::string> written;
};
WaveSystem& System() {
  static WaveSystem system;
  return system;
}

// A null or WAV-file device: its queue of headers, its position and its clock.
class ClockedStream final : public WaveStream {
 public:
  ClockedStream(bool output, UINT device, const WAVEFORMATEX& format, DWORD_PTR callback, DWORD_PTR instance,
                DWORD flags, const WaveBackendSetup& setup)
      : WaveStream(output, device, format, callback, instance, flags), setup_(setup), playing_(output) {}

  ~ClockedStream() override {
    StopThread();
    if (file_ != nullptr) sf_close(file_);
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  MMRESULT Start() override {
    if (setup_.kind == WaveBackendSetup::Kind::kWavFile) {
      SF_INFO info{};
      if (output_) {
        std::string path = setup_.outputFile;
        if (device_ > 0) {
          const auto dot = path.rfind('.');
          const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
          path = stem + "-" + std::to_string(device_ + 1) + ".wav";
        }
        info.samplerate = static_cast<int>(format_.nSamplesPerSec);
        info.channels = format_.nChannels;
        info.format = SF_FORMAT_WAV | SubFormat();
        bool again = false;
        {
          std::lock_guard lock(System().mutex);
          again = !System().written.insert(path).second;
        }
        // The engine opens its devices again after every stop: a later open goes on where the
        // last one ended, so the file holds all the device played since the devices were chosen.
        if (again) file_ = Reopen(path, info);
        if (file_ == nullptr) file_ = sf_open(path.c_str(), SFM_WRITE, &info);
      } else {
        file_ = sf_open(setup_.inputFile.c_str(), SFM_READ, &info);
        fileChannels_ = info.channels;
      }
      if (file_ == nullptr) return MMSYSERR_ERROR;
    }
    if (setup_.kind == WaveBackendSetup::Kind::kAlsa) {
      const MMRESULT r = OpenPcm();
      if (r != MMSYSERR_NOERROR) return r;
    }
    if (!setup_.stepped) thread_ = std::thread([this] { Run(); });
    Notify(output_ ? WOM_OPEN : WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
  }

  void StopThread() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool HasQueue() override {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
  }

  MMRESULT Queue(WAVEHDR* header) override {
    {
      std::lock_guard lock(mutex_);
      if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
      if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
      header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
      if (!output_) header->dwBytesRecorded = 0;
      header->lpNext = nullptr;
      queue_.push_back(header);
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  void SetPlaying(bool on) override {
    {
      std::lock_guard lock(mutex_);
      if (on && !playing_) restart_ = true;
      playing_ = on;
    }
    wake_.notify_all();
  }

  // Returns every queued buffer marked done; the position goes back to 0.
  void Reset() override {
    std::vector<WAVEHDR*> done;
    {
      std::lock_guard lock(mutex_);
      for (WAVEHDR* h : queue_) {
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        done.push_back(h);
      }
      queue_.clear();
      offset_ = 0;
      position_ = 0;
      restart_ = true;
      if (!output_) playing_ = false;
    }
    for (WAVEHDR* h : done) Notify(output_ ? WOM_DONE : WIM_DATA, h);
  }

  DWORD Position() override {
    std::lock_guard lock(mutex_);
    return static_cast<DWORD>(position_);
  }

  // Moves up to `frames` frames between the queued buffers and the device; false when nothing
  // could move.
  bool Transfer(DWORD frames) override {
    std::vector<WAVEHDR*> done;
    bool moved = false;
    {
      std::lock_guard lock(mutex_);
      if (!playing_) return false;
      const DWORD align = format_.nBlockAlign;
      DWORD left = frames;
      while (left > 0 && !queue_.empty()) {
        WAVEHDR* h = queue_.front();
        const DWORD room = (h->dwBufferLength - offset_) / align;
        const DWORD n = std::min(left, room);
        BYTE* data = reinterpret_cast<BYTE*>(h->lpData) + offset_;
        if (output_) {
          Play(data, n);
        } else {
          Record(data, n);
          h->dwBytesRecorded = offset_ + n * align;
        }
        offset_ += n * align;
        left -= n;
        position_ += n;
        moved = moved || n > 0;
        if ((h->dwBufferLength - offset_) < align) {
          h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
          queue_.pop_front();
          offset_ = 0;
          done.push_back(h);
          moved = true;
        }
      }
    }
    for (WAVEHDR* h : done) Notify(output_ ? WOM_DONE : WIM_DATA, h);
    return moved;
  }

 private:
  // The file at its end when it holds the same format; null otherwise.
  static SNDFILE* Reopen(const std::string& path, const SF_INFO& wanted) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_RDWR, &info);
    if (file == nullptr) return nullptr;
    if (info.samplerate != wanted.samplerate || info.channels != wanted.channels || info.format != wanted.format ||
        sf_seek(file, 0, SEEK_END) < 0) {
      sf_close(file);
      return nullptr;
    }
    return file;
  }

  int SubFormat() const {
    if (format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return SF_FORMAT_FLOAT;
    switch (ContainerBytes(format_) * 8) {
      case 8: return SF_FORMAT_PCM_U8;
      case 16: return SF_FORMAT_PCM_16;
      case 24: return SF_FORMAT_PCM_24;
      default: return SF_FORMAT_PCM_32;
    }
  }

  // The PCM in the device's format, interleaved, about four periods of latency.
  MMRESULT OpenPcm() {
    snd_pcm_format_t f = SND_PCM_FORMAT_UNKNOWN;
    if (format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      f = SND_PCM_FORMAT_FLOAT_LE;
    } else {
      switch (ContainerBytes(format_)) {
        case 1: f = SND_PCM_FORMAT_U8; break;
        case 2: f = SND_PCM_FORMAT_S16_LE; break;
        case 3: f = SND_PCM_FORMAT_S24_3LE; break;
        case 4: f = format_.wBitsPerSample == 24 ? SND_PCM_FORMAT_S24_LE : SND_PCM_FORMAT_S32_LE; break;
        default: break;
      }
    }
    if (snd_pcm_open(&pcm_, setup_.alsaDevice.c_str(), output_ ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0) < 0) {
      pcm_ = nullptr;
      return MMSYSERR_ALLOCATED;
    }
    const unsigned latencyUs = static_cast<unsigned>(std::uint64_t{setup_.periodFrames} * 4 * 1000000 / format_.nSamplesPerSec);
    if (snd_pcm_set_params(pcm_, f, SND_PCM_ACCESS_RW_INTERLEAVED, format_.nChannels, format_.nSamplesPerSec, 0,
                           latencyUs) < 0) {
      snd_pcm_close(pcm_);
      pcm_ = nullptr;
      return WAVERR_BADFORMAT;
    }
    return MMSYSERR_NOERROR;
  }

  // Blocking transfers pace the device thread; an xrun is recovered and the frames go again.
  void PcmTransfer(BYTE* data, DWORD frames) {
    DWORD done = 0;
    while (done < frames) {
      BYTE* at = data + std::size_t{done} * format_.nBlockAlign;
      const snd_pcm_sframes_t n = output_ ? snd_pcm_writei(pcm_, at, frames - done) : snd_pcm_readi(pcm_, at, frames - done);
      if (n < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
        continue;
      }
      done += static_cast<DWORD>(n);
    }
  }

  void Play(const BYTE* data, DWORD frames) {
    if (pcm_ != nullptr) {
      PcmTransfer(const_cast<BYTE*>(data), frames);
      return;
    }
    const std::size_t bytes = std::size_t{frames} * format_.nBlockAlign;
    if (file_ != nullptr) sf_write_raw(file_, data, static_cast<sf_count_t>(bytes));
    if (setup_.kind == WaveBackendSetup::Kind::kNull && setup_.input == NullInput::kLoopback) {
      std::lock_guard lock(loopMutex_);
      loopOut_.insert(loopOut_.end(), data, data + bytes);
    }
  }

  void Record(BYTE* data, DWORD frames) {
    if (pcm_ != nullptr) {
      PcmTransfer(data, frames);
      return;
    }
    const int channels = format_.nChannels;
    const int bytes = ContainerBytes(format_);
    if (file_ != nullptr) {
      std::vector<float> in(std::size_t{frames} * static_cast<std::size_t>(fileChannels_));
      const sf_count_t got = sf_readf_float(file_, in.data(), frames);
      for (DWORD i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
          const double v = i < got ? in[i * static_cast<std::size_t>(fileChannels_) + std::min(c, fileChannels_ - 1)] : 0.0;
          EncodeSample(v, format_, data + (i * channels + c) * bytes);
        }
      }
      return;
    }
    switch (setup_.input) {
      case NullInput::kLoopback:
        LoopbackInto(data, frames);
        return;
      case NullInput::kSilence:
        for (DWORD i = 0; i < frames * static_cast<DWORD>(channels); ++i) EncodeSample(0.0, format_, data + i * bytes);
        return;
      case NullInput::kSine:
        for (DWORD i = 0; i < frames; ++i) {
          const double t = static_cast<double>(position_ + i) / format_.nSamplesPerSec;
          const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * t);
          for (int c = 0; c < channels; ++c) EncodeSample(v, format_, data + (i * channels + c) * bytes);
        }
        return;
      case NullInput::kRamp:
        for (DWORD i = 0; i < frames; ++i) {
          // One step of the format per sample; float counts 2^-23.
          const std::uint64_t step = position_ + i;
          for (int c = 0; c < channels; ++c) {
            BYTE* out = data + (i * channels + c) * bytes;
            if (format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
              const float x = static_cast<float>(static_cast<double>(step % (1u << 23)) / (1u << 23));
              std::memcpy(out, &x, 4);
            } else {
              for (int b = 0; b < bytes; ++b) out[b] = static_cast<BYTE>(step >> (8 * b));
            }
          }
        }
        return;
    }
  }

  void LoopbackInto(BYTE* data, DWORD frames);

  // A period at a time. Null and WAV-file devices keep the time of their rate as a sound card does:
  // the engine counts a device that has emptied its queue as a dropout, and follows the
  // sequencer's clock by the device's position. Periods a late buffer missed are made up at once;
  // the clock starts again after a pause, a reset or a stall of more than a second.
  void Run() {
    using Clock = std::chrono::steady_clock;
    const bool paced = pcm_ == nullptr && format_.nSamplesPerSec > 0;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(setup_.periodFrames) / std::max<DWORD>(format_.nSamplesPerSec, 1)));
    Clock::time_point next{};
    std::unique_lock lock(mutex_);
    while (!closing_) {
      wake_.wait(lock, [this] { return closing_ || (playing_ && !queue_.empty()); });
      if (closing_) break;
      if (paced) {
        const Clock::time_point now = Clock::now();
        if (restart_ || now > next + std::chrono::seconds(1)) next = now;
        restart_ = false;
        if (wake_.wait_until(lock, next, [this] { return closing_; })) break;
        next += period;
      }
      lock.unlock();
      Transfer(setup_.periodFrames);
      lock.lock();
    }
  }

  const WaveBackendSetup setup_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WAVEHDR*> queue_;
  DWORD offset_ = 0;
  std::uint64_t position_ = 0;
  bool playing_;
  bool restart_ = true;
  bool closing_ = false;
  std::thread thread_;
  SNDFILE* file_ = nullptr;
  snd_pcm_t* pcm_ = nullptr;
  int fileChannels_ = 1;
  std::mutex loopMutex_;
  std::vector<BYTE> loopOut_;
};

// Bytes played by the open output of the same index (silence when it has none yet).
void ClockedStream::LoopbackInto(BYTE* data, DWORD frames) {
  const std::size_t bytes = std::size_t{frames} * format_.nBlockAlign;
  std::memset(data, ContainerBytes(format_) == 1 ? 0x80 : 0, bytes);
  ClockedStream* source = nullptr;
  {
    std::lock_guard lock(System().mutex);
    for (WaveStream* s : System().open) {
      auto* c = dynamic_cast<ClockedStream*>(s);
      if (c != nullptr && c->output_ && c->device_ == device_ && c->format_.nBlockAlign == format_.nBlockAlign) source = c;
    }
  }
  if (source == nullptr) return;
  std::lock_guard lock(source->loopMutex_);
  const std::size_t n = std::min(bytes, source->loopOut_.size());
  std::memcpy(data, source->loopOut_.data(), n);
  source->loopOut_.erase(source->loopOut_.begin(), source->loopOut_.begin() + static_cast<std::ptrdiff_t>(n));
}

WaveStream* Find(void* handle, bool output) {
  std::lock_guard lock(System().mutex);
  auto* s = static_cast<WaveStream*>(handle);
  if (System().open.count(s) == 0 || s->IsOutput() != output) return nullptr;
  return s;
}

UINT DeviceCount(bool output) {
  std::lock_guard lock(System().mutex);
  const WaveBackendSetup& s = System().setup;
  switch (s.kind) {
    case WaveBackendSetup::Kind::kNone: return 0;
    case WaveBackendSetup::Kind::kNull: return static_cast<UINT>(std::max(0, output ? s.outputs : s.inputs));
    case WaveBackendSetup::Kind::kWavFile:
      if (output) return s.outputFile.empty() ? 0 : static_cast<UINT>(std::max(0, s.outputs));
      return s.inputFile.empty() ? 0 : static_cast<UINT>(std::max(0, s.inputs));
    case WaveBackendSetup::Kind::kJack: return kv::media::JackDeviceCount(output);
    case WaveBackendSetup::Kind::kAlsa: return static_cast<UINT>(std::max(0, output ? s.outputs : s.inputs));
  }
  return 0;
}

template <typename Caps>
MMRESULT DevCaps(bool output, UINT device, Caps* caps, UINT size) {
  if (caps == nullptr || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
  if (device >= DeviceCount(output)) return MMSYSERR_BADDEVICEID;
  std::string name;
  {
    std::lock_guard lock(System().mutex);
    const WaveBackendSetup& s = System().setup;
    name = s.kind == WaveBackendSetup::Kind::kWavFile ? std::string("WAV")
           : s.kind == WaveBackendSetup::Kind::kJack  ? std::string("JACK")
           : s.kind == WaveBackendSetup::Kind::kAlsa  ? std::string("ALSA")
                                                      : s.name;
  }
  name += (output ? " Out " : " In ") + std::to_string(device + 1);
  *caps = Caps{};
  caps->wMid = 1;
  caps->wPid = output ? 1 : 2;
  caps->vDriverVersion = 0x0100;
  std::snprintf(caps->szPname, sizeof(caps->szPname), "%s", name.c_str());
  caps->dwFormats = 0xFFF;
  caps->wChannels = 2;
  if constexpr (requires { caps->dwSupport; }) caps->dwSupport = WAVECAPS_POSITION;  // none blocks while it plays
  return MMSYSERR_NOERROR;
}

DWORD OnlyRate(const WaveBackendSetup& s) {
  return s.kind == WaveBackendSetup::Kind::kJack ? kv::media::JackRate() : s.onlyRate;
}

MMRESULT Open(bool output, void** handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
              DWORD_PTR instance, DWORD flags) {
  if (device >= DeviceCount(output)) return MMSYSERR_BADDEVICEID;
  if (!FormatUsable(format)) return WAVERR_BADFORMAT;
  {
    std::lock_guard lock(System().mutex);
    const WaveBackendSetup& s = System().setup;
    // A JACK server runs at one rate only.
    const DWORD rate = OnlyRate(s);
    if ((rate != 0 && format->nSamplesPerSec != rate) || format->wBitsPerSample > s.maxBits ||
        (!output && s.monoInputs && format->nChannels != 1)) {
      return WAVERR_BADFORMAT;
    }
  }
  if ((flags & WAVE_FORMAT_QUERY) != 0) return MMSYSERR_NOERROR;
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  WaveBackendSetup setup;
  {
    std::lock_guard lock(System().mutex);
    setup = System().setup;
    for (WaveStream* s : System().open) {
      if (s->IsOutput() == output && s->Device() == device) return MMSYSERR_ALLOCATED;
    }
  }
  std::unique_ptr<WaveStream> stream;
  if (setup.kind == WaveBackendSetup::Kind::kJack) {
    stream = kv::media::MakeJackStream(output, device, *format, callback, instance, flags);
    if (!stream) return MMSYSERR_NODRIVER;
  } else {
    stream = std::make_unique<ClockedStream>(output, device, *format, callback, instance, flags, setup);
  }
  {
    std::lock_guard lock(System().mutex);
    System().open.insert(stream.get());
  }
  const MMRESULT result = stream->Start();
  if (result != MMSYSERR_NOERROR) {
    std::lock_guard lock(System().mutex);
    System().open.erase(stream.get());
    return result;
  }
  *handle = stream.release();
  return MMSYSERR_NOERROR;
}

MMRESULT Close(void* handle, bool output) {
  WaveStream* s = Find(handle, output);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  if (s->HasQueue()) return WAVERR_STILLPLAYING;
  s->StopThread();
  {
    std::lock_guard lock(System().mutex);
    System().open.erase(s);
  }
  s->Notify(output ? WOM_CLOSE : WIM_CLOSE, nullptr);
  delete s;
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(void* handle, bool output, WAVEHDR* h, UINT size) {
  if (Find(handle, output) == nullptr) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR) || h->lpData == nullptr) return MMSYSERR_INVALPARAM;
  h->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(void* handle, bool output, WAVEHDR* h, UINT size) {
  if (Find(handle, output) == nullptr) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if ((h->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Add(void* handle, bool output, WAVEHDR* h, UINT size) {
  WaveStream* s = Find(handle, output);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (h->dwBufferLength < s->Format().nBlockAlign) return MMSYSERR_INVALPARAM;
  return s->Queue(h);
}

template <typename Op>
MMRESULT With(void* handle, bool output, Op op) {
  WaveStream* s = Find(handle, output);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  op(*s);
  return MMSYSERR_NOERROR;
}

MMRESULT Position(void* handle, bool output, MMTIME* time, UINT size) {
  WaveStream* s = Find(handle, output);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  if (time == nullptr || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  const DWORD samples = s->Position();
  switch (time->wType) {
    case TIME_BYTES: time->sample = samples * s->Format().nBlockAlign; break;
    case TIME_MS: time->sample = static_cast<DWORD>(std::uint64_t{samples} * 1000 / s->Format().nSamplesPerSec); break;
    default:
      time->wType = TIME_SAMPLES;
      time->sample = samples;
      break;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace

UINT waveOutGetNumDevs() { return DeviceCount(true); }
MMRESULT waveOutGetDevCapsA(UINT device, WAVEOUTCAPSA* caps, UINT size) { return DevCaps(true, device, caps, size); }
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  return Open(true, reinterpret_cast<void**>(out), device, format, callback, instance, flags);
}
MMRESULT waveOutClose(HWAVEOUT out) { return Close(out, true); }
MMRESULT waveOutPrepareHeader(HWAVEOUT out, WAVEHDR* h, UINT size) { return Prepare(out, true, h, size); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT out, WAVEHDR* h, UINT size) { return Unprepare(out, true, h, size); }
MMRESULT waveOutWrite(HWAVEOUT out, WAVEHDR* h, UINT size) { return Add(out, true, h, size); }
MMRESULT waveOutPause(HWAVEOUT out) {
  return With(out, true, [](WaveStream& s) { s.SetPlaying(false); });
}
MMRESULT waveOutRestart(HWAVEOUT out) {
  return With(out, true, [](WaveStream& s) { s.SetPlaying(true); });
}
MMRESULT waveOutReset(HWAVEOUT out) {
  return With(out, true, [](WaveStream& s) { s.Reset(); });
}
MMRESULT waveOutGetPosition(HWAVEOUT out, MMTIME* time, UINT size) { return Position(out, true, time, size); }

UINT waveInGetNumDevs() { return DeviceCount(false); }
MMRESULT waveInGetDevCapsA(UINT device, WAVEINCAPSA* caps, UINT size) { return DevCaps(false, device, caps, size); }
MMRESULT waveInOpen(HWAVEIN* in, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
  return Open(false, reinterpret_cast<void**>(in), device, format, callback, instance, flags);
}
MMRESULT waveInClose(HWAVEIN in) { return Close(in, false); }
MMRESULT waveInPrepareHeader(HWAVEIN in, WAVEHDR* h, UINT size) { return Prepare(in, false, h, size); }
MMRESULT waveInUnprepareHeader(HWAVEIN in, WAVEHDR* h, UINT size) { return Unprepare(in, false, h, size); }
MMRESULT waveInAddBuffer(HWAVEIN in, WAVEHDR* h, UINT size) { return Add(in, false, h, size); }
MMRESULT waveInStart(HWAVEIN in) {
  return With(in, false, [](WaveStream& s) { s.SetPlaying(true); });
}
MMRESULT waveInStop(HWAVEIN in) {
  return With(in, false, [](WaveStream& s) { s.SetPlaying(false); });
}
MMRESULT waveInReset(HWAVEIN in) {
  return With(in, false, [](WaveStream& s) { s.Reset(); });
}
MMRESULT waveInGetPosition(HWAVEIN in, MMTIME* time, UINT size) { return Position(in, false, time, size); }

namespace kv::media {

BOOL SelectWaveBackend(const WaveBackendSetup& setup) {
  DropJack();
  bool ok = true;
  if (setup.kind == WaveBackendSetup::Kind::kJack) ok = SelectJack(setup);
  std::lock_guard lock(System().mutex);
  System().setup = setup;
  System().written.clear();
  if (!ok) System().setup.kind = WaveBackendSetup::Kind::kNone;
  return ok ? TRUE : FALSE;
}

const WaveBackendSetup& CurrentWaveBackend() { return System().setup; }

BOOL SelectDefaultWaveBackend(const WaveBackendSetup& base) {
  {
    std::lock_guard lock(System().mutex);
    if (System().setup.kind != WaveBackendSetup::Kind::kNone) return TRUE;
  }
  WaveBackendSetup jack = base;
  jack.kind = WaveBackendSetup::Kind::kJack;
  if (SelectWaveBackend(jack)) return TRUE;
  // Else the PCM, where the machine has a card.
  int card = -1;
  if (snd_card_next(&card) < 0 || card < 0) return FALSE;
  WaveBackendSetup alsa = base;
  alsa.kind = WaveBackendSetup::Kind::kAlsa;
  return SelectWaveBackend(alsa);
}

DWORD WaveDevicePeriod() {
  std::lock_guard lock(System().mutex);
  return System().setup.kind == WaveBackendSetup::Kind::kJack ? JackPeriod() : 0;
}

DWORD PreferredWaveRate() {
  std::lock_guard lock(System().mutex);
  return OnlyRate(System().setup);
}

void StepWaveDevices(DWORD frames) {
  std::vector<WaveStream*> streams;
  {
    std::lock_guard lock(System().mutex);
    streams.assign(System().open.begin(), System().open.end());
  }
  // Outputs first, so that a loopback input hears this step's output.
  std::stable_partition(streams.begin(), streams.end(), [](WaveStream* s) { return s->IsOutput(); });
  for (WaveStream* s : streams) s->Transfer(frames);
}

}  // namespace kv::media
