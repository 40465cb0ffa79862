// One playback window of the pump's 200-track song, each track's connection set bound in the
// automation server's document: without envelopes, then with a volume and a pan envelope on every
// track (a ramp per measure). With envelopes a 500 ms window should take at most twice as long
// and under 5 ms.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/guids.h"
#include "bench/midi_pump/song200.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tests/audio_fakes.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/midioutconnection.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "midi/tests/transport_fake.h"
#include "core/trackconnections.h"
#include "core/transport_services.h"
#include "platform/com/runtime.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace {

constexpr std::int32_t kSong = kvbench::kSongTicks;

struct Song : kvbench::PumpSong {
  IAutomationDoc* doc = nullptr;
  kvtest::TransportSeq transport;  // the song is the playing sequence
  bool ready = false;
  bool enveloped = false;
};

Song& TheSong() {
  static Song song;
  if (song.ready) return song;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kv_track_automation_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  kvbench::RemoveAtExit(root);
  setenv("KV_CONFIG_ROOT", root.c_str(), 1);
  kv::SetConfigRootForTesting(root.string());
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return song;
  void* server = dlopen(AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  auto registerServer = server != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return song;
  kv::registry::ReloadForTesting();
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "0", "Loopback Out 1", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "1", "Loopback Out 2", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "1", kSeqIniName);
  dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) != 0) return song;

  song.seq = CSeq::Create(nullptr);
  song.transport.seq = song.seq;
  kv::midi::SetTransportServices(&song.transport);
  if (FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                              reinterpret_cast<void**>(&song.doc)))) {
    return song;
  }
  song.doc->SetTimeServer(song.seq->GetTimeServer());
  song.seq->GetMidiAutomationHost()->SetAutomationDocument(song.doc);
  song.seq->m_pAudDoc = new kvtest::AutomationAudDocument(song.doc);
  kvbench::AddSongTracks(song.seq, 0, [&](CStream* clip) { song.streams.Add(clip); });
  song.proc = new CMidiFxProcessor(&song.slow);
  song.proc->SetSeq(song.seq);
  song.ready = true;
  return song;
}

// Volume and pan of every track: a ramp from 0.44 to 0.56 in each measure of the song. Full-scale
// ramps on 400 envelopes would give about 10,000 points a window, more than a play packet holds
// (3584 entries): the rest would pile up from window to window and the benchmark would measure
// that backlog, not a window. Each measure also gives two boundary points per envelope, so a
// fifth of full scale still fills most packets; these ramps give 2,200 to 3,000 entries a window,
// and a run whose window fills its packet is refused.
// Sets or takes off the envelopes: with random interleaving the runs without them come after
// runs with them, and must not measure them.
void SetEnvelopes(Song& song, bool on) {
  if (song.enveloped == on) return;
  ITimeConvert* converter = CEnvelopeSegmentDecimator::TransportConverter();
  std::vector<_MP_ENVELOPE_SEGMENT> ramps;
  for (std::int32_t tick = 0; tick < kSong; tick += 3840) {
    ramps.push_back({CEnvelopeSegmentDecimator::ToRefTime(converter, tick),
                     CEnvelopeSegmentDecimator::ToRefTime(converter, tick + 3840), 0.44f, 0.56f, MP_CURVE_LINEAR, 0});
  }
  const LONGLONG end = CEnvelopeSegmentDecimator::ToRefTime(converter, kSong + 3840);
  for (int t = 0; t < 200; ++t) {
    CTrack* track = song.seq->GetTrack(t);
    if (track == nullptr || track->GetConnections() == nullptr) continue;
    for (ULONG controller : {7u, 10u}) {
      CTrackMidiOutConnection* c = nullptr;
      track->GetConnections()->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, controller, &c, nullptr);
      if (c == nullptr) continue;
      if (on) {
        c->OnAddEnvelope(static_cast<ULONG>(ramps.size()), ramps.data(), 0, 0);
      } else {
        c->OnFlushEnvelope(0, end);
      }
    }
  }
  song.enveloped = on;
}

int PumpWindow(Song& song) { return kvbench::PumpSongWindow(song); }

// Argument 0: the sets bound but without envelopes; 1: volume and pan envelopes on every track.
void BM_TrackAutomationWindow(benchmark::State& state) {
  Song& song = TheSong();
  if (!song.ready) {
    state.SkipWithError("the engine or the automation server did not start");
    return;
  }
  SetEnvelopes(song, state.range(0) == 1);
  std::int64_t entries = 0;
  int most = 0;
  for (auto _ : state) {
    const int n = PumpWindow(song);
    entries += n;
    most = std::max(most, n);
  }
  // A full packet leaves records for the next window: the figure would be the backlog's.
  if (most >= kv::midi::CPlayPacket::kMaxEntries) state.SkipWithError("a window filled its packet");
  state.SetItemsProcessed(entries);
  state.counters["entries_per_window"] = static_cast<double>(entries) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrackAutomationWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
