// The audio chunk and the compactor against what they cannot beat: reading the chunk of a project
// of 500 files and 20,000 regions against opening those files and reading their headers, and
// compacting 64 whole 16-bit stereo files (200 MB, or KV_BENCH_COMPACT_MB) against cp of them.
// Both copies start from the same 64 files in the page cache and write files that did not exist:
// between passes the clips go back to those files and the copies are removed, untimed. The
// bounded figure is the compactor reading and writing through the page cache (the ReadCache and
// WriteCache settings on), as cp does; the same pass with the engine's default unbuffered files
// is measured beside it, and so is cp followed by a sync of its copies: the compactor's files are
// on the disk when it returns.
// The engine runs on a data folder of its own under $TMPDIR (or /tmp), removed at the end.
// Prints the chunk's ratio after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/compactor.h"
#include "audio/base/fileref.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "bench/audengine_bench.h"
#include "bench/best_reporter.h"
#include "platform/mfc/memfile.h"

namespace {

constexpr int kFiles = 500;
constexpr int kRegionsPerFile = 40;  // 20,000 regions
constexpr LONG kFileFrames = 4000;
constexpr int kCompactFiles = 64;

tWAVEFORMATEX Format(int channels) {
  tWAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(2 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * 44100;
  return f;
}

void MakeWave(const std::string& path, int channels, LONG frames) {
  const tWAVEFORMATEX f = Format(channels);
  CRiffWaveFile file(path.c_str(), 4, f.nBlockAlign, frames);
  file.SetWaveFormat(&f);
  std::vector<unsigned char> data(static_cast<std::size_t>(1 << 20));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  for (LONG done = 0; done < frames;) {
    const LONG n = std::min<LONG>(frames - done, static_cast<LONG>(data.size() / f.nBlockAlign));
    file.Write(data.data(), n);
    done += n;
  }
  file.Close();
}

using Engine = kvbench::BenchEngine;

Engine& TheEngine() {
  static Engine engine("audiochunk");
  return engine;
}

std::string Wav(const std::string& name) { return (TheEngine().root / "wav" / name).string(); }

// The saved chunk of 500 clips, one per file, each of 40 regions.
struct SavedProject {
  SavedProject() {
    Engine& engine = TheEngine();
    std::vector<CAudClip*> clips;
    for (int f = 0; f < kFiles; ++f) {
      const std::string path = Wav("f" + std::to_string(f) + ".wav");
      MakeWave(path, 1, kFileFrames);
      paths.push_back(path);
      CAudClip* clip = CAudClip::CreateClip();
      for (int r = 0; r < kRegionsPerFile; ++r) {
        CRegion region;
        region.Init(&engine.doc, path.c_str());
        region.GetFileRef()->SetArchived(TRUE);
        region.SetOffset(r * (kFileFrames / kRegionsPerFile));
        region.SetLength(kFileFrames / kRegionsPerFile);
        clip->GetImp()->PasteRegion(region, clip->GetDuration());
      }
      clips.push_back(clip);
    }
    CMemFile file;
    CAudArchive::CreateChunk(file);
    for (CAudClip* clip : clips) CAudArchive::AddToChunk(clip);
    CAudArchive::SaveChunk();
    bytes.resize(static_cast<std::size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    for (CAudClip* clip : clips) CAudEvent::Destroy(clip);
  }
  std::vector<std::string> paths;
  std::vector<unsigned char> bytes;
};

SavedProject& TheProject() {
  static SavedProject project;
  return project;
}

void BM_ReadChunk(benchmark::State& state) {
  SavedProject& project = TheProject();
  for (auto _ : state) {
    CMemFile file(project.bytes.data(), static_cast<UINT>(project.bytes.size()));
    if (!CAudArchive::ReadChunk(&TheEngine().doc, file)) state.SkipWithError("chunk not read");
    file.Detach();
    CAudArchive::Close();
  }
}
BENCHMARK(BM_ReadChunk)->Unit(benchmark::kMillisecond);

void BM_OpenFilesAndReadHeaders(benchmark::State& state) {
  SavedProject& project = TheProject();
  for (auto _ : state) {
    for (const std::string& path : project.paths) {
      CRiffWaveFile file(path.c_str(), AUDFILE_READ | AUDFILE_UNBUFFERED, 0, 0);
      benchmark::DoNotOptimize(file.GetWaveFormat());
    }
  }
}
BENCHMARK(BM_OpenFilesAndReadHeaders)->Unit(benchmark::kMillisecond);

// 64 whole stereo files of the configured size in all, with one clip each.
struct CompactSet {
  CompactSet() {
    const char* mb = std::getenv("KV_BENCH_COMPACT_MB");
    const long long total = static_cast<long long>(mb != nullptr ? std::atoi(mb) : 200) << 20;
    frames = static_cast<LONG>(total / kCompactFiles / 4);
    std::filesystem::create_directories(TheEngine().root / "cp");
    for (int f = 0; f < kCompactFiles; ++f) {
      const std::string path = Wav("c" + std::to_string(f) + ".wav");
      MakeWave(path, 2, frames);
      paths.push_back(path);
      CAudClip* clip = CAudClip::CreateClip();
      CRegion region;
      region.Init(&TheEngine().doc, path.c_str());
      region.GetFileRef()->SetArchived(TRUE);
      clip->GetImp()->PasteRegion(region, 0);
      clips.push_back(clip);
      originals.push_back(std::make_unique<CAudEventImp>(*clip->GetImp()));
    }
    kvbench::WarmFiles(paths);
  }
  // Before the engine closes: it was opened first.
  ~CompactSet() {
    for (CAudClip* clip : clips) CAudEvent::Destroy(clip);
  }
  // The clips play the 64 files again; the copy they played from goes with its last reference.
  void Restore() {
    for (std::size_t i = 0; i < clips.size(); ++i) clips[i]->GetImp()->copyData(*originals[i], 1);
  }
  LONG frames = 0;
  std::vector<std::string> paths;
  std::vector<CAudClip*> clips;
  std::vector<std::unique_ptr<CAudEventImp>> originals;
};

CompactSet& TheSet() {
  static CompactSet set;
  return set;
}

void Compact(benchmark::State& state, bool cached) {
  CompactSet& set = TheSet();
  static int n = 0;  // new names on every pass
  const int savedRead = theAudCfg.m_bReadCache;
  const int savedWrite = theAudCfg.m_bWriteCache;
  theAudCfg.m_bReadCache = theAudCfg.m_bWriteCache = cached ? TRUE : FALSE;
  for (auto _ : state) {
    const std::string mono = Wav("m" + std::to_string(n) + ".wav");
    const std::string stereo = Wav("s" + std::to_string(n++) + ".wav");
    if (!CAudDataCompactor::CreateFiles(mono.c_str(), FALSE, stereo.c_str())) state.SkipWithError("not prepared");
    for (CAudClip* clip : set.clips) CAudDataCompactor::Write(clip);
    if (!CAudDataCompactor::Close()) state.SkipWithError("not compacted");
    state.PauseTiming();
    set.Restore();
    state.ResumeTiming();
  }
  theAudCfg.m_bReadCache = savedRead;
  theAudCfg.m_bWriteCache = savedWrite;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.frames) * 4 * kCompactFiles);
}

// Reads and writes through the page cache, as cp does.
void BM_Compact64Files(benchmark::State& state) { Compact(state, true); }
BENCHMARK(BM_Compact64Files)->Unit(benchmark::kMillisecond);

// The engine's defaults: both unbuffered.
void BM_Compact64FilesUnbuffered(benchmark::State& state) { Compact(state, false); }
BENCHMARK(BM_Compact64FilesUnbuffered)->Unit(benchmark::kMillisecond);

// cp of the 64 files into an empty folder; with sync, the copies are synced too.
void Cp(benchmark::State& state, bool sync) {
  CompactSet& set = TheSet();
  const std::string target = (TheEngine().root / "cp").string();
  std::string command = "cp";
  std::string synced = " && sync";
  for (const std::string& path : set.paths) {
    command += " '" + path + "'";
    synced += " '" + target + "/" + std::filesystem::path(path).filename().string() + "'";
  }
  command += " '" + target + "/'";
  if (sync) command += synced;
  const std::string clear = "rm -f '" + target + "'/*";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.PauseTiming();
    if (std::system(clear.c_str()) != 0) state.SkipWithError("rm failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.frames) * 4 * kCompactFiles);
}

void BM_Cp64Files(benchmark::State& state) { Cp(state, false); }
BENCHMARK(BM_Cp64Files)->Unit(benchmark::kMillisecond);

// cp leaves its copies in the page cache; the compactor's are on the disk when it returns. The
// same cp with its copies synced is the copy of equal safety.
void BM_CpAndSync64Files(benchmark::State& state) { Cp(state, true); }
BENCHMARK(BM_CpAndSync64Files)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("chunk of 500 files / opening them and reading their headers: %.2f (bound 1.5)\n",
              reporter.Ratio("BM_ReadChunk", "BM_OpenFilesAndReadHeaders"));
  benchmark::Shutdown();
  return 0;
}
