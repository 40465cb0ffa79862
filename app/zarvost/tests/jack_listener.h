// A JACK client of the program tests that hears what other clients' output ports play.
#pragma once

#include <jack/jack.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/jackaudiocapture.h"

namespace kvprogram {

using namespace std::chrono_literals;

// A JACK client in a process of its own (a client of the test's process would keep the server's
// state after it has gone) wired to two output ports of other clients: each "hear" line it reads
// is answered with the loudest sample of each port over the next 14,400 frames.
class JackOutputListener {
 public:
  JackOutputListener(std::string left, std::string right) : ports_{std::move(left), std::move(right)} {}
  bool Start(const std::string& server) {
    int to[2] = {-1, -1}, from[2] = {-1, -1};
    if (::pipe(to) != 0 || ::pipe(from) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      ::_exit(Listen(server, to[0], from[1]));
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
    return pid_ > 0 && ReadLine(from_) == "ready";
  }
  ~JackOutputListener() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The loudest sample of either channel over the next 0.3 s; -1 when the client heard nothing.
  float Hear() {
    float loudest[2] = {-1, -1};
    if (::write(to_, "hear\n", 5) != 5) return -1;
    const std::string said = ReadLine(from_);
    if (std::sscanf(said.c_str(), "%f %f", &loudest[0], &loudest[1]) != 2) return -1;
    return std::max(loudest[0], loudest[1]);
  }
  // Hears until `done` holds of the level (at most about ten seconds); the last level heard.
  float HearUntil(const std::function<bool(float)>& done) {
    float level = -1;
    for (int i = 0; i < 30 && !done(level = Hear()); ++i) {
    }
    return level;
  }
  // The loudest sample over the next 0.3 s and the frequency of the louder channel from its
  // rising zero crossings (0 without two of them); level -1 when the client heard nothing.
  struct Tone {
    float level = -1;
    double hertz = 0;
  };
  Tone HearTone() {
    Tone tone;
    float loudest[2] = {-1, -1};
    if (::write(to_, "tone\n", 5) != 5) return tone;
    const std::string said = ReadLine(from_);
    if (std::sscanf(said.c_str(), "%f %f %lf", &loudest[0], &loudest[1], &tone.hertz) != 3) return tone;
    tone.level = std::max(loudest[0], loudest[1]);
    return tone;
  }
  Tone HearToneUntil(const std::function<bool(const Tone&)>& done) {
    Tone tone;
    for (int i = 0; i < 30 && !done(tone = HearTone()); ++i) {
    }
    return tone;
  }

 private:
  int Listen(const std::string& server, int in, int out) const {
    kvtest::JackAudioCapture capture(48000);
    if (!capture.Open(server)) return 2;
    for (int c = 0; c < 2; ++c) {
      const std::string& output = ports_[c];
      bool up = false;
      for (int i = 0; i < 1500 && !(up = jack_port_by_name(capture.Get(), output.c_str()) != nullptr); ++i) {
        std::this_thread::sleep_for(20ms);
      }
      if (!up || jack_connect(capture.Get(), output.c_str(), capture.PortName(c).c_str()) != 0) return 3;
    }
    if (::write(out, "ready\n", 6) != 6) return 4;
    for (std::string asked = ReadLine(in); asked == "hear" || asked == "tone"; asked = ReadLine(in)) {
      capture.Capture(true);
      for (int i = 0; i < 500 && capture.Captured() < 14400; ++i) std::this_thread::sleep_for(10ms);
      capture.Capture(false);
      float loudest[2] = {0, 0};
      for (int c = 0; c < 2; ++c)
        for (std::size_t f = 0; f < capture.Captured(); ++f) loudest[c] = std::max(loudest[c], std::abs(capture.Channel(c)[f]));
      char said[96];
      int n = 0;
      if (asked == "hear") {
        n = std::snprintf(said, sizeof said, "%.9g %.9g\n", loudest[0], loudest[1]);
      } else {
        const double hertz = Frequency(capture.Channel(loudest[1] > loudest[0] ? 1 : 0).data(), capture.Captured(),
                                       jack_get_sample_rate(capture.Get()));
        n = std::snprintf(said, sizeof said, "%.9g %.9g %.9g\n", loudest[0], loudest[1], hertz);
      }
      if (::write(out, said, static_cast<std::size_t>(n)) != n) return 5;
    }
    return 0;
  }
  // Cycles a second from the median period between rising zero crossings (interpolated), so
  // that a block's glitch does not move it.
  static double Frequency(const float* samples, std::size_t count, double rate) {
    std::vector<double> periods;
    double last = -1;
    for (std::size_t f = 1; f < count; ++f) {
      if (samples[f - 1] < 0 && samples[f] >= 0) {
        const double at = static_cast<double>(f - 1) + samples[f - 1] / (samples[f - 1] - samples[f]);
        if (last >= 0) periods.push_back(at - last);
        last = at;
      }
    }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    const double period = periods[periods.size() / 2];
    return period > 0 ? rate / period : 0;
  }
  static std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  std::string ports_[2];
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
};

}  // namespace kvprogram
