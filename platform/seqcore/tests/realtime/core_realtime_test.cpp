// The core's JACK process callback allocates nothing and takes no lock while input, a MIDI clock
// it follows and time code arrive: counters on operator new and pthread_mutex_lock that count only
// on the core's JACK threads (named "kvseq-jack"), over some hundreds of periods.
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "platform/media/jack/clientopen.h"
#include "platform/seqcore/seqcore.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "testing/jackd.h"
#include "testing/rtcounters.h"
#include "testing/tempdir.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libdb\nleak:libjack\n"; }

namespace {
std::atomic<bool> g_counting{false};
thread_local int t_probe = 0;
bool OnWatchedThread() {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  if (t_probe != 0) return true;
  char name[16] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return std::strcmp(name, "kvseq-jack") == 0;
}
auto& g_allocations = kvtest::rt::allocations;
auto& g_locks = kvtest::rt::locks;
}  // namespace

namespace {

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;

// The test's client: every period a note on or off, a quarter frame, and a MIDI clock after a
// start, all into the core's input.
struct Player {
  jack_client_t* client = nullptr;
  jack_port_t* out = nullptr;
  std::atomic<int> cycles{0};
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Player*>(arg);
    void* buffer = jack_port_get_buffer(self->out, frames);
    jack_midi_clear_buffer(buffer);
    const int n = self->cycles.fetch_add(1);
    const jack_midi_data_t note[3] = {static_cast<jack_midi_data_t>(n % 2 == 0 ? 0x90 : 0x80), 60, 100};
    jack_midi_event_write(buffer, 0, note, 3);
    const jack_midi_data_t quarter[2] = {0xF1, static_cast<jack_midi_data_t>(((n % 8) << 4) | (n % 8 == 7 ? 2 : 0))};
    jack_midi_event_write(buffer, 10, quarter, 2);
    // The clock starts once the test has connected the port.
    if (self->connected.load(std::memory_order_acquire)) {
      const jack_midi_data_t clock = self->clockStarted ? 0xF8 : 0xFA;
      self->clockStarted = true;
      jack_midi_event_write(buffer, 20, &clock, 1);
    }
    return 0;
  }
  std::atomic<bool> connected{false};
  bool clockStarted = false;  // the process thread only
};

std::atomic<int> g_posts{0};
BOOL CountPost(HWND, UINT, WPARAM, LPARAM) {
  g_posts.fetch_add(1);
  return TRUE;
}

TEST(JackCoreRealtime, TheProcessCallbackNeitherAllocatesNorLocksWhileInputArrives) {
  if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
  kvtest::TempDir dir;
  kv::SetConfigRootForTesting(dir.Path());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "jack", "QVSSEQ.INI");
  WritePrivateProfileStringA("Options", "JackMidiPorts", "1", "QVSSEQ.INI");
  auto lock = std::make_unique<kvtest::JackStartLock>();
  const std::string server = "kvcore-rt-" + std::to_string(getpid());
  const pid_t jackd = kvtest::SpawnJackd(server, kRate, kPeriod);
  ASSERT_NE(jackd, 0);
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);

  Player player;
  ASSERT_TRUE(WaitFor(
      [&] {
        jack_status_t status{};
        player.client = kv::jack::OpenClient("kvrtplayer", JackNoStartServer, &status, server.c_str());
        return player.client != nullptr;
      },
      std::chrono::seconds(10)));
  player.out = jack_port_register(player.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(player.client, &Player::Process, &player);
  ASSERT_EQ(jack_activate(player.client), 0);

  void* library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<SeqCoreGetObjectProc>(dlsym(library, "SeqCoreGetObject"));
  auto setPoster = reinterpret_cast<SeqCoreSetWindowPosterProc>(dlsym(library, "SeqCoreSetWindowPoster"));
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(setPoster, nullptr);
  setPoster(CountPost);
  HANDLE playEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE inputEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ISeqCore* core = entry();
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(core->Initialize(nullptr, playEvent, inputEvent));
  lock.reset();
  auto* block = static_cast<kv::seqcore::InputBlock*>(core->MapBlock(core->GetInputInstance(), kv::seqcore::kInputBlockSize, 1));
  ASSERT_NE(block, nullptr);
  ASSERT_NE(core->MapBlock(core->GetPlayInstance(), kv::seqcore::kPlayBlockSize, 1), nullptr);
  DWORD input = 0;
  ASSERT_EQ(core->OpenInput(&input, 0), 0);
  ASSERT_EQ(core->StartInput(input), 0);
  core->SetQuarterFrameNotify(reinterpret_cast<HWND>(1), 0xC000);
  core->SetTimingMode(1, nullptr);
  core->Start(0);
  ASSERT_EQ(jack_connect(player.client, jack_port_name(player.out), "kvseq:midi_in_1"), 0);
  // The server plays the graph with the connection once the player's notes come in.
  ASSERT_TRUE(WaitFor([&] { return std::atomic_ref<std::uint16_t>(block->writeIndex).load() != 0; },
                      std::chrono::seconds(10)));
  player.connected.store(true, std::memory_order_release);

  kvtest::rt::watch.store(OnWatchedThread);
  // The counters see what they are meant to see.
  g_counting.store(true);
  t_probe = 1;
  ::operator delete(::operator new(sizeof(int)));
  pthread_mutex_t probe = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&probe);
  pthread_mutex_unlock(&probe);
  t_probe = 0;
  ASSERT_EQ(g_allocations.exchange(0), 1);
  ASSERT_EQ(g_locks.exchange(0), 1);

  // Some hundreds of periods of input; the ring is emptied as the engine's input thread would.
  const int start = player.cycles.load();
  std::uint16_t seen = 0;
  int entries = 0;
  while (player.cycles.load() < start + 400) {
    WaitForSingleObject(inputEvent, 100);
    std::atomic_ref<std::uint16_t> write(block->writeIndex);
    const std::uint16_t w = write.load(std::memory_order_acquire);
    entries += (w - seen + kv::seqcore::kInputRingEntries) % kv::seqcore::kInputRingEntries;
    seen = w;
    std::atomic_ref<std::uint16_t>(block->readIndex).store(w, std::memory_order_release);
  }
  g_counting.store(false);

  EXPECT_GT(entries, 300);  // the notes came in
  EXPECT_TRUE(core->IsLocked());  // following the clock
  EXPECT_EQ(g_posts.load(), 1);  // time code began once
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(g_locks.load(), 0);

  jack_client_close(player.client);
  core->Stop();
  core->Terminate();
  setPoster(nullptr);
  CloseHandle(playEvent);
  CloseHandle(inputEvent);
  unsetenv("JACK_DEFAULT_SERVER");
  kvtest::EndJackd(jackd);
  kv::SetConfigRootForTesting("");
}

}  // namespace
