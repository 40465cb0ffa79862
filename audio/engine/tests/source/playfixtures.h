// The play-path fixtures: the engine over a stepped WAV-file device with a 16-bit document, and the
// same on a JACK server of the tests' own with the tests' JACK client capturing our outputs and
// feeding our inputs.
#pragma once

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/tests/extentclip.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/engine/filtergraph.h"
#include "audio/engine/wavedev.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/paramcollection.h"
#include "automation/guids.h"
#include "platform/media/tests/jack_server.h"
#include "platform/media/waveapi.h"

namespace srctest {

// The engine over a stepped WAV-file output with a 16-bit document.
class WavPlayTest : public ::testing::Test, protected WavPlayer {
 protected:
  void SetUp() override { Open(16, &fx); }
  void TearDown() override { Close(); }
  // The engine opened again with a document of `bits` per sample.
  void Reopen(int bits) {
    Close();
    Open(bits, &fx);
  }

  // A mono 16-bit clip of distinct values on track 1 at `at`, at the document's rate.
  std::vector<std::int32_t> Clip(LONG at, int frames) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::string path = env->DataDir() + "/clip.wav";
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(1, rate, 16), bytes));
    CAudEngineTrack* track = doc->GetTrack(1, TRUE);
    track->SetOutputChannel(0);
    // The sequencer's clip gives the placement its extent on the timeline.
    sequencerClip = std::make_unique<kvtest::ExtentClip>(at, at + frames);
    EXPECT_TRUE(track->Add(at, env->OpenClip(doc, path), sequencerClip.get(), nullptr, FALSE));
    return std::vector<std::int32_t>(samples.begin(), samples.end());
  }

  // Track 2 armed on the input's left port, the document played.
  void ArmTrack(CAudEngineTrack** armed) {
    *armed = doc->GetTrack(2, TRUE);
    (*armed)->SetOutputChannel(0);
    ASSERT_TRUE((*armed)->SetInputChannel(0));
    (*armed)->SetArm(TRUE);
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
  }

  // The port's takes collected into the armed track as the sequencer does: the one mono take's
  // start and samples; the take is destroyed after (the sequencer owns what it collected).
  void OnlyTake(CAudEngineTrack* armed, LONG* at, std::vector<short>* samples) {
    ASSERT_EQ(CDXWave::GetDevice()->GetRecordEvents(0, armed), S_OK);
    ASSERT_EQ(armed->GetLength(), 1) << "one take";
    CAudEvent* take = nullptr;
    armed->GetAt(0, at, &take);
    auto* clip = dynamic_cast<CAudClip*>(take);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetInterleave(), 1u);
    samples->resize(static_cast<std::size_t>(clip->GetDuration()));
    clip->GetWaveData(0, clip->GetDuration(), reinterpret_cast<char*>(samples->data()));
    armed->DestroyAndRemoveAll();
  }

  // The three-track project at the document's rate, of sox-made 24-bit files: 440 Hz at -12 dBFS
  // mono from 0 s on track 1, 1 kHz at -6 dBFS stereo from 0.5 s on track 2, 2.5 kHz at -12 dBFS
  // mono from 1 s on track 3, all ending at 2.5 s. Its files in *paths, in track order.
  static constexpr LONG kThreeTrackSeconds10 = 25;
  void ThreeTracks(std::vector<std::string>* paths) {
    if (!kvtest::HaveSox()) GTEST_SKIP() << "sox is not installed";
    struct Part {
      const char* name;
      int channels;
      const char* tone;
      double from;
    };
    const Part parts[] = {{"t440.wav", 1, "sine 440 gain -12", 0.0},
                          {"t1000.wav", 2, "sine 1000 gain -6", 0.5},
                          {"t2500.wav", 1, "sine 2500 gain -12", 1.0}};
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    ASSERT_TRUE(automation);
    for (int t = 0; t < 3; ++t) {
      const Part& part = parts[t];
      const std::string path = env->DataDir() + "/" + part.name;
      const double seconds = kThreeTrackSeconds10 / 10.0 - part.from;
      ASSERT_EQ(kvtest::Run("sox -D -n -r " + std::to_string(rate) + " -b 24 -c " + std::to_string(part.channels) + " '" +
                            path + "' synth " + std::to_string(seconds) + " " + part.tone),
                0);
      paths->push_back(path);
      INT handle = 0;
      GUID kind = CONTAINER_TRACK;
      if (automation->GetContainerHandle(&kind, t + 1, &handle) != S_OK) {
        ASSERT_EQ(automation->CreateContainerHandle(&kind, t + 1, &handle), S_OK);
      }
      CAudEngineTrack* track = doc->GetTrack(t + 1, TRUE);
      track->SetOutputChannel(0);
      const auto at = static_cast<LONG>(part.from * rate);
      CAudClip* clip = env->OpenClip(doc, path);
      ASSERT_NE(clip, nullptr);
      extents.push_back(std::make_unique<kvtest::ExtentClip>(at, at + clip->GetDuration()));
      ASSERT_TRUE(track->Add(at, clip, extents.back().get(), nullptr, FALSE));
    }
  }
  // The three tracks' mixer settings on the play document's connected graph: track 1 panned hard
  // left, track 2 at volume 58/127, the rest at unity and centre.
  void MixThreeTracks() {
    auto* graph = static_cast<CAudFilterGraph*>(iface);
    ASSERT_EQ(graph->Connect(), S_OK);
    CMainMixer* main = graph->GetMainMixer(0);
    ASSERT_NE(main, nullptr);
    DWORD first = 0;
    ASSERT_EQ(main->Params()->FindContainerParams(&CONTAINER_TRACK, 1, &first), S_OK);
    ASSERT_EQ(main->Params()->SetParam(first + 1, 0.0f), S_OK);
    ASSERT_EQ(main->Params()->FindContainerParams(&CONTAINER_TRACK, 2, &first), S_OK);
    ASSERT_EQ(main->Params()->SetParam(first, 58.0f / 127.0f), S_OK);
  }

  std::unique_ptr<kvtest::ExtentClip> sequencerClip;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
  graphtest::FakeFx fx;
};

inline constexpr jack_nframes_t kJackRate = 48000;
inline constexpr jack_nframes_t kJackPeriod = 256;

// What the test's client plays: a ramp of 16-bit steps counting the server's frames (wrapping).
inline constexpr jack_nframes_t kRampWrap = 30000;
inline std::int16_t RampAt(jack_nframes_t frame) { return static_cast<std::int16_t>(frame % kRampWrap + 1); }

// The test's own JACK client: two inputs that capture what reaches them once asked, with the
// server's frame time of the first captured frame, and an output that plays the ramp.
class JackCapture {
 public:
  bool Open(const std::string& server) {
    if (m_client != nullptr) return true;
    jack_status_t status{};
    m_client = kv::jack::OpenClient("kvcapture", JackNoStartServer, &status, server.c_str());
    if (m_client == nullptr) return false;
    m_in[0] = jack_port_register(m_client, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    m_in[1] = jack_port_register(m_client, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    m_out = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (auto& channel : m_captured) channel.resize(kJackRate * 10);
    jack_set_process_callback(m_client, &JackCapture::Process, this);
    return jack_activate(m_client) == 0;
  }
  void Close() {
    if (m_client != nullptr) jack_client_close(m_client);
    m_client = nullptr;
  }
  ~JackCapture() { Close(); }
  jack_client_t* Get() const { return m_client; }
  std::string PortName(int channel) const { return jack_port_name(m_in[channel]); }
  std::string OutputName() const { return jack_port_name(m_out); }
  // Capturing starts again from the beginning.
  void Capture(bool on) {
    if (on) m_count.store(0);
    m_capturing.store(on);
  }
  std::size_t Captured() const { return m_count.load(); }
  jack_nframes_t FirstFrame() const { return m_first.load(); }
  const std::vector<float>& Channel(int c) const { return m_captured[c]; }
  // From the next cycle the output plays `signal` from its start (silence after its end) in
  // place of the ramp; SentAt is the server frame of its first sample. Null: the ramp again.
  void Send(const std::vector<float>* signal) {
    m_sentAt.store(0);
    m_sent.store(0);
    m_signal.store(signal);
  }
  jack_nframes_t SentAt() const { return m_sentAt.load(); }
  bool Sending() const { return m_sent.load() != 0; }
  bool SentWhole() const {
    const std::vector<float>* signal = m_signal.load();
    return signal != nullptr && m_sent.load() >= signal->size();
  }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackCapture*>(arg);
    const jack_nframes_t now = jack_last_frame_time(self->m_client);
    auto* out = static_cast<float*>(jack_port_get_buffer(self->m_out, frames));
    if (const std::vector<float>* signal = self->m_signal.load()) {
      std::size_t k = self->m_sent.load();
      if (k == 0) self->m_sentAt.store(now);
      for (jack_nframes_t i = 0; i < frames; ++i, ++k) out[i] = k < signal->size() ? (*signal)[k] : 0.0f;
      self->m_sent.store(k);
    } else {
      for (jack_nframes_t i = 0; i < frames; ++i) out[i] = static_cast<float>(RampAt(now + i)) / 32768.0f;
    }
    if (!self->m_capturing.load()) return 0;
    const std::size_t at = self->m_count.load();
    if (at == 0) self->m_first.store(jack_last_frame_time(self->m_client));
    const std::size_t n = std::min<std::size_t>(frames, self->m_captured[0].size() - at);
    for (int c = 0; c < 2; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(self->m_in[c], frames));
      std::copy(in, in + n, self->m_captured[c].begin() + static_cast<std::ptrdiff_t>(at));
    }
    self->m_count.store(at + n);
    return 0;
  }

  jack_client_t* m_client = nullptr;
  jack_port_t* m_in[2] = {};
  jack_port_t* m_out = nullptr;
  std::vector<float> m_captured[2];
  std::atomic<bool> m_capturing{false};
  std::atomic<std::size_t> m_count{0};
  std::atomic<jack_nframes_t> m_first{0};
  std::atomic<const std::vector<float>*> m_signal{nullptr};
  std::atomic<std::size_t> m_sent{0};
  std::atomic<jack_nframes_t> m_sentAt{0};
};

// The engine on a JACK server of the tests' own (48 kHz, 256-frame periods), its output captured
// by the tests' client. One server serves every test of the suite: the client library keeps to the
// registry of the first server a process met.
class JackPlayTest : public WavPlayTest {
 protected:
  static void SetUpTestSuite() {
    if (!kvtest::HaveJackd()) return;
    server = new kvtest::JackServer;
    capture = new JackCapture;
    // A loaded machine (the whole suite under the sanitizers) can take well over ten seconds.
    if (server->Spawn(kJackRate, kJackPeriod)) up = kvtest::WaitFor([] { return capture->Open(server->Name()); }, std::chrono::seconds(30));
    server->Started();
  }
  static void TearDownTestSuite() {
    delete capture;
    delete server;
    capture = nullptr;
    server = nullptr;
  }
  JackPlayTest() { rate = kJackRate; }
  void SelectDevices() override {
    if (!kvtest::HaveJackd()) GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE(up) << "the JACK server did not come up";
    SelectJackDevices(server->Name());
  }
  // The engine's buffer, when a test sets it before Reopen.
  void BeforeOpen() override {
    if (latencyMsec > 0) WritePrivateProfileStringA("Wave", "LatencyMsec", std::to_string(latencyMsec).c_str(), kAudIniName);
  }
  int latencyMsec = 0;

  // The document played from 0 through the server until the transport passed `end`, our outputs
  // captured from before the start to a period past `end`, then stopped; `mix` sets the mixer once
  // the document plays. *before and *after: the cycle starts around the start call.
  void PlayIntoCapture(LONG end, const std::function<void()>& mix, jack_nframes_t* before, jack_nframes_t* after) {
    ASSERT_EQ(jack_connect(capture->Get(), "kvwave:out_1_L", capture->PortName(0).c_str()), 0);
    ASSERT_EQ(jack_connect(capture->Get(), "kvwave:out_1_R", capture->PortName(1).c_str()), 0);
    ASSERT_TRUE(CAudTransport::SetPlayDocument(doc, FALSE));
    ASSERT_NO_FATAL_FAILURE(mix());
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    capture->Capture(true);
    ASSERT_TRUE(kvtest::WaitFor([&] { return capture->Captured() > 0; }));
    *before = CycleStart();
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    *after = CycleStart();
    EXPECT_TRUE(kvtest::WaitFor([&] { return CAudTransport::GetPosition() >= end; }, std::chrono::seconds(30)))
        << "the transport stays at " << CAudTransport::GetPosition();
    const std::size_t wanted = static_cast<std::size_t>(*after - capture->FirstFrame()) + static_cast<std::size_t>(end) + kJackPeriod;
    EXPECT_TRUE(kvtest::WaitFor([&] { return capture->Captured() >= wanted; }));
    capture->Capture(false);
    EXPECT_FALSE(static_cast<CAudFilterGraph*>(iface)->IsStarved()) << "a dropout";
    ASSERT_TRUE(CAudTransport::Stop(TRUE, FALSE)) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::SetPlayDocument(nullptr, FALSE));
  }

  // Track 2 armed on our input's left port, which the client's output feeds, recording from the
  // transport start; *before and *after: the cycle starts around the start call.
  void RecordFromClient(CAudEngineTrack** armed, jack_nframes_t* before, jack_nframes_t* after) {
    ASSERT_EQ(jack_connect(capture->Get(), capture->OutputName().c_str(), "kvwave:in_1_L"), 0);
    ASSERT_NO_FATAL_FAILURE(ArmTrack(armed));
    ASSERT_TRUE(CAudTransport::StartRecord()) << std::hex << _theAudHR;
    ASSERT_TRUE(CAudTransport::PreRoll(0, FALSE)) << std::hex << _theAudHR;
    *before = CycleStart();
    ASSERT_TRUE(CAudTransport::Start()) << std::hex << _theAudHR;
    *after = CycleStart();
  }

  // The server's frame time at the start of the cycle running now: a frame count of whole cycles,
  // which a late cycle on a loaded machine does not run ahead of.
  static jack_nframes_t CycleStart() { return jack_last_frame_time(capture->Get()); }

  static inline kvtest::JackServer* server = nullptr;
  static inline JackCapture* capture = nullptr;
  static inline bool up = false;
};


}  // namespace srctest
