// The U-8's messages through the MIDI engine on its JACK core: a JACK server of the test's own
// (dummy driver), the U-8 output named in the profile as the engine's second port, and a client of
// the test recording what arrives there. python3-mido then reads every message as the device
// would: a Roland data set whose checksum is recomputed.
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "jackengine_fixture.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"
#include "platform/com/runtime.h"
#include "platform/win/registry.h"
#include "settings/u8/u8control.h"
#include "testing/outsideprogram.h"

// The JACK client library keeps a metadata database whose library leaves allocations behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb\nleak:libjack\nleak:libfontconfig.so\n"; }

namespace {

using kvtest::kJackWait;

// Keeps every message arriving on its input, whole.
class Listener {
 public:
  static constexpr std::size_t kCapacity = 256;
  bool Open(const std::string& server) {
    jack_status_t status{};
    m_client = kv::jack::OpenClient("kvu8", JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    m_in = jack_port_register(m_client, "u8in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(m_client, &Listener::Process, this);
    return m_in != nullptr && jack_activate(m_client) == 0;
  }
  ~Listener() {
    if (m_client != nullptr) jack_client_close(m_client);
  }
  bool Connect(const std::string& from) {
    const std::string to = jack_port_name(m_in);
    if (jack_connect(m_client, from.c_str(), to.c_str()) != 0) return false;
    jack_port_t* port = jack_port_by_name(m_client, from.c_str());
    const int cycles = m_cycles.load();
    return port != nullptr && kvtest::WaitFor([&] { return m_cycles.load() > cycles + 2 && jack_port_connected_to(port, to.c_str()) != 0; },
                                              kJackWait);
  }
  std::size_t Count() const { return m_count.load(std::memory_order_acquire); }
  std::vector<std::vector<unsigned char>> Messages() const {
    return {m_messages.begin(), m_messages.begin() + static_cast<long>(Count())};
  }
  int Cycles() const { return m_cycles.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Listener*>(arg);
    void* buffer = jack_port_get_buffer(self->m_in, frames);
    const jack_nframes_t events = jack_midi_get_event_count(buffer);
    for (jack_nframes_t e = 0; e < events; ++e) {
      jack_midi_event_t event;
      const std::size_t n = self->m_count.load(std::memory_order_relaxed);
      if (jack_midi_event_get(&event, buffer, e) != 0 || n >= kCapacity) continue;
      self->m_messages[n].assign(event.buffer, event.buffer + event.size);
      self->m_count.store(n + 1, std::memory_order_release);
    }
    self->m_cycles.fetch_add(1);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_in = nullptr;
  std::array<std::vector<unsigned char>, kCapacity> m_messages{};
  std::atomic<std::size_t> m_count{0};
  std::atomic<int> m_cycles{0};
};

class U8JackTest : public kvtest::JackEngineTest {
 protected:
  void SetUp() override {
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed (scripts/deps.sh installs jackd2)";
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) GTEST_SKIP() << "python3-mido is not installed";
    EngineTest::SetUp();
    kv::registry::ReloadForTesting();
    m_listener = std::make_unique<Listener>();
    StartJackEngine("kvu8-", [&](const std::string& server) { return m_listener->Open(server); },
                    [&] { return m_listener->Cycles(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_listener->Connect("kvseq:midi_out_2"));

    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    void* module = ::dlopen(KV_U8_DOUBLE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ::dlclose(module);
    const std::string script = dir.Path() + "/U8Effect.ctl";
    std::ofstream(script) << "";
    WritePrivateProfileStringA("WINKORV", "U8ScriptPath", script.c_str(), "KORVANTA.INI");
    WritePrivateProfileStringA("WINKORV", "U8MidiOut", "JACK MIDI Out 2", "KORVANTA.INI");
    GetU8Link() = U8LinkState{};
  }
  void TearDown() override {
    if (m_jackd == 0) return;
    if (GetU8Link().control != nullptr) ShutdownU8Control(0);
    GetU8Link() = U8LinkState{};
    CoUninitialize();
    StopJackEngine([&] { m_listener.reset(); });
  }

  std::unique_ptr<Listener> m_listener;
};

TEST_F(U8JackTest, TheConnectionAndAForcedRefreshReachTheDevicePortAsRolandDataSets) {
  ASSERT_EQ(CreateU8Control(), S_OK);
  ConnectU8Control();
  ASSERT_NE(GetU8Link().midiOut, nullptr);
  EXPECT_STREQ(GetU8Link().midiOut->GetName(), "JACK MIDI Out 2");
  SetU8SurfaceMode(2);
  UpdateU8SurfaceStatus(nullptr, TRUE);
  constexpr std::size_t kExpected = 4 + 4 + 37;
  ASSERT_TRUE(kvtest::WaitFor([&] { return m_listener->Count() >= kExpected; }, kJackWait)) << m_listener->Count();
  const int cycles = m_listener->Cycles();
  kvtest::WaitFor([&] { return m_listener->Cycles() > cycles + 4; }, kJackWait);
  const std::vector<std::vector<unsigned char>> messages = m_listener->Messages();
  ASSERT_EQ(messages.size(), kExpected);

  // One message a line, in hex; mido reads each and prints address and value, or what is wrong.
  const std::string input = dir.Path() + "/u8.hex";
  {
    std::ofstream out(input);
    for (const auto& m : messages) {
      for (unsigned char b : m) out << std::hex << static_cast<int>(b) << ' ';
      out << '\n';
    }
  }
  const std::string script =
      "import mido,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  m = mido.Message.from_bytes([int(x, 16) for x in line.split()])\n"
      "  d = m.data\n"
      "  ok = m.type == 'sysex' and len(d) == 10 and tuple(d[:5]) == (0x41, 0x10, 0x00, 0x21, 0x12)\n"
      "  ok = ok and (128 - sum(d[5:9]) % 128) % 128 == d[9]\n"
      "  print('%06X=%d' % ((d[5] << 16) | (d[6] << 8) | d[7], d[8]) if ok else 'bad ' + line.strip())\n";
  FILE* pipe = kvtest::Popen("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + script + "EOF\n)\" " + input);
  ASSERT_NE(pipe, nullptr);
  std::string read;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) read.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << read;

  std::string expected = "000000=2\n200000=0\n200247=1\n200248=0\n320003=0\n320004=1\n320005=0\n320006=0\n";
  expected += "32000B=0\n32000C=0\n32001B=0\n32001C=0\n32001C=0\n";
  char line[16];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(line, sizeof line, "%06X=0\n", 0x320200 + 16 * (i / 8) + (i % 8));
    expected += line;
  }
  EXPECT_EQ(read, expected);
}

}  // namespace
