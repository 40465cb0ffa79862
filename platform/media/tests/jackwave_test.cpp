// The wave interface on a real JACK server: a dummy-driver server of the test's own, a client of
// the test that records our outputs and plays a ramp into our inputs.
#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "platform/media/tests/jack_server.h"
#include "platform/media/waveapi.h"
#include "platform/win/sync.h"
#include "testing/outsideprogram.h"

namespace {

constexpr jack_nframes_t kRate = 48000;
constexpr jack_nframes_t kPeriod = 256;

using kvtest::WaitFor;

// Records two ports and plays a ramp of k / 2^23 into two ports.
class PeerClient {
 public:
  explicit PeerClient(const char* name) : m_name(name) {}
  bool Open(const std::string& server) {
    if (m_client != nullptr) return true;
    jack_status_t status{};
    m_client = kv::jack::OpenClient(m_name, JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    for (int i = 0; i < 2; ++i) {
      m_in[i] = jack_port_register(m_client, i == 0 ? "in_L" : "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      m_out[i] = jack_port_register(m_client, i == 0 ? "out_L" : "out_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    m_recorded[0].resize(kRate * 16);
    m_recorded[1].resize(kRate * 16);
    jack_set_process_callback(m_client, &PeerClient::Process, this);
    jack_set_xrun_callback(
        m_client, [](void* arg) { return static_cast<PeerClient*>(arg)->m_xruns.fetch_add(1), 0; }, this);
    return jack_activate(m_client) == 0;
  }
  ~PeerClient() {
    if (m_client != nullptr) jack_client_close(m_client);
  }
  jack_client_t* Get() { return m_client; }
  std::string Name(jack_port_t* port) const { return jack_port_name(port); }
  int Cycles() const { return m_cycles.load(); }
  void Record(bool on) { m_recording.store(on); }
  std::size_t Recorded() const { return m_count.load(); }
  const std::vector<float>& Channel(int c) const { return m_recorded[c]; }
  // The next recorded period stops for several periods between taking its left and right port in.
  void StallOnce() { m_stall.store(true); }

  jack_port_t* m_in[2] = {};
  jack_port_t* m_out[2] = {};

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<PeerClient*>(arg);
    self->m_cycles.fetch_add(1);
    for (int c = 0; c < 2; ++c) {
      auto* out = static_cast<float*>(jack_port_get_buffer(self->m_out[c], frames));
      for (jack_nframes_t i = 0; i < frames; ++i) out[i] = static_cast<float>((self->m_ramp + i) % (1u << 20)) / (1u << 23);
    }
    self->m_ramp += frames;
    if (self->m_recording.load()) {
      const std::size_t at = self->m_count.load();
      const std::size_t n = std::min<std::size_t>(frames, self->m_recorded[0].size() - at);
      for (int c = 0; c < 2; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_in[c], frames));
        std::copy(in, in + n, self->m_recorded[c].begin() + static_cast<std::ptrdiff_t>(at));
        if (c == 0 && self->m_stall.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
      self->m_count.store(at + n);
    }
    return 0;
  }

  const char* m_name;

 public:
  std::atomic<int> m_xruns{0};

 private:
  jack_client_t* m_client = nullptr;
  std::atomic<int> m_cycles{0};
  std::atomic<bool> m_recording{false};
  std::atomic<std::size_t> m_count{0};
  std::atomic<bool> m_stall{false};
  std::vector<float> m_recorded[2];
  std::uint64_t m_ramp = 0;
};

class JackWaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE(m_jackd.Spawn(kRate, kPeriod));
    m_server = m_jackd.Name();
    ASSERT_TRUE(WaitFor([&] { return m_peer.Open(m_server); })) << "the JACK server did not come up";
    ASSERT_TRUE(WaitFor([&] { return m_peer.Cycles() > 4; }));
    ASSERT_TRUE(m_source.Open(m_server));
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kJack;
    s.server = m_server;
    s.outputs = 2;
    s.inputs = 1;
    ASSERT_TRUE(kv::media::SelectWaveBackend(s));
    m_jackd.Started();
  }
  void TearDown() override {
    kv::media::SelectWaveBackend({});
    m_peer.~PeerClient();
    new (&m_peer) PeerClient("kvpeer");
    m_source.~PeerClient();
    new (&m_source) PeerClient("kvsource");
    m_jackd.Stop();
  }

  kvtest::JackServer m_jackd;
  std::string m_server;
  // One client records our outputs, another feeds our inputs: no loop through the graph.
  PeerClient m_peer{"kvpeer"};
  PeerClient m_source{"kvsource"};
};

TEST_F(JackWaveTest, PlaysASineAndRecordsARampThroughTheServer) {
  EXPECT_EQ(waveOutGetNumDevs(), 2u);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "JACK Out 2");
  // jack_lsp lists our ports.
  std::FILE* lsp = kvtest::Popen("jack_lsp -s " + m_server + " 2>/dev/null");
  ASSERT_NE(lsp, nullptr);
  std::string listed;
  char line[256];
  while (std::fgets(line, sizeof line, lsp) != nullptr) listed += line;
  pclose(lsp);
  for (const char* port : {"kvwave:out_1_L", "kvwave:out_2_R", "kvwave:in_1_L", "kvwave:in_1_R"}) {
    EXPECT_NE(listed.find(port), std::string::npos) << port;
  }

  // Only the server's rate is offered.
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  f = {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEFORMATEX f32{WAVE_FORMAT_PCM, 2, kRate, kRate * 8, 8, 32, 0};
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &f32, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  jack_client_t* peer = m_peer.Get();
  ASSERT_EQ(jack_connect(peer, "kvwave:out_1_L", m_peer.Name(m_peer.m_in[0]).c_str()), 0);
  ASSERT_EQ(jack_connect(peer, "kvwave:out_1_R", m_peer.Name(m_peer.m_in[1]).c_str()), 0);
  ASSERT_EQ(jack_connect(peer, m_source.Name(m_source.m_out[0]).c_str(), "kvwave:in_1_L"), 0);
  ASSERT_EQ(jack_connect(peer, m_source.Name(m_source.m_out[1]).c_str(), "kvwave:in_1_R"), 0);

  // Input: eight buffers of 1000 frames of the peer's ramp, in 32-bit words.
  std::vector<std::int32_t> recorded(8 * 1000 * 2);
  std::vector<WAVEHDR> inHeaders(8);
  for (int i = 0; i < 8; ++i) {
    inHeaders[i] = WAVEHDR{reinterpret_cast<LPSTR>(recorded.data() + i * 2000), 8000, 0, 0, 0, 0, nullptr, 0};
    waveInPrepareHeader(in, &inHeaders[i], sizeof(WAVEHDR));
    ASSERT_EQ(waveInAddBuffer(in, &inHeaders[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const int xrunsAtInput = m_peer.m_xruns.load();
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);

  // Output: a 1 kHz sine at half full scale, 5 s in buffers of 2048 frames kept four deep (a
  // loaded test machine may wake this thread late).
  constexpr int kFrames = 2048;
  constexpr int kTotal = kRate * 5;
  std::vector<std::vector<std::int16_t>> data(4, std::vector<std::int16_t>(kFrames * 2));
  std::vector<WAVEHDR> headers(4);
  int written = 0;
  auto fill = [&](int k) {
    for (int i = 0; i < kFrames; ++i) {
      const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * (written + i) / kRate);
      data[k][2 * i] = data[k][2 * i + 1] = static_cast<std::int16_t>(std::lrint(v * 32768));
    }
    written += kFrames;
    headers[k] = WAVEHDR{reinterpret_cast<LPSTR>(data[k].data()), kFrames * 4, 0, 0, WHDR_PREPARED, 0, nullptr, 0};
    ASSERT_EQ(waveOutWrite(out, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  };
  ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0) << "the open notification";
  waveOutPause(out);
  for (int k = 0; k < 4; ++k) fill(k);
  m_peer.Record(true);
  const int xrunsBefore = m_peer.m_xruns.load();
  waveOutRestart(out);
  int next = 0;
  while (written < kTotal) {
    ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
    while ((headers[next].dwFlags & WHDR_DONE) != 0 && written < kTotal) {
      fill(next);
      next = (next + 1) % 4;
    }
  }
  ASSERT_TRUE(WaitFor([&] { return !(headers[0].dwFlags & WHDR_INQUEUE) && !(headers[1].dwFlags & WHDR_INQUEUE) &&
                                     !(headers[2].dwFlags & WHDR_INQUEUE) && !(headers[3].dwFlags & WHDR_INQUEUE); }));
  // The peer runs after us in the cycle: let it take the last buffers in.
  const std::size_t enough = m_peer.Recorded() + 4 * kPeriod;
  ASSERT_TRUE(WaitFor([&] { return m_peer.Recorded() >= enough; }));
  m_peer.Record(false);
  const int xruns = m_peer.m_xruns.load() - xrunsBefore;
  ASSERT_TRUE(WaitFor([&] { return (inHeaders[7].dwFlags & WHDR_DONE) != 0; }));
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  CloseHandle(event);

  // The sine arrives whole: find its start, then every sample continues the recursion of a sine
  // (no lost or repeated buffer) and the level is -6.02 dB.
  const std::vector<float>& left = m_peer.Channel(0);
  const std::size_t count = m_peer.Recorded();
  std::size_t start = 0;
  while (start < count && left[start] == 0.0f && left[start + 1] == 0.0f) ++start;
  // Periods the server skipped are missing from the recording.
  ASSERT_GE(count + static_cast<std::size_t>(xruns) * kPeriod, start + kTotal);
  const std::size_t end = std::min<std::size_t>(count, start + kTotal);
  // A server that misses its deadline (an xrun, on a loaded machine) drops a period of everyone's
  // audio: a jump counts against us only beyond those.
  const double c = 2 * std::cos(2 * M_PI * 1000.0 / kRate);
  double peak = 0;
  int jumps = 0;
  std::size_t lastJump = 0;
  for (std::size_t i = start + 1; i + 1 < end; ++i) {
    if (std::fabs(left[i + 1] - c * left[i] + left[i - 1]) > 4.0 / 32768) {
      if (jumps == 0 || i > lastJump + 2) ++jumps;
      lastJump = i;
    }
    peak = std::max(peak, static_cast<double>(std::fabs(left[i])));
  }
  EXPECT_LE(jumps, xruns) << "the phase runs on from buffer to buffer; last jump at frame " << lastJump - start;
  EXPECT_NEAR(20 * std::log10(peak), -6.02, 0.05);
  EXPECT_EQ(m_peer.Channel(1)[start + 100], left[start + 100]);

  // The ramp lands exactly: k / 2^23 becomes k x 256 in 32-bit words, one step per frame. A
  // server xrun may drop or silence a period of it, which breaks the run at most twice.
  int checked = 0;
  int breaks = 0;
  for (std::size_t i = 1; i < 8000; ++i) {
    const std::int32_t a = recorded[2 * (i - 1)];
    const std::int32_t b = recorded[2 * i];
    EXPECT_EQ(recorded[2 * i + 1], b);
    ASSERT_EQ(b % 256, 0) << "frame " << i << " is no exact step";
    if (b == 0) continue;  // the ramp wraps
    if (b - a == 256) {
      ++checked;
    } else {
      ++breaks;
    }
  }
  EXPECT_LE(breaks, 2 * (m_peer.m_xruns.load() - xrunsAtInput));
  EXPECT_GT(checked, 7000);
}

}  // namespace

namespace {

TEST_F(JackWaveTest, AnsweringServerIsTheDefaultUnlessASettingChoseOtherDevices) {
  kv::media::WaveBackendSetup null;
  null.kind = kv::media::WaveBackendSetup::Kind::kNull;
  null.name = "Chosen";
  kv::media::SelectWaveBackend(null);
  setenv("JACK_DEFAULT_SERVER", m_server.c_str(), 1);
  EXPECT_TRUE(kv::media::SelectDefaultWaveBackend());
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Chosen Out 1");
  kv::media::SelectWaveBackend({});
  EXPECT_TRUE(kv::media::SelectDefaultWaveBackend());
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "JACK Out 1");
  unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace

namespace {

// The owner frees its buffers once a reset returns. The reset must not wait on the server: with the
// server held still, every buffer (the one playing and those queued) comes back done and its
// message is out before the reset returns, and nothing touches a buffer after it (freed here, so a
// late touch is a use after free).
TEST_F(JackWaveTest, AResetReturnsEveryBufferAtOnceAndNoneIsTouchedAfterIt) {
  struct Log {
    std::atomic<int> done{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> resetReturned{false};
    std::atomic<int> late{0};
  } log;
  auto callback = [](void*, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (message != WOM_DONE) return;
    auto* l = reinterpret_cast<Log*>(instance);
    l->inside.store(true);
    // A slow owner: the reset's wait must cover the whole message, not just its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (l->resetReturned.load()) l->late.fetch_add(1);
    l->done.fetch_add(1);
    l->inside.store(false);
  };
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(+callback), reinterpret_cast<DWORD_PTR>(&log),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  constexpr int kCount = 3;
  constexpr DWORD kFrames = kRate;  // a second each: the first is still playing at the reset
  auto data = std::make_unique<std::int16_t[]>(kCount * kFrames * 2);
  auto headers = std::make_unique<WAVEHDR[]>(kCount);
  waveOutPause(out);
  for (int i = 0; i < kCount; ++i) {
    headers[i] = WAVEHDR{reinterpret_cast<LPSTR>(data.get() + i * kFrames * 2), kFrames * 4, 0, 0, WHDR_PREPARED, 0,
                         nullptr, 0};
    ASSERT_EQ(waveOutWrite(out, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  MMTIME time{};
  time.wType = TIME_SAMPLES;
  waveOutRestart(out);
  ASSERT_TRUE(WaitFor([&] { return waveOutGetPosition(out, &time, sizeof time), time.sample > 0; }));
  waveOutPause(out);

  m_jackd.Pause();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  const auto took = std::chrono::steady_clock::now() - before;
  log.resetReturned.store(true);
  EXPECT_LT(took, std::chrono::seconds(1)) << "the reset waited on the server";
  EXPECT_EQ(log.done.load(), kCount);
  EXPECT_FALSE(log.inside.load()) << "a done message still running";
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE) << i;
  }
  waveOutGetPosition(out, &time, sizeof time);
  EXPECT_EQ(time.sample, 0u);
  headers.reset();
  data.reset();

  m_jackd.Resume();
  const int cycles = m_peer.Cycles();
  EXPECT_TRUE(WaitFor([&] { return m_peer.Cycles() > cycles + 20; })) << "the server runs again";
  EXPECT_EQ(log.late.load(), 0);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// A stereo signal whose right channel is the left one inverted (left: a ramp over the 16-bit range)
// in buffers that no period fits, so that periods begin and end inside buffers and most span two
// or three: in every format, each frame on the ports is silence on both or a left sample beside its
// own right one, and the frames with sound are the whole signal in order. Every core is kept busy
// and the recording client once stalls between taking its left and its right port in: a server
// that went on to the next cycle then would hand it a right channel of the next period.
TEST_F(JackWaveTest, BothChannelsOfEveryPeriodComeFromTheSameFrames) {
  auto leftAt = [](std::size_t k) { return static_cast<std::int16_t>(static_cast<int>(k % 65536) - 32768); };
  auto rightOf = [](std::int16_t left) { return static_cast<std::int16_t>(~left); };
  // One sample of v / 32768 full scale.
  auto put = [](const WAVEFORMATEX& f, std::int16_t v, BYTE* at) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      const float x = static_cast<float>(v) / 32768.0f;
      std::memcpy(at, &x, 4);
    } else if (f.wBitsPerSample == 24) {
      const auto u = static_cast<std::uint16_t>(v);
      at[0] = 0;
      at[1] = static_cast<BYTE>(u);
      at[2] = static_cast<BYTE>(u >> 8);
    } else {
      std::memcpy(at, &v, 2);
    }
  };
  const WAVEFORMATEX formats[] = {
      {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0},
      {WAVE_FORMAT_PCM, 2, kRate, kRate * 6, 6, 24, 0},
      {WAVE_FORMAT_IEEE_FLOAT, 2, kRate, kRate * 8, 8, 32, 0},
  };
  jack_client_t* peer = m_peer.Get();
  ASSERT_EQ(jack_connect(peer, "kvwave:out_1_L", m_peer.Name(m_peer.m_in[0]).c_str()), 0);
  ASSERT_EQ(jack_connect(peer, "kvwave:out_1_R", m_peer.Name(m_peer.m_in[1]).c_str()), 0);
  m_peer.Record(true);

  // Threads of our own keep every core busy, so that clients wake late and cycles run long.
  std::atomic<bool> loaded{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(2u, 2 * std::thread::hardware_concurrency()); ++i) {
    load.emplace_back([&loaded] {
      volatile std::uint64_t x = 1;
      while (loaded.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1442695040888963407u;
    });
  }
  struct Unload {
    std::atomic<bool>& loaded;
    std::vector<std::thread>& load;
    ~Unload() {
      loaded.store(false);
      for (std::thread& t : load) t.join();
    }
  } unload{loaded, load};

  constexpr int kBuffers = 32;
  constexpr std::size_t kEach = kRate / 2;
  std::size_t written = 0;
  for (const WAVEFORMATEX& format : formats) {
    SCOPED_TRACE(format.wBitsPerSample);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    std::vector<std::vector<BYTE>> data(kBuffers, std::vector<BYTE>(256 * format.nBlockAlign));
    std::vector<WAVEHDR> headers(kBuffers);
    const std::size_t end = written + kEach;
    std::size_t block = 0;
    // Queues the next buffer of 97, 158 or 219 frames in slot k; false once the signal is all out.
    auto fill = [&](int k) {
      const std::size_t frames = std::min<std::size_t>(97 + 61 * (block++ % 3), end - written);
      if (frames == 0) return false;
      // Halfway through, the recording client runs late inside a period.
      if (block == 3 * kBuffers) m_peer.StallOnce();
      BYTE* at = data[k].data();
      const int bytes = format.nBlockAlign / 2;
      for (std::size_t i = 0; i < frames; ++i, ++written, at += format.nBlockAlign) {
        put(format, leftAt(written), at);
        put(format, rightOf(leftAt(written)), at + bytes);
      }
      headers[k] = WAVEHDR{reinterpret_cast<LPSTR>(data[k].data()), static_cast<DWORD>(frames * format.nBlockAlign),
                           0, 0, WHDR_PREPARED, 0, nullptr, 0};
      EXPECT_EQ(waveOutWrite(out, &headers[k], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      return true;
    };
    std::vector<bool> queued(kBuffers, false);
    for (int k = 0; k < kBuffers; ++k) queued[k] = fill(k);
    for (int next = 0; queued[next];) {
      while (queued[next] && (headers[next].dwFlags & WHDR_DONE) == 0)
        ASSERT_NE(WaitForSingleObject(event, 10000), WAIT_TIMEOUT) << "no buffer came back";
      while (queued[next] && (headers[next].dwFlags & WHDR_DONE) != 0) {
        queued[next] = fill(next);
        next = (next + 1) % kBuffers;
      }
    }
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    CloseHandle(event);
  }
  // The peer runs after us in the cycle: let it take the last periods in.
  const std::size_t enough = m_peer.Recorded() + 4 * kPeriod;
  ASSERT_TRUE(WaitFor([&] { return m_peer.Recorded() >= enough; }));
  m_peer.Record(false);

  const std::vector<float>& left = m_peer.Channel(0);
  const std::vector<float>& right = m_peer.Channel(1);
  const std::size_t count = m_peer.Recorded();
  ASSERT_LT(count, left.size()) << "the recording ran out of room";
  std::size_t heard = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (left[i] == 0.0f && right[i] == 0.0f) continue;
    ASSERT_LT(heard, written) << "frame " << i << " has sound after the end of the signal";
    ASSERT_EQ(left[i], static_cast<float>(leftAt(heard)) / 32768.0f)
        << "period " << i / kPeriod << " frame " << i % kPeriod << " is not signal frame " << heard;
    ASSERT_EQ(right[i], static_cast<float>(rightOf(leftAt(heard))) / 32768.0f)
        << "period " << i / kPeriod << " frame " << i % kPeriod << ": the right channel is not that of the left one";
    ++heard;
  }
  EXPECT_EQ(heard, written);
}

}  // namespace
