// Reading MASTER.INS grows with the file: a generated file of 5 MB (3,000 lists, with bases and
// instruments) against its first 1 MB, read in the same run. The last benchmark reports the
// ratio of the two as its counter "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "midi/InstrMgr/insfile.h"
#include "midi/InstrMgr/namelist.h"

namespace {

// Lists in a scrambled name order, so insertions land all over the sets.
std::string ListName(int i) {
  const unsigned scrambled = (static_cast<unsigned>(i) * 2654435761u) % 1000003u;
  return "List " + std::to_string(scrambled) + " #" + std::to_string(i);
}

std::string MakeFile(int lists) {
  std::string file = "; generated definitions\n\n.Patch Names\n";
  for (int i = 0; i < lists; ++i) {
    file += "\n[" + ListName(i) + "]\n";
    if (i % 10 == 9) file += "BasedOn=" + ListName(i - 1) + "\n";
    // About 1,700 bytes a list, so 3,000 lists make five megabytes.
    for (int n = 0; n < 80; ++n) file += std::to_string(n) + "=Sound " + std::to_string(n) + " bank " + std::to_string(i % 97) + "\n";
  }
  file += "\n.Instrument Definitions\n";
  for (int i = 0; i < lists / 10; ++i) {
    file += "\n[Instrument " + std::to_string(i) + "]\nBankSelMethod=1\n";
    for (int b = 0; b < 10; ++b) file += "Patch[" + std::to_string(b) + "]=" + ListName(i * 10 + b) + "\n";
    file += "Drum[*,*]=0\n";
  }
  return file;
}

struct Files {
  std::string folder;
  std::string full;
  std::string head;
  Files() {
    folder = (std::filesystem::temp_directory_path() / ("kvbench-instrdefs-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    std::string text = MakeFile(3000);
    while (text.size() < 5u << 20) text += "; padding to five megabytes ..............................................\n";
    full = folder + "/MASTER.INS";
    head = folder + "/HEAD.INS";
    std::ofstream(full, std::ios::binary) << text;
    std::size_t cut = text.find('\n', 1u << 20);
    std::ofstream(head, std::ios::binary) << text.substr(0, cut + 1);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

double ReadOnce(const std::string& path) {
  InitInstrumentDefinitions(TRUE);
  const auto start = std::chrono::steady_clock::now();
  const bool read = ReadInstrumentDefinitions(path.c_str());
  const auto stop = std::chrono::steady_clock::now();
  TermInstrumentDefinitions();
  kv::midi::ResetNameListsForTesting();
  if (!read) std::fprintf(stderr, "cannot read %s\n", path.c_str());
  return std::chrono::duration<double>(stop - start).count();
}

void BM_ReadFirstMegabyte(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(ReadOnce(TheFiles().head));
}
BENCHMARK(BM_ReadFirstMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadFiveMegabytes(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(ReadOnce(TheFiles().full));
}
BENCHMARK(BM_ReadFiveMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both sizes alternately, best of each; the counter is five megabytes over one.
void BM_FiveOverOneRatio(benchmark::State& state) {
  double bestHead = 1e9, bestFull = 1e9;
  for (auto _ : state) {
    bestHead = std::min(bestHead, ReadOnce(TheFiles().head));
    bestFull = std::min(bestFull, ReadOnce(TheFiles().full));
  }
  state.counters["ratio"] = bestFull / bestHead;
}
BENCHMARK(BM_FiveOverOneRatio)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
