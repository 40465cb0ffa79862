// The ALSA sequencer back end, where /dev/snd/seq exists. The devices are the ports of the other
// clients (outputs: ports we may write to; inputs: ports we may read from), listed when the back end
// starts. Opening a device makes a port of our own connected to it. A reader thread turns received
// events into messages (system exclusive gathered up to its F7) and hands them to the core's sink.
// A clock thread plays: while the core's run lasts, every millisecond it hands the core the time
// since its last period, and what fell due goes out at once (direct events, at most a period
// late); between runs it sleeps.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/seqcore/backend.h"
#include "platform/seqcore/usbid.h"

namespace kv::seqcore {

namespace {

struct AlsaDevice {
  std::string name;
  int client = 0;
  int port = 0;
  int ourPort = -1;  // our port connected to it while open
  PortOrigin origin{};
};

std::int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class AlsaBackend final : public Backend {
 public:
  ~AlsaBackend() override { Stop(); }

  bool Start(InputSink* sink) override {
    if (m_seq != nullptr) return true;
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) return false;
    if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
      m_seq = nullptr;
      return false;
    }
    snd_seq_set_client_name(m_seq, "kvseq");
    m_self = snd_seq_client_id(m_seq);
    m_sink = sink;
    if (snd_midi_event_new(4096, &m_encoder) < 0 || snd_midi_event_new(4096, &m_decoder) < 0) {
      Stop();
      return false;
    }
    snd_midi_event_no_status(m_decoder, 1);
    ListPorts();
    if (pipe(m_wake) != 0) {
      Stop();
      return false;
    }
    m_reader = std::thread([this] { ReadLoop(); });
    m_clockRunning.store(true);
    m_clock = std::thread([this] { ClockLoop(); });
    return true;
  }

  void Stop() override {
    if (m_clock.joinable()) {
      {
        std::lock_guard lock(m_clockLock);
        m_clockRunning.store(false);
      }
      m_clockWake.notify_all();
      m_clock.join();
    }
    if (m_reader.joinable()) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
      m_reader.join();
    }
    for (int fd : m_wake) {
      if (fd >= 0) close(fd);
    }
    m_wake[0] = m_wake[1] = -1;
    if (m_encoder != nullptr) snd_midi_event_free(m_encoder);
    if (m_decoder != nullptr) snd_midi_event_free(m_decoder);
    m_encoder = m_decoder = nullptr;
    if (m_seq != nullptr) snd_seq_close(m_seq);
    m_seq = nullptr;
  }

  int OutputCount() override { return static_cast<int>(m_outputs.size()); }
  bool GetOutputCaps(int device, OutputCaps* caps) override {
    if (device < 0 || device >= OutputCount()) return false;
    std::snprintf(caps->name, sizeof caps->name, "%s", m_outputs[device].name.c_str());
    caps->technology = kTechMidiPort;
    caps->origin = m_outputs[device].origin;
    return true;
  }
  int InputCount() override { return static_cast<int>(m_inputs.size()); }
  bool GetInputCaps(int device, InputCaps* caps) override {
    if (device < 0 || device >= InputCount()) return false;
    std::snprintf(caps->name, sizeof caps->name, "%s", m_inputs[device].name.c_str());
    caps->origin = m_inputs[device].origin;
    return true;
  }

  bool OpenOutput(int device) override { return Connect(m_outputs, device, true); }
  void CloseOutput(int device) override { Disconnect(m_outputs, device); }
  bool Write(int device, const BYTE* bytes, std::size_t length) override {
    if (device < 0 || device >= OutputCount()) return false;
    std::lock_guard lock(m_lock);
    const AlsaDevice& d = m_outputs[device];
    if (d.ourPort < 0) return false;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_midi_event_reset_encode(m_encoder);
    const long used = snd_midi_event_encode(m_encoder, bytes, static_cast<long>(length), &event);
    if (used <= 0 || event.type == SND_SEQ_EVENT_NONE) return false;
    snd_seq_ev_set_source(&event, d.ourPort);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(m_seq, &event) >= 0;
  }
  bool OpenInput(int device) override { return Connect(m_inputs, device, false); }
  void CloseInput(int device) override { Disconnect(m_inputs, device); }
  std::int64_t NowMicros() override { return SteadyMicros(); }

 private:
  // A port of our own connected to the device: we write to an output, an input writes to us.
  bool Connect(std::vector<AlsaDevice>& devices, int device, bool output) {
    if (device < 0 || device >= static_cast<int>(devices.size())) return false;
    std::lock_guard lock(m_lock);
    AlsaDevice& d = devices[static_cast<std::size_t>(device)];
    if (d.ourPort >= 0) return true;
    const int port = snd_seq_create_simple_port(m_seq, d.name.c_str(),
                                                output ? SND_SEQ_PORT_CAP_READ : SND_SEQ_PORT_CAP_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return false;
    const int connected = output ? snd_seq_connect_to(m_seq, port, d.client, d.port)
                                 : snd_seq_connect_from(m_seq, port, d.client, d.port);
    if (connected < 0) {
      snd_seq_delete_simple_port(m_seq, port);
      return false;
    }
    d.ourPort = port;
    return true;
  }
  void Disconnect(std::vector<AlsaDevice>& devices, int device) {
    if (device < 0 || device >= static_cast<int>(devices.size())) return;
    std::lock_guard lock(m_lock);
    AlsaDevice& d = devices[static_cast<std::size_t>(device)];
    if (d.ourPort < 0) return;
    snd_seq_delete_simple_port(m_seq, d.ourPort);
    d.ourPort = -1;
  }

  void ListPorts() {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(m_seq, client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      if (id == m_self || id == SND_SEQ_CLIENT_SYSTEM) continue;
      PortOrigin origin;
      origin.card = std::max(snd_seq_client_info_get_card(client), -1);
      ReadCardUsbId(kAsoundFolder, origin.card, &origin.usbVendor, &origin.usbProduct);
      snd_seq_port_info_set_client(port, id);
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(m_seq, port) >= 0) {
        const unsigned caps = snd_seq_port_info_get_capability(port);
        if ((caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
        AlsaDevice d;
        d.name = snd_seq_port_info_get_name(port);
        if (d.name.size() > 31) d.name.resize(31);
        d.client = id;
        d.port = snd_seq_port_info_get_port(port);
        d.origin = origin;
        const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        if ((caps & writable) == writable) m_outputs.push_back(d);
        if ((caps & readable) == readable) m_inputs.push_back(d);
      }
    }
  }

  // The input device whose port our port `ourPort` listens to, or -1.
  int InputOfPort(int ourPort) {
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
      if (m_inputs[i].ourPort == ourPort) return static_cast<int>(i);
    }
    return -1;
  }

  void SetPlaying(bool playing) override {
    {
      std::lock_guard lock(m_clockLock);
      m_playing = playing;
    }
    if (playing) m_clockWake.notify_all();
  }

  void ClockLoop() {
    pthread_setname_np(pthread_self(), "kvseq-alsa");
    constexpr std::chrono::microseconds kPeriod{1000};
    auto next = std::chrono::steady_clock::now();
    std::int64_t from = SteadyMicros();
    while (m_clockRunning.load()) {
      {
        std::unique_lock lock(m_clockLock);
        if (!m_playing) {
          // Nothing plays: no periods until the next run, which counts from its own start.
          m_clockWake.wait(lock, [this] { return m_playing || !m_clockRunning.load(); });
          if (!m_clockRunning.load()) break;
          next = std::chrono::steady_clock::now();
          from = SteadyMicros();
        }
      }
      next += kPeriod;
      std::this_thread::sleep_until(next);
      // A thread that slept long plays the whole gap in one period rather than catching up in many.
      const auto now = std::chrono::steady_clock::now();
      if (now - next > 10 * kPeriod) next = now;
      const std::int64_t to = SteadyMicros();
      m_sink->OnPeriod(from, to);
      from = to;
    }
  }

  void ReadLoop() {
    std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(m_seq, POLLIN)) + 1);
    snd_seq_poll_descriptors(m_seq, fds.data() + 1, static_cast<unsigned>(fds.size() - 1), POLLIN);
    fds[0] = {m_wake[0], POLLIN, 0};
    std::vector<BYTE> sysx;
    BYTE bytes[4096];
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if ((fds[0].revents & POLLIN) != 0) return;
      snd_seq_event_t* event = nullptr;
      while (snd_seq_event_input(m_seq, &event) >= 0 && event != nullptr) {
        const int device = InputOfPort(event->dest.port);
        if (device < 0) continue;
        const std::int64_t now = SteadyMicros();
        if (event->type == SND_SEQ_EVENT_SYSEX) {
          // A long message can come in pieces: gather until its F7.
          const auto* data = static_cast<const BYTE*>(event->data.ext.ptr);
          if (data != nullptr && event->data.ext.len > 0 && data[0] == 0xF0) sysx.clear();
          sysx.insert(sysx.end(), data, data + event->data.ext.len);
          if (!sysx.empty() && sysx.back() == 0xF7) {
            m_sink->OnInput(device, now, sysx.data(), sysx.size());
            sysx.clear();
          }
          continue;
        }
        snd_midi_event_reset_decode(m_decoder);
        const long n = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, event);
        if (n > 0) m_sink->OnInput(device, now, bytes, static_cast<std::size_t>(n));
      }
    }
  }

  snd_seq_t* m_seq = nullptr;
  int m_self = -1;
  InputSink* m_sink = nullptr;
  snd_midi_event_t* m_encoder = nullptr;
  snd_midi_event_t* m_decoder = nullptr;
  std::mutex m_lock;
  std::vector<AlsaDevice> m_outputs;
  std::vector<AlsaDevice> m_inputs;
  int m_wake[2] = {-1, -1};
  std::thread m_reader;
  std::atomic<bool> m_clockRunning{false};
  std::thread m_clock;
  std::mutex m_clockLock;  // m_playing and the clock thread's sleep between runs
  std::condition_variable m_clockWake;
  bool m_playing = false;
};

}  // namespace

std::unique_ptr<Backend> MakeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

}  // namespace kv::seqcore
