// A JACK MIDI client of a test's own on the test's server: it records what arrives on its input
// with the frame time, and sends messages at once or at frames of the server's clock.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/jack/clientopen.h"

namespace kvtest {

// Records what arrives with its frame time and sends two messages 480 frames apart when asked.
class JackMidiClient {
 public:
  struct Arrival {
    jack_nframes_t frame;
    std::array<std::uint8_t, 16> bytes;
    std::size_t size;
  };

  bool Open(const std::string& server) {
    if (m_client != nullptr) return true;
    jack_status_t status{};
    m_client = kv::jack::OpenClient("kvtestclient", JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_out = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_client, &JackMidiClient::Process, this);
    jack_set_graph_order_callback(m_client, &JackMidiClient::Count<&JackMidiClient::m_graphOrders>, this);
    if (m_in != nullptr && m_out != nullptr && jack_activate(m_client) == 0) return true;
    jack_client_close(m_client);
    m_client = nullptr;
    return false;
  }
  ~JackMidiClient() {
    if (m_client != nullptr) jack_client_close(m_client);
  }
  jack_client_t* Get() { return m_client; }
  // Connects two ports and waits until the server plays the graph that holds the connection: it
  // takes a new graph only between cycles that all finished, and what a port sends before then
  // reaches nobody.
  bool Connect(const std::string& from, const std::string& to) {
    const int before = m_graphOrders.load();
    if (jack_connect(m_client, from.c_str(), to.c_str()) != 0) return false;
    jack_port_t* port = jack_port_by_name(m_client, from.c_str());
    return port != nullptr && WaitUntil(
                                  [&] {
                                    return m_graphOrders.load() > before &&
                                           jack_port_connected_to(port, to.c_str()) != 0;
                                  },
                                  std::chrono::seconds(10));
  }
  // The full names of its ports (the server may have renamed the client).
  std::string InName() const { return jack_port_name(m_in); }
  std::string OutName() const { return jack_port_name(m_out); }
  std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
  const Arrival& At(std::size_t i) const { return m_arrivals[i]; }
  void SendPair() { m_sendArmed.store(true); }
  // Any message, sent at the start of the next cycle.
  void Send(std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_outMutex);
    m_outbox.push_back(std::move(bytes));
  }
  // A message at a frame of the server's clock (one already past goes out at the next cycle).
  void SendAt(jack_nframes_t frame, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_outMutex);
    m_scheduled.push_back({frame, std::move(bytes)});
  }
  void ClearScheduled() {
    std::lock_guard<std::mutex> lock(m_outMutex);
    m_scheduled.clear();
  }
  int Cycles() const { return m_cycles.load(); }
  // The start frame of the last cycle this client has seen: the frame counter of the cycles
  // themselves, which under load lags the wall-clock estimate of jack_frame_time.
  jack_nframes_t LastCycleStart() const { return m_lastStart.load(std::memory_order_acquire); }
  // Cycles this client was not run in (a loaded machine): what was due in them may be lost, and
  // the engine may have been left out of them too. Seen as a gap in the cycles' start frames.
  int DroppedCycles() const { return m_dropped.load(); }

 private:
  static bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  template <std::atomic<int> JackMidiClient::*counter>
  static int Count(void* arg) {
    (static_cast<JackMidiClient*>(arg)->*counter).fetch_add(1);
    return 0;
  }
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiClient*>(arg);
    self->m_cycles.fetch_add(1, std::memory_order_relaxed);
    const jack_nframes_t start = jack_last_frame_time(self->m_client);
    if (self->m_cycles.load(std::memory_order_relaxed) > 1 && start - self->m_lastStart.load() != frames) {
      self->m_dropped.fetch_add(1);
    }
    self->m_lastStart.store(start, std::memory_order_release);
    void* in = jack_port_get_buffer(self->m_in, frames);
    const jack_nframes_t events = jack_midi_get_event_count(in);
    for (jack_nframes_t e = 0; e < events; ++e) {
      jack_midi_event_t event;
      const std::size_t n = self->m_count.load(std::memory_order_relaxed);
      if (jack_midi_event_get(&event, in, e) != 0 || n >= self->m_arrivals.size()) continue;
      Arrival& a = self->m_arrivals[n];
      a.frame = start + event.time;
      a.size = std::min<std::size_t>(event.size, a.bytes.size());
      std::copy(event.buffer, event.buffer + a.size, a.bytes.begin());
      self->m_count.store(n + 1, std::memory_order_release);
    }
    void* out = jack_port_get_buffer(self->m_out, frames);
    jack_midi_clear_buffer(out);
    if (self->m_outMutex.try_lock()) {
      for (const std::vector<std::uint8_t>& m : self->m_outbox) jack_midi_event_write(out, 0, m.data(), m.size());
      self->m_outbox.clear();
      // Scheduled messages in frame order; those of this cycle go out at their frames.
      std::stable_sort(self->m_scheduled.begin(), self->m_scheduled.end(),
                       [](const Scheduled& a, const Scheduled& b) { return static_cast<std::int32_t>(a.frame - b.frame) < 0; });
      auto it = self->m_scheduled.begin();
      for (; it != self->m_scheduled.end() && static_cast<std::int32_t>(it->frame - (start + frames)) < 0; ++it) {
        const jack_nframes_t offset = static_cast<std::int32_t>(it->frame - start) < 0 ? 0 : it->frame - start;
        jack_midi_event_write(out, offset, it->bytes.data(), it->bytes.size());
      }
      self->m_scheduled.erase(self->m_scheduled.begin(), it);
      self->m_outMutex.unlock();
    }
    if (self->m_sendArmed.exchange(false)) self->m_pending = {start + 10, start + 10 + 480};
    for (jack_nframes_t& at : self->m_pending) {
      if (at == 0 || at >= start + frames) continue;
      // A message whose frame fell into cycles the server dropped goes out at once.
      const jack_nframes_t offset = at < start ? 0 : at - start;
      const jack_midi_data_t note[3] = {0x90, static_cast<jack_midi_data_t>(&at == &self->m_pending[0] ? 60 : 62), 100};
      jack_midi_event_write(out, offset, note, 3);
      at = 0;
    }
    return 0;
  }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_in = nullptr;
  jack_port_t* m_out = nullptr;
  std::array<Arrival, 512> m_arrivals{};
  std::atomic<std::size_t> m_count{0};
  std::atomic<bool> m_sendArmed{false};
  std::atomic<int> m_cycles{0};
  std::atomic<jack_nframes_t> m_lastStart{0};
  std::atomic<int> m_dropped{0};
  std::atomic<int> m_graphOrders{0};
  std::array<jack_nframes_t, 2> m_pending{};
  std::mutex m_outMutex;
  std::vector<std::vector<std::uint8_t>> m_outbox;
  struct Scheduled {
    jack_nframes_t frame;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Scheduled> m_scheduled;
};

}  // namespace kvtest
