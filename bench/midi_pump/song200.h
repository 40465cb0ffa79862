// The 200-track song the playback benchmarks play: on each track a note every sixteenth (200 ticks
// long) and a volume controller every beat, channel = track % 16, port = track % 2, 16 measures at
// 120 beats per minute; and a plain k-way merge of one 960-tick window of such events into 18-byte
// entries, the floor any fill must pay.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <functional>
#include <queue>
#include <vector>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "midi/midifxproc.h"
#include "midi/playpacket.h"
#include "midi/playstreams.h"
#include "midi/seqengine.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"

namespace kvbench {

constexpr int kSongTracks = 200;
constexpr std::int32_t kSongTicks = 960 * 64;

// Tracks firstId .. firstId + 199 with one clip each, handed to `onClip`.
inline void AddSongTracks(CSeq* seq, int firstId, const std::function<void(CStream*)>& onClip = nullptr) {
  TempoEntry tempo;
  tempo.tempo = 12000;
  seq->GetTempoMap()->SetEntry(0, tempo, seq);
  for (int t = 0; t < kSongTracks; ++t) {
    CTrack* track = CTrack::Create(seq, firstId + t, t % 2);
    track->GetStrip().SetChannel(t % 16);
    CStream* clip = CStream::Create(track, 1024, CStream::kClipStream);
    clip->SetStart(CXTime(seq->GetTimeConverter(), 0));
    clip->SetLength(CXTime(seq->GetTimeConverter(), kSongTicks));
    for (std::int32_t tick = 0; tick < kSongTicks; tick += 240) {
      if (tick % 960 == 0) {
        CEvent volume(CEvent::kController, 7, (tick / 960 + t) % 128);
        volume.SetXTime(tick);
        clip->InsertEventAt(clip->GetEventCount(), &volume);
      }
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, static_cast<BYTE>(36 + (tick / 240 + t) % 60));
      note.SetNoteVel(100);
      note.SetDuration(200);
      note.SetXTime(tick);
      clip->InsertEventAt(clip->GetEventCount(), &note);
    }
    if (onClip) onClip(clip);
  }
}

struct MergeEvent {
  std::int32_t time;
  DWORD message;
};

// One window's events per track, sorted.
inline std::vector<std::vector<MergeEvent>> WindowEvents(std::int32_t window = 960) {
  std::vector<std::vector<MergeEvent>> tracks(kSongTracks);
  for (int t = 0; t < kSongTracks; ++t) {
    for (std::int32_t tick = 0; tick < window; tick += 240) {
      if (tick % 960 == 0) tracks[t].push_back({tick, 0x1000B000u | static_cast<DWORD>(t % 16) | (7u << 8)});
      tracks[t].push_back({tick, 0x10000090u | static_cast<DWORD>(t % 16) | (60u << 8) | (100u << 16)});
    }
  }
  return tracks;
}

// Merged by a heap into entries after the header of `out`; the entries written.
inline int KWayMerge(const std::vector<std::vector<MergeEvent>>& tracks, std::vector<BYTE>& out) {
  using Head = std::pair<std::int64_t, int>;  // (time << 16 | track, track)
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heap;
  std::vector<std::size_t> at(tracks.size(), 0);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].empty()) {
      heap.push({(static_cast<std::int64_t>(tracks[t][0].time) << 16) | static_cast<std::int64_t>(t), static_cast<int>(t)});
    }
  }
  int n = 0;
  BYTE* p = out.data() + kv::midi::CPlayPacket::kHeaderBytes;
  while (!heap.empty()) {
    const auto t = static_cast<std::size_t>(heap.top().second);
    heap.pop();
    const MergeEvent& e = tracks[t][at[t]++];
    const DWORD device = 1;
    const DWORD extra = 200;
    const WORD track = static_cast<WORD>(t);
    std::memcpy(p, &e.time, 4);
    std::memcpy(p + 4, &e.message, 4);
    std::memcpy(p + 8, &device, 4);
    std::memcpy(p + 12, &extra, 4);
    std::memcpy(p + 16, &track, 2);
    p += kv::midi::CPlayPacket::kEntryBytes;
    ++n;
    if (at[t] < tracks[t].size()) {
      heap.push({(static_cast<std::int64_t>(tracks[t][at[t]].time) << 16) | static_cast<std::int64_t>(t), static_cast<int>(t)});
    }
  }
  return n;
}

// The song played window by window through the pump's steps on a processor of its own.
struct PumpSong {
  CSeq* seq = nullptr;
  CSlowEvents slow;
  CPlayingStreams streams;
  CMidiFxProcessor* proc = nullptr;
  std::vector<BYTE> packet = std::vector<BYTE>(kv::midi::CPlayPacket::kBytes);
  std::int32_t from = 0;
};

// The folder (a benchmark's settings) goes with the process; the last one given.
inline void RemoveAtExit(const std::filesystem::path& folder) {
  static struct Remover {
    std::filesystem::path path;
    ~Remover() {
      std::error_code error;
      if (!path.empty()) std::filesystem::remove_all(path, error);
    }
  } remover;
  remover.path = folder;
}

// Opens the engine on the loopback core with two output ports, its settings in a folder of the
// benchmark's own; whether it opened.
inline bool OpenLoopbackEngine(const char* tag, const char* corePath) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / (std::string(tag) + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  RemoveAtExit(root);
  kv::SetConfigRootForTesting(root.string());
  WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "0", "Loopback Out 1", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "1", "Loopback Out 2", kSeqIniName);
  WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", "1", kSeqIniName);
  dlopen(corePath, RTLD_NOW | RTLD_LOCAL);
  return OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) == 0;
}

// One window of 960 ticks (500 ms) of the song; the entries written.
inline int PumpSongWindow(PumpSong& song) {
  constexpr std::int32_t kWindow = 960;
  if (song.from + kWindow > kSongTicks) song.from = 0;
  const bool prime = song.from == 0;
  if (prime) {
    song.proc->Clear();
    song.proc->Start(0, 3);
    song.streams.FindFirst(0);
  }
  kv::midi::CPlayPacket packet(song.packet.data());
  packet.Begin(song.from, song.from + kWindow, prime, false);
  song.streams.Feed(*song.proc, song.from, song.from + kWindow);
  song.proc->CollectConnectionEvents(song.from, song.from + kWindow);
  song.proc->RenderMuteSwitches(song.from, song.from + kWindow);
  song.proc->ProcessEffects(song.from, song.from + kWindow);
  song.proc->FillPacket(song.packet.data());
  song.from += kWindow;
  return packet.GetCount();
}

}  // namespace kvbench
