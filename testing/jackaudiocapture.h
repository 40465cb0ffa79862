// A test's own JACK client with two audio inputs that keep, once asked, what reaches them.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/media/jack/clientopen.h"

namespace kvtest {

class JackAudioCapture {
 public:
  explicit JackAudioCapture(std::size_t room = 48000 * 10) : m_room(room) {}
  JackAudioCapture(const JackAudioCapture&) = delete;
  JackAudioCapture& operator=(const JackAudioCapture&) = delete;
  ~JackAudioCapture() { Close(); }

  // Opens the client on the named server (started by the test, never by the library).
  bool Open(const std::string& server, const char* name = "kvcapture") {
    if (m_client != nullptr) return true;
    jack_status_t status{};
    m_client = kv::jack::OpenClient(name, JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    for (int c = 0; c < 2; ++c) {
      m_in[c] = jack_port_register(m_client, c == 0 ? "in_L" : "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      m_captured[c].assign(m_room, 0.0f);
    }
    jack_set_process_callback(m_client, &JackAudioCapture::Process, this);
    return jack_activate(m_client) == 0;
  }
  void Close() {
    if (m_client != nullptr) jack_client_close(m_client);
    m_client = nullptr;
  }
  jack_client_t* Get() const { return m_client; }
  std::string PortName(int channel) const { return jack_port_name(m_in[channel]); }
  // Capturing starts again from the beginning.
  void Capture(bool on) {
    if (on) m_count.store(0);
    m_capturing.store(on);
  }
  std::size_t Captured() const { return m_count.load(); }
  const std::vector<float>& Channel(int c) const { return m_captured[c]; }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackAudioCapture*>(arg);
    if (!self->m_capturing.load()) return 0;
    const std::size_t at = self->m_count.load();
    const std::size_t n = std::min<std::size_t>(frames, self->m_room - at);
    for (int c = 0; c < 2; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_in[c], frames));
      std::copy(in, in + n, self->m_captured[c].begin() + static_cast<std::ptrdiff_t>(at));
    }
    self->m_count.store(at + n);
    return 0;
  }

  std::size_t m_room;
  jack_client_t* m_client = nullptr;
  jack_port_t* m_in[2] = {};
  std::vector<float> m_captured[2];
  std::atomic<bool> m_capturing{false};
  std::atomic<std::size_t> m_count{0};
};

}  // namespace kvtest
