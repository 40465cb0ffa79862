// One audio pass of a 200-track project on the null device at 48 kHz with 256-frame buffers: every
// track holds a stereo 24-bit clip (eight sox-made files of 10 s, each under 25 tracks) read into
// the read cache, its own volume and pan, all on one stereo bus. The audio thread parks once the
// transport has started, and the benchmark's thread runs each pass as it would (the buffer the
// stepped device returned taken back, the graph's next buffer filled and handed to the device),
// once the disk thread has read what the last pass asked for. In the same iterations a plain loop
// converts the same 200 blocks of 256 frames from 24 bits, scales them by their tracks' gains and
// sums them into one stereo block. Counters: pass_us and loop_us per pass, period_share (the pass
// over the 5.33 ms period; aim below 0.25), ratio (the pass over the loop; aim at most 2) and peak
// (the loudest sample the passes handed to the device: not silence).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <array>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audext.h"
#include "audio/base/tests/extentclip.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/tests/source/graphfx.h"
#include "audio/engine/tests/source/wavplayer.h"
#include "audio/engine/tracksource.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/paramcollection.h"

namespace {

constexpr int kTracks = 200;
constexpr int kFiles = 8;
constexpr int kSeconds = 10;
constexpr LONG kPeriod = 256;
using Clock = std::chrono::steady_clock;

// The engine on the stepped null device with 256-frame buffers and a 24-bit 48 kHz document.
class PassPlayer : public srctest::WavPlayer {
 public:
  PassPlayer() { rate = 48000; }
  void SelectDevices() override {
    kv::media::WaveBackendSetup s;
    s.kind = kv::media::WaveBackendSetup::Kind::kNull;
    s.stepped = true;
    s.outputs = 1;
    kv::media::SelectWaveBackend(s);
  }
  // The shortest latency: one buffer of the device's granule, which its profile sets to 256 frames
  // at 48 kHz once its name is known.
  void BeforeOpen() override {
    WritePrivateProfileStringA("Wave", "LatencyMsec", "1", kAudIniName);
    if (!device.empty()) WritePrivateProfileStringA(device.c_str(), "NT.3", "256,256,256,256", kAudIniName);
  }
  std::string device;
};

struct Session {
  Session() {
    player.Open(24, &fx);
    if (player.doc == nullptr) return;
    player.device = CDXDeviceSet::Get().m_table.OutputPhysical(0).name;
    player.Close();
    player.Open(24, &fx);
    if (player.doc == nullptr || CDXDeviceSet::Get().m_nFramesPerBuffer != kPeriod) return;
    CAudEngineDocument* doc = player.doc;
    KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
    for (int f = 0; f < kFiles; ++f) {
      const std::string path = player.env->DataDir() + "/c" + std::to_string(f) + ".wav";
      const std::string make = "sox -D -n -r 48000 -b 24 -c 2 '" + path + "' synth " + std::to_string(kSeconds) + " sine " +
                               std::to_string(110 + 53 * f) + " pinknoise vol 0.004 2>/dev/null";
      if (std::system(make.c_str()) != 0) return;
      files.push_back(path);
      // The first block of the file, as the loop reads it: packed 24-bit stereo.
      SF_INFO info{};
      SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
      if (in == nullptr) return;
      std::vector<unsigned char> raw(static_cast<std::size_t>(kPeriod) * 6);
      sf_read_raw(in, raw.data(), static_cast<sf_count_t>(raw.size()));
      sf_close(in);
      blocks.push_back(std::move(raw));
    }
    for (int t = 0; t < kTracks; ++t) {
      INT handle = 0;
      GUID kind = CONTAINER_TRACK;
      if (automation->GetContainerHandle(&kind, t, &handle) != S_OK && automation->CreateContainerHandle(&kind, t, &handle) != S_OK) {
        return;
      }
      CAudEngineTrack* track = doc->GetTrack(t, TRUE);
      track->SetOutputChannel(0);
      CAudClip* clip = player.env->OpenClip(doc, files[static_cast<std::size_t>(t % kFiles)]);
      // The sequencer's clip gives the placement its extent on the timeline.
      extents.push_back(std::make_unique<kvtest::ExtentClip>(0, clip->GetDuration()));
      if (!track->Add(0, clip, extents.back().get(), nullptr, FALSE)) return;
    }
    if (!CAudTransport::SetPlayDocument(doc, FALSE)) return;
    graph = static_cast<CAudFilterGraph*>(player.iface);
    if (FAILED(graph->Connect())) return;
    CMainMixer* main = graph->GetMainMixer(0);
    if (main == nullptr) return;
    // Volume and pan of every track away from unity and centre.
    for (int t = 0; t < kTracks; ++t) {
      DWORD first = 0;
      if (main->Params()->FindContainerParams(&CONTAINER_TRACK, t, &first) != S_OK) return;
      const float volume = static_cast<float>(70 + t % 30) / 127.0f;
      const float pan = static_cast<float>(t % 21) / 20.0f;
      main->Params()->SetParam(first, volume);
      main->Params()->SetParam(first + 1, pan);
      // The loop's gains: the same laws.
      const double v = 127.0 * volume;
      const double g = v > 58.0 ? std::pow(2.0, (v - 101.0) / 26.0) : std::pow(2.0, (v - 80.0) / 13.6);
      gains.push_back({static_cast<float>(g * std::sqrt(2.0) * std::cos(pan * M_PI / 2)),
                       static_cast<float>(g * std::sqrt(2.0) * std::sin(pan * M_PI / 2))});
    }
    if (!CAudTransport::PreRoll(0, FALSE) || !CAudTransport::Start()) return;
    // The benchmark's thread runs the passes: the audio thread parks, once it has started the
    // pre-rolled graph as the transport asked.
    CAudioThread* thread = CAudExtension::GetRoot()->GetAudioThread();
    IDXWaveCore* core = CAudExtension::GetCore();
    CoreSyncRecord* sync = core != nullptr ? core->GetSyncRecord() : nullptr;
    while (sync != nullptr && sync->startRequest.load() != 0) std::this_thread::yield();
    if (thread == nullptr || FAILED(thread->Park())) return;
    ready = true;
  }
  ~Session() {
    CAudTransport::Stop(TRUE, FALSE);
    player.Close();
  }
  // Waits until the disk thread has read what the passes asked for.
  void AwaitReads() const {
    CTrackSource* source = graph->GetTrackSource();
    while (source != nullptr && (source->GetFillRequests() > 0 || source->IsFilling())) std::this_thread::yield();
  }

  graphtest::FakeFx fx;
  PassPlayer player;
  CAudFilterGraph* graph = nullptr;
  std::vector<std::string> files;
  std::vector<std::vector<unsigned char>> blocks;
  std::vector<std::array<float, 2>> gains;
  std::vector<std::unique_ptr<kvtest::ExtentClip>> extents;
  bool ready = false;
};

// The loop: 24-bit packed stereo to float, times the track's gains, summed into `out`.
void PlainMix(const Session& s, std::vector<float>* out) {
  std::fill(out->begin(), out->end(), 0.0f);
  float* o = out->data();
  for (int t = 0; t < kTracks; ++t) {
    const unsigned char* p = s.blocks[static_cast<std::size_t>(t % kFiles)].data();
    const float gl = s.gains[static_cast<std::size_t>(t)][0] / 8388608.0f;
    const float gr = s.gains[static_cast<std::size_t>(t)][1] / 8388608.0f;
    for (LONG i = 0; i < kPeriod; ++i, p += 6) {
      const auto l = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
      const auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[3] << 8 | p[4] << 16 | p[5] << 24)) >> 8;
      o[2 * i] += static_cast<float>(l) * gl;
      o[2 * i + 1] += static_cast<float>(r) * gr;
    }
  }
}

void BM_EnginePass(benchmark::State& state) {
  static Session session;
  if (!session.ready) {
    state.SkipWithError("the engine did not play the project (is sox installed?)");
    return;
  }
  CDXDeviceSet& set = CDXDeviceSet::Get();
  std::vector<float> block(static_cast<std::size_t>(kPeriod) * 2);
  double pass = 0;
  double loop = 0;
  WaveCoreBlock* device = set.GetOutput(0)->GetBlock();
  double loudest = 0;
  for (auto _ : state) {
    // The device plays one buffer and returns it; the disk thread has read what the last pass
    // asked for, as it would in a period's time.
    kv::media::StepWaveDevices(static_cast<DWORD>(kPeriod));
    session.AwaitReads();
    const int filled = device->fillIndex;
    // The pass: the returned buffer taken back, the next one filled and handed to the device.
    const auto a = Clock::now();
    set.PassBegin();
    session.graph->Lock();
    const HRESULT hr = session.graph->FillNextBuffer();
    session.graph->Unlock();
    set.PassEnd();
    const auto b = Clock::now();
    PlainMix(session, &block);
    benchmark::DoNotOptimize(block.data());
    const auto c = Clock::now();
    if (FAILED(hr) || session.graph->IsStarved()) {
      state.SkipWithError("the pass failed");
      break;
    }
    // What the pass handed to the device (24-bit samples in words or packed).
    const WAVEHDR& h = device->headers[filled];
    const auto* bytes = reinterpret_cast<const unsigned char*>(h.lpData);
    const int width = device->format.nBlockAlign / 2;
    for (DWORD i = 0; i + 3 <= h.dwBufferLength; i += static_cast<DWORD>(width)) {
      const unsigned char* x = bytes + i + (width - 3);
      const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(x[0] << 8 | x[1] << 16 | x[2] << 24)) >> 8;
      loudest = std::max(loudest, std::fabs(static_cast<double>(v)) / 8388608.0);
    }
    const double passSeconds = std::chrono::duration<double>(b - a).count();
    pass += passSeconds;
    loop += std::chrono::duration<double>(c - b).count();
    state.SetIterationTime(passSeconds);
  }
  const auto n = static_cast<double>(state.iterations());
  if (n > 0 && loop > 0) {
    state.counters["pass_us"] = 1e6 * pass / n;
    state.counters["loop_us"] = 1e6 * loop / n;
    state.counters["period_share"] = pass / n / (static_cast<double>(kPeriod) / 48000.0);
    state.counters["ratio"] = pass / loop;
    state.counters["peak"] = loudest;
  }
  if (loudest == 0) state.SkipWithError("the passes played silence");
}
// 1500 passes stay inside the clips' 10 s.
BENCHMARK(BM_EnginePass)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1500);

}  // namespace

BENCHMARK_MAIN();
