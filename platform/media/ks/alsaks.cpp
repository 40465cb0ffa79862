#include "platform/media/ks/alsaks.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/win/sync.h"

namespace kv::ks {

// The entry points of libasound, bound by name; only the types come from its headers.
#define KV_ALSA_ENTRIES(X)                                                                                 \
  X(snd_card_next) X(snd_card_get_name) X(snd_ctl_open) X(snd_ctl_close) X(snd_ctl_pcm_next_device)       \
  X(snd_ctl_pcm_info) X(snd_pcm_info_malloc) X(snd_pcm_info_free) X(snd_pcm_info_set_device)             \
  X(snd_pcm_info_set_subdevice) X(snd_pcm_info_set_stream) X(snd_pcm_open) X(snd_pcm_close)              \
  X(snd_pcm_hw_params_malloc) X(snd_pcm_hw_params_free) X(snd_pcm_hw_params_any)                        \
  X(snd_pcm_hw_params_set_access) X(snd_pcm_hw_params_test_format) X(snd_pcm_hw_params_set_format)      \
  X(snd_pcm_hw_params_get_channels_max) X(snd_pcm_hw_params_get_rate_min)                                \
  X(snd_pcm_hw_params_get_rate_max) X(snd_pcm_hw_params_set_channels) X(snd_pcm_hw_params_set_rate)      \
  X(snd_pcm_hw_params_set_rate_resample) X(snd_pcm_hw_params_get_period_size_min)                        \
  X(snd_pcm_hw_params_set_periods) X(snd_pcm_hw_params_set_period_size)                                  \
  X(snd_pcm_hw_params_set_buffer_size) X(snd_pcm_hw_params) X(snd_pcm_sw_params_malloc)                  \
  X(snd_pcm_sw_params_free) X(snd_pcm_sw_params_current) X(snd_pcm_sw_params_set_avail_min)              \
  X(snd_pcm_sw_params_set_start_threshold) X(snd_pcm_sw_params_get_boundary) X(snd_pcm_sw_params)        \
  X(snd_pcm_prepare) X(snd_pcm_drop) X(snd_pcm_start) X(snd_pcm_pause) X(snd_pcm_state)                  \
  X(snd_pcm_avail_update) X(snd_pcm_mmap_begin) X(snd_pcm_mmap_commit) X(snd_pcm_poll_descriptors_count) \
  X(snd_pcm_poll_descriptors)

struct AlsaKsBackend::Api {
  void* library = nullptr;
#define KV_ALSA_POINTER(name) decltype(&::name) name = nullptr;
  KV_ALSA_ENTRIES(KV_ALSA_POINTER)
#undef KV_ALSA_POINTER
};

namespace {

constexpr DWORD kErrorBusy = 170;
constexpr const char* kPlaybackTail = " playback";
constexpr const char* kCaptureTail = " capture";

HANDLE NewToken() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

struct SampleFormat {
  WORD tag;
  WORD bits;
  snd_pcm_format_t format;
};
constexpr SampleFormat kFormats[] = {{WAVE_FORMAT_PCM, 8, SND_PCM_FORMAT_U8},
                                     {WAVE_FORMAT_PCM, 16, SND_PCM_FORMAT_S16_LE},
                                     {WAVE_FORMAT_PCM, 24, SND_PCM_FORMAT_S24_3LE},
                                     {WAVE_FORMAT_PCM, 32, SND_PCM_FORMAT_S32_LE},
                                     {WAVE_FORMAT_IEEE_FLOAT, 32, SND_PCM_FORMAT_FLOAT_LE}};

// The wave-format-tag sub-format of `tag`.
GUID TagSubFormat(WORD tag) {
  GUID format = KSDATAFORMAT_SUBTYPE_WAVEFORMATEX;
  std::memcpy(&format, &tag, sizeof(tag));
  return format;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() > n && text.compare(text.size() - n, n, tail) == 0;
}

struct Request {
  KSSTREAM_HEADER* header;
  OVERLAPPED* overlapped;
  ULONGLONG end;  // playback: the committed frame count once this buffer is in
};

}  // namespace

struct AlsaKsBackend::Pin {
  const Api* api = nullptr;
  snd_pcm_t* pcm = nullptr;
  snd_pcm_hw_params_t* hw = nullptr;
  bool playback = true;
  DWORD align = 0;
  ULONG granule = 1;  // frames
  ULONG periods = 0;
  ULONG periodFrames = 0;
  ULONG state = KSSTATE_STOP;
  ULONGLONG committed = 0;  // frames written into the PCM since the last stop
  ULONGLONG done = 0;       // frames played or captured since the last stop
  snd_pcm_uframes_t availMin = 0;
  std::deque<Request> queued;
  std::mutex lock;
  int wake[2] = {-1, -1};
  bool quit = false;
  std::thread worker;

  ~Pin() {
    if (worker.joinable()) {
      {
        std::lock_guard<std::mutex> hold(lock);
        quit = true;
      }
      Wake();
      worker.join();
    }
    for (Request& r : queued) SetEvent(r.overlapped->hEvent);
    if (hw != nullptr) api->snd_pcm_hw_params_free(hw);
    if (pcm != nullptr) api->snd_pcm_close(pcm);
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  void Wake() {
    const char byte = 1;
    if (wake[1] >= 0) (void)!::write(wake[1], &byte, 1);
  }

  ULONG BufferFrames() const { return periods * periodFrames; }

  void CompleteAll() {
    for (Request& r : queued) SetEvent(r.overlapped->hEvent);
    queued.clear();
  }

  // After a stop the PCM is set up again; after an over- or underrun it starts over.
  void EnsurePrepared() {
    const snd_pcm_state_t s = api->snd_pcm_state(pcm);
    if (s == SND_PCM_STATE_SETUP || s == SND_PCM_STATE_XRUN) api->snd_pcm_prepare(pcm);
  }

  // Copies one period between `data` and the mmap area (to the PCM for playback) and commits it.
  bool MovePeriod(BYTE* data, ULONG bytes) {
    ULONG left = periodFrames;
    ULONG at = 0;
    while (left > 0) {
      const snd_pcm_channel_area_t* areas = nullptr;
      snd_pcm_uframes_t offset = 0;
      snd_pcm_uframes_t frames = left;
      if (api->snd_pcm_mmap_begin(pcm, &areas, &offset, &frames) < 0 || frames == 0) return false;
      BYTE* area = static_cast<BYTE*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
      const ULONG span = static_cast<ULONG>(frames) * align;
      const ULONG have = at < bytes ? std::min(span, bytes - at) : 0;
      if (playback) {
        if (have > 0) std::memcpy(area, data + at, have);
        if (have < span) std::memset(area + have, 0, span - have);
      } else if (have > 0) {
        std::memcpy(data + at, area, have);
      }
      if (api->snd_pcm_mmap_commit(pcm, offset, frames) != static_cast<snd_pcm_sframes_t>(frames)) return false;
      left -= static_cast<ULONG>(frames);
      at += span;
    }
    return true;
  }

  // Signals what the PCM has played or captured; true when a buffer became done.
  bool Service() {
    const snd_pcm_state_t s = api->snd_pcm_state(pcm);
    if (s != SND_PCM_STATE_RUNNING && s != SND_PCM_STATE_XRUN) return false;
    snd_pcm_sframes_t avail = api->snd_pcm_avail_update(pcm);
    if (avail < 0) {
      // Ran dry (playback: all that was written has played) or over; start over with what comes.
      if (playback) {
        done = committed;
        CompleteAll();
      }
      api->snd_pcm_prepare(pcm);
      if (!playback) api->snd_pcm_start(pcm);
      return true;
    }
    bool progressed = false;
    if (playback) {
      const ULONGLONG held = BufferFrames() - std::min<ULONGLONG>(static_cast<ULONGLONG>(avail), BufferFrames());
      done = std::max(done, committed - std::min(held, committed));
      while (!queued.empty() && queued.front().end <= done) {
        SetEvent(queued.front().overlapped->hEvent);
        queued.pop_front();
        progressed = true;
      }
      if (!queued.empty()) {
        // Wake when the oldest buffer has played.
        const ULONGLONG after = committed - queued.front().end;
        const snd_pcm_uframes_t need = static_cast<snd_pcm_uframes_t>(BufferFrames() - std::min<ULONGLONG>(after, BufferFrames()));
        SetAvailMin(std::max<snd_pcm_uframes_t>(need, 1));
      }
      return progressed;
    }
    while (!queued.empty() && avail >= static_cast<snd_pcm_sframes_t>(periodFrames)) {
      Request r = queued.front();
      queued.pop_front();
      const ULONG bytes = periodFrames * align;
      if (!MovePeriod(static_cast<BYTE*>(r.header->Data), std::min(bytes, r.header->FrameExtent))) break;
      r.header->DataUsed = std::min(bytes, r.header->FrameExtent);
      done += periodFrames;
      avail -= periodFrames;
      SetEvent(r.overlapped->hEvent);
      progressed = true;
    }
    return progressed;
  }

  void SetAvailMin(snd_pcm_uframes_t frames) {
    if (frames == availMin) return;
    snd_pcm_sw_params_t* sw = nullptr;
    if (api->snd_pcm_sw_params_malloc(&sw) < 0) return;
    if (api->snd_pcm_sw_params_current(pcm, sw) == 0 && api->snd_pcm_sw_params_set_avail_min(pcm, sw, frames) == 0 &&
        api->snd_pcm_sw_params(pcm, sw) == 0)
      availMin = frames;
    api->snd_pcm_sw_params_free(sw);
  }

  void Run() {
    bool idleReady = false;
    for (;;) {
      std::vector<pollfd> fds(1, pollfd{wake[0], POLLIN, 0});
      int timeout = 100;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (quit) return;
        const bool progressed = Service();
        const snd_pcm_state_t s = api->snd_pcm_state(pcm);
        const bool streaming = !queued.empty() && s == SND_PCM_STATE_RUNNING;
        if (streaming && (progressed || !idleReady)) {
          const int count = api->snd_pcm_poll_descriptors_count(pcm);
          if (count > 0) {
            fds.resize(1 + static_cast<size_t>(count));
            api->snd_pcm_poll_descriptors(pcm, fds.data() + 1, static_cast<unsigned>(count));
          }
        } else if (streaming) {
          // The PCM answered ready without moving on: look again shortly instead of spinning.
          timeout = 1;
        }
      }
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      idleReady = false;
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        char drain[64];
        (void)!::read(wake[0], drain, sizeof drain);
      } else if (ready > 0 && fds.size() > 1) {
        idleReady = true;
      }
    }
  }

  BOOL SetState(ULONG next) {
    if (next > KSSTATE_RUN) return FALSE;
    const snd_pcm_state_t s = api->snd_pcm_state(pcm);
    int error = 0;
    switch (next) {
      case KSSTATE_STOP:
        error = api->snd_pcm_drop(pcm);
        CompleteAll();
        committed = 0;
        done = 0;
        break;
      case KSSTATE_ACQUIRE:
      case KSSTATE_PAUSE:
        if (s == SND_PCM_STATE_RUNNING)
          error = api->snd_pcm_pause(pcm, 1);
        else if (s == SND_PCM_STATE_SETUP || s == SND_PCM_STATE_XRUN)
          error = api->snd_pcm_prepare(pcm);
        break;
      case KSSTATE_RUN:
        if (s == SND_PCM_STATE_PAUSED) {
          error = api->snd_pcm_pause(pcm, 0);
        } else if (s != SND_PCM_STATE_RUNNING) {
          EnsurePrepared();
          // Playback starts with its first buffer; a PCM started empty would run dry at once.
          if (!playback || committed > done) error = api->snd_pcm_start(pcm);
        }
        break;
      default: break;
    }
    if (error < 0) return FALSE;
    state = next;
    Wake();
    return TRUE;
  }

  BOOL Submit(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) {
    if (playback) {
      EnsurePrepared();
      const snd_pcm_sframes_t avail = api->snd_pcm_avail_update(pcm);
      if (avail < static_cast<snd_pcm_sframes_t>(periodFrames) ||
          !MovePeriod(static_cast<BYTE*>(header->Data), std::min(header->DataUsed, periodFrames * align))) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
      }
      committed += periodFrames;
      queued.push_back(Request{header, overlapped, committed});
      if (state == KSSTATE_RUN && api->snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) api->snd_pcm_start(pcm);
    } else {
      header->DataUsed = 0;
      queued.push_back(Request{header, overlapped, 0});
    }
    Wake();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }

  KSAUDIO_POSITION Position() {
    if (playback && api->snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
      const snd_pcm_sframes_t avail = api->snd_pcm_avail_update(pcm);
      if (avail >= 0) {
        const ULONGLONG held = BufferFrames() - std::min<ULONGLONG>(static_cast<ULONGLONG>(avail), BufferFrames());
        done = std::max(done, committed - std::min(held, committed));
      }
    }
    const ULONGLONG written = playback ? committed : done;
    return KSAUDIO_POSITION{done * align, written * align};
  }
};

AlsaKsBackend::AlsaKsBackend(std::string library, std::vector<NamedPcm> pcms)
    : library_(std::move(library)), named_(std::move(pcms)) {}

AlsaKsBackend::~AlsaKsBackend() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [handle, filter] : filters_) CloseHandle(handle);
    for (auto& [handle, pin] : pins_) CloseHandle(handle);
    filters_.clear();
    pins_.clear();
  }
  Unload();
}

BOOL AlsaKsBackend::Load() {
  std::lock_guard<std::mutex> hold(lock_);
  if (api_ != nullptr) return TRUE;
  auto api = std::make_unique<Api>();
  api->library = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (api->library == nullptr) return FALSE;
  bool bound = true;
#define KV_ALSA_BIND(name)                                                    \
  api->name = reinterpret_cast<decltype(api->name)>(dlsym(api->library, #name)); \
  bound = bound && api->name != nullptr;
  KV_ALSA_ENTRIES(KV_ALSA_BIND)
#undef KV_ALSA_BIND
  if (!bound) {
    dlclose(api->library);
    return FALSE;
  }
  api_ = std::move(api);
  return TRUE;
}

void AlsaKsBackend::Unload() {
  std::lock_guard<std::mutex> hold(lock_);
  // Streams still open keep the library.
  if (api_ == nullptr || !pins_.empty()) return;
  dlclose(api_->library);
  api_.reset();
}

bool AlsaKsBackend::Free(const Endpoint& endpoint) {
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t stream = endpoint.playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  if (api_->snd_pcm_open(&pcm, endpoint.pcm.c_str(), stream, SND_PCM_NONBLOCK) < 0) return false;
  api_->snd_pcm_close(pcm);
  return true;
}

std::vector<AlsaKsBackend::Endpoint> AlsaKsBackend::Endpoints() {
  std::vector<Endpoint> list;
  if (!named_.empty()) {
    for (const NamedPcm& named : named_)
      for (bool playback : {true, false}) list.push_back(Endpoint{named.pcm, playback, named.name});
  } else {
    snd_pcm_info_t* info = nullptr;
    if (api_->snd_pcm_info_malloc(&info) < 0) return list;
    int card = -1;
    while (api_->snd_card_next(&card) == 0 && card >= 0) {
      snd_ctl_t* ctl = nullptr;
      const std::string hw = "hw:" + std::to_string(card);
      if (api_->snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
      char* cardName = nullptr;
      std::string name = hw;
      if (api_->snd_card_get_name(card, &cardName) == 0 && cardName != nullptr) name = cardName;
      std::free(cardName);
      int device = -1;
      while (api_->snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
        for (bool playback : {true, false}) {
          api_->snd_pcm_info_set_device(info, static_cast<unsigned>(device));
          api_->snd_pcm_info_set_subdevice(info, 0);
          api_->snd_pcm_info_set_stream(info, playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE);
          if (api_->snd_ctl_pcm_info(ctl, info) == 0)
            list.push_back(Endpoint{hw + "," + std::to_string(device), playback, name});
        }
      }
      api_->snd_ctl_close(ctl);
    }
    api_->snd_pcm_info_free(info);
  }
  // A device another program (a sound server) holds is left out.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const Endpoint& e) { return !Free(e); }), list.end());
  return list;
}

std::vector<DeviceInterface> AlsaKsBackend::Interfaces(const GUID& category) {
  std::vector<DeviceInterface> list;
  std::lock_guard<std::mutex> hold(lock_);
  if (api_ == nullptr) return list;
  for (const Endpoint& e : Endpoints()) {
    const GUID& direction = e.playback ? KSCATEGORY_RENDER : KSCATEGORY_CAPTURE;
    DeviceInterface device{e.pcm + (e.playback ? kPlaybackTail : kCaptureTail), e.name, {}};
    if (category == KSCATEGORY_AUDIO)
      device.aliases.emplace_back(direction, kAliasActive);
    else if (category == direction)
      device.aliases.emplace_back(KSCATEGORY_AUDIO, kAliasActive);
    else
      continue;
    list.push_back(std::move(device));
  }
  return list;
}

HANDLE AlsaKsBackend::OpenFilter(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool playback = EndsWith(path, kPlaybackTail);
  if (api_ == nullptr || (!playback && !EndsWith(path, kCaptureTail))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Filter filter;
  filter.endpoint.playback = playback;
  filter.endpoint.pcm = path.substr(0, path.size() - std::strlen(playback ? kPlaybackTail : kCaptureTail));
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t stream = playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  if (const int error = api_->snd_pcm_open(&pcm, filter.endpoint.pcm.c_str(), stream, SND_PCM_NONBLOCK); error < 0) {
    SetLastError(error == -EBUSY ? kErrorBusy : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The pin's ranges: one per sample format the PCM streams through its mmap area.
  PinLayout layout;
  layout.dataFlow = playback ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
  layout.communication = KSPIN_COMMUNICATION_SINK;
  snd_pcm_hw_params_t* hw = nullptr;
  if (api_->snd_pcm_hw_params_malloc(&hw) == 0) {
    if (api_->snd_pcm_hw_params_any(pcm, hw) >= 0 &&
        api_->snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED) == 0) {
      unsigned channels = 0;
      unsigned rateMin = 0;
      unsigned rateMax = 0;
      int dir = 0;
      api_->snd_pcm_hw_params_get_channels_max(hw, &channels);
      api_->snd_pcm_hw_params_get_rate_min(hw, &rateMin, &dir);
      api_->snd_pcm_hw_params_get_rate_max(hw, &rateMax, &dir);
      for (const SampleFormat& f : kFormats) {
        if (api_->snd_pcm_hw_params_test_format(pcm, hw, f.format) != 0) continue;
        KSDATARANGE_AUDIO range = PcmRange(channels, f.bits, f.bits, rateMin, rateMax);
        range.DataRange.SubFormat = f.tag == WAVE_FORMAT_PCM ? KSDATAFORMAT_SUBTYPE_PCM : TagSubFormat(f.tag);
        layout.ranges.push_back(range);
      }
    }
    api_->snd_pcm_hw_params_free(hw);
  }
  api_->snd_pcm_close(pcm);
  filter.pins.push_back(std::move(layout));
  HANDLE handle = NewToken();
  filters_[handle] = std::move(filter);
  return handle;
}

DWORD AlsaKsBackend::CreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, DWORD, HANDLE* pinHandle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = filters_.find(filterHandle);
  if (found == filters_.end() || connect == nullptr || pinHandle == nullptr) return ERROR_INVALID_HANDLE;
  if (connect->PinId != 0) return ERROR_INVALID_PARAMETER;
  WAVEFORMATEX format{};
  std::memcpy(&format, reinterpret_cast<const BYTE*>(connect) + sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT),
              sizeof(format));
  const SampleFormat* sample = nullptr;
  for (const SampleFormat& f : kFormats)
    if (f.tag == format.wFormatTag && f.bits == format.wBitsPerSample) sample = &f;
  if (sample == nullptr || format.nChannels == 0 || format.nBlockAlign != format.nChannels * (format.wBitsPerSample / 8))
    return static_cast<DWORD>(ERROR_BAD_FORMAT);

  auto pin = std::make_shared<Pin>();
  pin->api = api_.get();
  pin->playback = found->second.endpoint.playback;
  pin->align = format.nBlockAlign;
  const snd_pcm_stream_t stream = pin->playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  if (const int error = api_->snd_pcm_open(&pin->pcm, found->second.endpoint.pcm.c_str(), stream, SND_PCM_NONBLOCK);
      error < 0) {
    pin->pcm = nullptr;
    return error == -EBUSY ? kErrorBusy : static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
  }
  if (api_->snd_pcm_hw_params_malloc(&pin->hw) < 0) {
    pin->hw = nullptr;
    return static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
  }
  snd_pcm_hw_params_t* hw = pin->hw;
  if (api_->snd_pcm_hw_params_any(pin->pcm, hw) < 0 ||
      api_->snd_pcm_hw_params_set_access(pin->pcm, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED) != 0 ||
      api_->snd_pcm_hw_params_set_format(pin->pcm, hw, sample->format) != 0 ||
      api_->snd_pcm_hw_params_set_channels(pin->pcm, hw, format.nChannels) != 0 ||
      api_->snd_pcm_hw_params_set_rate_resample(pin->pcm, hw, 0) != 0 ||
      api_->snd_pcm_hw_params_set_rate(pin->pcm, hw, format.nSamplesPerSec, 0) != 0)
    return static_cast<DWORD>(ERROR_BAD_FORMAT);
  snd_pcm_uframes_t granule = 1;
  int dir = 0;
  if (api_->snd_pcm_hw_params_get_period_size_min(hw, &granule, &dir) == 0 && dir > 0) ++granule;
  pin->granule = static_cast<ULONG>(std::max<snd_pcm_uframes_t>(granule, 1));
  if (::pipe(pin->wake) != 0) return static_cast<DWORD>(ERROR_GEN_FAILURE);
  HANDLE handle = NewToken();
  pins_[handle] = std::move(pin);
  *pinHandle = handle;
  return 0;
}

BOOL AlsaKsBackend::SetBuffers(HANDLE pinHandle, ULONG count, ULONG bytes) {
  std::shared_ptr<Pin> pin;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = pins_.find(pinHandle);
    if (found == pins_.end()) return FALSE;
    pin = found->second;
  }
  std::lock_guard<std::mutex> hold(pin->lock);
  if (pin->periods != 0 || count == 0 || bytes == 0 || bytes % pin->align != 0) return FALSE;
  const Api& api = *pin->api;
  const snd_pcm_uframes_t frames = bytes / pin->align;
  // Exactly one period per buffer, each exactly the buffer's size: the PCM either takes this or
  // the pin cannot stream.
  if (api.snd_pcm_hw_params_set_periods(pin->pcm, pin->hw, count, 0) != 0 ||
      api.snd_pcm_hw_params_set_period_size(pin->pcm, pin->hw, frames, 0) != 0 ||
      api.snd_pcm_hw_params_set_buffer_size(pin->pcm, pin->hw, frames * count) != 0 ||
      api.snd_pcm_hw_params(pin->pcm, pin->hw) != 0)
    return FALSE;
  snd_pcm_sw_params_t* sw = nullptr;
  if (api.snd_pcm_sw_params_malloc(&sw) < 0) return FALSE;
  snd_pcm_uframes_t boundary = 0;
  // The pin starts the stream itself when it is set running.
  const bool ok = api.snd_pcm_sw_params_current(pin->pcm, sw) == 0 &&
                  api.snd_pcm_sw_params_get_boundary(sw, &boundary) == 0 &&
                  api.snd_pcm_sw_params_set_start_threshold(pin->pcm, sw, boundary) == 0 &&
                  api.snd_pcm_sw_params_set_avail_min(pin->pcm, sw, frames) == 0 && api.snd_pcm_sw_params(pin->pcm, sw) == 0;
  api.snd_pcm_sw_params_free(sw);
  if (!ok) return FALSE;
  pin->availMin = frames;
  pin->periods = count;
  pin->periodFrames = static_cast<ULONG>(frames);
  pin->worker = std::thread([raw = pin.get()] { raw->Run(); });
  return TRUE;
}

BOOL AlsaKsBackend::Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                            DWORD* returned, OVERLAPPED* overlapped) {
  std::shared_ptr<Pin> pin;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto found = pins_.find(handle); found != pins_.end()) {
      pin = found->second;
    } else if (auto filter = filters_.find(handle); filter != filters_.end()) {
      if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSP_PIN) ||
          static_cast<const KSP_PIN*>(in)->Property.Set != KSPROPSETID_Pin) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
      }
      return AnswerPinProperty(filter->second.pins, *static_cast<const KSP_PIN*>(in), out, outSize, returned);
    } else {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  std::lock_guard<std::mutex> hold(pin->lock);
  if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM) {
    if (out == nullptr || outSize < sizeof(KSSTREAM_HEADER) || overlapped == nullptr || pin->periods == 0 ||
        (code == IOCTL_KS_WRITE_STREAM) != pin->playback) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return pin->Submit(static_cast<KSSTREAM_HEADER*>(out), overlapped);
  }
  if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSPROPERTY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& property = *static_cast<const KSPROPERTY*>(in);
  if (property.Set == KSPROPSETID_Connection && property.Id == KSPROPERTY_CONNECTION_STATE &&
      property.Flags == KSPROPERTY_TYPE_SET) {
    if (out == nullptr || outSize < sizeof(ULONG) || pin->periods == 0 || !pin->SetState(*static_cast<const ULONG*>(out))) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    return TRUE;
  }
  if (property.Set == KSPROPSETID_Connection) {
    PinLayout framing;
    framing.framing = pin->granule * pin->align;
    return AnswerFraming(framing, property, out, outSize, returned);
  }
  if (property.Set == KSPROPSETID_Audio && property.Id == KSPROPERTY_AUDIO_POSITION) {
    const KSAUDIO_POSITION position = pin->Position();
    return AnswerValue(&position, sizeof(position), out, outSize, returned);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL AlsaKsBackend::Close(HANDLE handle) {
  std::shared_ptr<Pin> pin;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (auto found = pins_.find(handle); found != pins_.end()) {
      pin = std::move(found->second);
      pins_.erase(found);
    } else if (!filters_.erase(handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  pin.reset();  // stops its thread, hands queued buffers back, closes the PCM
  return CloseHandle(handle);
}

AlsaKsBackend::StreamLayout AlsaKsBackend::LayoutOf(HANDLE handle) {
  std::shared_ptr<Pin> pin;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = pins_.find(handle);
    if (found == pins_.end()) return {};
    pin = found->second;
  }
  std::lock_guard<std::mutex> hold(pin->lock);
  return StreamLayout{pin->periods, pin->periodFrames, static_cast<int>(pin->api->snd_pcm_state(pin->pcm))};
}

}  // namespace kv::ks
