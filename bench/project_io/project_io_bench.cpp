// Saving and loading a large project: to and from a memory stream, and through a file on disk
// (saved into a temporary file and renamed into place, then read back through a file stream).
// Beside MB/s and events/s each case reports, measured in the same run, how many times longer it
// takes than copying the same bytes with memcpy (x_memcpy) and than writing and reading them as
// one file (x_file). The load from memory also gives the peak memory of a load against the model
// it built (peak_x_model), and saves each loaded model again to check that it gives the same bytes.
// The round trip through a file is also timed in turns with the one through memory, so that the
// ratio of the two (x_memory) holds under a machine's changing load.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"
#include "platform/win/files.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/persisting_automation.h"

namespace {

class NullGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
};

class BenchDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<kvtest::PersistingAutomation*>(&automation));
  }
  kvtest::PersistingAutomation automation;
  NullGraph graph;
};

// No configured buses; the effect factory makes none.
class NoBuses final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 0; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
};

NoBuses g_buses;

CSeq* NewSeq() {
  kv::audio::SetFxBusServices(&g_buses);
  CSeq* seq = CSeq::Create(nullptr);
  if (seq == nullptr) return nullptr;
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new BenchDocument();
  if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
  return seq;
}

// tracks x notes per track, and tempo changes spread over the first track's length.
CSeq* MakeProject(int tracks, int notesPerTrack, int tempos) {
  CSeq* seq = NewSeq();
  for (int t = 0; t < tracks; ++t) {
    CTrack* track = CTrack::Create(seq, t, 0);
    CStream* stream = CStream::Create(track, notesPerTrack, CStream::kClipStream);
    for (int n = 0; n < notesPerTrack; ++n) {
      CEvent note(CEvent::kNote | (t % 16));
      note.SetXTime(n * 120);
      note.SetDataByte(0, static_cast<BYTE>(36 + (n * 7 + t) % 60));
      note.SetDataByte(1, static_cast<BYTE>(40 + n % 80));
      note.SetDuration(110);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
  }
  for (int i = 1; i <= tempos; ++i) {
    TempoEntry tempo;
    tempo.tempo = 9000 + (i * 37) % 6000;
    tempo.tick = i * 960 * 16;
    seq->GetTempoMap()->AddTempo(seq, tempo, nullptr);
  }
  return seq;
}

std::vector<BYTE> ReadAll(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

IStream* MemoryStreamOf(const std::vector<BYTE>& bytes) {
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

constexpr const char* kFolder = "/tmp";

std::string FilePath() { return std::string(kFolder) + "/kv-project-io-" + std::to_string(getpid()) + ".prj"; }

// Time spent in SaveToFile from its file's sync to the end of the folder's (the rename between),
// summed over its calls: what a durable replace costs once the bytes are written.
double g_syncSeconds = 0;

// Saves straight into a temporary file beside the target, made durable and moved over the target,
// as a file replaced atomically is. Building the whole project in a memory stream first would
// time a memory save and a copy of its bytes besides the file.
HRESULT SaveToFile(CSeq* seq, const std::string& path) {
  kv::FileReplacement replacement(path, 0644);
  if (replacement.Error() != 0) return STG_E_WRITEFAULT;
  IStream* stream = nullptr;
  HRESULT hr = SHCreateStreamOnFileA(replacement.TempPath().c_str(), STGM_WRITE, &stream);
  if (FAILED(hr)) return hr;
  hr = seq->Save(stream, FALSE);
  const auto t0 = std::chrono::steady_clock::now();
  if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
  stream->Release();
  // The rename is durable with its folder.
  if (SUCCEEDED(hr) && replacement.Commit() != 0) hr = STG_E_WRITEFAULT;
  g_syncSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return hr;
}

HRESULT LoadFromFile(CSeq* seq, const std::string& path) {
  IStream* stream = nullptr;
  HRESULT hr = SHCreateStreamOnFileA(path.c_str(), STGM_READ, &stream);
  if (FAILED(hr)) return hr;
  hr = seq->Load(stream);
  stream->Release();
  return hr;
}

// The fastest of a few timed runs, in seconds.
template <class F>
double Fastest(F run) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

struct Project {
  int tracks;
  int notes;
  CSeq* seq = nullptr;
  std::vector<BYTE> bytes;
  double memcpySeconds = 0;
  double fileSeconds = 0;
};

Project& ProjectOf(int tracks, int notes) {
  static std::vector<std::unique_ptr<Project>> made;
  for (auto& p : made) {
    if (p->tracks == tracks && p->notes == notes) return *p;
  }
  auto p = std::make_unique<Project>();
  p->tracks = tracks;
  p->notes = notes;
  p->seq = MakeProject(tracks, notes, 100);
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (const HRESULT hr = p->seq->Save(stream, FALSE); FAILED(hr)) {
    std::fprintf(stderr, "the project cannot be saved: 0x%08X\n", static_cast<unsigned>(hr));
    std::exit(1);
  }
  p->bytes = ReadAll(stream);
  stream->Release();
  std::vector<BYTE> copy(p->bytes.size());
  p->memcpySeconds = Fastest([&] {
    std::memcpy(copy.data(), p->bytes.data(), p->bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  });
  const std::string path = FilePath() + ".raw";
  p->fileSeconds = Fastest([&] {
    const std::string_view view(reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size());
    (void)kv::WriteFileAtomically(path, view, 0644);
    std::string back;
    (void)kv::ReadWholeFile(path, back);
    benchmark::DoNotOptimize(back.data());
  });
  std::remove(path.c_str());
  made.push_back(std::move(p));
  return *made.back();
}

void Report(benchmark::State& state, const Project& p, double secondsPerIteration) {
  const double bytes = static_cast<double>(p.bytes.size());
  const double events = static_cast<double>(p.tracks) * p.notes;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(events) * state.iterations());
  state.counters["MB"] = bytes / 1e6;
  state.counters["x_memcpy"] = secondsPerIteration / p.memcpySeconds;
  state.counters["x_file"] = secondsPerIteration / p.fileSeconds;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident memory from /proc/self/status: the current size, or the peak since the last reset.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  }
  return 0;
}
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Saves over the same memory stream each time, warmed by one untimed save: a fresh block for
// each run would come from new pages for the largest projects (beyond what the allocator keeps
// for reuse) but from recycled ones for the smaller, and the series would time the page faults.
void BM_SaveToMemory(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(p.seq->Save(stream, FALSE))) state.SkipWithError("save failed");
  double total = 0;
  for (auto _ : state) {
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    if (FAILED(p.seq->Save(stream, FALSE))) state.SkipWithError("save failed");
    total += Seconds(std::chrono::steady_clock::now() - t0);
    state.PauseTiming();
    if (ReadAll(stream) != p.bytes) state.SkipWithError("the saved bytes differ");
    state.ResumeTiming();
  }
  stream->Release();
  Report(state, p, total / static_cast<double>(state.iterations()));
}

// Loads into a fresh sequence each time; also measures the load's peak memory.
void BM_LoadFromMemory(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double total = 0;
  double peakRatio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IStream* stream = MemoryStreamOf(p.bytes);
    CSeq* seq = NewSeq();
    malloc_trim(0);
    const std::size_t heapBefore = HeapInUse();
    const long rssBefore = StatusKb("VmRSS:");
    ResetPeak();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (FAILED(seq->Load(stream))) state.SkipWithError("load failed");
    total += Seconds(std::chrono::steady_clock::now() - t0);
    state.PauseTiming();
    const double peak = static_cast<double>(StatusKb("VmHWM:") - rssBefore) * 1024.0;
    const double model = static_cast<double>(HeapInUse() - heapBefore);
    if (model > 0 && peak / model > peakRatio) peakRatio = peak / model;
    stream->Release();
    IStream* again = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &again);
    if (FAILED(seq->Save(again, FALSE)) || ReadAll(again) != p.bytes) state.SkipWithError("reload differs");
    again->Release();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  Report(state, p, total / static_cast<double>(state.iterations()));
  state.counters["peak_x_model"] = peakRatio;
}

// sync_ms: the part of each iteration spent in the file's sync, the rename and the folder's sync.
void ReportSyncs(benchmark::State& state, double syncSecondsBefore) {
  state.counters["sync_ms"] = 1e3 * (g_syncSeconds - syncSecondsBefore) / static_cast<double>(state.iterations());
}

void BM_SaveToFile(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = FilePath();
  const double syncs = g_syncSeconds;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (FAILED(SaveToFile(p.seq, path))) state.SkipWithError("save failed");
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  Report(state, p, total / static_cast<double>(state.iterations()));
  ReportSyncs(state, syncs);
  std::remove(path.c_str());
}

// The sequence's own save to a path, as the program saves a project: a temporary file written
// through the framework's file, synced and renamed over the target. Beside SaveToFile it shows what
// the save costs when its writes are not gathered.
void BM_SaveToPath(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = FilePath();
  kvtest::FakeConfig config;  // the save measures the project's metrics
  kv::audio::SetAudConfig(&config);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (p.seq->SaveFile(path.c_str()) != 21) state.SkipWithError("save failed");
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  kv::audio::SetAudConfig(nullptr);
  Report(state, p, total / static_cast<double>(state.iterations()));
  std::remove(path.c_str());
}

// Times body(fresh sequence) once per iteration; making and destroying the sequence is not timed.
template <class Body>
double TimeOnFreshSeqs(benchmark::State& state, Body body) {
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CSeq* seq = NewSeq();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (FAILED(body(seq))) state.SkipWithError("save or load failed");
    total += Seconds(std::chrono::steady_clock::now() - t0);
    state.PauseTiming();
    CSeq::Destroy(seq);
    state.ResumeTiming();
  }
  return total / static_cast<double>(state.iterations());
}

void BM_LoadFromFile(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = FilePath();
  (void)SaveToFile(p.seq, path);
  Report(state, p, TimeOnFreshSeqs(state, [&](CSeq* seq) { return LoadFromFile(seq, path); }));
  std::remove(path.c_str());
}

// Save and load one after the other, to memory and through a file: the figure a user waits for.
HRESULT SaveAndLoadMemory(const Project& p, CSeq* seq) {
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  HRESULT hr = p.seq->Save(stream, FALSE);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = seq->Load(stream);
  stream->Release();
  return hr;
}

HRESULT SaveAndLoadFile(const Project& p, CSeq* seq, const std::string& path) {
  const HRESULT hr = SaveToFile(p.seq, path);
  return FAILED(hr) ? hr : LoadFromFile(seq, path);
}

void BM_SaveAndLoadMemory(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Report(state, p, TimeOnFreshSeqs(state, [&](CSeq* seq) { return SaveAndLoadMemory(p, seq); }));
}

void BM_SaveAndLoadFile(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = FilePath();
  const double syncs = g_syncSeconds;
  Report(state, p, TimeOnFreshSeqs(state, [&](CSeq* seq) { return SaveAndLoadFile(p, seq, path); }));
  ReportSyncs(state, syncs);
  std::remove(path.c_str());
}

// The file round trip against the memory one, the two taking turns in each iteration so that both
// sides of the ratio see the same load of the machine (x_memory). The iteration's time is both.
void BM_SaveAndLoadFileOverMemory(benchmark::State& state) {
  Project& p = ProjectOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string path = FilePath();
  if (FAILED(SaveToFile(p.seq, path))) state.SkipWithError("save failed");  // the target exists, as after a first save
  double memory = 0;
  double file = 0;
  std::vector<double> ratios;
  auto timed = [&](auto body) {
    CSeq* seq = NewSeq();
    const auto t0 = std::chrono::steady_clock::now();
    if (FAILED(body(seq))) state.SkipWithError("save or load failed");
    const double seconds = Seconds(std::chrono::steady_clock::now() - t0);
    CSeq::Destroy(seq);
    return seconds;
  };
  for (auto _ : state) {
    const double m = timed([&](CSeq* seq) { return SaveAndLoadMemory(p, seq); });
    const double f = timed([&](CSeq* seq) { return SaveAndLoadFile(p, seq, path); });
    memory += m;
    file += f;
    ratios.push_back(f / m);
  }
  Report(state, p, file / static_cast<double>(state.iterations()));
  state.counters["x_memory"] = file / memory;
  // A burst of load from elsewhere lands on one pair: the median of the pairs' ratios passes it by.
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
  state.counters["x_memory_median"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["memory_ms"] = 1e3 * memory / static_cast<double>(state.iterations());
  std::remove(path.c_str());
}

// Two shapes of about a million notes, then a series in the track count at 250 notes a track.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({200, 5000})->Args({1, 1000000});
  for (int tracks : {100, 400, 1600, 6400}) b->Args({tracks, 250});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SaveToMemory)->Apply(Sizes);
BENCHMARK(BM_LoadFromMemory)->Apply(Sizes);
BENCHMARK(BM_SaveToFile)->Apply(Sizes);
BENCHMARK(BM_LoadFromFile)->Apply(Sizes);
BENCHMARK(BM_SaveToPath)->Apply([](benchmark::internal::Benchmark* b) {
  for (int tracks : {100, 1600, 6400}) b->Args({tracks, 250});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
});
BENCHMARK(BM_SaveAndLoadMemory)->Apply(Sizes);
BENCHMARK(BM_SaveAndLoadFile)->Apply(Sizes);
BENCHMARK(BM_SaveAndLoadFileOverMemory)->Apply([](benchmark::internal::Benchmark* b) {
  for (int tracks : {100, 1600, 6400}) b->Args({tracks, 250});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
});

}  // namespace

BENCHMARK_MAIN();
