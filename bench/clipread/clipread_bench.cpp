// Reading clips on the streaming path: a 24-bit stereo clip of 100 regions streamed out of the
// read cache against a plain copy of the same bytes, and a one-second loop stretched to 2.5 s
// against a plain loop that copies and crossfades the same layout. The engine runs on a data
// folder of its own under $TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "bench/audengine_bench.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace {

constexpr LONG kRegionFrames = 4096;
constexpr int kRegions = 100;

using Engine = kvbench::BenchEngine;

Engine& TheEngine() {
  static Engine engine("clipread");
  return engine;
}

tWAVEFORMATEX Format(int channels, int bits) {
  tWAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * 44100;
  return f;
}

struct CopySink {
  char* dest;
  LONG frame;
};
CopySink g_copy;

int CopyPiece(GATHERINFO* info) {
  std::memcpy(g_copy.dest + static_cast<std::size_t>(info->cFramesDone) * g_copy.frame, info->pSamples,
              static_cast<std::size_t>(info->cFramesPiece) * g_copy.frame);
  return 0;
}

// The clip: 100 regions of one file, in reverse order, the file wholly in the read cache.
struct CachedClip {
  CachedClip() {
    Engine& engine = TheEngine();
    const std::string path = (engine.root / "wav" / "stereo24.wav").string();
    const tWAVEFORMATEX f = Format(2, 24);
    const LONG frames = kRegionFrames * kRegions;
    {
      CRiffWaveFile file(path.c_str(), 4, 6, frames);
      file.SetWaveFormat(&f);
      std::vector<unsigned char> data(static_cast<std::size_t>(frames) * 6);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + 5);
      file.Write(data.data(), frames);
      file.Close();
    }
    clip = CAudClip::CreateClip();
    CAudClip* whole = CAudClip::CreateClip();
    CRegion region;
    region.Init(&engine.doc, path.c_str());
    whole->GetImp()->PasteRegion(region, 0);
    CAudClip* piece = CAudClip::CreateClip();
    for (int i = kRegions - 1; i >= 0; --i) {
      whole->Copy(i * kRegionFrames, (i + 1) * kRegionFrames, piece);
      clip->Paste(clip->GetDuration(), piece);
    }
    CAudEvent::Destroy(piece);
    CAudEvent::Destroy(whole);
    auto* wave = static_cast<CRiffWaveFile*>(clip->GetImp()->GetRegion(0)->GetFileRef()->GetFile());
    const int handle = wave->GetStreamingHandle();
    // One cache page holds the whole file: the streaming read takes whole frames from a page,
    // and 6-byte frames do not end on page boundaries.
    const auto bytes = static_cast<LONG>(std::filesystem::file_size(path));
    theAudCfg.m_nDiskBufSize = bytes / 1024 + 64;
    CDosFileSys::SetCacheSize(1);
    const LONG align = CDosFileSys::GetDiskReadAlignment();
    const LONG page = (bytes + align - 1) / align * align;
    const int pages = 1;
    for (int i = 1; i <= pages; ++i) {
      LONG got = 0;
      CRiffWaveFile::readFile(handle, static_cast<std::int64_t>(i - 1) * page, CDosFileSys::GetCacheFillBufPtr(i), page, &got);
      CDosFileSys::SetCacheEntry(i, handle, (i - 1) * page, page);
    }
    CDosFileSys::SwapCacheBuffers();
  }
  CAudClip* clip = nullptr;
};

CachedClip& TheClip() {
  static CachedClip clip;
  return clip;
}

void BM_StreamClipFromCache(benchmark::State& state) {
  CAudClip* clip = TheClip().clip;
  const LONG d = clip->GetDuration();
  std::vector<char> out(static_cast<std::size_t>(d) * 6);
  FLATTENINFO flatten;
  flatten.nBits = 24;
  flatten.nSrcChannels = flatten.nOutChannels = 2;
  for (auto _ : state) {
    LONG done = 0;
    // The read-ahead's piece size: 4096 frames a call.
    for (LONG at = 0; at < d; at += 4096) {
      g_copy = {out.data() + static_cast<std::size_t>(at) * 6, 6};
      if (!clip->GetImp()->StreamWaveData(at, at + 4096, out.data() + static_cast<std::size_t>(at) * 6, nullptr,
                                          CAudEventImp::kStream, CopyPiece, &flatten, 3, d, -1)) {
        state.SkipWithError("stream failed");
        break;
      }
      done += 4096;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d) * 6);
}

void BM_PlainCopySameBytes(benchmark::State& state) {
  const LONG d = kRegionFrames * kRegions;
  std::vector<char> in(static_cast<std::size_t>(d) * 6, 3);
  std::vector<char> out(in.size());
  for (auto _ : state) {
    for (LONG at = 0; at < d; at += 4096) {
      std::memcpy(out.data() + static_cast<std::size_t>(at) * 6, in.data() + static_cast<std::size_t>(at) * 6, 4096 * 6);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d) * 6);
}

// ---- stretching --------------------------------------------------------------------------------

constexpr LONG kLoop = 44100;
constexpr LONG kStretched = 110250;

std::vector<std::int16_t>& LoopSource() {
  static std::vector<std::int16_t> source = [] {
    std::vector<std::int16_t> s(static_cast<std::size_t>(kLoop + 1) * 2);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(std::sin(i * 0.01) * 20000);
    return s;
  }();
  return source;
}

float* g_out = nullptr;

// The consumer: every piece into floats of the destination.
int ToFloats(GATHERINFO* info) {
  const auto* g = static_cast<const CLIPGATHERINFO*>(info);
  float* dst = g_out + static_cast<std::size_t>(g->cFramesDone) * 2;
  const LONG n = g->cFramesPiece * 2;
  if (g->pFlatten->nBits == 16) {
    const auto* s = reinterpret_cast<const std::int16_t*>(g->pSamples);
    for (LONG i = 0; i < n; ++i) dst[i] = s[i] * (1.0f / 32768.0f);
  } else if (g->pSamples != reinterpret_cast<const char*>(dst)) {
    std::memcpy(dst, g->pSamples, static_cast<std::size_t>(n) * 4);
  }
  return 0;
}

void BM_StretchLoop(benchmark::State& state) {
  CAudEventImp imp;
  CRegion r;
  r.SetLength(kLoop);
  imp.PasteRegion(r, 0);
  const tWAVEFORMATEX f = Format(2, 16);
  std::vector<float> out(static_cast<std::size_t>(kStretched) * 2 + 8);
  g_out = out.data();
  FLATTENINFO flatten;
  flatten.nSrcChannels = flatten.nOutChannels = 2;
  const char* src = reinterpret_cast<const char*>(LoopSource().data());
  for (auto _ : state) {
    flatten.nBits = 16;
    imp.StretchWithConstPitch(0, 0, 0, kStretched, src, nullptr, reinterpret_cast<char*>(out.data()), ToFloats,
                              &flatten, &f, kStretched);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kStretched);
}

// The same layout (three copies 33075 apart, seams of 7350) by hand: converted copies and a
// crossfade with the gains computed per frame.
void BM_PlainCrossfadeLoop(benchmark::State& state) {
  const std::int16_t* s = LoopSource().data();
  std::vector<float> out(static_cast<std::size_t>(kStretched) * 2);
  constexpr LONG kPeriod = 33075;
  constexpr LONG kFade = 7350;
  for (auto _ : state) {
    for (LONG v = 0; v < kStretched; ++v) {
      const LONG k = std::min<LONG>((kStretched - v - 1) / kPeriod, 2);
      const LONG b = kStretched - k * kPeriod;
      const LONG t = v - (2 - k) * kPeriod;
      for (int c = 0; c < 2; ++c) {
        float value = s[2 * t + c] * (1.0f / 32768.0f);
        if (k >= 1 && v >= b - kFade) {
          const float r = static_cast<float>(v - (b - kFade)) / kFade;
          value = value * (1 - r * r) + s[2 * (t - kPeriod) + c] * (1.0f / 32768.0f) * (1 - (1 - r) * (1 - r));
        }
        out[2 * static_cast<std::size_t>(v) + c] = value;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kStretched);
}

}  // namespace

BENCHMARK(BM_StreamClipFromCache);
BENCHMARK(BM_PlainCopySameBytes);
BENCHMARK(BM_StretchLoop);
BENCHMARK(BM_PlainCrossfadeLoop);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (TheClip().clip != nullptr) CAudEvent::Destroy(TheClip().clip);
  benchmark::Shutdown();
  return 0;
}
