// MIDI thru latency: 3000 messages a second written by the loopback core into the input ring, through
// the input thread to an observer of the input monitor. Reports the 50th and 99th percentile and
// the largest delay from the core's write to the observer, in microseconds.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "midi/inputmonitor.h"
#include "midi/inputthread.h"
#include "midi/seqengine.h"
#include "platform/seqcore/loopback/loopback.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessagesPerSecond = 3000;
constexpr int kMessages = 3000;

// The message number travels in the two data bytes.
DWORD MessageOf(int n) { return 0x90 | (static_cast<DWORD>(n & 0x7F) << 8) | (static_cast<DWORD>((n >> 7) & 0x7F) << 16); }
int NumberOf(DWORD message) { return static_cast<int>(((message >> 8) & 0x7F) | (((message >> 16) & 0x7F) << 7)); }

class Arrivals final : public CMidiInputMonitor::CObserver {
 public:
  explicit Arrivals(std::vector<Clock::time_point>& sent) : m_sent(sent), m_delays(sent.size()) {}
  void OnMessage(DWORD message) override {
    const int n = NumberOf(message);
    if (n < static_cast<int>(m_delays.size())) {
      m_delays[static_cast<std::size_t>(n)] = Clock::now() - m_sent[static_cast<std::size_t>(n)];
    }
    m_count.fetch_add(1, std::memory_order_release);
  }
  void OnSysx(const BYTE*, int) override {}
  int Count() const { return m_count.load(std::memory_order_acquire); }
  std::vector<Clock::duration>& Delays() { return m_delays; }

 private:
  std::vector<Clock::time_point>& m_sent;
  std::vector<Clock::duration> m_delays;
  std::atomic<int> m_count{0};
};

void BM_MidiThru(benchmark::State& state) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kv_midi_thru_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  kv::SetConfigRootForTesting(root.string());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  WritePrivateProfileStringA("MIDI Input Devices", "0", "Loopback In 1", kSeqIniName);
  WritePrivateProfileStringA("MIDI Input Devices", "MaxInPort", "0", kSeqIniName);
  void* library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  auto getLoopback = library != nullptr ? reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet")) : nullptr;
  if (getLoopback == nullptr || OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) != 0) {
    state.SkipWithError("the engine did not open on the loopback core");
    return;
  }
  kv::seqcore::ILoopback* loopback = getLoopback();
  ResumeInputThread();

  std::vector<double> all;
  for (auto _ : state) {
    std::vector<Clock::time_point> sent(kMessages);
    Arrivals arrivals(sent);
    CMidiInputMonitor::AddObserver(&arrivals);
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kMessages; ++n) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * n / kMessagesPerSecond));
      const DWORD m = MessageOf(n);
      sent[static_cast<std::size_t>(n)] = Clock::now();
      loopback->Inject(0, {static_cast<BYTE>(m), static_cast<BYTE>(m >> 8), static_cast<BYTE>(m >> 16)});
    }
    while (arrivals.Count() < kMessages && Clock::now() - start < std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CMidiInputMonitor::RemoveObserver(&arrivals);
    for (const auto& d : arrivals.Delays()) all.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  CloseMidiEngine();
  kv::SetConfigRootForTesting("");
  std::filesystem::remove_all(root);

  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = all.empty() ? 0.0 : all.back();
  state.counters["messages"] = static_cast<double>(all.size());
}
BENCHMARK(BM_MidiThru)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
