// An engine document with one clip over a sox-made source read from the page cache, and the
// timing of an engine pass against a sox command over the same file in the same iterations: the
// counters sox_ratio (our time over sox's) and sox_ms.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/audengine_bench.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace kvbench {

struct SoxSession {
  // A stereo source of `seconds` at 44.1 kHz and `bits`: a sine under pink noise.
  SoxSession(const std::string& name, int seconds, int bits) : bits(bits) {
    root = OpenBenchEngine(name);
    // Reads through the page cache, as sox's do (the settings' ReadCache); new files are written
    // in the engine's large unbuffered blocks (WriteCache off, the default).
    theAudCfg.m_bReadCache = TRUE;
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(&graph, automation, 44100, bits);
    if (automation != nullptr) automation->Release();
    if (doc == nullptr) return;
    source = (root / "source.wav").string();
    // Plain PCM headers: the engine reads no extensible format.
    const std::string make = "sox -n -r 44100 -b " + std::to_string(bits) + " -c 2 -t wavpcm '" + source + "' synth " +
                             std::to_string(seconds) + " sine 440 pinknoise vol 0.3";
    if (std::system(make.c_str()) != 0) return;
    track = doc->GetTrack(0, TRUE);
    ready = Fresh();
  }
  ~SoxSession() {
    if (track != nullptr) track->RemoveAll();
    if (clip != nullptr) CAudEvent::Destroy(clip);
    delete doc;
    CloseBenchEngine(root);
  }
  // A clip over a fresh copy of the source (a clip's region owns its file); the files of the
  // last pass go.
  bool Fresh() {
    if (clip != nullptr) {
      track->RemoveAll();
      CAudEvent::Destroy(clip);
      clip = nullptr;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root / "wav")) {
      std::error_code ec;
      std::filesystem::remove_all(entry.path(), ec);
    }
    const std::string copy = (root / "wav" / ("clip" + std::to_string(++copies) + ".wav")).string();
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    clip = AddTrackClip(doc, 0, copy);
    WarmFiles({source, copy});
    if (clip == nullptr) return false;
    // A clip on a track has its overview from being shown; normalize reads its peak from there.
    LONG lo = 0, hi = 0;
    return clip->GetMinMax(0, clip->GetDuration(), &lo, &hi) != 0;
  }
  std::string Sox(const std::string& effect) const {
    return "sox '" + source + "' -b " + std::to_string(bits) + " -t wavpcm '" + (root / "sox.wav").string() + "' " +
           effect;
  }

  std::filesystem::path root;
  IdleGraph graph;
  CAudEngineDocument* doc = nullptr;
  CAudEngineTrack* track = nullptr;
  CAudClip* clip = nullptr;
  std::string source;
  int bits;
  int copies = 0;
  bool ready = false;
};

// Times ours and sox's in turn; each iteration starts from a fresh clip in the page cache.
inline void CompareWithSox(benchmark::State& state, SoxSession& s, const std::string& soxEffect,
                           const std::function<bool(SoxSession&)>& ours) {
  if (!s.ready) {
    state.SkipWithError("no clip (is sox installed?)");
    return;
  }
  const std::string sox = s.Sox(soxEffect);
  double mine = 0.0, theirs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!s.Fresh()) {
      state.SkipWithError("no clip");
      break;
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    const bool ok = ours(s);
    mine += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!ok) {
      char text[64];
      std::snprintf(text, sizeof text, "apply failed (0x%08X)", static_cast<unsigned>(_theAudHR));
      state.SkipWithError(text);
      break;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(sox.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  if (mine > 0.0 && theirs > 0.0) {
    state.counters["sox_ratio"] = mine / theirs;
    state.counters["sox_ms"] = 1000.0 * theirs / static_cast<double>(state.iterations());
  }
}

}  // namespace kvbench
