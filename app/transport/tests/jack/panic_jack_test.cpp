// Panic through the MIDI engine on its JACK core: a JACK server of the test's own (dummy driver,
// its own server name) and a client of the test listening on both of the engine's output ports.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "app/dialogs/percentdone.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "app/transport/loopcmds.h"
#include "app/views/shellwnds.h"
#include "jackengine_fixture.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"

// The JACK client library keeps a metadata database whose library leaves allocations behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb\nleak:libjack\nleak:libfontconfig.so\n"; }

namespace {

using kvtest::kJackWait;

// Records every message arriving on each of its two inputs.
class Listener {
 public:
  static constexpr std::size_t kCapacity = 8192;
  bool Open(const std::string& server) {
    jack_status_t status{};
    m_client = kv::jack::OpenClient("kvpanic", JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
      m_in[i] = jack_port_register(m_client, ("in" + std::to_string(i + 1)).c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    jack_set_process_callback(m_client, &Listener::Process, this);
    return m_in[0] != nullptr && m_in[1] != nullptr && jack_activate(m_client) == 0;
  }
  ~Listener() {
    if (m_client != nullptr) jack_client_close(m_client);
  }
  bool Connect(const std::string& from, int input) {
    const std::string to = jack_port_name(m_in[input]);
    if (jack_connect(m_client, from.c_str(), to.c_str()) != 0) return false;
    jack_port_t* port = jack_port_by_name(m_client, from.c_str());
    // A connection carries data once the server plays the graph that holds it.
    const int cycles = m_cycles.load();
    return port != nullptr && kvtest::WaitFor([&] { return m_cycles.load() > cycles + 2 && jack_port_connected_to(port, to.c_str()) != 0; },
                                              kJackWait);
  }
  std::size_t Count(int input) const { return m_count[input].load(std::memory_order_acquire); }
  std::vector<DWORD> Messages(int input) const {
    return std::vector<DWORD>(m_messages[input].begin(), m_messages[input].begin() + static_cast<long>(Count(input)));
  }
  int Cycles() const { return m_cycles.load(); }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Listener*>(arg);
    for (int i = 0; i < 2; ++i) {
      void* buffer = jack_port_get_buffer(self->m_in[i], frames);
      const jack_nframes_t events = jack_midi_get_event_count(buffer);
      for (jack_nframes_t e = 0; e < events; ++e) {
        jack_midi_event_t event;
        const std::size_t n = self->m_count[i].load(std::memory_order_relaxed);
        if (jack_midi_event_get(&event, buffer, e) != 0 || n >= kCapacity || event.size != 3) continue;
        self->m_messages[i][n] = CMidiOutDev::Pack(event.buffer[0], event.buffer[1], event.buffer[2]);
        self->m_count[i].store(n + 1, std::memory_order_release);
      }
    }
    self->m_cycles.fetch_add(1);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  std::array<jack_port_t*, 2> m_in{};
  std::array<std::array<DWORD, kCapacity>, 2> m_messages{};
  std::array<std::atomic<std::size_t>, 2> m_count{};
  std::atomic<int> m_cycles{0};
};

class PanicJackTest : public kvtest::JackEngineTest {
 protected:
  void SetUp() override {
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed (scripts/deps.sh installs jackd2)";
    EngineTest::SetUp();
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    m_listener = std::make_unique<Listener>();
    StartJackEngine("kvpanic-", [&](const std::string& server) { return m_listener->Open(server); },
                    [&] { return m_listener->Cycles(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_listener->Connect("kvseq:midi_out_1", 0));
    ASSERT_TRUE(m_listener->Connect("kvseq:midi_out_2", 1));
    m_app.SetIniFile("KORVANTA.INI", "WINKORV");
  }
  void TearDown() override {
    if (m_jackd == 0) return;
    StopJackEngine([&] { m_listener.reset(); });
  }
  static std::vector<DWORD> Expected(bool noteOffs) {
    std::vector<DWORD> out;
    if (noteOffs) {
      for (int note = 0; note < 128; ++note) {
        for (int channel = 0; channel < 16; ++channel) out.push_back(CMidiOutDev::Pack(0x80 + channel, note, 0));
      }
    }
    const int table[9][3] = {{0xE0, 0, 0x40}, {0xB0, 1, 0},  {0xB0, 7, 127},  {0xB0, 10, 64}, {0xB0, 64, 0},
                             {0xB0, 66, 0},   {0xB0, 67, 0}, {0xB0, 121, 0}, {0xB0, 123, 0}};
    for (const auto& m : table) {
      for (int channel = 0; channel < 16; ++channel) out.push_back(CMidiOutDev::Pack(m[0] + channel, m[1], m[2]));
    }
    return out;
  }
  void ExpectOnBothPorts(const std::vector<DWORD>& expected) {
    for (int port = 0; port < 2; ++port) {
      ASSERT_TRUE(kvtest::WaitFor([&] { return m_listener->Count(port) >= expected.size(); }, kJackWait))
          << "port " << port << " got " << m_listener->Count(port);
      // Anything late would arrive within a few cycles.
      const int cycles = m_listener->Cycles();
      kvtest::WaitFor([&] { return m_listener->Cycles() > cycles + 4; }, kJackWait);
      EXPECT_EQ(m_listener->Messages(port), expected) << "port " << port;
    }
  }

  CBaseApp m_app;
  std::unique_ptr<Listener> m_listener;
};

TEST_F(PanicJackTest, StrengthZeroSendsTheNineResetsOnEveryChannelInOrder) {
  kv::transportcmd::OnPanic();
  ExpectOnBothPorts(Expected(false));
}

TEST_F(PanicJackTest, StrengthOneSendsAllNoteOffsFirst) {
  m_app.WriteIniString("PanicStrength", "1");
  kv::transportcmd::OnPanic();
  ExpectOnBothPorts(Expected(true));
}

TEST_F(PanicJackTest, CancellingStopsTheSendingAtOnce) {
  m_app.WriteIniString("PanicStrength", "1");
  // The progress window is cancelled as soon as it first shows: not one message goes out.
  kv::transportcmd::Hooks().setStatusText = [](LPCSTR text) {
    if (text == nullptr) return;
    ShowPercentDone(nullptr, 0, 1, "Rücksetzen-Schaltfläche", kPercentDoneCancel);
    if (CPercentDoneDlg* window = GetPercentDoneWindow()) window->OnCancel();
  };
  kv::transportcmd::OnPanic();
  kv::transportcmd::Hooks() = {};
  const int cycles = m_listener->Cycles();
  ASSERT_TRUE(kvtest::WaitFor([&] { return m_listener->Cycles() > cycles + 8; }, kJackWait));
  EXPECT_EQ(m_listener->Count(0), 0u);
  EXPECT_EQ(m_listener->Count(1), 0u);
  EXPECT_EQ(GetPercentDoneWindow(), nullptr);
}

}  // namespace
