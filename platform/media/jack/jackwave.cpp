// The JACK back end of the wave interface. One client; device i is the port pair out_<i+1>_L/R
// (or in_<i+1>_L/R). The process callback only moves frames between the queued buffers and the
// ports, marks buffers done, advances positions and posts a semaphore: no lock, no allocation, no
// I/O. Buffers travel through single-producer single-consumer rings; a notifier thread per open
// device sends the done messages.
#include <jack/jack.h>
#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/wavestream.h"
#include "platform/media/jack/clientopen.h"

namespace kv::media {
namespace {

constexpr int kMaxDevices = 16;
constexpr std::size_t kRing = 64;

// Single producer, single consumer.
class HeaderRing {
 public:
  bool Push(WAVEHDR* h) {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= kRing) return false;
    slots_[w % kRing] = h;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  WAVEHDR* Pop() {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    WAVEHDR* h = slots_[r % kRing];
    read_.store(r + 1, std::memory_order_release);
    return h;
  }

 private:
  std::array<WAVEHDR*, kRing> slots_{};
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
};

class JackStream;

struct JackState {
  // A client still open at exit stops its process thread before the ports and streams go.
  ~JackState() {
    if (client != nullptr) jack_client_close(client);
  }
  jack_client_t* client = nullptr;
  DWORD rate = 0;
  int outputs = 0;
  int inputs = 0;
  std::vector<jack_port_t*> outPorts;  // 2 per device
  std::vector<jack_port_t*> inPorts;
  std::array<std::atomic<JackStream*>, kMaxDevices> outStreams{};
  std::array<std::atomic<JackStream*>, kMaxDevices> inStreams{};
  std::array<std::atomic<int>, kMaxDevices> outBusy{};
  std::array<std::atomic<int>, kMaxDevices> inBusy{};
};
JackState g_jack;

float SampleToFloat(const BYTE* p, int bytes) {
  switch (bytes) {
    case 3: return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) / 8388608.0f;
    case 4: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    default: return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
  }
}

void FloatToSample(float f, BYTE* p, int bytes) {
  const double scale = std::ldexp(1.0, bytes * 8 - 1);
  const double v = std::clamp(static_cast<double>(f) * scale, -scale, scale - 1);
  const auto x = static_cast<std::int64_t>(std::lrint(v));
  if (bytes == 1) {
    p[0] = static_cast<BYTE>(x + 128);
    return;
  }
  for (int b = 0; b < bytes; ++b) p[b] = static_cast<BYTE>(static_cast<std::uint64_t>(x) >> (8 * b));
}

// Channels known at compile time and ports that do not overlap let the loop vectorise.
template <int C, typename T>
void SplitToPorts(const T* __restrict source, float scale, DWORD frames, float* __restrict left, float* __restrict right) {
  // A full-width index: a 32-bit unsigned one may wrap, which keeps the loop scalar.
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(source[i * C]) * scale;
    right[i] = static_cast<float>(source[i * C + C - 1]) * scale;
  }
}

}  // namespace

void MoveToPorts(const BYTE* data, const WAVEFORMATEX& format, DWORD frames, float* left, float* right) {
  const int channels = format.nChannels;
  const int bytes = format.nBlockAlign / channels;
  const bool stereo = channels == 2;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    const auto* f = reinterpret_cast<const float*>(data);
    stereo ? SplitToPorts<2>(f, 1.0f, frames, left, right) : SplitToPorts<1>(f, 1.0f, frames, left, right);
  } else if (bytes == 2) {
    const auto* s = reinterpret_cast<const std::int16_t*>(data);
    constexpr float kScale = 1.0f / 32768.0f;
    stereo ? SplitToPorts<2>(s, kScale, frames, left, right) : SplitToPorts<1>(s, kScale, frames, left, right);
  } else {
    for (DWORD i = 0; i < frames; ++i) {
      const BYTE* frame = data + i * format.nBlockAlign;
      left[i] = SampleToFloat(frame, bytes);
      right[i] = SampleToFloat(frame + (channels - 1) * bytes, bytes);
    }
  }
}

void MoveFromPorts(const float* left, const float* right, const WAVEFORMATEX& format, DWORD frames, BYTE* data) {
  const int channels = format.nChannels;
  const int bytes = format.nBlockAlign / channels;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    auto* f = reinterpret_cast<float*>(data);
    for (DWORD i = 0; i < frames; ++i) {
      f[i * channels] = left[i];
      if (channels > 1) f[i * channels + 1] = right[i];
    }
    return;
  }
  for (DWORD i = 0; i < frames; ++i) {
    BYTE* frame = data + i * format.nBlockAlign;
    FloatToSample(left[i], frame, bytes);
    if (channels > 1) FloatToSample(right[i], frame + bytes, bytes);
  }
}

namespace {

class JackStream final : public WaveStream {
 public:
  using WaveStream::WaveStream;
  ~JackStream() override { StopThread(); }

  MMRESULT Start() override {
    sem_init(&m_sem, 0, 0);
    m_semReady = true;
    m_notifier = std::thread([this] { NotifyLoop(); });
    Slots()[device_].store(this);
    Notify(output_ ? WOM_OPEN : WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
  }

  void StopThread() override {
    Unlist();
    if (m_notifier.joinable()) {
      m_quit.store(true);
      sem_post(&m_sem);
      m_notifier.join();
    }
    if (m_semReady) {
      sem_destroy(&m_sem);
      m_semReady = false;
    }
  }

  // A buffer counts until its done bit is set, so a caller that has seen every buffer done may close.
  bool HasQueue() override { return m_undone.load() > 0; }

  MMRESULT Queue(WAVEHDR* h) override {
    if ((h->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((h->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (!output_) h->dwBytesRecorded = 0;
    h->lpNext = nullptr;
    // Bounded by the ring, so the done ring always has room for every buffer in flight.
    m_undone.fetch_add(1);
    if (m_inFlight.fetch_add(1) >= static_cast<int>(kRing) || !m_queue.Push(h)) {
      m_inFlight.fetch_sub(1);
      m_undone.fetch_sub(1);
      h->dwFlags &= ~WHDR_INQUEUE;
      return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
  }

  void SetPlaying(bool on) override { m_playing.store(on); }

  // Does the work on the calling thread with the device out of the process callback's reach, so it
  // never waits on a server that is late or gone, and no buffer is touched once it returns.
  void Reset() override {
    const bool listed = Unlist();
    if (m_current != nullptr) Finish(m_current);
    m_current = nullptr;
    while (WAVEHDR* h = m_queue.Pop()) Finish(h);
    m_offset = 0;
    m_position.store(0);
    if (!output_) m_playing.store(false);
    if (listed) Slots()[device_].store(this);
    // The owner may free the buffers as soon as this returns: their done messages must all be out
    // (a reset from inside a done message does not wait for itself).
    if (std::this_thread::get_id() == m_notifier.get_id()) return;
    while (m_pendingNotices.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  DWORD Position() override { return static_cast<DWORD>(m_position.load()); }

  // The process callback's part: ports are the pair of this device.
  void Process(jack_nframes_t frames, float* left, float* right) {
    jack_nframes_t done = 0;
    if (m_playing.load()) {
      while (done < frames) {
        if (m_current == nullptr) {
          m_current = m_queue.Pop();
          m_offset = 0;
          if (m_current == nullptr) break;
        }
        BYTE* data = reinterpret_cast<BYTE*>(m_current->lpData) + m_offset;
        const DWORD room = (m_current->dwBufferLength - m_offset) / format_.nBlockAlign;
        const jack_nframes_t n = std::min<jack_nframes_t>(frames - done, room);
        if (output_) {
          MoveToPorts(data, format_, n, left + done, right + done);
        } else {
          MoveFromPorts(left + done, right + done, format_, n, data);
        }
        m_offset += n * format_.nBlockAlign;
        done += n;
        m_position.fetch_add(n);
        if (!output_) m_current->dwBytesRecorded = m_offset;
        if (m_current->dwBufferLength - m_offset < format_.nBlockAlign) {
          Finish(m_current);
          m_current = nullptr;
        }
      }
    }
    if (output_) {
      for (jack_nframes_t i = done; i < frames; ++i) left[i] = right[i] = 0.0f;
    }
  }

 private:
  std::array<std::atomic<JackStream*>, kMaxDevices>& Slots() { return output_ ? g_jack.outStreams : g_jack.inStreams; }

  // Takes the device out of the process callback's list and waits out a cycle inside it: from then
  // on this thread alone moves the buffers. Whether it was listed.
  bool Unlist() {
    JackStream* self = this;
    const bool listed = Slots()[device_].compare_exchange_strong(self, nullptr);
    auto& busy = output_ ? g_jack.outBusy : g_jack.inBusy;
    while (busy[device_].load() != 0) std::this_thread::yield();
    return listed;
  }

  void Finish(WAVEHDR* h) {
    m_undone.fetch_sub(1);
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_pendingNotices.fetch_add(1);
    m_done.Push(h);
    sem_post(&m_sem);
  }

  void NotifyLoop() {
    while (true) {
      sem_wait(&m_sem);
      while (WAVEHDR* h = m_done.Pop()) {
        m_inFlight.fetch_sub(1);
        Notify(output_ ? WOM_DONE : WIM_DATA, h);
        m_pendingNotices.fetch_sub(1);
      }
      if (m_quit.load()) break;
    }
  }

  HeaderRing m_queue;
  HeaderRing m_done;
  WAVEHDR* m_current = nullptr;  // process thread, or the thread that unlisted the device
  DWORD m_offset = 0;
  std::atomic<std::uint64_t> m_position{0};
  std::atomic<bool> m_playing{output_};
  std::atomic<bool> m_quit{false};
  std::atomic<int> m_inFlight{0};  // until the done message is out: bounds the done ring
  std::atomic<int> m_undone{0};    // until the done bit is set
  std::atomic<int> m_pendingNotices{0};
  sem_t m_sem{};
  bool m_semReady = false;
  std::thread m_notifier;
};

int ProcessCallback(jack_nframes_t frames, void*) {
  auto run = [frames](std::array<std::atomic<JackStream*>, kMaxDevices>& slots,
                      std::array<std::atomic<int>, kMaxDevices>& busy, std::vector<jack_port_t*>& ports, int count) {
    for (int d = 0; d < count; ++d) {
      auto* left = static_cast<float*>(jack_port_get_buffer(ports[2 * d], frames));
      auto* right = static_cast<float*>(jack_port_get_buffer(ports[2 * d + 1], frames));
      JackStream* s = slots[d].load();
      if (s != nullptr) {
        busy[d].store(1);
        if (slots[d].load() == s) {
          s->Process(frames, left, right);
          busy[d].store(0);
          continue;
        }
        busy[d].store(0);
      }
      if (&slots == &g_jack.outStreams) {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
      }
    }
  };
  run(g_jack.outStreams, g_jack.outBusy, g_jack.outPorts, g_jack.outputs);
  run(g_jack.inStreams, g_jack.inBusy, g_jack.inPorts, g_jack.inputs);
  return 0;
}

}  // namespace

bool SelectJack(const WaveBackendSetup& setup) {
  jack_status_t status{};
  jack_client_t* client = kv::jack::OpenClient(setup.client.c_str(), JackNoStartServer, &status,
                                               setup.server.empty() ? nullptr : setup.server.c_str());
  if (client == nullptr) return false;
  g_jack.client = client;
  g_jack.rate = jack_get_sample_rate(client);
  g_jack.outputs = std::clamp(setup.outputs, 0, kMaxDevices);
  g_jack.inputs = std::clamp(setup.inputs, 0, kMaxDevices);
  for (int d = 0; d < g_jack.outputs; ++d) {
    for (const char* side : {"L", "R"}) {
      const std::string name = "out_" + std::to_string(d + 1) + "_" + side;
      g_jack.outPorts.push_back(jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }
  }
  for (int d = 0; d < g_jack.inputs; ++d) {
    for (const char* side : {"L", "R"}) {
      const std::string name = "in_" + std::to_string(d + 1) + "_" + side;
      g_jack.inPorts.push_back(jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
  }
  const bool portsOk = std::none_of(g_jack.outPorts.begin(), g_jack.outPorts.end(), [](auto* p) { return p == nullptr; }) &&
                       std::none_of(g_jack.inPorts.begin(), g_jack.inPorts.end(), [](auto* p) { return p == nullptr; });
  if (!portsOk || jack_set_process_callback(client, &ProcessCallback, nullptr) != 0 || jack_activate(client) != 0) {
    DropJack();
    return false;
  }
  return true;
}

void DropJack() {
  if (g_jack.client == nullptr) return;
  jack_client_close(g_jack.client);
  g_jack.client = nullptr;
  g_jack.rate = 0;
  g_jack.outputs = g_jack.inputs = 0;
  g_jack.outPorts.clear();
  g_jack.inPorts.clear();
}

UINT JackDeviceCount(bool output) {
  if (g_jack.client == nullptr) return 0;
  return static_cast<UINT>(output ? g_jack.outputs : g_jack.inputs);
}

DWORD JackRate() { return g_jack.rate; }

DWORD JackPeriod() { return g_jack.client != nullptr ? jack_get_buffer_size(g_jack.client) : 0; }

unsigned long JackProcessThread() {
  return g_jack.client != nullptr ? static_cast<unsigned long>(jack_client_thread_id(g_jack.client)) : 0;
}

std::unique_ptr<WaveStream> MakeJackStream(bool output, UINT device, const WAVEFORMATEX& format, DWORD_PTR callback,
                                           DWORD_PTR instance, DWORD flags) {
  if (g_jack.client == nullptr || device >= JackDeviceCount(output)) return nullptr;
  return std::make_unique<JackStream>(output, device, format, callback, instance, flags);
}

}  // namespace kv::media
