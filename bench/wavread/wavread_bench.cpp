// Reading a 200 MB 24-bit stereo wave file from start to end: the engine's wave file buffered
// and unbuffered against libsndfile reading the same frames (raw, and converted to int). The file
// is written once into $TMPDIR (or /tmp) and removed at the end. The "Cold" variants drop the
// file's pages from the system's cache before each pass (unbuffered reads never use it). Both
// unbuffered reads and the cold ones read from the device: the unbuffered read is bound by
// libsndfile's cold read, printed after the table, from the separate runs and from a run that
// takes the two in turns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <vector>

#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "bench/best_reporter.h"

namespace {

constexpr LONG kFrames = 200 * 1000 * 1000 / 6;
constexpr LONG kPiece = 16384;
// Whole-file reads in large pieces, as imports and scans read.
constexpr LONG kLongPiece = 1 << 18;

const std::string& BenchFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "kv-wavread-bench.wav").string();
    tWAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = 24;
    f.nBlockAlign = 6;
    f.nAvgBytesPerSec = 6 * 48000;
    CRiffWaveFile file(p.c_str(), 12, 6, kFrames);
    file.SetWaveFormat(&f);
    std::vector<unsigned char> piece(static_cast<std::size_t>(kPiece) * 6);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<unsigned char>(i * 31 + 7);
    for (LONG done = 0; done < kFrames; done += kPiece) file.Write(piece.data(), std::min(kPiece, kFrames - done));
    file.Close();
    return p;
  }();
  return path;
}

// Drops the file's cached pages, outside the timing.
void DropCache(benchmark::State& state, bool cold) {
  if (!cold) return;
  state.PauseTiming();
  const int fd = ::open(BenchFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  state.ResumeTiming();
}

// One pass of the engine's wave file over the whole file; false on a short read.
bool EnginePass(int mode, std::vector<unsigned char>& buffer) {
  CRiffWaveFile file(BenchFile().c_str(), mode, 0, 0);
  LONG total = 0;
  for (LONG pos = 0; pos < kFrames; pos += kPiece) total += file.Read(pos, 0, buffer.data(), kPiece);
  benchmark::DoNotOptimize(buffer.data());
  return total == kFrames;
}

// One pass of libsndfile's raw read over the whole file; false on a short read.
bool SndfilePass(std::vector<unsigned char>& buffer) {
  SF_INFO info{};
  SNDFILE* f = sf_open(BenchFile().c_str(), SFM_READ, &info);
  sf_count_t total = 0;
  sf_count_t n;
  while ((n = sf_read_raw(f, buffer.data(), static_cast<sf_count_t>(buffer.size()))) > 0) total += n;
  sf_close(f);
  return total == static_cast<sf_count_t>(kFrames) * 6;
}

void ReadEngine(benchmark::State& state, int mode, bool cold = false) {
  BenchFile();
  CDosFileSys::SetCacheSize(1);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(kPiece) * 6);
  for (auto _ : state) {
    DropCache(state, cold);
    if (!EnginePass(mode, buffer)) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrames) * 6);
}

void BM_EngineBuffered(benchmark::State& state) { ReadEngine(state, 1); }
void BM_EngineUnbuffered(benchmark::State& state) { ReadEngine(state, 9); }
void BM_EngineBufferedCold(benchmark::State& state) { ReadEngine(state, 1, true); }

void SndfileRaw(benchmark::State& state, bool cold) {
  BenchFile();
  std::vector<unsigned char> buffer(static_cast<std::size_t>(kPiece) * 6);
  for (auto _ : state) {
    DropCache(state, cold);
    if (!SndfilePass(buffer)) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrames) * 6);
}

void BM_SndfileRaw(benchmark::State& state) { SndfileRaw(state, false); }
void BM_SndfileRawCold(benchmark::State& state) { SndfileRaw(state, true); }

void BM_SndfileInt(benchmark::State& state) {
  const std::string& path = BenchFile();
  std::vector<int> buffer(static_cast<std::size_t>(kPiece) * 2);
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    sf_count_t total = 0;
    sf_count_t n;
    while ((n = sf_readf_int(f, buffer.data(), kPiece)) > 0) total += n;
    sf_close(f);
    if (total != kFrames) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrames) * 6);
}

// The unbuffered read and libsndfile's cold read in turns, pass by pass, each starting with the
// file out of the cache and the two taking turns to go first: a shared disk changes its speed
// from one second to the next, and separate runs would meet it at different speeds. Its time is
// the two passes'; the ratio of their sums over all its runs is printed after the table.
double g_turnEngine = 0;
double g_turnCold = 0;
void BM_UnbufferedAndColdInTurns(benchmark::State& state) {
  BenchFile();
  CDosFileSys::SetCacheSize(1);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(kPiece) * 6);
  bool engineFirst = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool engine = (turn == 0) == engineFirst;
      DropCache(state, true);
      const auto t0 = std::chrono::steady_clock::now();
      if (!(engine ? EnginePass(9, buffer) : SndfilePass(buffer))) state.SkipWithError("short read");
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      (engine ? g_turnEngine : g_turnCold) += seconds;
    }
    engineFirst = !engineFirst;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrames) * 6 * 2);
}

BENCHMARK(BM_EngineBuffered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUnbuffered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileInt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBufferedCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SndfileRawCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnbufferedAndColdInTurns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("unbuffered / libsndfile cold: %.2f (bound 1.0)\n", reporter.Ratio("BM_EngineUnbuffered", "BM_SndfileRawCold"));
  if (g_turnCold > 0) std::printf("the same, in turns: %.2f (bound 1.0)\n", g_turnEngine / g_turnCold);
  benchmark::Shutdown();
  CDosFileSys::FreeCacheMemory();
  std::remove(BenchFile().c_str());
  return 0;
}
