// Late periods through a real server: with the engine's buffer at one 256-frame period, passes
// that come late (the test holds the graph's lock over several periods, and a CPU hog shares the
// engine's processor) let the device play silence; each is counted as a dropout (for the meter
// and on the document for the dropout check) and playback goes on, and what reaches the test's
// client outside the silences is the track, sample for sample.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/engine/cpudiskmeters.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/tests/source/playfixtures.h"

namespace {

using srctest::JackPlayTest;
using srctest::kJackPeriod;
using srctest::kJackRate;

// Every thread of the process (the engine's, its JACK client's, and those started meanwhile) on
// the processor the calling thread runs on; the destructor gives them all the set of before.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof m_old, &m_old);
    cpu_set_t one;
    CPU_ZERO(&one);
    const int here = sched_getcpu();
    CPU_SET(here >= 0 && CPU_ISSET(here, &m_old) ? here : FirstOf(m_old), &one);
    SetAll(one);
  }
  ~OneProcessor() { SetAll(m_old); }

 private:
  static int FirstOf(const cpu_set_t& set) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) return c;
    }
    return 0;
  }
  static void SetAll(const cpu_set_t& set) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
      if (tid > 0) sched_setaffinity(tid, sizeof set, &set);
    }
  }
  cpu_set_t m_old{};
};

// A thread that spins until destroyed.
class CpuHog {
 public:
  CpuHog() : m_thread([this] {
      while (!m_stop.load(std::memory_order_relaxed)) {
      }
    }) {}
  ~CpuHog() {
    m_stop.store(true);
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(JackPlayTest, LatePeriodsPlaySilenceCountAsDropoutsAndPlaybackGoesOn) {
  latencyMsec = 1;
  ASSERT_NO_FATAL_FAILURE(Reopen(16));
  if (IsSkipped()) return;
  ASSERT_EQ(CDXDeviceSet::Get().m_nFramesPerBuffer, static_cast<int>(kJackPeriod)) << "one period of buffer";
  const LONG end = 6 * static_cast<LONG>(kJackRate);
  const std::vector<std::int32_t> track = Clip(0, end + static_cast<LONG>(kJackRate));
  ResetAudDropouts();

  // Three stalls of 60 ms (more than every buffer the engine queues) at 1, 2 and 3 s.
  constexpr int kStalls = 3;
  std::atomic<bool> playing{false};
  std::atomic<int> stalled{0};
  std::thread staller;
  jack_nframes_t before = 0, after = 0;
  {
    // The hog shares one processor with the engine's threads and the engine's JACK client.
    CpuHog hog;
    OneProcessor pinned;
    ASSERT_NO_FATAL_FAILURE(PlayIntoCapture(
        end,
        [&] {
          auto* graph = static_cast<CAudFilterGraph*>(iface);
          playing.store(true);
          staller = std::thread([&, graph] {
            for (int k = 1; k <= kStalls; ++k) {
              if (!kvtest::WaitFor([&] { return !playing.load() || CAudTransport::GetPosition() >= k * static_cast<LONG>(kJackRate); },
                                   std::chrono::seconds(30)) ||
                  !playing.load()) {
                return;
              }
              graph->Lock();
              std::this_thread::sleep_for(std::chrono::milliseconds(60));
              graph->Unlock();
              stalled.fetch_add(1);
            }
          });
        },
        &before, &after));
    playing.store(false);
    if (staller.joinable()) staller.join();
  }
  ASSERT_EQ(stalled.load(), kStalls);

  // The capture without its silences against the track without its zero samples; the silences
  // inside the played stretch are the dropouts (a zero of the track is a single sample).
  const std::vector<float>& left = capture->Channel(0);
  const std::vector<float>& right = capture->Channel(1);
  const std::size_t n = capture->Captured();
  std::vector<std::int32_t> played;
  int gaps = 0;
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(left[i], right[i]) << i;
    if (left[i] == 0.0f) {
      ++zeros;
      continue;
    }
    if (!played.empty() && zeros >= 2) ++gaps;
    zeros = 0;
    played.push_back(static_cast<std::int32_t>(std::lround(left[i] * 32768.0f)));
  }
  std::vector<std::int32_t> expected;
  for (std::int32_t v : track) {
    if (v != 0) expected.push_back(v);
  }
  // The transport passed 6 s; what the capture holds of it, less the silences, is most of it.
  ASSERT_GE(played.size(), expected.size() * 4 / 7) << gaps << " silences";
  ASSERT_LE(played.size(), expected.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (played[i] != expected[i]) {
      ADD_FAILURE() << "sample " << i << " of the capture's sounding ones is " << played[i] << ", the track's " << expected[i];
      if (++differ == 5) break;
    }
  }
  EXPECT_GE(gaps, kStalls) << "a stall left no silence";
  EXPECT_GE(AudDropoutCount(), kStalls) << gaps << " silences";
  // The document counts them for the dropout check, unstarved (the play went on).
  EXPECT_GE(doc->GetStarved(), static_cast<unsigned>(kStalls));
  ResetAudDropouts();
}

}  // namespace
