// The JACK back end: one client whose MIDI ports are the devices, as many of each direction as the
// option "JackMidiPorts" says (default 2, at most 16). The server is the default one or the one
// JACK_DEFAULT_SERVER names; none is started.
//
// Output: engine threads put whole messages into a lock-free ring per port (one writer at a time,
// under a lock on the engine's side); the process callback moves them into the port's buffer in
// call order. Input: the process callback hands each event to the core's sink with its frame time.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/seqcore/backend.h"
#include "platform/media/jack/clientopen.h"
#include "platform/win/profile.h"

namespace kv::seqcore {

namespace {
std::atomic<std::int64_t> g_processNanos{0};
}  // namespace

std::atomic<std::int64_t>& ProcessCallbackNanos() { return g_processNanos; }

namespace {

constexpr int kMaxJackPorts = 16;
constexpr std::size_t kRingBytes = 1 << 16;
constexpr std::size_t kMaxMessage = 4096;

// The name the program shows for an output port, which is also the port's alias.
void OutputName(int device, char* out, std::size_t size) { std::snprintf(out, size, "JACK MIDI Out %d", device + 1); }

class JackBackend final : public Backend {
 public:
  ~JackBackend() override { Stop(); }

  bool Start(InputSink* sink) override {
    if (m_client != nullptr) return true;
    int count = static_cast<int>(GetPrivateProfileIntA("Options", "JackMidiPorts", 2, "QVSSEQ.INI"));
    if (count < 1) count = 1;
    if (count > kMaxJackPorts) count = kMaxJackPorts;
    jack_status_t status{};
    m_client = kv::jack::OpenClient("kvseq", JackNoStartServer, &status);
    if (m_client == nullptr) return false;
    m_sink = sink;
    m_rate = jack_get_sample_rate(m_client);
    m_count = count;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "midi_out_%d", i + 1);
      m_out[i].port = jack_port_register(m_client, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
      // Other clients find the port by the device name the program shows for it.
      if (m_out[i].port != nullptr) {
        OutputName(i, name, sizeof name);
        jack_port_set_alias(m_out[i].port, name);
      }
      std::snprintf(name, sizeof name, "midi_in_%d", i + 1);
      m_in[i].port = jack_port_register(m_client, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
      m_out[i].ring = jack_ringbuffer_create(kRingBytes);
      if (m_out[i].port == nullptr || m_in[i].port == nullptr || m_out[i].ring == nullptr) {
        Stop();
        return false;
      }
    }
    jack_set_process_callback(m_client, &JackBackend::Process, this);
    // The client's threads carry a name of their own, so profilers and tools can tell them apart.
    jack_set_thread_init_callback(m_client, [](void*) { pthread_setname_np(pthread_self(), "kvseq-jack"); }, nullptr);
    if (jack_activate(m_client) != 0) {
      Stop();
      return false;
    }
    return true;
  }

  void Stop() override {
    if (m_client == nullptr) return;
    jack_deactivate(m_client);
    jack_client_close(m_client);
    m_client = nullptr;
    m_count = 0;
    m_lastBuffers.fill(nullptr);
    m_buffersEmpty = false;
    for (int i = 0; i < kMaxJackPorts; ++i) {
      if (m_out[i].ring != nullptr) jack_ringbuffer_free(m_out[i].ring);
      m_out[i].ring = nullptr;
      m_out[i].port = nullptr;
      m_out[i].open.store(false);
      m_out[i].queued.store(0);
      m_in[i].port = nullptr;
      m_in[i].open.store(false);
    }
  }

  int OutputCount() override { return m_count; }
  bool GetOutputCaps(int device, OutputCaps* caps) override {
    if (device < 0 || device >= m_count) return false;
    OutputName(device, caps->name, sizeof caps->name);
    caps->technology = kTechMidiPort;
    return true;
  }
  int InputCount() override { return m_count; }
  bool GetInputCaps(int device, InputCaps* caps) override {
    if (device < 0 || device >= m_count) return false;
    std::snprintf(caps->name, sizeof caps->name, "JACK MIDI In %d", device + 1);
    return true;
  }

  bool OpenOutput(int device) override {
    if (device < 0 || device >= m_count) return false;
    m_out[device].open.store(true);
    return true;
  }
  void CloseOutput(int device) override {
    if (device >= 0 && device < m_count) m_out[device].open.store(false);
  }
  bool Write(int device, const BYTE* bytes, std::size_t length) override {
    if (device < 0 || device >= m_count || !m_out[device].open.load() || length == 0 || length > kMaxMessage) {
      return false;
    }
    Out& out = m_out[device];
    std::lock_guard lock(out.writers);
    const std::uint16_t size = static_cast<std::uint16_t>(length);
    if (jack_ringbuffer_write_space(out.ring) < sizeof size + length) return false;
    jack_ringbuffer_write(out.ring, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(out.ring, reinterpret_cast<const char*>(bytes), length);
    out.queued.fetch_add(1, std::memory_order_release);
    m_writes.fetch_add(1, std::memory_order_release);
    return true;
  }
  // Only the process thread, inside the sink's OnPeriod: straight into the port's buffer at the
  // message's frame, never before what this period already holds.
  bool WriteAt(int device, std::int64_t micros, const BYTE* bytes, std::size_t length) override {
    const bool inProcess = InProcess();
    if (!inProcess || device < 0 || device >= m_count || !m_out[device].open.load(std::memory_order_relaxed) ||
        length == 0 || length > kMaxMessage) {
      return inProcess ? false : Write(device, bytes, length);
    }
    Out& out = m_out[device];
    // Rounded: times come from frames through whole microseconds, and must land on the same frame.
    const std::int64_t frame = (micros * m_rate + 500000) / 1000000 - static_cast<std::int64_t>(m_periodStart);
    const jack_nframes_t offset = static_cast<jack_nframes_t>(
        std::clamp<std::int64_t>(frame, out.lastOffset, static_cast<std::int64_t>(m_periodFrames) - 1));
    jack_midi_data_t* slot = jack_midi_event_reserve(out.buffer, offset, length);
    if (slot == nullptr) return false;
    std::memcpy(slot, bytes, length);
    out.lastOffset = offset;
    m_wrote = true;
    return true;
  }
  void SetPeriodLines(const void* const* lines, int count) override {
    for (int i = 0; i < kPeriodLines; ++i) m_periodLines[i].store(i < count ? lines[i] : nullptr, std::memory_order_relaxed);
  }
  bool OpenInput(int device) override {
    if (device < 0 || device >= m_count) return false;
    m_in[device].open.store(true);
    return true;
  }
  void CloseInput(int device) override {
    if (device >= 0 && device < m_count) m_in[device].open.store(false);
  }

  // The process callback hands input over before it plays the period.
  bool InputBetweenPeriods() const override { return true; }

  // The next period's first frame: the current one has been handed out already.
  std::int64_t NextOutputMicros() override {
    if (m_client == nullptr) return 0;
    const std::int64_t frame =
        static_cast<std::int64_t>(jack_last_frame_time(m_client)) + jack_get_buffer_size(m_client);
    return frame * 1000000 / m_rate;
  }
  bool RealTimeClock() const override { return true; }
  std::int64_t NowMicros() override {
    if (m_client == nullptr) return 0;
    return static_cast<std::int64_t>(jack_frame_time(m_client)) * 1000000 / m_rate;
  }

 private:
  struct Out {
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> open{false};
    std::mutex writers;
    // Messages in the ring: an idle period need not look into it.
    std::atomic<std::uint32_t> queued{0};
    // The process thread's view of the current period.
    void* buffer = nullptr;
    jack_nframes_t lastOffset = 0;
  };
  struct In {
    jack_port_t* port = nullptr;
    std::atomic<bool> open{false};
  };

  // The process thread: no lock, no allocation.
  static int Process(jack_nframes_t frames, void* arg) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    auto* self = static_cast<JackBackend*>(arg);
    // After the thread's sleep each line is a miss: asked for together, they come in parallel.
    for (const auto& line : self->m_periodLines) {
      if (const void* at = line.load(std::memory_order_relaxed)) __builtin_prefetch(at, 1);
    }
    // Most periods send and receive nothing. Only this client writes its outputs' buffers, so those
    // the last period left empty are empty still: while no message waits in the rings and no input
    // brought any, only the core's clock moves.
    if (self->m_buffersEmpty && frames == self->m_emptyFrames &&
        self->m_writes.load(std::memory_order_acquire) == self->m_writesSeen && !self->InputArrived(frames)) {
      const std::int64_t start = jack_last_frame_time(self->m_client);
      if (self->m_sink->OnQuietPeriod(start * 1000000 / self->m_rate, (start + frames) * 1000000 / self->m_rate)) {
        self->AddProcessNanos(begin);
        return 0;
      }
    }
    self->m_writesSeen = self->m_writes.load(std::memory_order_acquire);
    for (int i = 0; i < self->m_count; ++i) {
      __builtin_prefetch(&self->m_out[i]);
      __builtin_prefetch(&self->m_in[i]);
      // The last period's buffer: the server mostly hands out the same one, cleared below.
      __builtin_prefetch(self->m_lastBuffers[i], 1);
    }
    const jack_nframes_t start = jack_last_frame_time(self->m_client);
    bool queued = false;
    for (int i = 0; i < self->m_count; ++i) {
      Out& out = self->m_out[i];
      void* buffer = jack_port_get_buffer(out.port, frames);
      jack_midi_clear_buffer(buffer);
      out.buffer = buffer;
      self->m_lastBuffers[i] = buffer;
      out.lastOffset = 0;
      int written = 0;
      while (out.queued.load(std::memory_order_acquire) != 0 && out.open.load(std::memory_order_relaxed)) {
        std::uint16_t size = 0;
        if (jack_ringbuffer_read_space(out.ring) < sizeof size) break;
        jack_ringbuffer_peek(out.ring, reinterpret_cast<char*>(&size), sizeof size);
        jack_midi_data_t* slot = jack_midi_event_reserve(buffer, 0, size);
        if (slot == nullptr && written > 0) break;  // the period is full: the rest goes in the next
        out.queued.fetch_sub(1, std::memory_order_relaxed);
        jack_ringbuffer_read_advance(out.ring, sizeof size);
        if (slot == nullptr) {
          // Larger than a whole period's buffer: it can never go out, so it must not block the rest.
          jack_ringbuffer_read_advance(out.ring, size);
          continue;
        }
        jack_ringbuffer_read(out.ring, reinterpret_cast<char*>(slot), size);
        ++written;
      }
      queued = queued || written > 0 || out.queued.load(std::memory_order_relaxed) != 0;
      In& in = self->m_in[i];
      // An input nobody opened is not read at all: its buffer costs a lookup every cycle.
      if (!in.open.load(std::memory_order_relaxed)) continue;
      void* inBuffer = jack_port_get_buffer(in.port, frames);
      const jack_nframes_t events = jack_midi_get_event_count(inBuffer);
      for (jack_nframes_t e = 0; e < events; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, e) != 0) continue;
        const std::int64_t frame = static_cast<std::int64_t>(start) + event.time;
        self->m_sink->OnInput(i, frame * 1000000 / self->m_rate, event.buffer, event.size);
      }
    }
    // The clock: what falls due in this period goes out at its frame.
    self->m_periodStart = start;
    self->m_periodFrames = frames;
    // Plain stores: only this thread compares its own identity with the mark, and a locked
    // operation would make the period wait for every store it has made to shared lines.
    self->m_processThread.store(pthread_self(), std::memory_order_relaxed);
    self->m_wrote = false;
    self->m_sink->OnPeriod(static_cast<std::int64_t>(start) * 1000000 / self->m_rate,
                           (static_cast<std::int64_t>(start) + frames) * 1000000 / self->m_rate);
    self->m_processThread.store(pthread_t{}, std::memory_order_relaxed);
    self->m_buffersEmpty = !queued && !self->m_wrote;
    self->m_emptyFrames = frames;
    self->AddProcessNanos(begin);
    return 0;
  }

  static void AddProcessNanos(std::chrono::steady_clock::time_point begin) {
    // This thread is the only one that adds.
    std::atomic<std::int64_t>& nanos = ProcessCallbackNanos();
    nanos.store(nanos.load(std::memory_order_relaxed) +
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count(),
                std::memory_order_relaxed);
  }

  // The process thread: whether an open input brought something in this period.
  bool InputArrived(jack_nframes_t frames) {
    for (int i = 0; i < m_count; ++i) {
      if (m_in[i].open.load(std::memory_order_relaxed) &&
          jack_midi_get_event_count(jack_port_get_buffer(m_in[i].port, frames)) != 0) {
        return true;
      }
    }
    return false;
  }

  // The process thread while it hands the period to the core, else none.
  bool InProcess() const {
    const pthread_t thread = m_processThread.load(std::memory_order_relaxed);
    return thread != pthread_t{} && pthread_equal(thread, pthread_self()) != 0;
  }
  std::atomic<pthread_t> m_processThread{};
  jack_client_t* m_client = nullptr;
  InputSink* m_sink = nullptr;
  std::array<std::atomic<const void*>, kPeriodLines> m_periodLines{};
  // The process thread's own: each output's buffer of the last period.
  std::array<void*, kMaxJackPorts> m_lastBuffers{};
  // The process thread's: the last period left every output buffer empty at this length, with
  // nothing waiting in the rings as of m_writesSeen, engine threads' writes so far (m_writes);
  // whether the core wrote into a buffer in this period.
  bool m_buffersEmpty = false;
  bool m_wrote = false;
  jack_nframes_t m_emptyFrames = 0;
  std::uint32_t m_writesSeen = 0;
  std::atomic<std::uint32_t> m_writes{0};
  // Written and read by the process thread only.
  jack_nframes_t m_periodStart = 0;
  jack_nframes_t m_periodFrames = 0;
  std::int64_t m_rate = 48000;
  int m_count = 0;
  std::array<Out, kMaxJackPorts> m_out;
  std::array<In, kMaxJackPorts> m_in;
};

}  // namespace

std::unique_ptr<Backend> MakeJackBackend() { return std::make_unique<JackBackend>(); }

}  // namespace kv::seqcore
