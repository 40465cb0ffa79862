// Listing a folder of 5,000 ".wav" files in the loop explorer's file list, against a plain
// directory listing of the same folder that keeps each name and whether it is a folder. The list
// should cost at most three times the plain listing and open none of the files (opens of ".wav"
// files are counted through the C library's open calls). The repaint of the visible rows that
// follows is not timed. Prints the ratio after the table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/shell/shellpanes.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_waveOpens{0};

bool IsWave(const char* path) {
  const size_t n = path ? std::strlen(path) : 0;
  return n >= 4 && strcasecmp(path + n - 4, ".wav") == 0;
}

}  // namespace

namespace {

// The mode argument that follows the flags when a file is created.
mode_t ModeOf(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0; }

template <class Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Count(const char* path, int flags) {
  if (IsWave(path) && !(flags & O_CREAT)) ++g_waveOpens;
}

}  // namespace

// Counts opens of ".wav" files by anything in the process.
extern "C" int open(const char* path, int flags, ...) {
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  Count(path, flags);
  return real(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  Count(path, flags);
  return real(dir, path, flags, mode);
}

namespace {

constexpr int kFiles = 5000;

const std::string& Folder() {
  static const std::string folder = [] {
    fs::path dir = fs::temp_directory_path() / ("kv_shell_list_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Loop %04d.wav", (i * 7919) % kFiles);
      std::ofstream(dir / name, std::ios::binary) << "RIFF";
    }
    return dir.string();
  }();
  return folder;
}

void BM_PlainListing(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) entries.emplace_back(e.path().filename().string(), e.is_directory());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlainListing)->Unit(benchmark::kMillisecond);

void BM_ShellList(benchmark::State& state) {
  const std::string& folder = Folder();
  auto* frame = new CFrameWnd;
  frame->Create(nullptr, "Explorer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400));
  COurShellList list;
  list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 400), frame, 100);
  kv::ui::testing::PumpMessages();
  const int opensBefore = g_waveOpens;
  for (auto _ : state) {
    list.Populate(folder);
    // The repaint of the rows on screen does not depend on the folder's size: outside the timing.
    state.PauseTiming();
    kv::ui::testing::PumpMessages();
    state.ResumeTiming();
  }
  state.counters["items"] = list.GetItemCount();
  state.counters["wave_opens"] = g_waveOpens - opensBefore;
  state.SetItemsProcessed(state.iterations() * kFiles);
  list.DestroyWindow();
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
}
BENCHMARK(BM_ShellList)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      if (!best.count(name) || t < best[name]) best[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.best.count("BM_PlainListing") && reporter.best.count("BM_ShellList")) {
    std::printf("shell list / plain listing of %d files: %.2f (at most 3), .wav files opened: %d\n", kFiles,
                reporter.best["BM_ShellList"] / reporter.best["BM_PlainListing"], g_waveOpens.load());
  }
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  benchmark::Shutdown();
  return 0;
}
